/*
 * Builds scenes from a started game and checks what is in them. The SceneGame fixture pairs the
 * game's world with tiny hand-made sheets; a test changes a unit, missile or flag directly in that
 * world, builds a scene and finds the result by its pixel position. No game step runs in between,
 * so positions taken early stay valid and a change lasts until the test undoes it.
 */
#include "client/game/view_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client/game/started_game.h"
#include "testkit/game_data.h"

namespace kh::view {
namespace {

// A sheet of n frames of one pixel each, 32 × 32 pixels wide.
grp::SpriteSheet sheet(std::size_t n) {
    grp::SpriteSheet s;
    s.width = s.height = 32;
    for (std::size_t i = 0; i < n; ++i) s.frames.push_back({{1}, 0, 0, 1, 1});
    return s;
}

SpriteSets hand_made_sets() {
    SpriteSets sets;
    for (std::uint8_t t = 0; t < kUnitTypes; ++t) sets.units[t] = sheet(8);
    for (std::uint8_t k = 0; k < kMissileKinds; ++k) sets.missiles[k] = sheet(10);
    sets.shadow = sheet(3);
    return sets;
}

// The members reach the world through `core`, so a test must assert that `core` is set before it
// calls them.
struct SceneGame {
    std::unique_ptr<core::Core> core = testing::started_game(testkit::kSmallMapName);
    SpriteSets sets = hand_made_sets();
    world::World& world() { return core->game->world; }

    // The viewer's first standing unit that is (not) a building.
    world::Unit& own(bool building) {
        for (world::Unit& u : world().units)
            if (u.owner == world().viewer() && u.is_building == building && !u.dying && !u.inside)
                return u;
        ADD_FAILURE() << "no unit";
        return *world().units.begin();
    }
    Scene scene(ViewInputs in = {}) {
        Scene s;
        MapCanvas whole;  // the whole map
        whole.width = whole.height = 64 * 32;
        build_scene(world(), sets, whole, in, s);
        return s;
    }
};

// Matches the exact centre of the sprite and passes over building entries. The pointer leads into
// the scene's own list: keep the scene in a variable, or use the pointer within the expression
// that made the scene.
const UnitEntry* entry_at(const Scene& s, std::int32_t x, std::int32_t y) {
    for (const UnitEntry& e : s.units)
        if (e.sprite.x == x && e.sprite.y == y && !e.building) return &e;
    return nullptr;
}

// Compares the horizontal centre alone, which lies 16 pixels per tile of width from the left edge:
// 64 for a width of 4. A building entry may have nothing to draw, so kind kNoDrawable does not
// count as a fire.
const Drawable* fire_of(const Scene& s, const world::World& w, const world::Unit& b) {
    const std::int32_t cx = b.pixel.x() + 16 * b.width;
    for (const UnitEntry& e : s.units)
        if (e.building && e.sprite.x == cx && e.sprite.kind != kNoDrawable) return &e.sprite;
    (void)w;
    return nullptr;
}

TEST(Scene, WhatTheWorldShows) {
    SceneGame g;
    ASSERT_TRUE(g.core);
    world::World& w = g.world();
    w.view.show_all = 1;  // the fog is its own case below

    // Fires: a building of 100 hit points burns small below 75 and large below 50.
    world::Unit& hall = g.own(true);
    w.unit_types[hall.unit_type].hit_points = 100;
    hall.construction.reset();
    struct Fire {
        std::uint16_t hp;
        std::optional<std::uint8_t> set;
    };
    // With a maximum of 100 the hit points read as per cent, and the values stand on both sides of
    // each limit: 75 has no fire yet, and 50 still has the small one.
    for (const Fire& f : std::vector<Fire>{{75, std::nullopt}, {74, 19}, {50, 19}, {49, 20}}) {
        hall.hit_points = f.hp;
        const Scene scene = g.scene();
        const Drawable* fire = fire_of(scene, w, hall);
        if (!f.set) {
            EXPECT_FALSE(fire) << f.hp;
            continue;
        }
        ASSERT_TRUE(fire) << f.hp;
        EXPECT_EQ(fire->set_key, set_key(3, *f.set)) << f.hp;
    }

    // Facing 6 is facing 2 mirrored; facing 4 is not mirrored.
    world::Unit& footman = g.own(false);
    const std::int32_t cx = footman.pixel.x() + 16 * footman.width;
    const std::int32_t cy = footman.pixel.y() + 16 * footman.height;
    // Animation frame 0 leaves the facing alone to choose the sheet's frame; for the mirrored case
    // that is 8 − 6 = 2.
    footman.frame = 0;
    for (auto [facing, frame, kind] :
         {std::tuple{6, 2, kMirrored}, {2, 2, kSprite}, {4, 4, kSprite}}) {
        footman.facing = static_cast<std::uint8_t>(facing);
        const Scene scene = g.scene();
        const UnitEntry* e = entry_at(scene, cx, cy);
        ASSERT_TRUE(e) << facing;
        EXPECT_EQ(e->sprite.frame, std::uint64_t(frame)) << facing;
        EXPECT_EQ(e->sprite.kind, kind) << facing;
    }

    // An air unit comes after every ground unit, its shadow 42 pixels below.
    footman.layer = world::Layer::Air;
    Scene air = g.scene();
    ASSERT_TRUE(entry_at(air, cx, cy));
    EXPECT_EQ(entry_at(air, cx, cy), &air.units.back()) << "flyers are painted last";
    // The drop is kept as its own value of -42 while y stays at the unit's centre, and the shadow
    // takes the unit's colour base.
    EXPECT_EQ(air.units.back().shadow, (Drawable{2, cx, cy, -42, set_key(4, 0),
                                                 air.units.back().sprite.colour_base, kSprite}));
    footman.layer = world::Layer::Ground;

    // A selected flashing unit blinks with bit 3 of its counter; an unseen one is cleared.
    const std::vector<std::uint32_t> selection = {footman.id};
    ViewInputs in;
    in.selection = selection;
    EXPECT_TRUE(entry_at(g.scene(in), cx, cy)->outline) << "selected";
    // 7 is 0111 in binary and 8 is 1000, so a single step of the counter turns the outline from
    // off to on.
    footman.flash_timer = 7;
    EXPECT_FALSE(entry_at(g.scene(in), cx, cy)->outline) << "flashing, bit 3 clear";
    footman.flash_timer = 8;
    EXPECT_TRUE(entry_at(g.scene(in), cx, cy)->outline) << "flashing, bit 3 set";
    // With no visibility bit the unit leaves the scene, yet its counter is still 8, so its id must
    // be on the flash list, and just once.
    footman.seen_by = 0;
    const Scene unseen = g.scene(in);
    EXPECT_FALSE(entry_at(unseen, cx, cy));
    EXPECT_EQ(std::ranges::count(unseen.flash_list, footman.id), 1);
    footman.seen_by = 0xff, footman.flash_timer = 0;

    // Missiles: never from the first three slots; kind 5 waits 11 ticks.
    for (std::size_t slot : {std::size_t{1}, std::size_t{3}}) {
        // Both slots get the same missile, so a single drawn one at age 12 shows that one of the
        // two slots was skipped.
        world::Missile& m = w.missiles.at(slot);
        m.state = world::MissileState::AtPoint;
        m.graphic = 5;
        m.position = {cx, cy};
        m.start = {0, 0}, m.target_point = {10, 0};  // to the right: direction 2
    }
    for (auto [age, drawn] : {std::pair{11, 0}, {12, 1}}) {
        w.missiles[1].age = w.missiles[3].age = static_cast<std::uint16_t>(age);
        const Scene s = g.scene();
        ASSERT_EQ(s.missiles.size(), std::size_t(drawn)) << age;
        if (drawn) {
            EXPECT_EQ(s.missiles[0].frame, 2u);
        }
    }

    // The order marker: nothing at ages 0, 1 and 15.
    for (auto [age, frames] : {std::pair{0u, 0}, {1u, 0}, {2u, 1}, {14u, 1}, {15u, 0}}) {
        ViewInputs marker;
        marker.order_marker = {1, 50, 60, age};
        EXPECT_EQ(g.scene(marker).order_marker.kind == kSprite, frames == 1) << age;
    }

    // Ruins show with the cheat and no fog; the show-all flag shows neither.
    w.view.fog_mark_slots[0] = world::RememberedRuin{58, 0, {2, 3}, 2, 2, 58, {1, 0}};
    const auto ruins = [&] {
        const Scene s = g.scene();
        return std::pair{std::ranges::count(s.ground, Drawable{1, 96, 128, 0, set_key(2, 58),
                                                               colour_base_of(w, 0), kSprite}),
                         s.has_fog};
    };
    EXPECT_EQ(ruins(), (std::pair<std::ptrdiff_t, bool>{0, false})) << "show-all flag";
    w.view.show_all = 0;
    w.cheat_flags |= 0x20;
    EXPECT_EQ(ruins(), (std::pair<std::ptrdiff_t, bool>{1, false})) << "see-everything cheat";
    w.cheat_flags &= ~0x20u;
    EXPECT_EQ(ruins(), (std::pair<std::ptrdiff_t, bool>{1, true})) << "neither";
}

TEST(Scene, UnitsNearTheCanvasAreListedAndFlashesEndAnywhere) {
    SceneGame g;
    ASSERT_TRUE(g.core);
    world::Unit& u = g.own(false);
    const std::int32_t cx = u.pixel.x() + 16, cy = u.pixel.y() + 16;
    MapCanvas canvas;
    canvas.x = cx - 100, canvas.y = cy - 100, canvas.width = 100, canvas.height = 100;
    Scene s;
    build_scene(g.world(), g.sets, canvas, {}, s);
    EXPECT_TRUE(entry_at(s, cx, cy)) << "half outside: listed, the painter clips it";
    canvas.x = cx + 5000;
    u.flash_timer = 9;
    // The unit is now both dying and far outside, but its running counter must still be reported.
    // `s` can be reused because build_scene clears it first.
    u.dying = true;
    build_scene(g.world(), g.sets, canvas, {}, s);
    EXPECT_FALSE(entry_at(s, cx, cy)) << "far off";
    EXPECT_EQ(std::ranges::count(s.flash_list, u.id), 1) << "its flash still ends";
}

TEST(Scene, ColourBasesAndLoadSprites) {
    SceneGame g;
    ASSERT_TRUE(g.core);
    world::World& w = g.world();
    for (auto [c, base] : {std::pair{0, 208}, {6, 232}, {7, 12}, {15, 12}, {8, 208}}) {
        // The colour number comes from the player's index, not from the owner number 3 passed in:
        // 6 gives 208 + 4 × 6 = 232.
        w.players[3].index = static_cast<std::uint8_t>(c);
        EXPECT_EQ(colour_base_of(w, 3), base) << c;
    }
    EXPECT_EQ(colour_base_of(w, 200), 208);

    world::Unit worker = world::Unit::of_type(2);
    w.unit_types[2].flags |= 0x100;
    worker.carrying = true;
    worker.load_kind = world::LoadKind::Goods;
    using Load = std::optional<std::pair<std::uint8_t, std::uint8_t>>;
    EXPECT_EQ(load_sprite(w, worker, nullptr), (Load{{0, 0}}));
    worker.order.tag = 8;  // an attack: no load shown for a worker
    EXPECT_EQ(load_sprite(w, worker, nullptr), Load{});
    // The attack order is still set, so the pair (1, 2) can only come from the record; further
    // down, dying overrides even that.
    std::unordered_map<std::uint32_t, game::UnitState> states = {{worker.id, {0, 1, 2, 0, 0}}};
    EXPECT_EQ(load_sprite(w, worker, &states), (Load{{1, 2}})) << "the step's record wins";
    worker.dying = true;
    EXPECT_EQ(load_sprite(w, worker, &states), Load{});
}

}  // namespace
}  // namespace kh::view
