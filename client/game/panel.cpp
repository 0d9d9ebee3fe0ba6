/*
 * Decides which nine buttons the command card shows for the selected units and what pressing one
 * does. Constant tables list candidate buttons with a slot and a condition. Units are first
 * condensed into summaries, the summaries and the pointer's mode give the kind of card, the kind
 * gives one or two lists, and the first candidate of a slot whose condition holds takes it.
 * Running a button changes nothing in the world, which is const throughout: it returns a command,
 * a new pointer mode, a notice or nothing. Texts, costs and hot keys are worked out from the same
 * button entries.
 */
#include "client/game/panel.h"

#include <algorithm>
#include <bitset>

#include "sim/economy.h"
#include "sim/harvest.h"
#include "sim/queue.h"
#include "sim/tech.h"
#include "sim/world/world.h"

namespace kh::panel {
namespace {

using A = ButtonAction;
using Op = ConditionOp;
using world::Unit;
using world::World;

// ---- Makers of table entries, in the order the entries are written: slot, action, arg,
// icon, text and condition.

constexpr ButtonCondition kAlways{Op::Always, 0, 0};
// What `arg` and `param` mean depends on the condition. button_shown and first_unit_condition are
// the places that read them.
constexpr ButtonCondition when(Op op, std::uint8_t arg = 0, std::uint64_t param = 0) {
    return {op, arg, param};
}
// Shown while the viewer's upgrade line is at the level.
constexpr ButtonCondition level(std::uint64_t line, std::uint8_t value) {
    // The wanted level goes into `arg` and the line into `param`. Entries for levels 0, 1 and 2
    // can therefore share a slot, since at most one of them matches.
    return {Op::UpgradeLevel, value, line};
}
// The next level of a leveled upgrade line.
constexpr ButtonCondition leveled(std::uint64_t line, std::uint8_t value) {
    // The value is the level the viewer has now, so 0 stands for the step from level 0 to 1.
    return {Op::LeveledUpgrade, value, line};
}
// Takes its arguments in the order the tables read best and puts them into the order of
// CardButton's fields. Text numbers count from 1, as button_text expects.
constexpr CardButton at(std::uint8_t slot, A action, std::uint8_t arg, std::uint16_t icon,
                        std::uint16_t text, ButtonCondition condition = kAlways) {
    return {condition, icon, text, slot, action, arg};
}

// The text numbers of the actions whose entries give none.
constexpr std::uint16_t kMoveText = 392;
constexpr std::uint16_t kStopText = 393;
constexpr std::uint16_t kAttackText = 394;
constexpr std::uint16_t kRepairText = 395;
constexpr std::uint16_t kBasicMenuText = 398;
constexpr std::uint16_t kAdvancedMenuText = 399;
constexpr std::uint16_t kReturnText = 401;
constexpr std::uint16_t kGroundText = 402;
constexpr std::uint16_t kStandText = 403;
constexpr std::uint16_t kPatrolText = 404;
constexpr std::uint16_t kUnloadText = 405;
constexpr std::uint16_t kDemolishText = 406;
constexpr std::uint16_t kCancelText = 407;
constexpr std::uint16_t kCancelConstructionText = 408;
constexpr std::uint16_t kCancelTrainingText = 409;
constexpr std::uint16_t kCancelResearchText = 410;

constexpr CardButton move(std::uint16_t icon) { return at(0, A::Move, 0, icon, kMoveText); }
// Always slot 1. Lists whose icon follows an upgrade give it three times with different level
// conditions.
constexpr CardButton stop(std::uint16_t icon, ButtonCondition c = kAlways) {
    return at(1, A::Stop, 0, icon, kStopText, c);
}
constexpr CardButton attack(std::uint16_t icon, ButtonCondition c = kAlways) {
    return at(2, A::Attack, 0, icon, kAttackText, c);
}
constexpr CardButton patrol(std::uint16_t icon, ButtonCondition c = kAlways) {
    return at(3, A::Patrol, 0, icon, kPatrolText, c);
}
constexpr CardButton stand(std::uint16_t icon) {
    return at(4, A::StandGround, 0, icon, kStandText);
}
// Appears as soon as one unit of the selection can attack ground, so types with and without that
// ability can share a list.
constexpr CardButton ground(std::uint16_t icon) {
    return at(5, A::AttackGround, 0, icon, kGroundText, when(Op::AnyAttacksGround));
}
constexpr CardButton cast(std::uint8_t slot, std::uint8_t spell, std::uint16_t icon,
                          std::uint16_t text, ButtonCondition c) {
    return at(slot, A::Cast, spell, icon, text, c);
}
// The bit is given apart from the spell because the two do not keep a fixed distance: it is the
// spell less 38 up to spell 49 and less 37 from spell 50 on. Spell 43 has bit 5 and spell 51 has
// bit 14.
constexpr CardButton known(std::uint8_t slot, std::uint8_t spell, std::uint16_t icon,
                           std::uint16_t text, std::uint8_t bit) {
    return cast(slot, spell, icon, text, when(Op::SpellKnown, bit));
}
// The type is written twice, as the argument for the command and as the argument of the condition,
// so that the two cannot differ.
constexpr CardButton train(std::uint8_t slot, std::uint8_t type, std::uint16_t icon,
                           std::uint16_t text) {
    return at(slot, A::Train, type, icon, text, when(Op::CanTrain, type));
}
constexpr CardButton build(std::uint8_t slot, std::uint8_t type, std::uint16_t icon,
                           std::uint16_t text) {
    return at(slot, A::Build, type, icon, text, when(Op::CanBuild, type));
}
// The item is the number sent with the command. The condition counts in bits or lines of its own,
// so it has to be given separately.
constexpr CardButton research(std::uint8_t slot, std::uint8_t item, std::uint16_t icon,
                              std::uint16_t text, ButtonCondition c) {
    return at(slot, A::Research, item, icon, text, c);
}
constexpr CardButton upgrade(std::uint8_t slot, std::uint8_t type, std::uint16_t icon,
                             std::uint16_t text, ButtonCondition c) {
    return at(slot, A::UpgradeTo, type, icon, text, c);
}
// Shown without a condition, which is why menu_available has to leave it out when it asks whether
// a menu offers anything.
constexpr CardButton close_menu() { return at(8, A::CloseBuildMenu, 0, 91, kCancelText); }

// ---- The button table

// The fighting units' lists: Move, Stop, Attack, Patrol, Stand ground, Attack ground.
constexpr CardButton kH1[] = {
    move(83),
    stop(164, level(2, 0)),
    stop(165, level(2, 1)),
    stop(166, level(2, 2)),
    attack(116, level(1, 0)),
    attack(117, level(1, 1)),
    attack(118, level(1, 2)),
    patrol(178),
    stand(180),
    ground(182),
};
constexpr CardButton kO1[] = {
    move(84),
    stop(167, level(2, 0)),
    stop(168, level(2, 1)),
    stop(169, level(2, 2)),
    attack(119, level(1, 0)),
    attack(120, level(1, 1)),
    attack(121, level(1, 2)),
    patrol(179),
    stand(181),
    ground(183),
};
// kH1 without Attack ground. It uses slots 0 to 4 only, which leaves room for a second list with
// spells.
constexpr CardButton kH2[] = {
    move(83),
    stop(164, level(2, 0)),
    stop(165, level(2, 1)),
    stop(166, level(2, 2)),
    attack(116, level(1, 0)),
    attack(117, level(1, 1)),
    attack(118, level(1, 2)),
    patrol(178),
    stand(180),
};
constexpr CardButton kO2[] = {
    move(84),
    stop(167, level(2, 0)),
    stop(168, level(2, 1)),
    stop(169, level(2, 2)),
    attack(119, level(1, 0)),
    attack(120, level(1, 1)),
    attack(121, level(1, 2)),
    patrol(179),
    stand(181),
};
constexpr CardButton kH3[] = {
    move(83),
    stop(164, level(2, 0)),
    stop(165, level(2, 1)),
    stop(166, level(2, 2)),
    attack(124, level(0, 0)),
    attack(125, level(0, 1)),
    attack(126, level(0, 2)),
    patrol(178),
    stand(180),
};
constexpr CardButton kO3[] = {
    move(84),
    stop(167, level(2, 0)),
    stop(168, level(2, 1)),
    stop(169, level(2, 2)),
    attack(127, level(0, 0)),
    attack(128, level(0, 1)),
    attack(129, level(0, 2)),
    patrol(179),
    stand(181),
};
constexpr CardButton kH4[] = {
    move(157),
    stop(153, level(4, 0)),
    stop(154, level(4, 1)),
    stop(155, level(4, 2)),
    attack(144, level(3, 0)),
    attack(145, level(3, 1)),
    attack(146, level(3, 2)),
    patrol(184),
    stand(180),
    ground(182),
};
constexpr CardButton kO4[] = {
    move(156),
    stop(150, level(4, 0)),
    stop(151, level(4, 1)),
    stop(152, level(4, 2)),
    attack(147, level(3, 0)),
    attack(148, level(3, 1)),
    attack(149, level(3, 2)),
    patrol(185),
    stand(181),
    ground(183),
};
// kH4 without the Attack ground button.
constexpr CardButton kH5[] = {
    move(157),
    stop(153, level(4, 0)),
    stop(154, level(4, 1)),
    stop(155, level(4, 2)),
    attack(144, level(3, 0)),
    attack(145, level(3, 1)),
    attack(146, level(3, 2)),
    patrol(184),
    stand(180),
};
constexpr CardButton kO5[] = {
    move(156),
    stop(150, level(4, 0)),
    stop(151, level(4, 1)),
    stop(152, level(4, 2)),
    attack(147, level(3, 0)),
    attack(148, level(3, 1)),
    attack(149, level(3, 2)),
    patrol(185),
    stand(181),
};
constexpr CardButton kMixedHuman[] = {
    move(83),
    stop(164, level(2, 0)),
    stop(165, level(2, 1)),
    stop(166, level(2, 2)),
    attack(116),
    patrol(178),
    stand(180),
    ground(182),
};
constexpr CardButton kMixedOrc[] = {
    move(84),
    stop(167, level(2, 0)),
    stop(168, level(2, 1)),
    stop(169, level(2, 2)),
    attack(119),
    patrol(179),
    stand(181),
    ground(183),
};

// The other units.
constexpr CardButton kHumanWorker[] = {
    move(83),
    stop(164),
    attack(116),
    at(3, A::Repair, 0, 85, kRepairText),
    at(4, A::Harvest, 0, 86, 396, when(Op::HarvesterEmpty)),
    at(5, A::ReturnGoods, 0, 89, kReturnText, when(Op::HarvesterLoaded)),
    at(6, A::BuildMenu, 0, 87, kBasicMenuText, when(Op::MenuAvailable, 0)),
    at(7, A::BuildMenu, 1, 88, kAdvancedMenuText, when(Op::MenuAvailable, 1)),
};
// Harvest and Return goods sit in different slots because both can be shown at once, when the
// selection has an empty and a loaded harvester.
constexpr CardButton kOrcWorker[] = {
    move(84),
    stop(167),
    attack(119),
    at(3, A::Repair, 0, 85, kRepairText),
    at(4, A::Harvest, 0, 86, 396, when(Op::HarvesterEmpty)),
    at(5, A::ReturnGoods, 0, 90, kReturnText, when(Op::HarvesterLoaded)),
    at(6, A::BuildMenu, 0, 87, kBasicMenuText, when(Op::MenuAvailable, 0)),
    at(7, A::BuildMenu, 1, 88, kAdvancedMenuText, when(Op::MenuAvailable, 1)),
};
// The spells need exactly one selected unit, because SpellKnown asks for it. With several mages
// only Move, Stop and Attack remain.
constexpr CardButton kHumanMage[] = {
    // 10, 24
    move(83),
    stop(164),
    at(2, A::Attack, 0, 99, 348),
    known(3, 43, 101, 349, 5),
    known(4, 44, 94, 351, 6),
    known(5, 42, 100, 350, 4),
    known(6, 45, 95, 352, 7),
    known(7, 46, 115, 353, 8),
    known(8, 47, 105, 354, 9),
};
constexpr CardButton kOrcMage[] = {
    // 11, 21, 51
    move(84),
    stop(167),
    at(2, A::Attack, 0, 102, 355),
    known(3, 51, 108, 357, 14),
    known(4, 53, 96, 358, 16),
    known(5, 50, 114, 369, 13),
    known(6, 52, 104, 361, 15),
    known(7, 54, 98, 359, 17),
    known(8, 56, 103, 356, 19),
};
// Joined to kH2 by unit_lists. Slots 6 to 8 are free there, so neither list hides a button of the
// other.
constexpr CardButton kPaladinSpells[] = {
    // after H2: 12, 44, 50, 52
    known(6, 38, 106, 362, 0),
    known(7, 39, 107, 363, 1),
    known(8, 41, 110, 365, 3),
};
constexpr CardButton kOgreMageSpells[] = {
    // after O2: 13, 23
    known(6, 48, 111, 366, 10),
    known(7, 49, 112, 367, 11),
    known(8, 55, 97, 360, 18),
};
// The same spells, slots and icons as kOgreMageSpells but without a condition, so they show
// whether or not the viewer knows them, and with several units selected too.
constexpr CardButton kType49Spells[] = {
    // after O2: 49
    cast(6, 48, 111, 366, kAlways),
    cast(7, 49, 112, 367, kAlways),
    cast(8, 55, 97, 360, kAlways),
};
// Patrol appears under the enhanced rules only; otherwise slot 3 stays empty.
constexpr CardButton kHumanSapper[] = {
    // 14
    move(83),
    stop(164, level(2, 0)),
    stop(165, level(2, 1)),
    stop(166, level(2, 2)),
    attack(116, level(1, 0)),
    attack(117, level(1, 1)),
    attack(118, level(1, 2)),
    patrol(184, when(Op::EnhancedRules)),
    at(8, A::Demolish, 0, 142, kDemolishText),
};
constexpr CardButton kOrcSapper[] = {
    // 15
    move(84),
    stop(167, level(2, 0)),
    stop(168, level(2, 1)),
    stop(169, level(2, 2)),
    attack(119, level(1, 0)),
    attack(120, level(1, 1)),
    attack(121, level(1, 2)),
    patrol(185, when(Op::EnhancedRules)),
    at(8, A::Demolish, 0, 143, kDemolishText),
};
constexpr CardButton kType16[] = {move(83), stop(164)};
constexpr CardButton kType17[] = {move(84), stop(167)};
// Building goes straight from the card, without a menu. Type 86 has no row in kBuildRules, so the
// condition asks only that one unit is selected, and the cost is checked when the button is
// pressed.
constexpr CardButton kHumanTanker[] = {
    // 26
    move(157),
    stop(153, level(4, 0)),
    stop(154, level(4, 1)),
    stop(155, level(4, 2)),
    at(3, A::Build, 86, 54, 309, when(Op::OneSelected)),
    at(4, A::Harvest, 0, 161, 397, when(Op::HarvesterEmpty)),
    at(5, A::ReturnGoods, 0, 158, kReturnText, when(Op::HarvesterLoaded)),
};
constexpr CardButton kOrcTanker[] = {
    // 27
    move(156),
    stop(150, level(4, 0)),
    stop(151, level(4, 1)),
    stop(152, level(4, 2)),
    at(3, A::Build, 87, 55, 309, when(Op::OneSelected)),
    at(4, A::Harvest, 0, 160, 397, when(Op::HarvesterEmpty)),
    at(5, A::ReturnGoods, 0, 159, kReturnText, when(Op::HarvesterLoaded)),
};
// Unload needs a single selected transport that has someone aboard.
constexpr CardButton kHumanTransport[] = {
    // 28
    move(157),
    stop(153, level(4, 0)),
    stop(154, level(4, 1)),
    stop(155, level(4, 2)),
    at(2, A::Unload, 0, 162, kUnloadText, when(Op::OneWithPassengers)),
};
constexpr CardButton kOrcTransport[] = {
    // 29
    move(156),
    stop(150, level(4, 0)),
    stop(151, level(4, 1)),
    stop(152, level(4, 2)),
    at(2, A::Unload, 0, 163, kUnloadText, when(Op::OneWithPassengers)),
};
// No Attack and no Stand ground, so slots 2 and 4 stay empty.
constexpr CardButton kType40[] = {
    move(83),
    stop(164, level(2, 0)),
    stop(165, level(2, 1)),
    stop(166, level(2, 2)),
    patrol(184, when(Op::EnhancedRules)),
};
constexpr CardButton kType41[] = {
    // 41, 45
    move(84),
    stop(167, level(2, 0)),
    stop(168, level(2, 1)),
    stop(169, level(2, 2)),
    patrol(185, when(Op::EnhancedRules)),
};

// The buildings.
constexpr CardButton kType60[] = {
    train(0, 0, 2, 283),  train(1, 8, 4, 272), train(1, 18, 6, 273),
    train(2, 4, 16, 284), train(3, 6, 8, 275), train(3, 12, 10, 277),
};
// Slots 1 and 3 each have two candidates that exclude each other through their rules. Type 9 needs
// the ranged upgrade missing and type 19 needs it done; types 7 and 13 do the same with the caster
// upgrade.
constexpr CardButton kType61[] = {
    train(0, 1, 3, 282),  train(1, 9, 5, 271), train(1, 19, 7, 274),
    train(2, 5, 17, 285), train(3, 7, 9, 276), train(3, 13, 11, 278),
};
// The two entries in slot 0 never show together: the first needs known-spells bit 20 clear, the
// second needs it set.
constexpr CardButton kType62[] = {
    research(0, 33, 10, 370, when(Op::SpellResearch, 20)),
    research(0, 35, 107, 385, when(Op::CasterSpellResearch, 1)),
    research(1, 36, 110, 387, when(Op::CasterSpellResearch, 3)),
};
constexpr CardButton kType63[] = {
    research(0, 32, 11, 371, when(Op::SpellResearch, 20)),
    research(0, 44, 112, 389, when(Op::CasterSpellResearch, 11)),
    research(1, 50, 97, 382, when(Op::CasterSpellResearch, 18)),
};
constexpr CardButton kHumanTower[] = {
    // 64, 96, 98
    upgrade(0, 96, 75, 319, when(Op::TowerUpgradeOne)),
    upgrade(0, 98, 76, 320, when(Op::TowerUpgradeTwo)),
};
constexpr CardButton kOrcTower[] = {
    // 65, 97, 99
    upgrade(0, 97, 77, 319, when(Op::TowerUpgradeOne)),
    upgrade(0, 99, 78, 320, when(Op::TowerUpgradeTwo)),
};
constexpr CardButton kType68[] = {train(0, 40, 28, 294), train(1, 14, 12, 297)};
constexpr CardButton kType69[] = {train(0, 41, 29, 293), train(1, 15, 13, 298)};
constexpr CardButton kType70[] = {train(0, 42, 30, 295)};
constexpr CardButton kType71[] = {train(0, 43, 31, 296)};
constexpr CardButton kType72[] = {
    train(0, 26, 18, 286), train(1, 30, 22, 287), train(2, 28, 20, 288),
    train(3, 32, 24, 289), train(4, 38, 26, 291),
};
constexpr CardButton kType73[] = {
    train(0, 27, 19, 286), train(1, 31, 23, 287), train(2, 29, 21, 288),
    train(3, 33, 25, 290), train(4, 39, 27, 292),
};
// Both upgrades can share slot 1, since the first is for a unit of the pair 74 and the second for
// one of the pair 88. The last stage keeps only its Train button.
constexpr CardButton kHumanHall[] = {
    // 74, 88, 90
    train(0, 2, 0, 270),
    upgrade(1, 88, 66, 317, when(Op::HallUpgradeOne)),
    upgrade(1, 90, 68, 315, when(Op::HallUpgradeTwo)),
};
constexpr CardButton kOrcHall[] = {
    // 75, 89, 91
    train(0, 3, 1, 269),
    upgrade(1, 89, 67, 318, when(Op::HallUpgradeOne)),
    upgrade(1, 91, 69, 316, when(Op::HallUpgradeTwo)),
};
constexpr CardButton kType76[] = {
    research(0, 4, 125, 332, leveled(0, 0)),
    research(0, 5, 126, 332, leveled(0, 1)),
    research(3, 24, 6, 338, when(Op::RangedUpgrade)),
    research(3, 26, 133, 340, when(Op::RangedThird)),
    research(4, 25, 132, 339, when(Op::RangedSecond)),
    research(5, 27, 134, 341, when(Op::RangedFourth)),
};
constexpr CardButton kType77[] = {
    research(0, 6, 128, 330, leveled(0, 0)),
    research(0, 7, 129, 330, leveled(0, 1)),
    research(3, 28, 7, 342, when(Op::RangedUpgrade)),
    research(3, 30, 136, 344, when(Op::RangedThird)),
    research(4, 29, 135, 343, when(Op::RangedSecond)),
    research(5, 31, 137, 345, when(Op::RangedFourth)),
};
constexpr CardButton kType78[] = {
    research(0, 12, 145, 335, leveled(3, 0)),
    research(0, 13, 146, 335, leveled(3, 1)),
    research(1, 16, 154, 336, leveled(4, 0)),
    research(1, 17, 155, 336, leveled(4, 1)),
};
constexpr CardButton kType79[] = {
    research(0, 14, 148, 335, leveled(3, 0)),
    research(0, 15, 149, 335, leveled(3, 1)),
    research(1, 18, 151, 336, leveled(4, 0)),
    research(1, 19, 152, 336, leveled(4, 1)),
};
// The number in the condition is the bit in the viewer's spell masks, not the item. Item 39
// belongs to bit 6.
constexpr CardButton kType80[] = {
    train(0, 10, 14, 281),
    research(1, 39, 94, 374, when(Op::SpellResearch, 6)),
    research(2, 37, 100, 373, when(Op::SpellResearch, 4)),
    research(3, 40, 95, 375, when(Op::SpellResearch, 7)),
    research(4, 41, 115, 376, when(Op::SpellResearch, 8)),
    research(5, 42, 105, 377, when(Op::SpellResearch, 9)),
};
constexpr CardButton kType81[] = {
    train(0, 11, 15, 279),
    research(1, 48, 96, 380, when(Op::SpellResearch, 16)),
    research(2, 45, 114, 391, when(Op::SpellResearch, 13)),
    research(3, 47, 104, 383, when(Op::SpellResearch, 15)),
    research(4, 49, 98, 381, when(Op::SpellResearch, 17)),
    research(5, 51, 103, 378, when(Op::SpellResearch, 19)),
};
// Each pair of entries covers one upgrade line: at level 0 the first shows, at level 1 the second,
// and after that the slot is empty.
constexpr CardButton kType82[] = {
    research(0, 0, 117, 329, leveled(1, 0)),  research(0, 1, 118, 329, leveled(1, 1)),
    research(1, 8, 165, 333, leveled(2, 0)),  research(1, 9, 166, 333, leveled(2, 1)),
    research(2, 22, 140, 347, leveled(6, 0)), research(2, 23, 141, 347, leveled(6, 1)),
};
constexpr CardButton kType83[] = {
    research(0, 2, 120, 331, leveled(1, 0)),  research(0, 3, 121, 331, leveled(1, 1)),
    research(1, 10, 168, 334, leveled(2, 0)), research(1, 11, 169, 334, leveled(2, 1)),
    research(2, 20, 138, 346, leveled(6, 0)), research(2, 21, 139, 346, leveled(6, 1)),
};

// The build menus.
constexpr CardButton kBasicHuman[] = {
    build(0, 58, 38, 306), build(1, 60, 42, 299), build(2, 74, 40, 307),  build(3, 76, 44, 300),
    build(4, 82, 46, 314), build(6, 64, 60, 303), build(7, 103, 92, 312), close_menu(),
};
// The wall, type 103, is the same in both menus and differs only by its icon. Slot 5 is not used.
constexpr CardButton kBasicOrc[] = {
    build(0, 59, 39, 306), build(1, 61, 43, 299), build(2, 75, 41, 308),  build(3, 77, 45, 300),
    build(4, 83, 47, 314), build(6, 65, 61, 303), build(7, 103, 93, 312), close_menu(),
};
// All nine slots are taken, with the closing button in the last.
constexpr CardButton kAdvancedHuman[] = {
    build(0, 72, 48, 313), build(1, 78, 52, 311), build(2, 84, 50, 310),
    build(3, 68, 58, 321), build(4, 66, 56, 301), build(5, 62, 62, 304),
    build(6, 80, 64, 325), build(7, 70, 72, 323), close_menu(),
};
constexpr CardButton kAdvancedOrc[] = {
    build(0, 73, 49, 313), build(1, 79, 53, 311), build(2, 85, 51, 310),
    build(3, 69, 59, 322), build(4, 67, 57, 302), build(5, 63, 63, 305),
    build(6, 81, 65, 326), build(7, 71, 73, 324), close_menu(),
};

// The cancel button of a targeting or a placement, and the busy buildings' card.
constexpr CardButton kCancel[] = {at(8, A::CancelTargeting, 0, 91, kCancelText)};
// At most one of the three holds, because a building is unfinished, researching or training.
// fill_slots also borrows this list for a building that keeps its normal card while it works.
constexpr CardButton kBusyBuilding[] = {
    at(8, A::CancelConstruction, 0, 91, kCancelConstructionText, when(Op::UnderConstruction)),
    at(8, A::CancelProduction, 0, 91, kCancelResearchText, when(Op::Researching)),
    at(8, A::CancelProduction, 0, 91, kCancelTrainingText, when(Op::Training)),
};

// ---- The rules behind CanTrain and CanBuild, and the spells' mana

constexpr std::uint8_t kNoNeed = 0xff;
// What else a rule asks: the caster upgrade (known-spells bit 20) or the ranged upgrade
// clear or set; the upgraded halls 88-91; the multiplayer flag.
enum class Extra : std::uint8_t {
    None,
    // CasterClear and CasterSet read the same bit in opposite ways, as do the two ranged values.
    // Two types can therefore take turns in one slot.
    CasterClear,
    CasterSet,
    RangedClear,
    RangedSet,
    // Satisfied by a finished building of 88 to 91, either pair.
    UpgradedHall,
    Multiplayer,
};
// A type pair (the even type, or a lone type) with its allowed-units bit, whether a hall is
// needed, the pairs the viewer must own finished, and what else.
struct TypeRule {
    std::uint8_t type;
    // A bit number in the viewer's allowed-units mask, not a mask.
    std::uint8_t bit;
    bool hall;
    // Every entry other than kNoNeed has to be owned, not just one of them. Type 4 needs a
    // finished building of the pair 82 and one of the pair 76.
    std::array<std::uint8_t, 2> needs;
    Extra extra;
};

// Which unit types may be trained.
constexpr TypeRule kTrainRules[] = {
    {0, 0, false, {kNoNeed, kNoNeed}, Extra::None},
    {2, 1, false, {kNoNeed, kNoNeed}, Extra::None},
    {4, 2, false, {82, 76}, Extra::None},
    {6, 3, false, {82, 66}, Extra::CasterClear},
    {8, 4, false, {76, kNoNeed}, Extra::RangedClear},
    {10, 5, false, {kNoNeed, kNoNeed}, Extra::None},
    {12, 3, false, {82, 66}, Extra::CasterSet},
    {14, 14, false, {68, kNoNeed}, Extra::None},
    {18, 4, false, {76, kNoNeed}, Extra::RangedSet},
    {26, 6, false, {kNoNeed, kNoNeed}, Extra::None},
    {28, 8, false, {78, kNoNeed}, Extra::None},
    {30, 7, false, {kNoNeed, kNoNeed}, Extra::None},
    {32, 9, false, {78, kNoNeed}, Extra::None},
    {38, 10, false, {68, kNoNeed}, Extra::None},
    {40, 11, false, {76, 68}, Extra::None},
    {42, 12, false, {70, kNoNeed}, Extra::None},
};
// Which buildings may be built; the wall (103) is a type of its own.
constexpr TypeRule kBuildRules[] = {
    {58, 16, true, {kNoNeed, kNoNeed}, Extra::None},
    {60, 17, true, {kNoNeed, kNoNeed}, Extra::None},
    {62, 24, false, {90, kNoNeed}, Extra::None},
    {64, 25, true, {kNoNeed, kNoNeed}, Extra::None},
    {66, 19, false, {kNoNeed, kNoNeed}, Extra::UpgradedHall},
    {68, 23, false, {kNoNeed, kNoNeed}, Extra::UpgradedHall},
    {70, 15, false, {90, kNoNeed}, Extra::None},
    {72, 30, true, {76, kNoNeed}, Extra::None},
    {74, 26, false, {kNoNeed, kNoNeed}, Extra::None},
    {76, 18, true, {kNoNeed, kNoNeed}, Extra::None},
    {78, 21, true, {72, kNoNeed}, Extra::None},
    {80, 20, false, {90, kNoNeed}, Extra::None},
    {82, 29, true, {kNoNeed, kNoNeed}, Extra::None},
    {84, 22, true, {72, kNoNeed}, Extra::None},
    {103, 31, true, {kNoNeed, kNoNeed}, Extra::Multiplayer},
};
// An odd number with a rule of its own. Without the exception in rule_for it would be rounded down
// to 102 and find nothing.
constexpr std::uint8_t kWall = 103;

// The mana each spell 38-56 needs.
constexpr std::uint8_t kFirstSpell = 38;
constexpr std::uint8_t kLastSpell = 56;
// Indexed by the spell less 38, and 56 − 38 + 1 gives the 19 entries. Spell 43 is entry 5 and
// needs 100.
constexpr std::array<std::uint32_t, 19> kSpellMana = {
    70, 6, 0, 4, 80, 100, 50, 200, 200, 25, 70, 50, 50, 100, 100, 50, 100, 200, 25,
};
// Its entry in the table is 0 as well, and cast_outcome skips the check for it by number.
constexpr std::uint8_t kFreeSpell = 40;        // never checked for mana
// Needs no target, so pressing its button gives an order at once and does not change the pointer's
// mode.
constexpr std::uint8_t kUntargetedSpell = 48;  // cast at once

// The captions of the actions whose texts are missing; the build menu's depends on its arg.
constexpr std::array<std::string_view, 23> kFallbackCaptions = {
    "Move",
    "Attack",
    "Patrol",
    "Harvest",
    "Repair",
    "Attack ground",
    "Demolish",
    "Unload",
    "Cast",
    "Stop",
    "Stand ground",
    "Return goods",
    "Unload",
    "Cast",
    "",
    "",
    "",
    "",
    "Cancel",
    "Cancel",
    "Basic structures",
    "Cancel",
    "Cancel",
};

// The key binding names of the actions, by action number; the build menu's by its arg.
constexpr std::array<std::string_view, 23> kBindingNames = {
    "move",
    "attack",
    "patrol",
    "harvest",
    "repair",
    "attack-ground",
    "demolish",
    "unload",
    "",
    "stop",
    "stand-ground",
    "return-goods",
    "unload",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "build-basic",
    "",
    "",
};

// Notices of the card.
constexpr std::uint16_t kNoManaNotice = 435;
constexpr std::uint16_t kNoDepotNotice = 436;
// The code from the cost check is added to this number, so the four notices have to stay in the
// same order as those codes.
constexpr std::uint16_t kFirstLackNotice = 438;  // food, gold, lumber, oil

// Order codes the card sends at once.
constexpr std::uint8_t kStopOrder = 2;
constexpr std::uint8_t kStandOrder = 13;
constexpr std::uint8_t kReturnOrder = 24;
constexpr std::uint8_t kUnloadOrder = 29;

constexpr std::uint32_t kCheatNoMana = 1u << 3;
// Lies in the same mask as the known spells but stands for the upgrade that the caster rules ask
// about.
constexpr std::uint32_t kCasterUpgrade = 1u << 20;
constexpr std::uint8_t kUpgradeLines = 11;
constexpr std::uint8_t kRangedLine = 7;  // then its three follow-ups, lines 8 to 10
// Items from here on are spells and go out as a different command from ordinary research.
constexpr std::uint8_t kFirstSpellResearch = 32;

// ---- Reading the viewer and the units

bool bit(std::uint32_t mask, std::uint64_t n) { return n < 32 && ((mask >> n) & 1u) != 0; }

// A viewer beyond the player slots reads the neutral player, so the index stays within the array.
const world::Player& player(const World& world, std::uint8_t viewer) {
    return world.players[viewer < world::kPlayerSlots ? viewer : world::kNeutralSlot];
}

// An unknown line counts as level 0, so a condition that asks for level 0 holds for it.
std::uint8_t upgrade_level(const world::Player& p, std::uint64_t line) {
    return line < kUpgradeLines ? p.upgrade_levels[line] : 0;
}

// The viewer owns a finished building of type `even` or `even` + 1.
bool owns_pair(const std::bitset<256>& finished, std::uint8_t even) {
    return finished[even] || finished[even + 1u];
}

// Free for a new job: either nothing is in progress, or the production queue is in use and has
// room. A queue_room of 2 means that there is no queue and does not make a busy building ready.
bool ready(const CardUnit& u) { return u.job == 2 || u.queue_room == 1; }
bool finished_building(const CardUnit& u) { return u.building && u.complete; }

// Walks the units until the first harvester: `loaded` tells which load it looks for.
bool harvester_first(std::span<const CardUnit> units, bool loaded) {
    // A unit that is no harvester ends the walk with false, even if a fitting harvester comes
    // after it. An empty worker followed by a loaded one makes both searches succeed.
    for (const CardUnit& u : units) {
        if (!u.harvester) return false;
        if ((u.carrying != 0) == loaded) return true;
    }
    return false;
}

// Goes through the allowed bit, the hall, the needed buildings and the extra demand in turn, and
// the first that fails decides. An unfinished building does not satisfy a need.
bool rule_holds(const TypeRule& rule, const World& world, std::uint8_t viewer) {
    const world::Player& p = player(world, viewer);
    if (!bit(p.alow_units, rule.bit)) return false;
    if (rule.hall && !p.has_hall) return false;
    const std::bitset<256> finished = tech::finished_buildings(world, viewer);
    for (const std::uint8_t need : rule.needs)
        if (need != kNoNeed && !owns_pair(finished, need)) return false;
    const bool ranged = p.upgrade_levels[kRangedLine] != 0;
    switch (rule.extra) {
        case Extra::None:
            return true;
        case Extra::CasterClear:
            return (p.alow_known_spells & kCasterUpgrade) == 0;
        case Extra::CasterSet:
            return (p.alow_known_spells & kCasterUpgrade) != 0;
        case Extra::RangedClear:
            return !ranged;
        case Extra::RangedSet:
            return ranged;
        case Extra::UpgradedHall:
            return owns_pair(finished, 88) || owns_pair(finished, 90);
        case Extra::Multiplayer:
            return world.rules.multiplayer;
    }
    // Reached only by a value outside the enumeration, which then allows nothing.
    return false;
}

// Rounds an odd type down to its pair, so type 9 finds the row of type 8. Returns null for a type
// without a row, and may_train and may_build take that as a refusal.
const TypeRule* rule_for(std::span<const TypeRule> rules, std::uint8_t type) {
    for (const TypeRule& r : rules)
        if (r.type == (type == kWall ? type : type & ~1u)) return &r;
    return nullptr;
}

bool may_train(const World& world, std::uint8_t viewer, std::uint8_t type) {
    const TypeRule* rule = rule_for(kTrainRules, type);
    return rule && rule_holds(*rule, world, viewer);
}

// Does not look at the builder, only at the type and the viewer.
bool may_build(const World& world, std::uint8_t viewer, std::uint8_t type) {
    const TypeRule* rule = rule_for(kBuildRules, type);
    return rule && rule_holds(*rule, world, viewer);
}

// One branch of each choice is converted to a span by name, because arrays of different objects
// have no common type that would keep their length.
std::span<const CardButton> build_menu(bool advanced, bool human) {
    if (advanced) return human ? std::span<const CardButton>(kAdvancedHuman) : kAdvancedOrc;
    return human ? std::span<const CardButton>(kBasicHuman) : kBasicOrc;
}

// The first unit's race for the build menus: human for the human worker.
bool human_builder(const CardUnit& first) { return first.unit_type == udta::kTypeHumanWorker; }

// Calls button_shown for each Build entry, which is where its own question came from. This cannot
// go in circles, as those entries carry CanBuild and not MenuAvailable. Any other number than one
// unit hides the menu.
bool menu_available(const World& world, std::uint8_t viewer, std::span<const CardUnit> units,
                    std::uint8_t menu) {
    if (units.size() != 1) return false;
    for (const CardButton& b : build_menu(menu != 0, human_builder(units.front())))
        if (b.action == A::Build && button_shown(b, world, viewer, units)) return true;
    return false;
}

// The research bit of a leveled upgrade: two per line below 5, then 12 on.
bool leveled_upgrade(const world::Player& p, const CardUnit& first, std::uint64_t line,
                     std::uint8_t value) {
    const std::uint64_t b = line < 5 ? 2 * line + value : 12u + value;
    // The step has to be allowed, not yet in research, and the very next one. Comparing the level
    // for equality hides steps already done and steps too far ahead.
    return ready(first) && bit(p.alow_upgrades, b) && !bit(p.alow_upgrades_researching, b) &&
           upgrade_level(p, line) == value;
}

// The ranged upgrade (step 0) and its follow-ups (steps 1-3): each needs the one before.
bool ranged_step(const World& world, std::uint8_t viewer, const CardUnit& first,
                 std::uint8_t step) {
    const world::Player& p = player(world, viewer);
    if (step == 0) {
        const std::bitset<256> finished = tech::finished_buildings(world, viewer);
        if (!owns_pair(finished, 88) && !owns_pair(finished, 90)) return false;
    } else if (p.upgrade_levels[kRangedLine] == 0) {
        return false;
    }
    const std::uint32_t b = 16u + step;
    return ready(first) && bit(p.alow_upgrades, b) && !bit(p.alow_upgrades_researching, b) &&
           p.upgrade_levels[kRangedLine + step] == 0;
}

// The ranged upgrade's conditions in order: 0 the upgrade, 1-3 its follow-ups.
std::uint8_t ranged_index(Op op) {
    // Depends on the four ranged conditions standing next to each other in ConditionOp, in the
    // order of the steps. Another enumerator between them would shift the bits and lines that
    // ranged_step reads.
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(op) -
                                     static_cast<std::uint8_t>(Op::RangedUpgrade));
}

// The `spell` here is a bit number shared by three masks, not a spell number from 38 to 56. It
// must be allowed, not known and not in research already.
bool spell_research(const world::Player& p, const CardUnit& first, std::uint8_t spell) {
    return ready(first) && !bit(p.alow_known_spells, spell) &&
           !bit(p.alow_spells_researching, spell) && bit(p.alow_spells, spell);
}

// True for both types of a pair: 74 and 75 match 74.
bool first_is(const CardUnit& u, std::uint8_t even) { return (u.unit_type & ~1u) == even; }

// The conditions that read the first unit; false without units.
bool first_unit_condition(const ButtonCondition& c, const World& world, std::uint8_t viewer,
                          const CardUnit& first) {
    const world::Player& p = player(world, viewer);
    switch (c.op) {
        // From here to Researching the state of the first unit alone decides. The last two leave
        // out unfinished buildings, so no more than one of the three can hold.
        case Op::UnderConstruction:
            return first.building && !first.complete;
        case Op::Training:
            return finished_building(first) && first.job == 0;
        case Op::Researching:
            return finished_building(first) && first.job == 1;
        // Asks about the building and about the viewer. A building in training still offers the
        // button when its queue has room.
        case Op::CanTrain:
            return finished_building(first) && ready(first) && may_train(world, viewer, c.arg);
        // Works only for the lowest stage and needs allowed-units bit 27 and a finished building
        // of the pair 60.
        case Op::HallUpgradeOne:
            return first_is(first, 74) && finished_building(first) && ready(first) &&
                   bit(p.alow_units, 27) && owns_pair(tech::finished_buildings(world, viewer), 60);
        // Works only from the middle stage and needs bit 28 and all three pairs, 66, 76 and 82.
        case Op::HallUpgradeTwo: {
            if (!first_is(first, 88) || !finished_building(first) || !ready(first) ||
                !bit(p.alow_units, 28))
                return false;
            const std::bitset<256> finished = tech::finished_buildings(world, viewer);
            return owns_pair(finished, 66) && owns_pair(finished, 76) && owns_pair(finished, 82);
        }
        case Op::TowerUpgradeOne:
            return first_is(first, 64) && owns_pair(tech::finished_buildings(world, viewer), 76);
        case Op::TowerUpgradeTwo:
            return first_is(first, 64) && owns_pair(tech::finished_buildings(world, viewer), 82);
        case Op::LeveledUpgrade:
            return leveled_upgrade(p, first, c.param, c.arg);
        case Op::RangedUpgrade:
        case Op::RangedSecond:
        case Op::RangedThird:
        case Op::RangedFourth:
            return ranged_step(world, viewer, first, ranged_index(c.op));
        case Op::SpellResearch:
            return spell_research(p, first, c.arg);
        // The same test as for other spells, and the caster upgrade must be known as well.
        case Op::CasterSpellResearch:
            return spell_research(p, first, c.arg) && bit(p.alow_known_spells, 20);
        // Conditions that do not depend on the first unit are answered in button_shown and do not
        // get here.
        default:
            return false;
    }
}

// An order for the whole selection that carries no target unit. It sends the first unit's own tile
// as the place.
world::Command order(std::uint8_t viewer, std::uint8_t action, const CardUnit& first) {
    return world::Command{world::commands::OrderSelection{
        viewer, action, std::nullopt, {first.tile[0], first.tile[1]}}};
}

// A cost check's notice, or none when the viewer can pay.
std::optional<NoticeCode> lacking(const World& world, std::uint8_t viewer,
                                  const economy::Cost& cost, bool feed) {
    // `feed` is passed on to the cost check. Only training sets it.
    const std::uint8_t lack = economy::check_cost(world, viewer, cost, feed);
    if (lack == economy::kAffordable) return std::nullopt;
    // A code of 0 gives notice 438 and a code of 1 gives 439.
    return NoticeCode{static_cast<std::uint16_t>(kFirstLackNotice + lack)};
}

economy::Cost type_cost(const World& world, std::uint8_t type) {
    return economy::unit_cost(world.unit_type(type));
}
// Handles upgrades and spells alike, since both are priced as research jobs by their item number.
economy::Cost upgrade_cost(const World& world, std::uint8_t item) {
    return economy::job_cost(world, economy::kResearch, item);
}

CardOutcome cast_outcome(const CardButton& b, const World& world, std::uint8_t viewer,
                         const CardUnit& first) {
    const std::uint8_t spell = b.arg;
    // The range test keeps the table index below within its 19 entries. A spell outside 38 to 56
    // passes without a mana check.
    const bool checked = (world.cheat_flags & kCheatNoMana) == 0 && spell >= kFirstSpell &&
                         spell <= kLastSpell && spell != kFreeSpell;
    // Looks at the first unit's mana only. Having exactly the needed amount is enough.
    if (checked && first.mana < kSpellMana[spell - kFirstSpell]) return NoticeCode{kNoManaNotice};
    // The spell number doubles as the order code.
    if (spell == kUntargetedSpell) return order(viewer, spell, first);
    return CardMode{static_cast<std::uint8_t>(A::CastAt), spell};
}

// Build, Train, Research and Upgrade to: a cost check, then the mode or the command.
CardOutcome production_outcome(const CardButton& b, const World& world, std::uint8_t viewer,
                               const CardUnit& first) {
    namespace c = world::commands;
    switch (b.action) {
        case A::Build:
            // Only checks that the viewer could pay now. The world is const, so nothing is spent
            // here; the result is the placement mode that carries the building type.
            if (auto no = lacking(world, viewer, type_cost(world, b.arg), false)) return *no;
            return CardMode{kPlacementMode, b.arg};
        case A::Train:
            // Training is the one case that passes true for feeding.
            if (auto no = lacking(world, viewer, type_cost(world, b.arg), true)) return *no;
            return world::Command{c::Train{viewer, first.id, b.arg}};
        case A::Research:
            if (auto no = lacking(world, viewer, upgrade_cost(world, b.arg), false)) return *no;
            // Item 31 goes out as Research and item 32 as ResearchSpell.
            if (b.arg < kFirstSpellResearch)
                return world::Command{c::Research{viewer, first.id, b.arg}};
            return world::Command{c::ResearchSpell{viewer, first.id, b.arg}};
        // run_button sends only four actions here, so what is left is UpgradeTo. The price is that
        // of the type the building turns into.
        default:  // Upgrade to
            if (auto no = lacking(world, viewer, type_cost(world, b.arg), false)) return *no;
            return world::Command{c::UpgradeBuilding{viewer, first.id, b.arg}};
    }
}

bool is_control(std::uint32_t c) { return c < 32; }

// The text without its control characters, which are single bytes in UTF-8.
std::string without_controls(std::string_view text) {
    // In UTF-8 each byte of a longer character is 0x80 or above, so dropping bytes below 32 cannot
    // break a character apart.
    std::string out;
    for (const char ch : text)
        if (!is_control(static_cast<unsigned char>(ch))) out += ch;
    return out;
}

}  // namespace

// ---- Unit summaries and the card ---------------------------------------------------------

std::optional<CardUnit> card_unit(const World& world, std::uint32_t id) {
    // Lookup by id, so a unit that no longer exists gives no summary instead of a dangling
    // pointer.
    const Unit* u = world.find_unit(id);
    if (!u) return std::nullopt;
    CardUnit c;
    c.tile = {u->tile.x, u->tile.y};
    c.id = u->id;
    if (world.rules.extras.production_queue) {
        const auto waiting = queue::production_queue_of(world, u->id);
        const bool upgrading =
            u->appearance && u->appearance->kind == world::ProductionKind::UpgradeBuilding;
        // Nothing may queue behind a building upgrade. If jobs are waiting the last of them
        // decides; if none is, the running job does.
        const bool blocked = waiting.empty()
                                 ? upgrading
                                 : waiting.back().kind == world::ProductionKind::UpgradeBuilding;
        // 1 means room and 0 means full or blocked. These two values appear only while the
        // production queue rule is on.
        c.queue_room = waiting.size() < queue::kQueueLimit && !blocked ? 1 : 0;
        // Capped so that a long queue cannot wrap around in one byte.
        c.queued = static_cast<std::uint8_t>(std::min<std::size_t>(waiting.size(), 255));
    } else {
        // The value 2 says that there is no queue at all. ready() then depends on the job alone,
        // and fill_slots does not add the extra cancel button.
        c.queue_room = 2;
        c.queued = u->is_building ? 1 : 0;
    }
    c.unit_type = u->unit_type;
    c.owner = u->owner;
    c.passengers = static_cast<std::uint8_t>(std::ranges::count_if(
        u->passengers, [](const std::optional<std::uint32_t>& p) { return p.has_value(); }));
    c.mana = u->mana;
    // 2 for no job, 0 for training and 1 for everything else, so a building upgrade counts like
    // research.
    c.job = !u->appearance ? 2 : u->appearance->kind == world::ProductionKind::Train ? 0 : 1;
    c.building = u->is_building;
    c.complete = !u->construction;
    const std::uint32_t flags = world.unit_type(u->unit_type).flags;
    c.harvester = (flags & (udta::kFlagWorker | udta::kFlagTanker)) != 0;
    // At least 1 when the unit carries something, even if the load kind is 0. harvester_first
    // tells loaded from empty by comparing with 0.
    c.carrying =
        u->carrying ? std::max<std::uint8_t>(1, static_cast<std::uint8_t>(u->load_kind)) : 0;
    c.attacks_ground = (flags & udta::kFlagAttacksGround) != 0;
    // True if the unit is realigning now or will do so next. The Unload button then needs no
    // target.
    c.realigning = u->order.is(world::OrderKind::Realign) ||
                   (u->next_order && u->next_order->is(world::OrderKind::Realign));
    return c;
}

// Keeps the order of the ids and drops those without a unit. The first summary can therefore
// belong to a later id, and the rest of the code treats the first one as the leader.
std::vector<CardUnit> card_units(const World& world, std::span<const std::uint32_t> ids) {
    std::vector<CardUnit> units;
    units.reserve(ids.size());
    for (const std::uint32_t id : ids)
        if (auto u = card_unit(world, id)) units.push_back(*u);
    return units;
}

CardKind card_kind(CardMode mode, std::span<const CardUnit> units, const World& world,
                   std::uint8_t viewer) {
    using K = CardKind::Kind;
    // Only the first unit's owner is compared, so no card is shown when it belongs to somebody
    // else.
    if (units.empty() || units.front().owner != viewer) return {K::Empty, false, 0};
    const CardUnit& first = units.front();
    if (mode.kind == kNormalMode) {
        // Splits the selection into units that can take orders or jobs and buildings that are
        // unfinished or busy.
        const auto class_a = [](const CardUnit& u) {
            return !u.building || (u.complete && ready(u));
        };
        const bool first_a = class_a(first);
        // One type with every unit free gives that type's own card. Two workers get the worker's
        // card, while a worker with a footman falls through to the mixed one.
        if (first_a && std::ranges::all_of(units, [&](const CardUnit& u) {
                return class_a(u) && u.unit_type == first.unit_type;
            }))
            return {K::Unit, false, first.unit_type};
        // If all of them are busy buildings, their types do not matter, since the card offers only
        // a cancel button.
        if (!first_a && std::ranges::none_of(units, class_a)) return {K::BusyBuilding, false, 0};
        // Whatever is left is mixed, including a free building together with a busy one. The race
        // comes from the viewer, not from the units.
        return {K::Mixed, player(world, viewer).race == 0, 0};
    }
    // Has to come after the normal mode was dealt with, because the comparison takes every lower
    // mode number as targeting.
    if (mode.kind <= kLastTargetingMode) return {K::CancelTargeting, false, 0};
    if (mode.kind == kPlacementMode) return {K::CancelPlacement, false, 0};
    // Only the lowest bit of the argument chooses the menu. The race of the menu follows the first
    // unit's type, not the viewer.
    if (mode.kind == kBuildMenuMode)
        return {(mode.arg & 1) != 0 ? K::AdvancedMenu : K::BasicMenu, human_builder(first), 0};
    return {K::Empty, false, 0};  // the pointer's own kind 10 has no card
}

namespace {

// The spans point into constant tables that live as long as the program, so the result can be
// copied and kept freely.
CardLists one(std::span<const CardButton> list) { return {{list, {}}, 1}; }
CardLists two(std::span<const CardButton> a, std::span<const CardButton> b) { return {{a, b}, 2}; }

// The lists of a unit type's card; none for types without one.
// clang-format off
CardLists unit_lists(std::uint8_t type) {
    // Types with the same buttons share a list. A new type needs a case here, or its card stays
    // blank.
    switch (type) {
        case 0: case 4: case 22: case 36: case 42: case 46: return one(kH1);
        case 1: case 5: case 25: case 35: case 37: case 43: case 47: case 55: case 56:
            return one(kO1);
        case 6: return one(kH2);
        // Two lists when spells follow the fighting buttons. fill_slots reads the first list
        // before the second.
        case 12: case 44: case 50: case 52: return two(kH2, kPaladinSpells);
        case 7: return one(kO2);
        case 13: case 23: return two(kO2, kOgreMageSpells);
        case 49: return two(kO2, kType49Spells);
        case 8: case 18: case 20: return one(kH3);
        case 9: case 19: case 53: return one(kO3);
        case 30: case 32: case 34: return one(kH4);
        case 31: case 33: return one(kO4);
        case 38: return one(kH5);
        case 39: return one(kO5);
        case 2: return one(kHumanWorker);
        case 3: return one(kOrcWorker);
        case 10: case 24: return one(kHumanMage);
        case 11: case 21: case 51: return one(kOrcMage);
        case 14: return one(kHumanSapper);
        case 15: return one(kOrcSapper);
        case 16: return one(kType16);
        case 17: return one(kType17);
        case 26: return one(kHumanTanker);
        case 27: return one(kOrcTanker);
        case 28: return one(kHumanTransport);
        case 29: return one(kOrcTransport);
        case 40: return one(kType40);
        case 41: case 45: return one(kType41);
        case 60: return one(kType60);
        case 61: return one(kType61);
        case 62: return one(kType62);
        case 63: return one(kType63);
        case 64: case 96: case 98: return one(kHumanTower);
        case 65: case 97: case 99: return one(kOrcTower);
        case 68: return one(kType68);
        case 69: return one(kType69);
        case 70: return one(kType70);
        case 71: return one(kType71);
        case 72: return one(kType72);
        case 73: return one(kType73);
        case 74: case 88: case 90: return one(kHumanHall);
        case 75: case 89: case 91: return one(kOrcHall);
        case 76: return one(kType76);
        case 77: return one(kType77);
        case 78: return one(kType78);
        case 79: return one(kType79);
        case 80: return one(kType80);
        case 81: return one(kType81);
        case 82: return one(kType82);
        case 83: return one(kType83);
        // No lists at all, so no slot is filled from the tables.
        default: return {};
    }
}
// clang-format on

}  // namespace

// The mode kinds share small lists, and only a Unit card looks at the unit type. Kinds without a
// card leave the switch and return an empty set.
CardLists card_lists(CardKind kind) {
    using K = CardKind::Kind;
    switch (kind.kind) {
        case K::BasicMenu:
            return one(build_menu(false, kind.human));
        case K::AdvancedMenu:
            return one(build_menu(true, kind.human));
        case K::Unit:
            return unit_lists(kind.unit_type);
        case K::CancelTargeting:
        case K::CancelPlacement:
            return one(kCancel);
        case K::BusyBuilding:
            return one(kBusyBuilding);
        case K::Mixed:
            return one(kind.human ? std::span<const CardButton>(kMixedHuman) : kMixedOrc);
        case K::Empty:
            break;
    }
    return {};
}

// The order of entries in the tables matters here: once a slot is taken, later candidates for it
// are not even tested.
Slots fill_slots(CardKind kind, const World& world, std::uint8_t viewer,
                 std::span<const CardUnit> units) {
    Slots slots;
    for (const std::span<const CardButton> list : card_lists(kind))
        for (const CardButton& b : list)
            if (b.slot < slots.size() && !slots[b.slot] && button_shown(b, world, viewer, units))
                slots[b.slot] = b;
    // A building training with room in its queue keeps its Train buttons and can cancel.
    const bool queue_busy = kind.kind == CardKind::Kind::Unit && !units.empty() &&
                            finished_building(units.front()) && units.front().job != 2 &&
                            units.front().queue_room != 2;
    // Take a building that trains with room in its queue. It is ready, so it gets its Unit card
    // and keeps the Train buttons, its job is 0, and slot 8 receives the button that cancels
    // training. A button from the card's own list keeps the slot.
    if (queue_busy && !slots[8])
        for (const CardButton& b : kBusyBuilding)
            if (button_shown(b, world, viewer, units)) {
                slots[8] = b;
                break;
            }
    return slots;
}

bool button_shown(const CardButton& button, const World& world, std::uint8_t viewer,
                  std::span<const CardUnit> units) {
    const ButtonCondition& c = button.condition;
    const world::Player& p = player(world, viewer);
    // Answers the conditions about the rules, the viewer or the whole selection. The rest go to
    // first_unit_condition, which needs a first unit.
    switch (c.op) {
        case Op::Never:
            return false;
        case Op::Always:
            return true;
        case Op::OneSelected:
            return units.size() == 1;
        case Op::EnhancedRules:
            return world.rules.enhanced;
        case Op::UpgradeLevel:
            // An exact match, so of several entries for one line only that of the current level
            // appears.
            return upgrade_level(p, c.param) == c.arg;
        case Op::AnyAttacksGround:
            // One unit with the ability is enough, unlike the conditions that look at the first
            // unit.
            return std::ranges::any_of(units, &CardUnit::attacks_ground);
        case Op::HarvesterEmpty:
            return harvester_first(units, false);
        case Op::HarvesterLoaded:
            return harvester_first(units, true);
        case Op::OneWithPassengers:
            return units.size() == 1 && units.front().passengers != 0;
        case Op::SpellKnown:
            return units.size() == 1 && bit(p.alow_known_spells, c.arg);
        case Op::MenuAvailable:
            return menu_available(world, viewer, units, c.arg);
        case Op::CanBuild:
            // Independent of the selected units, so it can hold with an empty selection.
            return may_build(world, viewer, c.arg);
        default:
            // The test for an empty selection has to come first, as the first summary is read
            // right after it.
            return !units.empty() && first_unit_condition(c, world, viewer, units.front());
    }
}

// Does not test the button's condition again. The caller passes a button from a filled slot, and
// only costs, mana and the depot are checked here.
CardOutcome run_button(const CardButton& b, const World& world, std::uint8_t viewer,
                       std::span<const CardUnit> units) {
    // Nothing happens without units. All cases below may therefore use the first one.
    if (units.empty()) return std::monostate{};
    const CardUnit& first = units.front();
    namespace c = world::commands;
    switch (b.action) {
        case A::Move:
        case A::Attack:
        case A::Patrol:
        case A::Harvest:
        case A::Repair:
        case A::AttackGround:
        case A::Demolish:
        case A::UnloadAt:
        case A::CastAt:
            // The action's number is also the number of the pointer mode, so the targeting actions
            // have to stay within the modes that card_kind treats as targeting.
            return CardMode{static_cast<std::uint8_t>(b.action), b.arg};
        case A::Stop:
            return order(viewer, kStopOrder, first);
        case A::StandGround:
            return order(viewer, kStandOrder, first);
        case A::ReturnGoods:
            // Asked before the order goes out, so the player gets a notice instead of an order
            // that leads nowhere.
            if (!harvest::has_depot(world, first.id)) return NoticeCode{kNoDepotNotice};
            return order(viewer, kReturnOrder, first);
        case A::Unload:
            // A transport already realigning gets the unload order at once, with its own tile.
            // Otherwise the player chooses a place first, through the UnloadAt mode.
            if (first.realigning) return order(viewer, kUnloadOrder, first);
            return CardMode{static_cast<std::uint8_t>(A::UnloadAt), 0};
        case A::Cast:
            return cast_outcome(b, world, viewer, first);
        case A::Build:
        case A::Train:
        case A::Research:
        case A::UpgradeTo:
            return production_outcome(b, world, viewer, first);
        case A::CancelConstruction:
            return world::Command{c::CancelBuilding{viewer, first.id}};
        case A::CancelProduction:
            return world::Command{c::CancelProduction{viewer, first.id}};
        case A::BuildMenu:
            // Opens the menu as a pointer mode. The argument, 0 or 1, comes back to card_kind and
            // picks the basic or the advanced one.
            return CardMode{kBuildMenuMode, b.arg};
        case A::CloseBuildMenu:
        case A::CancelTargeting:
            return CardMode{kNormalMode, 0};
    }
    return std::monostate{};
}

// ---- Texts, costs and keys -----------------------------------------------------------------

ButtonText button_text(const string_table::StringTable& table, std::uint16_t number) {
    // Numbers count from 1, so 392 is entry 391. Number 0 is turned into the index just past the
    // last entry and not into a wrapped −1.
    const std::size_t entry = number == 0 ? table.size() : number - 1u;
    const std::optional<std::string_view> bytes = table.bytes(entry);
    if (!bytes || bytes->empty()) return {};
    // The entry's characters are its bytes (Latin-1); its text comes UTF-8 from the table.
    const auto first = static_cast<unsigned char>((*bytes)[0]);
    ButtonText t;
    // The first byte is the hot key. Small letters become capitals, so 'm' (109) gives 77, and a
    // control character gives −1, which slot_for_key links to Escape.
    t.key = is_control(first) ? -1 : first >= 'a' && first <= 'z' ? first - 'a' + 'A' : first;
    if (bytes->size() == 1) return t;
    const auto second = static_cast<unsigned char>((*bytes)[1]);
    // The text is cut in its UTF-8 form, where a first character from 0x80 on takes two bytes
    // although it is one byte in the entry.
    std::size_t skip = first < 0x80 ? 1 : 2;
    // A control character in second place is the cost kind and not part of the text. It is one
    // byte in UTF-8, so one more is skipped. For 'T', 1, "Train" the key is 84, the cost kind 1,
    // and the text starts at byte 2.
    if (is_control(second)) {
        t.cost_kind = second;
        ++skip;
    }
    // Reads the same entry that gave the bytes above, so the optional is dereferenced without
    // another test.
    t.text = without_controls(std::string_view(*table.get(entry)).substr(skip));
    return t;
}

// The text of the table wins. The built-in captions step in only when it is empty, and the
// advanced menu is named here because its action has a single place in the list.
std::string button_caption(const CardButton& button, const ButtonText& text) {
    if (!text.text.empty()) return text.text;
    if (button.action == A::BuildMenu && button.arg == 1) return "Advanced structures";
    return std::string(kFallbackCaptions[static_cast<std::size_t>(button.action)]);
}

// The amounts are filled in only if the cost kind in the text fits the action. If the two
// disagree, the kind is still returned and the amounts keep their defaults.
ButtonCost button_cost(const CardButton& b, const ButtonText& text, const World& world) {
    ButtonCost cost;
    cost.kind = text.cost_kind;
    const auto take = [&](const economy::Cost& c) {
        cost.gold = c.gold, cost.lumber = c.lumber, cost.oil = c.oil;
    };
    const bool makes = b.action == A::Build || b.action == A::Train || b.action == A::UpgradeTo;
    if (text.cost_kind == 1 && makes) take(type_cost(world, b.arg));
    if (text.cost_kind == 2 && b.action == A::Research) take(upgrade_cost(world, b.arg));
    // The range test protects the table index, as in cast_outcome.
    if (text.cost_kind == 3 && b.action == A::Cast && b.arg >= kFirstSpell && b.arg <= kLastSpell)
        cost.mana = kSpellMana[b.arg - kFirstSpell];
    return cost;
}

// Gathers the binding name and letter of each filled slot and lets the key map choose among them.
// Escape is settled before that, from the texts alone.
std::optional<std::uint8_t> slot_for_key(const keymap::KeyMap& key_map, sdl::InputKey key,
                                         const Slots& slots,
                                         const string_table::StringTable& table) {
    std::array<std::optional<keymap::PanelButton>, 9> panel;
    // Starts at 0 so that an empty slot is never taken for the −1 of a cancel button.
    std::array<std::int32_t, 9> hot_keys{};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) continue;
        const CardButton& b = *slots[i];
        hot_keys[i] = button_text(table, b.text).key;
        const std::string_view name = b.action == A::BuildMenu && b.arg == 1
                                          ? "build-advanced"
                                          : kBindingNames[static_cast<std::size_t>(b.action)];
        // Only ASCII characters serve as letters. Other keys, among them the −1 for Escape, become
        // 0.
        const char letter =
            hot_keys[i] > 0 && hot_keys[i] < 128 ? static_cast<char>(hot_keys[i]) : 0;
        panel[i] = keymap::PanelButton{name, letter};
    }
    // The first filled slot whose text begins with a control character answers to Escape. If there
    // is none, the key map is not asked.
    if (key.kind == sdl::KeyKind::Escape) {
        for (std::uint8_t i = 0; i < slots.size(); ++i)
            if (slots[i] && hot_keys[i] == -1) return i;
        return std::nullopt;
    }
    if (const auto slot = keymap::panel_key(key_map, key, panel))
        return static_cast<std::uint8_t>(*slot);
    return std::nullopt;
}

std::vector<std::uint32_t> idle_workers(const World& world, std::uint8_t viewer) {
    std::vector<std::uint32_t> ids;
    for (const Unit& u : world.units) {
        const bool worker = (world.unit_type(u.unit_type).flags & udta::kFlagWorker) != 0;
        // Leaves out units that are gone from the map or are only remains, even if they are still
        // in the list.
        const bool placed = !u.is_removed() && !u.remains_stage;
        // Idle means standing with no next order. A worker inside something or dying does not
        // count, whatever its order says.
        if (worker && u.owner == viewer && !u.dying && !u.inside && !u.is_building && placed &&
            u.order.is(world::OrderKind::Stand) && !u.next_order)
            ids.push_back(u.id);
    }
    // Sorted by id, so the result does not change when the world's unit list is reordered.
    std::ranges::sort(ids);
    return ids;
}

}  // namespace kh::panel
