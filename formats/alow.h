// The allowance table of a map's ALOW section: per player slot, what may be built,
// known and researched; and the allowances a map without one gets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace kh::alow {

inline constexpr std::size_t kSlots = 16;
inline constexpr std::size_t kBlocks = 6;
inline constexpr std::size_t kSize = kBlocks * kSlots * 4;  // 384

using Words = std::array<std::uint32_t, kSlots>;

struct AlowError {
    std::uint64_t length = 0;

    bool operator==(const AlowError&) const = default;
};

std::string message(const AlowError& e);

// Six blocks of one u32 per player slot, in file order.
struct Alow {
    Words units{};                 // unit and building types allowed
    Words known_spells{};          // spells known
    Words spells{};                // spells that may be researched
    Words spells_researching{};    // spells under research
    Words upgrades{};              // upgrades that may be researched
    Words upgrades_researching{};  // upgrades under research

    // Section bytes → the table; bytes past the six blocks are ignored.
    static std::expected<Alow, AlowError> parse(std::span<const std::uint8_t> section);

    // The six words of one slot, in block order.
    std::array<std::uint32_t, kBlocks> slot_words(std::size_t slot) const;

    bool operator==(const Alow&) const = default;
};

// What a campaign mission without an ALOW section allows every player.
struct CampaignAllowance {
    std::uint32_t units = 0;
    std::uint32_t spells = 0;
    std::uint32_t upgrades = 0;

    bool operator==(const CampaignAllowance&) const = default;
};

// The allowances of campaign entry `entry`; entries past 48 allow everything.
CampaignAllowance campaign_allowance(std::uint32_t entry);

// The table a map without an ALOW section plays with: a campaign entry's allowances,
// or everything allowed in other games; in both, the two starting spells known and
// nothing under research.
Alow default_allowances(std::optional<std::uint32_t> campaign_entry);

}  // namespace kh::alow
