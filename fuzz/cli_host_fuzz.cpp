// Arbitrary bytes as the joiners of a --host game over loopback connections: the head byte
// gives the seats the host waits for (one to three) and its observer places (none to three);
// then each joiner's whole stream, a 16-bit length and its bytes, up to eight joiners. Every
// joiner connects and sends before the host takes the first; the host's listener does not
// wait, so a host still short of joiners once they are all taken ends with its error. The
// hand-shakes with the identity comparison take everything without crashing; every console
// line is free of control characters; a started game has a name for every seat.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/codec.h"
#include "client/game/game_load.h"
#include "client/net/cli_host.h"
#include "fuzz/net_threads.h"

namespace {

using namespace kh;

void check(bool holds) {
    if (!holds) std::abort();
}

constexpr std::size_t kMaxJoiners = 8;

net::GameSetup four_seats() {
    net::GameSetup s;
    s.map_name = "Twin Fords.pud";
    s.map_id = 1;
    s.rules = setup::GameSpec::custom_default();
    s.seats.people = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    s.speed = 8;
    s.turn_row = 3;
    s.names = {"Ann", "Player 2", "Player 3", "Player 4"};
    return s;
}

// The host's listener: it does not wait, so a host short of joiners ends once all are taken.
fuzz::Loopback& host_port() {
    static fuzz::Loopback made = fuzz::loopback_listener(false);
    return made;
}

// Closes the connections an input's host left untaken.
void clear_backlog(net::Socket& listener) {
    while (true) {
        auto left = listener.accept();
        if (!left || !*left) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    net::Socket& listener = host_port().listener;
    const std::size_t threads = fuzz::thread_count();
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    const std::uint8_t head = in.byte().value_or(0);
    const std::vector<std::uint8_t> all_seats{1, 2, 3};
    const std::vector<std::uint8_t> seats(all_seats.begin(),
                                          all_seats.begin() + 1 + (head & 3) % 3);
    const std::uint8_t observer_places = (head >> 2) & 3;

    std::vector<net::Socket> joiners = fuzz::connect_streams(in, host_port(), kMaxJoiners);
    {
        auto accepted = room::accept_joiners(
            listener, four_seats(), net::GameIdentity{}, seats, observer_places,
            [](std::string_view line) { check(game::console_text(line) == line); });
        if (accepted) check(accepted->names.size() == four_seats().names.size());
    }
    clear_backlog(listener);
    joiners.clear();
    fuzz::wait_for_threads(threads);
    return 0;
}
