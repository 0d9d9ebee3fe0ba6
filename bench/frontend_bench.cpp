// The front end's menus: a menu frame that redraws a 640 × 480 menu of seven buttons after
// a hover change (aim: 1 ms or less), and the load dialog opening over a save folder of 100
// saves of 1 MB (aim: 100 ms or less) with its drawing (aim: 1 ms or less).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>

#include "client/core/test_core.h"
#include "client/frontend/menu_list.h"
#include "client/frontend/savedlg.h"
#include "client/host/storage.h"
#include "testkit/folders.h"
#include "testkit/frontend_art.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;

font::Font menu_font() { return *font::Font::parse(testkit::frontend_font(12)); }

void MenuFrameAfterAHoverChange(benchmark::State& state) {
    core::ResourceCache resources = core::ResourceCache::create();
    resources.fonts[core::kMenuFont] = menu_font();
    // Button art of every number, so each face is a picture copy.
    for (std::uint8_t n = 0; n < 18; ++n)
        resources.orc_frames.push_back({std::vector<std::uint8_t>(224 * 28, n), 224, 28});
    frontend::MenuList list;
    for (std::int32_t i = 0; i < 7; ++i)
        list.items.push_back({fmt::format("Menu item {}", i), 208, 120 + 40 * i, 224, 28,
                              static_cast<std::uint32_t>('a' + i), true, false});
    list.background = {std::vector<std::uint8_t>(640 * 480 * 4, 90), 640, 480};
    list.picture = resources.pictures.add(list.background);
    bool first = false;
    for (auto _ : state) {
        first = !first;  // the pointer moves between the first two buttons
        const std::array<float, 2> pointer = {300, first ? 130.0f : 170.0f};
        benchmark::DoNotOptimize(frontend::menu_list_step(list, resources, {.pointer = pointer}));
    }
}
BENCHMARK(MenuFrameAfterAHoverChange)->Unit(benchmark::kMicrosecond);

// A save folder of 100 saves, each 1 MB.
struct SaveFolder {
    testkit::TempDir dir;
    std::shared_ptr<storage::DiskStorage> storage =
        std::make_shared<storage::DiskStorage>(testkit::folders_in(dir.path()));

    SaveFolder() {
        savefile::SaveSession session;
        session.world.assign(1 << 20, 7);
        for (int i = 0; i < 100; ++i) {
            savefile::SaveHeader header;
            header.name = fmt::format("Saved game {}", i);
            header.saved_at = static_cast<std::uint64_t>(1'700'000'000 + i);
            if (!savefile::write_file(*storage, fmt::format("save{:03}", i),
                                      savefile::encode(header, session)))
                throw std::runtime_error("the save folder could not be written");
        }
    }
};

void LoadDialogOpensOverAHundredSaves(benchmark::State& state) {
    const SaveFolder folder;
    core::testing::CoreInputs inputs;
    inputs.storage = folder.storage;
    auto core = core::testing::make_core(std::move(inputs));
    core->resources.fonts[core::kMenuFont] = menu_font();
    core->resources.fonts[core::kTitleFont] = *font::Font::parse(testkit::frontend_font(32));
    for (auto _ : state) {
        savedlg::open_list(*core);
        state.PauseTiming();
        if (core->screens.save_dialog->rows.size() != 100) state.SkipWithError("not 100 rows");
        core->resources.pictures.remove(core->screens.save_dialog->picture);
        core->deferred.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(LoadDialogOpensOverAHundredSaves)->Unit(benchmark::kMillisecond);

void SaveDialogDraw(benchmark::State& state) {
    const font::Font menu = menu_font();
    const font::Font title = *font::Font::parse(testkit::frontend_font(32));
    savedlg::SaveDialog dialog;
    for (int i = 0; i < 100; ++i)
        dialog.rows.push_back({fmt::format("save{:03}", i), "", "", 0, 0});
    dialog.selected = 3;
    dialog.name = "save003";
    dialog = savedlg::open(std::move(dialog));
    const std::vector<std::string> texts(40, "A text of the interface table");
    for (auto _ : state) benchmark::DoNotOptimize(savedlg::draw(dialog, menu, title, texts));
}
BENCHMARK(SaveDialogDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
