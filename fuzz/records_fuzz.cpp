// Reads every stored record of the world snapshot from arbitrary bytes: no crash, hang or
// unbounded allocation, and whatever reads back writes back to bytes that read back to
// the same value and encode again to the same bytes. The first byte picks the record.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/save/ai.h"
#include "sim/save/extras.h"
#include "sim/save/groups.h"
#include "sim/save/missile.h"
#include "sim/save/order.h"
#include "sim/save/player.h"
#include "sim/save/ruins.h"
#include "sim/save/scenario.h"
#include "sim/save/unit.h"

namespace {

using namespace kh;

template <class T>
void round_trip(std::span<const std::uint8_t> bytes) {
    save::ByteCursor in(bytes);
    auto v = save::get<T>(in);
    if (!v) return;
    const save::Buffer again = save::encoded(*v);
    save::ByteCursor back_in(again);
    auto back = save::get<T>(back_in);
    if (!back || !back_in.at_end() || !(*back == *v)) __builtin_trap();
    if (save::encoded(*back) != again) __builtin_trap();
    if (save::hash_of(*back) != save::hash_of(*v)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 16) {
        case 0:
            round_trip<world::Order>(rest);
            break;
        case 1:
            round_trip<save::OrderMemory>(rest);
            break;
        case 2:
            round_trip<save::InterruptedOrders>(rest);
            break;
        case 3:
            round_trip<world::Unit>(rest);
            break;
        case 4:
            round_trip<save::Players>(rest);
            break;
        case 5:
            round_trip<world::Missile>(rest);
            break;
        case 6:
            round_trip<save::ScenarioState>(rest);
            break;
        case 7:
            round_trip<std::optional<save::ScenarioMode>>(rest);
            break;
        case 8:
            round_trip<save::ExtrasAndQueues>(rest);
            break;
        case 9:
            round_trip<save::AiBlocks>(rest);
            break;
        case 10:
            round_trip<save::AiKindCounts>(rest);
            break;
        case 11:
            round_trip<save::AiClassCounts>(rest);
            break;
        case 12:
            round_trip<save::Groups>(rest);
            break;
        case 13:
            round_trip<world::AttackAiState>(rest);
            break;
        case 14:
            round_trip<save::Ruins>(rest);
            break;
        case 15: {
            // A unit list as the main state holds it: a count, then the records.
            save::ByteCursor in(rest);
            auto count = codec::read_len(in);
            for (std::uint64_t i = 0; count && i < *count; ++i) {
                if (!save::decode_unit(in)) break;
            }
            break;
        }
    }
    return 0;
}
