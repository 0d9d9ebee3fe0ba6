// Arbitrary bytes as the file named with --replay, read as start-up reads it against game
// data of one mod, with and without --force-replay: no crash, the file refused exactly when
// it does not decode or its game files differ unforced, and no control character of the
// file in any line printed or error shown.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/host/replay_file.h"
#include "formats/identity.h"
#include "fuzz/memory_folder.h"
#include "fuzz/replay_fixture.h"
#include "replay/replay.h"

using namespace kh;

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

bool clean(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(line[i + 1]) <= 0x9f)
            return false;
    }
    return true;
}

fuzz::ReplayFixture& fixture() {
    static fuzz::ReplayFixture f;
    return f;
}

// What is no regular file is refused before anything is read.
void refuses_what_is_no_file() {
    const auto fifo = fixture().root / "fifo.khrep";
    check(::mkfifo(fifo.c_str(), 0600) == 0);
    for (const auto& path : {fifo, fixture().root, fixture().root / "missing.khrep"}) {
        check(!host::read_replay(path, fixture().data, true, [](std::string_view) {}));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::use_memory_folder();
    refuses_what_is_no_file();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fixture().root / "game.khrep";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto decoded = replay::Replay::from_bytes(std::span(data, size));
    const auto current = identity::DataIdentity::compute(fixture().data);
    check(current.has_value());
    for (const bool force : {false, true}) {
        std::vector<std::string> notes;
        const auto read = host::read_replay(
            file, fixture().data, force, [&](std::string_view line) { notes.emplace_back(line); });
        for (const std::string& line : notes) check(clean(line));
        const bool differs =
            decoded && decoded->data && identity::DataIdentity::compare(*decoded->data, *current);
        check(read.has_value() == (decoded.has_value() && (force || !differs)));
        if (read) {
            check(replay::Replay::to_bytes(**read) == replay::Replay::to_bytes(*decoded));
        } else {
            check(clean(read.error().full_text()));
        }
    }
    return 0;
}
