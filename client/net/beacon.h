// The LAN beacon: a host whose room has a free place says so on the local network about
// once a second with a small UDP broadcast, and the multiplayer menu lists what it hears.
// It is only a hint: joining is the ordinary TCP handshake to the announced address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/net/messages.h"
#include "client/net/socket.h"

namespace kh::net {

class Room;

inline constexpr std::uint16_t BEACON_PORT = 6112;
inline constexpr std::size_t BEACON_BUFFER = 512;
inline constexpr std::size_t BEACON_HOST_NAME = 24;
inline constexpr std::size_t BEACON_MAP_NAME = 48;
// Games a listener keeps at once; a new address is ignored while the table is full.
inline constexpr std::size_t MAX_BEACON_GAMES = 256;
// Datagrams one receive reads at most; a few games announce a few times a second.
inline constexpr std::size_t MAX_BEACON_DRAIN = 1024;

using BeaconClock = std::chrono::steady_clock;

// One datagram: "KHLN", format 2, kind 1, then these fields.
struct BeaconPacket {
    std::uint16_t protocol = PROTOCOL_VERSION;
    std::uint16_t port = 0;  // the room's TCP port
    std::uint8_t players = 0;
    std::uint8_t places = 0;
    std::uint8_t observer_places = 0;  // free ones
    std::string host_name;
    std::string map_name;

    // The names are cut to 24 and 48 bytes.
    static std::vector<std::uint8_t> encode(const BeaconPacket& info);
    friend bool operator==(const BeaconPacket&, const BeaconPacket&) = default;
};
// The values a host announces, before its names are cut.
using BeaconInfo = BeaconPacket;

// A game as a listener lists it.
struct BeaconGame {
    std::string address;  // the sender's IPv4 address as seen here, ":" and the packet's port
    std::string host_name;
    std::string map_name;
    std::uint16_t protocol = 0;
    std::uint16_t port = 0;
    std::uint8_t players = 0;
    std::uint8_t places = 0;
    std::uint8_t observer_places = 0;
    friend bool operator==(const BeaconGame&, const BeaconGame&) = default;
};

// Where datagrams come from and go to: a UDP socket, or memory in tests.
class DatagramSocket {
  public:
    struct Received {
        std::size_t size = 0;
        SocketAddress from;
    };
    virtual ~DatagramSocket() = default;
    // One datagram cut to the buffer; none when nothing waits.
    virtual IoResult<std::optional<Received>> receive(std::span<std::uint8_t> buffer) = 0;
    virtual IoResult<void> send_to(std::span<const std::uint8_t> bytes,
                                   const SocketAddress& to) = 0;
    virtual IoResult<SocketAddress> local_address() const = 0;
};

// A non-blocking UDP socket over IPv4 with broadcast on.
class UdpSocket final : public DatagramSocket {
  public:
    // Bound to the address; `reuse` lets several listeners share the port.
    static IoResult<std::unique_ptr<UdpSocket>> open(const SocketAddress& address, bool reuse);

    IoResult<std::optional<Received>> receive(std::span<std::uint8_t> buffer) override;
    IoResult<void> send_to(std::span<const std::uint8_t> bytes, const SocketAddress& to) override;
    IoResult<SocketAddress> local_address() const override;

  private:
    explicit UdpSocket(Socket socket) : socket_(std::move(socket)) {}
    Socket socket_;
};

// Datagrams in memory: those queued to arrive, and those sent.
class MemoryDatagrams final : public DatagramSocket {
  public:
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        SocketAddress peer;
    };
    std::deque<Datagram> arriving;
    std::vector<Datagram> sent;
    bool fail_sends = false;
    bool fail_receives = false;

    IoResult<std::optional<Received>> receive(std::span<std::uint8_t> buffer) override;
    IoResult<void> send_to(std::span<const std::uint8_t> bytes, const SocketAddress& to) override;
    IoResult<SocketAddress> local_address() const override;
};

struct BeaconListener {
    struct Seen {
        BeaconPacket packet;
        BeaconClock::time_point heard;
    };
    std::unique_ptr<DatagramSocket> socket;
    std::map<std::string, Seen> seen;  // by address text
};

struct BeaconSender {
    std::unique_ptr<DatagramSocket> socket;
    std::optional<SocketAddress> destination;
    std::optional<std::vector<std::uint8_t>> last_packet;
    BeaconClock::time_point last_sent{};
};

}  // namespace kh::net

namespace kh::beacon {

// The text at `offset` (a length byte of at most `limit`, then UTF-8 without control
// characters) and the offset after it.
std::optional<std::pair<std::string, std::size_t>> read_string(std::span<const std::uint8_t> bytes,
                                                               std::size_t offset,
                                                               std::size_t limit);

std::optional<net::BeaconPacket> parse(std::span<const std::uint8_t> bytes);

// The text without control characters, stopped before the first character that would pass
// `max_bytes`; never splits a character.
std::string cut_text(std::string_view text, std::size_t max_bytes);

// The listener on the beacon port of every address of this machine.
IoResult<net::BeaconListener> open_socket(std::uint16_t port = net::BEACON_PORT);
// Drains the socket (at most MAX_BEACON_DRAIN datagrams a call) and returns the games heard
// in the last four seconds that speak this protocol, by address text.
std::vector<net::BeaconGame> receive(net::BeaconListener& listener,
                                     net::BeaconClock::time_point now);
// Stores one datagram of `from` heard at `now`; false when it does not parse or the table is
// full.
bool hear(net::BeaconListener& listener, std::span<const std::uint8_t> datagram,
          const net::SocketAddress& from, net::BeaconClock::time_point now);

// A sender to the broadcast address at `port`.
IoResult<net::BeaconSender> open_sender(std::uint16_t port = net::BEACON_PORT);
// What a lobby announces; none while the game has no free place.
std::optional<net::BeaconInfo> info_of(const net::LobbyState& lobby, std::uint16_t room_port);
// Sends the packet when it changed or a whole second has passed since the last send.
void announce(net::BeaconSender& sender, net::BeaconClock::time_point now,
              const net::BeaconInfo& info);
// The lobby step's announcement of a hosted room.
void announce_room(net::BeaconSender& sender, net::BeaconClock::time_point now,
                   const net::Room& room);

}  // namespace kh::beacon
