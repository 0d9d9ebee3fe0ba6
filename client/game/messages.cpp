/*
 * Turns what the running game has produced into the text the HUD shows. Once per call, step drains
 * the queued notices, chat lines and alert points, stamps texts with an expiry time, clears those
 * that are due and then settles the status bar. Chat is wrapped by pixel width into a fixed-size
 * list whose oldest line gives way, while notices share a single slot. waiting_keys stands apart
 * and acts on the network session directly.
 */
#include "client/game/messages.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "base/utf8.h"
#include "client/core/core.h"
#include "client/frontend/game_helpers.h"  // upward: texts and the scene's steps
#include "client/frontend/text_tables.h"   // upward: texts and the scene's steps
#include "client/game/game_state.h"
#include "client/game/view.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "client/script/steps.h"      // upward: texts and the scene's steps
#include "client/shell/queries.h"

namespace kh::messages {

std::uint32_t text_width(const font::Font& font, std::string_view text) {
    // The font measures Latin-1, so `text` must still be UTF-8 here.
    return font.text_width(frontend::latin1(text));
}

namespace {

// The bytes of the character at `at`: a broken sequence's first byte counts as one.
std::size_t char_length(std::string_view text, std::size_t at) {
    const auto point = utf8::decode_at(text, at);
    return point ? point->length : 1;
}

// The longest start of `text` that fits the line, one character at least.
std::size_t fitting_bytes(std::string_view text, const font::Font& font) {
    // Taking the first character unmeasured guarantees progress: fill_part's cutting loop would
    // never end if a character wider than the line gave a length of 0.
    std::size_t end = char_length(text, 0);
    while (end < text.size()) {
        const std::size_t next = end + char_length(text, end);
        if (text_width(font, text.substr(0, next)) > game::kMessageWidth) break;
        end = next;
    }
    return end;
}

// One part of a text (no line feed) as lines.
void fill_part(std::string_view part, const font::Font& font, std::vector<std::string>& lines) {
    std::string line;
    bool has_word = false;  // the line holds more than leading spaces
    std::size_t at = 0;
    while (at < part.size()) {
        // Both searches return npos at the end of the part, and min turns that into its size.
        // Trailing spaces therefore give an empty word.
        const std::size_t word_at = std::min(part.find_first_not_of(' ', at), part.size());
        const std::size_t word_end = std::min(part.find(' ', word_at), part.size());
        const std::string_view spaces = part.substr(at, word_at - at);
        std::string_view word = part.substr(word_at, word_end - word_at);
        at = word_end;
        std::string candidate = line + std::string(spaces) + std::string(word);
        // Trailing spaces join the line unmeasured, so it may run past the width by blanks but
        // never starts a new line for them.
        if (word.empty() || text_width(font, candidate) <= game::kMessageWidth) {
            line = std::move(candidate);
            has_word = has_word || !word.empty();
            continue;
        }
        // A full line keeps the spaces that followed it, and the word alone starts the next one:
        // "ab  cd" breaks into "ab  " and "cd". Without a word on the line, leading spaces stay in
        // front of the word and are cut along with it.
        if (has_word) {
            lines.push_back(line + std::string(spaces));
            candidate = std::string(word);
        }
        // The piece that starts the line, cut while it is too wide.
        std::string_view piece = candidate;
        // If ten characters fitted, a word of 25 would give two full lines and leave 5 characters
        // as the current line, which later words can still join. `piece` views `candidate`, so
        // that string must not change during the loop.
        while (text_width(font, piece) > game::kMessageWidth) {
            const std::size_t cut = fitting_bytes(piece, font);
            lines.emplace_back(piece.substr(0, cut));
            piece.remove_prefix(cut);
        }
        line = std::string(piece);
        has_word = !piece.empty();
    }
    if (!line.empty()) lines.push_back(std::move(line));
}

}  // namespace

}  // namespace kh::messages

namespace kh::game {

void waiting_keys(core::Core& core) {
    using input::InputKey;
    using input::KeyKind;
    // The key chords apply to network games alone; in a local game they do nothing.
    if (!core.game || !core.game->session->is_network()) return;
    const input::Input& in = core.input;
    const InputKey f1 = InputKey::function(1), f2 = InputKey::function(2);
    if (sdl::held_either(in, InputKey::of(KeyKind::LeftCtrl), InputKey::of(KeyKind::RightCtrl)) &&
        sdl::pressed_either(in, f1, f1))
        core.game->session->leave();
    if (sdl::held_either(in, InputKey::of(KeyKind::LeftAlt), InputKey::of(KeyKind::RightAlt)) &&
        sdl::pressed_either(in, f2, f2))
        core.game->session->drop_waited();
}

void Messages::push(Line line) {
    // Index 0 holds the oldest line and is overwritten; the newest goes last. The list's length
    // never changes, so empty entries move along like the others.
    std::move(list.begin() + 1, list.end(), list.begin());
    list.back() = std::move(line);
}

void Messages::push_wrapped(std::string_view text, std::uint8_t colour, std::uint64_t duration_ms,
                            std::uint64_t now_ms, const font::Font& font) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::size_t before = lines.size();
        messages::fill_part(text.substr(at, end - at), font, lines);
        // A part without text adds an empty line only while nothing has been collected: "" gives
        // one empty line, but "a\n\nb" gives just "a" and "b".
        if (lines.size() == before && lines.empty()) lines.emplace_back();
        if (end == text.size()) break;
        at = end + 1;
    }
    // All lines of one text expire together. If there are more of them than the list holds, the
    // first ones are pushed out at once.
    for (std::string& line : lines) push(Line{std::move(line), colour, now_ms + duration_ms});
}

}  // namespace kh::game

namespace kh::messages {

namespace {

using game::Line;
using game::Notice;

std::uint64_t now_ms(const core::Core& core) { return core.clock.total.whole_ms(); }

// The first characters of a text, never half of one.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // `count` is in characters, so the result can have more bytes than that.
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at += char_length(text, at);
    return std::string(text.substr(0, at));
}

// Entry `code` of a table counted from 1: string code − 1, empty when there is none.
std::string entry(const string_table::StringTable& table, std::uint16_t code) {
    if (code == 0) return {};
    return table.get(code - 1u).value_or(std::string());
}

std::string notice_text(const game::Hud& hud, const Notice& notice) {
    if (const auto* text = std::get_if<Notice::Text>(&notice.v)) return text->text;
    if (const auto* stat = std::get_if<Notice::Stat>(&notice.v))
        return entry(hud.texts(), stat->code);
    // std::get throws if the notice holds none of the three kinds handled here, so a new kind
    // needs its own branch above.
    return entry(hud.network_texts(), std::get<Notice::Net>(notice.v).code);
}

// Until scripted scenes log their own lines, each shown text goes to the scene log.
void log_message(core::Core& core, std::string_view text) {
    if (core.scene) script::log_line(*core.scene, fmt::format("msg {}", text));
}

void show_notice(game::Messages& messages, std::string_view text, std::uint64_t now) {
    // Replaces the notice being shown, whether or not it has expired; nothing is queued.
    messages.notice = Line{first_chars(text, kNoticeLength), 4, now + kShownMs};
}

// A HUD without its art measures every character one pixel wide.
const font::Font& message_font(const game::Hud& hud) {
    return hud.art ? hud.art->font : font::Font::none();
}

void take_notices(core::Core& core, game::Messages& messages, std::uint64_t now) {
    // The exchange empties the game's queue, so a notice is taken once. When several arrive in one
    // step all are logged, but the last one stays visible.
    for (const Notice& notice : std::exchange(core.game->messages, {})) {
        const std::string text = notice_text(*core.hud, notice);
        log_message(core, text);
        show_notice(messages, text, now);
    }
}

void take_chat(core::Core& core, game::Messages& messages, std::uint64_t now) {
    const font::Font& font = message_font(*core.hud);
    for (const std::string& line : std::exchange(core.game->chat_lines, {})) {
        // The log gets the chat line whole, before wrapping splits it.
        log_message(core, line);
        messages.push_wrapped(line, 2, kShownMs, now, font);
    }
}

void show_waiting(const core::Core& core, game::Messages& messages, std::uint64_t now) {
    const std::optional<game::WaitInfo> wait = core.game->session->waiting();
    if (!wait || wait->names.empty() || !wait->over_7s) return;
    // Repeated on each step while the wait lasts, which keeps renewing the expiry, so the text
    // stays for kShownMs after the last renewal. It also replaces a notice taken earlier in the
    // same step, and is not logged.
    show_notice(messages,
                fmt::format("Waiting for players: {}. Ctrl+F1 leaves, Alt+F2 drops them.",
                            fmt::join(wait->names, ", ")),
                now);
}

void expire(game::Messages& messages, std::uint64_t now) {
    const auto clear = [now](Line& line) {
        // A line is due at its expiry time, not after it. Clearing the text leaves the line in its
        // place, so the others do not move up.
        if (!line.text.empty() && line.expires <= now) line.text.clear();
    };
    for (Line& line : messages.list) clear(line);
    clear(messages.notice);
}

void note_alerts(core::Core& core, std::uint64_t now) {
    // The points are drained before the history is checked, so they do not pile up when there is
    // none.
    const std::vector<Point> points = std::exchange(core.game->world.view.alert_points, {});
    if (!core.alerts || points.empty()) return;
    game::AlertHistory& history = *core.alerts;
    for (const Point p : points) {
        // Makes room at the front by dropping the last entry. The ranges overlap towards the back,
        // hence move_backward. Of several points in one step, the last ends up in front.
        std::move_backward(history.tiles.begin(), history.tiles.end() - 1, history.tiles.end());
        // Stores a corner 7 tiles before the point on both axes, held at 0: (10, 3) becomes (3,
        // 0). The far map edges are not considered here.
        history.tiles.front() = Point{std::max(0, p.x - 7), std::max(0, p.y - 7)};
    }
    // Any new alert sets the position back to the newest entry.
    history.index = 0;
    history.newest_ms = now;
}

// The card mode's prompts: on touch, and from the network table otherwise.
constexpr std::string_view kTapTarget = "Tap a target, then tap it again to confirm";
constexpr std::string_view kTapOutline = "Tap the outline to build; drag to move it";
constexpr std::size_t kTargetPrompt = 69;  // strings of the network table, from 0
constexpr std::size_t kPlacementPrompt = 70;

std::optional<std::string> card_prompt(const core::Core& core) {
    const panel::CardMode mode = core.panel->mode;
    const bool targeting = panel::is_targeting(mode);
    // nullopt means the mode has no prompt. A prompt whose string is missing from the table comes
    // back as an empty text instead.
    if (!targeting && mode.kind != panel::kPlacementMode) return std::nullopt;
    const bool touch_in_use = core.touch.touch_mode || core.touch_mode;
    const bool controls_shown = core.touch.touch_mode && !core.touch.bars_hidden;
    if (touch_in_use || controls_shown) return std::string(targeting ? kTapTarget : kTapOutline);
    return core.hud->network_texts()
        .get(targeting ? kTargetPrompt : kPlacementPrompt)
        .value_or(std::string());
}

// The hovered button's caption and cost, else the hovered box's name, unless a prompt or
// the world's status hold keeps the bar.
void show_status(const core::Core& core, game::StatusBar& bar) {
    const std::uint8_t hold = core.game->world.view.status_hold;
    // A hovered button is handled ahead of the prompt and hold checks below; the hold value is
    // passed on to set_prompt instead.
    if (const auto& hovered = core.panel->hovered) {
        const panel::ButtonCost& cost = hovered->cost;
        set_prompt(bar, hovered->caption, cost.kind, PromptCost{cost.gold, cost.lumber, cost.oil},
                   cost.mana, hold);
        return;
    }
    if (bar.prompt || hold != 0) return;
    // Gives the reference below something to bind to when there is no game screen, without copying
    // the name.
    const std::optional<std::string> none;
    const std::optional<std::string>& box = core.game_screen ? core.game_screen->box_hover : none;
    if (box) {
        bar.text = *box;
        // A box has a name but no price, so costs left from a hovered button must be switched off.
        bar.costs = false;
    } else {
        bar.text.clear();
        bar.values = {};
    }
}

}  // namespace

void step(core::Core& core) {
    // The helpers use the game, HUD and panel without checking them. The scene, alert history and
    // game screen may be absent and are tested where they are used.
    if (!core.game || !core.hud || !core.panel || !core.view || !core.messages) return;
    game::Messages& messages = *core.messages;
    const std::uint64_t now = now_ms(core);
    take_notices(core, messages, now);
    take_chat(core, messages, now);
    show_waiting(core, messages, now);
    // Runs after the new texts are in; they expire at `now` + kShownMs.
    expire(messages, now);
    note_alerts(core, now);
    // Comes before show_status, which reads the bar's prompt to decide whether a hovered box may
    // replace the text.
    take_prompt(messages.status, card_prompt(core));
    show_status(core, messages.status);
}

std::string format_text(std::string_view text, std::string_view name,
                        std::optional<std::int64_t> number) {
    std::string out;
    out.reserve(text.size() + name.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' at the very end yields '\0', which is handled like an unknown kind.
        char kind = i + 1 < text.size() ? text[i + 1] : '\0';
        if (kind == 's') {
            out += name;
        } else if (kind == 'd') {
            // Without a number the marker simply vanishes: "Level %d" becomes "Level" once the
            // trailing space is trimmed.
            if (number) out += fmt::format("{}", *number);
        } else {
            // Leaves the loop and drops the rest of the text, even for "%%". "Cost %d (%x)" with 5
            // stops at "Cost 5 (".
            break;
        }
        ++i;
    }
    // Removes the opening brackets and spaces that a dropped tail or an empty value leaves behind,
    // so "Cost 5 (" ends as "Cost 5".
    while (!out.empty() && (out.back() == ' ' || out.back() == '(' || out.back() == '[')) {
        out.pop_back();
    }
    return out;
}

}  // namespace kh::messages
