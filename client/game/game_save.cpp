/*
 * Collects the state of a running game from the core, encodes it as a saved game and hands the
 * bytes to storage. The save call first checks that everything it needs is present, then copies
 * the screen and flow values, updates the world's fog marks, and only then takes the snapshot.
 * Nothing reaches storage until the whole buffer has been built, so an early return leaves any
 * older save alone.
 */
#include "client/game/game_save.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "client/core/core.h"
#include "client/frontend/flow.h"  // upward: the flow state the core holds
#include "client/game/game_start.h"
#include "client/game/view.h"
#include "client/shell/window.h"
#include "sim/save/snapshot.h"

namespace kh::savefile {

codec::Buffer save_game(const world::World& world, const game::RememberedStart& start,
                        SaveSession screen, std::string_view name, std::uint64_t time) {
    // The rule set in the header is the one the running world uses, not the one in the remembered
    // spec.
    const SaveHeader header{
        std::string(name), time,       world.rules.enhanced, SaveKind::Single,
        start.map,         start.spec, start.seed,           world.view.view_flag};
    if (!header.enhanced) {
        screen.clock_ms.reset();
        screen.pauses_left.reset();
    }
    screen.world = save::save_world(world);
    return encode(header, screen);
}

}  // namespace kh::savefile

namespace kh::game {

namespace {

using savefile::SaveError;

// What the game screen and the front end's flow record know of the game; none without the
// colour cycling or the view.
std::optional<savefile::SaveSession> screen_values(const core::Core& core) {
    if (!core.display || !core.display->cycle || !core.view) return std::nullopt;
    savefile::SaveSession s;
    s.colour_cycles = core.display->cycle->running_mask();
    // A stopped player leaves the track unset instead of storing the last one played.
    if (core.jukebox.music().state() != music::PlayState::Stopped)
        s.music_track = core.jukebox.music().track();
    // The view in whole pixels, truncated.
    s.view = {sdl::saturate_i32(core.view->centre_x), sdl::saturate_i32(core.view->centre_y)};
    const frontend::FlowState& flow = core.flow;
    // A flow record that has no game kind is saved as a custom game.
    s.game_kind = flow.game_kind.value_or(savefile::kinds::Custom{});
    s.campaign_total = flow.campaign_total;
    s.mission_start_total = flow.mission_start_total;
    s.act_shown = flow.act_shown;
    s.video_shown = flow.video_shown;
    s.start_owners = flow.start_owners;
    if (core.playing_time) s.clock_ms = playing_ms(*core.playing_time, core.clock.total);
    s.pauses_left = core.player_bytes;
    return s;
}

}  // namespace

std::uint32_t playing_ms(const PlayingTime& timer, clock::Duration now) {
    if (timer.stopped_ms) return *timer.stopped_ms;
    std::uint64_t elapsed = 0;
    if (now > timer.started) {
        const clock::Duration d = clock::subtract(now, timer.started);
        // Capping the seconds at max / 2000 keeps the product within half the 64-bit range, which
        // leaves room to add the milliseconds and the carried time without wrapping. For example,
        // 10.5 s with 40 ms carried gives 10,000 + 500 + 40 = 10,540.
        constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max() / 2000;
        elapsed = std::min(d.seconds, kMost) * 1000 + d.nanos / 1'000'000;
    }
    const std::uint64_t total = elapsed + timer.carried_ms;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

std::expected<void, SaveError> write_save_file(const storage::Storage& storage,
                                               std::string_view name, savefile::SaveKind kind,
                                               std::span<const std::uint8_t> bytes) {
    return savefile::write_file(storage, name, bytes, kind);
}

std::expected<void, SaveError> save(core::Core& core, std::string_view file_name,
                                    std::string_view name) {
    const std::shared_ptr<const storage::Storage> storage = core.storage;
    if (!storage || !core.remembered_start) return std::unexpected(SaveError::WriteFailed);
    std::optional<savefile::SaveSession> screen = screen_values(core);
    if (!screen) return std::unexpected(SaveError::WriteFailed);
    const std::uint64_t now = storage->now_unix();
    if (!core.game) return std::unexpected(SaveError::WriteFailed);
    world::World& world = core.game->world;
    // This changes the live world, so it has to come before save_game, which takes the world as
    // const and snapshots it as it stands.
    save::refresh_fog_marks(world);
    const codec::Buffer bytes =
        savefile::save_game(world, *core.remembered_start, std::move(*screen), name, now);
    return write_save_file(*storage, file_name, savefile::SaveKind::Single, bytes);
}

}  // namespace kh::game
