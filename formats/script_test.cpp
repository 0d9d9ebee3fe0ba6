/*
 * Checks the script reader on byte vectors built in memory, working from the file's outer
 * structure inwards. Parsing must reject short files and table offsets that leave the file, single
 * ops must decode within their bytes, and the two duration walks must add up waits across jumps,
 * ends and loops. The walk tests share a pattern: ops are added first, their offset is stored as
 * an animation of a unit type, and only then are the finished bytes parsed and measured.
 */
#include "formats/script.h"

#include <gtest/gtest.h>

#include <vector>

#include "testkit/script_bytes.h"

namespace kh::script {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A header of 278 bytes whose offsets all point at `offset`.
Bytes header_pointing_at(std::uint16_t offset, std::size_t length) {
    // `length` must be at least 278, since the loop writes two bytes for each offset without a
    // bounds check.
    Bytes b(length, 0);
    for (std::size_t i = 0; i < kUnitTypes + kMissileKinds; ++i) {
        b[2 * i] = offset & 0xff;
        b[2 * i + 1] = offset >> 8;
    }
    return b;
}

// `index` counts 16-bit entries, not bytes. Missile kinds follow the unit types, so missile kind 3
// is entry `kUnitTypes + 3`.
void set_u16(Bytes& b, std::size_t index, std::uint16_t v) {
    b[2 * index] = v & 0xff;
    b[2 * index + 1] = v >> 8;
}

TEST(UnitScripts, SizesAndOffsetBoundaries) {
    EXPECT_EQ(UnitScripts::parse(Bytes(277, 0)).error(), ScriptError::too_short(277));
    // Zero offsets point back into the offset tables themselves, which parsing accepts: only the
    // end of the file is a limit.
    EXPECT_TRUE(UnitScripts::parse(Bytes(278, 0)).has_value());

    // A unit type table may end exactly at the end of the file.
    Bytes edge = header_pointing_at(0, 300);
    // A unit type table needs 14 bytes: 286 + 14 = 300 just fits, while 287 + 14 = 301 is one too
    // many.
    set_u16(edge, 7, 300 - 14);
    EXPECT_TRUE(UnitScripts::parse(edge).has_value());
    set_u16(edge, 7, 300 - 13);
    // Entry 9 is bad as well, so the expected error also pins that the lowest bad index is the one
    // reported.
    set_u16(edge, 9, 300);
    EXPECT_EQ(UnitScripts::parse(edge).error(), ScriptError::bad_table("unit type", 7, 287));

    // Missile kinds need only a byte.
    Bytes missile = header_pointing_at(0, 300);
    set_u16(missile, kUnitTypes + 3, 299);
    EXPECT_TRUE(UnitScripts::parse(missile).has_value());
    set_u16(missile, kUnitTypes + 3, 300);
    // The error counts missile kinds from 0, not from the start of the combined offset table.
    EXPECT_EQ(UnitScripts::parse(missile).error(), ScriptError::bad_table("missile kind", 3, 300));
}

TEST(UnitScripts, Messages) {
    EXPECT_EQ(message(ScriptError::too_short(277)),
              "script file is 277 bytes, too short for its offset tables");
    EXPECT_EQ(message(ScriptError::bad_table("unit type", 7, 287)),
              "unit type 7 points to offset 287, past the end of the file");
    EXPECT_EQ(message(ScriptError::bad_table("missile kind", 3, 300)),
              "missile kind 3 points to offset 300, past the end of the file");
}

TEST(Script, DecodeOp) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t pos;
        Op want;
    };
    const Case cases[] = {
        {"end of animation", {0}, 0, {0, 0, 0}},
        {"wait", {1, 9}, 0, {1, 9, 0}},
        {"stop", {2}, 0, {2, 0, 0}},
        {"jump", {3, 0x34, 0x12}, 0, {3, 0x34, 0x12}},
        {"frame", {4, 7}, 0, {4, 7, 0}},
        {"move", {5, 0xfe}, 0, {5, 0xfe, 0}},
        {"frame and move", {6, 3, 8}, 0, {6, 3, 8}},
        {"scaled wait", {7, 5}, 0, {7, 5, 0}},
        {"sound", {10}, 0, {10, 0, 0}},
        {"strike", {11}, 0, {11, 0, 0}},
        {"double move", {14, 1, 2}, 0, {14, 1, 2}},
        {"to neutral", {15}, 0, {15, 0, 0}},
        {"at a later position", {0, 0, 4, 9}, 2, {4, 9, 0}},
        {"unknown byte 16", {16}, 0, {kUnknownOp, 16, 0}},
        {"unknown byte 200", {200, 1, 1}, 0, {kUnknownOp, 200, 0}},
        {"at the end", {0, 0}, 2, {}},
        {"past the end", {0, 0}, 9, {}},
        {"empty bytes", {}, 0, {}},
        {"jump as the last byte", {3}, 0, {}},
        {"jump with one operand byte", {3, 1}, 0, {}},
        {"wait without its operand", {0, 1}, 1, {}},
        {"frame and move without its frame", {6, 1}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An op that lacks any operand byte must come back as the empty `Op`, never half filled.
        EXPECT_EQ(decode_op(c.bytes, c.pos), c.want);
    }
    // Jump targets are little-endian: 0x34 + 0x12 * 256 = 0x1234.
    EXPECT_EQ(Op({3, 0x34, 0x12}).target(), 0x1234);
    // The operand is a signed byte, so 0xfe moves by -2.
    EXPECT_EQ(Op({5, 0xfe, 0}).distance(), -2);
}

TEST(Script, OpLengths) {
    // Lengths include the op byte itself. The last value is for 16, an unknown op, which still
    // takes one byte so that a walk can move on.
    const std::uint8_t want[] = {1, 2, 1, 3, 2, 2, 3, 2, 2, 2, 1, 1, 2, 2, 3, 1, 1};
    for (std::uint8_t k = 0; k < 17; ++k) EXPECT_EQ(op_length(k), want[k]) << int(k);
}

TEST(Script, AnimationEntry) {
    testkit::ScriptBytes s;
    const std::uint16_t walk = s.add_ops({1, 4, 0});
    s.set_animation(12, kMoveAnimation, walk);
    const auto& b = s.bytes();
    EXPECT_EQ(animation_entry(b, 12, kMoveAnimation), walk);
    // Setting the move animation of unit type 12 must leave its animation 0 the same as that of
    // unit type 0.
    EXPECT_EQ(animation_entry(b, 12, 0), animation_entry(b, 0, 0));
    EXPECT_EQ(animation_entry(b, 110, 0), std::nullopt);
    EXPECT_EQ(animation_entry(b, 255, 0), std::nullopt);
    // Offsets read past the end of the bytes give none instead of reading beyond them.
    EXPECT_EQ(animation_entry(std::span(b).first(10), 12, 0), std::nullopt);
    EXPECT_EQ(animation_entry(b, 12, 255), std::nullopt);
}

TEST(Script, CollectEntriesSumsWaitsUpToTheSecondEnd) {
    testkit::ScriptBytes s;
    s.set_animation(0, kAttackAnimation, s.add_ops({1, 5, 0, 1, 3, 0, 1, 100}));
    // A jump is followed, op 2 does not end the walk, and unknown bytes take one byte.
    const std::uint16_t loop = s.next_offset();
    // The first pass gives 6 for op 7 and 1 for the end. The jump added next must follow directly,
    // as it leads back for a second pass: 7 + 7 = 14.
    s.add_ops({7, 6, 2, 200, 0});
    s.add_ops({3, static_cast<std::uint8_t>(loop & 0xff), static_cast<std::uint8_t>(loop >> 8)});
    s.set_animation(1, kAttackAnimation, loop);
    // A loop without an end op stops after 4096 ops: 2048 waits of 1.
    const std::uint16_t spin = s.next_offset();
    // The jump leads back to its own wait, so every second op is a wait of 1.
    s.add_ops(
        {1, 1, 3, static_cast<std::uint8_t>(spin & 0xff), static_cast<std::uint8_t>(spin >> 8)});
    s.set_animation(2, kAttackAnimation, spin);
    // Running off the end stops with what was summed.
    s.set_animation(3, kAttackAnimation, 0);
    // These ops must be the last bytes, so that the closing op 1 has no operand and only the 4 of
    // op 9 counts.
    const std::uint16_t tail = s.add_ops({9, 4, 1});
    s.set_animation(3, kAttackAnimation, tail);
    const auto scripts = UnitScripts::parse(s.bytes());
    // An assertion that ends the test, because `*scripts` below needs a parsed value.
    ASSERT_TRUE(scripts.has_value());
    // Each end op passed adds 1, so the first entry is 5 + 1 + 3 + 1 = 10; the wait of 100 lies
    // behind the second end.
    EXPECT_EQ(collect_entries(*scripts, 0, 4), (std::vector<std::uint32_t>{10, 14, 2048, 4}));
    // The upper bound is exclusive, and unit types out of range still give a 0, which keeps
    // results lined up with their indices.
    EXPECT_EQ(collect_entries(*scripts, 109, 112), (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST(Script, MoveLengthWalksTheMoveAnimationAsFar) {
    testkit::ScriptBytes s;
    // Waits of ops 1, 7, 8, 9 and 12 count; moves and unknown bytes do not.
    s.set_animation(0, kMoveAnimation, s.add_ops({5, 2, 8, 3, 12, 4, 200, 0, 9, 1, 0, 1, 50}));
    const std::uint16_t spin = s.next_offset();
    s.add_ops(
        {1, 1, 3, static_cast<std::uint8_t>(spin & 0xff), static_cast<std::uint8_t>(spin >> 8)});
    s.set_animation(1, kMoveAnimation, spin);
    // Both animations share one loop, so the results differ only by each walk's own op limit.
    s.set_animation(1, kAttackAnimation, spin);
    // An op whose operand runs off the end stops the walk.
    s.set_animation(2, kMoveAnimation, 0);
    const std::uint16_t cut = s.add_ops({7, 2, 1});
    s.set_animation(2, kMoveAnimation, cut);
    const auto scripts = UnitScripts::parse(s.bytes());
    ASSERT_TRUE(scripts.has_value());
    // In order: op 8, op 12, the first end, op 9 and the second end. The wait of 50 is never
    // reached.
    EXPECT_EQ(scripts->move_length(0), 3u + 4 + 1 + 1 + 1);
    // A loop stops after 10,000 ops in the move animation, 4096 in the attack animation.
    EXPECT_EQ(scripts->move_length(1), 5000u);
    EXPECT_EQ(collect_entries(*scripts, 1, 2), (std::vector<std::uint32_t>{2048}));
    EXPECT_EQ(scripts->move_length(2), 2u);
    EXPECT_EQ(scripts->move_length(110), 0u);
}

}  // namespace
}  // namespace kh::script
