#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace kh::testkit {

// Builds rez\script.bin images. Every unit type and missile kind starts out pointing at
// one shared animation table whose seven animations stop (op 2) again and again.
class ScriptBytes {
  public:
    ScriptBytes();
    // Every animation of every unit type ends its cycle on each tick: a unit's rules then
    // run every tick.
    static ScriptBytes cycling_each_tick();

    // Appends an op stream and gives its offset.
    std::uint16_t add_ops(std::initializer_list<std::uint8_t> ops);
    std::uint16_t add_ops(std::span<const std::uint8_t> ops);
    // Appends ops followed by a jump back to their start, and gives that start.
    std::uint16_t add_loop(std::span<const std::uint8_t> ops);
    // Where the next op stream added will start (for jumps back to it).
    std::uint16_t next_offset() const { return static_cast<std::uint16_t>(bytes_.size()); }
    // Points one animation of a unit type at an offset, giving the type a table of its own.
    void set_animation(std::uint8_t unit_type, std::uint8_t animation, std::uint16_t offset);
    // Writes a raw u16 of the header: unit type t is index t, missile kind k index 110 + k.
    void set_header(std::uint32_t index, std::uint16_t offset);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint16_t shared_table_ = 0;
};

}  // namespace kh::testkit
