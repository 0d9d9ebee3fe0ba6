/*
 * Runs the custom game set-up: it reads map files into a sorted scenario list, keeps the chosen
 * options, and draws the screen with its picker and drop-down lists. Each frame options_step turns
 * pointer and keys into an element, act carries it out on the shared SetupState, and draw_screen
 * paints that state. An open drop-down lies over the picker, which lies over the screen, and only
 * the top layer takes input. Scenarios are referred to by index, so their list must keep its order
 * once a state holds it. The last part prepares a hosted lobby from the same state and tells the
 * room its map.
 */
#include "client/frontend/customsetup.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "client/core/text_layout.h"
#include "client/mp/lobby_texts.h"  // upward: a hosted set-up opens the lobby screen
#include "client/mp/lobbyscreen.h"  // upward: a hosted set-up opens the lobby screen
#include "formats/install.h"
#include "formats/pud.h"

namespace kh::customsetup {

// The list opens below its box when it ends above y 479, and otherwise above the box, but not
// higher than the top edge. A box that ends at 298 can have a list of up to 180 pixels below it.
// The 2 extra pixels are the frame, and the 64-bit sum keeps a long list from overflowing.
std::int32_t choice_list_top(Rect box, std::size_t items) {
    const std::int64_t height = std::int64_t{kItemHeight} * static_cast<std::int64_t>(items) + 2;
    if (box.bottom() + height < 479) return static_cast<std::int32_t>(box.bottom());
    return static_cast<std::int32_t>(std::max<std::int64_t>(box.y - height, 0));
}

// Draws the fill, then the frame, then each item. The highlighted item, moved by keys, and the
// hovered one look alike, so two items can be lit at once.
void draw_choice_list(RgbaPicture& target, const menuscreen::MenuSkin& skin, Rect box,
                      std::span<const std::string> items, std::size_t highlighted,
                      std::optional<std::size_t> hovered) {
    using menuscreen::colour;
    const std::int32_t top = choice_list_top(box, items.size());
    // Must match the height used in choice_list_top, or a list opened upwards would not meet its
    // box.
    const auto height = static_cast<std::uint32_t>(kItemHeight * items.size() + 2);
    hud::fill_rect(target, {box.x, top, box.w, height}, colour(skin, menuscreen::kFill));
    hud::frame_rect(target, {box.x, top, box.w, height}, colour(skin, menuscreen::kOutline));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The 1 skips the frame line. drop_down_areas places its hit areas by the same formula, so
        // a change here has to be made there too.
        const std::int32_t item_top = top + 1 + kItemHeight * static_cast<std::int32_t>(i);
        const bool lit = i == highlighted || hovered == i;
        if (lit)
            hud::fill_rect(target, {box.x + 1, item_top, box.w > 2 ? box.w - 2 : 0, kItemHeight},
                           colour(skin, menuscreen::kHighlight));
        // The 14 pixels are a margin of 7 on each side; a longer text is fitted to what is left.
        const std::string glyphs =
            menuscreen::fitted_glyphs(skin.font, items[i], static_cast<std::int32_t>(box.w) - 14);
        menuscreen::draw_glyphs(target, skin, box.x + 7,
                                item_top + (kItemHeight - skin.font.height) / 2, glyphs,
                                lit ? menuscreen::Ramp::Lit : menuscreen::Ramp::Normal);
    }
}

// Gives the end of a text that fits the width by dropping characters from the front. With four
// characters 5 wide and room for 12, the width goes 20, 15, 10 and the last two remain. The result
// is empty when not even the last character fits.
std::string text_tail(const font::Font& font, std::string_view text, std::int64_t max_width) {
    // Each character's start and its glyph's width, measured once; a broken byte is one "?".
    std::vector<std::size_t> starts;
    std::vector<std::int64_t> widths;
    std::int64_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto point = utf8::decode_at(text, at);
        const std::size_t length = point ? point->length : 1;
        starts.push_back(at);
        // A character above 0xFF is measured as "?", the same as a broken byte. Only the measuring
        // replaces it; the returned text keeps its original bytes.
        const char glyph = point && point->value <= 0xFF ? static_cast<char>(point->value) : '?';
        widths.push_back(hud::caption_width(font, std::string_view(&glyph, 1)));
        width += widths.back();
        at += length;
    }
    std::size_t first = 0;
    while (first < starts.size() && width > max_width) width -= widths[first++];
    // Cutting at a recorded start keeps a character of several bytes whole.
    return first == starts.size() ? std::string{} : std::string(text.substr(starts[first]));
}

// ---- The scenario list.

bool is_map_path(std::string_view path) {
    // The ending is compared in lower case, so "ARENA.PUD" passes as well.
    return path.size() > 3 && ascii::to_lower(path).ends_with(".pud");
}

namespace {

// Owner codes in a map's slot table. Slots with other codes are not counted as players.
constexpr std::uint8_t kComputer = 4;
constexpr std::uint8_t kPerson = 5;
// Only the first eight slots can add to the player counts.
constexpr std::size_t kCountedOwners = 8;

std::string_view file_name_of(std::string_view path) {
    const std::size_t slash = path.find_first_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot, so "a.b.pud" becomes "a.b"; a name without a dot stays whole.
std::string_view stem_of(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    return dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
}

}  // namespace

// Parses the whole map and takes what the list, the filters and the details need. Bytes that don't
// parse give no entry. The custom mark is not set here and keeps its default.
std::optional<ScenarioEntry> scenario_from_pud(std::string_view path,
                                               std::span<const std::uint8_t> bytes) {
    auto map = pud::Pud::parse(bytes);
    if (!map) return std::nullopt;
    ScenarioEntry entry;
    entry.path = std::string(path);
    entry.file_name = std::string(file_name_of(path));
    entry.stem = std::string(stem_of(entry.file_name));
    entry.description = map->description();
    // One number stands for both sides: the size filter compares this height, and the picker
    // prints it twice, as in "64 x 64".
    entry.size = map->height;
    entry.era = map->era;
    // A map may hold fewer than eight owners, and taking more from a span than it has is
    // undefined, hence the smaller of the two.
    const auto owners = map->owners().first(std::min(map->owners().size(), kCountedOwners));
    for (const std::uint8_t owner : owners) {
        if (owner == kPerson) ++entry.persons;
        if (owner == kComputer) ++entry.computers;
    }
    // At most eight slots are counted, so the sum fits the byte.
    entry.players = static_cast<std::uint8_t>(entry.persons + entry.computers);
    return entry;
}

std::optional<ScenarioEntry> read_scenario(install::GameData& data, std::string_view path) {
    auto bytes = data.read(path);
    if (!bytes) return std::nullopt;
    return scenario_from_pud(path, *bytes);
}

// Keeps the order of the paths. Files that are not maps, can't be read or don't parse are left out
// silently, so the result can be shorter than the input.
std::vector<ScenarioEntry> scenario_list(std::span<const std::string> paths,
                                         install::GameData& data) {
    std::vector<ScenarioEntry> list;
    for (const std::string& path : paths) {
        if (!is_map_path(path)) continue;
        if (auto entry = read_scenario(data, path)) list.push_back(std::move(*entry));
    }
    return list;
}

void sort_scenarios(std::vector<ScenarioEntry>& scenarios) {
    // Stable, so equal names keep the listing's order.
    std::ranges::stable_sort(scenarios, [](const ScenarioEntry& a, const ScenarioEntry& b) {
        // Names are ordered without regard to case first. Only when they are equal that way does
        // the exact spelling decide, which puts "Alpha" before "alpha".
        const std::string la = ascii::to_lower(a.stem);
        const std::string lb = ascii::to_lower(b.stem);
        if (la != lb) return la < lb;
        return a.stem < b.stem;
    });
}

// Sorting comes before anyone takes an index: selections and filtered lists hold positions in this
// order.
std::vector<ScenarioEntry> list_scenarios(std::span<const std::string> paths,
                                          install::GameData& data) {
    std::vector<ScenarioEntry> list = scenario_list(paths, data);
    sort_scenarios(list);
    return list;
}

// Returns positions in the given list, not copies, in rising order. They go stale as soon as that
// list is reordered or replaced.
std::vector<std::size_t> filter_scenarios(std::span<const ScenarioEntry> scenarios,
                                          std::uint8_t player_filter, std::uint8_t size_filter,
                                          std::uint8_t kind) {
    // A filter number past the table is read as its last allowed index, 10 here and 4 for the
    // size, so a bad saved value can't read outside.
    const PlayerFilter& players = kPlayerFilters[std::min<std::size_t>(player_filter, 10)];
    const SizeFilter& size = kSizeFilters[std::min<std::size_t>(size_filter, 4)];
    std::vector<std::size_t> passed;
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        const ScenarioEntry& s = scenarios[i];
        // Kind 1 asks for custom scenarios and any other value for the built-in ones; there is no
        // choice that shows both.
        if (s.custom != (kind == 1)) continue;
        if (s.players < players.min || s.players > players.max) continue;
        // A table size of 0 lets every map size through.
        if (size.size != 0 && s.size != size.size) continue;
        passed.push_back(i);
    }
    return passed;
}

// ---- The set-up state.

bool operator==(const SetupId& a, const SetupId& b) {
    // Only the part of an id that matters for its kind is compared: the row for boxes and scroll
    // bar halves, the value for list items and picker rows, and nothing more for single buttons. A
    // stray value in an unused field thus can't break hover or focus tests.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Element::OptionBox:
        case Element::ScrollBar:
            return a.row == b.row;
        case Element::DropItem:
        case Element::PickerRow:
            return a.value == b.value;
        default:
            return true;
    }
}

SetupState first_state(std::vector<ScenarioEntry> scenarios, std::optional<std::size_t> selected) {
    SetupState state;
    state.scenarios = std::move(scenarios);
    // The bound is checked on the state's list because the parameter has just been moved from. An
    // index past the end leaves nothing selected.
    if (selected && *selected < state.scenarios.size()) state.selected = selected;
    return state;
}

// A game can start with a valid selection that has at least one person slot, unless the opponents
// are set to exactly 0. An unset number of opponents is not equal to 0 and passes.
bool can_start(const SetupState& state) {
    if (!state.selected || *state.selected >= state.scenarios.size()) return false;
    if (state.scenarios[*state.selected].persons == 0) return false;
    return state.options.opponents != std::optional<std::uint8_t>{0};
}

namespace {

using menuscreen::HitArea;

// The positions of the option boxes, then the picker's filter boxes, by row.
constexpr std::array<Rect, 8> kBoxes = {{
    {44, 274, 124, 24},
    {44, 324, 124, 24},
    {224, 274, 144, 24},
    {224, 324, 144, 24},
    {404, 274, 180, 24},
    {126, 116, 124, 24},
    {262, 116, 140, 24},
    {414, 116, 104, 24},
}};
// Each label sits 4 pixels left of and 18 above its box, so moving an option box means moving its
// entry here as well.
constexpr std::array<std::array<std::int32_t, 2>, 5> kLabelAt = {
    {{40, 256}, {40, 306}, {220, 256}, {220, 306}, {400, 256}}};
constexpr std::array<std::string_view, 3> kFilterLabels = {"Type:", "Players:", "Map size:"};

// The hot key here only goes to the drawing; the key itself is recognised in letter_button, and
// the two have to agree.
struct Button {
    Element kind;
    std::string_view caption;
    Rect rect;
    char hot_key;
};
constexpr std::array<Button, 3> kButtons = {{
    {Element::SelectScenario, "Select Scenario", {400, 368, 224, 28}, 'E'},
    {Element::StartGame, "Start Game", {400, 404, 224, 28}, 'S'},
    {Element::CancelGame, "Cancel Game", {400, 440, 224, 28}, 'C'},
}};
constexpr Rect kPickerCancel = {126, 384, 80, 20};
constexpr Rect kPickerOk = {434, 384, 80, 20};
constexpr std::int32_t kRowHeight = 20;
constexpr std::int32_t kBarX = 498;

// Covers the five option rows only. The picker's filter rows give 0, which makes set_option refuse
// them.
std::size_t list_size(std::uint8_t row) {
    constexpr std::array<std::size_t, 5> kSizes = {kRaceList.size(), kOpponentsList.size(),
                                                   kResourcesList.size(), kTilesetList.size(),
                                                   kUnitsList.size()};
    return row < kSizes.size() ? kSizes[row] : 0;
}

// Copies the fixed texts into strings of their own, so every row yields the same type as the rows
// built at run time.
template <std::size_t N>
std::vector<std::string> texts(const std::array<std::string_view, N>& list) {
    return {list.begin(), list.end()};
}

// True when at least one scenario is not custom; it decides whether the picker's type list has two
// entries or one.
bool builtin_offered(const SetupState& state) {
    return std::ranges::any_of(state.scenarios, [](const ScenarioEntry& s) { return !s.custom; });
}

// The picker's type list and the kinds of its entries.
std::vector<std::uint8_t> offered_kinds(const SetupState& state) {
    // Positions in the type list are not kinds: without built-in scenarios, position 0 means kind
    // 1. Callers translate through this list in both directions.
    if (builtin_offered(state)) return {0, 1};
    return {1};
}

// The order of the items is binding: shown_entry gives a position in this list, and set_option and
// set_filter take one back. An unknown row has no items.
std::vector<std::string> row_items(const SetupState& state, std::uint8_t row) {
    switch (row) {
        case kRaceRow:
            return texts(kRaceList);
        case kOpponentsRow:
            return texts(kOpponentsList);
        case kResourcesRow:
            return texts(kResourcesList);
        case kTilesetRow:
            return texts(kTilesetList);
        case kUnitsRow:
            return texts(kUnitsList);
        case kTypeRow: {
            std::vector<std::string> items;
            for (const std::uint8_t kind : offered_kinds(state))
                items.emplace_back(kKindTexts[kind]);
            return items;
        }
        case kPlayersRow: {
            std::vector<std::string> items;
            for (const PlayerFilter& f : kPlayerFilters) items.emplace_back(f.text);
            return items;
        }
        case kSizeRow: {
            std::vector<std::string> items;
            for (const SizeFilter& f : kSizeFilters) items.emplace_back(f.text);
            return items;
        }
        default:
            return {};
    }
}

// The reverse of the tileset case in set_option: 0 is the map's own terrain, 1 to 4 a fixed era
// plus one, and 5 random. Era 2, for example, is shown as entry 3.
std::size_t terrain_entry(const setup::TerrainChoice& terrain) {
    if (std::holds_alternative<setup::RandomTerrain>(terrain)) return 5;
    if (const auto* fixed = std::get_if<setup::FixedTerrain>(&terrain))
        return static_cast<std::size_t>(fixed->era) + 1;
    return 0;
}

// Sets an option row to the entry at `position` of its list; a position past it changes
// nothing.
void set_option(setup::CustomGame& options, std::uint8_t row, std::size_t position) {
    if (position >= list_size(row)) return;
    const auto value = static_cast<std::uint8_t>(position);
    switch (row) {
        case kRaceRow:
            // Positions 0 and 1 are the races themselves; the last entry leaves the race unset.
            options.race = value < 2 ? std::optional<std::uint8_t>(value) : std::nullopt;
            break;
        case kOpponentsRow:
            // The first entry means no fixed number and is stored as unset, never as 0, because
            // can_start refuses a stored 0.
            options.opponents = value == 0 ? std::nullopt : std::optional<std::uint8_t>(value);
            break;
        case kResourcesRow:
            options.resources = static_cast<setup::Resources>(value);
            break;
        case kTilesetRow:
            if (value == 0)
                options.terrain = setup::MapTerrain{};
            else if (value == 5)
                options.terrain = setup::RandomTerrain{};
            else
                options.terrain = setup::FixedTerrain{static_cast<setup::Era>(value - 1)};
            break;
        case kUnitsRow:
            options.one_worker = value == 1;
            break;
        default:
            break;
    }
}

// A row past the table gets the last box instead of reading outside it.
Rect box_of(std::uint8_t row) { return kBoxes[std::min<std::size_t>(row, kBoxes.size() - 1)]; }

// Needs an open picker. It has to run after every change of a filter, since the rows shown are
// positions in this filtered list.
void rebuild_filtered(SetupState& state) {
    Picker& picker = *state.picker;
    picker.filtered = filter_scenarios(state.scenarios, picker.filters.players, picker.filters.size,
                                       picker.filters.kind);
}

// Needs an open picker. A position past the row's list returns early and leaves filters, selection
// and scrolling as they were.
void set_filter(SetupState& state, std::uint8_t row, std::size_t position) {
    Picker& picker = *state.picker;
    if (row == kTypeRow) {
        const auto kinds = offered_kinds(state);
        if (position >= kinds.size()) return;
        picker.filters.kind = kinds[position];
    } else if (row == kPlayersRow) {
        if (position >= kPlayerFilters.size()) return;
        picker.filters.players = static_cast<std::uint8_t>(position);
    } else {
        if (position >= kSizeFilters.size()) return;
        picker.filters.size = static_cast<std::uint8_t>(position);
    }
    // The old selection and scroll position counted rows of the previous list, so both go back to
    // the top once the new one is built.
    rebuild_filtered(state);
    picker.selected = 0;
    picker.first = 0;
}

// The highest row that may stand at the top while the list still fills the view; 0 when everything
// fits.
std::size_t last_first(const Picker& picker) {
    return picker.filtered.size() > kPickerRows ? picker.filtered.size() - kPickerRows : 0;
}

// Selects a row and scrolls it into view.
void select_row(Picker& picker, std::size_t row) {
    picker.selected = row;
    if (row < picker.first) picker.first = row;
    // A row below the view becomes the lowest visible one, so moving down scrolls by single rows.
    if (row >= picker.first + kPickerRows) picker.first = row - (kPickerRows - 1);
}

void scroll_by(Picker& picker, std::int64_t rows) {
    // Signed, so scrolling up past the start gives a negative number that is clamped to 0 instead
    // of wrapping to a huge one.
    const std::int64_t first = static_cast<std::int64_t>(picker.first) + rows;
    picker.first = static_cast<std::size_t>(
        std::clamp<std::int64_t>(first, 0, static_cast<std::int64_t>(last_first(picker))));
}

// Starts from the filters last confirmed with OK and puts the bar on the scenario chosen on the
// screen. If the filters hide that scenario, the first row is selected.
void open_picker(SetupState& state) {
    Picker picker;
    picker.filters = state.saved_filters;
    // The picker is stored before filtering because rebuild_filtered works on the one in the
    // state.
    state.picker = picker;
    rebuild_filtered(state);
    Picker& open = *state.picker;
    const auto at =
        state.selected ? std::ranges::find(open.filtered, *state.selected) : open.filtered.end();
    open.selected =
        at == open.filtered.end() ? 0 : static_cast<std::size_t>(at - open.filtered.begin());
    // Scrolls just far enough for the selected row to be the lowest visible one.
    open.first = open.selected > kPickerRows - 1 ? open.selected - (kPickerRows - 1) : 0;
    // With the focus on OK, a confirm key right after opening accepts the selected row.
    open.focus = element_id(Element::PickerOk);
}

void open_drop_down(SetupState& state, std::uint8_t row) {
    // The filter rows have their settings in the picker, so without one there is nothing to list.
    if (row >= kTypeRow && !state.picker) return;
    state.drop_down = DropDown{row_items(state, row), shown_entry(state, row), row};
}

// The only place where the filters are saved; leaving by Cancel or Escape forgets them. With an
// empty filtered list the earlier choice stays.
void picker_ok(SetupState& state) {
    Picker& picker = *state.picker;
    state.saved_filters = picker.filters;
    // The picker's selection is a row of the filtered list, and the stored value at that row is
    // the index into all scenarios.
    if (picker.selected < picker.filtered.size()) state.selected = picker.filtered[picker.selected];
    state.picker.reset();
}

using sdl::InputKey;
using sdl::KeyKind;

bool is_confirm(const InputKey& key) {
    return key.kind == KeyKind::Return || key.kind == KeyKind::KeypadEnter ||
           key.kind == KeyKind::Space;
}

// Up and Down stop at the ends of the list instead of wrapping, and keys not named here do
// nothing.
void drop_down_key(SetupState& state, const InputKey& key) {
    DropDown& list = *state.drop_down;
    const std::size_t last = list.items.empty() ? 0 : list.items.size() - 1;
    if (is_confirm(key)) {
        // Choosing closes the drop-down, so the reference to the list is dead after this call and
        // must not be used again.
        choose(state, list.highlighted);
    } else if (key.kind == KeyKind::Up) {
        if (list.highlighted > 0) --list.highlighted;
    } else if (key.kind == KeyKind::Down) {
        list.highlighted = std::min(list.highlighted + 1, last);
    } else if (key.kind == KeyKind::Home) {
        list.highlighted = 0;
    } else if (key.kind == KeyKind::End) {
        list.highlighted = last;
    } else if (key.kind == KeyKind::Escape) {
        state.drop_down.reset();
    }
}

// A move of the picker's selection by `by` rows, or to the first (`to` 0) or last row.
void move_selection(Picker& picker, std::int64_t by) {
    // With no rows, the size minus one below would wrap around.
    if (picker.filtered.empty()) return;
    const auto last = static_cast<std::int64_t>(picker.filtered.size() - 1);
    const std::int64_t row =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(picker.selected) + by, 0, last);
    select_row(picker, static_cast<std::size_t>(row));
}

StepResult picker_key(SetupState& state, const InputKey& key, bool shift) {
    Picker& picker = *state.picker;
    const auto rows = static_cast<std::int64_t>(kPickerRows);
    // A distance of the whole list: the clamp in move_selection turns it into the first or last
    // row from anywhere.
    const auto far = static_cast<std::int64_t>(picker.filtered.size());
    switch (key.kind) {
        case KeyKind::Return:
        case KeyKind::KeypadEnter:
        case KeyKind::Space:
            // Acting on OK or Cancel destroys the picker, so this returns at once without touching
            // the reference again.
            return act(state, picker.focus);
        case KeyKind::Up:
            move_selection(picker, -1);
            break;
        case KeyKind::Down:
            move_selection(picker, 1);
            break;
        case KeyKind::PageUp:
            move_selection(picker, -rows);
            break;
        case KeyKind::PageDown:
            move_selection(picker, rows);
            break;
        case KeyKind::Home:
            move_selection(picker, -far);
            break;
        case KeyKind::End:
            move_selection(picker, far);
            break;
        case KeyKind::Escape:
            state.picker.reset();
            break;
        case KeyKind::Tab: {
            const auto order = focus_order(state);
            picker.focus = menuscreen::cycle_focus<SetupId>(order, picker.focus, shift);
            break;
        }
        default:
            break;
    }
    return StepResult::Stay;
}

// Up/Left (-1) and Down/Right (+1) on a focused option row step its value, wrapping.
void step_option(SetupState& state, int direction) {
    // Focus on a button, or on any row past the option rows, leaves the options alone. It also
    // ensures that the list size used as divisor is not 0.
    if (state.focus.kind != Element::OptionBox || state.focus.row > kUnitsRow) return;
    const std::uint8_t row = state.focus.row;
    const std::size_t n = list_size(row);
    // Stepping back adds n - 1 so that no unsigned value drops below 0. With three entries, going
    // back from 0 gives (0 + 3 + 2) % 3 = 2.
    const std::size_t at = (shown_entry(state, row) + n + (direction > 0 ? 1 : n - 1)) % n;
    set_option(state.options, row, at);
}

// The letters work in either case and wherever the focus is, but only while neither the picker nor
// a list is open.
std::optional<Element> letter_button(const InputKey& key) {
    if (key.kind != KeyKind::Letter) return std::nullopt;
    switch (ascii::to_lower(static_cast<char>(key.code))) {
        case 'c':
            return Element::CancelGame;
        case 'e':
            return Element::SelectScenario;
        case 's':
            return Element::StartGame;
        default:
            return std::nullopt;
    }
}

// Handles keys of the bare screen. Hot keys are looked at first and also move the focus to their
// button, so a later confirm key repeats that action.
StepResult screen_key(SetupState& state, const InputKey& key, bool shift,
                      std::uint8_t& focus_step) {
    if (auto button = letter_button(key)) {
        state.focus = element_id(*button);
        return act(state, state.focus);
    }
    if (is_confirm(key)) return act(state, state.focus);
    switch (key.kind) {
        case KeyKind::Escape:
            return StepResult::Leave;
        case KeyKind::Tab: {
            const auto order = focus_order(state);
            state.focus = menuscreen::cycle_focus<SetupId>(order, state.focus, shift);
            break;
        }
        case KeyKind::Down:
        case KeyKind::Up: {
            const bool down = key.kind == KeyKind::Down;
            // With focus_step 0 a Down key moves the focus, and with 1 an Up key does. In any
            // other case the key steps the focused option, and so do further Up and Down keys once
            // a move has set it to 2.
            if (focus_step == (down ? 0 : 1)) {
                const auto order = focus_order(state);
                state.focus = menuscreen::cycle_focus<SetupId>(order, state.focus, !down);
                focus_step = 2;  // once a frame
            } else {
                step_option(state, down ? 1 : -1);
            }
            break;
        }
        case KeyKind::Left:
            step_option(state, -1);
            break;
        case KeyKind::Right:
            step_option(state, 1);
            break;
        default:
            break;
    }
    return StepResult::Stay;
}

// One area for each item, inside the frame. The item's position travels in the id's value, which
// act hands to choose.
std::vector<HitArea<SetupId>> drop_down_areas(const DropDown& list) {
    const Rect box = box_of(list.row);
    const std::int32_t top = choice_list_top(box, list.items.size());
    std::vector<HitArea<SetupId>> areas;
    for (std::size_t i = 0; i < list.items.size(); ++i)
        areas.push_back({{Element::DropItem, 0, i},
                         {box.x + 1, top + 1 + kItemHeight * static_cast<std::int32_t>(i),
                          box.w > 2 ? box.w - 2 : 0, kItemHeight}});
    return areas;
}

// Only rows that are filled and in view get an area. The id holds the row in the filtered list,
// not the line on the screen, so a click stays right after scrolling.
std::vector<HitArea<SetupId>> picker_areas(const Picker& picker) {
    std::vector<HitArea<SetupId>> areas;
    for (std::uint8_t row = kTypeRow; row <= kSizeRow; ++row)
        areas.push_back({box_id(row), box_of(row)});
    for (std::size_t i = 0; i < kPickerRows && picker.first + i < picker.filtered.size(); ++i)
        areas.push_back({{Element::PickerRow, 0, picker.first + i},
                         {kListRect.x, kListRect.y + kRowHeight * static_cast<std::int32_t>(i),
                          kListRect.w, kRowHeight}});
    // The bar is split around the thumb: the part above pages up (row 0) and the part below pages
    // down (row 1). The thumb itself has no area and can't be dragged.
    const Thumb t = thumb(picker.filtered.size(), picker.first);
    const std::int32_t below = t.top + t.height;
    areas.push_back({{Element::ScrollBar, 0, 0},
                     {kBarX, kListRect.y, 16, static_cast<std::uint32_t>(t.top - kListRect.y)}});
    areas.push_back({{Element::ScrollBar, 1, 0},
                     {kBarX, below, 16, static_cast<std::uint32_t>(std::max(292 - below, 0))}});
    areas.push_back({element_id(Element::PickerCancel), kPickerCancel});
    areas.push_back({element_id(Element::PickerOk), kPickerOk});
    return areas;
}

}  // namespace

// Turns a stored setting into its position in row_items. Values beyond a list are limited to its
// last position, and filter rows read 0 while no picker is open.
std::size_t shown_entry(const SetupState& state, std::uint8_t row) {
    const setup::CustomGame& o = state.options;
    switch (row) {
        case kRaceRow:
            // An unset race, or a value other than 0 and 1, is shown as the third entry.
            return o.race && *o.race < 2 ? *o.race : 2;
        case kOpponentsRow:
            return o.opponents ? std::min<std::size_t>(*o.opponents, 7) : 0;
        case kResourcesRow:
            return std::min<std::size_t>(static_cast<std::size_t>(o.resources), 4);
        case kTilesetRow:
            return terrain_entry(o.terrain);
        case kUnitsRow:
            return o.one_worker ? 1 : 0;
        default:
            break;
    }
    if (!state.picker) return 0;
    const PickerFilters& f = state.picker->filters;
    if (row == kTypeRow) {
        const auto kinds = offered_kinds(state);
        const auto at = std::ranges::find(kinds, f.kind);
        // A kind that isn't offered, such as built-in when all scenarios are custom, is shown as
        // the first entry.
        return at == kinds.end() ? 0 : static_cast<std::size_t>(at - kinds.begin());
    }
    return row == kPlayersRow ? f.players : f.size;
}

// Gives the scroll bar's thumb for a list of count rows with row first on top. Drawing and hit
// areas both use it, so what is seen and what is clicked agree. A list that fits gets a thumb as
// high as the bar.
Thumb thumb(std::size_t count, std::size_t first) {
    const auto height = static_cast<std::int32_t>(kListRect.h);
    if (count <= kPickerRows) return {kListRect.y, height};
    // The thumb shrinks as the list grows, but not below 12 pixels: 40 entries give 720 / 40 = 18,
    // while 100 would give 7 and get 12.
    const std::int32_t h =
        std::max<std::int32_t>(count > 720 ? 0 : static_cast<std::int32_t>(720 / count), 12);
    // Multiplying before dividing keeps the precision. At the last possible first row the quotient
    // is exactly height - h, so the thumb touches the bottom.
    const auto moved = static_cast<std::int64_t>(first) * (height - h) /
                       static_cast<std::int64_t>(count - kPickerRows);
    return {kListRect.y + static_cast<std::int32_t>(moved), h};
}

// Gives the areas of the top layer only, so clicks can't reach a box or button beneath an open
// list or picker.
std::vector<HitArea<SetupId>> hit_areas(const SetupState& state) {
    if (state.drop_down) return drop_down_areas(*state.drop_down);
    if (state.picker) return picker_areas(*state.picker);
    std::vector<HitArea<SetupId>> areas;
    for (std::uint8_t row = kRaceRow; row <= kUnitsRow; ++row)
        areas.push_back({box_id(row), box_of(row)});
    for (const Button& b : kButtons) {
        // Start has no area while the game can't start, so it neither hovers nor takes clicks,
        // though it is still drawn.
        if (b.kind == Element::StartGame && !can_start(state)) continue;
        areas.push_back({element_id(b.kind), b.rect});
    }
    return areas;
}

// The order Tab walks through. The picker has its own round, and Start is skipped while it is
// disabled.
std::vector<SetupId> focus_order(const SetupState& state) {
    if (state.picker)
        return {box_id(kTypeRow), box_id(kPlayersRow), box_id(kSizeRow),
                element_id(Element::PickerCancel), element_id(Element::PickerOk)};
    std::vector<SetupId> order;
    for (std::uint8_t row = kRaceRow; row <= kUnitsRow; ++row) order.push_back(box_id(row));
    order.push_back(element_id(Element::SelectScenario));
    if (can_start(state)) order.push_back(element_id(Element::StartGame));
    order.push_back(element_id(Element::CancelGame));
    return order;
}

void choose(SetupState& state, std::size_t position) {
    if (!state.drop_down) return;
    // The row is read before the reset, which destroys the list that holds it.
    const std::uint8_t row = state.drop_down->row;
    state.drop_down.reset();
    state.changed = true;
    if (row <= kUnitsRow)
        set_option(state.options, row, position);
    else if (state.picker)
        set_filter(state, row, position);
}

// The one place where clicks and confirm keys take effect. Only Start and Cancel Game give a
// result that ends the screen; everything else changes the state and stays.
StepResult act(SetupState& state, const SetupId& element) {
    state.changed = true;
    switch (element.kind) {
        case Element::OptionBox:
            open_drop_down(state, element.row);
            break;
        case Element::SelectScenario:
            open_picker(state);
            break;
        case Element::StartGame:
            // Asked again here because the hot key gets here even when the button is disabled.
            return can_start(state) ? StepResult::Start : StepResult::Stay;
        case Element::CancelGame:
            return StepResult::Leave;
        case Element::DropItem:
            choose(state, static_cast<std::size_t>(element.value));
            break;
        case Element::PickerRow:
            // The row is checked against the present list, so an id from before a filter change
            // can't select past the end.
            if (state.picker && element.value < state.picker->filtered.size())
                select_row(*state.picker, static_cast<std::size_t>(element.value));
            break;
        case Element::ScrollBar:
            if (state.picker)
                scroll_by(*state.picker, element.row == 0 ? -static_cast<std::int64_t>(kPickerRows)
                                                          : static_cast<std::int64_t>(kPickerRows));
            break;
        case Element::PickerCancel:
            state.picker.reset();
            break;
        case Element::PickerOk:
            if (state.picker) picker_ok(state);
            break;
        case Element::None:
            break;
    }
    return StepResult::Stay;
}

// Handles one frame in a fixed order: hover, press, wheel, release, keys. A result other than Stay
// ends the frame at once, and the keys still waiting are dropped.
StepResult options_step(SetupState& state, const sdl::GameInput& input) {
    // Kept for the end of the frame: moving the pointer asks for a redraw only when the hovered or
    // pressed element really changed.
    const SetupId hover_before = state.hover;
    const SetupId pressed_before = state.pressed;
    const auto finish = [&](StepResult result) {
        if (!(state.hover == hover_before) || !(state.pressed == pressed_before))
            state.changed = true;
        return result;
    };
    // Taken once, before any change, so press and release within one frame are judged against the
    // same layer.
    const auto areas = hit_areas(state);
    state.hover = SetupId{};
    if (input.pointer_known)
        state.hover = menuscreen::first_area<SetupId>(areas, static_cast<float>(input.x),
                                                      static_cast<float>(input.y))
                          .value_or(SetupId{});
    if (input.left_pressed) {
        // With a list open, only a press on one of its items counts. A press elsewhere just closes
        // the list and leaves nothing pressed, so the release that follows does nothing.
        if (!state.drop_down || state.hover.kind == Element::DropItem) {
            state.pressed = state.hover;
            // Relies on the order of Element: kinds up to CancelGame may take the screen's focus.
            // A new kind must be placed with that in mind.
            const auto kind = static_cast<std::uint8_t>(state.pressed.kind);
            if (kind <= static_cast<std::uint8_t>(Element::CancelGame) && !state.picker)
                state.focus = state.pressed;
        } else {
            state.drop_down.reset();
            state.pressed = SetupId{};
        }
    }
    if (input.wheel_steps != 0 && !state.drop_down && state.picker)
        scroll_by(*state.picker, -static_cast<std::int64_t>(input.wheel_steps));
    if (input.left_released) {
        // Copied first because the pressed mark is cleared whatever happens. The action runs only
        // if the pointer is still on the element it was pressed on, so dragging off cancels a
        // click.
        const SetupId released = state.pressed;
        state.pressed = SetupId{};
        if (!released.is_none() && released == state.hover) {
            const StepResult result = act(state, released);
            if (result != StepResult::Stay) return finish(result);
        }
    }
    std::uint8_t focus_step = input.pad_up;
    // The layer is looked up again for each key, since one key may open or close a list and the
    // next one then belongs to another layer.
    for (const InputKey& key : input.pressed) {
        state.changed = true;
        StepResult result = StepResult::Stay;
        if (state.drop_down)
            drop_down_key(state, key);
        else if (state.picker)
            result = picker_key(state, key, input.shift);
        else
            result = screen_key(state, key, input.shift, focus_step);
        if (result != StepResult::Stay) return finish(result);
    }
    return finish(StepResult::Stay);
}

// Gives nothing unless can_start holds. Path and options are copied, so the start no longer
// depends on the state.
std::optional<GameStart> start_spec(const SetupState& state) {
    if (!can_start(state)) return std::nullopt;
    GameStart start{state.scenarios[*state.selected].path, state.options};
    // These two are set on the copy and override whatever the options hold: starts are not fixed
    // and fog is on.
    start.choices.fixed_starts = false;
    start.choices.fog = true;
    return start;
}

// ---- Drawing.

namespace {

using menuscreen::Ramp;

void draw_fitted(RgbaPicture& target, const menuscreen::MenuSkin& skin, std::int32_t x,
                 std::int32_t y, std::string_view text, std::int32_t width, Ramp ramp) {
    menuscreen::draw_glyphs(target, skin, x, y, menuscreen::fitted_glyphs(skin.font, text, width),
                            ramp);
}

void draw_centred_title(RgbaPicture& target, const menuscreen::MenuSkin& skin,
                        std::string_view text, std::int32_t y) {
    // Centred on x 319: a title 100 pixels wide starts at 269.
    const auto width = menuscreen::text_width(skin.font, text);
    menuscreen::draw_caption(target, skin, static_cast<std::int32_t>(319 - width / 2), y, text,
                             Ramp::Lit);
}

// Hover, focus and pressed marks of an element; none while `quiet`.
menuscreen::ChoiceBoxState box_marks(const SetupState& state, const SetupId& id,
                                     const SetupId& focus, bool quiet) {
    // The pressed look needs the pointer still on the element, which shows that letting go
    // elsewhere won't trigger it.
    if (quiet) return {};
    return {state.hover == id, focus == id, state.pressed == id && state.hover == id, false};
}

menuscreen::ButtonState button_marks(const SetupState& state, const SetupId& id,
                                     const SetupId& focus, bool quiet, bool enabled) {
    menuscreen::ButtonState marks;
    // Set before the quiet return, so a disabled button still looks disabled under an open list or
    // picker.
    marks.enabled = enabled;
    if (quiet) return marks;
    marks.hovered = state.hover == id;
    marks.focused = focus == id;
    marks.pressed = state.pressed == id && state.hover == id;
    return marks;
}

void draw_scenario_lines(const SetupState& state, RgbaPicture& target,
                         const menuscreen::MenuSkin& skin) {
    menuscreen::draw_caption(target, skin, 16, 402, "Scenario:", Ramp::Normal);
    // The index is checked again before use; without a valid selection only the caption is drawn.
    if (!state.selected || *state.selected >= state.scenarios.size()) return;
    const ScenarioEntry& s = state.scenarios[*state.selected];
    // The first two may be views and the lines are drawn at once, so nothing outlives the state's
    // strings. They land at y 424, 441 and 458.
    const std::array<std::string_view, 3> lines = {kKindTexts[s.custom ? 1 : 0], s.file_name,
                                                   s.description};
    for (std::size_t i = 0; i < lines.size(); ++i)
        draw_fitted(target, skin, 8, 424 + 17 * static_cast<std::int32_t>(i), lines[i], 380,
                    Ramp::Normal);
}

// Needs an open drop-down. The hovered value is passed on only when it belongs to a list item,
// because other kinds use that field differently.
void draw_open_list(const SetupState& state, RgbaPicture& target,
                    const menuscreen::MenuSkin& skin) {
    const DropDown& list = *state.drop_down;
    std::optional<std::size_t> hovered;
    if (state.hover.kind == Element::DropItem)
        hovered = static_cast<std::size_t>(state.hover.value);
    draw_choice_list(target, skin, box_of(list.row), list.items, list.highlighted, hovered);
}

}  // namespace

// Paints from back to front: the screen, then the picker, then the open list, which may belong to
// either. Whatever is open above makes the screen's own marks quiet.
void draw_screen(const SetupState& state, RgbaPicture& target, const menuscreen::MenuSkin& skin) {
    const bool quiet = state.drop_down || state.picker;
    draw_centred_title(target, skin, "Custom Game Setup", 220);
    for (std::uint8_t row = kRaceRow; row <= kUnitsRow; ++row) {
        menuscreen::draw_caption(target, skin, kLabelAt[row][0], kLabelAt[row][1],
                                 kOptionLabels[row], Ramp::Normal);
        const auto items = row_items(state, row);
        menuscreen::draw_choice_box(target, skin, box_of(row), items[shown_entry(state, row)],
                                    box_marks(state, box_id(row), state.focus, quiet));
    }
    draw_scenario_lines(state, target, skin);
    for (const Button& b : kButtons) {
        // Only Start can be disabled, and by the same test that hit_areas and focus_order use.
        const bool enabled = b.kind != Element::StartGame || can_start(state);
        menuscreen::draw_menu_button(
            target, skin, b.rect, b.caption, static_cast<std::uint32_t>(b.hot_key),
            button_marks(state, element_id(b.kind), state.focus, quiet, enabled));
    }
    if (state.picker) scenario_picker(state, target, skin);
    if (state.drop_down) draw_open_list(state, target, skin);
}

void draw_drop_down(const SetupState& state, RgbaPicture& target,
                    const menuscreen::MenuSkin& skin) {
    if (state.drop_down) draw_open_list(state, target, skin);
}

void scenario_picker(const SetupState& state, RgbaPicture& target,
                     const menuscreen::MenuSkin& skin) {
    using menuscreen::colour;
    if (!state.picker) return;
    const Picker& picker = *state.picker;
    // Within the picker only an open list silences the marks; the screen beneath is silenced by
    // the picker itself.
    const bool quiet = state.drop_down.has_value();
    hud::fill_rect(target, {110, 64, 420, 352}, colour(skin, menuscreen::kFill));
    hud::frame_rect(target, {110, 64, 420, 352}, colour(skin, menuscreen::kOutline));
    hud::frame_rect(target, {111, 65, 418, 350}, colour(skin, menuscreen::kInnerOutline));
    draw_centred_title(target, skin, "Select scenario", 72);
    for (std::uint8_t row = kTypeRow; row <= kSizeRow; ++row) {
        const Rect box = box_of(row);
        menuscreen::draw_caption(target, skin, box.x, box.y - 20, kFilterLabels[row - kTypeRow],
                                 Ramp::Normal);
        const auto items = row_items(state, row);
        const std::size_t shown = shown_entry(state, row);
        // An empty list, or a position past its end, shows an empty box instead of reading
        // outside.
        menuscreen::draw_choice_box(target, skin, box, shown < items.size() ? items[shown] : "",
                                    box_marks(state, box_id(row), picker.focus, quiet));
    }
    if (picker.filters.kind == 1) {
        menuscreen::draw_caption(target, skin, 126, 146, "Folder:", Ramp::Normal);
        menuscreen::draw_caption(target, skin, 196, 146, "Maps", Ramp::Normal);
    }
    hud::fill_rect(target, kListRect, colour(skin, menuscreen::kFill));
    hud::frame_rect(target, kListRect, colour(skin, menuscreen::kOutline));
    for (std::size_t i = 0; i < kPickerRows && picker.first + i < picker.filtered.size(); ++i) {
        const std::size_t row = picker.first + i;
        const auto y = kListRect.y + kRowHeight * static_cast<std::int32_t>(i);
        Ramp ramp = Ramp::Normal;
        // The selected row gets the bar and lit text; a row that is merely hovered gets lit text
        // alone, and not while a list lies above.
        if (row == picker.selected) {
            hud::fill_rect(target, {127, y, 370, 20}, colour(skin, menuscreen::kHighlight));
            ramp = Ramp::Lit;
        } else if (!quiet && state.hover == SetupId{Element::PickerRow, 0, row}) {
            ramp = Ramp::Lit;
        }
        // Goes from the row to the filtered position and from there to the scenario, so both lists
        // must still belong together.
        draw_fitted(target, skin, 131, y + 1, state.scenarios[picker.filtered[row]].stem, 360,
                    ramp);
    }
    const Rect bar = {kBarX, kListRect.y, 16, kListRect.h};
    hud::fill_rect(target, bar, colour(skin, menuscreen::kFill));
    hud::frame_rect(target, bar, colour(skin, menuscreen::kOutline));
    // Drawn from the same numbers as the hit areas. It is inset by 2 pixels at each end, which is
    // why 4 come off the height.
    const Thumb t = thumb(picker.filtered.size(), picker.first);
    hud::fill_rect(target,
                   {500, t.top + 2, 12, static_cast<std::uint32_t>(std::max(t.height - 4, 0))},
                   colour(skin, menuscreen::kHighlight));
    // Details appear only for a valid row, so an empty filter result leaves this part blank.
    if (picker.selected < picker.filtered.size()) {
        const ScenarioEntry& s = state.scenarios[picker.filtered[picker.selected]];
        // A single player drops the plural "s", and an era above 3 is named as entry 3.
        const std::array<std::string, 4> lines = {
            s.description, fmt::format("{} x {}", s.size, s.size),
            fmt::format("{} player{}", s.players, s.players == 1 ? "" : "s"),
            std::string(kEraNames[std::min<std::size_t>(s.era, 3)])};
        for (std::size_t i = 0; i < lines.size(); ++i)
            draw_fitted(target, skin, 126, 298 + 19 * static_cast<std::int32_t>(i), lines[i], 388,
                        Ramp::Normal);
    }
    menuscreen::draw_menu_button(
        target, skin, kPickerCancel, "Cancel", static_cast<std::uint32_t>('C'),
        button_marks(state, element_id(Element::PickerCancel), picker.focus, quiet, true));
    menuscreen::ButtonState ok =
        button_marks(state, element_id(Element::PickerOk), picker.focus, quiet, true);
    ok.is_default = true;
    menuscreen::draw_menu_button(target, skin, kPickerOk, "OK", static_cast<std::uint32_t>('O'),
                                 ok);
}

}  // namespace kh::customsetup

namespace kh::lobbyscreen {

namespace {

// The host's room as host_state tells it the map.
class RoomMap final : public MapRoom {
  public:
    explicit RoomMap(net::Room& room) : room_(room) {}
    void choose_map(std::string name, std::uint64_t id, std::vector<std::string> scenario_text,
                    std::uint8_t places) override {
        room_.choose_map(std::move(name), id, std::move(scenario_text), places);
    }
    void set_map(std::vector<std::uint8_t> bytes) override { room_.set_map(std::move(bytes)); }

  private:
    // Not owned: the room must outlive this adapter and must not be moved away while it is in use.
    net::Room& room_;
};

}  // namespace

// The remembered path wins whatever its player count. Otherwise the first custom scenario with 2
// to 8 players is taken, so with a sorted list it is the first by name; if none fits, nothing is
// selected.
std::optional<std::size_t> host_selection(std::span<const customsetup::ScenarioEntry> scenarios,
                                          std::string_view remembered_path) {
    for (std::size_t i = 0; i < scenarios.size(); ++i)
        if (scenarios[i].path == remembered_path) return i;
    for (std::size_t i = 0; i < scenarios.size(); ++i)
        if (scenarios[i].custom && scenarios[i].players >= 2 && scenarios[i].players <= 8) return i;
    return std::nullopt;
}

// Returns false before touching the room when the map can't be read, so the room keeps what it
// had.
bool tell_map(MapRoom& room, const customsetup::ScenarioEntry& scenario, const MapReader& read) {
    auto map = read(scenario.path);
    if (!map) return false;
    // Name and hash are taken while the bytes are still in place; the next call moves them into
    // the room.
    room.choose_map(game::map_name(scenario.path, map->from_file), game::map_hash(map->bytes),
                    scenario_kind_text(scenario), scenario.players);
    room.set_map(std::move(map->bytes));
    return true;
}

// Builds the host's lobby: choose a scenario, tell the room, copy the room's state, and hand the
// room over last.
LobbyScreen host_state(net::Room room, std::vector<customsetup::ScenarioEntry> scenarios,
                       std::string_view remembered_path, net::RoomTexts texts,
                       const MapReader& read) {
    // Chosen before the list is moved into the set-up state; the index stays valid because the
    // order doesn't change.
    const auto selected = host_selection(scenarios, remembered_path);
    LobbyScreen screen;
    screen.setup = customsetup::first_state(std::move(scenarios), selected);
    if (selected) {
        // Refers to the local room, so it lives only in this block, well before the room is moved
        // into the screen.
        RoomMap target(room);
        tell_map(target, screen.setup.scenarios[*selected], read);
    }
    screen.role = LobbyRole::Host;
    // Read after the map was told, so the lobby's first view and its map id already include it.
    screen.lobby = room.state();
    screen.checked_map_id = screen.lobby->map_id;
    // A game set up without extras never offers the Extras list.
    screen.extras_shown = extras_in_play(screen);
    screen.focus = {LobbyControl::SelectScenario, 0};
    // Moved only now, since its state had to be read above.
    screen.room = std::move(room);
    screen.texts = std::move(texts);
    screen.redraw = true;
    return screen;
}

}  // namespace kh::lobbyscreen
