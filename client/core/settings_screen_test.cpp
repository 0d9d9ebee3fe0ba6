/*
 * Drives the settings screen without a window: a test builds a SettingsScreen from a Context and
 * Settings, feeds it FrameInput values through input(), and reads back its edits, focus, hover,
 * message and the returned Result. Pointer tests first ask layout() for a widget's rectangle, so
 * they click where the screen itself puts things. Values travel in two steps: input() writes to
 * edits and marks the touched slots, then extras::apply_page carries them to the stored settings,
 * the live values and the mixer. Some apply tests run the screen inside a Core with fake storage,
 * the key tests follow the key_lines text, and the drawing tests read pixels from a memory buffer.
 */
#include "client/core/settings_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "client/core/key_editor.h"
#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/core/text_layout.h"
#include "client/frontend/screens.h"  // upward: the screens' states the core holds
#include "client/frontend/settings_setup.h"
#include "client/shell/loop.h"
#include "testkit/art_files.h"
#include "testkit/palette.h"

namespace kh::settings {
namespace {

using sdl::InputKey;
using sdl::KeyKind;

// Positions among the extras. The same index serves edits.values, edits.touched, the stored extras
// and the live ones, so these must follow the order of the extras table.
constexpr std::uint8_t kRallyPoints = 9;
constexpr std::uint8_t kMusic = 7;
constexpr std::uint8_t kControls = 31;
// An index into key_rows. The capture tests expect a "pause=" line from this row, so it must
// follow the order of that table too.
constexpr std::size_t kPauseRow = 2;

// The description and the authors stay empty; the help test, which needs them, builds its mod by
// hand.
mods::ModInfo mod(std::string folder, std::string name = "", std::string version = "") {
    return {std::move(folder), std::move(name), std::move(version), "", {}};
}

Context with_mods(std::vector<mods::ModInfo> mods) {
    Context c;
    c.mods = std::move(mods);
    return c;
}

// Passes the stored extras as the live ones too, so both agree at the start. The two flags at the
// end stand for the run's switches that show the intro and the update check as off.
SettingsScreen open(Context context = {}, const Settings& settings = Settings::defaults()) {
    return SettingsScreen(settings, settings.extras, std::move(context), false, false);
}

// Several keys in one frame are handled in order until one of them gives a result other than
// kStay.
FrameInput keys(std::vector<InputKey> list, bool shift = false) {
    FrameInput f;
    f.keys = std::move(list);
    f.shift = shift;
    return f;
}
FrameInput key(KeyKind kind, bool shift = false) { return keys({InputKey::of(kind)}, shift); }

// The pointer at (x, y) in the window, with the frame's press and release.
FrameInput at(float x, float y, bool pressed = false, bool released = false) {
    // in_window is set even for a point far outside the picture; a test of the pointer leaving the
    // window has to clear it afterwards.
    FrameInput f;
    f.x = x;
    f.y = y;
    f.in_window = true;
    f.pressed = pressed;
    f.released = released;
    return f;
}

// The layout is worked out anew from the screen's present state, so a rectangle is out of date
// once the page, the scroll position or an open list changes. A missing widget fails the test and
// gives an empty Rect, which avoids reading through the end iterator.
Rect rect_of(const SettingsScreen& s, const WidgetId& id) {
    const std::vector<Widget> widgets = layout(s);
    const auto it = std::ranges::find(widgets, id, &Widget::id);
    EXPECT_NE(it, widgets.end());
    return it == widgets.end() ? Rect{} : it->rect;
}

// A press and a release at the widget's top left corner, which is inside it.
FrameInput click(const SettingsScreen& s, const WidgetId& id) {
    // Press and release come in the same frame, which the screen takes as a whole click.
    const Rect r = rect_of(s, id);
    return at(float(r.x), float(r.y), true, true);
}

// Goes through the tab, so the page must be one the context shows. The ASSERT leaves just this
// helper when it fails; the calling test runs on.
void go_to_page(SettingsScreen& s, std::uint8_t page) {
    input(s, click(s, WidgetId::tab(page)));
    ASSERT_EQ(s.page, page);
}

// The quiet counterpart of rect_of: a missing widget is an answer here, not a failure.
bool has_widget(const SettingsScreen& s, const WidgetId& id) {
    const std::vector<Widget> widgets = layout(s);
    return std::ranges::find(widgets, id, &Widget::id) != widgets.end();
}

// ---- Pages -------------------------------------------------------------------------------

TEST(SettingsPages, ShownByTheContext) {
    Context touch;
    touch.touch_platform = true;
    touch.mouse_present = false;
    Context pad;
    pad.controller_in_use = true;
    struct Case {
        const char* name;
        Context context;
        std::vector<std::uint8_t> pages;
    };
    // The vectors are compared in order, so a case also fixes where a tab stands, such as Mods
    // between Gameplay and Keys.
    const Case cases[] = {
        {"no mods: no Mods tab", {}, {kGeneral, kInterface, kSound, kGameplay, kKeys}},
        {"mods", with_mods({mod("a")}), {kGeneral, kInterface, kSound, kGameplay, kMods, kKeys}},
        {"touch platform: Touch, no Keys",
         touch,
         {kGeneral, kInterface, kSound, kGameplay, kTouch}},
        {"a controller in use", pad, {kGeneral, kInterface, kSound, kGameplay, kKeys, kController}},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_pages(c.context), c.pages) << c.name;

    // Without mods the shown order is General, Interface, Sound, Gameplay, Keys. Starting on
    // Gameplay, Page Down gives Keys, then General, and Page Up goes back across the wrap to Keys.
    SettingsScreen s = open();
    s.page = kGameplay;
    input(s, key(KeyKind::PageDown));
    EXPECT_EQ(s.page, kKeys) << "Page Down passes over the missing Mods page";
    input(s, key(KeyKind::PageDown));
    EXPECT_EQ(s.page, kGeneral) << "and wraps";
    input(s, key(KeyKind::PageUp));
    EXPECT_EQ(s.page, kKeys);
}

TEST(SettingsPages, TouchPlatformAndInGameLeaveRowsAndButtonsOut) {
    Context touch;
    touch.touch_platform = true;
    touch.game_files = "Game files: CD image";
    const std::vector<Row> rows = page_rows(touch, kGeneral);
    EXPECT_EQ(std::ranges::find(rows, Row{RowKind::Window, 0}), rows.end());
    EXPECT_EQ(std::ranges::find(rows, Row{RowKind::MouseLock, 0}), rows.end());
    EXPECT_EQ(rows.size(), 5u);  // three extras, intro video, updates
    SettingsScreen on_touch = open(touch);
    EXPECT_FALSE(has_widget(on_touch, WidgetId::page_button(kOpenFolderButton)));
    EXPECT_TRUE(has_widget(on_touch, WidgetId::page_button(kReimportButton)));

    Context desktop;
    desktop.game_files = "Game files: CD image";
    SettingsScreen front_end = open(desktop);
    EXPECT_TRUE(has_widget(front_end, WidgetId::page_button(kOpenFolderButton)));
    EXPECT_EQ(rect_of(front_end, WidgetId::page_button(kReimportButton)).x, 56 + 240);
    // The screen does neither job itself: a click on one of these buttons comes back as a Result
    // for the caller to act on.
    EXPECT_EQ(input(front_end, click(front_end, WidgetId::page_button(kReimportButton))),
              kImportAgain);
    EXPECT_EQ(input(front_end, click(front_end, WidgetId::page_button(kOpenFolderButton))),
              kOpenSettingsFolder);
    // The rest of the context stays as it was, so the button's absence is due to the game being
    // under way.
    desktop.in_game = true;
    EXPECT_FALSE(has_widget(open(desktop), WidgetId::page_button(kReimportButton)));
}

TEST(SettingsPages, TheGameRulesAreFixedInAGame) {
    // A locked rule is tried by three routes: a click on its box, the keys with the box focused,
    // and the Defaults button.
    Context in_game;
    in_game.in_game = true;
    SettingsScreen s = open(in_game);
    go_to_page(s, kGameplay);
    const WidgetId rally = WidgetId::value_box({RowKind::Extra, kRallyPoints});
    input(s, click(s, rally));
    EXPECT_FALSE(s.list) << "no list opens";
    // Set by hand, so the keys below are aimed at the locked box whatever the click did to the
    // focus.
    s.focus = rally;
    input(s, keys({InputKey::of(KeyKind::Right), InputKey::of(KeyKind::Left),
                   InputKey::of(KeyKind::Return)}));
    // The letter presses Defaults, which reaches past the page on show: music belongs to the Sound
    // page and is touched, while the locked rule is passed over.
    input(s, keys({InputKey::letter('D')}));
    EXPECT_EQ(s.edits.values[kRallyPoints], 0);
    EXPECT_FALSE(s.edits.touched[kRallyPoints]);
    EXPECT_TRUE(s.edits.touched[kMusic]) << "Defaults still sets the others";

    // The same box and key outside a game do change the value, from 0 to 1, which shows that the
    // lock above came from in_game.
    SettingsScreen front_end = open();
    go_to_page(front_end, kGameplay);
    front_end.focus = rally;
    input(front_end, key(KeyKind::Right));
    EXPECT_EQ(front_end.edits.values[kRallyPoints], 1);
    EXPECT_TRUE(front_end.edits.touched[kRallyPoints]);
}

// ---- Values ------------------------------------------------------------------------------

std::vector<std::string> labels(const std::vector<extras::Choice>& choices) {
    std::vector<std::string> out;
    for (const extras::Choice& c : choices) out.push_back(c.label);
    return out;
}

TEST(SettingsValues, ListsStepsAndLabels) {
    // A percent list holds the tens from 0 to 100, with the current value put in its place when it
    // is not a ten: 35 makes twelve entries, 40 leaves eleven.
    EXPECT_EQ(labels(extras::value_choices(extras::kExtraRow, kMusic, 35)),
              (std::vector<std::string>{"0%", "10%", "20%", "30%", "35%", "40%", "50%", "60%",
                                        "70%", "80%", "90%", "100%"}));
    EXPECT_EQ(extras::value_choices(extras::kExtraRow, kMusic, 40).size(), 11u);
    EXPECT_EQ(labels(extras::value_choices(extras::kExtraRow, 11, 0)),
              (std::vector<std::string>{"9 (original)", "12", "18", "Unlimited"}));
    EXPECT_EQ(labels(extras::value_choices(extras::kWindowRow, 0, 0)),
              (std::vector<std::string>{"Window", "Full screen"}));

    struct Case {
        const char* name;
        Row row;
        std::uint8_t value;
        KeyKind step;
        std::uint8_t after;
    };
    // Steps move by position in the list of choices, not by adding to the value. For 35 the list
    // runs 30, 35, 40, so Left gives 30 and Right 40. A value that is not in the list is taken as
    // position 0, so Right lands on the second choice, which is 1 for both extra 11 and the
    // controls.
    const Case cases[] = {
        {"a percent off the tens steps to the next ten",
         {RowKind::Extra, kMusic},
         35,
         KeyKind::Right,
         40},
        {"and back to its own ten", {RowKind::Extra, kMusic}, 35, KeyKind::Left, 30},
        {"Right on the last value wraps", {RowKind::Extra, 0}, 3, KeyKind::Right, 0},
        {"Left on the first value wraps", {RowKind::Extra, 0}, 0, KeyKind::Left, 3},
        {"a value not in its list counts as the first", {RowKind::Extra, 11}, 9, KeyKind::Right, 1},
        {"a controls value whose device is absent counts as the first",
         {RowKind::Extra, kControls},
         3,
         KeyKind::Right,
         1},
        {"the Window row", {RowKind::Window, 0}, 0, KeyKind::Right, 1},
    };
    for (const Case& c : cases) {
        SettingsScreen s = open();
        // Page, value and focus are planted directly, without going through input(), so the single
        // key press below is what has to set the touched flag.
        s.page = row_page(c.row);
        s.edits.values[c.row.slot()] = c.value;
        s.focus = WidgetId::value_box(c.row);
        input(s, key(c.step));
        EXPECT_EQ(s.edits.values[c.row.slot()], c.after) << c.name;
        EXPECT_TRUE(s.edits.touched[c.row.slot()]) << c.name;
    }
}

TEST(SettingsValues, TheControlsListKeepsTheDevicesPresent) {
    Context c;
    c.mouse_present = true;
    c.touch_present = true;
    SettingsScreen s = open(c);
    EXPECT_EQ(labels(row_choices(s, {RowKind::Extra, kControls})),
              (std::vector<std::string>{"Automatic", "Keyboard and mouse", "Touch"}));
    // One more device adds two entries here, from three to five.
    s.context.controller_present = true;
    EXPECT_EQ(row_choices(s, {RowKind::Extra, kControls}).size(), 5u);

    // A value whose device is gone is said so in its help.
    SettingsScreen absent = open();
    // Value 3 needs a device the default context lacks, value 1 does not, so the added sentence
    // depends on the value chosen and not on the row.
    absent.edits.values[kControls] = 3;
    absent.focus = WidgetId::value_box({RowKind::Extra, kControls});
    EXPECT_TRUE(help_text(absent).ends_with(
        " Its device is not here now, so Automatic is in use until it is back."));
    absent.edits.values[kControls] = 1;
    EXPECT_FALSE(help_text(absent).ends_with("until it is back."));
}

TEST(SettingsValues, ModItemsAndSlots) {
    struct Case {
        const char* name;
        mods::ModInfo mod;
        std::string label;
    };
    // A label may have 24 characters. A longer one keeps its first 22 and gets two dots, which
    // makes 24 again. The last case has 12 + 2 + 11 = 25 characters in 27 bytes, as the two
    // accented letters take two bytes each in UTF-8; the cut keeps 12 + 2 + 8 and does not split a
    // letter.
    const Case cases[] = {
        {"the name and version", mod("hd", "HD art", "1.2"), "HD art 1.2"},
        {"the folder name without a name", mod("hd-art"), "hd-art"},
        {"30 characters are cut to 22 and two dots", mod("x", std::string(30, 'm')),
         std::string(22, 'm') + ".."},
        {"24 characters stay whole", mod("x", std::string(24, 'm')), std::string(24, 'm')},
        {"25 characters are cut", mod("x", std::string(25, 'm')), std::string(22, 'm') + ".."},
        {"characters, not bytes",
         mod("x", std::string(12, 'm') + "\xC3\xA9\xC3\xA9" + std::string(11, 'm')),
         std::string(12, 'm') + "\xC3\xA9\xC3\xA9" + std::string(8, 'm') + ".."},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_label(c.mod), c.label) << c.name;

    // The settings' mods fill the slots in order, case folded; a missing one is skipped.
    Settings settings;
    // Slot values count the installed mods from 1, with 0 for None: a is 1 and b is 2. "B" gives
    // 2, "gone" leaves no gap, "a" gives 1 and "b" gives 2 again, so the slots read 2, 1, 2 and
    // then zeros.
    settings.mods = {"B", "gone", "a", "b"};
    SettingsScreen s = open(with_mods({mod("a", "Alpha"), mod("b", "", "2")}), settings);
    EXPECT_EQ(
        std::vector<std::uint8_t>(s.edits.values.begin() + kFirstModSlot, s.edits.values.end()),
        (std::vector<std::uint8_t>{2, 1, 2, 0, 0, 0}));
    EXPECT_EQ(labels(row_choices(s, {RowKind::ModSlot, 0})),
              (std::vector<std::string>{"None", "Alpha", "b 2"}));
    // Folder names in the installed order: a slot value v stands for mod_names[v - 1], which is
    // how apply_page turns slots back into names.
    EXPECT_EQ(s.edits.mod_names, (std::vector<std::string>{"a", "b"}));

    // An empty mods folder: no Mods page, and a stored mod opens nothing.
    SettingsScreen none = open({}, settings);
    EXPECT_TRUE(page_rows(none.context, kMods).empty());
    EXPECT_EQ(none.edits.values[kFirstModSlot], 0);
}

TEST(SettingsValues, TheDropDownList) {
    SettingsScreen s = open();
    go_to_page(s, kSound);
    const Row music{RowKind::Extra, kMusic};
    // Not a ten, so the list gets its twelfth entry, and 35 stands at index 4 after 0, 10, 20 and
    // 30.
    s.edits.values[kMusic] = 35;
    input(s, click(s, WidgetId::value_box(music)));
    ASSERT_TRUE(s.list);
    EXPECT_EQ(s.list->items.size(), 12u);
    EXPECT_EQ(s.list->highlighted, 4u) << "the current value";
    // The third row's box ends at 162 + 24; 12 items fit under it.
    EXPECT_EQ(rect_of(s, WidgetId::item(0)), (Rect{353, 186 + 1, 222, 20}));
    EXPECT_EQ(layout(s).size(), 12u) << "while open, only its items are widgets";
    // Down moves from 35 to 40 and End to 100. The second Down stays there, as an open list stops
    // at its end, unlike Left and Right on a closed box, which wrap; with a wrap Return would have
    // picked 0.
    input(s, keys({InputKey::of(KeyKind::Down), InputKey::of(KeyKind::End),
                   InputKey::of(KeyKind::Down), InputKey::of(KeyKind::Return)}));
    EXPECT_FALSE(s.list);
    EXPECT_EQ(s.edits.values[kMusic], 100);

    input(s, click(s, WidgetId::value_box(music)));
    input(s, key(KeyKind::Escape));
    EXPECT_FALSE(s.list);
    EXPECT_EQ(s.edits.values[kMusic], 100) << "Escape closes it without a change";

    input(s, click(s, WidgetId::value_box(music)));
    // The value is 100 now, so the list is back to the plain tens and index 2 is 20.
    input(s, click(s, WidgetId::item(2)));
    EXPECT_EQ(s.edits.values[kMusic], 20);

    // A press outside every item closes it.
    input(s, click(s, WidgetId::value_box(music)));
    // A press without its release is enough to close the list.
    input(s, at(5, 5, true));
    EXPECT_FALSE(s.list);

    // A list that does not fit below goes above its box: the sixth mod slot's box is at 252,
    // and "None" with ten mods is 222 pixels high.
    std::vector<mods::ModInfo> ten;
    // Folders a to j. None takes index 0, so item 10 is the tenth mod and its slot value is 10 as
    // well.
    for (char c = 'a'; c < 'a' + 10; ++c) ten.push_back(mod(std::string(1, c)));
    SettingsScreen m = open(with_mods(ten));
    go_to_page(m, kMods);
    input(m, click(m, WidgetId::value_box({RowKind::ModSlot, 5})));
    ASSERT_TRUE(m.list);
    // Eleven items of 20 pixels and 2 more for the border make 222. The list's bottom meets the
    // box's top at 252, so it starts at 30 and its first item lies one pixel further in, at 31.
    EXPECT_EQ(rect_of(m, WidgetId::item(0)).y, 252 - 222 + 1);
    input(m, click(m, WidgetId::item(10)));
    EXPECT_EQ(m.edits.values[kFirstModSlot + 5], 10);
}

// ---- Applying ----------------------------------------------------------------------------

// The enter handler with its deferred actions carried out, as the frame does.
void enter_now(core::Core& core) {
    enter(core);
    core::drain_deferred(core);
}

// The storage is shared between the Core and the test, so a test can read what was saved. It must
// be declared before core: members are initialised in the order of declaration, and make() already
// hands storage to the new Core.
struct Host {
    std::shared_ptr<core::testing::FakeStorage> storage =
        std::make_shared<core::testing::FakeStorage>();
    std::unique_ptr<core::Core> core = make();

    std::unique_ptr<core::Core> make() {
        core::testing::CoreInputs in;
        in.storage = storage;
        return core::testing::make_core(std::move(in));
    }

    // What the host does on a result.
    void act(Result r) {
        // Results other than kOk change nothing here. On kOk the edits go into the settings first
        // and are saved after that; the other way round the old values would be written.
        if (r != kOk) return;
        extras::apply_page(core->screens.settings->edits, core->settings, core->extras,
                           core->audio.mixer());
        sdl::save_settings(*core, [](std::string_view) {});
    }
};

TEST(SettingsApply, CancelLeavesEverythingAsItWas) {
    Host host;
    enter_now(*host.core);
    SettingsScreen& s = *host.core->screens.settings;
    // Copies from before the edit. The stored settings and the run's live values are separate, so
    // both are compared at the end.
    const Settings before = host.core->settings;
    const extras::ExtraValues live = host.core->extras;
    go_to_page(s, kSound);
    s.focus = WidgetId::value_box({RowKind::Extra, kMusic});
    input(s, key(KeyKind::Left));
    // Makes sure there is an edit to throw away; without one the checks below would pass without
    // proving a thing.
    ASSERT_TRUE(s.edits.touched[kMusic]);
    const Result r = input(s, key(KeyKind::Escape));
    EXPECT_EQ(r, kCancel);
    host.act(r);
    EXPECT_EQ(host.core->settings, before);
    EXPECT_EQ(host.core->extras, live);
    EXPECT_TRUE(host.storage->settings_written.empty());
}

TEST(SettingsApply, DefaultsThenOkStoresEveryDefaultButKeepsTheKeys) {
    Host host;
    Settings& settings = host.core->settings;
    for (std::size_t i = 0; i < extras::kCount; ++i) settings.extras[i] = 1;  // hidden pages too
    settings.fullscreen = true;
    settings.mouse_lock = false;
    settings.bits &= ~kIntroVideoBit;
    settings.update_check = false;
    // The key map is altered as well, to show that Defaults leaves it alone while it resets the
    // values above.
    settings.key_map = keymap::parse(std::vector<std::string>{"pause=ctrl+j"}).map;
    const keymap::KeyMap keys_before = settings.key_map;
    // The settings must be altered before this, because the screen takes its values from them when
    // it is entered.
    enter_now(*host.core);
    SettingsScreen& s = *host.core->screens.settings;
    input(s, keys({InputKey::letter('D')}));
    const Result r = input(s, keys({InputKey::letter('O')}));
    ASSERT_EQ(r, kOk);
    host.act(r);
    EXPECT_EQ(settings.extras, extras::defaults());
    EXPECT_EQ(host.core->extras, extras::defaults());
    EXPECT_FALSE(settings.fullscreen);
    EXPECT_TRUE(settings.mouse_lock);
    EXPECT_TRUE(settings.bits & kIntroVideoBit);
    EXPECT_TRUE(settings.update_check);
    EXPECT_EQ(settings.key_map, keys_before);
    // OK gives a single write for the whole page, and the text written is the settings' own, with
    // the rebound key still in it.
    ASSERT_EQ(host.storage->settings_written.size(), 1u);
    EXPECT_EQ(host.storage->settings_written[0], settings.to_text());
    EXPECT_NE(host.storage->settings_written[0].find("pause=ctrl+j"), std::string::npos);
}

TEST(SettingsApply, OnlyTouchedSlotsAreStored) {
    Settings settings;
    extras::ExtraValues live = settings.extras;
    live[1] = 1;  // idle-worker switched on for this run only
    // Stored and live values differ on purpose here. The screen starts from the live ones, and the
    // two flags show the intro and the update check as off although the settings have them on.
    SettingsScreen s(settings, live, {}, true, true);
    EXPECT_EQ(s.edits.values[1], 1) << "the screen shows the run's value";
    EXPECT_EQ(s.edits.values[kIntroVideoSlot], 0) << "--no-intro shows the intro off";
    EXPECT_EQ(s.edits.values[kUpdateCheckSlot], 0);
    s.page = kSound;
    s.focus = WidgetId::value_box({RowKind::Extra, kMusic});
    // The single edit of this test: music goes from 100 to 90.
    input(s, key(KeyKind::Left));
    audio::SharedMixer mixer;
    extras::apply_page(s.edits, settings, live, mixer);
    // Applying must pass over slots nobody touched. If it stored whatever the page shows, a switch
    // meant for one run would become permanent, and the intro and the update check would be turned
    // off in the settings.
    EXPECT_EQ(settings.extras[1], 0) << "an untouched override is not stored";
    EXPECT_EQ(live[1], 1);
    EXPECT_EQ(settings.extras[kMusic], 90);
    EXPECT_EQ(live[kMusic], 90);
    EXPECT_TRUE(settings.bits & kIntroVideoBit) << "the untouched intro row keeps the stored bit";
    EXPECT_TRUE(settings.update_check);
}

TEST(SettingsApply, ModsKeysAndVolumes) {
    Settings settings;
    settings.mods = {"old"};
    extras::ExtraValues live = settings.extras;
    SettingsEdits edits;
    edits.mod_names = {"A", "B"};
    // With the names A and B the slots read B, B, none, A, none and past the end. The repeated B
    // is dropped and the 0s and the 9 are passed over, which leaves B, A.
    const std::array<std::uint8_t, 6> slots = {2, 2, 0, 1, 0, 9};  // 9: past the list
    for (std::size_t i = 0; i < slots.size(); ++i) {
        edits.values[kFirstModSlot + i] = slots[i];
        // Just the first mod slot is marked, yet the A from the fourth one is stored too: one
        // touched slot is enough to rebuild the whole list from the six.
        edits.touched[kFirstModSlot + i] = i == 0;
    }
    edits.key_lines = {"# mine", "pause=ctrl+j", "jump=ctrl+k"};
    // This flag makes apply_page parse the lines. Both parts of the outcome, the map and the
    // warnings, end up in the settings.
    edits.keys_changed = true;
    live[6] = 1;  // sound effects at 1 %
    audio::SharedMixer mixer;
    extras::apply_page(edits, settings, live, mixer);
    EXPECT_EQ(settings.mods, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(settings.key_map, keymap::parse(edits.key_lines).map);
    EXPECT_EQ(settings.key_warnings, keymap::parse(edits.key_lines).warnings);
    // Reads the mixer under its lock. Full volume is 65536, so 1 percent is 655.36, cut down to
    // 655, and 50 percent is 32768.
    const auto volume = [&](audio::SoundCategory c) {
        return mixer.locked([&](audio::Mixer& m) { return m.category_volume(c); });
    };
    EXPECT_EQ(volume(audio::SoundCategory::Effects), 655) << "untouched, still set from the live";
    EXPECT_EQ(volume(audio::SoundCategory::Music), 65536);

    // Nothing touched: the settings stay, the mixer follows the live values.
    Settings untouched;
    // Changed in the live values alone. With empty edits the settings must stay as they were,
    // while the mixer still takes its volume from here.
    live[7] = 50;
    extras::apply_page(SettingsEdits{}, untouched, live, mixer);
    EXPECT_EQ(untouched, Settings{});
    EXPECT_EQ(volume(audio::SoundCategory::Music), 32768);
}

// A storage whose mods folder holds two mods.
class StorageWithMods : public core::testing::FakeStorage {
  public:
    // The second mod has no name. Its place in this list gives it slot value 2, which the enter
    // test below relies on.
    std::vector<mods::ModInfo> mods() const override { return {mod("a", "Alpha"), mod("b")}; }
};

TEST(SettingsApply, ModsSelectedByNameInAnyCase) {
    const std::vector<mods::ModInfo> installed = {mod("Alpha"), mod("beta")};
    struct Case {
        std::vector<std::string> enabled;
        std::vector<std::uint8_t> slots;  // the six slots
    };
    // Repeats are kept on the way in; it is apply_page that drops them later. In the last case
    // beta takes all six slots, so alpha, the seventh entry, finds none left.
    const std::vector<Case> cases = {
        {{"alpha", "ALPHA"}, {1, 1, 0, 0, 0, 0}},  // one mod, twice
        {{"gone", "BETA"}, {2, 0, 0, 0, 0, 0}},
        {{"beta", "beta", "beta", "beta", "beta", "beta", "alpha"}, {2, 2, 2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SettingsEdits page;
        select_mods(page, c.enabled, installed);
        // The names keep the spelling of the installed folders, whatever case the settings used.
        EXPECT_EQ(page.mod_names, (std::vector<std::string>{"Alpha", "beta"}));
        EXPECT_TRUE(
            std::ranges::equal(std::span(page.values).subspan(kFirstModSlot, kModSlots), c.slots))
            << c.enabled.size();
    }
}

TEST(SettingsApply, EnterGathersTheContextFromTheCore) {
    core::testing::CoreInputs in;
    in.storage = std::make_shared<StorageWithMods>();
    in.args.no_update_check = true;
    // Folder b is second in the storage's list, so the first slot must show 2.
    in.settings.mods = {"b"};
    in.settings.key_map = keymap::parse(std::vector<std::string>{"pause=ctrl+j"}).map;
    std::unique_ptr<core::Core> core = core::testing::make_core(std::move(in));
    enter_now(*core);
    ASSERT_TRUE(core->screens.settings);
    const SettingsScreen& s = *core->screens.settings;
    EXPECT_EQ(s.context.mods.size(), 2u);
    EXPECT_FALSE(s.context.in_game);
    EXPECT_EQ(s.edits.values[kFirstModSlot], 2);
    EXPECT_EQ(s.edits.values[kUpdateCheckSlot], 0) << "--no-update-check shows it off";
    // The editor's lines are made from the key map in the settings, so an existing binding can be
    // edited as text.
    EXPECT_EQ(s.edits.key_lines, (std::vector<std::string>{"pause=ctrl+j"}));
    EXPECT_EQ(s.key_rows.size(), 78u);
    EXPECT_EQ(s.page, kGeneral);
    EXPECT_EQ(s.focus, WidgetId::tab(kGeneral));
    // A new screen asks to be drawn before it has had input.
    EXPECT_TRUE(s.redraw);
    EXPECT_EQ(shown_pages(s.context).size(), 6u) << "with the Mods page";
}

// ---- Focus -------------------------------------------------------------------------------

TEST(SettingsFocus, TabOrderAndTheLetterKeys) {
    SettingsScreen s = open();
    go_to_page(s, kKeys);
    const std::vector<WidgetId> order = focus_order(s);
    // Tab goes through the shown tabs, then the page's own widgets, then the bottom buttons. The
    // key list is one stop however many rows it has; the arrow keys move inside it.
    const std::vector<WidgetId> expected = {WidgetId::tab(kGeneral),
                                            WidgetId::tab(kInterface),
                                            WidgetId::tab(kSound),
                                            WidgetId::tab(kGameplay),
                                            WidgetId::tab(kKeys),
                                            WidgetId::of(WidgetKind::KeyList),
                                            WidgetId::page_button(kResetKeysButton),
                                            WidgetId::of(WidgetKind::Ok),
                                            WidgetId::of(WidgetKind::Cancel),
                                            WidgetId::of(WidgetKind::Defaults)};
    EXPECT_EQ(order, expected);
    s.focus = WidgetId::of(WidgetKind::Defaults);
    input(s, key(KeyKind::Tab));
    EXPECT_EQ(s.focus, WidgetId::tab(kGeneral)) << "wraps forward";
    input(s, key(KeyKind::Tab, true));
    EXPECT_EQ(s.focus, WidgetId::of(WidgetKind::Defaults)) << "and backward";
    s.focus = WidgetId::tab(kKeys);
    input(s, key(KeyKind::Tab));
    EXPECT_EQ(s.focus, WidgetId::of(WidgetKind::KeyList));

    // Left and Right among the bottom buttons stop at the ends.
    s.focus = WidgetId::of(WidgetKind::Cancel);
    // The arrows do not follow the Tab order, where Ok comes before Cancel: two steps to the right
    // from Cancel end on Ok.
    input(s, keys({InputKey::of(KeyKind::Right), InputKey::of(KeyKind::Right)}));
    EXPECT_EQ(s.focus, WidgetId::of(WidgetKind::Ok));

    // A letter presses its button and also moves the focus there.
    EXPECT_EQ(input(s, keys({InputKey::letter('C')})), kCancel);
    EXPECT_EQ(s.focus, WidgetId::of(WidgetKind::Cancel));
    // Built by hand with a small letter, to show that both cases work.
    EXPECT_EQ(input(s, keys({InputKey{KeyKind::Letter, 0, 'o'}})), kOk);
    EXPECT_EQ(input(s, key(KeyKind::Escape)), kCancel);
    // The first non-zero result ends the frame: the keys after it are not handled.
    SettingsScreen t = open();
    EXPECT_EQ(input(t, keys({InputKey::letter('O'), InputKey::letter('D')})), kOk);
    EXPECT_FALSE(t.edits.touched[kMusic]);
}

TEST(SettingsFocus, PointerHoverPressAndRedraw) {
    SettingsScreen s = open();
    // A new screen starts with redraw set. It is cleared here and again below, so that a true
    // found later must come from input().
    s.redraw = false;
    const Rect ok = rect_of(s, WidgetId::of(WidgetKind::Ok));
    // Widget rectangles are half open: x itself is inside and right() is outside, so two widgets
    // that share an edge are not both hit.
    input(s, at(float(ok.x) - 0.5f, float(ok.y)));
    EXPECT_FALSE(s.hover) << "the left edge is inside, not a pixel before";
    EXPECT_FALSE(s.redraw) << "nothing changed";
    input(s, at(float(ok.x), float(ok.y)));
    EXPECT_EQ(s.hover, WidgetId::of(WidgetKind::Ok));
    EXPECT_TRUE(s.redraw);
    s.redraw = false;
    input(s, at(float(ok.right()), float(ok.y)));
    EXPECT_FALSE(s.hover) << "the right edge is outside";
    EXPECT_TRUE(s.redraw);
    FrameInput outside = at(float(ok.x), float(ok.y));
    outside.in_window = false;
    input(s, outside);
    EXPECT_FALSE(s.hover) << "outside the window nothing is hovered";

    // A release over another widget is no click.
    input(s, at(float(ok.x), float(ok.y), true));
    EXPECT_EQ(s.focus, WidgetId::of(WidgetKind::Ok)) << "a press moves the focus";
    const Rect cancel = rect_of(s, WidgetId::of(WidgetKind::Cancel));
    // The press on Ok is remembered in s.pressed. A release over Cancel gives the result of
    // neither button and forgets the press, so a later release cannot complete it.
    EXPECT_EQ(input(s, at(float(cancel.x), float(cancel.y), false, true)), kStay);
    EXPECT_FALSE(s.pressed);
    // Clicks outside every widget do nothing.
    EXPECT_EQ(input(s, at(1, 1, true, true)), kStay);
    EXPECT_EQ(input(s, at(-50, 9000, true, true)), kStay);
}

TEST(SettingsFocus, TabsFitTheirNumber) {
    SettingsScreen s = open();  // five tabs: w = min(100, 512 / 5)
    // Tabs stand 8 pixels apart, so five of 100 take 5 * 108 = 540. Centred in the panel's 568
    // that leaves 14 on the left, and with the panel starting at 40 the first tab is at 54.
    EXPECT_EQ(rect_of(s, WidgetId::tab(kGeneral)), (Rect{40 + (568 - 5 * 108) / 2, 62, 100, 28}));
    // Mods, touch and controller add three tabs to the usual five. At 61 pixels plus the gap,
    // eight take 552, which leaves 8 on the left; Controller is the last one, at 40 + 8 + 7 * 69 =
    // 531.
    Context many = with_mods({mod("a")});
    many.controller_in_use = true;
    many.touch_in_use = true;
    SettingsScreen eight = open(many);  // w = (552 - 64) / 8 = 61
    EXPECT_EQ(rect_of(eight, WidgetId::tab(kController)),
              (Rect{40 + (568 - 8 * 69) / 2 + 7 * 69, 62, 61, 28}));
}

// ---- The key editor ----------------------------------------------------------------------

SettingsScreen on_keys(std::vector<std::string> lines = {}) {
    // Lines that bind nothing, such as "# mine" and "stray", survive the parse and show up again
    // in key_lines. The tests use them to check that a rebind leaves a player's own text in place.
    Settings settings;
    settings.key_map = keymap::parse(lines).map;
    SettingsScreen s = open({}, settings);
    s.page = kKeys;
    s.focus = WidgetId::of(WidgetKind::KeyList);
    return s;
}

void capture_row(SettingsScreen& s, std::size_t row) {
    // Return on the key list starts a capture for the selected row. The next key is then taken as
    // the new binding and not as a command to the screen.
    s.selected_key_row = row;
    input(s, key(KeyKind::Return));
    ASSERT_TRUE(s.capturing);
}

TEST(KeyEditor, CapturesAChordWithItsModifiers) {
    SettingsScreen s = on_keys({"# mine"});
    capture_row(s, kPauseRow);
    EXPECT_EQ(help_text(s), "Press a key... (Esc cancels)");
    // A modifier arrives as a key of its own before the key it goes with. If it ended the capture,
    // no chord with Shift could be entered.
    input(s, keys({InputKey::of(KeyKind::LeftShift)}, true));
    EXPECT_TRUE(s.capturing) << "Shift alone keeps the capture";
    input(s, keys({InputKey::function(2)}, true));
    EXPECT_FALSE(s.capturing);
    const keymap::Chord shift_f2{keymap::ChordKey::f(2), true};
    // Whether this chord is allowed for the action is decided by keymap::rebind. The test asks it
    // the same question and accepts either outcome, as long as the screen passes on the same lines
    // or the same error.
    const auto expected = keymap::rebind(std::vector<std::string>{"# mine"}, "pause", shift_f2);
    if (expected)
        EXPECT_EQ(s.edits.key_lines, *expected);
    else
        EXPECT_EQ(s.message, expected.error()) << "the chord tried is Shift+F2";

    SettingsScreen t = on_keys({"# mine"});
    capture_row(t, kPauseRow);
    FrameInput ctrl_j = keys({InputKey::letter('J')});
    ctrl_j.ctrl = true;
    input(t, ctrl_j);
    // The new binding is added after the lines already there.
    EXPECT_EQ(t.edits.key_lines, (std::vector<std::string>{"# mine", "pause=ctrl+j"}));
    EXPECT_TRUE(t.edits.keys_changed);
    EXPECT_EQ(t.message, t.key_rows[kPauseRow].description + " is now Ctrl+J.");
    EXPECT_EQ(key_editor::current_key(t, kPauseRow), "Ctrl+J") << "the key map follows the lines";
    EXPECT_TRUE(help_text(t).starts_with(t.key_rows[kPauseRow].description + " is now"));
    input(t, key(KeyKind::Down));
    EXPECT_EQ(help_text(t), key_editor::row_help(t, kPauseRow + 1)) << "a move clears it";
    EXPECT_TRUE(key_editor::row_help(t, kPauseRow).find(": Ctrl+J. In the original: ") !=
                std::string::npos);
    // A row past the end gives an empty text.
    EXPECT_EQ(key_editor::row_help(t, 500), "");
}

TEST(KeyEditor, RefusedKeysChangeNothing) {
    const std::string unusable =
        "That key cannot be used. Use a letter, a digit, F1 to F12, minus or equal, with Ctrl, Alt "
        "or Shift where the action needs one.";
    // Tab, Up and Return would normally move or activate something. During a capture they are
    // taken as the wanted key instead, and refusing one ends the capture.
    for (const KeyKind kind : {KeyKind::Tab, KeyKind::Up, KeyKind::Return, KeyKind::Space,
                               KeyKind::Other, KeyKind::Empty}) {
        SettingsScreen s = on_keys();
        capture_row(s, kPauseRow);
        input(s, key(kind));
        EXPECT_FALSE(s.capturing);
        EXPECT_EQ(s.message, unusable) << int(kind);
        EXPECT_FALSE(s.edits.keys_changed);
    }
    SettingsScreen s = on_keys({"# mine"});
    capture_row(s, kPauseRow);
    // No line here binds Ctrl+S, so the clash is with a key that another action has from the
    // start, not with one the player set.
    FrameInput ctrl_s = keys({InputKey::letter('S')});
    ctrl_s.ctrl = true;
    input(s, ctrl_s);
    EXPECT_EQ(s.message,
              "Ctrl+S is already used by Sound effects on or off, so it was not changed. Give "
              "Sound effects on or off another key first, or choose another key.");
    EXPECT_EQ(s.edits.key_lines, (std::vector<std::string>{"# mine"}));

    capture_row(s, kPauseRow);
    input(s, key(KeyKind::Escape));
    EXPECT_FALSE(s.capturing);
    // The refusal from the attempt before is gone as well.
    EXPECT_FALSE(s.message) << "Escape cancels quietly";
}

TEST(KeyEditor, BackspaceAndResetKeys) {
    SettingsScreen s = on_keys({"# mine", "pause=ctrl+j", "stray"});
    // This row has no line of its own, so Backspace has nothing to remove and the lines must stay
    // as they are.
    s.selected_key_row = kPauseRow + 1;
    input(s, key(KeyKind::Backspace));
    const keymap::BindingRow& row = s.key_rows[kPauseRow + 1];
    EXPECT_EQ(s.message, row.description + " has its original key again: " + row.default_key + ".")
        << "a row that is not rebound still reports";
    EXPECT_EQ(s.edits.key_lines, (std::vector<std::string>{"# mine", "pause=ctrl+j", "stray"}));

    s.selected_key_row = kPauseRow;
    input(s, key(KeyKind::Backspace));
    // Just the "pause=" line goes; the comment and the stray line stay. Resetting the whole page
    // below keeps them too.
    EXPECT_EQ(s.edits.key_lines, (std::vector<std::string>{"# mine", "stray"}));
    EXPECT_EQ(key_editor::current_key(s, kPauseRow), s.key_rows[kPauseRow].default_key);

    SettingsScreen r = on_keys({"# mine", "pause=ctrl+j", "stray"});
    input(r, click(r, WidgetId::page_button(kResetKeysButton)));
    EXPECT_EQ(r.edits.key_lines, (std::vector<std::string>{"# mine", "stray"}));
    EXPECT_EQ(r.message, "Every key is the original's again.");
    EXPECT_TRUE(r.edits.keys_changed);
}

TEST(KeyEditor, ScrollingAndTheThumb) {
    // The track is 192 pixels and shows 8 rows. With 78 rows the thumb is 192 * 8 / 78 = 19 and,
    // at the last position, 70, it starts at 192 - 19 = 173. With 8 rows it fills the track, and
    // with 400 the 3 pixels it would get are raised to 12.
    EXPECT_EQ(key_editor::thumb(78, 0).length, 19);
    EXPECT_EQ(key_editor::thumb(78, 70).offset, 173);
    EXPECT_EQ(key_editor::thumb(8, 0).length, 192);
    EXPECT_EQ(key_editor::thumb(400, 0).length, 12);

    SettingsScreen s = on_keys();
    ASSERT_EQ(s.key_rows.size(), 78u);
    // End selects the last row, 77, and scrolls just far enough for it to be the eighth on show:
    // 77 - 7 = 70.
    input(s, key(KeyKind::End));
    EXPECT_EQ(s.selected_key_row, 77u);
    EXPECT_EQ(s.first_key_row, 70u) << "rows 71 to 78 show";
    input(s, key(KeyKind::Down));
    EXPECT_EQ(s.selected_key_row, 77u);
    input(s, key(KeyKind::Home));
    EXPECT_EQ(s.first_key_row, 0u);
    EXPECT_FALSE(has_widget(s, WidgetId::scroll_area(0))) << "nothing above the thumb at the top";

    const Rect first_row = rect_of(s, WidgetId::key_row(0));
    // A positive wheel value scrolls towards the first row and a negative one towards the last.
    // The position is held between 0 and 78 - 8 = 70, however large the turn.
    FrameInput wheel = at(float(first_row.x), float(first_row.y));
    wheel.wheel = 3;
    input(s, wheel);
    EXPECT_EQ(s.first_key_row, 0u) << "the wheel stops at the first row";
    wheel.wheel = -500;
    input(s, wheel);
    EXPECT_EQ(s.first_key_row, 70u) << "and at the last eight";
    // A click above the thumb goes back by the eight rows on show, from 70 to 62.
    input(s, click(s, WidgetId::scroll_area(0)));
    EXPECT_EQ(s.first_key_row, 62u);
    EXPECT_EQ(s.focus, WidgetId::of(WidgetKind::KeyList));

    // A click on a row selects it and captures.
    s.focus = WidgetId::tab(kKeys);
    input(s, click(s, WidgetId::key_row(65)));
    EXPECT_EQ(s.selected_key_row, 65u);
    EXPECT_TRUE(s.capturing);
    EXPECT_EQ(s.focus, WidgetId::of(WidgetKind::KeyList));
    // Switching the page stops the capture.
    input(s, click(s, WidgetId::tab(kGeneral)));
    EXPECT_FALSE(s.capturing);
}

// ---- Drawing -----------------------------------------------------------------------------

TEST(SettingsDrawing, PanelTitleAndHelp) {
    const font::Font font = testkit::game_like_font();
    // With distinct colours a drawn pixel can be traced back to its palette entry, which is what
    // the checks below compare.
    const auto palette = testkit::distinct_palette();
    const menuscreen::MenuSkin skin{font, palette};
    for (std::uint8_t page : {kGeneral, kSound, kGameplay, kMods, kKeys}) {
        // Given a mod, so that the Mods page in the loop has something to show.
        SettingsScreen s = open(with_mods({mod("a")}));
        s.page = page;
        // Four bytes a pixel, filled with a known value, so a pixel nobody drew on still reads 77.
        RgbaPicture picture{std::vector<std::uint8_t>(640 * 480 * 4, 77), 640, 480};
        screen(s, picture, skin);
        EXPECT_EQ(testkit::entry_at(picture, 45, 300), 0) << "the panel's fill";
        EXPECT_EQ(testkit::entry_at(picture, 40, 24), 128) << "its outline";
        EXPECT_EQ(testkit::entry_at(picture, 41, 25), 239) << "its inner outline";
        EXPECT_EQ(testkit::entry_at(picture, 39, 300), 77) << "nothing outside it";
        // The title is centred, so its first column depends on the font and is worked out from the
        // measured width. The pixel before it must still be the panel's fill.
        const auto width =
            static_cast<std::int32_t>(hud::caption_width(font, "Keelhaven Settings"));
        EXPECT_EQ(testkit::entry_at(picture, 319 - width / 2, 34), 246)
            << "the title's first glyph, lit";
        EXPECT_EQ(testkit::entry_at(picture, 319 - width / 2 - 1, 34), 0);
    }
    // An open list is drawn over everything.
    SettingsScreen s = open();
    s.page = kSound;
    input(s, click(s, WidgetId::value_box({RowKind::Extra, kMusic})));
    RgbaPicture picture{std::vector<std::uint8_t>(640 * 480 * 4, 77), 640, 480};
    screen(s, picture, skin);
    // Music starts at 100, the eleventh entry, so that one is highlighted. The sample lies one
    // pixel inside its corner and would show what is underneath if the list were drawn earlier.
    const Rect item = rect_of(s, WidgetId::item(10));  // 100 %, highlighted
    EXPECT_EQ(testkit::entry_at(picture, item.x + 1, item.y + 1), 162);
}

TEST(SettingsDrawing, WrapsTheHelpText) {
    const font::Font font = testkit::game_like_font();
    // Three letters of 5, a space of 7 and three letters of 6 make 40, so "aaa bbb" fits exactly.
    // The box is one line high, so the rest is cut and dots are added, and the line must still fit
    // in 40 with them: some of the fitting text has to give way.
    const std::vector<std::string> lines =
        wrap_text(font, "aaa bbb ccc", {0, 0, 5 * 3 + 7 + 6 * 3, 14});  // "aaa bbb" fits
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("...")) << lines[0];
    EXPECT_LE(hud::caption_width(font, lines[0]), 5 * 3 + 7 + 6 * 3);
    // Spaces and line breaks around the words count as a single gap, and those at the ends are
    // dropped.
    EXPECT_EQ(wrap_text(font, "  aaa \n bbb  ", {0, 0, 500, 56}),
              (std::vector<std::string>{"aaa bbb"}));
    EXPECT_EQ(wrap_text(font, "aaa bbb", {0, 0, 10, 56}), (std::vector<std::string>{"aaa", "bbb"}))
        << "a word too wide still gets its own line";
    EXPECT_TRUE(wrap_text(font, "", {0, 0, 10, 56}).empty());
}

TEST(SettingsHelp, FollowsHoverFocusAndTheOpenList) {
    // Built by hand, as this test needs the description and the authors that mod() leaves empty.
    Context c = with_mods({{"hd", "HD", "1", "Sharper art.", {"Ann", "Bo"}}});
    SettingsScreen s = open(c);
    EXPECT_EQ(help_text(s), page_description(kGeneral));
    s.page = kMods;
    s.edits.values[kFirstModSlot] = 1;
    s.focus = WidgetId::value_box({RowKind::ModSlot, 0});
    // A filled slot's help puts the mod's name, description and authors before the general
    // sentence. The second slot holds None, so its help starts with that sentence.
    EXPECT_TRUE(help_text(s).starts_with("HD: Sharper art. By Ann, Bo. Mods apply the next time"));
    s.focus = WidgetId::value_box({RowKind::ModSlot, 1});
    EXPECT_TRUE(help_text(s).starts_with("Mods apply the next time"));
    // The focus is still on a mod slot, so this shows that the widget under the pointer goes
    // first.
    s.hover = WidgetId::of(WidgetKind::Cancel);
    EXPECT_EQ(help_text(s), "Throw the changes away and go back to the main menu.");
    // Without this the hovered button would go on hiding the help of the focused row.
    s.hover.reset();
    s.page = kGameplay;
    s.focus = WidgetId::value_box({RowKind::Extra, kRallyPoints});
    EXPECT_TRUE(
        help_text(s).ends_with("the units it trains go there. Applies from the next game "
                               "you start."));
}

}  // namespace
}  // namespace kh::settings
