/*
 * Announces a hosted room on the local network and collects the announcements of others. On the
 * sending side a lobby is reduced to the values to announce, encoded into one datagram and
 * broadcast when it is new or due again. On the listening side a call first drops expired games,
 * then drains the socket, parses and stores what arrived, and returns the stored games of this
 * protocol version. Both sides work through the DatagramSocket interface, so the same code runs
 * over UDP or over queues in memory. The caller passes in the time, and the listener and sender
 * structs hold all state between calls.
 */
#include "client/net/beacon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/le.h"
#include "base/utf8.h"
#include "client/net/room.h"

namespace kh::net {

namespace {

constexpr std::uint8_t kMagic[] = {'K', 'H', 'L', 'N'};
constexpr std::uint8_t kFormat = 2;
constexpr std::uint8_t kKind = 1;
// Four bytes of magic, format and kind, two bytes each for protocol and port, then three counts: 4
// + 2 + 4 + 3 = 13.
constexpr std::size_t kFixedBytes = 13;  // before the host name's length

// Reads errno, so it has to be called straight after the failed system call, before another call
// can overwrite it.
template <class T>
IoResult<T> fail() {
    return std::unexpected(std::error_code(errno, std::system_category()));
}

IoResult<void> turn_on(int fd, int level, int name) {
    const int on = 1;
    if (::setsockopt(fd, level, name, &on, sizeof on) != 0) return fail<void>();
    return {};
}

}  // namespace

// ---- Sockets

IoResult<std::unique_ptr<UdpSocket>> UdpSocket::open(const SocketAddress& address, bool reuse) {
    // Non-blocking, so that an empty socket ends the listener's drain instead of holding up its
    // caller.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail<std::unique_ptr<UdpSocket>>();
    Socket socket(fd);
    // Address reuse has an effect on bind only when it is set beforehand.
    if (reuse) KH_TRY(turn_on(fd, SOL_SOCKET, SO_REUSEADDR));
    // Without this option the system refuses a send to the broadcast address.
    KH_TRY(turn_on(fd, SOL_SOCKET, SO_BROADCAST));
    if (::bind(fd, address.raw(), address.length()) != 0) {
        return fail<std::unique_ptr<UdpSocket>>();
    }
    return std::unique_ptr<UdpSocket>(new UdpSocket(std::move(socket)));
}

IoResult<std::optional<DatagramSocket::Received>> UdpSocket::receive(
    std::span<std::uint8_t> buffer) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    ssize_t n = 0;
    // A signal can interrupt the call before a datagram is taken; that is no failure, so the call
    // is repeated.
    do {
        n = ::recvfrom(socket_.fd(), buffer.data(), buffer.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), &length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // An empty socket is a successful result holding no datagram, which callers can tell apart
        // from an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Received>();
        return fail<std::optional<Received>>();
    }
    auto address = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&from), length);
    if (!address)
        return std::unexpected(std::make_error_code(std::errc::address_family_not_supported));
    return std::optional(Received{static_cast<std::size_t>(n), *address});
}

IoResult<void> UdpSocket::send_to(std::span<const std::uint8_t> bytes, const SocketAddress& to) {
    ssize_t n = 0;
    do {
        n = ::sendto(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL, to.raw(), to.length());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail<void>();
    return {};
}

IoResult<SocketAddress> UdpSocket::local_address() const { return socket_.local_address(); }

IoResult<std::optional<DatagramSocket::Received>> MemoryDatagrams::receive(
    std::span<std::uint8_t> buffer) {
    // Checked before the queue is touched, so datagrams stay queued and can still arrive once the
    // flag is cleared.
    if (fail_receives) return std::unexpected(std::make_error_code(std::errc::connection_refused));
    if (arriving.empty()) return std::optional<Received>();
    Datagram datagram = std::move(arriving.front());
    arriving.pop_front();
    // Cuts a long datagram to the buffer and drops the rest, as recvfrom does on a UDP socket.
    const std::size_t size = std::min(buffer.size(), datagram.bytes.size());
    std::copy_n(datagram.bytes.begin(), size, buffer.begin());
    return std::optional(Received{size, datagram.peer});
}

IoResult<void> MemoryDatagrams::send_to(std::span<const std::uint8_t> bytes,
                                        const SocketAddress& to) {
    // A failed send leaves no trace in `sent`.
    if (fail_sends) return std::unexpected(std::make_error_code(std::errc::network_unreachable));
    sent.push_back({{bytes.begin(), bytes.end()}, to});
    return {};
}

IoResult<SocketAddress> MemoryDatagrams::local_address() const { return SocketAddress::any_v4(0); }

// ---- The packet

std::vector<std::uint8_t> BeaconPacket::encode(const BeaconPacket& info) {
    // The limits of 24 and 48 bytes also guarantee that each length fits the single byte written
    // for it below.
    const std::string host = beacon::cut_text(info.host_name, BEACON_HOST_NAME);
    const std::string map = beacon::cut_text(info.map_name, BEACON_MAP_NAME);
    std::vector<std::uint8_t> bytes(std::begin(kMagic), std::end(kMagic));
    bytes.push_back(kFormat);
    bytes.push_back(kKind);
    // Fills bytes 6 to 12 with zeros, so that the indexed writes below have storage; the names are
    // appended after them.
    bytes.resize(kFixedBytes);
    le::set_u16(bytes, 6, info.protocol);
    le::set_u16(bytes, 8, info.port);
    bytes[10] = info.players;
    bytes[11] = info.places;
    bytes[12] = info.observer_places;
    for (const std::string& text : {host, map}) {
        bytes.push_back(static_cast<std::uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

}  // namespace kh::net

namespace kh::beacon {

namespace {

// Covers the control characters below the space, DEL, and the range 128 to 159.
bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

}  // namespace

// Returns the offset after the text so that parse can read the next string from there.
std::optional<std::pair<std::string, std::size_t>> read_string(std::span<const std::uint8_t> bytes,
                                                               std::size_t offset,
                                                               std::size_t limit) {
    // Ensures that the length byte exists and that `start` is at most the size, so the subtraction
    // below cannot wrap. With 15 bytes and offset 13, one byte is left after the length, and a
    // length of 2 is refused.
    if (offset >= bytes.size()) return std::nullopt;
    const std::size_t length = bytes[offset];
    const std::size_t start = offset + 1;
    if (length > limit || length > bytes.size() - start) return std::nullopt;
    const auto text = bytes.subspan(start, length);
    if (!utf8::is_valid(text)) return std::nullopt;
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    for (std::size_t at = 0; at < view.size();) {
        const auto point = utf8::decode_at(view, at);
        if (!point || is_control(point->value)) return std::nullopt;
        at += point->length;
    }
    return std::pair(std::string(view), start + length);
}

std::optional<net::BeaconPacket> parse(std::span<const std::uint8_t> bytes) {
    // The 13 fixed bytes and two zero length bytes make 15, the size of a packet with empty names.
    // Passing this check also makes the fixed reads up to byte 12 valid.
    if (bytes.size() < 15 ||
        !std::equal(std::begin(net::kMagic), std::end(net::kMagic), bytes.begin())) {
        return std::nullopt;
    }
    if (bytes[4] != net::kFormat || bytes[5] != net::kKind) return std::nullopt;
    auto host = read_string(bytes, net::kFixedBytes, net::BEACON_HOST_NAME);
    if (!host) return std::nullopt;
    auto map = read_string(bytes, host->second, net::BEACON_MAP_NAME);
    // The map name must end exactly where the datagram does. The longest valid packet is 13 + 25 +
    // 49 = 87 bytes, so a datagram cut to the 512-byte buffer cannot pass.
    if (!map || map->second != bytes.size()) return std::nullopt;
    // The values are given by position and must follow the order of BeaconPacket's fields. The
    // protocol is not judged here; receive filters on it.
    net::BeaconPacket packet{
        le::u16(bytes, 6),      le::u16(bytes, 8),    bytes[10], bytes[11], bytes[12],
        std::move(host->first), std::move(map->first)};
    // Players may not outnumber places, so 3 players in 2 places is refused, while 2 in 2 passes
    // because observer places may still be free.
    if (packet.observer_places > 4 || packet.places < packet.players || packet.places < 1 ||
        packet.places > 8 || packet.port == 0) {
        return std::nullopt;
    }
    return packet;
}

std::string cut_text(std::string_view text, std::size_t max_bytes) {
    const std::string valid = utf8::lossy(text);
    std::string out;
    for (std::size_t at = 0; at < valid.size();) {
        const auto point = utf8::decode_at(valid, at);
        // Falls back to one byte so that the loop advances even when nothing decodes.
        const std::size_t length = point ? point->length : 1;
        if (point && !is_control(point->value)) {
            // Stops instead of skipping, so a later, shorter character cannot slip in after a gap.
            // With 23 of 24 bytes used, a two-byte character ends the text at 23.
            if (out.size() + length > max_bytes) break;
            out.append(valid, at, length);
        }
        at += length;
    }
    return out;
}

// ---- Listening

IoResult<net::BeaconListener> open_socket(std::uint16_t port) {
    auto socket = KH_TRY(net::UdpSocket::open(net::SocketAddress::any_v4(port), true));
    return net::BeaconListener{std::move(socket), {}};
}

namespace {

// Whole seconds from `then` to `now`; a clock that went back gives none.
std::int64_t whole_seconds(net::BeaconClock::time_point then, net::BeaconClock::time_point now) {
    if (now < then) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

// Seconds are truncated before the comparison: a game heard 3.9 seconds ago counts as 3 and stays,
// and at 4.0 it goes.
void forget_old(net::BeaconListener& listener, net::BeaconClock::time_point now) {
    std::erase_if(listener.seen,
                  [&](const auto& entry) { return whole_seconds(entry.second.heard, now) >= 4; });
}

}  // namespace

bool hear(net::BeaconListener& listener, std::span<const std::uint8_t> datagram,
          const net::SocketAddress& from, net::BeaconClock::time_point now) {
    auto packet = parse(datagram);
    if (!packet) return false;
    // Combines the sender's address with the port inside the packet, since the datagram's own
    // source port is not the room's. Two rooms on one machine thus get separate entries.
    std::string key = from.with_port(packet->port).to_text();
    // Looked up before the size check, so that games already listed keep being refreshed while the
    // table is full.
    const auto known = listener.seen.find(key);
    if (known != listener.seen.end()) {
        known->second = {std::move(*packet), now};
        return true;
    }
    // A flood of senders cannot make the table grow without end.
    if (listener.seen.size() >= net::MAX_BEACON_GAMES) return false;
    listener.seen.emplace(std::move(key), net::BeaconListener::Seen{std::move(*packet), now});
    return true;
}

std::vector<net::BeaconGame> receive(net::BeaconListener& listener,
                                     net::BeaconClock::time_point now) {
    // What expired makes room for new games before this call's datagrams are stored; what
    // they store is heard now, so nothing more expires in this call.
    forget_old(listener, now);
    std::array<std::uint8_t, net::BEACON_BUFFER> buffer{};
    // A flood faster than this loop would hold the screen's frame for good; what is left
    // waits in the socket for the next call.
    for (std::size_t n = 0; n < net::MAX_BEACON_DRAIN; ++n) {
        auto received = listener.socket->receive(buffer);
        // An error ends this drain; what is left is read next time.
        if (!received || !*received) break;
        // The buffer is reused between datagrams, so bytes past this size may belong to an earlier
        // one.
        const auto datagram = std::span<const std::uint8_t>(buffer).first((*received)->size);
        if ((*received)->from.family() == AF_INET) hear(listener, datagram, (*received)->from, now);
    }
    std::vector<net::BeaconGame> games;
    games.reserve(listener.seen.size());
    for (const auto& [address, seen] : listener.seen) {
        const net::BeaconPacket& p = seen.packet;
        // Games of another protocol version stay in the table and count towards its limit, but are
        // not listed.
        if (p.protocol != net::PROTOCOL_VERSION) continue;
        games.push_back({address, p.host_name, p.map_name, p.protocol, p.port, p.players, p.places,
                         p.observer_places});
    }
    return games;  // the map keeps the address texts in byte order
}

// ---- Sending

IoResult<net::BeaconSender> open_sender(std::uint16_t port) {
    // Port 0 lets the system pick a free source port, so sending does not compete for the port
    // that listeners bind.
    auto socket = KH_TRY(net::UdpSocket::open(net::SocketAddress::any_v4(0), false));
    return net::BeaconSender{std::move(socket),
                             net::SocketAddress::parse("255.255.255.255:" + std::to_string(port)),
                             std::nullopt,
                             {}};
}

namespace {

// The last component of a path, up to its first dot.
std::string_view short_map_name(std::string_view name) {
    // Accepts both separators: "Maps\Big.v2.pud" becomes "Big". A name without a dot is kept
    // whole, as substr takes a missing position as the end.
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return name.substr(0, name.find('.'));
}

}  // namespace

std::optional<net::BeaconInfo> info_of(const net::LobbyState& lobby, std::uint16_t room_port) {
    const auto count = [&](auto holds) {
        return static_cast<std::size_t>(std::ranges::count_if(lobby.slots, holds));
    };
    const std::size_t players = count([](const net::LobbySlot& s) {
        return s.kind == net::SlotKind::Computer || s.kind == net::SlotKind::Person;
    });
    const std::size_t available =
        count([](const net::LobbySlot& s) { return s.kind == net::SlotKind::Available; });
    const std::size_t watchers = lobby.observers.size();
    // The counts are unsigned, so 3 watchers in 2 places would wrap to a huge number without this
    // test.
    const std::size_t free_watch =
        lobby.observer_places > watchers ? lobby.observer_places - watchers : 0;
    // A room with all slots taken is still announced while a watcher can join.
    if (available == 0 && free_watch == 0) return std::nullopt;
    net::BeaconInfo info;
    info.port = room_port;
    info.players = static_cast<std::uint8_t>(std::min<std::size_t>(players, 255));
    // Two persons, one computer and one available slot give 3 players and 4 places. The cap of 8
    // matches the most that parse accepts.
    info.places = static_cast<std::uint8_t>(std::min<std::size_t>(players + available, 8));
    info.observer_places = static_cast<std::uint8_t>(std::min<std::size_t>(free_watch, 255));
    if (!lobby.slots.empty()) info.host_name = lobby.slots[0].name;
    info.map_name = short_map_name(lobby.map_name);
    return info;
}

void announce(net::BeaconSender& sender, net::BeaconClock::time_point now,
              const net::BeaconInfo& info) {
    std::vector<std::uint8_t> packet = net::BeaconPacket::encode(info);
    // Compares encoded bytes, so a change in a name beyond its cut does not count. The first call
    // has no last packet and sends at once; an unchanged packet waits until a full second has
    // passed, so 0.9 seconds is too soon.
    if (sender.last_packet && *sender.last_packet == packet &&
        whole_seconds(sender.last_sent, now) < 1) {
        return;
    }
    // A send that fails is not retried before the next one is due.
    if (sender.destination) (void)sender.socket->send_to(packet, *sender.destination);
    sender.last_packet = std::move(packet);
    sender.last_sent = now;
}

void announce_room(net::BeaconSender& sender, net::BeaconClock::time_point now,
                   const net::Room& room) {
    const auto address = room.local_address();
    // When info_of gives nothing, no packet goes out, and listeners drop the room once its last
    // one is four seconds old.
    if (auto info = info_of(room.state(), address ? address->port() : 0)) {
        announce(sender, now, *info);
    }
}

}  // namespace kh::beacon
