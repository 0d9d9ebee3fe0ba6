// rez\script.bin: the animation scripts of every unit type and missile kind.
//
// The file starts with 110 u16 offsets (one animation table per unit type) and 29 u16
// offsets (one per missile kind). An animation table is 7 u16 offsets, one op stream per
// animation number; animation 3 is the move animation and 4 the attack animation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kh::script {

inline constexpr std::uint32_t kUnitTypes = 110;
inline constexpr std::uint32_t kMissileKinds = 29;
inline constexpr std::size_t kHeaderSize = 2 * (kUnitTypes + kMissileKinds);  // 278
inline constexpr std::uint8_t kMoveAnimation = 3;
inline constexpr std::uint8_t kAttackAnimation = 4;

// Decoded op kinds beyond the sixteen real opcodes.
inline constexpr std::uint8_t kUnknownOp = 16;   // any byte of 16 or more, stepped over
inline constexpr std::uint8_t kEndMarker = 255;  // at or past the end, or an operand missing

// One decoded op. Operand bytes as stored: `a` is the first (for an unknown op the byte
// itself), `b` the second (ops 3, 6 and 14).
struct Op {
    std::uint8_t kind = kEndMarker;
    std::uint8_t a = 0;
    std::uint8_t b = 0;

    // Op 3's jump target, little-endian.
    std::uint16_t target() const { return static_cast<std::uint16_t>(a | b << 8); }
    // The signed distance of the move ops 5, 6, 13 and 14.
    std::int8_t distance() const { return static_cast<std::int8_t>(a); }

    friend bool operator==(const Op&, const Op&) = default;
};

// Bytes per op, opcode included, for kinds 0–16 (16: an unknown byte).
inline constexpr std::array<std::uint8_t, 17> kOpLengths = {1, 2, 1, 3, 2, 2, 3, 2, 2,
                                                            2, 1, 1, 2, 2, 3, 1, 1};

// Bytes an op takes, opcode included, as the interpreter advances (kinds 0–16).
inline std::uint8_t op_length(std::uint8_t kind) {
    return kind < kOpLengths.size() ? kOpLengths[kind] : 1;
}

// An op as it lies in the bytes: the bytes it takes (0 where there is no op to take: the end
// marker), its opcode and its operands, read in place where a caller uses them. In the
// header: every unit's animation reads a few ops every tick, most of them for one operand.
struct OpBytes {
    std::uint8_t length = 0;
    const std::uint8_t* at = nullptr;  // the op's first byte

    // The opcode as it is stored: 16 and above are unknown bytes, stepped over.
    std::uint8_t code() const { return at[0]; }
    // The operand bytes of a real op (kinds 0–15), as Op's `a` and `b`.
    std::uint8_t first() const { return at[1]; }
    std::uint8_t second() const { return at[2]; }
    std::uint16_t target() const { return static_cast<std::uint16_t>(at[1] | at[2] << 8); }
    std::int8_t distance() const { return static_cast<std::int8_t>(at[1]); }
};

// The op at `pos`; the end marker when `pos` or one of the op's operands lies past the end.
inline OpBytes op_bytes(std::span<const std::uint8_t> bytes, std::size_t pos) {
    if (pos >= bytes.size()) return {};
    const std::uint8_t* const at = bytes.data() + pos;
    if (*at >= kUnknownOp) return {1, at};
    const std::uint8_t length = kOpLengths[*at];
    if (bytes.size() - pos < length) return {};
    return {length, at};
}

// The op at `pos`, its operands copied out; the end marker when `pos` or one of the op's
// operands lies past the end.
inline Op decode_op(std::span<const std::uint8_t> bytes, std::size_t pos) {
    const OpBytes op = op_bytes(bytes, pos);
    if (op.length == 0) return {};
    if (op.code() >= kUnknownOp) return {kUnknownOp, op.code(), 0};
    return {op.code(), op.length >= 2 ? op.first() : std::uint8_t{0},
            op.length >= 3 ? op.second() : std::uint8_t{0}};
}

// The start offset of animation `animation` of unit type `unit_type`: none for types 110
// and above, or when the offsets it is read through lie past the end of the bytes.
std::optional<std::uint16_t> animation_entry(std::span<const std::uint8_t> bytes,
                                             std::uint8_t unit_type, std::uint8_t animation);

struct ScriptError {
    enum class Kind : std::uint8_t { TooShort, BadTable };
    Kind kind = Kind::TooShort;
    std::uint64_t length = 0;  // TooShort: the file's length
    std::string_view what;     // BadTable: "unit type" or "missile kind"
    std::uint32_t index = 0;
    std::uint32_t offset = 0;

    static ScriptError too_short(std::uint64_t length) {
        return {Kind::TooShort, length, {}, 0, 0};
    }
    static ScriptError bad_table(std::string_view what, std::uint32_t index, std::uint32_t offset) {
        return {Kind::BadTable, 0, what, index, offset};
    }
    friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

std::string message(const ScriptError& e);

// The file's bytes, kept whole once the offset tables are checked.
class UnitScripts {
  public:
    static std::expected<UnitScripts, ScriptError> parse(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    Op op_at(std::size_t pos) const { return decode_op(bytes_, pos); }
    // The length of a type's move animation, its waits summed as `collect_entries` sums the
    // attack animation's (at most 10,000 ops); 0 for types 110 and above.
    std::uint32_t move_length(std::uint32_t unit_type) const;

  private:
    explicit UnitScripts(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::vector<std::uint8_t> bytes_;
};

// The attack-cycle length of each type in [first, last): the waits of its attack animation
// summed along the ops, up to the second end-of-animation op; 0 for types 110 and above.
std::vector<std::uint32_t> collect_entries(const UnitScripts& scripts, std::uint32_t first,
                                           std::uint32_t last);

}  // namespace kh::script
