/*
 * Answers each audio callback with mixed samples and keeps the timing and loudness figures that
 * are later worded as one line. Timing is recorded before the size is looked at, so a request too
 * small for a frame still counts as a callback. The returned span points into the reused buffer
 * and holds only until the next pull.
 */
#include "client/shell/audio.h"

#include <fmt/core.h>
#include <algorithm>

namespace kh::sdl {

namespace {

// A failed exchange reloads `seen`, so the loop ends once the slot holds at least `value`, and a
// larger figure is not overwritten.
void store_max(std::atomic<std::uint64_t>& slot, std::uint64_t value) {
    std::uint64_t seen = slot.load(std::memory_order_relaxed);
    while (value > seen && !slot.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

std::string millis(double ns) { return fmt::format("{:.2f}", ns / 1e6); }

}  // namespace

std::string audio_stats_line(const AudioStats& stats) {
    std::uint64_t n = stats.callbacks.load();
    double period = 0;
    // A period needs two callbacks, as n of them enclose n - 1 gaps: 5 callbacks over 92 ms give
    // 23 ms.
    if (n >= 2) {
        std::uint64_t first = stats.first_ns.load(), latest = stats.latest_ns.load();
        period = latest > first ? double(latest - first) / double(n - 1) : 0.0;
    }
    return fmt::format(
        "audio: {} callbacks, {} sample frames at 22,050 Hz, mean period {} ms, longest gap {} ms, "
        "loudest sample {}",
        n, stats.sample_frames.load(), millis(period), millis(double(stats.longest_gap_ns.load())),
        stats.loudest.load());
}

std::span<const std::int16_t> AudioPull::pull(std::int32_t additional_bytes, std::uint64_t now_ns) {
    AudioStats& s = *stats_;
    if (s.callbacks.fetch_add(1, std::memory_order_relaxed) == 0) {
        s.first_ns.store(now_ns, std::memory_order_relaxed);
    } else {
        std::uint64_t latest = s.latest_ns.load(std::memory_order_relaxed);
        store_max(s.longest_gap_ns, now_ns > latest ? now_ns - latest : 0);
    }
    s.latest_ns.store(now_ns, std::memory_order_relaxed);

    auto bytes = static_cast<std::size_t>(std::max(additional_bytes, 0));
    // Clearing the low bit keeps left and right paired: 10 bytes make 5 samples, cut to 4, which
    // is 2 frames.
    std::size_t samples = bytes / 2 & ~std::size_t{1};
    if (samples == 0) return {};
    buffer_.assign(samples, 0);
    mixer_->mix_locked(buffer_);
    s.sample_frames.fetch_add(bytes / 4, std::memory_order_relaxed);

    std::uint64_t loudest = 0;
    for (std::int16_t v : buffer_)
        loudest = std::max<std::uint64_t>(loudest, v < 0 ? -std::int32_t{v} : v);
    store_max(s.loudest, loudest);
    return buffer_;
}

}  // namespace kh::sdl
