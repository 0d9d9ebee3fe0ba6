// The screenshot key's name search and request, and the menu keys.
#include "client/frontend/game_helpers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/core/screen.h"
#include "client/core/screenshot.h"
#include "client/core/test_core.h"

namespace kh {
namespace {

using input::InputKey;
using input::KeyKind;

// A storage whose user folder holds the given names.
class UserFiles : public core::testing::FakeStorage {
  public:
    std::set<std::string, std::less<>> taken;
    bool user_file_exists(std::string_view name) const override { return taken.contains(name); }
};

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
        for (int n = 0; n <= c.taken; ++n) storage->taken.insert(screenshot::name_of(n));
        core::testing::CoreInputs inputs;
        inputs.storage = storage;
        auto core = core::testing::make_core(std::move(inputs));
        core->current_screen = core::Screen::Game;
        if (c.hud) core->hud.emplace();
        core->display.emplace();
        core->display->palette[5] = 77;
        core->picture_width = 864;
        core->input.pressed = {c.key};
        gamemenu::screenshot_key(*core);
        EXPECT_FALSE(core->screenshot) << c.what << ": the request waits for the drain";
        core::drain_deferred(*core);
        ASSERT_EQ(core->screenshot.has_value(), c.name.has_value()) << c.what;
        if (!c.name) continue;
        EXPECT_EQ(core->screenshot->name, *c.name) << c.what;
        EXPECT_EQ(core->screenshot->width, 864u) << c.what;
        EXPECT_EQ(core->screenshot->height, 480u) << c.what;
        EXPECT_EQ(core->screenshot->palette[5], 77) << c.what;
    }
}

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
    for (const Case& c : cases) EXPECT_EQ(frontend::menu_key(c.pressed), c.key) << c.what;
}

}  // namespace
}  // namespace kh
