/*
 * Checks the preload, the archive fingerprint, the game identity and the lobby's extras against
 * small game files built in temporary folders. The preload tests pack chosen files into one
 * archive and tell fonts apart by their height, so a result shows which candidate was taken. The
 * identity tests share a fixture that writes a whole synthetic game, then change its manifest or
 * mods and compute the identity again. The fingerprint is compared with a separately written hash,
 * so that a mistake in the program's hasher cannot hide in both.
 */
#include "client/host/preload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/host/start.h"
#include "testkit/art_files.h"
#include "testkit/game_data.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"

namespace kh::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The height is the mark by which a test recognises the file a font came from.
Bytes font_of_height(std::uint8_t height) { return testkit::font_file(32, 31, 8, height, {}); }

// Packs `files` into a single archive in `folder` and opens that folder as the game's data; a file
// left out of the list is how a test makes a resource missing.
install::GameData open_archive(const fs::path& folder, std::vector<testkit::MpqFileSpec> files) {
    testkit::MpqArchiveSpec spec;
    spec.files = std::move(files);
    testkit::write_mpq(folder / "War2Dat.mpq", spec);
    auto data = install::GameData::open(std::make_unique<install::FolderSource>(folder));
    EXPECT_TRUE(data);
    return std::move(*data);
}

TEST(Preload, EachFieldFromItsFileOrEmpty) {
    testkit::TempDir dir;
    // One frame of two pixels by one; its size and its pixels 7 and 8 are expected back unchanged
    // below.
    const testkit::RawFrame frame{0, 0, 2, 1, false, {7, 8}, std::nullopt};
    const std::vector<std::string> texts = {"Joined.", "Left."};
    auto data =
        open_archive(dir.path(), {{"Art\\font12x.fnt", font_of_height(12)},
                                  {"Art\\font10x.fnt", font_of_height(10)},
                                  {"Art\\font32.fnt", font_of_height(32)},
                                  {"Art\\Title_Rel_BNE.pcx", testkit::small_pcx(true)},
                                  {"Art\\h_arrow.cur", {1, 0, 0, 0, 2, 0, 1, 0, 0, 2}},
                                  {"Art\\orc.grp", testkit::frame_file(2, 1, std::span(&frame, 1))},
                                  {"rez\\network.tbl", testkit::tbl_file(texts)}});
    auto cache = preload(std::move(data));
    ASSERT_TRUE(cache) << cache.error().report();
    std::vector<int> heights;
    for (const auto& font : cache->fonts) heights.push_back(font ? font->height : -1);
    // Slot by slot: font12x is first in its list and present, so 12; font32 likewise, so 32; the
    // third list falls back from font50 to font32; the last list prefers font10x, so 10.
    EXPECT_EQ(heights, (std::vector<int>{12, 32, 32, 10}));  // no font50: font32
    EXPECT_EQ(cache->network_strings, texts);
    ASSERT_TRUE(cache->startup_cursor);
    EXPECT_EQ(cache->startup_cursor->picture.pixels, (Bytes{0, 0, 0, 0, 2, 4, 6, 255}));
    ASSERT_EQ(cache->orc_frames.size(), 1u);
    EXPECT_EQ(cache->orc_frames[0].pixels, (Bytes{7, 8}));
    EXPECT_EQ(cache->orc_frames[0].width, 2u);
    EXPECT_EQ(cache->orc_frames[0].height, 1u);
    // The cache owns the data after the move and can still look up files in it.
    EXPECT_TRUE(cache->data.contains("rez\\network.tbl"));

    testkit::TempDir bare_dir;
    // font10x stands in all four lists, so this one file is enough for the preload to succeed
    // while the optional resources fail.
    auto bare = preload(
        open_archive(bare_dir.path(), {{"Art\\font10x.fnt", font_of_height(10)},
                                       {"Art\\Title_Rel_BNE.pcx", testkit::small_pcx(false)},
                                       {"Art\\h_arrow.cur", {1, 0, 0, 0, 2, 0, 1, 0, 0, 2}},
                                       {"Art\\orc.grp", {1, 2, 3}},
                                       {"rez\\network.tbl", {1}}}));
    ASSERT_TRUE(bare) << bare.error().report();
    EXPECT_FALSE(bare->startup_cursor);  // the title picture has no palette
    // The three bytes are present but do not parse as a sprite sheet, which counts the same as a
    // missing file.
    EXPECT_TRUE(bare->orc_frames.empty());
    EXPECT_TRUE(bare->network_strings.empty());
}

// In the first list font12x is missing and font10x is present but malformed, so nothing is left to
// try. The good font32 does not help, because it is not in that list. The raw string shows the
// doubled backslashes that the listing really prints.
TEST(Preload, AFontListWithoutAFontStopsIt) {
    testkit::TempDir dir;
    auto data = open_archive(dir.path(), {{"Art\\font10x.fnt", {'b', 'a', 'd'}},
                                          {"Art\\font32.fnt", font_of_height(32)}});
    auto cache = preload(std::move(data));
    ASSERT_FALSE(cache);
    EXPECT_EQ(cache.error().report(),
              R"(Error: no font among ["Art\\font12x.fnt", "Art\\font10x.fnt"])");
}

// FNV-1a 64 written out byte by byte, apart from the program's hasher.
std::uint64_t plain_fnv(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed, which
    // would spoil the upper bits. The multiplication is meant to wrap at 64 bits.
    for (const char c : bytes) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ull;
    return h;
}

TEST(ArchivesFingerprint, TheArchivesLowerCasedInOrder) {
    const std::string a(64, 'a');
    const std::string b(64, 'b');
    using import::FileEntry;
    // Out of order and in mixed case on purpose: install.MPQ must come before War2Dat.mpq once
    // lower-cased and sorted, and the map between them must be left out.
    const std::vector<FileEntry> files = {
        {"War2Dat.mpq", 10, a}, {"Maps/x.pud", 3, b}, {"install.MPQ", 20, b}};
    using namespace std::string_literals;
    // The s suffix keeps the zero byte inside each literal; as a plain C string the text would end
    // before it and the separator would be lost.
    const std::uint64_t want =
        plain_fnv("install.mpq\0"s + b + "\0"s + "war2dat.mpq\0"s + a + "\0"s) | 1;
    EXPECT_EQ(archives_fingerprint(files), want);
    EXPECT_EQ(archives_fingerprint({{FileEntry{"Maps/x.pud", 3, b}}}), 0u);
    EXPECT_EQ(archives_fingerprint({}), 0u);
    EXPECT_EQ(archives_fingerprint({{FileEntry{"War2Dat.mpq", 10, a}}}) & 1, 1u);
}

// Each test gets its own temporary folder with the synthetic game in it. `dir` is already built
// when the constructor's body runs, so game() can be used there.
class Identity : public ::testing::Test {
  protected:
    Identity() { testkit::write_game_folder(game()); }
    fs::path game() const { return dir / "game"; }

    // Every call makes a new storage over the same folders, so a test that installs mods must keep
    // the one it changed. The mods folder is only named here; a test that needs it creates it.
    std::shared_ptr<storage::DiskStorage> storage() const {
        host::Folders folders;
        folders.game = game();
        folders.mods = dir / "mods";
        return std::make_shared<storage::DiskStorage>(folders);
    }

    testkit::TempDir dir;
};

// Takes the identity three times from the same open data: with no manifest, with a valid one and
// with a broken one. The file is read again on each call, so a change between calls shows at once.
TEST_F(Identity, TheManifestGivesTheEditionAndTheArchives) {
    auto disk = storage();
    auto data = open_game_data(disk);
    ASSERT_TRUE(data);
    auto none = game_manifest(*data, *disk);
    ASSERT_TRUE(none) << none.error().report();
    EXPECT_EQ(none->edition, "");
    EXPECT_EQ(none->archives, 0u);
    // The protocol number and build text are pinned as literals, so changing either in the program
    // means changing them here too.
    EXPECT_EQ(none->protocol, 9);
    EXPECT_EQ(none->build, "keelhaven-sim 0.1.0");
    EXPECT_EQ(none->tables, *identity::tables_hash(*data));
    EXPECT_EQ(none->mods_hash, 0u);

    // The size and checksum are invented: the fingerprint comes from the manifest's list, not from
    // the archive on disk.
    const std::vector<import::FileEntry> files = {{"War2Dat.mpq", 1, std::string(64, 'c')}};
    ASSERT_TRUE(import::Manifest::create("mpq-folder", "Battle.net Edition", files).write(game()));
    auto with = game_manifest(*data, *disk);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->edition, "Battle.net Edition");
    EXPECT_EQ(with->archives, archives_fingerprint(files));

    // The temporary stream replaces the valid manifest and closes at the end of this statement, so
    // the text is on disk before the next read.
    std::ofstream(game() / "manifest.json") << "{ not json";
    auto broken = game_manifest(*data, *disk);
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->edition, "");
    EXPECT_EQ(broken->archives, 0u);
}

// A loose unitdata.dat in the mod's rez folder takes the place of the game's table. The first
// identity is computed before the mods are put into the storage, and the data is opened again
// afterwards for the second.
TEST_F(Identity, AModReplacingATableChangesTheTablesHash) {
    const fs::path mod = dir / "mods" / "harder" / "rez";
    fs::create_directories(mod);
    std::ofstream(mod / "unitdata.dat") << "other units";
    auto disk = storage();
    const std::string name = "harder";
    auto set = mods::load_mods(dir / "mods", std::span(&name, 1));
    ASSERT_TRUE(set);
    auto plain = open_game_data(disk);
    ASSERT_TRUE(plain);
    const auto before = game_manifest(*plain, *disk);
    // The set is moved into a shared, constant one; `set` must not be used after this.
    disk->use_mods(dir / "mods", std::make_shared<const mods::ModSet>(std::move(*set)));
    auto modded = open_game_data(disk);
    ASSERT_TRUE(modded);
    const auto after = game_manifest(*modded, *disk);
    ASSERT_TRUE(before && after);
    EXPECT_NE(before->tables, after->tables);
    EXPECT_NE(after->mods_hash, 0u);
    EXPECT_EQ(after->mods, (std::vector<mods::ModTag>{{"harder", ""}}));
}

// The data holds only the upgrades table, while the storage still points at the complete game, so
// the error can come only from the data's missing table.
TEST_F(Identity, AMissingTableIsTheIdentitysError) {
    testkit::TempDir empty;
    auto data = open_archive(empty.path(), {{"rez\\upgrades.dat", {1}}});
    auto identity = game_manifest(data, *storage());
    ASSERT_FALSE(identity);
    EXPECT_NE(identity.error().report().find("unitdata.dat"), std::string::npos);
}

TEST(LobbyExtras, TheSharedRowsThatDifferAfterTheLobbysPairs) {
    extras::ExtraValues values = extras::defaults();
    values[0] = 1;  // health-bars, shared
    values[1] = 1;  // idle-worker, this machine's own
    lobby::LobbySpec lobby;
    // Of these two pairs only row 16 is expected back. Row 0 comes from this machine's values, row
    // 1 is left out because it is not shared, and the result is in row order although row 16 was
    // given first.
    lobby.extras = {{16, 2}, {4, 0}};  // widescreen 16:9, smart-attack-move off
    using Pairs = std::vector<std::pair<std::uint8_t, std::uint8_t>>;
    EXPECT_EQ(lobby_extras(lobby, values), (Pairs{{0, 1}, {16, 2}}));
    EXPECT_EQ(lobby_extras({}, extras::defaults()), Pairs{});
}

}  // namespace
}  // namespace kh::host
