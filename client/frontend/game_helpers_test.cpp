// The screenshot key's name search and request, the menu keys and the view's clamp.
#include "client/frontend/game_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <set>
#include <string>

#include "client/core/screen.h"
#include "client/core/screenshot.h"
#include "client/core/test_core.h"
#include "client/game/mapview.h"
#include "client/game/view.h"

namespace kh {
namespace {

using input::InputKey;
using input::KeyKind;

// A storage whose user folder holds the given names.
class UserFiles : public core::testing::FakeStorage {
  public:
    // The transparent comparison lets the lookup below take a string_view without building a
    // string.
    std::set<std::string, std::less<>> taken;
    bool user_file_exists(std::string_view name) const override { return taken.contains(name); }
};

// Runs the key through to the request left on the core. The cases cover both keys, a neighbouring
// function key, a name already taken, no free name and a missing HUD.
TEST(ScreenshotKey, TheFirstFreeNameWithThePictureAndThePalette) {
    struct Case {
        const char* what;
        InputKey key;
        int taken;  // screen000 up to this one are taken
        bool hud;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"Print Screen", InputKey::of(KeyKind::PrintScreen), -1, true, "screen000.pcx"},
        {"F13, screen000 taken", InputKey::function(13), 0, true, "screen001.pcx"},
        {"F12 takes none", InputKey::function(12), -1, true, std::nullopt},
        {"all taken", InputKey::of(KeyKind::PrintScreen), 999, true, std::nullopt},
        {"no HUD", InputKey::of(KeyKind::PrintScreen), -1, false, std::nullopt},
    };
    for (const Case& c : cases) {
        auto storage = std::make_shared<UserFiles>();
        // With -1 the loop adds nothing; with 999 it takes all thousand names, 0 to 999.
        for (int n = 0; n <= c.taken; ++n) storage->taken.insert(screenshot::name_of(n));
        core::testing::CoreInputs inputs;
        inputs.storage = storage;
        auto core = core::testing::make_core(std::move(inputs));
        core->current_screen = core::Screen::Game;
        // A display is present in every case, so in the "no HUD" case the HUD alone is what stops
        // the request.
        if (c.hud) core->hud.emplace();
        core->display.emplace();
        // A single marked entry is enough to show that the display's palette travels with the
        // request.
        core->display->palette[5] = 77;
        // Only the width is set here; the height expected below is the one the core was made with.
        core->picture_width = 864;
        core->input.pressed = {c.key};
        gamemenu::screenshot_key(*core);
        EXPECT_FALSE(core->screenshot) << c.what << ": the request waits for the drain";
        core::drain_deferred(*core);
        // An assertion, because the lines below read the request's fields and must not run when a
        // wanted request is absent.
        ASSERT_EQ(core->screenshot.has_value(), c.name.has_value()) << c.what;
        if (!c.name) continue;
        EXPECT_EQ(core->screenshot->name, *c.name) << c.what;
        EXPECT_EQ(core->screenshot->width, 864u) << c.what;
        EXPECT_EQ(core->screenshot->height, 480u) << c.what;
        EXPECT_EQ(core->screenshot->palette[5], 77) << c.what;
    }
}

// The cases with two keys list the losing key first, so an answer that followed the order of
// pressing would fail.
TEST(MenuKey, FirstOfEscapeReturnRightLeft) {
    struct Case {
        const char* what;
        std::vector<InputKey> pressed;
        std::uint8_t key;
    };
    const Case cases[] = {
        {"none", {}, frontend::kNoMenuKey},
        {"a letter", {InputKey::letter('A')}, frontend::kNoMenuKey},
        {"keypad Enter", {InputKey::of(KeyKind::KeypadEnter)}, frontend::kMenuKeyReturn},
        {"Left then Escape",
         {InputKey::of(KeyKind::Left), InputKey::of(KeyKind::Escape)},
         frontend::kMenuKeyEscape},
        {"Left and Right",
         {InputKey::of(KeyKind::Left), InputKey::of(KeyKind::Right)},
         frontend::kMenuKeyRight},
        {"Left", {InputKey::of(KeyKind::Left)}, frontend::kMenuKeyLeft},
    };
    // The vector converts to the span that menu_key takes, an empty one included; that must give
    // kNoMenuKey.
    for (const Case& c : cases) EXPECT_EQ(frontend::menu_key(c.pressed), c.key) << c.what;
}

// Two tables for the two routines that write the bar. Each starts from a bar with known old
// contents, so a case can show what is left alone as well as what changes.
TEST(StatusPrompt, CaptionsAndPromptsOnTheBar) {
    using messages::PromptCost;
    struct Case {
        const char* what;
        std::optional<std::string> prompt_before;
        std::uint8_t kind;
        std::uint8_t hold;
        std::string text;
        std::array<std::int32_t, 4> values;
        bool costs;
    };
    // The nines occur in no cost or mana used here, so values that were kept cannot be mistaken
    // for new ones.
    const std::array<std::int32_t, 4> old_values = {9, 9, 9, 9};
    const Case cases[] = {
        {"kind 0 keeps the values", std::nullopt, 0, 0, "Footman", old_values, false},
        {"kind 1 the cost", std::nullopt, 1, 0, "Footman", {600, 50, 25, 0}, true},
        {"kind 2 the cost", std::nullopt, 2, 0, "Footman", {600, 50, 25, 0}, true},
        {"kind 3 the mana", std::nullopt, 3, 0, "Footman", {0, 0, 0, 70}, true},
        {"held", std::nullopt, 1, 1, "old", old_values, false},
        {"under a prompt", "Choose a target", 1, 0, "old", old_values, false},
    };
    for (const Case& c : cases) {
        // The costs flag starts off, so finding it on proves that set_prompt got past its guard.
        game::StatusBar bar{"old", old_values, false, c.prompt_before, std::nullopt};
        // Gold, lumber, oil and mana are all different numbers, so a value put into the wrong
        // place is noticed.
        messages::set_prompt(bar, "Footman", c.kind, PromptCost{600, 50, 25}, 70, c.hold);
        EXPECT_EQ(bar.text, c.text) << c.what;
        EXPECT_EQ(bar.values, c.values) << c.what;
        EXPECT_EQ(bar.costs, c.costs) << c.what;
    }

    struct Take {
        const char* what;
        std::optional<std::string> before, taken;
        std::string text;
        bool costs;
    };
    // In the cases that change nothing, the text "old" and the raised flag must both survive, even
    // though the text differs from the prompt being held.
    const Take takes[] = {
        {"a new prompt", std::nullopt, "Choose a target", "Choose a target", false},
        {"the same prompt", "Choose a target", "Choose a target", "old", true},
        {"another prompt", "Choose a target", "Build where?", "Build where?", false},
        {"the prompt ends", "Choose a target", std::nullopt, "", false},
        {"no prompt, none taken", std::nullopt, std::nullopt, "old", true},
    };
    for (const Take& t : takes) {
        // The flag starts on here, the reverse of the first table, because take_prompt is expected
        // to drop it.
        game::StatusBar bar{"old", old_values, true, t.before, std::nullopt};
        messages::take_prompt(bar, t.taken);
        EXPECT_EQ(bar.text, t.text) << t.what;
        EXPECT_EQ(bar.prompt, t.taken) << t.what;
        EXPECT_EQ(bar.costs, t.costs) << t.what;
        // A change of prompt clears only the flag; the numbers behind it stay.
        EXPECT_EQ(bar.values, old_values) << t.what;
    }
}

// At zoom 1 the half extents are 224 and 160. A centre of 1000, 1000 puts the left edge at 776 and
// the top at 840, or 24.25 and 26.25 tiles; rounding to 24 and 26 gives 992 on both axes.
TEST(ClampCentre, KeepsTheViewInsideTheMapOnTileEdges) {
    // A map area of 448 × 320 frame pixels, a frame shown: 14 × 10 tiles at zoom 1.
    const auto shown = [](float x, float y, float zoom) {
        game::MapView v;
        v.state = game::kMapAreaKnown;
        v.drawn = true;
        v.area_w = 448, v.area_h = 320;
        // The zoom multiplies the area to give map pixels: at 2 the view spans 896 of them across,
        // at 0.5 only 224. The half extents at 0.5 are 112 and 80, and both axes then come to
        // 1008.
        v.centre_x = x, v.centre_y = y, v.zoom = zoom;
        return v;
    };
    // The area and the drawn flag are left as made, so the half extents are 0. The centre itself
    // is rounded: 1000 is 31.25 tiles and goes to 992, and 17 is just over half a tile and goes to
    // 32.
    game::MapView unknown;
    unknown.centre_x = 1000, unknown.centre_y = 17;
    // The two axes often take different branches in one case, such as centring across and rounding
    // down the map, which shows that they are handled separately. In the halves case, 24.5 and
    // 10.5 tiles must become 25 and 11; rounding halves to even would give 24 and 10.
    const struct {
        const char* name;
        game::MapView view;
        std::array<float, 2> map;
        std::array<float, 2> centre;
    } cases[] = {
        {"a map narrower than the view is centred", shown(50, 900, 1), {320, 2048}, {160, 896}},
        {"one exactly as wide too", shown(300, 900, 1), {448, 2048}, {224, 896}},
        {"as wide at zoom 2", shown(300, 900, 2), {896, 2048}, {448, 896}},
        {"the left edge goes to the nearest tile", shown(1000, 1000, 1), {2048, 2048}, {992, 992}},
        {"halves away from zero",
         shown(224 + 24.5f * 32, 160 + 10.5f * 32, 1),
         {2048, 2048},
         {224 + 25 * 32, 160 + 11 * 32}},
        {"held inside at the start", shown(100, -40, 1), {2048, 2048}, {224, 160}},
        {"and at the end", shown(2000, 5000, 1), {2048, 2048}, {1824, 1888}},
        {"magnified", shown(1000, 1000, 0.5f), {2048, 2048}, {1008, 1008}},
        {"a centre that is no number goes to the start",
         shown(std::numeric_limits<float>::quiet_NaN(), 1000, 1),
         {2048, 2048},
         {224, 992}},
        {"before a frame is shown the view counts as a point", unknown, {2048, 2048}, {992, 32}},
    };
    for (const auto& c : cases) {
        // The table is const and the clamp writes into the view, so it gets a copy.
        game::MapView v = c.view;
        view::clamp_centre(v, c.map[0], c.map[1]);
        // Exact comparison works because the expected centres are whole numbers that a float holds
        // exactly. A NaN left in the result would fail, as it equals nothing.
        EXPECT_EQ((std::array<float, 2>{v.centre_x, v.centre_y}), c.centre) << c.name;
    }
}

}  // namespace
}  // namespace kh
