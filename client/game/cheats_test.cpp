/*
 * Checks what a typed cheat line answers and queues, and what the per-frame step does with pending
 * requests. The send table uses one fixed cheat word and compares the packed reply and the queue.
 * The step tests run frames on a test Core with a fake session, then read the world's cheat word,
 * the flow's copy of it and the requested screen. Expected screens are computed by the flow
 * itself, so they follow the test data.
 */
#include "client/game/cheats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "client/core/core.h"
#include "client/core/test_core.h"
#include "client/core/test_session.h"
#include "client/frontend/flow.h"
#include "client/game/view.h"
#include "sim/cheats.h"
#include "testkit/sim_world.h"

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

// Widens each byte before shifting, so the layout matches reply_kind, reply_code and reply_value:
// reply(1, 51, 0) is 1 + 51 * 256 = 13057.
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
        // Empty means nothing may be queued. A value is the whole new cheat word, not the changed
        // bit alone, which is why the jump rows expect kWord itself.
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

// A session that recorded start cheats, as a replay does.
class RecordedSession : public core::testing::FakeSession {
  public:
    // No value stands for a session without recorded cheats; step then falls back on the flow's
    // word in single player.
    explicit RecordedSession(std::optional<std::uint32_t> flags) : flags_(flags) {}
    std::optional<std::uint32_t> start_cheats() const override { return flags_; }

  private:
    std::optional<std::uint32_t> flags_;
};

struct Screen {
    std::unique_ptr<core::Core> core = core::testing::make_core();

    explicit Screen(std::optional<std::uint32_t> recorded = {}, bool multiplayer = false) {
        core->current_screen = core::Screen::Game;
        core->game.emplace();
        core->game->world = testkit::sim_world();
        core->game->world.rules.multiplayer = multiplayer;
        core->game->session = std::make_unique<RecordedSession>(recorded);
        // Marks a game whose first frame is still to come: step applies the start cheats while
        // this is set and clears it.
        core->game_installed = true;
    }
    std::uint32_t word() const { return core->game->world.cheat_flags; }
};

TEST(CheatsStep, AppliesStartCheatsOnceAtTheFirstFrame) {
    // kDamage is in the remembered word but not in what the single-player row wants, so that row
    // shows it is dropped on the way into a new game.
    constexpr std::uint32_t kRemembered = kMissionJumps | kDamage | kKeyword1 | kKeyword2;
    const struct {
        const char* name;
        std::optional<std::uint32_t> recorded;
        bool multiplayer;
        std::uint32_t want;
    } cases[] = {
        {"a replay's recorded flags", kFastBuild | kDamage, false, kFastBuild | kDamage},
        {"single player keeps bits 0, 18, 19", {}, false, kMissionJumps | kKeyword1 | kKeyword2},
        {"multiplayer sets none", kFastBuild, true, 0},
    };
    for (const auto& c : cases) {
        // The multiplayer row records kFastBuild and still wants 0, so the multiplayer rule has to
        // win over recorded flags.
        Screen s{c.recorded, c.multiplayer};
        s.core->flow.cheat_flags = kRemembered;
        step(*s.core);
        EXPECT_EQ(s.word(), c.want) << c.name;
        EXPECT_EQ(s.core->flow.cheat_flags, c.want) << c.name;
        EXPECT_FALSE(s.core->game_installed) << c.name;
        // Later frames leave a changed word alone and mirror it.
        set_cheat_flags(s.core->game->world, kHarvest);
        // With game_installed cleared, the second step must copy from the world to the flow and
        // not back; this flag has to reach flow.cheats_used the same way.
        s.core->game->world.view.viewer_cheated = true;
        step(*s.core);
        EXPECT_EQ(s.word(), kHarvest) << c.name;
        EXPECT_EQ(s.core->flow.cheat_flags, kHarvest) << c.name;
        EXPECT_TRUE(s.core->flow.cheats_used) << c.name;
    }
}

// The screen and current step the flow gives for a queue of `next` alone.
std::pair<core::Screen, std::optional<frontend::FlowStep>> flow_of(const core::Core& core,
                                                                   frontend::FlowStep next) {
    // Works on a copy, so finding the expected screen does not advance the Core under test.
    frontend::FlowState flow = core.flow;
    flow.queue.steps = {std::move(next)};
    const core::Screen screen = frontend::next_screen(flow, core.resources.data, false);
    return {screen, flow.current};
}

TEST(CheatsStep, AJumpBeatsAGameEndWhichWaitsAFrame) {
    Screen s;
    s.core->game->local_seat = 2;
    s.core->game->world.players[2].race = 1;
    const auto jump = flow_of(*s.core, frontend::step::Mission{30});
    const auto ending = flow_of(*s.core, frontend::step::Ending{1, 1});

    step(*s.core);
    EXPECT_EQ(s.core->requested_screen, core::Screen::None) << "no request, no screen";

    // 1 | 30 << 8 is 7681: the high byte 30 is the entry expected as Mission{30}. A game end is
    // set for the same frame to make the two compete.
    s.core->cheat_outcome = {static_cast<std::uint16_t>(1 | 30 << 8), 0};
    s.core->mission_cheat = 1;
    step(*s.core);
    EXPECT_EQ(s.core->requested_screen, jump.first);
    EXPECT_EQ(s.core->flow.current, jump.second);
    // 2 marks a request as taken. The jump is spent while the game end still stands at 1, so the
    // next step has just the end to act on.
    EXPECT_EQ(s.core->cheat_outcome.outcome, 2);
    EXPECT_EQ(s.core->mission_cheat, 1);

    // Cleared so that the second check cannot pass on the screen left by the jump.
    s.core->requested_screen = core::Screen::None;
    step(*s.core);
    EXPECT_EQ(s.core->requested_screen, ending.first);
    EXPECT_EQ(s.core->flow.current, ending.second);
    EXPECT_EQ(s.core->mission_cheat, 2);
}

TEST(CheatsStep, DoesNothingWithoutAGame) {
    auto core = core::testing::make_core();
    core->game_installed = true;
    core->mission_cheat = 0;
    step(*core);
    EXPECT_TRUE(core->game_installed);
    EXPECT_EQ(core->requested_screen, core::Screen::None);
}

}  // namespace
}  // namespace kh::cheats
