/*
 * Tests game announcements sent as UDP datagrams, from single bytes up to real sockets. The
 * parsing tests compare against datagrams built by hand, so a mistake shared by encoder and parser
 * still shows. The listener and sender tests swap the socket for one in memory and pass in the
 * time themselves, which lets them step to the exact millisecond where an entry expires or a
 * packet falls due. The last two tests run the same announce and receive calls over loopback and
 * between two network namespaces.
 */
#include "client/net/beacon.h"

#include "client/net/cut_cable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/net/room.h"

namespace kh::net {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A datagram written byte by byte, independently of the encoder.
Bytes datagram(std::uint16_t port, std::uint8_t players, std::uint8_t places,
               std::uint8_t observers, const std::string& host, const std::string& map,
               std::uint16_t protocol = 9) {
    // Two-byte numbers go low byte first, so port 6112 (0x17E0) is written E0 17. These 13 bytes
    // and the two length bytes of the names make 15, the smallest valid datagram.
    Bytes b = {'K',
               'H',
               'L',
               'N',
               2,
               1,
               static_cast<std::uint8_t>(protocol),
               static_cast<std::uint8_t>(protocol >> 8),
               static_cast<std::uint8_t>(port),
               static_cast<std::uint8_t>(port >> 8),
               players,
               places,
               observers};
    // The length is written without the limit of 24, so the tests can build names that the encoder
    // would have cut.
    b.push_back(static_cast<std::uint8_t>(host.size()));
    b.insert(b.end(), host.begin(), host.end());
    b.push_back(static_cast<std::uint8_t>(map.size()));
    b.insert(b.end(), map.begin(), map.end());
    return b;
}

TEST(BeaconParse, DatagramsTable) {
    const auto with = [](Bytes b, std::size_t at, std::uint8_t value) {
        b[at] = value;
        return b;
    };
    const Bytes good = datagram(6112, 2, 4, 1, "Anna", "forest");
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes long_host = datagram(6112, 1, 2, 0, std::string(25, 'h'), "");
    struct Case {
        const char* what;
        Bytes bytes;
        bool valid;
    };
    // The rejected rows stay close to a valid datagram, so a failure points at one rule. For the
    // map name past the end: `good` has 25 bytes, and the one at index 18 is the length 6 of
    // "forest"; changed to 7, it asks for one byte more than there is.
    const std::vector<Case> cases = {
        {"15 bytes, both names empty", datagram(1, 0, 1, 0, "", ""), true},
        {"a full packet", good, true},
        {"players = places = 8", datagram(7000, 8, 8, 4, "h", "m"), true},
        {"a host name of 25", long_host, false},
        {"one byte after the map name", trailing, false},
        {"places 0", datagram(6112, 0, 0, 0, "", ""), false},
        {"more players than places", datagram(6112, 3, 2, 0, "", ""), false},
        {"places 9", datagram(6112, 3, 9, 0, "", ""), false},
        {"observer places 5", datagram(6112, 1, 2, 5, "", ""), false},
        {"a tab in the host name", datagram(6112, 1, 2, 0, "An\tna", ""), false},
        {"a C1 control in the map name", datagram(6112, 1, 2, 0, "", "m\u0085"), false},
        {"invalid UTF-8", datagram(6112, 1, 2, 0, "\xc3(", ""), false},
        {"another magic", with(good, 0, 'X'), false},
        {"format 1", with(good, 4, 1), false},
        {"kind 2", with(good, 5, 2), false},
        {"port 0", datagram(0, 1, 2, 0, "", ""), false},
        {"a map name running past the end", with(good, good.size() - 7, 7), false},
        {"14 bytes", Bytes(good.begin(), good.begin() + 14), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(beacon::parse(c.bytes).has_value(), c.valid);
    }
    const auto packet = beacon::parse(good);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(*packet, (BeaconPacket{9, 6112, 2, 4, 1, "Anna", "forest"}));
    EXPECT_EQ(BeaconPacket::encode(*packet), good);
    // A datagram over the buffer arrives cut and fails the length rule.
    Bytes big = datagram(6112, 1, 2, 0, "h", "m");
    // The 17 valid bytes are followed by filler, so the cut piece has a good header and good names
    // but bytes left over after the map name, which is what rejects it. 600 must not drop below
    // BEACON_BUFFER, or first() would reach past the span.
    big.resize(600, 'x');
    EXPECT_FALSE(beacon::parse(std::span(big).first(BEACON_BUFFER)).has_value());
}

TEST(BeaconPacket, NamesAreCutWhole) {
    EXPECT_EQ(beacon::cut_text(std::string(30, 'a'), 24), std::string(24, 'a'));
    EXPECT_EQ(beacon::cut_text("An\tna\u0090", 24), "Anna");
    // A two-byte character that would end past the limit stays out.
    EXPECT_EQ(beacon::cut_text(std::string(23, 'a') + "\u00e9b", 24), std::string(23, 'a'));
    // Here the two-byte character ends exactly at byte 24 and stays. In the case before, the b
    // alone would still have fitted, but the text ends at the first character that does not fit.
    EXPECT_EQ(beacon::cut_text(std::string(22, 'a') + "\u00e9b", 24),
              std::string(22, 'a') + "\u00e9");
    // The encoder cuts the name of 30 itself, so that what it sends passes the parser's limit: 15
    // fixed bytes, 24 of host name and 1 of map name.
    const Bytes encoded = BeaconPacket::encode({9, 1, 1, 2, 0, std::string(30, 'n'), "m"});
    EXPECT_EQ(encoded.size(), 15u + 24 + 1);
    EXPECT_TRUE(beacon::parse(encoded).has_value());
}

TEST(BeaconPacket, WhatALobbyAnnounces) {
    LobbyState lobby;
    lobby.slots.resize(8);
    lobby.slots[0] = {SlotKind::Person, "Host", 0, true, {}, true};
    lobby.slots[1].kind = SlotKind::Computer;
    lobby.slots[2] = {SlotKind::Person, "Anna", 2, true, {}, false};
    lobby.slots[3].kind = SlotKind::Closed;
    // Slots 4 to 7 stay Available.
    lobby.map_name = "maps\\Two.Rivers.pud";
    lobby.observer_places = 1;
    lobby.observers = {"E1", "E2"};
    auto info = beacon::info_of(lobby, 7000);
    ASSERT_TRUE(info.has_value());
    // Two persons and a computer make 3 players, and the closed slot leaves 7 of 8 places. Two
    // observers on one place give 0 free, not a wrapped negative. The map name loses its folder
    // and everything from the first dot on, not the last.
    EXPECT_EQ(*info, (BeaconInfo{9, 7000, 3, 7, 0, "Host", "Two"}));
    lobby.map_name = "a/b/c";
    // Now 7 of 7 places are filled and the observers still use up theirs, so nobody could join.
    // Clearing the observers below frees one place, which is enough to announce the game again.
    for (std::size_t i = 4; i < 8; ++i) lobby.slots[i].kind = SlotKind::Computer;
    info = beacon::info_of(lobby, 7000);
    EXPECT_FALSE(info.has_value()) << "a full game announces nothing";
    lobby.observers.clear();
    info = beacon::info_of(lobby, 7000);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, (BeaconInfo{9, 7000, 7, 7, 1, "Host", "c"}));
}

// A listener over the fake socket, on a clock the test sets.
struct FakeListener {
    // The socket is created as MemoryDatagrams and not replaced later, which is what makes the
    // cast in socket() valid.
    BeaconListener listener{std::make_unique<MemoryDatagrams>(), {}};
    BeaconClock::time_point t0{};
    MemoryDatagrams& socket() { return static_cast<MemoryDatagrams&>(*listener.socket); }
    void arrive(const std::string& from, Bytes bytes) {
        socket().arriving.push_back({std::move(bytes), *SocketAddress::parse(from)});
    }
    // Looking at the list also changes it: the call reads waiting datagrams and drops old entries.
    // The tests therefore ask for times in rising order.
    std::vector<BeaconGame> at(std::chrono::milliseconds since_start) {
        return beacon::receive(listener, t0 + since_start);
    }
    std::vector<std::string> addresses(std::chrono::milliseconds since_start) {
        std::vector<std::string> out;
        for (const BeaconGame& game : at(since_start)) out.push_back(game.address);
        return out;
    }
};

TEST(BeaconListen, ExpiryOrderAndVersions) {
    FakeListener f;
    f.arrive("192.168.1.9:50000", datagram(6112, 1, 2, 0, "Nine", "m"));
    f.arrive("192.168.1.10:50001", datagram(6112, 1, 2, 0, "Ten", "m"));
    f.arrive("192.168.1.11:50002", datagram(6112, 1, 2, 0, "Old", "m", 8));
    f.arrive("192.168.1.12:50003", datagram(6112, 1, 0, 0, "Bad", "m"));
    const auto games = f.at(0ms);
    ASSERT_EQ(games.size(), 2u);
    // The address joins the sender's IP to the port announced inside the packet: this one came
    // from port 50001, but the game is at 6112. The list is sorted by address as text, which puts
    // .10 before .9.
    EXPECT_EQ(games[0], (BeaconGame{"192.168.1.10:6112", "Ten", "m", 9, 6112, 1, 2, 0}));
    EXPECT_EQ(games[1].address, "192.168.1.9:6112");
    EXPECT_EQ(f.listener.seen.size(), 3u) << "protocol 8 is kept but not listed";
    // Heard again with other values: the entry is replaced and kept fresh.
    f.arrive("192.168.1.9:50009", datagram(6112, 2, 2, 0, "Nine", "m"));
    f.arrive("192.168.1.11:50002", datagram(6112, 1, 2, 0, "Old", "m", 8));
    EXPECT_EQ(f.at(2000ms)[1].players, 2);
    // An entry is dropped once 4000 ms have passed since it was last heard. .10 was heard only at
    // 0, so it is listed at 3900 and gone at 4000; .9 and the unlisted .11 were heard again at
    // 2000 and go at 6000.
    EXPECT_EQ(f.addresses(3900ms),
              (std::vector<std::string>{"192.168.1.10:6112", "192.168.1.9:6112"}));
    EXPECT_EQ(f.addresses(4000ms), std::vector<std::string>{"192.168.1.9:6112"});
    EXPECT_EQ(f.listener.seen.size(), 2u);
    EXPECT_TRUE(f.addresses(6000ms).empty());
    EXPECT_TRUE(f.listener.seen.empty());
}

TEST(BeaconListen, TheTableIsCapped) {
    FakeListener f;
    for (int i = 0; i < 257; ++i) {
        f.arrive("10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200) + ":4000",
                 datagram(6112, 1, 2, 0, "h", "m"));
    }
    EXPECT_EQ(f.at(0ms).size(), MAX_BEACON_GAMES);
    EXPECT_EQ(f.listener.seen.count("10.0.1.56:6112"), 0u) << "the 257th is ignored";
    // A game already listed is still heard while the table is full.
    f.arrive("10.0.0.0:4000", datagram(6112, 1, 2, 0, "h", "m"));
    f.arrive("10.0.1.56:4000", datagram(6112, 1, 2, 0, "h", "m"));
    EXPECT_EQ(f.at(3000ms).size(), MAX_BEACON_GAMES);
    EXPECT_EQ(f.listener.seen.count("10.0.1.56:6112"), 0u);
    // Once the others expired there is room again.
    f.arrive("10.0.1.56:4000", datagram(6112, 1, 2, 0, "h", "m"));
    EXPECT_EQ(f.addresses(4500ms), (std::vector<std::string>{"10.0.0.0:6112", "10.0.1.56:6112"}));
}

TEST(BeaconListen, AReceiveErrorOrAFloodEndsTheDrainOnly) {
    FakeListener f;
    f.arrive("10.0.0.1:1", datagram(6112, 1, 2, 0, "h", "m"));
    // The failed read leaves the datagram in the queue, so the call at 10 ms still finds it.
    f.socket().fail_receives = true;
    EXPECT_TRUE(f.at(0ms).empty());
    f.socket().fail_receives = false;
    EXPECT_EQ(f.at(10ms).size(), 1u);
    // A flood is read over several calls; the datagram behind it is heard on a later one.
    for (std::size_t i = 0; i < MAX_BEACON_DRAIN; ++i) f.arrive("10.0.0.2:2", Bytes(3, 0));
    f.arrive("10.0.0.3:3", datagram(6112, 1, 2, 0, "late", "m"));
    // The 3-byte datagrams are not valid beacons but count towards MAX_BEACON_DRAIN, so this call
    // spends its whole limit on them. Without a limit, a steady flood could keep the caller in the
    // drain.
    EXPECT_EQ(f.at(20ms).size(), 1u);
    EXPECT_EQ(f.socket().arriving.size(), 1u);
    EXPECT_EQ(f.at(30ms).size(), 2u);
}

TEST(BeaconSend, WhenPacketsGoOut) {
    BeaconSender sender{std::make_unique<MemoryDatagrams>(),
                        SocketAddress::parse("255.255.255.255:6112"),
                        std::nullopt,
                        {}};
    auto& fake = static_cast<MemoryDatagrams&>(*sender.socket);
    const BeaconClock::time_point t0{std::chrono::hours(1)};
    const BeaconInfo info{9, 7000, 1, 4, 0, "Host", "m"};
    beacon::announce(sender, t0, info);
    ASSERT_EQ(fake.sent.size(), 1u) << "the first at once";
    EXPECT_EQ(fake.sent[0].bytes, datagram(7000, 1, 4, 0, "Host", "m"));
    EXPECT_EQ(fake.sent[0].peer.to_text(), "255.255.255.255:6112");
    beacon::announce(sender, t0 + 999ms, info);
    EXPECT_EQ(fake.sent.size(), 1u);
    beacon::announce(sender, t0 + 1000ms, info);
    EXPECT_EQ(fake.sent.size(), 2u) << "unchanged, after a whole second";
    BeaconInfo changed = info;
    changed.players = 2;
    // Only 16 ms after the last send, but the bytes differ from last_packet, so the one-second
    // wait does not apply.
    beacon::announce(sender, t0 + 1016ms, changed);
    EXPECT_EQ(fake.sent.size(), 3u) << "a change on the next frame";
    // A clock gone back counts as no time passed.
    beacon::announce(sender, t0 - 5s, changed);
    EXPECT_EQ(fake.sent.size(), 3u);
    // A failed send is remembered as sent.
    fake.fail_sends = true;
    // This send is due, 1984 ms after the one at 1016. Its failure still moves last_sent to 3 s,
    // so the call at 3.5 s comes only 500 ms later and stays quiet: a failing network is not tried
    // again on each frame.
    beacon::announce(sender, t0 + 3s, changed);
    fake.fail_sends = false;
    beacon::announce(sender, t0 + 3500ms, changed);
    EXPECT_EQ(fake.sent.size(), 3u);
    EXPECT_EQ(sender.last_sent, t0 + 3s);
    // Without a destination nothing goes out, and the state still moves on.
    sender.destination.reset();
    beacon::announce(sender, t0 + 5s, info);
    EXPECT_EQ(fake.sent.size(), 3u);
    EXPECT_EQ(*sender.last_packet, BeaconPacket::encode(info));
}

TEST(BeaconSend, AFullRoomSendsNothingAndKeepsItsLastPacket) {
    auto listener = Socket::listen(SocketAddress::loopback_v4(0));
    ASSERT_TRUE(listener.has_value());
    LobbyState lobby;
    lobby.slots.resize(8);
    lobby.slots[0] = {SlotKind::Person, "Host", 0, true, {}, true};
    auto room = Room::create(std::move(*listener), GameIdentity{}, {}, lobby);
    ASSERT_TRUE(room.has_value());
    BeaconSender sender{std::make_unique<MemoryDatagrams>(),
                        SocketAddress::parse("255.255.255.255:6112"),
                        std::nullopt,
                        {}};
    auto& fake = static_cast<MemoryDatagrams&>(*sender.socket);
    const BeaconClock::time_point t0{std::chrono::hours(1)};
    beacon::announce_room(sender, t0, *room);
    ASSERT_EQ(fake.sent.size(), 1u);
    const auto packet = beacon::parse(fake.sent[0].bytes);
    ASSERT_TRUE(packet.has_value());
    // The room listens on port 0, so the system chose the port; the packet has to carry the real
    // one for joiners to connect.
    EXPECT_EQ(packet->port, room->local_address()->port());
    // With the other seven slots no longer open, the sender's state is not touched either:
    // last_sent stays at t0 and last_packet keeps the first packet.
    for (std::size_t i = 1; i < 8; ++i) room->set_slot_kind(i, 1);
    beacon::announce_room(sender, t0 + 5s, *room);
    EXPECT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(sender.last_sent, t0);
    EXPECT_EQ(sender.last_packet, fake.sent[0].bytes);
    // The last send is 5016 ms back, so the packet is due even if its bytes match the earlier
    // ones.
    room->set_slot_kind(7, 0);
    beacon::announce_room(sender, t0 + 5016ms, *room);
    EXPECT_EQ(fake.sent.size(), 2u);
}

// Real sockets: waits until the listener lists something or two seconds pass.
std::vector<BeaconGame> listen_for(BeaconListener& listener) {
    // Receives at least once before the deadline counts. On a time-out the empty list goes back,
    // and the caller's size check fails.
    const auto end = BeaconClock::now() + 2s;
    for (;;) {
        auto games = beacon::receive(listener, BeaconClock::now());
        if (!games.empty() || BeaconClock::now() > end) return games;
        std::this_thread::sleep_for(5ms);
    }
}

TEST(BeaconSockets, UnicastOverLoopback) {
    auto socket = UdpSocket::open(SocketAddress::loopback_v4(0), false);
    ASSERT_TRUE(socket.has_value());
    // Read before the socket moves into the listener.
    const std::uint16_t port = (*socket)->local_address()->port();
    BeaconListener listener{std::move(*socket), {}};
    auto sender = beacon::open_sender();
    ASSERT_TRUE(sender.has_value());
    sender->destination = SocketAddress::loopback_v4(port);
    beacon::announce(*sender, BeaconClock::now(), {9, 7000, 1, 2, 0, "Host", "map"});
    const auto games = listen_for(listener);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0], (BeaconGame{"127.0.0.1:7000", "Host", "map", 9, 7000, 1, 2, 0}));
}

TEST(BeaconSockets, BroadcastBetweenTwoNamespaces) {
    CutCable cable;
    if (!cable.ready()) GTEST_SKIP() << "no right to make network namespaces";
    // A socket stays in the network namespace it was created in, so both ends can be used from the
    // test's own thread afterwards.
    auto listener = cable.in(true, [] { return std::optional(beacon::open_socket()); });
    ASSERT_TRUE(listener && *listener) << (listener ? (*listener).error().message() : "");
    auto sender = cable.in(false, [] { return std::optional(beacon::open_sender()); });
    ASSERT_TRUE(sender && *sender);
    const auto end = BeaconClock::now() + 3s;
    std::vector<BeaconGame> games;
    while (games.empty() && BeaconClock::now() < end) {
        // Re-sent each round: the first may go out before the listener's side is up.
        (*sender)->last_packet.reset();
        // An empty last_packet counts as a change, so each round sends at once instead of waiting
        // out the second.
        beacon::announce(**sender, BeaconClock::now(), {9, 6200, 1, 2, 0, "Host", "map"});
        std::this_thread::sleep_for(20ms);
        games = beacon::receive(**listener, BeaconClock::now());
    }
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].address, "169.254.77.2:6200");
    EXPECT_EQ(games[0].host_name, "Host");
}

}  // namespace
}  // namespace kh::net
