// The stored scenario state: the victory rule in force (as a ScenarioMode), the campaign
// entry, the game-over byte and the objective area, and the mode kept beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "sim/save/stored.h"
#include "sim/world/objective.h"
#include "sim/world/world.h"

namespace kh::save {

// The stored forms of the world's Objective, by variant index.
struct GenericRule {  // 0: the generic defeat rule; a counting goal makes it the counting kind
    std::uint8_t flag = 0;
    std::optional<std::uint32_t> goal;
    friend bool operator==(const GenericRule&, const GenericRule&) = default;
    KH_RECORD(flag, goal)
};
struct MissionRule {  // 1
    std::uint8_t mission = 0;
    std::uint32_t value = 0;
    friend bool operator==(const MissionRule&, const MissionRule&) = default;
    KH_RECORD(mission, value)
};
struct MeleeRule {  // 2
    friend bool operator==(const MeleeRule&, const MeleeRule&) = default;
    KH_RECORD()
};
enum class DecidedResult : std::uint8_t { Won = 0, Lost = 1 };
constexpr std::uint32_t codec_variant_count(DecidedResult) { return 2; }
struct Decided {  // 3: the result is reached and announced at the next evaluation
    DecidedResult result = DecidedResult::Won;
    friend bool operator==(const Decided&, const Decided&) = default;
    KH_RECORD(result)
};
using ScenarioMode = std::variant<GenericRule, MissionRule, MeleeRule, Decided>;

// Objective kind -1 is no mode; kinds 0 to 4 are the variants above (kind 0 has no goal).
std::optional<ScenarioMode> mode_of(const victory::Objective& objective);
victory::Objective objective_of(const std::optional<ScenarioMode>& mode);

struct ScenarioState {
    std::uint32_t victory_countdown = 1;
    std::optional<ScenarioMode> mode;
    std::optional<std::uint8_t> campaign_entry;
    std::uint8_t game_over = 0;
    std::optional<std::uint16_t> objective_area;

    friend bool operator==(const ScenarioState&, const ScenarioState&) = default;
    KH_RECORD(victory_countdown, mode, campaign_entry, game_over, objective_area)
};

// The world's scenario state in its stored form, and back into the world.
ScenarioState scenario_state_of(const world::World& world);
void apply_scenario_state(world::World& world, const ScenarioState& state);

void encode_scenario_state(Buffer& out, const ScenarioState& state);
Result<ScenarioState> decode_scenario_state(ByteCursor& in);
void feed_scenario_state(Hasher& h, const ScenarioState& state);

// The mode kept while the world is decided (stored, never hashed).
void encode_kept_mode(Buffer& out, const std::optional<ScenarioMode>& mode);
Result<std::optional<ScenarioMode>> decode_kept_mode(ByteCursor& in);

}  // namespace kh::save
