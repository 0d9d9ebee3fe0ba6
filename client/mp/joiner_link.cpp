/*
 * Turns the host's messages, queued by the connection's reader thread, into the lobby events that
 * poll() returns. on_message() deals with each one or passes it to the start and map handlers. A
 * map transfer goes from Idle to Requested to Receiving and back to Idle, and map messages that
 * don't fit the state or the requested id are dropped. host_ and incoming_ are emptied together,
 * by end() or on_begin(), and from then on poll() returns nothing.
 */
#include "client/mp/joiner_link.h"

#include <memory>
#include <utility>

#include "client/game/game_load.h"
#include "formats/pud.h"

namespace kh::net {

IoResult<JoinerLink> JoinerLink::open(JoinReply reply) {
    // Ready is written directly, before the socket is moved into the connection threads.
    KH_TRY(tcp::write_message(reply.socket, NetMessage::Ready{}));
    KH_TRY(reply.socket.set_read_timeout(std::nullopt));
    auto [sender, receiver] = make_channel<Incoming>();
    Connection host = KH_TRY(tcp::spawn_connection_threads(std::move(reply.socket), 0, sender));
    return JoinerLink(std::move(host), std::move(receiver), reply.slot, reply.watch);
}

JoinerLink::JoinerLink(Connection host, Receiver<Incoming> incoming, std::uint8_t own_slot,
                       bool watching)
    : host_(std::move(host)),
      incoming_(std::move(incoming)),
      own_slot_(own_slot),
      watching_(watching) {}

std::vector<LobbyEvent> JoinerLink::poll() {
    std::vector<LobbyEvent> events;
    // Tested again each round, because handling a message may close the link or hand it to the
    // game.
    while (host_) {
        auto item = incoming_->try_recv();
        if (!item && item.error() == RecvError::Empty) break;
        // A closed queue and an item without a message both mean the connection is gone.
        if (!item || !item->message) {
            end(std::string(kConnectionTerminated), events);
            break;
        }
        on_message(std::move(*item->message), events);
    }
    return events;
}

void JoinerLink::end(std::string text, std::vector<LobbyEvent>& events) {
    host_.reset();
    incoming_.reset();
    map_state_ = MapState::Idle;
    buffer_ = {};
    events.emplace_back(lobby_event::ConnectionEnded{std::move(text)});
}

void JoinerLink::on_message(NetMessage message, std::vector<LobbyEvent>& events) {
    if (auto* refused = message.get_if<NetMessage::Refuse>())
        return end(std::move(refused->reason), events);
    if (auto* lobby = message.get_if<NetMessage::Lobby>()) {
        // A lobby without its eight slots would be indexed by slot later.
        if (!check_lobby(*lobby->state)) return end(std::string(kConnectionTerminated), events);
        // If several lobbies arrive in one poll, each gives an event but lobby() then holds only
        // the last.
        lobby_ = std::move(*lobby->state);
        events.emplace_back(lobby_event::LobbyUpdated{});
        return;
    }
    if (auto* begin = message.get_if<NetMessage::Begin>())
        return on_begin(std::move(*begin), events);
    if (const auto* begin = message.get_if<NetMessage::MapBegin>())
        return on_map_begin(*begin, events);
    if (auto* chunk = message.get_if<NetMessage::MapChunk>())
        return on_map_chunk(std::move(*chunk), events);
    if (auto* refused = message.get_if<NetMessage::MapRefused>()) {
        if (refused->map_id == requested_id_ && map_state_ != MapState::Idle)
            map_failed(refused->reason, events);
    }
}

void JoinerLink::on_begin(NetMessage::Begin begin, std::vector<LobbyEvent>& events) {
    // Every seat the game indexes by must be sound before the game sees the set-up.
    if (!check_setup(*begin.setup)) return end(std::string(kConnectionTerminated), events);
    GameSetup setup = std::move(*begin.setup);
    auto link = std::make_unique<JoinerNetLink>(std::move(*host_), std::move(*incoming_),
                                                player_seats(setup), begin.slot);
    // Moving out of an optional leaves it engaged, so without these resets connected() would stay
    // true and poll() would read a moved-from queue.
    host_.reset();
    incoming_.reset();
    // Copied first, because the next statement moves setup away.
    std::vector<std::string> names = setup.names;
    events.emplace_back(
        lobby_event::GameStarts{{std::move(setup), std::move(names), std::move(link), begin.slot}});
}

void JoinerLink::on_map_begin(const NetMessage::MapBegin& begin, std::vector<LobbyEvent>& events) {
    if (map_state_ != MapState::Requested || begin.map_id != requested_id_) return;
    // Checked before reserve(), so the host's figure can't claim more than MAX_MAP_RECEIVE bytes
    // of memory.
    if (begin.size == 0 || begin.size > MAX_MAP_RECEIVE) return map_failed(kMapTooBig, events);
    map_state_ = MapState::Receiving;
    expected_ = begin.size;
    buffer_.clear();
    buffer_.reserve(begin.size);
    events.emplace_back(lobby_event::Progress{0, expected_});
}

void JoinerLink::on_map_chunk(NetMessage::MapChunk chunk, std::vector<LobbyEvent>& events) {
    if (chunk.map_id != requested_id_ || map_state_ != MapState::Receiving) return;
    // Chunks must join without gap or overlap: with 100 of 250 bytes held, the next must start at
    // 100 and carry at most 150.
    if (chunk.offset != buffer_.size() || buffer_.size() + chunk.bytes.size() > expected_)
        return map_failed(kMapDamaged, events);
    buffer_.insert(buffer_.end(), chunk.bytes.begin(), chunk.bytes.end());
    if (buffer_.size() < expected_) {
        events.emplace_back(lobby_event::Progress{buffer_.size(), expected_});
        return;
    }
    // Idle whatever the checks below find, so late chunks are dropped and a new request starts
    // clean.
    map_state_ = MapState::Idle;
    std::vector<std::uint8_t> bytes = std::exchange(buffer_, {});
    // The bytes must be the very map the lobby names, and a map at all.
    if (game::map_hash(bytes) == requested_id_ && pud::Pud::parse(bytes)) {
        events.emplace_back(lobby_event::MapReceived{std::move(bytes), requested_id_});
    } else {
        events.emplace_back(lobby_event::MapFailed{std::string(kMapDamaged)});
    }
}

void JoinerLink::map_failed(std::string_view text, std::vector<LobbyEvent>& events) {
    map_state_ = MapState::Idle;
    buffer_ = {};
    events.emplace_back(lobby_event::MapFailed{std::string(text)});
}

// Going back to Requested makes chunks of an earlier transfer, even one of the same id, be ignored
// until the next MapBegin.
void JoinerLink::request_map(std::uint64_t map_id) {
    buffer_ = {};
    map_state_ = MapState::Requested;
    requested_id_ = map_id;
    send(NetMessage::MapRequest{map_id});
}

void JoinerLink::send_line(std::string_view text) {
    send(NetMessage::SetLine{room::lobby_line(text)});
}

void JoinerLink::send(NetMessage message) {
    if (host_) host_->send(std::move(message));
}

}  // namespace kh::net
