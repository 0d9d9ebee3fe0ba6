/*
 * Drives the menu list frame by frame without a window: a fixture holds the list and its
 * resources, and the tests feed in pointer positions and keys. One group of checks follows the
 * choice, the focus and the hover through sequences of frames. Others watch the picture version to
 * see when a redraw happens, or read single pixels of the result. State left by one frame is the
 * starting point of the next, so the order of frames in a sequence matters.
 */
#include "client/frontend/menu_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/frontend/menuscreen.h"
#include "client/frontend/pictures.h"
#include "client/frontend/test_files.h"
#include "testkit/art_files.h"
#include "testkit/frontend_art.h"
#include "testkit/palette.h"
#include "testkit/png.h"

namespace kh::frontend {
namespace {

using sdl::InputKey;
using sdl::KeyKind;

// A main menu: two buttons around a disabled one, a link, and a fifth button.
std::vector<MenuItem> main_menu_items() {
    // The tests refer to these by index: 0 and 2 are enabled buttons, 1 is disabled, 3 is the link
    // and 4 is the last button. The digit keys are one higher, so digit 5 means index 4.
    return {
        {"Single Player", 208, 200, 224, 28, 's', true, false},
        {"Multi Player", 208, 240, 224, 28, 'm', false, false},
        {"Exit Program", 208, 280, 224, 28, 'x', true, false},
        {"Settings (F2)", 420, 440, 200, 20, kNoHotKey, true, true},
        {"Show Credits", 208, 320, 224, 28, 'c', true, false},
    };
}

struct Fixture {
    core::ResourceCache resources = core::ResourceCache::create();
    MenuList list;

    explicit Fixture(std::vector<MenuItem> items) {
        resources.fonts[core::kMenuFont] = testkit::game_like_font();
        list.items = std::move(items);
        // Four bytes per pixel, all zero, so a pixel that nothing was drawn on can be told from a
        // drawn one.
        list.background = {std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480};
        list.palette = testkit::distinct_palette();
        // The list needs the id of a stored picture before its first step, because the redraw puts
        // its result under that id.
        list.picture = resources.pictures.add(list.background);
    }
};

// One frame of input; the pointer in picture pixels.
struct Frame {
    std::optional<std::array<float, 2>> pointer{};
    bool down = false;
    bool up = false;
    std::vector<InputKey> keys{};
    std::vector<InputKey> held{};
    std::uint8_t direction = kNoDirection;
    bool confirm = false;
    // What the frame gives and leaves.
    MenuChoice choice{};
    // A frame that leaves these out expects the focus on item 0 and nothing hovered.
    std::size_t focus = 0;
    std::optional<std::size_t> hover{};
};

const InputKey kTab = InputKey::of(KeyKind::Tab);
const InputKey kShift = InputKey::of(KeyKind::LeftShift);
const InputKey kReturn = InputKey::of(KeyKind::Return);
// Inside the first button, which covers x 208 to 431 and y 200 to 227.
constexpr std::array<float, 2> kOnFirst = {300, 210};
// Inside the disabled button, whose rows start at 240.
constexpr std::array<float, 2> kOnDisabled = {300, 250};
constexpr std::array<float, 2> kOffEverything = {10, 10};
// When nothing is chosen the index is the number of items, here 5.
constexpr MenuChoice kNothing{false, 5};

MenuChoice chose(std::size_t i) { return {true, i}; }

TEST(MenuListStep, FramesOfPointerAndKeys) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    };
    const std::vector<Case> cases = {
        {"a click chooses the item under the pointer",
         {{.pointer = kOnFirst, .down = true, .choice = kNothing, .focus = 0, .hover = 0},
          {.pointer = kOnFirst, .up = true, .choice = chose(0), .focus = 0, .hover = 0}}},
        {"a disabled item is never hovered, clicked, focused or chosen by digit or hot key",
         {{.pointer = kOnDisabled, .down = true, .choice = kNothing},
          {.pointer = kOnDisabled, .up = true, .choice = kNothing},
          {.keys = {InputKey::digit(2)}, .choice = kNothing},
          {.keys = {InputKey::letter('M')}, .choice = kNothing},
          {.direction = kDirectionDown, .choice = kNothing, .focus = 2}}},
        {"Tab skips the disabled item and the link; Shift+Tab goes back and wraps",
         {{.keys = {kTab}, .choice = kNothing, .focus = 2},
          {.keys = {kTab}, .choice = kNothing, .focus = 4},
          {.keys = {kTab}, .choice = kNothing, .focus = 0},
          {.keys = {kTab}, .held = {kShift}, .choice = kNothing, .focus = 4}}},
        {"Down lands on the link; Return chooses it only with confirm",
         {{.direction = kDirectionDown, .choice = kNothing, .focus = 2},
          {.direction = kDirectionDown, .choice = kNothing, .focus = 3},
          {.keys = {kReturn}, .choice = kNothing, .focus = 3},
          {.keys = {kReturn}, .confirm = true, .choice = chose(3), .focus = 3},
          {.direction = kDirectionUp, .choice = kNothing, .focus = 2}}},
        {"Return chooses the focused button; keypad Enter too",
         {{.keys = {kReturn}, .choice = chose(0)},
          {.keys = {InputKey::of(KeyKind::KeypadEnter)}, .choice = chose(0)}}},
        {"the lowest digit pressed wins; a digit past the items does nothing",
         {{.keys = {InputKey::digit(5), InputKey::digit(3)}, .choice = chose(2)},
          {.keys = {InputKey::digit(5)}, .choice = chose(4)},
          {.keys = {InputKey::digit(4)}, .choice = kNothing},  // the link
          {.keys = {InputKey::digit(6)}, .choice = kNothing}}},
        {"hot key x is matched by the X key",
         {{.keys = {InputKey::letter('X')}, .choice = chose(2)}}},
        {"press, move off, release: nothing",
         {{.pointer = kOnFirst, .down = true, .choice = kNothing, .hover = 0},
          {.pointer = kOffEverything, .choice = kNothing},
          {.pointer = kOffEverything, .up = true, .choice = kNothing},
          {.pointer = kOnFirst, .choice = kNothing, .hover = 0}}},
        {"a press on the link takes no focus",
         {{.pointer = std::array<float, 2>{600, 445}, .down = true, .choice = kNothing, .hover = 3},
          {.pointer = std::array<float, 2>{600, 445}, .up = true, .choice = chose(3), .hover = 3}}},
    };
    for (const Case& c : cases) {
        // A new fixture per case puts the focus back to 0 and clears the remembered press; the
        // frames within a case share it.
        Fixture f(main_menu_items());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& frame = c.frames[i];
            // The values follow the field order of MenuListInput: pointer, pressed, released, keys
            // pressed, keys held, direction, confirm.
            const MenuChoice choice =
                menu_list_step(f.list, f.resources, f.resources.pictures,
                               {frame.pointer, frame.down, frame.up, frame.keys, frame.held,
                                frame.direction, frame.confirm});
            EXPECT_EQ(choice, frame.choice) << c.name << ", frame " << i;
            EXPECT_EQ(f.list.focus, frame.focus) << c.name << ", frame " << i;
            EXPECT_EQ(f.list.hover, frame.hover) << c.name << ", frame " << i;
        }
    }
}

TEST(MenuListStep, FocusWithOneOrNoSelectableItem) {
    // With a single button Tab wraps round to the same item.
    Fixture one({{"Only", 0, 0, 100, 20, kNoHotKey, true, false}});
    // The input holds a span into this temporary vector, which lives until the end of the
    // statement and so through the call.
    menu_list_step(one.list, one.resources, one.resources.pictures, {.pressed = std::vector{kTab}});
    EXPECT_EQ(one.list.focus, 0u);
    Fixture none({{"Off", 0, 0, 100, 20, kNoHotKey, false, false},
                  {"Link", 0, 40, 100, 20, kNoHotKey, true, true}});
    // Puts the focus on the link, which Tab does not accept; the disabled button is refused as
    // well.
    none.list.focus = 1;
    menu_list_step(none.list, none.resources, none.resources.pictures,
                   {.pressed = std::vector{kTab}});
    EXPECT_EQ(none.list.focus, 1u) << "no selectable item: the focus stays";
    Fixture empty({});
    // Combines Tab, Return and a digit with a direction on an empty list, where moving the focus
    // or indexing an item would go out of bounds.
    const std::vector keys = {kTab, kReturn, InputKey::digit(1)};
    EXPECT_EQ(menu_list_step(empty.list, empty.resources, empty.resources.pictures,
                             {.pressed = keys, .direction = 0}),
              (MenuChoice{false, 0}));
}

TEST(MenuListStep, RedrawsOnlyWhenTheLookChanges) {
    Fixture f(main_menu_items());
    // Runs one frame and tells whether a picture was stored, judged by the table's version number
    // before and after.
    const auto step = [&](MenuListInput input) {
        const std::uint64_t before = f.resources.pictures.picture_version();
        menu_list_step(f.list, f.resources, f.resources.pictures, input);
        return f.resources.pictures.picture_version() != before;
    };
    // Nothing has been drawn yet, so even an input without events differs from the remembered
    // look.
    EXPECT_TRUE(step({})) << "the first frame draws";
    EXPECT_FALSE(step({})) << "nothing changed";
    EXPECT_FALSE(step({.pointer = kOffEverything})) << "a pointer over nothing changes nothing";
    EXPECT_TRUE(step({.pointer = kOnFirst})) << "hover";
    // The pointer moved by ten pixels, but the look records the item and not the position.
    EXPECT_FALSE(step({.pointer = std::array<float, 2>{310, 215}})) << "still the same item";
    // The focus is already on this item, so the pressed look is the only change.
    EXPECT_TRUE(step({.pointer = kOnFirst, .left_pressed = true})) << "the pressed look";
    // The press is still remembered here, but the item is no longer hovered, so both the hover and
    // the pressed look disappear.
    EXPECT_TRUE(step({.pointer = kOffEverything})) << "off the item: the look goes";
    // Down moves the focus from 0 to 2, past the disabled item.
    EXPECT_TRUE(step({.pointer = kOffEverything, .direction = kDirectionDown})) << "focus";
}

TEST(MenuListStep, DrawsButtonsLinkAndNotice) {
    Fixture f(main_menu_items());
    f.list.notice = "";
    // The pointer rests on the link and no key is pressed, so the link is highlighted while the
    // focus stays on the first button.
    menu_list_step(f.list, f.resources, f.resources.pictures,
                   {.pointer = std::array<float, 2>{600, 445}});
    const RgbaPicture& p = *f.resources.pictures.peek(f.list.picture);
    EXPECT_EQ(testkit::entry_at(p, 208, 200), menuscreen::kFocusOutline) << "the focused button";
    EXPECT_EQ(testkit::entry_at(p, 210, 242), menuscreen::kDisabledFace) << "disabled, drawn";
    EXPECT_EQ(testkit::entry_at(p, 208, 280), menuscreen::kOutline);
    // The hovered link's last glyph, ")" 8 wide with an advance of 9, ends at x 610, in the
    // highlighted ramp (glyph value 1 is entry 200), from row 440 + 12.
    EXPECT_EQ(testkit::entry_at(p, 610, 452), 200);
    // One column to the right of the glyph and one row above it the background must be untouched,
    // which fixes both the right edge and the top row.
    EXPECT_EQ(testkit::entry_at(p, 611, 452), 0);
    EXPECT_EQ(testkit::entry_at(p, 610, 451), 0);
}

// Draws the menu over the title art with a font parsed from the test files and saves the picture
// for viewing. The assertions cover the focus and the saving, not the pixels.
TEST(MenuListStep, PictureOfTheMainMenu) {
    auto files = std::make_shared<testing::MemoryFiles>();
    for (auto& [name, bytes] : testkit::frontend_art_files()) files->add(name, std::move(bytes));
    install::GameData data = testing::game_data(files);
    const TitleMenuArt art = title_menu_art(data);
    Fixture f(main_menu_items());
    // Replaces the fixture's font by one read through the game data; the dereferences assume that
    // the reading and the parsing succeed.
    f.resources.fonts[core::kMenuFont] = *font::Font::parse(*data.read("Art\\font12x.fnt"));
    f.list.background = art.picture;
    f.list.palette = art.palette;
    f.list.notice = "A new version is ready";
    // One frame puts the hover on item 0 and the focus on item 2, so the picture shows a hovered,
    // a focused, a disabled and a plain button together with the link and the notice.
    menu_list_step(f.list, f.resources, f.resources.pictures,
                   {.pointer = kOnFirst, .direction = kDirectionDown});
    EXPECT_EQ(f.list.focus, 2u);
    ASSERT_TRUE(
        testkit::save_picture("menu_list_main_menu", *f.resources.pictures.peek(f.list.picture)));
}

}  // namespace
}  // namespace kh::frontend
