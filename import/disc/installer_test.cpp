/*
 * Tests the search for an installer archive and the reading of its members, mostly through whole
 * disc images built on the spot. The helpers work in layers: member specs become an MPQ behind a
 * program's prefix, and that program becomes a file on an ISO image. Most tests then take the
 * image through plan_image and extract_image and compare the plan, the unpacked files or the
 * error. The candidate rules and the signature scan are also tested directly on small tables, and
 * the limit on opened files through find_archive.
 */
#include "import/disc/installer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/check.h"
#include "import/copy.h"
#include "import/disc/plan.h"
#include "testkit/disc_image.h"
#include "testkit/import_game.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"

namespace kh::disc::installer {
namespace {

namespace fs = std::filesystem;
using import::ImportError;
using testkit::Bytes;
using testkit::IsoBuilder;
using testkit::MpqFileSpec;
using testkit::MpqPacking;

constexpr std::size_t kMiB = 1'048'576;

// Stands in where a progress callback is required but progress is not under test.
void ignore(const import::ImportProgress&) {}

// Gives repeatable bytes that differ by seed: seed 1 starts 0, 8, 15 and seed 2 starts 0, 8, 16.
// Mixed-up members would therefore show in a comparison.
Bytes varied(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) >> 2);
    return bytes;
}

// An installer program: "MZ" and padding up to `offset`, where the archive of `files` starts.
Bytes setup_program(std::size_t offset, std::vector<MpqFileSpec> files) {
    testkit::TempDir dir;
    testkit::MpqArchiveSpec spec;
    spec.files = std::move(files);
    // `offset` must be at least 2, since the first two bytes are overwritten below. It should also
    // be a multiple of 512 where the archive is meant to be found.
    spec.prefix = Bytes(offset, 0);
    spec.prefix[0] = 'M';
    spec.prefix[1] = 'Z';
    testkit::write_mpq(dir / "setup.exe", spec);
    return testkit::read_file(dir / "setup.exe");
}

// Unlike setup_program there is no prefix, so the archive starts at byte 0. The result serves as a
// member nested in another archive.
Bytes archive_bytes(std::vector<MpqFileSpec> files) {
    testkit::TempDir dir;
    testkit::MpqArchiveSpec spec;
    spec.files = std::move(files);
    testkit::write_mpq(dir / "a.mpq", spec);
    return testkit::read_file(dir / "a.mpq");
}

// An image by xorriso of the files, with Joliet names.
fs::path image_of(const testkit::TempDir& dir, const std::vector<testkit::TreeFile>& files) {
    testkit::write_tree(dir / "tree", files);
    testkit::xorriso_image(dir / "tree", dir / "disc.iso", true);
    return dir / "disc.iso";
}

// A CD whose setup program holds the game's archives and three of the maps, and a file that
// is no map of the table.
struct InstallerDisc {
    // The order of these fields matters: each is initialised from those above it, the program from
    // the members and the image from the folder and the program.
    testkit::TempDir dir;
    // The members are listed out of table order on purpose, so a plan in table order can't come
    // from the archive's own order. War2Dat.mpq is built from check_archive_files because the
    // import check later runs on it.
    std::vector<MpqFileSpec> members{
        {"Maps\\Widow's End BNE.pud", varied(3000, 1), MpqPacking::Pkware},
        {"Files\\War2Dat.mpq", archive_bytes(testkit::check_archive_files()), MpqPacking::Pkware},
        {"Maps\\All You Need BNE.pud", varied(2000, 2)},
        {"Files\\War2Patch.mpq", archive_bytes({{"patch.txt", {'p'}}})},
        {"Maps\\Taiga BNE.pud", varied(1000, 3), MpqPacking::Huffman},
        {"Maps\\Extra BNE.pud", varied(100, 4)},
    };
    // At 1 MiB the prefix alone meets the minimum size, and the header falls on a multiple of 512
    // well inside the first 4 MiB.
    Bytes setup = setup_program(kMiB, members);
    fs::path image =
        image_of(dir, {{"README.TXT", {'r'}}, {"SETUP.EXE", setup}, {"DATA1.CAB", {'c'}}});
};

const InstallerDisc& installer_disc() {
    // Built on first use and then shared, since making the image is slow work. Tests that use it
    // must leave the image file as it is; each makes its own plan from it.
    static const InstallerDisc disc;
    return disc;
}

TEST(InstallerTest, PlansAndExtractsTheInstallersArchive) {
    const InstallerDisc& disc = installer_disc();
    auto plan = plan_image(disc.image);
    ASSERT_TRUE(plan) << plan.error().fmt();
    EXPECT_EQ(plan->kind, PlanKind::InstallerArchive);
    // A path that is not among the members gives 0, which then fails the comparison with the
    // planned size.
    const auto member_size = [&](std::string_view path) {
        for (const auto& m : disc.members)
            if (m.name == path) return static_cast<std::uint64_t>(m.data.size());
        return std::uint64_t{0};
    };
    // Install.mpq is the whole setup program, so its size includes the prefix. The maps follow in
    // the order of INSTALLER_MAPS, and the extra map is missing because the table doesn't name it.
    EXPECT_EQ(plan->files, (std::vector<PlannedFile>{
                               {"Install.mpq", disc.setup.size()},
                               {"War2Dat.mpq", member_size("Files\\War2Dat.mpq")},
                               {"War2Patch.mpq", member_size("Files\\War2Patch.mpq")},
                               {"Maps/All You Need BNE.pud", 2000},
                               {"Maps/Taiga BNE.pud", 1000},
                               {"Maps/Widow's End BNE.pud", 3000},
                           }));
    // The origins are keyed by lower-case names, while the planned files keep their case.
    const auto& setup_entry =
        plan->image.entries.at(std::get<OnDisc>(plan->origins.at("install.mpq")).index);
    EXPECT_EQ(setup_entry.path, "SETUP.EXE");
    EXPECT_EQ(plan->origins.at("maps/taiga bne.pud"), FileOrigin(InArchive{"Maps\\Taiga BNE.pud"}));

    // Declared outside the block so that the path can still be checked once the source is gone.
    fs::path unpacked;
    {
        auto source = extract_image(*plan, disc.image, ignore);
        ASSERT_TRUE(source) << source.error().fmt();
        EXPECT_EQ(source->kind, import::SourceKind::CdImage);
        unpacked = source->folder;
        // StormLib reads the same members out of the program as it lies on the disc.
        testkit::TempDir scratch;
        testkit::write_file(scratch / "setup.exe", disc.setup);
        const testkit::StormArchive storm(scratch / "setup.exe");
        EXPECT_EQ(testkit::read_file(unpacked / "Install.mpq"), disc.setup);
        EXPECT_EQ(testkit::read_file(unpacked / "War2Dat.mpq"), storm.read("Files\\War2Dat.mpq"));
        EXPECT_EQ(testkit::read_file(unpacked / "War2Patch.mpq"),
                  storm.read("Files\\War2Patch.mpq"));
        EXPECT_EQ(testkit::read_file(unpacked / "Maps" / "Taiga BNE.pud"),
                  storm.read("Maps\\Taiga BNE.pud"));
        EXPECT_FALSE(fs::exists(unpacked / "Maps" / "Extra BNE.pud"));

        // The import reads from the unpacked folder, so it has to run while `source` is alive.
        auto report = import::check_source(*source);
        auto importable = std::move(report).into_importable();
        ASSERT_TRUE(importable) << importable.error().fmt();
        auto manifest = import::run_import(*source, *importable, disc.dir / "data", ignore);
        ASSERT_TRUE(manifest) << manifest.error().fmt();
        EXPECT_EQ(manifest->source_kind, "cd-image");
    }
    // The source has ended with the block above and must have taken its folder with it.
    EXPECT_FALSE(fs::exists(unpacked));
}

TEST(InstallerTest, Candidates) {
    struct Case {
        std::string path;
        std::uint64_t size;
        bool candidate;
    };
    // The pairs sit on each side of a limit: 1 MiB against one byte less, and six folders against
    // seven. The last two are large enough but have the wrong ending, even with ".exe" in the
    // middle of the name.
    const std::vector<Case> cases = {
        {"SETUP.EXE", kMiB, true},
        {"SETUP.EXE", kMiB - 1, false},
        {"a/b/c/d/e/f/Install.MPQ", 5 * kMiB, true},
        {"a/b/c/d/e/f/g/Install.mpq", 5 * kMiB, false},
        {"DATA1.CAB", 5 * kMiB, false},
        {"setup.exe.bak", 5 * kMiB, false},
    };
    DiscImage image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.size));
        const DiscEntry entry{c.path, {}, c.size};
        EXPECT_EQ(is_candidate(entry), c.candidate);
        image.entries.push_back(entry);
    }
    // Index 6, with the same size as index 0, to show that ties keep list order. Index 3 is as
    // large as index 2 but lies too deep to appear.
    image.entries.push_back({"LAST.EXE", {}, kMiB});
    // Largest first; equal sizes keep the image's order.
    EXPECT_EQ(candidates(image), (std::vector<std::size_t>{2, 0, 6}));

    struct Scan {
        std::size_t at;
        std::size_t length;
        bool found;
    };
    // A signature at 1024 ends at 1028, so 1028 bytes hold it and 1027 cut off its last byte. The
    // one at 100 is whole but not on a multiple of 512.
    for (const Scan& s : std::vector<Scan>{
             {0, 4, true}, {1024, 1028, true}, {1024, 1027, false}, {100, 4096, false}}) {
        Bytes bytes(s.length, 0);
        // Copies what fits: for 1024 and 1027 that is three bytes, which keeps the write inside
        // the buffer.
        std::memcpy(bytes.data() + s.at, "MPQ\x1A", std::min<std::size_t>(4, s.length - s.at));
        EXPECT_EQ(has_mpq_signature(bytes), s.found) << s.at << " " << s.length;
    }
}

TEST(InstallerTest, ArchivesThatAreNoCandidatesOrTooFarIn) {
    const std::vector<MpqFileSpec> members{{"Files\\War2Dat.mpq", varied(1000, 5)}};
    struct Case {
        const char* name;
        Bytes setup;
    };
    // Each program fails at a different step. The first, with 921,600 bytes of prefix, is under
    // the minimum size; the second has its header 512 bytes past the scanned part; the third opens
    // as an archive but holds neither game archive.
    const std::vector<Case> cases = {
        {"a 900 KB program", setup_program(900 * 1024, members)},
        {"the header past 4 MiB", setup_program(4 * kMiB + 512, members)},
        {"no game archive inside", setup_program(kMiB, {{"Files\\Other.mpq", varied(10, 1)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const fs::path image = image_of(dir, {{"SETUP.EXE", c.setup}});
        auto plan = plan_image(image);
        ASSERT_FALSE(plan);
        EXPECT_TRUE(plan.error().get<ImportError::CdHoldsInstaller>()) << plan.error().fmt();
    }
}

// Only the 16 largest candidates are opened, however many share the disc's sectors.
TEST(InstallerTest, TheSearchOpensAtMostSixteen) {
    const Bytes setup = setup_program(kMiB, {{"Files\\War2Patch.mpq", varied(1000, 6)}});
    for (const int decoys : {15, 16}) {
        SCOPED_TRACE(decoys);
        IsoBuilder b;
        const auto archive = b.add_data(setup);
        // The decoys are larger than the setup program, so they sort ahead of it, and being all
        // zeros they have no signature.
        const auto decoy = b.add_data(Bytes(2 * kMiB, 0));
        std::vector<IsoBuilder::Record> records{IsoBuilder::file("SETUP.EXE;1", archive)};
        for (int i = 0; i < decoys; ++i) {
            // All decoys point at the same data, so sixteen of them add 2 MiB to the image and not
            // 32.
            records.push_back(IsoBuilder::file("D" + std::to_string(i + 10) + ".EXE;1", decoy));
        }
        b.add_primary(b.add_directory(records));
        testkit::TempDir dir;
        testkit::write_file(dir / "many.iso", b.finish());
        const auto image = open_image(dir / "many.iso");
        ASSERT_TRUE(image);
        const auto found = find_archive(*image);
        // With 15 decoys the setup program is sixteenth and still opened; with 16 it is
        // seventeenth and cut off.
        EXPECT_EQ(found.has_value(), decoys < 16);
        if (found) {
            EXPECT_EQ(image->entries[found->entry].path, "SETUP.EXE");
        }
    }
}

TEST(InstallerTest, APoisonedLockListsNothingAndReadsNothing) {
    const InstallerDisc& disc = installer_disc();
    auto plan = plan_image(disc.image);
    ASSERT_TRUE(plan) << plan.error().fmt();
    // The archive belongs to this test's own plan, so poisoning it leaves the shared disc usable
    // for other tests.
    Archive& archive = *plan->archive;
    { auto fine = archive.lock(); }  // a holder that leaves normally poisons nothing
    // Two game archives and three maps; the extra map is not listed.
    EXPECT_EQ(list_files(archive).size(), 5u);
    try {
        auto guard = archive.lock();
        // The guard is destroyed while this exception is in flight, which is what marks the
        // archive poisoned.
        throw std::runtime_error("the holder fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(list_files(archive).empty());
    const auto read = read_file(archive, "Files\\War2Dat.mpq");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "the archive lock is poisoned");

    // Install.mpq comes straight from the disc and needs no lock, so War2Dat.mpq is the file that
    // fails.
    const auto source = extract_image(*plan, disc.image, ignore);
    ASSERT_FALSE(source);
    const auto* io = source.error().get<ImportError::Io>();
    ASSERT_TRUE(io) << source.error().fmt();
    EXPECT_EQ(io->context, "reading War2Dat.mpq from the disc");
    EXPECT_EQ(source.error().fmt(),
              "reading War2Dat.mpq from the disc: the archive lock is poisoned");
    // A failed extraction must leave no half-filled folder behind.
    EXPECT_TRUE(testkit::unpack_folders().empty());
}

// The members that can't be read: one claiming more than the whole image (8 MiB of zeros
// packed into a few kilobytes), and one whose sector table is damaged.
TEST(InstallerTest, MembersThatCantBeRead) {
    struct Case {
        const char* name;
        // A function, so that each large program is built when its turn comes and not all at once.
        std::function<Bytes()> setup;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a member larger than the image",
         [] {
             return setup_program(kMiB,
                                  {{"Files\\War2Dat.mpq", Bytes(8 * kMiB, 0), MpqPacking::Pkware}});
         },
         "Files\\War2Dat.mpq: the archive lists a file larger than the disc"},
        {"a damaged member",
         [] {
             Bytes setup = setup_program(
                 kMiB, {{"Files\\War2Dat.mpq", varied(64 * 1024, 7), MpqPacking::Pkware}});
             testkit::TempDir dir;
             testkit::write_file(dir / "setup.exe", setup);
             // Opened just to learn where the member's block lies; the damage is then done to the
             // bytes in memory.
             auto mpq = mpq::Mpq::open(*FileStream::open(dir / "setup.exe"));
             const auto block = mpq->blocks()[*mpq->find("Files\\War2Dat.mpq")];
             // The sector offsets now point past the block.
             std::memset(setup.data() + mpq->archive_offset() + block.position, 0xFF, 16);
             return setup;
         },
         "Files\\War2Dat.mpq: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const fs::path image = image_of(dir, {{"SETUP.EXE", c.setup()}});
        auto plan = plan_image(image);
        ASSERT_TRUE(plan) << plan.error().fmt();
        // Planning succeeds in both cases, because listing needs just the block table. The two
        // files are Install.mpq and War2Dat.mpq.
        ASSERT_EQ(plan->files.size(), 2u);
        const auto source = extract_image(*plan, image, ignore);
        ASSERT_FALSE(source);
        const auto* io = source.error().get<ImportError::Io>();
        ASSERT_TRUE(io) << source.error().fmt();
        EXPECT_EQ(io->context, "reading War2Dat.mpq from the disc");
        // Compared by its start, since the damaged member's text goes on with the MPQ reader's own
        // message.
        EXPECT_TRUE(io->text.starts_with(c.text)) << io->text;
        EXPECT_TRUE(testkit::unpack_folders().empty());
    }
}

}  // namespace
}  // namespace kh::disc::installer
