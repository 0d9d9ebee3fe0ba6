// The computer players' stored records: the eight script blocks, the per-slot kind
// counters and class counters, and the attack AI's sector map.
#pragma once

#include <array>
#include <cstdint>

#include "sim/save/stored.h"
#include "sim/world/ai_state.h"
#include "sim/world/player.h"

namespace kh::save {

using AiBlocks = std::array<world::AiState, world::kPlayableSlots>;
using AiKindCounts = std::array<std::array<std::uint32_t, 11>, world::kPlayableSlots>;
using AiClassCounts = std::array<std::array<std::uint32_t, 3>, world::kPlayableSlots>;

// The registers and the planned counts are stored as lists of their fixed lengths.
template <>
struct Layout<world::AiState> {
    static auto fields(world::AiState& s) {
        return std::tuple_cat(
            std::tie(s.wait, s.pc), std::make_tuple(Listed<decltype(s.params)>{s.params}),
            std::tie(s.plan_at, s.train_intervals_at, s.hall_retry, s.repairers, s.gold_workers,
                     s.lumber_workers),
            std::make_tuple(Listed<decltype(s.planned)>{s.planned}), std::tie(s.done, s.wanted));
    }
};

// One sector: kind, dominant slot, then the 16 land and 16 sea values.
template <>
struct Layout<world::ThreatBlock> {
    static auto fields(world::ThreatBlock& b) {
        return std::tuple_cat(std::make_tuple(Indexed<world::SectorTerrain, 3>{b.terrain}),
                              std::tie(b.dominant, b.land, b.sea));
    }
};

// The per-slot boxes are fed as 8 records of four bytes, without inner lengths.
template <>
struct Layout<world::AttackAiState> {
    static auto fields(world::AttackAiState& s) {
        return std::tuple_cat(std::tie(s.countdown, s.blocks_per_row, s.grid),
                              std::make_tuple(InnerUncounted<decltype(s.boxes)>{s.boxes}),
                              std::tie(s.patrol_side, s.launched));
    }
};

void encode_ai_blocks(Buffer& out, const AiBlocks& blocks);
Result<AiBlocks> decode_ai_blocks(ByteCursor& in);
void feed_ai_blocks(Hasher& h, const AiBlocks& blocks);

// Eleven counters per slot, slot 0 first, no lengths; neither is hashed on its own.
void encode_ai_kind_counts(Buffer& out, const AiKindCounts& counts);
Result<AiKindCounts> decode_ai_kind_counts(ByteCursor& in);
// Three counters per slot; also the last field of the attack map.
void encode_ai_class_counts(Buffer& out, const AiClassCounts& counts);
Result<AiClassCounts> decode_ai_class_counts(ByteCursor& in);

void encode_attack_map(Buffer& out, const world::AttackAiState& map);
Result<world::AttackAiState> decode_attack_map(ByteCursor& in);
void feed_attack_map(Hasher& h, const world::AttackAiState& map);

}  // namespace kh::save
