#include "client/game/game_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "client/core/core.h"
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/game/messages.h"
#include "client/game/screen_steps.h"
#include "client/game/started_game.h"
#include "client/game/view.h"
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

using keymap::ActionKind;
using keymap::Chord;
using keymap::ChordKey;
using keymap::GroupOp;
using keymap::KeyAction;
using sdl::InputKey;
using sdl::KeyKind;
using world::Command;

constexpr std::uint8_t kIdleWorkerRow = 1;
const InputKey kShift = InputKey::of(KeyKind::LeftShift);
const InputKey kCtrl = InputKey::of(KeyKind::RightCtrl);
const InputKey kAlt = InputKey::of(KeyKind::LeftAlt);

Chord chord(ChordKey key, bool shift = false, bool ctrl = false, bool alt = false) {
    return {key, shift, ctrl, alt};
}

TEST(GameKeys, DefaultChordsAsKeyCommands) {
    const auto single = KeyAction::single;
    const auto letter = ChordKey::letter;
    const struct {
        const char* name;
        Chord chord;
        bool enhanced;
        std::optional<KeyAction> action;
    } cases[] = {
        {"Ctrl+3 sets group 3", chord(ChordKey::digit(3), false, true), true,
         KeyAction::group(GroupOp::Make, 3)},
        {"3 recalls it", chord(ChordKey::digit(3)), true, KeyAction::group(GroupOp::Select, 3)},
        {"Alt+3 shows it", chord(ChordKey::digit(3), false, false, true), true,
         KeyAction::group(GroupOp::SelectAndShow, 3)},
        {"Ctrl+Alt+3 sets it", chord(ChordKey::digit(3), false, true, true), true,
         KeyAction::group(GroupOp::Make, 3)},
        {"Classic digits give nothing", chord(ChordKey::digit(3)), false, std::nullopt},
        {"Classic Ctrl+digits neither", chord(ChordKey::digit(0), false, true), false,
         std::nullopt},
        {"plus speeds up", chord(ChordKey::equal()), false, KeyAction::speed(true)},
        {"minus slows down", chord(ChordKey::minus()), true, KeyAction::speed(false)},
        {"Ctrl+C centres", chord(letter('C'), false, true), true,
         single(ActionKind::CentrePrimary)},
        {"Alt+C too", chord(letter('C'), false, false, true), true,
         single(ActionKind::CentrePrimary)},
        {"Ctrl+D", chord(letter('D'), false, true), true, single(ActionKind::SoundDialog)},
        {"Alt+D nothing", chord(letter('D'), false, false, true), true, std::nullopt},
        {"Ctrl+H", chord(letter('H'), false, true), true, single(ActionKind::HelpMenu)},
        {"Alt+K", chord(letter('K'), false, false, true), true, single(ActionKind::KeyboardHelp)},
        {"Alt+L", chord(letter('L'), false, false, true), true, single(ActionKind::LoadGame)},
        {"Ctrl+L nothing", chord(letter('L'), false, true), true, std::nullopt},
        {"Ctrl+M the music", chord(letter('M'), false, true), true,
         single(ActionKind::ToggleMusic)},
        {"Ctrl+Alt+M Ctrl's", chord(letter('M'), false, true, true), true,
         single(ActionKind::ToggleMusic)},
        {"Alt+M the game menu", chord(letter('M'), false, false, true), true,
         single(ActionKind::GameMenu)},
        {"Ctrl+O", chord(letter('O'), false, true), true, single(ActionKind::Options)},
        {"Shift+Ctrl+P pauses", chord(letter('P'), true, true), true, single(ActionKind::Pause)},
        {"Alt+Q", chord(letter('Q'), false, false, true), true, single(ActionKind::Quit)},
        {"Ctrl+R", chord(letter('R'), false, true), true, single(ActionKind::Restart)},
        {"Ctrl+S the sounds", chord(letter('S'), false, true), true,
         single(ActionKind::ToggleSounds)},
        {"Alt+S saves", chord(letter('S'), false, false, true), true, single(ActionKind::SaveGame)},
        {"Ctrl+T", chord(letter('T'), false, true), true, single(ActionKind::Tips)},
        {"Alt+X", chord(letter('X'), false, false, true), true, single(ActionKind::QuitDialog)},
        {"a bare letter is the card's", chord(letter('C')), true, std::nullopt},
        {"Shift+letter too", chord(letter('P'), true), true, std::nullopt},
        {"Ctrl+B is no key", chord(letter('B'), false, true), true, std::nullopt},
        {"F1", chord(ChordKey::f(1)), true, single(ActionKind::HelpMenu)},
        {"F2 goes to view 1", chord(ChordKey::f(2)), true, KeyAction::goto_view(0)},
        {"Shift+F4 remembers view 3", chord(ChordKey::f(4), true), true,
         KeyAction::remember_view(2)},
        {"F5", chord(ChordKey::f(5)), true, single(ActionKind::Options)},
        {"F6 is the idle-worker key's", chord(ChordKey::f(6)), true, std::nullopt},
        {"F7", chord(ChordKey::f(7)), true, single(ActionKind::SoundDialog)},
        {"F8", chord(ChordKey::f(8)), true, single(ActionKind::SpeedDialog)},
        {"F9", chord(ChordKey::f(9)), true, single(ActionKind::Preferences)},
        {"F10 is the game menu's own", chord(ChordKey::f(10)), true, std::nullopt},
        {"F11", chord(ChordKey::f(11)), true, single(ActionKind::SaveGame)},
        {"F12", chord(ChordKey::f(12)), true, single(ActionKind::LoadGame)},
    };
    for (const auto& c : cases) EXPECT_EQ(key_command(c.chord, c.enhanced), c.action) << c.name;
}

TEST(GameKeys, KeyActionsThroughTheKeyMap) {
    const keymap::KeyMap bound = keymap::parse(std::vector<std::string>{"pause=ctrl+b"}).map;
    const struct {
        const char* name;
        const keymap::KeyMap& map;
        InputKey key;
        Modifiers modifiers;
        std::optional<Chord> chord;
    } cases[] = {
        {"unbound keys stand for themselves",
         {},
         InputKey::letter('P'),
         {false, true, false},
         chord(ChordKey::letter('P'), false, true)},
        {"the new chord gives the default",
         bound,
         InputKey::letter('B'),
         {false, true, false},
         chord(ChordKey::letter('P'), false, true)},
        {"the default bound away gives nothing",
         bound,
         InputKey::letter('P'),
         {false, true, false},
         std::nullopt},
        {"its other default too", bound, InputKey::letter('P'), {false, false, true}, std::nullopt},
        {"keypad plus", {}, InputKey::of(KeyKind::KeypadPlus), {}, chord(ChordKey::equal())},
        {"a letter key typing a digit", {}, InputKey::letter('7'), {}, chord(ChordKey::digit(7))},
        {"Space has no chord", {}, InputKey::of(KeyKind::Space), {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(key_action(c.map, c.key, c.modifiers), c.chord) << c.name;

    const keymap::KeyMap idle = keymap::parse(std::vector<std::string>{"idle-worker=alt+i"}).map;
    EXPECT_TRUE(is_idle_worker_key({}, InputKey::function(6), {true, true, true}));
    EXPECT_FALSE(is_idle_worker_key(idle, InputKey::function(6), {}));
    EXPECT_TRUE(is_idle_worker_key(idle, InputKey::letter('I'), {false, false, true}));
    EXPECT_FALSE(is_idle_worker_key(idle, InputKey::letter('I'), {true, false, true}));
}

// The key step in a started game over a blank world of the simulation's fixture, local seat 0,
// its view 21 × 14 tiles.
class Keys {
  public:
    explicit Keys(std::uint16_t map_tiles = 64)
        : core_(testing::started_game(testkit::kSmallMapName)) {
        if (!core_) return;
        core_->game->world = testkit::sim_world(map_tiles, map_tiles);
        core_->game->local_seat = 0;
        core_->game->commands.clear();
        core_->game_screen->selection.clear();
    }
    bool ok() const { return core_ != nullptr; }
    core::Core& core() { return *core_; }
    GameState& game() { return *core_->game; }
    world::World& world() { return core_->game->world; }
    MapView& view() { return *core_->view; }
    std::array<std::int32_t, 2> top_left() {
        const mapview::TileRect r = mapview::tile_rect(view(), 0, 0);
        return {r.x, r.y};
    }

    // One frame at the running time: the keys pressed, with these held.
    void press(std::vector<InputKey> pressed, std::vector<InputKey> held = {},
               std::uint64_t ms = 0) {
        input::Input& in = core_->input;
        in.pressed = std::move(pressed);
        testing::hold(in, held);
        testing::at_ms(*core_, ms);
        key_input(*core_);
    }

  private:
    std::unique_ptr<core::Core> core_;
};

TEST(GameKeys, TheKeyStepFrameByFrame) {
    const InputKey p = InputKey::letter('P'), f3 = InputKey::function(3);
    const InputKey space = InputKey::of(KeyKind::Space), f6 = InputKey::function(6);
    const struct {
        const char* name;
        std::function<void(Keys&)> run;
    } cases[] = {
        {"a default bound away does nothing and its new chord acts",
         [&](Keys& k) {
             k.core().settings.key_map =
                 keymap::parse(std::vector<std::string>{"pause=ctrl+b"}).map;
             k.press({p}, {kCtrl});
             EXPECT_TRUE(k.game().commands.empty());
             k.press({InputKey::letter('B')}, {kCtrl});
             EXPECT_EQ(k.game().commands, std::vector<Command>{world::commands::Pause{0}});
         }},
        {"minus at speed 0 sends 0, plus at the maximum one more, 255 stays",
         [&](Keys& k) {
             k.world().game_speed = 0;
             k.press({InputKey::of(KeyKind::Minus)});
             k.world().game_speed = world::Extras::max_speed(k.world().rules.extras, true);
             k.press({InputKey::of(KeyKind::KeypadPlus)});
             k.world().game_speed = 255;
             k.press({InputKey::of(KeyKind::Equals)});
             const std::uint8_t max = world::Extras::max_speed(k.world().rules.extras, true);
             EXPECT_EQ(k.game().commands,
                       (std::vector<Command>{world::commands::SetSpeed{0, 0},
                                             world::commands::SetSpeed{0, std::uint8_t(max + 1)},
                                             world::commands::SetSpeed{0, 255}}));
         }},
        {"a replay's speed keys change the playback speed",
         [&](Keys& k) {
             auto replay = std::make_unique<ReplaySession>(replay::Replay{});
             replay->speed = 2;
             k.game().session = std::move(replay);
             k.world().game_speed = 5;
             k.press({InputKey::of(KeyKind::Equals), InputKey::of(KeyKind::KeypadMinus)});
             EXPECT_EQ(k.game().commands, (std::vector<Command>{world::commands::SetSpeed{0, 3},
                                                                world::commands::SetSpeed{0, 1}}));
         }},
        {"the pause key twice in a frame pushes Pause then Resume",
         [&](Keys& k) {
             k.press({p, p}, {kAlt});
             EXPECT_EQ(k.game().commands, (std::vector<Command>{world::commands::Pause{0},
                                                                world::commands::Resume{0}}));
             k.game().commands.clear();
             k.world().paused = true;
             k.press({p}, {kCtrl});
             EXPECT_EQ(k.game().commands, std::vector<Command>{world::commands::Resume{0}});
         }},
        {"Space visits the newest, second and third alerts, the newest after a second",
         [&](Keys& k) {
             AlertHistory& alerts = *k.core().alerts;
             alerts.tiles = {Point{1, 2}, Point{3, 4}, Point{5, 6}, Point{60, 60}};
             alerts.index = 0;
             alerts.newest_ms = 4000;
             const std::array<std::int32_t, 2> expected[] = {{1, 2}, {3, 4}, {5, 6}, {1, 2}};
             const std::uint64_t times[] = {4500, 4900, 5800, 6801};
             for (int i = 0; i < 4; ++i) {
                 k.press({space}, {}, times[i]);
                 EXPECT_EQ(k.top_left(), expected[i]) << "jump " << i;
             }
             k.press({space}, {}, 6900);
             EXPECT_EQ(k.top_left(), (std::array<std::int32_t, 2>{3, 4}));
             alerts.index = 3;
             k.press({space}, {}, 7000);
             EXPECT_EQ(k.top_left(), (std::array<std::int32_t, 2>{43, 50})) << "held in the map";
             k.world().rules.enhanced = false;
             k.press({space}, {}, 7100);
             EXPECT_EQ(k.top_left(), (std::array<std::int32_t, 2>{43, 50})) << "Classic: none";
         }},
        {"Shift+F3, a scroll, then F3 restores the top-left tile",
         [&](Keys& k) {
             mapview::scroll_to_tile(k.view(), 10, 5);
             k.press({f3}, {kShift});
             mapview::scroll_to_tile(k.view(), 30, 31);
             k.press({InputKey::function(2)});
             EXPECT_EQ(k.top_left(), (std::array<std::int32_t, 2>{0, 0})) << "view 1 untouched";
             k.press({f3});
             EXPECT_EQ(k.top_left(), (std::array<std::int32_t, 2>{10, 5}));
             k.world() = testkit::sim_world(16, 16);
             k.press({f3});
             EXPECT_EQ(k.top_left(), (std::array<std::int32_t, 2>{0, 2})) << "a small map";
             k.view().zoom = 0.001f;
             k.press({f3});
             EXPECT_EQ(k.top_left(), (std::array<std::int32_t, 2>{2, 2}))
                 << "a view of no size in tiles counts 14";
         }},
        {"Ctrl+C centres on the first selected unit unless it is a foe's invisible one",
         [&](Keys& k) {
             const std::uint32_t own = testkit::add_unit(k.world(), testkit::kFootman, 0, 20, 9);
             const std::uint32_t foe = testkit::add_unit(k.world(), testkit::kFootman, 1, 40, 30);
             k.core().game_screen->selection = {own};
             k.press({InputKey::letter('C')}, {kCtrl});
             EXPECT_EQ(k.view().centre_x, 20 * 32 + 16);
             EXPECT_EQ(k.view().centre_y, 9 * 32 + 16);
             testkit::unit_of(k.world(), foe).invisibility_timer = 5;
             k.core().game_screen->selection = {foe};
             k.press({InputKey::letter('C')}, {kAlt});
             EXPECT_EQ(k.view().centre_x, 20 * 32 + 16) << "not shown";
             testkit::unit_of(k.world(), foe).invisibility_timer = 0;
             k.press({InputKey::letter('C')}, {kAlt});
             EXPECT_EQ(k.view().centre_x, 40 * 32 + 16);
         }},
        {"Ctrl+M mutes the music and brings its volume back",
         [&](Keys& k) {
             k.core().settings.music_volume = 60;
             k.press({InputKey::letter('M')}, {kCtrl});
             EXPECT_EQ(k.core().settings.music_volume, 0);
             k.press({InputKey::letter('M')}, {kCtrl});
             EXPECT_EQ(k.core().settings.music_volume, 60);
             EXPECT_FALSE(k.core().settings.music_before_mute);
         }},
        {"control groups under the Enhanced rules only",
         [&](Keys& k) {
             k.press({InputKey::digit(3)}, {kCtrl, kAlt});
             EXPECT_EQ(k.game().commands,
                       (std::vector<Command>{world::commands::AssignGroup{0, 3}}));
             k.game().commands.clear();
             k.world().rules.enhanced = false;
             k.press({InputKey::digit(3)}, {kCtrl});
             EXPECT_TRUE(k.game().commands.empty());
         }},
        {"F6 does nothing with the idle-worker extra off, cycles ascending ids with it on",
         [&](Keys& k) {
             const std::uint32_t a = testkit::add_unit(k.world(), testkit::kWorker, 0, 12, 20);
             testkit::add_unit(k.world(), testkit::kFootman, 0, 2, 2);
             const std::uint32_t b = testkit::add_unit(k.world(), testkit::kWorker, 0, 30, 3);
             testkit::add_unit(k.world(), testkit::kWorker, 1, 4, 4);
             k.core().extras[kIdleWorkerRow] = 0;
             k.press({f6});
             EXPECT_TRUE(k.core().game_screen->selection.empty());
             k.core().extras[kIdleWorkerRow] = 1;
             for (const std::uint32_t expected : {a, b, a}) {
                 k.press({f6}, {kShift});
                 EXPECT_EQ(k.core().game_screen->selection, std::vector<std::uint32_t>{expected});
                 const world::Unit& u = testkit::unit_of(k.world(), expected);
                 EXPECT_EQ(k.view().centre_x, static_cast<float>(u.pixel.x() + 16));
             }
             EXPECT_EQ(k.game().commands.size(), 3u) << "a Select command each";
         }},
        {"a key the command panel took is left alone",
         [&](Keys& k) {
             k.core().panel->handled = true;
             k.press({p}, {kCtrl});
             EXPECT_TRUE(k.game().commands.empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Keys k;
        ASSERT_TRUE(k.ok());
        c.run(k);
    }
}

}  // namespace
}  // namespace kh::game
