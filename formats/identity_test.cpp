/*
 * Builds small game folders with one archive, and mods where needed, and checks the identity
 * computed from them, the difference compare reports and its text. open_with, with_mods and
 * compute carry a test from table contents to a DataIdentity; the last two tests write identities
 * by hand and need no files.
 */
#include "formats/identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "base/fnv.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"

namespace kh::identity {
namespace {

namespace fs = std::filesystem;
using install::GameData;
using mods::ModTag;
using testkit::TempDir;

using Tables = std::vector<std::pair<std::string, std::string>>;  // name, content

// Kept in the order of kTableFiles, because the first test hashes this list front to back and
// expects the same value.
const Tables kTables = {{"rez\\unitdata.dat", "units"},
                        {"rez\\upgrades.dat", "upgrades!"},
                        {"rez\\script.bin", "scripts"},
                        {"rez\\ai.bin", "ai"}};

// The folder has to outlive the returned GameData, whose FolderSource goes back to it by path for
// loose files.
GameData open_with(const fs::path& game, const Tables& tables) {
    testkit::MpqArchiveSpec contents;
    for (const auto& [name, content] : tables) {
        contents.files.push_back({name, std::vector<std::uint8_t>(content.begin(), content.end())});
    }
    fs::create_directories(game);
    testkit::write_mpq(game / "War2Dat.mpq", contents);
    auto data = GameData::open(std::make_unique<install::FolderSource>(game));
    EXPECT_TRUE(data);
    return std::move(*data);
}

// Takes the game data by value because the member with_mods consumes the object it is called on.
GameData with_mods(GameData data, const fs::path& mods_folder, std::vector<std::string> names) {
    auto mods = mods::load_mods(mods_folder, names);
    EXPECT_TRUE(mods);
    return std::move(data).with_mods(std::make_shared<const mods::ModSet>(std::move(*mods)));
}

DataIdentity compute(GameData& data) {
    auto id = DataIdentity::compute(data);
    // The message is evaluated only when the check fails, so error() is not called on a good
    // result.
    EXPECT_TRUE(id) << install::message(id.error());
    return id ? *id : DataIdentity{};
}

TEST(DataIdentity, TablesHashFeedsNameLengthAndBytesOfEachTable) {
    const TempDir dir;
    GameData data = open_with(dir / "game", kTables);
    fnv::Hasher h;
    for (const auto& [name, content] : kTables) {
        h.text(name);
        h.u64(content.size());
        h.text(content);
    }
    const auto hash = tables_hash(data);
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, h.value());

    const DataIdentity id = compute(data);
    EXPECT_EQ(id.tables_hash, h.value());
    EXPECT_EQ(id.mods_fingerprint, 0u);
    EXPECT_TRUE(id.mods.empty());
    EXPECT_EQ(DataIdentity::compare(id, id), std::nullopt);

    // Two tables swapping their contents is another identity.
    const TempDir swapped_dir;
    Tables swapped = kTables;
    std::swap(swapped[0].second, swapped[1].second);
    GameData other = open_with(swapped_dir / "game", swapped);
    const auto mismatch = DataIdentity::compare(id, compute(other));
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(message(*mismatch),
              "the data hash differs (the unit, upgrade, script or AI tables are not the same)");
}

TEST(DataIdentity, AMissingTableIsTheReadError) {
    const TempDir dir;
    // Drops rez\ai.bin, the last name hashed, so three tables read well before the error, which
    // compute hands on unchanged.
    GameData data = open_with(dir / "game", Tables(kTables.begin(), kTables.begin() + 3));
    const auto id = DataIdentity::compute(data);
    ASSERT_FALSE(id);
    EXPECT_EQ(install::message(id.error()), "file not found: rez\\ai.bin");
}

TEST(DataIdentity, AModReplacingATableDiffersByItsMods) {
    const TempDir dir;
    // AI.BIN and the requested name aimod differ in letter case from the table name and the
    // folder; both must still match, and the tag keeps the folder's spelling AiMod.
    dir.write("mods/AiMod/rez/AI.BIN", "other ai");
    dir.write("mods/AiMod/mod.toml", "version = \"1.0\"");
    GameData plain = open_with(dir / "game", kTables);
    const DataIdentity before = compute(plain);
    GameData modded = with_mods(open_with(dir / "game", kTables), dir / "mods", {"aimod"});
    const DataIdentity after = compute(modded);

    EXPECT_NE(after.tables_hash, before.tables_hash);
    // The lowest bit is expected to be set, which keeps a mod set's fingerprint apart from the 0
    // that means no mods.
    EXPECT_EQ(after.mods_fingerprint & 1, 1u);
    EXPECT_EQ(after.mods, (std::vector<ModTag>{{"AiMod", "1.0"}}));
    // The table hashes differ as well, but compare looks at the mods first.
    const auto mismatch = DataIdentity::compare(before, after);
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->kind, DataMismatch::Kind::Mods);
    EXPECT_EQ(message(*mismatch), "the mod set differs (recorded with: none; now: AiMod 1.0)");
}

TEST(DataIdentity, FolderSpellingKeepsTheFingerprintButNotTheTags) {
    const TempDir lower, upper;
    // x.dat is not one of the hashed tables, so the table hashes agree and only the tag spelling
    // is left to differ. Each mod is requested in the other letter case, which shows that the tag
    // comes from the folder's name.
    lower.write("mods/foo/rez/x.dat", "x");
    upper.write("mods/FOO/REZ/X.DAT", "x");
    GameData a = with_mods(open_with(lower / "game", kTables), lower / "mods", {"FOO"});
    GameData b = with_mods(open_with(upper / "game", kTables), upper / "mods", {"foo"});
    const DataIdentity ia = compute(a), ib = compute(b);
    EXPECT_EQ(ia.mods_fingerprint, ib.mods_fingerprint);
    EXPECT_EQ(ia.tables_hash, ib.tables_hash);
    const auto mismatch = DataIdentity::compare(ia, ib);
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(message(*mismatch), "the mod set differs (recorded with: foo; now: FOO)");
}

TEST(DataIdentity, ComparisonTexts) {
    const DataIdentity none{7, 0, {}};
    const DataIdentity foo{7, 0x11, {{"Foo", "1.0"}}};
    struct Case {
        const char* what;
        DataIdentity recorded, current;
        std::optional<std::string> text;
    };
    // An empty version leaves just the name, as in Bar. When only the fingerprint differs, the two
    // lists in the text read the same.
    const Case cases[] = {
        {"same", foo, foo, std::nullopt},
        {"recorded with a mod, played without", foo, none,
         "the mod set differs (recorded with: Foo 1.0; now: none)"},
        {"only the version differs",
         foo,
         {7, 0x11, {{"Foo", "1.1"}}},
         "the mod set differs (recorded with: Foo 1.0; now: Foo 1.1)"},
        {"only the fingerprint differs",
         foo,
         {7, 0x13, {{"Foo", "1.0"}}},
         "the mod set differs (recorded with: Foo 1.0; now: Foo 1.0)"},
        {"mods hide the tables",
         foo,
         {8, 0x13, {{"Foo", "1.0"}, {"Bar", ""}}},
         "the mod set differs (recorded with: Foo 1.0; now: Foo 1.0, Bar)"},
        {"tables alone",
         foo,
         {8, 0x11, {{"Foo", "1.0"}}},
         "the data hash differs (the unit, upgrade, script or AI tables are not the same)"},
    };
    for (const Case& c : cases) {
        const auto mismatch = DataIdentity::compare(c.recorded, c.current);
        // Ends the test unless both are present or both absent, so *c.text has a value whenever
        // mismatch does.
        ASSERT_EQ(mismatch.has_value(), c.text.has_value()) << c.what;
        if (mismatch) {
            EXPECT_EQ(message(*mismatch), *c.text) << c.what;
        }
    }
}

TEST(DataIdentity, RecordEncodingIsTwoNumbersThenTheTags) {
    const DataIdentity id{1, 300, {{"Foo", "1.0"}}};
    const codec::Buffer bytes = codec::encode(id);
    // 300 takes two bytes, seven bits each with the lowest first: 300 = 2 * 128 + 44, so 44 with
    // the high bit set gives 0xac, then 2. After it come the tag count 1 and each string behind
    // its length.
    EXPECT_EQ(bytes, (codec::Buffer{1, 0xac, 0x02, 1, 3, 'F', 'o', 'o', 3, '1', '.', '0'}));
    const auto back = codec::decode<DataIdentity>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, id);
}

}  // namespace
}  // namespace kh::identity
