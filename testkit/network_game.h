// Network games on the synthetic data: the world a lobby's seating starts on every machine,
// and a peer that drives its network session the way the game step does, its playing seat
// played by the command generator.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/net/lockstep.h"
#include "client/net/messages.h"
#include "sim/world/world.h"
#include "testkit/whole_game.h"

namespace kh::testkit {

struct NetworkGameOptions {
    std::uint8_t players = 2;  // persons in seats 0, 1, ...; seat 0 hosts
    std::uint8_t turn_row = 0;
    std::uint8_t speed = 6;
    std::uint32_t seed = 1;
};

// The set-up the host sends for a game of persons on the synthetic 64 × 64 map, custom
// rules, the map's computer players on the other places.
net::GameSetup network_game_setup(const NetworkGameOptions& options);

// A new network game's world at one machine: the lobby's seating through the set-up, the
// computer players started, the warm-up run; `local` is the machine's seat, 8 + k for an
// observer, who watches from the first player's seat.
world::World start_network_game(const GameFiles& files, const net::GameSetup& setup,
                                std::uint8_t local);

// What the game start makes of the set-up for the network session at seat `local`.
lockstep::NetSessionSetup session_setup(const net::GameSetup& setup, std::uint8_t local);

// A departure as a peer saw it, with the turn at which it was applied.
struct SeenDeparture {
    std::uint8_t player = 0;
    std::uint8_t reason = 0;
    std::uint32_t turn = 0;
    friend bool operator==(const SeenDeparture&, const SeenDeparture&) = default;
};

// One machine of a network game: its world, its session over the link it is given, and
// for a playing seat the command generator that plays it without ever leaving. tick() is
// one game step, with the session's calls in the game step's order.
class NetPeer {
  public:
    NetPeer(const GameFiles& files, const net::GameSetup& setup, std::uint8_t local,
            std::unique_ptr<net::NetLink> link,
            std::optional<lockstep::SessionClock> clock = std::nullopt);

    // One step; false while the session waits for others.
    bool tick();
    std::uint8_t seat() const { return session_->local; }

    lockstep::NetSession& session() { return *session_; }
    const lockstep::NetSession& session() const { return *session_; }
    const world::World& world() const { return world_; }
    // Leaves the game the way closing the game screen does.
    void close() { session_.reset(); }
    // From now on the seat gives no commands: it only plays its turns.
    void stop_commanding() { person_.reset(); }

    // Every hash from the turn `from` on is reported one off.
    std::optional<std::uint32_t> wrong_hash_from;

    std::map<std::uint32_t, std::uint64_t> turn_hashes;  // at each turn's first cycle
    std::vector<SeenDeparture> departures;
    std::vector<std::string> messages;
    int backlog_resets = 0;
    int waits = 0;  // steps that waited
    // What came from the others' chat and pings.
    std::size_t chat_lines = 0;
    std::size_t pings = 0;

  private:
    void report_hash();

    world::World world_;
    std::unique_ptr<lockstep::NetSession> session_;
    std::optional<CommandGenerator> person_;
    std::vector<world::Command> pending_;
};

}  // namespace kh::testkit
