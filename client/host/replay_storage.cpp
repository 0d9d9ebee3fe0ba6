/*
 * Hands the recorder's bytes to the storage and reduces a storage error to the message text that
 * the recorder's interface carries.
 */
#include "client/host/replay_storage.h"

namespace kh::storage {

std::expected<void, std::string> ReplayWrites::write_replay(std::string_view name,
                                                            std::span<const std::uint8_t> bytes) {
    if (auto written = storage_->write_replay(name, bytes); !written)
        return std::unexpected(written.error().message());
    return {};
}

}  // namespace kh::storage
