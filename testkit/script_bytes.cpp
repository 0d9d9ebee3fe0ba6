#include "testkit/script_bytes.h"

namespace kh::testkit {

ScriptBytes::ScriptBytes() : bytes_(278, 0) {
    shared_table_ = next_offset();
    const std::uint16_t stop = static_cast<std::uint16_t>(shared_table_ + 14);
    for (int a = 0; a < 7; ++a) {
        bytes_.push_back(stop & 0xff);
        bytes_.push_back(stop >> 8);
    }
    // Stop, and when the wait of the stop runs out, stop again.
    add_ops({2, 3, static_cast<std::uint8_t>(stop & 0xff), static_cast<std::uint8_t>(stop >> 8)});
    for (std::uint32_t i = 0; i < 110; ++i) set_header(i, shared_table_);
    for (std::uint32_t k = 0; k < 29; ++k) set_header(110 + k, stop);
}

std::uint16_t ScriptBytes::add_ops(std::initializer_list<std::uint8_t> ops) {
    const std::uint16_t at = next_offset();
    bytes_.insert(bytes_.end(), ops.begin(), ops.end());
    return at;
}

void ScriptBytes::set_animation(std::uint8_t unit_type, std::uint8_t animation,
                                std::uint16_t offset) {
    std::uint16_t table = get_u16(2u * unit_type);
    if (table == shared_table_) {
        const std::uint16_t own = next_offset();
        for (int i = 0; i < 14; ++i) bytes_.push_back(bytes_[shared_table_ + i]);
        set_header(unit_type, own);
        table = own;
    }
    put_u16(table + 2u * animation, offset);
}

void ScriptBytes::set_header(std::uint32_t index, std::uint16_t offset) {
    put_u16(2 * index, offset);
}

void ScriptBytes::put_u16(std::size_t at, std::uint16_t v) {
    bytes_[at] = v & 0xff;
    bytes_[at + 1] = v >> 8;
}

std::uint16_t ScriptBytes::get_u16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
}

}  // namespace kh::testkit
