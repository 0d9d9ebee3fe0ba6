// Golden bytes, checks and hash feeds of the stored records other than the order.
#include <gtest/gtest.h>

#include <algorithm>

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

// Reads a whole record for tests that expect success. Leftover bytes are reported as a test
// failure but the value is still returned; after a decode error they are not looked at, and the
// caller gets the error.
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

// A record's bytes with the byte at `offset` replaced by `with`, and what reading them
// gives: the error, or none for bytes that read.
struct Patch {
    const char* name;
    // Must lie inside the good record, because check_patches steps one past it to find the bytes
    // that are kept.
    std::size_t offset;
    // Takes the place of one byte but may be longer, which shifts the rest: {1, 3} at offset 53 of
    // a player turns the absent tag into a present one followed by index 3.
    Bytes with;
    std::optional<CodecError> error;
};

// Builds new bytes from the good record for each patch, so one case never sees the change of
// another. Bytes left after the record are not reported here, unlike in decoded.
template <class T>
void check_patches(const Bytes& good, std::span<const Patch> patches) {
    for (const auto& c : patches) {
        SCOPED_TRACE(c.name);
        const auto at = good.begin() + static_cast<std::ptrdiff_t>(c.offset);
        const Bytes b = Bytes(good.begin(), at) + c.with + Bytes(at + 1, good.end());
        ByteCursor in(b);
        auto v = get<T>(in);
        if (c.error) {
            EXPECT_EQ(v.error(), *c.error);
        } else {
            EXPECT_TRUE(v.has_value());
        }
    }
}

TEST(StoredPlayer, GoldenBytes) {
    Players players{};
    Bytes out;
    encode_players(out, players);
    // 16 records of 54 bytes with no count in front: 16 * 54 = 864.
    EXPECT_EQ(out.size(), 864u);

    world::Player p;
    p.gold = 5000;
    const Bytes bytes = encoded(p);
    // 5000 is 39 * 128 + 8, so the low seven bits go first as 0x88 with the continuation bit, and
    // 39 follows as 0x27.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 2), (Bytes{0x88, 0x27}));

    p = {};
    p.outcome = world::kLost;
    const Bytes defeated = encoded(p);
    // The outcome is the last field: tag 1 for present, then the index of kLost, which is 1.
    EXPECT_EQ(Bytes(defeated.end() - 2, defeated.end()), (Bytes{1, 1}));
    // Absence takes the single byte 0 with no index, and must come back as nullopt, not as outcome
    // 0.
    p.outcome.reset();
    EXPECT_EQ(encoded(p).back(), 0);
    EXPECT_EQ(decoded<world::Player>(encoded(p))->outcome, std::nullopt);

    p.marker = Point{-1, 3};
    const Bytes marked = encoded(p);
    // Gold, lumber, oil and the race take one byte each here, so the marker starts at offset 4.
    // Its coordinates are zigzag varints: -1 becomes 1 and 3 becomes 6.
    EXPECT_EQ(Bytes(marked.begin() + 4, marked.begin() + 7), (Bytes{1, 1, 6}));
}

// Offsets in the 54-byte smallest record: 4 the marker tag, 5-15 the sub-record, 21 flag 1,
// 22 u16 1, 24 the owner code, 49 and 50 flags 2 and 3, 53 the outcome tag.
TEST(StoredPlayer, Checks) {
    // The offsets hold because each number here fits in one byte. The size is asserted first,
    // since a changed layout would make the patches hit other fields.
    const Bytes zero = encoded(world::Player{});
    ASSERT_EQ(zero.size(), 54u);
    // A u16 has 14 bits in its first two varint bytes and room for two more, so a third byte of 4
    // would set bit 16. In the same way a fifth byte of 16 would set bit 32 of a u32.
    const Patch cases[] = {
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
    check_patches<world::Player>(zero, cases);
}

TEST(StoredPlayer, EndInsideTheTwelfthRecordAppliesNone) {
    Bytes out;
    encode_players(out, Players{});
    // Eleven whole records and 20 of the 54 bytes of the next. The eleven that did read are not
    // handed out; the caller gets the error alone.
    out.resize(11 * 54 + 20);
    ByteCursor in(out);
    EXPECT_EQ(decode_players(in).error(), CodecError::EndOfInput);
}

TEST(StoredPlayer, ClassicTalliesClear) {
    Players players{};
    // Slot 3 shows that the loop goes past the first player, and the gold shows that a field
    // outside the tallies is left alone.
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

// Spells out the feed by hand, so that a change of field order or width fails here. Unlike the
// stored bytes, the hash takes numbers at fixed width and without zigzag, and option tags as
// 64-bit numbers.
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
    // The count of the harvested array. The stored record has no such byte, but the hash takes one
    // here and another before the eleven upgrade levels.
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
    // Tag 1, kind 1 for the point form of the link, then -1 and 2 in zigzag as 1 and 4. The absent
    // link is the tag alone, hence the three bytes of difference.
    EXPECT_EQ(Bytes(with.begin() + 18, with.begin() + 22), (Bytes{1, 1, 1, 4}));
    EXPECT_EQ(without[18], 0);
    // An empty path is the one byte 0, after the stand order and the animation fields.
    EXPECT_EQ(without[29], 0);
    // The link is already reset, so the path count still sits at offset 29; one point turns it
    // from 0 to 1.
    u.path_points = {{1, 1}};
    EXPECT_EQ(encoded(u)[29], 1);
    // Six empty passenger slots are six bytes 0.
    EXPECT_EQ(Bytes(without.begin() + 41, without.begin() + 47), Bytes(6, 0));
    world::Unit carrier;
    carrier.passengers[5] = 9;
    const Bytes carried = encoded(carrier);
    // Five absent slots, then tag 1 and the value 9. A used slot takes one byte more, so the
    // window is seven bytes long.
    EXPECT_EQ(Bytes(carried.begin() + 41, carried.begin() + 48), (Bytes{0, 0, 0, 0, 0, 1, 9}));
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
    // The frame is not stored and comes back as its default, so it is zeroed in the source too;
    // otherwise the comparison of the whole units would fail on it.
    u.frame = 0;
    EXPECT_EQ(*back, u);
}

TEST(StoredUnit, ViewFieldsAreNotHashed) {
    world::Unit u;
    const auto base = hash_of(u);
    // These five fields are changed together and checked once against the hash of the untouched
    // unit. The tile change afterwards proves that the hash does react to a unit's state.
    u.serial = 7;
    u.flash_timer = 3;
    u.hit_mark = true;
    u.fog_look = world::FogLook{1, 2, 3};
    u.frame = 5;
    EXPECT_EQ(hash_of(u), base);
    u.tile = {1, 0};
    EXPECT_NE(hash_of(u), base);
}

// Each check, at its offset in the record of a default unit (ids and numbers all single
// bytes): 11 the layer, 14 flag 1, 16 the load kind, 18 the link tag, 22 the order, 41-46
// the passenger slots, 53 the dying flag.
TEST(StoredUnit, Checks) {
    // Order kinds run from 0 to 31, so 32 is refused. The link kind is reached only behind a
    // present tag, hence the two-byte patch {1, 2}.
    const Patch cases[] = {
        {"layer 3", 11, {3}, CodecError::BadValue},
        {"building flag 2", 14, {2}, CodecError::BadBool},
        {"load kind 3", 16, {3}, CodecError::BadValue},
        {"link tag 2", 18, {2}, CodecError::BadOptionTag},
        {"link kind 2", 18, {1, 2}, CodecError::BadValue},
        {"order index 32", 22, {32}, CodecError::BadValue},
        {"passenger tag 2", 41, {2}, CodecError::BadOptionTag},
        {"dying flag 2", 53, {2}, CodecError::BadBool},
        {"hit points with a third byte 4", 10, {0xff, 0xff, 0x04}, CodecError::BadVarint},
    };
    check_patches<world::Unit>(encoded(world::Unit{}), cases);
}

TEST(StoredUnit, TruncationEndsInEndOfData) {
    world::Unit u;
    // An id of 300 takes two bytes, and a list and two optional jobs are filled, so the cuts also
    // fall inside a number, a list and the content of an option.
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
    // When the remaining bytes could hold the count, the reservation is still capped at 1 MiB of
    // elements, rounded down: 1048576 / 8 is 0x20000 points, and 1048576 / 4 is 262144 numbers.
    EXPECT_EQ(codec::reserve_count(1000000, 2000000, sizeof(Point)), 0x20000u);
    EXPECT_EQ(codec::reserve_count(1000000, 2000000, sizeof(std::uint32_t)), 262144u);
    EXPECT_EQ(codec::reserve_count(1000000, 2000000, sizeof(world::ThreatBlock)), 15420u);
    // The first three bytes are 32 + 13 * 128 + 6 * 16384 = 100,000. The two after them make one
    // point, and reading the second point meets the end.
    const Bytes bytes = {0xa0, 0x8d, 0x06, 1, 2};
    ByteCursor in(bytes);
    EXPECT_EQ(get<std::vector<Point>>(in).error(), CodecError::EndOfInput);
}

// For tests that expect a failure. Bytes that read give a value-initialized CodecError, and
// leftover bytes are not reported.
template <class T>
CodecError error_of(const Bytes& bytes) {
    ByteCursor in(bytes);
    auto v = get<T>(in);
    return v ? CodecError{} : v.error();
}

TEST(StoredMissile, Slots) {
    Bytes out;
    // A default missile is a free slot and is stored as its absent tag, with none of its fields.
    encode_missile_slot(out, world::Missile{});
    EXPECT_EQ(out, (Bytes{0}));

    world::Missile m;
    m.state = world::MissileState::AtUnit;
    // Zigzag turns -3 into 5 and -64 into 127, the largest number that fits in one varint byte.
    m.position = {-3, -64};
    m.motion = world::Effect{};
    m.aux = 300;
    out.clear();
    encode_missile_slot(out, m);
    // Tag, graphic, target, two absent options, three points, two counters, damage, two
    // flags, the motion kind alone, aux and the aimed-at-unit state.
    EXPECT_EQ(out, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0x7f, 0, 0, 0, 0, 0, 2, 0xac, 0x02, 1}));
    ByteCursor in(out);
    EXPECT_EQ(*decode_missile_slot(in), m);
}

// Offsets in a used slot: 0 the slot tag, 3 and 4 the option tags, 14 and 15 the flags,
// 16 the motion kind, 18 the state.
TEST(StoredMissile, Checks) {
    world::Missile m;
    m.state = world::MissileState::AtPoint;
    // Pulse stores nothing beyond its kind and aux is 0, so the motion takes the one byte at 16
    // and the state lands at 18.
    m.motion = world::Pulse{};
    Bytes good;
    encode_missile_slot(good, m);
    // The source key is a u16, which needs at most three varint bytes, so one that runs to a
    // fourth is refused. A used slot stores its state as 0 for AtPoint or 1 for AtUnit, so 2 is
    // refused as well.
    const Patch cases[] = {
        {"slot tag 2", 0, {2}, CodecError::BadOptionTag},
        {"source tag 2", 3, {2}, CodecError::BadOptionTag},
        {"shooter tag 2", 4, {2}, CodecError::BadOptionTag},
        {"first flag 2", 14, {2}, CodecError::BadBool},
        {"second flag 2", 15, {2}, CodecError::BadBool},
        {"motion kind 10", 16, {10}, CodecError::BadValue},
        {"state 2", 18, {2}, CodecError::BadValue},
        {"source key of four bytes", 3, {1, 0x80, 0x80, 0x80, 0x01}, CodecError::BadVarint},
    };
    check_patches<std::optional<world::Missile>>(good, cases);
}

TEST(StoredMissile, EveryMotionKeepsItsFields) {
    world::MissileLine line{1, -1, 7, 3, -2, 5, true};
    world::Missile m;
    m.state = world::MissileState::AtPoint;
    // ChainShard holds a line and a point next to plain numbers, so this covers nested records and
    // negative coordinates.
    m.motion = world::ChainShard{2, 9, line, 44, {-5, 6}};
    Bytes out;
    encode_missile_slot(out, m);
    ByteCursor in(out);
    EXPECT_EQ(*decode_missile_slot(in), m);

    // The line is stored as its steps, the x-major flag, then its counters.
    m.motion = world::Projectile{-1, line};
    // Kind 0, the steps 1 and -1 as 2 and 1, the flag, then 7, 3, -2 and 5 as 14, 6, 3 and 10. The
    // -1 given first in the projectile is stored last, as 1. Aux and the state follow with one
    // byte each.
    const Bytes payload = {0, 2, 1, 1, 14, 6, 3, 10, 1};
    out.clear();
    encode_missile_slot(out, m);
    EXPECT_EQ(Bytes(out.end() - 11, out.end() - 2), payload);
}

// The impact record's byte and the flag bytes of the motions are raw bytes: a stored 2
// or 255 restores as that value and is written back unchanged.
TEST(StoredMissile, FlagBytesKeepEveryValue) {
    struct Case {
        const char* name;
        world::MissileMotion (*motion)(std::uint8_t flag);
    };
    static constexpr auto line_of = [](std::uint8_t x_major) {
        return world::MissileLine{1, -1, 7, 3, -2, 5, x_major};
    };
    const Case cases[] = {
        {"impact byte of a projectile",
         [](std::uint8_t f) -> world::MissileMotion {
             return world::Projectile{-1, line_of(f)};
         }},
        {"impact byte of a wanderer",
         [](std::uint8_t f) -> world::MissileMotion {
             return world::Wanderer{3, {1, 2}, line_of(f)};
         }},
        {"second byte of a bursting projectile",
         [](std::uint8_t f) -> world::MissileMotion {
             return world::BurstingProjectile{4, f, line_of(0)};
         }},
        {"second byte of a bursting bolt",
         [](std::uint8_t f) -> world::MissileMotion {
             return world::BurstingBolt{4, f, line_of(0)};
         }},
        {"byte of a ring launcher",
         [](std::uint8_t f) -> world::MissileMotion {
             return world::RingLauncher{f, line_of(0)};
         }},
    };
    auto encoded_with = [](world::MissileMotion motion) {
        world::Missile m;
        m.state = world::MissileState::AtPoint;
        m.motion = motion;
        Bytes out;
        encode_missile_slot(out, m);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag's offset is found, not written down: the same motion is encoded with 0 and with
        // 1, and the first byte that differs is the flag. The sizes are asserted equal before
        // std::mismatch, which reads the second range as far as the first one goes.
        const Bytes clear = encoded_with(c.motion(0));
        const Bytes set = encoded_with(c.motion(1));
        ASSERT_EQ(clear.size(), set.size());
        const auto at = static_cast<std::size_t>(
            std::mismatch(clear.begin(), clear.end(), set.begin()).first - clear.begin());
        ASSERT_LT(at, set.size()) << "the flag is one byte of the record";
        // A bool could not keep either value, and as a varint 255 would take two bytes. Writing
        // the restored missile again must give the patched bytes exactly.
        for (const std::uint8_t value : {std::uint8_t{2}, std::uint8_t{255}}) {
            Bytes stored = set;
            stored[at] = value;
            ByteCursor in(stored);
            const auto restored = decode_missile_slot(in);
            ASSERT_TRUE(restored) << int{value};
            EXPECT_EQ(restored->motion, c.motion(value));
            Bytes again;
            encode_missile_slot(again, *restored);
            EXPECT_EQ(again, stored) << int{value};
        }
    }
}

TEST(StoredMissile, HashFeed) {
    world::Missile m;
    m.state = world::MissileState::AtUnit;
    m.source_key = 3;
    m.motion = world::Orbiter{1, 2, 3};
    // The slot tag, option tags, motion kind and state are fed as 64-bit numbers, while plain
    // fields keep their own width.
    Hasher e;
    e.u64(1);
    e.byte(0);
    e.u32(0);
    e.u64(1);
    e.u16(3);
    e.u64(0);
    for (int i = 0; i < 6; ++i) e.u32(0);
    e.u16(0);
    e.u16(0);
    e.byte(0);
    e.byte(0);
    e.byte(0);
    // Kind 6, then the three fields of the orbiter in 8, 16 and 32 bits.
    e.u64(6);
    e.byte(1);
    e.u16(2);
    e.u32(3);
    e.u16(0);  // aux
    e.u64(1);  // aimed at a unit
    Hasher h;
    feed_missile_slot(h, m);
    EXPECT_EQ(h.value(), e.value());

    // A free slot feeds its absent tag alone, so the fields of the default missile stay out of the
    // hash.
    Hasher free_slot;
    feed_missile_slot(free_slot, world::Missile{});
    Hasher zero;
    zero.u64(0);
    EXPECT_EQ(free_slot.value(), zero.value());
}

TEST(StoredScenario, Forms) {
    using victory::Objective;
    ScenarioState s;
    s.victory_countdown = 1;
    s.mode = GenericRule{7, std::nullopt};
    // Countdown 1, tag 1 and kind 0 for the mode, its 7 and an absent option, then three zeros:
    // another absent option, the game-over byte and the absent objective area.
    EXPECT_EQ(encoded(s), (Bytes{1, 1, 0, 7, 0, 0, 0, 0}));
    // Mode kinds end at 3, so 4 is refused. Kind 3 carries an index of its own, and there 2 is out
    // of range.
    EXPECT_EQ(error_of<ScenarioState>({1, 1, 4}), CodecError::BadValue);
    EXPECT_EQ(error_of<ScenarioState>({1, 1, 3, 2}), CodecError::BadValue);
    EXPECT_EQ(error_of<ScenarioState>({1, 2}), CodecError::BadOptionTag);
    // The mode and the option after it are absent and the game-over byte is 0, so the fifth byte
    // is the tag of the area and the overflowing u16 is its value.
    EXPECT_EQ(error_of<ScenarioState>({1, 0, 0, 0, 1, 0xff, 0xff, 0x04}), CodecError::BadVarint);

    // Every objective kind maps to its mode and back.
    const Objective objectives[] = {
        {Objective::None, 0, 0},
        {Objective::Defeat, 0, 1},
        {Objective::CountingDefeat, 4097, 0},
        {Objective::Mission, 3, 20},
        {Objective::Melee, 0, 0},
        {Objective::Decided, 1, 0},
    };
    for (const auto& o : objectives) {
        SCOPED_TRACE(o.kind);
        // Both functions must agree on which numbers a kind uses: one that mode_of dropped would
        // show up here as an inequality.
        EXPECT_EQ(objective_of(mode_of(o)), o);
    }
    Bytes kept;
    encode_kept_mode(kept, mode_of({Objective::Decided, 1, 0}));
    EXPECT_EQ(kept, (Bytes{1, 3, 1}));
}

TEST(StoredScenario, HashFeed) {
    ScenarioState s;
    s.victory_countdown = 2;
    s.mode = MissionRule{4, 9};
    s.game_over = 1;
    s.objective_area = 5;
    Hasher e;
    e.u32(2);
    // The tag of a present mode, then the kind of MissionRule, which is also 1. Its 4 and 9 follow
    // in 8 and 32 bits.
    e.u64(1);
    e.u64(1);
    e.byte(4);
    e.u32(9);
    e.u64(0);
    e.byte(1);
    e.u64(1);
    e.u16(5);
    Hasher h;
    feed_scenario_state(h, s);
    EXPECT_EQ(h.value(), e.value());
}

TEST(StoredExtras, Forms) {
    ExtrasAndQueues s;
    Bytes out;
    encode_extras_and_queues(out, s);
    // Five bytes of extras, then the empty counts of the rally points and of the two lists after
    // them.
    EXPECT_EQ(out, Bytes(8, 0));

    s.selections[2] = {5, 6};
    s.rally_points[9] = world::RallyPoint{std::nullopt, -1, 2};
    s.rally_points[4] = world::RallyPoint{7, 1, 1};
    out.clear();
    encode_extras_and_queues(out, s);
    // After the extras comes the count 2, with key 4 before key 9 although 9 was set first. Key 4
    // has tag 1 and the 7; key 9 has tag 0, then -1 and 2 as 1 and 4. The selection leaves no
    // byte.
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 2, 4, 1, 7, 2, 2, 9, 0, 1, 4, 0, 0}));
    ByteCursor in(out);
    auto back = decode_extras_and_queues(in);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->selections[2].empty());
    EXPECT_EQ(back->rally_points, s.rally_points);

    // Keys out of order and repeated: sorted, the last wins.
    const Bytes unordered = {0, 0, 0, 0, 0, 3, 9, 0, 0, 0, 4, 0, 2, 2, 9, 0, 6, 6, 0, 0};
    ByteCursor u(unordered);
    auto sorted = decode_extras_and_queues(u);
    ASSERT_TRUE(sorted.has_value());
    ASSERT_EQ(sorted->rally_points.size(), 2u);
    // The first entry for key 9 holds 0 and the later one 6, which is 3 in zigzag.
    EXPECT_EQ(sorted->rally_points.at(9).x, 3);

    EXPECT_EQ(error_of<ExtrasAndQueues>({2}), CodecError::BadBool);
    // The third and fourth extras are plain bytes that take 255, so the error comes from the
    // fifth.
    EXPECT_EQ(error_of<ExtrasAndQueues>({0, 0, 255, 255, 3}), CodecError::BadBool);
    EXPECT_EQ(error_of<ExtrasAndQueues>({0, 0, 0, 0, 0, 1, 1, 2}), CodecError::BadOptionTag);
    EXPECT_EQ(error_of<ExtrasAndQueues>({0, 0, 0, 0, 0, 0, 1, 1, 1, 4}), CodecError::BadValue);
    EXPECT_EQ(error_of<ExtrasAndQueues>({0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 32}), CodecError::BadValue);
}

TEST(StoredExtras, HashFeedOrder) {
    ExtrasAndQueues s;
    s.extras.selection_limit = 3;
    s.selections[0] = {8};
    EXPECT_TRUE(any_extra_on(s.extras));
    EXPECT_FALSE(any_extra_on(world::Extras{}));
    Hasher e;
    e.byte(0);
    e.byte(0);
    e.byte(3);
    e.byte(0);
    e.byte(0);
    e.u64(0);
    e.u64(0);
    // The selections are hashed although they are not stored: the count 16, then a length and the
    // ids of each.
    e.u64(16);
    e.u64(1);
    e.u32(8);
    for (int i = 1; i < 16; ++i) e.u64(0);
    e.u64(0);
    Hasher h;
    feed_extras_and_queues(h, s);
    EXPECT_EQ(h.value(), e.value());
}

TEST(StoredAi, Blocks) {
    world::AiState zero;
    const Bytes bytes = encoded(zero);
    // 4 bytes up to the parameters, 256 parameters, 6 bytes, the count 128 in two bytes, 128
    // elements and 2 last bytes: 398.
    ASSERT_EQ(bytes.size(), 398u);
    const Bytes head = {0, 0, 0x80, 0x02};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), head);
    EXPECT_EQ(Bytes(bytes.begin() + 260, bytes.begin() + 268),
              (Bytes{0, 0, 0, 0, 0, 0, 0x80, 0x01}));

    world::AiState start;
    start.params[34] = 255;
    // Parameters are raw bytes, so 255 still takes one byte and the size does not move.
    EXPECT_EQ(encoded(start)[4 + 34], 0xff);
    EXPECT_EQ(encoded(start).size(), 398u);

    world::AiState bit127;
    // Eighteen varint bytes cover bits 0 to 125, so bit 127 is bit 1 of the nineteenth, which
    // gives the final 0x02. The field grows from one byte to 19.
    bit127.wanted.hi = std::uint64_t{1} << 63;
    const Bytes wanted = encoded(bit127);
    ASSERT_EQ(wanted.size(), 397u + 19u);
    EXPECT_EQ(wanted.back(), 0x02);

    // 0xff 0x01 is the count 255. The block has a fixed length of 256, so another count is refused
    // even when the bytes for it are there.
    Bytes short_registers = {0, 0, 0xff, 0x01};
    short_registers.resize(short_registers.size() + 255, 0);
    EXPECT_EQ(error_of<world::AiState>(short_registers), CodecError::BadValue);
    EXPECT_EQ(error_of<world::AiState>({0, 2}), CodecError::BadOptionTag);
    EXPECT_EQ(error_of<world::AiState>({0, 0, 0x80, 0x02, 1}), CodecError::EndOfInput);

    Bytes bad_counts(bytes.begin(), bytes.begin() + 266);
    // A count of 127 where 128 must stand. BadValue with nothing behind it shows that the count is
    // checked before an element is read.
    bad_counts.push_back(127);
    EXPECT_EQ(error_of<world::AiState>(bad_counts), CodecError::BadValue);
}

TEST(StoredAi, U128Varints) {
    const world::U128 values[] = {{0, 0}, {127, 0}, {128, 0}, {~0ull, 0}, {0, 1}, {~0ull, ~0ull}};
    for (const auto& v : values) {
        Bytes out;
        write_u128(out, v);
        ByteCursor in(out);
        EXPECT_EQ(read_u128(in).value(), v);
    }
    // Eighteen bytes carry 126 bits, so the nineteenth has room for two: 0x03 gives the maximum,
    // and 0x04 would set bit 128.
    Bytes all(18, 0xff);
    all.push_back(0x03);
    ByteCursor max_in(all);
    EXPECT_EQ(read_u128(max_in).value(), (world::U128{~0ull, ~0ull}));
    all.back() = 0x04;
    ByteCursor over(all);
    EXPECT_EQ(read_u128(over).error(), CodecError::BadVarint);
}

TEST(StoredAi, Counters) {
    Bytes kinds;
    encode_ai_kind_counts(kinds, AiKindCounts{});
    EXPECT_EQ(kinds, Bytes(88, 0));
    Bytes classes;
    encode_ai_class_counts(classes, AiClassCounts{});
    EXPECT_EQ(classes, Bytes(24, 0));
    ByteCursor in(kinds);
    EXPECT_TRUE(decode_ai_kind_counts(in).has_value());
    // Neither table stores a count, so a missing last byte is noticed only by running out of
    // input: 23 of the 24 bytes are given.
    ByteCursor short_in(std::span<const std::uint8_t>(classes.data(), 23));
    EXPECT_EQ(decode_ai_class_counts(short_in).error(), CodecError::EndOfInput);
}

TEST(StoredGroups, Forms) {
    world::GroupBlock empty;
    // Nine absent slot tags and eighteen empty group lengths.
    EXPECT_EQ(encoded(empty), Bytes(27, 0));

    world::GroupBlock big;
    big.control_groups[0].assign(300, 1);
    const Bytes bytes = encoded(big);
    EXPECT_EQ(Bytes(bytes.begin() + 9, bytes.begin() + 11), (Bytes{0xac, 0x02}));

    world::GroupBlock flagged;
    flagged.slots[0] = 4;
    // The hidden flag is not stored and comes back false, while the slot beside it survives.
    flagged.hidden[0] = true;
    auto back = decoded<world::GroupBlock>(encoded(flagged));
    ASSERT_TRUE(back.has_value());
    EXPECT_FALSE(back->hidden[0]);
    EXPECT_EQ(back->slots[0], 4);

    EXPECT_EQ(error_of<world::GroupBlock>({2}), CodecError::BadOptionTag);
    EXPECT_EQ(error_of<world::GroupBlock>({1, 0xff, 0xff, 0x04}), CodecError::BadVarint);
    Bytes hostile(9, 0);
    hostile.insert(hostile.end(), {0xc0, 0x84, 0x3d, 1, 2});  // 1,000,000 ids
    EXPECT_EQ(error_of<world::GroupBlock>(hostile), CodecError::EndOfInput);

    Bytes sixteen;
    encode_groups(sixteen, Groups{});
    EXPECT_EQ(sixteen.size(), 16u * 27u);
}

TEST(StoredGroups, HashFeedResolvesSlotKeys) {
    world::UnitTable units;
    // Key and id differ so that the feed shows which of them goes in: slot key 6 must be hashed as
    // id 40.
    world::Unit u;
    u.id = 40;
    u.key = 6;
    std::vector<std::uint32_t> dropped;
    units.insert(u, dropped);

    Groups alive{};
    alive[0].slots[0] = 6;
    Groups dead{};
    dead[0].slots[0] = 7;  // no unit holds key 7
    Groups none{};

    Hasher h_alive, h_dead, h_none;
    feed_groups(h_alive, alive, units);
    feed_groups(h_dead, dead, units);
    feed_groups(h_none, none, units);
    // A slot whose key finds no unit hashes like an empty slot, so a stale key makes no difference
    // between two states.
    EXPECT_EQ(h_dead.value(), h_none.value());
    EXPECT_NE(h_alive.value(), h_none.value());

    Hasher e;
    e.u64(16);
    for (int p = 0; p < 16; ++p) {
        e.u64(9);
        for (int s = 0; s < 9; ++s) {
            e.u64(p == 0 && s == 0 ? 1 : 0);
            if (p == 0 && s == 0) e.u32(40);
        }
        e.u64(18);
        for (int g = 0; g < 18; ++g) e.u64(0);
    }
    EXPECT_EQ(h_alive.value(), e.value());
}

TEST(StoredAttackMap, Forms) {
    world::AttackAiState empty;
    empty.countdown = 0;
    // 3 bytes for the countdown, the row width and the empty grid, 32 for eight boxes of four, 8
    // single bytes and 24 for eight launched triples: 67.
    EXPECT_EQ(encoded(empty), Bytes(67, 0));

    world::ThreatBlock cell;
    cell.land[0] = -1;
    cell.land[1] = 1;
    cell.sea[0] = -32768;
    const Bytes bytes = encoded(cell);
    // With small values a block is its kind, the owner tag and 2 * 16 one-byte numbers, 34 in all.
    // -32768 becomes 65535 in zigzag and takes three bytes, two more than a 0.
    EXPECT_EQ(bytes.size(), 34u + 2u);
    EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.begin() + 4), (Bytes{0x01, 0x02}));
    EXPECT_EQ(Bytes(bytes.begin() + 18, bytes.begin() + 21), (Bytes{0xff, 0xff, 0x03}));

    EXPECT_EQ(error_of<world::ThreatBlock>({3}), CodecError::BadValue);
    EXPECT_EQ(error_of<world::ThreatBlock>({0, 2}), CodecError::BadOptionTag);
    EXPECT_EQ(error_of<world::ThreatBlock>({0, 0, 0xff, 0xff, 0x04}), CodecError::BadVarint);
    // The grid count reads as 1,048,575 with one byte behind it, so the first block already runs
    // out of input.
    EXPECT_EQ(error_of<world::AttackAiState>({0, 0, 0xff, 0xff, 0x3f, 0}), CodecError::EndOfInput);
}

TEST(StoredAttackMap, HashFeed) {
    world::AttackAiState s;
    s.countdown = 1;
    s.blocks_per_row = 2;
    s.grid.resize(1);
    s.boxes[0] = {1, 2, 3, 4};
    s.launched[7] = {5, 6, 7};
    Hasher e;
    e.u32(1);
    e.u64(2);
    e.u64(1);
    e.u64(0);  // kind
    e.u64(0);  // no owner
    e.u64(16);
    for (int i = 0; i < 16; ++i) e.u16(0);
    e.u64(16);
    for (int i = 0; i < 16; ++i) e.u16(0);
    // The boxes feed one count of 8 and then 32 bare bytes, while each launched triple below
    // carries its own count of 3.
    e.u64(8);
    for (int i = 0; i < 32; ++i) e.byte(i < 4 ? static_cast<std::uint8_t>(i + 1) : 0);
    e.u64(8);
    for (int i = 0; i < 8; ++i) e.byte(0);
    e.u64(8);
    for (int p = 0; p < 8; ++p) {
        e.u64(3);
        for (std::uint32_t v : s.launched[p]) e.u32(v);
    }
    Hasher h;
    feed_attack_map(h, s);
    EXPECT_EQ(h.value(), e.value());
}

TEST(StoredRuins, Forms) {
    Ruins ruins{};
    Bytes out;
    encode_ruins(out, ruins);
    EXPECT_EQ(out, Bytes(25, 0));

    ruins[0] = world::RememberedRuin{};
    out.clear();
    encode_ruins(out, ruins);
    // The filled slot takes ten bytes with its tag; the other 24 stay at one byte each.
    EXPECT_EQ(out.size(), 24u + 10u);

    ruins[0]->tile = {-1, 64};
    const Bytes placed = encoded(ruins);
    // -1 becomes 1, and 64 becomes 128, the first number that needs two varint bytes.
    EXPECT_EQ(Bytes(placed.begin() + 3, placed.begin() + 6), (Bytes{0x01, 0x80, 0x01}));

    Bytes bad(25, 0);
    bad[4] = 2;
    ByteCursor in(bad);
    EXPECT_EQ(decode_ruins(in).error(), CodecError::BadOptionTag);
}

}  // namespace
}  // namespace kh::save
