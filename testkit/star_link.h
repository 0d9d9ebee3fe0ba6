// Network games without sockets: an in-memory star of links, where joiners reach only the
// host and the host stamps a connection's seat into what names a player, as the real host
// link does; and a driver that calls a session the way the game step does, over a stand-in
// world whose state hash folds in every applied command.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "client/game/session.h"
#include "client/net/links.h"
#include "sim/world/command.h"

namespace kh::testkit {

// What a machine is yet to receive: its own event, or a message sent to several machines and
// held once for all of them, each taking its own copy when it receives (as a real link
// decodes its own).
class Delivery {
  public:
    explicit Delivery(net::LinkEvent event) : held_(std::move(event)) {}
    explicit Delivery(std::shared_ptr<const net::LinkEvent> shared) : held_(std::move(shared)) {}

    const net::LinkEvent& event() const {
        if (const auto* own = std::get_if<net::LinkEvent>(&held_)) return *own;
        return *std::get<std::shared_ptr<const net::LinkEvent>>(held_);
    }
    net::LinkEvent take() {
        if (auto* own = std::get_if<net::LinkEvent>(&held_)) return std::move(*own);
        return event();
    }

  private:
    std::variant<net::LinkEvent, std::shared_ptr<const net::LinkEvent>> held_;
};

struct StarHub {
    std::uint8_t host = 0;
    std::map<std::uint8_t, std::vector<Delivery>> inbox;  // one per machine
    std::set<std::uint8_t> gone;                          // machines cut off
    bool hand_over_starts = true;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> hand_overs;
    std::vector<std::pair<std::uint8_t, net::NetMessage>> hand_over_messages;

    void join(std::uint8_t seat) { inbox[seat]; }

    void deliver(std::uint8_t to, std::uint8_t from, net::NetMessage message) {
        if (!reaches(to, from)) return;
        if (to == host && from != host) stamp(message, from);
        inbox[to].emplace_back(net::LinkEvent{net::LinkEvent::Message{std::move(message), from}});
    }

    // One message to every machine but `except`, held once for all of them but the host,
    // whose copy carries the sender's seat.
    void deliver_all(std::uint8_t from, const net::NetMessage& message,
                     std::optional<std::uint8_t> except = std::nullopt) {
        std::shared_ptr<const net::LinkEvent> shared;
        for (auto& [to, events] : inbox) {
            if (to == except || !reaches(to, from)) continue;
            if (to == host && from != host) {
                deliver(to, from, message);
                continue;
            }
            if (!shared)
                shared = std::make_shared<const net::LinkEvent>(
                    net::LinkEvent{net::LinkEvent::Message{message, from}});
            events.emplace_back(shared);
        }
    }

    // The host's link writes the connection's seat into what names its sender.
    static void stamp(net::NetMessage& message, std::uint8_t seat) {
        std::visit(
            [seat](auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, net::NetMessage::Turn> ||
                              std::is_same_v<M, net::NetMessage::TurnHash> ||
                              std::is_same_v<M, net::NetMessage::Chat> ||
                              std::is_same_v<M, net::NetMessage::Ping>)
                    m.player = seat;
            },
            message.v);
    }

    // Cuts a machine off: every other one whose peer it was hears of it.
    void cut(std::uint8_t seat) {
        gone.insert(seat);
        for (auto& [other, events] : inbox) {
            if (other == seat || gone.contains(other)) continue;
            if (other == host || seat == host)
                events.emplace_back(net::LinkEvent{net::LinkEvent::PeerLost{seat}});
        }
    }

    void tell(std::uint8_t seat, net::LinkEvent event) {
        inbox[seat].emplace_back(std::move(event));
    }

    // What the machine received since it last asked.
    std::vector<net::LinkEvent> take(std::uint8_t seat) {
        auto& events = inbox[seat];
        std::vector<net::LinkEvent> out;
        out.reserve(events.size());
        for (Delivery& e : events) out.push_back(e.take());
        events.clear();
        return out;
    }

  private:
    bool reaches(std::uint8_t to, std::uint8_t from) const {
        return to != from && !gone.contains(to) && !gone.contains(from) && inbox.contains(to);
    }
};

class StarLink final : public net::NetLink {
  public:
    StarLink(std::shared_ptr<StarHub> hub, std::uint8_t seat) : hub_(std::move(hub)), seat_(seat) {
        hub_->join(seat_);
    }
    void send_all(net::NetMessage message) override {
        if (seat_ != hub_->host) return hub_->deliver(hub_->host, seat_, std::move(message));
        hub_->deliver_all(seat_, message);
    }
    std::vector<net::LinkEvent> receive() override {
        if (hub_->gone.contains(seat_)) return {};
        return hub_->take(seat_);
    }
    void send_except(std::uint8_t seat, const net::NetMessage& message) override {
        hub_->deliver_all(seat_, message, seat);
    }
    void send_to(std::uint8_t seat, const net::NetMessage& message) override {
        hub_->deliver(seat, seat_, message);
    }
    bool hand_over(std::vector<std::uint8_t> candidates, net::NetMessage message) override {
        hub_->hand_overs.emplace_back(seat_, std::move(candidates));
        hub_->hand_over_messages.emplace_back(seat_, std::move(message));
        return hub_->hand_over_starts;
    }

  private:
    std::shared_ptr<StarHub> hub_;
    std::uint8_t seat_ = 0;
};

// Calls a session as the game step does, once per cycle: commands_for with the world's
// cycle, the leave command, and after the world's step the hash when it is due.
struct SessionDriver {
    std::unique_ptr<game::Session> session;
    std::uint32_t cycle = 0;
    std::uint64_t state = 0x9e3779b97f4a7c15;  // the stand-in world's state
    std::uint64_t hash_error = 0;              // added to every hash reported from now on
    std::vector<std::pair<std::uint32_t, world::Command>> applied;
    std::vector<game::Departure> departures;
    std::uint8_t speed = 4;  // the world's game speed
    int backlog_resets = 0;
    codec::Buffer encoded;  // the last applied command's bytes, kept for its room

    static std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15 + (h << 6) + (h >> 2);
        return h * 0xff51afd7ed558ccd;
    }

    void apply(const world::Command& command) {
        encoded.clear();
        world::Command::encode(command, encoded);
        for (const std::uint8_t b : encoded) state = mix(state, b);
        applied.emplace_back(cycle, command);
    }

    // One call of the game step; false while the session waits.
    bool tick() {
        session->note_speed(speed);
        std::optional<std::vector<world::Command>> commands = session->commands_for(cycle);
        if (session->take_backlog_reset()) ++backlog_resets;
        for (game::Departure& d : session->take_notices()) departures.push_back(std::move(d));
        if (const auto leave = session->take_leave()) apply(*leave);
        if (!commands) return false;
        for (const world::Command& c : *commands) {
            apply(c);
            if (const auto* s = std::get_if<world::Command::SetSpeed>(&c.v)) speed = s->speed;
        }
        state = mix(state, ++cycle);
        if (session->hash_due(cycle)) session->report_hash(cycle, state + hash_error);
        return true;
    }
};

}  // namespace kh::testkit
