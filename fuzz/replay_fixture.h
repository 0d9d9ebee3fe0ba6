// The game data the --replay target compares replays with: one mod, "Tables", holding the
// four rule tables whose bytes the data identity hashes, in a folder of its own. Its seeds
// were written against this identity, so that they reach each outcome of the comparison.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "formats/install.h"
#include "formats/mods.h"

namespace kh::fuzz {

inline constexpr std::pair<std::string_view, std::string_view> kTableFiles[] = {
    {"unitdata.dat", "units"},
    {"upgrades.dat", "upgrades"},
    {"script.bin", "scripts"},
    {"ai.bin", "computer players"},
};

// One folder per process, removed when the process ends.
struct ReplayFixture {
    std::filesystem::path root;
    install::GameData data = install::GameData::empty();

    ReplayFixture() {
        const char* tmp = std::getenv("TMPDIR");
        root = std::filesystem::path(tmp ? tmp : "/tmp") /
               ("keelhaven-replay-fuzz-" + std::to_string(::getpid()));
        const std::filesystem::path rez = root / "mods" / "Tables" / "rez";
        std::filesystem::create_directories(rez);
        for (const auto& [name, text] : kTableFiles) std::ofstream(rez / name) << text;
        const std::string tables = "Tables";
        auto loaded = mods::load_mods(root / "mods", std::span(&tables, 1));
        if (!loaded) std::abort();
        data = install::GameData::empty().with_mods(
            std::make_shared<const mods::ModSet>(std::move(*loaded)));
    }
    ~ReplayFixture() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    ReplayFixture(const ReplayFixture&) = delete;
    ReplayFixture& operator=(const ReplayFixture&) = delete;
};

}  // namespace kh::fuzz
