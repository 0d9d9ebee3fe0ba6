// Arbitrary bytes as the joiners of the menu's game room over loopback connections, each
// taken through the room's own hand-shake threads: the head byte gives the observer places
// (none to four) and which of the joiners' slots are open; then each joiner's whole stream,
// a 16-bit length and its bytes, up to twelve joiners (more than the room seats). Every
// joiner connects and sends before the room first looks; the room is pumped until every
// hand-shake and connection thread has ended. Nothing crashes, the lobby keeps its eight
// slots and no more observers than places, and the room never holds more joiners than it
// has places for.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/codec.h"
#include "client/net/room.h"
#include "fuzz/net_threads.h"

namespace {

using namespace kh;
using namespace kh::net;

void check(bool holds) {
    if (!holds) std::abort();
}

constexpr std::size_t kMaxJoiners = 12;

fuzz::Loopback& room_port() {
    static fuzz::Loopback made = fuzz::loopback_listener();
    return made;
}

Room make_room(std::uint8_t head) {
    LobbyState state;
    state.slots.resize(8);
    state.slots[0] = {SlotKind::Person, "Host", 0, true, {}, true};
    for (std::size_t slot = 1; slot < 8; ++slot) {
        // Slots 1-3 open or closed as the head byte says; the others open.
        const bool closed = slot <= 3 && (head >> (slot - 1) & 1) != 0;
        state.slots[slot].kind = closed ? SlotKind::Closed : SlotKind::Available;
    }
    state.observer_places = (head >> 3) % (MAX_OBSERVER_PLACES + 1);
    auto listener = room_port().listener.duplicate();
    check(listener.has_value());
    auto room = Room::create(std::move(*listener), GameIdentity{}, {}, std::move(state));
    check(room.has_value());
    return std::move(*room);
}

void check_room(const Room& room) {
    const LobbyState& state = room.state();
    check(state.slots.size() == 8);
    check(state.observers.size() <= state.observer_places);
    check(room.joined().size() + room.pending().size() <= 7 + MAX_OBSERVER_PLACES);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t threads = fuzz::thread_count();
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    Room room = make_room(in.byte().value_or(0));

    std::vector<Socket> joiners = fuzz::connect_streams(in, room_port(), kMaxJoiners);

    fuzz::step_until_quiet(threads, [&] {
        room.pump();
        check_room(room);
    });
    Room::close(std::move(room));
    joiners.clear();
    fuzz::wait_for_threads(threads);
    return 0;
}
