// The first-run screen's frame over the core: its input, its workers' messages, its picture
// and the hand-over to the Boot screen once the game files are in place.
#include <cmath>
#include <utility>

#include "client/core/core.h"
#include "client/frontend/firstrun.h"
#include "client/frontend/firstrun_draw.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/host/preload.h"
#include "client/host/start.h"
#include "client/host/start_screen.h"
#include "client/shell/queries.h"
#include "client/shell/window.h"

namespace kh::firstrun {

namespace {

using sdl::InputKey;
using sdl::KeyKind;

// Counted from the frame in which Done begins: counters() steps done_frames before it compares, so
// the 90th Done frame goes on.
constexpr std::uint32_t kDoneFrames = 90;
constexpr std::string_view kStopped = "The import stopped unexpectedly. Try again.";

// Gate for dropped paths, dialog results and the list's keys. Importing and Done refuse them, so a
// second import can't start over a running one.
bool can_import(const FirstRunState& state) {
    return std::holds_alternative<phase::List>(state.phase) ||
           std::holds_alternative<phase::Failed>(state.phase);
}

void to_list(FirstRunState& state) {
    state.phase = phase::List{};
    state.selected = state.top_row = 0;
    state.redraw = true;
}

// Selection goes to 0 because Failed offers a single item, Back, and a larger index would point
// past it.
void fail(FirstRunState& state, std::string text) {
    state.phase = phase::Failed{std::move(text)};
    state.selected = 0;
    state.redraw = true;
}

// Step 2: dropped paths and dialog results, in order.
void path_events(FirstRunState& state, input::Input& input) {
    // The exchange empties the core's queue whether or not a path is used: one dropped during an
    // import is lost, not kept for later. Of several paths in one frame the first starts an
    // import, and can_import then refuses the rest.
    for (input::PathEntry& entry : std::exchange(input.paths, {})) {
        if (entry.tag == 1) {
            state.dialog_open = false;
            state.redraw = true;
        }
        // A cancelled dialog arrives as an entry without a path.
        if (entry.path && can_import(state)) start_import(state, *entry.path);
    }
}

bool is_key(InputKey key, std::initializer_list<KeyKind> kinds) {
    return std::ranges::find(kinds, key.kind) != kinds.end();
}

Code list_key(FirstRunState& state, InputKey key, bool shift) {
    if (is_key(key, {KeyKind::Return, KeyKind::KeypadEnter, KeyKind::Space})) {
        const std::vector<FirstRunItem> list = items(state);
        // The selection is an index into a list rebuilt on demand, so it is checked against the
        // present length before use.
        return state.selected < list.size() ? activate(state, list[state.selected]) : Code::Nothing;
    }
    if (is_key(key, {KeyKind::Up, KeyKind::Left})) move_selection(state, -1);
    if (is_key(key, {KeyKind::Down, KeyKind::Right})) move_selection(state, 1);
    if (key.kind == KeyKind::Tab) move_selection(state, shift ? -1 : 1);
    if (key.kind == KeyKind::Escape) {
        // Escape steps back one level: from Failed to the list, from the list out of the screen.
        if (std::holds_alternative<phase::Failed>(state.phase)) {
            to_list(state);
        } else {
            return state.reimport ? Code::BackToMenus : Code::Quit;
        }
    }
    return Code::Nothing;
}

// Steps 3 and 4: every key takes effect; the first code that asks for something wins.
Code keys(FirstRunState& state, const input::Input& input) {
    if (state.dialog_open) return Code::Nothing;
    const bool shift = input.is_held(InputKey::of(KeyKind::LeftShift)) ||
                       input.is_held(InputKey::of(KeyKind::RightShift));
    Code code = Code::Nothing;
    // The phase is tested anew for each key, since a key can change it: Return then Escape in one
    // frame starts an import, and the Escape no longer quits.
    for (const InputKey& key : input.pressed) {
        Code now = Code::Nothing;
        if (can_import(state)) {
            now = list_key(state, key, shift);
        } else if (std::holds_alternative<phase::Done>(state.phase) &&
                   is_key(key, {KeyKind::Return, KeyKind::KeypadEnter, KeyKind::Escape,
                                KeyKind::Space})) {
            now = Code::GoOn;
        }
        if (code == Code::Nothing) code = now;
    }
    return code;
}

// NaN has no integer value and becomes 0. The rest drop their fraction toward zero: 320.9 gives
// 320, -0.5 gives 0.
std::int32_t truncated(float v) { return std::isnan(v) ? 0 : sdl::saturate_i32(std::trunc(v)); }

// Step 5: a pointer that moves or clicks takes the selection; one that rests leaves it.
Code pointer(FirstRunState& state, const input::Input& input) {
    if (state.dialog_open) return Code::Nothing;
    const bool click =
        std::ranges::find(input.buttons_pressed, input::kLeftButton) != input.buttons_pressed.end();
    // Tested before the position is looked up, so in Done a click counts even when the pointer is
    // outside the picture.
    if (std::holds_alternative<phase::Done>(state.phase)) return click ? Code::GoOn : Code::Nothing;
    const auto at = sdl::pointer_in_picture(input, true);
    if (!at) {
        // Forgetting the position makes the pointer's return count as a move, even to the same
        // pixel.
        state.pointer_known = 0;
        return Code::Nothing;
    }
    const std::int32_t x = truncated(at->x), y = truncated(at->y);
    // Compared in whole pixels: from 320.2 to 320.7 is rest, to 321.0 is a move.
    const bool moved = !(state.pointer_known == 1 && state.pointer_x == x && state.pointer_y == y);
    state.pointer_x = x;
    state.pointer_y = y;
    state.pointer_known = 1;
    const std::vector<HitArea> areas = hit_areas(state);
    const auto hit =
        std::ranges::find_if(areas, [&](const HitArea& a) { return a.contains(x, y); });
    if (hit == areas.end() || !(click || moved)) return Code::Nothing;
    const std::vector<FirstRunItem> list = items(state);
    // The item is looked up by value because areas and items are numbered differently once the
    // list scrolls: with top_row 1 the first area is source 1, whose item index is 1, not 0.
    const auto index =
        static_cast<std::uint64_t>(std::ranges::find(list, hit->item) - list.begin());
    if (index < list.size() && index != state.selected) {
        state.selected = index;
        state.redraw = true;
    }
    return click ? activate(state, hit->item) : Code::Nothing;
}

// Visitor for one message. It takes messages by mutable reference so that their lists and texts
// can be moved out.
struct Receive {
    void operator()(message::Sources& m) {
        state.scanning = false;
        state.sources = std::move(m.sources);
        state.selected = 0;
        state.redraw = true;
    }
    void operator()(message::Progress& m) {
        auto* importing = std::get_if<phase::Importing>(&state.phase);
        // Progress changes nothing unless an import is showing.
        if (!importing) return;
        // Set once and not cleared by later stages: stage 1 followed by stage 3 leaves it true.
        if (m.stage <= 1) importing->unpacked = true;
        importing->stage = m.stage;
        importing->done = m.done;
        importing->total = m.total;
        importing->status = std::move(m.text);
        state.redraw = true;
    }
    void operator()(message::Finished& m) {
        // Ends the loop in channel(). The message itself lives in that function's local result, so
        // it outlasts the receiver.
        state.receiver.reset();
        state.redraw = true;
        if (m.result) {
            state.phase = phase::Done{done_text(*m.result)};
        } else {
            fail(state, std::move(m.result.error()));
        }
    }
    FirstRunState& state;
};

// Step 6: every message that is ready, without waiting.
void channel(FirstRunState& state) {
    while (state.receiver) {
        auto got = state.receiver->try_recv();
        // Empty means the worker is still there; the receiver stays for the next frame.
        if (!got && got.error() == RecvError::Empty) return;
        if (!got) {
            state.receiver.reset();
            state.redraw = true;
            // Scanning is tested first, so a lost scan leaves the list usable without an error.
            // This relies on start_import clearing the flag; a stale one would hide a dead import.
            if (state.scanning) {
                state.scanning = false;  // the scan ended without a list
            } else if (std::holds_alternative<phase::Importing>(state.phase)) {
                fail(state, std::string(kStopped));
            }
            return;
        }
        std::visit(Receive{state}, got->value);
    }
}

// Step 7: the animation's counter and the Done phase's timer.
Code counters(FirstRunState& state) {
    if (std::holds_alternative<phase::Importing>(state.phase)) {
        // The old count is tested: 0 asks for nothing, 1 redraws, 2 nothing, 3 redraws.
        if (state.import_frames++ % 2 == 1) state.redraw = true;
    }
    if (std::holds_alternative<phase::Done>(state.phase)) {
        if (++state.done_frames >= kDoneFrames) return Code::GoOn;
    }
    return Code::Nothing;
}

// Step 8: the picture, made and shown on the first frame, drawn when something changed.
void picture(FirstRunState& state, core::Core& core) {
    if (!state.picture) {
        RgbaPicture blank{
            std::vector<std::uint8_t>(std::size_t{kPictureWidth} * kPictureHeight * 4),
            kPictureWidth, kPictureHeight};
        state.picture = core.pictures.add(std::move(blank));
        // Placed once; later frames draw into the same picture through the id kept in the state.
        core.placed.push_back(frontend::screen_layer(*state.picture, core::Screen::FirstRun, 0, 0));
    }
    if (!state.redraw) return;
    if (RgbaPicture* pixels = core.pictures.get(*state.picture)) {
        // Cleared only when the picture was found, so otherwise the request stays for a later
        // frame.
        state.redraw = false;
        draw(*pixels, state);
    }
}

// Step 12: the new game files, opened and preloaded, and the flow that follows them.
std::expected<void, std::string> finish(core::Core& core, bool reimport) {
    auto data = host::open_game_data(core.storage);
    if (!data)
        return std::unexpected("The imported game files can't be opened: " +
                               data.error().full_text());
    auto cache = host::preload(std::move(*data));
    if (!cache)
        return std::unexpected("The imported game files can't be used: " +
                               cache.error().full_text());
    std::vector<frontend::FlowStep> steps{frontend::step::Menu{}};
    if (!reimport)
        steps = KH_TRY(host::start_screen(core.args, core.settings, core.flow, cache->data));
    core.flow.queue.steps = std::move(steps);
    core.resources = std::move(*cache);
    core.dispatched_once = false;  // the game files' screens start from a first frame
    core.requested_screen = core::Screen::Boot;
    return {};
}

}  // namespace

void frame(core::Core& core) {
    if (!core.first_run) return;
    // The state is taken out of the core for the frame and put back at the end. Not putting it
    // back is how the screen closes.
    FirstRunState state = *std::exchange(core.first_run, std::nullopt);
    path_events(state, core.input);
    const Code key_code = keys(state, core.input);
    const Code pointer_code = pointer(state, core.input);
    channel(state);
    const Code timer_code = counters(state);
    // All three sources have already run and had their effects; this only ranks their requests. A
    // key's code beats the pointer's, and the timer comes last.
    const Code code = key_code != Code::Nothing       ? key_code
                      : pointer_code != Code::Nothing ? pointer_code
                                                      : timer_code;
    picture(state, core);
    if (code == Code::Quit) core.quit_requested = true;
    if (code == Code::GoOn || code == Code::BackToMenus) {
        if (auto done = finish(core, state.reimport); done) {
            core.first_run_dialogs.reset();
            return;
        } else {
            // The picture step is already over, so the error text is drawn in the next frame.
            fail(state, std::move(done.error()));
            // After a timeout the count stands at 90; left there, the next Done would end on its
            // first frame.
            state.done_frames = 0;
        }
    }
    if (!core.first_run_dialogs) core.first_run_dialogs.emplace();
    // Requests are appended, so ones not yet taken from the core are kept.
    for (std::uint8_t request : std::exchange(state.dialog_requests, {}))
        core.first_run_dialogs->push_back(request);
    core.first_run = std::move(state);
}

}  // namespace kh::firstrun
