// Arbitrary bytes as what a host sends a joiner over a loopback connection: the head byte
// picks the command line's join or the menu's, as a player or an observer; the rest is the
// host's whole stream, then its end. The hand-shake, the map check against this machine's
// received copy and the wait for the start take it without crashing; a joiner let in has a
// sound set-up and its own seat; every error the player reads is free of control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "client/game/game_load.h"
#include "client/host/storage.h"
#include "client/net/join.h"
#include "fuzz/memory_folder.h"
#include "fuzz/net_threads.h"

namespace {

using namespace kh;
namespace fs = std::filesystem;

void check(bool holds) {
    if (!holds) std::abort();
}

bool console_clean(std::string_view text) { return game::console_text(text) == text; }

// The bytes of this machine's received maps.
const std::vector<std::uint8_t> kMap{'m', 'a', 'p', '!'};

struct Machine {
    fs::path folder;
    std::unique_ptr<storage::DiskStorage> storage;
    install::GameData data = install::GameData::empty();
    fuzz::Loopback host = fuzz::loopback_listener();
};

Machine* machine = nullptr;

void remove_folder() { fs::remove_all(machine->folder); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::use_memory_folder();
    machine = new Machine;
    machine->folder =
        fs::temp_directory_path() / ("keelhaven-join-fuzz-" + std::to_string(::getpid()));
    host::Folders folders;
    folders.received_maps = machine->folder / "received";
    machine->storage = std::make_unique<storage::DiskStorage>(folders);
    const storage::DiskStorage& disk = *machine->storage;
    check(disk.save_received_map("Twin Fords.pud", game::map_hash(kMap), kMap).has_value());
    // Kept under another id than its bytes': a different map of that name.
    check(disk.save_received_map("Other.pud", 5, kMap).has_value());
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The host's bytes go into the socket's buffer before the joiner reads them.
    if (size == 0 || size > 64 * 1024) return 0;
    const std::uint8_t head = data[0];
    const std::span<const std::uint8_t> said(data + 1, size - 1);
    const bool watch = (head & 1) != 0;
    const bool menu = (head & 2) != 0;
    const std::size_t threads = fuzz::thread_count();

    std::thread host([said] {
        auto accepted = machine->host.listener.accept();
        check(accepted && *accepted);
        net::Socket socket = std::move(**accepted);
        fuzz::write_all(socket, said);
        socket.shutdown_send();
        fuzz::drain(socket);
    });
    if (menu) {
        auto reply = room::join_menu_game(machine->host.address, net::GameIdentity{}, "Bo", watch);
        if (reply) {
            check(room::setup_is_sound(reply->setup));
        } else {
            check(console_clean(reply.error().full_text()));
        }
    } else {
        net::MapCheck map_check{std::nullopt, *machine->storage, machine->data};
        auto joined =
            room::join_game(machine->host.address, net::GameIdentity{}, "Bo", watch, map_check,
                            [](std::string_view line) { check(console_clean(line)); });
        if (joined) {
            check(room::setup_is_sound(joined->setup));
            check(map_check.description.has_value());
            // The link's reader takes the rest of the host's stream; it ends with the stream.
            while (true) {
                bool ended = false;
                for (const net::LinkEvent& event : joined->link->receive()) {
                    ended = ended || std::holds_alternative<net::LinkEvent::PeerLost>(event.v);
                }
                if (ended) break;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        } else {
            check(console_clean(joined.error().full_text()));
        }
    }
    host.join();
    fuzz::wait_for_threads(threads);
    return 0;
}
