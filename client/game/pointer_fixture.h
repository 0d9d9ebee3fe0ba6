// Test fixture: a started game whose pointer a test moves frame by frame, with presses,
// releases and held buttons and keys, in a headless window (fit mode 1).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "client/core/core.h"
#include "client/game/game_layout.h"
#include "client/game/game_pointer.h"
#include "client/game/started_game.h"
#include "client/game/view.h"
#include "testkit/sim_world.h"

namespace kh::testing {

using input::Button;
using sdl::InputKey;

inline constexpr Button kLeft{0, 0};
inline constexpr Button kRight{1, 0};

// One frame of input: the pointer in picture pixels, the buttons pressed, released and held,
// and the keys held.
struct Frame {
    std::optional<std::array<float, 2>> at{};
    std::vector<Button> pressed{};
    std::vector<Button> released{};
    std::vector<Button> held{};
    std::vector<InputKey> keys{};
};

// A started game over a 64 × 64 world of the simulation's fixture, every tile explored, in a
// 640 × 480 window at scale 1 (a headless window's fit mode). The map view shows map pixels
// 0-447 at picture pixels 176-623 across and 16-463 down, so a map point is the picture point
// less (176, 16).
class Screen {
  public:
    Screen() : core_(testing::started_game(testkit::kSmallMapName)) {
        if (!core_) return;
        core::Core& c = *core_;
        c.game->world = testkit::sim_world(64, 64);
        world::World& w = c.game->world;
        for (auto& t : w.unit_types) t.box_w = t.box_h = 24;
        w.vision.explored.assign(w.vision.explored.size(), 0);
        c.game->local_seat = 0;
        c.game->commands.clear();
        c.game->messages.clear();
        c.game->sound_cues.clear();
        c.game_screen->selection.clear();
        c.panel->mode = {};
        c.picture_width = 640;
        c.picture_height = 480;
        c.hud->layout = game::compute_layout({176, 16, 24, 136, 170, 150}, {640, 480});
        c.hud->layout.valid = true;
        game::MapView& v = *c.view;
        game::MapView fresh;
        v = fresh;
        v.centre_x = v.drawn_x = 224;
        v.centre_y = v.drawn_y = 224;
        v.drawn = true;
        v.state = game::kMapAreaKnown;
        v.area_x = 176, v.area_y = 16, v.area_w = 448, v.area_h = 448;
        sdl::WindowMetrics& m = c.input.metrics;
        m.window_w = m.picture_w = 640;
        m.window_h = m.picture_h = 480;
        m.scale_mode = sdl::kScaleWhole;
    }
    bool ok() const { return core_ != nullptr; }
    core::Core& core() { return *core_; }
    game::GameState& game() { return *core_->game; }
    world::World& world() { return core_->game->world; }
    game::GameScreenState& screen() { return *core_->game_screen; }
    game::PanelState& panel() { return *core_->panel; }
    game::MapView& view() { return *core_->view; }
    std::vector<world::Command>& commands() { return core_->game->commands; }

    // A unit standing on the tile, seen by everyone.
    std::uint32_t add(std::uint8_t type, std::uint8_t owner, std::int32_t tx, std::int32_t ty) {
        const std::uint32_t id = testkit::add_unit(world(), type, owner, tx, ty);
        world::Unit& u = testkit::unit_of(world(), id);
        u.hidden_from = 0;
        u.seen_by = 0xff;
        return id;
    }
    std::uint32_t select(std::uint8_t type, std::int32_t tx, std::int32_t ty) {
        const std::uint32_t id = add(type, 0, tx, ty);
        screen().selection.push_back(id);
        return id;
    }

    // The frame's input, then the step (the pointer dispatch unless another is given).
    void frame(const Frame& f, void (*step)(core::Core&) = game::pointer_input) {
        input::Input& in = core_->input;
        in.pointer.reset();
        if (f.at) in.pointer = input::PointerPos{(*f.at)[0], (*f.at)[1]};
        in.buttons_pressed = f.pressed;
        in.buttons_released = f.released;
        in.buttons_held.clear();
        for (Button b : f.held) in.buttons_held.insert(b);
        in.held.clear();
        for (InputKey k : f.keys) in.held.insert(k);
        step(*core_);
    }
    // A press and its release in one frame, at the picture point.
    void click(Button b, std::array<float, 2> at, std::vector<InputKey> keys = {}) {
        frame({at, {b}, {b}, {}, std::move(keys)});
    }

  private:
    std::unique_ptr<core::Core> core_;
};

// The picture point over the middle of a map tile.
inline std::array<float, 2> on_tile(std::int32_t tx, std::int32_t ty) {
    return {static_cast<float>(176 + tx * 32 + 16), static_cast<float>(16 + ty * 32 + 16)};
}
// The picture point of a minimap pixel of the 64-tile map: two pixels a tile.
inline std::array<float, 2> on_minimap(std::int32_t tx, std::int32_t ty) {
    return {static_cast<float>(24 + 2 * tx), static_cast<float>(26 + 2 * ty)};
}

}  // namespace kh::testing
