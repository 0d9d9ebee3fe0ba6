#include "client/game/cheats.h"

#include <optional>
#include <type_traits>
#include <variant>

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

}  // namespace

CheatReply send(const world::Rules& rules, std::uint32_t flags, std::uint8_t player,
                std::string_view text, std::vector<world::Command>& pending) {
    const MatchState state{flags, rules.multiplayer, rules.multiplayer && rules.cheats_disabled,
                           rules.enhanced};
    const Outcome outcome = outcome_of(match_phrase(text, state), flags);
    if (outcome.word) pending.push_back(world::Command::Cheat{player, *outcome.word});
    return outcome.reply;
}

}  // namespace kh::cheats
