/*
 * Runs messages::step one frame at a time over a hand-built core and checks what it leaves in the
 * message lines, the notice, the status bar, the alert history and the scene's log. A table case
 * gets a fresh Screen, changes its records, calls frame_at with a time in milliseconds and
 * compares the results, so no case sees another's state. The records are filled before the frame,
 * because the step reads them then and empties the queues it takes from. The last tests call
 * format_text and text_width directly and need no core.
 */
#include "client/game/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/core.h"
#include "client/core/test_core.h"
#include "client/core/test_session.h"
#include "client/game/game_fixture.h"
#include "client/game/view.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

using core::testing::FakeSession;
using kh::testing::text_table;

// Every character is 10 pixels wide: 42 fit a message line, 43 do not.
font::Font test_font() {
    // No glyph is filled in, and the expected cuts below rest on the 10 pixels a character this
    // gives: 42 * 10 = 420 stays within kMessageWidth, 428, while 43 * 10 = 430 does not.
    font::Font font;
    font.height = 30;
    return font;
}

// A running game screen at a time the test sets, in a scripted scene.
struct Screen {
    std::unique_ptr<core::Core> core = core::testing::make_core();
    // Not owned: it points at the session that core->game holds, so it is good only while that
    // session stays in place.
    FakeSession* session = nullptr;

    Screen() {
        core->game.emplace();
        core->game->world = testkit::sim_world();
        auto owned = std::make_unique<FakeSession>();
        // The address is taken before the move, as `owned` is null afterwards; the object itself
        // does not move.
        session = owned.get();
        core->game->session = std::move(owned);
        core->hud.emplace();
        core->hud->art.emplace();
        core->hud->art->font = test_font();
        // Notice codes count from one: Stat{1} reads entry 0 here, and Net{3} reads entry 2 of the
        // network table. Entries 69 and 70 of that table are the targeting and placing prompts.
        core->hud->art->texts = text_table({{0, "Not enough gold"}}, 4);
        core->hud->art->network_texts =
            text_table({{2, "second"}, {69, "Choose a target"}, {70, "Choose a site"}}, 71);
        core->panel.emplace();
        // Kind 9 is the normal card, which has no prompt, so the status text is free to follow the
        // hover unless a case changes the card.
        core->panel->mode.kind = 9;
        core->view.emplace();
        core->messages.emplace();
        core->alerts.emplace();
        core->scene.emplace();
    }
    void frame_at(std::uint64_t ms) {
        // The clock holds nanoseconds, hence the factor of a million. The time is set, not
        // advanced, so a case with several frames lists absolute times.
        core->clock.total = clock::Duration::from_nanos(ms * 1'000'000);
        messages::step(*core);
    }
    Messages& messages() { return *core->messages; }
    // The newest `n` message lines, oldest first.
    std::vector<Line> newest(std::size_t n) {
        // `n` must not pass 12, the size of the list, or the first iterator would lie before its
        // start.
        return {messages().list.end() - static_cast<std::ptrdiff_t>(n), messages().list.end()};
    }
};

// The expected lines carry colour and expiry too, because Line's == compares all three fields.
Line chat(std::string text, std::uint64_t expires) { return Line{std::move(text), 2, expires}; }
Line notice(std::string text, std::uint64_t expires) { return Line{std::move(text), 4, expires}; }
Notice text_notice(std::string text) { return Notice{Notice::Text{std::move(text)}}; }

// A line that arrives at 1000 expires at 1000 + kShownMs = 8000, which is why 8000 recurs in the
// expected lines.
TEST(MessagesStep, NoticesChatAndTheWaitingNotice) {
    // a30, a space and b20 come to 51 characters or 510 pixels, so b20 moves to a second line. The
    // 50 x's are 500 pixels on their own and have to be cut, 42 on one line and 8 on the next.
    const std::string a30(30, 'a'), b20(20, 'b'), x50(50, 'x');
    std::string e50;
    // Two bytes a character in UTF-8: 50 characters take 100 bytes, and the cut after 42 of them
    // falls at byte 84.
    for (int i = 0; i < 50; ++i) e50 += "\xc3\xa9";  // é, one character of the font
    // 100 characters in 101 bytes. The 99 that a notice keeps are the 98 n's and the é, 100 bytes
    // in all; a limit counted in bytes would split the é.
    const std::string long_notice = std::string(98, 'n') + "\xc3\xa9z";
    const struct {
        const char* name;
        std::function<void(Screen&)> given;
        std::vector<std::uint64_t> frames;  // ms
        std::vector<Line> newest;           // the newest message lines after the frames
        Line shown;                         // the notice after the frames
        std::vector<std::string> log;
    } cases[] = {
        {"13 chat lines keep the last 12",
         [](Screen& s) {
             // Thirteen lines go into twelve places, so "0" is pushed out of the list while the
             // log still has it.
             for (int i = 0; i < 13; ++i) s.core->game->chat_lines.push_back(std::to_string(i));
         },
         {1000},
         {chat("1", 8000), chat("2", 8000), chat("3", 8000), chat("4", 8000), chat("5", 8000),
          chat("6", 8000), chat("7", 8000), chat("8", 8000), chat("9", 8000), chat("10", 8000),
          chat("11", 8000), chat("12", 8000)},
         {},
         {"msg 0", "msg 1", "msg 2", "msg 3", "msg 4", "msg 5", "msg 6", "msg 7", "msg 8", "msg 9",
          "msg 10", "msg 11", "msg 12"}},
        {"a line over 428 pixels wraps, the space kept, one expiry",
         [&](Screen& s) { s.core->game->chat_lines.push_back(a30 + " " + b20); },
         {1000},
         {chat(a30 + " ", 8000), chat(b20, 8000)},
         {},
         {"msg " + a30 + " " + b20}},
        {"a word too wide alone is cut",
         [&](Screen& s) { s.core->game->chat_lines.push_back("hi " + x50); },
         {1000},
         {chat("hi ", 8000), chat(std::string(42, 'x'), 8000), chat(std::string(8, 'x'), 8000)},
         {},
         {"msg hi " + x50}},
        {"a cut never splits a character",
         [&](Screen& s) { s.core->game->chat_lines.push_back(e50); },
         {1000},
         {chat(e50.substr(0, 84), 8000), chat(e50.substr(84), 8000)},
         {},
         {"msg " + e50}},
        {"line feeds part the text; an empty text is one empty line",
         [](Screen& s) {
             // The empty part between the two line feeds adds no line, so "a" and "b" end up next
             // to each other; a text that is empty as a whole does push one.
             s.core->game->chat_lines = {"", "a\n\nb"};
         },
         {1000},
         {chat("", 8000), chat("a", 8000), chat("b", 8000)},
         {},
         {"msg ", "msg a\n\nb"}},
        {"a code past its table gives an empty notice that still expires",
         [](Screen& s) { s.core->game->messages.push_back(Notice{Notice::Stat{500}}); },
         {1000},
         {},
         notice("", 8000),
         {"msg "}},
        {"two notices: the second shows, both are logged",
         [](Screen& s) {
             // Both are handled in the same frame and there is one notice line, so the later
             // notice overwrites the earlier.
             s.core->game->messages = {Notice{Notice::Stat{1}}, Notice{Notice::Net{3}}};
         },
         {1000},
         {},
         notice("second", 8000),
         {"msg Not enough gold", "msg second"}},
        {"a notice shows its first 99 characters",
         [&](Screen& s) { s.core->game->messages.push_back(text_notice(long_notice)); },
         {1000},
         {},
         notice(long_notice.substr(0, 100), 8000),
         {"msg " + long_notice}},
        {"shown until t + 7000",
         [](Screen& s) {
             s.core->game->messages.push_back(text_notice("n"));
             s.core->game->chat_lines.push_back("c");
         },
         {1000, 7999},
         {chat("c", 8000)},
         notice("n", 8000),
         {"msg n", "msg c"}},
        {"gone at t + 7000",
         [](Screen& s) {
             // Clearing empties the text alone: the expected lines still have 8000 as their
             // expiry.
             s.core->game->messages.push_back(text_notice("n"));
             s.core->game->chat_lines.push_back("c");
         },
         {1000, 8000},
         {chat("", 8000)},
         notice("", 8000),
         {"msg n", "msg c"}},
        {"7.5 s of waiting for two players",
         [](Screen& s) {
             // The last flag is all that separates this case from the next one: with it the notice
             // is made from the players' names, without it nothing shows. The expected log is
             // empty, as this notice is not logged like the queued ones.
             s.session->wait_info = WaitInfo{{"Ann", "Bob"}, true, true};
         },
         {1000},
         {},
         notice("Waiting for players: Ann, Bob. Ctrl+F1 leaves, Alt+F2 drops them.", 8000),
         {}},
        {"6 s of waiting shows nothing",
         [](Screen& s) {
             s.session->wait_info = WaitInfo{{"Ann", "Bob"}, true, false};
         },
         {1000},
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        Screen s;
        c.given(s);
        for (const std::uint64_t ms : c.frames) s.frame_at(ms);
        // No expected lines means the message lines are not compared, not that they must be blank.
        if (!c.newest.empty()) {
            EXPECT_EQ(s.newest(c.newest.size()), c.newest) << c.name;
        }
        EXPECT_EQ(s.messages().notice, c.shown) << c.name;
        EXPECT_EQ(s.core->scene->log, c.log) << c.name;
        // The step has to empty both queues; anything left in them would be shown and logged again
        // on the next frame.
        EXPECT_TRUE(s.core->game->messages.empty()) << c.name;
        EXPECT_TRUE(s.core->game->chat_lines.empty()) << c.name;
    }
}

TEST(MessagesStep, AlertsGoInFrontOfTheHistory) {
    Screen s;
    // The last point is the newest and goes to tiles[0]: {20, 30} less 7 is {13, 23}. {3, 4} would
    // become {-4, -3} and is held at {0, 0}.
    std::vector<Point>& points = s.core->game->world.view.alert_points;
    points = {{3, 4}, {20, 30}};
    // Starting away from 0 shows that a new alert sends the key's cycling back to the newest tile.
    s.core->alerts->index = 5;
    s.frame_at(2500);
    const AlertHistory& history = *s.core->alerts;
    EXPECT_EQ(history.tiles[0], (Point{13, 23}));
    EXPECT_EQ(history.tiles[1], (Point{0, 0})) << "floored at 0";
    EXPECT_EQ(history.index, 0);
    EXPECT_EQ(history.newest_ms, 2500u);
    EXPECT_TRUE(points.empty());

    // Eight new points take all eight places. The last, x 107, becomes 100 in tiles[0]; the first,
    // x 100, becomes 93 in tiles[7].
    for (std::int32_t i = 0; i < 8; ++i) points.push_back({100 + i, 100});
    s.frame_at(3000);
    EXPECT_EQ(history.tiles[0], (Point{100, 93}));
    EXPECT_EQ(history.tiles[7], (Point{93, 93})) << "the eighth newest stays, older ones go";

    // Without a history the points are still taken.
    s.core->alerts.reset();
    // `history` refers to the record just dropped, so nothing from here on may read it.
    points = {{1, 1}};
    s.frame_at(3500);
    EXPECT_TRUE(points.empty());
}

// Cards 0, 3 and 8 ask for a target and 11 for a site, while 9 and 12 have no prompt. Either touch
// flag alone is enough to switch to the touch wording.
TEST(MessagesStep, TheCardModeChoosesThePrompt) {
    const std::string tap_target = "Tap a target, then tap it again to confirm";
    const std::string tap_outline = "Tap the outline to build; drag to move it";
    const struct {
        const char* name;
        std::uint8_t card;
        bool layer_touch;  // the touch layer's mode
        bool shell_touch;  // the shell's touch flag
        bool bars_hidden;
        bool short_table;
        std::optional<std::string> prompt;
    } cases[] = {
        {"the normal card", 9, false, false, false, false, {}},
        {"a build menu", 12, true, false, false, false, {}},
        {"targeting", 0, false, false, false, false, "Choose a target"},
        {"targeting a spell", 8, false, false, false, false, "Choose a target"},
        {"placing", 11, false, false, false, false, "Choose a site"},
        {"a table without the prompts", 11, false, false, false, true, ""},
        {"targeting on touch", 3, true, false, true, false, tap_target},
        {"placing on touch", 11, false, true, false, false, tap_outline},
        {"placing under the touch controls", 11, true, false, false, false, tap_outline},
    };
    for (const auto& c : cases) {
        Screen s;
        s.core->panel->mode.kind = c.card;
        s.core->touch.touch_mode = c.layer_touch;
        s.core->touch_mode = c.shell_touch;
        s.core->touch.bars_hidden = c.bars_hidden;
        // This table has neither entry 69 nor 70. The prompt is then present but empty, which
        // differs from the absent prompt of the normal card.
        if (c.short_table) s.core->hud->art->network_texts = text_table({}, 4);
        // A leftover text shows that the step rewrites the line either way: it takes the prompt,
        // or goes blank because nothing is hovered.
        s.messages().status.text = "old";
        s.frame_at(1000);
        const StatusBar& bar = s.messages().status;
        EXPECT_EQ(bar.prompt, c.prompt) << c.name;
        EXPECT_EQ(bar.text, c.prompt.value_or("")) << c.name;
    }
}

// A held bar comes first and keeps text, values and costs. A prompt comes next: it sets the text
// and turns the costs off but leaves the values. Only then do a button or a box get their turn,
// and with nothing hovered the text and values are cleared while `costs` stays true.
TEST(MessagesStep, TheStatusTextFollowsTheHoverUnlessHeld) {
    using Values = std::array<std::int32_t, 4>;
    // The two buttons' costs differ only in the fourth field: with 1 the bar gets 600, 50, 25 and
    // no mana, with 3 it gets the 70 mana and zeros for the rest.
    const PanelState::Hovered footman{"Footman", panel::ButtonCost{600, 50, 25, 1, 70}};
    const PanelState::Hovered spell{"Holy Vision", panel::ButtonCost{600, 50, 25, 3, 70}};
    const struct {
        const char* name;
        std::optional<PanelState::Hovered> hovered;
        std::optional<std::string> box;
        std::uint8_t hold;
        std::uint8_t card;
        std::string text;
        Values values;
        bool costs;
    } cases[] = {
        {"a button with its cost", footman, {}, 0, 9, "Footman", {600, 50, 25, 0}, true},
        {"a spell with its mana", spell, {}, 0, 9, "Holy Vision", {0, 0, 0, 70}, true},
        {"a held bar keeps a button out", footman, {}, 1, 9, "old", {1, 2, 3, 4}, true},
        {"a prompt keeps a button out", footman, {}, 0, 0, "Choose a target", {1, 2, 3, 4}, false},
        {"a hovered box's name", {}, "Peasant", 0, 9, "Peasant", {1, 2, 3, 4}, false},
        {"nothing hovered", {}, {}, 0, 9, "", {0, 0, 0, 0}, true},
        {"a held bar keeps its text", {}, "Peasant", 1, 9, "old", {1, 2, 3, 4}, true},
        {"a prompt keeps its text", {}, "Peasant", 0, 11, "Choose a site", {1, 2, 3, 4}, false},
    };
    for (const auto& c : cases) {
        Screen s;
        s.core->game_screen.emplace();
        s.core->game_screen->box_hover = c.box;
        s.core->panel->hovered = c.hovered;
        s.core->panel->mode.kind = c.card;
        s.core->game->world.view.status_hold = c.hold;
        StatusBar& bar = s.messages().status;
        // Values that no button or box gives, so a field the step leaves alone can be told from
        // one it sets.
        bar.text = "old";
        bar.values = {1, 2, 3, 4};
        bar.costs = true;
        s.frame_at(1000);
        s.frame_at(1016);  // a prompt stays, and so does what it holds
        EXPECT_EQ(bar.text, c.text) << c.name;
        EXPECT_EQ(bar.values, c.values) << c.name;
        EXPECT_EQ(bar.costs, c.costs) << c.name;
    }
}

// Each of the four records is dropped on its own. The alert history is not among them, since the
// step runs without it.
TEST(MessagesStep, NothingWithoutTheGameScreensRecords) {
    for (const auto& drop : std::vector<std::function<void(core::Core&)>>{
             [](core::Core& k) { k.hud.reset(); }, [](core::Core& k) { k.panel.reset(); },
             [](core::Core& k) { k.view.reset(); }, [](core::Core& k) { k.messages.reset(); }}) {
        Screen s;
        drop(*s.core);
        s.core->game->chat_lines.push_back("c");
        s.frame_at(1000);
        // The line is still queued, so the step returned before taking anything and the line can
        // show once the records exist.
        EXPECT_EQ(s.core->game->chat_lines.size(), 1u);
    }
}

// A missing number is filled with nothing and reading goes on, while an unknown letter stops it:
// "no name [%q]" ends as "no name [", then loses the bracket and the blank. Only the end is
// trimmed, so " left" keeps its leading blank and "()" survives because it ends in a closer.
TEST(FormatText, FillsAndEndsTemplates) {
    const struct {
        const char* name;
        std::string_view text;
        std::optional<std::int64_t> number;
        std::string want;
    } cases[] = {
        {"a name", "Only %s may do that.", {}, "Only Ann may do that."},
        {"a number", "%s paused the game (%d left)", 3, "Ann paused the game (3 left)"},
        {"a negative number", "%d", -12, "-12"},
        {"another letter ends the text", "Gold: %x more", 5, "Gold:"},
        {"%% ends the text too", "100%% sure", {}, "100"},
        {"a % at the end", "Done 100%", {}, "Done 100"},
        {"a trailing number, a space and ( without a number", "Time left %d (", {}, "Time left"},
        {"an opener before the missing number", "Waiting [%d", {}, "Waiting"},
        {"a missing number inside the text", "%d left", {}, " left"},
        {"an empty pair of brackets stays", "%s paused (%d)", {}, "Ann paused ()"},
        {"an unknown one after an opener", "%s left (%x", 1, "Ann left"},
        {"an unknown one inside brackets", "no name [%q]", 1, "no name"},
        {"no placeholder", "Hello", 7, "Hello"},
        {"empty", "", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messages::format_text(c.text, "Ann", c.number), c.want) << c.name;
}

TEST(TextWidth, MeasuresTheOneByteForm) {
    font::Font font = test_font();
    EXPECT_EQ(messages::text_width(font, ""), 0u);
    EXPECT_EQ(messages::text_width(font, "ab"), 20u);
    // Five bytes of UTF-8, two for é and three for €, become two codes of 10 pixels; counting
    // bytes would give 50.
    EXPECT_EQ(messages::text_width(font, "\xc3\xa9\xe2\x82\xac"), 20u) << "é and €, one code each";
}

}  // namespace
}  // namespace kh::game
