/*
 * Pins the byte form of network messages and the checks on received records. Sample values come in
 * pairs, a record and the bytes written for it by hand through Wire, so an encoder and decoder
 * that share a mistake still fail. Further tests feed malformed bodies and expect a particular
 * codec error, and one measures allocations where the sanitizer's hooks exist. The last test runs
 * check_setup and check_lobby on sound and faulty records. A changed field order or variant number
 * has to be followed in the hand-written bytes.
 */
#include "client/net/messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its header comes with clang only).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*,
                                                                           std::size_t),
                                                         void (*on_free)(const volatile void*));
// Set only under AddressSanitizer; elsewhere the name is undefined, counts as 0 in #if, and the
// allocation test drops out.
#define KH_HAVE_ALLOC_HOOKS 1
#endif

namespace kh::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using codec::CodecError;

// An encoder of our own for the expected bodies, written from the field lists: LEB128
// numbers, length-prefixed texts, raw bytes.
struct Wire {
    Bytes out;
    // Writes one byte per int, so a raw number stands for a varint only below 128; larger ones
    // need leb or their bytes spelled out.
    Wire& raw(std::initializer_list<int> bytes) {
        for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    // Low seven bits first, with the top bit set while more follow: 300 leaves 0x2C with 2
    // remaining, giving 0xAC 0x02. The loop tests at the end so that 0 still writes one byte.
    Wire& leb(std::uint64_t v) {
        do {
            std::uint8_t b = v & 0x7f;
            v >>= 7;
            out.push_back(v ? (b | 0x80) : b);
        } while (v);
        return *this;
    }
    // The length counts bytes, not characters, and an empty text is the single byte 0.
    Wire& text(std::string_view s) {
        leb(s.size());
        out.insert(out.end(), s.begin(), s.end());
        return *this;
    }
    Wire& wire(const Wire& other) {
        out.insert(out.end(), other.out.begin(), other.out.end());
        return *this;
    }
};

Bytes encode(const NetMessage& m) {
    codec::Buffer out;
    NetMessage::encode(m, out);
    return out;
}

// Reads one message from the front and does not report leftover bytes; a test that cares about
// them keeps its own cursor.
codec::Result<NetMessage> decode(const Bytes& bytes) {
    codec::ByteCursor in(bytes);
    return NetMessage::decode(in);
}

setup::CustomGame sample_choices() {
    setup::CustomGame c;
    c.race = 1;
    c.opponents = std::nullopt;
    c.resources = setup::Resources::High;
    c.terrain = setup::FixedTerrain{setup::Era::Swamp};
    c.one_worker = true;
    c.fixed_starts = false;
    c.fog = true;
    return c;
}
// race some 1; opponents none; High; Fixed(3); one peasant, random places, fog.
Wire sample_choices_wire() { return Wire().raw({1, 1, 0, 3, 1, 3, 1, 0, 1}); }

world::Extras sample_extras() { return {true, false, 20, 2, true}; }
Wire sample_extras_wire() { return Wire().raw({1, 0, 20, 2, 1}); }

// Seats 0 and 2 are people and seat 1 is a computer, which is why the middle name is empty. The
// receiver sits at 2, so the set-up also passes check_setup.
GameSetup custom_setup() {
    GameSetup s;
    s.map_name = "Garden";
    s.map_id = 0x1234567890ULL;
    s.seed = 300;
    s.rules = {sample_choices(), false};
    s.seats = {{{0, 1}, {2, 0}}, 2, {1}, true};
    s.speed = 4;
    s.turn_row = 3;
    s.extras = sample_extras();
    s.named_extras = {{"health-bars", 1}};
    s.names = {"Ann", "", "Bo"};
    return s;
}
// The seat bytes read as two people, (0, 1) and (2, 0), then own seat 2, then one computer at seat
// 1, then the flag 1. Every count and small number fits in one byte, so raw serves for them.
Wire custom_setup_wire() {
    return Wire()
        .text("Garden")
        .leb(0x1234567890ULL)
        .leb(300)
        .raw({1})  // GameChoice::Custom
        .wire(sample_choices_wire())
        .raw({0})                          // Classic
        .raw({2, 0, 1, 2, 0, 2, 1, 1, 1})  // people, own seat, computers, Fixed Order
        .raw({4, 3})                       // speed, turn row
        .wire(sample_extras_wire())
        .raw({1})
        .text("health-bars")
        .raw({1})
        .raw({3})
        .text("Ann")
        .text("")
        .text("Bo");
}

// Takes the other game choice and leaves speed, turn row and extras at their defaults, so their
// zeros and the empty lists show up in the bytes too.
GameSetup campaign_setup() {
    GameSetup s;
    s.map_name = "Tides";
    s.map_id = 7;
    s.seed = 1;
    s.rules = {setup::Campaign{9}, true};
    s.seats = {{{0, 0}}, 0, {}, false};
    s.names = {"Solo"};
    return s;
}
Wire campaign_setup_wire() {
    return Wire()
        .text("Tides")
        .raw({7, 1})
        .raw({0, 9, 1})           // Campaign {9}, Enhanced
        .raw({1, 0, 0, 0, 0, 0})  // one person (0, human), own seat 0, no computers, 0
        .raw({0, 0})
        .raw({0, 0, 0, 0, 0})
        .raw({0})
        .raw({1})
        .text("Solo");
}

// The map id has its top bit set and so needs the full ten varint bytes. The slots use three of
// the four kinds explicitly, and the four empty braces give Available slots, which brings the list
// to the eight that check_lobby asks for.
LobbyState sample_lobby() {
    LobbyState l;
    l.enhanced = true;
    l.map_name = "Isle";
    l.map_id = 0xfedcba9876543210ULL;
    l.scenario_text = {"Two players", "Forest"};
    l.map_places = 4;
    l.choices = sample_choices();
    l.speed = 5;
    l.cheats = true;
    l.turn_row = 2;
    l.extras = sample_extras();
    l.named_extras = {{"rally-points", 1}, {"selection-limit", 20}};
    l.observer_places = 2;
    l.observers = {"Watcher"};
    l.slots = {{SlotKind::Person, "Host", 0, true, "hi", true},
               {SlotKind::Computer, "", 1, false, "", false},
               {SlotKind::Closed, "", 0, false, "", false},
               {SlotKind::Person, "Joy", 2, false, "ready soon", false},
               {},
               {},
               {},
               {}};
    return l;
}
// Takes the arguments in wire order. The kind is a plain int, written as one byte like race and
// the two flags.
Wire slot_wire(int kind, std::string_view name, int race, int ready, std::string_view line,
               int has_map) {
    return Wire().raw({kind}).text(name).raw({race, ready}).text(line).raw({has_map});
}
Wire sample_lobby_wire() {
    Wire w;
    w.raw({1}).text("Isle").leb(0xfedcba9876543210ULL);
    w.raw({2}).text("Two players").text("Forest");
    w.raw({4}).wire(sample_choices_wire()).raw({5, 1, 2}).wire(sample_extras_wire());
    w.raw({2}).text("rally-points").raw({1}).text("selection-limit").raw({20});
    w.raw({2, 1}).text("Watcher");
    w.raw({8});
    w.wire(slot_wire(3, "Host", 0, 1, "hi", 1));
    w.wire(slot_wire(1, "", 1, 0, "", 0));
    w.wire(slot_wire(2, "", 0, 0, "", 0));
    w.wire(slot_wire(3, "Joy", 2, 0, "ready soon", 0));
    // Slots 5 to 8 are the default ones: each is six zero bytes, the two empty texts being a zero
    // length each.
    for (int i = 0; i < 4; ++i) w.wire(slot_wire(0, "", 0, 0, "", 0));
    return w;
}

// The 300 makes the list of two need a two-byte number: count 2, then 5, then 0xAC 0x02.
world::Command sample_command() { return world::Command(world::commands::Stop{2, {5, 300}}); }
Wire sample_command_wire() { return Wire().raw({1, 2, 2, 5, 0xAC, 0x02}); }

// One message with its complete expected body, variant number included; name only labels a
// failure.
struct RoundTrip {
    const char* name;
    NetMessage message;
    Bytes body;
};

std::vector<RoundTrip> round_trips() {
    using M = NetMessage;
    const mods::ModTag tag{"bigmaps", "1.2"};
    // Each body starts with the variant number, so the rows follow the order of
    // NetMessage::Variant. Several values are picked to cross a varint boundary: 129 is 0x81 0x01,
    // and 40000 is 64 + 56 * 128 + 2 * 16384, hence 0xC0 0xB8 0x02. Player and slot numbers are
    // raw bytes instead. An optional command is a tag byte, 1 with the command after it or 0
    // alone.
    return {
        {"Hello", M::Hello{9, "keelhaven-sim 0.1.0", 0x0102, "BNE", 300, 5, {tag}, "Ann", true},
         Wire()
             .raw({0, 9})
             .text("keelhaven-sim 0.1.0")
             .leb(0x0102)
             .text("BNE")
             .leb(300)
             .raw({5, 1})
             .text("bigmaps")
             .text("1.2")
             .text("Ann")
             .raw({1})
             .out},
        {"Refuse", M::Refuse{"Nope."}, Wire().raw({1}).text("Nope.").out},
        {"WelcomeCustom", M::Welcome{3, custom_setup()},
         Wire().raw({2, 3}).wire(custom_setup_wire()).out},
        {"Ready", M::Ready{}, {3}},
        {"Start", M::Start{{"Ann", "Bo"}}, Wire().raw({4, 2}).text("Ann").text("Bo").out},
        {"TurnWithCommand", M::Turn{2, 300, sample_command()},
         Wire().raw({5, 2, 0xAC, 0x02, 1}).wire(sample_command_wire()).out},
        {"TurnHash", M::TurnHash{1, 2, 0x8000}, {6, 1, 2, 0x80, 0x80, 0x02}},
        {"PlayerDropped", M::PlayerDropped{4, 129}, {7, 4, 0x81, 0x01}},
        {"DropRequest", M::DropRequest{6}, {8, 6}},
        {"Lobby", M::Lobby{sample_lobby()}, Wire().raw({9}).wire(sample_lobby_wire()).out},
        {"SetRace", M::SetRace{2}, {10, 2}},
        {"SetReady", M::SetReady{true}, {11, 1}},
        {"SetLine", M::SetLine{"gl hf"}, Wire().raw({12}).text("gl hf").out},
        {"BeginCampaign", M::Begin{9, campaign_setup()},
         Wire().raw({13, 9}).wire(campaign_setup_wire()).out},
        {"MapStatus", M::MapStatus{0x90, true}, {14, 0x90, 0x01, 1}},
        {"MapRequest", M::MapRequest{3}, {15, 3}},
        {"MapBegin", M::MapBegin{3, 40000}, {16, 3, 0xC0, 0xB8, 0x02}},
        {"MapChunk", M::MapChunk{3, 16384, {1, 2, 3}}, {17, 3, 0x80, 0x80, 0x01, 3, 1, 2, 3}},
        {"MapRefused", M::MapRefused{3, "gone"}, Wire().raw({18, 3}).text("gone").out},
        {"Chat", M::Chat{1, true, "gg"}, Wire().raw({19, 1, 1}).text("gg").out},
        {"Ping", M::Ping{2, 130, 7}, {20, 2, 0x82, 0x01, 7}},
        {"SessionId",
         M::SessionId{0xFFFFFFFFFFFFFFFFULL},
         {21, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"ListenPort", M::ListenPort{6112}, {22, 0xE0, 0x2F}},
        {"PeerAddress", M::PeerAddress{3, "[::1]:6112"},
         Wire().raw({23, 3}).text("[::1]:6112").out},
        {"Rejoin",
         M::Rejoin{1, 77, 12, {{0, 12}, {2, 200}}, {{3, 9}}},
         {24, 1, 77, 12, 2, 0, 12, 2, 0xC8, 0x01, 1, 3, 9}},
        {"RejoinAccepted", M::RejoinAccepted{2, {{1, 5}}}, {25, 2, 1, 1, 5}},
        {"TurnResentEmpty", M::TurnResent{3, 4, std::nullopt}, {26, 3, 4, 0}},
        {"TurnHashResent", M::TurnHashResent{3, 4, 5}, {27, 3, 4, 5}},
        {"PlayerLost", M::PlayerLost{5, 6}, {28, 5, 6}},
    };
}

TEST(NetMessageBytes, EveryKindRoundTripsWithTheFieldListsBytes) {
    // Indexed by variant number. A variant added without a row in round_trips leaves its entry
    // false and fails the loop at the end.
    std::vector<bool> seen(kNetMessageVariantCount);
    for (const RoundTrip& row : round_trips()) {
        SCOPED_TRACE(row.name);
        seen[row.message.index()] = true;
        // Encoding and decoding are each held against the hand-written body, not against each
        // other.
        EXPECT_EQ(encode(row.message), row.body);
        auto back = decode(row.body);
        // Has to stop the test here, since the next line dereferences the result.
        ASSERT_TRUE(back) << codec::message(back.error());
        EXPECT_EQ(*back, row.message);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "variant " << i;
}

TEST(NetMessageBytes, GoldenBytes) {
    EXPECT_EQ(encode(NetMessage::Ready{}), Bytes{0x03});
    EXPECT_EQ(encode(NetMessage::Turn{2, 5, std::nullopt}), (Bytes{0x05, 0x02, 0x05, 0x00}));
    EXPECT_EQ(encode(NetMessage::PlayerDropped{3, 5}), (Bytes{0x07, 0x03, 0x05}));

    // 0x0B is 11, the number of SetReady; the 1 is its flag.
    auto ready = decode({0x0B, 0x01});
    ASSERT_TRUE(ready);
    EXPECT_EQ(*ready, NetMessage(NetMessage::SetReady{true}));

    // The terrain: index 1 and a tileset; index 0 alone.
    EXPECT_EQ(codec::decode<setup::TerrainChoice>(Bytes{0x01, 0x02}),
              setup::TerrainChoice(setup::FixedTerrain{setup::Era::Wasteland}));
    const Bytes map_only{0x00, 0x02};
    codec::ByteCursor map_terrain(map_only);
    EXPECT_EQ(codec::read<setup::TerrainChoice>(map_terrain),
              setup::TerrainChoice(setup::MapTerrain{}));
    // The map's own terrain carries no tileset, so only the index is consumed and the 2 stays
    // unread.
    EXPECT_EQ(map_terrain.position(), 1u);

    // A slot kind outside the four goes out as Available.
    LobbySlot odd{static_cast<SlotKind>(9), "x", 1, true, "", false};
    // Calls the slot's encoder directly, so the bytes below are a bare slot with no variant number
    // or count before it.
    codec::Buffer slot;
    LobbySlot::encode(odd, slot);
    // Kind 9 became 0; the rest is kept: length 1 and 'x', race 1, ready 1, an empty line, no map.
    EXPECT_EQ(slot, (Bytes{0, 1, 'x', 1, 1, 0, 0}));
}

// Ready has no fields, so decoding ends after its number, and the two 0xFF bytes are neither read
// nor treated as an error.
TEST(NetMessageBytes, BytesAfterTheMessageAreLeftToTheCaller) {
    const Bytes body{0x03, 0xFF, 0xFF};
    codec::ByteCursor in(body);
    ASSERT_TRUE(NetMessage::decode(in));
    EXPECT_EQ(in.position(), 1u);
}

TEST(NetMessageBytes, CopiesOfBoxedRecordsAreDeep) {
    NetMessage original = NetMessage::Welcome{1, custom_setup()};
    NetMessage copy = original;
    // Writes through the copy's box. If the two messages shared one GameSetup, the original's name
    // would change with it.
    copy.get_if<NetMessage::Welcome>()->setup->map_name = "Elsewhere";
    EXPECT_EQ(original.get_if<NetMessage::Welcome>()->setup->map_name, "Garden");
    EXPECT_NE(copy, original);
}

// The prefix of a body up to the given field, from the encoder (the refusals only need a
// well-formed start).
Bytes lobby_without_slots() {
    LobbyState l = sample_lobby();
    l.slots.clear();
    Bytes b = encode(NetMessage::Lobby{l});
    // Holds only while slots is the last field of LobbyState and state the last of Lobby: then the
    // final byte is the empty list's count, and a test can append its own count and slots.
    b.pop_back();  // the slot count 0
    return b;
}
// Variant 2, slot 0, an empty map name, map id 0 and seed 0; the next byte appended is the game
// choice.
Bytes welcome_up_to_choice() { return Wire().raw({2, 0}).text("").raw({0, 0}).out; }

// Takes the prefix by value and returns it extended. Callers spell out std::initializer_list<int>
// because a bare braced list can't be an operand of +.
Bytes operator+(Bytes a, std::initializer_list<int> tail) {
    for (int b : tail) a.push_back(static_cast<std::uint8_t>(b));
    return a;
}

TEST(NetMessageBytes, Refusals) {
    struct Case {
        const char* name;
        Bytes body;
        CodecError error;
    };
    // The number byte and a four-byte count make five bytes, and the resize fills up to twenty
    // with zeros. That leaves fifteen empty names before the input ends, far short of the count.
    Bytes long_list = Wire().raw({4}).leb(10'000'000).out;
    long_list.resize(20, 0);
    // The varint rows break the limit of the last byte. A u16 has two bits left for its third
    // byte, so 4 is too much; a u32 has four left for its fifth, so 16 is; a u64 has one left for
    // its tenth, so 2 is. The other rows give a well-formed start and then one bad value, just
    // past the valid range for the enumerations, or stop too early.
    const Case cases[] = {
        {"variant 29", {29}, CodecError::BadValue},
        {"variant 200", {0xC8, 0x01}, CodecError::BadValue},
        {"protocol of four bytes", {0, 0x80, 0x80, 0x80, 0x01}, CodecError::BadVarint},
        {"u16 third byte 4", {20, 1, 0x80, 0x80, 0x04, 0}, CodecError::BadVarint},
        {"u32 fifth byte 16", {7, 1, 0x80, 0x80, 0x80, 0x80, 0x10}, CodecError::BadVarint},
        {"u64 tenth byte 2",
         {21, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02},
         CodecError::BadVarint},
        {"bool 2", {0x0B, 0x02}, CodecError::BadBool},
        {"option tag 2", {5, 1, 1, 2}, CodecError::BadOptionTag},
        {"slot kind 4", lobby_without_slots() + std::initializer_list<int>{1, 4},
         CodecError::BadValue},
        {"game choice 2", welcome_up_to_choice() + std::initializer_list<int>{2},
         CodecError::BadValue},
        {"resources 5", welcome_up_to_choice() + std::initializer_list<int>{1, 0, 0, 5},
         CodecError::BadValue},
        {"terrain 3", welcome_up_to_choice() + std::initializer_list<int>{1, 0, 0, 0, 3},
         CodecError::BadValue},
        {"tileset 4", welcome_up_to_choice() + std::initializer_list<int>{1, 0, 0, 0, 1, 4},
         CodecError::BadValue},
        {"overlong UTF-8", {1, 2, 0xC0, 0xAF}, CodecError::BadUtf8},
        {"surrogate UTF-8", {1, 3, 0xED, 0xA0, 0x80}, CodecError::BadUtf8},
        {"cut inside a field", {6, 1}, CodecError::EndOfInput},
        {"empty body", {}, CodecError::EndOfInput},
        {"ten million names in twenty bytes", long_list, CodecError::EndOfInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decode(c.body);
        // Ends the test if a body was accepted, as error() may only be read from a failed result.
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
    }
}

#if KH_HAVE_ALLOC_HOOKS
// Per thread, so allocations made by other threads during the measurement don't count.
thread_local bool counting = false;
// The biggest single request, not a sum: one large reserve shows, many small ones don't add up.
thread_local std::size_t largest = 0;
// Runs inside the allocator, so it only compares and stores; allocating here would call the hook
// again.
void on_malloc(const volatile void*, std::size_t size) {
    if (counting && size > largest) largest = size;
}
// Frees don't matter to the measurement, but the install call takes both hooks.
void on_free(const volatile void*) {}

TEST(NetMessageBytes, AHostileCountReservesNothing) {
    // Static, so that repeating the test in one process doesn't install the hooks a second time.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    ASSERT_TRUE(installed);
    Bytes body = Wire().raw({4}).leb(10'000'000).out;
    body.resize(20, 0);
    counting = true;
    largest = 0;
    auto got = decode(body);
    // Switched off before the checks, whose own allocations on a failure would otherwise be
    // counted.
    counting = false;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), CodecError::EndOfInput);
    // Fifteen empty names grow the list a few times; a reserve for the count would be 320 MB.
    EXPECT_LT(largest, 4096u);

    // The hooks see a list whose count the body pays for.
    Bytes paid = Wire().raw({4}).leb(5000).out;
    // One zero byte per announced name, each an empty text, so this body decodes in full.
    paid.resize(paid.size() + 5000, 0);
    counting = true;
    ASSERT_TRUE(decode(paid));
    counting = false;
    // Shows that the hook really measures; if it never ran, largest would stay 0 and the upper
    // bound above would pass for nothing. The value isn't reset between the two decodes, but 5000
    // strings lie well above the 4096 bytes allowed to the first.
    EXPECT_GE(largest, 5000 * sizeof(std::string));
}
#endif

TEST(NetRecords, ReceivedSetUpsAndLobbiesAreChecked) {
    struct Case {
        const char* name;
        setup::StartSetup seats;
        std::optional<RecordFault> fault;
    };
    // The seats are listed as people, own seat, computers and the order flag. Each faulty row
    // breaks one rule, since check_setup reports only the first fault it meets. In the row with
    // own seat 2 that seat is a computer's, which doesn't make it a player's. Own seat 8 gives
    // OwnSeatMissing because the range fault is kept for the two lists.
    const Case cases[] = {
        {"sound", {{{0, 0}, {3, 1}}, 3, {1, 2}, true}, std::nullopt},
        {"observer's copy names the first player", {{{0, 0}, {1, 1}}, 0, {}, false}, std::nullopt},
        {"seat 8", {{{0, 0}, {8, 1}}, 0, {}, false}, RecordFault::SeatOutOfRange},
        {"computer seat 9", {{{0, 0}}, 0, {9}, false}, RecordFault::SeatOutOfRange},
        {"seat twice", {{{0, 0}, {0, 1}}, 0, {}, false}, RecordFault::SeatTwice},
        {"computer twice", {{{0, 0}}, 0, {2, 2}, true}, RecordFault::SeatTwice},
        {"computer is a player", {{{0, 0}, {1, 1}}, 0, {1}, true}, RecordFault::ComputerIsPlayer},
        {"own seat not a player", {{{0, 0}, {1, 1}}, 2, {2}, true}, RecordFault::OwnSeatMissing},
        {"own seat 8", {{{0, 0}}, 8, {}, false}, RecordFault::OwnSeatMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameSetup s = custom_setup();
        // Only the seats are replaced; check_setup looks at nothing else in the record.
        s.seats = c.seats;
        auto got = check_setup(s);
        // An empty fault means the seats must be accepted.
        if (c.fault) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), *c.fault);
        } else {
            EXPECT_TRUE(got);
        }
    }

    LobbyState lobby = sample_lobby();
    EXPECT_TRUE(check_lobby(lobby));
    // Seven slots here and nine below: the count must be exactly eight, so both sides are tried.
    lobby.slots.pop_back();
    EXPECT_EQ(check_lobby(lobby), std::unexpected(RecordFault::SlotCount));
    lobby.slots.resize(9);
    EXPECT_EQ(check_lobby(lobby), std::unexpected(RecordFault::SlotCount));
}

}  // namespace
}  // namespace kh::net
