// Arbitrary bytes as the other machines of a take-over over loopback connections. The head
// byte's low bit picks the side:
//  - the new host's (0): up to eight players rejoin it, each a 16-bit length and its whole
//    stream, all connected before the host's link first looks; the link is read until every
//    connection thread has ended. A rejoin is seated only for a seat that is not the host's
//    own and not taken, and no message is passed on as the host's own seat's.
//  - an observer's (1): the host is gone and the candidate for the new host answers the rejoin
//    with the rest of the input; the link is read until the hand-over has an outcome, then
//    until the new host's stream ends. Only the candidate asked can become the new host.
// Nothing crashes either way.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "base/codec.h"
#include "client/net/links.h"
#include "fuzz/net_threads.h"

namespace {

using namespace kh;
using namespace kh::net;

void check(bool holds) {
    if (!holds) std::abort();
}

constexpr std::uint64_t kSession = 7;
constexpr std::uint8_t kOwnSeat = 0;
constexpr std::uint8_t kCandidate = 1;
// An observer's link never listens for a take-over (nor opens a port): it asks the candidate.
constexpr std::uint8_t kObserver = 8;
constexpr std::size_t kMaxRejoins = 8;

// The new host's listener, non-blocking as a joiner's take-over listener is.
fuzz::Loopback& takeover_port() {
    static fuzz::Loopback made = fuzz::loopback_listener(false);
    return made;
}

// The candidate's listener, blocking: its thread waits for the one rejoin.
fuzz::Loopback& candidate_port() {
    static fuzz::Loopback made = fuzz::loopback_listener();
    return made;
}

void check_seats(const HostNetLink& link, const std::vector<LinkEvent>& events) {
    std::set<std::uint8_t> open;
    for (const PeerEntry& peer : link.peers()) {
        if (!peer.open) continue;
        check(peer.seat != kOwnSeat);
        check(open.insert(peer.seat).second);
    }
    for (const LinkEvent& event : events) {
        const auto* message = std::get_if<LinkEvent::Message>(&event.v);
        if (message != nullptr) check(message->from != kOwnSeat);
    }
}

void new_host(codec::ByteCursor& in, std::size_t threads) {
    auto listener = takeover_port().listener.duplicate();
    check(listener.has_value());
    HostNetLink link = HostNetLink::after_takeover(kSession, std::move(*listener), kOwnSeat);
    std::vector<Socket> rejoiners = fuzz::connect_streams(in, takeover_port(), kMaxRejoins);
    fuzz::step_until_quiet(threads, [&] { check_seats(link, link.receive()); });
}

// Reads the link until `done`, shown every event in turn, says so after a whole read.
template <class Done>
void read_until(JoinerNetLink& link, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        bool finished = false;
        for (const LinkEvent& event : link.receive()) finished = done(event) || finished;
        if (finished) return;
        check(std::chrono::steady_clock::now() < deadline);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

void observer(std::span<const std::uint8_t> answer) {
    std::thread candidate([answer] {
        auto accepted = candidate_port().listener.accept();
        check(accepted && *accepted);
        Socket socket = std::move(**accepted);
        fuzz::write_all(socket, answer);
        socket.shutdown_send();
        fuzz::drain(socket);
    });
    {
        // The old host, in memory: it names the game and the candidate's address, then goes.
        auto [to_host, host_side] = make_channel<NetMessage>();
        auto [from_host, incoming] = make_channel<Incoming>();
        JoinerNetLink link(Connection{std::move(to_host), {}}, std::move(incoming), kOwnSeat,
                           kObserver);
        from_host.send({0, NetMessage::SessionId{kSession}, {}});
        from_host.send({0, NetMessage::PeerAddress{kCandidate, candidate_port().address}, {}});
        from_host.send({0, std::nullopt, {}});
        read_until(link, [](const LinkEvent& event) {
            return std::holds_alternative<LinkEvent::PeerLost>(event.v);
        });
        // Seat 2 has no address: only the candidate is asked.
        check(link.hand_over({2, kCandidate}, NetMessage::Rejoin{kObserver, 0, 5, {}, {}}));
        // The new host's stream may end within the read that brings the outcome.
        std::optional<bool> new_host;
        bool new_host_gone = false;
        read_until(link, [&](const LinkEvent& event) {
            if (const auto* handover = std::get_if<LinkEvent::HandOver>(&event.v)) {
                const auto* chosen = std::get_if<outcome::NewHost>(&handover->outcome);
                check(!new_host && (chosen == nullptr || chosen->slot == kCandidate));
                new_host = chosen != nullptr;
            }
            const auto* lost = std::get_if<LinkEvent::PeerLost>(&event.v);
            new_host_gone = new_host_gone || (lost != nullptr && lost->slot == kCandidate);
            return new_host && (!*new_host || new_host_gone);
        });
    }
    candidate.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const std::size_t threads = fuzz::thread_count();
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    const std::uint8_t head = in.byte().value_or(0);
    if ((head & 1) == 0) {
        new_host(in, threads);
    } else {
        observer(std::span<const std::uint8_t>(data, size).subspan(1));
    }
    fuzz::wait_for_threads(threads);
    return 0;
}
