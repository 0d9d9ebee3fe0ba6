#include "client/frontend/menuscreen.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "client/core/text_layout.h"
#include "client/frontend/customsetup.h"
#include "testkit/art_files.h"
#include "testkit/palette.h"

namespace kh::menuscreen {
namespace {

RgbaPicture blank() { return {std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480}; }

TEST(CycleFocus, StepsAndWrapsOverTheOrder) {
    const std::vector<int> order = {3, 5, 7};
    struct Case {
        const char* name;
        std::vector<int> order;
        int current;
        bool backwards;
        int next;
    };
    const Case cases[] = {
        {"forward", order, 3, false, 5},
        {"forward wraps", order, 7, false, 3},
        {"backward", order, 5, true, 3},
        {"backward wraps", order, 3, true, 7},
        {"not in the order goes to the first", order, 4, false, 3},
        {"not in the order goes to the last backwards", order, 4, true, 7},
        {"an empty order keeps the focus", {}, 4, false, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cycle_focus<int>(c.order, c.current, c.backwards), c.next) << c.name;
}

TEST(ChoiceList, OpensBelowItsBoxWhenItFitsElseAbove) {
    EXPECT_EQ(customsetup::choice_list_top({100, 274, 224, 24}, 8), 298);  // 298 + 162 < 479
    EXPECT_EQ(customsetup::choice_list_top({100, 324, 224, 24}, 8), 324 - 162);
    EXPECT_EQ(customsetup::choice_list_top({100, 100, 224, 24}, 30), 0);  // never above 0
}

TEST(MenuWidgets, OutlinesPicturesAndTheArrow) {
    const font::Font font = testkit::game_like_font();
    const auto palette = testkit::distinct_palette();
    const std::vector<std::uint8_t> art(224 * 28, 17);  // every pixel entry 17
    std::vector<std::optional<ButtonPicture>> buttons(18);
    buttons[17] = ButtonPicture{art, 224, 28};
    const MenuSkin skin{font, palette, buttons};

    RgbaPicture p = blank();
    draw_menu_button(p, skin, {10, 10, 200, 28}, "Go", std::nullopt,
                     {.focused = true, .is_default = true});
    EXPECT_EQ(testkit::entry_at(p, 10, 10), kFocusOutline) << "focus wins over the default outline";
    EXPECT_EQ(testkit::entry_at(p, 11, 11), kInnerOutline);
    EXPECT_EQ(testkit::entry_at(p, 12, 12), kHighlight);

    draw_menu_button(p, skin, {10, 50, 224, 28}, "Go", std::nullopt, {.pressed = true});
    EXPECT_EQ(testkit::entry_at(p, 12, 52), 17) << "the pressed picture of a 224 x 28 button";
    draw_menu_button(p, skin, {10, 90, 224, 28}, "Go", std::nullopt, {.enabled = false});
    EXPECT_EQ(testkit::entry_at(p, 12, 92), kDisabledFace)
        << "picture 15 is missing: the drawn face";

    draw_choice_box(p, skin, {300, 10, 100, 24}, "Off", {});
    EXPECT_EQ(testkit::entry_at(p, 300, 10), kOutline);
    EXPECT_EQ(testkit::entry_at(p, 400 - 11, 10 + 12 - 2), kArrow);
    EXPECT_EQ(testkit::entry_at(p, 400 - 8, 10 + 12 + 1), kArrow);
    EXPECT_EQ(testkit::entry_at(p, 400 - 9, 10 + 12 + 1), kFill);
}

TEST(MenuWidgets, TheHotKeyLetterIsLitOnlyOnAnEnabledButtonNotHovered) {
    const font::Font font = testkit::game_like_font();
    const auto palette = testkit::distinct_palette();
    const MenuSkin skin{font, palette};
    const Rect rect{0, 0, 200, 28};
    const std::string_view caption = "Select Scenario";
    const auto width = static_cast<std::int32_t>(hud::caption_width(font, caption));
    const std::int32_t x = (200 + 1) / 2 - width / 2 + 1;  // the caption's left
    const std::int32_t y = (28 + 1) / 2 - font.height / 2 + 1;
    const std::int32_t second = x + static_cast<std::int32_t>(font.glyph_advance('S'));
    struct Case {
        const char* name;
        ButtonState state;
        std::uint8_t first, second;
    };
    const Case cases[] = {
        {"enabled: the E is lit", {}, 200, 246},
        {"hovered: all lit, no mark", {.hovered = true}, 246, 246},
        {"disabled: no mark", {.enabled = false}, 108, 108},
    };
    for (const Case& c : cases) {
        RgbaPicture p = blank();
        draw_menu_button(p, skin, rect, caption, 'e', c.state);
        EXPECT_EQ(testkit::entry_at(p, x, y), c.first) << c.name;
        EXPECT_EQ(testkit::entry_at(p, second, y), c.second) << c.name;
    }
}

}  // namespace
}  // namespace kh::menuscreen
