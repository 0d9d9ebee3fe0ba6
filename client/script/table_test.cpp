#include "client/script/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "client/core/core.h"
#include "client/core/extras.h"
#include "client/core/keymap.h"
#include "client/core/test_core.h"
#include "client/host/start.h"

namespace kh::script {
namespace {

bool name_shaped(std::string_view name) {
    if (name.empty() || name.front() == '-' || name.back() == '-') return false;
    if (name.find("--") != std::string_view::npos) return false;
    return std::ranges::all_of(
        name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

TEST(SceneTable, NamesOrderAndLookup) {
    std::vector<Scene> table = scene_table();
    ASSERT_EQ(table.size(), 53u);
    EXPECT_EQ(table.front().name, "campaign");
    EXPECT_EQ(table[37].name, "music-back");  // the last of the 38 written out
    EXPECT_EQ(table.back().name, "mp-mixed-join");
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_TRUE(name_shaped(table[i].name)) << table[i].name;
        EXPECT_EQ(table[i].name.starts_with("mp-"), i >= 38) << table[i].name;
        names.insert(table[i].name);
    }
    EXPECT_EQ(names.size(), table.size());

    EXPECT_EQ(host::find_scene(scene_table(), "campaign")->name, "campaign");
    EXPECT_EQ(host::find_scene(scene_table(), "mp-mixed-join")->name, "mp-mixed-join");
    for (std::string_view bad : {"Campaign", " campaign", "", "campaign ", "\xff\xfe"})
        EXPECT_FALSE(host::find_scene(scene_table(), bad)) << bad;
}

TEST(SceneTable, EveryExtrasPairIsTheCataloguesAndOnlyExtrasKeysHasKeys) {
    for (const Scene& scene : scene_table()) {
        for (const auto& [name, value] : scene.extras) {
            const extras::Row* row = extras::find_row(name);
            ASSERT_NE(row, nullptr) << scene.name << " " << name;
            EXPECT_TRUE(extras::parse_value(*row, value)) << scene.name << " " << value;
        }
        EXPECT_EQ(scene.keys.empty(), scene.name != "extras-keys") << scene.name;
    }
}

TEST(SceneTable, ExtrasKeysBindsItsThreeActions) {
    auto scene = host::find_scene(scene_table(), "extras-keys");
    ASSERT_TRUE(scene);
    keymap::Parsed parsed = keymap::parse(core::key_lines(scene->keys));
    EXPECT_TRUE(parsed.warnings.empty());
    auto chord = [](keymap::ChordKey key, bool ctrl) {
        keymap::Chord c;
        c.key = key;
        c.ctrl = ctrl;
        return c;
    };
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
        in.scene.emplace();
        in.scene->extras = scene.extras;
        in.scene->keys = scene.keys;
        auto core = core::testing::make_core(std::move(in));
        for (const auto& [name, value] : scene.extras) {
            const extras::Row& row = *extras::find_row(name);
            EXPECT_EQ(core->extras[row.index], extras::parse_value(row, value)) << scene.name;
        }
        const keymap::KeyMap& map = core->settings.key_map;
        if (scene.name == "extras-keys") {
            EXPECT_EQ(map, keymap::parse(core::key_lines(scene.keys)).map);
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
