// Reads commands and orders from arbitrary bytes: no crash, no unbounded recursion or
// allocation, and whatever reads back writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/codec.h"
#include "sim/save/order.h"
#include "sim/world/command.h"
#include "sim/world/order.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kh;
    const std::span<const std::uint8_t> bytes(data, size);

    codec::ByteCursor in(bytes);
    if (auto command = world::Command::decode(in)) {
        codec::Buffer again;
        world::Command::encode(*command, again);
        codec::ByteCursor back_in(again);
        auto back = world::Command::decode(back_in);
        if (!back || !(*back == *command)) __builtin_trap();
    }

    codec::ByteCursor orders(bytes);
    while (auto order = save::decode_order(orders)) {
        codec::Buffer again;
        save::encode_order(again, *order);
        codec::ByteCursor back_in(again);
        auto back = save::decode_order(back_in);
        if (!back || !world::Order::eq(*back, *order) || !back_in.at_end()) __builtin_trap();
    }
    return 0;
}
