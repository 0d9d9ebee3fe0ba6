/*
 * Builds the table of scripted scenes: a row joins a name with the flow that starts the client,
 * the steps to play, the extras to set and, where needed, key bindings. scene_table takes most
 * step lists from the scenes_* headers and adds the network scenes last. The public helpers, such
 * as press, click and send_chat, are the building blocks for such lists. They only return steps
 * and change no state, so nothing happens until a run plays them; their waits are counted in
 * frames.
 */
#include "client/script/table.h"

#include <fmt/core.h>

#include <array>
#include <optional>
#include <string>

#include "client/core/core.h"
#include "client/frontend/flow.h"
#include "client/script/scene_run.h"
#include "client/script/scenes_devices.h"
#include "client/script/scenes_game.h"
#include "client/script/scenes_menu.h"
#include "client/script/scenes_mp.h"

namespace kh::script {

namespace {

using input::InputKey;
using input::KeyKind;
using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

constexpr InputKey kReturn = InputKey::of(KeyKind::Return);
constexpr InputKey kSpace = InputKey::of(KeyKind::Space);
constexpr InputKey kLeftCtrl = InputKey::of(KeyKind::LeftCtrl);
constexpr input::Button kLeft{0, 0};
constexpr input::Button kRight{1, 0};

// The step stores the screen as a plain number, so the enum value is cast here once instead of in
// every script.
step::WaitScreen wait_for(core::Screen screen) {
    return step::WaitScreen{static_cast<std::uint8_t>(screen)};
}

// The two arguments must be different vectors: inserting a vector's own range into itself is
// undefined.
void append(std::vector<SceneStep>& to, const std::vector<SceneStep>& steps) {
    to.insert(to.end(), steps.begin(), steps.end());
}

// The first campaign map of a side: its folder's prefix, mission 1, ".pud".
std::string first_map(std::string_view prefix) { return fmt::format("{}{:02}.pud", prefix, 1); }

std::vector<frontend::FlowStep> menu_flow() { return {frontend::step::Menu{}}; }

// A game on the map with no set-up given: the map's own applies.
std::vector<frontend::FlowStep> map_flow(std::string_view prefix) {
    return {frontend::step::Game{first_map(prefix), std::nullopt}};
}

// first_map pads the mission number to two digits, so this starts on "Campaign\Human\Human01.pud".
std::vector<frontend::FlowStep> human_map() { return map_flow("Campaign\\Human\\Human"); }
std::vector<frontend::FlowStep> orc_map() { return map_flow("Campaign\\Orc\\Orc"); }

// Scene is filled by position, and its order differs from that of these parameters: the name comes
// third. Names, extras and keys are passed as views, so the texts must outlive the table, as
// string literals do.
Scene scene(std::string_view name, std::vector<frontend::FlowStep> flow,
            std::vector<SceneStep> steps, Pairs extras = {}, std::string_view keys = {}) {
    return Scene{std::move(flow), std::move(steps), name, std::move(extras), keys};
}

// Given to the hosting sides only. It is built during start-up, so scene_table must not be called
// from another file's static initialiser.
const Pairs kHostExtras = {{"health-bars", "always"}};

// The 15 network scenes: the hosting side of each variant, then its joining sides.
void add_network_scenes(std::vector<Scene>& table) {
    struct Side {
        std::string_view name;
        Variant variant;
        std::optional<std::uint8_t> guest;  // none for the host
    };
    // The array size is fixed at 15. A missing row would compile and leave a side with an empty
    // name, so the number has to follow the list.
    constexpr std::array<Side, 15> kSides = {{
        {"mp-lan-host", Variant::Lan, {}},
        {"mp-lan-join", Variant::Lan, 0},
        {"mp-ip-host", Variant::Ip, {}},
        {"mp-ip-join", Variant::Ip, 0},
        {"mp-classic-host", Variant::Classic, {}},
        {"mp-classic-join", Variant::Classic, 0},
        {"mp-watched-host", Variant::Watched, {}},
        {"mp-watched-join", Variant::Watched, 0},
        {"mp-watch", Variant::Watched, 2},
        {"mp-three-host", Variant::Three, {}},
        {"mp-three-join", Variant::Three, 0},
        {"mp-three-second", Variant::Three, 1},
        {"mp-solo-host", Variant::Solo, {}},
        {"mp-mixed-host", Variant::Mixed, {}},
        {"mp-mixed-join", Variant::Mixed, 0},
    }};
    for (const Side& side : kSides) {
        // Asks whether a guest number is present, not whether it is nonzero: guest 0 is a joining
        // side, and only the empty value means the host.
        if (side.guest) {
            table.push_back(
                scene(side.name, menu_flow(), net_test_scene(side.variant, *side.guest)));
        } else {
            table.push_back(scene(side.name, menu_flow(), lobby_scenes(side.variant), kHostExtras));
        }
    }
}

}  // namespace

// The wait puts the release on the frame after the press, so the key is down at the end of one
// frame. No wait follows, so the next step falls on the frame of the release.
std::vector<SceneStep> press(InputKey key) {
    return {step::KeyDown{key}, step::Wait{1}, step::KeyUp{key}};
}

// The pointer moves before the button goes down, in the same frame, so the press lands on the new
// position.
std::vector<SceneStep> click(float x, float y) {
    return {step::Pointer{x, y}, step::ButtonDown{kLeft}, step::Wait{1}, step::ButtonUp{kLeft}};
}

std::vector<SceneStep> right_click(float x, float y) {
    return {step::Pointer{x, y}, step::ButtonDown{kRight}, step::Wait{1}, step::ButtonUp{kRight}};
}

// With Return down on frame 1 and up on frame 2, the text is typed on frame 4 and the second
// Return goes down on frame 6 and up on frame 7.
std::vector<SceneStep> send_chat(std::string_view text) {
    std::vector<SceneStep> steps = press(kReturn);
    append(steps, {step::Wait{2}, step::Type{text}, step::Wait{2}});
    append(steps, press(kReturn));
    return steps;
}

// Key and control come up in the same frame, the key first, so the key is never down without
// control. Started on frame 1, the closing wait lets the next step run on frame 5.
std::vector<SceneStep> press_ctrl(InputKey key) {
    return {step::KeyDown{kLeftCtrl}, step::Wait{1},          step::KeyDown{key}, step::Wait{1},
            step::KeyUp{key},         step::KeyUp{kLeftCtrl}, step::Wait{2}};
}

std::vector<SceneStep> press_ctrl_slow(InputKey key) {
    std::vector<SceneStep> steps = press_ctrl(key);
    // Relies on press_ctrl ending in its wait; with another last step, this would overwrite that
    // step instead. The next step now runs on frame 6 instead of 5.
    steps.back() = step::Wait{3};
    return steps;
}

std::vector<SceneStep> press_ctrl_digit(std::uint8_t digit) {
    return press_ctrl(InputKey::digit(digit));
}

// Expects the main menu to be on screen already, as it does not wait for it.
std::vector<SceneStep> menu_to_new_campaign() {
    std::vector<SceneStep> steps = click(320, 254);
    // Both clicks go to the same point, so the second must not come before the screen has changed,
    // or it would hit the main menu again.
    append(steps, {wait_for(core::Screen::SinglePlayer), step::Wait{3}});
    append(steps, click(320, 254));
    append(steps, {wait_for(core::Screen::NewCampaign), step::Wait{2}});
    return steps;
}

// y picks the entry to click on the new-campaign screen. Each input follows a wait for its screen
// and some further frames, so the list can start before the main menu is up. It ends 60 frames
// after the game screen is first seen.
std::vector<SceneStep> menu_to_mission(float y) {
    std::vector<SceneStep> steps = {wait_for(core::Screen::MainMenu), step::Wait{25}};
    append(steps, menu_to_new_campaign());
    append(steps, click(320, y));
    append(steps, {wait_for(core::Screen::Act), step::Wait{40}});
    append(steps, press(kSpace));
    append(steps, {wait_for(core::Screen::Briefing), step::Wait{10}});
    append(steps, press(kReturn));
    append(steps, {wait_for(core::Screen::Game), step::Wait{60}});
    return steps;
}

// Every call builds the whole table anew and returns it by value, so a caller may change its copy.
std::vector<Scene> scene_table() {
    std::vector<Scene> t;
    t.push_back(
        scene("campaign", {frontend::step::Title{}, frontend::step::Menu{}}, campaign_steps()));
    t.push_back(scene("outcome", human_map(), outcome_steps()));
    t.push_back(scene("ending", orc_map(), ending_steps()));
    t.push_back(scene("load", human_map(), load_steps()));
    t.push_back(scene("custom", menu_flow(), custom_steps()));
    t.push_back(scene("settings-screen", menu_flow(), settings_screen_steps()));
    t.push_back(scene("settings-ingame", human_map(), settings_ingame_steps(),
                      {{"rally-points", "on"}, {"selection-limit", "12"}}));
    t.push_back(scene("extras-zoom", human_map(), extras_zoom_steps(), {{"map-zoom", "wheel"}}));
    t.push_back(scene("multi", menu_flow(), multi_steps()));
    t.push_back(scene("lobby", menu_flow(), lobby_steps()));
    t.push_back(scene("lobby-extras", menu_flow(), lobby_extras_steps(),
                      {{"health-bars", "hovered"}, {"widescreen", "16:9"}}));
    t.push_back(scene("build", human_map(), build_steps()));
    t.push_back(scene("carry", human_map(), carry_steps()));
    t.push_back(scene("flow", start_steps(false, false, true), flow_steps()));
    t.push_back(scene("extras", human_map(), extras_steps(),
                      {{"health-bars", "always"},
                       {"idle-worker", "on"},
                       {"game-clock", "clock-apm"},
                       {"volume-voices", "40"},
                       {"volume-effects", "60"},
                       {"volume-music", "50"}}));
    t.push_back(
        scene("extras-bars", human_map(), extras_bars_steps(), {{"health-bars", "hovered"}}));
    t.push_back(scene("extras-groups", human_map(), extras_groups_steps(), {{"group-bar", "on"}}));
    t.push_back(
        scene("extras-attack", human_map(), extras_attack_steps(), {{"smart-attack-move", "on"}}));
    t.push_back(scene(
        "extras-sim", human_map(), extras_sim_steps(),
        {{"rally-points", "on"}, {"production-queue", "on"}, {"selection-limit", "unlimited"}}));
    // The last argument holds the key bindings, one name=key pair per line with "\n" between them.
    t.push_back(scene("extras-keys", human_map(), extras_keys_steps(), {{"idle-worker", "on"}},
                      "pause=ctrl+u\nidle-worker=ctrl+i\nbutton-move=j"));
    t.push_back(scene("widescreen", human_map(), widescreen_steps(),
                      {{"widescreen", "16:9"}, {"health-bars", "always"}}));
    t.push_back(scene("widescreen-16x10", human_map(), widescreen_16x10_steps(),
                      {{"widescreen", "16:10"}}));
    t.push_back(scene("touch-select", human_map(), touch_select_steps()));
    t.push_back(scene("touch-order", human_map(), touch_order_steps()));
    t.push_back(scene("touch-drag", human_map(), touch_drag_steps()));
    t.push_back(scene("touch-pinch", human_map(), touch_pinch_steps()));
    t.push_back(scene("touch-pan", human_map(), touch_pan_steps()));
    t.push_back(scene("touch-swipe", human_map(), touch_swipe_steps()));
    t.push_back(scene("touch-help", human_map(), touch_help_steps()));
    t.push_back(scene("touch-help-menu", menu_flow(), touch_help_menu_steps()));
    t.push_back(scene("touch-menu", human_map(), touch_menu_steps()));
    t.push_back(scene("pad-only", human_map(), pad_only_steps()));
    t.push_back(scene("pad-mixed", human_map(), pad_mixed_steps()));
    t.push_back(scene("pad-menu", menu_flow(), pad_menu_steps()));
    t.push_back(scene("pad-focus", menu_flow(), pad_focus_steps()));
    // The flow is empty, so unlike menu_flow or human_map this row names neither a menu nor a map
    // to start with.
    t.push_back(scene("firstrun", {}, firstrun_steps()));
    t.push_back(scene("music-quit", menu_flow(), music_quit_steps()));
    t.push_back(scene("music-back", menu_flow(), music_back_steps()));
    add_network_scenes(t);
    return t;
}

}  // namespace kh::script
