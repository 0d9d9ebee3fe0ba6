/*
 * Turns the world's objective into a ScenarioMode for storage and back, and moves the scenario
 * fields between world, bytes and hash. A save goes through mode_of and then an encoder; a restore
 * goes through a decoder and then objective_of. Both encoders run verify_mode first, so that a bad
 * result stops at the save.
 */
#include "sim/save/scenario.h"

#include "base/result.h"

namespace kh::save {

using K = victory::Objective::Kind;

std::optional<ScenarioMode> mode_of(const victory::Objective& o) {
    switch (o.kind) {
        case K::Defeat:
            return GenericRule{o.b, std::nullopt};
        case K::CountingDefeat:
            // The value a becomes the goal, so a counting rule with a = 0 still comes back as
            // CountingDefeat: its goal is present, though zero.
            return GenericRule{o.b, o.a};
        case K::Mission:
            return MissionRule{o.b, o.a};
        case K::Melee:
            return MeleeRule{};
        case K::Decided:
            // Just the low byte is kept: 0x101 gives 1, Lost, while 2 gets through here and stops
            // in verify_mode.
            return Decided{static_cast<DecidedResult>(o.a & 0xff)};
        default:
            return std::nullopt;
    }
}

victory::Objective objective_of(const std::optional<ScenarioMode>& mode) {
    if (!mode) return {};
    struct Visitor {
        victory::Objective operator()(const GenericRule& r) const {
            return {r.goal ? K::CountingDefeat : K::Defeat, r.goal.value_or(0), r.flag};
        }
        victory::Objective operator()(const MissionRule& r) const {
            return {K::Mission, r.value, r.mission};
        }
        victory::Objective operator()(const MeleeRule&) const { return {K::Melee, 0, 0}; }
        victory::Objective operator()(const Decided& r) const {
            return {K::Decided, static_cast<std::uint32_t>(r.result), 0};
        }
    };
    return std::visit(Visitor{}, *mode);
}

namespace {

// A decided result past Lost would give a save that cannot be read back.
void verify_mode(const std::optional<ScenarioMode>& mode) {
    if (mode && std::holds_alternative<Decided>(*mode)) {
        KH_VERIFY(static_cast<std::uint8_t>(std::get<Decided>(*mode).result) <= 1);
    }
}

}  // namespace

ScenarioState scenario_state_of(const world::World& world) {
    return {world.victory_countdown, mode_of(world.objective), world.campaign_entry,
            static_cast<std::uint8_t>(world.game_over ? 1 : 0), world.objective_area};
}

void apply_scenario_state(world::World& world, const ScenarioState& state) {
    world.victory_countdown = state.victory_countdown;
    world.objective = objective_of(state.mode);
    world.campaign_entry = state.campaign_entry;
    // Any non-zero byte counts as over, so a stored 2 would be written as 1 at the next save.
    world.game_over = state.game_over != 0;
    world.objective_area = state.objective_area;
}

void encode_scenario_state(Buffer& out, const ScenarioState& state) {
    verify_mode(state.mode);
    put(out, state);
}

Result<ScenarioState> decode_scenario_state(ByteCursor& in) { return get<ScenarioState>(in); }

void feed_scenario_state(Hasher& h, const ScenarioState& state) { feed(h, state); }

void encode_kept_mode(Buffer& out, const std::optional<ScenarioMode>& mode) {
    verify_mode(mode);
    put(out, mode);
}

Result<std::optional<ScenarioMode>> decode_kept_mode(ByteCursor& in) {
    return get<std::optional<ScenarioMode>>(in);
}

}  // namespace kh::save
