#include "client/core/text_line.h"

#include <optional>
#include <string>
#include <utility>

#include "client/core/core.h"
#include "client/core/diplomacy.h"
#include "client/game/cheats.h"      // upward: a typed line may be a cheat
#include "client/game/game_state.h"  // upward: the game records the core holds
#include "client/game/messages.h"    // upward: the message records the core holds

namespace kh::game {

namespace {

using input::InputKey;
using input::KeyKind;

constexpr std::size_t kLongestLine = 99;
constexpr std::uint32_t kColourCyclingBit = 1u << 6;

// Reply kinds of the cheat sender.
constexpr std::uint8_t kCheatNoCheat = 2;
constexpr std::uint8_t kCheatSwitch = 5;
constexpr std::uint8_t kCheatSwitchWithText = 6;

constexpr InputKey kReturn = InputKey::of(KeyKind::Return);
constexpr InputKey kKeypadEnter = InputKey::of(KeyKind::KeypadEnter);

bool is_enter(InputKey key) { return key == kReturn || key == kKeypadEnter; }

bool modifier_held(const input::Input& in) {
    for (KeyKind kind :
         {KeyKind::LeftCtrl, KeyKind::RightCtrl, KeyKind::LeftAlt, KeyKind::RightAlt})
        if (in.is_held(InputKey::of(kind))) return true;
    return false;
}

// Nothing else on the screen sees the key this frame.
void take_away(input::Input& in, InputKey key) {
    in.held.erase(key);
    input::retain_not(in.pressed, key);
    input::retain_not(in.released, key);
}

enum class Ending { None, Sent, Cancelled };

// Applies the frame's key-downs to the text; Enter and Escape end the line, and the events
// after them are not looked at.
Ending edit(std::string& text, const std::vector<input::KeyRecord>& events, bool modifier) {
    for (const input::KeyRecord& e : events) {
        if (!e.down) continue;
        if (is_enter(e.key)) return Ending::Sent;
        if (e.key.kind == KeyKind::Escape) return Ending::Cancelled;
        if (e.key.kind == KeyKind::Backspace) {
            if (!text.empty()) text.pop_back();
            continue;
        }
        if (!e.text || modifier) continue;
        for (char c : *e.text) {
            const bool printable = c >= 0x20 && c <= 0x7e;
            if (printable && text.size() < kLongestLine) text += c;
        }
    }
    return Ending::None;
}

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// A network game's chat: "/allies " or "/a " sends the rest to the allies only.
void send_chat(Session& session, std::string_view text) {
    std::string_view line = trimmed(text);
    for (std::string_view prefix : {std::string_view("/allies "), std::string_view("/a ")}) {
        if (line.starts_with(prefix)) {
            session.send_chat(true, trimmed(line.substr(prefix.size())));
            return;
        }
    }
    session.send_chat(false, line);
}

// The diplomacy the world keeps for the player: alliance mask, shared vision, victory.
std::uint32_t packed_diplomacy(const world::Player& player) {
    return std::uint32_t{player.allies} | std::uint32_t{player.vision_mask} << 16 |
           std::uint32_t{player.diplomacy_byte} << 24;
}

// True when the line was a diplomacy command, good or bad.
bool try_diplomacy(GameState& game, std::string_view text) {
    if (game.local_seat >= world::kPlayerSlots) return false;
    const std::uint32_t current = packed_diplomacy(game.world.players[game.local_seat]);
    auto parsed = diplomacy::parse(text, game.local_seat, current);
    if (!parsed) return false;
    if (*parsed)
        game.commands.push_back(**parsed);
    else
        game.messages.push_back(Notice{Notice::Text{"/diplomacy: " + parsed->error()}});
    return true;
}

// The switch a debug code flips: codes 0, 4, 5, 6, 7 are switches 1, 2, 3, the info display
// and the memory display.
std::optional<std::size_t> debug_switch(std::uint8_t code) {
    switch (code) {
        case 0:
            return 0;
        case 4:
            return 1;
        case 5:
            return 2;
        case 6:
            return 3;
        case 7:
            return 4;
        default:
            return std::nullopt;
    }
}

std::string switch_text(std::uint8_t code) {
    switch (code) {
        case 6:
            return "Info display toggled";
        case 7:
            return "Memory display toggled";
        case 8:
            return "Colour cycling toggled";
        default:
            return {};
    }
}

void apply_cheat(core::Core& core, std::uint32_t reply, std::string_view text) {
    GameState& game = *core.game;
    const std::uint8_t kind = cheats::reply_kind(reply);
    const std::uint8_t code = cheats::reply_code(reply);
    if (kind == kCheatNoCheat) {
        if (game.session->is_network()) send_chat(*game.session, text);
    } else if (kind == kCheatSwitch || kind == kCheatSwitchWithText) {
        if (auto index = debug_switch(code)) core.debug_switches[*index] ^= true;
        if (kind == kCheatSwitch) return;
        if (code == 8) core.settings.bits ^= kColourCyclingBit;
        game.messages.push_back(Notice{Notice::Text{switch_text(code)}});
    } else if (kind == 0 || kind == 1 || kind == 4) {
        // A mission jump or another outcome that the game screen applies later.
        core.cheat_outcome = {static_cast<std::uint16_t>(kind | code << 8),
                              cheats::reply_value(reply)};
    }
}

bool line_available(const core::Core& core) { return core.in_play() && core.messages && core.game; }

}  // namespace

void chat_enter(core::Core& core, std::string_view text, CheatSender send) {
    GameState& game = *core.game;
    if (try_diplomacy(game, text)) return;
    const world::World& world = game.world;
    const std::uint32_t reply =
        send(world.rules, world.cheat_flags, game.local_seat, text, game.commands);
    apply_cheat(core, reply, text);
}

void text_line_step(core::Core& core) { text_line_step(core, cheats::send); }

void text_line_step(core::Core& core, CheatSender send) {
    input::Input& in = core.input;
    const std::vector<input::KeyRecord> events = in.key_events_since(core.key_sequence_seen);
    core.key_sequence_seen = in.key_sequence;
    if (!line_available(core)) return;

    const bool modifier = modifier_held(in);
    std::optional<std::string>& line = core.messages->status.chat;
    if (!line) {
        const bool enter = std::ranges::find(in.pressed, kReturn) != in.pressed.end() ||
                           std::ranges::find(in.pressed, kKeypadEnter) != in.pressed.end();
        if (modifier || !enter) return;
        line.emplace();
        take_away(in, kReturn);
        take_away(in, kKeypadEnter);
        return;
    }

    std::string text = *std::exchange(line, std::nullopt);
    const Ending ending = edit(text, events, modifier);
    if (!modifier)
        for (InputKey key : in.plain_keys_down()) take_away(in, key);
    if (ending == Ending::None) line = std::move(text);
    if (ending == Ending::Sent) chat_enter(core, text, send);
}

}  // namespace kh::game
