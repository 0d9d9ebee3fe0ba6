// Reads frames from arbitrary bytes in reads of fuzz-chosen sizes, with both readers: no
// crash, no body allocated before its length is checked, and a message read writes back
// as a frame that reads to an equal message.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/net/tcp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kh::net;
    if (size < 1) return 0;
    // The first byte: how many of the next bytes are read sizes.
    const std::size_t sizes = std::min<std::size_t>(data[0] % 8, size - 1);
    std::vector<std::size_t> read_sizes(data + 1, data + 1 + sizes);
    const std::vector<std::uint8_t> stream(data + 1 + sizes, data + size);

    MemoryByteStream hello_in(stream, read_sizes);
    (void)tcp::read_hello(hello_in);

    MemoryByteStream in(stream, read_sizes);
    while (auto message = tcp::read_message(in)) {
        MemoryByteStream out;
        if (!tcp::write_message(out, *message)) __builtin_trap();
        MemoryByteStream back(out.written());
        auto again = tcp::read_message(back);
        if (!again || !(*again == *message) || back.unread() != 0) __builtin_trap();
    }
    return 0;
}
