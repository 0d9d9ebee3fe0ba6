#include "client/core/core.h"

#include "client/mp/text_input.h"  // upward: where the typed text lies

#include <array>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "client/core/keymap.h"
#include "client/frontend/firstrun.h"  // upward: the first-run state the core holds
#include "client/frontend/flow.h"      // upward: the flow state the core holds
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/frontend/screens.h"   // upward: the screens' states the core holds
#include "client/game/game_start.h"    // upward: the game start records the core holds
#include "client/game/game_state.h"    // upward: the game records the core holds
#include "client/game/messages.h"      // upward: the message records the core holds
#include "client/game/view.h"          // upward: the map view the core holds
#include "client/script/runner.h"      // upward: the scene runner's frame
#include "client/script/scene_run.h"   // upward: the scene run the core holds
#include "client/script/shots.h"       // upward: the scene runner's frame

namespace kh::core {

namespace {

// Catalogue rows the core reads at start.
constexpr std::uint8_t kVolumeVoices = 5;
constexpr std::uint8_t kVolumeEffects = 6;
constexpr std::uint8_t kVolumeMusic = 7;
constexpr std::uint8_t kScaling = 8;
constexpr std::uint8_t kControls = 31;

constexpr std::array<std::string_view, kScreenCount> kScreenNames = {
    "Boot",        "FirstRun",    "Video",    "Title",       "MainMenu", "SinglePlayer",
    "NewCampaign", "CustomSetup", "Settings", "Multiplayer", "Act",      "Briefing",
    "Game",        "Score",       "Finale",   "Credits"};

// The settings' extras, then the command line's overrides, then the scene's.
extras::ExtraValues live_extras(const settings::Settings& settings, const cli::Args& args,
                                const std::optional<script::SceneRun>& scene) {
    extras::ExtraValues values = settings.extras;
    extras::apply_overrides(values, args.extras);
    if (scene) extras::apply_overrides(values, extras::overrides_from_pairs(scene->extras));
    return values;
}

// A scene's [keys] text replaces the loaded bindings and their warnings.
settings::Settings with_scene_keys(settings::Settings settings,
                                   const Held<script::SceneRun>& scene) {
    if (scene && !scene->keys.empty()) {
        keymap::Parsed parsed = keymap::parse(key_lines(scene->keys));
        settings.key_map = std::move(parsed.map);
        settings.key_warnings = std::move(parsed.warnings);
    }
    return settings;
}

sdl::FramePicture black_picture() {
    sdl::FramePicture picture;  // 640 × 480, opaque black
    picture.ready = true;
    return picture;
}

}  // namespace

std::string_view screen_name(Screen screen) {
    auto n = static_cast<std::size_t>(screen);
    return n < kScreenCount ? kScreenNames[n] : "None";
}

std::vector<std::string> key_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

Core::~Core() = default;

Core::Core(cli::Args args_in, std::shared_ptr<const storage::Storage> storage_in,
           ResourceCache resources_in, frontend::FlowState flow_in, settings::Settings settings_in,
           std::optional<script::SceneRun> scene_in)
    : owned_screens(std::make_unique<frontend::ScreenStates>()),
      screens(*owned_screens),
      audio(std::make_shared<audio::SharedMixer>()),
      owned_flow(std::make_unique<frontend::FlowState>(std::move(flow_in))),
      flow(*owned_flow),
      owned_prepared(std::make_unique<game::PreparedSlot>()),
      prepared(*owned_prepared),
      storage(std::move(storage_in)),
      extras(live_extras(settings_in, args_in, scene_in)),
      args(std::move(args_in)),
      scene(std::move(scene_in)),
      resources(std::move(resources_in)),
      owned_view_frames(std::make_unique<view::ViewFrames>()),
      view_frames(*owned_view_frames) {
    settings = with_scene_keys(std::move(settings_in), scene);
    audio.mixer().locked([&](audio::Mixer& m) {
        m.set_category_volumes(extras[kVolumeVoices], extras[kVolumeEffects], extras[kVolumeMusic]);
    });
    mixer = audio.shared_mixer();
    options = {args.touch_emulation, args.no_mouse_lock, args.touch_dpi};
    touch = touchemu::TouchLayer(args.touch_emulation);
    scaling = extras[kScaling];
    picture = black_picture();
}

std::unique_ptr<Core> Core::create(cli::Args args, std::shared_ptr<const storage::Storage> storage,
                                   ResourceCache resources, frontend::FlowState flow,
                                   settings::Settings settings,
                                   std::optional<script::SceneRun> scene) {
    return std::unique_ptr<Core>(new Core(std::move(args), std::move(storage), std::move(resources),
                                          std::move(flow), std::move(settings), std::move(scene)));
}

void Core::start_update_check() {
    update::start_check(update, args.no_update_check, settings.update_check, scene.has_value());
}

// The windowed loop's scene step: the runner's shots as the shell's own texts.
sdl::SceneStep Core::scene_frame(const sdl::FramePicture* shown, bool quit) {
    if (!scene) return {{}, true};
    const script::FrameOutcome outcome = script::run_frame(*scene, shown, mixer.get(), quit);
    if (outcome.failed) exit_status = 1;
    return {{outcome.shots.begin(), outcome.shots.end()}, outcome.finished};
}
void Core::capture_shot(std::string_view name, const std::optional<sdl::WindowPixels>& pixels) {
    if (scene) script::capture_shot(*scene, name, pixels);
}

void Core::pause_game_for_background() {
    if (!in_play() || !game || game->world.paused) return;
    for (const world::Command& c : game->commands)
        if (std::holds_alternative<world::Command::Pause>(c.v)) return;
    game->commands.push_back(world::Command::Pause{game->local_seat});
}

std::expected<void, std::string> Core::write_settings(std::string_view text) {
    if (!storage) return std::unexpected(std::string("no storage"));
    // A settings file that is there but can't be read (no permission, too large, not a
    // file) still holds the player's settings: writing the defaults over it would lose them.
    if (auto existing = storage->read_settings();
        !existing && existing.error() != std::errc::no_such_file_or_directory) {
        return std::unexpected(fmt::format("the file there can't be read ({}), so it is kept",
                                           existing.error().message()));
    }
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto written = storage->write_settings(bytes); !written)
        return std::unexpected(written.error().message());
    return {};
}

touchemu::ControlFacts Core::control_facts() const {
    return {touch_platform, options.touch_emulation, real_touch_seen, mouse_seen,
            static_cast<std::uint32_t>(pad.pads.size())};
}

std::uint8_t Core::touch_control_mode() const {
    return touchemu::control_mode(control_facts(), extras[kControls]);
}

std::optional<sdl::FloatRect> Core::text_field_area() const {
    // Before the shell's first window facts there is no window to place it in.
    if (input.metrics.scale_mode == sdl::kNoWindow) return std::nullopt;
    return lobbyscreen::text_input_area(*this, input.metrics);
}

}  // namespace kh::core
