// Feeds a room over in-memory connections: joiners admitted as players and observers send
// messages of every kind, end marks arrive for known and unknown numbers, and the host
// changes slots, observer places and maps in between. Nothing crashes, the lobby keeps its
// eight slots, nobody is sent the map more than three times and the room never holds more
// observers than places.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "client/net/room.h"
#include "fuzz/idle_listener.h"

namespace {

using namespace kh;
using namespace kh::net;

void check(bool holds) {
    if (!holds) std::abort();
}

struct Joiner {
    Receiver<NetMessage> out;
    int map_begins = 0;
};

struct Fuzzed {
    Room room;
    std::map<ConnectionNumber, Joiner> joiners;

    void drain() {
        for (auto& [number, joiner] : joiners) {
            while (auto message = joiner.out.try_recv()) {
                if (message->get_if<NetMessage::MapBegin>()) ++joiner.map_begins;
            }
            check(joiner.map_begins <= MAX_MAP_SENDS);
        }
    }
    void check_lobby() {
        const LobbyState& state = room.state();
        check(state.slots.size() == 8);
        check(state.observers.size() <= state.observer_places);
        check(state.observer_places <= MAX_OBSERVER_PLACES);
    }
};

// Steps one input may ask for: each pumps the room and may broadcast its lobby to every
// joiner, so a long input would cost steps times joiners.
constexpr std::size_t kMaxSteps = 192;

Room make_room() {
    LobbyState state;
    state.slots.resize(8);
    state.slots[0] = {SlotKind::Person, "Host", 0, true, {}, true};
    state.observer_places = 4;
    auto room = Room::create(fuzz::idle_listener(), GameIdentity{}, {}, std::move(state));
    check(room.has_value());
    return std::move(*room);
}

void host_acts(Fuzzed& f, codec::ByteCursor& in) {
    const auto op = in.byte();
    const auto a = in.byte();
    const auto b = in.byte();
    if (!op || !a || !b) return;
    switch (*op % 6) {
        case 0:
            f.room.set_slot_kind(*a % 9, *b % 5);
            break;
        case 1:
            f.room.set_observer_places(*a % 6);
            break;
        case 2:
            f.room.choose_map("m" + std::to_string(*a % 3), *a % 3, {}, *b % 9);
            break;
        case 3:
            f.room.set_map(std::vector<std::uint8_t>(std::size_t{*b} * 97, *a));
            break;
        case 4:
            f.room.set_host_line(std::string(*a, static_cast<char>(*b)));
            break;
        default: {
            setup::CustomGame choices;
            choices.fog = (*a & 1) != 0;
            f.room.set_options(choices, *b, (*a & 2) != 0);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzzed f{make_room(), {}};
    Sender<Incoming> incoming = f.room.incoming_sender();
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    for (std::size_t steps = 0; steps < kMaxSteps && !in.at_end(); ++steps) {
        const std::uint8_t head = *in.byte();
        const ConnectionNumber number = head & 0x0F;  // numbers of joiners and unknown ones
        switch (head >> 4) {
            case 0x0: {  // a joiner arrives
                auto [out_in, out] = make_channel<NetMessage>();
                const auto kind = (head & 1) ? JoinerKind::Observer : JoinerKind::Player;
                const std::size_t name_length = in.byte().value_or(0) % 8;
                std::string name;
                for (std::size_t i = 0; i < name_length && !in.at_end(); ++i) {
                    name.push_back(static_cast<char>(*in.byte()));
                }
                if (auto joined = f.room.admit(kind, name, Connection{std::move(out_in), {}})) {
                    f.joiners.emplace(*joined, Joiner{std::move(out)});
                }
                break;
            }
            case 0x1:
                incoming.send({number, std::nullopt, {}});
                break;
            case 0x2:
                host_acts(f, in);
                break;
            default: {
                auto message = NetMessage::decode(in);
                if (!message) return 0;
                incoming.send({number, std::move(*message), {}});
                break;
            }
        }
        f.room.pump();
        f.drain();
        f.check_lobby();
    }
    (void)f.room.start_problem();
    Room::close(std::move(f.room));
    return 0;
}
