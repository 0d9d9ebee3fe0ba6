/*
 * Runs view_cursor_update on a core set up by hand and checks the layers, the choice of cursor and
 * the composed picture it leaves. Fixture makes a core with a 640 by 480 window; place and game
 * put pictures into it, and a case reads the result back from the core's layers, system_cursor,
 * composed and picture. The pictures differ in their red value, so a red value read back tells
 * which one was used. Two further tests cover the composed pixels with the reuse of the list's
 * storage, and the order of the float keys.
 */
#include "client/core/view_cursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "client/core/core.h"
#include "client/core/test_core.h"
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/game/view.h"          // upward: the map view the core holds

namespace kh::core {
namespace {

using gpu::LayerKind;

RgbaPicture filled(std::uint32_t w, std::uint32_t h, std::uint8_t red) {
    RgbaPicture p{{}, w, h};
    // The product is taken in size_t, as two 32-bit factors could wrap before the comparison.
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        p.pixels.insert(p.pixels.end(), {red, 0, 0, 255});
    return p;
}

// The default hot spot differs in x and y, so swapped axes would show: a pointer at (100, 50) must
// put the arrow at (99, 48).
hud::CursorPicture cursor_picture(std::uint8_t red, std::uint16_t hot_x = 1,
                                  std::uint16_t hot_y = 2) {
    return {filled(2, 2, red), hot_x, hot_y};
}

// A core with a window that shows the picture at scale 1 and a pointer in it.
struct Fixture {
    std::unique_ptr<Core> core = testing::make_core();

    Fixture() {
        sdl::WindowMetrics& m = core->input.metrics;
        // The window has the size of the frame picture, so window and picture positions agree and
        // the expected values need no fit.
        m.window_w = 640, m.window_h = 480, m.safe = {0, 0, 640, 480};
        m.scale_mode = sdl::kScaleWhole;
        // The fractions are there to be dropped: the arrow cases expect column 100 and row 50
        // before the hot spot is taken off.
        core->input.pointer = input::PointerPos{100.5f, 50.25f};
    }

    // The red value is one more than the number of pictures already placed, so the first gets 1.
    // The returned id is what the cases compare with picture_ids, since the position in the placed
    // list says nothing about the drawing order.
    std::uint64_t place(std::uint8_t anchor, float depth = 0, float x = 0, float y = 0) {
        std::uint64_t id =
            core->pictures.add(filled(2, 2, static_cast<std::uint8_t>(core->placed.size() + 1)));
        PlacedPicture p;
        p.picture = id;
        p.anchor = anchor;
        p.depth = depth;
        p.x = x;
        p.y = y;
        core->placed.push_back(p);
        return id;
    }

    // A game on the game screen with its picture (4 × 2, centred) and a game cursor.
    std::uint64_t game(bool all_cursors) {
        core->current_screen = Screen::Game;
        core->not_in_game = false;
        // The art lives inside the HUD and the cursor files inside the art, so they have to be
        // created in this order.
        core->hud.emplace();
        core->hud->art.emplace();
        core->hud->art->orc = true;
        std::uint64_t id = core->pictures.add(filled(4, 2, 50));
        PlacedPicture p;
        p.picture = id;
        p.anchor = 1;
        core->placed.push_back(p);
        core->hud->picture = id;
        // The 3 and 1 are the cursor's place within the game picture: with that picture at (318,
        // 239) the cursor is expected at (321, 240).
        core->hud->cursor = game::GameCursor{{CursorKind::Magnify, 0, 0}, 3, 1};
        auto& files = core->hud->art->cursors;
        files["select.cur"] = cursor_picture(200, 0, 0);
        files["o_arrow.cur"] = cursor_picture(77);
        // try_emplace leaves existing entries alone, so select.cur keeps red 200 and o_arrow.cur
        // red 77 while the files added here get 201.
        if (all_cursors)
            for (Cursor c : Cursor::all())
                files.try_emplace(std::string(hud::cursor_file(c, true)), cursor_picture(201));
        return id;
    }

    const std::vector<gpu::Layer>& layers() const { return core->layers.layers; }
    std::vector<std::uint64_t> picture_ids() const {
        std::vector<std::uint64_t> ids;
        for (const gpu::Layer& l : layers())
            if (l.kind == LayerKind::Picture) ids.push_back(l.id);
        return ids;
    }
    // The game cursor and the arrow are both layers of kind First, so this counts either of them.
    std::size_t cursor_layers() const {
        return std::ranges::count(layers(), LayerKind::First, &gpu::Layer::kind);
    }
    // Valid after an update that drew a cursor, since it dereferences the list's first source. The
    // display filter has already been applied to this value.
    std::uint8_t source_red() const { return core->layers.first->rgba.at(0); }
};

TEST(ViewCursorUpdate, LayersAndCursors) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(Fixture&)> check;
    } cases[] = {
        {"outside a game only frame-relative pictures, centred by default",
         [](Fixture& f) {
             // Anchors 0 and 1 belong to the map and the game picture; with no game running they
             // must give no layer, which leaves the third picture alone.
             f.place(0);
             f.place(1);
             std::uint64_t id = f.place(2);
             view_cursor_update(*f.core);
             ASSERT_EQ(f.picture_ids(), std::vector{id});
             const gpu::Layer& l = f.layers()[0];
             // A 2 by 2 picture centred in 640 by 480 starts at (640 - 2) / 2 = 319 and (480 - 2)
             // / 2 = 239.
             EXPECT_EQ(l.x, 319);
             EXPECT_EQ(l.y, 239);
             EXPECT_EQ(l.scale_x, 1);
             // The largest 32-bit bounds amount to no clipping, as this picture is not tied to the
             // map view.
             EXPECT_EQ(l.clip, (compose::Rect{0, 0, 0x7FFFFFFF, 0x7FFFFFFF}));
             EXPECT_EQ(l.version, f.core->pictures.entry(id)->stamp);
             EXPECT_TRUE(f.core->composed);
             EXPECT_EQ(f.core->picture.width, 640u);
         }},
        {"equal depths keep list order, -0 before +0, NaNs by sign",
         [](Fixture& f) {
             // The positive zero is placed first on purpose: a plain float comparison calls the
             // two zeros equal and would keep list order, so the expected swap shows that the sign
             // counts.
             std::uint64_t pos_zero = f.place(2, 0.0f), neg_zero = f.place(2, -0.0f),
                           one_a = f.place(2, 1), one_b = f.place(2, 1), pos_nan = f.place(2, kNaN),
                           neg_nan = f.place(2, -kNaN), low = f.place(2, -5);
             view_cursor_update(*f.core);
             EXPECT_EQ(f.picture_ids(),
                       (std::vector{neg_nan, low, neg_zero, pos_zero, one_a, one_b, pos_nan}));
         }},
        {"a removed or hidden picture gives no layer",
         [](Fixture& f) {
             // The removed picture stays in the placed list with an id that no longer resolves,
             // and the update has to pass over it.
             std::uint64_t gone = f.place(2), kept = f.place(2);
             f.place(2);
             f.core->placed.back().shown = false;
             f.core->pictures.remove(gone);
             view_cursor_update(*f.core);
             EXPECT_EQ(f.picture_ids(), std::vector{kept});
         }},
        {"map pictures through the view, clipped to it, before the centred and the rest",
         [](Fixture& f) {
             // This has the lowest depth and is placed first, yet is expected last: the anchor
             // decides the group, and depth orders pictures only within one.
             std::uint64_t top = f.place(2, -9);
             std::uint64_t game = f.game(true);
             std::uint64_t on_map = f.place(0, 5, 100, 60);
             // The size is in map units: at zoom 2 the 4 by 8 area covers 2 by 4 pixels, so the 2
             // by 2 picture is scaled by 1 and 2.
             f.core->placed.back().size = std::array{4.0f, 8.0f};
             f.core->view = game::MapView{};
             f.core->view->centre_x = 90, f.core->view->centre_y = 50, f.core->view->zoom = 2;
             game::MapView& v = *f.core->view;
             v.state = game::kMapAreaKnown;
             // The negative origin and the zero width are out of range; the expected clip starts
             // at 0 and is 1 wide, while the rows 10 to 30 stay as given.
             v.area_x = -3, v.area_y = 10, v.area_w = 0, v.area_h = 20;
             view_cursor_update(*f.core);
             EXPECT_EQ(f.picture_ids(), (std::vector{on_map, game, top}));
             const gpu::Layer& l = f.layers()[0];
             // (100 - 2 - 90) / 2 + 0.5 and (60 - 4 - 50) / 2 + 20; the view 1 wide from 0.
             EXPECT_EQ(l.x, 4.5);
             EXPECT_EQ(l.y, 23);
             EXPECT_EQ(l.scale_x, 1);
             EXPECT_EQ(l.scale_y, 2);
             EXPECT_EQ(l.clip, (compose::Rect{0, 10, 1, 30}));
         }},
        {"all game cursors and no menu: the game cursor right after the game picture",
         [](Fixture& f) {
             std::uint64_t game = f.game(true);
             std::uint64_t top = f.place(2, -9);
             f.core->display.emplace();
             f.core->display->filter.invert = true;
             view_cursor_update(*f.core);
             EXPECT_FALSE(f.core->system_cursor);
             ASSERT_EQ(f.layers().size(), 3u);
             EXPECT_EQ(f.layers()[0].id, game);
             const gpu::Layer& c = f.layers()[1];
             EXPECT_EQ(c.kind, LayerKind::First);
             EXPECT_EQ(c.x, 318 + 3);  // the game picture at (318, 239), the hot spot at 0
             EXPECT_EQ(c.y, 239 + 1);
             // The clip is the game picture's own rectangle with right and bottom exclusive, so of
             // the 2 by 2 cursor at (321, 240) just one pixel remains.
             EXPECT_EQ(c.clip, (compose::Rect{318, 239, 322, 241}));
             EXPECT_EQ(f.layers()[2].id, top);
             EXPECT_EQ(f.source_red(), 255 - 200);  // filtered
             EXPECT_EQ(f.cursor_layers(), 1u);
         }},
        {"the in-game menu open: the orc arrow at the pointer, not the game cursor",
         [](Fixture& f) {
             f.game(true);
             f.core->in_game_menu.emplace();
             view_cursor_update(*f.core);
             EXPECT_FALSE(f.core->system_cursor);
             ASSERT_EQ(f.cursor_layers(), 1u);
             // The arrow has to be the last layer, or pictures would cover it.
             const gpu::Layer& c = f.layers().back();
             EXPECT_EQ(c.kind, LayerKind::First);
             EXPECT_EQ(c.x, 100 - 1);
             EXPECT_EQ(c.y, 50 - 2);
             EXPECT_EQ(f.source_red(), 77);
         }},
        {"some game cursors missing: the human arrow; no arrow file: the system cursor",
         [](Fixture& f) {
             // Without the full set only select.cur and o_arrow.cur exist. The orc arrow stays
             // loaded throughout, so the system cursor at the end shows that it does not stand in
             // for the human one.
             f.game(false);
             f.core->hud->art->orc = false;
             f.core->hud->art->cursors["h_arrow.cur"] = cursor_picture(88);
             view_cursor_update(*f.core);
             EXPECT_EQ(f.source_red(), 88);
             EXPECT_FALSE(f.core->system_cursor);
             f.core->hud->art->cursors.erase("h_arrow.cur");
             view_cursor_update(*f.core);
             EXPECT_TRUE(f.core->system_cursor);
             EXPECT_EQ(f.source_red(), 200);  // only the game cursor
         }},
        {"the game screen without its HUD: the system cursor",
         [](Fixture& f) {
             // The screen is set without calling game, so there is no HUD to take a cursor from.
             f.core->current_screen = Screen::Game;
             view_cursor_update(*f.core);
             EXPECT_TRUE(f.core->system_cursor);
             EXPECT_EQ(f.cursor_layers(), 0u);
         }},
        {"a front end picture fading in hides the cursor",
         [](Fixture& f) {
             f.core->current_screen = Screen::MainMenu;
             f.core->screen_arrow = cursor_picture(9);
             f.place(2);
             f.core->placed.back().value = 0.5f;
             view_cursor_update(*f.core);
             EXPECT_EQ(f.cursor_layers(), 0u);
             EXPECT_FALSE(f.core->system_cursor);
             f.core->placed.back().value = 1;
             // The value is already 1 here, so the animation alone has to keep the arrow away
             // until it is reset.
             f.core->placed.back().animation = Animation{0, 100, 1, 0};
             view_cursor_update(*f.core);
             EXPECT_EQ(f.cursor_layers(), 0u);
             f.core->placed.back().animation.reset();
             view_cursor_update(*f.core);
             EXPECT_EQ(f.cursor_layers(), 1u);
             EXPECT_EQ(f.source_red(), 9);
         }},
        {"a change between menu screens keeps the arrow, any other hides it",
         [](Fixture& f) {
             f.core->screen_arrow = cursor_picture(9);
             f.core->current_screen = Screen::MainMenu;
             f.core->requested_screen = Screen::SinglePlayer;
             view_cursor_update(*f.core);
             EXPECT_EQ(f.cursor_layers(), 1u);
             // Leaving the title screen hides the arrow even though the target is a menu screen,
             // and the system cursor does not take its place.
             f.core->current_screen = Screen::Title;
             f.core->requested_screen = Screen::MainMenu;
             view_cursor_update(*f.core);
             EXPECT_EQ(f.cursor_layers(), 0u);
             EXPECT_FALSE(f.core->system_cursor);
         }},
        {"the screen's arrow: default without a start-up cursor, missing, hidden",
         [](Fixture& f) {
             f.core->current_screen = Screen::MainMenu;
             view_cursor_update(*f.core);
             EXPECT_TRUE(f.core->system_cursor);
             f.core->resources.startup_cursor = cursor_picture(5);
             view_cursor_update(*f.core);
             EXPECT_FALSE(f.core->system_cursor);
             EXPECT_EQ(f.source_red(), 5);
             // The start-up cursor is still loaded, so this also shows that it is no fallback for
             // a missing arrow. Missing hands over to the system cursor, while Hidden shows
             // neither.
             f.core->screen_arrow = arrow::Missing{};
             view_cursor_update(*f.core);
             EXPECT_TRUE(f.core->system_cursor);
             EXPECT_EQ(f.cursor_layers(), 0u);
             f.core->screen_arrow = arrow::Hidden{};
             view_cursor_update(*f.core);
             EXPECT_FALSE(f.core->system_cursor);
             EXPECT_EQ(f.cursor_layers(), 0u);
         }},
        {"no pointer, or no window: no arrow and no system cursor",
         [](Fixture& f) {
             f.core->current_screen = Screen::MainMenu;
             f.core->screen_arrow = cursor_picture(9);
             f.core->input.pointer.reset();
             view_cursor_update(*f.core);
             EXPECT_EQ(f.cursor_layers(), 0u);
             EXPECT_FALSE(f.core->system_cursor);
             // The pointer is put back so that the absent window is the one reason left for having
             // no arrow.
             f.core->input.pointer = input::PointerPos{1, 1};
             f.core->input.metrics.scale_mode = sdl::kNoWindow;
             view_cursor_update(*f.core);
             EXPECT_EQ(f.cursor_layers(), 0u);
         }},
        {"the pointer is mapped through the fit and clamped into the picture",
         [](Fixture& f) {
             f.core->current_screen = Screen::MainMenu;
             f.core->screen_arrow = cursor_picture(9, 0, 0);
             sdl::WindowMetrics& m = f.core->input.metrics;
             m.window_w = 1280, m.window_h = 1000, m.safe = {0, 0, 1280, 1000};
             // At density 2 the pointer (100, 30) is pixel (200, 60); less the origin (0, 20) and
             // divided by the scale 2 it becomes (100, 20).
             m.density = 2;  // the picture at scale 2 from (0, 20)
             f.core->input.pointer = input::PointerPos{100, 30};
             view_cursor_update(*f.core);
             EXPECT_EQ(f.layers().back().x, 100);
             EXPECT_EQ(f.layers().back().y, 20);
             f.core->input.pointer = input::PointerPos{5000, -5};
             view_cursor_update(*f.core);
             EXPECT_EQ(f.layers().back().x, 639);
             EXPECT_EQ(f.layers().back().y, 0);
             // NaN has to end at 0 and a huge value at the last row, 479. Converting either to an
             // integer before clamping would be undefined behaviour.
             f.core->input.pointer = input::PointerPos{std::nanf(""), 1e30f};
             view_cursor_update(*f.core);
             EXPECT_EQ(f.layers().back().x, 0);
             EXPECT_EQ(f.layers().back().y, 479);
         }},
        {"a host compositor composes only for a screenshot",
         [](Fixture& f) {
             f.core->host_composes = true;
             f.place(2);
             // The 1 by 1 picture is a marker: its width stays 1 as long as nothing is composed,
             // and becomes 640 once the screenshot asks for a frame.
             f.core->picture = sdl::FramePicture(filled(1, 1, 3), true);
             view_cursor_update(*f.core);
             EXPECT_FALSE(f.core->composed);
             EXPECT_EQ(f.core->picture.width, 1u);
             EXPECT_EQ(f.layers().size(), 1u);
             f.core->screenshot.emplace();
             view_cursor_update(*f.core);
             EXPECT_TRUE(f.core->composed);
             EXPECT_EQ(f.core->picture.width, 640u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new core for each case keeps changes from leaking. A failed ASSERT leaves just the
        // case's lambda, so the cases after it still run.
        Fixture f;
        c.check(f);
    }
}

TEST(ViewCursorUpdate, TheComposedFrameAndTheReusedList) {
    Fixture f;
    f.core->current_screen = Screen::MainMenu;
    f.core->screen_arrow = cursor_picture(9, 0, 0);
    f.place(2);  // red 1 at (319, 239)
    view_cursor_update(*f.core);
    const RgbaPicture& p = f.core->picture;
    // Four bytes per pixel, row by row: this index is the red byte of column 319 in row 239.
    EXPECT_EQ(p.pixels[(239 * 640 + 319) * 4], 1);
    EXPECT_EQ(p.pixels[(50 * 640 + 100) * 4], 9);  // the arrow at the pointer
    // The corner is covered by no picture, yet its alpha must be opaque.
    EXPECT_EQ(p.pixels[(0 * 640 + 0) * 4 + 3], 255);
    const gpu::Layer* before = f.layers().data();
    view_cursor_update(*f.core);
    // An unchanged address means that the second update refilled the same storage instead of
    // allocating a new list.
    EXPECT_EQ(f.layers().data(), before);
}

TEST(TotalOrderKey, OrdersEveryFloat) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Negating a NaN flips its sign bit, which puts it at the other end of the order.
    const float ordered[] = {-std::nanf(""),
                             -kInf,
                             -1,
                             -std::numeric_limits<float>::denorm_min(),
                             -0.0f,
                             0.0f,
                             std::numeric_limits<float>::denorm_min(),
                             1,
                             kInf,
                             std::nanf("")};
    // Comparing neighbours is enough, since the order of integer keys is transitive.
    for (std::size_t i = 1; i < std::size(ordered); ++i)
        EXPECT_LT(total_order_key(ordered[i - 1]), total_order_key(ordered[i])) << i;
}

}  // namespace
}  // namespace kh::core
