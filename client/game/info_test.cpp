/*
 * Checks the info panel's model from its pure helpers up to whole frames. Name breaking, box
 * arrangement, hit testing and the type tables are run over tables of cases, with a made-up font
 * supplying the widths. Panel then holds a small world beside the screen state, so that successive
 * steps see the boxes, selection and content key left by the step before. The last group skips
 * that state and feeds hand-built unit and owner summaries straight to the content builder, or
 * move scripts to the speed table.
 */
#include "client/game/info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/game/game_state.h"
#include "formats/script.h"
#include "testkit/script_bytes.h"
#include "testkit/sim_world.h"

namespace kh::info {
namespace {

// A test font: 'i' 9 pixels, 'w' 10, 'W' 200, every other character 5.
int test_width(std::string_view text) {
    int width = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes add no width, so a two-byte character costs 5 pixels rather
        // than 10, and the three-byte replacement character also costs 5.
        if ((static_cast<unsigned char>(c) & 0xc0) == 0x80) continue;
        width += c == 'i' ? 9 : c == 'w' ? 10 : c == 'W' ? 200 : 5;
    }
    return width;
}

// The span only borrows the text, so the string behind it must outlive the call that reads it.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string repeat(std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// The font makes the limit exact: twenty 'a' and an 'i' are 100 + 9 = 109 pixels and stay on one
// line, while a 'w' makes 110 and forces a break. "Grand Admiral" would fit the upper line, yet
// the break is expected at the first space. A hyphenated line of 'a' holds 18 characters and the
// hyphen, 19 in all; with 'w' the width decides first, 10 * 10 + 5 = 105. The lower line is cut
// without a hyphen, as in "w b" and 16 'c', again 19 characters.
TEST(InfoNameLines, BreaksAtASpaceOrHyphenates) {
    const std::string a18 = repeat("a", 18), a19 = repeat("a", 19), a20 = repeat("a", 20);
    const struct {
        const char* name;
        std::string text;
        NameLines want;
    } cases[] = {
        {"a short name sits on the lower line", "Footman", {"", "Footman"}},
        {"109 pixels is one line", a20 + "i", {"", a20 + "i"}},
        {"110 pixels is not", a20 + "w", {a18 + "-", "aaw"}},
        {"two words on two lines",
         "Grand Admiral " + repeat("b", 30),
         {"Grand", "Admiral " + repeat("b", 11)}},
        {"a space at 19 breaks", a19 + " bbb" + repeat("c", 10), {a19, "bbb" + repeat("c", 10)}},
        {"a space at 20 does not", a20 + " bbbbb", {a18 + "-", "aa bbbbb"}},
        {"a too wide first word hyphenates",
         repeat("w", 11) + " b" + repeat("c", 20),
         {repeat("w", 10) + "-", "w b" + repeat("c", 16)}},
        {"one long word", repeat("x", 30), {repeat("x", 18) + "-", repeat("x", 12)}},
        {"nothing fits", "WWW", {"-", ""}},
        {"characters, not bytes",
         repeat("\xc3\xa4", 22),
         {repeat("\xc3\xa4", 18) + "-", repeat("\xc3\xa4", 4)}},
        {"a broken byte is one character",
         repeat("a", 21) + "\xff",
         {a18 + "-", "aaa\xef\xbf\xbd"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_lines(bytes(c.text), test_width), c.want) << c.name;
    }
}

// Both limits are reached here: 25 'a' stop at 19 characters although 95 pixels leave room, and 15
// 'w' stop at 10 because an eleventh would make 110 pixels. In "Wa" the first character is already
// too wide, so the result is empty; the narrow one behind it is not tried in its place.
TEST(InfoNameLines, FitLineKeepsAtMostNineteenFittingCharacters) {
    const struct {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"short", "Peon", "Peon"},
        {"cut at 19", repeat("a", 25), repeat("a", 19)},
        {"cut to fit", repeat("w", 15), repeat("w", 10)},
        {"one wide character", "Wa", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_line(bytes(c.text), test_width), c.want) << c.name;
    }
}

// Boxes after the last listed id stay empty. The index is not checked, so a caller may list at
// most nine.
Slots slots_of(std::initializer_list<std::optional<std::uint32_t>> ids) {
    Slots slots{};
    std::size_t i = 0;
    for (const auto& id : ids) slots[i++] = id;
    return slots;
}

// Keeping a box comes before filling one: with unit 3 in box 1 and the selection 3, 2, unit 3
// stays there although it is listed first and box 0 is free, and unit 2 takes box 0. A single unit
// is the exception and gives up its old box.
TEST(InfoSlots, UnitsKeepTheirBoxesAcrossSelectionChanges) {
    constexpr auto none = std::nullopt;
    const std::vector<std::uint32_t> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const struct {
        const char* name;
        Slots previous;
        std::vector<std::uint32_t> selection;
        Slots want;
    } cases[] = {
        {"a new group fills in order", {}, {7, 8, 9}, slots_of({7, 8, 9})},
        {"an added unit takes the next box",
         slots_of({7, 8, 9}),
         {7, 8, 9, 4},
         slots_of({7, 8, 9, 4})},
        {"a removed unit leaves its box empty",
         slots_of({7, 8, 9, 4}),
         {7, 9, 4},
         slots_of({7, none, 9, 4})},
        {"the next new unit takes the freed box",
         slots_of({7, none, 9, 4}),
         {7, 9, 4, 5},
         slots_of({7, 5, 9, 4})},
        {"a single unit goes to box 0", slots_of({1, 2, 3, 4, 6}), {6}, slots_of({6})},
        {"the tenth unit stays out", {}, ten, slots_of({1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"a kept unit does not take a second box", slots_of({none, 3}), {3, 2}, slots_of({2, 3})},
        {"nothing selected", slots_of({1, 2}), {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(arrange_slots(c.previous, c.selection), c.want) << c.name;
}

// Left and top edges belong to a box, right and bottom edges do not: x = 5 is inside and 59
// outside, y = 60 is inside and 58 outside. NAN has to end in no box, as converting it to an
// integer index would be undefined.
TEST(InfoSlots, BoxesUnderThePointerLeaveTheGapsOut) {
    const struct {
        float x, y;
        std::optional<std::uint8_t> want;
    } cases[] = {
        {5, 5, 0},
        {58.9f, 57.9f, 0},
        {59, 10, std::nullopt},
        {60, 10, std::nullopt},
        {61, 10, 1},
        {170, 10, 2},
        {171, 10, std::nullopt},
        {10, 58, std::nullopt},
        {10, 60, 3},
        {114, 112, 4},
        {120, 115, 8},
        {120, 168, std::nullopt},
        {4.9f, 5, std::nullopt},
        {-1, -1, std::nullopt},
        {NAN, 10, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(slot_at(c.x, c.y), c.want) << c.x << "," << c.y;
}

// An id that is absent leaves the list as it was, and an empty list is valid input.
TEST(InfoSlots, IdsWithoutDropsEveryCopyAndKeepsTheOrder) {
    const std::vector<std::uint32_t> ids{4, 9, 4, 2};
    EXPECT_EQ(ids_without(ids, 4), (std::vector<std::uint32_t>{9, 2}));
    EXPECT_EQ(ids_without(ids, 7), ids);
    EXPECT_TRUE(ids_without({}, 1).empty());
}

// The three tables end at different types, so their limits are probed one by one: kinds stop after
// 104, icons after 105 and names after 109. Type 109 follows the general rule, 109 + 2 = 111,
// while 14, 97 and 104 have entries of their own. Types 48, 54, 94 and 95 lie inside the name
// table but hold 0, which reads as no name.
TEST(InfoTables, TypesPastTheTablesHaveNothing) {
    EXPECT_EQ(name_text(0), 2);
    EXPECT_EQ(name_text(14), 244);
    EXPECT_EQ(name_text(97), 264);
    EXPECT_EQ(name_text(104), 105);
    EXPECT_EQ(name_text(109), 111);
    for (const std::uint32_t type : {48u, 54u, 94u, 95u, 110u, 255u})
        EXPECT_EQ(name_text(type), std::nullopt) << type;
    EXPECT_EQ(type_kind(10), (TypeKind{0, 2}));
    EXPECT_EQ(type_kind(92), (TypeKind{19, 1}));
    EXPECT_EQ(type_kind(100), (TypeKind{11, 1}));
    EXPECT_EQ(type_kind(105), (TypeKind{6, 0}));
    EXPECT_EQ(type_kind(255), (TypeKind{6, 0}));
    EXPECT_EQ(unit_icon(0), 2);
    EXPECT_EQ(unit_icon(45), 111);
    EXPECT_EQ(unit_icon(104), 93);
    EXPECT_EQ(unit_icon(106), std::nullopt);
}

// A small world with the selection the case makes, and the panel's state.
struct Panel {
    world::World world = testkit::sim_world();
    game::GameScreenState state;

    // The flag is set on the type, not on a unit, so it holds for whatever units of type 28 a test
    // adds later. It changes this Panel's own world and no other test's.
    Panel() { world.unit_types[kTransport].flags |= 0x400; }
    // Spreads the units over a grid, eight to a row and 3 apart, so no two share a position: the
    // tenth, n = 9, lands at (3, 3).
    std::uint32_t add(std::uint8_t type, std::uint8_t owner = 0) {
        const std::int32_t n = next_++;
        return testkit::add_unit(world, type, owner, 3 * (n % 8), 3 * (n / 8));
    }
    // Stands for a frame after the player changed the selection. The local seat is 0, so units
    // added with the default owner are the player's own. The panel may rewrite the list into box
    // order, so state.selection can differ from the argument afterwards.
    bool step(std::vector<std::uint32_t> selection) {
        state.selection = std::move(selection);
        return panel_step(world, state, 0);
    }
    // A frame without a new selection: the list stays as the previous step left it, which is what
    // the tests of the content key depend on.
    bool step() { return panel_step(world, state, 0); }

    static constexpr std::uint8_t kTransport = 28;

  private:
    std::int32_t next_ = 0;
};

TEST(InfoStep, BoxesFollowTheSelectionAndReorderIt) {
    Panel p;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(p.add(0));
    const auto [a, b, c, d, e] = std::array{ids[0], ids[1], ids[2], ids[3], ids[4]};
    p.step({a, b, c});
    p.step({a, b, c, d});
    EXPECT_EQ(p.state.selection_slots, slots_of({a, b, c, d}));
    p.step({a, c, d});
    EXPECT_EQ(p.state.selection_slots, slots_of({a, std::nullopt, c, d}));
    // The new unit is listed first but has to take box 1, freed by b, which moves it to second
    // place in the rewritten list.
    p.step({e, a, c, d});
    EXPECT_EQ(p.state.selection_slots, slots_of({a, e, c, d}));
    // The selection list is rewritten in box order.
    EXPECT_EQ(p.state.selection, (std::vector<std::uint32_t>{a, e, c, d}));
    EXPECT_EQ(p.state.shown_selection, p.state.selection);

    // Ten units: the one left out of the boxes comes first after the nine.
    p.state.selection_slots = {};
    // Nine units fill the cleared boxes in list order. When ids[0] then joins at the front of the
    // list, no box is left for it, so it ends up last.
    p.step(std::vector<std::uint32_t>(ids.begin() + 1, ids.end()));
    p.step(ids);
    EXPECT_EQ(p.state.selection.front(), ids[1]);
    EXPECT_EQ(p.state.selection.back(), ids[0]);
    EXPECT_EQ(p.state.selection.size(), 10u);
    // Several selected units have no single unit to describe, so there are no contents and the
    // background falls back to 0.
    EXPECT_FALSE(p.state.content);
    EXPECT_EQ(p.state.info_box, 0);

    // A single unit that was in box 4 goes to box 0.
    p.step({ids[4]});
    // Counting from 0, the unit stood in box 3, behind ids[1] to ids[3]; alone it moves to the
    // first box and the others empty.
    EXPECT_EQ(p.state.selection_slots, slots_of({ids[4]}));
    ASSERT_TRUE(p.state.content);
    EXPECT_EQ(p.state.info_box, 1);
}

// The whole Content is compared, so hit points, rows, production and progress must all be absent
// for a unit of seat 1. The background is 0 too, although type 0 has box class 1.
TEST(InfoStep, AnEnemyShowsItsNameAndLevelOnly) {
    Panel p;
    p.step({p.add(0, 1)});
    ASSERT_TRUE(p.state.content);
    Content want;
    want.name = 2;
    want.level = 1;
    EXPECT_EQ(*p.state.content, want);
    EXPECT_EQ(p.state.info_box, 0);
}

TEST(InfoStep, ALoadedTransportShowsItsPassengersInBoxesThreeToEight) {
    Panel p;
    const std::uint32_t ship = p.add(Panel::kTransport);
    const std::uint32_t rider = p.add(0), other = p.add(3);
    // Fetched after the last add, so the reference does not depend on whether adding a unit moves
    // the stored ones.
    world::Unit& t = testkit::unit_of(p.world, ship);
    t.passengers[0] = rider;
    t.passengers[5] = other;
    p.step({ship});
    // A passenger's box is its seat plus 3, so seats 0 and 5 show in boxes 3 and 8 and the empty
    // seats between them stay as gaps.
    EXPECT_EQ(p.state.selection_slots,
              slots_of({ship, std::nullopt, std::nullopt, rider, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, other}));
    ASSERT_TRUE(p.state.content);
    // With passengers aboard the boxes take the place of the ship's own hit points and rows.
    EXPECT_FALSE(p.state.content->hp);
    EXPECT_EQ(p.state.content->rows, (std::array<std::optional<Row>, 6>{}));
    // Unloading empties the box on the same frame.
    testkit::unit_of(p.world, ship).passengers[0].reset();
    // The selection is unchanged here, so the passenger boxes must be refreshed on each step and
    // not just after a new selection. The remaining passenger keeps box 8 and does not move up.
    p.step();
    EXPECT_EQ(p.state.selection_slots[3], std::nullopt);
    EXPECT_EQ(p.state.selection_slots[8], other);
}

TEST(InfoStep, ContentsAreRebuiltOnlyWhenTheSelectionOrTheKeyChanges) {
    Panel p;
    const std::uint32_t a = p.add(0), b = p.add(0);
    int rebuilt = 0;
    // Each true adds 1, so a sum of 1 means the first step built the contents and the two idle
    // ones did not.
    rebuilt += p.step({a});
    rebuilt += p.step();
    rebuilt += p.step();
    EXPECT_EQ(rebuilt, 1);
    testkit::unit_of(p.world, a).hit_points = 7;
    // Hit points are part of the key, so changing them is enough for a rebuild; the following step
    // finds the key unchanged and does nothing.
    EXPECT_TRUE(p.step());
    ASSERT_TRUE(p.state.content);
    EXPECT_EQ(p.state.content->hp, (std::pair<std::uint16_t, std::uint16_t>{7, 60}));
    EXPECT_FALSE(p.step());
    // Going from one unit to two drops the contents, which does not count as a rebuild. After that
    // a change to one of the units has no effect either.
    EXPECT_FALSE(p.step({a, b}));
    testkit::unit_of(p.world, b).hit_points = 1;
    EXPECT_FALSE(p.step());
    EXPECT_FALSE(p.state.content);
}

TEST(InfoStep, AVanishedUnitLeavesNoContents) {
    Panel p;
    const std::uint32_t a = p.add(0);
    p.step({a});
    // No unit has this id. The contents and key of the unit shown before must be cleared and not
    // linger.
    p.step({a + 100});
    EXPECT_FALSE(p.state.content);
    EXPECT_FALSE(p.state.content_key);
}

// Gives nested braces the element type they need to be read as a list of pieces.
std::vector<Span> spans(std::initializer_list<Span> list) { return list; }
Row text_row(std::uint16_t label, std::vector<Span> s) { return {label, {RowValue::Text{s}}}; }
// A heading holds the Empty alternative, so it compares unequal to a row with an empty text and
// also to a row that is absent.
Row heading(std::uint16_t label) { return {label, {RowValue::Empty{}}}; }

TEST(InfoContent, BuildingRowsByKindAndJob) {
    std::vector<udta::UnitType> types = testkit::sim_types();
    // Icon 108 is the one shown as 103, so the waiting list below also checks that replacement.
    const std::vector<ugrd::Upgrade> upgrades(3, ugrd::Upgrade{.icon = 108});
    UnitSummary hall{.hp = 1200, .type = 74, .own = true, .building = true};
    OwnerContext keep{.keep = true};
    const Content rates = build_content(hall, keep, types, upgrades, {});
    EXPECT_EQ(rates.rows[0], heading(427));
    // The finished keep adds 10 to the first rate alone; the other two stay at a plain 100.
    EXPECT_EQ(rates.rows[1], text_row(428, spans({{"100", false}, {"+10", true}})));
    EXPECT_EQ(rates.rows[2], text_row(429, spans({{"100", false}})));
    EXPECT_EQ(rates.rows[3], text_row(430, spans({{"100", false}})));
    EXPECT_EQ(rates.hp, (std::pair<std::uint16_t, std::uint16_t>{1200, 1200}));
    EXPECT_FALSE(rates.level);
    EXPECT_FALSE(rates.progress);

    UnitSummary farm{.type = 58, .own = true, .building = true};
    // Food used, 5, exceeds the supply of 4, so the used number is expected in the alternate
    // colour.
    const Content food = build_content(farm, {.food_supply = 4, .food_used = 5}, types, {}, {});
    EXPECT_EQ(food.rows[0], heading(419));
    EXPECT_EQ(food.rows[1], text_row(420, spans({{"4", false}})));
    EXPECT_EQ(food.rows[2], text_row(421, spans({{"5", true}})));
    farm.own = false;
    EXPECT_EQ(build_content(farm, {}, types, {}, {}).rows, (std::array<std::optional<Row>, 6>{}));

    // A hall training a unit: the heading, the unit's icon, the queue behind it.
    UnitSummary training = hall;
    // Job kind 0 trains a unit, and job_id 2 is then a unit type. While a job runs, mana carries
    // its progress, so 128 must come out as progress, and heading 422 replaces the first rate row.
    training.job_kind = 0;
    training.job_id = 2;
    training.mana = 128;
    training.queue = {QueueEntry{0, 0}, QueueEntry{2, 1}, QueueEntry{2, 9}, QueueEntry{}};
    const Content trains = build_content(training, keep, types, upgrades, {});
    EXPECT_EQ(trains.rows[1], heading(422));
    EXPECT_EQ(trains.production, unit_icons[2]);
    EXPECT_EQ(trains.progress, 128);
    // Entry kind 0 takes a unit type's icon and kind 2 an upgrade's. Upgrade 9 is past the list of
    // three and the last entry is empty, so both give no icon but keep their places.
    EXPECT_EQ(trains.waiting, (std::array<std::optional<std::uint16_t>, 4>{
                                  unit_icons[0], 103, std::nullopt, std::nullopt}));
    // A job past the tables shows its heading and no icon.
    training.job_id = 200;
    EXPECT_EQ(build_content(training, keep, types, upgrades, {}).production, std::nullopt);

    // The mine is not marked as own and still shows its amount, unlike the farm above; 70 hundreds
    // read as 7000.
    UnitSummary mine{.amount = 70, .type = 92, .building = true};
    EXPECT_EQ(build_content(mine, {}, types, {}, {}).rows[1],
              text_row(426, spans({{"7000", false}})));
}

TEST(InfoContent, UnitRowsLevelsAndBonuses) {
    std::vector<udta::UnitType> types = testkit::sim_types();
    udta::UnitType& footman = types[0];
    footman.basic_damage = 9;
    footman.piercing_damage = 3;
    footman.armour = 2;
    footman.range = 1;
    footman.sight = 1;
    footman.weapons_upgradable = footman.armour_upgradable = true;
    types[10].has_mana = true;
    OwnerContext owner;
    // The two upgrade levels add to the base level, 1 + 2 + 1 = 4, and appear in the rows as the
    // bonuses +2 and +4.
    owner.levels[1] = 2;
    owner.levels[2] = 1;
    // Three spell bits are set, but the type 10 unit below reaches level 1 + 2, so one of them
    // does not count for it.
    owner.spells = (1u << 4) | (1u << 9) | (1u << 5);
    // Deliberately shorter than the type table: type 0 finds its 10, while type 10 lies past the
    // end and must show 0.
    const std::vector<std::uint8_t> speeds{10, 5};
    const Content c = build_content({.hp = 60, .type = 0, .own = true}, owner, types, {}, speeds);
    EXPECT_EQ(c.level, 1u + 2 + 1);
    EXPECT_EQ(c.rows[0], text_row(412, spans({{"2", false}, {"+2", true}})));
    EXPECT_EQ(c.rows[1], text_row(413, spans({{"2-12", false}, {"+4", true}})));
    EXPECT_EQ(c.rows[2], text_row(414, spans({{"1", false}})));
    EXPECT_EQ(c.rows[3], text_row(415, spans({{"0", false}})));  // a sight of 1 shows 0
    EXPECT_EQ(c.rows[4], text_row(416, spans({{"10", false}})));
    EXPECT_FALSE(c.rows[5]);
    // A caster's level counts its spells; its mana is the sixth row.
    const Content mage =
        build_content({.type = 10, .mana = 77, .own = true}, owner, types, {}, speeds);
    EXPECT_EQ(mage.level, 1u + 2);
    EXPECT_EQ(mage.rows[5], (Row{417, {RowValue::Mana{77}}}));
    EXPECT_EQ(mage.rows[4], text_row(416, spans({{"0", false}})));  // past the speed table
    // A type past the table: zeros and a maximum of 1.
    const Content far = build_content({.hp = 5, .type = 200, .own = true}, {}, types, {}, {});
    // Type 200 is beyond the tables, so it has no name and gets the default kind, which shows no
    // rows; its own hit points are still shown.
    EXPECT_EQ(far.name, std::nullopt);
    EXPECT_EQ(far.hp, (std::pair<std::uint16_t, std::uint16_t>{5, 1}));
    EXPECT_EQ(far.rows, (std::array<std::optional<Row>, 6>{}));
    EXPECT_EQ(far.level, 1u);
}

// The bonus is what is missing to 9: a sight of 5 gets +4. From 9 upwards there is none, and the
// bonus piece disappears instead of reading "+0".
TEST(InfoContent, TheSightUpgradeLiftsSightToNineAndNoFurther) {
    std::vector<udta::UnitType> types = testkit::sim_types();
    OwnerContext owner;
    owner.levels[9] = 1;
    const struct {
        std::uint32_t sight;
        std::vector<Span> want;
    } cases[] = {
        {5, {{"5", false}, {"+4", true}}},
        {9, {{"9", false}}},
        {11, {{"11", false}}},  // 9 - 11 would wrap to +254
    };
    for (const auto& c : cases) {
        types[18].sight = c.sight;
        const Content content = build_content({.type = 18, .own = true}, owner, types, {}, {});
        EXPECT_EQ(content.rows[3], text_row(415, c.want)) << c.sight;
    }
}

// The maximum is basic plus piercing and may pass a byte, as 255 + 255 = 510 does. The expected
// minimums fit half, rounded up, of piercing plus whatever basic has above 30: 3 gives 2, 10 gives
// 5 and 225 + 255 gives 240. Where both ends are equal, one number is shown.
TEST(InfoContent, DamageTexts) {
    const struct {
        std::uint32_t basic, piercing, bonus;
        std::vector<Span> want;
    } cases[] = {
        {9, 3, 0, {{"2-12", false}}},        {0, 1, 0, {{"1", false}}},
        {0, 0, 0, {{"0", false}}},           {40, 0, 3, {{"5-40", false}, {"+3", true}}},
        {255, 255, 0, {{"240-510", false}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(damage_text(c.basic, c.piercing, c.bonus), c.want)
            << c.basic << "/" << c.piercing;
}

TEST(InfoContent, SpeedsFollowTheMoveScripts) {
    testkit::ScriptBytes s;
    s.set_animation(0, script::kMoveAnimation, s.add_ops({1, 9, 0, 0}));   // 11
    s.set_animation(1, script::kMoveAnimation, s.add_ops({1, 21, 0, 0}));  // 23
    s.set_animation(2, script::kMoveAnimation, s.add_ops({1, 42, 0, 0}));  // 44, halved: 22
    world::World world = testkit::sim_world();
    world.scripts =
        std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(s.bytes()));
    world.unit_types[2].movement_class = 2;
    world.unit_types[3].movement_class = 1;
    const std::vector<std::uint8_t> speeds = speed_table(world);
    ASSERT_EQ(speeds.size(), world.unit_types.size());
    EXPECT_EQ(speeds[0], 10);
    // Type 0's length of 11 times 10 is divided by the type's own length and rounded down, so 23
    // gives 4 and the halved 22 gives 5.
    EXPECT_EQ(speeds[1], 110 / 23);
    EXPECT_EQ(speeds[2], 110 / 22);
    EXPECT_EQ(speeds[3], 0);  // the shared script waits forever without a wait op: length 0
    // A type far faster than type 0 shows 255 instead of a wrapped byte.
    s.set_animation(0, script::kMoveAnimation, s.add_ops({1, 250, 0, 0}));  // 252
    // The earlier scripts stay in the builder, so type 1 still has length 23, while type 4 comes
    // to 2520 / 2 = 1260, far past what a byte holds.
    s.set_animation(4, script::kMoveAnimation, s.add_ops({0, 0}));          // 2
    world.scripts =
        std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(s.bytes()));
    const std::vector<std::uint8_t> fast = speed_table(world);
    EXPECT_EQ(fast[0], 10);
    EXPECT_EQ(fast[1], 2520 / 23);
    EXPECT_EQ(fast[4], 255);
    world.scripts.reset();
    // Without scripts there is no length to compare with, so even type 0 shows 0 rather than its
    // usual 10.
    EXPECT_EQ(speed_table(world)[0], 0);
}

}  // namespace
}  // namespace kh::info
