/*
 * Runs one machine's side of a network game in a test. A game set-up made from a few options is
 * turned both into a world and into the settings of a lockstep session, and NetPeer ties the two
 * together. Each tick hands the session the commands generated after the previous step, asks it
 * for the commands of the world's current tick, and steps the world once they are there. The
 * world's hash then goes back to the session, so machines given the same set-up can be compared
 * turn by turn.
 */
#include "testkit/network_game.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "base/result.h"
#include "client/frontend/lobby_extras.h"
#include "sim/ai/ai_start.h"
#include "sim/save/state_hash.h"
#include "sim/setup.h"
#include "sim/start.h"
#include "testkit/game_data.h"

namespace kh::testkit {

using world::Command;

net::GameSetup network_game_setup(const NetworkGameOptions& options) {
    net::GameSetup s;
    s.map_name = std::string(kSmallMapName);
    s.seed = options.seed;
    s.rules = setup::GameSpec::custom_default();
    for (std::uint8_t seat = 0; seat < options.players; ++seat) {
        // The second value alternates with the seat: four players get 0, 1, 0, 1. Names are pushed
        // in the same loop, so both lists share one order.
        s.seats.people.push_back({seat, static_cast<std::uint8_t>(seat % 2)});
        s.names.push_back(fmt::format("peer {}", seat));
    }
    s.speed = options.speed;
    s.turn_row = options.turn_row;
    return s;
}

world::World start_network_game(const GameFiles& files, const net::GameSetup& setup,
                                std::uint8_t local) {
    setup::StartSetup seating = setup.seats;
    KH_VERIFY(!seating.people.empty());
    // A seat of 8 or more is an observer and borrows the first person's slot for the seating: with
    // people in 0 and 1, local 9 gives slot 0, while the viewer set below stays 9.
    seating.local_slot = local < 8 ? local : seating.people.front().slot;
    auto world_setup = setup::lobby_game_setup(files.map, setup.rules, setup.seed, seating);
    KH_VERIFY_THAT(world_setup.has_value(), "the seating names the local seat");
    auto built = start::create(files.map, files.tileset, files.unit_types, files.upgrades,
                               files.scripts, *world_setup);
    KH_VERIFY_THAT(built.has_value(), "the synthetic map builds a world");
    world::World w = std::move(*built);
    w.vision.viewer = local;
    ai_start::start_computer_players(w, files.ai);
    start::warm_up(w);
    return w;
}

lockstep::NetSessionSetup session_setup(const net::GameSetup& setup, std::uint8_t local) {
    lockstep::NetSessionSetup s;
    for (const setup::Seat& seat : setup.seats.people) s.players.push_back(seat.slot);
    s.names = setup.names;
    s.extra_values = lobby::extras_from_pairs(setup.named_extras);
    s.enhanced = setup.rules.enhanced ? 1 : 0;
    s.local = local;
    // The first person listed is the host, so the list must not be empty here.
    s.host = s.players.front();
    s.turn_row = setup.turn_row;
    s.start_speed = setup.speed;
    return s;
}

NetPeer::NetPeer(const GameFiles& files, const net::GameSetup& setup, std::uint8_t local,
                 std::unique_ptr<net::NetLink> link, std::optional<lockstep::SessionClock> clock)
    : world_(start_network_game(files, setup, local)) {
    lockstep::NetSessionSetup s = session_setup(setup, local);
    session_ = clock ? lockstep::NetSession::with_clock(std::move(s), std::move(link), nullptr,
                                                        std::move(*clock))
                     : lockstep::NetSession::create(std::move(s), std::move(link), nullptr);
    // Each seat gets its own repeatable seed: with game seed 1, seat 0 uses 31 and seat 1 uses 32.
    if (session_->plays())
        person_.emplace(setup.seed * 31 + local, local, CommandGenerator::Departures::Never);
}

bool NetPeer::tick() {
    lockstep::NetSession& s = *session_;
    // The exchange empties pending_, so a tick that waits and is called again submits nothing
    // twice.
    for (Command& command : std::exchange(pending_, {})) s.submit(std::move(command));
    std::ranges::move(s.take_messages(), std::back_inserter(messages));
    chat_lines += s.take_chat().size();
    pings += s.take_pings().size();
    s.note_speed(world_.game_speed);
    std::optional<std::vector<Command>> commands = s.commands_for(world_.tick);
    if (s.take_backlog_reset()) ++backlog_resets;
    for (const game::Departure& d : s.take_notices())
        departures.push_back({d.player, d.reason, s.turn - 1});
    // Applied before the check for a wait, so a departure reaches the world even on a tick that
    // returns false.
    if (const std::optional<Command> leave = s.take_leave())
        world_.apply_commands(std::span(&*leave, 1));
    if (!commands) {
        ++waits;
        return false;
    }
    world_.step(*commands);
    report_hash();
    // Drained again for messages that arose after the first drain, such as while the hash was
    // reported.
    std::ranges::move(s.take_messages(), std::back_inserter(messages));
    (void)world_.take_game_events();
    if (person_) pending_ = person_->next(world_);
    return true;
}

void NetPeer::report_hash() {
    lockstep::NetSession& s = *session_;
    const std::uint32_t cycle = world_.tick;
    // Once the game is over a hash is reported after each step, due or not.
    if (!world_.game_over && !s.hash_due(cycle)) return;
    std::uint64_t hash = save::state_hash(world_);
    // The hash of the turn that opens at this cycle.
    const bool opens_turn = cycle == s.next_boundary && !s.opening;
    // Stored before the deliberate offset below, so turn_hashes keeps the true value even when a
    // wrong one is reported.
    if (opens_turn) turn_hashes[s.turn] = hash;
    if (wrong_hash_from && s.turn >= *wrong_hash_from) ++hash;
    s.report_hash(cycle, hash);
}

}  // namespace kh::testkit
