/*
 * Builds the allowance table in one of two ways: from the bytes of a section, or from constants
 * when a map has none. Parsing checks the length once, and the six block reads rely on that check.
 * The default path picks one set of allowances, by campaign entry or for other games, and gives it
 * to all 16 slots alike.
 */
#include "formats/alow.h"

#include <fmt/format.h>

#include "base/le.h"

namespace kh::alow {

std::string message(const AlowError& e) {
    return fmt::format("ALOW section has {} bytes, need {}", e.length, kSize);
}

namespace {

// Needs a section of at least kSize bytes, which parse() makes sure of first. Slot 3 of block 2 is
// word 2 * 16 + 3 = 35, at byte 140.
Words read_block(std::span<const std::uint8_t> section, std::size_t block) {
    Words words{};
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        words[slot] = le::u32(section, (block * kSlots + slot) * 4);
    }
    return words;
}

// Campaign entries 0-48: units, spells, upgrades allowed.
constexpr std::array<CampaignAllowance, 49> kCampaign{{
    {0x04030003, 0x000000, 0x00000}, {0x04030003, 0x000000, 0x00000},
    {0x04070013, 0x000000, 0x00001}, {0x04070013, 0x000000, 0x00001},
    {0x440700d3, 0x000000, 0x00003}, {0x440700d3, 0x000000, 0x00003},
    {0x466701d3, 0x000000, 0x00143}, {0x466701d3, 0x000000, 0x00143},
    {0x6ee709d7, 0x000000, 0x01157}, {0x6ee709d7, 0x000000, 0x01157},
    {0x6eef09df, 0x000000, 0xf317f}, {0x00000000, 0x000000, 0x00000},
    {0x6eef0bdf, 0x000000, 0xf33ff}, {0x6eef09df, 0x000000, 0xf317f},
    {0x7fef2bdf, 0x100003, 0xf33ff}, {0x6eef0bdf, 0x000000, 0xf33ff},
    {0x00000000, 0x100003, 0x00000}, {0x7fef2bdf, 0x100c00, 0xf33ff},
    {0x7fef2bdf, 0x10000b, 0xf33ff}, {0x7fef6bdf, 0x140c00, 0xf33ff},
    {0x7fff6bff, 0x10005b, 0xf33ff}, {0x7fff6bff, 0x152c00, 0xf33ff},
    {0x7fff6fff, 0x1000db, 0xf33ff}, {0x7fff6fff, 0x15ac00, 0xf33ff},
    {0x7fffffff, 0x1003db, 0xf33ff}, {0x7fffffff, 0x1fac00, 0xf33ff},
    {0x7fffffff, 0x1003db, 0xf33ff}, {0x7fffffff, 0x1fac00, 0xf33ff},
    {0x00000100, 0x1ffffe, 0xf3fff}, {0x7fff7fff, 0x1fffff, 0xf3fff},
    {0x3fff7fff, 0x1fffff, 0xf3fff}, {0x7fff7fff, 0x1fffff, 0xf3fff},
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fff7fff, 0x1fffff, 0xf3fff},
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fff7fff, 0x1fffff, 0xf3fff},
    {0x7fff7fff, 0x1fffff, 0xf3fff}, {0x7fff3fff, 0x1fffff, 0xf3fff},
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fffffff, 0x1fffff, 0xf3fff},
    {0x444500c2, 0x1ffefe, 0xe3fff}, {0x7fffffff, 0x1fffff, 0xf3fff},
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fffffff, 0x1fffff, 0xf3fff},
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7ffff91f, 0x1c7fff, 0xf3c3f},
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fffffff, 0x1fffff, 0xf3fff},
    {0x7ffffbff, 0x1fffff, 0xf3fff},
}};

// Sets just the bits that the fullest rows of the table set, while kEverything sets all 32 bits of
// each word.
constexpr CampaignAllowance kCampaignPastTable{0x7fffffff, 0x1fffff, 0xf3fff};
constexpr CampaignAllowance kEverything{0xffffffff, 0xffffffff, 0xffffffff};
// Known from the start in every game without an ALOW section.
constexpr std::uint32_t kStartingSpells = 0x4020;

}  // namespace

std::expected<Alow, AlowError> Alow::parse(std::span<const std::uint8_t> section) {
    if (section.size() < kSize) return std::unexpected(AlowError{section.size()});
    // The block numbers are the file order. Two of them swapped would still parse, but with the
    // allowances mixed up.
    return Alow{
        .units = read_block(section, 0),
        .known_spells = read_block(section, 1),
        .spells = read_block(section, 2),
        .spells_researching = read_block(section, 3),
        .upgrades = read_block(section, 4),
        .upgrades_researching = read_block(section, 5),
    };
}

// at() throws std::out_of_range for a slot of 16 or more.
std::array<std::uint32_t, kBlocks> Alow::slot_words(std::size_t slot) const {
    return {units.at(slot),    known_spells.at(slot),
            spells.at(slot),   spells_researching.at(slot),
            upgrades.at(slot), upgrades_researching.at(slot)};
}

// Entry 48 is the last one read from the table; from 49 on the fallback answers, so no index runs
// past the array.
CampaignAllowance campaign_allowance(std::uint32_t entry) {
    return entry < kCampaign.size() ? kCampaign[entry] : kCampaignPastTable;
}

Alow default_allowances(std::optional<std::uint32_t> campaign_entry) {
    // Tests whether a value is present, not whether it is nonzero: entry 0 is a campaign entry
    // too.
    const CampaignAllowance a = campaign_entry ? campaign_allowance(*campaign_entry) : kEverything;
    // The two researching blocks are not filled below and keep their zeros.
    Alow table;
    table.units.fill(a.units);
    table.known_spells.fill(kStartingSpells);
    table.spells.fill(a.spells);
    table.upgrades.fill(a.upgrades);
    return table;
}

}  // namespace kh::alow
