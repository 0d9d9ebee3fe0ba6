/*
 * Checks the built-in scene table by value, so that an edit to a scene shows up here as a changed
 * name, count, position or shot. The tests build the table, pick scenes by index or by name, and
 * compare their flows, extras, keys and steps with figures written out below. Position matters
 * throughout: the order of the scenes, the step indexes inside them and the mp- scenes coming last
 * are all pinned. Some tests carry the scene data further, into the key map parser, a test core,
 * the cheat table or the first-run screen's layout.
 */
#include "client/script/table.h"

#include <gtest/gtest.h>

#include "base/result.h"

#include <algorithm>
#include <set>
#include <string>

#include "client/core/core.h"
#include "client/core/extras.h"
#include "client/core/keymap.h"
#include "client/core/test_core.h"
#include "client/frontend/firstrun.h"
#include "client/frontend/flow.h"
#include "client/host/start.h"
#include "client/script/scene_run.h"
#include "client/script/scenes_devices.h"
#include "client/script/scenes_mp.h"
#include "sim/cheats.h"

namespace kh::script {
namespace {

// Accepts lower-case letters, digits and single hyphens between them: "mp-lan-host" passes, while
// "-mp", "mp-" and "mp--lan" fail. The empty check has to come first, because front() and back()
// are undefined on an empty view.
bool name_shaped(std::string_view name) {
    if (name.empty() || name.front() == '-' || name.back() == '-') return false;
    if (name.find("--") != std::string_view::npos) return false;
    return std::ranges::all_of(
        name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

TEST(SceneTable, NamesOrderAndLookup) {
    std::vector<Scene> table = scene_table();
    // A wrong size ends the test here, since table[37] below would otherwise read past the end of
    // a shorter table.
    ASSERT_EQ(table.size(), 53u);
    EXPECT_EQ(table.front().name, "campaign");
    EXPECT_EQ(table[37].name, "music-back");  // the last of the 38 written out
    EXPECT_EQ(table.back().name, "mp-mixed-join");
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_TRUE(name_shaped(table[i].name)) << table[i].name;
        // Compares two conditions, so it fails both for an mp- scene among the first 38 and for
        // any other scene after them. With 53 scenes, indexes 38 to 52 hold the 15 mp- ones.
        EXPECT_EQ(table[i].name.starts_with("mp-"), i >= 38) << table[i].name;
        names.insert(table[i].name);
    }
    // The set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(names.size(), table.size());

    EXPECT_EQ(host::find_scene(scene_table(), "campaign")->name, "campaign");
    EXPECT_EQ(host::find_scene(scene_table(), "mp-mixed-join")->name, "mp-mixed-join");
    // The lookup is exact: a different case, a blank at either end, an empty name and bytes that
    // are not valid UTF-8 must each find no scene.
    for (std::string_view bad : {"Campaign", " campaign", "", "campaign ", "\xff\xfe"})
        EXPECT_FALSE(host::find_scene(scene_table(), bad)) << bad;
}

TEST(SceneTable, EveryExtrasPairIsTheCataloguesAndOnlyExtrasKeysHasKeys) {
    for (const Scene& scene : scene_table()) {
        for (const auto& [name, value] : scene.extras) {
            const extras::Row* row = extras::find_row(name);
            // Ends the test on an unknown extra before the next line dereferences the row.
            ASSERT_NE(row, nullptr) << scene.name << " " << name;
            EXPECT_TRUE(extras::parse_value(*row, value)) << scene.name << " " << value;
        }
        // Equality of two truth values checks both directions: extras-keys must have key lines and
        // every other scene must have none.
        EXPECT_EQ(scene.keys.empty(), scene.name != "extras-keys") << scene.name;
    }
}

TEST(SceneTable, ExtrasKeysBindsItsThreeActions) {
    auto scene = host::find_scene(scene_table(), "extras-keys");
    ASSERT_TRUE(scene);
    keymap::Parsed parsed = keymap::parse(core::key_lines(scene->keys));
    EXPECT_TRUE(parsed.warnings.empty());
    // Sets only the key and ctrl, so whatever else a chord holds must compare equal to its
    // default.
    auto chord = [](keymap::ChordKey key, bool ctrl) {
        keymap::Chord c;
        c.key = key;
        c.ctrl = ctrl;
        return c;
    };
    // The bindings are compared as a whole list, so their order counts as well as their contents,
    // and a fourth binding would fail the test.
    const std::vector<std::pair<std::string, keymap::Chord>> expected = {
        {"pause", chord(keymap::ChordKey::letter('U'), true)},
        {"idle-worker", chord(keymap::ChordKey::letter('I'), true)},
        {"button-move", chord(keymap::ChordKey::letter('J'), false)},
    };
    EXPECT_EQ(parsed.map.bindings, expected);
}

// The run's core takes each scene's extras and keys; a scene without keys keeps the
// default bindings.
TEST(SceneTable, EachScenesCoreStartsWithItsExtrasAndKeys) {
    const keymap::KeyMap defaults = settings::Settings{}.key_map;
    for (const Scene& scene : scene_table()) {
        core::testing::CoreInputs in;
        // The scene has to exist before the next two lines write through it. They copy from the
        // table's entry, which stays intact for the comparisons made after the inputs have been
        // moved into the core.
        in.scene.emplace();
        in.scene->extras = scene.extras;
        in.scene->keys = scene.keys;
        auto core = core::testing::make_core(std::move(in));
        for (const auto& [name, value] : scene.extras) {
            const extras::Row& row = *extras::find_row(name);
            // Parses the value text again and compares it with the slot the core keeps at the
            // row's own index, so a value stored under another extra's index is caught.
            EXPECT_EQ(core->extras[row.index], extras::parse_value(row, value)) << scene.name;
        }
        const keymap::KeyMap& map = core->settings.key_map;
        if (scene.name == "extras-keys") {
            EXPECT_EQ(map, keymap::parse(core::key_lines(scene.keys)).map);
            // Keeps the check above from passing for the wrong reason: if parsing yielded just the
            // defaults, both sides there would still be equal.
            EXPECT_NE(map, defaults);
        } else {
            EXPECT_EQ(map, defaults) << scene.name;
        }
    }
}

TEST(SceneTable, StartFlows) {
    using frontend::FlowStep;
    namespace fs = frontend::step;
    const FlowStep human = fs::Game{"Campaign\\Human\\Human01.pud", std::nullopt};
    const FlowStep orc = fs::Game{"Campaign\\Orc\\Orc01.pud", std::nullopt};
    struct Case {
        std::string_view name;
        std::vector<FlowStep> flow;
    };
    // A sample of eight scenes, each compared on its whole flow, so length and order count. The
    // flow scene plays videos 0 and 1 ahead of the title and menu that campaign starts with, and
    // firstrun must start with no flow step at all.
    const std::vector<Case> cases = {
        {"campaign", {fs::Title{}, fs::Menu{}}},
        {"flow", {fs::Video{0}, fs::Video{1}, fs::Title{}, fs::Menu{}}},
        {"ending", {orc}},
        {"outcome", {human}},
        {"pad-mixed", {human}},
        {"firstrun", {}},
        {"custom", {fs::Menu{}}},
        {"mp-watch", {fs::Menu{}}},
    };
    for (const Case& c : cases) {
        auto scene = host::find_scene(scene_table(), c.name);
        ASSERT_TRUE(scene) << c.name;
        EXPECT_EQ(scene->flow, c.flow) << c.name;
    }
}

}  // namespace
}  // namespace kh::script

namespace kh::script {
namespace {

// Keeps the shots in step order and keeps repeats. Callers rely on both: front() and back() are
// taken as a scene's first and last shot, and the uniqueness check compares the full count with
// the distinct one.
std::vector<std::string_view> shots_of(const std::vector<SceneStep>& steps) {
    std::vector<std::string_view> names;
    for (const SceneStep& s : steps)
        if (const auto* shot = std::get_if<step::Shot>(&s)) names.push_back(shot->name);
    return names;
}

// Returns a reference into the caller's table, so that table must outlive the result; the callers
// hold it in a local rather than passing scene_table() directly. KH_VERIFY stands between an
// unknown name and the dereference of end().
const Scene& scene_named(const std::vector<Scene>& table, std::string_view name) {
    const auto it = std::ranges::find(table, name, &Scene::name);
    KH_VERIFY(it != table.end());
    return *it;
}

// Each scene's size and its first and last shots as the scene lists state them; the shot
// count is left out (0) where a list states none.
TEST(SceneTable, EveryScenesStepsAndShots) {
    struct Row {
        std::string_view name;
        std::size_t steps;
        std::size_t shots;
        std::string_view first;
        std::string_view last;
    };
    // The rows stand in table order because they are matched to scenes by index. A scene added,
    // removed or moved in the table needs the same change here.
    const Row rows[] = {
        {"campaign", 134, 0, "title-fade", "end"},
        {"outcome", 81, 0, "game", "briefing-replay"},
        {"ending", 72, 0, "finale", "menu-after-credits"},
        {"load", 68, 0, "before-save", "flash-over"},
        {"custom", 146, 0, "single-player", "menu-end"},
        {"settings-screen", 173, 0, "menu", "menu-end"},
        {"settings-ingame", 100, 0, "game", "cancelled"},
        {"extras-zoom", 29, 8, "normal", "out-1x-again"},
        {"multi", 122, 14, "menu", "menu-end"},
        {"lobby", 59, 5, "lobby", "alone"},
        {"lobby-extras", 56, 5, "box", "two-places"},
        {"build", 89, 13, "peasant", "load-closed"},
        {"carry", 39, 7, "carrying-lumber", "minimap-target-marker"},
        {"flow", 251, 28, "logo", "menu-end"},
        {"extras", 28, 5, "bars-always", "apm"},
        {"extras-bars", 10, 3, "none", "away"},
        {"extras-groups", 54, 3, "none", "recalled"},
        {"extras-attack", 26, 3, "selected", "worker-moves"},
        {"extras-sim", 37, 3, "selected", "queued"},
        {"extras-keys", 53, 5, "move-mode", "idle-key"},
        {"widescreen", 25, 5, "start", "menu"},
        {"widescreen-16x10", 12, 2, "start", "box"},
        {"touch-select", 13, 3, "game", "tapped-ground"},
        {"touch-order", 18, 5, "selected", "moved"},
        {"touch-drag", 15, 3, "armed", "boxed"},
        {"touch-pinch", 66, 4, "game", "done"},
        {"touch-pan", 35, 3, "game", "panned"},
        {"touch-swipe", 23, 4, "game", "stopped"},
        {"touch-help", 19, 4, "help", "help-menu"},
        {"touch-help-menu", 19, 4, "menu", "closed"},
        {"touch-menu", 11, 1, "menu", "menu"},
        {"pad-only", 93, 15, "game", "resumed"},
        {"pad-mixed", 45, 7, "mouse-selected", "pad-after-finger"},
        {"pad-menu", 36, 5, "menu", "left"},
        {"pad-focus", 51, 9, "menu", "mp-back"},
        {"firstrun", 25, 6, "list", "imported"},
        {"music-quit", 73, 2, "first-game", "second-game"},
        {"music-back", 120, 4, "briefing-escape", "human-game"},
        {"mp-lan-host", 170, 13, "lobby-alone", "left"},
        {"mp-lan-join", 130, 9, "games", "outcome"},
        {"mp-ip-host", 170, 13, "lobby-alone", "left"},
        {"mp-ip-join", 140, 8, "address", "outcome"},
        {"mp-classic-host", 159, 12, "lobby-alone", "outcome"},
        {"mp-classic-join", 137, 9, "games", "left"},
        {"mp-watched-host", 180, 13, "lobby-alone", "left"},
        {"mp-watched-join", 119, 7, "games", "outcome"},
        {"mp-watch", 98, 7, "games", "left"},
        {"mp-three-host", 171, 13, "lobby-alone", "left"},
        {"mp-three-join", 171, 11, "games", "left"},
        {"mp-three-second", 161, 10, "games", "outcome"},
        {"mp-solo-host", 170, 14, "lobby-alone", "left"},
        {"mp-mixed-host", 185, 16, "lobby-alone", "left"},
        {"mp-mixed-join", 130, 8, "games", "left"},
    };
    const std::vector<Scene> table = scene_table();
    // Equal sizes are required before the loop, which uses one index for both lists.
    ASSERT_EQ(std::size(rows), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = rows[i];
        const Scene& scene = table[i];
        // Ends the test at the first name out of place, since every later row would then be
        // compared with the wrong scene.
        ASSERT_EQ(scene.name, row.name);
        const std::vector<std::string_view> shots = shots_of(scene.steps);
        EXPECT_EQ(scene.steps.size(), row.steps) << row.name;
        if (row.shots != 0) {
            EXPECT_EQ(shots.size(), row.shots) << row.name;
        }
        // Calling front() or back() on an empty list is undefined, so a scene without shots stops
        // the test here. A single shot is fine: touch-menu's "menu" is both its first and its
        // last.
        ASSERT_FALSE(shots.empty()) << row.name;
        EXPECT_EQ(shots.front(), row.first) << row.name;
        EXPECT_EQ(shots.back(), row.last) << row.name;
        // Shot names are unique within a scene, but for the orders run twice after a host
        // hand-over.
        std::set<std::string_view> unique(shots.begin(), shots.end());
        const bool twice = row.name == "mp-three-join" || row.name == "mp-three-second";
        // The two scenes named above may have one name fewer than shots: mp-three-join takes 11
        // shots under 10 names, and mp-three-second takes 10 under 9.
        EXPECT_EQ(unique.size() + (twice ? 1 : 0), shots.size()) << row.name;
        if (twice) {
            // Names the permitted repeat. Together with the count above, two shots called
            // "selected" leave no room for any other repeated name.
            EXPECT_EQ(std::ranges::count(shots, "selected"), 2) << row.name;
        }
    }
}

// The campaign, menu and settings scenes walk in rows: the step that ends each row stands
// at the row's last index.
TEST(SceneTable, TheMenuScenesRowsEndWhereTheirRangesSay) {
    using input::InputKey;
    using input::KeyKind;
    // Both helpers wrap their step in a SceneStep, so that the table can mix shots, key releases
    // and waits and compare each with a scene's step directly.
    const auto shot = [](std::string_view name) { return SceneStep{step::Shot{name}}; };
    const auto key_up = [](InputKey key) { return SceneStep{step::KeyUp{key}}; };
    struct Row {
        std::string_view scene;
        // Zero-based and inclusive: campaign's first row covers steps 0 to 5 and its second 6 to
        // 15. Each scene's final entry is its step count less one, such as 133 for campaign's 134
        // steps.
        std::size_t last;
        SceneStep step;
    };
    const Row rows[] = {
        {"campaign", 5, shot("title")},
        {"campaign", 15, shot("menu-hover")},
        {"campaign", 22, shot("single-player")},
        {"campaign", 31, shot("campaigns")},
        {"campaign", 40, shot("act-picture")},
        {"campaign", 48, shot("briefing-later")},
        {"campaign", 59, shot("game")},
        {"campaign", 70, shot("selected")},
        {"campaign", 78, shot("moving")},
        {"campaign", 83, shot("scrolled-keys")},
        {"campaign", 86, shot("scrolled-edge")},
        {"campaign", 93, shot("minimap-click")},
        {"campaign", 95, shot("cycle-300")},
        {"campaign", 115, shot("menu-closed")},
        {"campaign", 133, shot("end")},
        {"outcome", 3, shot("game")},
        {"outcome", 15, key_up(InputKey::of(KeyKind::Return))},
        {"outcome", 29, shot("victory-again")},
        {"outcome", 43, key_up(InputKey::of(KeyKind::Space))},
        {"outcome", 52, shot("game-next")},
        {"outcome", 64, shot("defeat")},
        {"outcome", 80, shot("briefing-replay")},
        {"ending", 11, key_up(InputKey::of(KeyKind::Return))},
        {"ending", 21, shot("finale-later")},
        {"ending", 34, shot("credits-closing")},
        {"ending", 47, shot("load-empty")},
        {"ending", 57, step::Wait{3}},
        {"ending", 71, shot("menu-after-credits")},
        {"load", 3, shot("before-save")},
        {"load", 15, shot("saved")},
        {"load", 31, shot("loaded-later")},
        {"load", 43, step::WaitScreen{static_cast<std::uint8_t>(core::Screen::MainMenu)}},
        {"load", 60, shot("menu-loaded")},
        {"load", 67, shot("flash-over")},
        {"custom", 8, shot("single-player")},
        {"custom", 18, shot("setup")},
        {"custom", 32, shot("resources-high")},
        {"custom", 54, shot("opponents-3")},
        {"custom", 76, shot("options")},
        {"custom", 105, shot("picked")},
        {"custom", 122, shot("setup-again")},
        {"custom", 132, shot("game")},
        {"custom", 145, shot("menu-end")},
        {"settings-screen", 13, shot("menu-leaving")},
        {"settings-screen", 18, shot("general")},
        {"settings-screen", 32, shot("scaling-sharp")},
        {"settings-screen", 53, key_up(InputKey::of(KeyKind::Escape))},
        {"settings-screen", 78, shot("rally-on")},
        {"settings-screen", 98, shot("keys-bound")},
        {"settings-screen", 121, shot("keys-reset")},
        {"settings-screen", 138, shot("menu-back")},
        {"settings-screen", 152, shot("again-sound")},
        {"settings-screen", 172, shot("menu-end")},
        {"settings-ingame", 3, shot("game")},
        {"settings-ingame", 14, shot("general-later")},
        {"settings-ingame", 33, shot("health-always")},
        {"settings-ingame", 45, shot("gameplay-click")},
        {"settings-ingame", 67, shot("applied")},
        {"settings-ingame", 80, shot("f2-view")},
        {"settings-ingame", 99, shot("cancelled")},
    };
    const std::vector<Scene> table = scene_table();
    for (const Row& row : rows) {
        const Scene& scene = scene_named(table, row.scene);
        // Guards the index below. Adding or removing a step shifts everything after it, so the
        // first failing row of a scene tells which stretch was changed, and the later rows need
        // the same shift.
        ASSERT_LT(row.last, scene.steps.size()) << row.scene << " " << row.last;
        EXPECT_EQ(scene.steps[row.last], row.step) << row.scene << " " << row.last;
    }
}

// A click marked number 1 carries the number in its press only.
TEST(SceneTable, ClicksMarkedNumberOneCarryItInThePressOnly) {
    const struct {
        std::string_view scene;
        // How many presses must carry the number 1. Campaign's zero shows that the mark is not
        // simply set on every click.
        std::size_t marked;
    } cases[] = {{"settings-screen", 6}, {"settings-ingame", 2}, {"campaign", 0}};
    const std::vector<Scene> table = scene_table();
    for (const auto& c : cases) {
        std::size_t marked = 0;
        for (const SceneStep& s : scene_named(table, c.scene).steps) {
            if (const auto* down = std::get_if<step::ButtonDown>(&s))
                marked += down->button.value == 1 ? 1 : 0;
            if (const auto* up = std::get_if<step::ButtonUp>(&s)) {
                // Applies to every release in the scene, not just to those that follow a marked
                // press.
                EXPECT_EQ(up->button.value, 0) << c.scene;
            }
        }
        EXPECT_EQ(marked, c.marked) << c.scene;
    }
}

// What the scene lists say about the twelve flow, multiplayer-screen and extras scenes.
TEST(SceneTable, TheGameScenesShotsFollowTheirWaits) {
    const std::vector<Scene> table = scene_table();
    std::size_t shots = 0;
    std::size_t after_3 = 0;
    std::size_t after_2 = 0;
    // Covers indexes 7 to 18, the twelve scenes from extras-zoom to extras-sim; the name checks
    // after the loop catch a table order that moves this window.
    for (std::size_t i = 7; i < 19; ++i) {
        const std::vector<SceneStep>& steps = table[i].steps;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            if (!std::holds_alternative<step::Shot>(steps[k])) continue;
            ++shots;
            // A shot that opens a scene is counted but has no step before it; without this test
            // the unsigned k - 1 would wrap round and index far outside the list.
            if (k == 0) continue;
            if (steps[k - 1] == SceneStep{step::Wait{3}}) ++after_3;
            if (steps[k - 1] == SceneStep{step::Wait{2}}) ++after_2;
        }
    }
    EXPECT_EQ(table[7].name, "extras-zoom");
    EXPECT_EQ(table[18].name, "extras-sim");
    // Agrees with the shot counts in the size table: 8 + 14 + 5 + 5 + 13 + 7 + 28 + 5 + 3 + 3 + 3
    // + 3 = 97. Of these, 49 follow a wait of 3 and 17 a wait of 2, which leaves 31 that follow
    // another step or open their scene.
    EXPECT_EQ(shots, 97u);
    EXPECT_EQ(after_3, 49u);
    EXPECT_EQ(after_2, 17u);
}

TEST(SceneTable, TheSharedNetworkSequences) {
    // Pins the lengths of the shared step groups on their own, so that a changed group can be told
    // apart from a change in a scene that uses it.
    EXPECT_EQ(replace_text("Hosty").size(), 42u);
    EXPECT_EQ(mp_game_orders().size(), 25u);
    EXPECT_EQ(quit_to_menu().size(), 15u);
    EXPECT_EQ(shots_of(quit_to_menu()), (std::vector<std::string_view>{"quit-confirm", "left"}));
}

// The typed cheats are the chat cheat table's phrases, whole or in the two pieces outcome
// types: entries 1, 13, 14 and 15.
TEST(SceneTable, TheTypedCheatsAreTheTablesPhrases) {
    const std::vector<Scene> table = scene_table();
    // Gathers the texts of a scene's typing steps in order and leaves out all other input, so a
    // text entered through single key presses would not appear.
    const auto typed = [&](std::string_view scene) {
        std::vector<std::string_view> texts;
        for (const SceneStep& s : scene_named(table, scene).steps)
            if (const auto* t = std::get_if<step::Type>(&s)) texts.push_back(t->text);
        return texts;
    };
    const std::vector<std::string_view> outcome = typed("outcome");
    // The three texts are indexed below, so any other number ends the test here.
    ASSERT_EQ(outcome.size(), 3u);
    EXPECT_EQ(outcome[0].size(), 9u);
    // The first two texts, 9 and 6 characters long, join into the 15-character phrase 13 with
    // nothing between them; a blank at the break must therefore belong to one of the pieces.
    EXPECT_EQ(std::string(outcome[0]) + std::string(outcome[1]), cheats::nth_phrase(13));
    EXPECT_EQ(outcome[1].size(), 6u);
    EXPECT_EQ(outcome[2], cheats::nth_phrase(14));
    EXPECT_EQ(outcome[2].size(), 16u);
    EXPECT_EQ(typed("ending"), (std::vector<std::string_view>{cheats::nth_phrase(15)}));
    EXPECT_EQ(cheats::nth_phrase(15).size(), 21u);
    const std::vector<std::string_view> flow = typed("flow");
    // Only the middle text is tied to the cheat table; the other two are compared as plain
    // literals.
    EXPECT_EQ(flow, (std::vector<std::string_view>{"vantiro", cheats::nth_phrase(1), "human2"}));
    EXPECT_EQ(flow[1].size(), 9u);
    // The win cheat matches as the table's: it ends the game as won.
    const cheats::CheatMatch win =
        cheats::match_phrase(std::string(outcome[0]) + std::string(outcome[1]), {});
    EXPECT_EQ(win, (cheats::CheatMatch{cheats::Word{cheats::kForceWin, {}}}));
}

// firstrun points at the first-run screen's own layout of the demonstration list.
TEST(SceneTable, FirstRunPointsAtTheScreensLayout) {
    const std::vector<Scene> table = scene_table();
    const std::vector<SceneStep>& steps = scene_named(table, "firstrun").steps;
    // These two positions are fixed numbers in the scene, and the layout checks below show where
    // they come from.
    EXPECT_EQ(steps[8], (SceneStep{step::Pointer{320, 348}}));
    EXPECT_EQ(steps[19], (SceneStep{step::Pointer{320, 189}}));

    // The layout moves the pointer with it; a layout without either target stops.
    firstrun::FirstRunState state;
    for (int i = 0; i < 6; ++i) state.sources.push_back({});
    // Scrolls a list of six sources down by two. The first area then carries item number 2, so
    // items are numbered by their place in the whole list and not by the visible row.
    state.top_row = 2;
    const std::vector<firstrun::HitArea> areas = firstrun::hit_areas(state);
    ASSERT_EQ(areas.size(), 8u);
    // The middle of this area is the point step 19 aims at: 20 + 600 / 2 = 320 across and 176 + 26
    // / 2 = 189 down.
    EXPECT_EQ(areas[0], (firstrun::HitArea{{firstrun::ItemKind::Source, 2}, 20, 176, 600, 26}));
    EXPECT_EQ(areas[7],
              (firstrun::HitArea{{firstrun::ItemKind::QuitOrBack, 0}, 130, 402, 380, 28}));
    std::vector<firstrun::HitArea> shifted = firstrun::hit_areas(firstrun::FirstRunState{});
    // The empty state gives no source area, so a small one is added by hand; its size makes the
    // expected middle easy to work out.
    shifted.push_back({{firstrun::ItemKind::Source, 0}, 0, 0, 10, 20});
    for (auto& a : shifted) a.y += 10;
    const FirstRunTargets targets = firstrun_targets(shifted);
    // Moving every area down by 10 takes the installer target from step 8's 348 to 358. The added
    // source, 10 by 20 and now at y 10, has its middle at 5, 20.
    EXPECT_EQ(targets.installer, (input::PointerPos{320, 358}));
    EXPECT_EQ(targets.first_location, (input::PointerPos{5, 20}));
    // With no sources there is no first location to aim at, and firstrun_targets must stop the
    // program with this message instead of returning a made-up point.
    EXPECT_DEATH(firstrun_targets(firstrun::hit_areas(firstrun::FirstRunState{})),
                 "the demo screen lists it");
    firstrun::FirstRunState one;
    // One source is present here, so that the installer removed below is the target that is
    // lacking.
    one.sources.push_back({});
    std::vector<firstrun::HitArea> no_installer = firstrun::hit_areas(one);
    std::erase_if(no_installer,
                  [](const auto& a) { return a.item.kind == firstrun::ItemKind::ChooseInstaller; });
    EXPECT_DEATH(firstrun_targets(no_installer), "the demo screen lists it");
}

}  // namespace
}  // namespace kh::script
