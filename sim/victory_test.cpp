#include "sim/victory.h"

#include <gtest/gtest.h>

namespace kh::victory {
namespace {

TEST(MissionObjective, SpotRows) {
    struct Case {
        int entry;
        Objective objective;
    };
    const Case cases[] = {
        {0, {2, 0, 0}},        {1, {2, 0, 0}},   {2, {1, 1, 0}},    {3, {1, 4097, 0}},
        {11, {1, 4097, 0}},    {16, {1, 4097, 0}}, {4, {2, 0, 1}},  {5, {2, 0, 1}},
        {17, {2, 0, 10}},      {18, {2, 4, 4}},  {28, {2, 3, 20}},  {32, {2, 1, 22}},
        {35, {2, 0, 13}},      {39, {2, 0, 13}}, {38, {2, 2, 25}},  {51, {2, 0, 19}},
        {6, {0, 0, 1}},        {13, {0, 0, 1}},  {27, {0, 0, 1}},   {43, {0, 0, 1}},
        {52, {0, 0, 1}},       {200, {0, 0, 1}}, {255, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(mission_objective(static_cast<std::uint8_t>(c.entry)), c.objective);
    }
}

TEST(MissionObjective, TheGenericRowsAreExactlyTheListedEntries) {
    const int generic[] = {6, 7, 8, 9, 10, 13, 19, 21, 23, 25, 27, 33, 42, 43};
    int count = 0;
    for (int entry = 0; entry < 52; ++entry) {
        if (mission_objective(static_cast<std::uint8_t>(entry)) == Objective{0, 0, 1}) ++count;
    }
    EXPECT_EQ(count, std::size(generic));
    for (int entry : generic) {
        EXPECT_EQ(mission_objective(static_cast<std::uint8_t>(entry)), (Objective{0, 0, 1}));
    }
}

TEST(MissionObjective, NoneIsTheDefault) { EXPECT_EQ(Objective{}.kind, Objective::None); }

}  // namespace
}  // namespace kh::victory
