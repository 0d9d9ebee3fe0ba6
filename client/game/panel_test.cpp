/*
 * Checks the rules of the command card directly on a world, without input or frames: which buttons
 * a selection gets, what a press yields, and how texts, costs and keys are read. The Card helper
 * holds a world and a selection; a case changes both, then the ids go through card_units() and
 * card_kind() to fill_slots(), or a single button goes to run_button(). Its outcome is a command,
 * a new mode, a notice or nothing, and the tests compare it as a value. Most tests are tables
 * whose cases start from a fresh Card, so that no case depends on another.
 */
#include "client/game/panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "client/game/game_fixture.h"
#include "testkit/sim_world.h"

namespace kh::panel {
namespace {

using A = ButtonAction;
using testkit::add_unit;
using testkit::unit_of;
using world::Command;

// A shown button as the tests read it.
struct Shown {
    // The slot is the one the button itself carries, not its index in the array, so a button filed
    // under the wrong number shows up in the comparison. The text number is left out.
    std::uint8_t slot;
    std::uint16_t icon;
    A action;
    std::uint8_t arg;
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Shown& s) {
        // A std::uint8_t would print as a character, so the numbers are widened to int for a
        // readable failure message.
        return os << "{slot " << int(s.slot) << ", icon " << s.icon << ", action " << int(s.action)
                  << ", arg " << int(s.arg) << "}";
    }
};

// Empty slots are skipped and the rest keep the array's order, so the expected lists have to be
// written in rising slot order.
std::vector<Shown> shown(const Slots& slots) {
    std::vector<Shown> out;
    for (const auto& b : slots)
        if (b) out.push_back({b->slot, b->icon, b->action, b->arg});
    return out;
}

// A small world whose buildings are buildings, with the selection the case makes.
struct Card {
    world::World world = testkit::sim_world();
    std::vector<std::uint32_t> selection;

    Card() {
        // The building types get their flag and a size of 2 by 2 tiles, because the cards and the
        // checks on a player's buildings go by the unit type table.
        for (std::uint8_t t = udta::kTypeFirstBuilding; t <= udta::kTypeLastBuilding; ++t) {
            world.unit_types[t].flags |= udta::kFlagBuilding;
            world.unit_types[t].size_w = world.unit_types[t].size_h = 2;
        }
        // Both worker types need the same flags, or the cases with type 3 would not get a worker's
        // card.
        world.unit_types[udta::kTypeOrcWorker].flags =
            world.unit_types[udta::kTypeHumanWorker].flags;
        // Every stock is far above any price the cases set, so a purchase fails for want of a
        // resource only where a case lowers that stock.
        for (auto& p : world.players) p.gold = p.lumber = p.oil = 100000;
    }
    // Player 0 is also the seat that slots() and the press tests pass on, so changes made here are
    // the ones the card sees.
    world::Player& viewer() { return world.players[0]; }
    // A unit of the case, selected.
    std::uint32_t pick(std::uint8_t type, std::uint8_t owner = 0) {
        // The order of picks is the order of the selection, so the first pick is the unit that
        // decides the card.
        const std::uint32_t id = add(type, owner);
        selection.push_back(id);
        return id;
    }
    // A unit that is not selected, each on its own tiles.
    std::uint32_t add(std::uint8_t type, std::uint8_t owner = 0) {
        // Units stand 3 tiles apart, eight to a row, which keeps buildings of 2 by 2 from
        // overlapping. The first goes to (0, 0), the second to (3, 0) and the ninth to (0, 3).
        const std::int32_t n = next_++;
        return add_unit(world, type, owner, 3 * (n % 8), 3 * (n / 8));
    }
    // Worked out anew at each call, so changes that a case makes to the world or a unit after
    // picking are still seen.
    std::vector<CardUnit> units() const { return card_units(world, selection); }
    Slots slots(CardMode mode = {}) const {
        // The same summary serves both steps: it chooses the kind of card and then fills it.
        const auto u = units();
        return fill_slots(card_kind(mode, u, world, 0), world, 0, u);
    }

  private:
    std::int32_t next_ = 0;
};

TEST(CommandCard, TheSlotsOfASelection) {
    const struct Case {
        const char* name;
        std::function<void(Card&)> setup;
        CardMode mode;
        std::vector<Shown> expected;
    } cases[] = {
        {"a fighter with a worker: the viewer's mixed card",
         [](Card& c) { c.pick(0), c.pick(2); },
         {},
         {{0, 83, A::Move, 0},
          {1, 164, A::Stop, 0},
          {2, 116, A::Attack, 0},
          {3, 178, A::Patrol, 0},
          {4, 180, A::StandGround, 0}}},
        {"an orc viewer's mixed card, attack ground for a catapult among them",
         [](Card& c) {
             // A mixed selection takes its icons from the viewer's race: 84 here where race 0
             // shows 83 for Move.
             c.viewer().race = 1;
             // The flag sits on the type, so a single such unit in the selection is enough to add
             // slot 5.
             c.world.unit_types[33].flags |= udta::kFlagAttacksGround;
             c.pick(1), c.pick(33);
         },
         {},
         {{0, 84, A::Move, 0},
          {1, 167, A::Stop, 0},
          {2, 119, A::Attack, 0},
          {3, 179, A::Patrol, 0},
          {4, 181, A::StandGround, 0},
          {5, 183, A::AttackGround, 0}}},
        {"a foreign first unit: nothing, though the viewer's units follow",
         [](Card& c) { c.pick(0, 1), c.pick(0), c.pick(0); },
         {},
         {}},
        {"a lone worker with a farm to build: its basic menu",
         [](Card& c) {
             // Bit 16 of the mask is the farm. One permitted building is enough for the basic
             // menu's button, and the advanced menu's button stays away because nothing in it is
             // allowed.
             c.viewer().alow_units = 1u << 16;
             c.viewer().has_hall = true;
             c.pick(2);
         },
         {},
         {{0, 83, A::Move, 0},
          {1, 164, A::Stop, 0},
          {2, 116, A::Attack, 0},
          {3, 85, A::Repair, 0},
          {4, 86, A::Harvest, 0},
          {6, 87, A::BuildMenu, 0}}},
        {"a lone worker with nothing allowed: no menus",
         [](Card& c) {
             // The hall alone opens no menu: with an empty mask neither menu would have an entry,
             // so both buttons disappear.
             c.viewer().has_hall = true;
             c.pick(2);
         },
         {},
         {{0, 83, A::Move, 0},
          {1, 164, A::Stop, 0},
          {2, 116, A::Attack, 0},
          {3, 85, A::Repair, 0},
          {4, 86, A::Harvest, 0}}},
        {"two workers with everything allowed: never a menu; a loaded one and an empty one",
         [](Card& c) {
             // Everything is allowed here, so only the second worker can be what keeps the menus
             // away.
             c.viewer().alow_units = ~0u;
             c.viewer().has_hall = true;
             // One loaded worker of the two brings up Return goods, and Harvest stays beside it.
             unit_of(c.world, c.pick(3)).carrying = true;
             c.pick(3);
         },
         {},
         {{0, 84, A::Move, 0},
          {1, 167, A::Stop, 0},
          {2, 119, A::Attack, 0},
          {3, 85, A::Repair, 0},
          {4, 86, A::Harvest, 0},
          {5, 90, A::ReturnGoods, 0}}},
        {"a tower with a lumber mill and a blacksmith: only the first upgrade",
         [](Card& c) {
             // Both buildings are added without being picked: they have to stand for the viewer
             // but must not join the selection. With both present the tower offers 96 and not 98.
             c.add(76), c.add(82);
             c.pick(64);
         },
         {},
         {{0, 75, A::UpgradeTo, 96}}},
        {"a tower with a blacksmith alone: the second upgrade",
         [](Card& c) {
             // Type 82 alone leads to upgrade 98, which then takes slot 0 itself.
             c.add(82);
             c.pick(64);
         },
         {},
         {{0, 76, A::UpgradeTo, 98}}},
        {"a barracks training with room in its queue: its Train buttons and Cancel",
         [](Card& c) {
             // With this rule a building at work keeps its Train buttons as long as the queue has
             // room; without it a busy building shows Cancel alone.
             c.world.rules.extras.production_queue = true;
             // A bit of the mask is not the type number: bit 0 allows type 0, but bit 4 allows
             // type 8.
             c.viewer().alow_units = 1u << 0 | 1u << 4;
             c.add(76);
             const std::uint32_t b = c.pick(60);
             // A production job in the unit's appearance is what marks the building as busy.
             unit_of(c.world, b).appearance = world::ProductionJob{};
             // Three waiting jobs leave room for another; the next case has four, and its Train
             // button is gone.
             c.world.production_queues[b].resize(3);
         },
         {},
         {{0, 2, A::Train, 0}, {1, 4, A::Train, 8}, {8, 91, A::CancelProduction, 0}}},
        {"a barracks with a full queue: only Cancel",
         [](Card& c) {
             c.world.rules.extras.production_queue = true;
             c.viewer().alow_units = 1u << 0;
             const std::uint32_t b = c.pick(60);
             unit_of(c.world, b).appearance = world::ProductionJob{};
             c.world.production_queues[b].resize(4);
         },
         {},
         {{8, 91, A::CancelProduction, 0}}},
        {"a hall researching without the queue: its busy card",
         [](Card& c) {
             // The queue rule is not set in this case, so the job alone reduces the card to
             // Cancel.
             unit_of(c.world, c.pick(74)).appearance =
                 world::ProductionJob{world::ProductionKind::Research};
         },
         {},
         {{8, 91, A::CancelProduction, 0}}},
        {"a site under construction: Cancel construction",
         [](Card& c) { unit_of(c.world, c.pick(58)).construction = world::ConstructionJob{}; },
         {},
         {{8, 91, A::CancelConstruction, 0}}},
        {"a keep alone: Train and the second hall upgrade, never the first",
         [](Card& c) {
             // Bit 1 allows Train 2, and bits 27 and 28 the two hall upgrades. The picked building
             // is already type 88, the first of them, so only 90 is offered.
             c.viewer().alow_units = 1u << 1 | 1u << 27 | 1u << 28;
             c.add(60), c.add(66), c.add(76), c.add(82);
             c.pick(88);
         },
         {},
         {{0, 0, A::Train, 2}, {1, 68, A::UpgradeTo, 90}}},
        {"level 3 empties Stop and Attack",
         [](Card& c) {
             // The icon of Stop or Attack moves on with its level, and level 3 has none, so both
             // buttons vanish and slots 1 and 2 stay empty.
             c.viewer().upgrade_levels[1] = 3;
             c.viewer().upgrade_levels[2] = 3;
             c.pick(0);
         },
         {},
         {{0, 83, A::Move, 0}, {3, 178, A::Patrol, 0}, {4, 180, A::StandGround, 0}}},
        {"levels pick the icons of Stop and Attack",
         [](Card& c) {
             // Index 1 belongs to Attack and index 2 to Stop, the reverse of their slots. Attack
             // shows 116 + 2 = 118 and Stop 164 + 1 = 165.
             c.viewer().upgrade_levels[1] = 2;
             c.viewer().upgrade_levels[2] = 1;
             c.pick(0);
         },
         {},
         {{0, 83, A::Move, 0},
          {1, 165, A::Stop, 0},
          {2, 118, A::Attack, 0},
          {3, 178, A::Patrol, 0},
          {4, 180, A::StandGround, 0}}},
        {"a paladin's spells follow its fighting list",
         [](Card& c) {
             // Bit n stands for spell 38 + n, so bits 0 and 3 give 38 and 41. The slots are fixed
             // for each spell: 6 and 8 are filled, and 7 is not closed up.
             c.viewer().alow_known_spells = 1u << 0 | 1u << 3;
             c.pick(12);
         },
         {},
         {{0, 83, A::Move, 0},
          {1, 164, A::Stop, 0},
          {2, 116, A::Attack, 0},
          {3, 178, A::Patrol, 0},
          {4, 180, A::StandGround, 0},
          {6, 106, A::Cast, 38},
          {8, 110, A::Cast, 41}}},
        {"a type above 99: nothing", [](Card& c) { c.pick(100); }, {}, {}},
        {"a type without a list: nothing", [](Card& c) { c.pick(48); }, {}, {}},
        {"targeting: the cancel button",
         [](Card& c) { c.pick(0); },
         {0, 0},
         {{8, 91, A::CancelTargeting, 0}}},
        {"an orc worker's basic menu, the farm and the wall allowed",
         [](Card& c) {
             // Bit 16 is the farm, type 59 for this worker, and bit 31 the wall, type 103. The
             // mode {12, 0} opens the basic menu directly, without a press of its button.
             c.viewer().alow_units = 1u << 16 | 1u << 31;
             c.viewer().has_hall = true;
             c.world.rules.multiplayer = true;
             c.pick(3);
         },
         {12, 0},
         {{0, 39, A::Build, 59}, {7, 93, A::Build, 103}, {8, 91, A::CloseBuildMenu, 0}}},
    };
    for (const Case& c : cases) {
        Card card;
        c.setup(card);
        // Whole lists are compared, so a button too many fails a case just as a missing one does.
        EXPECT_EQ(shown(card.slots(c.mode)), c.expected) << c.name;
    }
}

TEST(CommandCard, VanishedIdsAreSkipped) {
    Card card;
    // The first id belongs to no unit and the second to player 1; the viewer's own unit is picked
    // only after them.
    card.selection = {9999, card.add(0, 1)};
    card.pick(0);
    const auto units = card.units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].owner, 1) << "the first unit that exists counts";
    // The missing id is dropped before the first unit is chosen, so the foreign unit leads and the
    // card is empty.
    EXPECT_EQ(card_kind({}, units, card.world, 0).kind, CardKind::Kind::Empty);
}

TEST(CommandCard, ALargeSelectionGivesOneCard) {
    Card card;
    // The 1500 units need a tile each: at 128 to a row they fill the rows 0 to 11. The new world
    // loses the building flags set by the constructor, which does no harm with units of type 0.
    card.world = testkit::sim_world(128, 128);
    for (int i = 0; i < 1500; ++i)
        card.selection.push_back(add_unit(card.world, 0, 0, i % 128, i / 128));
    const auto units = card.units();
    // No unit is cut off, so the summary has to cope with a selection of any size that the world
    // can hold.
    EXPECT_EQ(units.size(), 1500u);
    EXPECT_EQ(card_kind({}, units, card.world, 0), (CardKind{CardKind::Kind::Unit, false, 0}));
}

// ---- Pressing buttons

CardButton button(A action, std::uint8_t arg = 0) { return {{}, 0, 0, 0, action, arg}; }

// The orders given at once name no target unit, only a tile, which is (0, 0) where the order has
// no use for one.
Command order(std::uint8_t action, Point at) {
    return world::commands::OrderSelection{0, action, std::nullopt, at};
}

TEST(CommandCard, WhatAPressGives) {
    const struct Case {
        const char* name;
        std::function<CardButton(Card&)> setup;  // picks the units, gives the button
        CardOutcome expected;
    } cases[] = {
        {"a mage short of mana",
         [](Card& c) {
             // The unit keeps the mana it was created with, which is too little for spell 43, so
             // notice 435 comes back and the mode does not change.
             c.pick(10);
             return button(A::Cast, 43);
         },
         NoticeCode{435}},
        {"cheat bit 3 lifts the mana check",
         [](Card& c) {
             // The mana is still too low here; the cheat bit alone turns the notice into
             // targeting.
             c.world.cheat_flags = 1u << 3;
             c.pick(10);
             return button(A::Cast, 43);
         },
         CardMode{8, 43}},
        {"enough mana: the cast waits for its target",
         [](Card& c) {
             // Mode 8 waits for the target of a cast and carries the spell's number along, so that
             // the later click knows what to cast.
             unit_of(c.world, c.pick(10)).mana = 100;
             return button(A::Cast, 43);
         },
         CardMode{8, 43}},
        {"spell 48 is cast at once",
         [](Card& c) {
             // Spell 48 needs no target, so the press gives the order right away. The spell's
             // number serves as the order's action.
             unit_of(c.world, c.pick(13)).mana = 70;
             return button(A::Cast, 48);
         },
         order(48, {0, 0})},
        {"a realigning transport unloads at once",
         [](Card& c) {
             // Either the current order or the one that follows it may be Realign; this case and
             // the next set one each, so that both are covered.
             unit_of(c.world, c.pick(28)).order = world::Order::of_kind(world::OrderKind::Realign);
             return button(A::Unload);
         },
         order(29, {0, 0})},
        {"a transport that follows with Realign unloads at once",
         [](Card& c) {
             unit_of(c.world, c.pick(28)).next_order =
                 world::Order::of_kind(world::OrderKind::Realign);
             return button(A::Unload);
         },
         order(29, {0, 0})},
        {"another transport chooses where to unload",
         [](Card& c) {
             // With neither order set, the press sends nothing yet and waits in mode 7 for a place
             // to unload.
             c.pick(28);
             return button(A::Unload);
         },
         CardMode{7, 0}},
        {"Return goods without a depot",
         [](Card& c) {
             // The worker is loaded, so it is the lack of a building to return to that gives
             // notice 436.
             unit_of(c.world, c.pick(2)).carrying = true;
             return button(A::ReturnGoods);
         },
         NoticeCode{436}},
        {"Stop at the first unit's tile",
         [](Card& c) {
             // The unit that is not selected takes tile (0, 0), so the first pick stands at (3,
             // 0). An order that fell back to a default tile or took the wrong unit would be
             // caught.
             c.add(0), c.pick(0), c.pick(0);
             return button(A::Stop);
         },
         order(2, {3, 0})},
        {"Stand ground",
         [](Card& c) {
             c.pick(0);
             return button(A::StandGround);
         },
         order(13, {0, 0})},
        {"Train without food",
         [](Card& c) {
             // No farm stands, so notice 438 comes back however much gold the player has.
             c.pick(60);
             return button(A::Train, 0);
         },
         NoticeCode{438}},
        {"Train short of gold",
         [](Card& c) {
             // The farm gets the press past the check for food, so that the price decides: 10 gold
             // against 600.
             c.add(58);
             c.viewer().gold = 10;
             c.world.unit_types[0].gold_cost = 600;
             c.pick(60);
             return button(A::Train, 0);
         },
         NoticeCode{439}},
        {"Build short of lumber, food not asked",
         [](Card& c) {
             // No farm is added here, yet the result is the notice for lumber: a building is asked
             // for its price, not for food.
             c.viewer().lumber = 10;
             c.world.unit_types[58].lumber_cost = 600;
             c.pick(2);
             return button(A::Build, 58);
         },
         NoticeCode{440}},
        {"Upgrade to short of oil",
         [](Card& c) {
             c.viewer().oil = 10;
             c.world.unit_types[96].oil_cost = 600;
             c.pick(64);
             return button(A::UpgradeTo, 96);
         },
         NoticeCode{441}},
        {"Build paid: the site is placed next",
         [](Card& c) {
             // The press sends no command yet: mode 11 keeps the building's type until a site is
             // chosen.
             c.pick(2);
             return button(A::Build, 58);
         },
         CardMode{11, 58}},
        {"Train paid",
         [](Card& c) {
             // Ids count up from 1 in the order of creation, so the farm is 1 and the barracks 2,
             // the building that the expected command names.
             c.add(58);
             c.pick(60);
             return button(A::Train, 0);
         },
         Command{world::commands::Train{0, 2, 0}}},
        {"Upgrade to paid",
         [](Card& c) {
             c.pick(64);
             return button(A::UpgradeTo, 96);
         },
         Command{world::commands::UpgradeBuilding{0, 1, 96}}},
        {"Research below 32, past the upgrade table: free, and sent",
         [](Card& c) {
             // Number 31 lies beyond the fixture's upgrade table. Such an entry costs nothing, so
             // no notice can stop it and the command goes out.
             c.pick(82);
             return button(A::Research, 31);
         },
         Command{world::commands::Research{0, 1, 31}}},
        {"Research from 32 on is a spell",
         [](Card& c) {
             // The split lies between 31 and 32: from 32 on the argument counts as a spell and
             // travels in a command of its own.
             c.pick(62);
             return button(A::Research, 32);
         },
         Command{world::commands::ResearchSpell{0, 1, 32}}},
        {"Cancel construction",
         [](Card& c) {
             // A site and a working building have separate cancel commands, so the two actions
             // must not be swapped even though both buttons show the same icon.
             c.pick(58);
             return button(A::CancelConstruction);
         },
         Command{world::commands::CancelBuilding{0, 1}}},
        {"Cancel production",
         [](Card& c) {
             c.pick(60);
             return button(A::CancelProduction);
         },
         Command{world::commands::CancelProduction{0, 1}}},
        {"a build menu",
         [](Card& c) {
             // The argument is the page of the menu, 0 for basic and 1 for advanced, and becomes
             // the second half of the mode.
             c.pick(2);
             return button(A::BuildMenu, 1);
         },
         CardMode{12, 1}},
        {"back from a build menu",
         [](Card& c) {
             c.pick(2);
             return button(A::CloseBuildMenu);
         },
         CardMode{9, 0}},
        {"back from targeting",
         [](Card& c) {
             c.pick(2);
             return button(A::CancelTargeting);
         },
         CardMode{9, 0}},
        {"a targeting button",
         [](Card& c) {
             // Repair needs a target, so the press only changes the mode and leaves the order to
             // the next click.
             c.pick(2);
             return button(A::Repair);
         },
         CardMode{4, 0}},
        {"no units: nothing", [](Card&) { return button(A::Stop); }, std::monostate{}},
    };
    for (const Case& c : cases) {
        Card card;
        // The setup has to run before units() is called below, since it creates and selects the
        // units the press applies to.
        const CardButton b = c.setup(card);
        EXPECT_EQ(run_button(b, card.world, 0, card.units()), c.expected) << c.name;
    }
}

// ---- Texts, captions, costs and keys

TEST(CommandCard, TheTextOfAButton) {
    // A text's number is its index plus one, so number 0 has no entry. Indices 4 and 7 are left
    // out and stay empty. An octal escape ends after three digits, so the A after \001 is not
    // swallowed.
    const string_table::StringTable table = testing::text_table({{0, "mMove"},
                                                                 {1, "\001Attack"},
                                                                 {2, "f\001Foot\002man"},
                                                                 {3, "x"},
                                                                 {5, "\351t\351"},
                                                                 {6, "b\003Spell"}},
                                                                8);
    const struct {
        const char* name;
        std::uint16_t number;
        // In order: the caption, the hot key and the cost kind. A hot key of -1 stands for a
        // control character and -2 for no hot key at all.
        ButtonText expected;
    } cases[] = {
        {"a lower-case hot key upper-cased", 1, {"Move", 'M', 0}},
        {"a control character as the hot key", 2, {"Attack", -1, 0}},
        {"a cost kind in the second character, controls dropped", 3, {"Footman", 'F', 1}},
        {"an entry of one character", 4, {"", 'X', 0}},
        {"an empty entry", 5, {"", -2, 0}},
        {"Latin-1 becomes UTF-8, past a-z nothing is upper-cased", 6, {"t\u00e9", 0xe9, 0}},
        {"mana", 7, {"Spell", 'B', 3}},
        {"past the table", 9, {"", -2, 0}},
        {"number 0", 0, {"", -2, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(button_text(table, c.number), c.expected) << c.name;
}

TEST(CommandCard, CaptionsAndCosts) {
    Card card;
    card.world.unit_types[0].gold_cost = 600;
    card.world.unit_types[0].lumber_cost = 5;
    // Three entries make index 2 the last valid one, so that number 40 below lies past the table.
    card.world.upgrades.resize(3);
    // The three amounts differ, so a mix-up between gold, lumber and oil would show in the
    // expected cost.
    card.world.upgrades[2].gold = 700;
    card.world.upgrades[2].lumber = 0;
    card.world.upgrades[2].oil = 9;
    // These captions come from the code and need no text, whereas Train below takes its caption
    // from the text and stays empty without one.
    EXPECT_EQ(button_caption(button(A::BuildMenu, 0), {}), "Basic structures");
    EXPECT_EQ(button_caption(button(A::BuildMenu, 1), {}), "Advanced structures");
    EXPECT_EQ(button_caption(button(A::StandGround), {}), "Stand ground");
    EXPECT_EQ(button_caption(button(A::Train), {}), "");
    EXPECT_EQ(button_caption(button(A::Train), {"Footman", 'F', 1}), "Footman");
    const struct {
        const char* name;
        CardButton button;
        // The kind comes from the button's text: 1 asks for a unit's price, 2 for an upgrade's and
        // 3 for a spell's mana. If it does not fit the action, the amounts stay 0 but the kind is
        // kept.
        std::uint8_t kind;
        ButtonCost expected;
    } cases[] = {
        {"a unit's cost", button(A::Train, 0), 1, {600, 5, 0, 1, 0}},
        {"a type past the table", button(A::Train, 200), 1, {0, 0, 0, 1, 0}},
        {"an upgrade's cost", button(A::Research, 2), 2, {700, 0, 9, 2, 0}},
        {"an upgrade past the table", button(A::Research, 40), 2, {0, 0, 0, 2, 0}},
        {"a spell's mana", button(A::Cast, 45), 3, {0, 0, 0, 3, 200}},
        {"a cost kind the action does not take", button(A::Research, 2), 1, {0, 0, 0, 1, 0}},
        {"a cast past the spells", button(A::Cast, 57), 3, {0, 0, 0, 3, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(button_cost(c.button, {"", 'A', c.kind}, card.world), c.expected) << c.name;
}

TEST(CommandCard, TheSlotAKeyPresses) {
    // Hot keys by text number: 1 M (Move), 2 S (Stop), 3 A (Attack), 4 M again, 5 Escape.
    const string_table::StringTable table = testing::text_table(
        {{0, "MMove"}, {1, "SStop"}, {2, "AAttack"}, {3, "MMore"}, {4, "\033Cancel"}, {5, "1One"}},
        6);
    Slots slots;
    // The third value is the text number and the fourth the slot, which matches the array index.
    slots[0] = CardButton{{}, 0, 1, 0, A::Move, 0};
    slots[1] = CardButton{{}, 0, 2, 1, A::Stop, 0};
    slots[2] = CardButton{{}, 0, 3, 2, A::Attack, 0};
    // This button shares the hot key M with Move, so the cases can tell the lowest slot from a
    // later one.
    slots[4] = CardButton{{}, 0, 4, 4, A::Train, 0};
    slots[5] = CardButton{{}, 0, 6, 5, A::Train, 1};
    slots[8] = CardButton{{}, 0, 5, 8, A::CancelTargeting, 0};
    const auto map_of = [](std::vector<std::string> lines) { return keymap::parse(lines).map; };
    const keymap::KeyMap plain;
    // Positions in a binding count from 1, so slot-5 is index 4 and slot-4 is index 3, which is
    // empty in this card.
    const keymap::KeyMap bound_slot = map_of({"slot-5=m"});
    const keymap::KeyMap empty_slot = map_of({"slot-4=q"});
    // Binding Move takes its hot key away, so M then falls through to the next button that has it,
    // in slot 4.
    const keymap::KeyMap bound_move = map_of({"button-move=q"});
    const keymap::KeyMap unknown = map_of({"button-fly=q"});
    using sdl::InputKey;
    const struct {
        const char* name;
        // The maps are held by reference, so they must be locals that outlive the table.
        const keymap::KeyMap& map;
        InputKey key;
        std::optional<std::uint8_t> expected;
    } cases[] = {
        {"the lowest slot with the hot key", plain, InputKey::letter('M'), 0},
        {"a digit", plain, InputKey::digit(1), 5},
        {"no button with the key", plain, InputKey::letter('Z'), std::nullopt},
        {"a key of another kind", plain, InputKey::function(1), std::nullopt},
        {"Escape presses the control hot key", plain, InputKey::of(sdl::KeyKind::Escape), 8},
        {"a bound position decides alone", bound_slot, InputKey::letter('M'), 4},
        {"a bound empty position presses nothing", empty_slot, InputKey::letter('Q'), std::nullopt},
        {"other keys keep their buttons", empty_slot, InputKey::letter('A'), 2},
        {"a bound Move answers to its key", bound_move, InputKey::letter('Q'), 0},
        {"and no longer to its hot key", bound_move, InputKey::letter('M'), 4},
        {"Escape with bindings", bound_move, InputKey::of(sdl::KeyKind::Escape), 8},
        {"a binding naming no command changes nothing", unknown, InputKey::letter('M'), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slot_for_key(c.map, c.key, slots, table), c.expected) << c.name;
}

TEST(CommandCard, IdleWorkers) {
    Card card;
    const std::uint32_t a = card.add(2);
    const std::uint32_t b = card.add(3);
    // From here on each unit fails in one respect, so a check that is dropped adds exactly one
    // unwanted id to the result.
    card.add(2, 1);                                  // another player's
    unit_of(card.world, card.add(2)).inside = true;  // in a building
    unit_of(card.world, card.add(2)).dying = true;
    unit_of(card.world, card.add(2)).order = world::Order::of_kind(world::OrderKind::StandGround);
    // Even a plain stand order counts as work when it waits as the next one, so this worker is not
    // idle.
    unit_of(card.world, card.add(2)).next_order = world::Order::stand();
    card.add(0);  // no worker
    // The flag decides and not the type number: once type 26 has it, the unit is listed with the
    // ordinary workers.
    card.world.unit_types[26].flags |= udta::kFlagWorker;
    const std::uint32_t tanker = card.add(26);
    // The ids are expected in the order the units were created.
    EXPECT_EQ(idle_workers(card.world, 0), (std::vector<std::uint32_t>{a, b, tanker}));
    // Seat 20 is past the last player and gives an empty list.
    EXPECT_TRUE(idle_workers(card.world, 20).empty());
}

}  // namespace
}  // namespace kh::panel
