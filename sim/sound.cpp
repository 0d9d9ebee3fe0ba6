/*
 * Turns game happenings into entries of world.view.sound_events, each with a 64-bit payload whose
 * low byte is the event code and whose higher bytes carry details such as a type, an answer or a
 * unit id. A click runs from unit_clicked through choose_answer, which picks one reply from the
 * unit's state and the view's click counters. Work and weapon sounds take two steps: an entry
 * waits in live_refs under the unit's id until emit_unit takes it out. The cool-downs are set and
 * tested here but not counted down.
 */
#include "sim/sound.h"

#include <algorithm>

#include "sim/battle.h"
#include "sim/world/world.h"

namespace kh::sound {

namespace {

using world::SoundEvent;
using world::World;

// The view's cool-downs (ViewState::alert_timers).
constexpr std::size_t kConstructionCooldown = 1;
constexpr std::size_t kClickCooldown = 2;

// The default pause, written before an answer is chosen; answers that need the long one overwrite
// it.
constexpr std::uint16_t kClickPause = 10;
constexpr std::uint16_t kLongClickPause = 30;
constexpr std::uint16_t kConstructionPause = 150;
constexpr std::uint8_t kCritterBurst = 10;  // the click that blows a critter up
// Compared with click_repeats, which starts over after each annoyed answer, and not with
// critter_clicks.
constexpr std::uint8_t kCritterAnnoyed = 4;
constexpr std::uint8_t kCalmClicks = 3;  // clicks before a unit gets annoyed
constexpr std::uint8_t kLastVoicedType = 57;

// These values travel in byte 2 of the click payload, so renumbering them changes what the
// receiver of the event reads.
enum Answer : std::uint8_t {
    kDamaged = 0,
    kBusy = 1,
    kOwnVoice = 2,
    kNormal = 3,
    kAnnoyed = 4,
    kCritter = 5,
    kAnnoyedCritter = 6,
};

void push_voice(World& world, std::uint64_t payload) {
    world.view.sound_events.push_back({.kind = SoundEvent::Voice, .sound = payload});
}

// Holds at 255, since a wrap to 0 would make an annoyed unit calm again.
std::uint8_t bump(std::uint8_t counter) { return counter == 255 ? 255 : counter + 1; }

struct Choice {
    Answer answer = kNormal;
    // For kAnnoyed the number of the line, from 1; for kOwnVoice 1 if the type carries the flag, 0
    // if only its number led there.
    std::uint8_t extra = 0;  // byte 3 of the payload
    bool exploded = false;
};

// Two counters run side by side. Click 4 annoys the critter, click 5 sets click_repeats back to 0,
// click 9 annoys it again, and click 10 returns from the burst branch without touching
// click_repeats.
Choice critter_answer(World& world, std::size_t unit_index) {
    world::ViewState& view = world.view;
    if (++view.critter_clicks == kCritterBurst) {
        // Cleared before the game is tested, so in multiplayer the tenth click gets a plain answer
        // and the count starts over.
        view.critter_clicks = 0;
        if (single_person_game(world)) {
            explode_critter(world, unit_index);
            return {.exploded = true};
        }
        return {kCritter};
    }
    view.click_repeats = bump(view.click_repeats);
    if (view.click_repeats < kCritterAnnoyed) return {kCritter};
    if (view.click_repeats == kCritterAnnoyed) {
        view.alert_timers[kClickCooldown] = kLongClickPause;
        return {kAnnoyedCritter};
    }
    view.click_repeats = 0;
    return {kCritter};
}

Choice ordinary_answer(World& world, std::uint8_t type) {
    world::ViewState& view = world.view;
    view.click_repeats = bump(view.click_repeats);
    if (view.click_repeats <= kCalmClicks) return {kNormal, 0};
    const auto n = static_cast<std::uint8_t>(view.click_repeats - kCalmClicks);
    if (n <= annoyed_voices(type)) {
        view.alert_timers[kClickCooldown] = kLongClickPause;
        return {kAnnoyed, n};
    }
    view.click_repeats = 0;
    return {kNormal, 0};
}

// The order of the tests decides: a building site is busy however few hit points it has, and a
// damaged building complains before its own voice is considered.
Choice choose_answer(World& world, std::size_t unit_index) {
    const world::Unit& unit = world.units[unit_index];
    const udta::UnitType& type = world.unit_type(unit.unit_type);
    const bool own_voice = (type.flags & udta::kFlagOwnVoice) != 0;
    if (unit.construction) {
        world.view.alert_timers[kConstructionCooldown] = kConstructionPause;
        world.view.alert_timers[kClickCooldown] = kLongClickPause;
        return {kBusy};
    }
    // The half is rounded down: with a maximum of 75 the limit is 37, and a building at exactly 37
    // does not count as damaged.
    if (unit.is_building && unit.hit_points < type.hit_points / 2) return {kDamaged};
    if (unit.unit_type > kLastVoicedType || own_voice) {
        return {kOwnVoice, static_cast<std::uint8_t>(own_voice)};
    }
    if (unit.unit_type == udta::kTypeCritter) return critter_answer(world, unit_index);
    return ordinary_answer(world, unit.unit_type);
}

}  // namespace

std::uint8_t annoyed_voices(std::uint8_t type) {
    switch (type) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 16:
        case 17:
            return 7;
        case 6:
        case 35:
        case 38:
        case 44:
        case 46:
        case 47:
            return 3;
        case 7:
        case 40:
            return 5;
        case 39:
            return 4;
        case 41:
            return 2;
        default:
            break;
    }
    // Types that reach this point outside the ranges, such as 4, 34 and 48, have no annoyed
    // answers.
    const bool plain =
        (type >= 8 && type <= 15) || (type >= 18 && type <= 33) || (type >= 49 && type <= 53);
    return plain ? 3 : 0;
}

void emit_at(World& world, std::int32_t x, std::int32_t y, std::uint64_t payload) {
    // The shift rounds down where a division would round towards zero: pixel -1 gives tile -1 and
    // -33 gives -2.
    const std::int32_t tx = x >> 5;
    const std::int32_t ty = y >> 5;
    const bool on_map = x >= 0 && y >= 0 && tx < world.terrain.width && ty < world.terrain.height;
    bool unseen = false;
    if (on_map) {
        const std::uint8_t viewer = world.viewer();
        // The grid test must come first, because index is only meant for tiles on the grid. A
        // viewer of 8 or more has no bit in the mask, so no fog applies to it.
        unseen = !world.vision.on_grid(tx, ty) ||
                 (viewer < 8 && (world.vision.unseen_by[world.vision.index(tx, ty)] >> viewer & 1));
    }
    world.view.sound_events.push_back(
        {.kind = SoundEvent::Positional, .unseen = unseen, .x = tx, .y = ty, .sound = payload});
}

void push_unit_sound(World& world, const world::Unit& unit, std::uint64_t payload) {
    const std::uint8_t viewer = world.viewer();
    world.view.sound_events.push_back({
        .kind = SoundEvent::Unit,
        .hidden = unit.inside,
        .unseen = viewer < 8 && (unit.hidden_from >> viewer & 1) != 0,
        .x = unit.tile.x,
        .y = unit.tile.y,
        .sound = payload,
    });
}

void emit_unit(World& world, std::size_t unit_index) {
    const world::Unit& unit = world.units[unit_index];
    const auto armed = world.view.live_refs.find(unit.id);
    if (armed == world.view.live_refs.end()) return;
    // Copied out, because the erase below ends the entry's life. Erasing makes one arming give one
    // sound.
    const auto [state, type] = armed->second;
    world.view.live_refs.erase(armed);
    const std::uint64_t code = state == 0 ? (kWeaponSound | std::uint64_t{type} << 8) : kWorkSound;
    push_unit_sound(world, unit, code | std::uint64_t{unit.id} << 32);
}

void start_work_sound(World& world, std::size_t unit_index) {
    const std::uint32_t id = world.units[unit_index].id;
    // Creates the entry or takes over one already armed, so a waiting weapon sound is replaced.
    // The second field may keep an old type, which emit_unit ignores for work.
    auto& entry = world.view.live_refs[id];
    entry.first = 1;
    push_voice(world, kWorkArmed | std::uint64_t{id} << 32);
}

void unit_clicked(World& world, std::uint32_t unit_id) {
    const std::optional<std::size_t> index = world.unit_index(unit_id);
    if (!index || world.units[*index].dying) return;
    const world::Unit& unit = world.units[*index];
    world::ViewState& view = world.view;
    // The cool-down is left running here; it only silences a repeated click on the remembered
    // unit, and none is remembered after this.
    if (unit.owner != world::kNeutralSlot && unit.owner != world.viewer()) {
        view.last_clicked.reset();
        view.click_repeats = 0;
        view.critter_clicks = 0;
        return;
    }
    const bool same_unit = view.last_clicked == unit_id;
    if (same_unit && view.alert_timers[kClickCooldown] != 0) return;
    // Must precede choose_answer, which may raise it to the long pause.
    view.alert_timers[kClickCooldown] = kClickPause;
    if (!same_unit) {
        view.last_clicked = unit_id;
        view.click_repeats = 0;
        view.critter_clicks = 0;
    }
    // Read before choose_answer, which can kill the unit.
    const std::uint8_t type = unit.unit_type;
    const bool building = unit.is_building;
    const Choice choice = choose_answer(world, *index);
    // explode_critter has already pushed its own voice.
    if (choice.exploded) return;
    push_voice(world, kClickVoice | std::uint64_t{type} << 8 | std::uint64_t{choice.answer} << 16 |
                          std::uint64_t{choice.extra} << 24 | std::uint64_t{building} << 32);
}

bool single_person_game(const World& world) {
    if (world.rules.multiplayer) return false;
    return std::ranges::count(world.players, std::uint8_t{world::kPerson},
                              &world::Player::owner_code) == 1;
}

void explode_critter(World& world, std::size_t unit_index) {
    const world::Unit& unit = world.units[unit_index];
    // Half a tile is 16 pixels, so this is the middle of the footprint, raised by 8. A 1 × 1
    // critter at pixel (160, 160) bursts at (176, 168). The point is taken before the kill changes
    // the unit.
    const std::int32_t x = unit.pixel.x() + 16 * unit.width;
    const std::int32_t y = unit.pixel.y() + 16 * unit.height - 8;
    battle::kill_unit(world, unit_index, true);
    battle::spawn_effect(world, x, y);
    push_voice(world, kCritterExploded);
}

}  // namespace kh::sound
