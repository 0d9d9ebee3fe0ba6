/*
 * Checks the offset tables of the script file, keeps a copy of its bytes, and measures animations
 * by walking their ops. An animation is found in two steps, from the unit type to its table and
 * from there to the start of the op stream. The attack and move lengths share one walk and differ
 * in the animation number and the op limit.
 */
#include "formats/script.h"

#include <array>

#include <fmt/format.h>

#include "base/le.h"

namespace kh::script {
namespace {

// The u16 at `pos`; none when it runs past the end.
std::optional<std::uint16_t> u16_at(std::span<const std::uint8_t> bytes, std::size_t pos) {
    if (!le::fits(bytes, pos, 2)) return std::nullopt;
    return le::u16(bytes, pos);
}

// Ops that wait, whose operand byte is a number of ticks.
bool is_wait_with_ticks(std::uint8_t kind) {
    return kind == 1 || kind == 7 || kind == 8 || kind == 9 || kind == 12;
}

// The length of one of a type's animations: the waits summed along its ops, following
// jumps, up to the second end-of-animation op or an op that does not decode; at most
// `max_ops` ops, so a script that loops ends.
std::uint32_t animation_length(const UnitScripts& scripts, std::uint32_t unit_type,
                               std::uint8_t animation, int max_ops) {
    // Must come before the cast below, which would turn type 256 into type 0.
    if (unit_type >= kUnitTypes) return 0;
    const auto start =
        animation_entry(scripts.bytes(), static_cast<std::uint8_t>(unit_type), animation);
    if (!start) return 0;
    std::size_t pos = *start;
    std::uint32_t sum = 0;
    bool seen_end = false;
    for (int ops = 0; ops < max_ops; ++ops) {
        const Op op = scripts.op_at(pos);
        if (op.kind == kEndMarker) break;
        // A jump uses up one of the allowed ops like any other, so a script that jumps to itself
        // still ends.
        if (op.kind == 3) {
            pos = op.target();
            continue;
        }
        if (is_wait_with_ticks(op.kind)) sum += op.a;
        // The first end op adds a tick and the walk goes on behind it. Wait 3, end, wait 5, end
        // gives 3 + 1 + 5 + 1 = 10.
        if (op.kind == 0) {
            sum += 1;
            if (seen_end) break;
            seen_end = true;
        }
        pos += op_length(op.kind);
    }
    return sum;
}

}  // namespace

std::optional<std::uint16_t> animation_entry(std::span<const std::uint8_t> bytes,
                                             std::uint8_t unit_type, std::uint8_t animation) {
    if (unit_type >= kUnitTypes) return std::nullopt;
    const auto table = u16_at(bytes, 2u * unit_type);
    if (!table) return std::nullopt;
    // The sum is made in size_t, so a table offset near 65535 can't wrap round to the start of the
    // file.
    return u16_at(bytes, std::size_t{*table} + 2u * animation);
}

std::string message(const ScriptError& e) {
    switch (e.kind) {
        case ScriptError::Kind::TooShort:
            return fmt::format("script file is {} bytes, too short for its offset tables",
                               e.length);
        case ScriptError::Kind::BadTable:
            return fmt::format("{} {} points to offset {}, past the end of the file", e.what,
                               e.index, e.offset);
    }
    return {};
}

std::expected<UnitScripts, ScriptError> UnitScripts::parse(std::span<const std::uint8_t> bytes) {
    const std::uint64_t length = bytes.size();
    if (length < kHeaderSize) return std::unexpected(ScriptError::too_short(length));
    for (std::uint32_t t = 0; t < kUnitTypes; ++t) {
        const std::uint16_t o = le::u16(bytes, 2 * t);
        // A unit type's table is 7 offsets of 2 bytes, and all 14 must lie inside the file. A
        // missile kind's offset only has to point at a byte that exists.
        if (std::uint64_t{o} + 14 > length)
            return std::unexpected(ScriptError::bad_table("unit type", t, o));
    }
    for (std::uint32_t k = 0; k < kMissileKinds; ++k) {
        const std::uint16_t o = le::u16(bytes, 2 * (kUnitTypes + k));
        if (o >= length) return std::unexpected(ScriptError::bad_table("missile kind", k, o));
    }
    return UnitScripts(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<std::uint32_t> collect_entries(const UnitScripts& scripts, std::uint32_t first,
                                           std::uint32_t last) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t t = first; t < last; ++t)
        out.push_back(animation_length(scripts, t, kAttackAnimation, 4096));
    return out;
}

std::uint32_t UnitScripts::move_length(std::uint32_t unit_type) const {
    return animation_length(*this, unit_type, kMoveAnimation, 10000);
}

}  // namespace kh::script
