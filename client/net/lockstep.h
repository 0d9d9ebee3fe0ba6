// The session of a running network game. Every playing machine sends a numbered stream of
// turns, each carrying one command or none; a turn's inputs of all players are applied
// together at the turn's first cycle, on every machine alike. The host fixes the turn from
// which a lost or waited-for player has no input and tells everyone.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/clock.h"
#include "client/core/extras.h"
#include "client/game/session.h"
#include "client/net/links.h"
#include "replay/recorder.h"
#include "sim/world/command.h"

namespace kh::net {

// A chat text as it is sent and shown: its printable ASCII characters (codes 32 to 126), at
// most 99 of them, without blanks at either end.
std::string clip_text(std::string_view text);

}  // namespace kh::net

namespace kh::lockstep {

using world::Command;

// The time since the session was made; it never goes back.
using SessionClock = std::function<clock::Duration()>;

// What the game start hands to a network game's session.
struct NetSessionSetup {
    std::vector<std::uint8_t> players;   // the playing seats in seat-layout order; first the host
    std::vector<std::string> names;      // by seat
    extras::ExtraValues extra_values{};  // the shared extras' values
    std::uint8_t enhanced = 1;           // 1: the Enhanced turn timing, else Classic
    std::uint8_t local = 0;              // this machine's seat; 8 + k for an observer
    std::uint8_t host = 0;               // the first player, 0 without players
    std::uint8_t turn_row = 0;           // row of the turn-length table
    std::uint8_t start_speed = 0;
};

// The host relays at most this many chat lines and pings of one player a turn and drops the
// rest: a flood of them costs the other machines nothing.
inline constexpr std::uint8_t MAX_CHAT_PER_TURN = 4;
inline constexpr std::uint8_t MAX_PINGS_PER_TURN = 4;

// What the host has relayed of one player in the turn being opened.
struct Relayed {
    std::uint32_t turn = 0;
    std::uint8_t chat = 0;
    std::uint8_t pings = 0;
};

// A local turn sent and not yet applied.
struct OutboxEntry {
    std::optional<Command> input;
    std::uint32_t turn = 0;
    friend bool operator==(const OutboxEntry&, const OutboxEntry&) = default;
};

class NetSession final : public game::Session {
  public:
    // Over a monotonic clock started now.
    static std::unique_ptr<NetSession> create(NetSessionSetup setup,
                                              std::unique_ptr<net::NetLink> link,
                                              std::unique_ptr<replay::ReplayRecorder> recorder);
    // Sends the local player's turns 0 and 1, without command.
    static std::unique_ptr<NetSession> with_clock(NetSessionSetup setup,
                                                  std::unique_ptr<net::NetLink> link,
                                                  std::unique_ptr<replay::ReplayRecorder> recorder,
                                                  SessionClock clock);
    // Unless the local player's departure went out already, sends it as its next turn, so
    // that the others drop this seat there; then the link closes and the recorder writes
    // what it holds unwritten.
    ~NetSession() override;
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    // On the host: fixes the turn from which player `p` has no input, the first one not
    // received, and tells everyone. Once per player; never the local one or one gone.
    void drop_player(std::uint8_t p);
    // Stores player p's turn t when it is the next one expected from p and before p's drop
    // turn; false (the input discarded) otherwise. While the local seat is in play, a turn 256
    // or more ahead of the one being opened is refused too: nobody honest runs that far ahead.
    bool accept_turn(std::uint8_t p, std::uint32_t t, std::optional<Command> input);
    // The next turn expected from another player p.
    std::uint32_t expected_from(std::uint8_t p) const;
    // For each seat, the next turn this machine needs from it, ascending by seat.
    net::SlotTurns marks() const;
    // Every other player still in the game has no input from its next expected turn on.
    void drop_all_others();
    // The other players whose input, or hash of the previous turn, turn `t` still lacks.
    std::vector<std::uint8_t> missing_for(std::uint32_t t) const;
    // Whether turn `t` waits for player p's hash of the previous turn and compares it with
    // ours: from turn 3 on a playing machine, unless p is lost or already has its drop turn
    // (a stalled player's inputs run ahead of its hashes, so its drop turn can lie beyond
    // turns still waiting for a hash that never comes).
    bool checks_hash(std::uint8_t p, std::uint32_t t) const;

    bool plays() const;  // the local seat is one of the players

    // ---- Session
    void submit(Command command) override;
    std::optional<Command> submit_now(std::uint32_t cycle, Command command) override;
    std::optional<std::vector<Command>> commands_for(std::uint32_t cycle) override;
    bool hash_due(std::uint32_t cycle) const override;
    std::optional<game::OutOfSync> report_hash(std::uint32_t cycle, std::uint64_t hash) override;
    void note_inexact(std::string_view reason) override;
    bool watching() const override { return !plays(); }
    bool recording() const override { return recorder != nullptr; }
    std::optional<std::string> save_recording() override;
    std::vector<std::string> take_messages() override;
    game::HostSeat host_seat() const override;
    std::uint32_t speed_divisor() const override { return 1; }
    bool is_replay() const override { return false; }
    std::optional<std::uint32_t> start_cheats() const override { return std::nullopt; }
    std::optional<extras::ExtraValues> shared_extras() const override { return extra_values; }
    std::optional<world::Extras> recorded_extras() const override { return std::nullopt; }
    void note_speed(std::uint8_t world_speed) override { speed = world_speed; }
    std::optional<std::uint8_t> replay_speed() const override { return std::nullopt; }
    std::optional<game::WaitInfo> waiting() const override;
    std::vector<game::Departure> take_notices() override;
    bool take_backlog_reset() override;
    std::optional<Command> take_leave() override;
    void leave() override;
    // After more than 7 s of waiting: drops the players missing for the turn being opened,
    // on the host directly, elsewhere by asking the host.
    void drop_waited() override;
    bool is_network() const override { return true; }
    std::string player_name(std::uint8_t seat) const override;
    void send_chat(bool allies, std::string_view text) override;
    void send_ping(std::uint32_t x, std::uint32_t y) override;
    std::vector<game::PingRecord> take_pings() override;
    std::vector<game::ChatRecord> take_chat() override;

    // ---- The set-up
    std::vector<std::uint8_t> players;  // never changes
    std::vector<std::string> names;
    extras::ExtraValues extra_values{};
    std::uint8_t enhanced = 1;
    std::uint8_t local = 0;
    std::uint8_t host = 0;  // changed by a take-over
    std::uint8_t turn_row = 0;
    std::uint8_t start_speed = 0;

    // ---- The game in progress
    std::deque<OutboxEntry> outbox;  // oldest first
    std::vector<Command> due;        // released for the current cycle
    std::vector<game::Departure> departures;
    std::vector<game::ChatRecord> chat_lines;
    std::vector<game::PingRecord> pings;
    std::vector<std::uint8_t> waiting_for;  // missing for the turn being opened
    std::vector<std::string> notices;
    std::unique_ptr<replay::ReplayRecorder> recorder;
    // A notice that waits until player `notice_gate` is out of the game.
    std::uint8_t notice_gate = 0;
    std::optional<std::string> pending_notice;
    std::optional<clock::Duration> waiting_since;
    std::map<std::uint8_t, net::SlotTurns> rejoined;  // on a new host: who rejoined, marks
    std::optional<clock::Duration> host_since;        // when this machine took over
    SessionClock clock;
    std::unique_ptr<net::NetLink> link;
    std::set<std::uint8_t> active;  // the players still in the game
    std::map<std::uint8_t, std::map<std::uint32_t, std::optional<Command>>> turns;
    std::map<std::uint8_t, std::uint32_t> next_expected;  // absent: 0
    std::map<std::uint8_t, std::uint32_t> drop_turn;      // first turn without input
    std::map<std::pair<std::uint8_t, std::uint32_t>, std::uint64_t> hashes;  // (player, turn)
    std::map<std::uint32_t, std::uint64_t> own_hashes;  // at each turn's first cycle
    std::set<std::uint8_t> lost;                        // lost with the host: no hash asked
    std::map<std::uint8_t, Relayed> relayed;            // on the host, by player
    std::uint32_t turn = 0;                             // the next turn to open
    std::uint32_t next_boundary = 0;                    // the cycle at which it opens
    std::uint32_t next_local_turn = 0;
    bool opening = false;    // turn `turn` is being opened
    bool waited = false;     // the last wait lasted more than 200 ms
    bool left = false;       // the local player has left or been dropped
    bool leaving = false;    // the local player's departure has been sent
    bool host_lost = false;  // the host's loss is being handled
    std::uint8_t speed = 0;  // the world's, every cycle
    std::uint8_t start_host = 0;

  private:
    NetSession(NetSessionSetup setup, std::unique_ptr<net::NetLink> link,
               std::unique_ptr<replay::ReplayRecorder> recorder, SessionClock clock);
    bool can_speak() const;  // a playing seat that has not left
};

// Sends the local player's next turn: numbered, stored and queued. An observer's input is
// discarded.
void turns_update(NetSession& session, std::optional<Command> input);

// The turn of `row` lasts row's cycles times 13 ms of Enhanced time, or times 20 ms of Classic
// time, rounded up to whole cycles at `speed`; at least one cycle.
inline constexpr std::array<std::uint32_t, 16> TURN_CYCLES_BY_ROW{
    1, 2, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 96, 128, 192, 255};
std::uint32_t turn_cycles(std::uint8_t row, std::uint8_t speed, std::uint8_t enhanced);

// One cycle's commands: None while a player's input or hash of the turn being opened is
// missing; the applied turn's commands at its first cycle, nothing at its later ones.
std::optional<std::vector<Command>> step(NetSession& session, std::uint32_t cycle);

// Takes in everything the link delivered: turns, hashes, departures, chat, pings and the
// host take-over. The host relays what one machine sent to the others.
void receive(NetSession& session);

}  // namespace kh::lockstep
