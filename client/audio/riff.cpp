/*
 * Checks a RIFF/WAVE header and walks its chunks one `next()` at a time, handing out views into
 * the caller's bytes, which must outlive them.
 */
#include "client/audio/riff.h"

#include <algorithm>

#include "base/le.h"

namespace kh::audio {

namespace {

std::string_view tag_at(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return {reinterpret_cast<const char*>(bytes.data() + at), 4};
}

}  // namespace

std::optional<RiffChunks> RiffChunks::open(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 20 || tag_at(bytes, 0) != "RIFF" || tag_at(bytes, 8) != "WAVE")
        return std::nullopt;
    return RiffChunks(bytes);
}

std::optional<RiffChunk> RiffChunks::next() {
    if (!le::fits(bytes_, at_, 8)) return std::nullopt;
    const std::uint32_t size = le::u32(bytes_, std::size_t(at_ + 4));
    const std::uint64_t start = at_ + 8;
    RiffChunk chunk{tag_at(bytes_, at_), size, start,
                    bytes_.subspan(std::size_t(start), std::size_t(std::min<std::uint64_t>(
                                                           size, bytes_.size() - start)))};
    // Size 5 at offset 12 leads to 12 + 8 + 5 + 1 = 26. The full declared size counts, so a cut
    // chunk ends the walk.
    at_ = start + size + (size & 1);
    return chunk;
}

}  // namespace kh::audio
