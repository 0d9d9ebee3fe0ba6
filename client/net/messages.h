// The one message type of network play: the handshake, the lobby and its map transfer,
// the start, the lockstep turns, chat and pings, and the take-over of a game whose host is
// lost. A message is its variant number, then its fields in declared order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/result.h"
#include "client/net/identity.h"
#include "formats/mods.h"
#include "sim/setup.h"
#include "sim/world/command.h"
#include "sim/world/rules.h"

namespace kh::net {

// A value held on the heap, so that the messages that carry one stay small; a copy is a
// deep copy, and two boxes are equal when their values are.
template <class T>
class Box {
  public:
    Box() : value_(std::make_unique<T>()) {}
    Box(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit
    Box(const Box& other) : value_(std::make_unique<T>(*other)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) value_ = std::make_unique<T>(*other);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    T& operator*() { return checked(); }
    const T& operator*() const { return checked(); }
    T* operator->() { return &checked(); }
    const T* operator->() const { return &checked(); }

    static void encode(const Box& box, codec::Buffer& out) { codec::write(out, *box); }
    static codec::Result<Box> decode(codec::ByteCursor& in) {
        return Box(KH_TRY(codec::read<T>(in)));
    }

    friend bool operator==(const Box& a, const Box& b) { return *a == *b; }

  private:
    // A moved-from box holds nothing; reading it is a fault of its holder.
    T& checked() const {
        KH_VERIFY(value_ != nullptr);
        return *value_;
    }
    std::unique_ptr<T> value_;
};

// (player slot, turn) pairs: a raw byte and a u32 varint each.
using SlotTurns = std::vector<std::pair<std::uint8_t, std::uint32_t>>;
// Extras by name and value.
using NamedExtras = std::vector<std::pair<std::string, std::uint8_t>>;

// The description of a starting network game that every machine receives.
struct GameSetup {
    std::string map_name;
    std::uint64_t map_id = 0;  // FNV-1a 64 of the map file
    std::uint32_t seed = 0;
    setup::GameSpec rules;
    // Seats are the world's player slots; an observer's copy names the first player's.
    setup::StartSetup seats;
    std::uint8_t speed = 0;     // 0-8
    std::uint8_t turn_row = 0;  // row of the turn-length table, 0-15
    world::Extras extras;
    NamedExtras named_extras;
    std::vector<std::string> names;  // per seat in seat order; empty for a computer

    friend bool operator==(const GameSetup&, const GameSetup&) = default;
    KH_RECORD(map_name, map_id, seed, rules, seats, speed, turn_row, extras, named_extras, names)
};

enum class SlotKind : std::uint8_t { Available = 0, Computer = 1, Closed = 2, Person = 3 };

// One of the lobby's eight slots.
struct LobbySlot {
    SlotKind kind = SlotKind::Available;
    std::string name;
    std::uint8_t race = 0;
    bool ready = false;
    std::string line;
    bool has_map = false;

    // A kind outside the four goes out as Available.
    static void encode(const LobbySlot& slot, codec::Buffer& out);
    static codec::Result<LobbySlot> decode(codec::ByteCursor& in);
    friend bool operator==(const LobbySlot&, const LobbySlot&) = default;
};

// The lobby as the host broadcasts it, always whole.
struct LobbyState {
    bool enhanced = true;
    std::string map_name;
    std::uint64_t map_id = 0;
    std::vector<std::string> scenario_text;
    std::uint8_t map_places = 0;
    setup::CustomGame choices;
    std::uint8_t speed = 0;
    bool cheats = false;
    std::uint8_t turn_row = 0;
    world::Extras extras;
    NamedExtras named_extras;
    std::uint8_t observer_places = 0;
    std::vector<std::string> observers;
    std::vector<LobbySlot> slots;

    friend bool operator==(const LobbyState&, const LobbyState&) = default;
    KH_RECORD(enhanced, map_name, map_id, scenario_text, map_places, choices, speed, cheats,
              turn_row, extras, named_extras, observer_places, observers, slots)
};

// The variants of NetMessage, fields in wire order.
namespace messages {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// The joiner's first frame: its identity's seven fields, its name, and whether it watches.
struct Hello {
    u16 protocol = PROTOCOL_VERSION;
    std::string build;
    u64 tables = 0;
    std::string edition;
    u64 archives = 0;
    u64 mods_hash = 0;
    std::vector<mods::ModTag> mods;
    std::string name;
    bool watch = false;

    static Hello from(const GameIdentity& identity, std::string name, bool watch);
    GameIdentity identity() const;
    KH_RECORD(protocol, build, tables, edition, archives, mods_hash, mods, name, watch)
    friend bool operator==(const Hello&, const Hello&) = default;
};
struct Refuse {
    std::string reason;
    KH_RECORD(reason)
    friend bool operator==(const Refuse&, const Refuse&) = default;
};
struct Welcome {
    u8 slot = 0;
    Box<GameSetup> setup;
    KH_RECORD(slot, setup)
    friend bool operator==(const Welcome&, const Welcome&) = default;
};
struct Ready {
    KH_RECORD()
    friend bool operator==(const Ready&, const Ready&) = default;
};
struct Start {
    std::vector<std::string> names;
    KH_RECORD(names)
    friend bool operator==(const Start&, const Start&) = default;
};
struct Turn {
    u8 player = 0;
    u32 turn = 0;
    std::optional<world::Command> command;
    KH_RECORD(player, turn, command)
    friend bool operator==(const Turn&, const Turn&) = default;
};
struct TurnHash {
    u8 player = 0;
    u32 turn = 0;
    u64 hash = 0;
    KH_RECORD(player, turn, hash)
    friend bool operator==(const TurnHash&, const TurnHash&) = default;
};
struct PlayerDropped {
    u8 player = 0;
    u32 turn = 0;
    KH_RECORD(player, turn)
    friend bool operator==(const PlayerDropped&, const PlayerDropped&) = default;
};
struct DropRequest {
    u8 player = 0;
    KH_RECORD(player)
    friend bool operator==(const DropRequest&, const DropRequest&) = default;
};
struct Lobby {
    Box<LobbyState> state;
    KH_RECORD(state)
    friend bool operator==(const Lobby&, const Lobby&) = default;
};
struct SetRace {
    u8 race = 0;
    KH_RECORD(race)
    friend bool operator==(const SetRace&, const SetRace&) = default;
};
struct SetReady {
    bool ready = false;
    KH_RECORD(ready)
    friend bool operator==(const SetReady&, const SetReady&) = default;
};
struct SetLine {
    std::string line;
    KH_RECORD(line)
    friend bool operator==(const SetLine&, const SetLine&) = default;
};
// slot: the receiver's seat, 8 + k for the k-th observer.
struct Begin {
    u8 slot = 0;
    Box<GameSetup> setup;
    KH_RECORD(slot, setup)
    friend bool operator==(const Begin&, const Begin&) = default;
};
struct MapStatus {
    u64 map_id = 0;
    bool has_map = false;
    KH_RECORD(map_id, has_map)
    friend bool operator==(const MapStatus&, const MapStatus&) = default;
};
struct MapRequest {
    u64 map_id = 0;
    KH_RECORD(map_id)
    friend bool operator==(const MapRequest&, const MapRequest&) = default;
};
struct MapBegin {
    u64 map_id = 0;
    u32 size = 0;
    KH_RECORD(map_id, size)
    friend bool operator==(const MapBegin&, const MapBegin&) = default;
};
struct MapChunk {
    u64 map_id = 0;
    u32 offset = 0;
    std::vector<u8> bytes;  // at most 16,384
    KH_RECORD(map_id, offset, bytes)
    friend bool operator==(const MapChunk&, const MapChunk&) = default;
};
struct MapRefused {
    u64 map_id = 0;
    std::string reason;
    KH_RECORD(map_id, reason)
    friend bool operator==(const MapRefused&, const MapRefused&) = default;
};
struct Chat {
    u8 player = 0;
    bool allies = false;
    std::string text;
    KH_RECORD(player, allies, text)
    friend bool operator==(const Chat&, const Chat&) = default;
};
struct Ping {
    u8 player = 0;
    u16 x = 0;
    u16 y = 0;
    KH_RECORD(player, x, y)
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct SessionId {
    u64 id = 0;
    KH_RECORD(id)
    friend bool operator==(const SessionId&, const SessionId&) = default;
};
struct ListenPort {
    u16 port = 0;
    KH_RECORD(port)
    friend bool operator==(const ListenPort&, const ListenPort&) = default;
};
// address: "a.b.c.d:port" or "[v6]:port".
struct PeerAddress {
    u8 player = 0;
    std::string address;
    KH_RECORD(player, address)
    friend bool operator==(const PeerAddress&, const PeerAddress&) = default;
};
// marks: per player the next turn the sender needs; drops: (player, first turn without input).
struct Rejoin {
    u8 player = 0;
    u64 id = 0;
    u32 turn = 0;
    SlotTurns marks;
    SlotTurns drops;
    KH_RECORD(player, id, turn, marks, drops)
    friend bool operator==(const Rejoin&, const Rejoin&) = default;
};
struct RejoinAccepted {
    u8 player = 0;
    SlotTurns marks;
    KH_RECORD(player, marks)
    friend bool operator==(const RejoinAccepted&, const RejoinAccepted&) = default;
};
struct TurnResent {
    u8 player = 0;
    u32 turn = 0;
    std::optional<world::Command> command;
    KH_RECORD(player, turn, command)
    friend bool operator==(const TurnResent&, const TurnResent&) = default;
};
struct TurnHashResent {
    u8 player = 0;
    u32 turn = 0;
    u64 hash = 0;
    KH_RECORD(player, turn, hash)
    friend bool operator==(const TurnHashResent&, const TurnHashResent&) = default;
};
struct PlayerLost {
    u8 player = 0;
    u32 turn = 0;
    KH_RECORD(player, turn)
    friend bool operator==(const PlayerLost&, const PlayerLost&) = default;
};

}  // namespace messages

struct NetMessage {
    using Hello = messages::Hello;
    using Refuse = messages::Refuse;
    using Welcome = messages::Welcome;
    using Ready = messages::Ready;
    using Start = messages::Start;
    using Turn = messages::Turn;
    using TurnHash = messages::TurnHash;
    using PlayerDropped = messages::PlayerDropped;
    using DropRequest = messages::DropRequest;
    using Lobby = messages::Lobby;
    using SetRace = messages::SetRace;
    using SetReady = messages::SetReady;
    using SetLine = messages::SetLine;
    using Begin = messages::Begin;
    using MapStatus = messages::MapStatus;
    using MapRequest = messages::MapRequest;
    using MapBegin = messages::MapBegin;
    using MapChunk = messages::MapChunk;
    using MapRefused = messages::MapRefused;
    using Chat = messages::Chat;
    using Ping = messages::Ping;
    using SessionId = messages::SessionId;
    using ListenPort = messages::ListenPort;
    using PeerAddress = messages::PeerAddress;
    using Rejoin = messages::Rejoin;
    using RejoinAccepted = messages::RejoinAccepted;
    using TurnResent = messages::TurnResent;
    using TurnHashResent = messages::TurnHashResent;
    using PlayerLost = messages::PlayerLost;

    // The variants in wire order: the index is the variant number.
    using Variant =
        std::variant<Hello, Refuse, Welcome, Ready, Start, Turn, TurnHash, PlayerDropped,
                     DropRequest, Lobby, SetRace, SetReady, SetLine, Begin, MapStatus, MapRequest,
                     MapBegin, MapChunk, MapRefused, Chat, Ping, SessionId, ListenPort, PeerAddress,
                     Rejoin, RejoinAccepted, TurnResent, TurnHashResent, PlayerLost>;

    Variant v;

    NetMessage() = default;
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, NetMessage> &&
             std::is_constructible_v<Variant, T&&>) NetMessage(T&& variant)
        : v(std::forward<T>(variant)) {}  // NOLINT: implicit on purpose

    std::size_t index() const { return v.index(); }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&v);
    }
    template <class T>
    T* get_if() {
        return std::get_if<T>(&v);
    }

    // Appends the variant number and the fields; cannot fail.
    static void encode(const NetMessage& message, codec::Buffer& out);
    // Reads one message from the cursor; the bytes after it are the caller's.
    static codec::Result<NetMessage> decode(codec::ByteCursor& in);

    friend bool operator==(const NetMessage&, const NetMessage&) = default;
};

inline constexpr std::size_t kNetMessageVariantCount = std::variant_size_v<NetMessage::Variant>;
static_assert(kNetMessageVariantCount == 29);

// Why a received set-up or lobby can't be used.
enum class RecordFault : std::uint8_t {
    SeatOutOfRange,    // a seat of 8 or more
    SeatTwice,         // a seat listed twice
    ComputerIsPlayer,  // a computer's seat is also a player's
    OwnSeatMissing,    // the receiver's seat is not among the players
    SlotCount,         // a lobby without exactly eight slots
};

std::string_view message(RecordFault fault);

// The invariants a joiner relies on before it indexes anything by a received seat.
std::expected<void, RecordFault> check_setup(const GameSetup& setup);
// The players' seats in the set-up's order: the host's first.
std::vector<std::uint8_t> player_seats(const GameSetup& setup);
std::expected<void, RecordFault> check_lobby(const LobbyState& lobby);

}  // namespace kh::net
