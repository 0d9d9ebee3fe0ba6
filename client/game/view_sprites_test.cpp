/*
 * Loads sprite sets and cursors from a folder of test art and checks which file ends up under
 * which key. The cases build an ArtFolder, whole or with files replaced, removed or overlaid by a
 * mod, and run the loaders on its data. Sheets are compared by their frames when two loads are set
 * side by side, and by address when `lookup` or `cursor_set` must return the stored object itself.
 * The cursor test also decodes single files and writes a picture.
 */
#include "client/game/view_sprites.h"

#include <gtest/gtest.h>

#include "client/game/art_fixture.h"
#include "client/game/hud_art.h"
#include "client/game/hud_cursor.h"
#include "client/game/hud_draw.h"
#include "testkit/art_files.h"
#include "testkit/png.h"

namespace kh::view {
namespace {

using testing::ArtFolder;
using testing::Bytes;

// Joins the two loading steps; the terrain goes to the unit sheets alone.
SpriteSets load_all(install::GameData& data, std::uint8_t terrain = 0) {
    return load_sprite_sets(data, load_unit_sprites(0, kUnitTypes, terrain, data));
}

// A file with a size but no frame, which load_first_sprite must pass over in favour of the next
// candidate.
const Bytes kNoFrames = testkit::grp_file(8, 8, {});

TEST(SpriteSets, EveryTerrainAndTheirKeys) {
    ArtFolder folder;
    for (std::uint8_t terrain = 0; terrain < 4; ++terrain) {
        SpriteSets sets = load_all(folder.data(), terrain);
        EXPECT_EQ(sets.units.size(), kUnitTypes) << int(terrain);
        EXPECT_EQ(sets.missiles.size(), kMissileKinds);
        EXPECT_EQ(sets.carry.size(), 6u);
        ASSERT_TRUE(sets.shadow);
        ASSERT_TRUE(sets.charms);
        EXPECT_EQ(sets.charms->frames.size(), 4u);
        // Shared missile files: both kinds filled, each with a sheet of its own.
        for (auto [a, b] : {std::pair{2, 3}, {17, 18}}) {
            // Kinds 2 and 3 are both the fireball file, 17 and 18 both the torpedo file: equal
            // frames at different addresses prove separate copies.
            const grp::SpriteSheet* first = sets.lookup({3, static_cast<std::uint8_t>(a)});
            const grp::SpriteSheet* second = sets.lookup({3, static_cast<std::uint8_t>(b)});
            ASSERT_TRUE(first && second);
            EXPECT_NE(first, second);
            EXPECT_EQ(first->frames, second->frames);
        }
        EXPECT_EQ(sets.lookup({4, 0}), &*sets.shadow);
        EXPECT_EQ(sets.lookup({4, 200}), &*sets.shadow);
        EXPECT_EQ(sets.lookup({2, 57}), &sets.units.at(57));
        EXPECT_EQ(sets.lookup({1, 2}), &sets.carry.at({1, 2}));
        // Just past the ends: goods run from 0 to 2, missile kinds from 0 to 28 and key kinds from
        // 0 to 4.
        EXPECT_EQ(sets.lookup({0, 3}), nullptr);
        EXPECT_EQ(sets.lookup({3, 29}), nullptr);
        EXPECT_EQ(sets.lookup({5, 0}), nullptr);
    }
}

TEST(SpriteSets, CandidatesModsAndMissingFiles) {
    ArtFolder plain;
    // The baseline uses terrain 1 like the loads below; otherwise unit sheets could differ for a
    // reason other than the changed files.
    const SpriteSets before = load_all(plain.data(), 1);

    {
        // The swamp peasant sheet without frames: the forest one is next.
        ArtFolder folder(testing::replacing({{"Art\\Unit\\Human\\s_peon.grp", kNoFrames}}));
        SpriteSets sets = load_all(folder.data(), 1);
        auto forest = grp::SpriteSheet::from_grp(ArtFolder::art_file("Art\\Unit\\Human\\peon.grp"));
        ASSERT_TRUE(forest);
        EXPECT_EQ(sets.units.at(2).frames, forest->frames);
    }
    {
        // A mod with only the orc lumber sheet changes only that key.
        Bytes lumber =
            testkit::grp_file(4, 4, std::vector<testkit::GrpFrame>{{0, 0, 1, 1, {{0x01, 9}}, {}}});
        ArtFolder folder(testing::modding({{"Art\\Unit\\Orc\\peonl.grp", lumber}}));
        SpriteSets sets = load_all(folder.data(), 1);
        for (const auto& [key, sheet] : before.carry) {
            bool changed = sets.carry.at(key).frames != sheet.frames;
            EXPECT_EQ(changed, (key == std::pair<std::uint8_t, std::uint8_t>{1, 1}));
        }
        for (const auto& [type, sheet] : before.units)
            EXPECT_EQ(sets.units.at(type).frames, sheet.frames);
    }
    {
        // No shadow, a unit type with nothing readable, a sheet announcing more than it
        // holds, a missile file cut short.
        ArtFolder folder(testing::replacing(
            {{"Art\\Unit\\Human\\s_grunt.grp", kNoFrames},
             {"Art\\Unit\\Human\\grunt.grp",
              Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
             {"Art\\Unit\\Other\\axe.grp", Bytes{1, 0}}}));
        ArtFolder no_shadow(testing::removing({"Art\\Unit\\Other\\shadow.grp"}));
        SpriteSets sets = load_all(folder.data(), 1);
        EXPECT_FALSE(sets.units.contains(0));
        EXPECT_FALSE(sets.units.contains(46));  // the other type drawn from these files
        EXPECT_EQ(sets.units.size(), kUnitTypes - 2u);
        EXPECT_FALSE(sets.missiles.contains(16));
        SpriteSets without = load_all(no_shadow.data(), 1);
        EXPECT_FALSE(without.shadow);
        EXPECT_EQ(without.lookup({4, 0}), nullptr);
    }
}

const pcx::Palette kPalette = testkit::game_palette();

TEST(Cursors, FilesShapesAndTheReader) {
    using core::Cursor;
    using enum core::CursorKind;
    // An edge shape gives its direction by two steps, across and down: (1, 1) is se and (-1, 0) is
    // w. Both (0, 0) and the far larger steps (5, -9) end at ptr_nw.cur.
    struct Case {
        Cursor shape;
        bool orc;
        std::string_view file;
    } cases[] = {
        {{Arrow, 0, 0}, true, "o_arrow.cur"},       {{Arrow, 0, 0}, false, "h_arrow.cur"},
        {{TargetOwn, 0, 0}, false, "htarget3.cur"}, {{TargetOther, 0, 0}, true, "otarget2.cur"},
        {{Watch, 0, 0}, true, "watch.cur"},         {{Magnify, 0, 0}, false, "select.cur"},
        {{Edge, 0, 0}, false, "ptr_nw.cur"},        {{Edge, 1, 1}, true, "ptr_se.cur"},
        {{Edge, -1, 0}, false, "ptr_w.cur"},        {{Edge, 0, -1}, false, "ptr_n.cur"},
        {{Edge, 5, -9}, false, "ptr_nw.cur"},
    };
    for (const Case& c : cases) EXPECT_EQ(hud::cursor_file(c.shape, c.orc), c.file) << c.file;
    std::set<std::string_view> files;
    for (Cursor shape : Cursor::all()) files.insert(hud::cursor_file(shape, false));
    // The set folds repeated names, so this counts distinct files.
    EXPECT_EQ(files.size(), 14u);

    ArtFolder folder(testing::replacing({{"Art\\select.cur", Bytes{0, 0, 0, 0, 10, 0, 10, 0}},
                                         {"Art\\watch.cur", Bytes{1, 0, 2, 0, 2, 0, 1, 0, 0, 5}}}));
    EXPECT_FALSE(hud::load_cursor(folder.data(), "select.cur", kPalette));  // 10 × 10 announced
    auto watch = hud::load_cursor(folder.data(), "watch.cur", kPalette);
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->hot_x, 1u);
    EXPECT_EQ(watch->hot_y, 2u);
    // Colour number 0 keeps its palette colour but gets alpha 0; number 5 takes palette bytes 15
    // to 17, since 3 × 5 = 15, with alpha 255.
    EXPECT_EQ(watch->picture, (RgbaPicture{{kPalette[0], kPalette[1], kPalette[2], 0, kPalette[15],
                                            kPalette[16], kPalette[17], 255},
                                           2,
                                           1}));
    EXPECT_FALSE(hud::load_cursor(folder.data(), "nothing.cur", kPalette));

    ArtFolder no_own(testing::removing({"Art\\htarget3.cur"}));
    auto art = hud::load_art(no_own.data(), 0, 0, kPalette);
    ASSERT_TRUE(art) << art.error().text();
    // One absent cursor file does not fail the whole art: the shape that needs it gets null, and
    // the others still have their cursor.
    for (Cursor shape : Cursor::all())
        EXPECT_EQ(hud::cursor_set(*art, shape) == nullptr, shape.kind == TargetOwn);

    ArtFolder whole;
    auto orc = hud::load_art(whole.data(), 0, 1, kPalette);
    ASSERT_TRUE(orc);
    EXPECT_EQ(hud::cursor_set(*orc, {Arrow, 0, 0}), &orc->cursors.at("o_arrow.cur"));
    EXPECT_EQ(hud::cursor_set(*orc, {Watch, 0, 0}), &orc->cursors.at("watch.cur"));

    // The fourteen cursors in a strip, for a person to look at.
    RgbaPicture strip{Bytes(14 * 16 * 16 * 4, 0), 14 * 16, 16};
    // Cell i starts at x = 16i, the last at 208. The art comes from the whole folder because a
    // null from cursor_set could not be drawn.
    for (std::size_t i = 0; i < 14; ++i)
        hud::draw_picture(strip, static_cast<std::int32_t>(i * 16), 0,
                          hud::cursor_set(*orc, Cursor::all()[i])->picture);
    EXPECT_TRUE(testkit::save_picture("hud_cursors_orc", strip));
}

}  // namespace
}  // namespace kh::view
