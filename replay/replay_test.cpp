/*
 * Checks the replay file format, its error texts and the in-memory recording methods. File tests
 * encode a record with Replay::to_bytes and read it back with Replay::from_bytes, or give the
 * reader bytes assembled here, so that a mistake shared by writer and reader still shows. Damage
 * cases alter a good file or frame a bad payload, which pins the order of the reader's tests. The
 * later tests record into a new Replay and look the results up again.
 */
#include "replay/replay.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/fnv.h"

namespace kh::replay {
namespace {

using Bytes = codec::Buffer;
using world::InnerCommand;

// A record with every field set away from its default.
Replay full_record() {
    setup::CustomGame custom;
    custom.race = 1;
    custom.opponents = 3;
    custom.resources = setup::Resources::High;
    custom.terrain = setup::FixedTerrain{setup::Era::Swamp};
    custom.one_worker = true;
    custom.fixed_starts = true;
    custom.fog = false;

    Replay r;
    r.version = "keelhaven-sim 0.0.9";
    r.map = "Garden of War.pud";
    r.map_hash = 0x0123456789abcdefull;
    r.seed = 0xdeadbeef;
    r.spec = setup::GameSpec{custom, false};
    r.setup = setup::StartSetup{{{0, 1}, {3, 0}}, 3, {5, 6}, true};
    r.enhanced = false;
    r.multiplayer = true;
    r.cheats_disabled = true;
    r.extras = world::Extras{true, true, 40, 2, true};
    r.cheat_flags = 0x000c0001;
    r.local_player = 3;
    r.data = identity::DataIdentity{0x1111, 0x2222, {{"bigmaps", "1.2"}, {"fast", ""}}};
    // Cycle 70000 and coordinate 300 need more than one byte, 65535 fills 16 bits, and -3 checks
    // that the sign survives. The cycles must ascend, because the reader rejects a group whose
    // cycle goes back.
    r.groups = {
        {4, {Command::Move{0, {5, 300}, {10, -3}}, Command::Select{3, {1, 65535}}}},
        {70000, {Command::Queued{3, InnerCommand(Command::Stop{3, {7}})}}},
    };
    r.hashes = {{100, 0xffffffffffffffffull}, {200, 1}};
    r.cycles = 70001;
    r.notes = {"the fog of war was switched in Preferences", "ünïcode"};
    return r;
}

// The file frame around a payload, built here byte by byte rather than by the writer.
Bytes frame(std::uint16_t version, const Bytes& payload) {
    // The frame adds 26 bytes: marker 8, version 2 and length 8 in front, checksum 8 behind.
    // Integers go low byte first, so version 7 is written as 07 00.
    Bytes file = {'K', 'H', 'R', 'E', 'P', 'L', 'A', 'Y'};
    file.push_back(static_cast<std::uint8_t>(version));
    file.push_back(static_cast<std::uint8_t>(version >> 8));
    for (int i = 0; i < 8; ++i)
        file.push_back(static_cast<std::uint8_t>(payload.size() >> (8 * i)));
    file.insert(file.end(), payload.begin(), payload.end());
    // The sum is taken before its own bytes are appended, and covers the marker, version and
    // length as well as the payload.
    const std::uint64_t sum = fnv::fnv1a64(file);
    for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
    return file;
}

Bytes payload_of(const Replay& r) {
    Bytes out;
    Replay::encode_payload(r, out);
    return out;
}

TEST(ReplayFile, EveryFieldRoundTripsInVersion7) {
    const Replay r = full_record();
    const Bytes file = Replay::to_bytes(r);
    // Comparing with the independently built frame fixes the layout on disk. A round trip alone
    // would still pass if writer and reader changed together.
    EXPECT_EQ(file, frame(7, payload_of(r)));
    const auto back = Replay::from_bytes(file);
    ASSERT_TRUE(back.has_value()) << message(back.error());
    EXPECT_EQ(*back, r);

    const auto empty = Replay::from_bytes(Replay::to_bytes(Replay{}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, Replay{});
}

TEST(ReplayFile, ACachedRewriteGivesTheSameBytes) {
    Replay r = full_record();
    r.groups.clear();
    PayloadCache cache;
    const std::vector<Command> one = {Command::Pause{1}};
    for (std::uint32_t cycle = 0; cycle < 50; ++cycle) {
        r.record_commands(cycle / 3, one);  // three calls per cycle grow the last group
        if (cycle % 7 == 0) r.record_hash(cycle, cycle);
        // The cached writer must match a full encoding after each step, also while the last group
        // grows: cycles 0, 1 and 2 all record into group 0.
        ASSERT_EQ(Replay::to_bytes(r, cache), Replay::to_bytes(r)) << cycle;
    }
    // The last group can still grow, so it stays out of the cached count. Cycles 0 to 49 divided
    // by 3 give groups 0 to 16, 17 in total, and the count ends at 16.
    EXPECT_EQ(cache.count, r.groups.size() - 1);
}

TEST(ReplayFile, ReadsAHandBuiltVersion6File) {
    // The fields of a version 6 payload, written one by one: no data identity.
    Bytes p;
    codec::write_string(p, "keelhaven-sim 0.1.0");
    codec::write_string(p, "m.pud");
    // This integer is stored seven bits at a time, lowest first, with the top bit set on each byte
    // but the last: 0x2c + 2 * 128 = 300.
    p.insert(p.end(), {0xac, 0x02});                          // map hash 300
    p.push_back(0x07);                                        // seed
    p.insert(p.end(), {0x00, 0x05, 0x01});                    // campaign entry 5, Enhanced
    p.insert(p.end(), {0x01, 0x01, 0x02, 0x00, 0x01});        // seats: (2, human), local 1
    p.insert(p.end(), {0x00, 0x00});                          // no computers, not explicit
    p.insert(p.end(), {0x01, 0x00, 0x00});                    // enhanced, single player, cheats on
    p.insert(p.end(), {0x01, 0x00, 0x0c, 0x03, 0x00});        // extras
    // The same coding: two bytes of zero bits, then 4 << 14 = 65536.
    p.insert(p.end(), {0x80, 0x80, 0x04});                    // cheat flags 0x10000
    p.push_back(0x02);                                        // local player
    p.insert(p.end(), {0x01, 0x09, 0x01, 0x01, 0x02, 0x00});  // cycle 9: Stop by 2 of nothing
    p.insert(p.end(), {0x01, 0x64, 0x2a});                    // hash 42 at cycle 100
    p.insert(p.end(), {0x0a, 0x01, 0x01, 'n'});               // 10 cycles, note "n"

    Replay want;
    want.version = "keelhaven-sim 0.1.0";
    want.map = "m.pud";
    want.map_hash = 300;
    want.seed = 7;
    want.spec = setup::GameSpec{setup::Campaign{5}, true};
    want.setup = setup::StartSetup{{{2, 0}}, 1, {}, false};
    want.extras = world::Extras{true, false, 12, 3, false};
    want.cheat_flags = 0x10000;
    want.local_player = 2;
    want.groups = {{9, {Command::Stop{2, {}}}}};
    want.hashes = {{100, 42}};
    want.cycles = 10;
    want.notes = {"n"};

    // The payload has to be framed by hand because to_bytes writes version 7.
    const auto v6 = Replay::from_bytes(frame(6, p));
    ASSERT_TRUE(v6.has_value()) << message(v6.error());
    EXPECT_EQ(*v6, want);

    // The same fields in version 7 differ only by the data identity.
    want.data = identity::DataIdentity{1, 2, {}};
    const auto v7 = Replay::from_bytes(Replay::to_bytes(want));
    ASSERT_TRUE(v7.has_value());
    // With the identity cleared on the expected side only, the first comparison shows that the
    // reader kept it. Stripping it from the read record must then leave exactly the version 6
    // content.
    want.data.reset();
    EXPECT_NE(*v7, want);
    EXPECT_EQ(Replay::with_data_identity(*v7, std::nullopt), want);
}

TEST(ReplayFile, RefusesDamagedFilesInItsCheckOrder) {
    const Bytes good = Replay::to_bytes(full_record());
    const std::uint64_t length = good.size() - 26;
    const auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // The checksum is left stale, so an expected Version error proves that the version is tested
    // before the checksum. 32768 becomes the bytes 00 80, which would read as 128 if swapped.
    const auto set_version = [](std::uint16_t v) {
        return [v](Bytes& b) {
            b[8] = static_cast<std::uint8_t>(v);
            b[9] = static_cast<std::uint8_t>(v >> 8);
        };
    };
    Bytes out_of_order;  // checksum-valid, but a group's cycle goes back
    {
        Replay r = full_record();
        // to_bytes does not check the order, so this writes a well-formed frame with cycle 70000
        // before cycle 4, and only the payload decoder can refuse it.
        std::swap(r.groups[0], r.groups[1]);
        out_of_order = Replay::to_bytes(r);
    }
    Bytes duplicate_hash;
    {
        Replay r = full_record();
        // Both hashes now sit at cycle 100. Hash cycles must strictly ascend, so equal ones are
        // refused too.
        r.hashes[1].cycle = r.hashes[0].cycle;
        duplicate_hash = Replay::to_bytes(r);
    }
    const std::string bad_value = std::string(codec::message(codec::CodecError::BadValue));

    // The 10-byte file has its marker and version but lacks the 8 length bytes, hence 18 expected.
    // A length of ff bytes is refused as impossible instead of being reported as a truncation, and
    // a surplus byte is reported before the checksum, which it also upsets. Byte 20 lies in the
    // payload, which starts at 18. The last three rows have a correct frame and checksum, so they
    // reach the payload decoder.
    const struct {
        const char* name;
        Bytes file;
        ReplayError want;
    } cases[] = {
        {"7 bytes", Bytes(good.begin(), good.begin() + 7), errors::NotAReplay{}},
        {"another marker", with([](Bytes& b) { b[0] = 'k'; }), errors::NotAReplay{}},
        {"10 bytes", Bytes(good.begin(), good.begin() + 10), errors::Truncated{10, 18}},
        {"version 5", with(set_version(5)), errors::Version{5}},
        {"version 8", with(set_version(8)), errors::Version{8}},
        {"version 32768", with(set_version(32768)), errors::Version{32768}},
        {"an impossible length", with([](Bytes& b) {
             for (std::size_t i = 10; i < 18; ++i) b[i] = 0xff;
         }),
         errors::Decode{"an impossible length"}},
        {"one byte short", Bytes(good.begin(), good.end() - 1),
         errors::Truncated{length + 25, length + 26}},
        {"one byte more", with([](Bytes& b) { b.push_back(0); }),
         errors::Decode{"bytes after the end"}},
        {"a flipped payload byte", with([](Bytes& b) { b[20] ^= 0x40; }), errors::Checksum{}},
        {"a flipped check sum byte", with([](Bytes& b) { b.back() ^= 1; }), errors::Checksum{}},
        {"an empty payload", frame(7, {}),
         errors::Decode{std::string(codec::message(codec::CodecError::EndOfInput))}},
        {"groups out of order", out_of_order, errors::Decode{bad_value}},
        {"a hash cycle twice", duplicate_hash, errors::Decode{bad_value}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Replay::from_bytes(c.file);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.want) << message(r.error());
    }
}

TEST(ReplayFile, IgnoresPayloadBytesAfterTheLastField) {
    Bytes payload = payload_of(full_record());
    // The extra bytes lie inside the declared length and under the checksum, so the decoder leaves
    // them unread. A byte after the checksum is an error instead.
    payload.insert(payload.end(), {1, 2, 3});
    const auto r = Replay::from_bytes(frame(7, payload));
    ASSERT_TRUE(r.has_value()) << message(r.error());
    EXPECT_EQ(*r, full_record());
}

TEST(ReplayFile, ForgedCountsReserveLittle) {
    // A group count of a billion with nothing behind it ends at the input's end.
    Replay r;
    Bytes payload = payload_of(r);
    // The empty record ends with: no groups (00), no hashes (00), 0 cycles (00), no notes (00).
    ASSERT_GE(payload.size(), 4u);
    payload.erase(payload.end() - 4, payload.end());
    // These bytes now stand where the group count is read: (0x14 << 7) + (0x6b << 14) + (0x5c <<
    // 21) + (3 << 28) = 1000000000. Reserving space for that many groups up front would ask for a
    // huge allocation before the input's end is noticed.
    payload.insert(payload.end(), {0x80, 0x94, 0xeb, 0xdc, 0x03});
    const auto back = Replay::from_bytes(frame(7, payload));
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(
        back.error(),
        ReplayError(errors::Decode{std::string(codec::message(codec::CodecError::EndOfInput))}));
}

TEST(ReplayError, DisplayTexts) {
    // WrongMap takes the recorded hash before the found one, while its text prints the found one
    // first. Hashes are padded to 16 hex digits, so 0xabc gains thirteen zeros.
    const struct {
        ReplayError error;
        const char* text;
    } cases[] = {
        {errors::NotAReplay{},
         "not a Keelhaven replay (the file does not start with the replay marker)"},
        {errors::Version{8},
         "replay format version 8 is not supported (this build reads versions 6 to 7)"},
        {errors::Truncated{10, 18}, "the replay file is cut short (10 bytes, 18 expected)"},
        {errors::Checksum{}, "the replay file is damaged (its checksum does not match)"},
        {errors::Decode{"bytes after the end"}, "the replay file is damaged (bytes after the end)"},
        {errors::Decode{std::string(codec::message(codec::CodecError::EndOfInput))},
         "the replay file is damaged (Hit the end of buffer, expected more data)"},
        {errors::WrongMap{"Islands.pud", 0xfedcba9876543210ull, 0xabc},
         "this replay was recorded on map Islands.pud, but the map found there is a different "
         "file (hash 0000000000000abc, the replay wants fedcba9876543210)"},
        {errors::Data{identity::DataMismatch{identity::DataMismatch::Kind::Tables, {}, {}}},
         "this replay was recorded with different game files: the data hash differs (the unit, "
         "upgrade, script or AI tables are not the same)"},
        {errors::Rules{"Classic", "Enhanced, multiplayer"},
         "the replay's rules (Classic) do not match the game it starts (Enhanced, multiplayer); "
         "is the data or the build different?"},
    };
    for (const auto& c : cases) EXPECT_EQ(message(c.error), c.text);
}

// ---- Recording into the record and looking things up

TEST(Replay, NewRecordingTakesTheWorldsRules) {
    world::Rules rules;
    rules.enhanced = false;
    rules.multiplayer = true;
    rules.cheats_disabled = true;
    rules.extras.selection_limit = 255;
    const Replay r = Replay::create("x.pud", 9, 77, setup::GameSpec::custom_default(), std::nullopt,
                                    rules, 0x40001, 4);
    EXPECT_EQ(r.version, sim::version());
    EXPECT_EQ(r.map, "x.pud");
    EXPECT_EQ(r.map_hash, 9u);
    EXPECT_EQ(r.seed, 77u);
    EXPECT_FALSE(r.enhanced);
    EXPECT_TRUE(r.multiplayer);
    EXPECT_TRUE(r.cheats_disabled);
    EXPECT_EQ(r.extras, rules.extras);
    EXPECT_EQ(r.cheat_flags, 0x40001u);
    EXPECT_EQ(r.local_player, 4);
    EXPECT_FALSE(r.data.has_value());
    EXPECT_TRUE(r.groups.empty() && r.hashes.empty() && r.notes.empty());
    EXPECT_EQ(r.cycles, 0u);

    const identity::DataIdentity data{5, 6, {}};
    EXPECT_EQ(Replay::with_data_identity(r, data).data, data);
}

TEST(Replay, RecordsCommandsByCycle) {
    Replay r;
    // A call without commands adds no group but still counts the cycle: cycles is one past the
    // highest cycle recorded, so 5 gives 6.
    r.record_commands(5, {});
    EXPECT_TRUE(r.groups.empty());
    EXPECT_EQ(r.cycles, 6u);

    const std::vector<Command> two = {Command::Pause{0}, Command::Resume{0}};
    const std::vector<Command> one = {Command::Leave{1}};
    r.record_commands(7, two);
    r.record_commands(7, one);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].cycle, 7u);
    EXPECT_EQ(r.groups[0].commands,
              (std::vector<Command>{Command::Pause{0}, Command::Resume{0}, Command::Leave{1}}));
    EXPECT_EQ(r.cycles, 8u);

    r.record_commands(3, {});  // an earlier cycle never lowers the count
    EXPECT_EQ(r.cycles, 8u);
    r.record_commands(std::numeric_limits<std::uint32_t>::max(), {});  // c + 1 wraps to 0
    EXPECT_EQ(r.cycles, 8u);

    r.record_commands(20, one);
    // Lookups match exact cycles only: 8 falls between the groups, 21 after the last and 0 before
    // the first, and those give an empty result.
    EXPECT_EQ(r.commands_at(7).size(), 3u);
    EXPECT_EQ(r.commands_at(20)[0], one[0]);
    EXPECT_TRUE(r.commands_at(8).empty());
    EXPECT_TRUE(r.commands_at(21).empty());
    EXPECT_TRUE(r.commands_at(0).empty());
}

TEST(Replay, RecordsHashesByCycle) {
    Replay r;
    r.record_hash(100, 1);
    // A second hash for the same cycle replaces the first, which keeps the list strictly ascending
    // as the reader demands.
    r.record_hash(100, 2);
    r.record_hash(200, 3);
    EXPECT_EQ(r.hashes, (std::vector<HashEntry>{{100, 2}, {200, 3}}));
    EXPECT_EQ(r.hash_at(100), 2u);
    EXPECT_EQ(r.hash_at(200), 3u);
    EXPECT_EQ(r.hash_at(150), std::nullopt);
    EXPECT_EQ(r.hash_at(0), std::nullopt);
    EXPECT_EQ(r.hash_at(300), std::nullopt);
}

TEST(Replay, KeepsEachNoteOnce) {
    Replay r;
    r.add_note("a critter was killed");
    r.add_note("a critter was killed");
    r.add_note("A critter was killed");
    EXPECT_EQ(r.notes, (std::vector<std::string>{"a critter was killed", "A critter was killed"}));
}

TEST(Replay, ChecksTheMapFile) {
    const Bytes map = {'P', 'U', 'D', ' ', 1, 2, 3};
    Replay r;
    r.map = "Islands.pud";
    r.map_hash = fnv::fnv1a64(map);
    EXPECT_TRUE(r.check_map(map).has_value());

    Bytes other = map;
    // Flipping one bit turns the 2 into a 3 and keeps the size, so the hash has to tell the two
    // files apart.
    other[5] ^= 1;
    const auto e = r.check_map(other);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(),
              ReplayError(errors::WrongMap{"Islands.pud", r.map_hash, fnv::fnv1a64(other)}));
}

}  // namespace
}  // namespace kh::replay
