/*
 * Checks the PUD map parser and the accessors of the parsed map. A typical test starts from the
 * builder's default map, changes a section or two, and compares the outcome of parsing, a Pud or
 * an exact PudError, with the expected one. The parser's acceptance rules sit in one table of
 * named cases walked by a single loop. Later tests cover error texts, section order, decoded units
 * and grids, player slots, descriptions and length rules. Where absent sections matter, a Pud is
 * made by hand without parsing, to show what the accessors give when nothing is stored.
 */
#include "formats/pud.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testkit/pud_builder.h"
#include "testkit/table_bytes.h"

namespace kh::pud {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::PudBuilder;

// Copies as many bytes as the view holds. A plain literal converts to a view that stops at its
// first zero, so a caller that needs embedded or trailing zeros must pass a string_view with an
// explicit length.
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Stores each value low byte first, as the format does: 129 becomes 0x81, 0x00. A section set from
// one value is therefore 2 bytes long.
Bytes u16s(std::initializer_list<std::uint16_t> values) {
    Bytes out;
    for (auto v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// Each call changes a fresh default builder, so no table row can affect another.
Bytes map(const std::function<void(PudBuilder&)>& change) {
    PudBuilder b;
    change(b);
    return b.bytes();
}

// The default map cut `keep_from_end` bytes before the end of section `tag`'s data.
Bytes cut_inside(Tag tag, std::size_t keep_from_end) {
    // Walks the section heads, each a four-byte tag and a little-endian u32 length, with the data
    // right behind. Everything after the cut is dropped too, so the later sections vanish with it.
    const Bytes full = PudBuilder().bytes();
    std::size_t p = 0;
    while (p + 8 <= full.size()) {
        // The top byte is widened before its shift, because a byte of 0x80 or more shifted by 24
        // as an int would reach the sign bit.
        const std::size_t length =
            full[p + 4] | full[p + 5] << 8 | full[p + 6] << 16 | std::size_t{full[p + 7]} << 24;
        if (Tag(std::span<const std::uint8_t, 4>(full.data() + p, 4)) == tag) {
            // The stored length stays as it was and so promises more data than is left. For a
            // section with no data the cut lands in its head: the default map's UNIT has no units,
            // so cutting 1 byte leaves 7 of the 8 head bytes.
            return Bytes(full.begin(), full.begin() + p + 8 + length - keep_from_end);
        }
        p += 8 + length;
    }
    // An unmatched tag gives back the whole map, which parses, so a row that expects an error
    // fails instead of passing by accident.
    return full;
}

// Lists the tags in the order the Pud holds them, repeats included, so a test can compare order
// and content at once.
std::vector<std::string> tags_of(const Pud& pud) {
    std::vector<std::string> tags;
    for (const auto& s : pud.sections) tags.push_back(s.tag.text());
    return tags;
}

// One row of the rules table. A row with an error expects exactly that error, and its check is not
// run.
struct Case {
    const char* name;
    Bytes bytes;
    std::optional<PudError> error;  // none: the map parses
    // May stay null when it is enough that the map parses.
    std::function<void(const Pud&)> check = nullptr;
};

TEST(Pud, Rules) {
    // The UDTA and UGRD rows turn on the u16 marker at the start of the data. Marker 0 demands the
    // full table, 5696 bytes for UDTA, while another marker lets 2 bytes pass. The bytes {0, 1}
    // read as 256, so a marker with only its high byte set also counts as not zero.
    const Case cases[] = {
        {"the builder's map", PudBuilder().bytes(), std::nullopt,
         [](const Pud& p) {
             EXPECT_EQ(p.width, 32);
             EXPECT_EQ(p.height, 32);
             EXPECT_EQ(p.version, 19);
             EXPECT_EQ(p.era, 0);
             EXPECT_EQ(p.id, 0u);
             EXPECT_EQ(p.tiles.size(), 32u * 32u);
             EXPECT_TRUE(p.units.empty());
         }},
        {"empty input", {}, Missing{"TYPE"}},
        {"not a map", text_bytes("This is a text file, not a map at all."), Missing{"TYPE"}},
        {"truncated header section", cut_inside("DESC", 1), Missing{"DESC"}},
        {"truncated map section", cut_inside("REGM", 10), Missing{"REGM"}},
        {"a section head cut short", cut_inside("UNIT", 1), Missing{"UNIT"}},
        {"fewer than 8 bytes after the last section",
         [] {
             // Five bytes can't hold an 8-byte section head, so the leftover is ignored and not
             // reported as a broken section.
             auto b = PudBuilder().bytes();
             b.insert(b.end(), {'J', 'U', 'N', 'K', 1});
             return b;
         }(),
         std::nullopt},
        {"unknown tags are skipped",
         map([](PudBuilder& b) {
             // Strange tags go in ahead of known sections, once with no data, and at the end of
             // the file. None may disturb the search for the sections around them, and ABCD must
             // not turn up in the result.
             b.insert_before("VER ", "ABCD", {1, 2, 3});
             b.insert_before("MTXM", "ZZZZ", {});
             b.append("WXYZ", Bytes(100, 7));
         }),
         std::nullopt, [](const Pud& p) { EXPECT_FALSE(p.section("ABCD")); }},
        {"a second VER after DESC is ignored",
         map([](PudBuilder& b) { b.insert_before("OWNR", "VER ", u16s({18})); }), std::nullopt,
         [](const Pud& p) { EXPECT_EQ(p.version, 19); }},
        {"a repeated map section is ignored",
         map([](PudBuilder& b) { b.insert_before("SQM ", "MTXM", Bytes(20, 0xff)); }),
         std::nullopt, [](const Pud& p) { EXPECT_EQ(p.tiles[0], 0); }},
        {"ERAX wins over ERA", map([](PudBuilder& b) { b.era(1).erax(2); }), std::nullopt,
         [](const Pud& p) { EXPECT_EQ(p.era, 2); }},
        {"only the low two bits of ERA count", map([](PudBuilder& b) { b.era(6); }),
         std::nullopt, [](const Pud& p) { EXPECT_EQ(p.era, 2); }},
        {"ERAX before ERA",
         map([](PudBuilder& b) { b.insert_before("ERA ", "ERAX", u16s({1})); }), Missing{"ERA "}},
        {"UGRD after ALOW is skipped",
         map([](PudBuilder& b) {
             // UGRD is optional, so finding it too late drops it without an error, while a
             // required section in the wrong place makes the parse fail, as the next row shows.
             b.allowances(alow::default_allowances(std::nullopt));
             b.insert_before("SIDE", "UGRD", testkit::upgrade_section({}));
         }),
         std::nullopt,
         [](const Pud& p) {
             EXPECT_FALSE(p.section("UGRD"));
             EXPECT_TRUE(p.section("ALOW"));
         }},
        {"a required section out of order",
         map([](PudBuilder& b) {
             // SIDE now stands where DIM is still awaited. The error names DIM, the section whose
             // turn it was, and not SIDE, the one that moved.
             b.remove("SIDE");
             b.insert_before("DIM ", "SIDE", Bytes(16, 0));
         }),
         Missing{"DIM "}},
        {"DIM (64, 32) is 32 x 32", map([](PudBuilder& b) { b.set("DIM ", u16s({64, 32})); }),
         std::nullopt,
         [](const Pud& p) {
             // The two stored sides differ, yet the map is accepted as a square: one number serves
             // for both, here 32 and not 64.
             EXPECT_EQ(p.width, 32);
             EXPECT_EQ(p.height, 32);
         }},
        {"DIM 0", map([](PudBuilder& b) { b.set("DIM ", u16s({0, 0})); }), BadSize{0}},
        {"DIM 129", map([](PudBuilder& b) { b.set("DIM ", u16s({129, 129})); }), BadSize{129}},
        {"DIM 1", map([](PudBuilder& b) { b.size(1); }), std::nullopt,
         [](const Pud& p) { EXPECT_EQ(p.tiles.size(), 1u); }},
        {"DIM 128", map([](PudBuilder& b) { b.size(128); }), std::nullopt,
         [](const Pud& p) { EXPECT_EQ(p.tiles.size(), 128u * 128u); }},
        {"DIM of 2 bytes", map([](PudBuilder& b) { b.set("DIM ", u16s({32})); }),
         BadLength{"DIM ", 2}},
        {"VER 17", map([](PudBuilder& b) { b.version(17); }), std::nullopt,
         [](const Pud& p) { EXPECT_EQ(p.version, 17); }},
        {"VER 18", map([](PudBuilder& b) { b.version(18); }), BadVersion{18}},
        {"VER missing", map([](PudBuilder& b) { b.remove("VER "); }), Missing{"VER "}},
        {"TYPE of 9 bytes",
         map([](PudBuilder& b) { b.set("TYPE", text_bytes(std::string_view("WAR2 MAP\0", 9))); }),
         std::nullopt, [](const Pud& p) { EXPECT_EQ(p.id, 0u); }},
        {"TYPE of 8 bytes", map([](PudBuilder& b) { b.set("TYPE", text_bytes("WAR2 MAP")); }),
         NotPud{}},
        {"TYPE with a ninth byte not zero",
         map([](PudBuilder& b) { b.set("TYPE", text_bytes("WAR2 MAPS")); }), NotPud{}},
        {"TYPE of another game",
         map([](PudBuilder& b) { b.set("TYPE", text_bytes(std::string_view("WAR1 MAP\0", 9))); }),
         NotPud{}},
        {"TYPE is checked before VER",
         map([](PudBuilder& b) { b.set("TYPE", {}).version(18); }), NotPud{}},
        {"TYPE of 15 bytes has no id",
         map([](PudBuilder& b) {
             // The 7 sits at offset 12 with only two bytes behind it, so no u32 fits there. The id
             // stays 0 and does not become 7 from a partial read.
             b.set("TYPE", text_bytes(std::string_view("WAR2 MAP\0\0\0\0\x07\0\0", 15)));
         }),
         std::nullopt, [](const Pud& p) { EXPECT_EQ(p.id, 0u); }},
        {"TYPE of 16 bytes has an id", map([](PudBuilder& b) { b.id(0xdeadbeef); }),
         std::nullopt, [](const Pud& p) { EXPECT_EQ(p.id, 0xdeadbeefu); }},
        {"UDTA of 1 byte", map([](PudBuilder& b) { b.set("UDTA", {0}); }), BadLength{"UDTA", 1}},
        {"UDTA of 2 bytes with marker 1", map([](PudBuilder& b) { b.set("UDTA", {1, 0}); }),
         std::nullopt, [](const Pud& p) { EXPECT_EQ(p.section("UDTA")->size(), 2u); }},
        {"UDTA of 2 bytes with marker 256", map([](PudBuilder& b) { b.set("UDTA", {0, 1}); }),
         std::nullopt},
        {"UDTA with marker 0, short",
         map([](PudBuilder& b) { b.set("UDTA", Bytes(5695, 0)); }), BadLength{"UDTA", 5695}},
        {"UDTA with marker 0, whole", map([](PudBuilder& b) { b.unit_data({}); }),
         std::nullopt, [](const Pud& p) { EXPECT_EQ(p.section("UDTA")->size(), 5696u); }},
        {"UGRD with marker 0, short", map([](PudBuilder& b) { b.set("UGRD", Bytes(781, 0)); }),
         BadLength{"UGRD", 781}},
        {"UGRD with marker 0, whole", map([](PudBuilder& b) { b.upgrades({}); }), std::nullopt},
        {"ALOW of 0 bytes", map([](PudBuilder& b) { b.set("ALOW", {}); }), std::nullopt,
         [](const Pud& p) { EXPECT_EQ(p.section("ALOW")->size(), 0u); }},
        {"ALOW of 383 bytes", map([](PudBuilder& b) { b.set("ALOW", Bytes(383, 0)); }),
         BadLength{"ALOW", 383}},
        {"ALOW of 385 bytes", map([](PudBuilder& b) { b.set("ALOW", Bytes(385, 0)); }),
         BadLength{"ALOW", 385}},
        {"SIGN is kept", map([](PudBuilder& b) { b.set("SIGN", {1, 2, 3, 4}); }), std::nullopt,
         [](const Pud& p) { EXPECT_EQ(p.section("SIGN")->size(), 4u); }},
        {"DESC of 31 bytes", map([](PudBuilder& b) { b.set("DESC", Bytes(31, 'a')); }),
         BadLength{"DESC", 31}},
        {"UNIT of 12 bytes", map([](PudBuilder& b) { b.set("UNIT", Bytes(12, 0)); }),
         BadLength{"UNIT", 12}},
        {"UNIT of 0 bytes", map([](PudBuilder& b) { b.set("UNIT", {}); }), std::nullopt,
         [](const Pud& p) { EXPECT_TRUE(p.units.empty()); }},
        {"UNIT missing", map([](PudBuilder& b) { b.remove("UNIT"); }), Missing{"UNIT"}},
        {"SIDE missing", map([](PudBuilder& b) { b.remove("SIDE"); }), Missing{"SIDE"}},
        {"SOIL missing", map([](PudBuilder& b) { b.remove("SOIL"); }), Missing{"SOIL"}},
        {"AIPL missing", map([](PudBuilder& b) { b.remove("AIPL"); }), std::nullopt,
         [](const Pud& p) { EXPECT_TRUE(p.aipl().empty()); }},
        {"MTXM short is padded",
         map([](PudBuilder& b) { b.set("MTXM", u16s({5, 6, 7})); }), std::nullopt,
         [](const Pud& p) {
             // The size is asserted first because the lines below index up to the last tile, 32 *
             // 32 - 1 = 1023. Three values were given, so tile 2 is the last stored one and tile 3
             // the first filled in.
             ASSERT_EQ(p.tiles.size(), 1024u);
             EXPECT_EQ(p.tiles[2], 7);
             EXPECT_EQ(p.tiles[3], 0);
             EXPECT_EQ(p.tiles[1023], 0);
         }},
        {"MTXM long is cut",
         map([](PudBuilder& b) {
             // One tile more than the 1024 of a 32 x 32 map. The 9 is the low byte of tile 1023,
             // the last that fits, and the 8 belongs to tile 1024, which must go.
             Bytes grid(2 * 1025, 0);
             grid[2 * 1023] = 9;
             grid[2 * 1024] = 8;
             b.set("MTXM", grid);
         }),
         std::nullopt,
         [](const Pud& p) {
             ASSERT_EQ(p.tiles.size(), 1024u);
             EXPECT_EQ(p.tiles[1023], 9);
         }},
        {"MTXM with an odd byte", map([](PudBuilder& b) { b.set("MTXM", {1, 0, 2}); }),
         std::nullopt,
         [](const Pud& p) {
             // The bytes 1, 0 make tile 0. The lone 2 has no high byte and is dropped, so tile 1
             // is 0 and not 2.
             EXPECT_EQ(p.tiles[0], 1);
             EXPECT_EQ(p.tiles[1], 0);
         }},
        {"MTXM over 32768 bytes", map([](PudBuilder& b) { b.set("MTXM", Bytes(32769, 0)); }),
         BadLength{"MTXM", 32769}},
        {"sections after UNIT are not read",
         map([](PudBuilder& b) { b.append("SIDE", Bytes(3, 0)).append("UNIT", Bytes(3, 0)); }),
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Adds the row's name to failure messages, since every row fails on the same source lines.
        SCOPED_TRACE(c.name);
        const auto got = Pud::parse(c.bytes);
        if (c.error) {
            // An ASSERT leaves the whole test, so rows after a failed one don't run. It has to
            // stop here because error() may not be called on a result that holds a value.
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error) << message(got.error());
        } else {
            // The streamed message is evaluated only when the assertion fails, which is the only
            // case in which there is an error to read.
            ASSERT_TRUE(got.has_value()) << message(got.error());
            if (c.check) c.check(*got);
        }
    }
}

TEST(Pud, ErrorTexts) {
    EXPECT_EQ(message(NotPud{}), "not a PUD (TYPE section missing or wrong)");
    EXPECT_EQ(message(BadLength{"UNIT", 12}),
              "section UNIT has 12 bytes, which its rule doesn't allow");
    // The largest u32 must print unsigned, not as -1.
    EXPECT_EQ(message(BadLength{"UDTA", 4294967295u}),
              "section UDTA has 4294967295 bytes, which its rule doesn't allow");
    // Versions print in lowercase hex without padding: 18 is 0x12. Sizes and lengths print in
    // decimal.
    EXPECT_EQ(message(BadVersion{18}), "unsupported PUD version 0x12");
    EXPECT_EQ(message(BadVersion{0xABCD}), "unsupported PUD version 0xabcd");
    EXPECT_EQ(message(BadSize{129}), "map size 129 not supported");
    // The tag's trailing space is part of its four bytes and stays in the text.
    EXPECT_EQ(message(Missing{"VER "}), "missing section VER ");
    // The byte 0xff can't occur in UTF-8 and becomes U+FFFD, while A and the two-byte sequence c3
    // a9 are kept. The expected literal is split after \xbd because the hex escape would otherwise
    // take in the A as another digit.
    EXPECT_EQ(Tag(std::span<const std::uint8_t, 4>(Bytes{0xff, 'A', 0xc3, 0xa9}.data(), 4)).text(),
              "\xef\xbf\xbd"
              "A\xc3\xa9");
}

// Sections come out in the order of the parser's own lists, wherever the file has them, and a tag
// that occurs twice in the file is kept once.
TEST(Pud, KeepsSectionsInListOrder) {
    const auto pud = PudBuilder()
                         .set("SIGN", {1, 2, 3, 4})
                         .insert_before("TYPE", "MTXM", {})  // before the map list's turn
                         .append("OILM", {})                 // a repeat
                         .parse();
    // MTXM stands after AIPL although the file has it before TYPE, and OILM is listed once despite
    // the copy appended behind UNIT.
    const std::vector<std::string> want{"TYPE", "VER ", "DESC", "OWNR", "ERA ", "SIGN",
                                        "DIM ", "SIDE", "SGLD", "SLBR", "SOIL", "AIPL",
                                        "MTXM", "SQM ", "OILM", "REGM", "UNIT"};
    EXPECT_EQ(tags_of(pud), want);
    // The map walk keeps the early MTXM: it comes first in the file.
    EXPECT_EQ(pud.section("MTXM")->size(), 0u);
}

// Grids are row-major, so the cell at (x, y) has index y * width + x. The map is 4 wide, which
// keeps the indexes small and makes a swap of x and y visible.
TEST(Pud, UnitsAndGrids) {
    const auto pud = PudBuilder()
                         .size(4)
                         .tile(3, 2, 0x1234)
                         .square(1, 0, 0x0040)
                         .region(0, 3, 0x4001)
                         .unit(3, 2, 2, 0)
                         .unit(0, 1, 92, 15, 0x0104)
                         .parse();
    ASSERT_EQ(pud.units.size(), 2u);
    // The fifth field is 0 because this unit was added without a last argument; the second unit
    // sets it.
    EXPECT_EQ(pud.units[0], (PudUnit{3, 2, 2, 0, 0}));
    EXPECT_EQ(pud.units[1], (PudUnit{0, 1, 92, 15, 0x0104}));
    // Row 2, column 3 gives index 2 * 4 + 3 = 11.
    EXPECT_EQ(pud.tiles.at(2 * 4 + 3), 0x1234);
    const auto squares = pud.square_grid();
    ASSERT_TRUE(squares.has_value());
    ASSERT_EQ(squares->size(), 16u);
    EXPECT_EQ((*squares)[1], 0x0040);
    // A square the test left alone keeps the builder's default of 0x0001, so setting (1, 0) did
    // not spill into its neighbour.
    EXPECT_EQ((*squares)[0], 0x0001);
    const auto regions = pud.region_grid();
    ASSERT_TRUE(regions.has_value());
    // Column 0, row 3 gives index 12; cell 0 keeps the builder's default of 0x4000.
    EXPECT_EQ((*regions)[3 * 4], 0x4001);
    EXPECT_EQ((*regions)[0], 0x4000);

    // Short grids are filled with zeros up to 16 cells. SQM supplies one whole value, 9, but the
    // single byte of REGM makes no u16, so its grid is all zeros.
    const auto short_grids = PudBuilder().size(4).set("SQM ", u16s({9})).set("REGM", {1}).parse();
    EXPECT_EQ(*short_grids.square_grid(),
              (std::vector<std::uint16_t>{9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(*short_grids.region_grid(), std::vector<std::uint16_t>(16, 0));

    // Without the section there is no grid at all, which callers can tell apart from a short
    // section padded with zeros.
    const Pud bare;
    EXPECT_FALSE(bare.square_grid().has_value());
    EXPECT_FALSE(bare.region_grid().has_value());
}

TEST(Pud, PlayerSlots) {
    // Each change touches a single slot, so the neighbouring slots show the builder's defaults and
    // prove that only the right one moved.
    const auto pud =
        PudBuilder().owner(3, 6).side(3, 1).resources(15, 100, 200, 300).ai(2, 9).parse();
    ASSERT_EQ(pud.owners().size(), 16u);
    EXPECT_EQ(pud.owners()[0], 5);
    EXPECT_EQ(pud.owners()[1], 4);
    EXPECT_EQ(pud.owners()[3], 6);
    EXPECT_EQ(pud.side()[3], 1);
    EXPECT_EQ(pud.aipl()[2], 9);
    EXPECT_EQ(pud.starting_resources(0), (StartingResources{2000, 1000, 1000}));
    EXPECT_EQ(pud.starting_resources(15), (StartingResources{100, 200, 300}));
    // The slots run from 0 to 15. Slot 16 gives default resources and does not read past the data.
    EXPECT_EQ(pud.starting_resources(16), StartingResources{});

    // With no sections stored, the per-player lists are empty instead of 16 zeros, so a caller
    // must check the size before indexing them.
    const Pud bare;
    EXPECT_TRUE(bare.owners().empty());
    EXPECT_TRUE(bare.side().empty());
    EXPECT_TRUE(bare.aipl().empty());
    EXPECT_EQ(bare.starting_resources(0), StartingResources{});
    EXPECT_FALSE(bare.section("OWNR").has_value());
}

TEST(Pud, Description) {
    struct DescCase {
        const char* name;
        Bytes desc;
        std::string want;
    };
    // Fills up to the 32 bytes DESC has in a file. Input longer than that would be cut, so the
    // cases must stay within it.
    auto padded = [](Bytes b) {
        b.resize(32, 0);
        return b;
    };
    // Bad UTF-8 becomes U+FFFD (ef bf bd), one mark for each longest valid beginning of a
    // sequence, or for each byte that can't begin or continue one. So e2 82 before z is one mark,
    // being a good start of three bytes, while ed a0 80 is three, since a0 may not follow ed.
    const DescCase cases[] = {
        {"up to the first zero", padded(text_bytes(std::string_view("Two\0Parts", 9))), "Two"},
        {"no zero at all", Bytes(32, 'x'), std::string(32, 'x')},
        {"valid UTF-8 kept", padded(text_bytes("Caf\xc3\xa9")), "Caf\xc3\xa9"},
        {"a Latin-1 byte", padded(text_bytes("Caf\xe9!")), "Caf\xef\xbf\xbd!"},
        {"a cut three-byte sequence is one mark", padded(text_bytes("a\xe2\x82z")),
         "a\xef\xbf\xbdz"},
        {"a surrogate is three marks", padded(text_bytes("\xed\xa0\x80")),
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"an overlong form is two marks", padded(text_bytes("\xc0\xaf")),
         "\xef\xbf\xbd\xef\xbf\xbd"},
        {"past U+10FFFF", padded(text_bytes("\xf4\x90\x80\x80")),
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"four bytes kept", padded(text_bytes("\xf0\x9f\x98\x80")), "\xf0\x9f\x98\x80"},
        {"a sequence cut by the end", text_bytes("abc\xf0\x9f\x98"), "abc\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        // The section is put in by hand because parse would refuse a DESC that is not 32 bytes
        // long, such as the 6 bytes of the last case.
        Pud pud;
        pud.sections.push_back(Section{"DESC", c.desc});
        EXPECT_EQ(pud.description(), c.want) << c.name;
    }
    EXPECT_EQ(Pud{}.description(), "");
    EXPECT_EQ(PudBuilder().description("Grass and gold").parse().description(), "Grass and gold");
}

TEST(Pud, LengthRules) {
    struct RuleCase {
        SectionRule rule;
        Bytes bytes;
        bool allowed;
    };
    // A Table rule accepts no data, or reads a u16 marker first. One byte is too short for the
    // marker; {0, 0, 0} has marker 0 and needs all 10 bytes; {0, 1, 0} has marker 256, so its 3
    // bytes pass.
    const RuleCase cases[] = {
        {{RuleKind::Any, 0}, {}, true},
        {{RuleKind::Exact, 2}, {1, 2}, true},
        {{RuleKind::Exact, 2}, {1}, false},
        {{RuleKind::AtMost, 2}, {1, 2}, true},
        {{RuleKind::AtMost, 2}, {1, 2, 3}, false},
        {{RuleKind::EmptyOrExact, 3}, {}, true},
        {{RuleKind::EmptyOrExact, 3}, {1, 2}, false},
        {{RuleKind::MultipleOf, 8}, Bytes(16, 0), true},
        {{RuleKind::MultipleOf, 8}, Bytes(9, 0), false},
        {{RuleKind::Table, 10}, {}, true},
        {{RuleKind::Table, 10}, {1}, false},
        {{RuleKind::Table, 10}, {0, 0, 0}, false},
        {{RuleKind::Table, 10}, {0, 1, 0}, true},
        {{RuleKind::Table, 10}, Bytes(10, 0), true},
    };
    for (const auto& c : cases) {
        // The kind is cast because a scoped enum has no stream output of its own.
        EXPECT_EQ(c.rule.allows(c.bytes), c.allowed)
            << static_cast<int>(c.rule.kind) << " " << c.rule.n << " with " << c.bytes.size();
    }
}

}  // namespace
}  // namespace kh::pud
