// A replay store in memory: keeps every file it is given and fails the writes it is told to
// fail.
#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "replay/recorder.h"

namespace kh::testkit {

struct FakeReplayStore : replay::ReplayStore {
    int writes = 0;
    int failures_left = 0;
    std::map<std::string, codec::Buffer> files;

    std::expected<void, std::string> write_replay(std::string_view name,
                                                  std::span<const std::uint8_t> bytes) override {
        ++writes;
        if (failures_left > 0) {
            --failures_left;
            return std::unexpected("the disk is full");
        }
        files[std::string(name)].assign(bytes.begin(), bytes.end());
        return {};
    }

    // The record last written under `name`; an empty one when there is none or it does not
    // read.
    replay::Replay stored(const std::string& name) const {
        const auto found = files.find(name);
        if (found == files.end()) return {};
        auto read = replay::Replay::from_bytes(found->second);
        return read ? *std::move(read) : replay::Replay{};
    }
};

}  // namespace kh::testkit
