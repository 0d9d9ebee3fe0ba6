/*
 * Pins down the byte form of commands: encoding and decoding are checked against fixed bytes for
 * each variant, so a change to the numbering or to a field's form shows up. Small helpers turn a
 * command into bytes, turn bytes into a result, and wrap a command in Queued. Further tests cover
 * malformed input, the optional command of a message, the nesting limit and the independence of
 * copies.
 */
#include "sim/world/command.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace kh::world {
namespace {

using Bytes = codec::Buffer;

template <std::size_t I, class T>
constexpr bool numbered = std::is_same_v<std::variant_alternative_t<I, Command::Variant>, T>;

// Moving an alternative would change the first byte of encoded commands, so the full order is
// fixed here at compile time. It also ties the literal kQueuedIndex, 35, to the place of Queued.
static_assert(numbered<0, Command::Move> && numbered<1, Command::Stop> &&
              numbered<2, Command::Follow> && numbered<3, Command::Train> &&
              numbered<4, Command::UpgradeBuilding> && numbered<5, Command::Research> &&
              numbered<6, Command::ResearchSpell> && numbered<7, Command::Board> &&
              numbered<8, Command::Harvest> && numbered<9, Command::ReturnGoods> &&
              numbered<10, Command::Attack> && numbered<11, Command::AttackMove> &&
              numbered<12, Command::Patrol> && numbered<13, Command::StandGround> &&
              numbered<14, Command::Build> && numbered<15, Command::AttackGround> &&
              numbered<16, Command::Demolish> && numbered<17, Command::Unload> &&
              numbered<18, Command::CancelBuilding> && numbered<19, Command::CancelProduction> &&
              numbered<20, Command::Cast> && numbered<21, Command::Select> &&
              numbered<22, Command::SmartOrder> && numbered<23, Command::OrderSelection> &&
              numbered<24, Command::AssignGroup> && numbered<25, Command::RecallGroup> &&
              numbered<26, Command::SetSpeed> && numbered<27, Command::Pause> &&
              numbered<28, Command::UnloadPassenger> && numbered<29, Command::Cheat> &&
              numbered<30, Command::Surrender> && numbered<31, Command::Leave> &&
              numbered<32, Command::DropPlayer> && numbered<33, Command::Resume> &&
              numbered<34, Command::SetRallyPoint> && numbered<35, Command::Queued> &&
              numbered<36, Command::SetDiplomacy> && numbered<37, Command::FlagSelection> &&
              numbered<38, Command::UnflagSelection>);

Bytes encoded(const Command& c) {
    Bytes out;
    Command::encode(c, out);
    return out;
}

// Does not check that the input was used up; a test that cares keeps its own cursor.
codec::Result<Command> decoded(const Bytes& bytes) {
    codec::ByteCursor in(bytes);
    return Command::decode(in);
}

Command queued(std::uint8_t player, Command inner) {
    return Command::Queued{player, InnerCommand(std::move(inner))};
}

TEST(Command, Encodings) {
    struct Case {
        const char* name;
        Command command;
        Bytes bytes;
    };
    // Ids are split into groups of seven bits, low group first, with the top bit set while more
    // follow: 300 is 44 + 2 × 128, so ac 02. Tiles are zigzag-coded first: 10 gives 20, or 0x14,
    // and -3 gives 5.
    const Case cases[] = {
        {"move", Command::Move{0, {5}, {10, -3}}, {0x00, 0x00, 0x01, 0x05, 0x14, 0x05}},
        {"queued stop",
         queued(2, Command::Stop{2, {7, 300}}),
         {0x23, 0x02, 0x01, 0x02, 0x02, 0x07, 0xac, 0x02}},
        {"stop of nothing", Command::Stop{9, {}}, {0x01, 0x09, 0x00}},
        {"signed tiles", Command::AttackMove{1, {}, {-1, 1}}, {0x0b, 0x01, 0x00, 0x01, 0x02}},
        {"select the last key", Command::Select{3, {65535}}, {0x15, 0x03, 0x01, 0xff, 0xff, 0x03}},
        {"harvest at a tile",
         Command::Harvest{0, {1}, std::nullopt, {2, 2}},
         {0x08, 0x00, 0x01, 0x01, 0x00, 0x04, 0x04}},
        {"cast at a unit",
         Command::Cast{4, 300, 41, 7, {0, 0}},
         {0x14, 0x04, 0xac, 0x02, 41, 0x01, 0x07, 0x00, 0x00}},
        {"diplomacy, allies as raw bytes",
         Command::SetDiplomacy{1, {0, 1, 0, 0, 0, 0, 0, 200}, 0x03, true},
         {0x24, 0x01, 0, 1, 0, 0, 0, 0, 0, 200, 0x03, 0x01}},
        {"pause", Command::Pause{6}, {0x1b, 0x06}},
        {"cheat", Command::Cheat{0, 0x10000}, {0x1d, 0x00, 0x80, 0x80, 0x04}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checking each direction against the literal bytes also catches a mistake that encoder
        // and decoder share, which a round trip alone would miss.
        EXPECT_EQ(encoded(c.command), c.bytes);
        EXPECT_EQ(decoded(c.bytes), c.command);
    }
}

// One row per variant, in variant order, with values that show each field's form.
TEST(Command, EveryVariantInWireOrder) {
    using C = Command;
    // Row i belongs to variant i, and its player is (i + 1) % 16, so the first two bytes differ in
    // every row and cannot be swapped unnoticed.
    const struct {
        Command command;
        Bytes bytes;
    } rows[] = {
        {C::Move{1, {5, 300}, {10, -3}}, {0x00, 0x01, 0x02, 0x05, 0xac, 0x02, 0x14, 0x05}},
        {C::Stop{2, {5, 300}}, {0x01, 0x02, 0x02, 0x05, 0xac, 0x02}},
        {C::Follow{3, {5}, 300}, {0x02, 0x03, 0x01, 0x05, 0xac, 0x02}},
        {C::Train{4, 300, 7}, {0x03, 0x04, 0xac, 0x02, 0x07}},
        {C::UpgradeBuilding{5, 128, 200}, {0x04, 0x05, 0x80, 0x01, 0xc8}},
        {C::Research{6, 1, 255}, {0x05, 0x06, 0x01, 0xff}},
        {C::ResearchSpell{7, 0x10000, 3}, {0x06, 0x07, 0x80, 0x80, 0x04, 0x03}},
        {C::Board{8, {1}, 2}, {0x07, 0x08, 0x01, 0x01, 0x02}},
        {C::Harvest{9, {5}, 7, {1, 2}}, {0x08, 0x09, 0x01, 0x05, 0x01, 0x07, 0x02, 0x04}},
        {C::ReturnGoods{10, {300}}, {0x09, 0x0a, 0x01, 0xac, 0x02}},
        {C::Attack{11, {5}, std::nullopt, {-1, -1}}, {0x0a, 0x0b, 0x01, 0x05, 0x00, 0x01, 0x01}},
        {C::AttackMove{12, {5}, {64, -64}}, {0x0b, 0x0c, 0x01, 0x05, 0x80, 0x01, 0x7f}},
        {C::Patrol{13, {5, 300}, {0, 127}}, {0x0c, 0x0d, 0x02, 0x05, 0xac, 0x02, 0x00, 0xfe, 0x01}},
        {C::StandGround{14, {}}, {0x0d, 0x0e, 0x00}},
        {C::Build{15, 300, 40, {3, 4}}, {0x0e, 0x0f, 0xac, 0x02, 0x28, 0x06, 0x08}},
        {C::AttackGround{0, {5}, {2, 3}}, {0x0f, 0x00, 0x01, 0x05, 0x04, 0x06}},
        {C::Demolish{1, {5}, 300, {0, 0}}, {0x10, 0x01, 0x01, 0x05, 0x01, 0xac, 0x02, 0x00, 0x00}},
        {C::Unload{2, {5}, std::nullopt, {7, 8}}, {0x11, 0x02, 0x01, 0x05, 0x00, 0x0e, 0x10}},
        {C::CancelBuilding{3, 0xffffffff}, {0x12, 0x03, 0xff, 0xff, 0xff, 0xff, 0x0f}},
        {C::CancelProduction{4, 1}, {0x13, 0x04, 0x01}},
        {C::Cast{5, 300, 41, 7, {-2, 5}}, {0x14, 0x05, 0xac, 0x02, 0x29, 0x01, 0x07, 0x03, 0x0a}},
        {C::Select{6, {0, 300, 65535}}, {0x15, 0x06, 0x03, 0x00, 0xac, 0x02, 0xff, 0xff, 0x03}},
        {C::SmartOrder{7, 300, {1, 1}}, {0x16, 0x07, 0x01, 0xac, 0x02, 0x02, 0x02}},
        {C::OrderSelection{8, 27, std::nullopt, {5, 5}}, {0x17, 0x08, 0x1b, 0x00, 0x0a, 0x0a}},
        {C::AssignGroup{9, 9}, {0x18, 0x09, 0x09}},
        {C::RecallGroup{10, 0}, {0x19, 0x0a, 0x00}},
        {C::SetSpeed{11, 6}, {0x1a, 0x0b, 0x06}},
        {C::Pause{12}, {0x1b, 0x0c}},
        {C::UnloadPassenger{13, 300, 5}, {0x1c, 0x0d, 0xac, 0x02, 0x05}},
        {C::Cheat{14, 0x000c0001}, {0x1d, 0x0e, 0x81, 0x80, 0x30}},
        {C::Surrender{15}, {0x1e, 0x0f}},
        {C::Leave{0}, {0x1f, 0x00}},
        {C::DropPlayer{1, 1}, {0x20, 0x01, 0x01}},
        {C::Resume{2}, {0x21, 0x02}},
        {C::SetRallyPoint{3, 300, 7, {-5, 6}}, {0x22, 0x03, 0xac, 0x02, 0x01, 0x07, 0x09, 0x0c}},
        {queued(4, C::Move{4, {5}, {1, 2}}), {0x23, 0x04, 0x00, 0x04, 0x01, 0x05, 0x02, 0x04}},
        {C::SetDiplomacy{5, {1, 0, 0, 0, 0, 255, 0, 9}, 0x21, true},
         {0x24, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x09, 0x21, 0x01}},
        {C::FlagSelection{6}, {0x25, 0x06}},
        {C::UnflagSelection{7}, {0x26, 0x07}},
    };
    // With the index check in the loop, an equal count means that no variant is left out.
    static_assert(std::size(rows) == kCommandVariantCount);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.command.index(), i);
        EXPECT_EQ(encoded(row.command), row.bytes);
        codec::ByteCursor in(row.bytes);
        EXPECT_EQ(Command::decode(in), row.command);
        // decode must stop exactly at the end: a byte left over would be taken for the start of
        // whatever follows in a stream.
        EXPECT_TRUE(in.at_end());
    }
}

TEST(Command, OptionalCommandOfAMessage) {
    const auto read = [](Bytes bytes) {
        codec::ByteCursor in(bytes);
        return codec::read_opt_command(in);
    };
    // value() is the optional itself, so this is a successful read of no command, not a failure.
    EXPECT_EQ(read({0x00}).value(), std::nullopt);
    EXPECT_EQ(read({0x01, 0x1b, 0x03}).value(), Command(Command::Pause{3}));
    EXPECT_EQ(read({0x02, 0x1b, 0x03}).error(), codec::CodecError::BadOptionTag);
    EXPECT_EQ(read({}).error(), codec::CodecError::EndOfInput);
    // The tag is valid, so this error comes up from Command::decode: 39 is the first number past
    // the last variant.
    EXPECT_EQ(read({0x01, 39, 0x00}).error(), codec::CodecError::BadValue);
}

TEST(Command, RefusesBadInput) {
    struct Case {
        const char* name;
        Bytes bytes;
        codec::CodecError error;
    };
    // The long index has 0x10 in its fifth byte, which would set bit 32. The key's third byte
    // starts at bit 14, so 4 there sets bit 16, one past a 16-bit key. The unit list promises
    // three ids and holds two. The queued command has its inner variant number, 1, but no player
    // after it.
    const Case cases[] = {
        {"variant 39", {39, 0}, codec::CodecError::BadValue},
        {"an index too long for 32 bits",
         {0x80, 0x80, 0x80, 0x80, 0x10},
         codec::CodecError::BadVarint},
        {"a victory byte of 2",
         {0x24, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x02},
         codec::CodecError::BadBool},
        {"a key with a third byte of 4",
         {0x15, 0x03, 0x01, 0xff, 0xff, 0x04},
         codec::CodecError::BadVarint},
        {"an optional tag of 2", {0x08, 0x00, 0x00, 0x02}, codec::CodecError::BadOptionTag},
        {"the end inside a unit list",
         {0x01, 0x00, 0x03, 0x05, 0x06},
         codec::CodecError::EndOfInput},
        {"the end inside a queued command", {0x23, 0x02, 0x01}, codec::CodecError::EndOfInput},
        {"nothing", {}, codec::CodecError::EndOfInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decoded(c.bytes);
        // ASSERT rather than EXPECT, because error() may not be called on a result that holds a
        // value.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(Command, QueuedNestsUpToItsDepthLimit) {
    Command inner = Command::Stop{1, {4}};
    for (int depth = 1; depth <= Command::kMaxQueuedDepth; ++depth) {
        // inner gains one level a turn and leaves the loop with eight.
        inner = queued(1, std::move(inner));
        SCOPED_TRACE(depth);
        EXPECT_EQ(decoded(encoded(inner)), inner);
    }
    // Nine levels: the look-ahead accepts the headers at depths 0 to 7 and refuses the one it
    // meets at depth 8.
    const Command too_deep = queued(1, inner);
    EXPECT_EQ(decoded(encoded(too_deep)).error(), codec::CodecError::BadValue);

    // A long chain of headers is refused without reading on.
    Bytes chain;
    // The chain has no final command. Reading on to its end would give EndOfInput, so BadValue
    // shows that the look-ahead stopped early.
    for (int i = 0; i < 100000; ++i) chain.insert(chain.end(), {0x23, 0x00});
    EXPECT_EQ(decoded(chain).error(), codec::CodecError::BadValue);
}

TEST(Command, CopiesAreDeep) {
    const Command original = queued(2, Command::Move{2, {1, 2}, {3, 4}});
    Command copy = original;
    // Changes the copy's units. If the two shared one inner command, the original would gain the 9
    // too, and they would still compare equal.
    std::get<Command::Move>(std::get<Command::Queued>(copy.v).inner->v).units.push_back(9);
    EXPECT_NE(copy, original);
    EXPECT_EQ(std::get<Command::Move>(std::get<Command::Queued>(original.v).inner->v).units,
              (UnitIds{1, 2}));
}

TEST(Command, EveryVariantRoundTripsWithItsPlayer) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                std::variant_alternative_t<I, Command::Variant> v{};
                // Gives 200 to 238, which fits a byte and differs from the default 0, so a lost
                // player shows. For Queued this sets the outer player; the inner default Move
                // keeps 0.
                v.player = static_cast<std::uint8_t>(200 + I % 50);
                const Command c(std::move(v));
                const Bytes bytes = encoded(c);
                // On failure this returns from the current variant's lambda only, so the others
                // still run, and bytes[0] is not read from an empty buffer.
                ASSERT_FALSE(bytes.empty());
                EXPECT_EQ(bytes[0], I);
                EXPECT_EQ(c.player(), 200 + I % 50);
                EXPECT_EQ(decoded(bytes), c) << I;
            }(),
            ...);
    }
    (std::make_index_sequence<kCommandVariantCount>{});
}

}  // namespace
}  // namespace kh::world
