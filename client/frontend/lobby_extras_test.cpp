#include "client/frontend/lobby_extras.h"

#include <gtest/gtest.h>

namespace kh::lobby {
namespace {

TEST(ExtrasFromPairs, SharedRowsAndTheirValuesOnly) {
    const std::size_t health_bars = extras::find_row("health-bars")->index;
    const std::size_t widescreen = extras::find_row("widescreen")->index;
    const std::size_t rally_points = extras::find_row("rally-points")->index;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::uint8_t>> pairs;
        std::size_t row;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"a shared choice", {{"health-bars", 2}}, health_bars, 2},
        {"the last pair counts", {{"health-bars", 2}, {"health-bars", 3}}, health_bars, 3},
        {"a rule row is not the lobby's", {{"rally-points", 1}}, rally_points, 0},
        {"past the row's four choices", {{"widescreen", 7}}, widescreen, 0},
        {"a valid one after a refused one", {{"widescreen", 7}, {"widescreen", 2}}, widescreen, 2},
        {"a name is matched exactly", {{"Health-Bars", 2}, {"health-bars ", 2}}, health_bars, 0},
    };
    for (const Case& c : cases) {
        const extras::ExtraValues values = extras_from_pairs(c.pairs);
        EXPECT_EQ(values[c.row], c.value) << c.name;
    }
    EXPECT_EQ(extras_from_pairs({}), extras::defaults());
    const std::vector<std::pair<std::string, std::uint8_t>> unknown = {{"nothing", 1}};
    EXPECT_EQ(extras_from_pairs(unknown), extras::defaults());
}

}  // namespace
}  // namespace kh::lobby
