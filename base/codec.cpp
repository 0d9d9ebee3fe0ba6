/*
 * Turns values into bytes at the end of a Buffer and reads them back through a ByteCursor, which
 * moves forward as each reader consumes input. Multi-byte integers and lengths all pass through
 * one bounded varint reader, and strings, byte lists and fixed arrays start from a length read
 * that way. KH_TRY hands the first error straight to the caller. A failed read may already have
 * consumed bytes, so the cursor is not at the start of the value any more.
 */
#include "base/codec.h"

#include <algorithm>

#include "base/utf8.h"

namespace kh::codec {

std::string_view message(CodecError e) {
    switch (e) {
        case CodecError::EndOfInput:
            return "Hit the end of buffer, expected more data";
        case CodecError::BadVarint:
            return "A varint did not end within the bytes its width allows";
        case CodecError::BadBool:
            return "Found a bool that wasn't 0 or 1";
        case CodecError::BadUtf8:
            return "Tried to parse invalid utf-8";
        case CodecError::BadOptionTag:
            return "Found an optional value whose tag wasn't 0 or 1";
        case CodecError::BadValue:
            return "The record could not be read";
    }
    // Reached only by a value that matches no enumerator, such as one cast from a number.
    return "The record could not be read";
}

namespace {

// A varint of a field `max_bytes` long at most, whose last allowed byte may be at most
// `last_max` (which also rules out a continuation bit there).
Result<std::uint64_t> read_varint(ByteCursor& in, int max_bytes, std::uint8_t last_max) {
    std::uint64_t value = 0;
    for (int i = 0; i < max_bytes; ++i) {
        auto b = KH_TRY(in.byte());
        if (i == max_bytes - 1 && b > last_max) return std::unexpected(CodecError::BadVarint);
        value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
        if ((b & 0x80) == 0) return value;
    }
    return std::unexpected(CodecError::BadVarint);  // unreachable: the last byte is bounded
}

// The low bit is the sign: when set, the mask is all ones and flips the halved value. For u = 3, 1
// ^ 0xffff is 0xfffe, which is -2.
constexpr std::int16_t unzigzag16(std::uint16_t u) {
    return static_cast<std::int16_t>((u >> 1) ^ static_cast<std::uint16_t>(-(u & 1)));
}
constexpr std::int32_t unzigzag32(std::uint32_t u) {
    // Subtracting from 0u builds the mask in unsigned arithmetic, where wrapping is defined.
    return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1)));
}

}  // namespace

void write_bytes(Buffer& out, std::span<const std::uint8_t> bytes) {
    write_len(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void write_string(Buffer& out, std::string_view s) {
    write_len(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

void write_string_list(Buffer& out, std::span<const std::string> list) {
    write_len(out, list.size());
    for (const auto& s : list) write_string(out, s);
}

// Produces the bytes the generic write gives for the same vector of pairs, so the two must change
// together. The tag is a raw byte, not a varint.
void write_tagged_list(Buffer& out, std::span<const std::pair<std::string, std::uint8_t>> list) {
    write_len(out, list.size());
    for (const auto& [text, tag] : list) {
        write_string(out, text);
        write_u8(out, tag);
    }
}

void write_byte_u32_pairs(Buffer& out,
                          std::span<const std::pair<std::uint8_t, std::uint32_t>> list) {
    write_len(out, list.size());
    for (const auto& [byte, value] : list) {
        write_u8(out, byte);
        write_u32(out, value);
    }
}

void write_point(Buffer& out, Point p) {
    write_i32(out, p.x);
    write_i32(out, p.y);
}

void write_opt_u32(Buffer& out, std::optional<std::uint32_t> v) {
    write_u8(out, v ? 1 : 0);
    if (v) write_u32(out, *v);
}

void write_enum_index(Buffer& out, std::uint32_t index) { write_u32(out, index); }

void write_fixed_bytes256(Buffer& out, const std::array<std::uint8_t, 256>& a) {
    // The array becomes a span of 256 bytes, so 80 02 goes out first as its count. The generic
    // write puts no count before a std::array, so the two forms can't be mixed.
    write_bytes(out, a);
}

void write_fixed_u16x128(Buffer& out, const std::array<std::uint16_t, 128>& a) {
    write_len(out, a.size());
    for (std::uint16_t v : a) write_u16(out, v);
}

Result<std::uint8_t> read_u8(ByteCursor& in) { return in.byte(); }

Result<std::int8_t> read_i8(ByteCursor& in) { return static_cast<std::int8_t>(KH_TRY(in.byte())); }

Result<bool> read_bool(ByteCursor& in) {
    auto b = KH_TRY(in.byte());
    if (b > 1) return std::unexpected(CodecError::BadBool);
    return b == 1;
}

Result<std::uint16_t> read_u16(ByteCursor& in) {
    // Two bytes carry 14 bits, leaving 2 for the third, hence 0x03. Likewise a u32 has 4 bits left
    // after four bytes, and a u64 has 1 left after nine.
    return static_cast<std::uint16_t>(KH_TRY(read_varint(in, 3, 0x03)));
}

Result<std::uint32_t> read_u32(ByteCursor& in) {
    return static_cast<std::uint32_t>(KH_TRY(read_varint(in, 5, 0x0f)));
}

Result<std::uint64_t> read_u64(ByteCursor& in) { return read_varint(in, 10, 0x01); }

Result<std::int16_t> read_i16(ByteCursor& in) { return unzigzag16(KH_TRY(read_u16(in))); }

Result<std::int32_t> read_i32(ByteCursor& in) { return unzigzag32(KH_TRY(read_u32(in))); }

Result<std::uint64_t> read_len(ByteCursor& in) { return read_u64(in); }

Result<std::vector<std::uint8_t>> read_bytes(ByteCursor& in) {
    auto n = KH_TRY(read_len(in));
    // take checks the length against the remaining input before the vector is allocated, so a huge
    // length fails without claiming memory.
    auto bytes = KH_TRY(in.take(n));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

Result<std::string> read_string(ByteCursor& in) {
    auto n = KH_TRY(read_len(in));
    auto bytes = KH_TRY(in.take(n));
    if (!is_utf8(bytes)) return std::unexpected(CodecError::BadUtf8);
    return std::string(bytes.begin(), bytes.end());
}

Result<Point> read_point(ByteCursor& in) {
    Point p;
    p.x = KH_TRY(read_i32(in));
    p.y = KH_TRY(read_i32(in));
    return p;
}

Result<std::uint32_t> read_enum_index(ByteCursor& in, std::uint32_t variant_count) {
    auto index = KH_TRY(read_u32(in));
    // The check runs on the full 32-bit index, before a caller narrows it to an enumeration type,
    // where 256 could turn into 0.
    if (index >= variant_count) return std::unexpected(CodecError::BadValue);
    return index;
}

Result<std::array<std::uint8_t, 256>> read_fixed_bytes256(ByteCursor& in) {
    auto n = KH_TRY(read_len(in));
    // The count must be exact because it also sets how many bytes are copied into the fixed array.
    if (n != 256) return std::unexpected(CodecError::BadValue);
    auto bytes = KH_TRY(in.take(n));
    std::array<std::uint8_t, 256> a;
    std::copy(bytes.begin(), bytes.end(), a.begin());
    return a;
}

Result<std::array<std::uint16_t, 128>> read_fixed_u16x128(ByteCursor& in) {
    auto n = KH_TRY(read_len(in));
    if (n != 128) return std::unexpected(CodecError::BadValue);
    std::array<std::uint16_t, 128> a;
    for (auto& v : a) v = KH_TRY(read_u16(in));
    return a;
}

// A count above the remaining bytes gives 0 rather than an error; the list reader then grows as it
// goes and fails when input runs out. With 4-byte elements the cap is 1048576 / 4 = 262144. The
// max keeps an element size of 0 from dividing by zero.
std::size_t reserve_count(std::uint64_t count, std::size_t remaining, std::size_t element_size) {
    if (count > remaining) return 0;
    const std::uint64_t cap = (std::size_t{1} << 20) / std::max<std::size_t>(element_size, 1);
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, cap));
}

bool is_utf8(std::span<const std::uint8_t> bytes) { return utf8::is_valid(bytes); }

}  // namespace kh::codec
