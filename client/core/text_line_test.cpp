/*
 * Drives the text line frame by frame with made-up key events, a fake session and a scripted cheat
 * sender, then reads the results from the core: the open line, sent chat, queued commands,
 * notices, switches and the cheat outcome. One list of key records passed to the fixture's frame
 * method is one frame's input, so how a test splits its lists decides which keys arrive together.
 * The scripted sender shares two globals with the tests. Constructing the fixture resets them, so
 * a test must set its reply afterwards.
 */
#include "client/core/text_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/core.h"
#include "client/core/test_core.h"
#include "client/core/test_session.h"
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/game/game_state.h"    // upward: the game records the core holds
#include "client/game/messages.h"      // upward: the message records the core holds
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

using core::testing::FakeSession;
using input::InputKey;
using input::KeyKind;
using input::KeyRecord;

// The scripted cheat sender: answers `g_reply` and keeps the texts it was given.
std::uint32_t g_reply = 2;
// Cleared by each new Game. Empty after a sent line means that the line was settled before the
// cheat step.
std::vector<std::string> g_cheat_texts;
// CheatSender is a plain function pointer, so this can hold no state of its own and works through
// the globals. It leaves the pending commands alone, so a command seen in a test comes from a
// diplomacy line.
std::uint32_t scripted_send(const world::Rules&, std::uint32_t, std::uint8_t, std::string_view text,
                            std::vector<world::Command>&) {
    g_cheat_texts.emplace_back(text);
    return g_reply;
}

// The empty first field is the typed text. Without it a key-down can end the line or act as
// Backspace, but it adds no character.
KeyRecord down(KeyKind kind) { return {std::nullopt, InputKey::of(kind), true}; }
KeyRecord up(KeyKind kind) { return {std::nullopt, InputKey::of(kind), false}; }

// Each character as a key that goes down with its text and comes up again.
std::vector<KeyRecord> typed(std::string_view text) {
    std::vector<KeyRecord> keys;
    for (char c : text) {
        // The line takes its characters from the record's text, not from the key; the key matters
        // for what is taken away from the game. A small letter therefore gets its capital's key,
        // 'q' that of 'Q', while the text stays "q".
        InputKey key = InputKey{KeyKind::Other, 0, static_cast<unsigned char>(c)};
        if (c >= 'a' && c <= 'z') key = InputKey::letter(static_cast<char>(c - 'a' + 'A'));
        if (c == ' ') key = InputKey::of(KeyKind::Space);
        keys.push_back({std::string(1, c), key, true});
        keys.push_back({std::nullopt, key, false});
    }
    return keys;
}

std::vector<KeyRecord> enter() { return {down(KeyKind::Return), up(KeyKind::Return)}; }

std::vector<KeyRecord> joined(std::initializer_list<std::vector<KeyRecord>> parts) {
    std::vector<KeyRecord> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A core on the game screen with a game, a session and a message record, which is the state in
// which the line can open. Tests then spoil single parts of it.
struct Game {
    std::unique_ptr<core::Core> core = core::testing::make_core();
    // Borrowed: the game record owns the session, so this pointer is dead once core->game is
    // reset.
    FakeSession* session = nullptr;

    explicit Game(bool network = true) {
        core->current_screen = core::Screen::Game;
        core->game.emplace();
        core->game->world = testkit::sim_world();
        auto fake = std::make_unique<FakeSession>();
        fake->network = network;
        session = fake.get();
        core->game->session = std::move(fake);
        core->messages.emplace();
        // Reply kind 2 means the line was no cheat, so by default a sent line goes on as chat when
        // the session is a network one.
        g_reply = 2;
        g_cheat_texts.clear();
    }

    // One frame as the core runs it: the host's events, the swap of the key lists, the
    // input record's frame, the text line.
    void frame(const std::vector<KeyRecord>& keys, bool swap = true) {
        for (const KeyRecord& k : keys) core->input.push_key(k);
        if (swap) core->input.swap_key_events();
        core->input.begin_frame();
        text_line_step(*core, scripted_send);
    }

    const std::optional<std::string>& line() const { return core->messages->status.chat; }
    // Taking a key away removes it from the pressed list and from the held set, so it is hidden
    // from the game only when it is in neither.
    bool game_sees(InputKey key) const {
        const auto& p = core->input.pressed;
        return std::ranges::find(p, key) != p.end() || core->input.held.contains(key);
    }
};

Notice text(std::string t) { return Notice{Notice::Text{std::move(t)}}; }

// The frame that opens the line edits nothing, so each row types in a later frame. An open but
// empty line is "", while a sent or cancelled one is nullopt.
TEST(TextLine, EditsAndSendsAsTheKeysOfEachFrameSay) {
    struct Case {
        const char* what;
        std::vector<std::vector<KeyRecord>> frames;
        std::optional<std::string> line;  // after the last frame
        std::vector<std::pair<bool, std::string>> chat = {};
        bool network = true;
    };
    // As long as the line may get: 'y' and 'z' in the row that uses it both arrive at size 99 and
    // are dropped one by one.
    const std::string letters99(99, 'x');
    // In the chat rows the line is trimmed before a prefix is looked for, and each prefix ends in
    // a blank. A bare "/allies" therefore cannot match and goes to everybody as it stands; the
    // match also minds case. The accented letter fails because both its bytes lie outside 0x20 to
    // 0x7e.
    const std::vector<Case> cases = {
        {"Ctrl+Enter does not open it",
         {{down(KeyKind::LeftCtrl), down(KeyKind::Return)}},
         std::nullopt},
        {"Alt+Enter does not open it", {{down(KeyKind::RightAlt), down(KeyKind::Return)}}, {}},
        {"Enter alone opens it", {enter()}, ""},
        {"keypad Enter opens it", {{down(KeyKind::KeypadEnter)}}, ""},
        {"an accented letter adds nothing",
         {enter(), joined({typed("a"), {{std::string("\xc3\xa9"), InputKey::letter('E'), true}}})},
         "a"},
        {"the 100th character adds nothing", {enter(), typed(letters99 + "yz")}, letters99},
        {"Backspace on an empty line does nothing",
         {enter(), {down(KeyKind::Backspace), up(KeyKind::Backspace)}, typed("b")},
         "b"},
        {"Backspace takes the last character",
         {enter(), typed("ab"), {down(KeyKind::Backspace)}},
         "a"},
        {"text under Ctrl adds nothing",
         {enter(), {down(KeyKind::LeftCtrl), {std::string("a"), InputKey::letter('A'), true}}},
         ""},
        {"Enter then a letter in one frame sends without the letter",
         {enter(), typed("hi"), joined({enter(), typed("j")})},
         std::nullopt,
         {{false, "hi"}}},
        {"Escape drops the text and a reopened line is empty",
         {enter(), typed("ab"), joined({{down(KeyKind::Escape)}, typed("c")}), enter()},
         ""},
        {"a line of /allies and a word, with blanks, goes to the allies as the word",
         {enter(), typed("  /allies   word  "), enter()},
         std::nullopt,
         {{true, "word"}}},
        {"/a is the short prefix", {enter(), typed("/a hello"), enter()}, {}, {{true, "hello"}}},
        {"/allies alone goes to everybody",
         {enter(), typed("/allies"), enter()},
         {},
         {{false, "/allies"}}},
        {"/Allies is no prefix: everybody, trimmed",
         {enter(), typed(" /Allies x "), enter()},
         {},
         {{false, "/Allies x"}}},
        {"a single-player chat line disappears",
         {enter(), typed("hello"), enter()},
         std::nullopt,
         {},
         false},
    };
    for (const Case& c : cases) {
        Game g(c.network);
        for (const auto& keys : c.frames) g.frame(keys);
        EXPECT_EQ(g.line(), c.line) << c.what;
        EXPECT_EQ(g.session->chat_sent, c.chat) << c.what;
        // No row holds a diplomacy command or a cheat that replies with a notice, so anything in
        // these two lists came through the wrong branch.
        EXPECT_TRUE(g.core->game->messages.empty()) << c.what;
        EXPECT_TRUE(g.core->game->commands.empty()) << c.what;
    }
}

TEST(TextLine, TheGameSeesNeitherTheOpeningEnterNorTheTypedKeys) {
    Game g;
    // With Ctrl held the step returns before it takes Enter away, so the key stays visible to the
    // game.
    g.frame({down(KeyKind::LeftCtrl), down(KeyKind::Return)});
    EXPECT_TRUE(g.game_sees(InputKey::of(KeyKind::Return))) << "Ctrl+Enter is the game's";
    // Ctrl has to come up here; still held, it would keep the next Enter from opening the line.
    g.frame({up(KeyKind::LeftCtrl), up(KeyKind::Return)});

    g.frame({down(KeyKind::Return)});
    EXPECT_EQ(g.line(), "");
    EXPECT_FALSE(g.game_sees(InputKey::of(KeyKind::Return)));

    // An open line removes just the keys that plain_keys_down() lists, and Up is not among them.
    // Having no text, Up adds nothing to the line either.
    g.frame({{std::string("q"), InputKey::letter('Q'), true}, down(KeyKind::Up)});
    EXPECT_FALSE(g.game_sees(InputKey::letter('Q')));
    EXPECT_TRUE(g.game_sees(InputKey::of(KeyKind::Up))) << "navigation keys stay the game's";

    // Holding Ctrl hands the keys back to the game and types nothing.
    g.frame({down(KeyKind::LeftCtrl), {std::string("w"), InputKey::letter('W'), true}});
    // The modifier is read once per step from the held keys, so it covers all the frame's text,
    // whatever the order of the events.
    EXPECT_TRUE(g.game_sees(InputKey::letter('W')));
    EXPECT_EQ(g.line(), "q");
}

TEST(TextLine, EachKeyEventIsHandledOnceWhetherOrNotTheListsSwapped) {
    Game g;
    g.frame(enter());
    // A frame whose clock took no step keeps gathering: the lists do not swap.
    g.frame(typed("a"), false);
    // The step notes the input's key sequence each time and asks only for later events. Without
    // that, the 'a' still waiting in the unswapped list would be typed again here.
    g.frame(typed("b"), false);
    g.frame(typed("c"), true);
    // A frame without new events must add nothing, even though the lists have just swapped.
    g.frame({}, true);
    g.frame(typed("d"), true);
    EXPECT_EQ(g.line(), "abcd");
}

TEST(TextLine, WaitsOffTheGameScreenButStillTakesTheEvents) {
    struct Case {
        const char* what;
        void (*spoil)(core::Core&);
    };
    // Each row breaks one condition for the line after it has been opened, so the text stays as it
    // was instead of taking the typed word.
    for (const Case& c : {
             Case{"another screen", [](core::Core& k) { k.current_screen = core::Screen::Score; }},
             Case{"the in-game menu", [](core::Core& k) { k.in_game_menu.emplace(); }},
             Case{"an end dialog", [](core::Core& k) { k.end_dialog.emplace(); }},
             Case{"a flow action", [](core::Core& k) { k.pending_flow_action = 1; }},
             Case{"no message record", [](core::Core& k) { k.messages.reset(); }},
         }) {
        Game g;
        g.frame(enter());
        c.spoil(*g.core);
        g.frame(typed("lost"));
        // The sequence is noted before the step checks whether the line is available. Keys typed
        // elsewhere are thus used up and do not appear in the line when play goes on.
        EXPECT_EQ(g.core->key_sequence_seen, g.core->input.key_sequence) << c.what;
        // The open line lives in the message record, so the row that resets the record leaves no
        // line to read.
        if (g.core->messages) {
            EXPECT_EQ(g.line(), "") << c.what;
        }
    }
    Game g;
    // The message record stays, so the line can still be read; the missing game alone keeps Enter
    // from opening it.
    g.core->game.reset();
    g.frame(enter());
    EXPECT_FALSE(g.line().has_value()) << "no game, no line";
}

TEST(TextLine, DiplomacyLinesGiveACommandOrOneNotice) {
    Game g;
    g.core->game->local_seat = 2;
    g.core->game->world.players[2].allies = 1u << 5;
    g.frame(enter());
    g.frame(joined({typed("/diplomacy victory=on"), enter()}));
    ASSERT_EQ(g.core->game->commands.size(), 1u);
    const auto* command = std::get_if<world::Command::SetDiplomacy>(&g.core->game->commands[0].v);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->player, 2);
    // Only victory was named in the command, so the alliances come from the player's current
    // state: bit 5 of the mask returns as slot 5, and slot 2 is the player's own.
    EXPECT_EQ(command->allies, (std::array<std::uint8_t, 8>{0, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(command->victory);
    EXPECT_TRUE(g_cheat_texts.empty()) << "a diplomacy line is no cheat";

    // These frames run the text line alone and nothing empties the queue, so the first command
    // must go before the next check.
    g.core->game->commands.clear();
    g.frame(enter());
    g.frame(joined({typed("/diplomacy allies=9"), enter()}));
    // A bad value still counts as a diplomacy line: the parser's error becomes the notice, and the
    // line goes on neither to the cheats nor to chat.
    EXPECT_TRUE(g.core->game->commands.empty());
    EXPECT_EQ(g.core->game->messages,
              std::vector{text("/diplomacy: players 0 to 7, comma-separated: 9")});

    // Slots 8 to 15 are told they have none; past the player table the line is no
    // diplomacy line and goes on as a cheat.
    g.core->game->messages.clear();
    g.core->game->local_seat = 8;
    g.frame(enter());
    g.frame(joined({typed("/diplomacy allies=1"), enter()}));
    EXPECT_EQ(g.core->game->messages,
              std::vector{text("/diplomacy: only players 0 to 7 have diplomacy")});
    EXPECT_TRUE(g.core->game->commands.empty());
    EXPECT_TRUE(g_cheat_texts.empty());

    g.core->game->messages.clear();
    // This seat is not below world::kPlayerSlots, so the diplomacy step gives up before it would
    // index the players with it.
    g.core->game->local_seat = 16;
    g.frame(enter());
    g.frame(joined({typed("/diplomacy"), enter()}));
    // The reply is still 2, so the line also goes to the session as chat after the sender has seen
    // it.
    EXPECT_EQ(g_cheat_texts, std::vector<std::string>{"/diplomacy"});
    EXPECT_TRUE(g.core->game->messages.empty());
}

TEST(TextLine, CheatRepliesStoreOutcomesAndFlipSwitches) {
    struct Case {
        std::uint32_t reply;
        std::array<bool, 5> switches;
        std::vector<Notice> notices;
        // The outcome code a core holds when no reply has stored one; rows that leave it out
        // expect it untouched.
        std::uint16_t outcome = 2;  // none
        std::uint8_t value = 0;
    };
    // Kind in the low byte, code in the next, value from bit 16: reply(0, 7, 9) is 0x090700 and is
    // stored as outcome 0x0700 with value 9.
    const auto reply = [](std::uint32_t kind, std::uint32_t code, std::uint32_t value = 0) {
        return kind | code << 8 | value << 16;
    };
    const std::array<bool, 5> none{};
    // Kinds 0, 1 and 4 store an outcome, 5 flips a switch silently, 6 also posts a notice, and 3
    // and 9 do nothing. Kind 6 posts even when its code has no text, hence the empty notices for
    // codes 0, 2 and 9. Codes 0, 4, 5, 6 and 7 are switches 0 to 4 in the array; the rest flip
    // none.
    const std::vector<Case> cases = {
        {reply(0, 7, 9), none, {}, 0x0700, 9},
        {reply(1, 3), none, {}, 0x0301, 0},
        {reply(4, 2, 1), none, {}, 0x0204, 1},
        {reply(3, 0), none, {}},
        {reply(5, 0), {true, false, false, false, false}, {}},
        {reply(5, 4), {false, true, false, false, false}, {}},
        {reply(5, 5), {false, false, true, false, false}, {}},
        {reply(5, 6), {false, false, false, true, false}, {}},
        {reply(5, 7), {false, false, false, false, true}, {}},
        {reply(5, 8), none, {}},
        {reply(6, 0), {true, false, false, false, false}, {text("")}},
        {reply(6, 2), none, {text("")}},
        {reply(6, 6), {false, false, false, true, false}, {text("Info display toggled")}},
        {reply(6, 7), {false, false, false, false, true}, {text("Memory display toggled")}},
        {reply(6, 9), none, {text("")}},
        {reply(9, 0), none, {}},
    };
    for (const Case& c : cases) {
        Game g;
        // Set after the constructor, which puts the reply back to 2.
        g_reply = c.reply;
        g.frame(enter());
        g.frame(joined({typed("phrase"), enter()}));
        EXPECT_EQ(g_cheat_texts, std::vector<std::string>{"phrase"}) << c.reply;
        EXPECT_EQ(g.core->debug_switches, c.switches) << c.reply;
        EXPECT_EQ(g.core->game->messages, c.notices) << c.reply;
        EXPECT_EQ(g.core->cheat_outcome.outcome, c.outcome) << c.reply;
        EXPECT_EQ(g.core->cheat_outcome.value, c.value) << c.reply;
        // Kind 2 alone leads to chat, and no row has it.
        EXPECT_TRUE(g.session->chat_sent.empty()) << c.reply;
    }
}

TEST(TextLine, ColourCyclingFlipsWithItsNoticeAndBackAgain) {
    Game g;
    // Kind 6 with code 8 is the pair that flips the setting; kind 5 with the same code returns
    // before it gets there.
    g_reply = 6 | 8 << 8;
    const std::uint32_t bits = g.core->settings.bits;
    g.frame(enter());
    g.frame(joined({typed("cycle"), enter()}));
    // 64 is bit 6, the colour cycling bit; comparing the whole word also shows that no other
    // setting moved.
    EXPECT_EQ(g.core->settings.bits, bits ^ 64u);
    EXPECT_EQ(g.core->game->messages, std::vector{text("Colour cycling toggled")});
    g.frame(enter());
    g.frame(joined({typed("cycle"), enter()}));
    EXPECT_EQ(g.core->settings.bits, bits);
    // Both flips post the same notice, since the text says "toggled" and not which way.
    EXPECT_EQ(g.core->game->messages.size(), 2u);
}

}  // namespace
}  // namespace kh::game
