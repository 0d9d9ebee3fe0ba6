// The shell's pieces of a scripted scene: the text of the fingerprint file, the one-second
// blocks of the sound fingerprint, and the listing of a folder's file names. No SDL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kh::sdl {

// The scene runner's frame fingerprints: finished lines and the run of equal frames
// still open.
struct FrameRun {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint64_t hash = 0;
};
struct FrameFingerprints {
    std::vector<std::string> lines;
    std::optional<FrameRun> open;
};

std::string fingerprint_text(const FrameFingerprints& state, std::string_view scene);

// Hashes the mixed sound one second (22050 stereo frames) at a time; equal neighbouring
// seconds merge into one run.
class SoundFingerprint {
  public:
    static constexpr std::size_t kBlockBytes = 88200;

    struct Run {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::uint64_t hash = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };

    void push_samples(std::span<const std::int16_t> samples);

    const std::vector<Run>& runs() const { return runs_; }
    std::size_t pending_bytes() const { return pending_.size(); }
    // The bytes of the second being filled, and the number of seconds completed.
    std::span<const std::uint8_t> pending() const { return pending_; }
    std::uint32_t blocks() const { return blocks_; }

  private:
    void finish_block();

    std::vector<Run> runs_;
    std::vector<std::uint8_t> pending_;
    std::uint32_t blocks_ = 0;
};

// The file names of one folder (not its sub-folders), sorted by their bytes so that a
// scene sees the same order on every system. Unreadable entries and folders are skipped;
// names that are not UTF-8 get U+FFFD. A folder that cannot be read yields nothing.
class FileWalk {
  public:
    explicit FileWalk(const std::filesystem::path& folder);
    std::optional<std::string> next();

  private:
    std::vector<std::string> names_;
    std::size_t at_ = 0;
};

}  // namespace kh::sdl
