// The storage's replay writes, as the replay recorder takes them.
#pragma once

#include <memory>

#include "client/host/storage.h"
#include "replay/recorder.h"

namespace kh::storage {

class ReplayWrites final : public replay::ReplayStore {
  public:
    explicit ReplayWrites(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}

    // Into the replays folder, through a temporary of its own renamed into place.
    std::expected<void, std::string> write_replay(std::string_view name,
                                                  std::span<const std::uint8_t> bytes) override;

  private:
    std::shared_ptr<const Storage> storage_;
};

}  // namespace kh::storage
