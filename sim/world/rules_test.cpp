/*
 * Checks how the stored extras turn into limits, texts and bytes, and what a default rule set
 * holds. The values sit on both sides of each boundary, because stored bytes outside the useful
 * range must still give a defined result.
 */
#include "sim/world/rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace kh::world {
namespace {

Extras with_selection(std::uint8_t v) {
    Extras e;
    e.selection_limit = v;
    return e;
}

Extras with_speed_levels(std::uint8_t v) {
    Extras e;
    e.extra_speed_levels = v;
    return e;
}

TEST(Extras, SelectionLimit) {
    constexpr auto kUnlimited = std::numeric_limits<std::uint64_t>::max();
    // 9 and 10 mark the change from the default to the stored number, 254 and 255 the change to
    // unlimited.
    const std::pair<std::uint8_t, std::uint64_t> cases[] = {
        {0, 9}, {1, 9}, {5, 9}, {9, 9}, {10, 10}, {200, 200}, {254, 254}, {255, kUnlimited},
    };
    for (const auto& [stored, limit] : cases) {
        SCOPED_TRACE(int(stored));
        EXPECT_EQ(Extras::selection_limit_of(with_selection(stored)), limit);
    }
}

TEST(Extras, MaxSpeed) {
    // Classic rules ignore the extra levels altogether, so even 255 leaves the top speed at 6.
    for (const std::uint8_t levels : {0, 1, 3, 7, 255}) {
        EXPECT_EQ(Extras::max_speed(with_speed_levels(levels), false), 6) << int(levels);
    }
    const std::pair<std::uint8_t, std::uint8_t> enhanced[] = {
        {0, 8}, {1, 9}, {2, 10}, {3, 11}, {7, 11}, {255, 11},
    };
    for (const auto& [levels, speed] : enhanced) {
        EXPECT_EQ(Extras::max_speed(with_speed_levels(levels), true), speed) << int(levels);
    }
}

TEST(Extras, OnTheWire) {
    const Extras extras{true, false, 12, 3, true};
    EXPECT_EQ(codec::encode(extras), (codec::Buffer{0x01, 0x00, 0x0c, 0x03, 0x01}));
    EXPECT_EQ(codec::decode<Extras>(codec::encode(extras)), extras);
    // The second byte belongs to a bool, for which 2 is refused.
    EXPECT_EQ(codec::decode<Extras>(codec::Buffer{0x01, 0x02, 0x0c, 0x03, 0x01}).error(),
              codec::CodecError::BadBool);
    // The fifth field is missing, and a short input is an error instead of leaving the default in
    // place.
    EXPECT_EQ(codec::decode<Extras>(codec::Buffer{0x01, 0x00, 0x0c, 0x03}).error(),
              codec::CodecError::EndOfInput);
}

TEST(Extras, Describe) {
    EXPECT_TRUE(Extras::describe(Extras{}).empty());

    // The production queue stays off and must not appear in the texts. The speed text shows the
    // capped 3, not the stored 5.
    Extras mixed;
    mixed.rally_points = true;
    mixed.selection_limit = 255;
    mixed.extra_speed_levels = 5;
    mixed.shift_queued_orders = true;
    EXPECT_EQ(Extras::describe(mixed),
              (std::vector<std::string>{"rally points", "unlimited selection",
                                        "3 extra speed level(s)", "shift-queued orders"}));

    Extras all{true, true, 5, 1, true};
    // The stored selection value as written, although 5 means the limit 9.
    EXPECT_EQ(Extras::describe(all),
              (std::vector<std::string>{"rally points", "production queue", "selection of 5",
                                        "1 extra speed level(s)", "shift-queued orders"}));
}

TEST(Extras, EncodesInDeclaredOrder) {
    const Extras e{true, false, 200, 3, true};
    // 200 fits in one byte here because the field is a plain byte, unlike the generator's state,
    // where 300 takes two.
    EXPECT_EQ(codec::encode(e), (codec::Buffer{1, 0, 200, 3, 1}));
    EXPECT_EQ(codec::decode<Extras>(codec::encode(e)), e);
}

TEST(Rules, Defaults) {
    const Rules r;
    EXPECT_EQ(r.extras, Extras{});
    EXPECT_TRUE(r.enhanced);
    EXPECT_FALSE(r.multiplayer);
    EXPECT_FALSE(r.cheats_disabled);
}

}  // namespace
}  // namespace kh::world
