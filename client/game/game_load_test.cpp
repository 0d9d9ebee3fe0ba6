#include "client/game/game_load.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "client/core/test_core.h"
#include "client/game/game_fixture.h"
#include "formats/aiscript.h"
#include "testkit/game_data.h"
#include "testkit/pud_builder.h"

namespace kh::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

setup::WorldSetup setup_of(const pud::Pud& map) {
    auto made = setup_for_map(map, setup::GameSpec::custom_default(), 7, std::nullopt);
    EXPECT_TRUE(made.has_value());
    return *made;
}

TEST(LoadForMap, UnitDataFromTheMapOrTheGameFile) {
    const std::vector<udta::UnitType> own = [] {
        auto types = testkit::game_unit_types();
        types[2].hit_points = 777;  // the map's own footman
        return types;
    }();
    struct Case {
        const char* name;
        Bytes map;
        bool reads_unitdata;
        std::uint16_t footman_hp;
    };
    const Case cases[] = {
        {"the map's own table", testkit::PudBuilder().unit_data(own).bytes(), false, 777},
        {"no UDTA section", testkit::PudBuilder().bytes(), true,
         testkit::game_unit_types()[2].hit_points},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::GameFolder folder;
        const pud::Pud map = *pud::Pud::parse(c.map);
        auto loaded = load_for_map(folder.data(), map, setup_of(map));
        ASSERT_TRUE(loaded) << loaded.error().full_text();
        EXPECT_EQ(folder.opened(kUnitDataFile), c.reads_unitdata);
        EXPECT_EQ(loaded->world.unit_types[2].hit_points, c.footman_hp);
        for (std::string_view table : {kScriptFile, kUpgradesFile, kAiFile})
            EXPECT_TRUE(folder.opened(table)) << table;
    }
}

TEST(LoadForMap, AModsAiTablesReachTheComputerPlayers) {
    Bytes mod_ai = testkit::game_ai();
    mod_ai.resize(mod_ai.size() + 64, 0xa5);
    const pud::Pud map = testkit::PudBuilder().parse();
    for (const bool modded : {false, true}) {
        testing::GameFolder folder =
            modded ? testing::GameFolder({{"rez\\ai.bin", mod_ai}}) : testing::GameFolder();
        auto loaded = load_for_map(folder.data(), map, setup_of(map));
        ASSERT_TRUE(loaded) << loaded.error().full_text();
        ASSERT_NE(loaded->world.ai_tables, nullptr);
        const auto bytes = loaded->world.ai_tables->bytes();
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), modded ? mod_ai : testkit::game_ai());
    }
}

TEST(LoadForMap, ABrokenTableEndsTheLoadNamingIt) {
    struct Case {
        const char* name;
        std::map<std::string, Bytes> mod;
        const char* text;
    };
    const Case cases[] = {
        {"a short AI table", {{"rez\\ai.bin", Bytes(255, 0)}}, "rez\\ai.bin: "},
        {"a short unit table", {{"rez\\unitdata.dat", Bytes(3, 0)}}, "rez\\unitdata.dat: "},
        {"a short upgrade table", {{"rez\\upgrades.dat", Bytes(3, 0)}}, "rez\\upgrades.dat: "},
        {"a broken script table", {{"rez\\script.bin", Bytes(3, 0)}}, "rez\\script.bin: "},
    };
    const pud::Pud map = testkit::PudBuilder().parse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::GameFolder folder(c.mod);
        auto loaded = load_for_map(folder.data(), map, setup_of(map));
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(loaded.error().full_text().starts_with(c.text)) << loaded.error().full_text();
    }
    // The short AI table's own reader's words stay in the text.
    testing::GameFolder short_ai({{"rez\\ai.bin", Bytes(255, 0)}});
    auto loaded = load_for_map(short_ai.data(), map, setup_of(map));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().cause(), aiscript::message(aiscript::AiScriptError{255}));
}

TEST(SetupForMap, FollowsTheSeatsOrFindsNoSlot) {
    const pud::Pud map = testkit::PudBuilder().parse();
    auto seated = setup_for_map(map, setup::GameSpec::custom_default(), 1,
                                setup::StartSetup{{{0, 1}}, 0, {}, false});
    ASSERT_TRUE(seated);
    EXPECT_EQ(seated->local_slot, 0);
    EXPECT_EQ(seated->races[0], 1);
    const pud::Pud no_person = testkit::PudBuilder().owner(0, 4).owner(1, 4).parse();
    auto refused = setup_for_map(no_person, setup::GameSpec::custom_default(), 1, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(setup::message(refused.error()),
              "no player slot 0 to 7 can be played here (owner code 5)");
}

TEST(TerrainPicture, ThirtyTwoPixelsATileInThePalettesColours) {
    testing::GameFolder folder;
    auto tiles = folder.data().load_tileset(0);
    ASSERT_TRUE(tiles);
    // Two different tiles, so that the picture is not one colour.
    const std::uint16_t other = tiles->groups.size() > 1 ? 16 : 1;
    const pud::Pud map = testkit::PudBuilder().tile(5, 3, other).parse();
    const RgbaPicture picture = terrain_picture(*tiles, map);
    ASSERT_EQ(picture.width, 1024u);
    ASSERT_EQ(picture.height, 1024u);
    picture.verify();
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) ASSERT_EQ(picture.pixels[i], 255);
    // Each tile's pixels are the colours of its megatile's palette indexes.
    for (const auto [tx, ty] : {std::array<std::uint32_t, 2>{0, 0}, {5, 3}, {31, 31}}) {
        const std::uint16_t value = map.tiles[ty * 32 + tx];
        std::vector<std::uint8_t> square(32 * 32);
        tiles->draw_megatile(tiles->groups[value / 16].megatiles[value % 16], square, 32);
        for (std::uint32_t y = 0; y < 32; ++y) {
            for (std::uint32_t x = 0; x < 32; ++x) {
                const std::size_t at = ((ty * 32 + y) * 1024 + tx * 32 + x) * 4;
                const std::size_t p = square[y * 32 + x] * 3u;
                ASSERT_EQ(picture.pixels[at], tiles->palette[p]) << tx << "," << ty;
                ASSERT_EQ(picture.pixels[at + 1], tiles->palette[p + 1]);
                ASSERT_EQ(picture.pixels[at + 2], tiles->palette[p + 2]);
            }
        }
    }
}

TEST(MapHash, FnvOfTheBytes) {
    const Bytes map = testkit::PudBuilder().bytes();
    Bytes changed = map;
    changed[changed.size() / 2] ^= 1;
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"empty: the offset basis", {}, 0xcbf29ce484222325},
        {"the letter a", {'a'}, 0xaf63dc4c8601ec8c},
        {"foobar", {'f', 'o', 'o', 'b', 'a', 'r'}, 0x85944171f73967e8},
    };
    for (const Case& c : cases) EXPECT_EQ(map_hash(c.bytes), c.hash) << c.name;
    EXPECT_NE(map_hash(map), map_hash(changed)) << "one byte changed";
    EXPECT_NE(map_hash(map), 0xcbf29ce484222325);
}

TEST(MapName, FileNameForFilesWholeNameForArchives) {
    struct Case {
        const char* path;
        bool from_file;
        const char* name;
    };
    const Case cases[] = {
        {"Maps\\campaign\\HUMAN05.pud", false, "Maps\\campaign\\HUMAN05.pud"},
        {"/home/me/maps/Big Isle.pud", true, "Big Isle.pud"},
        {"island.pud", true, "island.pud"},
        {"maps/", true, "maps/"},
        {"/", true, "/"},
        {"bad\xff.pud", true, "bad\xef\xbf\xbd.pud"},
        {"Maps\\bad\xff.pud", false, "Maps\\bad\xef\xbf\xbd.pud"},
    };
    for (const Case& c : cases) EXPECT_EQ(map_name(c.path, c.from_file), c.name) << c.path;
}

TEST(RulesSummary, FlagsInOrder) {
    struct Case {
        world::Rules rules;
        const char* text;
    };
    world::Extras limit;
    limit.selection_limit = 12;
    world::Extras speeds;
    speeds.extra_speed_levels = 1;
    world::Extras queue;
    queue.production_queue = true;
    const Case cases[] = {
        {{{}, false, false, false}, "Classic"},
        {{{}, true, false, false}, "Enhanced"},
        {{limit, true, true, true}, "Enhanced, multiplayer, cheats disabled, with extras"},
        {{speeds, false, false, true}, "Classic, cheats disabled, with extras"},
        {{queue, true, true, false}, "Enhanced, multiplayer, with extras"},
    };
    for (const Case& c : cases) EXPECT_EQ(rules_summary(c.rules), c.text);
}

// A storage whose files are a table of paths.
class FileTable final : public core::testing::FakeStorage {
  public:
    std::map<std::string, Bytes> files;
    std::optional<std::error_code> failure;
    mutable std::vector<std::string> read;
    IoResult<std::optional<storage::Bytes>> read_if_exists(
        const std::filesystem::path& path) const override {
        read.push_back(path.string());
        if (failure) return std::unexpected(*failure);
        const auto it = files.find(path.string());
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
};

TEST(ReadMap, AFileFirstThenTheArchives) {
    testing::GameFolder folder;
    FileTable storage;
    storage.files["/maps/mine.pud"] = {1, 2, 3};
    auto file = read_map(storage, folder.data(), "/maps/mine.pud");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->bytes, (Bytes{1, 2, 3}));
    EXPECT_TRUE(file->from_file);

    auto archived = read_map(storage, folder.data(), testkit::kSmallMapName);
    ASSERT_TRUE(archived) << archived.error().full_text();
    EXPECT_FALSE(archived->from_file);
    EXPECT_EQ(archived->bytes, testkit::game_map(64));

    auto neither = read_map(storage, folder.data(), "Maps\\none.pud");
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error().full_text(),
              "the map Maps\\none.pud: file not found: Maps\\none.pud");

    storage.failure = std::make_error_code(std::errc::permission_denied);
    auto refused = read_map(storage, folder.data(), testkit::kSmallMapName);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().short_text(), "reading Maps\\synthetic64.pud");
    EXPECT_EQ(refused.error().code(), std::errc::permission_denied);
}

}  // namespace
}  // namespace kh::game
