/*
 * Checks the multiplayer menu through its data and its drawn pixels. Settings become choices,
 * create makes a menu from them, and the buttons, hit targets and focus order of that menu are
 * turned into strings and compared with tables, a row for each page or box state. The picture
 * tests draw a menu over art with a known palette and read single pixels back as palette entries,
 * so a number tells what was drawn there: 251 a focused outline, 128 a plain one, 162 a selected
 * row, 30 the background.
 */
#include "client/mp/mpmenu.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "client/core/core.h"
#include "client/core/settings.h"
#include "client/core/test_core.h"
#include "client/frontend/screens.h"
#include "client/mp/mpmenu_input.h"
#include "client/mp/text_input.h"
#include "testkit/art_files.h"
#include "testkit/palette.h"
#include "testkit/png.h"

namespace kh::mpmenu {
namespace {

using T = MpTarget;

bool no_env(const char*) { return false; }

MpMenu fresh(MpChoices choices = {}) { return create(std::move(choices), {}, no_env); }

LanGame beacon_game(std::string key, std::uint8_t observers) {
    return {std::move(key), "Host", "Two Rivers", observers, 2, 8};
}
// A game whose number of observer places is not given. The page then offers Watch Game as it does
// for a positive number; a zero hides the button.
LanGame probed_game() { return {"10.0.0.9:6112", "10.0.0.9", "", std::nullopt, 1, 8}; }

// ---- Settings, texts and the environment

TEST(MpChoices, ComeFromTheSettingsThroughTheFieldsFilters) {
    // address and port are the stored texts, the two _field members what the text fields keep of
    // them, and chosen the method expected in the choices and again in the settings written back.
    struct Case {
        const char* name;
        std::string address;
        std::string port;
        std::uint8_t method;
        std::string address_field;
        std::string port_field;
        std::uint8_t chosen;
    };
    // The address field drops spaces and holds 63 characters; the port field drops letters and
    // signs and holds five digits, so "+80" becomes "80" and "123456" becomes "12345". The unknown
    // method 7 falls back to 1.
    const Case cases[] = {
        {"as stored", "10.0.0.2", "7000", 2, "10.0.0.2", "7000", 2},
        {"letters leave the port", "10.0.0.2", "abc", 0, "10.0.0.2", "", 0},
        {"spaces leave the address", " 10.0 .0.2 ", "+80", 1, "10.0.0.2", "80", 1},
        {"method 7 reads as Direct IP", "", "6112", 7, "", "6112", 1},
        {"an overlong address is cut", std::string(80, 'a'), "123456", 1, std::string(63, 'a'),
         "12345", 1},
    };
    for (const Case& c : cases) {
        settings::Settings s;
        s.mp_name = "Ann";
        s.mp_address = c.address;
        s.mp_port = c.port;
        s.mp_method = c.method;
        s.mp_answer = true;
        // store_choices reads the settings into choices; load_choices below goes the other way,
        // from the menu into settings.
        const MpChoices choices = store_choices(s);
        EXPECT_EQ(choices.method, c.chosen) << c.name;
        EXPECT_EQ(choices.mode, kAnswer) << c.name;
        const MpMenu menu = fresh(choices);
        EXPECT_EQ(menu.address_field.text, c.address_field) << c.name;
        EXPECT_EQ(menu.port_field.text, c.port_field) << c.name;
        EXPECT_EQ(menu.choices.port, c.port) << c.name << ": the choice stays as typed";
        // Starts from defaults, so the values compared below must come from load_choices. The
        // address returns as stored, spaces or all 80 characters included, because filtering
        // changed only the field.
        settings::Settings back;
        load_choices(menu, back);
        EXPECT_EQ(back.mp_method, c.chosen) << c.name;
        EXPECT_EQ(back.mp_address, c.address) << c.name;
        EXPECT_TRUE(back.mp_answer) << c.name;
        EXPECT_EQ(back.mp_name, "Ann") << c.name;
    }
}

TEST(MpMenu, StartsOnTheRulesPage) {
    const MpMenu menu = fresh();
    EXPECT_EQ(menu.page, 0);
    EXPECT_EQ(menu.focus, target(T::Enhanced));
    EXPECT_TRUE(menu.hover.is_none());
    EXPECT_TRUE(menu.dirty);
    EXPECT_TRUE(menu.enhanced);
    EXPECT_TRUE(menu.beacon_enabled);
    EXPECT_EQ(menu.beacon_port, 6112);
    EXPECT_EQ(menu.identity.protocol, 9);
    EXPECT_EQ(menu.identity.build, "keelhaven-sim 0.1.0");
}

TEST(MpMenu, AnEmptyNoBeaconVariableTurnsTheBeaconOff) {
    const char* name = "KEELHAVEN_NO_BEACON";
    // The variable must be unset for the first check, and the test removes it at the end, which
    // would lose a value set outside.
    ASSERT_EQ(std::getenv(name), nullptr) << "the test's environment sets it";
    EXPECT_TRUE(create({}, {}).beacon_enabled);
    ::setenv(name, "", 1);
    // Being set is what counts, so an empty value is enough. Without a third argument create asks
    // the real environment.
    EXPECT_FALSE(create({}, {}).beacon_enabled);
    ::unsetenv(name);
    // The same rule through a lookup passed in. The std::string makes this compare characters; two
    // char pointers would compare addresses.
    EXPECT_FALSE(create({}, {}, [](const char* n) {
                     return std::string(n) == "KEELHAVEN_NO_BEACON";
                 }).beacon_enabled);
}

TEST(MpMenuTexts, TableEntriesElseTheBuiltInTexts) {
    const std::map<std::size_t, std::string> table = {
        {82, "Nameless"}, {145, ""}, {84, "Too slow"}, {1, "unrelated"}};
    // The lookup returns an empty entry as found and nullopt for a missing one, so status_text has
    // to send both to the built-in text.
    const MpMenuTexts texts = status_text([&](std::size_t n) -> std::optional<std::string> {
        const auto found = table.find(n);
        if (found == table.end()) return std::nullopt;
        return found->second;
    });
    EXPECT_EQ(texts.default_name, "Nameless");
    EXPECT_EQ(texts.establishing, "Establishing connection...") << "an empty entry";
    EXPECT_EQ(texts.contacting, "Contacting remote computer...") << "a missing entry";
    EXPECT_EQ(texts.timed_out, "Too slow");
    EXPECT_EQ(status_text([](std::size_t) { return std::nullopt; }), MpMenuTexts{});
}

TEST(MpMenu, EnteringWithoutGameDataUsesTheFallbacks) {
    core::testing::CoreInputs in;
    // Nothing is put into this storage, so the manifest and the string table cannot be read and
    // enter has to go on with its defaults.
    in.storage = std::make_shared<core::testing::FakeStorage>();
    in.settings.mp_port = "abc";
    in.settings.mp_method = 9;
    auto core = core::testing::make_core(std::move(in));
    core->previous_screen = core::Screen::Title;
    enter(*core);
    // No frame loop runs here, so the work put off during enter is carried out by hand before the
    // record is looked at.
    for (auto& action : core->deferred) action(*core);
    ASSERT_TRUE(core->screens.multiplayer);
    const MultiplayerMenu& record = *core->screens.multiplayer;
    EXPECT_EQ(record.menu.identity.build, "keelhaven-sim 0.1.0") << "the manifest failed";
    EXPECT_EQ(record.identity, record.menu.identity);
    EXPECT_EQ(record.menu.texts, MpMenuTexts{}) << "no string table";
    EXPECT_EQ(record.menu.port_field.text, "");
    EXPECT_EQ(record.menu.choices.method, kDirectIp);
    ASSERT_TRUE(core->pictures.peek(record.picture_id));
    EXPECT_EQ(core->pictures.peek(record.picture_id)->width, 640u) << "drawn without the art";
    // Drawing the picture is not enough; a placed picture must refer to it for the menu to be on
    // the screen.
    EXPECT_TRUE(std::ranges::any_of(core->placed, [&](const core::PlacedPicture& p) {
        return p.picture == record.picture_id;
    }));
}

// ---- The pages' buttons, hit targets and focus orders

std::string describe(const std::vector<MenuButton>& list) {
    // An "(off)" marks a button that is listed but disabled, which the tables keep apart from one
    // that is missing, as Watch Game can be.
    std::string out;
    for (const MenuButton& b : list) {
        out += b.caption;
        if (!b.enabled) out += " (off)";
        out += "; ";
    }
    return out;
}

TEST(MpMenu, ButtonsPerPageAndState) {
    struct Case {
        const char* name;
        std::function<void(MpMenu&)> set;
        std::string buttons;
    };
    // In the page 3 rows Join Game stays listed and is only turned off when there are no games,
    // while Watch Game comes and goes with the selected game. With one game and selected at 1 the
    // index lies past the list: Join Game stays on and Watch Game is gone.
    const Case cases[] = {
        {"page 0", [](MpMenu&) {}, "Enhanced; Classic; Previous Menu; "},
        {"page 1, Battle.net", [](MpMenu& m) { m.page = 1, m.choices.method = kBattleNet; },
         "Connect (off); Previous Menu; "},
        {"page 1, Direct IP", [](MpMenu& m) { m.page = 1; }, "Connect; Previous Menu; "},
        {"page 2", [](MpMenu& m) { m.page = 2; }, "Connect; Previous Menu; "},
        {"page 3 without games", [](MpMenu& m) { m.page = 3; },
         "Join Game (off); Create Game; Disconnect; "},
        {"page 3, a full beacon game",
         [](MpMenu& m) { m.page = 3, m.games = {beacon_game("a:1", 0)}; },
         "Join Game; Create Game; Disconnect; "},
        {"page 3, a beacon game with places",
         [](MpMenu& m) { m.page = 3, m.games = {beacon_game("a:1", 2)}; },
         "Join Game; Create Game; Disconnect; Watch Game; "},
        {"page 3, a probed game", [](MpMenu& m) { m.page = 3, m.games = {probed_game()}; },
         "Join Game; Create Game; Disconnect; Watch Game; "},
        {"page 3, nothing selected",
         [](MpMenu& m) { m.page = 3, m.games = {probed_game()}, m.selected = 1; },
         "Join Game; Create Game; Disconnect; "},
        {"page 4", [](MpMenu& m) { m.page = 4; }, "Cancel; "},
    };
    for (const Case& c : cases) {
        MpMenu menu = fresh();
        c.set(menu);
        EXPECT_EQ(describe(buttons(menu)), c.buttons) << c.name;
    }
    MpMenu menu = fresh();
    menu.page = 3;
    menu.games = {probed_game()};
    const auto list = buttons(menu);
    EXPECT_EQ(list[0].rect, (Rect{378, 262, 224, 28}));
    EXPECT_TRUE(list[0].is_default) << "Join Game";
    // Buttons are 28 high with a gap of 4, so the fourth starts at 262 + 3 * 32 = 358.
    EXPECT_EQ(list[3].rect, (Rect{378, 358, 224, 28}));
    EXPECT_EQ(list[3].hotkey, 'W');
}

TEST(MpMenu, ClassicListsTwoMethods) {
    MpMenu menu = fresh();
    // A method row's payload is a position in this list, so row 0 means Battle.net in Enhanced and
    // Direct IP in Classic.
    EXPECT_EQ(listed_methods(menu), (std::vector<std::uint8_t>{0, 1, 2}));
    menu.enhanced = false;
    EXPECT_EQ(listed_methods(menu), (std::vector<std::uint8_t>{1, 2}));
}

std::string describe(const std::vector<menu::HitTarget>& targets) {
    std::string out;
    for (const menu::HitTarget& t : targets)
        out += fmt::format("{}/{} {},{},{},{}; ", static_cast<std::uint64_t>(t.id.id), t.id.payload,
                           t.rect.x, t.rect.y, t.rect.w, t.rect.h);
    return out;
}

TEST(MpMenu, HitTargetsPerPageAndBox) {
    struct Case {
        const char* name;
        std::function<void(MpMenu&)> set;
        std::string targets;
    };
    // Order matters, because the first target that holds the pointer is the hovered one. Disabled
    // buttons are left out, as Connect (5) is on page 1 with Battle.net. A box or popup replaces
    // the page's targets instead of adding to them.
    const Case cases[] = {
        {"page 1, Classic: the enabled buttons, two rows",
         [](MpMenu& m) { m.page = 1, m.enhanced = false, m.choices.method = kBattleNet; },
         "2/0 360,336,224,28; 4/0 61,197,238,18; 4/1 61,215,238,18; "},
        {"page 2", [](MpMenu& m) { m.page = 2; },
         "5/0 406,336,224,28; 2/0 406,376,224,28; 6/0 90,330,296,24; 7/0 90,364,96,24; "
         "8/0 288,364,96,24; "},
        {"page 3, scrolled rows",
         [](MpMenu& m) {
             m.page = 3;
             for (int i = 0; i < 9; ++i) m.games.push_back(beacon_game(std::to_string(i), 0));
             // Of nine games only 7 and 8 remain in view. The payloads are indexes in games, while
             // the places start again at the first visible row, y 211.
             m.first_row = 7;
             m.selected = 8;
         },
         "16/0 378,262,224,28; 18/0 378,294,224,28; 19/0 378,326,224,28; 15/7 35,211,238,20; "
         "15/8 35,231,238,20; "},
        {"the name box", [](MpMenu& m) { m.page = 1, m.dialog = dialog::NameEntry{true}; },
         "11/0 198,340,106,28; 12/0 332,340,106,28; 10/0 214,294,190,18; "},
        {"the connecting box", [](MpMenu& m) { m.dialog = dialog::Connecting{}; },
         "12/0 268,348,106,28; "},
        {"the message box", [](MpMenu& m) { m.dialog = dialog::Message{"x"}; },
         "13/0 268,348,106,28; "},
        {"the popup, over everything",
         [](MpMenu& m) {
             m.page = 2;
             // The list hangs below its anchor: its outline is at 364 + 24 = 388, so the rows
             // start at 389 and 409. They are inset by one pixel on each side, which leaves 96 - 2
             // = 94.
             m.popup = MpPopup{{"Call", "Answer"}, {90, 364, 96, 24}, 0};
         },
         "9/0 91,389,94,20; 9/1 91,409,94,20; "},
    };
    for (const Case& c : cases) {
        MpMenu menu = fresh();
        c.set(menu);
        EXPECT_EQ(describe(hit_targets(menu)), c.targets) << c.name;
    }
}

std::string describe(const std::vector<MenuTarget>& order) {
    std::string out;
    for (const MenuTarget& t : order) out += std::to_string(static_cast<std::uint64_t>(t.id)) + " ";
    return out;
}

TEST(MpMenu, FocusOrders) {
    struct Case {
        const char* name;
        std::function<void(MpMenu&)> set;
        std::string order;
    };
    // Disabled buttons are skipped: Connect with Battle.net, Join Game without games. Watch Game
    // (17) follows Join Game (16) here, although the button list puts it last. In the name box OK
    // comes first and the field last, so one step back from OK wraps round to the field.
    const Case cases[] = {
        {"page 0", [](MpMenu&) {}, "0 1 2 "},
        {"page 1", [](MpMenu& m) { m.page = 1; }, "3 5 2 "},
        {"page 1, Battle.net", [](MpMenu& m) { m.page = 1, m.choices.method = 0; }, "3 2 "},
        {"page 2", [](MpMenu& m) { m.page = 2; }, "6 7 8 5 2 "},
        {"page 3 empty", [](MpMenu& m) { m.page = 3; }, "14 18 19 "},
        {"page 3, a full game", [](MpMenu& m) { m.page = 3, m.games = {beacon_game("a", 0)}; },
         "14 16 18 19 "},
        {"page 3, a probed game", [](MpMenu& m) { m.page = 3, m.games = {probed_game()}; },
         "14 16 17 18 19 "},
        {"page 4", [](MpMenu& m) { m.page = 4; }, "20 "},
        {"the name box", [](MpMenu& m) { m.dialog = dialog::NameEntry{}; }, "11 12 10 "},
        {"the connecting box", [](MpMenu& m) { m.dialog = dialog::Connecting{}; }, "12 "},
        {"the message box", [](MpMenu& m) { m.dialog = dialog::Message{}; }, "13 "},
    };
    for (const Case& c : cases) {
        MpMenu menu = fresh();
        c.set(menu);
        EXPECT_EQ(describe(focus_order(menu)), c.order) << c.name;
    }
}

// ---- Pictures

std::shared_ptr<const MenuArt> test_art() {
    auto art = std::make_shared<MenuArt>();
    art->background = {std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480};
    for (std::size_t i = 0; i < art->background.pixels.size(); i += 4) {
        art->background.pixels[i] = 30;  // entry 30 of the distinct palette
        art->background.pixels[i + 1] = static_cast<std::uint8_t>(7 * 30);
        art->background.pixels[i + 2] = 255 - 30;
        art->background.pixels[i + 3] = 255;
    }
    // entry_at turns a colour back into an entry number, which works only while no two entries
    // share a colour.
    art->palette = testkit::distinct_palette();
    art->font = testkit::game_like_font();
    return art;
}

MpMenu drawn_menu() {
    MpMenu menu = fresh({"Ann", "127.0.0.1", "6112", 0, 1});
    menu.art = test_art();
    return menu;
}

using testkit::entry_at;

TEST(MpMenuPicture, EachPageAtItsPlaces) {
    const Instant now{};
    MpMenu menu = drawn_menu();
    testkit::save_picture("mpmenu-page0", build_screen(menu, now)).value();

    menu.page = 1;
    menu.focus = target(T::MethodList);
    RgbaPicture p = build_screen(menu, now);
    testkit::save_picture("mpmenu-page1", p).value();
    // The outline runs one pixel outside the rows, whose hit targets start at 61,197, so these
    // three points are its corner, the inside and the outside.
    EXPECT_EQ(entry_at(p, 60, 196), 251) << "the focused method list";
    EXPECT_EQ(entry_at(p, 61, 197), 0);
    EXPECT_EQ(entry_at(p, 59, 196), 30) << "the background outside";

    menu.page = 2;
    menu.focus = target(T::AddressField);
    p = build_screen(menu, now);
    testkit::save_picture("mpmenu-page2", p).value();
    EXPECT_EQ(entry_at(p, 90, 330), 251) << "the focused address field";
    EXPECT_EQ(entry_at(p, 288, 364), 128) << "the port field";

    menu.page = 3;
    menu.focus = target(T::GameList);
    menu.games = {beacon_game("10.0.0.3:6112", 2), probed_game()};
    menu.selected = 1;
    p = build_screen(menu, now);
    testkit::save_picture("mpmenu-page3", p).value();
    EXPECT_EQ(entry_at(p, 34, 210), 251) << "the focused games list";
    EXPECT_EQ(entry_at(p, 36, 232), 162) << "the selected second row";
    EXPECT_EQ(entry_at(p, 36, 212), 0) << "the first row";
    EXPECT_EQ(entry_at(p, 40, 215), 200) << "its text in the body colours";
    // The same pixel is read again: 200 at rest, 246 under the pointer, and 200 once a box is open
    // although hover still names the row.
    menu.hover = target(T::GameRow, 0);
    EXPECT_EQ(entry_at(build_screen(menu, now), 40, 215), 246) << "lit under the pointer";
    menu.dialog = dialog::Message{"over it"};
    EXPECT_EQ(entry_at(build_screen(menu, now), 40, 215), 200) << "no marks below a box";
    menu.dialog = dialog::None{};
    menu.hover = MenuTarget::none();

    menu.page = 4;
    p = build_screen(menu, now);
    testkit::save_picture("mpmenu-page4", p).value();
    EXPECT_EQ(entry_at(p, 40, 316), 128);
    EXPECT_EQ(entry_at(p, 41, 317), 239) << "the inner outline";
}

TEST(MpMenuPicture, BoxesAndThePopup) {
    const Instant now{};
    MpMenu menu = drawn_menu();
    menu.page = 1;
    open_name_box(menu, true);
    // The focus is put back on the page below, so the plain 128 shows that an open box hides the
    // mark, not that the focus is elsewhere.
    menu.focus = target(T::MethodList);
    RgbaPicture p = build_screen(menu, now);
    EXPECT_EQ(entry_at(p, 60, 196), 128) << "the page below shows no focus";
    menu.focus = target(T::NameField);
    p = build_screen(menu, now);
    testkit::save_picture("mpmenu-name-box", p).value();
    EXPECT_EQ(entry_at(p, 176, 256), 128);
    EXPECT_EQ(entry_at(p, 177, 257), 239);
    EXPECT_EQ(entry_at(p, 214, 294), 251) << "the focused name field";

    // The box starts at now with no attempt attached, so only the time given to build_screen
    // differs between the two pictures compared.
    menu.dialog = dialog::Connecting{now, nullptr, false};
    p = build_screen(menu, now + std::chrono::seconds(2));
    testkit::save_picture("mpmenu-connecting", p).value();
    EXPECT_NE(p, build_screen(menu, now)) << "the status line changes after 1.5 s";

    menu.dialog = dialog::None{};
    menu.page = 2;
    // The last value highlights row 1. Rows start at 389 and 409, so y 410 lies in Answer and y
    // 390 in Call.
    menu.popup = MpPopup{{"Call", "Answer"}, {90, 364, 96, 24}, 1};
    p = build_screen(menu, now);
    testkit::save_picture("mpmenu-popup", p).value();
    EXPECT_EQ(entry_at(p, 90, 388), 128) << "the list under its anchor";
    EXPECT_EQ(entry_at(p, 92, 410), 162) << "the highlighted Answer";
    EXPECT_EQ(entry_at(p, 92, 390), 0);
}

TEST(MpMenuPicture, AMessageShowsFourLines) {
    const Instant now{};
    MpMenu menu = drawn_menu();
    // Each word is wider than half the box, so each stands on its own line.
    const std::string word(20, 'W');
    std::string text;
    for (int i = 0; i < 6; ++i) text += word + " ";
    menu.dialog = dialog::Message{text};
    const RgbaPicture p = build_screen(menu, now);
    testkit::save_picture("mpmenu-message", p).value();
    const auto lit_row = [&](std::int32_t y) {
        for (std::int32_t x = 188; x < 460; ++x)
            if (entry_at(p, x, y) == 200) return true;
        return false;
    };
    // Lines are 18 apart from y 264, so the scans run at 268, 286, 304 and 322. Six words would
    // fill six lines; a fifth would show at 340, still above the OK button at 348.
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(lit_row(264 + 18 * k + 4)) << k;
    EXPECT_FALSE(lit_row(264 + 18 * 4 + 4)) << "no fifth line";
}

TEST(MpMenuPicture, BadTextsAndMissingArtDrawWithoutTrouble) {
    MpMenu menu = fresh();
    menu.page = 3;
    // Control bytes and 0xFF, which is never valid UTF-8, follow 500 letters, and the last two
    // numbers are the largest a byte holds.
    menu.games = {
        {"k", std::string(500, 'x') + "\x01\x02\xFF", std::string(300, 'm'), 4, 255, 255}};
    menu.dialog = dialog::Message{std::string(5000, 'y')};
    EXPECT_EQ(build_screen(menu, Instant{}).width, 640u) << "no art at all";
    menu.art = test_art();
    menu.dialog = dialog::None{};
    const RgbaPicture p = build_screen(menu, Instant{});
    // Game rows cover x 35 to 272, so the scan starts just past the list's right edge, at a height
    // where the first row's text is drawn.
    for (std::int32_t x = 274; x < 300; ++x)
        ASSERT_NE(entry_at(p, x, 215), 246) << "the long name stays in its row, at " << x;
}

TEST(MpMenuTextInput, TheFieldBeingTypedOn) {
    using lobbyscreen::TextInputArea;
    using lobbyscreen::TextLayer;
    const TextInputArea name{kNameFieldRect, TextLayer::Menu};
    const TextInputArea address{kAddressFieldRect, TextLayer::Menu};
    const TextInputArea port{kPortFieldRect, TextLayer::Menu};
    struct Case {
        std::uint8_t page;
        MenuTarget focus;
        MpDialog dialog;
        std::optional<TextInputArea> want;
    };
    // The name box wins over whatever the page has focused, and a message box leaves no field to
    // type in. A focus on the address field counts only on page 2, and the mode selector there
    // takes no text.
    const std::vector<Case> cases = {
        {2, target(T::AddressField), dialog::None{}, address},
        {2, target(T::PortField), dialog::None{}, port},
        {2, target(T::ModeButton), dialog::None{}, std::nullopt},
        {2, target(T::AddressField), dialog::Message{"no"}, std::nullopt},
        {3, target(T::AddressField), dialog::None{}, std::nullopt},
        {0, target(T::Enhanced), dialog::NameEntry{}, name},
        {2, target(T::AddressField), dialog::NameEntry{}, name},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        MpMenu menu = fresh();
        menu.page = cases[i].page;
        menu.focus = cases[i].focus;
        menu.dialog = cases[i].dialog;
        EXPECT_EQ(lobbyscreen::menu_text_rect(menu), cases[i].want) << "case " << i;
    }
}

}  // namespace
}  // namespace kh::mpmenu
