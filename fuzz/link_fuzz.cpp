// Feeds both links sequences of incoming items: every message kind, end marks, unknown
// and closed connection numbers, odd address texts. Nothing crashes and nothing leaves
// this machine (the host's queues are read here; no hand-over is started).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/net/links.h"

namespace {

using namespace kh;
using namespace kh::net;

struct Links {
    Sender<Incoming> to_host;
    Sender<Incoming> to_joiner;
    std::vector<Receiver<NetMessage>> host_peers;  // what the host link sends
    Receiver<NetMessage> joiner_host;              // what the joiner link sends
    std::unique_ptr<HostNetLink> host;
    std::unique_ptr<JoinerNetLink> joiner;
};

Links make_links() {
    auto [to_host, host_incoming] = make_channel<Incoming>();
    auto [to_joiner, joiner_incoming] = make_channel<Incoming>();
    auto [joiner_out, joiner_host] = make_channel<NetMessage>();
    std::vector<Receiver<NetMessage>> receivers;
    std::vector<PeerEntry> peers;
    const std::uint8_t seats[] = {1, 2, 8};
    for (ConnectionNumber n = 0; n < 3; ++n) {
        auto [out, in] = make_channel<NetMessage>();
        receivers.push_back(std::move(in));
        peers.push_back(
            {Connection{std::move(out), SocketAddress::loopback_v4(4000)}, n, true, seats[n]});
    }
    auto host = std::make_unique<HostNetLink>(std::move(host_incoming), 0, std::move(peers));
    auto joiner = std::make_unique<JoinerNetLink>(Connection{std::move(joiner_out), std::nullopt},
                                                  std::move(joiner_incoming),
                                                  std::vector<std::uint8_t>{0, 1, 2}, 8);
    return {std::move(to_host),     std::move(to_joiner), std::move(receivers),
            std::move(joiner_host), std::move(host),      std::move(joiner)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Links links = make_links();
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    while (!in.at_end()) {
        const std::uint8_t head = *in.byte();
        Incoming item;
        item.number = head & 0x07;  // 0-2 the host's peers, more: unknown
        if ((head & 0x80) == 0) {
            auto message = NetMessage::decode(in);
            if (!message) break;
            item.message = std::move(*message);
        }
        Incoming copy{item.number, item.message, {}};
        links.to_host.send(std::move(item));
        links.to_joiner.send(std::move(copy));
        if (head & 0x40) {
            (void)links.host->receive();
            (void)links.joiner->receive();
        }
    }
    if (size % 3 == 0) links.host->announce_session();
    (void)links.host->receive();
    (void)links.joiner->receive();
    for (auto& peer : links.host_peers) {
        while (peer.try_recv()) {
        }
    }
    while (links.joiner_host.try_recv()) {
    }
    return 0;
}
