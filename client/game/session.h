// The running game's command source and sink: every command the players' input makes and
// every command the world executes goes through one Session. A local game executes the
// player's commands at the next cycle, a replay plays a recording back and checks its state
// hashes, a network game (client/net/lockstep) steps in lockstep with the other machines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/extras.h"
#include "formats/identity.h"
#include "replay/recorder.h"
#include "replay/replay.h"
#include "sim/setup.h"
#include "sim/world/command.h"
#include "sim/world/rules.h"

namespace kh::game {

using world::Command;

// A replay run whose state hash left the recording's.
struct OutOfSync {
    std::uint32_t cycle = 0;
    std::uint64_t recorded = 0;  // the state hash in the recording
    std::uint64_t actual = 0;    // the state hash of this run
    friend bool operator==(const OutOfSync&, const OutOfSync&) = default;
};

// "the replay went out of sync at cycle …: the recording has state hash …, this run has …".
std::string message(const OutOfSync& out_of_sync);

// A chat line for the game step; `own_line` marks the local player's line echoed back.
struct ChatRecord {
    std::string name;
    std::string line;
    bool to_allies = false;
    bool own_line = false;
    std::uint8_t sender = 0;
    friend bool operator==(const ChatRecord&, const ChatRecord&) = default;
};

// A map ping at a tile, as delivered.
struct PingRecord {
    std::uint8_t player = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(const PingRecord&, const PingRecord&) = default;
};

// A player who left the game at an applied turn.
struct Departure {
    std::string name;
    std::uint8_t reason = 0;
    std::uint8_t player = 0;
    friend bool operator==(const Departure&, const Departure&) = default;
};

// The players a network game waits for, by name, and how long it has waited.
struct WaitInfo {
    std::vector<std::string> names;
    bool over_2s = false;
    bool over_7s = false;
    friend bool operator==(const WaitInfo&, const WaitInfo&) = default;
};

// Whether the game's host still plays, and its seat.
struct HostSeat {
    bool plays = false;
    std::uint8_t seat = 0;
    friend bool operator==(const HostSeat&, const HostSeat&) = default;
};

// The game step calls, in this order: submit for each new command; take_messages,
// take_chat, take_pings, note_speed; commands_for with the world's tick counter;
// take_backlog_reset, take_notices, take_leave; then, when commands_for gave a list, the
// world steps, and with the new tick counter hash_due and report_hash; take_messages again
// and speed_divisor.
class Session {
  public:
    virtual ~Session() = default;

    // A command of the local player; it runs at the session's next opportunity.
    virtual void submit(Command command) = 0;
    // A command to apply at once (the game menu's surrender and leave); a returned command
    // is applied to the world at the current tick.
    virtual std::optional<Command> submit_now(std::uint32_t cycle, Command command) = 0;
    // This cycle's commands, or none when the step must wait.
    virtual std::optional<std::vector<Command>> commands_for(std::uint32_t cycle) = 0;
    // Whether the state hash after the step that reached `cycle` is wanted.
    virtual bool hash_due(std::uint32_t cycle) const = 0;
    virtual std::optional<OutOfSync> report_hash(std::uint32_t cycle, std::uint64_t hash) = 0;
    // Whether the hashes asked for are kept or compared: a game that does neither is spared
    // computing them.
    virtual bool keeps_hashes() const { return true; }
    // The player did something a replay of this game may not reproduce.
    virtual void note_inexact(std::string_view reason) = 0;
    // Whether the local seat only watches.
    virtual bool watching() const = 0;
    virtual bool recording() const = 0;
    // The game menu's "Save Replay": the file name when it was written.
    virtual std::optional<std::string> save_recording() = 0;
    // Texts for the viewer's message list, handed over once.
    virtual std::vector<std::string> take_messages() = 0;
    virtual HostSeat host_seat() const = 0;
    // The game clock's step length is divided by this.
    virtual std::uint32_t speed_divisor() const = 0;
    virtual bool is_replay() const = 0;
    // Cheat flags the game begins with instead of the player's own.
    virtual std::optional<std::uint32_t> start_cheats() const = 0;
    // Values for the extras shared by all players, overriding the player's own there.
    virtual std::optional<extras::ExtraValues> shared_extras() const = 0;
    // The extras of the recorded rules.
    virtual std::optional<world::Extras> recorded_extras() const = 0;
    // The world's game speed, every step.
    virtual void note_speed(std::uint8_t speed) = 0;
    // The playback speed index.
    virtual std::optional<std::uint8_t> replay_speed() const = 0;
    virtual std::optional<WaitInfo> waiting() const = 0;
    virtual std::vector<Departure> take_notices() = 0;
    // True once after a wait: the game clock drops its backlog.
    virtual bool take_backlog_reset() = 0;
    // Once after the local seat left a network game: its surrender, applied at once.
    virtual std::optional<Command> take_leave() = 0;
    // The local player gives up while the game waits (Ctrl+F1).
    virtual void leave() = 0;
    // The players waited for too long are dropped (Alt+F2).
    virtual void drop_waited() = 0;
    // Whether the game waits for every player's turn (a network game).
    virtual bool is_network() const = 0;
    virtual std::string player_name(std::uint8_t seat) const = 0;
    virtual void send_chat(bool allies, std::string_view text) = 0;
    virtual void send_ping(std::uint32_t x, std::uint32_t y) = 0;
    virtual std::vector<PingRecord> take_pings() = 0;
    virtual std::vector<ChatRecord> take_chat() = 0;
};

// "Player {seat + 1}": the name of a seat whose player's name is not known.
std::string default_player_name(std::uint8_t seat);

// What local and replay games answer alike: no network, no host, no chat.
class OfflineSession : public Session {
  public:
    HostSeat host_seat() const override { return {}; }
    void note_speed(std::uint8_t) override {}
    std::optional<WaitInfo> waiting() const override { return std::nullopt; }
    std::vector<Departure> take_notices() override { return {}; }
    bool take_backlog_reset() override { return false; }
    std::optional<Command> take_leave() override { return std::nullopt; }
    void leave() override {}
    void drop_waited() override {}
    bool is_network() const override { return false; }
    bool watching() const override { return false; }
    std::string player_name(std::uint8_t seat) const override { return default_player_name(seat); }
    void send_chat(bool, std::string_view) override {}
    void send_ping(std::uint32_t, std::uint32_t) override {}
    std::vector<PingRecord> take_pings() override { return {}; }
    std::vector<ChatRecord> take_chat() override { return {}; }
};

// A single-player game: the player's commands run at the next cycle, optionally recorded.
class LocalSession : public OfflineSession {
  public:
    LocalSession() = default;
    explicit LocalSession(std::unique_ptr<replay::ReplayRecorder> recorder)
        : recorder(std::move(recorder)) {}

    std::vector<Command> pending;                      // in submission order, since the last cycle
    std::unique_ptr<replay::ReplayRecorder> recorder;  // none when not recording

    void submit(Command command) override;
    std::optional<Command> submit_now(std::uint32_t cycle, Command command) override;
    std::optional<std::vector<Command>> commands_for(std::uint32_t cycle) override;
    bool hash_due(std::uint32_t cycle) const override;
    std::optional<OutOfSync> report_hash(std::uint32_t cycle, std::uint64_t hash) override;
    void note_inexact(std::string_view reason) override;
    bool keeps_hashes() const override { return recorder != nullptr; }
    bool recording() const override { return recorder != nullptr; }
    std::optional<std::string> save_recording() override;
    std::vector<std::string> take_messages() override { return {}; }
    std::uint32_t speed_divisor() const override { return 1; }
    bool is_replay() const override { return false; }
    std::optional<std::uint32_t> start_cheats() const override { return std::nullopt; }
    std::optional<extras::ExtraValues> shared_extras() const override { return std::nullopt; }
    std::optional<world::Extras> recorded_extras() const override { return std::nullopt; }
    std::optional<std::uint8_t> replay_speed() const override { return std::nullopt; }
};

// Playback of a recording: its commands by cycle, its hashes compared with this run's; the
// viewer's speed and pause commands drive the playback, every other command is dropped.
class ReplaySession : public OfflineSession {
  public:
    explicit ReplaySession(replay::Replay replay);

    std::optional<OutOfSync> out_of_sync;  // once set, no further cycle is played
    replay::Replay replay;
    std::vector<std::string> messages;  // waiting for the viewer
    std::uint8_t speed = 0;             // 0-3: playback at 1, 2, 4 or 8 times
    bool paused = false;
    bool end_reported = false;  // "End of replay." was queued

    void submit(Command command) override;
    std::optional<Command> submit_now(std::uint32_t, Command) override { return std::nullopt; }
    std::optional<std::vector<Command>> commands_for(std::uint32_t cycle) override;
    bool hash_due(std::uint32_t cycle) const override;
    std::optional<OutOfSync> report_hash(std::uint32_t cycle, std::uint64_t hash) override;
    void note_inexact(std::string_view) override {}
    bool recording() const override { return false; }
    std::optional<std::string> save_recording() override { return std::nullopt; }
    std::vector<std::string> take_messages() override;
    std::uint32_t speed_divisor() const override;
    bool is_replay() const override { return true; }
    std::optional<std::uint32_t> start_cheats() const override { return replay.cheat_flags; }
    std::optional<extras::ExtraValues> shared_extras() const override;
    std::optional<world::Extras> recorded_extras() const override { return replay.extras; }
    std::optional<std::uint8_t> replay_speed() const override { return speed; }
};

// The name of a game's replay file: "p{seat + 1}-{stem}-{time}.khrep", the stem being the
// map path's last part without a final ".pud" and then ".PUD", every character other than
// an ASCII letter, digit or "-" written as "_"; `time` in Unix seconds.
std::string replay_file_name(std::uint8_t seat, std::string_view map_path, std::uint64_t time);

// What a recording starts from.
struct RecordingStart {
    std::string map;  // the map's name for records
    std::uint64_t map_hash = 0;
    std::uint32_t seed = 0;
    setup::GameSpec spec;
    std::optional<setup::StartSetup> setup;
    std::optional<identity::DataIdentity> data;  // with the mod set; none when unknown
    world::Rules rules;
    std::uint32_t cheat_flags = 0;
    std::uint8_t local_seat = 0;
};

// A recorder of a new game, named after its seat, map and start time. `writing` false keeps
// the recording for the game menu to save.
std::unique_ptr<replay::ReplayRecorder> start_recording(RecordingStart start,
                                                        std::shared_ptr<replay::ReplayStore> store,
                                                        std::uint64_t now_unix, bool writing);

// The recording side that local and network games share.
namespace recording {
// A state hash kept in the recording; the file is written at every 1000th cycle.
void keep_hash(replay::ReplayRecorder& recorder, std::uint32_t cycle, std::uint64_t hash);
// The game menu's save: the file name when it was written.
std::optional<std::string> save(replay::ReplayRecorder* recorder);
}  // namespace recording

}  // namespace kh::game
