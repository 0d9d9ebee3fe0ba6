// The network as a running game's session sees it: one link that sends to the other
// players and collects what arrived, never waiting. The host holds a peer per joined
// connection; a joiner holds its connection to the host and, when the host is lost, looks
// for the player who takes over, or takes over itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "client/net/messages.h"
#include "client/net/socket.h"
#include "client/net/tcp.h"

namespace kh::net {

// What a hand-over came to, as the session sees it.
namespace outcome {
struct BecameHost {
    friend bool operator==(const BecameHost&, const BecameHost&) = default;
};
struct NewHost {
    std::uint8_t slot = 0;  // the new host's seat
    SlotTurns marks;
    friend bool operator==(const NewHost&, const NewHost&) = default;
};
struct Nobody {
    friend bool operator==(const Nobody&, const Nobody&) = default;
};
}  // namespace outcome
using HandOverOutcome = std::variant<outcome::BecameHost, outcome::NewHost, outcome::Nobody>;

struct LinkEvent {
    struct Message {
        NetMessage msg;
        std::uint8_t from = 0;  // the sender's seat
        friend bool operator==(const Message&, const Message&) = default;
    };
    struct PeerLost {
        std::uint8_t slot = 0;
        friend bool operator==(const PeerLost&, const PeerLost&) = default;
    };
    struct HandOver {
        HandOverOutcome outcome;
        friend bool operator==(const HandOver&, const HandOver&) = default;
    };
    std::variant<Message, PeerLost, HandOver> v;
    friend bool operator==(const LinkEvent&, const LinkEvent&) = default;
};

// A running game's only view of the network. Sends never fail: a copy for a connection
// that has ended is dropped.
class NetLink {
  public:
    virtual ~NetLink() = default;
    virtual void send_all(NetMessage message) = 0;
    // What arrived since the last call, in arrival order; never waits.
    virtual std::vector<LinkEvent> receive() = 0;
    virtual void send_except(std::uint8_t seat, const NetMessage& message) = 0;
    virtual void send_to(std::uint8_t seat, const NetMessage& message) = 0;
    // Starts the search for a new host; false when none could start.
    virtual bool hand_over(std::vector<std::uint8_t> candidates, NetMessage message) = 0;
    // From hold_sends to release_sends, what is sent waits and then goes to each connection
    // together: a session step's relays and turns cost each peer one write and one wake-up,
    // in place of one for every message.
    virtual void hold_sends() {}
    virtual void release_sends() {}
};

// Holds a link's sends for its own life.
class HeldSends {
  public:
    explicit HeldSends(NetLink& link) : link_(link) { link_.hold_sends(); }
    ~HeldSends() { link_.release_sends(); }
    HeldSends(const HeldSends&) = delete;
    HeldSends& operator=(const HeldSends&) = delete;

  private:
    NetLink& link_;
};

struct PeerEntry {
    Connection connection;
    ConnectionNumber number = 0;
    bool open = true;       // closed peers stay in the list and get nothing
    std::uint8_t seat = 0;  // 8 + k for the k-th observer
};

class HostNetLink final : public NetLink {
  public:
    // A game's start: one open peer per joined connection, all feeding `incoming`.
    HostNetLink(Receiver<Incoming> incoming, std::uint8_t own_seat, std::vector<PeerEntry> peers);
    // A take-over: no peers yet; the game's players (`players`, the set-up's seats) and its
    // observers rejoin through the listener.
    static HostNetLink after_takeover(std::uint64_t session_id, Socket listener,
                                      std::uint8_t own_seat, std::vector<std::uint8_t> players);

    // Draws the game's id and sends it to everyone, when the game has two players or an
    // observer (a lone joiner has nobody to take over with).
    void announce_session();

    void send_all(NetMessage message) override;
    std::vector<LinkEvent> receive() override;
    void send_except(std::uint8_t seat, const NetMessage& message) override;
    void send_to(std::uint8_t seat, const NetMessage& message) override;
    bool hand_over(std::vector<std::uint8_t> candidates, NetMessage message) override;
    void hold_sends() override { holding_ = true; }
    void release_sends() override;

    std::optional<std::uint64_t> session_id() const { return session_id_; }
    const std::vector<PeerEntry>& peers() const { return peers_; }

  private:
    struct Takeover {
        Socket listener;
        Sender<Incoming> incoming;
    };
    struct PendingRejoin {
        ConnectionNumber number = 0;
        Connection connection;
        std::chrono::steady_clock::time_point since;
    };

    void accept_rejoins();
    void drop_silent_rejoins();
    void send_to_peer(PeerEntry& peer, const NetMessage& message);
    void on_item(Incoming item, std::vector<LinkEvent>& events);
    void on_rejoin(PendingRejoin pending, NetMessage message, std::vector<LinkEvent>& events);
    void on_player_message(PeerEntry& peer, NetMessage message, std::vector<LinkEvent>& events);
    bool passes_resent(std::uint8_t sender, std::uint8_t player) const;
    bool seat_open(std::uint8_t seat) const;
    bool may_rejoin(std::uint8_t seat) const;

    std::optional<std::uint64_t> session_id_;
    Receiver<Incoming> incoming_;
    std::optional<Takeover> takeover_;
    std::vector<PendingRejoin> pending_rejoins_;
    ConnectionNumber next_number_ = 0;
    std::uint8_t own_seat_ = 0;
    std::vector<PeerEntry> peers_;
    bool holding_ = false;
    std::map<ConnectionNumber, std::vector<NetMessage>> held_;  // by peer, while holding
    std::vector<std::uint8_t> players_;  // the game's, for a take-over's rejoins
};

class JoinerNetLink final : public NetLink {
  public:
    // players: the set-up's player seats, the host's first; own_seat: the slot of Welcome or
    // Begin.
    JoinerNetLink(Connection host, Receiver<Incoming> incoming, std::vector<std::uint8_t> players,
                  std::uint8_t own_seat);

    void send_all(NetMessage message) override;
    std::vector<LinkEvent> receive() override;
    void send_except(std::uint8_t seat, const NetMessage& message) override;
    void send_to(std::uint8_t seat, const NetMessage& message) override;
    bool hand_over(std::vector<std::uint8_t> candidates, NetMessage message) override;
    void hold_sends() override;
    void release_sends() override;

    std::optional<std::uint64_t> session_id() const { return session_id_; }
    const std::map<std::uint8_t, SocketAddress>& peer_addresses() const { return peer_addresses_; }
    std::optional<std::uint16_t> takeover_port() const;
    bool became_host() const { return became_host_.has_value(); }
    // What this link has queued for the host and not yet written.
    std::size_t queued_bytes() const { return host_.queued_bytes(); }

  private:
    void send_to_host(NetMessage message);
    void send_held();
    void take_handover_result();
    void on_host_item(Incoming item, std::vector<LinkEvent>& events);
    void on_session_id(std::uint64_t id);

    std::optional<std::uint64_t> session_id_;
    Connection host_;
    Receiver<Incoming> incoming_;
    std::optional<HostNetLink> became_host_;
    std::optional<Receiver<HandoverResult>> handover_;
    std::vector<LinkEvent> queued_;
    std::optional<Socket> takeover_listener_;
    std::map<std::uint8_t, SocketAddress> peer_addresses_;
    std::vector<std::uint8_t> players_;
    bool host_gone_ = false;
    bool holding_ = false;
    std::vector<NetMessage> held_;  // for the host, while holding
    std::uint8_t host_seat_ = 0;
    std::uint8_t own_seat_ = 0;
};

}  // namespace kh::net
