/*
 * Sets up the front-end screens as they are entered: the pictures are composed and registered with
 * the core at once, while placing them, starting the screen clock and installing the screen's
 * state are queued on core.deferred. Until that queue is drained, the core still holds the old
 * screen's layers and state. The three menus share menu_screen, which takes a list of items, draws
 * the captions into the background and asks where the player came from to choose between cached
 * art and a fade. Handles and ids are read out of a state before it is moved into its install
 * action, so the order of those statements matters.
 */
#include "client/frontend/enter.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <utility>

#include "client/core/screen.h"
#include "client/frontend/customsetup.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/menus.h"
#include "client/frontend/menuscreen.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/title_menu.h"

namespace kh::frontend {

namespace {

constexpr std::string_view kTitlePicture = "Art\\Title_Rel_BNE.pcx";
constexpr std::uint32_t kTitleFadeIn = 250;
constexpr std::uint32_t kMenuFadeIn = 200;
constexpr double kVideoFrameWidth = 640;
constexpr double kVideoFrameHeight = 480;

bool is_menu(core::Screen screen) {
    using core::Screen;
    return screen == Screen::MainMenu || screen == Screen::SinglePlayer ||
           screen == Screen::NewCampaign || screen == Screen::Multiplayer;
}

// Cached art is reused only when coming from a menu and something is cached; a menu entered from
// elsewhere goes through title_menu_art even if the cache is filled.
const TitleMenuArt& menu_art(core::Core& core, bool from_menu) {
    if (from_menu && core.screens.title_menu) return *core.screens.title_menu;
    return title_menu_art(core);
}

void draw_captions(RgbaPicture& target, const font::Font& font, const pcx::Palette& palette,
                   std::span<const MenuCaption> captions) {
    const hud::TextStyle style{.colours = title_menu_colours(palette)};
    for (const MenuCaption& caption : captions) {
        const auto width = static_cast<std::int32_t>(menuscreen::text_width(font, caption.text));
        // Centres the text with integer halves: a caption at x 0, 640 wide, with a text of 101
        // gives 319 - 50 = 269.
        const std::int32_t x = caption.x + (caption.width - 1) / 2 - width / 2;
        hud::draw_text(target, font, x, caption.y, caption.text, style);
    }
}

LineMode line_mode(std::uint32_t flags) {
    // Interlaced wins when both flags are set.
    if (flags & smk::kFlagInterlaced) return LineMode::Interlaced;
    if (flags & smk::kFlagDoubled) return LineMode::Doubled;
    return LineMode::Normal;
}

// The video layer's size: the picture scaled to fit the 640 × 480 frame.
std::array<float, 2> video_size(std::uint32_t width, std::uint32_t height) {
    // The smaller ratio keeps both sides inside the frame: 320 × 200 gives min(2, 2.4) = 2, so 640
    // × 400. Both sides must be non-zero, which enter_video checks first.
    const double scale = std::min(kVideoFrameWidth / width, kVideoFrameHeight / height);
    return {static_cast<float>(width * scale), static_cast<float>(height * scale)};
}

// enter_main_menu reaches the exit row by its index 4, so the order here is part of its contract.
constexpr std::array<MenuItemRow, 5> kMainMenuRows = {{
    {"Single Player Game", 208, 240, 'S'},
    {"Multi Player Game", 208, 276, 'M'},
    {"Replay Introduction", 208, 312, 'R'},
    {"Show Credits", 208, 348, 'C'},
    {"Exit Program", 208, 384, 'x'},
}};

constexpr std::array<MenuItemRow, 4> kSinglePlayerRows = {{
    {"New Campaign", 208, 240, 'N'},
    {"Load Game", 208, 276, 'L'},
    {"Custom Scenario", 208, 312, 'C'},
    {"Previous Menu", 208, 348, 'P'},
}};

// The captions repeat between the two pairs, so the second pair takes other letters of the same
// words as hot keys.
constexpr std::array<MenuItemRow, 5> kCampaignRows = {{
    {"Orc Campaign", 208, 240, 'O'},
    {"Human Campaign", 208, 276, 'H'},
    {"Orc Campaign", 208, 348, 'r'},
    {"Human Campaign", 208, 384, 'u'},
    {"Previous Menu", 208, 420, 'P'},
}};

MenuItem link_item(std::string caption, std::int32_t y, bool enabled) {
    return {std::move(caption), 504, y, 120, 28, kNoHotKey, enabled, true};
}

}  // namespace

void queue_clear_menu_page(core::Core& core) {
    core.deferred.push_back(core::action::clear_menu_page());
}

void enter_video(core::Core& core) {
    const auto* step = core.flow.current ? std::get_if<step::Video>(&*core.flow.current) : nullptr;
    // With another step current nothing is touched, the music included.
    if (!step) return;
    core.jukebox.set_track(false, 0);
    // Recorded before the file is opened, so a video that fails to open counts as shown too.
    core.flow.video_shown = step->number;
    const std::optional<std::string> name = video_file(step->number);
    // A step without a file name and a file that cannot be read both leave this empty, and so end
    // in the same failed-open branch as a broken file.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (name) {
        if (auto read = core.resources.data.read(*name)) bytes->assign(read->begin(), read->end());
    }
    // The decoder and the soundtrack reader work from this one buffer and share its ownership.
    const smk::SharedBytes shared = std::move(bytes);
    auto opened = smk::Smk::open(shared);
    if (!opened || opened->width == 0 || opened->height == 0) {
        // An infinite layer clock ends the screen at its first frame.
        core.deferred.push_back([](core::Core& c) {
            c.screens.screen_clock = std::numeric_limits<double>::infinity();
        });
        return;
    }
    const LineMode mode = line_mode(opened->flags);
    const std::uint32_t width = opened->width;
    // Interlaced and doubled videos fill two picture rows for a stored one: 200 stored rows make a
    // picture of 400.
    const std::uint32_t height = mode == LineMode::Normal ? opened->height : 2 * opened->height;
    // The picture starts as transparent black, so nothing shows before a frame is decoded into it.
    // Widening the width first keeps the byte count out of 32-bit arithmetic.
    const std::uint64_t id = core.pictures.add(
        {std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), width, height});
    core::PlacedPicture layer = screen_layer(id, core::Screen::Video, 0);
    layer.size = video_size(width, height);
    core.deferred.push_back(core::action::place_picture(layer));
    auto state = std::make_shared<VideoState>(VideoState{
        .audio = std::make_unique<video::SoundtrackReader>(shared),
        .decoder = std::move(*opened),
        .frame_rate = opened->frame_rate,
        .picture = id,
        .width = width,
        .height = height,
        .line_mode = mode,
    });
    // VideoState owns its reader through a unique_ptr and cannot be copied; behind a shared_ptr
    // the lambda that carries it can be.
    core.deferred.push_back(
        [state = std::move(state)](core::Core& c) { c.screens.video = std::move(*state); });
}

void enter_title(core::Core& core) {
    const std::uint64_t id = core.pictures.add(load_picture(core.resources.data, kTitlePicture));
    core.deferred.push_back(core::action::place_picture(screen_layer(id, core::Screen::Title, 0)));
    core.deferred.push_back(core::action::start_screen_clock());
    // The due time is on the total clock, not on the screen clock that the action above starts.
    const TitleState title{.timer = kTimerSet, .due = total_clock_ms(core) + kTitleMusicDelay};
    core.deferred.push_back(install_screen_state(&ScreenStates::title, title));
    // Queued after the placement, so the title's layer exists when the fade runs.
    queue_fade(core.deferred, std::nullopt, 0, 1, kTitleFadeIn);
}

std::vector<MenuItem> fold_menu_items(std::span<const MenuItemRow> rows) {
    std::vector<MenuItem> items;
    items.reserve(rows.size());
    for (const MenuItemRow& row : rows)
        items.push_back({std::string(row.caption), row.x, row.y, kMenuItemWidth, kMenuItemHeight,
                         row.hot_key, true, false});
    return items;
}

void menu_screen(core::Core& core, std::span<const MenuCaption> captions,
                 std::vector<MenuItem> items, core::Screen screen) {
    const bool from_menu = is_menu(core.previous_screen);
    const TitleMenuArt& art = menu_art(core, from_menu);
    // The background is a copy: captions and banner are drawn into it and the cached art stays
    // free of text for the next menu.
    MenuList list{.items = std::move(items), .background = art.picture, .palette = art.palette};
    // Without the menu font the screen still opens with its items, but with no captions or banner
    // in the background.
    if (const auto& font = core.resources.fonts[core::kMenuFont]) {
        draw_captions(list.background, *font, art.palette, captions);
        version_banner(list.background, *font, art.palette);
    }
    // The id has to be stored before the list is moved into the page below.
    list.picture = core.pictures.add(list.background);
    core.deferred.push_back(core::action::place_picture(screen_layer(list.picture, screen, 0)));
    core.deferred.push_back(core::action::start_screen_clock());
    core.deferred.push_back(
        install_screen_state(&ScreenStates::menu_page, MenuPage{.list = std::move(list)}));
    if (!from_menu) queue_fade(core.deferred, std::nullopt, 0, 1, kMenuFadeIn);
}

bool touch_in_use(const core::Core& core) {
    const touchemu::ControlFacts facts = core.control_facts();
    return facts.scene_touch || facts.touch_emulation || facts.fingers_seen;
}

void enter_main_menu(core::Core& core) {
    std::vector<MenuItem> items = fold_menu_items(kMainMenuRows);
    // On a touch platform the exit row stays in the list, disabled, so the indices after it do not
    // shift.
    items[4].enabled = !core.touch_platform;
    // The menu mark disables both links, whatever the touch state is.
    const bool links = !core.flow.menu_mark;
    items.push_back(link_item("Settings (F2)", 448, links));
    items.push_back(link_item("Touch controls", 392, links && touch_in_use(core)));
    menu_screen(core, {}, std::move(items), core::Screen::MainMenu);
}

void enter_single_player(core::Core& core) {
    menu_screen(core, {}, fold_menu_items(kSinglePlayerRows), core::Screen::SinglePlayer);
}

void enter_new_campaign(core::Core& core) {
    // Each caption spans the full 640 and sits 24 rows above the first button of its pair: 216
    // over 240, 324 over 348.
    static const std::array<MenuCaption, 2> kCaptions = {{
        {0, 216, 640, "Zeved uv Azozizaz"},
        {0, 324, 640, "Zirezo roz Edar Izavez"},
    }};
    menu_screen(core, kCaptions, fold_menu_items(kCampaignRows), core::Screen::NewCampaign);
}

void enter_custom_setup(core::Core& core) {
    title_menu_art(core);
    // Without storage the scenario list starts from no paths.
    const std::vector<std::string> paths =
        core.storage ? core.storage->list_maps() : std::vector<std::string>{};
    std::vector<customsetup::ScenarioEntry> scenarios =
        customsetup::list_scenarios(paths, core.resources.data);
    // The selection is an index into the list, so it is found before the list is moved into the
    // state.
    const std::optional<std::size_t> selected =
        lobbyscreen::host_selection(scenarios, core.screens.remembered_map_path);
    SetupScreen setup;
    setup.state = customsetup::first_state(std::move(scenarios), selected);
    setup.picture = core.pictures.add(setup_picture(core, setup.state));
    // The picture just drawn shows the first state already, so no change is left pending.
    setup.state.changed = false;
    core.deferred.push_back(
        core::action::place_picture(screen_layer(setup.picture, core::Screen::CustomSetup, 0)));
    core.deferred.push_back(core::action::start_screen_clock());
    core.deferred.push_back(install_screen_state(&ScreenStates::setup, std::move(setup)));
    queue_fade(core.deferred, std::nullopt, 0, 1, kMenuFadeIn);
}

}  // namespace kh::frontend
