/*
 * Checks the shortest accepted length, then entry lookup at its two limits: the 16-bit position
 * and the end of the file.
 */
#include "formats/aiscript.h"

#include <gtest/gtest.h>

#include <vector>

namespace kh::aiscript {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, the order in which entry() reads the table back.
void set_entry(Bytes& b, std::uint32_t n, std::uint16_t offset) {
    b[2 * n] = offset & 0xff;
    b[2 * n + 1] = offset >> 8;
}

TEST(AiScripts, Sizes) {
    EXPECT_EQ(AiScripts::create(Bytes(255, 0)).error(), AiScriptError{255});
    EXPECT_EQ(AiScripts::create(Bytes{}).error(), AiScriptError{0});
    EXPECT_TRUE(AiScripts::create(Bytes(256, 0)).has_value());
    EXPECT_EQ(message(AiScriptError{255}), "AI script file is 255 bytes, too short for its header");
}

TEST(AiScripts, Entries) {
    // Longer than 65535 bytes, so the 16-bit limit decides entries 2 and 3 and not the file's end.
    Bytes b(70000, 0);
    set_entry(b, 0, 256);
    b[256] = 0x11;
    b[257] = 0x22;
    b[258] = 0x33;
    b[259] = 0x44;
    set_entry(b, 1, 300);
    set_entry(b, 2, 65531);  // the last offset whose position still fits in 16 bits
    set_entry(b, 3, 65532);
    const auto ai = AiScripts::create(b);
    ASSERT_TRUE(ai.has_value());
    EXPECT_EQ(ai->entry(0), (AiEntry{0x44332211, 260}));
    EXPECT_EQ(ai->entry(1), (AiEntry{0, 304}));
    EXPECT_EQ(ai->entry(2), (AiEntry{0, 65535}));
    EXPECT_EQ(ai->entry(3), std::nullopt);
    EXPECT_EQ(ai->entry(128), std::nullopt);
    EXPECT_EQ(ai->bytes().size(), 70000u);

    // The word must fit in the file.
    Bytes small(300, 0);
    // 296 + 4 is 300, the file's length, so a position may equal the size; 297 would need one byte
    // more.
    set_entry(small, 5, 296);
    set_entry(small, 6, 297);
    const auto short_file = AiScripts::create(small);
    ASSERT_TRUE(short_file.has_value());
    EXPECT_EQ(short_file->entry(5), (AiEntry{0, 300}));
    EXPECT_EQ(short_file->entry(6), std::nullopt);
}

}  // namespace
}  // namespace kh::aiscript
