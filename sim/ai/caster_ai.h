// The caster AI of the computer players: in the attack AI's unit pass a spell caster tries
// its type's list of cast requests, the first that finds a target casts, and a caster low
// on mana falls back. Target marks steer the later casters of the same pass elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::caster_ai {

// One proposed target: a unit, or a record of a finished remains (owner 14).
struct CastCandidate {
    std::uint32_t is_unit = 0;
    std::size_t unit = 0;  // index in the unit list, when is_unit is 1
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t key = 0;
    std::uint8_t inside = 0;
    std::uint8_t type = 0;
    std::uint8_t owner = 0;
    std::uint8_t marks = 0;
};

// Accepts or rejects a candidate for the caster at the given index.
using CastTest = bool (*)(const world::World& world, std::size_t caster, const CastCandidate& c);

// One attempt of a caster's turn.
struct CastRequest {
    CastTest scorer = nullptr;
    std::uint8_t mark_kind =
        0;  // 0 none, 1 OR mark_value into the marks, 2-4 a spell timer, 5 speed
    std::uint8_t mark_value = 0;
    std::uint16_t mark_word = 0;
    std::uint8_t spell = 0;
    std::uint8_t target_mode = 0;  // 0 square scan, 1 nearest enemy, 2 and above random keys
    std::uint8_t enabled = 1;
    std::uint8_t no_target = 0;
};

// The candidate test of the request lists by its letter 'A'-'T'; none for another letter.
CastTest candidate_test(char letter);
// The caster's turn; true when it cast or fell back.
bool take_turn(world::World& world, std::size_t unit_index);
// True when the request found its target and the Cast order was given.
bool try_cast(world::World& world, std::size_t unit_index, const CastRequest& request);
// With little mana: strike back at the last attacker, or guard the first caster building.
bool fall_back(world::World& world, std::size_t unit_index);
// A standing unit of slot b, of the neutral slot or of an ally of b occupies the ground
// within r tiles of the candidate (the candidate itself left out).
bool friend_near(const world::World& world, const CastCandidate& c, std::int32_t r, std::uint8_t b);

}  // namespace kh::caster_ai
