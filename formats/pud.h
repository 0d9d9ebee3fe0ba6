// PUD maps: a sequence of tagged sections (tag, u32 length, bytes) with no other
// header. The reader keeps the sections it knows, in the order the rule lists allow,
// and reads the map's version, era, size, tile grid and placed units from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kh::pud {

// A section's four letters, compared byte for byte: "VER " keeps its blank.
struct Tag {
    std::array<std::uint8_t, 4> bytes{};

    constexpr Tag() = default;
    constexpr Tag(const char (&s)[5])
        : bytes{static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]),
                static_cast<std::uint8_t>(s[2]), static_cast<std::uint8_t>(s[3])} {}
    explicit constexpr Tag(std::span<const std::uint8_t, 4> b) : bytes{b[0], b[1], b[2], b[3]} {}

    // The tag as UTF-8 text, invalid bytes shown as U+FFFD.
    std::string text() const;

    bool operator==(const Tag&) const = default;
};

struct Section {
    Tag tag;
    std::vector<std::uint8_t> bytes;

    bool operator==(const Section&) const = default;
};

// What lengths a section may have.
enum class RuleKind : std::uint8_t { Any, Exact, AtMost, EmptyOrExact, MultipleOf, Table };

struct SectionRule {
    RuleKind kind = RuleKind::Any;
    std::uint32_t n = 0;

    // Whether a section with these bytes passes. A `Table` section passes empty, or
    // with a nonzero marker (it asks for the standard table), or whole with marker 0.
    bool allows(std::span<const std::uint8_t> bytes) const;
};

struct SectionSpec {
    Tag tag;
    SectionRule rule;
    bool required = false;
};

// The header sections, in the order a map must give them.
inline constexpr std::array<SectionSpec, 16> HEADER_SECTIONS{{
    {"TYPE", {RuleKind::Any, 0}, true},
    {"VER ", {RuleKind::Exact, 2}, true},
    {"DESC", {RuleKind::Exact, 32}, true},
    {"OWNR", {RuleKind::Exact, 16}, true},
    {"ERA ", {RuleKind::Exact, 2}, true},
    {"ERAX", {RuleKind::Exact, 2}, false},
    {"SIGN", {RuleKind::Exact, 4}, false},
    {"DIM ", {RuleKind::Exact, 4}, true},
    {"UDTA", {RuleKind::Table, 5696}, false},
    {"UGRD", {RuleKind::Table, 782}, false},
    {"ALOW", {RuleKind::EmptyOrExact, 384}, false},
    {"SIDE", {RuleKind::Exact, 16}, true},
    {"SGLD", {RuleKind::Exact, 32}, true},
    {"SLBR", {RuleKind::Exact, 32}, true},
    {"SOIL", {RuleKind::Exact, 32}, true},
    {"AIPL", {RuleKind::Exact, 16}, false},
}};

// The map sections, in order, all required.
inline constexpr std::array<SectionSpec, 5> MAP_SECTIONS{{
    {"MTXM", {RuleKind::AtMost, 32768}, true},
    {"SQM ", {RuleKind::AtMost, 32768}, true},
    {"OILM", {RuleKind::Any, 0}, true},
    {"REGM", {RuleKind::AtMost, 32768}, true},
    {"UNIT", {RuleKind::MultipleOf, 8}, true},
}};

struct NotPud {
    bool operator==(const NotPud&) const = default;
};
struct BadLength {
    std::string tag;
    std::uint32_t got = 0;
    bool operator==(const BadLength&) const = default;
};
struct BadVersion {
    std::uint16_t version = 0;
    bool operator==(const BadVersion&) const = default;
};
struct BadSize {
    std::uint16_t size = 0;
    bool operator==(const BadSize&) const = default;
};
struct Missing {
    std::string tag;
    bool operator==(const Missing&) const = default;
};

using PudError = std::variant<NotPud, BadLength, BadVersion, BadSize, Missing>;

std::string message(const PudError& e);

// Walks the whole file from its first byte, keeping the sections of `list` that come
// in list order; other sections are skipped, and a truncated one ends the walk.
std::expected<std::vector<Section>, PudError> walk_sections(std::span<const std::uint8_t> bytes,
                                                            std::span<const SectionSpec> list);

// One placed unit of the UNIT section.
struct PudUnit {
    std::uint16_t x = 0;  // tile column
    std::uint16_t y = 0;  // tile row
    std::uint8_t unit_type = 0;
    std::uint8_t owner = 0;  // player slot
    std::uint16_t data = 0;  // resource amount of mines and oil patches

    bool operator==(const PudUnit&) const = default;
};

struct StartingResources {
    std::uint16_t gold = 0;
    std::uint16_t lumber = 0;
    std::uint16_t oil = 0;

    bool operator==(const StartingResources&) const = default;
};

struct Pud {
    std::vector<Section> sections;     // kept header sections, then kept map sections
    std::vector<std::uint16_t> tiles;  // MTXM, exactly width × height, row by row
    std::vector<PudUnit> units;
    std::uint32_t id = 0;
    std::uint16_t version = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t era = 0;  // terrain kind 0-3

    static std::expected<Pud, PudError> parse(std::span<const std::uint8_t> bytes);

    // The first kept section with this tag.
    std::optional<std::span<const std::uint8_t>> section(Tag tag) const;

    // DESC up to its first zero byte, as UTF-8 text; empty when absent.
    std::string description() const;

    // One byte per player slot; empty when the section is absent.
    std::span<const std::uint8_t> owners() const;
    std::span<const std::uint8_t> side() const;
    std::span<const std::uint8_t> aipl() const;

    // The slot's starting gold, lumber and oil; 0 where a section is absent.
    StartingResources starting_resources(std::size_t slot) const;

    // SQM and REGM as width × height u16 values (cut or padded with zeros); none when
    // the section is absent.
    std::optional<std::vector<std::uint16_t>> square_grid() const;
    std::optional<std::vector<std::uint16_t>> region_grid() const;
};

}  // namespace kh::pud
