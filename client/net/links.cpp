/*
 * Carries a running game's messages between the session and its connections, for the host and for
 * a joiner. Connection threads put what arrives into a channel, and receive() empties it on the
 * caller's thread and turns it into LinkEvents; sends go to the connections, or into a list while
 * sends are held. The host gives out a session id, joiners answer with a port they listen on, and
 * the host passes the addresses round. When the host is lost, hand_over looks for a new one on a
 * thread of its own, and a later receive() either makes this joiner the host or moves it to the
 * new host's connection.
 */
#include "client/net/links.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "base/siphash.h"
#include "client/net/room.h"

namespace kh::net {

namespace {

// SipHash-1-3 of the time under keys drawn from the system, so that ids are unpredictable
// and two games of one process differ.
std::uint64_t fresh_session_id() {
    // Two 64-bit keys, 16 bytes in all, filled byte by byte from the system's random source.
    std::array<std::uint64_t, 2> keys{};
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<std::uint8_t*>(keys.data());
    while (got < sizeof keys) {
        const ssize_t n = ::getrandom(bytes + got, sizeof keys - got, 0);
        // The call may return fewer bytes than asked for, or -1 when a signal interrupts it. The
        // loop then asks again for what is still missing.
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    siphash::Hasher13 hash(keys[0], keys[1]);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count. Nothing is hashed then, and the id rests on
    // the random keys alone.
    if (ns >= 0) {
        // The nanoseconds as a 128-bit number, low half first.
        hash.u64(static_cast<std::uint64_t>(ns));
        hash.u64(0);
    }
    return hash.value();
}

// The sender's seat inside the message, for the host to overwrite, or null for a kind without one.
// It points into the message, so it must be used before the message is moved.
std::uint8_t* player_field(NetMessage& message) {
    if (auto* m = message.get_if<NetMessage::Turn>()) return &m->player;
    if (auto* m = message.get_if<NetMessage::TurnHash>()) return &m->player;
    if (auto* m = message.get_if<NetMessage::Chat>()) return &m->player;
    if (auto* m = message.get_if<NetMessage::Ping>()) return &m->player;
    return nullptr;
}

// Kept apart from player_field because the player named here may rightly differ from the sender: a
// peer can pass on what it holds of someone else's turns. The host checks this seat and doesn't
// overwrite it.
std::optional<std::uint8_t> resent_player(const NetMessage& message) {
    if (const auto* m = message.get_if<NetMessage::TurnResent>()) return m->player;
    if (const auto* m = message.get_if<NetMessage::TurnHashResent>()) return m->player;
    return std::nullopt;
}

LinkEvent message_event(NetMessage message, std::uint8_t from) {
    return {LinkEvent::Message{std::move(message), from}};
}

}  // namespace

// ---- The host's link

HostNetLink::HostNetLink(Receiver<Incoming> incoming, std::uint8_t own_seat,
                         std::vector<PeerEntry> peers)
    : incoming_(std::move(incoming)), own_seat_(own_seat), peers_(std::move(peers)) {}

// The new host starts without peers: the others come in through the listener and must say Rejoin
// with this session id. The channel's sender is kept, as the threads of every later connection
// need it.
HostNetLink HostNetLink::after_takeover(std::uint64_t session_id, Socket listener,
                                        std::uint8_t own_seat, std::vector<std::uint8_t> players) {
    auto [sender, receiver] = make_channel<Incoming>();
    HostNetLink link(std::move(receiver), own_seat, {});
    link.session_id_ = session_id;
    link.players_ = std::move(players);
    link.takeover_ = Takeover{std::move(listener), std::move(sender)};
    return link;
}

void HostNetLink::announce_session() {
    const auto players =
        std::ranges::count_if(peers_, [](const PeerEntry& p) { return p.seat < 8; });
    const bool observers = static_cast<std::size_t>(players) < peers_.size();
    // The peers don't include the host itself. With a single player and no observer, nobody would
    // be left for that player to go on with, so no id is sent, and without an id a joiner refuses
    // to hand over. One player and one observer are enough.
    if (players < 2 && !observers) return;
    session_id_ = fresh_session_id();
    send_all(NetMessage::SessionId{*session_id_});
}

// Held messages are filed by connection number, not by seat, since a seat taken up again has both
// its closed entry and a new one in peers_.
void HostNetLink::send_to_peer(PeerEntry& peer, const NetMessage& message) {
    if (holding_)
        held_[peer.number].push_back(message);
    else
        room::send_copy(peer.connection, message);
}

void HostNetLink::send_all(NetMessage message) {
    for (PeerEntry& peer : peers_) {
        if (peer.open) send_to_peer(peer, message);
    }
}

void HostNetLink::send_except(std::uint8_t seat, const NetMessage& message) {
    for (PeerEntry& peer : peers_) {
        if (peer.open && peer.seat != seat) send_to_peer(peer, message);
    }
}

void HostNetLink::send_to(std::uint8_t seat, const NetMessage& message) {
    // A closed entry of the same seat may come first in the list, so the search asks for an open
    // one.
    const auto peer =
        std::ranges::find_if(peers_, [&](const PeerEntry& p) { return p.open && p.seat == seat; });
    if (peer != peers_.end()) send_to_peer(*peer, message);
}

// A peer closed meanwhile gets nothing, as it would have got nothing sent after its close.
void HostNetLink::release_sends() {
    holding_ = false;
    for (PeerEntry& peer : peers_) {
        const auto held = held_.find(peer.number);
        // The held messages leave as one batch, in the order they were sent.
        if (held != held_.end() && peer.open) peer.connection.send_batch(std::move(held->second));
    }
    held_.clear();
}

// A host has no other host to look for; false tells the caller that no search was started.
bool HostNetLink::hand_over(std::vector<std::uint8_t>, NetMessage) { return false; }

// New connections are taken in first, so that what they have already said can be handled in this
// same call. Silent ones are dropped last, so a Rejoin already waiting in the channel is honoured
// even if its time has just run out.
std::vector<LinkEvent> HostNetLink::receive() {
    accept_rejoins();
    std::vector<LinkEvent> events;
    take_waiting(incoming_, [&](Incoming item) { on_item(std::move(item), events); });
    drop_silent_rejoins();
    return events;
}

void HostNetLink::accept_rejoins() {
    // A game's first host has no listener here, so it takes no rejoins.
    if (!takeover_) return;
    for (;;) {
        auto accepted = takeover_->listener.accept();
        // The listener was made non-blocking when the joiner opened it, so accept comes back empty
        // once nobody is waiting, and the loop ends. A failed accept ends it too, until the next
        // receive().
        if (!accepted || !*accepted) return;
        Socket socket = std::move(**accepted);
        (void)socket.set_blocking(true);
        // Numbers go up and are not reused here, so a late item from an old connection can't be
        // taken for one from a new connection.
        const ConnectionNumber number = next_number_++;
        auto connection =
            tcp::spawn_connection_threads(std::move(socket), number, takeover_->incoming);
        if (connection) {
            pending_rejoins_.push_back(
                {number, std::move(*connection), std::chrono::steady_clock::now()});
        }
    }
}

// A connection that never says Rejoin would hold its threads and socket for ever.
void HostNetLink::drop_silent_rejoins() {
    const auto now = std::chrono::steady_clock::now();
    // The time runs from the accept. A connection that says something else first doesn't get this
    // far, as on_rejoin lets it go at its first message.
    std::erase_if(pending_rejoins_, [&](const PendingRejoin& p) {
        return now - p.since >= timeouts().pending_rejoin;
    });
}

// An item without a message means that its connection has ended. Otherwise the number decides: a
// connection still waiting to rejoin, then an open peer, and anything else is ignored.
void HostNetLink::on_item(Incoming item, std::vector<LinkEvent>& events) {
    const ConnectionNumber number = item.number;
    if (!item.message) {
        // A connection that ends before its Rejoin held no seat, so it goes without an event.
        std::erase_if(pending_rejoins_, [&](const PendingRejoin& p) { return p.number == number; });
        for (PeerEntry& peer : peers_) {
            if (peer.number != number || !peer.open) continue;
            // The loss of a player is reported; an observer leaves without an event, as the game
            // doesn't wait for one.
            if (peer.seat < 8) events.push_back({LinkEvent::PeerLost{peer.seat}});
            // This frees the seat for a rejoin, and makes a second end of the same connection pass
            // unnoticed.
            peer.open = false;
            // The entry stays; its connection ends (a sender whose queue nobody reads).
            peer.connection.outgoing = make_channel<NetMessage>().first;
            peer.connection.outbound.reset();
        }
        return;
    }
    const auto pending = std::ranges::find_if(
        pending_rejoins_, [&](const PendingRejoin& p) { return p.number == number; });
    if (pending != pending_rejoins_.end()) {
        // Taken out before the erase, which destroys the entry. From here on_rejoin either gives
        // the connection a seat or lets it end.
        PendingRejoin taken = std::move(*pending);
        pending_rejoins_.erase(pending);
        on_rejoin(std::move(taken), std::move(*item.message), events);
        return;
    }
    const auto peer = std::ranges::find_if(
        peers_, [&](const PeerEntry& p) { return p.open && p.number == number; });
    if (peer == peers_.end()) return;  // closed or unknown
    if (peer->seat < 8) {
        on_player_message(*peer, std::move(*item.message), events);
        return;
    }
    // Observers send nothing but what they hold after a take-over.
    const auto player = resent_player(*item.message);
    if (player && passes_resent(peer->seat, *player)) {
        events.push_back(message_event(std::move(*item.message), peer->seat));
    }
}

// The first message on a new connection decides: it must be a Rejoin with this game's id and a
// seat that may be taken up again. The message is also passed on as an event, so that the session
// learns who is back.
void HostNetLink::on_rejoin(PendingRejoin pending, NetMessage message,
                            std::vector<LinkEvent>& events) {
    const auto* rejoin = message.get_if<NetMessage::Rejoin>();
    const bool counts =
        rejoin && session_id_ && rejoin->id == *session_id_ && may_rejoin(rejoin->player);
    if (!counts) return;  // the connection is dropped unanswered
    // Copied now, because rejoin points into the message that is moved away below.
    const std::uint8_t seat = rejoin->player;
    peers_.push_back({std::move(pending.connection), pending.number, true, seat});
    events.push_back(message_event(std::move(message), seat));
}

// Sorts what a player sends into seat-bearing messages, drop requests, resent gaps and the
// listening port. Any other kind falls through and is ignored, so a player can't, for example,
// announce a session id or a dropped player.
void HostNetLink::on_player_message(PeerEntry& peer, NetMessage message,
                                    std::vector<LinkEvent>& events) {
    const std::uint8_t seat = peer.seat;
    // A player speaks only for its own seat.
    if (std::uint8_t* player = player_field(message)) {
        *player = seat;
        events.push_back(message_event(std::move(message), seat));
        return;
    }
    // This kind has no seat that is corrected here; the event's sender says who asked.
    if (message.get_if<NetMessage::DropRequest>()) {
        events.push_back(message_event(std::move(message), seat));
        return;
    }
    if (const auto player = resent_player(message)) {
        if (passes_resent(seat, *player)) events.push_back(message_event(std::move(message), seat));
        return;
    }
    if (const auto* listen = message.get_if<NetMessage::ListenPort>()) {
        // Port 0 is a joiner's way of saying that it could not listen. Without a session id or a
        // known remote address there is nothing useful to pass on either.
        if (listen->port == 0 || !session_id_ || !peer.connection.peer) return;
        const std::string address = peer.connection.peer->with_port(listen->port).to_text();
        // This goes to the player itself as well, whose link skips its own seat.
        send_all(NetMessage::PeerAddress{seat, address});
    }
}

// Resent turns and hashes only fill gaps after a take-over: from the player itself, or for
// a player nobody connected speaks for. A game's first host has no gaps to fill.
bool HostNetLink::passes_resent(std::uint8_t sender, std::uint8_t player) const {
    if (!takeover_) return false;
    // With player 2 connected, its turns are taken from 2 alone; once player 3 has no open
    // connection, any peer may supply 3's.
    return sender == player || !seat_open(player);
}

// The host's own seat has no entry among the peers and so counts as not open here; may_rejoin has
// to rule it out separately.
bool HostNetLink::seat_open(std::uint8_t seat) const {
    return std::ranges::any_of(peers_,
                               [&](const PeerEntry& p) { return p.open && p.seat == seat; });
}

// A seat the peer claims is taken up again only when it was the game's and its connection
// has ended: a player's other than this machine's, or an observer place (a joiner never
// learns which of those were taken, and there are few).
bool HostNetLink::may_rejoin(std::uint8_t seat) const {
    // With players 0, 1 and 2 and this machine in seat 1, seat 2 is let in while it has no open
    // connection, 1 is refused as this machine's own, and 5 because it was not in the game.
    const bool player = std::ranges::find(players_, seat) != players_.end();
    const bool observer = seat >= 8 && seat < 8 + MAX_OBSERVER_PLACES;
    return (player || observer) && seat != own_seat_ && !seat_open(seat);
}

// ---- A joiner's link

JoinerNetLink::JoinerNetLink(Connection host, Receiver<Incoming> incoming,
                             std::vector<std::uint8_t> players, std::uint8_t own_seat)
    : host_(std::move(host)),
      incoming_(std::move(incoming)),
      players_(std::move(players)),
      host_seat_(players_.empty() ? 0 : players_.front()),
      own_seat_(own_seat) {}

void JoinerNetLink::send_all(NetMessage message) {
    // Once this machine is the host, sends go to the peers of the inner link, and the old
    // connection is no longer used.
    if (became_host_) return became_host_->send_all(std::move(message));
    send_to_host(std::move(message));
}

void JoinerNetLink::send_to_host(NetMessage message) {
    // Without a host a message is dropped, even while sends are held, so it doesn't turn up later
    // at a new host.
    if (host_gone_) return;
    if (holding_)
        held_.push_back(std::move(message));
    else
        host_.send(std::move(message));
}

void JoinerNetLink::send_held() {
    // The list is emptied even if the host is gone, so that nothing meant for the old host is left
    // over for the next one.
    std::vector<NetMessage> held = std::exchange(held_, {});
    if (!host_gone_) host_.send_batch(std::move(held));
}

void JoinerNetLink::hold_sends() {
    holding_ = true;
    // The inner host link keeps held lists of its own, one for each peer, so it has to be told as
    // well.
    if (became_host_) became_host_->hold_sends();
}

void JoinerNetLink::release_sends() {
    holding_ = false;
    send_held();
    if (became_host_) became_host_->release_sends();
}

void JoinerNetLink::send_except(std::uint8_t seat, const NetMessage& message) {
    // A joiner's one connection leads to the host, so sends chosen by seat do nothing until this
    // machine is the host itself.
    if (became_host_) became_host_->send_except(seat, message);
}

void JoinerNetLink::send_to(std::uint8_t seat, const NetMessage& message) {
    if (became_host_) became_host_->send_to(seat, message);
}

std::optional<std::uint16_t> JoinerNetLink::takeover_port() const {
    // There is no port before the session id has come, for an observer, when listening failed, or
    // once the listener has gone to the inner host link.
    if (!takeover_listener_) return std::nullopt;
    auto address = takeover_listener_->local_address();
    return address ? std::optional(address->port()) : std::nullopt;
}

bool JoinerNetLink::hand_over(std::vector<std::uint8_t> candidates, NetMessage message) {
    // Without a session id no new host could recognise this player. The other two tests keep a
    // host from searching and a second search from starting beside the first.
    if (!session_id_ || became_host_ || handover_) return false;
    // The caller leaves the id to the link, which is the one that received it. A message of
    // another kind goes through unchanged.
    if (auto* rejoin = message.get_if<NetMessage::Rejoin>()) rejoin->id = *session_id_;
    auto list = tcp::handover_candidates(candidates, own_seat_, takeover_listener_.has_value(),
                                         peer_addresses_);
    auto [sender, receiver] = make_channel<HandoverResult>();
    // The thread gets its own candidates, message and seat and shares nothing with this object;
    // its answer comes back through the channel. The lambda is mutable so that it can move these
    // on.
    const bool started =
        tcp::start_thread("net-handover", [result = std::move(sender), walk = std::move(list),
                                           own = own_seat_, rejoin = std::move(message)]() mutable {
            tcp::handover_thread(std::move(result), std::move(walk), own, std::move(rejoin));
        });
    // handover_ is still empty here, so the caller may try again.
    if (!started) return false;
    handover_ = std::move(receiver);
    return true;
}

// Looks for the search's answer without waiting, so receive() doesn't block while the thread is
// still going through the candidates.
void JoinerNetLink::take_handover_result() {
    if (!handover_) return;
    auto result = handover_->try_recv();
    if (!result) {
        // A thread gone without a word reached nobody.
        if (result.error() != RecvError::Disconnected) return;
        result = handover::Nobody{};
    }
    // Cleared before the answer is handled, so that after Nobody a further hand_over can start.
    handover_.reset();
    if (std::holds_alternative<handover::BecameHost>(*result)) {
        // Becoming the host takes both the listener, through which the others come, and the id
        // they will name. If either is missing, the outcome is reported as Nobody.
        if (takeover_listener_ && session_id_) {
            became_host_ = HostNetLink::after_takeover(*session_id_, std::move(*takeover_listener_),
                                                       own_seat_, players_);
            // Moving out of an optional leaves it holding an emptied socket, so it is reset to
            // make takeover_port answer that there is none.
            takeover_listener_.reset();
            queued_.push_back({LinkEvent::HandOver{outcome::BecameHost{}}});
        } else {
            takeover_listener_.reset();
            queued_.push_back({LinkEvent::HandOver{outcome::Nobody{}}});
        }
        return;
    }
    if (auto* host = std::get_if<handover::NewHost>(&*result)) {
        // A new channel for the new host, so that items of the old connection can't mix with its
        // own.
        auto [sender, receiver] = make_channel<Incoming>();
        auto connection =
            tcp::spawn_connection_threads(std::move(host->socket), 0, std::move(sender));
        if (!connection) {
            queued_.push_back({LinkEvent::HandOver{outcome::Nobody{}}});
            return;
        }
        send_held();  // what was meant for the old host goes its way
        // This has to come after send_held, which still writes to the old connection.
        host_ = std::move(*connection);
        // The old channel goes with this, so a late end of the old connection can't mark the new
        // host as gone.
        incoming_ = std::move(receiver);
        host_seat_ = host->slot;
        host_gone_ = false;
        queued_.push_back({LinkEvent::HandOver{outcome::NewHost{host->slot, host->marks}}});
        return;
    }
    queued_.push_back({LinkEvent::HandOver{outcome::Nobody{}}});
}

// The search's answer is taken first, so its event leads the list and, after a take-over, this
// same call already reads from the inner host link. The old host's channel is not read from then
// on.
std::vector<LinkEvent> JoinerNetLink::receive() {
    take_handover_result();
    std::vector<LinkEvent> events = std::exchange(queued_, {});
    if (became_host_) {
        auto more = became_host_->receive();
        std::ranges::move(more, std::back_inserter(events));
        return events;
    }
    take_waiting(incoming_, [&](Incoming item) { on_host_item(std::move(item), events); });
    return events;
}

void JoinerNetLink::on_host_item(Incoming item, std::vector<LinkEvent>& events) {
    if (!item.message) {
        // The loss is reported once; further ends of the same connection add no event.
        if (!host_gone_) events.push_back({LinkEvent::PeerLost{host_seat_}});
        host_gone_ = true;
        return;
    }
    NetMessage& message = *item.message;
    if (const auto* turn = message.get_if<NetMessage::Turn>()) {
        // The host passes on other players' turns and hashes, so these events carry the seat named
        // in the message, read before the message is moved. The kinds handled further down carry
        // the host's seat.
        const std::uint8_t from = turn->player;
        events.push_back(message_event(std::move(message), from));
    } else if (const auto* hash = message.get_if<NetMessage::TurnHash>()) {
        const std::uint8_t from = hash->player;
        events.push_back(message_event(std::move(message), from));
    } else if (message.get_if<NetMessage::PlayerDropped>() || message.get_if<NetMessage::Chat>() ||
               message.get_if<NetMessage::Ping>() || message.get_if<NetMessage::PlayerLost>()) {
        events.push_back(message_event(std::move(message), host_seat_));
    } else if (const auto* id = message.get_if<NetMessage::SessionId>()) {
        on_session_id(id->id);
    } else if (const auto* peer = message.get_if<NetMessage::PeerAddress>()) {
        auto address = SocketAddress::parse(peer->address);
        // Addresses are kept for the other players' seats alone, as observers don't become the
        // host. Text that isn't an address is ignored, and a newer address replaces an older one.
        if (address && peer->player < 8 && peer->player != own_seat_) {
            peer_addresses_.insert_or_assign(peer->player, *address);
        }
    }
}

void JoinerNetLink::on_session_id(std::uint64_t id) {
    // Observers keep the id too, since they need it to rejoin a new host.
    session_id_ = id;
    if (own_seat_ >= 8) return;  // observers never host
    // A repeated announcement changes the id but keeps the listener, whose port the host already
    // has.
    if (takeover_listener_) return;
    std::uint16_t port = 0;
    // The system picks the port. The listener must not block, because the host link it may end up
    // in accepts in a loop until nobody is waiting.
    if (auto listener = Socket::listen(SocketAddress::any_v4(0));
        listener && listener->set_blocking(false)) {
        if (auto address = listener->local_address()) port = address->port();
        takeover_listener_ = std::move(*listener);
    }
    // The message goes out even when listening failed, with port 0, for which the host announces
    // no address.
    send_to_host(NetMessage::ListenPort{port});
}

}  // namespace kh::net
