#include "formats/smk.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/le.h"

namespace kh::smk {

namespace {

constexpr std::size_t kHeaderSize = 104;
constexpr std::uint32_t kMaxSide = 4096;
constexpr std::uint32_t kMaxFrames = 1'048'576;
constexpr std::uint32_t kTrackPresent = 1u << 30;

// Blocks drawn by one Type symbol, by its bits 2-7.
constexpr std::array<std::uint16_t, 64> kRunLengths = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,  18,  19,   20,   21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,  39,  40,  41,   42,   43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 128, 256, 512, 1024, 2048,
};

enum BlockKind : std::uint8_t { TwoColour = 0, FullColour = 1, Skip = 2, Solid = 3 };

// A 6-bit colour value widened to 8 bits, rounding to nearest.
constexpr std::uint8_t widen(std::uint8_t v) {
    return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}

SmkAudioTrack track_of(std::uint64_t index, std::uint32_t rate_word, std::uint32_t size) {
    return SmkAudioTrack{
        .index = index,
        .rate = rate_word & 0xFFFFFF,
        .size = size,
        .channels = static_cast<std::uint8_t>(rate_word & (1u << 28) ? 2 : 1),
        .bits = static_cast<std::uint8_t>(rate_word & (1u << 29) ? 16 : 8),
        .compressed = (rate_word & (1u << 31)) != 0,
        .other_codec = (rate_word >> 26 & 3) != 0,
    };
}

}  // namespace

Result<Smk> Smk::open(SharedBytes data, SmkOpen what) {
    KH_VERIFY(data != nullptr);
    const std::span<const std::uint8_t> bytes = *data;
    if (bytes.size() < 4 || bytes[0] != 'S' || bytes[1] != 'M' || bytes[2] != 'K' ||
        (bytes[3] != '2' && bytes[3] != '4')) {
        return std::unexpected(SmkError::not_smk());
    }
    if (bytes.size() < kHeaderSize) return std::unexpected(SmkError::truncated());

    Smk smk;
    smk.version = bytes[3];
    smk.width = le::u32(bytes, 4);
    smk.height = le::u32(bytes, 8);
    smk.frame_count = le::u32(bytes, 12);
    smk.frame_rate = static_cast<std::int32_t>(le::u32(bytes, 16));
    smk.flags = le::u32(bytes, 20);
    for (std::size_t t = 0; t < 7; ++t) {
        const std::uint32_t rate_word = le::u32(bytes, 72 + 4 * t);
        if (rate_word & kTrackPresent)
            smk.tracks.push_back(track_of(t, rate_word, le::u32(bytes, 24 + 4 * t)));
    }
    const std::uint64_t trees_size = le::u32(bytes, 52);

    if (smk.width < 1 || smk.width > kMaxSide || smk.height < 1 || smk.height > kMaxSide) {
        return std::unexpected(SmkError::invalid(SmkFault::ImplausibleDimensions));
    }
    if (smk.frame_count > kMaxFrames) {
        return std::unexpected(SmkError::invalid(SmkFault::ImplausibleFrameCount));
    }

    // The looping frame's table entries are stored but never used.
    const std::uint64_t stored = std::uint64_t{smk.frame_count} + (smk.flags & kFlagLoopFrame);
    const std::uint64_t sizes_at = kHeaderSize;
    const std::uint64_t types_at = sizes_at + 4 * stored;
    const std::uint64_t trees_at = types_at + stored;
    const std::uint64_t data_at = trees_at + trees_size;
    if (data_at > bytes.size()) return std::unexpected(SmkError::truncated());

    smk.frames_.reserve(smk.frame_count);
    std::uint64_t offset = data_at;
    for (std::uint64_t i = 0; i < smk.frame_count; ++i) {
        const std::uint32_t word = le::u32(bytes, sizes_at + 4 * i);
        const std::uint64_t size = word & ~std::uint32_t{3};
        if (offset + size > bytes.size()) return std::unexpected(SmkError::truncated());
        smk.frames_.push_back({offset, size, bytes[types_at + i], (word & 1) != 0});
        offset += size;
    }

    smk.audio_only_ = what == SmkOpen::AudioOnly;
    if (smk.audio_only_) {
        smk.data_ = std::move(data);
        return smk;
    }
    SmkBits trees(bytes.subspan(trees_at, trees_size));
    for (SmkTree& tree : smk.trees_) tree = KH_TRY(SmkTree::read(trees));

    smk.buffer_width_ = (smk.width + 3) & ~3u;
    smk.buffer_height_ = (smk.height + 3) & ~3u;
    smk.buffer_.assign(std::size_t{smk.buffer_width_ / 4} * smk.buffer_height_, 0);
    smk.data_ = std::move(data);
    return smk;
}

std::span<const std::uint8_t> Smk::frame_bytes(const FrameEntry& f) const {
    return std::span<const std::uint8_t>(*data_).subspan(f.offset, f.size);
}

// Cuts a frame into its palette chunk, its audio chunks in track order and the video.
Result<Smk::FrameChunks> Smk::split(std::span<const std::uint8_t> frame, std::uint8_t type) {
    FrameChunks chunks;
    std::span<const std::uint8_t> rest = frame;
    if (type & 1) {
        if (rest.empty()) return std::unexpected(SmkError::truncated());
        const std::size_t size = std::size_t{rest[0]} * 4;
        if (size == 0 || size > rest.size()) {
            return std::unexpected(SmkError::invalid(SmkFault::PaletteChunkSize));
        }
        chunks.palette = rest.subspan(1, size - 1);
        rest = rest.subspan(size);
    }
    for (std::size_t k = 1; k <= 7; ++k) {
        if (!(type >> k & 1)) continue;
        if (rest.size() < 4) return std::unexpected(SmkError::truncated());
        const std::uint32_t length = le::u32(rest, 0);
        if (length < 4 || length > rest.size()) {
            return std::unexpected(SmkError::invalid(SmkFault::AudioChunkSize));
        }
        chunks.audio[k - 1] = rest.subspan(4, length - 4);
        rest = rest.subspan(length);
    }
    chunks.video = rest;
    return chunks;
}

const SmkAudioTrack* Smk::decodable_track(std::uint64_t index) const {
    for (const SmkAudioTrack& t : tracks) {
        if (t.index == index && !t.other_codec) return &t;
    }
    return nullptr;
}

Result<std::optional<SmkFrame>> Smk::decode_frame() {
    KH_VERIFY(!audio_only_);
    if (next_frame_ == frame_count) return std::nullopt;
    const FrameEntry& entry = frames_[next_frame_];
    const FrameChunks chunks = KH_TRY(split(frame_bytes(entry), entry.type));
    if (chunks.palette) KH_TRY(apply_palette(*chunks.palette));

    SmkFrame frame;
    if (decode_audio_chunks) {
        for (std::size_t k = 0; k < chunks.audio.size(); ++k) {
            const SmkAudioTrack* track = decodable_track(k);
            if (!chunks.audio[k] || track == nullptr) continue;
            std::vector<std::int16_t> samples;
            KH_TRY(decode_audio_chunk(*chunks.audio[k], track->bits, track->compressed,
                                      std::min(track->size, kMaxTrackSamples), audio_trees_,
                                      samples));
            frame.audio.push_back({std::move(samples), k});
        }
    }
    KH_TRY(decode_video(chunks.video));

    frame.index = next_frame_++;
    frame.keyframe = entry.keyframe;
    frame.palette = palette_;
    // Copied row by row into reserved room: a fresh picture is never zero-filled first.
    frame.pixels.reserve(std::size_t{width} * height);
    for (std::size_t y = 0; y < height; ++y) {
        const auto* line =
            reinterpret_cast<const std::uint8_t*>(buffer_.data()) + y * buffer_width_;
        frame.pixels.insert(frame.pixels.end(), line, line + width);
    }
    return frame;
}

// The samples the track's chunks state (a packed chunk its unpacked size in its first
// word, a plain one its bytes), up to the bound: room reserved once for the whole track.
std::size_t Smk::stated_samples(const SmkAudioTrack& t, std::uint64_t bound) const {
    std::uint64_t total = 0;
    const unsigned width = t.bits == 16 ? 2 : 1;
    for (const FrameEntry& entry : frames_) {
        if (!(entry.type >> (t.index + 1) & 1)) continue;
        const auto chunks = split(frame_bytes(entry), entry.type);
        if (!chunks) break;
        const auto& chunk = *chunks->audio[t.index];
        const std::uint64_t bytes =
            t.compressed ? (chunk.size() >= 4 ? le::u32(chunk, 0) : 0) : chunk.size();
        total += bytes / width;
        if (total >= bound) return static_cast<std::size_t>(bound);
    }
    return static_cast<std::size_t>(total);
}

std::vector<std::int16_t> Smk::decode_audio(std::uint64_t track, std::uint64_t max_samples) const {
    std::vector<std::int16_t> out;
    const SmkAudioTrack* t = decodable_track(track);
    if (t == nullptr) return out;
    const std::uint64_t bound = std::min<std::uint64_t>(max_samples, kMaxTrackSamples);
    // A packed chunk briefly takes room for a whole step of both channels past its end.
    out.reserve(stated_samples(*t, bound) + 4);
    AudioTrees trees;
    const unsigned width = t->bits == 16 ? 2 : 1;
    for (const FrameEntry& entry : frames_) {
        const auto chunks = split(frame_bytes(entry), entry.type);
        if (!chunks) break;
        const auto& chunk = chunks->audio[t->index];
        if (!chunk) continue;
        const auto budget =
            static_cast<std::uint32_t>(bound - std::min<std::uint64_t>(out.size(), bound));
        // A plain chunk's samples are its bytes: one that would pass the bound ends the walk
        // as a packed chunk asking for too much does.
        if (!t->compressed && chunk->size() / width > budget) break;
        if (!decode_audio_chunk(*chunk, t->bits, t->compressed, std::min(t->size, budget), trees,
                                out))
            break;
    }
    return out;
}

// Codes run from entry 0 until all 256 entries are defined: keep entries, copy entries of
// the previous palette, or set one entry from three 6-bit values.
Result<void> Smk::apply_palette(std::span<const std::uint8_t> codes) {
    const Palette previous = palette_;
    std::size_t entry = 0;
    std::size_t at = 0;
    while (entry < 256) {
        if (at >= codes.size()) return std::unexpected(SmkError::truncated());
        const std::uint8_t c = codes[at];
        if (c & 0x80) {
            const std::size_t count = (c & 0x7F) + 1;
            if (entry + count > 256)
                return std::unexpected(SmkError::invalid(SmkFault::PaletteOverrun));
            entry += count;
            at += 1;
        } else if (c & 0x40) {
            if (codes.size() - at < 2) return std::unexpected(SmkError::truncated());
            const std::size_t count = (c & 0x3F) + 1;
            const std::size_t source = codes[at + 1];
            if (entry + count > 256 || source + count > 256) {
                return std::unexpected(SmkError::invalid(SmkFault::PaletteCopyRange));
            }
            std::memcpy(&palette_[3 * entry], &previous[3 * source], 3 * count);
            entry += count;
            at += 2;
        } else {
            if (codes.size() - at < 3) return std::unexpected(SmkError::truncated());
            palette_[3 * entry] = widen(c);
            palette_[3 * entry + 1] = widen(codes[at + 1] & 0x3F);
            palette_[3 * entry + 2] = widen(codes[at + 2] & 0x3F);
            entry += 1;
            at += 3;
        }
    }
    return {};
}

// Version 4 chooses per run of full blocks between 16 colours (N), 2 x 2 squares (D) and
// 8 colours on doubled rows (P); version 2 knows only N.
Smk::FullMode Smk::full_mode(SmkBits& in) const {
    if (version != '4') return FullMode::N;
    const std::uint32_t two = in.peek(2);
    in.skip(two & 1 ? 1 : 2);
    return two & 1 ? FullMode::D : two & 2 ? FullMode::P : FullMode::N;
}

// Pixel words hold their leftmost pixel in the low byte, where it lies in memory.
static_assert(std::endian::native == std::endian::little);

// A row of four pixels from two values: `right` gives columns 2 and 3, `left` 0 and 1.
constexpr std::uint32_t pairs_row(std::uint16_t right, std::uint16_t left) {
    return left | std::uint32_t{right} << 16;
}

KH_SMK_INLINE void Smk::full_block(SmkBits& in, FullMode mode, std::uint32_t* p) {
    SmkTree& full = trees_[Full];
    const std::size_t stride = buffer_width_ / 4;
    if (mode == FullMode::N) {
        for (unsigned row = 0; row < 4; ++row) {
            const auto [right, left] = decode_pair(full, full, in);
            p[row * stride] = pairs_row(right, left);
        }
        return;
    }
    if (mode == FullMode::D) {
        // One value per pair of rows: its low byte the left half, its high byte the right.
        const auto [top, bottom] = decode_pair(full, full, in);
        const auto squares = [](std::uint16_t a) {
            return (a & 0xFFu) * 0x0101u | (a >> 8) * 0x01010000u;
        };
        p[0] = p[stride] = squares(top);
        p[2 * stride] = p[3 * stride] = squares(bottom);
        return;
    }
    for (unsigned row = 0; row < 4; row += 2) {
        const auto [right, left] = decode_pair(full, full, in);
        p[row * stride] = p[(row + 1) * stride] = pairs_row(right, left);
    }
}

namespace {

// The four pixels of a row of a two-colour block: 0xFF where the map's nibble has a bit.
constexpr std::array<std::uint32_t, 16> kNibbleMasks = [] {
    std::array<std::uint32_t, 16> out{};
    for (std::uint32_t n = 0; n < 16; ++n)
        for (std::uint32_t k = 0; k < 4; ++k)
            if (n >> k & 1) out[n] |= 0xFFu << (8 * k);
    return out;
}();

}  // namespace

// Draws the frame's 4 x 4 blocks row by row; each Type symbol gives a kind and a run. The
// trees read zeros past the end of the bits, so running out is checked once per run.
Result<void> Smk::decode_video(std::span<const std::uint8_t> video) {
    SmkBits in(video);
    for (SmkTree& tree : trees_) tree.set_cache({});
    const std::uint64_t per_row = buffer_width_ / 4;
    const std::size_t stride = per_row;  // words
    const std::uint64_t blocks = per_row * (buffer_height_ / 4);
    std::uint32_t* row = buffer_.data();  // the current row of blocks
    std::uint64_t col = 0;
    std::uint64_t b = 0;
    while (b < blocks) {
        const std::uint16_t v = trees_[Type].decode_fast(in);
        const std::uint64_t run = std::min<std::uint64_t>(blocks - b, kRunLengths[v >> 2 & 63]);
        const auto kind = static_cast<BlockKind>(v & 3);
        const FullMode mode = kind == FullColour ? full_mode(in) : FullMode::N;
        if (kind == Skip) {
            col += run;
            row += (col / per_row) * 4 * stride;
            col %= per_row;
        }
        for (std::uint64_t i = kind == Skip ? run : 0; i < run; ++i) {
            std::uint32_t* p = row + col;
            switch (kind) {
                case TwoColour: {
                    const auto [colours, map] = decode_pair(trees_[MClr], trees_[MMap], in);
                    // A set map bit takes the high byte.
                    const std::uint32_t set = (colours >> 8) * 0x01010101u;
                    const std::uint32_t clear = (colours & 0xFF) * 0x01010101u;
                    for (unsigned r = 0; r < 4; ++r) {
                        const std::uint32_t mask = kNibbleMasks[map >> (4 * r) & 15];
                        p[r * stride] = (set & mask) | (clear & ~mask);
                    }
                    break;
                }
                case FullColour:
                    full_block(in, mode, p);
                    break;
                case Solid: {
                    const std::uint32_t colour = (v >> 8) * 0x01010101u;
                    for (unsigned r = 0; r < 4; ++r) p[r * stride] = colour;
                    break;
                }
                case Skip:
                    break;
            }
            if (++col == per_row) {
                col = 0;
                row += 4 * stride;
            }
        }
        b += run;
        if (in.overrun()) return std::unexpected(SmkError::truncated());
    }
    return {};
}

}  // namespace kh::smk
