/*
 * Checks the map view from the bottom up: drawing on a canvas of palette indices, finding the
 * rectangles that differ between two canvases, converting them to RGBA, the building ghost, and
 * draw() over a started game. The canvas tests turn pixels into letters, so a failure shows as
 * rows of text. The driver tests call draw() on one core and judge a later call by the stamp,
 * damage and canvas that earlier calls left behind, so the order of their steps matters. The last
 * test compares a painted scene with a picture made by plain loops.
 */
#include "client/game/view.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/core/core.h"
#include "client/game/started_game.h"
#include "testkit/game_data.h"
#include "testkit/png.h"

namespace kh::view {
namespace {

// The canvas starts as kNothing throughout, with its top-left pixel at map position (x, y).
MapCanvas blank(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    MapCanvas c;
    c.x = x, c.y = y, c.width = w, c.height = h;
    c.pixels.assign(std::size_t(w) * h, kNothing);
    return c;
}

// The canvas as rows of characters: '.' nothing, the table's letter, or '?'.
std::vector<std::string> picture(const MapCanvas& c, const std::map<std::uint16_t, char>& names) {
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < c.height; ++y) {
        std::string row;
        for (std::int32_t x = 0; x < c.width; ++x) {
            const std::uint16_t v = c.pixels[std::size_t(y) * c.width + x];
            const auto it = names.find(v);
            // kNothing is tested before the table is used. A value without a letter shows as '?'
            // and so fails the comparison instead of passing unseen.
            row += v == kNothing ? '.' : it == names.end() ? '?' : it->second;
        }
        rows.push_back(row);
    }
    return rows;
}

// 208 and 211 are the ends of the range that a colour base moves; 212 and 215 are the same two
// moved by 4, so the capitals mark remapped pixels.
const std::map<std::uint16_t, char> kNames = {{1, 'a'},   {5, '5'},   {6, '6'},   {208, 'b'},
                                              {211, 'c'}, {212, 'B'}, {215, 'C'}, {250, 'o'}};

TEST(MapCanvas, FramesAreClippedMirroredAndRemapped) {
    // Rows "a b ." and "c 5 6" (0 is transparent) on an 8 × 4 canvas at map (10, 20).
    const std::vector<std::uint8_t> frame = {1, 208, 0, 211, 5, 6};
    struct Case {
        std::string what;
        std::int32_t x, y;
        bool mirrored;
        std::uint8_t base;
        std::vector<std::string> want;
    };
    // Map (12, 21) is column 2, row 1 of a canvas at (10, 20). At x = 9 the frame's first column
    // falls on column -1 and is lost, which leaves "b" and "56". The last case sits close to both
    // ends of the 32-bit range, where clipping must still find no overlap.
    const std::vector<Case> cases = {
        {"inside", 12, 21, false, 208, {"........", "..ab....", "..c56...", "........"}},
        {"base 212 remaps 208-211",
         12,
         21,
         false,
         212,
         {"........", "..aB....", "..C56...", "........"}},
        {"mirrored", 12, 21, true, 208, {"........", "...ba...", "..65c...", "........"}},
        {"past the left edge", 9, 21, false, 208, {"........", "b.......", "56......", "........"}},
        {"past the right edge",
         16,
         21,
         false,
         208,
         {"........", "......ab", "......c5", "........"}},
        {"past the top", 12, 19, false, 208, {"..c56...", "........", "........", "........"}},
        {"past the bottom", 12, 23, false, 208, {"........", "........", "........", "..ab...."}},
        {"far off",
         2147483600,
         -2147483600,
         false,
         208,
         {"........", "........", "........", "........"}},
    };
    for (const Case& c : cases) {
        MapCanvas canvas = blank(10, 20, 8, 4);
        canvas.blit(frame, 3, 2, c.x, c.y, c.mirrored, c.base);
        EXPECT_EQ(picture(canvas, kNames), c.want) << c.what;
    }
    MapCanvas canvas = blank(10, 20, 8, 4);
    canvas.blit(frame, 3, 2, 12, 21, false, 212);
    // The base turns 208 into 212 and 211 into 215, and used marks the values after that change; 1
    // lies outside the range and stays.
    EXPECT_TRUE(canvas.used[212] && canvas.used[215] && canvas.used[1]);
    EXPECT_FALSE(canvas.used[208] || canvas.used[0]) << "only what was written";
    // Four pixels are a row of three and one left over. The leftover 211 isn't drawn: row 2 still
    // shows the "C" of the earlier blit, where this call's base 208 would have put "c".
    canvas.blit(std::span(frame).first(4), 3, 2, 12, 21, false, 208);  // a short frame: one row
    EXPECT_EQ(picture(canvas, kNames)[2], "..C56...");
}

TEST(MapCanvas, OutlinesTakeAnyTwoCornersAndAreClipped) {
    MapCanvas canvas = blank(0, 0, 6, 4);
    // The corners come bottom right first, and both belong to the outline: columns 1 to 4, rows 0
    // to 2.
    canvas.outline(4, 2, 1, 0, 250);
    EXPECT_EQ(picture(canvas, kNames),
              (std::vector<std::string>{".oooo.", ".o..o.", ".oooo.", "......"}));
    MapCanvas clipped = blank(0, 0, 6, 4);
    // Three of the sides lie outside the 6 × 4 canvas, so just the right side at column 3 remains.
    clipped.outline(-3, -3, 3, 10, 250);
    EXPECT_EQ(picture(clipped, kNames),
              (std::vector<std::string>{"...o..", "...o..", "...o..", "...o.."}));
}

TEST(ChangedRects, OnlyWhatDiffersOrShowsAChangedColour) {
    // Builds a 10 × 60 canvas from flat indices: 13 is row 1, column 3, and 100 is row 10, column
    // 0. The pixels are written directly, so used has to be set here as well.
    auto with = [](std::initializer_list<std::pair<std::size_t, std::uint16_t>> pixels) {
        MapCanvas c = blank(5, 5, 10, 60);
        for (auto [at, v] : pixels) c.pixels[at] = v, c.used[v] = true;
        return c;
    };
    const MapCanvas base = with({{13, 3}, {100, 4}});
    std::bitset<256> none, three;
    three.set(3);
    std::vector<Rect> out;

    // True means that out lists all that needs converting, false that the whole canvas has to be
    // converted.
    EXPECT_TRUE(changed_rects(base, base, none, out));
    EXPECT_TRUE(out.empty()) << "identical canvases convert nothing";

    MapCanvas moved = base;
    moved.x = 6;
    EXPECT_FALSE(changed_rects(base, moved, none, out)) << "another place converts the whole";
    EXPECT_FALSE(changed_rects(blank(0, 0, 0, 0), blank(0, 0, 0, 0), none, out)) << "width 0";

    std::bitset<256> both = three;
    both.set(4);
    // Both colours in use changed, and 2 × 2 is more than 2. With colour 3 alone, 2 × 1 isn't more
    // than 2, so the next call gets by with a rectangle.
    EXPECT_FALSE(changed_rects(base, base, both, out)) << "2C > U converts the whole";

    EXPECT_TRUE(changed_rects(base, base, three, out));
    EXPECT_EQ(out, (std::vector<Rect>{{3, 1, 1, 1}})) << "the row showing colour 3";

    // Index 21 is row 2, column 1, and 38 is row 3, column 8; together they span columns 1 to 8 of
    // both rows. The rectangle of the previous call is gone from out, so a call replaces the list.
    const MapCanvas step = with({{13, 3}, {100, 4}, {21, 4}, {38, 4}});
    EXPECT_TRUE(changed_rects(base, step, none, out));
    EXPECT_EQ(out, (std::vector<Rect>{{1, 2, 8, 2}})) << "rows that follow widen one rectangle";

    MapCanvas rows = base;
    // With every second row changed, no two changed rows touch. The columns r % 7 run from 0 to 6
    // and the rows from 0 to 48, which gives 7 × 49.
    for (std::size_t r = 0; r < 50; r += 2) rows.pixels[r * 10 + (r % 7)] = 4;  // 25 apart
    EXPECT_TRUE(changed_rects(base, rows, none, out));
    EXPECT_EQ(out, (std::vector<Rect>{{0, 0, 7, 49}})) << "25 rectangles make one";

    MapCanvas empty = with({{13, 3}, {100, 4}});
    std::bitset<256> all;
    all.set(3);  // 256 is in every row but never changed: the rows of 256 stay clean
    EXPECT_TRUE(changed_rects(empty, empty, all, out));
    EXPECT_EQ(out.size(), 1u);
}

TEST(ConvertRects, OnlyTheListedRectanglesWithTransparency) {
    MapCanvas c = blank(0, 0, 3, 2);
    c.pixels = {1, 256, 2, 999, 1, 1};
    // Colour v takes the palette bytes from 3v on, so bytes 3 to 5 are colour 1 and 6 to 8 are
    // colour 2.
    pcx::Palette palette{};
    palette[3] = 10, palette[4] = 20, palette[5] = 30;
    palette[6] = 40, palette[7] = 50, palette[8] = 60;
    // Two rows of three pixels of four bytes. The filler 7 shows what the conversion left alone:
    // the second row isn't listed and keeps it.
    std::vector<std::uint8_t> rgba(24, 7);
    const std::array<Rect, 1> rects = {Rect{0, 0, 3, 1}};
    convert_rects({rgba, c.pixels, 3, palette, rects});
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{10, 20, 30, 255, 0, 0, 0, 0, 40, 50, 60, 255,  //
                                               7,  7,  7,  7,   7, 7, 7, 7, 7,  7,  7,  7}));
    const std::vector<std::uint8_t> whole = to_rgba(c, palette);
    EXPECT_EQ(std::vector<std::uint8_t>(whole.begin() + 12, whole.begin() + 16),
              (std::vector<std::uint8_t>{0, 0, 0, 0}))
        << "values past 256 are transparent";
}

TEST(BuildGhost, TheFirstFrameOverACheckerOfTheCells) {
    grp::SpriteSheet set;
    set.width = 64, set.height = 32;
    // For 2 × 1 cells the frame lands at x = 16 × 2 + 30 - 32 = 30 and y = 16 × 1 + 14 - 16 = 14.
    set.frames.push_back({std::vector<std::uint8_t>(4, 208), 30, 14, 2, 2});
    const std::vector<std::uint8_t> blocked = {0};  // the second cell lies past the list
    const MapCanvas ghost = build_ghost(&set, 212, 2, 1, blocked);
    ASSERT_EQ(ghost.width, 64);
    ASSERT_EQ(ghost.height, 32);
    auto at = [&](std::int32_t x, std::int32_t y) { return ghost.pixels[std::size_t(y) * 64 + x]; };
    // The checker covers (1, 0) and (31, 14) but leaves out (0, 0) and (30, 14), where the frame
    // shows through.
    EXPECT_EQ(at(1, 0), 150) << "a free cell";
    EXPECT_EQ(at(33, 0), 10) << "a cell past the list is blocked";
    EXPECT_EQ(at(0, 0), kNothing);
    EXPECT_EQ(at(30, 14), 212) << "the frame at 16w + x - W/2, remapped";
    EXPECT_EQ(at(31, 14), 150) << "the checker lies over it";
    // Without a sprite sheet the ghost still has its one cell of 32 × 32 = 1024 pixels.
    EXPECT_EQ(build_ghost(nullptr, 208, 1, 1, {}).pixels.size(), 1024u);
}

// The driver over a started game, frame by frame.
struct Driven {
    std::unique_ptr<core::Core> core = testing::started_game(testkit::kSmallMapName);
    // Needs a layer of kUnitLayerKind in placed, and searches for it again at each call.
    core::PlacedPicture& layer() {
        return *std::ranges::find(core->placed, kUnitLayerKind, &core::PlacedPicture::kind);
    }
    const core::PictureEntry& entry() { return *core->pictures.entry(layer().picture); }
};

TEST(MapViewDriver, FrameByFrame) {
    Driven d;
    ASSERT_TRUE(d.core);
    d.core->game->world.view.show_all = 1;  // every unit of the map in sight
    core::Core& core = *d.core;
    draw(core);
    const mapview::PixelBox box = mapview::visible_rect(*core.view, 2048, 2048);
    EXPECT_EQ(d.entry().picture.width, std::uint32_t(box.x1 - box.x0)) << "the first frame: whole";
    EXPECT_FALSE(d.entry().damaged);
    EXPECT_EQ(d.layer().x, static_cast<float>(box.x0 + box.x1) / 2) << "the canvas stays in place";

    const std::uint64_t stamp = d.entry().stamp;
    draw(core);
    EXPECT_EQ(d.entry().stamp, stamp) << "an unchanged frame marks nothing";

    // A unit in view moves a few pixels down: only its rows are converted again.
    world::World& w = core.game->world;
    world::Unit* moved = nullptr;
    // The loop doesn't stop at a match, so the last fitting unit is taken. The margin of 64 pixels
    // keeps it clear of the canvas edges, where clipping could cut its damage.
    for (world::Unit& u : w.units)
        if (!u.is_building && core.sprites->lookup({2, u.unit_type}) && u.pixel.x() > box.x0 + 64 &&
            u.pixel.x() < box.x1 - 64 && u.pixel.y() > box.y0 + 64 && u.pixel.y() < box.y1 - 64)
            moved = &u;
    ASSERT_TRUE(moved) << "a unit in view";
    w.units.set_pixel(*moved, {moved->pixel.x(), moved->pixel.y() + 3});
    draw(core);
    ASSERT_TRUE(d.entry().damaged);
    ASSERT_FALSE(d.entry().damaged->empty());
    // Damage is in canvas rows; adding box.y0 gives map rows, the coordinates of the unit.
    for (const Rect& r : *d.entry().damaged) {
        EXPECT_GE(r.y + box.y0, moved->pixel.y() - 128);
        EXPECT_LE(r.bottom() + box.y0, moved->pixel.y() + 160);
    }

    // A colour no pixel of the canvas uses changes: nothing is converted.
    const MapCanvas& canvas = core.view_frames.previous->canvas;
    std::size_t unused = 1;
    while (canvas.used[unused]) ++unused;
    // XOR with 0xff changes the byte whatever it was, so the palette is sure to differ from the
    // last frame's.
    core.display->palette[unused * 3] ^= 0xff;
    const std::uint64_t before = d.entry().stamp;
    draw(core);
    EXPECT_EQ(d.entry().stamp, before);

    // Off the map the canvas is empty, its layer centred on one pixel.
    core.view->centre_x = core.view->centre_y = -100000;
    draw(core);
    EXPECT_EQ(d.entry().picture.width, 0u);
    EXPECT_EQ(d.layer().x, 0.5f);
}

TEST(MapViewDriver, NothingWithoutTheUnitLayerOrTheView) {
    Driven d;
    ASSERT_TRUE(d.core);
    // Kept now, because layer() can't find the layer once the test has changed its kind.
    const std::uint64_t id = d.layer().picture;
    const std::uint64_t stamp = d.core->pictures.entry(id)->stamp;
    d.core->view->state = game::kNoMapView;
    draw(*d.core);
    EXPECT_EQ(d.core->pictures.entry(id)->stamp, stamp);
    // The view is put back first, so that the missing layer alone keeps draw() from marking the
    // picture.
    d.core->view->state = game::kMapAreaKnown;
    d.layer().kind = 9;
    draw(*d.core);
    EXPECT_EQ(d.core->pictures.entry(id)->stamp, stamp);
}

// The terrain under the unit layer, as the compositor lays them over each other.
RgbaPicture composed(core::Core& core) {
    // The canvas's x and y place the units' picture on the terrain, so the canvas must lie inside
    // the terrain picture.
    const MapCanvas& canvas = core.view_frames.previous->canvas;
    const RgbaPicture& terrain = *core.pictures.peek(core.terrain->picture);
    const RgbaPicture& units = *core.pictures.peek(
        std::ranges::find(core.placed, kUnitLayerKind, &core::PlacedPicture::kind)->picture);
    RgbaPicture out{std::vector<std::uint8_t>(units.pixels.size()), units.width, units.height};
    for (std::uint32_t y = 0; y < units.height; ++y) {
        for (std::uint32_t x = 0; x < units.width; ++x) {
            const std::size_t at = (std::size_t(y) * units.width + x) * 4;
            const std::size_t below =
                ((std::size_t(y) + canvas.y) * terrain.width + x + canvas.x) * 4;
            // Alpha alone chooses between unit and terrain; nothing is blended.
            const bool unit = units.pixels[at + 3] != 0;
            std::copy_n((unit ? units.pixels.data() + at : terrain.pixels.data() + below), 4,
                        out.pixels.data() + at);
        }
    }
    return out;
}

TEST(MapViewDriver, PicturesForAPerson) {
    for (const bool fog : {false, true}) {
        Driven d;
        ASSERT_TRUE(d.core);
        d.core->game->world.view.show_all = fog ? 0 : 1;
        d.core->game_screen->selection = {d.core->game->world.units.begin()->id};
        draw(*d.core);
        // The pictures are for looking at. Nothing is compared, and this step fails just when one
        // can't be written.
        const auto saved =
            testkit::save_picture(fog ? "mapview-with-fog" : "mapview-all-seen", composed(*d.core));
        EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    }
}

// A 4 × 4 tile scene of three owners with a missile and fog, against a picture painted here
// with plain loops.
TEST(MapViewDriver, ASmallScenePaintedByHand) {
    grp::SpriteSheet block;  // a 4 × 4 block of 208, a 32 × 32 frame box
    block.width = block.height = 32;
    // Four pixels from offset 14 cover 14 to 17 of the box, so a block reaches from 2 before its
    // sprite's position to 1 after it.
    block.frames.assign(8, {std::vector<std::uint8_t>(16, 208), 14, 14, 4, 4});
    SpriteSets sets;
    sets.units[7] = block;
    sets.missiles[1] = block;
    Scene scene;
    // Three units of three colour bases at the centres of tiles (0, 0), (1, 1) and (2, 2).
    for (auto [tile, base] : {std::pair{0, 208}, {1, 212}, {2, 216}}) {
        UnitEntry e;
        // The tile centres fall at 16, 48 and 80. set_key(2, 7) leads to sets.units[7], as
        // set_key(3, 1) below leads to sets.missiles[1].
        e.sprite = {0,      tile * 32 + 16, tile * 32 + 16,
                    0,      set_key(2, 7),  static_cast<std::uint8_t>(base),
                    kSprite};
        scene.units.push_back(e);
    }
    scene.missiles.push_back({0, 112, 16, 0, set_key(3, 1), 208, kSprite});  // tile (3, 0)
    // Fog: row 3 never seen, the rest in sight.
    scene.has_fog = true;
    scene.fog.row_length = 4;
    // Two values per tile make 4 × 4 × 2 = 32. Tiles 12 to 15 are the bottom row and get 16 in
    // both; 0 leaves a tile in sight.
    scene.fog.pairs.assign(32, 0);
    for (std::size_t x = 0; x < 4; ++x)
        scene.fog.pairs[2 * (12 + x)] = scene.fog.pairs[2 * (12 + x) + 1] = 16;
    MapCanvas canvas = blank(0, 0, 128, 128);
    paint_scene(canvas, scene, sets, fog::FogPieces{});

    std::vector<std::uint16_t> want(128 * 128, kNothing);
    // Covers cx - 2 to cx + 1: for a centre of 16 the same 14 to 17 as the frame.
    auto square = [&](std::int32_t cx, std::int32_t cy, std::uint16_t v) {
        for (std::int32_t y = cy - 2; y < cy + 2; ++y)
            for (std::int32_t x = cx - 2; x < cx + 2; ++x) want[std::size_t(y) * 128 + x] = v;
    };
    square(16, 16, 208), square(48, 48, 212), square(80, 80, 216), square(112, 16, 208);
    // Tile row 3 starts at pixel row 96. Fog there is painted as colour 0, which is a real colour
    // on the canvas and not kNothing.
    for (std::size_t i = 96 * 128; i < want.size(); ++i) want[i] = 0;
    EXPECT_EQ(canvas.pixels, want);
}

}  // namespace
}  // namespace kh::view
