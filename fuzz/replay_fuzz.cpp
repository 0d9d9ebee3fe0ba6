// Reads replay files and bare payloads from arbitrary bytes: no crash, no unbounded
// allocation; whatever reads back keeps its lists in cycle order and survives a write and
// a read unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "replay/replay.h"

namespace {

using kh::replay::Replay;

bool in_cycle_order(const Replay& r) {
    for (std::size_t i = 1; i < r.groups.size(); ++i)
        if (r.groups[i - 1].cycle >= r.groups[i].cycle) return false;
    for (std::size_t i = 1; i < r.hashes.size(); ++i)
        if (r.hashes[i - 1].cycle >= r.hashes[i].cycle) return false;
    return true;
}

void check(const Replay& r) {
    if (!in_cycle_order(r)) __builtin_trap();
    const auto bytes = Replay::to_bytes(r);
    const auto back = Replay::from_bytes(bytes);
    if (!back || !(*back == r)) __builtin_trap();
    kh::replay::PayloadCache cache;
    if (Replay::to_bytes(r, cache) != bytes || Replay::to_bytes(r, cache) != bytes)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto r = Replay::from_bytes(bytes)) check(*r);
    // Most damaged files stop at the check sum; read the bytes as payloads too.
    kh::codec::ByteCursor v7(bytes);
    if (auto r = Replay::decode_payload_v7(v7)) check(*r);
    kh::codec::ByteCursor v6(bytes);
    if (auto r = Replay::decode_payload_v6(v6)) check(*r);
    return 0;
}
