// GameData::read of a small archived file once its archive is cached, as every sprite and
// sound read is, with no mods and with three mods that don't hold it; and the fingerprint
// of one 200 MB mod.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/install.h"
#include "formats/mods.h"
#include "testkit/mpq_builder.h"
#include "testkit/sample_data.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;
namespace fs = std::filesystem;

constexpr const char* kName = "Art\\orc.grp";

// A game folder with War2Dat.mpq and War2Patch.mpq, and three mods with folders of their
// own named like the game's (Art, rez, Sfx), so that each mod's resolution really looks.
struct Install {
    testkit::TempDir dir;
    fs::path game = dir / "game";
    fs::path mods_folder = dir / "mods";

    Install() {
        fs::create_directories(game);
        testkit::MpqArchiveSpec dat;
        dat.files.push_back(
            {kName, testkit::sample_binary(2000, 1), testkit::MpqPacking::Pkware, true});
        for (int i = 0; i < 200; ++i) {
            dat.files.push_back({"rez\\file" + std::to_string(i) + ".dat",
                                 testkit::sample_binary(500, i), testkit::MpqPacking::Pkware});
        }
        testkit::write_mpq(game / "War2Dat.mpq", dat);
        testkit::MpqArchiveSpec patch;
        patch.files.push_back({"rez\\patched.dat", testkit::sample_binary(500, 9)});
        testkit::write_mpq(game / "War2Patch.mpq", patch);
        dir.write("game/manifest.json", "{}");
        for (const char* mod : {"One", "Two", "Three"}) {
            for (int i = 0; i < 20; ++i) {
                const std::string n = std::to_string(i);
                dir.write(std::string("mods/") + mod + "/Art/pic" + n + ".pcx", "p");
                dir.write(std::string("mods/") + mod + "/rez/table" + n + ".dat", "t");
            }
            dir.write(std::string("mods/") + mod + "/Sfx/click.wav", "w");
            dir.write(std::string("mods/") + mod + "/mod.toml", "version = \"1\"");
        }
    }
};

void BM_ReadCached(benchmark::State& state) {
    static const Install install;
    auto opened = install::GameData::open(std::make_unique<install::FolderSource>(install.game));
    if (!opened) {
        state.SkipWithError("opening failed");
        return;
    }
    std::vector<std::string> names = {"One", "Two", "Three"};
    names.resize(static_cast<std::size_t>(state.range(0)));
    auto mods = mods::load_mods(install.mods_folder, names);
    install::GameData data =
        std::move(*opened).with_mods(std::make_shared<const mods::ModSet>(std::move(*mods)));
    if (!data.read(kName)) state.SkipWithError("read failed");
    for (auto _ : state) {
        auto bytes = data.read(kName);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadCached)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

// 200 MB in 64 files of about 3 MB across a few folders.
struct BigMod {
    testkit::TempDir dir;
    std::uint64_t total = 0;

    BigMod() {
        const auto block = testkit::sample_noise(1 << 20, 7);
        for (int f = 0; f < 64; ++f) {
            std::vector<std::uint8_t> file;
            const std::size_t megabytes = 3 + (f % 3 == 0 ? 1 : 0);
            for (std::size_t m = 0; m < megabytes && total + file.size() < 200u << 20; ++m) {
                file.insert(file.end(), block.begin(), block.end());
                file[file.size() - 1] = static_cast<std::uint8_t>(f);
            }
            total += file.size();
            dir.write(
                "mods/Big/Folder" + std::to_string(f % 4) + "/file" + std::to_string(f) + ".bin",
                file);
        }
    }
};

void BM_Fingerprint200MB(benchmark::State& state) {
    static const BigMod mod;
    const std::vector<std::string> names = {"Big"};
    for (auto _ : state) {
        auto mods = mods::load_mods(mod.dir / "mods", names);
        const mods::ModSet set(std::move(*mods));
        benchmark::DoNotOptimize(set.fingerprint());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mod.total));
}
BENCHMARK(BM_Fingerprint200MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
