#include "client/game/cheats.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "client/core/core.h"
#include "client/frontend/flow.h"   // upward: a cheat queues a flow step
#include "client/frontend/frame.h"  // upward: a cheat queues a flow step
#include "client/game/view.h"
#include "sim/cheats.h"

namespace kh::cheats {
namespace {

// The reply kinds beside kReplyNoCheat.
constexpr std::uint8_t kReplyWord = 3;
constexpr std::uint8_t kReplyKeyword = 5;
constexpr std::uint8_t kReplyClientOption = 6;

constexpr CheatReply reply(std::uint8_t kind, std::uint8_t code, std::uint8_t value) {
    return CheatReply{kind} | CheatReply{code} << 8 | CheatReply{value} << 16;
}

// What a match answers and, for one that changes the word, the word to send.
struct Outcome {
    CheatReply reply = 0;
    std::optional<std::uint32_t> word;
};

Outcome outcome_of(const CheatMatch& match, std::uint32_t flags) {
    const auto low = static_cast<std::uint8_t>(flags & 0xff);
    return std::visit(
        [&](const auto& m) -> Outcome {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Word>) {
                if (m.keyword) return {reply(kReplyKeyword, *m.keyword, 0), m.flags};
                return {reply(kReplyWord, 255, 0), m.flags};
            } else if constexpr (std::is_same_v<M, MissionJump>) {
                return {reply(m.expansion ? kReplyExpansionJump : kReplyJump, m.entry, 0), flags};
            } else if constexpr (std::is_same_v<M, ClientOption>) {
                return {reply(kReplyClientOption, m.keyword, m.keyword), {}};
            } else {
                // No cheat, and a jump with a bad number, which leads nowhere.
                return {reply(kReplyNoCheat, 0, low), {}};
            }
        },
        match);
}

// The front end keeps these bits of its word for the next single-player game.
constexpr std::uint32_t kKeptStartBits = kMissionJumps | kKeyword1 | kKeyword2;

void apply_start_cheats(core::Core& core) {
    if (!core.game_installed) return;
    core.game_installed = false;
    world::World& world = core.game->world;
    if (world.rules.multiplayer) return;
    const std::optional<std::uint32_t> recorded = core.game->session->start_cheats();
    set_cheat_flags(world, recorded.value_or(core.flow.cheat_flags & kKeptStartBits));
}

void mirror_flags(core::Core& core) {
    const world::World& world = core.game->world;
    core.flow.cheat_flags = world.cheat_flags;
    core.flow.cheats_used = world.view.viewer_cheated;
}

// The world's game end waiting for the screen: 2 none, else 1 in the expansion's campaign.
constexpr std::uint8_t kNoGameEnd = 2;

bool is_jump(std::uint8_t kind) { return kind == 0 || kind == 1 || kind == 4; }

// Takes the jump request, else the game-end request, as the flow's next step.
std::optional<frontend::FlowStep> take_request(core::Core& core) {
    const std::uint8_t kind = core.cheat_outcome.outcome & 0xff;
    if (is_jump(kind)) {
        const auto entry = static_cast<std::uint8_t>(core.cheat_outcome.outcome >> 8);
        core.cheat_outcome = {};
        return frontend::step::Mission{entry};
    }
    if (core.mission_cheat == kNoGameEnd) return std::nullopt;
    const std::uint8_t campaign = std::exchange(core.mission_cheat, kNoGameEnd);
    const auto& players = core.game->world.players;
    const std::uint8_t seat = core.game->local_seat;
    const std::uint8_t race = seat < players.size() ? players[seat].race : 0;
    return frontend::step::Ending{campaign, race};
}

}  // namespace

void step(core::Core& core) {
    if (!core.game) return;
    apply_start_cheats(core);
    mirror_flags(core);
    std::optional<frontend::FlowStep> next = take_request(core);
    if (next) frontend::replace_queue(core, std::move(*next));
}

CheatReply send(const world::Rules& rules, std::uint32_t flags, std::uint8_t player,
                std::string_view text, std::vector<world::Command>& pending) {
    const MatchState state{flags, rules.multiplayer, rules.multiplayer && rules.cheats_disabled,
                           rules.enhanced};
    const Outcome outcome = outcome_of(match_phrase(text, state), flags);
    if (outcome.word) pending.push_back(world::Command::Cheat{player, *outcome.word});
    return outcome.reply;
}

}  // namespace kh::cheats
