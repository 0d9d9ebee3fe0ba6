// The info panel: the selection's boxes, the single unit's contents, and its name broken into
// at most two lines that fit its text area.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formats/udta.h"
#include "formats/ugrd.h"

namespace kh::core {
class Core;
}
namespace kh::world {
struct World;
}
namespace kh::game {
struct GameScreenState;
}

namespace kh::info {

// The nine selection boxes' units, box 0 first.
using Slots = std::array<std::optional<std::uint32_t>, 9>;

// A piece of a row's value; `alt` pieces are drawn in the alternate colour.
struct Span {
    std::string text;
    bool alt = false;
    friend bool operator==(const Span&, const Span&) = default;
};

// A row's value: the label alone (a heading), a text in pieces, or a mana bar.
struct RowValue {
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    struct Text {
        std::vector<Span> spans;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Mana {
        std::uint8_t value = 0;
        friend bool operator==(const Mana&, const Mana&) = default;
    };
    std::variant<Empty, Text, Mana> v;
    friend bool operator==(const RowValue&, const RowValue&) = default;
};

// A labelled line of the panel; the label is a text number counted from 1.
struct Row {
    std::uint16_t label = 0;
    RowValue value;
    friend bool operator==(const Row&, const Row&) = default;
};

// What the panel shows of a single selected unit or building. Text numbers count from 1.
struct Content {
    std::optional<std::uint16_t> name;
    std::optional<std::uint32_t> level;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> hp;  // current, maximum
    std::array<std::optional<Row>, 6> rows{};
    std::optional<std::uint16_t> production;  // the icon of what is being made
    std::array<std::optional<std::uint16_t>, 4> waiting{};
    std::optional<std::uint8_t> progress;
    friend bool operator==(const Content&, const Content&) = default;
};

// A unit type's info kind (which rows it shows) and box class (which background).
struct TypeKind {
    std::uint8_t kind = 6;
    std::uint8_t box = 0;
    friend bool operator==(const TypeKind&, const TypeKind&) = default;
};

namespace detail {
// The info kind and box class of unit types 0-104; later types show nothing.
inline constexpr auto kTypeKinds = [] {
    std::array<TypeKind, 105> t{};
    const auto set = [&t](std::initializer_list<int> types, std::uint8_t kind, std::uint8_t box) {
        for (const int type : types) t[static_cast<std::size_t>(type)] = {kind, box};
    };
    set({0,  1,  2,  3,  6,  7,  14, 15, 16, 17, 22, 23, 25, 35,
         40, 41, 42, 43, 44, 45, 46, 47, 49, 50, 51, 52, 55},
        0, 1);
    set({10, 11, 12, 13, 21, 24}, 0, 2);
    set({4, 5}, 1, 1);
    set({8, 9, 18, 19, 20, 53}, 2, 1);
    set({26, 27, 30, 31, 32, 33, 38, 39}, 3, 1);
    set({28, 29}, 4, 1);
    set({34, 36, 37, 56, 57}, 5, 1);
    set({48, 54, 94, 95}, 6, 0);
    set({58, 59}, 7, 3);
    set({60, 61, 68, 69, 70, 71}, 8, 3);
    set({62, 63}, 9, 3);
    set({64, 65}, 10, 3);
    set({66, 67, 101, 103, 104}, 11, 3);
    set({100, 102}, 11, 1);
    set({72, 73}, 12, 3);
    set({74, 75, 88, 89, 90, 91}, 13, 3);
    set({76, 77}, 14, 3);
    set({78, 79, 82, 83}, 15, 3);
    set({80, 81}, 16, 3);
    set({84, 85}, 17, 3);
    set({86, 87, 93}, 18, 3);
    set({92}, 19, 1);
    set({96, 97, 98, 99}, 20, 3);
    return t;
}();

// The name text number of unit types 0-109; 0 for the types without a name.
inline constexpr auto kNameTexts = [] {
    std::array<std::uint16_t, 110> t{};
    for (std::size_t type = 0; type < t.size(); ++type)
        t[type] = static_cast<std::uint16_t>(type + 2);
    const std::pair<int, std::uint16_t> moved[] = {
        {14, 244}, {16, 4},   {17, 5},    {26, 245}, {27, 246}, {28, 247}, {29, 248},
        {34, 5},   {36, 5},   {37, 5},    {105, 5},  {45, 267}, {60, 249}, {61, 250},
        {72, 251}, {73, 252}, {78, 253},  {79, 254}, {80, 261}, {81, 262}, {82, 255},
        {83, 256}, {84, 257}, {85, 258},  {86, 259}, {87, 260}, {96, 263}, {97, 264},
        {98, 265}, {99, 266}, {104, 105}, {48, 0},   {54, 0},   {94, 0},   {95, 0}};
    for (const auto& [type, text] : moved) t[static_cast<std::size_t>(type)] = text;
    return t;
}();
}  // namespace detail

// The icon number of each unit type 0-105; the waiting list uses it too.
inline constexpr std::array<std::uint16_t, 106> unit_icons = {
    2,   3,   0,   1,   16,  17,  8,   9,   4,  5,   //
    14,  15,  10,  11,  12,  13,  0,   1,   6,  7,   //
    187, 189, 191, 194, 193, 190, 18,  19,  20, 21,  //
    22,  23,  24,  25,  0,   192, 0,   0,   26, 27,  //
    28,  29,  30,  31,  195, 111, 188, 186, 0,  36,  //
    32,  33,  34,  35,  0,   114, 37,  115, 38, 39,  //
    42,  43,  62,  63,  60,  61,  56,  57,  58, 59,  //
    72,  73,  48,  49,  40,  41,  44,  45,  52, 53,  //
    64,  65,  46,  47,  50,  51,  54,  55,  66, 67,  //
    70,  71,  74,  79,  0,   0,   75,  77,  76, 78,  //
    81,  80,  82,  92,  93,  0};

// The info kind and box class of a unit type.
constexpr TypeKind type_kind(std::uint32_t type) {
    return type < detail::kTypeKinds.size() ? detail::kTypeKinds[type] : TypeKind{};
}

// The text number of a unit type's name, or none for a type without one.
constexpr std::optional<std::uint16_t> name_text(std::uint32_t type) {
    if (type >= detail::kNameTexts.size() || detail::kNameTexts[type] == 0) return std::nullopt;
    return detail::kNameTexts[type];
}

// The icon of a unit type, or none past the table.
constexpr std::optional<std::uint16_t> unit_icon(std::uint32_t type) {
    if (type >= unit_icons.size()) return std::nullopt;
    return unit_icons[type];
}

// The boxes of a new selection: a single unit goes to box 0; otherwise units still selected
// keep their boxes and the others fill the lowest empty boxes in selection order, as long
// as boxes are left.
Slots arrange_slots(const Slots& previous, std::span<const std::uint32_t> selection);

// The selection box under a point given relative to the info panel's top-left corner, or none
// on the gaps between boxes and outside them.
std::optional<std::uint8_t> slot_at(float x, float y);

// The ids that differ from `id`, in order.
std::vector<std::uint32_t> ids_without(std::span<const std::uint32_t> ids, std::uint32_t id);

// A name on the panel's two lines; a name that fits one line sits on the lower line,
// `second`, and leaves `first` empty.
struct NameLines {
    std::string first;
    std::string second;
    friend bool operator==(const NameLines&, const NameLines&) = default;
};

// The panel font's width of a UTF-8 text, in pixels.
using TextWidth = std::function<int(std::string_view)>;

// Breaks a name of the game's text tables (decoded as UTF-8, broken bytes replaced) into the
// panel's lines: at a space among its first 20 characters, else hyphenated.
NameLines name_lines(std::span<const std::uint8_t> text, const TextWidth& width);
// The longest start of at most 19 characters that fits the line; empty when none does.
std::string fit_line(std::span<const std::uint8_t> text, const TextWidth& width);

// A queue entry as the panel reads it; kind 255 is an empty entry.
struct QueueEntry {
    std::uint8_t kind = 255;
    std::uint8_t id = 0;
    friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

// What the panel reads of one unit.
struct UnitSummary {
    std::array<QueueEntry, 4> queue{};
    std::uint32_t amount = 0;  // resources left, in hundreds
    std::uint16_t hp = 0;
    std::uint8_t job_kind = 255;  // 255 none; 0 train, 1 upgrade the building, 2 research, 3 spell
    std::uint8_t job_id = 0;
    std::uint8_t type = 0;
    std::uint8_t mana = 0;  // or the progress of a building's construction or job
    std::uint8_t passengers = 0;
    bool under_construction = false;
    std::uint8_t construction_progress = 0;
    bool own = false;  // the local seat's
    bool building = false;
    friend bool operator==(const UnitSummary&, const UnitSummary&) = default;
};

// What the panel reads of the selected unit's owner: the known spells, the food, the
// upgrade levels L0-L10, and which bonus buildings stand finished.
struct OwnerContext {
    std::uint32_t spells = 0;
    std::uint32_t food_supply = 0;
    std::uint32_t food_used = 0;
    std::array<std::uint8_t, 11> levels{};
    bool fortress = false;      // types 90/91, a twice-upgraded hall
    bool keep = false;          // types 88/89, an upgraded hall
    bool lumber_bonus = false;  // types 76/77
    bool oil_bonus = false;     // types 84/85
    friend bool operator==(const OwnerContext&, const OwnerContext&) = default;
};

// The summary of a unit for the local seat; none when it does not exist.
std::optional<UnitSummary> unit_summary(const world::World& world, std::uint32_t id,
                                        std::uint8_t local_seat);
// The owner context of a player; zero for a slot past the player table.
OwnerContext owner_context(const world::World& world, std::uint8_t player);
// A list that changes whenever something the panel shows of box 0's unit changes; none
// when the box is empty, its unit gone or its type shows nothing.
std::optional<std::vector<std::uint32_t>> content_key(const world::World& world, const Slots& slots,
                                                      std::uint8_t local_seat);
// The panel's contents of one unit.
Content build_content(const UnitSummary& unit, const OwnerContext& owner,
                      std::span<const udta::UnitType> types,
                      std::span<const ugrd::Upgrade> upgrades,
                      std::span<const std::uint8_t> speeds);
// The icons of the first four queue entries: a unit type's for kinds 0 and 1, an upgrade's
// for the others, none for empty entries and numbers past the tables.
std::array<std::optional<std::uint16_t>, 4> queue_icons(std::span<const QueueEntry> queue,
                                                        std::span<const ugrd::Upgrade> upgrades);
// The speed shown for each unit type (at most 256): its move length against type 0's, so
// that type 0 shows 10.
std::vector<std::uint8_t> speed_table(const world::World& world);
// The icon of an upgrade, 108 shown as 103; none past the table.
std::optional<std::uint16_t> upgrade_icon(std::span<const ugrd::Upgrade> upgrades,
                                          std::uint32_t upgrade);
// A number's text, then its bonus as an alternate "+n" piece when the bonus is not 0.
std::vector<Span> value_spans(std::string text, std::uint32_t bonus);
// The damage range "min-max" (the maximum alone when they meet) with its bonus.
std::vector<Span> damage_text(std::uint32_t basic, std::uint32_t piercing, std::uint32_t bonus);
// "100" with its bonus.
std::vector<Span> hundred_with_bonus(std::uint32_t bonus);

// The panel's model for one frame: the boxes, a changed selection's new order, and the
// contents of a single unit, rebuilt only when the selection or its key changed. Gives
// whether the contents were rebuilt.
bool panel_step(const world::World& world, game::GameScreenState& state, std::uint8_t local_seat);

}  // namespace kh::info

namespace kh::game {

// Once a frame, before the draw pass: the info panel's model of the local selection.
void info_step(core::Core& core);

}  // namespace kh::game
