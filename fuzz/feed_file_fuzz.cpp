// Arbitrary bytes as a test feed given as a file: read the way the check reads it (a
// regular file, at most 1 MiB), then answered under the release rules with the address
// checks off, as a test feed has them.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "client/host/update_net.h"

using namespace kh;

namespace {

// One file per process, rewritten for every input and removed when the process ends.
const std::string& feed_path() {
    static const struct Feed {
        std::string path;
        Feed() {
            const char* folder = std::getenv("TMPDIR");
            path = std::string(folder ? folder : "/tmp") + "/keelhaven-feed-fuzz-" +
                   std::to_string(::getpid()) + ".json";
        }
        ~Feed() { ::unlink(path.c_str()); }
    } feed;
    return feed.path;
}

bool write_feed(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(feed_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool whole = true;
    while (whole && size > 0) {
        const ssize_t n = ::write(fd, data, size);
        whole = n > 0;
        if (whole) {
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    return ::close(fd) == 0 && whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!write_feed(data, size)) return 0;
    const update::Feed feed{feed_path(), "", true};
    const auto answer = update::latest_release("0.11.0", feed, update::NetConfig{});
    if (size > update::kMaxFeedBody && answer) __builtin_trap();
    if (answer && size <= update::kMaxFeedBody) {
        const std::string_view body(reinterpret_cast<const char*>(data), size);
        const auto direct = update::read_answer(body, "", "0.11.0", update::kBuildPlatform);
        if (direct.index() != answer->index()) __builtin_trap();
    }
    if (!answer && size <= update::kMaxFeedBody) __builtin_trap();  // a readable file is read
    return 0;
}
