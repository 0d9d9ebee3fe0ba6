/*
 * Turns the bytes of a PUD map into a Pud. The file is walked twice from its start, once for the
 * header sections and once for the map sections, and both walks copy the sections they keep.
 * Version, era and size are checked between the walks, so a fault in them is reported before one
 * in the map sections. The tile grid and units are unpacked at once, while the accessors look
 * their section up on each call and return spans into the Pud's own storage.
 */
#include "formats/pud.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/le.h"
#include "base/result.h"
#include "base/utf8.h"
#include "formats/table_section.h"

namespace kh::pud {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kHeadSize = 8;  // tag and length
// 128 × 128 tiles of two bytes are 32,768 bytes, the limit the rules set for MTXM, SQM and REGM.
constexpr std::uint16_t kMaxSize = 128;
constexpr std::size_t kUnitRecordSize = 8;

// The i-th u16 of a section, 0 when the section is absent or too short.
std::uint16_t u16_of(std::optional<Bytes> section, std::size_t i) {
    // Halving the size rather than doubling i keeps a huge index from overflowing. A section of 3
    // bytes holds one value, so index 1 gives 0.
    if (!section || section->size() / 2 <= i) return 0;
    return le::u16(*section, 2 * i);
}

// A grid of u16 values cut or padded with zeros to `count`; a trailing odd byte drops.
std::vector<std::uint16_t> grid_of(Bytes section, std::size_t count) {
    std::vector<std::uint16_t> grid(count, 0);
    // For a count of 4 and a section of 5 bytes, two values are read and the last two stay 0.
    const std::size_t have = std::min(count, section.size() / 2);
    for (std::size_t i = 0; i < have; ++i) grid[i] = le::u16(section, 2 * i);
    return grid;
}

// The result points into the matching section's bytes, so `sections` must outlive it and stay
// unchanged.
std::optional<Bytes> find(const std::vector<Section>& sections, Tag tag) {
    for (const auto& s : sections) {
        if (s.tag == tag) return Bytes(s.bytes);
    }
    return std::nullopt;
}

bool is_map_type(Bytes type) {
    static constexpr std::array<std::uint8_t, 9> kMagic{'W', 'A', 'R', '2', ' ', 'M', 'A', 'P', 0};
    // The length is tested first because std::equal reads nine bytes from `type` unchecked. The
    // closing 0 is part of the match.
    return type.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), type.begin());
}

std::vector<PudUnit> units_of(Bytes section) {
    std::vector<PudUnit> units;
    units.reserve(section.size() / kUnitRecordSize);
    // Stops before an incomplete last record. Sections kept by parse have none, since the UNIT
    // rule demands a multiple of 8.
    for (std::size_t at = 0; at + kUnitRecordSize <= section.size(); at += kUnitRecordSize) {
        units.push_back(PudUnit{
            .x = le::u16(section, at),
            .y = le::u16(section, at + 2),
            .unit_type = section[at + 4],
            .owner = section[at + 5],
            .data = le::u16(section, at + 6),
        });
    }
    return units;
}

// The first required entry of list[from, to), if any.
std::optional<Tag> first_required(std::span<const SectionSpec> list, std::size_t from,
                                  std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (list[i].required) return list[i].tag;
    }
    return std::nullopt;
}

}  // namespace

std::string Tag::text() const { return utf8::lossy(bytes); }

bool SectionRule::allows(std::span<const std::uint8_t> b) const {
    const std::size_t length = b.size();
    switch (kind) {
        case RuleKind::Any:
            return true;
        case RuleKind::Exact:
            return length == n;
        case RuleKind::AtMost:
            return length <= n;
        case RuleKind::EmptyOrExact:
            return length == 0 || length == n;
        case RuleKind::MultipleOf:
            // The test of n comes first because a remainder by 0 is undefined. Length 0 passes, so
            // a map may have no units.
            return n != 0 && length % n == 0;
        case RuleKind::Table:
            return table_section::classify(b, n) != table_section::Kind::TooShort;
    }
    // Reached only by a kind outside the enumerators, which allows nothing.
    return false;
}

std::string message(const PudError& e) {
    // One overload per alternative of PudError: a new alternative without its overload here
    // doesn't compile.
    struct Text {
        std::string operator()(const NotPud&) const {
            return "not a PUD (TYPE section missing or wrong)";
        }
        std::string operator()(const BadLength& b) const {
            return fmt::format("section {} has {} bytes, which its rule doesn't allow", b.tag,
                               b.got);
        }
        std::string operator()(const BadVersion& b) const {
            return fmt::format("unsupported PUD version {:#x}", b.version);
        }
        std::string operator()(const BadSize& b) const {
            return fmt::format("map size {} not supported", b.size);
        }
        std::string operator()(const Missing& m) const {
            return fmt::format("missing section {}", m.tag);
        }
    };
    return std::visit(Text{}, e);
}

std::expected<std::vector<Section>, PudError> walk_sections(std::span<const std::uint8_t> bytes,
                                                            std::span<const SectionSpec> list) {
    std::vector<Section> kept;
    // p is the offset of the next section and never passes the end, so the subtractions below
    // can't wrap. k is the first list entry still open; entries before it are kept or passed over.
    std::size_t p = 0;
    std::size_t k = 0;
    while (k < list.size() && bytes.size() - p >= kHeadSize) {
        const Tag tag(bytes.subspan(p).first<4>());
        const std::uint32_t length = le::u32(bytes, p + 4);
        // Compares with what is left instead of adding to p, where a length near 4 GB could
        // overflow a 32-bit size.
        if (length > bytes.size() - p - kHeadSize) break;  // truncated: not kept
        const Bytes body = bytes.subspan(p + kHeadSize, length);
        // Advances before the tag is looked up, so that a skipped section is stepped over too.
        p += kHeadSize + length;

        const auto entry = std::find_if(list.begin() + static_cast<std::ptrdiff_t>(k), list.end(),
                                        [&](const SectionSpec& s) { return s.tag == tag; });
        if (entry == list.end()) continue;  // unknown, repeated or out of order
        const auto j = static_cast<std::size_t>(entry - list.begin());
        // Jumping ahead in the list is fine only over optional entries. With TYPE and VER kept, k
        // is 2; if OWNR (3) comes next, DESC is reported missing. From ERA to DIM, just the
        // optional ERAX and SIGN are passed.
        if (auto passed = first_required(list, k, j)) {
            return std::unexpected(Missing{passed->text()});
        }
        if (!entry->rule.allows(body)) return std::unexpected(BadLength{tag.text(), length});
        kept.push_back(Section{tag, {body.begin(), body.end()}});
        k = j + 1;
    }
    // Covers every way out of the loop. A required section that was cut short therefore also
    // counts as missing.
    if (auto missing = first_required(list, k, list.size())) {
        return std::unexpected(Missing{missing->text()});
    }
    return kept;
}

std::expected<Pud, PudError> Pud::parse(std::span<const std::uint8_t> bytes) {
    auto header = KH_TRY(walk_sections(bytes, HEADER_SECTIONS));

    const auto type = find(header, "TYPE");
    // A file without any TYPE has already failed in the walk with Missing, so what is refused here
    // is a TYPE with the wrong text.
    if (!type || !is_map_type(*type)) return std::unexpected(NotPud{});
    // The id takes bytes 12 to 15; a shorter TYPE still passes and gives 0.
    const std::uint32_t id = type->size() >= 16 ? le::u32(*type, 12) : 0;

    const std::uint16_t version = u16_of(find(header, "VER "), 0);
    if (version != 17 && version != 19) return std::unexpected(BadVersion{version});

    // ERAX wins over ERA when both are there. The mask brings any value into 0 to 3: 5 becomes 1.
    auto era_section = find(header, "ERAX");
    if (!era_section) era_section = find(header, "ERA ");
    const auto era = static_cast<std::uint8_t>(u16_of(era_section, 0) & 3);

    // The second value of DIM serves as both width and height.
    const std::uint16_t size = u16_of(find(header, "DIM "), 1);
    if (size < 1 || size > kMaxSize) return std::unexpected(BadSize{size});

    // Starts again at the first byte; header sections aren't in this list and are skipped by their
    // length.
    auto map = KH_TRY(walk_sections(bytes, MAP_SECTIONS));

    Pud pud;
    // Empties `header`, so whatever is read through it must be read above.
    pud.sections = std::move(header);
    pud.sections.insert(pud.sections.end(), std::make_move_iterator(map.begin()),
                        std::make_move_iterator(map.end()));
    pud.id = id;
    pud.version = version;
    pud.width = size;
    pud.height = size;
    pud.era = era;
    // Looks in pud.sections, so this has to follow the merge. A size of 64 gives 4,096 tiles,
    // however long MTXM is.
    pud.tiles = grid_of(pud.section("MTXM").value_or(Bytes{}), std::size_t{size} * size);
    pud.units = units_of(pud.section("UNIT").value_or(Bytes{}));
    return pud;
}

std::optional<std::span<const std::uint8_t>> Pud::section(Tag tag) const {
    return find(sections, tag);
}

std::string Pud::description() const {
    const Bytes desc = section("DESC").value_or(Bytes{});
    // Without a zero byte, `end` is the section's end and all 32 bytes are text.
    const auto end = std::find(desc.begin(), desc.end(), std::uint8_t{0});
    return utf8::lossy(desc.first(static_cast<std::size_t>(end - desc.begin())));
}

// These spans are valid only while the Pud lives and its sections stay unchanged.
std::span<const std::uint8_t> Pud::owners() const { return section("OWNR").value_or(Bytes{}); }
std::span<const std::uint8_t> Pud::side() const { return section("SIDE").value_or(Bytes{}); }
std::span<const std::uint8_t> Pud::aipl() const { return section("AIPL").value_or(Bytes{}); }

// The rules fix each of these sections at 32 bytes, 16 values, so a slot from 16 up gives 0 for
// all three.
StartingResources Pud::starting_resources(std::size_t slot) const {
    return StartingResources{
        .gold = u16_of(section("SGLD"), slot),
        .lumber = u16_of(section("SLBR"), slot),
        .oil = u16_of(section("SOIL"), slot),
    };
}

std::optional<std::vector<std::uint16_t>> Pud::square_grid() const {
    const auto sqm = section("SQM ");
    // An absent section gives none, but an empty one, which the rule allows, gives a grid of
    // zeros.
    if (!sqm) return std::nullopt;
    return grid_of(*sqm, std::size_t{width} * height);
}

std::optional<std::vector<std::uint16_t>> Pud::region_grid() const {
    const auto regm = section("REGM");
    if (!regm) return std::nullopt;
    return grid_of(*regm, std::size_t{width} * height);
}

}  // namespace kh::pud
