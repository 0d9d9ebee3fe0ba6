/*
 * Drives the act title and the edition credits from the clock, one call per frame. For the act,
 * act_step turns time and skips into event codes kept in ActState, act_event turns the codes into
 * fades and sound, and act_section goes on to the video and the flow once the music has faded. The
 * credits keep no running position: page and offset are worked out anew from the time since the
 * start, and cursor and picture are renewed when these change.
 */
#include "client/frontend/act_screen.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "client/chrome/cursor.h"
#include "client/core/core.h"
#include "client/frontend/finale.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/screens.h"

namespace kh::frontend {

namespace {

// Ends a wait without an event: act_step swallows it. It must differ from the event codes and from
// kActPending, which means that no wait is running.
constexpr std::uint8_t kSilentWait = 255;
constexpr std::uint8_t kFirstCount = 60;    // the first tick: the titles
constexpr std::uint8_t kPictureCount = 50;  // the picture and then the sound
// The waits are slightly longer than the fades they follow in act_event, 320 over 300, 624 over
// 600 and 416 over 400 ms, so change them together.
constexpr double kAfterTitlesMs = 320;
constexpr double kBeforeSoundMs = 624;
constexpr double kBeforeEndMs = 416;
constexpr std::uint8_t kPictureShownBelow = 50;  // the countdown once the picture came

// There is one slot for a wait; act_step starts a new one only when the slot is empty, as a second
// would replace the first.
void wait_for(ActState& act, std::uint8_t code, double due) {
    act.pending = code;
    act.due = due;
}

// The fade-out, and the end once it has run; only one is ever begun.
void begin_end(ActState& act, std::vector<std::uint8_t>& codes, double now) {
    act.skip_handled = true;
    codes.push_back(kActFadeOut);
    wait_for(act, kActEnd, now + kBeforeEndMs);
}

void act_event(core::Core& core, const ActState& act, std::uint8_t code) {
    switch (code) {
        case kActPictureIn:
            fade_group(core, 0, true, 600);
            return;
        case kActSound:
            play_sound(core, act.act.entry % 2 == 1 ? "Sfx\\oact.wav" : "Sfx\\hact.wav",
                       audio::kActTitleKind);
            return;
        case kActFadeOut:
            fade_group(core, 1, false, 400);
            // The tick that brings the picture lowers the countdown from 50 to 49. On an earlier
            // skip the picture never faded in, so only the titles fade out.
            if (act.countdown < kPictureShownBelow) fade_group(core, 0, false, 400);
            return;
        case kActEnd:
            core.audio.stop_all_but_music();
            core.jukebox.fade_out(true, false, 0);
            return;
        default:  // the titles, and any other code
            fade_group(core, 1, true, 300);
            return;
    }
}

}  // namespace

std::vector<std::uint8_t> act_step(ActState& act, TickThrottle& throttle, double now, bool skip) {
    act.skip_requested = act.skip_requested || skip;
    std::vector<std::uint8_t> codes;
    if (act.done) return codes;
    // One call can give several codes: a skip during the wait before the sound yields the sound
    // and the fade-out together when that wait ends.
    for (;;) {
        if (act.pending != kActPending) {
            // No tick is taken and no skip is used up during a wait; the skip stays stored until
            // the wait is over.
            if (now < act.due) return codes;
            const std::uint8_t code = std::exchange(act.pending, kActPending);
            if (code == kSilentWait) continue;
            codes.push_back(code);
            if (code == kActEnd) {
                act.done = true;
                return codes;
            }
            continue;
        }
        // A skip before the first tick is dropped here.
        if (std::exchange(act.skip_requested, false) && act.ticks != 0) {
            if (!act.skip_handled) begin_end(act, codes, now);
            continue;
        }
        if (!throttle_tick(throttle, now)) return codes;
        ++act.ticks;
        // The value before the decrement selects the event, so the first tick sees 60 and the last
        // one 1.
        const std::uint8_t count = act.countdown;
        if (act.countdown > 0) --act.countdown;
        if (count == kPictureCount) {
            codes.push_back(kActPictureIn);
            wait_for(act, kActSound, now + kBeforeSoundMs);
        } else if (count == kFirstCount) {
            codes.push_back(kActTitlesIn);
            wait_for(act, kSilentWait, now + kAfterTitlesMs);
        } else if (count < 2 && !act.skip_handled) {
            begin_end(act, codes, now);
        }
    }
}

void act_section(core::Core& core) {
    if (!core.screens.screen_clock || !core.screens.act) return;
    ActState& act = *core.screens.act;
    // act_step has finished before the first event runs, so act_event sees the countdown as it
    // stands after the whole step.
    for (std::uint8_t code :
         act_step(act, core.screens.throttle, total_clock_ms(core), skip_pressed(core)))
        act_event(core, act, code);
    if (!act.done || core.jukebox.music().fading()) return;
    const std::optional<std::uint8_t> video = act.act.video;
    if (video && core.flow.video_shown != video) {
        auto& steps = core.flow.queue.steps;
        // The video goes to the front of the queue, ahead of steps such as the act's briefing.
        steps.insert(steps.begin(), step::Video{*video});
    }
    held_skip(core);
}

namespace {

constexpr double kCreditsTickMs = 40;

struct PagePlace {
    std::uint64_t page = 0;
    std::uint32_t offset = 0;
    bool finished = false;
};

// Where the pages stand `ticks` after they began: a page of length 0 is passed over.
PagePlace page_at(std::span<const std::uint32_t> lengths, std::uint64_t ticks) {
    if (lengths.empty()) return {0, 0, true};
    // With lengths 0 and 50, tick 10 passes page 0 and gives page 1 at offset 10. The last page is
    // never passed: tick 60 stays there at offset 50, finished.
    std::size_t i = 0;
    while (i + 1 < lengths.size() && ticks >= lengths[i]) ticks -= lengths[i++];
    const auto offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(ticks, lengths[i]));
    return {i, offset, i + 1 == lengths.size() && ticks >= lengths[i]};
}

std::uint64_t ticks_since(double start, double now) {
    const double ticks = std::max(now - start, 0.0) / kCreditsTickMs;
    // The cap keeps the conversion from double within range.
    return static_cast<std::uint64_t>(
        std::min(ticks, double{std::numeric_limits<std::uint32_t>::max()}));
}

void page_cursor(core::Core& core, const CreditsSource& source) {
    auto arrow = cursor::load_arrow(core.resources.data, 2, source.picture);
    if (arrow) {
        core.screen_arrow = std::move(*arrow);
    } else {
        core.screen_arrow = core::arrow::Missing{};
    }
}

}  // namespace

void edition_credits_section(core::Core& core) {
    if (!core.screens.screen_clock || !core.screens.credits) return;
    CreditsPages& credits = *core.screens.credits;
    const double now = *core.screens.screen_clock;
    if (closing_step(core, credits.phase, credits.deadline, now)) return;
    // Input is not looked at before the start time, so an early press does not close the credits.
    if (now < credits.start_time) return;
    const std::vector<std::uint32_t> lengths = page_lengths(credits.pages);
    const PagePlace place = page_at(lengths, ticks_since(credits.start_time, now));
    if (place.page != credits.current_page) {
        credits.current_page = place.page;
        page_cursor(core, CREDITS_PAGES[place.page % CREDITS_PAGES.size()]);
    }
    if (place.page != credits.drawn_page || place.offset != credits.drawn_offset) {
        // An empty page list gives page 0 as finished, and there is nothing to draw.
        if (place.page < credits.pages.size()) {
            core.pictures.put(
                credits.picture,
                draw_credits_page(page_fonts(core), credits.pages[place.page], place.offset));
        }
        credits.drawn_page = place.page;
        credits.drawn_offset = place.offset;
    }
    if (!place.finished && !skip_pressed(core)) return;
    // The picture fades at once: this screen does not wait for the music.
    begin_closing(core, credits.phase, credits.deadline, now);
}

}  // namespace kh::frontend
