// The holder of a recording in progress: it grows the Replay as the game runs and writes
// the file now and then, and once more when the game ends.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "replay/replay.h"

namespace kh::replay {

// Where the recorder's files go: the file storage's replay writes (storage::ReplayWrites),
// which put the bytes under a single file name in the replays folder, replacing an earlier
// file only once the new one is whole. The error is a display text.
class ReplayStore {
  public:
    virtual ~ReplayStore() = default;
    virtual std::expected<void, std::string> write_replay(std::string_view name,
                                                          std::span<const std::uint8_t> bytes) = 0;
};

class ReplayRecorder {
  public:
    // `writing` false keeps the recording for the game menu to save, writing nothing until
    // then.
    ReplayRecorder(Replay replay, std::string name, std::shared_ptr<ReplayStore> storage,
                   bool writing);
    // Writes the record in its final state, when writing is on and something changed.
    ~ReplayRecorder();
    ReplayRecorder(const ReplayRecorder&) = delete;
    ReplayRecorder& operator=(const ReplayRecorder&) = delete;

    const Replay& replay() const { return replay_; }
    const std::string& name() const { return name_; }
    bool changed() const { return changed_; }
    bool writing() const { return writing_; }

    // Recording commands leaves `changed` alone; a state hash or a note sets it, so that the
    // last write keeps what was noted after the one before.
    void record_commands(std::uint32_t cycle, std::span<const Command> commands);
    void record_hash(std::uint32_t cycle, std::uint64_t hash);
    void add_note(std::string_view text);

    // The game menu's save: writing on for the rest of the game, and a write now. True when
    // the file was written.
    bool save_now();

    // Writes the file when writing is on and the record changed since the last successful
    // write. A failure is reported on standard error and tried again at the next call.
    // True when the file holds the record's current state.
    bool write_file();

  private:
    Replay replay_;
    std::string name_;
    std::shared_ptr<ReplayStore> storage_;
    PayloadCache cache_;  // the record only grows, so its earlier groups are encoded once
    bool changed_ = true;
    bool writing_ = true;
};

}  // namespace kh::replay
