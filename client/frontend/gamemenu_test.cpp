// The in-game menu over a game of the synthetic folder, run through the core's frames with a
// scriptable session: its opening, the pages' layout and input, the settings pages' apply,
// the pages' contents, the confirmations and the hosted save page.
#include "client/frontend/gamemenu.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/core/test_session.h"
#include "client/frontend/flow.h"
#include "client/frontend/gamemenu_pages.h"
#include "client/game/game_fixture.h"
#include "client/game/game_start.h"
#include "client/game/messages.h"
#include "client/game/view.h"
#include "client/host/preload.h"
#include "testkit/game_data.h"
#include "testkit/png.h"

namespace kh::gamemenu {
namespace {

using input::InputKey;
using sdl::KeyKind;

// The synthetic game files, and a save folder in memory that can refuse every write.
class MemoryStorage final : public core::testing::FakeStorage {
  public:
    // Mutable because the storage interface writes and removes through const methods. The
    // transparent comparator lets find take a string_view without building a std::string first.
    mutable std::map<std::string, storage::Bytes, std::less<>> files;
    // While set, writing gives NotCreated and removing fails as if the file were absent; reading
    // and listing go on working, so files already in the map can still be seen.
    bool refuse_writes = false;

    // Game data comes from the synthetic folder and never from the map, so a save written by a
    // test cannot be opened as a game file, nor does a game file turn up in list_folder.
    IoResult<std::unique_ptr<Stream>> load_game_files(std::string_view name) const override {
        return install::open_in_folder(testing::synthetic_folder(), name);
    }
    std::shared_ptr<const mods::ModSet> mod_set() const override { return mods_; }
    // The map is sorted, so the names come out in ascending order whatever order the files were
    // written in.
    std::vector<std::string> list_folder() const override {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : files) names.push_back(name);
        return names;
    }
    IoResult<storage::Bytes> read_data_file(std::string_view name) const override {
        const auto it = files.find(name);
        if (it == files.end()) return gone();
        return it->second;
    }
    storage::WriteOutcome write_data_file(std::string_view name,
                                          std::span<const std::uint8_t> bytes) const override {
        // As the disk storage, only single names.
        if (refuse_writes || !storage::is_single_name(name))
            return storage::WriteOutcome::NotCreated;
        // Writing to a name that is present replaces its bytes, so saving twice under one name
        // leaves a single entry.
        files[std::string(name)] = storage::Bytes(bytes.begin(), bytes.end());
        return storage::WriteOutcome::Written;
    }
    // A refused removal and a missing file give the same error, and in both cases the map is left
    // as it was.
    IoResult<void> remove_data_file(std::string_view name) const override {
        const auto it = files.find(name);
        if (it == files.end() || refuse_writes) return gone();
        files.erase(it);
        return {};
    }

  private:
    static std::unexpected<std::error_code> gone() {
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    std::shared_ptr<const mods::ModSet> mods_ = std::make_shared<const mods::ModSet>();
};

// The session the tests script: network, host seat, recording and the names it gives.
class ScriptedSession final : public core::testing::FakeSession {
  public:
    game::HostSeat host{};
    bool records = false;
    // Empty stands for a recording that could not be written: save_recording hands this over as it
    // is, and the menu then has to report the failure.
    std::optional<std::string> replay_file;
    std::vector<std::string> notes;
    std::vector<game::Command> immediate;  // submitted for immediate effect

    // Accepts whatever is submitted and returns it unchanged, ignoring the number passed with it.
    // The copy kept in immediate lets a test compare the command without stepping the world.
    std::optional<game::Command> submit_now(std::uint32_t, game::Command command) override {
        immediate.push_back(command);
        return command;
    }
    game::HostSeat host_seat() const override { return host; }
    bool recording() const override { return records; }
    std::optional<std::string> save_recording() override { return replay_file; }
    void note_inexact(std::string_view reason) override { notes.emplace_back(reason); }
    // The seat number is part of the name, so a text shows which seat was asked for: seat 2 gives
    // "Captain 2".
    std::string player_name(std::uint8_t seat) const override {
        return "Captain " + std::to_string(seat);
    }
};

// A running game on the synthetic map whose session the test controls. Tests queue input with
// push, button or point, which changes nothing until frame runs, and then read the core, the menu
// or the storage. The storage is shared with the core, so files the menu saves can be checked
// directly.
struct Game {
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::unique_ptr<core::Core> core;
    // Not owned: the core's game holds the session, so this pointer is good only as long as that
    // game keeps it.
    ScriptedSession* session = nullptr;
    core::testing::WindowHost host;

    Game() {
        testing::synthetic_folder();
        core::testing::CoreInputs in;
        in.storage = storage;
        core = core::testing::make_core(std::move(in));
        ::testing::internal::CaptureStdout();
        // A value here means that the start failed, hence the negation in the check. Whatever the
        // start prints is captured and dropped, which keeps it out of the test output.
        const auto failed = game::session_start(*core, testkit::kSmallMapName, std::nullopt);
        ::testing::internal::GetCapturedStdout();
        KH_VERIFY_THAT(!failed, "the synthetic game starts");
        game::enter_install(*core);
        // No frame has run yet, so the work deferred so far is run by hand before the screens and
        // the kind of game are set below.
        core::drain_deferred(*core);
        // Current and previous screen are made equal, so that nothing comparing the two takes the
        // first frame for a change of screen.
        core->current_screen = core::Screen::Game;
        core->previous_screen = core::Screen::Game;
        // A custom game is the default for the tests; those that need a campaign or no kind at all
        // overwrite it before opening a page.
        core->flow.game_kind = savefile::kinds::Custom{};
        auto data = install::GameData::open(
            std::make_unique<install::FolderSource>(testing::synthetic_folder()));
        KH_VERIFY_THAT(data.has_value(), "the synthetic game folder opens");
        auto loaded = host::preload(std::move(*data));
        KH_VERIFY_THAT(loaded.has_value(), "the synthetic resources load");
        // The fonts are needed before any page is opened, since both drawing and the layout helper
        // measure with them. The data is moved out of the result last, after the other parts have
        // been read.
        core->resources.fonts = loaded->fonts;
        core->resources.network_strings = loaded->network_strings;
        core->resources.data = std::move(loaded->data);
        auto scripted = std::make_unique<ScriptedSession>();
        // The raw pointer has to be taken before the move, which leaves the unique_ptr null. The
        // assignment below also destroys whatever session the game held until then.
        session = scripted.get();
        core->game->session = std::move(scripted);
    }

    // Each frame is given the same 16 ms, so delays can be counted in frames and do not depend on
    // the speed of the machine.
    void frame() { core->frame(sdl::Nanos{16'000'000}, host); }
    void push(InputKey key, bool down) { core->input.push_key({std::nullopt, key, down}); }
    // Press and release are both queued before the one frame, so that frame sees a complete
    // keystroke. A modifier that must stay down over several keys is pushed separately, with its
    // release pushed afterwards.
    void key(InputKey key) {
        push(key, true);
        push(key, false);
        frame();
    }
    void key(KeyKind kind) { key(InputKey::of(kind)); }
    // Opens the page directly, without the choice of keys, hook and touch help that page_to_open
    // makes. The deferred work is drained and one frame run before returning, so that the menu,
    // its focus and its picture can be examined at once.
    void open_on(PageChoice page, bool for_dialog = false) {
        open(*core, page, for_dialog);
        core::drain_deferred(*core);
        frame();
    }
    // A page pushed over the shown one, as its button would.
    void push_page(PageChoice page) {
        // The page must be on the stack before enter_page, which prepares whatever is on top. The
        // page below stays, so Cancel or Escape has somewhere to go back to. A menu must already
        // be open, as the pointer is not checked here.
        menu()->pages.push_back(page);
        enter_page(*core, *menu());
        frame();
    }
    void point(float x, float y) { host.at = std::array{x, y}; }
    void button(bool down) { core->input.push_button(0, 0, down); }
    // Moving, pressing and releasing get a frame each, so the pointer is already in place when the
    // button goes down. A click therefore takes three frames, which counts in tests that run
    // against a delay.
    void click_at(float x, float y) {
        point(x, y);
        frame();
        button(true);
        frame();
        button(false);
        frame();
    }

    // Points into the core's optional, so it must be fetched again after a frame that may have
    // closed the menu. Null means that no menu is open.
    GameMenu* menu() { return core->in_game_menu ? &*core->in_game_menu : nullptr; }
    // Empty both when there is no menu and when its stack has no page, so a comparison with a page
    // fails cleanly in either case instead of dereferencing null.
    std::optional<MenuPage> page() {
        return menu() && menu()->top() ? std::optional{menu()->top()->page} : std::nullopt;
    }
    // The shown page's elements where they are drawn.
    PageLayout layout() {
        // Computed afresh from the menu's present state with the same build and centring functions
        // the pages use, so the coordinates follow a change of page or caption. The line height is
        // the body font's height plus 4. The menu must be open with a page on its stack.
        const MenuFonts fonts = menu_fonts(*core);
        const std::int32_t line_height = fonts.body.height + 4;
        return centre_page(build_page(*menu(), game_kind(*core), line_height),
                           page_title(*menu()->top()), fonts.title.height);
    }
    // The reference points into layout_cache, which the next call overwrites, so callers that go
    // on using the element copy it. The assignment in the loop also keeps the elements alive after
    // the temporary layout is gone. Of several elements with the same caption the first is
    // returned.
    const MenuElement& element(std::string_view caption) {
        static MenuElement none;
        for (const MenuElement& e : layout_cache = layout().elements)
            if (e.caption == caption) return e;
        // The failure is recorded without ending the test, and the empty element gives the caller
        // something valid to refer to.
        ADD_FAILURE() << "no element " << caption;
        return none;
    }
    // Aims at the middle of the element, rounded down: x 100 with width 81 is clicked at 140.
    void click(std::string_view caption) {
        const MenuElement e = element(caption);
        click_at(static_cast<float>(e.x + e.w / 2), static_cast<float>(e.y + e.h / 2));
    }
    // Counts the placed pictures of the menu's own kind: one while the menu is shown, none once it
    // is closed.
    std::size_t overlay_layers() const {
        return static_cast<std::size_t>(std::ranges::count_if(
            core->placed,
            [](const core::PlacedPicture& p) { return p.kind == core::kMenuOverlay; }));
    }
    std::vector<MenuElement> layout_cache;
};

// Puts one space between lines, so a text can be compared without knowing where it was wrapped. No
// space is added while the result is still empty, so a list of empty lines gives an empty string,
// just as an empty list does.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : " ") + line;
    return out;
}

// ---- Opening -------------------------------------------------------------------------------

struct KeyPress {
    // The order matters: these are the presses of one frame, and of two that open a page the later
    // one decides.
    std::vector<InputKey> keys;
    std::vector<KeyKind> held;
};

TEST(GameMenuOpening, TheSourcesInTheirOrder) {
    using Setup = void (*)(Game&);
    struct Case {
        const char* what;
        KeyPress press;
        bool button = false;
        Setup setup = nullptr;
        // Empty when the input must not open a page.
        std::optional<PageChoice> opens;
    };
    const InputKey f1 = InputKey::function(1), f10 = InputKey::function(10);
    const InputKey g = InputKey::letter('G'), x = InputKey::letter('X'), r = InputKey::letter('R');
    const Case cases[] = {
        {"F10 then F1: the later wins",
         {{f10, f1}, {}},
         false,
         nullptr,
         PageChoice{MenuPage::Help}},
        {"F1 then F10", {{f1, f10}, {}}, false, nullptr, PageChoice{MenuPage::Main}},
        {"Ctrl+G alone",
         {{g}, {KeyKind::LeftCtrl}},
         false,
         nullptr,
         PageChoice{MenuPage::Settings}},
        {"Ctrl+Alt+G is not Ctrl+G",
         {{g}, {KeyKind::LeftCtrl, KeyKind::LeftAlt}},
         false,
         nullptr,
         std::nullopt},
        {"the panel's menu button", {}, true, nullptr, PageChoice{MenuPage::Main}},
        {"a key after the panel's request", {{f1}, {}}, true, nullptr, PageChoice{MenuPage::Help}},
        {"quit-dialog",
         {{x}, {KeyKind::LeftCtrl}},
         false,
         nullptr,
         PageChoice{MenuPage::Confirm, kConfirmExit}},
        {"quit-dialog in touch mode",
         {{x}, {KeyKind::RightCtrl}},
         false,
         [](Game& g) { g.core->touch.touch_mode = true; },
         std::nullopt},
        {"restart in a custom game", {{r}, {KeyKind::LeftCtrl}}, false, nullptr, std::nullopt},
        {"restart in a campaign",
         {{r}, {KeyKind::LeftCtrl}},
         false,
         [](Game& g) { g.core->flow.game_kind = savefile::kinds::Campaign{4}; },
         PageChoice{MenuPage::Confirm, kConfirmRestart}},
        {"nothing pressed", {}, false, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game game;
        if (c.setup) c.setup(game);
        // Pressed and held keys are written straight into the input state and page_to_open is
        // called without a frame, so each case sees exactly these keys. The empty environment
        // keeps a variable set on the machine from choosing a page.
        game.core->input.pressed = c.press.keys;
        for (KeyKind k : c.press.held) game.core->input.held.insert(InputKey::of(k));
        const auto no_env = [](std::string_view) { return std::optional<std::string>{}; };
        EXPECT_EQ(page_to_open(*game.core, c.button, no_env), c.opens);
    }
}

// No frame runs between the calls, so the pressed S stays in place and each call counts as another
// press. The first remembers 70 and sets 0, the second restores 70 and forgets the remembered
// value. Neither opens a page.
TEST(GameMenuOpening, ToggleSoundsMutesAndRestoresTheEffects) {
    Game game;
    game.core->settings.digital_volume = 70;
    game.core->input.held.insert(InputKey::of(KeyKind::LeftCtrl));
    game.core->input.pressed = {InputKey::letter('S')};
    const auto no_env = [](std::string_view) { return std::optional<std::string>{}; };
    EXPECT_EQ(page_to_open(*game.core, false, no_env), std::nullopt);
    EXPECT_EQ(game.core->settings.digital_volume, 0);
    EXPECT_EQ(page_to_open(*game.core, false, no_env), std::nullopt);
    EXPECT_EQ(game.core->settings.digital_volume, 70);
    EXPECT_FALSE(game.core->settings.sound_before_mute);
}

TEST(GameMenuOpening, TheHookIsReadOnceFromCycleFifty) {
    Game game;
    std::string value = "sond";
    // The lookup captures value by reference, so changing the string later changes what the same
    // lookup answers.
    const host::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "KEELHAVEN_DEMO_MENU") return value;
        return std::nullopt;
    };
    game.core->game->world.tick = 49;
    EXPECT_EQ(page_to_open(*game.core, false, env), std::nullopt);
    EXPECT_FALSE(game.core->menu_hook_read);
    // At tick 50 the variable is read and marked as read even though "sond" names no page. That is
    // why the correct "sound" at tick 80 still opens nothing.
    game.core->game->world.tick = 50;
    EXPECT_EQ(page_to_open(*game.core, false, env), std::nullopt);  // misspelt
    EXPECT_TRUE(game.core->menu_hook_read);
    value = "sound";
    game.core->game->world.tick = 80;
    EXPECT_EQ(page_to_open(*game.core, false, env), std::nullopt);  // never looked at again

    // The mark belongs to the core, so a new game reads the variable again, and now finds a name
    // it knows.
    Game fresh;
    fresh.core->game->world.tick = 50;
    EXPECT_EQ(page_to_open(*fresh.core, false, env), PageChoice{MenuPage::Sound});
    // The restart hook outside a campaign names nothing.
    EXPECT_EQ(hook_page("restart", false), std::nullopt);
    EXPECT_EQ(hook_page("restart", true), (PageChoice{MenuPage::Confirm, kConfirmRestart}));
    // Argument 1 of the save page is loading and 0 is saving; the hosted page tests below open it
    // with the same numbers.
    EXPECT_EQ(hook_page("load", false), (PageChoice{MenuPage::SaveLoad, 1}));
}

TEST(GameMenuOpening, TheTouchHelpOncePerSeenFlagAndNeverInANetworkGame) {
    const auto no_env = [](std::string_view) { return std::optional<std::string>{}; };
    Game game;
    game.core->touch.touch_mode = true;
    game.core->game->world.tick = 1;
    EXPECT_EQ(page_to_open(*game.core, false, no_env), std::nullopt);
    // Tick 1 is still too early and tick 2 is enough. page_to_open sets the seen flag itself when
    // it gives the help page, so the next call in the same state gives nothing.
    game.core->game->world.tick = 2;
    EXPECT_EQ(page_to_open(*game.core, false, no_env), PageChoice{MenuPage::TouchControls});
    EXPECT_TRUE(game.core->settings.touch_help_seen);
    EXPECT_EQ(page_to_open(*game.core, false, no_env), std::nullopt);

    // The first round is a network game with a playing local seat, the second a local game watched
    // by an observer. In both the seen flag must stay unset, so that the help is not used up by a
    // game that did not show it.
    for (const bool network : {true, false}) {
        Game other;
        other.core->touch.touch_mode = true;
        other.core->game->world.tick = 5;
        other.session->network = network;
        other.session->onlooker = !network;
        EXPECT_EQ(page_to_open(*other.core, false, no_env), std::nullopt);
        EXPECT_FALSE(other.core->settings.touch_help_seen);
    }
}

TEST(GameMenuOpening, TheGuardNamesTheDecidingPlayer) {
    struct Case {
        PageChoice request;
        bool network;
        bool observer;
        game::HostSeat host;
        PageChoice expected;
    };
    // The guard is called with local seat 0, so other is a different deciding player, local is the
    // player at this machine, and gone keeps the seat number but has its flag false. Only the
    // first can lead to the notice.
    const game::HostSeat other{true, 3}, local{true, 0}, gone{false, 3};
    // The notice carries the deciding seat as its argument, which is how the page later knows
    // whose name to show.
    const PageChoice notice{MenuPage::Notice, 3};
    const Case cases[] = {
        {{MenuPage::SaveLoad, 0}, true, false, other, notice},
        {{MenuPage::SaveLoad, 1}, true, false, other, notice},
        {{MenuPage::Confirm, 0}, true, false, other, notice},
        {{MenuPage::Confirm, 3}, true, false, other, notice},
        {{MenuPage::Confirm, 4}, true, false, other, notice},
        {{MenuPage::Confirm, 5}, true, false, other, {MenuPage::Confirm, 5}},
        {{MenuPage::SaveLoad, 0}, true, true, other, {MenuPage::SaveLoad, 0}},  // an observer
        {{MenuPage::SaveLoad, 0}, true, false, local, {MenuPage::SaveLoad, 0}},
        {{MenuPage::SaveLoad, 0}, true, false, gone, {MenuPage::SaveLoad, 0}},
        {{MenuPage::SaveLoad, 0}, false, false, other, {MenuPage::SaveLoad, 0}},
    };
    for (const Case& c : cases) {
        // The overload under test needs only a session and a seat, so the rules are checked
        // without starting a game.
        ScriptedSession session;
        session.network = c.network;
        session.onlooker = c.observer;
        session.host = c.host;
        EXPECT_EQ(page_guard(c.request, session, 0), c.expected)
            << static_cast<int>(c.request.page) << " " << int{c.request.argument};
    }
}

TEST(GameMenu, OpensOnItsOwnLayerPausesTheGameAndClosesWithEscape) {
    Game game;
    game.frame();
    const std::uint32_t tick = game.core->game->world.tick;
    game.key(InputKey::function(10));
    ASSERT_EQ(game.page(), MenuPage::Main);
    EXPECT_EQ(game.overlay_layers(), 1u);
    // The picture's number is copied because the menu is gone after Escape; looking it up
    // afterwards shows that closing also released the picture.
    const std::uint64_t picture = game.menu()->picture;
    ASSERT_NE(game.core->pictures.peek(picture), nullptr);
    for (int i = 0; i < 10; ++i) game.frame();
    EXPECT_EQ(game.core->game->world.tick, tick);  // a local game stands still

    game.key(KeyKind::Escape);
    EXPECT_FALSE(game.core->in_game_menu);
    EXPECT_EQ(game.overlay_layers(), 0u);
    EXPECT_EQ(game.core->pictures.peek(picture), nullptr);
}

// ---- Layout and input ----------------------------------------------------------------------

TEST(GameMenuLayout, ThePanelIsCentredAboveTheBottomBar) {
    struct Case {
        std::int32_t height, title, top;
    };
    // With height 200 and title 30 the top is (448 − 200 − 30) / 2 = 109. Height 201 gives 217 /
    // 2, rounded down to 108. Height 447 without a title leaves 1, which halves to 0. Height 500
    // would give −41 and is held at 0.
    for (const Case c :
         {Case{200, 30, 109}, Case{201, 30, 108}, Case{447, 0, 0}, Case{500, 30, 0}}) {
        BuiltPage page;
        page.height = c.height;
        // An element at y 0 shows the shift itself: for the first case 109 + 30 + 22 = 161.
        page.elements.push_back({});
        const PageLayout layout = centre_page(page, "T", c.title);
        EXPECT_EQ(layout.panel.y, c.top) << c.height;
        EXPECT_EQ(layout.panel.h, static_cast<std::uint32_t>(c.height + c.title + 32));
        EXPECT_EQ(layout.elements[0].y, c.top + c.title + 22);
        EXPECT_EQ(layout.title_y, c.top + 16);
    }
}

TEST(GameMenuLayout, OkAndCancelComeFirstInTheSettingsPagesFocusOrder) {
    Game game;
    game.open_on({MenuPage::Sound});
    const std::vector<MenuElement> elements = game.layout().elements;
    // The order holds indexes into elements, not elements, and the menu's focus is an index of the
    // same kind, so the two can be compared directly.
    const std::vector<std::size_t> order = focus_order(MenuPage::Sound, elements);
    ASSERT_EQ(order.size(), 8u);
    EXPECT_EQ(elements[order[0]].caption, "OK");
    EXPECT_EQ(elements[order[1]].caption, "Cancel");
    EXPECT_EQ(elements[order[2]].caption, "Music volume");
    // The default focus is OK; Tab moves to Cancel and Shift+Tab back past OK to the last.
    EXPECT_EQ(game.menu()->focus, order[0]);
    game.key(KeyKind::Tab);
    EXPECT_EQ(game.menu()->focus, order[1]);
    // Shift is queued without a frame of its own and arrives together with the next Tab. From
    // Cancel the first Shift+Tab reaches OK at position 0 and the second wraps round to position
    // 7, the last of the eight.
    game.push(InputKey::of(KeyKind::LeftShift), true);
    game.key(KeyKind::Tab);
    game.key(KeyKind::Tab);
    game.push(InputKey::of(KeyKind::LeftShift), false);
    EXPECT_EQ(game.menu()->focus, order.back());

    game.open_on({MenuPage::Main});
    const std::vector<MenuElement> main = game.layout().elements;
    EXPECT_EQ(main[*game.menu()->focus].caption, "Return to Game (Esc)");
}

TEST(GameMenuLayout, ADragPastTheTrackGivesTheMaximumAndTheMusicNeedsMusicOn) {
    Game game;
    game.core->settings.digital_volume = 20;
    game.core->settings.music_volume = 30;
    // With the music bit cleared the music slider is disabled, so its volume must stay at 30
    // through the same drag that moves the effects volume.
    game.core->settings.bits &= ~kMusicOnBit;
    game.open_on({MenuPage::Sound});
    for (const char* caption : {"Sound effects volume", "Music volume"}) {
        const MenuElement slider = game.element(caption);
        game.point(static_cast<float>(slider.x + 3), static_cast<float>(slider.y + 24));
        game.frame();
        game.button(true);
        game.frame();
        // The pointer leaves the element by 40 to the right and also rises from the track to its
        // top edge. The drag must hold on outside and the value stop at 100.
        game.point(static_cast<float>(slider.x + slider.w + 40), static_cast<float>(slider.y));
        game.frame();
        game.button(false);
        game.frame();
    }
    // The working copy is checked here, not the core's settings, because the Sound page applies
    // its changes only after a delay.
    EXPECT_EQ(game.menu()->working.digital_volume, 100);
    EXPECT_EQ(game.menu()->working.music_volume, 30);  // drawn disabled, deaf to drags
}

// ---- The settings pages --------------------------------------------------------------------

// Starts a change on the Sound page by dragging the effects slider to its left end.
void drag_effects_down(Game& game) {
    // Pressing at the left end is enough to set the volume to 0; no movement is needed. The
    // release is queued but no frame is run for it, so the caller's next frame handles it and is
    // also the first step of the delay.
    const MenuElement slider = game.element("Sound effects volume");
    game.point(static_cast<float>(slider.x + 1), static_cast<float>(slider.y + 24));
    game.frame();
    game.button(true);
    game.frame();  // the change, and the delay starts
    game.button(false);
}

TEST(GameMenuSettings, TheSoundPageAppliesOnItsFifthStepAndOnlyOnce) {
    Game game;
    game.core->settings.digital_volume = 80;
    // The speech bit is set beforehand so that the click on "Unit speech" clears it, which makes
    // the second change visible.
    game.core->settings.bits |= 0x1;
    game.open_on({MenuPage::Sound});
    drag_effects_down(game);
    const MenuElement speech = game.element("Unit speech");
    game.point(static_cast<float>(speech.x + 4), static_cast<float>(speech.y + 4));
    for (int step = 1; step <= 4; ++step) {
        // The press falls in step 2 and the release in step 3. If this second change restarted the
        // delay, the fifth step would not apply anything and the checks after the loop would fail.
        if (step == 2) game.button(true);
        if (step == 3) game.button(false);  // a second change within the delay
        game.frame();
        EXPECT_EQ(game.core->settings.digital_volume, 80) << "step " << step;
    }
    game.frame();
    EXPECT_EQ(game.core->settings.digital_volume, 0);
    EXPECT_EQ(game.core->settings.bits & 0x1, 0u);  // the second change came with it
    EXPECT_FALSE(game.menu()->apply_delay.running);
    // The value 9 is a marker in a field the page does not edit: a second copy of the working
    // settings over the core's would put the older number back.
    game.core->settings.next_tip = 9;  // a later frame copies nothing more
    for (int i = 0; i < 3; ++i) game.frame();
    EXPECT_EQ(game.core->settings.next_tip, 9u);
}

TEST(GameMenuSettings, CancelDuringTheDelayLeavesTheSnapshot) {
    for (const bool escape : {false, true}) {
        Game game;
        game.core->settings.digital_volume = 80;
        game.open_on({MenuPage::Main});
        game.push_page({MenuPage::Sound});
        drag_effects_down(game);
        // This is the first step of the delay. Clicking Cancel takes three more frames and so ends
        // in the fourth, just before the fifth would apply the change. Another frame here would
        // let the change through.
        game.frame();
        if (escape)
            game.key(KeyKind::Escape);
        else
            game.click("Cancel");
        // Eight more frames go well past the five steps, so a delay that survived the cancelling
        // would show up as a changed volume.
        for (int i = 0; i < 8; ++i) game.frame();
        EXPECT_EQ(game.core->settings.digital_volume, 80) << escape;
        EXPECT_EQ(game.page(), MenuPage::Main);  // back one page
    }
}

TEST(GameMenuSettings, OkClosesTheMenuAndSpeedsQueuesOneSetSpeed) {
    Game game;
    game.open_on({MenuPage::Main});
    game.push_page({MenuPage::Speeds});
    const std::uint8_t speed = game.core->game->world.game_speed;
    // A speed that differs from the present one and stays in range: 0 becomes 1, and 5 becomes 4.
    // Subtracting from 0 would wrap to 255 in eight bits.
    const auto chosen = static_cast<std::uint8_t>(speed == 0 ? 1 : speed - 1);
    game.menu()->game_speed = chosen;
    game.menu()->working.key_scroll = 1;
    // Commands already waiting are removed, so that the count below covers what OK queues. The
    // speed goes both into the settings and to the world as a command.
    game.core->game->commands.clear();
    game.key(KeyKind::Return);  // on OK, the default focus
    EXPECT_FALSE(game.core->in_game_menu);
    EXPECT_EQ(game.core->settings.key_scroll, 1);
    EXPECT_EQ(game.core->settings.game_speed, chosen);
    const world::Command expected = world::commands::SetSpeed{game.core->game->local_seat, chosen};
    EXPECT_EQ(std::ranges::count(game.core->game->commands, expected), 1);
}

// The settings page: the screen built over the game's rules, OK writing the settings at once
// and putting the wheel's zoom back once the wheel no longer zooms, Cancel writing nothing.
TEST(GameMenuSettings, TheSettingsPageConfirmsAtOnceAndCancelsWithoutWriting) {
    constexpr std::uint8_t kMapZoom = 17;
    constexpr std::uint8_t kSelectionLimit = 11;
    for (const bool confirm : {true, false}) {
        Game game;
        game.core->extras[kMapZoom] = 1;  // the mouse wheel zooms
        ASSERT_TRUE(game.core->view && game.core->view_start);
        // The requested zoom, which the layout step gives the view each frame.
        game.core->view_start->zoom = 0.5f;
        game.core->view->zoom = 0.5f;
        // In the rules 255 is an unlimited selection; the page has to show it as its choice number
        // 3.
        game.core->game->world.rules.extras.selection_limit = 255;
        game.open_on({MenuPage::Settings});
        ASSERT_TRUE(game.menu() && game.menu()->settings_page) << confirm;
        // This reference dies with the menu, so after the key below only the core and the storage
        // are looked at.
        settings::SettingsScreen& screen = *game.menu()->settings_page;
        EXPECT_TRUE(screen.context.in_game);
        EXPECT_EQ(screen.edits.values[kSelectionLimit], 3) << "the game's unlimited selection";
        EXPECT_TRUE(game.core->pictures.peek(game.menu()->picture));
        // The edit is made without a click, so the value and its touched mark are both set by
        // hand.
        screen.edits.values[kMapZoom] = 0;
        screen.edits.touched[kMapZoom] = true;
        game.key(confirm ? InputKey::letter('O') : InputKey::of(KeyKind::Escape));
        EXPECT_FALSE(game.core->in_game_menu) << confirm;
        EXPECT_EQ(game.storage->settings_written.size(), confirm ? 1u : 0u);
        EXPECT_EQ(game.core->extras[kMapZoom], confirm ? 0 : 1);
        // Confirming switches the wheel's zoom off and must bring 0.5 back to 1.0, while
        // cancelling leaves both the option and the zoom alone.
        EXPECT_EQ(game.core->view->zoom, confirm ? 1.0f : 0.5f);
    }
}

TEST(GameMenuSettings, TheFogSwitchesOnlyOutsideMultiplayerRules) {
    for (const bool multiplayer : {false, true}) {
        Game game;
        game.core->game->world.rules.multiplayer = multiplayer;
        game.core->game->world.fog_of_war = true;
        game.open_on({MenuPage::Preferences});
        const std::vector<MenuElement> elements = game.layout().elements;
        std::optional<MenuElement> off;
        // The choice is found by its group and its value 0, so the test does not depend on the
        // caption.
        for (const MenuElement& e : elements)
            if (e.kind == ElementKind::Choice && e.data[1] == kFogGroup && e.data[2] == 0) off = e;
        ASSERT_TRUE(off);
        game.click_at(static_cast<float>(off->x + 5), static_cast<float>(off->y + 5));
        EXPECT_FALSE(game.menu()->fog);
        game.key(KeyKind::Return);
        EXPECT_FALSE(game.core->in_game_menu);
        // The page's own fog value goes off in both rounds, but under multiplayer rules OK must
        // leave the world's fog on. Outside them the world is changed directly, and the session is
        // given one note about it.
        EXPECT_EQ(game.core->game->world.fog_of_war, multiplayer) << multiplayer;
        EXPECT_EQ(game.session->notes.size(), multiplayer ? 0u : 1u);
    }
}

// ---- Pages ---------------------------------------------------------------------------------

TEST(GameMenuPages, TipsRotateThroughSixty) {
    struct Case {
        std::uint32_t stored, shown, next;
    };
    // Valid tips run from 1 to 60. A stored 0 or 61 lies outside and shows tip 1, leaving 2 as the
    // next. Tip 60 is still shown and then wraps to 1.
    for (const Case c : {Case{0, 1, 2}, Case{61, 1, 2}, Case{60, 60, 1}, Case{7, 7, 8}}) {
        Game game;
        game.core->settings.next_tip = c.stored;
        game.open_on({MenuPage::Tips});
        EXPECT_EQ(game.core->settings.next_tip, c.next) << c.stored;
        EXPECT_TRUE(joined(game.menu()->text_lines).starts_with(fmt::format("Tip {}:", c.shown)))
            << joined(game.menu()->text_lines);
    }
}

TEST(GameMenuPages, MissingTablesGiveEmptyTexts) {
    Game game;
    game.core->resources.data = install::GameData::empty();
    game.core->settings.next_tip = 5;
    game.open_on({MenuPage::Tips});
    EXPECT_EQ(joined(game.menu()->text_lines), "");
    // The counter moves on from 5 to 6 even though there was no text to show, so a missing table
    // does not hold it in place.
    EXPECT_EQ(game.core->settings.next_tip, 6u);
    game.key(KeyKind::Return);
    game.open_on({MenuPage::Objectives});
    EXPECT_EQ(joined(game.menu()->text_lines), "");
    EXPECT_TRUE(game.core->pictures.peek(game.menu()->picture));
}

TEST(GameMenuPages, ObjectivesByCampaignEntry) {
    struct Case {
        // Empty is a game whose kind is not known; it gets the same fallback text as a custom game
        // and as campaign entry 52, the first one past the last with objectives of its own.
        std::optional<savefile::GameKind> kind;
        std::string starts;
    };
    const Case cases[] = {
        {savefile::kinds::Campaign{3}, "- Hold the ford of mission 3."},
        {savefile::kinds::Campaign{51}, "- Hold the ford of mission 51."},
        {savefile::kinds::Campaign{52}, "Spare 59"},
        {savefile::kinds::Custom{}, "Spare 59"},
        {std::nullopt, "Spare 59"},
    };
    for (const Case& c : cases) {
        Game game;
        game.core->flow.game_kind = c.kind;
        game.open_on({MenuPage::Objectives});
        EXPECT_TRUE(joined(game.menu()->text_lines).starts_with(c.starts))
            << joined(game.menu()->text_lines);
    }
}

// Keeps the order of the elements, so comparing the lists checks the order of the buttons and the
// absence of others as well as their captions.
std::vector<std::string> captions(const BuiltPage& page) {
    std::vector<std::string> out;
    for (const MenuElement& e : page.elements) out.push_back(e.caption);
    return out;
}

TEST(GameMenuPages, EndScenarioByKindObserverAndTouchMode) {
    struct Case {
        GameKind kind;
        bool observer, touch;
        std::vector<std::string> captions;
    };
    const Case cases[] = {
        {GameKind::Campaign,
         false,
         false,
         {"Restart Scenario (Ctrl+R)", "Surrender (Ctrl+Q)", "Quit to Main Menu",
          "Exit Program (Ctrl+X)", "Previous"}},
        {GameKind::Network,
         true,
         false,
         {"Return to Chat Room", "Quit to Main Menu", "Exit Program (Ctrl+X)", "Previous"}},
        {GameKind::Custom,
         false,
         true,
         {"Load Another Scenario", "Surrender (Ctrl+Q)", "Quit to Main Menu", "Previous"}},
        {GameKind::None,
         false,
         false,
         {"Surrender (Ctrl+Q)", "Quit to Main Menu", "Exit Program (Ctrl+X)", "Previous"}},
    };
    for (const Case& c : cases) {
        // The page is built from a bare menu, with no core or session behind it. The kind picks
        // the first item, and None has no such item. An observer loses Surrender, and touch mode
        // loses Exit Program.
        GameMenu menu;
        menu.pages = {{MenuPage::EndScenario}};
        menu.observer = c.observer;
        menu.touch_mode = c.touch;
        EXPECT_EQ(captions(build_page(menu, c.kind, 16)), c.captions);
    }
}

TEST(GameMenuPages, EachConfirmationHasItsEffect) {
    using Check = void (*)(Game&);
    struct Case {
        std::uint8_t argument;
        std::string title;
        Check check;
    };
    const Case cases[] = {
        {0, "Restart", [](Game& g) { EXPECT_EQ(g.core->pending_flow_action, 1); }},
        {1, "Surrender",
         [](Game& g) {
             EXPECT_EQ(g.session->immediate, (std::vector<game::Command>{world::commands::Surrender{
                                                 g.core->game->local_seat}}));
         }},
        {2, "Surrender",
         [](Game& g) {
             EXPECT_EQ(
                 g.session->immediate,
                 (std::vector<game::Command>{world::commands::Leave{g.core->game->local_seat}}));
         }},
        {3, "Load Scenario", [](Game& g) { EXPECT_EQ(g.core->pending_flow_action, 0); }},
        {4, "Chat Room", [](Game& g) { EXPECT_EQ(g.core->pending_flow_action, 0); }},
        {5, "Quit", [](Game& g) { EXPECT_EQ(g.core->pending_flow_action, 0); }},
        {6, "Exit", [](Game& g) { EXPECT_TRUE(g.core->quit_requested); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A new game for each case, since a confirmation leaves a pending action, a command or a
        // quit request behind. The checks run after the menu has closed and so read the core and
        // the session only.
        Game game;
        game.core->flow.game_kind = savefile::kinds::Campaign{2};
        game.open_on({MenuPage::Confirm, c.argument});
        EXPECT_EQ(page_title(*game.menu()->top()), c.title);
        EXPECT_FALSE(game.menu()->text_lines.empty());
        game.key(KeyKind::Return);  // the default focus is its OK
        EXPECT_FALSE(game.core->in_game_menu);
        c.check(game);
    }
    // Cancel only goes back.
    Game game;
    // The confirmation is the only page on the stack, so going back from it closes the menu.
    game.open_on({MenuPage::Confirm, kConfirmQuit});
    game.click("Cancel");
    EXPECT_FALSE(game.core->in_game_menu);
    // Tests whether an action is present, not its number: a pending action 0 would fail here too.
    EXPECT_FALSE(game.core->pending_flow_action);
}

TEST(GameMenuPages, TheNoticeNamesTheDecidingPlayerAndItsOkGoesBack) {
    for (const bool table : {true, false}) {
        Game game;
        std::vector<std::string>& strings = game.core->resources.network_strings;
        // Entry 27 is the notice's pattern, with %s standing for the player's name. With the table
        // emptied the menu has to fall back on its own wording.
        if (table)
            strings.at(27) = "Only %s decides that.";
        else
            strings.clear();
        game.session->network = true;
        // Seat 2 is not the local player's, so the guard turns the save page into the notice, with
        // 2 as its argument.
        game.session->host = {true, 2};
        game.open_on({MenuPage::Main});
        game.key(InputKey::function(11));  // Save Game
        ASSERT_EQ(game.page(), MenuPage::Notice);
        EXPECT_EQ(game.menu()->top()->argument, 2);
        const std::string text = joined(game.menu()->text_lines);
        EXPECT_EQ(text, table ? "Only Captain 2 decides that." : "Only Captain 2 may do that.");
        game.key(KeyKind::Return);
        EXPECT_EQ(game.page(), MenuPage::Main);
    }
}

TEST(GameMenuPages, SaveReplayShowsItsOutcomeAndCloses) {
    for (const bool saved : {true, false}) {
        Game game;
        game.session->records = true;
        if (saved) game.session->replay_file = "p1-map-17.khrep";
        game.open_on({MenuPage::Main});
        // Messages from the start of the game are dropped, so the outcome found below can only
        // come from the click.
        game.core->game->messages.clear();
        game.click("Save Replay");
        EXPECT_FALSE(game.core->in_game_menu);
        const game::Notice expected{game::Notice::Text{saved ? "Replay saved as p1-map-17.khrep."
                                                             : "The replay could not be saved."}};
        EXPECT_NE(std::ranges::find(game.core->game->messages, expected),
                  game.core->game->messages.end());
    }
}

// ---- The hosted save page ------------------------------------------------------------------

void save_as(Game& game, std::string name, bool for_dialog = false) {
    // Goes through the dialog as a player would, except that the name and the focus are set
    // directly; Return then presses Save. A failed ASSERT leaves only this helper, not the calling
    // test, so the callers check the outcome themselves.
    game.open_on({MenuPage::SaveLoad, 0}, for_dialog);
    ASSERT_TRUE(game.menu() && game.menu()->save_dialog);
    game.menu()->save_dialog->name = std::move(name);
    game.menu()->save_dialog->focused = savedlg::HitId{savedlg::Element::Save};
    game.key(KeyKind::Return);
}

TEST(GameMenuHosted, ASaveClosesTheMenuAndTellsTheDialog) {
    Game game;
    // The dialog has to exist before the save, since the save made on its behalf marks it for
    // dismissal and redrawing.
    game.core->end_dialog.emplace();
    save_as(game, "harbour", true);
    EXPECT_TRUE(game.storage->files.contains("harbour.sav"));
    EXPECT_FALSE(game.core->in_game_menu);
    EXPECT_EQ(game.overlay_layers(), 0u);
    ASSERT_TRUE(game.core->end_dialog);
    EXPECT_TRUE(game.core->end_dialog->dismiss);
    EXPECT_TRUE(game.core->end_dialog->redraw);
}

TEST(GameMenuHosted, AFailingStorageShowsTheMessageAndKeepsTheMenu) {
    Game game;
    game.storage->refuse_writes = true;
    save_as(game, "harbour");
    ASSERT_TRUE(game.menu());
    ASSERT_TRUE(game.menu()->save_dialog);
    // Gives null when the dialog is in another mode, so the check below covers both the mode and
    // the presence of a failure. The failure names the save as typed, without the file ending.
    const auto* message = std::get_if<savedlg::modes::Message>(&game.menu()->save_dialog->mode);
    ASSERT_TRUE(message && message->failure);
    EXPECT_EQ(message->failure->name, "harbour");
    // A name the storage refuses fails inside the dialog too.
    Game other;
    save_as(other, "bay/harbour");
    EXPECT_TRUE(other.menu());
}

TEST(GameMenuHosted, ALoadQueuesTheSaveAndRequestsBoot) {
    Game game;
    save_as(game, "harbour");
    ASSERT_TRUE(game.storage->files.contains("harbour.sav"));
    game.open_on({MenuPage::SaveLoad, 1});
    ASSERT_EQ(game.menu()->save_dialog->rows.size(), 1u);
    game.key(KeyKind::Return);
    EXPECT_FALSE(game.core->in_game_menu);
    ASSERT_TRUE(game.core->flow.saved_game);
    EXPECT_EQ(game.core->flow.saved_game->header.name, "harbour");
    // The change of screen may still be waiting or may already have been made by the same frame,
    // so either state is accepted.
    EXPECT_TRUE(game.core->requested_screen == core::Screen::Boot ||
                game.core->current_screen == core::Screen::Boot);
}

TEST(GameMenuHosted, DeleteRemovesTheRowsFileAndListsAgain) {
    Game game;
    save_as(game, "harbour");
    save_as(game, "lighthouse");
    ASSERT_EQ(game.storage->files.size(), 2u);
    game.open_on({MenuPage::SaveLoad, 0});
    savedlg::SaveDialog& dialog = *game.menu()->save_dialog;
    ASSERT_EQ(dialog.rows.size(), 2u);
    // The file name is copied out because the rows are listed anew after the deletion. Taking it
    // from the row also frees the test from assuming which save comes first.
    const std::string gone = dialog.rows[0].file_name;
    dialog.selected = 0;
    for (const savedlg::HitArea& area : savedlg::hit_areas(dialog)) {
        if (area.id.element != savedlg::Element::Delete) continue;
        game.click_at(static_cast<float>(area.rect.x + 4), static_cast<float>(area.rect.y + 4));
        // Leaves after the first Delete area, because the click has already changed the dialog the
        // areas were computed from.
        break;
    }
    // Delete must ask first: the file goes only with the Return that follows.
    ASSERT_TRUE(std::holds_alternative<savedlg::modes::Confirm>(game.menu()->save_dialog->mode));
    game.key(KeyKind::Return);  // OK
    EXPECT_FALSE(game.storage->files.contains(gone));
    EXPECT_EQ(game.menu()->save_dialog->rows.size(), 1u);
}

// ---- Drawing -------------------------------------------------------------------------------

std::array<std::uint8_t, 4> pixel(const RgbaPicture& p, std::int32_t x, std::int32_t y) {
    // Four bytes a pixel, row by row: at width 640 the pixel (160, 2) starts at byte (2 × 640 +
    // 160) × 4 = 5760. The coordinates are not checked and must lie inside the picture.
    const std::size_t at =
        (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4;
    return {p.pixels[at], p.pixels[at + 1], p.pixels[at + 2], p.pixels[at + 3]};
}

TEST(GameMenuDrawing, ThePagesInTheirColours) {
    struct Case {
        const char* name;
        PageChoice page;
    };
    const Case cases[] = {
        {"gamemenu_main", {MenuPage::Main}},
        {"gamemenu_sound", {MenuPage::Sound}},
        {"gamemenu_end_scenario", {MenuPage::EndScenario}},
        {"gamemenu_confirm_quit", {MenuPage::Confirm, kConfirmQuit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game;
        game.open_on(c.page);
        const RgbaPicture* picture = game.core->pictures.peek(game.menu()->picture);
        ASSERT_NE(picture, nullptr);
        // No frame runs between drawing and this layout, so its coordinates are those of the
        // picture.
        const PageLayout layout = game.layout();
        EXPECT_EQ(pixel(*picture, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
        // At x 160 the panel's edge shows the border colour, and two pixels further in its
        // filling. The corner checked before lies outside the panel and stays fully transparent.
        EXPECT_EQ(pixel(*picture, 160, layout.panel.y),
                  (std::array<std::uint8_t, 4>{180, 160, 100, 255}));
        EXPECT_EQ(pixel(*picture, 162, layout.panel.y + 2),
                  (std::array<std::uint8_t, 4>{24, 20, 16, 255}));
        // The default button's outline, the focus being on it: yellow.
        const auto preferred = default_button(c.page, layout.elements);
        if (preferred) {
            const MenuElement& e = layout.elements[*preferred];
            // The outline covers the button's corner, while the point two pixels inside already
            // has the button's own colour.
            EXPECT_EQ(pixel(*picture, e.x, e.y), (std::array<std::uint8_t, 4>{255, 255, 0, 255}));
            EXPECT_EQ(pixel(*picture, e.x + 2, e.y + 2),
                      (std::array<std::uint8_t, 4>{36, 32, 24, 255}));
        }
        ASSERT_TRUE(testkit::save_picture(c.name, *picture));
    }
}

}  // namespace
}  // namespace kh::gamemenu
