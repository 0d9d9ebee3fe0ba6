// Decodes network messages from arbitrary bytes: no crash, no allocation the bytes do not
// pay for, and whatever decodes encodes and decodes again to an equal message.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/codec.h"
#include "client/net/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kh;
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    auto message = net::NetMessage::decode(in);
    if (!message) return 0;
    codec::Buffer again;
    net::NetMessage::encode(*message, again);
    codec::ByteCursor back_in(again);
    auto back = net::NetMessage::decode(back_in);
    if (!back || !(*back == *message) || !back_in.at_end()) __builtin_trap();
    if (const auto* setup = message->get_if<net::NetMessage::Welcome>()) {
        (void)net::check_setup(*setup->setup);
    }
    if (const auto* lobby = message->get_if<net::NetMessage::Lobby>()) {
        (void)net::check_lobby(*lobby->state);
    }
    return 0;
}
