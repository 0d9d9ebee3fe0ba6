// What the simulation tells the client: game events and sound events, pushed during
// commands and steps and drained by the client after each step. Neither list feeds back
// into the simulation.
#pragma once

#include <cstdint>

namespace kh::world {

// A message or state change for the client. Fields a kind does not set are 0.
struct GameEvent {
    enum Kind : std::uint8_t {
        Paused = 0,             // player, value = pauses left
        Resumed = 1,            // player
        ResourceLacking = 2,    // player, value: 0 food, 1 gold, 2 lumber, 3 oil
        RepairStopped = 3,      // player, value: 1 gold, 2 lumber
        Production = 4,         // player, value selects the message
        CannotPlace = 5,        // player, value = building type
        NoUnitSlot = 6,         // player, value = building type
        ProductionAt = 7,       // player, (x, y) the building's tile
        Outcome = 8,            // player, value = the player's outcome
        OwnerChanged = 9,       // player, value, x = the unit's id as its bit pattern
        CheatApplied = 10,      // player, value 0-4
        CheatBit16 = 11,        // player byte = the bit's new state
        MissionJumpCheat = 12,  // player byte = 1 in a campaign at mission 28 or later
    };

    std::uint8_t kind = 0;
    std::uint8_t player = 0;
    std::uint8_t value = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const GameEvent&, const GameEvent&) = default;
};

// A sound for the client to play. `sound` is a selector: its low byte is the sound's code,
// the other bytes that code's arguments; a unit sound carries the unit's id in the high 32
// bits.
struct SoundEvent {
    enum Kind : std::uint8_t {
        Unit = 0,        // hidden = the unit is inside; unseen: the viewer does not see it
        Positional = 1,  // unseen: the viewer does not see the tile
        Voice = 2,       // a spoken response or alert for the viewing player
    };

    std::uint8_t kind = 0;
    bool hidden = false;
    bool unseen = false;  // also called viewer_hidden
    std::int32_t x = 0;   // tile
    std::int32_t y = 0;
    std::uint64_t sound = 0;

    friend bool operator==(const SoundEvent&, const SoundEvent&) = default;
};

// Codes of the voice sounds (the low byte of a voice `sound`).
enum class VoiceCode : std::uint8_t {
    Click = 0,
    Acknowledge = 1,  // a response to an order
    Alert = 2,        // a unit's alert
    WorkComplete = 3,
};

// The voice word of a unit type: (unit type << 8) | code.
constexpr std::uint64_t voice_sound(std::uint8_t unit_type, VoiceCode code) {
    return (std::uint64_t{unit_type} << 8) | static_cast<std::uint8_t>(code);
}

}  // namespace kh::world
