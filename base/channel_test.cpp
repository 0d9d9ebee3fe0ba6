/*
 * Checks the channel from a single thread first, where every poll has a known answer, then with a
 * worker thread sending while the test receives. The cases turn on the count of live senders: it
 * decides whether an empty queue reads as Empty or Disconnected, so where each sender is moved,
 * copied or destroyed matters as much as what is sent.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/thread.h"

namespace kh {
namespace {

TEST(Channel, PollsWithoutWaitingAndKeepsOrder) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.send(2));
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);

    // A batch goes in behind what was queued before it, in its own order.
    EXPECT_TRUE(tx.send(3));
    EXPECT_TRUE(tx.send_batch({4, 5}));
    EXPECT_TRUE(tx.send_batch({}));
    for (int want : {3, 4, 5}) EXPECT_EQ(rx.try_recv(), want);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
}

TEST(Channel, ReportsTheOtherSideGone) {
    auto [tx, rx] = make_channel<std::string>();
    {
        Sender<std::string> moved = std::move(tx);
        // The move leaves tx without a state, so it no longer counts as a sender, while this copy
        // raises the count to 2. Leaving the block brings it to 0.
        Sender<std::string> copy = moved;
        EXPECT_TRUE(copy.send("last"));
    }
    EXPECT_EQ(rx.try_recv(), "last");  // queued values outlive their senders
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);

    auto [tx2, rx2] = make_channel<int>();
    { auto gone = std::move(rx2); }
    EXPECT_FALSE(tx2.send(5));
    EXPECT_FALSE(tx2.send_batch({6, 7}));
}

TEST(Channel, CarriesValuesAcrossNamedThreads) {
    auto [tx, rx] = make_channel<std::string>();
    // The worker's closure must own the only sender. Were tx copied instead, one sender would live
    // on here and the recv loop would wait forever after the hundredth value.
    std::thread worker = spawn_thread("net-read-3", [tx = std::move(tx)]() mutable {
        for (int i = 0; i < 100; ++i) tx.send(current_thread_name() + ":" + std::to_string(i));
    });
    std::vector<std::string> got;
    while (auto v = rx.recv()) got.push_back(*v);
    worker.join();
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got.front(), "net-read-3:0");
    EXPECT_EQ(got.back(), "net-read-3:99");
    EXPECT_EQ(current_thread_name(), "");
}

TEST(Channel, TimedWaitGivesUp) {
    auto [tx, rx] = make_channel<int>();
    // With tx still alive, running out of time gives Empty, not Disconnected.
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)).error(), RecvError::Empty);
    tx.send(9);
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)), 9);
}

}  // namespace
}  // namespace kh
