// The application-state object: everything the running program knows outside start-up,
// from the settings and the game data to the running game, the screens' states, the
// frame's input and the frame picture. Start-up builds it once; the shell loop or the
// headless loop owns it and calls `frame` once per frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/audio/game_sounds.h"
#include "client/audio/mixer.h"
#include "client/audio/sound_names.h"
#include "client/core/clock.h"
#include "client/core/extras.h"
#include "client/core/held.h"
#include "client/core/input.h"
#include "client/core/pad.h"
#include "client/core/picture_cache.h"
#include "client/core/resources.h"
#include "client/core/screen_id.h"
#include "client/core/screenshot.h"
// Upward, the includes below from frontend/, game/ and host/: the core holds these records
// by value; the screens' functions include core.h.
#include "client/frontend/game_over.h"
#include "client/game/fog.h"
#include "client/game/hud_cursor.h"
#include "client/game/minimap.h"
#include "client/game/screen_steps.h"
#include "client/game/view_sprites.h"
#include "client/host/cli.h"
#include "client/host/storage.h"
#include "client/host/update.h"
#include "client/jukebox/jukebox.h"
#include "client/shell/core.h"
#include "client/touchemu/touchemu.h"

// The screens' big records, which the core keeps on the heap (in a `Held`, or owned with a
// reference to them), so that core.h needs only their names: a file that reads one of them
// includes its header.
namespace kh::firstrun {
struct FirstRunState;
}
namespace kh::frontend {
struct FlowState;
struct ScreenStates;
}  // namespace kh::frontend
namespace kh::gamemenu {
struct GameMenu;
}
namespace kh::game {
struct AlertHistory;
struct GameDisplay;
struct GameScreenState;
struct GameState;
struct Hud;
struct MapView;
struct Messages;
struct PlayingTime;
struct PreparedSlot;
struct RememberedStart;
class Session;
struct TerrainState;
struct ViewStart;
}  // namespace kh::game
namespace kh::script {
struct SceneRun;
}
namespace kh::view {
struct ViewFrames;
}

namespace kh::core {

// An animation of a placed picture, driven by the screen clock; its start is taken at its
// first update, so a fade queued before the clock restarts still runs from its beginning.
struct Animation {
    std::optional<double> start_ms;
    double duration_ms = 0;
    float from = 0;
    float to = 0;
};

// Kinds of placed pictures.
inline constexpr std::uint8_t kPlainPicture = 0;
inline constexpr std::uint8_t kMenuOverlay = 1;
inline constexpr std::uint8_t kGameLayer = 2;  // and above

struct PlacedPicture {
    std::optional<Animation> animation;
    std::uint64_t picture = 0;  // its id in the picture table
    float x = 0;
    float y = 0;
    float depth = 0;
    std::optional<std::array<float, 2>> size;  // none: the picture's own size
    float value = 1;                           // the animation's value: the brightness
    bool shown = true;
    std::uint8_t kind = kPlainPicture;
    std::uint8_t anchor = 0;  // 0 on the map, 1 centred, 2 and above relative to the frame
    Screen owner = Screen::None;
    std::uint8_t group = 0;  // the screen's own division of its layers, for fades
};

// The current front-end screen's arrow cursor.
namespace arrow {
struct Default {};  // the start-up arrow of the resource cache
struct Hidden {};
struct Missing {};  // making the picture failed: the host shows the system cursor
}  // namespace arrow
using ScreenArrow = std::variant<arrow::Default, arrow::Hidden, hud::CursorPicture, arrow::Missing>;

class Core;

// A one-shot action on the core that screen handlers queue; run once and dropped.
using DeferredAction = std::move_only_function<void(Core&)>;

using pad::RememberedPointer;

// A cheat's outcome waiting for the game screen: the low byte the kind (2 none), the high
// byte the cheat code, and its value.
struct CheatOutcome {
    std::uint16_t outcome = 2;
    std::uint8_t value = 0;
};

class Core final : public sdl::Core {
  public:
    // Builds the core from what start-up made; the scene's keys and extras win over the
    // settings and the command line. A scene's extras pair that names no row stops the
    // program: the scene table is built in.
    static std::unique_ptr<Core> create(cli::Args args,
                                        std::shared_ptr<const storage::Storage> storage,
                                        ResourceCache resources, frontend::FlowState flow,
                                        settings::Settings settings,
                                        std::optional<script::SceneRun> scene);

    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    // Out of line: tearing down every member is a large function, built once here rather
    // than in every file that drops a core.
    ~Core() override;

    // The one call through which the program advances, once per frame.
    void frame(sdl::Nanos step, sdl::Shell& shell) override;

    void start_update_check() override;
    bool scene_running() const override { return scene.has_value(); }
    sdl::SceneStep scene_frame(const sdl::FramePicture* picture, bool quit) override;
    void capture_shot(std::string_view name,
                      const std::optional<sdl::WindowPixels>& pixels) override;
    void pause_game_for_background() override;
    std::expected<void, std::string> write_settings(std::string_view text) override;
    std::uint8_t touch_control_mode() const override;
    std::optional<sdl::FloatRect> text_field_area() const override;

    // The game screen with no end-of-game dialog, in-game menu or flow action over it.
    bool in_play() const {
        return current_screen == Screen::Game && !end_dialog && !in_game_menu &&
               !pending_flow_action;
    }

    // What decides the control mode: a scene's touch platform, the touch emulation
    // option, fingers and mouse seen, the connected pads.
    touchemu::ControlFacts control_facts() const;

    // Members in their order of building. Besides these the shell's core holds the
    // settings, the options the shell reads, its requests, the touch layer, the frame
    // picture, the layer list, the picture table, the mixer handle and the input record.
    std::unique_ptr<frontend::ScreenStates> owned_screens;  // `screens` is this record
    frontend::ScreenStates& screens;
    Held<game::GameScreenState> game_screen;
    audio::Audio audio;
    std::unique_ptr<frontend::FlowState> owned_flow;  // `flow` is this record
    frontend::FlowState& flow;
    Held<game::GameState> game;
    Held<game::RememberedStart> remembered_start;
    Held<game::PlayingTime> playing_time;
    std::optional<screenshot::ScreenshotRequest> screenshot;
    std::unique_ptr<game::PreparedSlot> owned_prepared;  // `prepared` is this record
    game::PreparedSlot& prepared;
    ScreenArrow screen_arrow = arrow::Default{};
    bool not_in_game = true;
    bool dispatched_once = false;
    Held<game::MapView> view;
    std::optional<frontend::GameOverDialog> end_dialog;  // the end-of-game dialog
    std::shared_ptr<const storage::Storage> storage;
    extras::ExtraValues extras{};                     // the live values, with the one-run overrides
    std::unique_ptr<game::Session> prepared_session;  // the new session, until installed
    cli::Args args;
    jukebox::Jukebox jukebox;
    // The touch emulation: `touch_emulation_option` is `options.touch_emulation`,
    // `emulation_drives_pointer` the touch layer's `touch_mode` (the layer is the shell
    // core's `touch`), `touch_platform` the shell core's flag.
    bool real_touch_seen = false;
    bool mouse_seen = false;
    // The pointer rules' remembered samples: mouse use after touch, the emulation's
    // pointer (the pad's is in its state).
    RememberedPointer mouse_sample;
    RememberedPointer emulation_sample;
    pad::PadState pad;
    Held<gamemenu::GameMenu> in_game_menu;
    bool menu_hook_read = false;  // KEELHAVEN_DEMO_MENU was looked at in this run
    std::optional<minimap::MinimapState> minimap;
    Held<game::GameDisplay> display;
    Held<game::Hud> hud;
    Held<game::Messages> messages;  // the game screen's message record
    Held<game::AlertHistory> alerts;
    Held<script::SceneRun> scene;
    Held<firstrun::FirstRunState> first_run;
    std::vector<PlacedPicture> placed;
    ResourceCache resources;
    std::vector<DeferredAction> deferred;
    std::optional<game::PanelState> panel;
    Held<game::TerrainState> terrain;
    std::optional<view::SpriteSets> sprites;
    std::optional<fog::FogPieces> fog_pieces;
    // The map view's last frame and the room it keeps: `view_frames` is this record.
    std::unique_ptr<view::ViewFrames> owned_view_frames;
    view::ViewFrames& view_frames;
    std::optional<std::array<float, 2>> map_pixels;  // the map's size in pixels
    clock::Clock clock;
    clock::ReadClock read_clock = frame_stats::Clock::now;  // what frame statistics read
    update::UpdateState update;
    std::uint32_t picture_width = 640;
    std::uint32_t picture_height = 480;
    std::uint64_t key_sequence_seen = 0;
    Held<game::ViewStart> view_start;
    bool composed = false;
    bool game_installed = false;  // a game was just installed: apply its start cheats
    std::array<bool, 5> debug_switches{};
    // The game's `game::SeatBytes`, present while a game runs.
    std::optional<std::array<std::uint8_t, 16>> player_bytes;
    std::optional<std::uint8_t> pending_flow_action;
    std::uint8_t mission_cheat = 2;  // one-shot: 2 none, else 0 or 1
    CheatOutcome cheat_outcome;
    // The music request the game step leaves: 2 none, 0 a new game track, else the special one.
    std::uint8_t music_cheat = 2;
    // The game track's choice: the generator's state, and a track byte that fixes it.
    std::uint32_t music_generator = 0;
    std::optional<std::uint8_t> music_track;
    std::optional<audio::GameSounds> game_sounds;  // the running game's sound player
    std::optional<game::ScrollState> scroll;
    Screen current_screen = Screen::Boot;
    Screen previous_screen = Screen::Boot;
    Screen requested_screen = Screen::None;

  private:
    Core(cli::Args args, std::shared_ptr<const storage::Storage> storage, ResourceCache resources,
         frontend::FlowState flow, settings::Settings settings,
         std::optional<script::SceneRun> scene);
};

// The scene's [keys] text as lines: a line feed ends a line, a carriage return before it
// goes, and a line feed at the very end gives no empty last line.
std::vector<std::string> key_lines(std::string_view text);

}  // namespace kh::core
