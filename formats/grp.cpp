#include "formats/grp.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/le.h"
#include "base/result.h"

namespace kh::grp {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kHeaderSize = 6;
constexpr std::uint64_t kRecordSize = 8;
constexpr std::uint32_t kWideRowFlag = 0x8000'0000;

struct FrameRecord {
    std::uint8_t x, y, width, height;
    std::uint32_t data;  // offset of the frame's data (with the wide-row flag in frame files)
};

struct Header {
    std::uint16_t frame_count;
    std::uint16_t width;
    std::uint16_t height;
};

std::expected<Header, SpriteError> read_header(Bytes bytes) {
    const auto truncated = SpriteError::truncated();
    return Header{KH_TRY(le::u16_at(bytes, 0, truncated)), KH_TRY(le::u16_at(bytes, 2, truncated)),
                  KH_TRY(le::u16_at(bytes, 4, truncated))};
}

// A record cut short is a broken header, not a broken frame.
std::expected<FrameRecord, SpriteError> read_record(Bytes bytes, std::uint32_t index) {
    const auto record = KH_TRY(
        le::slice(bytes, kHeaderSize + kRecordSize * index, kRecordSize, SpriteError::truncated()));
    return FrameRecord{record[0], record[1], record[2], record[3], le::u32(record, 4)};
}

// The frame list grows with the records the file really holds, not with the header's count.
std::vector<SpriteFrame> frame_list(Bytes bytes, std::uint16_t frame_count) {
    std::vector<SpriteFrame> frames;
    frames.reserve(
        std::min<std::uint64_t>(frame_count, (bytes.size() - kHeaderSize) / kRecordSize));
    return frames;
}

// Decodes one line's codes into `row` (the frame's width bytes); false when the codes run
// past the end of the file. A run or literal longer than the rest of the line is cut at
// the line's end, and only the bytes actually copied need to exist.
bool decode_line(Bytes bytes, std::uint64_t pos, std::span<std::uint8_t> row) {
    const std::uint64_t size = bytes.size();
    const std::size_t width = row.size();
    std::size_t x = 0;
    while (x < width) {
        if (pos >= size) return false;
        const std::uint8_t c = bytes[pos];
        if (c >= 0x80) {  // skip: may carry x past the edge, which ends the line
            x += c & 0x7F;
            pos += 1;
        } else if (c >= 0x40) {  // run of the next byte
            if (pos + 1 >= size) return false;
            const std::size_t n = std::min<std::size_t>(c & 0x3F, width - x);
            std::memset(row.data() + x, bytes[pos + 1], n);
            x += n;
            pos += 2;
        } else {  // literal of the next c bytes
            const std::size_t n = std::min<std::size_t>(c, width - x);
            if (!le::fits(bytes, pos + 1, n)) return false;
            std::memcpy(row.data() + x, bytes.data() + pos + 1, n);
            x += n;
            pos += 1 + c;
        }
    }
    return true;
}

std::expected<SpriteFrame, SpriteError> decode_grp_frame(Bytes bytes, const FrameRecord& record,
                                                         std::uint32_t index) {
    SpriteFrame frame{{}, record.x, record.y, record.width, record.height};
    if (record.height == 0) return frame;  // the data offset is never looked at
    // The whole line table must lie in the file; checking it first keeps a frame that
    // points nowhere from allocating its buffer.
    const std::uint64_t table = record.data;
    const auto bad = SpriteError::bad_frame(index);
    if (!le::fits(bytes, table, 2ull * record.height)) return std::unexpected(bad);
    frame.pixels.assign(std::size_t{record.width} * record.height, 0);
    if (record.width == 0) return frame;
    for (std::size_t j = 0; j < record.height; ++j) {
        const std::uint16_t line = le::u16(bytes, table + 2 * j);
        const std::span row(frame.pixels.data() + j * record.width, record.width);
        if (!decode_line(bytes, table + line, row)) return std::unexpected(bad);
    }
    return frame;
}

std::expected<SpriteFrame, SpriteError> copy_raw_frame(Bytes bytes, const FrameRecord& record,
                                                       std::uint32_t index) {
    const std::uint64_t row_length = record.width + ((record.data & kWideRowFlag) ? 256u : 0u);
    const std::uint64_t start = record.data & ~kWideRowFlag;
    const auto data =
        KH_TRY(le::slice(bytes, start, row_length * record.height, SpriteError::bad_frame(index)));
    return SpriteFrame{{data.begin(), data.end()}, record.x, record.y, record.width, record.height};
}

template <class DecodeFrame>
std::expected<SpriteSheet, SpriteError> read_sheet(Bytes bytes, DecodeFrame decode_frame) {
    const Header header = KH_TRY(read_header(bytes));
    SpriteSheet sheet{frame_list(bytes, header.frame_count), header.width, header.height};
    for (std::uint32_t i = 0; i < header.frame_count; ++i) {
        const FrameRecord record = KH_TRY(read_record(bytes, i));
        sheet.frames.push_back(KH_TRY(decode_frame(bytes, record, i)));
    }
    return sheet;
}

}  // namespace

std::string message(const SpriteError& e) {
    switch (e.kind) {
        case SpriteError::Kind::Truncated:
            return "truncated header";
        case SpriteError::Kind::BadFrame:
            return fmt::format("frame {} data out of bounds", e.frame);
    }
    return {};
}

std::expected<SpriteSheet, SpriteError> SpriteSheet::from_grp(Bytes bytes) {
    return read_sheet(bytes, decode_grp_frame);
}

std::expected<SpriteSheet, SpriteError> SpriteSheet::from_raw_frames(Bytes bytes) {
    return read_sheet(bytes, copy_raw_frame);
}

}  // namespace kh::grp
