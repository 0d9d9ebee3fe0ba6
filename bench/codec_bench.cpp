/*
 * Times the codec turning a vector of 1,600 small records into bytes and back, and the 64-bit
 * FNV-1a hash over 1 MiB. Each benchmark builds its input before the timing loop, so only the
 * codec or hash call is measured. The row count given to SetItemsProcessed must match the one
 * given to rows().
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/codec.h"
#include "base/fnv.h"

namespace {

using namespace kh;

struct Row {
    std::uint32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t hp = 0;
    bool alive = false;
    KH_RECORD(id, x, y, hp, alive)
};

std::vector<Row> rows(std::size_t n) {
    std::vector<Row> out(n);
    // With 1,600 rows x runs from -800 to 799, so both signs are coded; hp starts again from 0 at
    // row 400.
    for (std::size_t i = 0; i < n; ++i) {
        out[i] =
            Row{static_cast<std::uint32_t>(i * 977), static_cast<std::int32_t>(i) - 800,
                static_cast<std::int32_t>(i * 3), static_cast<std::uint16_t>(i % 400), i % 2 == 0};
    }
    return out;
}

void BM_EncodeRows(benchmark::State& state) {
    const auto data = rows(1600);
    for (auto _ : state) benchmark::DoNotOptimize(codec::encode(data));
    state.SetItemsProcessed(state.iterations() * 1600);
}
BENCHMARK(BM_EncodeRows);

void BM_DecodeRows(benchmark::State& state) {
    const auto bytes = codec::encode(rows(1600));
    for (auto _ : state) benchmark::DoNotOptimize(codec::decode<std::vector<Row>>(bytes));
    state.SetItemsProcessed(state.iterations() * 1600);
}
BENCHMARK(BM_DecodeRows);

void BM_Fnv1a64(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(1 << 20, 0x5a);
    for (auto _ : state) benchmark::DoNotOptimize(fnv::fnv1a64(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_Fnv1a64);

}  // namespace

BENCHMARK_MAIN();
