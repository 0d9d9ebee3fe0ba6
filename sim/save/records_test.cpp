// Golden bytes, checks and hash feeds of the stored records other than the order.
#include <gtest/gtest.h>

#include "sim/save/ai.h"
#include "sim/save/extras.h"
#include "sim/save/groups.h"
#include "sim/save/missile.h"
#include "sim/save/player.h"
#include "sim/save/ruins.h"
#include "sim/save/scenario.h"
#include "sim/save/unit.h"

namespace kh::save {
namespace {

using Bytes = Buffer;

template <class T>
Result<T> decoded(const Bytes& bytes) {
    ByteCursor in(bytes);
    auto v = get<T>(in);
    if (v && !in.at_end()) ADD_FAILURE() << "bytes left after the record";
    return v;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(StoredPlayer, GoldenBytes) {
    Players players{};
    Bytes out;
    encode_players(out, players);
    EXPECT_EQ(out.size(), 864u);

    world::Player p;
    p.gold = 5000;
    const Bytes bytes = encoded(p);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 2), (Bytes{0x88, 0x27}));

    p = {};
    p.outcome = world::kLost;
    const Bytes defeated = encoded(p);
    EXPECT_EQ(Bytes(defeated.end() - 2, defeated.end()), (Bytes{1, 1}));
    p.outcome.reset();
    EXPECT_EQ(encoded(p).back(), 0);
    EXPECT_EQ(decoded<world::Player>(encoded(p))->outcome, std::nullopt);

    p.marker = Point{-1, 3};
    const Bytes marked = encoded(p);
    EXPECT_EQ(Bytes(marked.begin() + 4, marked.begin() + 7), (Bytes{1, 1, 6}));
}

// Offsets in the 54-byte smallest record: 4 the marker tag, 5-15 the sub-record, 21 flag 1,
// 22 u16 1, 24 the owner code, 49 and 50 flags 2 and 3, 53 the outcome tag.
TEST(StoredPlayer, Checks) {
    const Bytes zero = encoded(world::Player{});
    ASSERT_EQ(zero.size(), 54u);
    struct Case {
        const char* name;
        std::size_t offset;
        Bytes with;
        std::optional<CodecError> error;
    };
    const Case cases[] = {
        {"marker tag 2", 4, {2}, CodecError::BadOptionTag},
        {"first sub-byte 200", 5, {200}, std::nullopt},
        {"seventh sub-byte 2", 11, {2}, CodecError::BadBool},
        {"flag 1 is 2", 21, {2}, CodecError::BadBool},
        {"flag 2 is 2", 49, {2}, CodecError::BadBool},
        {"flag 3 is 2", 50, {2}, CodecError::BadBool},
        {"outcome tag 2", 53, {2}, CodecError::BadOptionTag},
        {"outcome index 3", 53, {1, 3}, CodecError::BadValue},
        {"outcome index 2", 53, {1, 2}, std::nullopt},
        {"owner code 200", 24, {200}, std::nullopt},
        {"upgrade level 255", 30, {255}, std::nullopt},
        {"u16 with a third byte 4", 22, {0xff, 0xff, 0x04}, CodecError::BadVarint},
        {"u32 with a fifth byte 16", 0, {0xff, 0xff, 0xff, 0xff, 0x10}, CodecError::BadVarint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b(zero.begin(), zero.begin() + static_cast<std::ptrdiff_t>(c.offset));
        b = b + c.with;
        const std::size_t rest = c.offset + 1;
        if (rest < zero.size())
            b.insert(b.end(), zero.begin() + static_cast<std::ptrdiff_t>(rest), zero.end());
        ByteCursor in(b);
        auto p = decode_player(in);
        if (c.error) {
            EXPECT_EQ(p.error(), *c.error);
        } else {
            EXPECT_TRUE(p.has_value());
        }
    }
}

TEST(StoredPlayer, EndInsideTheTwelfthRecordAppliesNone) {
    Bytes out;
    encode_players(out, Players{});
    out.resize(11 * 54 + 20);
    ByteCursor in(out);
    EXPECT_EQ(decode_players(in).error(), CodecError::EndOfInput);
}

TEST(StoredPlayer, ClassicTalliesClear) {
    Players players{};
    players[3].units_killed = 4;
    players[3].buildings_passed = 9;
    players[3].harvested = {1, 2, 3};
    players[3].gold = 77;
    clear_classic_tallies(players);
    EXPECT_EQ(players[3].units_killed, 0u);
    EXPECT_EQ(players[3].buildings_passed, 0u);
    EXPECT_EQ(players[3].harvested, (std::array<std::uint32_t, 3>{}));
    EXPECT_EQ(players[3].gold, 77u);
}

TEST(StoredPlayer, HashFeed) {
    world::Player p;
    p.gold = 1;
    p.marker = Point{2, 3};
    p.outcome = 2;
    Hasher e;
    e.u32(1);
    e.u32(0);
    e.u32(0);
    e.byte(0);
    e.u64(1);
    e.u32(2);
    e.u32(3);
    for (int i = 0; i < 11; ++i) e.byte(0);  // the sub-record, no length
    for (int i = 0; i < 5; ++i) e.u32(0);
    e.byte(0);
    e.u16(0);
    e.u16(0);
    e.byte(0);
    e.u64(3);
    for (int i = 0; i < 3; ++i) e.u32(0);
    e.byte(0);
    e.byte(0);
    e.u64(11);
    for (int i = 0; i < 11; ++i) e.byte(0);
    for (int i = 0; i < 6; ++i) e.u32(0);
    e.u16(0);
    e.byte(0);
    e.byte(0);
    e.byte(0);
    e.u16(0);
    e.u16(0);
    e.u64(1);
    e.u64(2);
    EXPECT_EQ(hash_of(p), e.value());
}

TEST(StoredUnit, FieldForms) {
    world::Unit u;
    u.task_link = Point{-1, 2};
    Bytes with = encoded(u);
    u.task_link.reset();
    Bytes without = encoded(u);
    // The link follows the 18 bytes of fields 1-15 of a default unit.
    ASSERT_EQ(with.size(), without.size() + 3);
    EXPECT_EQ(Bytes(with.begin() + 18, with.begin() + 22), (Bytes{1, 1, 1, 4}));
    EXPECT_EQ(without[18], 0);
}

TEST(StoredUnit, RoundTripDropsTheFrame) {
    world::Unit u;
    u.id = 12;
    u.frame = 9;
    u.path_points = {{1, 2}, {-3, 4}};
    u.next_order = world::Order::move({3, 3}, 4);
    u.resume = world::Resume(std::pair<Point, Point>{{1, 1}, {2, 2}});
    u.rule_state = world::BuildJob{40, {5, 6}};
    auto back = decoded<world::Unit>(encoded(u));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->frame, 0);
    u.frame = 0;
    EXPECT_EQ(*back, u);
}

TEST(StoredUnit, ViewFieldsAreNotHashed) {
    world::Unit u;
    const auto base = hash_of(u);
    u.serial = 7;
    u.flash_timer = 3;
    u.hit_mark = true;
    u.fog_look = world::FogLook{1, 2, 3};
    u.frame = 5;
    EXPECT_EQ(hash_of(u), base);
    u.tile = {1, 0};
    EXPECT_NE(hash_of(u), base);
}

// Each check, at its offset in the record of a default unit.
TEST(StoredUnit, Checks) {
    const Bytes zero = encoded(world::Unit{});
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t byte;
        CodecError error;
    };
    // Offsets: 11 layer, 14 flag 1, 16 second three-way state, 17 flag 2 ... as laid out
    // by the default unit (ids and numbers all single bytes).
    const Case cases[] = {
        {"layer 3", 11, 3, CodecError::BadValue},
        {"building flag 2", 14, 2, CodecError::BadBool},
        {"load kind 3", 16, 3, CodecError::BadValue},
        {"link tag 2", 18, 2, CodecError::BadOptionTag},
        {"order index 32", 22, 32, CodecError::BadValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = zero;
        b[c.offset] = c.byte;
        ByteCursor in(b);
        EXPECT_EQ(decode_unit(in).error(), c.error);
    }
}

TEST(StoredUnit, TruncationEndsInEndOfData) {
    world::Unit u;
    u.id = 300;
    u.path_points = {{1, 2}};
    u.pending_order = world::Order::cast(4, 5, {6, 7});
    u.construction = world::ConstructionJob{1, 2, 3, 4};
    const Bytes full = encoded(u);
    for (std::size_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        ByteCursor in(cut);
        ASSERT_EQ(decode_unit(in).error(), CodecError::EndOfInput) << n;
    }
}

TEST(StoredLists, HostileLengthsReserveNothing) {
    // A path of 100,000 points with a few bytes left reserves nothing and fails at the end.
    EXPECT_EQ(codec::reserve_count(100000, 10, sizeof(Point)), 0u);
    EXPECT_EQ(codec::reserve_count(1000000, 2000000, sizeof(Point)), 0x20000u);
    EXPECT_EQ(codec::reserve_count(1000000, 2000000, sizeof(std::uint32_t)), 262144u);
    EXPECT_EQ(codec::reserve_count(1000000, 2000000, sizeof(world::ThreatBlock)), 15420u);
    const Bytes bytes = {0xa0, 0x8d, 0x06, 1, 2};
    ByteCursor in(bytes);
    EXPECT_EQ(get<std::vector<Point>>(in).error(), CodecError::EndOfInput);
}

TEST(StoredMissile, Slots) {
    Bytes out;
    encode_missile_slot(out, world::Missile{});
    EXPECT_EQ(out, (Bytes{0}));
}

}  // namespace
}  // namespace kh::save
