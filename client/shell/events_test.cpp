// Scancodes to keys over the whole table, and events applied to the input record.
#include <gtest/gtest.h>

#include <cmath>

#include "base/fnv.h"
#include "client/shell/events.h"

namespace kh::sdl {
namespace {

using input::KeyRecord;

// The events in these tests use scancodes of the table, so this name never reaches a key; it only
// fills the parameter.
std::string no_name(std::uint32_t) { return "unused"; }

// Checks each expected scancode, then counts what the table holds, so both a wrong row and a
// surplus one make the test fail.
TEST(KeyTable, EveryRow) {
    struct Row {
        // Both ends are included, and a single key has first equal to last.
        std::uint32_t first, last;
        KeyKind kind;
        int payload;  // of the first scancode, rising with it; -1: none
    };
    const Row rows[] = {
        {30, 38, KeyKind::Digit, 1},         {39, 39, KeyKind::Digit, 0},
        {89, 97, KeyKind::KeypadDigit, 1},   {98, 98, KeyKind::KeypadDigit, 0},
        {87, 87, KeyKind::KeypadPlus, -1},   {86, 86, KeyKind::KeypadMinus, -1},
        {88, 88, KeyKind::KeypadEnter, -1},  {58, 69, KeyKind::Function, 1},
        {104, 106, KeyKind::Function, 13},   {82, 82, KeyKind::Up, -1},
        {81, 81, KeyKind::Down, -1},         {80, 80, KeyKind::Left, -1},
        {79, 79, KeyKind::Right, -1},        {74, 74, KeyKind::Home, -1},
        {77, 77, KeyKind::End, -1},          {75, 75, KeyKind::PageUp, -1},
        {78, 78, KeyKind::PageDown, -1},     {40, 40, KeyKind::Return, -1},
        {41, 41, KeyKind::Escape, -1},       {270, 270, KeyKind::Escape, -1},
        {42, 42, KeyKind::Backspace, -1},    {43, 43, KeyKind::Tab, -1},
        {44, 44, KeyKind::Space, -1},        {45, 45, KeyKind::Minus, -1},
        {46, 46, KeyKind::Equals, -1},       {70, 70, KeyKind::PrintScreen, -1},
        {57, 57, KeyKind::CapsLock, -1},     {225, 225, KeyKind::LeftShift, -1},
        {229, 229, KeyKind::RightShift, -1}, {224, 224, KeyKind::LeftCtrl, -1},
        {228, 228, KeyKind::RightCtrl, -1},  {226, 226, KeyKind::LeftAlt, -1},
        {230, 230, KeyKind::RightAlt, -1},   {227, 227, KeyKind::LeftGui, -1},
        {231, 231, KeyKind::RightGui, -1},
    };
    // Starts with the 26 letters, and the loop over the rows adds one for each scancode, which
    // makes 90 in all.
    int in_table = 26;
    for (std::uint32_t s = 4; s <= 29; ++s)
        EXPECT_EQ(table_key(s), InputKey::letter(static_cast<char>('A' + s - 4))) << s;
    for (const Row& row : rows) {
        for (std::uint32_t s = row.first; s <= row.last; ++s, ++in_table) {
            // For the row from 104, scancode 106 expects 13 + 2 = 15. Rows marked -1 expect
            // payload 0.
            auto payload = row.payload < 0 ? 0 : row.payload + int(s - row.first);
            EXPECT_EQ(table_key(s), (InputKey{row.kind, std::uint8_t(payload), 0})) << s;
        }
    }
    // Nothing else is in the table.
    int found = 0;
    // The bound lies well above 270, the highest scancode in the table.
    for (std::uint32_t s = 0; s < 600; ++s) found += table_key(s).has_value();
    EXPECT_EQ(found, in_table);
}

TEST(KeyTable, OtherCodes) {
    // Only scancode 100 is given a name; 500 stands for a key the system cannot name.
    auto names = [](std::uint32_t s) { return s == 100 ? std::string("NonUSBackslash") : ""; };
    EXPECT_EQ(key_for_scancode(0, names), (InputKey{KeyKind::Other, 0, 0}));
    // Spells the formula out again, so a change of hash or modulus in other_key shows up here.
    std::uint32_t code = fnv::fnv1a64("NonUSBackslash") % 4294967295u + 1;
    EXPECT_EQ(key_for_scancode(100, names), (InputKey{KeyKind::Other, 0, code}));
    // An unnamed key still gets a code that is not the on-screen keyboard's 0.
    EXPECT_NE(key_for_scancode(500, names).code, 0u);
    EXPECT_EQ(other_key("").code, fnv::kOffsetBasis % 4294967295u + 1);
    // The table is asked before the names, so a letter does not turn into an Other key.
    EXPECT_EQ(key_for_scancode(4, names), InputKey::letter('A'));
}

TEST(Buttons, Mapping) {
    EXPECT_EQ(button_for(1), (input::Button{0, 0}));
    EXPECT_EQ(button_for(2), (input::Button{2, 0}));
    EXPECT_EQ(button_for(3), (input::Button{1, 0}));
    EXPECT_EQ(button_for(4), (input::Button{3, 0}));
    EXPECT_EQ(button_for(5), (input::Button{3, 1}));
    EXPECT_EQ(button_for(9), (input::Button{3, 5}));
    // Button 0 lands on the same pair as button 4 and does not wrap round to a huge index.
    EXPECT_EQ(button_for(0), (input::Button{3, 0}));
    // Exact comparison works because the clamp returns the bound itself.
    EXPECT_EQ(axis_value(-32768), -1.0f);
    EXPECT_EQ(axis_value(32767), 1.0f);
    EXPECT_EQ(axis_value(0), 0.0f);
}

// Runs whole frames against one applier and one input record. Both live as long as the object, so
// a second run sees the keys and the modifier state left by the first.
struct Applied {
    input::Input input;
    FrameEvents frame;
    EventApplier applier;

    // The default frame has emulation and touch keyboard text off and a window of size 0, so tests
    // of touches must pass a size.
    void run(std::initializer_list<ShellEvent> events, EventApplier::Frame f = {}) {
        applier.begin_frame(f);
        for (const ShellEvent& e : events) applier.apply(e, input, no_name);
        // Needed before any check on keys, because the last key record is still pending until
        // then.
        frame = applier.end_frame(input);
    }
    // Rebuilds KeyRecord values from the input's key events, so that tests can compare them with a
    // plain list.
    std::vector<KeyRecord> keys() const {
        std::vector<KeyRecord> out;
        for (const input::KeyEvent& e : input.key_events_next)
            out.push_back({e.text, e.key, e.down});
        return out;
    }
};

TEST(Apply, TextJoinsThePendingKeyDown) {
    Applied a;
    // Two texts join the first key-down. The second key-down starts a record of its own, and the
    // last text follows a key-up, so nothing takes it.
    a.run({event::Key{4, true}, event::Text{"a"}, event::Text{"\xEF\xBF\xBD"}, event::Key{4, true},
           event::Text{"a"}, event::Key{4, false}, event::Text{"lost"}});
    EXPECT_EQ(a.keys(), (std::vector<KeyRecord>{{"a\xEF\xBF\xBD", InputKey::letter('A'), true},
                                                {"a", InputKey::letter('A'), true},
                                                {std::nullopt, InputKey::letter('A'), false}}));
    // Two presses and one release; the dropped text leaves no raw entry.
    EXPECT_EQ(a.input.raw.size(), 3u);
}

TEST(Apply, TouchKeyboardText) {
    Applied a;
    a.run({event::Text{"é"}});
    EXPECT_TRUE(a.keys().empty());  // not allowed this frame: dropped
    // The same event in a frame that allows it gives a press with the text and a release without.
    a.run({event::Text{"é"}}, {.touch_keyboard_text = true});
    InputKey other0{KeyKind::Other, 0, 0};
    EXPECT_EQ(a.keys(),
              (std::vector<KeyRecord>{{"é", other0, true}, {std::nullopt, other0, false}}));
}

TEST(Apply, PointerTouchAndPad) {
    Applied a;
    // Emulation is off in this frame, so the mouse button and the motion take their ordinary
    // paths. Each kind with a check is also sent a value that must be dropped or limited.
    a.run({event::MouseButton{1, 2, 9, true}, event::Wheel{-1.5f}, event::Wheel{NAN},
           event::MouseMotion{1, 2, 3, 4}, event::MouseMotion{0.5f, 0.5f, 0, 0},
           event::Touch{7, 0.5f, 0.25f, 2}, event::Touch{7, NAN, 0.25f, 1}, event::PadAdded{3},
           event::PadButton{3, 20, true}, event::PadAxis{3, 5, -32768}, event::PadAxis{3, 6, 100},
           event::PadRemoved{3}, event::DropFile{"/a/b.pud"}, event::ScreenKeyboard{false},
           event::Quit{}, event::Ignored{}},
          {.window_w_points = 640, .window_h_points = 480});
    // Only the button and the finite wheel step land here; touches, pad events and paths are
    // checked in their own lists below.
    EXPECT_EQ(a.input.raw.size(), 2u);
    EXPECT_EQ(std::get<input::ButtonEntry>(a.input.raw[0]), (input::ButtonEntry{{3, 5}, true}));
    EXPECT_EQ(std::get<input::WheelEntry>(a.input.raw[1]), (input::WheelEntry{-1.5f, 1}));
    // 1 + 0.5 across and 2 + 0.5 down, summed over both motions.
    EXPECT_EQ(a.frame.xrel, 1.5f);
    EXPECT_EQ(a.frame.yrel, 2.5f);
    // 0.5 of 640 is 320 and 0.25 of 480 is 120; the touch with NaN is gone.
    EXPECT_EQ(a.input.fingers, (std::vector<input::FingerEvent>{{7, 320, 120, 2}}));
    // Button 20 arrives as 15, axis 6 is missing and -32768 became -1.
    EXPECT_EQ(a.input.pads,
              (std::vector<input::PadEvent>{
                  {0, 0, 0, 3, 0}, {2, 15, 1, 3, 0}, {3, 5, 0, 3, -1.0f}, {1, 0, 0, 3, 0}}));
    EXPECT_EQ(a.input.paths, (std::vector<input::PathEntry>{{0, "/a/b.pud"}}));
    // An empty optional does not equal false, so this also proves that the event was recorded.
    EXPECT_EQ(a.frame.screen_keyboard, false);
    EXPECT_TRUE(a.frame.quit);
}

TEST(Apply, TouchEmulationTakesTheLeftButtonAndAlt) {
    Applied a;
    EventApplier::Frame f{.emulation_drives_pointer = true};
    // Press, drag and release with Alt and Shift down, then a motion with nothing held and a right
    // press.
    a.run({event::Key{226, true}, event::Key{225, true}, event::MouseButton{10, 20, 1, true},
           event::MouseMotion{1, 1, 11, 21}, event::MouseButton{12, 22, 1, false},
           event::MouseMotion{1, 1, 13, 23}, event::MouseButton{0, 0, 3, true}},
          f);
    // The motion after the release adds no entry. Alt shows as true although its key record is
    // held back, because the flag is set before that.
    EXPECT_EQ(a.input.emulated,
              (std::vector<input::EmulatedPointer>{{10, 20, 0, true, true, false},
                                                   {11, 21, 1, true, true, false},
                                                   {12, 22, 2, true, true, false}}));
    // Alt stopped at the shell; Shift and the right button went on.
    EXPECT_EQ(a.keys(),
              (std::vector<KeyRecord>{{std::nullopt, InputKey::of(KeyKind::LeftShift), true}}));
    // Emulation claims only button 1; the right button still arrives as (1, 0).
    EXPECT_EQ(std::get<input::ButtonEntry>(a.input.raw.back()), (input::ButtonEntry{{1, 0}, true}));
}

TEST(Apply, FocusLostFlushesThePendingKey) {
    Applied a;
    a.run({event::Key{41, true}, event::FocusLost{}});
    // Stops the test here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(a.input.raw.size(), 2u);
    // The key was still pending when focus was lost, and it must come first.
    EXPECT_TRUE(std::holds_alternative<input::KeyRecord>(a.input.raw[0]));
    EXPECT_TRUE(std::holds_alternative<input::FocusLost>(a.input.raw[1]));
}

}  // namespace
}  // namespace kh::sdl
