/*
 * Writes, reads and hashes player records by the field lists of the header. The array is written
 * through encode_player so that the outcome check covers each record; reading and hashing use the
 * generic array forms, and clearing changes the tallies in place.
 */
#include "sim/save/player.h"

#include "base/result.h"

namespace kh::save {

void encode_player(Buffer& out, const world::Player& player) {
    // A value of 3 or more would give a save that cannot be read back.
    KH_VERIFY(!player.outcome || *player.outcome < 3);
    put(out, player);
}

Result<world::Player> decode_player(ByteCursor& in) { return get<world::Player>(in); }

void encode_players(Buffer& out, const Players& players) {
    for (const auto& p : players) encode_player(out, p);
}

Result<Players> decode_players(ByteCursor& in) { return get<Players>(in); }

void feed_players(Hasher& h, const Players& players) { feed(h, players); }

void clear_classic_tallies(Players& players) {
    for (auto& p : players) {
        p.units_killed = 0;
        p.buildings_razed = 0;
        p.kill_points = 0;
        p.units_passed = 0;
        p.buildings_passed = 0;
        p.harvested = {};
    }
}

}  // namespace kh::save
