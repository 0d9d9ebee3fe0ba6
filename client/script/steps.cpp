/*
 * Plays a scene's step list into the core, one frame at a time. Each frame apply_steps drops the
 * real input, logs a change of screen, gathers the facts that waiting steps test, and lets
 * run_steps go through the list until a step stops it. The position in the list, the wait counter,
 * the pointer and the log all live in the SceneRun, so a stopped step is taken up again on the
 * next frame. Log lines go to memory and, if a path is set, to a file; played sounds become lines
 * of the fingerprint report.
 */
#include "client/script/steps.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/utf8.h"
#include "client/core/core.h"
#include "client/core/extras.h"
#include "client/core/frame.h"
#include "client/frontend/flow.h"
#include "client/frontend/screens.h"
#include "client/game/game_state.h"
#include "client/mp/lobbyscreen.h"
#include "client/mp/mpmenu.h"
#include "client/script/scene_run.h"
#include "client/shell/fit.h"
#include "sim/world/rules.h"

namespace kh::script {

namespace {

// What a step does to the run: go on with the next step, or end the frame's run.
enum class Flow : std::uint8_t { Next, Stop };

// The length of the UTF-8 character that starts with `lead`; 1 for a stray byte, so that
// a text always advances.
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

void push_text(input::Input& in, std::string_view text) {
    const input::InputKey typed{input::KeyKind::Other, 0, 0};  // as the shell sends text
    for (std::size_t at = 0; at < text.size();) {
        // A character cut short by the end of the text is sent as the bytes that are left: lead
        // 0xe2 with two bytes remaining gives 2, not 3.
        std::size_t n =
            std::min(utf8_length(static_cast<unsigned char>(text[at])), text.size() - at);
        // Each character is a press that carries the text followed by a release that carries none.
        in.push_key({std::string(text.substr(at, n)), typed, true});
        in.push_key({std::nullopt, typed, false});
        at += n;
    }
}

// Searches the whole log, not just this frame's lines, so a message logged before the step was
// reached satisfies it at once. The "msg " prefix is cut off before the search.
bool logged_message(const SceneRun& run, std::string_view text) {
    return std::ranges::any_of(run.log, [&](std::string_view line) {
        return line.starts_with("msg ") && line.substr(4).find(text) != std::string_view::npos;
    });
}

// The same step is called again each frame, and `waiting` tells a later call from the first. With
// 2 frames, the first call stores 1 and stops, the second stores 0 and stops, and the third goes
// on; 0 frames goes on at once.
Flow wait(SceneRun& run, std::uint32_t frames) {
    std::uint32_t count = run.waiting ? run.wait_left : frames;
    if (count == 0) {
        // Without this, the next Wait step would take the used-up 0 for its own count and not wait
        // at all.
        run.waiting = false;
        return Flow::Next;
    }
    run.waiting = true;
    run.wait_left = count - 1;
    return Flow::Stop;
}

// An unmet condition leaves the step current, so it is tested again with the next frame's facts.
Flow when(bool condition) { return condition ? Flow::Next : Flow::Stop; }

// What one step does; all input goes to `in` in step order.
struct StepRunner {
    SceneRun& run;
    // Fixed for the whole frame: a wait that follows a click in the same frame still sees the
    // state from before the click was handled.
    const FrameFacts& facts;
    input::Input& in;
    const sdl::WindowMetrics& metrics;
    bool& touch_device;

    Flow operator()(const step::Wait& s) { return wait(run, s.frames); }
    Flow operator()(const step::WaitScreen& s) { return when(facts.screen == s.screen); }
    Flow operator()(const step::WaitCycle& s) { return when(facts.game && facts.tick >= s.cycle); }
    Flow operator()(const step::WaitGameOver&) { return when(facts.game_over); }
    Flow operator()(const step::Pointer& s) {
        // Only the picture position is stored; apply_steps converts it after the frame's steps, so
        // the last of several Pointer steps in one frame wins.
        run.pointer = {s.x, s.y};
        return Flow::Next;
    }
    Flow operator()(const step::ButtonDown& s) { return button(s.button, true); }
    Flow operator()(const step::ButtonUp& s) { return button(s.button, false); }
    Flow operator()(const step::KeyDown& s) { return key(s.key, true); }
    Flow operator()(const step::KeyUp& s) { return key(s.key, false); }
    Flow operator()(const step::Type& s) {
        push_text(in, s.text);
        return Flow::Next;
    }
    Flow operator()(const step::Wheel& s) {
        in.push_wheel(s.amount, 1);
        return Flow::Next;
    }
    Flow operator()(const step::DropFile& s) {
        in.push_dropped_path(std::string(s.path));
        return Flow::Next;
    }
    Flow operator()(const step::Touch& s) {
        // Touches are converted here because they are queued at once with their own position,
        // apart from the pointer.
        input::PointerPos at = window_position(s.x, s.y, metrics);
        in.push_touch(s.finger, at.x, at.y, s.phase);
        return Flow::Next;
    }
    Flow operator()(const step::Shot& s) {
        run.shots.push_back(s.name);
        // run_steps advances only after Next, so a stopping step that is finished must advance the
        // index itself; otherwise the same shot would be taken every frame.
        ++run.step_index;  // the steps after a shot run on the next frame
        return Flow::Stop;
    }
    Flow operator()(const step::WaitLanGames& s) { return when(facts.lan_games >= s.count); }
    Flow operator()(const step::WaitLobby& s) {
        // Without a lobby screen this keeps waiting, even for counts of 0.
        return when(facts.lobby && facts.lobby->persons >= s.persons &&
                    facts.lobby->watchers >= s.watchers);
    }
    Flow operator()(const step::WaitWatchable&) { return when(facts.watchable); }
    Flow operator()(const step::WaitCanStart&) {
        return when(facts.lobby && facts.lobby->can_start);
    }
    Flow operator()(const step::WaitMessage& s) { return when(logged_message(run, s.text)); }
    Flow operator()(const step::TouchDevice&) {
        touch_device = true;
        return Flow::Next;
    }
    Flow operator()(const step::PadAdded&) { return pad(0, 0, 0, 0); }
    Flow operator()(const step::PadDown& s) { return pad(2, s.button, 1, 0); }
    Flow operator()(const step::PadUp& s) { return pad(2, s.button, 0, 0); }
    Flow operator()(const step::PadAxis& s) { return pad(3, s.axis, 0, s.value); }
    Flow operator()(const step::WaitLobbyExtras& s) {
        return when(facts.lobby && facts.lobby->extras >= s.count);
    }

    Flow button(input::Button b, bool down) {
        in.push_button(b.code, b.value, down);
        return Flow::Next;
    }
    Flow key(input::InputKey k, bool down) {
        // A key step carries no text; characters come from Type steps.
        in.push_key({std::nullopt, k, down});
        return Flow::Next;
    }
    // Kind 0 reports a new pad, 2 a button with `b` as 1 for down and 0 for up, and 3 an axis with
    // its `value`.
    Flow pad(std::uint8_t kind, std::uint8_t a, std::uint8_t b, float value) {
        in.push_pad(kind, a, b, 0, value);
        return Flow::Next;
    }
};

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";  // by place: an entry may be empty
        out += items[i];
    }
    return out;
}

std::string game_line(const core::Core& core) {
    // The caller must have checked that a game exists.
    const game::GameState& game = *core.game;
    const game::Session& session = *game.session;
    const world::Rules& rules = game.world.rules;
    std::vector<std::string> names;
    // All eight slots are listed, so a name's place in the list is its slot number.
    for (std::uint8_t slot = 0; slot < 8; ++slot) names.push_back(session.player_name(slot));
    return fmt::format(
        "game slot={} rules={} multiplayer={} observing={} network={} sim-extras=[{}] "
        "cl-extras=[{}] names=[{}]",
        game.local_seat, rules.enhanced ? "enhanced" : "classic", rules.multiplayer,
        session.watching(), session.is_network(), joined(world::Extras::describe(rules.extras)),
        joined(extras::describe(extras::catalogue(), core::effective_extras(core))), joined(names));
}

// The state line when the screen changed, then the game line once a game runs there.
void log_state(core::Core& core) {
    SceneRun& run = *core.scene;
    const auto screen = static_cast<std::uint8_t>(core.current_screen);
    std::optional<std::string> game;
    if (core.current_screen == core::Screen::Game && core.game && !run.game_line_written)
        game = game_line(core);
    if (screen != run.last_state) {
        log_line(run, fmt::format("state {}", core::screen_name(core.current_screen)));
        run.last_state = screen;
        // Leaving the game screen clears the flag too, so coming back to it writes a fresh game
        // line.
        run.game_line_written = false;
    }
    if (game && !run.game_line_written) {
        log_line(run, std::move(*game));
        run.game_line_written = true;
    }
}

std::string_view mode_name(audio::PlayMode mode) {
    switch (mode) {
        case audio::PlayMode::LoopingMusic:
            return "Loop";
        case audio::PlayMode::MusicOnce:
            return "Once";
        default:
            return "Despawn";
    }
}

std::uint8_t sound_class(audio::SoundKind kind) {
    // Kinds below 16 share class 2 and the others count from 0: 16 gives 0, 17 gives 1, and 18
    // gives 2 as well.
    return kind < 16 ? 2 : static_cast<std::uint8_t>(kind - 16);
}

// The menu's page that lists the current games.
constexpr std::uint8_t kCurrentGamesPage = 3;

}  // namespace

LobbyFacts lobby_facts(const lobbyscreen::LobbyScreen& screen) {
    LobbyFacts facts;
    // Until the screen has a lobby the counts stay 0, so WaitLobby with both counts 0 passes as
    // soon as the screen is there.
    if (screen.lobby) {
        facts.persons = static_cast<std::uint64_t>(
            std::ranges::count(screen.lobby->slots, net::SlotKind::Person, &net::LobbySlot::kind));
        facts.watchers = screen.lobby->observers.size();
        facts.extras = world::Extras::describe(screen.lobby->extras).size() +
                       screen.lobby->named_extras.size();
    }
    facts.can_start = lobbyscreen::start_offered(screen);
    return facts;
}

void apply_steps(core::Core& core, const sdl::WindowMetrics& metrics) {
    SceneRun& run = *core.scene;
    // Comes before the window check so that real input is dropped even on frames that run no
    // steps.
    core.input.clear_frame();
    // A frame without a window does not count: the frame number, the waits and the step position
    // all stand still.
    if (metrics.scale_mode == sdl::kNoWindow) return;
    log_state(core);
    // Starts from the present value and is written back below, so the steps can turn it on but not
    // off.
    bool touch_device = core.touch_platform;
    run_steps(run, frame_facts(core), core.input, metrics, touch_device);
    core.touch_platform = touch_device;
    // Converted on every frame that gets here, not only after a Pointer step, so the pointer keeps
    // its place in the picture when the window changes size.
    run.window_pointer = window_position(run.pointer.x, run.pointer.y, metrics);
}

FrameFacts frame_facts(const core::Core& core) {
    FrameFacts facts;
    facts.screen = static_cast<std::uint8_t>(core.current_screen);
    facts.game = core.game.has_value();
    if (core.game) facts.tick = core.game->world.tick;
    facts.game_over = core.end_dialog.has_value();
    // On other screens the lobby and menu facts keep their defaults, even if those screens'
    // objects still exist.
    if (core.current_screen != core::Screen::Multiplayer) return facts;
    // An open lobby hides the menu: the game count stays 0 and `watchable` false while it is
    // there.
    if (core.screens.lobby) {
        facts.lobby = lobby_facts(*core.screens.lobby);
    } else if (core.screens.multiplayer) {
        const mpmenu::MpMenu& menu = core.screens.multiplayer->menu;
        if (menu.page == kCurrentGamesPage) facts.lan_games = menu.games.size();
        facts.watchable = mpmenu::can_watch(menu);
    }
    return facts;
}

void run_steps(SceneRun& run, const FrameFacts& facts, input::Input& input,
               const sdl::WindowMetrics& metrics, bool& touch_device) {
    ++run.frame;
    run.shots.clear();
    StepRunner runner{run, facts, input, metrics, touch_device};
    // Several steps can run in one frame. For a finger down, wait(1), finger up: the first frame
    // sends the down and stops at the wait, and the next passes the wait and sends the up.
    while (run.step_index < run.steps.size()) {
        const SceneStep& step = run.steps[run.step_index];
        if (std::visit(runner, step) == Flow::Stop) break;
        ++run.step_index;
    }
    // Set in the same frame in which the last step passes; an empty list is done on its first
    // frame.
    run.done = run.step_index >= run.steps.size();
}

input::PointerPos window_position(float x, float y, const sdl::WindowMetrics& metrics) {
    sdl::PictureFit fit =
        sdl::fit_picture(metrics.window_w, metrics.window_h, metrics.safe, metrics.scale_mode,
                         metrics.picture_w, metrics.picture_h);
    // The offsets as unsigned numbers, as the window system's coordinates are.
    const auto fx = static_cast<float>(static_cast<std::uint32_t>(fit.x));
    const auto fy = static_cast<float>(static_cast<std::uint32_t>(fit.y));
    // Scale and offset give window pixels, and the density turns them into window coordinates: x
    // 400 at scale 2 with offset 100 and density 2 is (800 + 100) / 2 = 450.
    return {(x * fit.scale + fx) / metrics.density, (y * fit.scale + fy) / metrics.density};
}

void log_line(SceneRun& run, std::string line) {
    if (run.log_path && !run.output_failed) {
        // Opened in append mode and closed again for each line, so earlier lines are kept and each
        // one is handed over before the run goes on.
        std::ofstream file(*run.log_path, std::ios::app | std::ios::binary);
        if (file) file << line << '\n' << std::flush;
        // Catches a file that did not open as well as a failed write.
        if (!file) {
            // EIO stands in when errno is 0, so that the report does not read as a success.
            std::error_code ec(errno ? errno : EIO, std::generic_category());
            fail_output(run, "write", *run.log_path, ec.message());
        }
    }
    // Kept in memory even when the file fails, since message waits search this log; last, because
    // the move empties `line`.
    run.log.push_back(std::move(line));
}

void log_sounds(core::Core& core) { add_sound_lines(*core.scene, core.audio.take_log()); }

void add_sound_lines(SceneRun& run, std::vector<audio::SoundLogEntry> sounds) {
    // New classes are added in the order first heard, and the list lasts for the whole scene. This
    // must finish before the sort, which ranks by place in the list.
    for (const audio::SoundLogEntry& s : sounds) {
        std::uint8_t c = sound_class(s.kind);
        if (std::ranges::find(run.classes_heard, c) == run.classes_heard.end())
            run.classes_heard.push_back(c);
    }
    auto rank = [&](const audio::SoundLogEntry& s) {
        return std::ranges::find(run.classes_heard, sound_class(s.kind)) -
               run.classes_heard.begin();
    };
    // With no classes heard yet, kinds 17, 3, 17 have ranks 0, 1, 0 and come out as 17, 17, 3. The
    // sort is stable, so sounds of one class stay in the order given.
    std::ranges::stable_sort(sounds, {}, rank);
    for (const audio::SoundLogEntry& s : sounds)
        run.fingerprints.lines.push_back(fmt::format("sound\t{}\t{:016x}\t{:.4f}\t{}", run.frame,
                                                     s.hash, s.volume, mode_name(s.mode)));
}

}  // namespace kh::script
