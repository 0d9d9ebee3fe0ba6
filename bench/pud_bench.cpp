// Reading the largest maps and the rules tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/le.h"
#include "formats/pud.h"
#include "formats/udta.h"
#include "formats/ugrd.h"

namespace {

using namespace kh;
using Bytes = std::vector<std::uint8_t>;

// Appends one section: the tag, the body's length, then the body. The tag is copied as given, so
// short names are padded with a space, as in "ERA ", to fill four characters.
void add_section(Bytes& out, std::string_view tag, const Bytes& body) {
    out.insert(out.end(), tag.begin(), tag.end());
    // The length counts the body alone: an empty body still adds eight bytes, four of tag and four
    // of zero length.
    le::put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// A 128 × 128 map with a full unit table of its own and `units` placed units.
Bytes largest_map(std::size_t units) {
    const std::size_t tiles = 128 * 128;
    Bytes out;
    add_section(out, "TYPE", {'W', 'A', 'R', '2', ' ', 'M', 'A', 'P', 0, 0});
    add_section(out, "VER ", {19, 0});
    add_section(out, "DESC", Bytes(32, 'd'));
    add_section(out, "OWNR", Bytes(16, 4));
    add_section(out, "ERA ", {1, 0});
    // Width and height as 16-bit little-endian numbers, low byte first.
    add_section(out, "DIM ", {128, 0, 128, 0});
    add_section(out, "UDTA", Bytes(udta::kSectionSize, 0));
    add_section(out, "SIDE", Bytes(16, 0));
    for (std::string_view tag : {"SGLD", "SLBR", "SOIL"}) add_section(out, tag, Bytes(32, 1));
    add_section(out, "AIPL", Bytes(16, 0));
    // Two bytes per tile, so each of these bodies is 32,768 bytes.
    for (std::string_view tag : {"MTXM", "SQM ", "OILM", "REGM"}) {
        add_section(out, tag, Bytes(2 * tiles, 1));
    }
    Bytes unit_section;
    // Eight bytes per unit, placed row by row: unit 1599 lands at x 63, y 12, with type 59 and
    // owner 15.
    for (std::size_t i = 0; i < units; ++i) {
        le::put_u16(unit_section, static_cast<std::uint16_t>(i % 128));
        le::put_u16(unit_section, static_cast<std::uint16_t>(i / 128 % 128));
        unit_section.push_back(static_cast<std::uint8_t>(i % 110));
        unit_section.push_back(static_cast<std::uint8_t>(i % 16));
        le::put_u16(unit_section, 0);
    }
    add_section(out, "UNIT", unit_section);
    return out;
}

void BM_PudParseLargest(benchmark::State& state) {
    const Bytes map = largest_map(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto pud = pud::Pud::parse(map);
        benchmark::DoNotOptimize(pud);
    }
    // The rate is per byte of the whole map, so it counts sections of every kind.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * map.size()));
}
// The second run adds 12,800 bytes of units, so the difference between the two is the cost of the
// unit list.
BENCHMARK(BM_PudParseLargest)->Arg(0)->Arg(1600);

void BM_PudGrids(benchmark::State& state) {
    // Parsed once before the loop, so the timing covers only building the two grids.
    const auto pud = pud::Pud::parse(largest_map(0));
    for (auto _ : state) {
        auto squares = pud->square_grid();
        auto regions = pud->region_grid();
        benchmark::DoNotOptimize(squares);
        benchmark::DoNotOptimize(regions);
    }
}
BENCHMARK(BM_PudGrids);

void BM_UdtaParse(benchmark::State& state) {
    // The bare table, with no section tag or length in front.
    const Bytes table(udta::kTableSize, 3);
    for (auto _ : state) {
        auto rows = udta::Udta::parse(table);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_UdtaParse);

void BM_UgrdParse(benchmark::State& state) {
    const Bytes table(ugrd::kTableSize, 3);
    for (auto _ : state) {
        auto rows = ugrd::Ugrd::parse(table);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_UgrdParse);

}  // namespace

BENCHMARK_MAIN();
