/*
 * Writes and reads network messages as bytes, and checks received set-ups and lobbies before their
 * seats serve as indexes. NetMessage hands its variant to the codec, and each lobby slot goes
 * through LobbySlot's own pair, whose two halves must keep one field order. Decoding only settles
 * whether the bytes form values, so check_setup and check_lobby have to run after it; message puts
 * their fault into words.
 */
#include "client/net/messages.h"

#include <algorithm>

namespace kh::net {

void LobbySlot::encode(const LobbySlot& slot, codec::Buffer& out) {
    const auto kind = static_cast<std::uint32_t>(slot.kind);
    // Only the writer folds unknown kinds: 9 goes out as 0, while decode gives 4 as its bound and
    // fails on a kind of 4 or more.
    codec::write_enum_index(out, kind <= static_cast<std::uint32_t>(SlotKind::Person) ? kind : 0);
    codec::write(out, std::tie(slot.name, slot.race, slot.ready, slot.line, slot.has_map));
}

codec::Result<LobbySlot> LobbySlot::decode(codec::ByteCursor& in) {
    LobbySlot slot;
    // KH_TRY returns the codec's error at the first bad field, so a half-filled slot never gets
    // out. One statement per field keeps the reads in wire order.
    slot.kind = static_cast<SlotKind>(KH_TRY(codec::read_enum_index(in, 4)));
    slot.name = KH_TRY(codec::read_string(in));
    slot.race = KH_TRY(codec::read_u8(in));
    slot.ready = KH_TRY(codec::read_bool(in));
    slot.line = KH_TRY(codec::read_string(in));
    slot.has_map = KH_TRY(codec::read_bool(in));
    return slot;
}

namespace messages {

Hello Hello::from(const GameIdentity& identity, std::string name, bool watch) {
    // Filled by position, so the order must match Hello's declaration; swapping two u64 fields
    // such as tables and archives would still compile.
    return {identity.protocol, identity.build,    identity.tables,
            identity.edition,  identity.archives, identity.mods_hash,
            identity.mods,     std::move(name),   watch};
}

GameIdentity Hello::identity() const {
    return {protocol, build, tables, edition, archives, mods_hash, mods};
}

}  // namespace messages

void NetMessage::encode(const NetMessage& message, codec::Buffer& out) {
    codec::write(out, message.v);
}

codec::Result<NetMessage> NetMessage::decode(codec::ByteCursor& in) {
    return NetMessage(KH_TRY(codec::read<Variant>(in)));
}

std::string_view message(RecordFault fault) {
    switch (fault) {
        case RecordFault::SeatOutOfRange:
            return "a seat is not a player slot";
        case RecordFault::SeatTwice:
            return "a seat is listed twice";
        case RecordFault::ComputerIsPlayer:
            return "a computer's seat is also a player's";
        case RecordFault::OwnSeatMissing:
            return "the receiver's seat is not among the players";
        case RecordFault::SlotCount:
            return "the lobby does not have eight slots";
    }
    // Reached only by a value outside the enumerators.
    return "the record is not sound";
}

std::expected<void, RecordFault> check_setup(const GameSetup& setup) {
    const setup::StartSetup& seats = setup.seats;
    std::array<bool, setup::kPlayable> player{};
    std::array<bool, setup::kPlayable> computer{};
    for (const setup::Seat& seat : seats.people) {
        if (seat.slot >= setup::kPlayable) return std::unexpected(RecordFault::SeatOutOfRange);
        if (player[seat.slot]) return std::unexpected(RecordFault::SeatTwice);
        player[seat.slot] = true;
    }
    for (std::uint8_t slot : seats.computers) {
        if (slot >= setup::kPlayable) return std::unexpected(RecordFault::SeatOutOfRange);
        if (computer[slot]) return std::unexpected(RecordFault::SeatTwice);
        // Works because the people were all marked by the loop above.
        if (player[slot]) return std::unexpected(RecordFault::ComputerIsPlayer);
        computer[slot] = true;
    }
    // The || stops at a seat of 8 or more before player is indexed, so an out-of-range own seat
    // counts as OwnSeatMissing, not SeatOutOfRange.
    if (seats.local_slot >= setup::kPlayable || !player[seats.local_slot]) {
        return std::unexpected(RecordFault::OwnSeatMissing);
    }
    return {};
}

std::vector<std::uint8_t> player_seats(const GameSetup& setup) {
    std::vector<std::uint8_t> seats;
    for (const setup::Seat& seat : setup.seats.people) seats.push_back(seat.slot);
    return seats;
}

std::expected<void, RecordFault> check_lobby(const LobbyState& lobby) {
    if (lobby.slots.size() != 8) return std::unexpected(RecordFault::SlotCount);
    return {};
}

}  // namespace kh::net
