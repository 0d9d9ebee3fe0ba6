// The command card: the nine buttons of the command panel. A constant table of buttons,
// read through conditions over the world, gives the buttons a selection shows in each
// slot, with their icons, texts, hot keys and costs, and what pressing each one does: a
// command, a notice, a new card mode, or nothing. Everything here reads the world only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/core/keymap.h"
#include "formats/string_table.h"
#include "sim/world/command.h"

namespace kh::world {
struct World;
}

namespace kh::panel {

// ---- The card's mode and its units ---------------------------------------------------------

// What the card is doing: kinds 0-8 wait for the target of the button action of the same
// number (arg: the spell for 8), 9 shows the selection's card, 11 places a building (arg:
// its type), 12 shows a build menu (arg: 0 basic, 1 advanced).
struct CardMode {
    std::uint8_t kind = 9;
    std::uint8_t arg = 0;
    friend bool operator==(const CardMode&, const CardMode&) = default;
};
inline constexpr std::uint8_t kLastTargetingMode = 8;
inline constexpr std::uint8_t kNormalMode = 9;
inline constexpr std::uint8_t kWaitingMode = 10;  // made by the pointer code only
inline constexpr std::uint8_t kPlacementMode = 11;
inline constexpr std::uint8_t kBuildMenuMode = 12;

// A panel action waits for a target (kinds 0-8), and for the pointer also kind 10.
constexpr bool is_targeting(CardMode mode) { return mode.kind <= kLastTargetingMode; }
// A target or a building site is awaited: what blocks control groups and taps.
constexpr bool awaits_target_or_site(CardMode mode) {
    return mode.kind <= kLastTargetingMode || mode.kind == kWaitingMode ||
           mode.kind == kPlacementMode;
}

// What the card reads of one selected unit.
struct CardUnit {
    std::array<std::int32_t, 2> tile{};
    std::uint32_t id = 0;
    // 2: no production queue; else 1 while the queue has room and is not blocked by a
    // building upgrade, 0 when it is full or blocked.
    std::uint8_t queue_room = 2;
    std::uint8_t queued = 0;  // the queued jobs; without a queue, the building flag
    std::uint8_t unit_type = 0;
    std::uint8_t owner = 0;
    std::uint8_t passengers = 0;
    std::uint8_t mana = 0;
    std::uint8_t job = 2;  // 2 none, 0 training a unit, 1 any other job
    bool building = false;
    bool complete = true;
    bool harvester = false;
    std::uint8_t carrying = 0;  // the goods carried, 0 none
    bool attacks_ground = false;
    bool realigning = false;
    friend bool operator==(const CardUnit&, const CardUnit&) = default;
};

// ---- The button table ----------------------------------------------------------------------

enum class ButtonAction : std::uint8_t {
    Move = 0,  // 0-8 wait for a target
    Attack = 1,
    Patrol = 2,
    Harvest = 3,
    Repair = 4,
    AttackGround = 5,
    Demolish = 6,
    UnloadAt = 7,
    CastAt = 8,
    Stop = 9,
    StandGround = 10,
    ReturnGoods = 11,
    Unload = 12,
    Cast = 13,       // arg: the spell
    Build = 14,      // arg: the building type
    Train = 15,      // arg: the unit type
    Research = 16,   // arg: the upgrade number
    UpgradeTo = 17,  // arg: the building type
    CancelConstruction = 18,
    CancelProduction = 19,
    BuildMenu = 20,  // arg: 0 basic, 1 advanced
    CloseBuildMenu = 21,
    CancelTargeting = 22,
};

enum class ConditionOp : std::uint8_t {
    Never = 0,
    Always = 1,
    OneSelected = 2,
    EnhancedRules = 3,
    UpgradeLevel = 4,
    AnyAttacksGround = 5,
    HarvesterEmpty = 6,
    HarvesterLoaded = 7,
    OneWithPassengers = 8,
    SpellKnown = 9,
    MenuAvailable = 10,
    UnderConstruction = 11,
    Training = 12,
    Researching = 13,
    CanTrain = 14,
    CanBuild = 15,
    HallUpgradeOne = 16,
    HallUpgradeTwo = 17,
    TowerUpgradeOne = 18,
    TowerUpgradeTwo = 19,
    LeveledUpgrade = 20,
    RangedUpgrade = 21,
    RangedSecond = 22,
    RangedThird = 23,
    RangedFourth = 24,
    SpellResearch = 25,
    CasterSpellResearch = 26,
};

struct ButtonCondition {
    ConditionOp op = ConditionOp::Always;
    std::uint8_t arg = 0;
    std::uint64_t param = 0;
    friend bool operator==(const ButtonCondition&, const ButtonCondition&) = default;
};

// One entry of the table.
struct CardButton {
    ButtonCondition condition;
    std::uint16_t icon = 0;  // frame of the terrain's icon sheet
    std::uint16_t text = 0;  // string number of the game's text table, from 1
    std::uint8_t slot = 0;   // 0-8, row by row
    ButtonAction action = ButtonAction::Move;
    std::uint8_t arg = 0;
    friend bool operator==(const CardButton&, const CardButton&) = default;
};

// What the card shows: a build menu, nothing, one unit type's card, the cancel button of
// a targeting or a placement, the busy-building card, or the mixed card.
struct CardKind {
    enum class Kind : std::uint8_t {
        BasicMenu = 0,
        AdvancedMenu = 1,
        Empty = 2,
        Unit = 3,
        CancelTargeting = 5,
        CancelPlacement = 6,
        BusyBuilding = 7,
        Mixed = 8,
    };
    Kind kind = Kind::Empty;
    bool human = false;          // the menus and the mixed card
    std::uint8_t unit_type = 0;  // the unit card
    friend bool operator==(const CardKind&, const CardKind&) = default;
};

// The lists a card walks, in order: at most two (a caster's fighting list, then its spells).
struct CardLists {
    std::array<std::span<const CardButton>, 2> lists{};
    std::size_t count = 0;
    auto begin() const { return lists.begin(); }
    auto end() const { return lists.begin() + static_cast<std::ptrdiff_t>(count); }
};

using Slots = std::array<std::optional<CardButton>, 9>;

// ---- Texts, costs and outcomes -------------------------------------------------------------

// A button's entry of the text table: its caption, its hot key (a character, −1 for a
// control character, −2 for an empty entry) and the kind of cost it shows (0 none, 1 a
// unit or building, 2 an upgrade, 3 mana).
struct ButtonText {
    std::string text;  // UTF-8
    std::int32_t key = -2;
    std::uint8_t cost_kind = 0;
    friend bool operator==(const ButtonText&, const ButtonText&) = default;
};

// What a command button costs: gold, lumber and oil for cost kinds 1 and 2, mana for kind
// 3; kind 0 costs nothing.
struct ButtonCost {
    std::uint32_t gold = 0;
    std::uint32_t lumber = 0;
    std::uint32_t oil = 0;
    std::uint8_t kind = 0;
    std::uint32_t mana = 0;
    friend bool operator==(const ButtonCost&, const ButtonCost&) = default;
};

// A notice for the message line: a string number of the game's text table.
struct NoticeCode {
    std::uint16_t code = 0;
    friend bool operator==(const NoticeCode&, const NoticeCode&) = default;
};

// What pressing a button gives.
using CardOutcome = std::variant<std::monostate, world::Command, NoticeCode, CardMode>;

// ---- Operations ----------------------------------------------------------------------------

// The summary of a unit; none when the id names no unit.
std::optional<CardUnit> card_unit(const world::World& world, std::uint32_t id);
// The summaries of the selection in order, vanished ids skipped.
std::vector<CardUnit> card_units(const world::World& world, std::span<const std::uint32_t> ids);
CardKind card_kind(CardMode mode, std::span<const CardUnit> units, const world::World& world,
                   std::uint8_t viewer);
CardLists card_lists(CardKind kind);
// The first shown entry of each slot; a unit card of a building that trains with room in
// its queue gets its Cancel production in slot 8.
Slots fill_slots(CardKind kind, const world::World& world, std::uint8_t viewer,
                 std::span<const CardUnit> units);
bool button_shown(const CardButton& button, const world::World& world, std::uint8_t viewer,
                  std::span<const CardUnit> units);
CardOutcome run_button(const CardButton& button, const world::World& world, std::uint8_t viewer,
                       std::span<const CardUnit> units);

ButtonText button_text(const string_table::StringTable& table, std::uint16_t number);
// The text, or the action's own caption when the text is empty.
std::string button_caption(const CardButton& button, const ButtonText& text);
ButtonCost button_cost(const CardButton& button, const ButtonText& text, const world::World& world);
// The slot a pressed key presses: a letter, a digit or Escape.
std::optional<std::uint8_t> slot_for_key(const keymap::KeyMap& key_map, sdl::InputKey key,
                                         const Slots& slots,
                                         const string_table::StringTable& table);
// The viewer's idle workers on the map, in ascending id order.
std::vector<std::uint32_t> idle_workers(const world::World& world, std::uint8_t viewer);

}  // namespace kh::panel
