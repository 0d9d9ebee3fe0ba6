/*
 * Exercises the frame codec, the first-frame reader, the handshake and connection threads, the
 * backlog bounds and the take-over walk, with no host beyond this machine. Frame tests run over an
 * in-memory stream, so they can check exact bytes and what was left unread; thread tests run over
 * real socket pairs. There a test plays the peer on one end with write_message and read_message,
 * gives the other end to a spawned thread, and takes reports or Incoming items from a channel
 * under a time limit. Several tests depend on the owner or the peer draining while the other side
 * writes.
 */
#include "client/net/tcp.h"

#include "client/net/short_waits.h"

#include <dirent.h>
#include <netinet/tcp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kh::net {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A map chunk whose body is exactly `body` bytes (its list length takes three bytes).
NetMessage chunk_with_body(std::size_t body) {
    // Six bytes of the body are not payload: one for the kind, one for each zero field and three
    // for the list length. For a body of 1048576 the list is thus 1048570 bytes long.
    return NetMessage::MapChunk{0, 0, Bytes(body - 6, 0xAB)};
}

// Puts the little-endian u32 length before a body given as raw bytes, so that a test can frame
// what the encoder would not produce. A body of {0x03, 0xFF, 0xFF} becomes 03 00 00 00 03 FF FF.
Bytes frame_of(Bytes body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    Bytes frame{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// Both ends are TCP sockets, since a later test reads TCP options back from one of them. A failure
// here stops the program, because no test could go on without the pair.
std::pair<Socket, Socket> socket_pair() {
    auto pair = Socket::pair();
    KH_VERIFY(pair.has_value());
    return std::move(*pair);
}

// Sets an integer SOL_SOCKET option, here SO_RCVBUF or SO_SNDBUF. Setting these by hand also ends
// Linux's automatic growth of that buffer, which would otherwise change how much the kernel holds.
void set_buffer(Socket& socket, int option, int bytes) {
    KH_VERIFY(::setsockopt(socket.fd(), SOL_SOCKET, option, &bytes, sizeof bytes) == 0);
}

TEST(SocketAddresses, TextsOfBothFamilies) {
    struct Case {
        const char* text;
        std::optional<std::string> back;  // none: refused
    };
    // The refused texts cover a word with no address, a port above 65535, an empty port, a signed
    // port, an IPv6 address without brackets, one without a port, and a host name, which is not
    // looked up.
    const Case cases[] = {
        {"127.0.0.1:6112", "127.0.0.1:6112"},
        {"[::1]:9", "[::1]:9"},
        {"[fe80::1:2]:65535", "[fe80::1:2]:65535"},
        {"10.0.0.1:0", "10.0.0.1:0"},
        {"nonsense", std::nullopt},
        {"1.2.3.4:99999", std::nullopt},
        {"1.2.3.4:", std::nullopt},
        {"1.2.3.4:+5", std::nullopt},
        {"::1:5", std::nullopt},
        {"[::1]", std::nullopt},
        {"host.example:80", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = SocketAddress::parse(c.text);
        // Stops the test on a mismatch, so that c.back surely holds a text where it is
        // dereferenced below.
        ASSERT_EQ(address.has_value(), c.back.has_value());
        if (address) {
            EXPECT_EQ(address->to_text(), *c.back);
        }
    }
    EXPECT_EQ(SocketAddress::parse("[::1]:9")->with_port(6112).to_text(), "[::1]:6112");
}

TEST(SocketAddresses, ConnectionsOverIpv6Loopback) {
    // Port 0 lets the system pick a free port; local_address then tells the connecting side which
    // one it was.
    auto listener = Socket::listen(*SocketAddress::parse("[::1]:0"));
    if (!listener) GTEST_SKIP() << "no IPv6 loopback";
    // Connecting before accept works on one thread because the kernel completes the connection in
    // the listener's queue.
    auto near = Socket::connect(*listener->local_address(), 2s);
    ASSERT_TRUE(near);
    auto far = listener->accept();
    // Two checks: accept itself can fail, and it can succeed with no connection to hand over.
    ASSERT_TRUE(far && *far);
    ASSERT_TRUE(tcp::write_message(*near, NetMessage::Ready{}));
    EXPECT_EQ(tcp::read_message(**far), NetMessage(NetMessage::Ready{}));
    EXPECT_TRUE((*far)->peer_address()->to_text().starts_with("[::1]:"));
}

// The smallest frame shows the layout: a length of 1 in four little-endian bytes, then the kind
// byte 3 and no fields.
TEST(TcpFrames, ReadyIsFiveBytes) {
    MemoryByteStream out;
    ASSERT_TRUE(tcp::write_message(out, NetMessage::Ready{}));
    EXPECT_EQ(out.written(), (Bytes{0x01, 0x00, 0x00, 0x00, 0x03}));
}

TEST(TcpFrames, LargestBodyPassesOverMemoryAndSockets) {
    const NetMessage largest = chunk_with_body(MAX_FRAME_BODY);
    MemoryByteStream out;
    ASSERT_TRUE(tcp::write_message(out, largest));
    ASSERT_EQ(out.written().size(), MAX_FRAME_BODY + 4);
    MemoryByteStream in(out.written(), {1000, 3, 65536});
    EXPECT_EQ(tcp::read_message(in), largest);

    auto [a, b] = socket_pair();
    // The frame is over a mebibyte and may not fit in the socket buffers, so a write on the thread
    // that also reads could block for good.
    std::thread writer([&] { ASSERT_TRUE(tcp::write_message(a, largest)); });
    EXPECT_EQ(tcp::read_message(b), largest);
    writer.join();
}

TEST(TcpFrames, OversizedBodiesAreRefusedOnBothSides) {
    MemoryByteStream out;
    // The body is 1048577 bytes, one more than a frame may carry.
    const auto written = tcp::write_message(out, chunk_with_body(MAX_FRAME_BODY + 1));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), FrameError::TooLarge);
    EXPECT_EQ(written.error().message(), "message too large");
    // The size is checked before anything goes out, so a refused message leaves no half frame on
    // the stream.
    EXPECT_TRUE(out.written().empty());

    // Refused on the length alone: the reader never asks for the body.
    for (std::uint32_t length : {0x00100001u, 0xFFFFFFFFu}) {
        // 0x00100001 is MAX_FRAME_BODY + 1, the first length to be refused, and 0xFFFFFFFF is the
        // largest a header can state.
        MemoryByteStream in({static_cast<std::uint8_t>(length),
                             static_cast<std::uint8_t>(length >> 8),
                             static_cast<std::uint8_t>(length >> 16),
                             static_cast<std::uint8_t>(length >> 24), 0x03});
        const auto read = tcp::read_message(in);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), FrameError::TooLarge);
        // Five bytes went in and the header took four, so the single body byte must still be
        // there.
        EXPECT_EQ(in.unread(), 1u);
    }
}

TEST(TcpFrames, BodiesThatEndAConnection) {
    struct Case {
        const char* name;
        Bytes stream;
        std::error_code error;
    };
    // A complete frame with a bad body gives the decoder's error, while a stream that ends early
    // gives an end-of-file error wherever it stops: in the body (5 bytes stated, 2 present), in
    // the header, or before the first byte.
    const Case cases[] = {
        {"empty body", frame_of({}), undecodable(codec::CodecError::EndOfInput)},
        {"no message", frame_of({29}), undecodable(codec::CodecError::BadValue)},
        {"body cut short", {5, 0, 0, 0, 0x05, 0x01}, unexpected_end_of_file()},
        {"header cut short", {5, 0}, unexpected_end_of_file()},
        {"nothing", {}, unexpected_end_of_file()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryByteStream in(c.stream, {1});
        const auto read = tcp::read_message(in);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
    // The text of the decoder's own error shows through in the message of the frame error.
    EXPECT_NE(undecodable(codec::CodecError::BadBool).message().find("bool"), std::string::npos);

    // Bytes after the message inside its body are ignored.
    MemoryByteStream trailing(frame_of({0x03, 0xFF, 0xFF}));
    EXPECT_EQ(tcp::read_message(trailing), NetMessage(NetMessage::Ready{}));
}

// Checks how read_hello sorts a first frame. The expected number follows the order of the
// variant's alternatives: 0 is Hello, 1 VersionMismatch, 2 Unusable and 3 the error code, so
// reordering them breaks this table.
TEST(TcpHello, FirstFramesOfAConnection) {
    codec::Buffer hello_body;
    const NetMessage::Hello hello{9, "b", 1, "", 0, 0, {}, "Ann", false};
    NetMessage::encode(hello, hello_body);
    struct Case {
        const char* name;
        Bytes body;
        std::size_t outcome;  // index into HelloOutcome's variant
        std::uint16_t version = 0;
    };
    // A body starts with the kind, 0 for Hello, then the version. With 8 or 10 in that place the
    // rest is not decoded, which is why garbage after it still gives a mismatch and not Unusable.
    const Case cases[] = {
        {"hello", hello_body, 0},
        {"version 8 and garbage", {0, 8, 0xFF, 0xFF}, 1, 8},
        {"version 10 and garbage", {0, 10, 0xC8}, 1, 10},
        {"malformed version bytes", {0, 0x80, 0x80, 0x80, 0x01}, 2},
        {"a valid ready", {3}, 2},
        {"empty body", {}, 2},
        {"another kind's bytes", {0x0B, 0x02}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryByteStream in(frame_of(c.body));
        const auto outcome = tcp::read_hello(in);
        ASSERT_EQ(outcome.v.index(), c.outcome);
        if (c.outcome == 1) {
            EXPECT_EQ(std::get<tcp::HelloOutcome::VersionMismatch>(outcome.v).version, c.version);
        }
        if (c.outcome == 0) {
            EXPECT_EQ(std::get<tcp::HelloOutcome::Hello>(outcome.v).hello, hello);
        }
    }
    // A length over the limit counts as an unusable first frame, while the header cut short below
    // is reported as a stream error.
    MemoryByteStream oversized({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(std::holds_alternative<tcp::HelloOutcome::Unusable>(tcp::read_hello(oversized).v));
    MemoryByteStream cut({1, 0});
    EXPECT_TRUE(std::holds_alternative<std::error_code>(tcp::read_hello(cut).v));
}

// Threads named so, alive now, in this process.
std::set<std::string> thread_names() {
    // Linux lists each thread of the process as a directory under /proc/self/task, with its name
    // in the file comm. The set is empty when that directory cannot be opened.
    std::set<std::string> names;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        // A thread can end between the listing and this read; its file then yields no line and the
        // entry is skipped, as is the entry "." which has no comm file.
        if (std::getline(comm, name)) names.insert(name);
    }
    ::closedir(dir);
    return names;
}

// Takes one item, or gives nullopt when none came within the limit, so that a thread that never
// reports fails the test instead of hanging it.
template <class T>
std::optional<T> wait_for(Receiver<T>& receiver, std::chrono::milliseconds limit = 5s) {
    auto got = receiver.recv_for(limit);
    return got ? std::optional<T>(std::move(*got)) : std::nullopt;
}

// The fixture supplies shorten, with which a test replaces one of the Timeouts by a shorter wait.
class TcpThreads : public ShortWaits {};

TEST_F(TcpThreads, TheHelloThreadReportsAJoinerOrRefusesAnotherVersion) {
    auto [results_in, results] = make_channel<HandshakeReport>();
    {
        auto [joiner, host] = socket_pair();
        const NetMessage::Hello hello{9, "b", 1, "", 0, 0, {}, "Ann", true};
        ASSERT_TRUE(tcp::write_message(joiner, hello));
        ASSERT_TRUE(tcp::spawn_hello_thread(results_in, std::move(host), 4, PROTOCOL_VERSION));
        auto report = wait_for(results);
        ASSERT_TRUE(report);
        // The report is a variant inside a variant: first hello or ready, then success or failure.
        // std::get throws on the wrong alternative, which fails the test.
        auto& received = std::get<HelloReceived>(std::get<HelloResult>(*report));
        EXPECT_EQ(received.number, 4u);
        EXPECT_EQ(received.identity, hello.identity());
        EXPECT_EQ(received.name, "Ann");
        EXPECT_TRUE(received.watch);
        // The thread hands the socket back open inside its report, so whoever takes the report
        // owns the connection from then on.
        EXPECT_TRUE(received.socket.is_open());
    }
    {
        auto [joiner, host] = socket_pair();
        ASSERT_TRUE(
            tcp::write_message(joiner, NetMessage::Hello{8, "old", 0, "", 0, 0, {}, "", false}));
        ASSERT_TRUE(tcp::spawn_hello_thread(results_in, std::move(host), 5, PROTOCOL_VERSION));
        // The refusal is written on the joiner's own connection, so the joiner can show the
        // reason; the host's queue gets just the number of the failed handshake.
        auto answer = tcp::read_message(joiner);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->get_if<NetMessage::Refuse>()->reason,
                  "different network protocol versions (host 9, joiner 8): both players need "
                  "the same version of Keelhaven");
        auto report = wait_for(results);
        ASSERT_TRUE(report);
        EXPECT_EQ(std::get<HandshakeFailed>(std::get<HelloResult>(*report)).number, 5u);
        EXPECT_FALSE(tcp::read_message(joiner));  // closed
    }
}

TEST_F(TcpThreads, SilenceEndsAHandshakeButNotAnEstablishedConnection) {
    shorten(&Timeouts::handshake, 200ms);
    auto [results_in, results] = make_channel<HandshakeReport>();
    auto [joiner, host] = socket_pair();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(tcp::spawn_hello_thread(results_in, std::move(host), 1, PROTOCOL_VERSION));
    auto report = wait_for(results);
    ASSERT_TRUE(report);
    EXPECT_TRUE(std::holds_alternative<HandshakeFailed>(std::get<HelloResult>(*report)));
    // The lower bound is under the 200 ms time-out to leave slack for timers; it shows that the
    // thread waited and did not fail at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);

    // The ready thread's read also times out; established reads never do.
    auto [a, b] = socket_pair();
    // Leaves a read time-out on the socket, as a handshake would. Starting the connection threads
    // has to clear it, or the 500 ms of silence below would end the reader.
    ASSERT_TRUE(b.set_read_timeout(200ms));
    auto [incoming_in, incoming] = make_channel<Incoming>();
    auto connection = tcp::spawn_connection_threads(std::move(b), 2, incoming_in);
    ASSERT_TRUE(connection);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(tcp::write_message(a, NetMessage::SetRace{1}));
    auto item = wait_for(incoming);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->message, NetMessage(NetMessage::SetRace{1}));
}

TEST_F(TcpThreads, QueuedMessagesArriveBeforeTheEndOfStream) {
    auto [a, b] = socket_pair();
    auto [incoming_in, incoming] = make_channel<Incoming>();
    {
        auto connection = tcp::spawn_connection_threads(std::move(a), 0, incoming_in);
        ASSERT_TRUE(connection);
        for (std::uint32_t i = 0; i < 200; ++i) {
            // Sends straight into the queue, past Connection::send and its count of unwritten
            // bytes.
            connection->outgoing.send(NetMessage::PlayerDropped{1, i});
        }
    }  // dropped at once
    for (std::uint32_t i = 0; i < 200; ++i) {
        ASSERT_EQ(tcp::read_message(b), NetMessage(NetMessage::PlayerDropped{1, i}));
    }
    // The stream ends on a frame boundary after message 200, which shows that the writer emptied
    // its queue before it closed the socket.
    EXPECT_EQ(tcp::read_message(b).error(), unexpected_end_of_file());
}

// The writer sends what is queued together; a message too large for a frame ends the
// connection after the ones queued before it, whatever was queued with them.
TEST_F(TcpThreads, AMessageTooLargeEndsTheConnectionAfterThoseBeforeIt) {
    auto [a, b] = socket_pair();
    auto [incoming_in, incoming] = make_channel<Incoming>();
    auto connection = tcp::spawn_connection_threads(std::move(a), 0, incoming_in);
    ASSERT_TRUE(connection);
    for (std::uint32_t i = 0; i < 50; ++i) connection->outgoing.send(NetMessage::SetRace{1});
    connection->outgoing.send(chunk_with_body(MAX_FRAME_BODY + 1));
    // This message would fit in a frame, but it stands behind the oversized one and so must not
    // reach the peer.
    connection->outgoing.send(NetMessage::SetRace{2});
    for (std::uint32_t i = 0; i < 50; ++i) {
        ASSERT_EQ(tcp::read_message(b), NetMessage(NetMessage::SetRace{1}));
    }
    EXPECT_EQ(tcp::read_message(b).error(), unexpected_end_of_file());
}

// Frames that come in one piece, and frames cut anywhere, reach the owner one message each,
// in order, and a frame cut short by the end of the stream ends the connection.
TEST_F(TcpThreads, FramesArriveOneByOneHoweverTheBytesCome) {
    auto [a, b] = socket_pair();
    auto [incoming_in, incoming] = make_channel<Incoming>();
    auto connection = tcp::spawn_connection_threads(std::move(b), 6, incoming_in);
    ASSERT_TRUE(connection);
    Bytes burst;
    std::vector<NetMessage> sent;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        // One message in a hundred is a large chunk, with bodies of 70007, 70107 and so on up to
        // 72907 bytes, so small frames that share a read alternate with frames that need several.
        sent.push_back(i % 100 == 7 ? chunk_with_body(70000 + i) : NetMessage::PlayerDropped{1, i});
        MemoryByteStream frame;
        ASSERT_TRUE(tcp::write_message(frame, sent.back()));
        burst.insert(burst.end(), frame.written().begin(), frame.written().end());
    }
    // The header says three body bytes, but the copy below leaves out the last one, so the stream
    // ends inside this frame.
    const Bytes last = frame_of({0x0b, 1, 2});  // shorter than its length says
    burst.insert(burst.end(), last.begin(), last.end() - 1);
    std::thread writer([&] {
        // In one write, then in pieces of odd sizes.
        const std::size_t half = burst.size() / 2;
        ASSERT_EQ(a.write(std::span(burst).first(half)), half);
        for (std::size_t at = half; at < burst.size(); at += 777) {
            const auto piece =
                std::span(burst).subspan(at, std::min<std::size_t>(777, burst.size() - at));
            // A socket write may take fewer bytes than it was given, so the rest of the piece is
            // offered again.
            for (std::size_t done = 0; done < piece.size();) done += *a.write(piece.subspan(done));
        }
        // Closes the peer's end, which is what turns the unfinished last frame into an end of the
        // connection.
        a = Socket();
    });
    // The items are taken while the writer still runs. 3000 messages are far beyond
    // MAX_INCOMING_FRAMES, so with nobody taking them the reader would stop and the writer could
    // block before its join.
    for (const NetMessage& message : sent) {
        auto item = wait_for(incoming);
        ASSERT_TRUE(item);
        ASSERT_EQ(item->message, message);
    }
    auto end = wait_for(incoming);
    ASSERT_TRUE(end);
    // The unfinished frame yields no message: after the last whole one comes the end mark.
    EXPECT_FALSE(end->message);
    writer.join();
}

TEST_F(TcpThreads, AVanishedPeerEndsTheConnectionAndTheProcessLives) {
    auto [a, b] = socket_pair();
    auto [incoming_in, incoming] = make_channel<Incoming>();
    auto connection = tcp::spawn_connection_threads(std::move(a), 3, incoming_in);
    ASSERT_TRUE(connection);
    b = Socket();  // SIGPIPE keeps its default: a signal would end this test program
    // About 16 MB goes in, twice MAX_OUTGOING_BYTES, but this send bypasses that bound. The end
    // mark below therefore comes from the closed peer and not from a cut.
    for (int i = 0; i < 1000; ++i) connection->outgoing.send(chunk_with_body(16384));
    auto item = wait_for(incoming);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->number, 3u);
    EXPECT_FALSE(item->message);
}

TEST_F(TcpThreads, ConnectionThreadsCarryTheirNumbers) {
    auto [a, b] = socket_pair();
    auto [incoming_in, incoming] = make_channel<Incoming>();
    auto connection = tcp::spawn_connection_threads(std::move(a), 41, incoming_in);
    ASSERT_TRUE(connection);
    // Each thread names itself as it starts.
    const auto named = [] {
        const auto names = thread_names();
        return names.contains("net-read-41") && names.contains("net-write-41");
    };
    // Spawning returns before the new threads have set their names, so the names are polled for,
    // up to five seconds.
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!named() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(named());
    EXPECT_TRUE(connection->peer);
}

// What a thread frees only as it exits, after its body (its name, its start closure): once
// the wait has seen no network thread, that is gone too, however slowly the thread exits.
TEST_F(TcpThreads, AnEndedThreadIsJoinedWithAllItsMemory) {
    // Static because the destructor of a local class cannot reach a local variable, and atomic
    // because it is raised on the exiting threads.
    static std::atomic<int> exits{0};
    // Its destructor runs when a thread's thread_local objects are destroyed, after the body has
    // returned. The 50 ms sleep widens the gap between the end of the body and the end of the
    // thread.
    struct SlowExit {
        std::string held = std::string(1000, 'x');
        ~SlowExit() {
            std::this_thread::sleep_for(50ms);
            exits.fetch_add(1);
        }
    };
    // The counter outlives one run of the test, so the checks are relative to its value here and
    // hold when the test is repeated in one process.
    const int before = exits.load();
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(tcp::start_thread("net-exit-test", [] {
            thread_local SlowExit at_exit;
            EXPECT_EQ(at_exit.held.size(), 1000u);
        }));
        const auto limit = std::chrono::steady_clock::now() + 30s;
        // The count covers all the network's threads, so this also waits for those that earlier
        // tests left ending.
        while (tcp::join_ended_threads() != 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(tcp::join_ended_threads(), 0u);
        // Had the wait counted a thread as gone when its body returned, the slow destructor could
        // still be asleep here and the count one short.
        EXPECT_EQ(exits.load(), before + round);
    }
}

TEST_F(TcpThreads, EstablishedConnectionsProbeTheirPeer) {
    auto [a, b] = socket_pair();
    ASSERT_TRUE(tcp::prepare_established(a));
    // The value starts at 0, so an option that cannot be read fails its check, as each expected
    // value is above 0.
    const auto option = [&](int level, int name) {
        int value = 0;
        socklen_t length = sizeof value;
        ::getsockopt(a.fd(), level, name, &value, &length);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // The numbers agree with each other: 10 s of silence and then 5 probes 2 s apart make 20 s,
    // the same as the 20000 ms that unacknowledged data may wait.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 20000);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
}

// A time-out per read would start anew with each byte and never run out against this peer; a
// single deadline over all reads ends the handshake after 300 ms.
TEST_F(TcpThreads, AHandshakesTimeOutCoversAllItsReads) {
    shorten(&Timeouts::handshake, 300ms);
    const auto spawn = [](bool ready, Sender<HandshakeReport> results, Socket socket) {
        return ready ? tcp::spawn_ready_thread(std::move(results), std::move(socket), 1)
                     : tcp::spawn_hello_thread(std::move(results), std::move(socket), 1,
                                               PROTOCOL_VERSION);
    };
    for (const bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "the ready thread" : "the hello thread");
        auto [results_in, results] = make_channel<HandshakeReport>();
        auto [joiner, host] = socket_pair();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(spawn(ready, results_in, std::move(host)));
        // A byte of a long frame every 50 ms: each read is quick, the whole never ends.
        std::atomic<bool> stop{false};
        std::thread trickle([&, &joiner = joiner] {
            // The header states a body of 0x1000, or 4096 bytes, which at one byte every 50 ms
            // would take over three minutes.
            const Bytes header{0x00, 0x10, 0x00, 0x00};
            for (std::size_t i = 0; !stop; ++i) {
                const std::uint8_t byte = i < header.size() ? header[i] : 0x41;
                // Ends when the host has closed the connection, or after about a hundred bytes
                // (some five seconds), so the thread cannot outlast a failing test by much.
                if (!joiner.write(std::span(&byte, 1)) || i > 100) return;
                std::this_thread::sleep_for(50ms);
            }
        });
        auto report = wait_for(results, 4s);
        // The thread is stopped and joined before the next ASSERT, which may leave the function:
        // destroying a std::thread that is still joinable terminates the program.
        stop = true;
        trickle.join();
        ASSERT_TRUE(report);
        const bool failed =
            ready ? std::holds_alternative<HandshakeFailed>(std::get<ReadyResult>(*report))
                  : std::holds_alternative<HandshakeFailed>(std::get<HelloResult>(*report));
        EXPECT_TRUE(failed);
        // Well short of the five seconds the trickle lasts.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
}

// ---- What one peer can make this machine hold

TEST_F(TcpThreads, AReaderStopsWhileItsOwnerHoldsAFullBacklog) {
    struct Case {
        const char* what;
        NetMessage message;
        std::size_t count;
    };
    // Small frames meet the bound of frames, large ones the bound of bytes.
    const Case cases[] = {
        {"small frames", NetMessage::SetLine{"x"}, 4000},
        {"large frames", chunk_with_body(512 * 1024), 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto [peer, ours] = socket_pair();
        // Fixed kernel buffers, so that what the system holds besides the backlog is small.
        set_buffer(ours, SO_RCVBUF, 256 * 1024);
        set_buffer(peer, SO_SNDBUF, 256 * 1024);
        auto [incoming_in, incoming] = make_channel<Incoming>();
        auto connection = tcp::spawn_connection_threads(std::move(ours), 7, incoming_in);
        ASSERT_TRUE(connection);
        // Counts the messages the peer has fully handed to its socket, which includes those still
        // in kernel buffers and not yet in the backlog.
        std::atomic<std::size_t> written{0};
        std::thread flood([&, &peer = peer] {
            for (std::size_t i = 0; i < c.count; ++i) {
                if (!tcp::write_message(peer, c.message)) return;
                ++written;
            }
        });
        // The first message stays held, so that the owner takes nothing meanwhile.
        auto first = wait_for(incoming);
        ASSERT_TRUE(first && first->message);
        // The raw pointer stays valid because the share in first keeps the backlog alive, and
        // first is held to the end of the case.
        const Backlog* backlog = first->share.backlog();
        ASSERT_NE(backlog, nullptr);
        const std::size_t frame = tcp::frame_size(c.message);
        // True when one more frame would pass a bound. A large frame is 524292 bytes: 7 of them
        // make 3670044 and an eighth would make 4194336, over the 4194304 allowed, so the reader
        // stops at 7. Small frames stop at 256.
        const auto filled = [&] {
            return backlog->frames() * frame + frame >
                   std::min(MAX_INCOMING_FRAMES * frame, MAX_INCOMING_BYTES);
        };
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (!filled() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(filled()) << "the reader fills its backlog before it stops";
        std::this_thread::sleep_for(100ms);  // a reader that went on would pass the bounds
        EXPECT_LE(backlog->frames(), MAX_INCOMING_FRAMES);
        EXPECT_LE(backlog->bytes(), MAX_INCOMING_BYTES);
        // Checked for the large frames alone, about 16 MB in all. The 4000 small ones may fit in
        // the kernel buffers entirely, so their writer can finish without being held back.
        if (c.count * frame > 2 * MAX_INCOMING_BYTES) {
            EXPECT_LT(written.load(), c.count) << "TCP pushes back on the peer";
        }
        // Once the owner takes what came, the rest follows, in order, none lost.
        std::size_t got = 1;
        // Each item is dropped at the end of its turn and gives its share back, which is what lets
        // the waiting reader go on.
        while (got < c.count) {
            auto item = wait_for(incoming);
            ASSERT_TRUE(item && item->message);
            ASSERT_EQ(*item->message, c.message);
            ++got;
        }
        flood.join();
        EXPECT_EQ(written.load(), c.count);
    }
}

TEST_F(TcpThreads, AConnectionHoldingTooMuchUnwrittenIsCut) {
    const NetMessage piece = chunk_with_body(64 * 1024);
    // A frame is 65540 bytes, so 127 of them (8323580 bytes) fit under MAX_OUTGOING_BYTES and a
    // 128th would pass it.
    const std::size_t frame = tcp::frame_size(piece);
    {
        // The peer reads nothing: the queue reaches its bound, the connection is cut, and
        // its owner hears of it as of a peer that went.
        auto [peer, ours] = socket_pair();
        auto [incoming_in, incoming] = make_channel<Incoming>();
        auto connection = tcp::spawn_connection_threads(std::move(ours), 5, incoming_in);
        ASSERT_TRUE(connection);
        std::size_t sent = 0;
        // The limit of 1000 pieces, about 65 MB, ends the loop should the connection never be cut.
        while (sent < 1000 && connection->send(piece)) {
            ++sent;
            ASSERT_LE(connection->queued_bytes(), MAX_OUTGOING_BYTES);
        }
        EXPECT_LT(sent, 1000u);
        // A send is refused when less than one frame of room is left, so at least the bound less a
        // frame was accepted before. More than that is normal, as the kernel's buffers took some
        // frames first.
        EXPECT_GE(sent * frame, MAX_OUTGOING_BYTES - frame) << "cut only past the bound";
        EXPECT_TRUE(connection->outbound->cut());
        // The frame that would pass the bound is refused before it is counted, so the peak stays
        // within the bound too.
        EXPECT_LE(connection->outbound->peak(), MAX_OUTGOING_BYTES);
        // Even a five-byte frame is refused: a cut is final, whatever room the queue has.
        EXPECT_FALSE(connection->send(NetMessage::Ready{})) << "nothing more is queued";
        auto item = wait_for(incoming);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->number, 5u);
        EXPECT_FALSE(item->message);
    }
    {
        // A peer that reads is never cut, however much goes through, as long as the owner
        // queues no more than the bound at once.
        auto [peer, ours] = socket_pair();
        auto [incoming_in, incoming] = make_channel<Incoming>();
        auto connection = tcp::spawn_connection_threads(std::move(ours), 6, incoming_in);
        ASSERT_TRUE(connection);
        // Comes to 511 frames, nearly four times the bound in total.
        const std::size_t count = 4 * MAX_OUTGOING_BYTES / frame;
        std::thread reading([&, &peer = peer] {
            for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(tcp::read_message(peer));
        });
        for (std::size_t i = 0; i < count; ++i) {
            // Waits until the queue is at most half full, so the next frame fits however slowly
            // the other thread reads.
            while (connection->queued_bytes() > MAX_OUTGOING_BYTES / 2)
                std::this_thread::sleep_for(1ms);
            ASSERT_TRUE(connection->send(piece));
        }
        reading.join();
        EXPECT_FALSE(connection->outbound->cut());
    }
}

TEST_F(TcpThreads, TheTakeOverWalk) {
    shorten(&Timeouts::handover_read, 2s);
    std::map<std::uint8_t, SocketAddress> addresses;
    // Candidate 3 answers for another slot; candidate 5 is unreachable; 6 accepts.
    auto wrong = Socket::listen(SocketAddress::loopback_v4(0));
    auto right = Socket::listen(SocketAddress::loopback_v4(0));
    ASSERT_TRUE(wrong && right);
    addresses[3] = *wrong->local_address();
    addresses[5] = SocketAddress::loopback_v4(1);
    addresses[6] = *right->local_address();
    // Plays a host for one connection: it takes the Rejoin, accepts it in the name of the given
    // slot, then stays until the other end closes. The listener is captured by reference and so
    // must outlive the thread, which the joins below ensure.
    const auto answer = [](Socket& listener, std::uint8_t slot) {
        return std::thread([&listener, slot] {
            auto peer = listener.accept();
            if (!peer || !*peer) return;
            if (!tcp::read_message(**peer)) return;
            (void)tcp::write_message(**peer, NetMessage::RejoinAccepted{slot, {{1, 7}}});
            (void)tcp::read_message(**peer);  // until the walker closes
        });
    };
    // Says 9 where the walker expects 3, so the walker must drop this connection and try the next
    // candidate.
    std::thread wrong_answer = answer(*wrong, 9);
    std::thread right_answer = answer(*right, 6);

    // The own slot 1 does not listen here and so is left out; the others keep the order of the
    // slot list.
    const auto candidates = tcp::handover_candidates({1, 3, 5, 6}, 1, false, addresses);
    EXPECT_EQ(candidates, (std::vector<HandoverCandidate>{
                              {3, addresses[3]}, {5, addresses[5]}, {6, addresses[6]}}));
    auto [result_in, result] = make_channel<HandoverResult>();
    // The walk runs on this thread to its end and leaves its result in the queue; the answering
    // threads are already waiting, so it can finish.
    tcp::handover_thread(result_in, candidates, 1, NetMessage::Rejoin{1, 42, 0, {}, {}});
    auto got = wait_for(result);
    ASSERT_TRUE(got);
    auto* host = std::get_if<handover::NewHost>(&*got);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->slot, 6);
    EXPECT_EQ(host->marks, (SlotTurns{{1, 7}}));
    // Closing the socket ends the last read in right_answer; without this the join below would
    // wait for good.
    host->socket = Socket();
    wrong_answer.join();
    right_answer.join();

    // The own slot first when it listens; nobody when the list runs out.
    EXPECT_EQ(tcp::handover_candidates({1, 3}, 1, true, {}),
              (std::vector<HandoverCandidate>{{1, std::nullopt}, {3, std::nullopt}}));
    // Slot 3 has no address and is passed over; reaching the own slot means that this machine
    // becomes the host.
    tcp::handover_thread(result_in, {{3, std::nullopt}, {1, std::nullopt}}, 1, NetMessage::Ready{});
    EXPECT_TRUE(std::holds_alternative<handover::BecameHost>(*wait_for(result)));
    tcp::handover_thread(result_in, {{3, std::nullopt}}, 1, NetMessage::Ready{});
    EXPECT_TRUE(std::holds_alternative<handover::Nobody>(*wait_for(result)));
}

}  // namespace
}  // namespace kh::net
