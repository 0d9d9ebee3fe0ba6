#include "client/net/lobby.h"

#include <gtest/gtest.h>

namespace kh::lobby {
namespace {

TEST(LobbyModel, SeatZeroHoldsThePlayer) {
    const Model model = new_model(3, "Lothar", 7);
    EXPECT_EQ(model.kind, 3);
    EXPECT_EQ(model.seats[0], (Seat{"Lothar", "", {1, 1, 3, 7}}));
    for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(model.seats[i], (Seat{"", "", {0, 0, 0, 2}}));
    EXPECT_TRUE(model.message.empty());
    EXPECT_EQ(model.counter, 0u);
    for (const auto& list : model.lists) EXPECT_TRUE(list.empty());
    EXPECT_EQ(new_model(0, std::nullopt, 1).seats[0], (Seat{"", "", {1, 1, 3, 1}}));
}

}  // namespace
}  // namespace kh::lobby
