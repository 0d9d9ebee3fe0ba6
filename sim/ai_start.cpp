/*
 * Gives each playable slot a fresh AI state at the start of a game and hands the shared script
 * tables to the world. The tables are stored before the loop because each slot's entry is looked
 * up through the world.
 */
#include "sim/ai_start.h"

#include "sim/world/world.h"

namespace kh::ai_start {

namespace {

constexpr std::size_t kPlanWindow = 34;     // how many plan steps the workers consider
constexpr std::size_t kLandingSearch = 12;  // switched on after the first script run

}  // namespace

void start_computer_players(world::World& world,
                            std::shared_ptr<const aiscript::AiScripts> tables) {
    world.ai_tables = std::move(tables);
    for (std::uint8_t slot = 0; slot < world::kPlayableSlots; ++slot) {
        world::AiState ai;
        ai.params[kPlanWindow] = 255;
        // Without tables or an entry, the slot keeps its default positions but still gets both
        // params.
        if (const auto entry = world.ai_tables
                                   ? world.ai_tables->entry(world.players[slot].ai_script)
                                   : std::nullopt) {
            ai.pc = entry->position;
            ai.plan_at = static_cast<std::uint16_t>(entry->word);
            // The entry's word packs two 16-bit values: 0x00200010 gives plan_at 0x0010 and
            // train_intervals_at 0x0020.
            ai.train_intervals_at = static_cast<std::uint16_t>(entry->word >> 16);
        }
        ai.params[kLandingSearch] = 1;
        world.ai_players[slot] = ai;
    }
    world.mission_carry.reset();
}

void check_script(world::World&, std::uint8_t, std::span<const std::uint8_t>, bool) {}

}  // namespace kh::ai_start
