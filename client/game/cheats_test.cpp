#include "client/game/cheats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "sim/cheats.h"

namespace kh::cheats {
namespace {

struct Rules {
    bool multiplayer = false;
    bool disabled = false;
    bool enhanced = false;
};

world::Rules rules_of(Rules r) {
    world::Rules rules;
    rules.multiplayer = r.multiplayer;
    rules.cheats_disabled = r.disabled;
    rules.enhanced = r.enhanced;
    return rules;
}

constexpr CheatReply reply(std::uint8_t kind, std::uint8_t code, std::uint8_t value) {
    return CheatReply{kind} | CheatReply{code} << 8 | CheatReply{value} << 16;
}

TEST(CheatsSend, RepliesAndQueuesWhatTheMatcherFinds) {
    constexpr std::uint32_t kWord = kMissionJumps | kDamage | kKeyword1;  // low byte 0x81
    const struct {
        const char* name;
        std::string_view text;
        Rules rules;
        CheatReply want;
        std::optional<std::uint32_t> queued;
    } cases[] = {
        {"no cheat", "hello there", {}, reply(2, 0, 0x81), {}},
        {"disabled in multiplayer", "hold on me", {true, true, false}, reply(2, 0, 0x81), {}},
        {"disabled counts only in multiplayer",
         "hold on me",
         {false, true, false},
         reply(3, 255, 0),
         kWord | kFastBuild},
        {"a flag phrase", "hold on me", {}, reply(3, 255, 0), kWord | kFastBuild},
        {"a toggle keyword", "showpath", {}, reply(3, 255, 0), kWord | kShowPath},
        {"keyword 0", "allowsync", {}, reply(5, 0, 0), kWord},
        {"keyword 4", "FastDemo", {}, reply(5, 4, 0), kWord},
        {"keyword 5", "netprof", {}, reply(5, 5, 0), kWord},
        {"keyword 6", "showinfo", {}, reply(6, 6, 6), {}},
        {"keyword 7", "showmemory", {}, reply(6, 7, 7), {}},
        {"keyword 8", "nopalette", {}, reply(6, 8, 8), {}},
        {"a jump", "orc 3", {}, reply(0, 5, 0), kWord},
        {"an expansion jump", "xorc 12", {}, reply(1, 51, 0), kWord},
        {"a bad jump leads nowhere", "orc 15", {}, reply(2, 0, 0x81), {}},
        {"a jump blocked in enhanced multiplayer",
         "orc 3",
         {true, false, true},
         reply(2, 0, 0x81),
         {}},
        {"a jump in enhanced single player", "orc 3", {false, false, true}, reply(0, 5, 0), kWord},
    };
    for (const auto& c : cases) {
        std::vector<world::Command> pending;
        EXPECT_EQ(send(rules_of(c.rules), kWord, 3, c.text, pending), c.want) << c.name;
        std::vector<world::Command> want;
        if (c.queued) want.push_back(world::Command::Cheat{3, *c.queued});
        EXPECT_EQ(pending, want) << c.name;
    }
}

}  // namespace
}  // namespace kh::cheats
