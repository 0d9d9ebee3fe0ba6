// The computer players' state kept in the world. Its contents belong to the computer
// players; the world holds, stores and hashes it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kh::world {

// A 128-bit bit set, low word first.
struct U128 {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;

    // Bits 0-127.
    bool test(unsigned bit) const { return ((bit < 64 ? lo : hi) >> (bit % 64) & 1) != 0; }
    void set(unsigned bit) { (bit < 64 ? lo : hi) |= std::uint64_t{1} << (bit % 64); }
    void clear(unsigned bit) { (bit < 64 ? lo : hi) &= ~(std::uint64_t{1} << (bit % 64)); }
    friend bool operator==(const U128&, const U128&) = default;
};

// One playable slot's computer player (also called AiBlock or PlayerAi).
struct AiState {
    std::uint32_t wait = 0;
    std::optional<std::uint32_t> pc;         // the script position
    std::array<std::uint8_t, 256> params{};  // also called registers
    std::uint16_t plan_at = 0;               // the start of the slot's plan in the AI script table
    std::uint16_t train_intervals_at = 0;    // the start of its training intervals
    std::uint8_t hall_retry = 0;
    std::uint16_t repairers = 0;
    std::uint16_t gold_workers = 0;
    std::uint16_t lumber_workers = 0;
    std::array<std::uint16_t, 128> planned{};
    std::uint64_t done = 0;  // bit j: step j of the script is satisfied (also step_mask)
    U128 wanted;

    friend bool operator==(const AiState&, const AiState&) = default;
};

enum class SectorTerrain : std::uint8_t { Land = 0, Sea = 1, Neither = 2 };

// The attack AI's record of one 8 × 8-tile sector.
struct ThreatBlock {
    SectorTerrain terrain = SectorTerrain::Land;
    std::optional<std::uint8_t> dominant;  // the slot that dominates the sector
    std::array<std::int16_t, 16> land{};   // sums wrap in 16 bits
    std::array<std::int16_t, 16> sea{};

    friend bool operator==(const ThreatBlock&, const ThreatBlock&) = default;
};

// The attack AI's coarse map (also called SectorMap or AttackMap).
struct AttackAiState {
    std::uint32_t countdown = 1;       // also called refresh
    std::uint64_t blocks_per_row = 0;  // map width ÷ 8
    std::vector<ThreatBlock> grid;     // blocks_per_row² sectors
    // Per slot: min x, min y, max x, max y; signed, as the attack AI compares them.
    std::array<std::array<std::int8_t, 4>, 8> boxes{};
    std::array<std::uint8_t, 8> patrol_side{};
    std::array<std::array<std::uint32_t, 3>, 8> launched{};

    // The map of a map `width` tiles wide, every sector at its start values.
    static AttackAiState for_width(std::uint16_t width);

    friend bool operator==(const AttackAiState&, const AttackAiState&) = default;
};

inline AttackAiState AttackAiState::for_width(std::uint16_t width) {
    AttackAiState s;
    s.blocks_per_row = width / 8u;
    s.grid.resize(static_cast<std::size_t>(s.blocks_per_row * s.blocks_per_row));
    const auto w = static_cast<std::int8_t>(width);  // 128 reads as -128, as the AI compares it
    for (auto& box : s.boxes) box = {w, w, -1, -1};
    return s;
}

}  // namespace kh::world
