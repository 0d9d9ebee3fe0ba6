/*
 * Collects a scene's results in forms that compare equal between runs. Sound is cut into fixed
 * blocks whose hashes form runs, independent of how the samples were split between calls. Frame
 * runs become text, and folder names are read once, then handed out in sorted order.
 */
#include "client/shell/scene.h"

#include <fmt/core.h>
#include <algorithm>
#include <system_error>

#include "base/fnv.h"
#include "base/utf8.h"

namespace kh::sdl {

std::string fingerprint_text(const FrameFingerprints& state, std::string_view scene) {
    std::string text = fmt::format(
        "# frame and sound fingerprints of the scripted scene `{}` (hashes only)\n", scene);
    for (const std::string& line : state.lines) {
        text += line;
        text += '\n';
    }
    // The open run is written like a finished line but stays open, so the state can still grow
    // afterwards.
    if (state.open)
        text += fmt::format("frames\t{}-{}\t{:016x}\n", state.open->first, state.open->last,
                            state.open->hash);
    return text;
}

void SoundFingerprint::push_samples(std::span<const std::int16_t> samples) {
    for (std::int16_t sample : samples) {
        auto v = static_cast<std::uint16_t>(sample);
        // Low byte first on any machine, so -2 is hashed as FE FF.
        pending_.push_back(static_cast<std::uint8_t>(v));
        pending_.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pending_.size() >= kBlockBytes) finish_block();
    }
}

void SoundFingerprint::finish_block() {
    std::uint64_t hash = fnv::fnv1a64(pending_);
    pending_.clear();
    std::uint32_t block = blocks_++;
    // Only the latest run can grow: hashes A, A, B, A give runs 0-1, 2-2 and 3-3.
    if (!runs_.empty() && runs_.back().hash == hash)
        runs_.back().last = block;
    else
        runs_.push_back({block, block, hash});
}

FileWalk::FileWalk(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // A separate error code lets one unreadable entry be skipped without ending the loop.
        std::error_code kind_error;
        if (!it->is_regular_file(kind_error) || kind_error) continue;
        names_.push_back(utf8::lossy(it->path().filename().string()));
    }
    std::sort(names_.begin(), names_.end());
}

std::optional<std::string> FileWalk::next() {
    if (at_ == names_.size()) return std::nullopt;
    return names_[at_++];
}

}  // namespace kh::sdl
