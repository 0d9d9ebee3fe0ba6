/*
 * Runs the multiplayer menu on made-up input at a fixed time and compares where it ends with a
 * one-line summary. One table feeds whole frames through update, so hit testing, focus, hot keys
 * and typing take part; the other hands a single target to activate, which skips those stages.
 * Both make a new menu for each row, let the row change it, run it and compare the line built by
 * state, with a closer look at one detail where the row has one.
 */
#include "client/mp/mpmenu_input.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/mp/menu_input_fixture.h"
#include "client/mp/mpmenu_connect.h"

namespace kh::mpmenu {
namespace {

using sdl::InputKey;
using sdl::KeyKind;
using T = MpTarget;

bool no_env(const char*) { return false; }

// ---- Frames as the front-end frame builds them: a key press is in the keys and, in time
// order, among the typed events, followed by the text it typed.

using kh::testing::pointer_frame;

// Press and release share a frame, so the target under the point is activated at once; the flow
// that releases elsewhere splits them with pointer_frame.
mp::MenuInput click(std::int32_t x, std::int32_t y) { return pointer_frame(x, y, true, true); }
// A nav of 2 matches neither direction, so by default an arrow arrives as a plain key. Rows pass 0
// with Down and 1 with Up for a focus step; Down with 1 takes none.
mp::MenuInput key(KeyKind kind, std::uint8_t nav = 2, bool shift = false) {
    mp::MenuInput in;
    in.keys = {InputKey::of(kind)};
    in.typed = {{std::nullopt, InputKey::of(kind), true}};
    if (kind == KeyKind::Space) in.typed.push_back({" ", {}, false});
    in.nav_direction = nav;
    in.shift = shift;
    return in;
}
// The letter arrives as a key and then as text. With a field focused the text wins: C in the
// address field is typed and does not press Connect, while D with Ctrl is not typed, so the field
// ends as "C".
mp::MenuInput letter(char c, bool ctrl = false) {
    mp::MenuInput in;
    in.keys = {InputKey::letter(c)};
    in.typed = {{std::nullopt, InputKey::letter(c), true}, {std::string(1, c), {}, false}};
    in.ctrl = ctrl;
    in.ctrl_or_alt = ctrl;
    return in;
}
// All presses land in one frame. The rows send 12 against the nine letters of Anonymous, so three
// of them meet an empty field.
mp::MenuInput backspaces(int n) {
    mp::MenuInput in;
    for (int i = 0; i < n; ++i)
        in.typed.push_back({std::nullopt, InputKey::of(KeyKind::Backspace), true});
    return in;
}
mp::MenuInput wheel(std::int32_t steps) {
    mp::MenuInput in;
    in.wheel = steps;
    return in;
}

LanGame game(int i) { return {fmt::format("10.0.0.{}:6112", i), "G", "", 1, 2, 8}; }

// The menu as a line: page, box (0 none, 1 name, 2 connecting, 3 message), popup, focus,
// and the last result (0 Stay, 1 Leave, 2 Host, 3 Joined).
std::string state(const MpMenu& m, const MpResult& r) {
    // Box and result are variant indexes and focus is the number of the MpTarget, so reordering
    // the alternatives or the enumeration changes the expected lines. Among the numbers are 3 for
    // the method list, 5 for Connect, 7 for the mode selector, 11 for the name box's OK and 14 for
    // the games list.
    return fmt::format("page {} box {}{} focus {} result {}", m.page, m.dialog.index(),
                       m.popup ? " popup" : "", static_cast<std::uint64_t>(m.focus.id), r.index());
}

struct Flow {
    const char* name;
    std::function<void(MpMenu&)> set;
    std::vector<mp::MenuInput> frames;
    std::string after;
    std::function<void(const MpMenu&, const MpResult&)> check = {};
};

// Writes the two fields directly, without the actions that lead to the page; anything else it
// needs, such as games, the row must add.
void page(MpMenu& m, std::uint8_t p, MpTarget focus) {
    m.page = p;
    m.focus = target(focus);
}

TEST(MpMenuInput, ScriptedFlows) {
    // create has filled the text fields from the choices before this runs, so both must be set.
    // The empty name is why Connect opens the name box in the Enhanced flows.
    const auto connect_here = [](MpMenu& m) {
        m.choices = {"", "127.0.0.1", "0", kCall, kDirectIp};
        m.address_field.text = "127.0.0.1";
        m.port_field.text = "0";
    };
    // In the first row E opens page 1, the click at y 220 falls in the second method row (215 to
    // 232), C leads to page 2, Return asks for a name and the next Return accepts it. In the Tab
    // row the focus goes from 8 to 5, where the 2 is not typed, then back to 8 and on to 7 with
    // Shift held.
    const Flow flows[] = {
        {"Enhanced: rules, method, set-up, name box, a created game",
         connect_here,
         {letter('E'), click(100, 220), letter('C'), key(KeyKind::Return), key(KeyKind::Return)},
         "page 2 box 0 focus 11 result 2",
         [](const MpMenu& m, const MpResult& r) {
             EXPECT_EQ(m.choices.name, "Anonymous");
             EXPECT_TRUE(std::get<Host>(r).listener.is_open());
         }},
        {"Enhanced: cancelling the name box returns to the methods",
         connect_here,
         {letter('E'), letter('C'), key(KeyKind::Return), key(KeyKind::Escape)},
         "page 1 box 0 focus 3 result 0"},
        {"Classic: the name box first, whose Escape leaves",
         {},
         {letter('C'), key(KeyKind::Escape)},
         "page 0 box 0 focus 11 result 1"},
        {"Classic: OK, then Connect connects at once",
         connect_here,
         {letter('C'), key(KeyKind::Return), letter('C'), key(KeyKind::Return)},
         "page 2 box 0 focus 5 result 2",
         [](const MpMenu& m, const MpResult&) { EXPECT_FALSE(m.enhanced); }},
        {"Classic makes Battle.net Direct IP",
         [](MpMenu& m) { m.choices.method = kBattleNet; },
         {letter('C')},
         "page 0 box 1 focus 11 result 0",
         [](const MpMenu& m, const MpResult&) { EXPECT_EQ(m.choices.method, kDirectIp); }},
        {"pressed on a button, released elsewhere",
         {},
         {pointer_frame(300, 290, true, false), pointer_frame(10, 10, false, true)},
         "page 0 box 0 focus 0 result 0"},
        {"pressed and released in one frame",
         {},
         {click(300, 290)},
         "page 1 box 0 focus 3 result 0"},
        {"Up and Down move the selection on page 3",
         [](MpMenu& m) {
             // With the list focused the arrows move the selection, 0 to 1 to 2 and back to 1,
             // although their direction bytes would allow a focus step.
             page(m, 3, T::GameList), m.games = {game(1), game(2), game(3)};
         },
         {key(KeyKind::Down, 0), key(KeyKind::Down, 0), key(KeyKind::Up, 1)},
         "page 3 box 0 focus 14 result 0",
         [](const MpMenu& m, const MpResult&) { EXPECT_EQ(m.selected, 1u); }},
        {"Down moves the focus with its direction byte",
         {},
         {key(KeyKind::Down, 0), key(KeyKind::Down, 1)},
         "page 0 box 0 focus 1 result 0"},
        {"Up steps back, wrapping", {}, {key(KeyKind::Up, 1)}, "page 0 box 0 focus 2 result 0"},
        {"Escape on page 3 does nothing",
         [](MpMenu& m) { page(m, 3, T::GameList); },
         {key(KeyKind::Escape)},
         "page 3 box 0 focus 14 result 0"},
        {"Escape on page 2 returns to the methods, on page 1 leaves",
         [](MpMenu& m) { page(m, 2, T::Connect); },
         {key(KeyKind::Escape), key(KeyKind::Escape)},
         "page 1 box 0 focus 3 result 1"},
        {"Return on the mode selector connects",
         [](MpMenu& m) { page(m, 2, T::ModeButton); },
         {key(KeyKind::Return)},
         "page 2 box 1 focus 11 result 0"},
        {"Space on the mode selector opens its list, Down and Return choose",
         [](MpMenu& m) { page(m, 2, T::ModeButton); },
         {key(KeyKind::Space), key(KeyKind::Down), key(KeyKind::Return)},
         "page 2 box 0 focus 7 result 0",
         [](const MpMenu& m, const MpResult&) { EXPECT_EQ(m.choices.mode, kAnswer); }},
        {"a click outside the list closes it unchosen",
         [](MpMenu& m) { page(m, 2, T::ModeButton); },
         {click(120, 370), click(10, 10)},
         "page 2 box 0 focus 7 result 0",
         [](const MpMenu& m, const MpResult&) { EXPECT_EQ(m.choices.mode, kCall); }},
        {"a click on its row chooses",
         [](MpMenu& m) { page(m, 2, T::ModeButton); },
         {click(120, 370), click(120, 415)},
         "page 2 box 0 focus 7 result 0",
         [](const MpMenu& m, const MpResult&) { EXPECT_EQ(m.choices.mode, kAnswer); }},
        {"C in the address field types a C",
         [](MpMenu& m) { page(m, 2, T::AddressField); },
         {letter('C'), letter('D', true)},
         "page 2 box 0 focus 6 result 0",
         [](const MpMenu& m, const MpResult&) { EXPECT_EQ(m.address_field.text, "C"); }},
        {"Tab leaves a field, and typing stops there",
         [](MpMenu& m) { page(m, 2, T::PortField), m.port_field.text.clear(); },
         {letter('1'), key(KeyKind::Tab), letter('2'), key(KeyKind::Tab, 2, true),
          key(KeyKind::Tab, 2, true)},
         "page 2 box 0 focus 7 result 0",
         [](const MpMenu& m, const MpResult&) { EXPECT_EQ(m.port_field.text, "1"); }},
        {"an empty name disables OK",
         [](MpMenu& m) { open_name_box(m, false); },
         {backspaces(12), key(KeyKind::Return)},
         "page 0 box 1 focus 11 result 0",
         [](const MpMenu& m, const MpResult&) {
             EXPECT_EQ(m.name_field.text, "");
             // Guards the index below; a failed ASSERT leaves only this lambda, so the other flows
             // still run.
             ASSERT_FALSE(box_buttons(m).empty());
             EXPECT_FALSE(box_buttons(m)[0].enabled);
         }},
        {"typing into the name box, then OK",
         [](MpMenu& m) { open_name_box(m, false); },
         {backspaces(12), letter('O'), key(KeyKind::Return)},
         "page 1 box 0 focus 3 result 0",
         [](const MpMenu& m, const MpResult&) { EXPECT_EQ(m.choices.name, "O"); }},
        {"a click on a game row selects it and focuses the list",
         [](MpMenu& m) {
             // Rows start at y 211 and are 20 high, so the click at 235 meets index 1. The focus
             // begins on a button to show that the click moves it.
             page(m, 3, T::CreateGame), m.games = {game(1), game(2)};
         },
         {click(100, 235)},
         "page 3 box 0 focus 14 result 0",
         [](const MpMenu& m, const MpResult&) { EXPECT_EQ(m.selected, 1u); }},
        {"the wheel scrolls the games",
         [](MpMenu& m) {
             page(m, 3, T::GameList);
             for (int i = 0; i < 10; ++i) m.games.push_back(game(i));
         },
         {wheel(-5)},
         "page 3 box 0 focus 14 result 0",
         [](const MpMenu& m, const MpResult&) { EXPECT_EQ(m.first_row, 3u) << "10 − 7 at most"; }},
        {"Page Down and End follow with the visible rows",
         [](MpMenu& m) {
             page(m, 3, T::GameList);
             for (int i = 0; i < 20; ++i) m.games.push_back(game(i));
         },
         {key(KeyKind::PageDown), key(KeyKind::PageDown), key(KeyKind::Home), key(KeyKind::End)},
         "page 3 box 0 focus 14 result 0",
         [](const MpMenu& m, const MpResult&) {
             EXPECT_EQ(m.selected, 19u);
             // The last of 20 games sits in the bottom one of seven rows, 19 - 7 + 1 = 13. Home
             // came before End, so the distance of a Page Down does not matter here.
             EXPECT_EQ(m.first_row, 13u);
         }},
        {"a disabled hot key does nothing, Disconnect leaves",
         [](MpMenu& m) { page(m, 3, T::GameList); },
         {letter('J'), letter('D')},
         "page 3 box 0 focus 19 result 1"},
        {"a message box's OK closes it",
         [](MpMenu& m) { page(m, 3, T::GameList), show_message(m, "No."); },
         {letter('O')},
         "page 3 box 0 focus 13 result 0"},
    };
    for (const Flow& f : flows) {
        MpMenu menu = create({}, {}, no_env);
        // Rows with {} hold an empty std::function, which would throw if called.
        if (f.set) f.set(menu);
        MpResult result = Stay{};
        for (const mp::MenuInput& in : f.frames) {
            result = update(menu, in, Instant{});
            // Any other result ends the menu; a further frame would overwrite it.
            if (!std::holds_alternative<Stay>(result)) break;
        }
        EXPECT_EQ(state(menu, result), f.after) << f.name;
        if (f.check) f.check(menu, result);
    }
}

// Each target's action from a state it meets, as the menu line and one detail.
TEST(MpMenuInput, EachTargetsAction) {
    // One direct call of activate, with detail turning a part of the menu that the line leaves out
    // into text. No hit test comes first, so a row can name a target that is not on offer, such as
    // NameOk with no box.
    struct Case {
        const char* name;
        std::function<void(MpMenu&)> set;
        MenuTarget target;
        std::string after;
        std::function<std::string(const MpMenu&)> detail;
        std::string expected;
    };
    const auto method = [](const MpMenu& m) { return std::to_string(m.choices.method); };
    const auto mode = [](const MpMenu& m) { return std::to_string(m.choices.mode); };
    const auto rows = [](const MpMenu& m) { return fmt::format("{} {}", m.selected, m.first_row); };
    const auto waiting = [](const MpMenu& m) { return m.join_wait ? "waiting" : "not waiting"; };
    const auto many_games = [](MpMenu& m) {
        page(m, 3, T::GameList);
        for (int i = 0; i < 12; ++i) m.games.push_back(game(i));
    };
    // A method row's payload is a position in the listed methods. Classic lists 1 and 2, so
    // payload 1 chooses method 2, and payload 2 lies past the end: the method stays 1, though the
    // list still takes the focus. On Enhanced the unknown method 5 becomes 1, while 0 is kept.
    const Case cases[] = {
        {"Enhanced mends an unknown method", [](MpMenu& m) { m.choices.method = 5; },
         target(T::Enhanced), "page 1 box 0 focus 3 result 0", method, "1"},
        {"Enhanced keeps Battle.net", [](MpMenu& m) { m.choices.method = 0; }, target(T::Enhanced),
         "page 1 box 0 focus 3 result 0", method, "0"},
        {"Previous Menu on page 2", [](MpMenu& m) { page(m, 2, T::Connect); },
         target(T::PreviousMenu), "page 1 box 0 focus 3 result 0", method, "1"},
        {"Previous Menu on page 1 leaves", [](MpMenu& m) { page(m, 1, T::Connect); },
         target(T::PreviousMenu), "page 1 box 0 focus 5 result 1", method, "1"},
        {"a Classic row", [](MpMenu& m) { page(m, 1, T::Connect), m.enhanced = false; },
         target(T::MethodRow, 1), "page 1 box 0 focus 3 result 0", method, "2"},
        {"a row past the list", [](MpMenu& m) { page(m, 1, T::Connect), m.enhanced = false; },
         target(T::MethodRow, 2), "page 1 box 0 focus 3 result 0", method, "1"},
        {"Connect with Battle.net", [](MpMenu& m) { page(m, 1, T::Connect), m.choices.method = 0; },
         target(T::Connect), "page 1 box 0 focus 5 result 0", method, "0"},
        {"a field takes the focus", [](MpMenu& m) { page(m, 2, T::Connect); }, target(T::PortField),
         "page 2 box 0 focus 8 result 0", mode, "0"},
        {"the mode selector opens its list", [](MpMenu& m) { page(m, 2, T::Connect); },
         target(T::ModeButton), "page 2 box 0 popup focus 5 result 0",
         [](const MpMenu& m) { return fmt::format("{}", m.popup->rows); },
         "[\"Call\", \"Answer\"]"},
        {"a list row chooses",
         [](MpMenu& m) {
             page(m, 2, T::ModeButton);
             // Starting from Answer makes the choice of row 0 visible, since mode 0 is also the
             // default.
             m.choices.mode = kAnswer;
             m.popup = MpPopup{{"Call", "Answer"}, {90, 364, 96, 24}, 1};
         },
         target(T::PopupRow, 0), "page 2 box 0 focus 7 result 0", mode, "0"},
        {"OK without the name box",
         {},
         target(T::NameOk),
         "page 0 box 0 focus 0 result 0",
         method,
         "1"},
        {"Cancel with no box", {}, target(T::Cancel), "page 0 box 0 focus 0 result 0", method, "1"},
        {"Cancel in the connecting box", [](MpMenu& m) { m.dialog = dialog::Connecting{}; },
         target(T::Cancel), "page 0 box 2 focus 0 result 0",
         [](const MpMenu& m) {
             // Cancel only marks the attempt and leaves the box open; std::get would throw if it
             // had closed.
             return std::get<dialog::Connecting>(m.dialog).canceling ? "canceling" : "not";
         },
         "canceling"},
        {"a row below the visible ones", many_games, target(T::GameRow, 9),
         "page 3 box 0 focus 14 result 0", rows, "9 3"},
        {"a row above them",
         [&](MpMenu& m) {
             many_games(m);
             // The view begins below game 2, so it must move up to start there. In the row before,
             // game 9 pulls it down until 9 is the last of seven, giving 3.
             m.first_row = 5;
         },
         target(T::GameRow, 2), "page 3 box 0 focus 14 result 0", rows, "2 2"},
        {"Watch Game of a game without places",
         [](MpMenu& m) {
             page(m, 3, T::GameList);
             m.games = {game(1)};
             // activate has to check the places itself, since a missing button does not stop a
             // direct call.
             m.games[0].observer_places = 0;
         },
         target(T::WatchGame), "page 3 box 0 focus 14 result 0", waiting, "not waiting"},
        {"Join Game without a game", [](MpMenu& m) { page(m, 3, T::GameList); },
         target(T::JoinGame), "page 3 box 0 focus 14 result 0", waiting, "not waiting"},
        {"Cancel while waiting",
         [](MpMenu& m) {
             page(m, 4, T::CancelWait);
             // Only the second half of the channel is kept; the other is destroyed with the
             // statement. Cancelling must empty join_wait as well as go back to page 3.
             m.join_wait = JoinWait{make_channel<JoinOutcome>().second, Instant{}};
         },
         target(T::CancelWait), "page 3 box 0 focus 14 result 0", waiting, "not waiting"},
        {"Disconnect drops the wait and the box",
         [](MpMenu& m) {
             page(m, 3, T::Disconnect);
             m.join_wait = JoinWait{make_channel<JoinOutcome>().second, Instant{}};
             m.dialog = dialog::Message{"x"};
         },
         target(T::Disconnect), "page 3 box 0 focus 19 result 1", waiting, "not waiting"},
        {"the lists do nothing", [](MpMenu& m) { page(m, 3, T::GameList); }, target(T::GameList),
         "page 3 box 0 focus 14 result 0", waiting, "not waiting"},
    };
    for (const Case& c : cases) {
        MpMenu menu = create({}, {}, no_env);
        if (c.set) c.set(menu);
        const MpResult result = activate(menu, c.target, Instant{});
        EXPECT_EQ(state(menu, result), c.after) << c.name;
        // detail is called untested, so each row must supply one, unlike set.
        EXPECT_EQ(c.detail(menu), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kh::mpmenu
