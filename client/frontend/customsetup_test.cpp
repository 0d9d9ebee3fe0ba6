/*
 * Exercises the custom game set-up from map files to a hosted room, with gtest. Maps built in
 * memory become scenario entries, which are sorted and filtered; a SetupState made from such
 * entries is then driven by scripted input frames or by direct calls, and finally checked as data,
 * as a start spec, as a drawn picture or through a lobby room. The input functions change the
 * state in place, so the steps inside one test depend on their order. Tests share no state with
 * one another: each builds its own entries, files or screen.
 */
#include "client/frontend/customsetup.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/frontend/test_files.h"
#include "client/mp/lobbyscreen.h"
#include "testkit/art_files.h"
#include "testkit/palette.h"
#include "testkit/png.h"
#include "testkit/pud_builder.h"

namespace kh::customsetup {
namespace {

using sdl::InputKey;
using sdl::KeyKind;

// A map with `persons` person slots and `computers` computer slots, the rest nobody's.
std::vector<std::uint8_t> map_bytes(std::uint16_t size, std::uint8_t persons,
                                    std::uint8_t computers, std::string_view description = "") {
    // Persons take the lowest slots, then computers, and slots past both counts belong to nobody.
    // The two counts should not add up to more than 8, since the loop writes eight slots and would
    // drop the rest.
    testkit::PudBuilder map;
    map.size(size).description(description);
    for (std::size_t slot = 0; slot < 8; ++slot) {
        // With 1 person and 3 computers, slot 0 gets code 5, slots 1 to 3 get 4, and slots 4 to 7
        // get 3. The person test must come first, because a person's slot also lies below the sum
        // of both counts.
        const std::uint8_t code = slot < persons ? 5 : slot < persons + computers ? 4 : 3;
        map.owner(slot, code);
    }
    return map.bytes();
}

// Makes a list entry without reading a map. The first player is a person and the others are
// computers, so 4 players give 1 and 3, while 0 players give 0 and 0. The custom flag keeps its
// default, which the filter tests below rely on being true; tests that need a built-in map clear
// it themselves.
ScenarioEntry entry(std::string stem, std::uint8_t players, std::uint16_t size = 64) {
    ScenarioEntry e;
    e.path = "Maps/" + stem + ".pud";
    e.file_name = stem + ".pud";
    // The stem is moved from last, because the path and the file name above are still built from
    // it.
    e.stem = std::move(stem);
    e.description = "A map";
    e.size = size;
    e.players = players;
    e.persons = players > 0 ? 1 : 0;
    e.computers = static_cast<std::uint8_t>(players - e.persons);
    return e;
}

// Reduces a list to its stems, so that one comparison covers both which maps survived and in what
// order.
std::vector<std::string> stems(const std::vector<ScenarioEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.stem);
    return out;
}

// Twelve paths go in and six entries come out. Dropped are the name ending in .bak, the bare "pud"
// without a dot, the path that was never added, and the three maps that cannot be parsed. Capital
// letters in the extension are accepted, and a file named just ".pud" is kept with an empty stem,
// which sorts first.
TEST(ScenarioList, ReadsTheMapFilesAndSortsThem) {
    auto files = std::make_shared<frontend::testing::MemoryFiles>();
    files->add("Maps/MAP.PUD", map_bytes(64, 1, 3, "Upper"));
    files->add("Received/map.Pud", map_bytes(32, 2, 0));
    files->add("Maps/map.pud.bak", map_bytes(32, 2, 0));
    files->add("Maps/.pud", map_bytes(96, 1, 1));
    files->add("Maps/alpha.pud", map_bytes(128, 1, 0));
    files->add("Received/Alpha.pud", map_bytes(128, 1, 0));
    files->add("Maps/broken.pud", {'F', 'O', 'R', 'M', 1, 2, 3});
    // Half of a valid map: it starts correctly and ends too early, unlike broken.pud, whose few
    // bytes never form a complete header.
    files->add("Maps/cut.pud", [] {
        auto b = map_bytes(32, 1, 1);
        b.resize(b.size() / 2);
        return b;
    }());
    files->add("Maps/empty.pud", map_bytes(32, 0, 0));  // nobody's slots only
    // Here the whole owner section is missing, whereas empty.pud has the section and marks all
    // slots as nobody's. The first is rejected and the second is listed with 0 players.
    auto no_owners = testkit::PudBuilder();
    no_owners.remove(pud::Tag("OWNR"));
    files->add("Maps/unowned.pud", no_owners.bytes());
    install::GameData data = frontend::testing::game_data(files);

    const std::vector<std::string> paths = {
        "Maps/map.pud.bak", "Maps/alpha.pud", "Maps/MAP.PUD",       "Maps/cut.pud",
        "Received/map.Pud", "Maps/.pud",      "Received/Alpha.pud", "Maps/broken.pud",
        "Maps/gone.pud",    "Maps/empty.pud", "Maps/unowned.pud",   "pud"};
    const std::vector<ScenarioEntry> list = list_scenarios(paths, data);
    EXPECT_EQ(stems(list), (std::vector<std::string>{"", "Alpha", "alpha", "empty", "MAP", "map"}))
        << "a stem compares without case, then exactly; equal names keep the listing's order";
    // The open count shows that the file was rejected for its content and not skipped by name. It
    // can be read here because the test still shares the file store with the game data.
    EXPECT_GE(files->opens("Maps/unowned.pud"), 1)
        << "a map without owners is read, and is no map: the reader needs its OWNR section";
    EXPECT_EQ(files->opens("Maps/map.pud.bak"), 0) << "only .pud names are read";

    // Index 4 is MAP because capitals sort before small letters once the caseless comparison ties;
    // for the same reason Alpha from Received precedes alpha from Maps, though it is listed later.
    const ScenarioEntry& upper = list[4];
    EXPECT_EQ(upper.path, "Maps/MAP.PUD");
    EXPECT_EQ(upper.file_name, "MAP.PUD");
    EXPECT_EQ(upper.description, "Upper");
    EXPECT_EQ(upper.size, 64);
    EXPECT_EQ(upper.players, 4);
    EXPECT_EQ(upper.persons, 1);
    EXPECT_EQ(upper.computers, 3);
    EXPECT_TRUE(upper.custom);
    EXPECT_EQ(list[3].players, 0) << "a map of nobody's slots has no players";
    EXPECT_TRUE(filter_scenarios(std::span(&list[3], 1), 3, 0, 1).empty());
    // Filter 3 means exactly 1 player, and 0 players must not slip through it or through the other
    // player filters, so the loop tries the whole table.
    for (std::uint8_t f = 0; f < kPlayerFilters.size(); ++f)
        EXPECT_TRUE(filter_scenarios(std::span(&list[3], 1), f, 0, 1).empty()) << int{f};

    // The first path is the .bak file, which is skipped, so the second path, alpha, leads the
    // unsorted list. Sorted, the empty stem would be in front.
    EXPECT_EQ(scenario_list(paths, data).front().stem, "alpha") << "unsorted: listing order";
}

// The file name is what follows the leading folder, and the stem is that name without its last
// extension, so "a.b.pud" gives "a.b". Either slash ends the leading folder, but a deeper folder
// stays: "Maps\Sub/x.pud" gives "Sub/x". A name without a folder is used whole, and empty bytes
// give no entry.
TEST(ScenarioList, FileNamesAndStems) {
    const auto bytes = map_bytes(32, 1, 1);
    struct Case {
        const char* path;
        const char* file_name;
        const char* stem;
    };
    const Case cases[] = {
        {"Maps/a.b.pud", "a.b.pud", "a.b"},
        {"Maps\\Sub/x.pud", "Sub/x.pud", "Sub/x"},
        {"plain.pud", "plain.pud", "plain"},
        {"Maps/.pud", ".pud", ""},
    };
    for (const Case& c : cases) {
        const auto e = scenario_from_pud(c.path, bytes);
        ASSERT_TRUE(e) << c.path;
        EXPECT_EQ(e->file_name, c.file_name) << c.path;
        EXPECT_EQ(e->stem, c.stem) << c.path;
    }
    EXPECT_FALSE(scenario_from_pud("Maps/x.pud", std::vector<std::uint8_t>{}));
}

// Filters are positions in the picker's lists, not player counts or sizes. Player filter 0 is 2 to
// 8 and 2 is 5 to 8, while from 3 on the count is the position less 2, so 3 is 1 player and 10 is
// 8. A map has to pass the player, size and kind filters together, and the result holds indexes
// into the list that was passed in.
TEST(ScenarioList, Filters) {
    std::vector<ScenarioEntry> list = {entry("one", 1, 32), entry("two", 2, 32),
                                       entry("five", 5, 64), entry("solo", 1, 64),
                                       entry("eight", 8, 128)};
    // Makes "eight" the one built-in map. That is why "5 to 8" with kind 1 yields just index 2,
    // and "exactly 8" finds it with kind 0.
    list[4].custom = false;
    struct Case {
        const char* name;
        std::uint8_t players, size, kind;
        std::vector<std::size_t> passed;
    };
    const Case cases[] = {
        {"2 to 8, any size, custom", 0, 0, 1, {1, 2}},
        {"1 player and 32 x 32", 3, 1, 1, {0}},
        {"5 to 8", 2, 0, 1, {2}},
        {"exactly 8, built-in", 10, 0, 0, {4}},
        {"nothing passes", 6, 4, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filter_scenarios(list, c.players, c.size, c.kind), c.passed) << c.name;
}

// ---- The set-up screen's input.

sdl::GameInput at(std::int32_t x, std::int32_t y) {
    sdl::GameInput in;
    in.pointer_known = true;
    in.x = x;
    in.y = y;
    // With this value the arrow keys step the focused box's value and leave the focus where it is.
    // With 0, as in the pad script below, the first Down moves the focus instead.
    in.pad_up = 2;
    return in;
}
sdl::GameInput click(std::int32_t x, std::int32_t y) {
    auto in = at(x, y);
    // Press and release fall in the same frame, which is enough to activate an element. Scripts
    // that need them apart set the two flags in separate frames.
    in.left_pressed = in.left_released = true;
    return in;
}
// The keys are handled in the order given, within one frame, so a single call can close a list,
// step a value and confirm. The pointer position is left unset.
sdl::GameInput keys(std::vector<InputKey> pressed, std::uint8_t focus_step = 2) {
    sdl::GameInput in;
    in.pressed = std::move(pressed);
    in.pad_up = focus_step;
    return in;
}
InputKey key(KeyKind kind) { return InputKey::of(kind); }

// Three maps for 2, 4 and 8 players with the first selected, so the state can start at once and
// its default filters let all three through.
SetupState ready_state() {
    return first_state({entry("alpha", 2), entry("beta", 4), entry("gamma", 8)}, 0);
}

// Race and opponents start out unset, which stands for the map's own choice and differs from a
// stored 0. The saved filters mean 2 to 8 players, any size, custom maps.
TEST(OptionsStep, TheFirstState) {
    const SetupState s = ready_state();
    EXPECT_EQ(s.focus, box_id(kRaceRow));
    EXPECT_TRUE(s.hover.is_none());
    EXPECT_FALSE(s.options.race);
    EXPECT_FALSE(s.options.opponents);
    EXPECT_TRUE(s.options.fog);
    EXPECT_EQ(s.saved_filters, (PickerFilters{0, 0, 1}));
    EXPECT_TRUE(s.changed);
    EXPECT_TRUE(can_start(s));
    EXPECT_EQ(start_spec(s)->path, "Maps/alpha.pud");
}

// Starting needs a selected map with at least one person's slot. Without it the Start button
// leaves both the focus order and the hit areas, so neither Tab nor the pointer reaches it; the S
// key still moves the focus there but does not start.
TEST(OptionsStep, NoSelectionNoStart) {
    SetupState s = first_state({entry("alpha", 2)}, std::nullopt);
    EXPECT_FALSE(can_start(s));
    const auto order = focus_order(s);
    EXPECT_EQ(std::ranges::count(order, element_id(Element::StartGame)), 0);
    const auto areas = hit_areas(s);
    EXPECT_TRUE(std::ranges::none_of(
        areas, [](const auto& a) { return a.id == element_id(Element::StartGame); }));
    EXPECT_EQ(options_step(s, click(500, 410)), StepResult::Stay) << "no area under Start";
    EXPECT_EQ(options_step(s, keys({InputKey::letter('S')})), StepResult::Stay);
    EXPECT_EQ(s.focus, element_id(Element::StartGame)) << "S moves the focus onto it";
    EXPECT_FALSE(start_spec(s));

    SetupState empty = first_state({}, std::nullopt);
    EXPECT_FALSE(can_start(empty));
    SetupState computers_only = first_state({entry("ai", 3)}, 0);
    // The helper gives each map with players one person, so that slot is taken away by hand to
    // leave a map for computers alone.
    computers_only.scenarios[0].persons = 0;
    EXPECT_FALSE(can_start(computers_only)) << "a map without a person's slot";
}

// A stored 0 is a value, unlike an unset option, and blocks the start even though the box shows it
// as Map Default. Choosing entry 0 from the list clears the option and makes starting possible
// again.
TEST(OptionsStep, OpponentsStoredAsZeroCannotStart) {
    SetupState s = ready_state();
    s.options.opponents = 0;
    EXPECT_FALSE(can_start(s));
    EXPECT_EQ(s.focus, box_id(kRaceRow));
    options_step(s, click(60, 330));  // the opponents box opens its list
    ASSERT_TRUE(s.drop_down);
    EXPECT_EQ(s.drop_down->highlighted, 0u) << "shown as Map Default";
    options_step(s, keys({key(KeyKind::Return)}));
    EXPECT_FALSE(s.options.opponents);
    EXPECT_TRUE(can_start(s));
    // Entry n stands for n opponents, and 7 is the highest shown. A stored 9 is therefore
    // displayed as 7, and Left goes to 6, not 8.
    s.options.opponents = 9;
    EXPECT_EQ(shown_entry(s, kOpponentsRow), 7u);
    s.focus = box_id(kOpponentsRow);
    options_step(s, keys({key(KeyKind::Left)}));
    EXPECT_EQ(s.options.opponents, 6) << "steps from the shown 7 Opponents";
}

// One scripted frame of a scenario table and what it should leave.
struct Frame {
    const char* name;
    sdl::GameInput input;
    StepResult result = StepResult::Stay;
};

// Runs each script on a fresh state, frame by frame. Every frame's result is compared as it
// happens, while the state is examined once, after the last frame.
TEST(OptionsStep, ScriptedFrames) {
    struct Script {
        const char* name;
        std::vector<Frame> frames;
        std::function<void(const SetupState&)> check;
    };
    const Script scripts[] = {
        {"Escape closes the drop-down, the second leaves",
         {{"open race", click(60, 280)},
          {"close", keys({key(KeyKind::Escape)})},
          {"leave", keys({key(KeyKind::Escape)}), StepResult::Leave}},
         [](const SetupState& s) { EXPECT_FALSE(s.drop_down); }},
        {"Left on Human gives Map Default",
         {{"Map Default to Human", keys({key(KeyKind::Right)})},
          {"Human to Map Default", keys({key(KeyKind::Left)})}},
         [](const SetupState& s) {
             // An unset race is shown as entry 2. Both the entry and the option are checked, since
             // stepping back onto Map Default has to clear the option and not store a number.
             EXPECT_EQ(shown_entry(s, kRaceRow), 2u);
             EXPECT_FALSE(s.options.race);
         }},
        {"Right on Random gives Map Default",
         {{"focus the tileset", click(230, 330)},
          {"close", keys({key(KeyKind::Escape), key(KeyKind::Up), key(KeyKind::Right)})}},
         [](const SetupState& s) {
             // The click both focuses the box and opens its list, so Escape has to close that list
             // before the arrows can act on the box. Up then steps back from Map Default to
             // Random, the other end of the values, and Right steps round to Map Default again.
             EXPECT_EQ(s.focus, box_id(kTilesetRow));
             EXPECT_TRUE(std::holds_alternative<setup::MapTerrain>(s.options.terrain));
         }},
        {"a press outside an open drop-down only closes it",
         {{"open race", click(60, 280)},
          {"press on the units box",
           [] {
               // Press and release are separate frames here to show that the press is used up by
               // closing the list. The release over the units box then has no matching press and
               // opens nothing.
               auto in = at(410, 280);
               in.left_pressed = true;
               return in;
           }()},
          {"release there",
           [] {
               auto in = at(410, 280);
               in.left_released = true;
               return in;
           }()}},
         [](const SetupState& s) {
             EXPECT_FALSE(s.drop_down) << "nothing opened under the pointer";
             EXPECT_EQ(s.focus, box_id(kRaceRow));
         }},
        {"a release over another element does nothing",
         {{"press on race",
           [] {
               auto in = at(60, 280);
               in.left_pressed = true;
               return in;
           }()},
          {"release on resources",
           [] {
               auto in = at(230, 280);
               in.left_released = true;
               return in;
           }()}},
         [](const SetupState& s) {
             EXPECT_FALSE(s.drop_down);
             // The release clears the remembered press even though nothing was activated, so a
             // later release cannot pair with it.
             EXPECT_TRUE(s.pressed.is_none());
             EXPECT_EQ(s.focus, box_id(kRaceRow)) << "the press moved the focus";
         }},
        {"choosing from a drop-down by the pointer",
         {{"open tileset", click(230, 330)},
          {"Winter, the third item below the box", click(230, 348 + 1 + 2 * 20 + 5)}},
         [](const SetupState& s) {
             // The box ends at 324 + 24 = 348, the list starts one line lower, and items are 20
             // high. The click at y 394 falls in the third item, which covers 389 to 408.
             EXPECT_EQ(s.options.terrain,
                       (setup::TerrainChoice{setup::FixedTerrain{setup::Era::Winter}}));
         }},
        {"Tab over the order, Shift+Tab back, then Start by Return",
         {{"to opponents", keys({key(KeyKind::Tab)})},
          {"back to race and round to Cancel",
           [] {
               // Shift holds for the whole frame, so both Tabs go backwards: opponents to race,
               // then round the start of the order to Cancel, its last element. One more step back
               // reaches Start.
               auto in = keys({key(KeyKind::Tab), key(KeyKind::Tab)});
               in.shift = true;
               return in;
           }()},
          {"back to Start",
           [] {
               auto in = keys({key(KeyKind::Tab)});
               in.shift = true;
               return in;
           }()},
          {"start", keys({key(KeyKind::Return)}), StepResult::Start}},
         [](const SetupState& s) { EXPECT_EQ(s.focus, element_id(Element::StartGame)); }},
        {"the pad's Down moves the focus once a frame, then steps the value",
         {{"", keys({key(KeyKind::Down), key(KeyKind::Down)}, 0)}},
         [](const SetupState& s) {
             // The first Down moves the focus from race to opponents. The second finds the frame's
             // one focus move spent and steps the value instead, from Map Default to 1.
             EXPECT_EQ(s.focus, box_id(kOpponentsRow));
             EXPECT_EQ(s.options.opponents, 1);
         }},
        {"C leaves through Cancel Game",
         {{"", keys({InputKey::letter('C')}), StepResult::Leave}},
         [](const SetupState& s) { EXPECT_EQ(s.focus, element_id(Element::CancelGame)); }},
    };
    for (const Script& script : scripts) {
        SetupState s = ready_state();
        for (const Frame& f : script.frames)
            EXPECT_EQ(options_step(s, f.input), f.result) << script.name << ": " << f.name;
        script.check(s);
    }
}

// While a drop-down is open its items are the sole hit areas, here six for six entries. The list
// is 6 x 20 plus 2 lines of border, 122 high, and so fits below the box.
TEST(OptionsStep, TheTilesetListOpensDownwards) {
    SetupState s = ready_state();
    act(s, box_id(kTilesetRow));
    ASSERT_TRUE(s.drop_down);
    EXPECT_EQ(s.drop_down->items.size(), 6u);
    const auto areas = hit_areas(s);
    ASSERT_EQ(areas.size(), 6u);
    EXPECT_EQ(areas[0].rect, (Rect{225, 349, 142, 20})) << "324 + 24 + 122 = 470 < 479";
}

// Fog and fixed starts are set to the opposite of what the spec must carry, proving that
// start_spec overrides those two, while race, opponents, worker and resource choices pass through
// unchanged.
TEST(OptionsStep, StartSpecCarriesFogOnAndFixedStartsOff) {
    SetupState s = ready_state();
    s.options.fog = false;
    s.options.fixed_starts = true;
    s.options.race = 1;
    s.options.opponents = 3;
    s.options.one_worker = true;
    s.options.resources = setup::Resources::High;
    const auto spec = start_spec(s);
    ASSERT_TRUE(spec);
    EXPECT_TRUE(spec->choices.fog);
    EXPECT_FALSE(spec->choices.fixed_starts);
    EXPECT_EQ(spec->choices.race, 1);
    EXPECT_EQ(spec->choices.opponents, 3);
    EXPECT_TRUE(spec->choices.one_worker);
    EXPECT_EQ(spec->choices.resources, setup::Resources::High);
}

// Which numbers count depends on the element: an option box or scroll bar compares its second
// field, a drop-down item or picker row its third, and Start neither. Fields that do not count may
// hold leftovers, such as the 99 here.
TEST(SetupId, EqualityByKind) {
    EXPECT_EQ(box_id(3), (SetupId{Element::OptionBox, 3, 99}));
    EXPECT_NE(box_id(3), box_id(4));
    EXPECT_EQ((SetupId{Element::DropItem, 1, 2}), (SetupId{Element::DropItem, 7, 2}));
    EXPECT_NE((SetupId{Element::PickerRow, 0, 2}), (SetupId{Element::PickerRow, 0, 3}));
    EXPECT_EQ((SetupId{Element::StartGame, 1, 5}), element_id(Element::StartGame));
    EXPECT_NE((SetupId{Element::ScrollBar, 0, 0}), (SetupId{Element::ScrollBar, 1, 0}));
}

// ---- The picker.

SetupState with_scenarios(std::size_t n) {
    std::vector<ScenarioEntry> list;
    for (std::size_t i = 0; i < n; ++i) list.push_back(entry(fmt::format("map{:02}", i), 4));
    return first_state(std::move(list), 0);
}

// Six rows are visible and the track is 120 high from y 172. The thumb's height is 720 / count,
// kept between 12 and 120: 7 maps give 102, and 100 maps give 7, raised to 12. The spare 18 lines
// are shared over the count - 6 scroll positions, so with 7 maps one step moves the thumb from 172
// to 190.
TEST(Picker, ThumbAndScrolling) {
    EXPECT_EQ(thumb(6, 0), (Thumb{172, 120}));
    EXPECT_EQ(thumb(0, 0), (Thumb{172, 120}));
    EXPECT_EQ(thumb(7, 0), (Thumb{172, 102}));
    EXPECT_EQ(thumb(7, 1), (Thumb{190, 102}));
    EXPECT_EQ(thumb(100, 0).height, 12);
    EXPECT_EQ(thumb(1000, 0).height, 12) << "720 / count counts as 0 past 720";

    SetupState s = with_scenarios(7);
    act(s, element_id(Element::SelectScenario));
    ASSERT_TRUE(s.picker);
    options_step(s, [] {
        auto in = at(0, 0);
        // Negative steps scroll down. Three steps are asked for, but 7 maps with 6 visible rows
        // leave room for one.
        in.wheel_steps = -3;
        return in;
    }());
    EXPECT_EQ(s.picker->first, 1u) << "kept at count - 6";
    const auto areas = hit_areas(s);
    const auto above = std::ranges::find_if(areas, [](const auto& a) {
        return a.id == SetupId{Element::ScrollBar, 0, 0};
    });
    EXPECT_EQ(above->rect, (Rect{498, 172, 16, 18}));
    options_step(s, click(505, 180));
    EXPECT_EQ(s.picker->first, 0u) << "the area above the thumb pages up";
}

// Page Down moves the selection by the 6 visible rows, from 2 to 8, and the list scrolls just far
// enough to show it last, in rows 3 to 8. End goes to 9, where a further Down has no effect.
TEST(Picker, KeysMoveTheSelectionAndScroll) {
    SetupState s = with_scenarios(10);
    act(s, element_id(Element::SelectScenario));
    s.picker->selected = 2;
    options_step(s, keys({key(KeyKind::PageDown)}));
    EXPECT_EQ(s.picker->selected, 8u);
    EXPECT_EQ(s.picker->first, 3u);
    options_step(s, keys({key(KeyKind::End), key(KeyKind::Down)}));
    EXPECT_EQ(s.picker->selected, 9u);
    options_step(s, keys({key(KeyKind::Home)}));
    EXPECT_EQ(s.picker->selected, 0u);
    EXPECT_EQ(s.picker->first, 0u);
    options_step(s, keys({key(KeyKind::Down), key(KeyKind::Return)}));
    EXPECT_FALSE(s.picker) << "Return on the focused OK";
    EXPECT_EQ(s.selected, 1u);
}

// The picker works on its own copy of the filters: OK saves them, Escape drops them. The filtered
// list holds indexes into the scenarios, so {0, 2} means duo and four.
TEST(Picker, OpeningFilteringAndClosing) {
    std::vector<ScenarioEntry> list = {entry("duo", 2, 32), entry("solo", 1, 32),
                                       entry("four", 4, 64)};
    SetupState s = first_state(list, 1);  // solo: outside the saved filters
    act(s, element_id(Element::SelectScenario));
    ASSERT_TRUE(s.picker);
    EXPECT_EQ(s.picker->filtered, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(s.picker->selected, 0u) << "the selection is not in the list";
    EXPECT_EQ(s.picker->focus, element_id(Element::PickerOk));
    EXPECT_EQ(focus_order(s).size(), 5u);

    act(s, box_id(kPlayersRow));
    ASSERT_TRUE(s.drop_down);
    EXPECT_EQ(s.drop_down->items.size(), 11u);
    // These positions leave solo after the player filter, and then nothing, because solo is 32 x
    // 32.
    choose(s, 3);  // 1 player
    act(s, box_id(kSizeRow));
    choose(s, 2);  // 64 x 64
    EXPECT_TRUE(s.picker->filtered.empty()) << "no single-player 64-square map";
    act(s, box_id(kTypeRow));
    EXPECT_EQ(s.drop_down->items, (std::vector<std::string>{"Custom scenario"}))
        << "built-in offered only when there is one";
    choose(s, 1);
    EXPECT_EQ(s.picker->filters.kind, 1) << "a kind past the list changes nothing";
    act(s, element_id(Element::PickerOk));
    EXPECT_FALSE(s.picker);
    EXPECT_EQ(s.selected, 1u) << "OK on an empty list keeps the selection";
    EXPECT_EQ(s.saved_filters, (PickerFilters{3, 2, 1}));

    act(s, element_id(Element::SelectScenario));
    act(s, box_id(kSizeRow));
    choose(s, 1);
    // Size filter 1 is 32 x 32, which together with the saved 1 player filter brings solo back.
    // Escape then discards that size change, so the saved filters still hold 2.
    EXPECT_EQ(s.picker->filtered, (std::vector<std::size_t>{1}));
    options_step(s, keys({key(KeyKind::Escape)}));
    EXPECT_FALSE(s.picker) << "Escape cancels";
    EXPECT_EQ(s.saved_filters, (PickerFilters{3, 2, 1}));
}

// ---- Drawing.

struct Skin {
    // The font and palette must stay declared before the skin, because members are initialised in
    // declaration order and the skin is built from both.
    font::Font font = testkit::game_like_font();
    std::array<std::uint8_t, 768> palette = testkit::distinct_palette();
    menuscreen::MenuSkin skin{font, palette};
};

// A 640 x 480 picture with four bytes per pixel, all zero, so anything found in it was put there
// by the drawing.
RgbaPicture blank() { return {std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480}; }

TEST(SetupDrawing, TheScreenAndTheOpenPicker) {
    const Skin skin;
    SetupState s = with_scenarios(7);
    s.options.race = 1;
    RgbaPicture screen = blank();
    draw_screen(s, screen, skin.skin);
    EXPECT_EQ(testkit::entry_at(screen, 44, 274), menuscreen::kFocusOutline) << "focused race box";
    EXPECT_EQ(testkit::entry_at(screen, 224, 274), menuscreen::kOutline);
    ASSERT_TRUE(testkit::save_picture("customsetup_screen", screen));

    act(s, element_id(Element::SelectScenario));
    // Scrolled by one with row 3 selected, the selection lies two rows below the first visible
    // one, so its highlight begins at 172 + 2 x 20 = 212.
    s.picker->first = 1;
    s.picker->selected = 3;
    RgbaPicture picker = blank();
    draw_screen(s, picker, skin.skin);
    EXPECT_EQ(testkit::entry_at(picker, 110, 64), menuscreen::kOutline);
    EXPECT_EQ(testkit::entry_at(picker, 111, 65), menuscreen::kInnerOutline);
    EXPECT_EQ(testkit::entry_at(picker, 128, 172 + 2 * 20 + 1), menuscreen::kHighlight)
        << "the selected row, second visible";
    // The thumb's area begins at 190, but its highlight is drawn two lines further in; y 190 still
    // shows the fill.
    EXPECT_EQ(testkit::entry_at(picker, 501, 192 + 1), menuscreen::kHighlight) << "thumb from 192";
    EXPECT_EQ(testkit::entry_at(picker, 501, 190), menuscreen::kFill);
    EXPECT_EQ(testkit::entry_at(picker, 434, 384), menuscreen::kFocusOutline) << "OK focused";
    ASSERT_TRUE(testkit::save_picture("customsetup_picker", picker));

    act(s, box_id(kPlayersRow));
    RgbaPicture list = blank();
    draw_screen(s, list, skin.skin);
    EXPECT_EQ(testkit::entry_at(list, 262, 140), menuscreen::kOutline) << "the list under its box";
}

// ---- The hosted lobby's first state.

class FakeRoom final : public lobbyscreen::MapRoom {
  public:
    // Both overrides log here as text, so one comparison checks the calls, their arguments and
    // their order. For the map's bytes just the size is logged.
    std::vector<std::string> calls;
    void choose_map(std::string name, std::uint64_t id, std::vector<std::string> text,
                    std::uint8_t places) override {
        calls.push_back(
            fmt::format("choose_map {} {:016x} {} {}", name, id, text.front(), int{places}));
    }
    void set_map(std::vector<std::uint8_t> bytes) override {
        calls.push_back(fmt::format("set_map {}", bytes.size()));
    }
};

// The room first gets the name, hash, description lines and number of places, and after that the
// bytes. The hash is taken from the same bytes that are sent. A map that cannot be read makes
// tell_map return false before it has called the room at all.
TEST(HostState, TheRoomIsToldTheMapThenItsBytes) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    const ScenarioEntry scenario = entry("duel", 2);
    FakeRoom room;
    const lobbyscreen::MapReader reader =
        [&](std::string_view path) -> std::optional<game::MapFile> {
        if (path != scenario.path) return std::nullopt;
        return game::MapFile{bytes, true};
    };
    EXPECT_TRUE(lobbyscreen::tell_map(room, scenario, reader));
    EXPECT_EQ(room.calls,
              (std::vector<std::string>{fmt::format("choose_map duel.pud {:016x} Custom scenario 2",
                                                    game::map_hash(bytes)),
                                        "set_map 5"}));

    FakeRoom unread;
    EXPECT_FALSE(lobbyscreen::tell_map(unread, entry("gone", 2), reader));
    EXPECT_TRUE(unread.calls.empty()) << "a failed read leaves the room without a map";
}

// Solo is passed over for having 1 player and builtin for not being custom, which makes duo, index
// 2, the fallback. The first two entries alone offer no candidate, so nothing is selected.
TEST(HostState, TheFirstScenario) {
    std::vector<ScenarioEntry> list = {entry("solo", 1), entry("builtin", 4), entry("duo", 2),
                                       entry("many", 8)};
    list[1].custom = false;
    EXPECT_EQ(lobbyscreen::host_selection(list, "Maps/many.pud"), 3u) << "the remembered one";
    EXPECT_EQ(lobbyscreen::host_selection(list, "Maps/other.pud"), 2u)
        << "else the first custom map for 2 to 8";
    EXPECT_EQ(lobbyscreen::host_selection(std::span(list).first(2), ""), std::nullopt);
}

// Uses a real listening socket instead of the fake. Port 0 lets the system pick a free port, so a
// port already in use does not make the test fail.
TEST(HostState, ARealRoomHoldsTheChosenMap) {
    auto listener = net::Socket::listen(net::SocketAddress::loopback_v4(0));
    ASSERT_TRUE(listener);
    auto room = net::Room::create(std::move(*listener), {}, {}, {});
    ASSERT_TRUE(room);
    // One person and one computer match the two players of the entry below, so the expected 2
    // places agree with both the map and its entry.
    const auto bytes = map_bytes(32, 1, 1, "Duel");
    const lobbyscreen::MapReader reader = [&](std::string_view) -> std::optional<game::MapFile> {
        return game::MapFile{bytes, true};
    };
    // With no remembered path the selection falls back to the first custom map for 2 to 8, here
    // the only entry. The room is moved into the screen, so the checks after this go through
    // screen.room.
    const lobbyscreen::LobbyScreen screen =
        lobbyscreen::host_state(std::move(*room), {entry("duel", 2)}, "", net::RoomTexts{}, reader);
    EXPECT_EQ(screen.setup.selected, 0u);
    ASSERT_TRUE(screen.lobby);
    EXPECT_EQ(screen.lobby->map_name, "duel.pud");
    EXPECT_EQ(screen.lobby->map_id, game::map_hash(bytes));
    EXPECT_EQ(screen.lobby->map_places, 2);
    ASSERT_TRUE(screen.room);
    ASSERT_TRUE(screen.room->map_bytes());
    EXPECT_EQ(*screen.room->map_bytes(), bytes);
    EXPECT_TRUE(screen.setup.options.fog);
    EXPECT_FALSE(screen.setup.drop_down);
}

}  // namespace
}  // namespace kh::customsetup
