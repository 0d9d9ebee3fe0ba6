// Test support: waits of network play shortened for one test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "client/net/socket.h"

namespace kh::net {

// Shortens the waits of network play for one test and puts them back after it.
class ShortWaits : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = timeouts(); }
    void TearDown() override { set_timeouts(saved_); }
    void shorten(std::chrono::milliseconds Timeouts::*wait, std::chrono::milliseconds to) {
        Timeouts t = timeouts();
        t.*wait = to;
        set_timeouts(t);
    }

  private:
    Timeouts saved_;
};

}  // namespace kh::net
