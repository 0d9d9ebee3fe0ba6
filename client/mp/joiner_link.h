// The joiner's end of its connection to the host while the lobby is open: lobby updates,
// the game's start, the end of the connection, and the map the host sends piece by piece.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/stream.h"
#include "client/net/join.h"
#include "client/net/messages.h"
#include "client/net/room.h"
#include "client/net/tcp.h"

namespace kh::net {

// The largest map a joiner takes, the size the host sends at most.
inline constexpr std::size_t MAX_MAP_RECEIVE = MAX_MAP_SEND;

inline constexpr std::string_view kConnectionTerminated = "Connection terminated.";
inline constexpr std::string_view kMapTooBig = "The map is too big to receive.";
inline constexpr std::string_view kMapDamaged = "The map arrived damaged.";

enum class MapState : std::uint8_t { Idle, Requested, Receiving };

// What one poll of the link reports, in arrival order.
namespace lobby_event {
struct LobbyUpdated {};
struct GameStarts {
    LobbyStart start;
};
struct Progress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};
struct MapReceived {
    std::vector<std::uint8_t> bytes;
    std::uint64_t map_id = 0;
};
struct MapFailed {
    std::string text;
};
struct ConnectionEnded {
    std::string text;
};
}  // namespace lobby_event
using LobbyEvent =
    std::variant<lobby_event::LobbyUpdated, lobby_event::GameStarts, lobby_event::Progress,
                 lobby_event::MapReceived, lobby_event::MapFailed, lobby_event::ConnectionEnded>;

class JoinerLink {
  public:
    // Says Ready over the welcomed socket and starts its connection threads as connection 0.
    static IoResult<JoinerLink> open(JoinReply reply);

    // A link over an established connection and the queue its reader feeds.
    JoinerLink(Connection host, Receiver<Incoming> incoming, std::uint8_t own_slot, bool watching);

    // Drains what arrived; never waits. Stops once the connection ended or went to the game.
    std::vector<LobbyEvent> poll();
    // Asks for the map, dropping a partly received one.
    void request_map(std::uint64_t map_id);
    // The typed line, without control characters and at most 70 characters.
    void send_line(std::string_view text);
    // Queues a message for the host while the connection is held.
    void send(NetMessage message);

    // The last lobby the host sent; none before the first.
    const std::optional<LobbyState>& lobby() const { return lobby_; }
    // The slot the host gave, or the observer's number.
    std::uint8_t own_slot() const { return own_slot_; }
    bool watching() const { return watching_; }
    bool connected() const { return host_.has_value(); }
    MapState map_state() const { return map_state_; }
    std::uint64_t requested_id() const { return requested_id_; }

  private:
    void on_message(NetMessage message, std::vector<LobbyEvent>& events);
    void on_begin(NetMessage::Begin begin, std::vector<LobbyEvent>& events);
    void on_map_begin(const NetMessage::MapBegin& begin, std::vector<LobbyEvent>& events);
    void on_map_chunk(NetMessage::MapChunk chunk, std::vector<LobbyEvent>& events);
    void map_failed(std::string_view text, std::vector<LobbyEvent>& events);
    void end(std::string text, std::vector<LobbyEvent>& events);

    std::optional<Connection> host_;  // absent once closed or handed to the game
    std::optional<Receiver<Incoming>> incoming_;
    std::optional<LobbyState> lobby_;
    MapState map_state_ = MapState::Idle;
    std::uint64_t expected_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t requested_id_ = 0;
    std::uint8_t own_slot_ = 0;
    bool watching_ = false;
};

}  // namespace kh::net
