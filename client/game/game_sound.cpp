/*
 * Empties the frame's two sound queues, the screen's cues and the world's events, and plays them
 * through the game's sound player, cues first. Codes that the player returns for events become
 * notices among the game's messages.
 */
#include "client/game/game_sound.h"

#include <utility>

#include "client/compose/layers.h"
#include "client/core/core.h"
#include "client/game/messages.h"
#include "client/game/view.h"

namespace kh::game {
namespace {

// The tiles the view shows: the corner floored, the size the floored span.
audio::TileView tile_view(const core::Core& core) {
    // The size comes from the exact span, not from the floored corners: 2.75 to 22.5 gives corner
    // 2 and size 19, not 20.
    const view::TileBounds b = view::visible_tiles(*core.view);
    return {compose::floor_to_i32(b.left), compose::floor_to_i32(b.top),
            compose::floor_to_i32(double{b.right} - b.left),
            compose::floor_to_i32(double{b.bottom} - b.top)};
}

}  // namespace

std::vector<audio::SoundChoice> cue_items(std::span<const std::uint8_t> cues,
                                          const audio::GameSounds& sounds) {
    const std::uint8_t effects = sounds.state.effects_volume;
    std::vector<audio::SoundChoice> items;
    items.reserve(cues.size());
    for (const std::uint8_t cue : cues) {
        audio::SoundChoice item;
        // Whole-number arithmetic, rounded down: 255 gives 252 and 128 gives 126.
        item.volume = static_cast<std::uint8_t>(effects * 99 / 100);
        // At volume 0 the item stays in the list without a name, so there is still one item for
        // each cue.
        if (effects != 0) item.name = cue == 0 ? "misc\\error" : "misc\\thunk";
        items.push_back(std::move(item));
    }
    return items;
}

void sound_step(core::Core& core) {
    // Returning here leaves both queues as they are.
    if (!core.game || !core.game_sounds || !core.view) return;
    GameState& game = *core.game;
    const std::vector<std::uint8_t> cues = std::exchange(game.sound_cues, {});
    if (cues.empty() && game.world.view.sound_events.empty()) return;
    const audio::TileView tiles = tile_view(core);
    // Taken before the silenced check, so that the events are dropped and do not sound later.
    const std::vector<world::SoundEvent> events = game.world.take_sound_events();
    audio::GameSounds& sounds = *core.game_sounds;
    if (sounds.silenced) return;
    for (const audio::SoundChoice& item : cue_items(cues, sounds))
        sounds.play_item(item, core.audio);
    for (const std::uint16_t code : sounds.play(events, tiles, core.audio))
        game.messages.push_back(Notice{Notice::Net{code}});
}

}  // namespace kh::game
