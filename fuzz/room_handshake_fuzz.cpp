// A lobby's room on a loopback listener meets up to three joiners at once, each saying what its
// part of the input holds (Hellos of any identity, name and watch flag, Readys, lobby
// messages, raw bytes), while the host closes or opens a slot. Nothing crashes, the lobby keeps
// its eight slots and never more observers than places, the handshakes stay within their
// bounds, and every thread ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/net/room.h"
#include "fuzz/net_fuzz.h"

namespace {

using namespace kh;
using namespace kh::net;
using net_fuzz::check;
using net_fuzz::host_identity;

LobbyState host_lobby(bool enhanced, std::uint8_t observer_places) {
    LobbyState state;
    state.enhanced = enhanced;
    state.slots.resize(8);
    state.slots[0] = {SlotKind::Person, "Host", 0, true, {}, true};
    state.observer_places = observer_places;
    return state;
}

void check_lobby(const Room& room) {
    const LobbyState& state = room.state();
    check(state.slots.size() == 8);
    check(state.observers.size() <= state.observer_places);
    check(room.handshakes() <= MAX_HANDSHAKES);
    check(room.joined().size() + room.pending().size() <= 11);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    const std::uint8_t mode = in.byte().value_or(0);
    auto room = Room::create(net_fuzz::loopback_listener(), host_identity(), {},
                             host_lobby((mode & 1) != 0, (mode >> 1) % 3));
    check(room.has_value());
    const SocketAddress where = *room->local_address();
    std::vector<net_fuzz::Peer> peers;
    const std::size_t count = 1 + (mode >> 3) % 3;
    peers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) peers.emplace_back(where, net_fuzz::peer_bytes(in, 6));
    const std::uint8_t host_slot = 1 + in.byte().value_or(0) % 7;
    const std::uint8_t host_choice = in.byte().value_or(0) % 4;
    const auto all_closed = [&] {
        bool closed = true;
        for (net_fuzz::Peer& peer : peers) closed = peer.listen() && closed;
        return closed;
    };
    for (std::size_t step = 0; !(all_closed() && room->handshakes() == 0); ++step) {
        room->pump();
        check_lobby(*room);
        if (step == 8) room->set_slot_kind(host_slot, host_choice);
        std::this_thread::yield();
    }
    room->pump();
    check_lobby(*room);
    Room::close(std::move(*room));
    peers.clear();
    net_fuzz::wait_for_network_threads();
    return 0;
}
