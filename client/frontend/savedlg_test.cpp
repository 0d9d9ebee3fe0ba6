/*
 * Drives the save and load dialog first as a plain value and then through the core. open() settles
 * focus and scroll, hit_areas() lists what can be clicked, input_step() changes the dialog in
 * place and returns an Event, and draw() paints it into a picture 640 pixels wide. Most tests
 * build a dialog with opened(), feed it inputs and compare fields, events or pixels. The last two
 * call open_list() on a test core and check the state it leaves there. Clicks and pixel checks
 * rely on the same layout numbers, so moving a button or row means changing several tests.
 */
#include "client/frontend/savedlg.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/core.h"
#include "client/core/test_core.h"
#include "client/frontend/screens.h"
#include "client/frontend/text_tables.h"
#include "client/host/storage.h"
#include "testkit/art_files.h"
#include "testkit/folders.h"
#include "testkit/frontend_art.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace kh::savedlg {
namespace {

using savefile::SaveListEntry;

// Stem and display name are the same text, so a test can expect one string for both. saved_at
// matters only where a test compares whole rows, because an event carries the complete entry.
SaveListEntry row(std::string stem, std::uint64_t saved_at = 0) {
    return {stem, stem + ".sav", stem, saved_at, 0};
}

// The number is padded to two digits, so rows(20) runs from save00 to save19 and a row's index can
// be read from its stem.
std::vector<SaveListEntry> rows(std::size_t n) {
    std::vector<SaveListEntry> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(row(fmt::format("save{:02}", i)));
    return out;
}

// Goes through open() instead of filling in focus and scroll by hand, so each test starts from the
// state the dialog itself derives. A field that a test sets on the result afterwards has not
// passed through open().
SaveDialog opened(std::vector<SaveListEntry> list, bool load,
                  std::optional<std::size_t> selected = std::nullopt, std::string name = {}) {
    SaveDialog d;
    d.rows = std::move(list);
    d.load = load;
    d.selected = selected;
    d.name = std::move(name);
    return open(std::move(d));
}

// Drops the rectangles and row indices, for checks that care only about which elements can be hit
// and in what order.
std::vector<Element> elements(const std::vector<HitArea>& areas) {
    std::vector<Element> out;
    for (const HitArea& a : areas) out.push_back(a.id.element);
    return out;
}

TEST(SaveDialogOpen, FocusAndScroll) {
    const SaveDialog empty = opened({}, true);
    EXPECT_EQ(elements(hit_areas(empty)), std::vector{Element::Cancel}) << "no rows, no Load";
    EXPECT_EQ(empty.focused, HitId{Element::Cancel});

    const SaveDialog late = opened(rows(20), true, 15);
    // Eight rows fit. Row 15 has to be the last visible one, so the list starts at 15 - 7 = 8.
    EXPECT_EQ(late.scroll, 8u);
    const std::vector<HitArea> areas = hit_areas(late);
    // Only the visible rows get an area, here 8 to 15, followed by Load and Cancel. The 12 rows
    // scrolled out of view have none.
    ASSERT_EQ(areas.size(), 8u + 2u);
    EXPECT_EQ(areas.front().id, (HitId{Element::Row, 8}));
    EXPECT_EQ(areas[7].id, (HitId{Element::Row, 15}));
    // The id carries the row's index in the whole list, while the rectangle depends on its place
    // on screen: row 15 sits in the eighth place, 22 * 7 = 154 below the first.
    EXPECT_EQ(areas[7].rect, (Rect{140, 96 + 22 * 7, 360, 22}));
    EXPECT_EQ(late.focused, HitId{Element::Load});

    // Row 3 is within the first eight, so opening leaves the list at its top instead of bringing
    // the selection to an edge.
    EXPECT_EQ(opened(rows(20), true, 3).scroll, 0u);
    EXPECT_EQ(opened(rows(5), true, 4).scroll, 0u) << "a short list never scrolls";
    EXPECT_EQ(opened(rows(3), false).focused, HitId{Element::Cancel}) << "no name: no Save";
    EXPECT_EQ(opened(rows(3), false, {}, "x").focused, HitId{Element::Save});
}

// Checks which buttons each mode offers and where. Rows are counted apart from the buttons, since
// they must vanish as soon as a question or message covers the list.
TEST(SaveDialogHitAreas, PerMode) {
    struct Case {
        const char* name;
        SaveDialog dialog;
        std::vector<std::pair<Element, std::int32_t>> buttons;  // with their x
    };
    // The mode is set after open(), which is enough here: hit_areas() is asked about the mode, and
    // the focus is not looked at.
    SaveDialog confirm = opened(rows(2), false, 0, "a");
    confirm.mode = modes::Confirm{kOverwrite, "a"};
    SaveDialog message = opened(rows(2), true, 0);
    show_failure(message, "a", 1);
    // Buttons are 112 wide and 124 apart, centred on x 320: three start at 140, 264 and 388, two
    // at 202 and 326, one at 264. An absent button keeps its slot empty, so Cancel in the save
    // dialog stays at 388 even when it is alone.
    const std::vector<Case> cases = {
        {"save, empty name, nothing selected", opened(rows(2), false), {{Element::Cancel, 388}}},
        {"save, a row selected",
         opened(rows(2), false, 1, "save01"),
         {{Element::Save, 140}, {Element::Delete, 264}, {Element::Cancel, 388}}},
        {"load, a row selected",
         opened(rows(2), true, 0),
         {{Element::Load, 202}, {Element::Cancel, 326}}},
        {"confirm", confirm, {{Element::Ok, 202}, {Element::ConfirmCancel, 326}}},
        {"message", message, {{Element::Ok, 264}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<Element, std::int32_t>> got;
        std::size_t row_areas = 0;
        for (const HitArea& a : hit_areas(c.dialog)) {
            if (a.id.element == Element::Row) {
                ++row_areas;
                continue;
            }
            EXPECT_EQ(a.rect.y, 340) << c.name;
            EXPECT_EQ(a.rect.w, 112u) << c.name;
            EXPECT_EQ(a.rect.h, 28u) << c.name;
            got.emplace_back(a.id.element, a.rect.x);
        }
        EXPECT_EQ(got, c.buttons) << c.name;
        // Each dialog has two rows, all of them visible, so normal mode must give exactly two row
        // areas and the other modes none.
        const bool normal = std::holds_alternative<modes::Normal>(c.dialog.mode);
        EXPECT_EQ(row_areas, normal ? 2u : 0u) << c.name << ": rows only in normal mode";
    }
}

// An empty search text returns the input unchanged; it would otherwise match at every position.
// The last case is the escaped apostrophe that the interface texts contain.
TEST(SaveDialogTexts, ReplaceAll) {
    EXPECT_EQ(replace_all("Replace %s with %s?", "%s", "old"), "Replace old with old?");
    EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba") << "non-overlapping, from the left";
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
    EXPECT_EQ(replace_all("It\\'s", "\\'", "'"), "It's");
}

// ---- Input -----------------------------------------------------------------------------------

sdl::ScreenInput typed(std::string text) {
    sdl::ScreenInput in;
    in.typed = std::move(text);
    return in;
}
// Takes a pointer to a member, so one helper can set whichever bool field of ScreenInput the test
// names.
sdl::ScreenInput key(bool sdl::ScreenInput::*which) {
    sdl::ScreenInput in;
    in.*which = true;
    return in;
}
constexpr auto kReturn = &sdl::ScreenInput::confirm;
constexpr auto kEscape = &sdl::ScreenInput::escape;
constexpr auto kUp = &sdl::ScreenInput::up;
constexpr auto kDown = &sdl::ScreenInput::down;
// A press and a release at the point in one frame, or only one of them.
sdl::ScreenInput pointer(float x, float y, bool down, bool up) {
    sdl::ScreenInput in;
    in.pointer_known = true;
    in.x = x;
    in.y = y;
    in.left_pressed = down;
    in.left_released = up;
    return in;
}
sdl::ScreenInput click(float x, float y) { return pointer(x, y, true, true); }
// Points inside the buttons: 150 is in Save (140 to 251), 270 in Delete (264 to 375), 210 in the
// question's OK (202 to 313), and y 350 is in the button line (340 to 367). A message's single OK
// starts at 264, so kOkX does not reach it.
constexpr float kSaveX = 150, kDeleteX = 270, kOkX = 210, kButtonsY = 350;
// Four pixels below the top edge of the k-th visible row. k equals the row's index only while the
// list is scrolled to the top.
float row_y(std::size_t k) { return 100.0f + 22.0f * static_cast<float>(k); }

// The event defaults to the empty one, so a step that names none asserts that the input produced
// nothing.
struct Step {
    sdl::ScreenInput input;
    Event event{};
};

// Each case replays its steps on one dialog, so state such as name, mode and focus carries over
// from step to step. The event is compared after every step, and the optional check looks at the
// final state.
TEST(SaveDialogInput, Scenarios) {
    // The list is full at this size: a name that matches no row is refused with a notice, while
    // replacing an existing save is still allowed.
    SaveDialog hundred = opened(rows(100), false);
    struct Case {
        const char* name;
        SaveDialog start;
        std::vector<Step> steps;
        std::function<void(const SaveDialog&)> check;
    };
    const std::vector<Case> cases = {
        {"typing My game puts the focus on the name field",
         opened({}, false),
         {{typed("My game")}},
         [](const SaveDialog& d) {
             EXPECT_EQ(d.name, "My game");
             EXPECT_EQ(d.focused, HitId{Element::NameField});
         }},
        {"a leading blank, a colon, a character outside ASCII and a 28th are refused",
         opened({}, false),
         {{typed(" a:b\xC3\xA9")}, {typed(std::string(30, 'x'))}},
         [](const SaveDialog& d) { EXPECT_EQ(d.name, "ab" + std::string(25, 'x')); }},
        {"a load dialog takes no typing and no Backspace",
         opened(rows(2), true, 0),
         {{typed("ab")}, {key(&sdl::ScreenInput::backspace)}},
         [](const SaveDialog& d) {
             EXPECT_EQ(d.name, "");
             EXPECT_EQ(d.selected, 0u);
             EXPECT_EQ(d.focused, HitId{Element::Load});
         }},
        {"Backspace removes the last character",
         opened({}, false),
         {{typed("ab")}, {key(&sdl::ScreenInput::backspace)}},
         [](const SaveDialog& d) { EXPECT_EQ(d.name, "a"); }},
        {"Down on an empty list does nothing",
         opened({}, false),
         {{key(kDown)}},
         [](const SaveDialog& d) {
             EXPECT_FALSE(d.selected);
             EXPECT_EQ(d.name, "");
         }},
        {"Up with nothing selected selects the last row and scrolls to it",
         opened(rows(20), false),
         {{key(kUp)}},
         [](const SaveDialog& d) {
             EXPECT_EQ(d.selected, 19u);
             EXPECT_EQ(d.scroll, 12u);
             EXPECT_EQ(d.name, "save19");
         }},
        {"Down then Up stays on the first row; the wheel scrolls within the list",
         opened(rows(20), true),
         {{key(kDown)}, {key(kUp)}, {[] {
              // Thirty steps are far more than the list can move, so the scroll stops at 20 - 8 =
              // 12. The selection stays on row 0 although that row is now out of view.
              sdl::ScreenInput in;
              in.wheel_steps = -30;
              return in;
          }()}},
         [](const SaveDialog& d) {
             EXPECT_EQ(d.selected, 0u);
             EXPECT_EQ(d.scroll, 12u);
         }},
        {"a name of blanks saves nothing",
         opened({}, false, {}, "   "),
         {{click(kSaveX, kButtonsY)}, {key(kReturn)}},
         [](const SaveDialog& d) { EXPECT_TRUE(std::holds_alternative<modes::Normal>(d.mode)); }},
        {"a new name saves without its trailing blanks",
         opened(rows(3), false, {}, "new  "),
         {{click(kSaveX, kButtonsY), events::Save{"new", "new"}}},
         nullptr},
        {"an existing name asks; Escape returns without an event",
         opened(rows(3), false, {}, "save01"),
         {{key(kReturn)}, {key(kEscape)}},
         [](const SaveDialog& d) {
             EXPECT_TRUE(std::holds_alternative<modes::Normal>(d.mode));
             EXPECT_EQ(d.focused, HitId{Element::Save}) << "back to the default button";
         }},
        {"MYGAME over mygame asks about mygame and saves as it",
         opened({row("mygame")}, false, {}, "MYGAME"),
         {{key(kReturn)}, {click(kOkX, kButtonsY), events::Save{"mygame", "MYGAME"}}},
         nullptr},
        {"100 saves: a new name gives the notice, OK closes it, overwriting still works",
         hundred,
         {{typed("fresh")},
          {key(kReturn)},
          {key(kReturn)},
          {key(kDown)},
          {key(kReturn)},
          {key(kReturn), events::Save{"save00", "save00"}}},
         [](const SaveDialog& d) { EXPECT_TRUE(std::holds_alternative<modes::Normal>(d.mode)); }},
        {"Return in a load dialog without a row gives Cancel",
         opened(rows(3), true),
         {{key(kReturn), events::Cancel{}}},
         nullptr},
        {"with the focus on the list Return runs Load, which needs a row",
         [] {
             // The focus is set after open(), which would put it on Cancel as long as no row is
             // selected. The first Return then gives nothing, Down selects save00, and the second
             // Return loads it.
             SaveDialog d = opened(rows(3), true);
             d.focused = HitId{Element::List};
             return d;
         }(),
         {{key(kReturn)}, {key(kDown)}, {key(kReturn), events::Load{row("save00")}}},
         nullptr},
        {"a click on a row selects it and copies its stem",
         opened(rows(3), false),
         {{click(200, row_y(2))}},
         [](const SaveDialog& d) {
             // The copied stem is what a later Save would use, so choosing a row and pressing Save
             // leads to replacing that file.
             EXPECT_EQ(d.selected, 2u);
             EXPECT_EQ(d.name, "save02");
         }},
        {"press on a row, release on a button: nothing",
         opened(rows(3), false, 0, "save00"),
         {{pointer(200, row_y(1), true, false)}, {pointer(kDeleteX, kButtonsY, false, true)}},
         [](const SaveDialog& d) {
             EXPECT_EQ(d.selected, 0u);
             EXPECT_TRUE(std::holds_alternative<modes::Normal>(d.mode));
             // The release clears the remembered press even when it lands elsewhere; a stale one
             // could pair with a later release.
             EXPECT_FALSE(d.pressed);
         }},
        {"Escape wins over a click",
         opened(rows(3), false, 0, "save00"),
         {{[] {
               // The click alone would open the delete question. With Escape in the same frame the
               // result is the Cancel event instead.
               sdl::ScreenInput in = click(kDeleteX, kButtonsY);
               in.escape = true;
               return in;
           }(),
           events::Cancel{}}},
         nullptr},
        {"Tab walks the buttons, the list and the name field",
         opened(rows(3), false, 0, "save00"),
         {{[] {
             sdl::ScreenInput in;
             in.tab = 1;  // backwards from Save wraps to the name field
             return in;
         }()}},
         [](const SaveDialog& d) { EXPECT_EQ(d.focused, HitId{Element::NameField}); }},
    };
    for (const Case& c : cases) {
        // Works on a copy, because the cases are const and input_step() changes the dialog it is
        // given.
        SaveDialog d = c.start;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(input_step(d, c.steps[i].input), c.steps[i].event)
                << c.name << ", step " << i;
        if (c.check) {
            // The checks are lambdas without access to the case, so the trace adds its name to
            // their failure messages.
            SCOPED_TRACE(c.name);
            c.check(d);
        }
    }
}

// The question remembers the stem and not a row index, so the list may be replaced while it is
// open. Confirming looks the stem up in the rows as they are then.
TEST(SaveDialogInput, DeleteConfirmedFindsTheRowByItsStemAfterAResort) {
    SaveDialog d = opened({row("a", 1), row("b", 2), row("c", 3)}, false);
    input_step(d, click(200, row_y(1)));
    ASSERT_EQ(d.name, "b");
    // Delete by itself gives no event; it only opens the question, with the focus on OK so that
    // Return confirms.
    EXPECT_EQ(input_step(d, click(kDeleteX, kButtonsY)), Event{});
    ASSERT_EQ(d.mode, Mode(modes::Confirm{kDelete, "b"}));
    EXPECT_EQ(d.focused, HitId{Element::Ok});
    d.rows = {row("c", 3), row("b", 2), row("a", 1)};  // listed again, newest first
    // The event holds the whole entry from the new list, with its saved_at of 2.
    EXPECT_EQ(input_step(d, key(kReturn)), Event(events::Delete{row("b", 2)}));
    // A row gone meanwhile: nothing to delete.
    d.mode = modes::Confirm{kDelete, "gone"};
    // Calls the confirming step directly. A stem that no row has must give the empty event, not
    // some neighbouring row.
    EXPECT_EQ(confirm_action(d), Event{});
}

// Follows one name from typing through a refused write to the message and back, using a real
// folder on disk.
TEST(SaveDialogInput, ForbiddenCharactersAndTheStorage) {
    // The in-game menu may pass its table's characters instead; what the storage then
    // refuses as a file name fails the save as CantCreate.
    testkit::TempDir dir;
    const storage::DiskStorage storage(testkit::folders_in(dir.path()));
    SaveDialog d = opened({}, false);
    // Replaces the default set of refused characters. Now x is dropped while slash and dots pass,
    // so "a/x.." becomes "a/..".
    d.forbidden = "x";
    input_step(d, typed("a/x.."));
    EXPECT_EQ(d.name, "a/..");
    const Event saved = input_step(d, key(kReturn));
    // get_if points into saved, so saved has to outlive every use of save below. The assertion
    // comes first because a null pointer would be dereferenced next.
    const auto* save = std::get_if<events::Save>(&saved);
    ASSERT_TRUE(save);
    const auto written = savefile::write_file(storage, save->stem, std::vector<std::uint8_t>{1});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), savefile::SaveError::CantCreate);
    // The storage error is handed over as its number, and the next check shows that CantCreate
    // arrives in the message as 0.
    show_failure(d, save->name, static_cast<std::uint8_t>(written.error()));
    EXPECT_EQ(d.mode, Mode(modes::Message{modes::Failure{"a/..", false, 0}}));
    // An input with nothing in it still brings the focus into line with the mode, which
    // show_failure() has just changed.
    EXPECT_EQ(input_step(d, {}), Event{});
    EXPECT_EQ(d.focused, HitId{Element::Ok}) << "the step puts the focus on OK";
    // Escape closes the message without an event, so the player lands back in the dialog and not
    // outside it.
    EXPECT_EQ(input_step(d, key(kEscape)), Event{});
    EXPECT_TRUE(std::holds_alternative<modes::Normal>(d.mode));
}

// ---- Drawing -------------------------------------------------------------------------------

struct Fonts {
    font::Font menu = *font::Font::parse(testkit::frontend_font(12));
    font::Font title = *font::Font::parse(testkit::frontend_font(32));
};

// Texts 22 to 26 of the interface table, and the result texts from 9.
std::vector<std::string> interface_texts() {
    // The texts are numbered from 1, so number n sits at index n - 1. A failure's code counts on
    // from number 9: code 0 reads index 8, code 1 index 9.
    std::vector<std::string> texts(40);
    texts[8] = "Could not create the file.";  // number 9: CantCreate
    texts[9] = "Could not read the file.";
    texts[21] = "Could not save";
    texts[22] = "Could not load";
    // The backslash sequences are literal characters in the table, as in "\\n"; the dialog has to
    // turn them into a line break and an apostrophe when drawing.
    texts[23] = "Replace %s?\\nIt\\'s %s.";
    texts[24] = "Delete %s?";
    texts[25] = "There are too many saved games.";
    return texts;
}

// Looks only at red: the box fill has 24 there and the text more than 100. The outline has 180, so
// columns 120 and 519 are left out or every line would count as lit. y_to is exclusive.
bool lit(const RgbaPicture& p, std::int32_t y_from, std::int32_t y_to) {
    for (std::int32_t y = y_from; y < y_to; ++y)
        for (std::int32_t x = 121; x < 519; ++x) {  // inside the box's outline
            const std::size_t at = (static_cast<std::size_t>(y) * 640 + x) * 4;
            if (p.pixels[at] > 100) return true;  // text, brighter than the box
        }
    return false;
}

// The picture width of 640 is built into the index, four bytes to a pixel. There is no bounds
// check, so the point must lie inside the picture.
std::array<std::uint8_t, 4> pixel(const RgbaPicture& p, std::int32_t x, std::int32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 640 + x) * 4;
    return {p.pixels[at], p.pixels[at + 1], p.pixels[at + 2], p.pixels[at + 3]};
}

TEST(SaveDialogDraw, EachModeAtNamedPlaces) {
    const Fonts fonts;
    const std::vector<std::string> texts = interface_texts();
    // Distance from one text line to the next: the font's height and 6 pixels of space.
    const std::int32_t line = fonts.menu.height + 6;

    SaveDialog save = opened(rows(12), false, 2, "save02");
    // Hovering over row 4 while row 2 is selected lets one picture show both row colours.
    save.hovered = HitId{Element::Row, 4};
    const RgbaPicture normal = draw(save, fonts.menu, fonts.title, texts);
    EXPECT_EQ(pixel(normal, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "transparent";
    EXPECT_EQ(pixel(normal, 120, 50), (std::array<std::uint8_t, 4>{180, 160, 100, 255}));
    // One pixel inside the row's corner, y 96 + 44 + 1 = 141, where the background shows without
    // text over it.
    EXPECT_EQ(pixel(normal, 141, 96 + 22 * 2 + 1), (std::array<std::uint8_t, 4>{90, 76, 36, 255}));
    EXPECT_EQ(pixel(normal, 141, 96 + 22 * 4 + 1), (std::array<std::uint8_t, 4>{50, 42, 22, 255}));
    EXPECT_EQ(pixel(normal, 140, 340), (std::array<std::uint8_t, 4>{255, 255, 0, 255}))
        << "Save has the focus";
    // The corner of the name field, outlined in the same colour as the box because the focus is on
    // Save.
    EXPECT_EQ(pixel(normal, 140, 284), (std::array<std::uint8_t, 4>{180, 160, 100, 255}));
    ASSERT_TRUE(testkit::save_picture("savedlg_save", normal));

    // Nothing is selected, so Load cannot be used and the focus falls to Cancel. The checks tell
    // apart three things that look alike: absent, default and focused.
    SaveDialog load = opened(rows(3), true);
    const RgbaPicture no_row = draw(load, fonts.menu, fonts.title, texts);
    EXPECT_EQ(pixel(no_row, 203, 341), (std::array<std::uint8_t, 4>{20, 18, 14, 255}))
        << "absent Load";
    EXPECT_EQ(pixel(no_row, 202, 340), (std::array<std::uint8_t, 4>{160, 160, 164, 255}))
        << "absent, and still outlined as the default button";
    EXPECT_EQ(pixel(no_row, 326, 340), (std::array<std::uint8_t, 4>{255, 255, 0, 255}));
    EXPECT_EQ(pixel(no_row, 140, 290), (std::array<std::uint8_t, 4>{24, 20, 16, 255}))
        << "no name field in a load dialog";
    // Load is now available but the focus is put on Cancel, so its outline must be the grey of the
    // default button and not the yellow of the focus.
    load.selected = 0;
    load.focused = HitId{Element::Cancel};
    EXPECT_EQ(pixel(draw(load, fonts.menu, fonts.title, texts), 202, 340),
              (std::array<std::uint8_t, 4>{160, 160, 164, 255}))
        << "the default button without the focus";
    ASSERT_TRUE(testkit::save_picture("savedlg_load", no_row));

    // The question: "%s" twice and "\n" as a line break: three lines.
    SaveDialog confirm = opened(rows(3), false, 0, "save00");
    confirm.mode = modes::Confirm{kOverwrite, "save00"};
    // Opened again after the mode was set, so that the focus moves from Save to the question's OK.
    // The yellow pixel at 202, 340 below depends on it.
    confirm = open(std::move(confirm));
    const RgbaPicture asked = draw(confirm, fonts.menu, fonts.title, texts);
    EXPECT_TRUE(lit(asked, 170, 170 + fonts.menu.height));
    EXPECT_TRUE(lit(asked, 170 + line, 170 + line + fonts.menu.height));
    // Nothing is lit from the third line down to just above the buttons: the single break in the
    // text gives two lines.
    EXPECT_FALSE(lit(asked, 170 + 2 * line, 330));
    const std::string first = "Replace save00?";
    const auto width = static_cast<std::int32_t>(frontend::font_measure(fonts.menu)(first));
    // The box starts at x 120 and is 400 wide, so half of the space left over goes before the
    // text. The two pixels checked next lie on either side of that edge.
    const std::int32_t left = 120 + (400 - width) / 2;
    EXPECT_TRUE(lit(asked, 170, 171)) << "first line at y 170";
    EXPECT_EQ(pixel(asked, left - 1, 170)[0], 24) << "centred";
    EXPECT_GT(pixel(asked, left, 170)[0], 100);
    EXPECT_EQ(pixel(asked, 202, 340), (std::array<std::uint8_t, 4>{255, 255, 0, 255}));
    ASSERT_TRUE(testkit::save_picture("savedlg_confirm", asked));

    SaveDialog failed = opened(rows(3), false, 0, "save00");
    // Code 0 selects the text about creating the file. The message must fill two lines and leave
    // the rest of the box bare.
    show_failure(failed, "save00", 0);
    const RgbaPicture message = draw(failed, fonts.menu, fonts.title, texts);
    EXPECT_TRUE(lit(message, 170, 170 + fonts.menu.height));
    EXPECT_TRUE(lit(message, 170 + line, 170 + line + fonts.menu.height));
    EXPECT_FALSE(lit(message, 170 + 2 * line, 330));
    ASSERT_TRUE(testkit::save_picture("savedlg_message", message));

    // Missing texts draw as nothing.
    const RgbaPicture bare = draw(failed, fonts.menu, fonts.title, {});
    EXPECT_FALSE(lit(bare, 170 + line, 330));
}

// ---- The front end's load list ---------------------------------------------------------------

TEST(SaveDialogOpenList, ListsTheSaveFolderIntoALayerOfTheSinglePlayerMenu) {
    testkit::TempDir dir;
    auto storage = std::make_shared<storage::DiskStorage>(testkit::folders_in(dir.path()));
    // The classic save has the latest time, 9. If it were not filtered out it would stand first,
    // so the checks on the row count and on row 0 would both notice.
    for (auto [stem, at, enhanced] : {std::tuple{"old", 1, true}, std::tuple{"new", 5, true},
                                      std::tuple{"classic", 9, false}}) {
        savefile::SaveHeader header;
        header.name = stem;
        header.saved_at = static_cast<std::uint64_t>(at);
        header.enhanced = enhanced;
        ASSERT_TRUE(savefile::write_file(*storage, stem, savefile::encode(header, {})));
    }
    core::testing::CoreInputs inputs;
    inputs.storage = storage;
    auto core = core::testing::make_core(std::move(inputs));
    core->resources.fonts[core::kMenuFont] = *font::Font::parse(testkit::frontend_font(12));
    open_list(*core);
    ASSERT_TRUE(core->screens.save_dialog);
    const SaveDialog& d = *core->screens.save_dialog;
    ASSERT_EQ(d.rows.size(), 2u) << "Enhanced saves only";
    EXPECT_EQ(d.rows[0].stem, "new");
    // The newest save, at 5 against 1, is selected from the start, which is why Load is available
    // and has the focus.
    EXPECT_EQ(d.selected, 0u);
    EXPECT_TRUE(d.load);
    EXPECT_EQ(d.focused, HitId{Element::Load});
    ASSERT_TRUE(core->pictures.contains(d.picture)) << "the table the layers are drawn from";
    EXPECT_FALSE(core->resources.pictures.contains(d.picture));
    EXPECT_TRUE(core->placed.empty()) << "the layer waits for the deferred actions";
    ASSERT_EQ(core->deferred.size(), 1u);
    // Runs the one queued action as the core would later. Until then the picture exists but no
    // layer shows it.
    core->deferred.front()(*core);
    ASSERT_EQ(core->placed.size(), 1u);
    EXPECT_EQ(core->placed[0].picture, d.picture);
    EXPECT_EQ(core->placed[0].owner, core::Screen::SinglePlayer);
    EXPECT_EQ(core->placed[0].depth, 1.0f);
    EXPECT_EQ(core->placed[0].value, 1.0f);
    EXPECT_EQ(core->placed[0].group, 1);
}

// The default test core has no storage. Opening must still produce a dialog, with no rows and so
// nothing selected.
TEST(SaveDialogOpenList, WithoutAStorageTheListIsEmpty) {
    auto core = core::testing::make_core();
    open_list(*core);
    ASSERT_TRUE(core->screens.save_dialog);
    EXPECT_TRUE(core->screens.save_dialog->rows.empty());
    EXPECT_FALSE(core->screens.save_dialog->selected);
}

}  // namespace
}  // namespace kh::savedlg
