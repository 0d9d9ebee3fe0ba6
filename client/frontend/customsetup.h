// The custom game set-up: its state (shared with a hosted lobby), the option boxes with
// their drop-down lists, the scenario list read from the map files and the scenario picker
// over the screen; also the open drop-down list and the tail of a long text field, which the
// other menu screens share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "client/frontend/menuscreen.h"
#include "client/game/game_load.h"
#include "client/shell/queries.h"
#include "sim/setup.h"

namespace kh::install {
class GameData;
}
namespace kh::net {
class Room;
struct LobbyState;
struct RoomTexts;
}  // namespace kh::net
namespace kh::lobbyscreen {
struct LobbyScreen;
}

namespace kh::customsetup {

// One readable map of the scenario picker.
struct ScenarioEntry {
    std::string path;
    std::string stem;       // the file name up to its last "."
    std::string file_name;  // the path after its first "/" or "\\"
    std::string description;
    std::uint16_t size = 0;
    bool custom = true;  // false: a built-in scenario
    std::uint8_t era = 0;
    std::uint8_t players = 0;
    std::uint8_t persons = 0;
    std::uint8_t computers = 0;
    friend bool operator==(const ScenarioEntry&, const ScenarioEntry&) = default;
};

// Items are 20 pixels high inside a list 20 × n + 2 high.
inline constexpr std::int32_t kItemHeight = 20;

// The top of the list of `items` entries for a box: under it when the list ends above row
// 479, else above it, never above 0.
std::int32_t choice_list_top(Rect box, std::size_t items);

// An open drop-down list over its box: the highlighted and the hovered item filled and lit.
void draw_choice_list(RgbaPicture& target, const menuscreen::MenuSkin& skin, Rect box,
                      std::span<const std::string> items, std::size_t highlighted,
                      std::optional<std::size_t> hovered);

// The longest tail of the UTF-8 text no wider than `max_width` as the widgets measure it:
// whole characters dropped from its front. A text that fits comes back unchanged.
std::string text_tail(const font::Font& font, std::string_view text, std::int64_t max_width);

// ---- The scenario list.

// Player filters of the picker: the text and the inclusive range of players.
struct PlayerFilter {
    std::string_view text;
    std::uint8_t min = 0;
    std::uint8_t max = 0;
};
inline constexpr std::array<PlayerFilter, 11> kPlayerFilters = {{
    {"2 to 8 players", 2, 8},
    {"2 to 4 players", 2, 4},
    {"5 to 8 players", 5, 8},
    {"1 player", 1, 1},
    {"2 players", 2, 2},
    {"3 players", 3, 3},
    {"4 players", 4, 4},
    {"5 players", 5, 5},
    {"6 players", 6, 6},
    {"7 players", 7, 7},
    {"8 players", 8, 8},
}};
// Size filters: the text and the side (0 any).
struct SizeFilter {
    std::string_view text;
    std::uint16_t size = 0;
};
inline constexpr std::array<SizeFilter, 5> kSizeFilters = {{
    {"Any size", 0},
    {"32 x 32", 32},
    {"64 x 64", 64},
    {"96 x 96", 96},
    {"128 x 128", 128},
}};
// The scenario kinds by kind number: 0 built-in, 1 custom.
inline constexpr std::array<std::string_view, 2> kKindTexts = {"Built-in scenario",
                                                               "Custom scenario"};
// The tilesets by era.
inline constexpr std::array<std::string_view, 4> kEraNames = {"Forest", "Winter", "Wasteland",
                                                              "Orc Swamp"};

// Whether a listed path names a map file: it ends in ".pud" in any letter case.
bool is_map_path(std::string_view path);
// The entry of a map file's bytes; none when they are not a map.
std::optional<ScenarioEntry> scenario_from_pud(std::string_view path,
                                               std::span<const std::uint8_t> bytes);
// The map file read through the game data; none when it can't be read or is not a map.
std::optional<ScenarioEntry> read_scenario(install::GameData& data, std::string_view path);
// The readable maps among the listed paths, in listing order.
std::vector<ScenarioEntry> scenario_list(std::span<const std::string> paths,
                                         install::GameData& data);
// The same sorted by name without case, then exactly; equal names keep the listing's order.
std::vector<ScenarioEntry> list_scenarios(std::span<const std::string> paths,
                                          install::GameData& data);
void sort_scenarios(std::vector<ScenarioEntry>& scenarios);
// The positions of the scenarios of the kind (1 custom) whose players and size pass the
// filters, in list order.
std::vector<std::size_t> filter_scenarios(std::span<const ScenarioEntry> scenarios,
                                          std::uint8_t player_filter, std::uint8_t size_filter,
                                          std::uint8_t kind);

// ---- The set-up state.

// An element of the set-up screen or its picker.
enum class Element : std::uint8_t {
    OptionBox = 0,  // row 0 race, 1 opponents, 2 resources, 3 tileset, 4 units; the
                    // picker's 5 type, 6 players, 7 map size
    SelectScenario = 1,
    StartGame = 2,
    CancelGame = 3,
    DropItem = 4,   // value: the item's position
    PickerRow = 5,  // value: the position in the filtered list
    ScrollBar = 6,  // row 0 above the thumb, 1 below
    PickerCancel = 7,
    PickerOk = 8,
    None = 255,
};

struct SetupId {
    Element kind = Element::None;
    std::uint8_t row = 0;
    std::uint64_t value = 0;

    bool is_none() const { return kind == Element::None; }
    // Boxes and scroll areas by their row, items and list rows by their value, the rest by
    // kind alone.
    friend bool operator==(const SetupId& a, const SetupId& b);
};

inline constexpr SetupId box_id(std::uint8_t row) { return {Element::OptionBox, row, 0}; }
inline constexpr SetupId element_id(Element kind) { return {kind, 0, 0}; }

// The option rows and the picker's filter rows.
inline constexpr std::uint8_t kRaceRow = 0;
inline constexpr std::uint8_t kOpponentsRow = 1;
inline constexpr std::uint8_t kResourcesRow = 2;
inline constexpr std::uint8_t kTilesetRow = 3;
inline constexpr std::uint8_t kUnitsRow = 4;
inline constexpr std::uint8_t kTypeRow = 5;
inline constexpr std::uint8_t kPlayersRow = 6;
inline constexpr std::uint8_t kSizeRow = 7;

// The option rows' lists, in order, and the labels over their boxes.
inline constexpr std::array<std::string_view, 3> kRaceList = {"Human", "Orc", "Map Default"};
inline constexpr std::array<std::string_view, 8> kOpponentsList = {
    "Map Default", "1 Opponent",  "2 Opponents", "3 Opponents",
    "4 Opponents", "5 Opponents", "6 Opponents", "7 Opponents"};
inline constexpr std::array<std::string_view, 5> kResourcesList = {"Map Default", "Low", "Medium",
                                                                   "High", "Random"};
inline constexpr std::array<std::string_view, 6> kTilesetList = {
    "Map Default", "Forest", "Winter", "Wasteland", "Orc Swamp", "Random"};
inline constexpr std::array<std::string_view, 2> kUnitsList = {"Map Default", "One Peasant Only"};
inline constexpr std::array<std::string_view, 5> kOptionLabels = {
    "Your Race:", "Opponents:", "Resources:", "Map Tileset:", "Units:"};

// The open drop-down list: its items, the highlighted one and the row it belongs to.
struct DropDown {
    std::vector<std::string> items;
    std::size_t highlighted = 0;
    std::uint8_t row = 0;
    friend bool operator==(const DropDown&, const DropDown&) = default;
};

struct PickerFilters {
    std::uint8_t players = 0;  // kPlayerFilters
    std::uint8_t size = 0;     // kSizeFilters
    std::uint8_t kind = 1;     // 0 built-in, 1 custom
    friend bool operator==(const PickerFilters&, const PickerFilters&) = default;
};

// The open scenario picker.
struct Picker {
    std::vector<std::size_t> filtered;  // positions in the scenario list
    PickerFilters filters;
    SetupId focus = element_id(Element::PickerOk);
    std::size_t selected = 0;  // a position in `filtered`
    std::size_t first = 0;     // the first visible row
    friend bool operator==(const Picker&, const Picker&) = default;
};

struct SetupState {
    std::optional<std::size_t> selected;  // a position in `scenarios`
    std::vector<ScenarioEntry> scenarios;
    std::optional<DropDown> drop_down;
    std::optional<Picker> picker;
    PickerFilters saved_filters;  // the picker's filters at its last OK
    SetupId focus = box_id(kRaceRow);
    SetupId hover;
    SetupId pressed;
    setup::CustomGame options;
    bool changed = true;  // the frame redraws
};

// The state a screen starts with: nothing open, the options the map's own but fog on.
SetupState first_state(std::vector<ScenarioEntry> scenarios, std::optional<std::size_t> selected);

// A scenario with a person's slot is selected, and opponents is not set to 0.
bool can_start(const SetupState& state);

// The entry a row's box shows (opponents above 7 show 7, a race not set "Map Default").
std::size_t shown_entry(const SetupState& state, std::uint8_t row);

// ---- Input.

enum class StepResult : std::uint8_t { Stay = 0, Leave = 1, Start = 2 };

// One frame of the screen's input: the pointer, the wheel over the picker, then the keys.
StepResult options_step(SetupState& state, const sdl::GameInput& input);
// What activating an element does (clicks, keys and the lobby).
StepResult act(SetupState& state, const SetupId& element);
// Takes an item of the open drop-down as its row's value; the list closes.
void choose(SetupState& state, std::size_t position);
// The elements Tab steps over: the picker's when it is open.
std::vector<SetupId> focus_order(const SetupState& state);
// The elements under the pointer in hit-test order.
std::vector<menuscreen::HitArea<SetupId>> hit_areas(const SetupState& state);

// The game the screen starts: the selected map and its choices, fog on and fixed starts
// off; none unless the game can start.
struct GameStart {
    std::string path;
    setup::CustomGame choices;
    friend bool operator==(const GameStart&, const GameStart&) = default;
};
std::optional<GameStart> start_spec(const SetupState& state);

// ---- The picker.

inline constexpr std::size_t kPickerRows = 6;
inline constexpr Rect kListRect = {126, 172, 372, 120};
// The scroll thumb's top and height for the list's length and first visible row.
struct Thumb {
    std::int32_t top = 0;
    std::int32_t height = 0;
    friend bool operator==(const Thumb&, const Thumb&) = default;
};
Thumb thumb(std::size_t count, std::size_t first);

// ---- Drawing.

// The whole screen over its background: title, boxes, the scenario's lines and the
// buttons, then the open picker and the open drop-down list.
void draw_screen(const SetupState& state, RgbaPicture& target, const menuscreen::MenuSkin& skin);
// The open picker's panel.
void scenario_picker(const SetupState& state, RgbaPicture& target,
                     const menuscreen::MenuSkin& skin);
// The open drop-down list, of an option row or of the picker's filters; nothing when none
// is open. The lobby draws it over its own screen.
void draw_drop_down(const SetupState& state, RgbaPicture& target, const menuscreen::MenuSkin& skin);

}  // namespace kh::customsetup

namespace kh::lobbyscreen {

// What host_state tells the room of the chosen map: net::Room in play, fakes in tests.
class MapRoom {
  public:
    virtual ~MapRoom() = default;
    virtual void choose_map(std::string name, std::uint64_t id,
                            std::vector<std::string> scenario_text, std::uint8_t places) = 0;
    virtual void set_map(std::vector<std::uint8_t> bytes) = 0;
};

// The map bytes of a listed path and whether they came from a file; none when unreadable.
using MapReader = std::function<std::optional<game::MapFile>(std::string_view path)>;

// The hosted lobby's first scenario: the remembered one, else the first custom map for 2 to 8
// players.
std::optional<std::size_t> host_selection(std::span<const customsetup::ScenarioEntry> scenarios,
                                          std::string_view remembered_path);

// Reads the scenario's map and tells the room its name, hash, kind text and places, then
// its bytes; false (the room told nothing) when the map can't be read.
bool tell_map(MapRoom& room, const customsetup::ScenarioEntry& scenario, const MapReader& read);

// The lobby screen of a game this player hosts over the room: the set-up's first state with
// the hosted selection, the room told its map, then the room's lobby copied.
LobbyScreen host_state(net::Room room, std::vector<customsetup::ScenarioEntry> scenarios,
                       std::string_view remembered_path, net::RoomTexts texts,
                       const MapReader& read);

}  // namespace kh::lobbyscreen
