/*
 * Checks the disc image reader from the raw file up to single bytes. Images come from two places:
 * the xorriso helpers, whose own listing and extraction serve as the reference, and IsoBuilder,
 * which lays out descriptors, directories and data by hand so that odd or damaged trees can be
 * made. Either way the bytes are written to a temporary file, open_image lists it, and
 * DiscFileReader streams the listed files back for comparison. In a builder test the data and
 * subdirectories are added before the directory that names them, because a record needs their
 * sector and length. The last reader test builds its DiscImage by hand and so needs no descriptors
 * at all.
 */
#include "import/disc/iso.h"

#include <gtest/gtest.h>

#include <numeric>

#include "formats/mpq.h"
#include "testkit/disc_image.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"

namespace kh::disc {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::IsoBuilder;
using testkit::SectorForm;

// Gives repeatable bytes: the same size and seed yield the same data, so a test can rebuild its
// expectation instead of storing it. The 32-bit state wraps by design, and the shift keeps its top
// byte. For one seed a shorter pattern is a prefix of a longer one, so files that must differ need
// different seeds.
Bytes pattern(std::size_t size, unsigned seed) {
    Bytes out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// Reads from the reader's current position, not from the start, so a test can seek first and
// compare only the tail. A failed read is recorded and ends the loop with the bytes gathered so
// far. The chunk must not be 0, since an empty read looks like the end; the default of 7000 is no
// multiple of 2048, so reads stop in the middle of sectors.
Bytes read_all(DiscFileReader& reader, std::size_t chunk = 7000) {
    Bytes out;
    Bytes buffer(chunk);
    for (;;) {
        const auto n = reader.read(buffer);
        EXPECT_TRUE(n) << n.error().message();
        if (!n || *n == 0) return out;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
}

// Opens a fresh reader each time, so no position carries over between entries. If opening fails
// the result is empty, which would equal an empty file's data; the recorded expectation still
// fails the test.
Bytes read_entry(const DiscImage& image, const DiscEntry& entry) {
    auto reader = DiscFileReader::open(image, entry);
    EXPECT_TRUE(reader);
    return reader ? read_all(*reader) : Bytes{};
}

std::vector<std::string> paths(const DiscImage& image) {
    std::vector<std::string> out;
    for (const auto& entry : image.entries) out.push_back(entry.path);
    return out;
}

// Built once, on the first call, and shared by reference, so the tests see identical trees.
const std::vector<std::vector<testkit::TreeFile>>& fixture_trees() {
    static const std::vector<std::vector<testkit::TreeFile>> trees = [] {
        // The sizes sit around the reader's limits: no bytes, exactly one sector, and files longer
        // than one fetch of 32 sectors (65,536 bytes). The 300,001 bytes take four full fetches
        // and a fifth of 37,857 that ends inside a sector.
        std::vector<testkit::TreeFile> mixed = {
            {"ReadMe.txt", pattern(6, 1)},
            {"README", pattern(2, 2)},
            {"empty.bin", {}},
            {"Maps/Exactly One Sector.pud", pattern(2048, 3)},
            {"Sub/Deep/Long name with spaces.dat", pattern(70'000, 4)},
            {"Sub/Deep/er/Still Deeper/Big Archive.mpq", pattern(300'001, 5)},
        };
        std::vector<testkit::TreeFile> many;
        // A directory record takes at least 34 bytes, so 120 of them cannot fit in one 2048-byte
        // sector and the walk must go on into the next. The sizes run from 0 to 119 * 37 = 4403
        // bytes; File55 with 2035 still fits in one sector, File56 with 2072 needs two.
        for (int i = 0; i < 120; ++i) {
            many.push_back({"Many/File" + std::to_string(i) + ".txt", pattern(i * 37, 10 + i)});
        }
        many.push_back({"A/B/C/D/E/F/G/H/I/J/leaf.dat", pattern(5000, 9)});
        return std::vector{mixed, many};
    }();
    return trees;
}

// Compares with an independent tool, for both trees, with and without Joliet, in six ways of
// storing a sector. The ISO is made once for each tree and naming, then only its sectors are
// stored anew, so a mismatch in a single form points at the layout handling and not at the tree.
TEST(OpenImage, ListsAndReadsWhatXorrisoListsAndExtracts) {
    const SectorForm forms[] = {SectorForm::Plain,           SectorForm::Mode1Raw,
                                SectorForm::Mode2Form1Raw,   SectorForm::Mode1Subchannel,
                                SectorForm::Mode2Subchannel, SectorForm::Mode2Headerless};
    for (std::size_t t = 0; t < fixture_trees().size(); ++t) {
        for (const bool joliet : {true, false}) {
            testkit::TempDir dir;
            testkit::write_tree(dir / "tree", fixture_trees()[t]);
            testkit::xorriso_image(dir / "tree", dir / "disc.iso", joliet);
            const auto listing = testkit::xorriso_listing(dir / "disc.iso", joliet);
            // Guards the reference itself: if xorriso's listing came back empty or short, an
            // equally short listing of ours would pass.
            ASSERT_EQ(listing.size(), fixture_trees()[t].size());
            const auto extracted = dir / "extracted";
            testkit::xorriso_extract(dir / "disc.iso", extracted, joliet);
            const auto iso = testkit::read_file(dir / "disc.iso");
            for (const auto form : forms) {
                SCOPED_TRACE(testing::Message() << "tree " << t << (joliet ? " joliet" : " iso")
                                                << " form " << static_cast<int>(form));
                // The same file is overwritten for each form. That works because read_entry's
                // reader is gone before the next round writes.
                const auto path = dir / "disc.bin";
                testkit::write_file(path, testkit::store_sectors(iso, form));
                const auto image = open_image(path);
                ASSERT_TRUE(image) << image.error().text();
                EXPECT_EQ(image->joliet, joliet);
                const auto [sector_size, data_offset] = testkit::stored_form(form);
                EXPECT_EQ(image->layout, (SectorLayout{0, sector_size, data_offset}));
                std::vector<testkit::ListedFile> ours;
                for (const auto& entry : image->entries) ours.push_back({entry.path, entry.size});
                // Compares order as well as names and sizes, so the reference listing must follow
                // the same byte order of paths as open_image.
                EXPECT_EQ(ours, listing);
                for (const auto& entry : image->entries) {
                    // The listed path also finds the extracted file, so a wrongly normalised name
                    // fails here too.
                    EXPECT_EQ(read_entry(*image, entry), testkit::read_file(extracted / entry.path))
                        << entry.path;
                }
            }
        }
    }
}

// Takes the source tree itself as the reference, so case, spaces and long names must survive
// exactly and not merely agree with xorriso's view of them.
TEST(OpenImage, JolietNamesAreTheTreesOwn) {
    testkit::TempDir dir;
    testkit::write_tree(dir / "tree", fixture_trees()[0]);
    testkit::xorriso_image(dir / "tree", dir / "disc.iso", true);
    const auto image = open_image(dir / "disc.iso");
    ASSERT_TRUE(image);
    for (const auto& file : fixture_trees()[0]) {
        // Searched by path because the entries are sorted by bytes while the fixture keeps its own
        // order.
        const auto found = std::find_if(image->entries.begin(), image->entries.end(),
                                        [&](const DiscEntry& e) { return e.path == file.path; });
        ASSERT_NE(found, image->entries.end()) << file.path;
        EXPECT_EQ(read_entry(*image, *found), file.data);
    }
}

// Runs the reader as the Stream under an archive parser, which adds access by offset to the
// front-to-back reads of the tests above. The raw form makes each offset in the archive pass
// through the sector mapping.
TEST(OpenImage, AnArchiveInARawImageOpensThroughAReader) {
    testkit::TempDir dir;
    testkit::MpqArchiveSpec spec;
    spec.files = {{"rez\\unitdata.dat", pattern(40'000, 1), testkit::MpqPacking::Pkware},
                  {"readme.txt", Bytes(9000, 'r')}};
    fs::create_directories(dir / "tree");
    testkit::write_mpq(dir / "tree/Install.mpq", spec);
    testkit::xorriso_image(dir / "tree", dir / "disc.iso", true);
    testkit::write_file(
        dir / "disc.bin",
        testkit::store_sectors(testkit::read_file(dir / "disc.iso"), SectorForm::Mode1Raw));
    const auto image = open_image(dir / "disc.bin");
    ASSERT_TRUE(image);
    ASSERT_EQ(paths(*image), std::vector<std::string>{"Install.mpq"});
    auto reader = DiscFileReader::open(*image, image->entries[0]);
    ASSERT_TRUE(reader);
    // The reader is moved into the archive, which owns it from here on; the local one must not be
    // read again.
    auto mpq = mpq::Mpq::open(std::make_unique<DiscFileReader>(std::move(*reader)));
    ASSERT_TRUE(mpq) << mpq::message(mpq.error());
    for (const auto& file : spec.files) {
        const auto data = mpq->read(file.name);
        ASSERT_TRUE(data) << mpq::message(data.error());
        EXPECT_EQ(*data, file.data);
    }
}

// ---- crafted images

struct Crafted {
    // Kept beside the image because image.path points into this directory and readers open that
    // file long after open_image has returned.
    testkit::TempDir dir;
    fs::path path;
    // Starts as an error, so an object whose image was never opened cannot pass for a successful
    // one.
    DiscResult<DiscImage> image = std::unexpected(DiscErrc::NoPrimary);
};

// Leaves a failure in `image` instead of asserting, since many callers expect one. Callers
// therefore check it before they use the entries.
std::unique_ptr<Crafted> open_crafted(const Bytes& bytes) {
    auto c = std::make_unique<Crafted>();
    c->path = c->dir / "crafted.iso";
    testkit::write_file(c->path, bytes);
    c->image = open_image(c->path);
    return c;
}

Bytes j(std::u16string_view name) { return testkit::joliet_identifier(name); }

// Takes the identifier as raw bytes, so a test can pass an odd length or half a surrogate pair.
IsoBuilder::Record joliet_file(Bytes identifier, IsoBuilder::Extent extent) {
    return {std::move(identifier), extent.sector, extent.length, 0, std::nullopt};
}

// Record by record: "README.;1" loses its version and then its dot; ";12" shows that a version may
// have two digits; "A;B" and "NAME;" stay whole because no digits follow the semicolon; "." stays
// because dropping its dot would leave nothing. The byte C9 is read as Latin-1 and becomes U+00C9.
TEST(OpenImage, PrimaryNamesLoseVersionsAndTrailingDots) {
    IsoBuilder b;
    const auto a = b.add_data("a text");
    const auto game = b.add_data("mpq");
    const auto readme = b.add_data("readme");
    const std::vector<IsoBuilder::Record> dir = {IsoBuilder::file("A.TXT;1", a)};
    const auto sub = b.add_directory(dir);
    const std::vector<IsoBuilder::Record> root = {
        IsoBuilder::file("README.;1", readme), IsoBuilder::file("GAME.MPQ;1", game),
        IsoBuilder::directory("DIR", sub),     IsoBuilder::file("A;B", a),
        IsoBuilder::file("NAME;", a),          IsoBuilder::file(".", a),
        IsoBuilder::file("X/Y\\Z;12", a),      IsoBuilder::file("\xC9T\xC9.", a)};
    b.add_primary(b.add_directory(root));
    const auto c = open_crafted(b.finish());
    ASSERT_TRUE(c->image) << c->image.error().text();
    EXPECT_FALSE(c->image->joliet);
    // In path order, not record order. The accented name comes last because its UTF-8 form starts
    // with C3, above every ASCII byte.
    EXPECT_EQ(paths(*c->image),
              (std::vector<std::string>{".", "A;B", "DIR/A.TXT", "GAME.MPQ", "NAME;", "README",
                                        "X_Y_Z", "\u00C9T\u00C9"}));
    EXPECT_EQ(read_entry(*c->image, c->image->entries[2]), Bytes({'a', ' ', 't', 'e', 'x', 't'}));
}

TEST(OpenImage, TheFirstJolietDescriptorWinsEvenAfterAPrimary) {
    IsoBuilder b;
    const auto data = b.add_data("x");
    const std::vector<IsoBuilder::Record> primary = {IsoBuilder::file("PRIMARY.TXT;1", data)};
    const std::vector<IsoBuilder::Record> other = {IsoBuilder::file("OTHER.TXT;1", data)};
    const std::vector<IsoBuilder::Record> first = {joliet_file(j(u"First Joliet.txt;1"), data)};
    const std::vector<IsoBuilder::Record> second = {joliet_file(j(u"Second.txt"), data)};
    b.add_supplementary(b.add_directory(other));  // not Joliet: no escape sequence
    b.add_primary(b.add_directory(primary));
    b.add_primary(b.add_directory(other));
    // 0x40 and 0x45 end the escape sequences of Joliet levels 1 and 3, so this also shows that the
    // first descriptor wins over a later one of a higher level.
    b.add_joliet(b.add_directory(first), 0x40);
    b.add_joliet(b.add_directory(second), 0x45);
    const auto c = open_crafted(b.finish());
    ASSERT_TRUE(c->image) << c->image.error().text();
    EXPECT_TRUE(c->image->joliet);
    EXPECT_EQ(paths(*c->image), std::vector<std::string>{"First Joliet.txt"});

    // Without a Joliet descriptor the same rule holds among primaries: the first one counts.
    IsoBuilder primaries;
    const auto x = primaries.add_data("x");
    const std::vector<IsoBuilder::Record> one = {IsoBuilder::file("FIRST.TXT;1", x)};
    const std::vector<IsoBuilder::Record> two = {IsoBuilder::file("SECOND.TXT;1", x)};
    primaries.add_primary(primaries.add_directory(one));
    primaries.add_primary(primaries.add_directory(two));
    const auto p = open_crafted(primaries.finish());
    ASSERT_TRUE(p->image) << p->image.error().text();
    EXPECT_FALSE(p->image->joliet);
    EXPECT_EQ(paths(*p->image), std::vector<std::string>{"FIRST.TXT"});

    // A sector without "CD001", or a terminator, ends the descriptors: a Joliet one after
    // it is not seen.
    IsoBuilder gap;
    const auto y = gap.add_data("y");
    const std::vector<IsoBuilder::Record> plain = {IsoBuilder::file("PLAIN.TXT;1", y)};
    const std::vector<IsoBuilder::Record> late = {joliet_file(j(u"Late.txt"), y)};
    gap.add_primary(gap.add_directory(plain));
    gap.add_primary(gap.add_directory(plain));
    gap.add_joliet(gap.add_directory(late));
    // Descriptors start at sector 16, so the first primary is in sector 16, the second in 17 and
    // the Joliet one in 18. Offset 1 of sector 17 is the "C" of "CD001"; offset 0 is the type,
    // where 255 marks the terminator. The spare primary exists to be overwritten, leaving the one
    // in sector 16 intact.
    for (const auto& [at, value] : {std::pair{1, 'X'}, std::pair{0, '\xff'}}) {
        auto bytes = gap.finish();
        bytes[17 * 2048 + at] = static_cast<std::uint8_t>(value);
        const auto g = open_crafted(bytes);
        ASSERT_TRUE(g->image) << g->image.error().text();
        EXPECT_FALSE(g->image->joliet);
        EXPECT_EQ(paths(*g->image), std::vector<std::string>{"PLAIN.TXT"});
    }
}

TEST(DecodeJolietName, DecodesUtf16BigEndian) {
    struct Case {
        const char* name;
        Bytes identifier;
        std::string expected;
    };
    // D83C DFB5 is the pair for U+1F3B5: 0x10000 + (0x3C << 10) + 0x3B5. In the unpaired cases the
    // unit after a lone surrogate must be decoded afresh and not swallowed: "x" survives, and of
    // two high surrogates only the first is replaced while the second still joins the low one.
    const std::vector<Case> cases = {
        {"an odd byte is dropped", {0, 'A', 0, 'b', 0x01}, "Ab"},
        {"a pair gives one character", j(u"\U0001F3B5"), "\U0001F3B5"},
        {"an unpaired high surrogate", {0xD8, 0x3C, 0, 'x'}, "\uFFFDx"},
        {"a high surrogate at the end", {0, 'x', 0xD8, 0x3C}, "x\uFFFD"},
        {"a lone low surrogate", {0xDF, 0xB5, 0, 'y'}, "\uFFFDy"},
        {"two high surrogates then a low",
         {0xD8, 0x3C, 0xD8, 0x3C, 0xDF, 0xB5},
         "\uFFFD\U0001F3B5"},
        {"non-ASCII", j(u"\u00DCber \u5B66"), "\u00DCber \u5B66"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_joliet_name(c.identifier), c.expected);
    }
    EXPECT_EQ(normalise_name(j(u"a/b;1"), true), "a_b");
    EXPECT_EQ(normalise_name(j(u"Dots..."), true), "Dots...");  // only primary names lose one
}

TEST(OpenImage, JolietNamesOddBytesSurrogatesAndSeparators) {
    IsoBuilder b;
    const auto data = b.add_data("x");
    auto odd = j(u"Odd");
    odd.push_back('!');
    const std::vector<IsoBuilder::Record> root = {joliet_file(odd, data),
                                                  joliet_file({0xD8, 0x00, 0, 'z'}, data),
                                                  joliet_file(j(u"a/b"), data)};
    // The primary tree is left empty, so the names listed can only come from the Joliet tree.
    b.add_primary(b.add_directory({}));
    b.add_joliet(b.add_directory(root));
    const auto c = open_crafted(b.finish());
    ASSERT_TRUE(c->image) << c->image.error().text();
    EXPECT_EQ(paths(*c->image), (std::vector<std::string>{"Odd", "a_b", "\uFFFDz"}));
}

// A file over several extents is a run of records with one name, all but the last flagged as
// continuing. The run's record order gives the file's order, whatever the sectors say: here the
// file's tail lies before its head on the disc.
TEST(OpenImage, MultiExtentFilesReadAcrossTheirExtentsWithoutAGap) {
    IsoBuilder b;
    const auto part1 = pattern(4096, 1);
    const auto part2 = pattern(100'000, 2);
    const auto part3 = pattern(5, 3);
    const auto spacer = b.add_data("between");
    const auto e3 = b.add_data(part3);  // extents need not lie in order on the disc
    const auto e1 = b.add_data(part1);
    // Filler between the first two extents; a reader that simply ran on past part1 would deliver
    // 0xEE bytes.
    b.add_data(Bytes(3000, 0xEE));
    const auto e2 = b.add_data(part2);
    const std::vector<IsoBuilder::Record> root = {
        IsoBuilder::file("BIG.DAT;1", e1, IsoBuilder::kMultiExtent),
        IsoBuilder::file("BIG.DAT;1", e2, IsoBuilder::kMultiExtent),
        IsoBuilder::file("BIG.DAT;1", e3),
        IsoBuilder::file("BIG.DAT;1", spacer),  // the chain ended: a file of its own
        IsoBuilder::file("EMPTY.DAT;1", {0, 0}),
        // A chain ends at another name and at a directory.
        IsoBuilder::file("X;1", spacer, IsoBuilder::kMultiExtent),
        IsoBuilder::file("Y;1", spacer, IsoBuilder::kMultiExtent),
        IsoBuilder::directory("Y", b.add_directory({}))};
    b.add_primary(b.add_directory(root));
    const auto c = open_crafted(b.finish());
    ASSERT_TRUE(c->image) << c->image.error().text();
    // Both BIG.DAT files are listed under one path, and the indexes below count on the chained one
    // coming first, as its records do.
    ASSERT_EQ(paths(*c->image),
              (std::vector<std::string>{"BIG.DAT", "BIG.DAT", "EMPTY.DAT", "X", "Y"}));
    // The 7 bytes of "between". Had X's chain run on into Y, X would have 14.
    EXPECT_EQ(c->image->entries[3].size, 7u);
    EXPECT_EQ(c->image->entries[4].size, 7u);
    const auto& big = c->image->entries[0];
    EXPECT_EQ(big.extents.size(), 3u);
    EXPECT_EQ(big.size, part1.size() + part2.size() + part3.size());
    Bytes whole = part1;
    whole.insert(whole.end(), part2.begin(), part2.end());
    whole.insert(whole.end(), part3.begin(), part3.end());
    EXPECT_EQ(read_entry(*c->image, big), whole);
    EXPECT_EQ(read_entry(*c->image, c->image->entries[1]),
              Bytes({'b', 'e', 't', 'w', 'e', 'e', 'n'}));
    auto empty = DiscFileReader::open(*c->image, c->image->entries[2]);
    ASSERT_TRUE(empty);
    Bytes buffer(10);
    EXPECT_EQ(*empty->read(buffer), 0u);

    // Seeking into the second extent and reading on into the third.
    auto reader = DiscFileReader::open(*c->image, big);
    ASSERT_TRUE(reader);
    // Position 104,093 leaves 8 bytes: the last 3 of part2 and the 5 of part3. It lies 99,997
    // bytes into the second extent, so the seek must pass over a whole extent and then 48 sectors
    // of the next.
    ASSERT_TRUE(reader->seek(part1.size() + part2.size() - 3));
    EXPECT_EQ(read_all(*reader), Bytes(whole.end() - 8, whole.end()));
}

// `make` is a function so that each image is built only when its turn comes; `error` is the full
// text expected.
struct FailureCase {
    const char* name;
    std::function<Bytes()> make;
    const char* error;
};

// A chain of `levels` directories below the root, each holding the next.
Bytes nested(int levels) {
    IsoBuilder b;
    auto inner = b.add_directory({});
    // Works from the inside out, since a record needs the extent of the directory it names. The
    // innermost exists already and the root comes afterwards, hence levels - 1 rounds: nested(32)
    // puts directories at depths 1 to 32 below a root at depth 0.
    for (int i = 0; i < levels - 1; ++i) {
        const std::vector<IsoBuilder::Record> records = {IsoBuilder::directory("D", inner)};
        inner = b.add_directory(records);
    }
    const std::vector<IsoBuilder::Record> root = {IsoBuilder::directory("D", inner)};
    b.add_primary(b.add_directory(root));
    return b.finish();
}

Bytes with_root_record(Bytes record) {
    IsoBuilder b;
    Bytes dir = record;
    // Pads with zeros to a full sector, so the only thing wrong is the record and not where the
    // directory ends.
    dir.resize(2048);
    b.add_primary(b.add_raw_directory(dir));
    return b.finish();
}

TEST(OpenImage, CraftedTreesFailWithTheirTexts) {
    const std::vector<FailureCase> cases = {
        {"a record of length 33",
         [] {
             // A record has 33 fixed bytes, the last of them the identifier's length, and at least
             // one byte of identifier. Byte 0 holds the record's length and is set to match the
             // cut.
             auto r = IsoBuilder::record_bytes(IsoBuilder::file("", {0, 0}));
             r.resize(33);
             r[0] = 33;
             return with_root_record(r);
         },
         "a directory record is damaged"},
        {"an identifier past its record",
         [] {
             auto r = IsoBuilder::record_bytes(IsoBuilder::file("NAME.TXT;1", {0, 0}));
             // Byte 32 is the identifier's length: 33 + 40 = 73 bytes, well past a record made for
             // a 10-byte name.
             r[32] = 40;
             return with_root_record(r);
         },
         "a directory record is damaged"},
        {"a record past the directory's end",
         [] {
             IsoBuilder b;
             auto r = IsoBuilder::record_bytes(IsoBuilder::file("NAME.TXT;1", {0, 0}));
             const auto dir = b.add_raw_directory(r);
             // The sector holds the whole record but the directory's stated length is one byte
             // short, so the record must be checked against that length and not against the
             // sector.
             b.add_primary({dir.sector, static_cast<std::uint32_t>(r.size() - 1)});
             return b.finish();
         },
         "a directory record is damaged"},
        {"a loop to the root",
         [] {
             IsoBuilder b;
             // The root is the first thing added to this builder, so it lands in the first data
             // sector and BACK leads straight to it. The distinct text shows that the visited set
             // stops the walk, not the depth limit.
             const auto root_sector = IsoBuilder::kFirstDataSector;
             const std::vector<IsoBuilder::Record> root = {
                 IsoBuilder::directory("BACK", {root_sector, 2048})};
             b.add_primary(b.add_directory(root));
             return b.finish();
         },
         "the directory tree loops back on itself"},
        {"33 levels", [] { return nested(33); }, "the directories are nested too deeply (a loop?)"},
        {"a directory over 16 MiB",
         [] {
             IsoBuilder b;
             const std::vector<IsoBuilder::Record> root = {
                 IsoBuilder::directory("HUGE", {40, 16'777'217})};
             b.add_primary(b.add_directory(root));
             return b.finish();
         },
         "a directory claims an impossible size"},
        {"no primary descriptor",
         [] {
             IsoBuilder b;
             b.add_supplementary(b.add_directory({}));
             return b.finish();
         },
         "the image has no primary volume descriptor"},
        {"a root directory past the image's end",
         [] {
             IsoBuilder b;
             b.add_primary({5000, 2048});
             return b.finish();
         },
         "the image file ends early (is it truncated or only partly downloaded?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto crafted = open_crafted(c.make());
        ASSERT_FALSE(crafted->image);
        EXPECT_EQ(crafted->image.error().text(), c.error);
    }
    // The deepest tree still accepted, one level short of the failing case. It lists nothing
    // because directories are not entries.
    const auto deep = open_crafted(nested(32));
    ASSERT_TRUE(deep->image) << deep->image.error().text();
    EXPECT_TRUE(deep->image->entries.empty());
}

// Directory extents that overlap one another: each is new to the walk, but together they
// would read far more than the image holds.
TEST(OpenImage, OneWalkReadsBoundedDirectoryBytes) {
    IsoBuilder b;
    std::vector<IsoBuilder::Record> root;
    // Each directory is exactly 16 MiB, so it passes the limit for a single one, and each starts
    // one sector after the last, so the visited set does not know it. Only the running total, 17 *
    // 16 = 272 MiB, can refuse them.
    for (std::uint32_t i = 0; i < 17; ++i) {
        root.push_back(IsoBuilder::directory("D" + std::to_string(i), {100 + i, 16'777'216}));
    }
    b.add_primary(b.add_directory(root));
    const auto c = std::make_unique<Crafted>();
    c->path = c->dir / "overlap.iso";
    testkit::write_file(c->path, b.finish());
    // Long enough for the last directory, which starts at sector 116, to end inside the file;
    // otherwise the walk could fail with the "ends early" text instead.
    fs::resize_file(c->path, (100 + 17) * 2048 + 16'777'216);  // a sparse tail of zeros
    const auto image = open_image(c->path);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().text(), "a directory claims an impossible size");
}

// The files are empty, so the image is little more than one directory. At about 44 bytes a record,
// 200,001 records take roughly 9 MB, which stays under the 16 MiB limit and leaves the file count
// as the limit reached.
Bytes many_files(std::size_t count) {
    IsoBuilder b;
    std::vector<IsoBuilder::Record> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        records.push_back(IsoBuilder::file("F" + std::to_string(i) + ".;1", {0, 0}));
    }
    b.add_primary(b.add_directory(records));
    return b.finish();
}

TEST(OpenImage, TwoHundredThousandFilesOpenAndOneMoreIsRefused) {
    const auto most = open_crafted(many_files(200'000));
    ASSERT_TRUE(most->image) << most->image.error().text();
    EXPECT_EQ(most->image->entries.size(), 200'000u);
    // The records were added in counting order, with F2 before F10, whereas by bytes F10 comes
    // before F2; the check therefore fails unless the listing was really sorted.
    EXPECT_TRUE(std::is_sorted(most->image->entries.begin(), most->image->entries.end(),
                               [](auto& a, auto& b) { return a.path < b.path; }));
    const auto too_many = open_crafted(many_files(200'001));
    ASSERT_FALSE(too_many->image);
    EXPECT_EQ(too_many->image.error().text(), "the disc lists too many files");
}

TEST(DiscFileReader, ACutImageOpensAndFailsOnTheCutFile) {
    IsoBuilder b;
    const auto whole = b.add_data("whole");
    // The root directory comes next, then the file that the cut will end inside.
    const IsoBuilder::Extent cut{whole.sector + 2, 200'000};
    const std::vector<IsoBuilder::Record> root = {IsoBuilder::file("CUT.DAT;1", cut),
                                                  IsoBuilder::file("WHOLE.TXT;1", whole)};
    b.add_primary(b.add_directory(root));
    ASSERT_EQ(b.add_data(pattern(cut.length, 7)).sector, cut.sector);
    auto bytes = b.finish();
    // Leaves about half of the file's 200,000 bytes. The directories lie before the cut, so the
    // image still opens and lists the full size.
    bytes.resize(bytes.size() - 100'000);
    const auto c = open_crafted(testkit::store_sectors(bytes, SectorForm::Mode2Form1Raw));
    ASSERT_TRUE(c->image) << c->image.error().text();
    EXPECT_EQ(read_entry(*c->image, c->image->entries[1]), Bytes({'w', 'h', 'o', 'l', 'e'}));
    auto reader = DiscFileReader::open(*c->image, c->image->entries[0]);
    ASSERT_TRUE(reader);
    Bytes buffer(65'536);
    // The first 32 sectors are all present. The next fetch would run to byte 131,072, past the
    // cut, and fails as a whole: the part that is still there is not delivered.
    EXPECT_EQ(*reader->read(buffer), 65'536u);
    const auto failed = reader->read(buffer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(DiscError(failed.error()).text(),
              "the image file ends early (is it truncated or only partly downloaded?)");
    EXPECT_EQ(DiscError(failed.error()).kind(), DiscErrorKind::UnexpectedEof);
    // A failed read changed nothing: the same fetch fails again, and a seek back reads.
    EXPECT_FALSE(reader->read(buffer));
    EXPECT_EQ(reader->position(), 65'536u);
    ASSERT_TRUE(reader->seek(0));
    EXPECT_EQ(*reader->read(buffer), 65'536u);
}

TEST(DiscFileReader, SeeksFromTheStartTheEndAndTheCurrentPosition) {
    // A file of 10,000 bytes at sector 100; every sector's bytes name their own sector.
    Bytes iso(110 * 2048);
    // Values wrap at 256. The same offset in the next sector differs by one, so a read from a
    // neighbouring sector is caught: sector 102, byte 904 gives 102 + 2712 = 2814, stored as 254.
    for (std::size_t i = 0; i < iso.size(); ++i)
        iso[i] = static_cast<std::uint8_t>(i / 2048 + i % 2048 * 3);
    // The layout must match the Mode1Raw form written below: 2352-byte sectors with the user data
    // at offset 16.
    DiscImage image{"disc.bin", {}, {0, 2352, 16}, false};
    image.entries.push_back({"F", {{100, 10'000}}, 10'000});
    testkit::TempDir dir;
    image.path = dir / "disc.bin";
    testkit::write_file(image.path, testkit::store_sectors(iso, SectorForm::Mode1Raw));
    auto reader = DiscFileReader::open(image, image.entries[0]);
    ASSERT_TRUE(reader);
    auto at = [&](std::uint64_t sector, std::uint64_t byte) { return iso[sector * 2048 + byte]; };

    EXPECT_EQ(*reader->seek(DiscFileReader::SeekOrigin::Start, 5000), 5000u);
    std::uint8_t one = 0;
    EXPECT_EQ(*reader->read({&one, 1}), 1u);
    // 5000 = 2 * 2048 + 904, so the byte lies in the third sector of the extent, 102.
    EXPECT_EQ(one, at(102, 904));

    // 10,000 - 20,000 falls before the start.
    const auto refused = reader->seek(DiscFileReader::SeekOrigin::End, -20'000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(DiscError(refused.error()).text(), "seek before the start of the file");
    EXPECT_EQ(DiscError(refused.error()).kind(), DiscErrorKind::InvalidInput);
    EXPECT_EQ(reader->position(), 5001u);  // nothing changed
    EXPECT_EQ(*reader->read({&one, 1}), 1u);
    EXPECT_EQ(one, at(102, 905));
    ASSERT_TRUE(reader->seek(DiscFileReader::SeekOrigin::Start, INT64_MAX));
    // Twice 2^63 - 1 is 2^64 - 2, the largest even 64-bit value. A position far past the size is
    // allowed; adding 2 more would wrap to 0 and is refused.
    EXPECT_EQ(*reader->seek(DiscFileReader::SeekOrigin::Current, INT64_MAX), ~std::uint64_t{1});
    EXPECT_FALSE(reader->seek(DiscFileReader::SeekOrigin::Current, 2));  // past 64 bits
    // The magnitude of INT64_MIN, 2^63, does not fit in a signed 64-bit integer, so the offset
    // cannot simply be negated to subtract it.
    EXPECT_FALSE(reader->seek(DiscFileReader::SeekOrigin::End, INT64_MIN));

    EXPECT_EQ(*reader->seek(DiscFileReader::SeekOrigin::End, -1), 9999u);
    EXPECT_EQ(*reader->read({&one, 1}), 1u);
    // The last byte: 9999 - 8192 = 1807 in the extent's fifth sector, 104. The read after it gives
    // 0 and leaves the position at 10,000, from which -2 leads to 9998.
    EXPECT_EQ(one, at(104, 9999 - 4 * 2048));
    EXPECT_EQ(*reader->read({&one, 1}), 0u);
    EXPECT_EQ(*reader->seek(DiscFileReader::SeekOrigin::Current, -2), 9998u);
    EXPECT_EQ(*reader->seek(DiscFileReader::SeekOrigin::End, 5), 10'005u);
    EXPECT_EQ(*reader->read({&one, 1}), 0u);
    ASSERT_TRUE(reader->seek(0));
    Bytes expected(iso.begin() + 100 * 2048, iso.begin() + 100 * 2048 + 10'000);
    // Since 2048 is no multiple of 3, some of these small reads straddle a sector's end, and they
    // must join without losing or repeating a byte.
    EXPECT_EQ(read_all(*reader, 3), expected);
    EXPECT_EQ(*reader->size(), 10'000u);
}

}  // namespace
}  // namespace kh::disc
