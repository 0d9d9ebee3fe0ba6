// The command-line host's handshake over loopback connections: a first joiner says what the
// input holds (Hellos of any identity, version and name, Readys, refusals, raw bytes), then a
// well-made joiner takes whatever the first left free, so that the host always starts. Nothing
// crashes, the started game's names have their seats, and every thread ends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/net/cli_host.h"
#include "fuzz/net_fuzz.h"

namespace {

using namespace kh;
using net::NetMessage;
using net_fuzz::check;
using net_fuzz::host_identity;

net::GameSetup two_seats() {
    net::GameSetup setup;
    setup.map_name = "m.pud";
    setup.rules = setup::GameSpec::custom_default();
    setup.seats.people = {{0, 0}, {1, 1}};
    setup.names = {"Host", ""};
    return setup;
}

// Says hello, takes its Welcome and answers Ready, then listens until the host closes.
void well_made_joiner(const net::SocketAddress& where, bool watch) {
    auto socket = net::Socket::connect(where, std::chrono::seconds(2));
    if (!socket) return;
    (void)socket->set_read_timeout(std::chrono::seconds(5));
    if (!net::tcp::write_message(*socket, NetMessage::Hello::from(host_identity(), "Well", watch)))
        return;
    auto welcome = net::tcp::read_message(*socket);
    if (!welcome || !welcome->get_if<NetMessage::Welcome>()) return;
    if (!net::tcp::write_message(*socket, NetMessage::Ready{})) return;
    net_fuzz::speak_then_listen(*socket, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    const std::uint8_t mode = in.byte().value_or(0);
    // One player seat, or one observer place, to take.
    const bool observer_game = (mode & 1) != 0;
    const std::vector<std::uint8_t> bytes = net_fuzz::peer_bytes(in);
    net::Socket listener = net_fuzz::loopback_listener();
    const net::SocketAddress where = *listener.local_address();
    std::atomic<bool> started{false};
    net_fuzz::Helper::get().run([&] {
        {
            auto first = net::Socket::connect(where, std::chrono::seconds(2));
            if (first) net_fuzz::speak_then_listen(*first, bytes);
        }
        if (!started) well_made_joiner(where, observer_game);
    });
    const std::vector<std::uint8_t> seats =
        observer_game ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>{1};
    {
        auto game = room::accept_joiners(listener, two_seats(), host_identity(), seats,
                                         observer_game ? 1 : 0, [](std::string_view) {});
        started = true;
        check(game.has_value());
        check(game->names.size() == 2);
        check(game->link.peers().size() == 1);
    }  // the connections close, and the joiners hear the end
    net_fuzz::Helper::get().wait();
    net_fuzz::wait_for_network_threads();
    return 0;
}
