// The in-game menu: a stack of small pages drawn as one overlay picture over the running
// game. This file holds its state, its opening, its per-frame step with the actions of
// its elements and the hosted pages' frame; the pages' contents, their preparation and
// their drawing are gamemenu_pages.h's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/core/settings.h"
#include "client/core/settings_screen.h"
#include "client/frontend/savedlg.h"
#include "client/frontend/touchhelp.h"
#include "client/host/cli.h"
#include "client/host/folders.h"
#include "client/shell/queries.h"

namespace kh::core {
class Core;
}

namespace kh::gamemenu {

// The pages; the number is what the page stack and the page requests keep.
enum class MenuPage : std::uint8_t {
    Main = 0,
    Options = 1,
    Help = 2,
    Sound = 3,
    Speeds = 4,
    Preferences = 5,
    Objectives = 6,
    EndScenario = 7,
    Confirm = 8,   // argument: which confirmation
    SaveLoad = 9,  // argument 0 save, 1 load
    KeystrokeHelp = 10,
    TouchControls = 11,
    Tips = 12,
    Settings = 13,
    Notice = 14,  // argument: the deciding player
};
inline constexpr std::uint8_t kPageCount = 15;
inline constexpr MenuPage kMainPage = MenuPage::Main;
inline constexpr MenuPage kSaveLoadPage = MenuPage::SaveLoad;

// A page and its argument: one entry of the page stack.
struct PageChoice {
    MenuPage page = MenuPage::Main;
    std::uint8_t argument = 0;
    friend bool operator==(const PageChoice&, const PageChoice&) = default;
};

// The confirmations by argument.
inline constexpr std::uint8_t kConfirmRestart = 0;
inline constexpr std::uint8_t kConfirmSurrender = 1;
inline constexpr std::uint8_t kConfirmLeave = 2;
inline constexpr std::uint8_t kConfirmLoadScenario = 3;
inline constexpr std::uint8_t kConfirmChatRoom = 4;
inline constexpr std::uint8_t kConfirmQuit = 5;
inline constexpr std::uint8_t kConfirmExit = 6;

// Action ids: 0 to 14 open that page on top (with the element's argument), then these.
inline constexpr std::uint8_t kReturnToGame = 15;
inline constexpr std::uint8_t kSaveReplay = 16;
inline constexpr std::uint8_t kPrevious = 17;
inline constexpr std::uint8_t kOk = 18;
inline constexpr std::uint8_t kCancel = 19;
inline constexpr std::uint8_t kConfirmed = 20;  // argument: which confirmation
inline constexpr std::uint8_t kOpenSettings = 21;

// The sliders, toggles and choice groups of the settings pages.
inline constexpr std::uint8_t kMusicSlider = 0;
inline constexpr std::uint8_t kEffectsSlider = 1;
inline constexpr std::uint8_t kSpeedSlider = 2;
inline constexpr std::uint8_t kMouseScrollSlider = 3;
inline constexpr std::uint8_t kKeyScrollSlider = 4;
inline constexpr std::uint8_t kMouseStyleGroup = 0;
inline constexpr std::uint8_t kFogGroup = 1;
inline constexpr std::uint8_t kMinimapGroup = 2;

// The bits of `Settings::bits` the pages show.
inline constexpr std::uint32_t kMusicOnBit = 0x8;
inline constexpr std::uint32_t kRightClickCommandsBit = 0x800;
// By toggle id: unit speech, acknowledgements, building sounds, subtitles, colour cycling.
inline constexpr std::array<std::uint32_t, 5> kToggleBits = {0x1, 0x2, 0x4, 0x40000, 0x40};

enum class ElementKind : std::uint8_t {
    Text = 0,
    Lines = 1,
    Button = 2,
    Slider = 3,
    Toggle = 4,
    Choice = 5,
    Link = 6,
};

// One element of a page, rebuilt from the menu's state every frame. `data` holds the
// kind's bytes: Button and Link (action id, argument); Slider (value, maximum, slider id,
// enabled); Toggle (toggle id, on); Choice (selected, group, value).
struct MenuElement {
    ElementKind kind = ElementKind::Text;
    std::array<std::uint8_t, 4> data{};
    std::string caption;
    std::vector<std::string> lines;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;

    bool interactive() const { return kind >= ElementKind::Button; }
    bool clickable() const { return kind == ElementKind::Button || kind == ElementKind::Link; }
    std::uint8_t action() const { return data[0]; }
    std::uint8_t argument() const { return data[1]; }
    friend bool operator==(const MenuElement&, const MenuElement&) = default;
};

// Lays a page out from the top down: every element at x 176 and the current y.
class PageBuilder {
  public:
    explicit PageBuilder(std::int32_t line_height) : line_height_(line_height) {}

    void button(std::uint8_t action, std::string caption, std::uint8_t argument = 0);
    void toggle(std::uint8_t id, std::string caption, bool on);
    void slider(std::uint8_t id, std::string caption, std::uint8_t value, std::uint8_t maximum,
                bool enabled);
    struct Half {
        std::uint8_t action = 0;
        std::string caption;
        std::uint8_t argument = 0;
    };
    void button_pair(Half first, std::optional<Half> second);
    void lines(std::vector<std::string> lines);
    struct Option {
        std::string caption;
        std::uint8_t value = 0;
    };
    void choice_row(std::string label, std::uint8_t group, std::uint8_t selected, Option first,
                    Option second);
    // The Options page's settings link: right of the column, 160 × 24.
    void link(std::uint8_t action, std::string caption);

    std::int32_t y() const { return y_; }
    std::int32_t line_height() const { return line_height_; }
    std::vector<MenuElement> take() { return std::move(elements_); }

  private:
    MenuElement& add(ElementKind kind, std::int32_t x, std::int32_t w, std::int32_t h);

    std::vector<MenuElement> elements_;
    std::int32_t y_ = 0;
    std::int32_t line_height_;
};

// A pending save or load of the save page, carried out last in the frame.
using FileRequest = std::variant<savedlg::events::Save, savedlg::events::Load>;

// The Sound page's delayed apply: running, with the steps it still waits.
struct ApplyDelay {
    bool running = false;
    std::uint8_t countdown = 0;
    friend bool operator==(const ApplyDelay&, const ApplyDelay&) = default;
};

// The menu's state, held by the core while the menu is open.
struct GameMenu {
    std::optional<std::size_t> hover;
    std::optional<std::size_t> focus;
    std::optional<std::size_t> pressed;
    std::optional<std::size_t> pressed_look;
    std::optional<std::size_t> drag;
    std::optional<savedlg::SaveDialog> save_dialog;
    std::optional<FileRequest> file_request;
    std::vector<PageChoice> pages;  // the last one is shown
    settings::Settings snapshot;    // restored by Cancel
    settings::Settings working;     // edited by the settings pages
    std::vector<std::string> text_lines;
    std::optional<settings::SettingsScreen> settings_page;
    touchhelp::HelpState touch_help;
    std::uint64_t picture = 0;
    ApplyDelay apply_delay;
    bool fog = false;
    bool fog_at_entry = false;
    bool enhanced = false;  // the running game's rule set
    bool replay = false;    // the session records a replay
    bool observer = false;
    bool touch_mode = false;
    bool touch_item = false;
    bool redraw = false;
    bool for_dialog = false;  // opened by the game-over dialog's save request
    std::uint8_t game_speed = 0;
    std::uint8_t max_speed = 0;  // the rules' highest speed, with the speed-levels extra
    sdl::SequenceMarks marks;    // the typed text and wheel the menu has read
    // This frame's pointer summary, made by the screen dispatch for the menu step and the
    // hosted pages alike.
    sdl::ScreenInput pointer;

    const PageChoice* top() const { return pages.empty() ? nullptr : &pages.back(); }
};

// The page this frame opens, if any, from the sources in their order, a later one
// overriding an earlier one: the HUD's menu button (Main), the development hook
// KEELHAVEN_DEMO_MENU (once per run, at the first frame of cycle 50 or more), the frame's
// keys, and the touch help the first time a touch game runs.
std::optional<PageChoice> page_to_open(core::Core& core, bool menu_button,
                                       const host::EnvLookup& env);

// The page a key action opens (toggle-sounds mutes or restores the effects and opens
// nothing); the page a hook value names.
std::optional<PageChoice> key_page(core::Core& core, const keymap::KeyAction& action);
std::optional<PageChoice> hook_page(std::string_view value, bool campaign);

// Opens the menu on the page (through the page guard) with a zeroed overlay picture of its
// own; the state is installed, and the layer placed, by deferred actions.
void open(core::Core& core, PageChoice choice, bool for_dialog);
// Queues the removal of the menu's layers and pictures, then of the state.
void close(core::Core& core);
// The working copy into the live settings; on the Sound page after five steps instead.
void apply_live(core::Core& core, GameMenu& menu);

// The open menu's frame on its own pages; the hosted pages' frame; the pending save or
// load, carried out last.
void step(core::Core& core);
void hosted_steps(core::Core& core);
void carry_out_request(core::Core& core);

// The page elements' order for Tab: on the settings pages OK and Cancel first.
std::vector<std::size_t> focus_order(MenuPage page, const std::vector<MenuElement>& elements);

// The settings page's frame (settings_setup.cpp): the screen built over the game's rules
// when the page has none yet, its input and drawing into the menu's picture; OK applies and
// writes the settings and closes the menu, Cancel closes it.
void settings_host(core::Core& core, GameMenu& menu);

}  // namespace kh::gamemenu
