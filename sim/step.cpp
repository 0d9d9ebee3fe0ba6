// The step: the one ordered list of the tick's phases, and the application of commands.
#include "sim/orders.h"
#include "sim/world/upkeep.h"
#include "sim/world/world.h"

namespace kh::world {

void World::apply_commands(std::span<const Command>) {}

// Stand-in: the phases of the order queue and the upkeep run; the unit pass, missiles,
// sites, vision and the outcome checks come with their rules.
void World::step(std::span<const Command> commands) {
    apply_commands(commands);
    if (paused) {
        ++tick;
        return;
    }
    if (!order_queue.empty()) orders::run_shift_queues(*this);
    sort_ids_by_depth(draw_order, *this);
    if (tick % 2 == 0) tick_down_counters(view.timed_entries);
    if (!view.live_refs.empty()) retain_existing_units(view.live_refs, *this);
    ++tick;
}

}  // namespace kh::world
