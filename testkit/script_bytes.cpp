/*
 * Builds a script image in one growing buffer: a header of 16-bit offsets, then animation tables
 * and op streams appended behind it. An offset is the buffer's size just before appending, so
 * bytes already placed must never move.
 */
#include "testkit/script_bytes.h"

#include "base/le.h"

namespace kh::testkit {

ScriptBytes::ScriptBytes() : bytes_(278, 0) {
    shared_table_ = next_offset();
    // The 139 header entries fill 278 bytes, so the table starts at 278 and its seven two-byte
    // entries end at 292, where the stop ops must follow directly.
    const std::uint16_t stop = static_cast<std::uint16_t>(shared_table_ + 14);
    for (int a = 0; a < 7; ++a) {
        bytes_.push_back(stop & 0xff);
        bytes_.push_back(stop >> 8);
    }
    // Stop, and when the wait of the stop runs out, stop again.
    add_ops({2, 3, static_cast<std::uint8_t>(stop & 0xff), static_cast<std::uint8_t>(stop >> 8)});
    for (std::uint32_t i = 0; i < 110; ++i) set_header(i, shared_table_);
    // Missile kinds point straight at the ops, with no table between.
    for (std::uint32_t k = 0; k < 29; ++k) set_header(110 + k, stop);
}

ScriptBytes ScriptBytes::cycling_each_tick() {
    ScriptBytes s;
    const std::uint8_t end_of_cycle = 0;
    const std::uint16_t loop = s.add_loop(std::span(&end_of_cycle, 1));
    // Reaches all 110 unit types at once, as none has its own table yet.
    for (int a = 0; a < 7; ++a) le::set_u16(s.bytes_, s.shared_table_ + 2u * a, loop);
    return s;
}

std::uint16_t ScriptBytes::add_ops(std::initializer_list<std::uint8_t> ops) {
    const std::uint16_t at = next_offset();
    bytes_.insert(bytes_.end(), ops.begin(), ops.end());
    return at;
}

std::uint16_t ScriptBytes::add_ops(std::span<const std::uint8_t> ops) {
    const std::uint16_t at = next_offset();
    bytes_.insert(bytes_.end(), ops.begin(), ops.end());
    return at;
}

std::uint16_t ScriptBytes::add_loop(std::span<const std::uint8_t> ops) {
    const std::uint16_t at = add_ops(ops);
    add_ops({3, static_cast<std::uint8_t>(at & 0xff), static_cast<std::uint8_t>(at >> 8)});
    return at;
}

void ScriptBytes::set_animation(std::uint8_t unit_type, std::uint8_t animation,
                                std::uint16_t offset) {
    std::uint16_t table = le::u16(bytes_, 2u * unit_type);
    // Copied on the first change, since writing to the shared table would alter other types too.
    if (table == shared_table_) {
        const std::uint16_t own = next_offset();
        for (int i = 0; i < 14; ++i) bytes_.push_back(bytes_[shared_table_ + i]);
        set_header(unit_type, own);
        table = own;
    }
    le::set_u16(bytes_, table + 2u * animation, offset);
}

void ScriptBytes::set_header(std::uint32_t index, std::uint16_t offset) {
    le::set_u16(bytes_, 2 * index, offset);
}

}  // namespace kh::testkit
