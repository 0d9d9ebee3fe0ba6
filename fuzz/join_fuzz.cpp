// Plays a host against the joiner's handshake over a loopback connection: what the host sends
// comes from the input (Welcomes with set-ups of any shape and maps of any name, refusals,
// starts, raw bytes), and the joiner runs the command line's join, with its map check, or
// the menu's. Nothing crashes, a command-line join that gets through holds a set-up it can
// play, the map check reads only where a host may point, and every thread ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "client/game/game_load.h"
#include "client/host/storage.h"
#include "client/net/join.h"
#include "client/net/messages.h"
#include "fuzz/net_fuzz.h"

namespace {

using namespace kh;
using net_fuzz::check;

// This machine's own copy of one map, kept once for every input.
struct Files {
    std::filesystem::path folder;
    std::shared_ptr<const storage::Storage> storage;
    install::GameData data = install::GameData::empty();

    Files() {
        folder =
            std::filesystem::temp_directory_path() / ("kh-join-fuzz-" + std::to_string(::getpid()));
        host::Folders folders;
        folders.received_maps = folder / "received";
        auto disk = std::make_shared<storage::DiskStorage>(folders);
        const std::vector<std::uint8_t> map{'m', 'a', 'p', '!'};
        check(disk->save_received_map("m.pud", game::map_hash(map), map).has_value());
        storage = std::move(disk);
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Files& files() {
    static Files f;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Files& f = files();
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    const std::uint8_t mode = in.byte().value_or(0);
    const bool menu = (mode & 1) != 0;
    const bool watch = (mode & 2) != 0;
    const std::vector<std::uint8_t> bytes = net_fuzz::peer_bytes(in);
    net::Socket listener = net_fuzz::loopback_listener();
    const std::string address = listener.local_address()->to_text();
    net_fuzz::Helper::get().run([&] {
        if (auto joiner = net_fuzz::accept_within(listener))
            net_fuzz::speak_then_listen(*joiner, bytes);
    });
    const net::GameIdentity identity;
    if (menu) {
        auto reply = room::join_menu_game(address, identity, "Fuzz", watch);
        if (reply) check(reply->socket.is_open() && reply->watch == watch);
    } else {
        net::MapCheck map_check{std::nullopt, *f.storage, f.data};
        auto joined =
            room::join_game(address, identity, "Fuzz", watch, map_check, [](std::string_view) {});
        if (joined) {
            check(net::check_setup(joined->setup).has_value());
            check(map_check.description.has_value());
        }
    }
    net_fuzz::Helper::get().wait();
    net_fuzz::wait_for_network_threads();
    return 0;
}
