// Test fixture: a core with a game started on a map of the synthetic game folder, through
// session start, the install handler and its deferred tasks, with its map area known.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/game/game_fixture.h"
#include "client/game/game_start.h"
#include "client/game/view.h"
#include "formats/path_resolution.h"

namespace kh::testing {

class SyntheticStorage final : public core::testing::FakeStorage {
  public:
    IoResult<std::unique_ptr<Stream>> load_game_files(std::string_view name) const override {
        return install::open_in_folder(synthetic_folder(), name);
    }
    std::shared_ptr<const mods::ModSet> mod_set() const override { return mods_; }

  private:
    std::shared_ptr<const mods::ModSet> mods_ = std::make_shared<const mods::ModSet>();
};

// The game of `map`, its view shown once over a 672 × 448 map area at its start centre.
inline std::unique_ptr<core::Core> started_game(std::string_view map) {
    synthetic_folder();  // written before any output is captured
    core::testing::CoreInputs in;
    in.storage = std::make_shared<SyntheticStorage>();
    auto core = core::testing::make_core(std::move(in));
    ::testing::internal::CaptureStdout();
    const auto failed = game::session_start(*core, map, std::nullopt);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(failed) << (failed ? failed->full_text() : "");
    if (failed) return nullptr;
    game::enter_install(*core);
    core::drain_deferred(*core);
    game::MapView& v = *core->view;
    v.drawn_x = v.centre_x;
    v.drawn_y = v.centre_y;
    v.drawn = true;
    v.state = game::kMapAreaKnown;
    v.area_x = 176, v.area_y = 16, v.area_w = 672, v.area_h = 448;
    return core;
}

// A frame's facts for the input steps: the core's running time, and the keys held.
inline void at_ms(core::Core& core, std::uint64_t ms) {
    core.clock.total = clock::Duration::from_nanos(ms * 1'000'000);
}
inline void hold(input::Input& in, std::span<const sdl::InputKey> keys) {
    in.held.clear();
    for (const sdl::InputKey k : keys) in.held.insert(k);
}

}  // namespace kh::testing
