// The host's side of a network game before it starts: the listener, the lobby every joiner
// sees, the joiners in their handshake and those who joined, and the chosen map's bytes.
// The lobby screen pumps the room once a frame on its own thread; the room never waits on a
// socket, and the handshake and connection threads reach it only through two queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "client/net/identity.h"
#include "client/net/links.h"
#include "client/net/messages.h"
#include "client/net/socket.h"
#include "client/net/tcp.h"

namespace kh::net {

// The lobby's refusal texts.
struct RoomTexts {
    std::string full = "The requested game is full.";
    std::string ended = "Game was terminated by the game creator.";
    std::string kicked = "You were kicked out by the game creator.";
    std::string too_many = "Too many players to load map";
    std::string duplicate = "Duplicate name - pick another";
    friend bool operator==(const RoomTexts&, const RoomTexts&) = default;
};

enum class JoinerKind : std::uint8_t { Player, Observer };

// An established connection of a player or an observer.
struct JoinedConnection {
    bool observer = false;
    std::uint8_t slot = 0;  // a player's slot 1-7, or 8 + k for an observer
    Connection connection;
    std::string name;
    ConnectionNumber number = 0;
    bool has_map = false;  // observers only: holds the current map
    std::uint8_t map_sends = 0;
};

// A welcomed joiner whose Ready has not come yet; a pending player holds its slot.
struct PendingJoiner {
    JoinerKind kind = JoinerKind::Player;
    std::uint8_t slot = 0;
    std::string name;
    ConnectionNumber number = 0;
};

// Why the host can't start yet.
enum class StartProblem : std::uint8_t { NoMap, Alone, TooMany, NotReady, MissingMap };
std::string_view name(StartProblem problem);
// "the game can't start yet: " and the problem's name.
std::string start_error_text(StartProblem problem);

// The hand-over from a lobby to the network game that starts.
struct LobbyStart {
    GameSetup setup;
    std::vector<std::string> names;  // by seat
    std::unique_ptr<NetLink> link;
    std::uint8_t seat = 0;  // 8 + k for the k-th observer
};

using MapBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

inline constexpr std::size_t MAX_MAP_SEND = 4'194'304;
inline constexpr std::size_t MAP_CHUNK = 16'384;
inline constexpr std::uint8_t MAX_MAP_SENDS = 3;
inline constexpr std::uint8_t MAX_OBSERVER_PLACES = 4;
// Hello and ready threads at once, in all and from one address (a room never seats more
// than 11 joiners); a connection past either is refused at once.
inline constexpr std::size_t MAX_HANDSHAKES = 64;
inline constexpr std::size_t MAX_HANDSHAKES_PER_ADDRESS = 4;
inline constexpr std::string_view kTooManyJoining = "Too many players are joining; try again.";

class Room {
  public:
    // The listener becomes non-blocking.
    static IoResult<Room> create(Socket listener, GameIdentity identity, RoomTexts texts,
                                 LobbyState state);

    void broadcast_lobby();
    void set_host_line(std::string_view text);
    // Slot 1-7; choice 0 Available, 1 Computer, 2 Closed, 3 Kick Out (Available).
    void set_slot_kind(std::size_t slot, std::uint8_t choice);
    void set_options(const setup::CustomGame& choices, std::uint8_t speed, bool cheats);
    void set_observer_places(std::uint8_t places);
    void set_named_extras(const NamedExtras& extras);
    // The five game-rule extras; a change clears the joiners' ready marks.
    void set_extras(const world::Extras& extras);
    // The host's own race, 0 to 2.
    void set_host_race(std::uint8_t race);
    void choose_map(std::string name, std::uint64_t id, std::vector<std::string> scenario_text,
                    std::uint8_t places);
    void set_map(std::vector<std::uint8_t> bytes);
    // Tells every joined connection that the game was terminated, then drops the room.
    static void close(Room room);
    std::optional<StartProblem> start_problem() const;
    // Seats everyone and hands the joined connections to the host's link.
    static std::expected<LobbyStart, StartProblem> start_from_lobby(Room room, std::uint32_t seed);

    const LobbyState& state() const { return state_; }
    const std::vector<JoinedConnection>& joined() const { return joined_; }
    const std::vector<PendingJoiner>& pending() const { return pending_; }
    const MapBytes& map_bytes() const { return map_bytes_; }
    IoResult<SocketAddress> local_address() const { return listener_.local_address(); }

    // Seats a joiner over an established connection that feeds `incoming_sender()`, as a
    // Ready does; for in-memory connections. None when it has no place.
    std::optional<ConnectionNumber> admit(JoinerKind kind, std::string name, Connection connection);
    Sender<Incoming> incoming_sender() const { return incoming_in_; }

    // One step: accept, the handshake decisions, the joiners' messages, then the lobby to
    // everyone once when a joiner changed it. True when the lobby changed.
    bool pump();
    // The hello and ready threads running.
    std::size_t handshakes() const { return handshakes_.size(); }

  private:
    template <class T>
    using Channel = std::pair<Sender<T>, Receiver<T>>;
    Room(Socket listener, GameIdentity identity, RoomTexts texts, LobbyState state);
    Room(Socket listener, GameIdentity identity, RoomTexts texts, LobbyState state,
         Channel<HandshakeReport> results, Channel<Incoming> incoming);

    // Where a joiner connects from: its address without the port, none when unknown.
    using JoinerAddress = std::optional<SocketAddress>;

    void accept_joiners();
    bool handshake_has_room(const JoinerAddress& from) const;
    void take_reports();
    void on_hello(HelloReceived hello, const JoinerAddress& from);
    void on_ready(ReadyReceived ready);
    void on_failed(ConnectionNumber number);
    void refuse(Socket& socket, const std::string& reason);
    std::optional<PendingJoiner> place(bool watch) const;
    bool name_taken(std::string_view name) const;
    void seat_joined(JoinedConnection joined);
    // A joiner changed the lobby: the room sends it to everyone once, at the end of the step.
    void lobby_changed();
    void on_item(Incoming item);
    void on_gone(ConnectionNumber number);
    void on_map_status(JoinedConnection& joiner, const NetMessage::MapStatus& status);
    void on_map_request(JoinedConnection& joiner, std::uint64_t map_id);
    bool on_player_message(LobbySlot& slot, const NetMessage& message);
    void kick(std::vector<JoinedConnection>::iterator joiner);
    void reset_ready();
    void refresh_observers();

    Socket listener_;
    Sender<HandshakeReport> results_in_;
    Receiver<HandshakeReport> results_;
    Sender<Incoming> incoming_in_;
    Receiver<Incoming> incoming_;
    GameIdentity identity_;
    RoomTexts texts_;
    LobbyState state_;
    std::vector<JoinedConnection> joined_;
    std::vector<PendingJoiner> pending_;
    ConnectionNumber next_number_ = 0;
    std::map<ConnectionNumber, JoinerAddress> handshakes_;  // threads not yet reported
    MapBytes map_bytes_;
    bool changed_ = false;
    bool broadcast_due_ = false;
};

}  // namespace kh::net

namespace kh::room {

inline bool pump(net::Room& room) { return room.pump(); }

// The taken slots (Computer or Person) among [first, end), ascending.
std::vector<std::uint8_t> collect_taken_slots(const net::LobbyState& state, std::size_t first,
                                              std::size_t end);

struct Seating {
    net::GameSetup setup;
    std::vector<std::uint8_t> taken;  // seat i is lobby slot taken[i]
};
// The set-up the joiners receive; Random races drawn from the seed, own_slot 0.
Seating assign_seats(const net::LobbyState& state, std::uint32_t seed);

std::vector<std::string> observer_names(const std::vector<net::JoinedConnection>& joined);

// The lobby screen's option rows, as its lists are numbered.
enum class LobbyRow : std::uint8_t {
    Race = 3,
    Fog = 4,
    Cheats = 5,
    Speed = 8,
    Resources = 9,
    Terrain = 10,
    FixedOrder = 11,
    OnePeasant = 12,
    Extras = 13,
    ObserverPlaces = 14,
};

// The host's choice of a row of the lobby's lists, made in the room. A joiner's only
// choice, its race, travels as a message instead.
void apply_lobby_choices(net::Room& room, LobbyRow row, std::uint64_t choice);

// A joiner's name: trimmed, without control characters, at most 24 characters; the label
// when nothing is left.
std::string joiner_name(std::string_view name, std::string_view label);
// A lobby line: without control characters, at most 70 characters.
std::string lobby_line(std::string_view text);

}  // namespace kh::room
