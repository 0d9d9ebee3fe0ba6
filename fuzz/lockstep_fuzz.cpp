// Drives one network session over an in-memory star: messages of every kind from any seat
// (decoded from the input, so forged player bytes and far-future turns come too), lost peers,
// hand-over outcomes, honest turns of the other players, the clock, local commands, and the
// game step's calls in between. Nothing crashes, the history stays in its window and a cycle
// releases at most one input per player in play plus the start speed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "client/net/lockstep.h"
#include "testkit/star_link.h"

namespace {

using namespace kh;
using net::LinkEvent;
using net::NetMessage;

void check(bool holds) {
    if (!holds) std::abort();
}

// Steps one input may ask for: a tick costs the session's whole step, with every message it
// relays to every seat, so a long input would cost more than the rest of the run.
constexpr std::size_t kMaxSteps = 64;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

struct Fuzzed {
    std::shared_ptr<testkit::StarHub> hub = std::make_shared<testkit::StarHub>();
    std::shared_ptr<clock::Duration> now = std::make_shared<clock::Duration>();
    testkit::SessionDriver driver;

    explicit Fuzzed(std::uint8_t local) {
        for (const std::uint8_t seat : {0, 1, 2, 9}) hub->join(seat);
        lockstep::NetSessionSetup setup;
        setup.players = {0, 1, 2};
        setup.local = local;
        setup.turn_row = 0;
        setup.start_speed = 3;
        driver.speed = 3;
        driver.session = lockstep::NetSession::with_clock(
            std::move(setup), std::make_unique<testkit::StarLink>(hub, local), nullptr,
            [now = now] { return *now; });
    }
    lockstep::NetSession& s() { return static_cast<lockstep::NetSession&>(*driver.session); }

    void tell(LinkEvent event) { hub->tell(s().local, std::move(event)); }

    void message(Input& in) {
        const std::uint8_t from = in.byte() % 10;
        const std::size_t length = std::min<std::size_t>(in.byte(), in.size);
        codec::ByteCursor cursor(std::span(in.data, length));
        in.data += length;
        in.size -= length;
        if (auto decoded = NetMessage::decode(cursor)) tell({LinkEvent::Message{*decoded, from}});
    }

    void hand_over(Input& in) {
        switch (in.byte() % 3) {
            case 0:
                return tell({LinkEvent::HandOver{net::outcome::BecameHost{}}});
            case 1: {
                net::outcome::NewHost found{static_cast<std::uint8_t>(in.byte() % 3), {}};
                for (std::uint8_t p = 0; p < 3; ++p) found.marks.emplace_back(p, in.byte());
                hub->host = found.slot;
                return tell({LinkEvent::HandOver{found}});
            }
            default:
                return tell({LinkEvent::HandOver{net::outcome::Nobody{}}});
        }
    }

    // The other players' next turns and hashes, as an honest game would send them.
    void honest_turns() {
        lockstep::NetSession& session = s();
        for (const std::uint8_t p : {0, 1, 2}) {
            if (p == session.local) continue;
            const std::uint32_t t = session.expected_from(p);
            const std::uint8_t over = session.local == session.host ? p : session.host;
            tell({LinkEvent::Message{NetMessage::Turn{p, t, std::nullopt}, over}});
            if (const auto own = session.own_hashes.find(t); own != session.own_hashes.end())
                tell({LinkEvent::Message{NetMessage::TurnHash{p, t, own->second}, over}});
        }
    }

    void tick() {
        const std::size_t before = driver.applied.size();
        const std::uint32_t cycle = driver.cycle;
        const std::size_t in_play = s().active.size();
        driver.tick();
        const std::size_t released = driver.applied.size() - before;
        // Turns 0 and 1 come together at cycle 0, with the start speed first.
        check(released <= (cycle == 0 ? 2 * in_play + 1 : in_play + 1));
        check_window();
    }

    void check_window() {
        lockstep::NetSession& session = s();
        if (!session.active.contains(session.local)) return;
        const std::uint32_t top = session.turn + 300;
        for (const auto& [p, inputs] : session.turns)
            if (!inputs.empty()) check(inputs.rbegin()->first < top);
        for (const auto& [key, hash] : session.hashes) check(key.second < top);
        check(session.own_hashes.size() <= 4);
    }

    void step(Input& in) {
        switch (in.byte() % 9) {
            case 0:
                return message(in);
            case 1:
                return tell({LinkEvent::PeerLost{static_cast<std::uint8_t>(in.byte() % 10)}});
            case 2:
                return hand_over(in);
            case 3:
                return tick();
            case 4:
                *now =
                    clock::Duration::from_nanos(nanos() + std::uint64_t{in.byte()} * 100'000'000);
                return s().drop_waited();
            case 5:
                return s().submit(world::Command::Pause{s().local});
            case 6:
                return honest_turns();
            case 7:
                s().send_chat(in.byte() & 1, "gg");
                return s().send_ping(in.byte(), in.byte());
            default:
                return s().leave();
        }
    }

    std::uint64_t nanos() const { return now->seconds * clock::kNanosPerSecond + now->nanos; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    Fuzzed fuzzed(in.byte() % 2 == 0 ? 0 : 1);
    for (std::size_t steps = 0; steps < kMaxSteps && in.size > 0; ++steps) fuzzed.step(in);
    for (int i = 0; i < 8; ++i) {
        fuzzed.honest_turns();
        fuzzed.tick();
    }
    return 0;
}
