/*
 * Keeps one growing Replay and hands its encoded bytes to the store only when writing is on and
 * something marked the record as changed. Saving, periodic writes and destruction all end in
 * write_file.
 */
#include "replay/recorder.h"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

namespace kh::replay {

ReplayRecorder::ReplayRecorder(Replay replay, std::string name,
                               std::shared_ptr<ReplayStore> storage, bool writing)
    : replay_(std::move(replay)),
      name_(std::move(name)),
      storage_(std::move(storage)),
      writing_(writing) {}

ReplayRecorder::~ReplayRecorder() { write_file(); }

void ReplayRecorder::record_commands(std::uint32_t cycle, std::span<const Command> commands) {
    replay_.record_commands(cycle, commands);
}

void ReplayRecorder::record_hash(std::uint32_t cycle, std::uint64_t hash) {
    replay_.record_hash(cycle, hash);
    changed_ = true;
}

void ReplayRecorder::add_note(std::string_view text) {
    replay_.add_note(text);
    changed_ = true;
}

bool ReplayRecorder::save_now() {
    writing_ = true;
    // Set even if nothing changed, so that a save from the menu reaches the store instead of
    // returning early.
    changed_ = true;
    return write_file();
}

bool ReplayRecorder::write_file() {
    if (!writing_) return false;
    if (!changed_) return true;
    const codec::Buffer bytes = Replay::to_bytes(replay_, cache_);
    if (auto written = storage_->write_replay(name_, bytes); !written) {
        fmt::print(stderr, "can't write the replay {}: {}\n", name_, written.error());
        return false;
    }
    // Cleared only after the store succeeded; a failed write leaves the mark, which makes the next
    // call try again.
    changed_ = false;
    return true;
}

}  // namespace kh::replay
