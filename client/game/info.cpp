/*
 * Works out what the info panel shows for the current selection. info_step hands the game's screen
 * state to panel_step, which settles the units into boxes, compares a key of the values that
 * matter with the stored one and, on a difference, builds new content. The content comes from two
 * snapshots, one of the unit and one of its owner, combined with the type and upgrade tables, so
 * build_content itself does not read the world. The text functions take the width measure as a
 * parameter and so depend on no font. hud_panel.cpp uses name_lines when it draws the finished
 * content.
 */
#include "client/game/info.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "client/core/core.h"
#include "client/game/game_state.h"
#include "sim/economy.h"
#include "sim/queue.h"
#include "sim/world/world.h"

namespace kh::info {
namespace {

// The widest text a line holds, in pixels.
constexpr int kLineWidth = 109;
// Only a space among the first characters breaks the name.
constexpr std::size_t kSpaceReach = 20;
// The longest hyphenated first line, without its hyphen.
constexpr std::size_t kHyphenatedLength = 18;
// The longest second line.
constexpr std::size_t kSecondLength = 19;

// A decoded text with the byte offset of each character, so cuts never split one.
struct Chars {
    std::string text;
    std::vector<std::size_t> starts;  // one per character, then the text's size

    // UTF-8 continuation bytes have the top bits 10 and start no character. For a text of one
    // plain letter and one two-byte letter, starts becomes 0, 1, 3. The last entry lets head() and
    // tail() take count() as an argument.
    explicit Chars(std::string decoded) : text(std::move(decoded)) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) starts.push_back(i);
        starts.push_back(text.size());
    }
    std::size_t count() const { return starts.size() - 1; }
    // The count must not exceed count(). Like tail(), the result views this object's text and dies
    // with it.
    std::string_view head(std::size_t chars) const { return {text.data(), starts[chars]}; }
    std::string_view tail(std::size_t from) const {
        return std::string_view{text}.substr(starts[from]);
    }
};

// Drops characters from the end until the line fits, starting from at most 19. If not even one
// fits, the line is empty.
std::string fit(const Chars& chars, const TextWidth& width) {
    for (std::size_t n = std::min(kSecondLength, chars.count()); n > 0; --n)
        if (width(chars.head(n)) <= kLineWidth) return std::string{chars.head(n)};
    return {};
}

// Makes its own Chars, because the offsets of a tail have to count from the tail's start.
std::string fit(std::string_view text, const TextWidth& width) {
    return fit(Chars{std::string{text}}, width);
}

// Cuts inside a word. The hyphen counts towards the width, which must stay strictly below the
// limit here, while fit() accepts the limit itself. The remainder goes to the second line and is
// cut there if it is too long.
NameLines hyphenated(const Chars& chars, const TextWidth& width) {
    for (std::size_t n = std::min(kHyphenatedLength, chars.count()); n > 0; --n) {
        std::string first = std::string{chars.head(n)} + "-";
        if (width(first) < kLineWidth) return {std::move(first), fit(chars.tail(n), width)};
    }
    // Reached when not even one character and the hyphen fit.
    return {"-", fit(chars, width)};
}

}  // namespace

// A name that fits goes entirely to the second line. Otherwise the first space within reach splits
// it, and failing that the name is hyphenated.
NameLines name_lines(std::span<const std::uint8_t> text, const TextWidth& width) {
    const Chars chars{utf8::lossy(text)};
    if (width(chars.text) <= kLineWidth) return {"", chars.text};
    const std::size_t reach = std::min(kSpaceReach, chars.count());
    for (std::size_t i = 0; i < reach; ++i) {
        if (chars.text[chars.starts[i]] != ' ') continue;
        // Later spaces would only make the first line longer, so the search ends here and the name
        // is hyphenated.
        if (width(chars.head(i)) > kLineWidth) break;
        // The space itself is dropped: one at index 5 leaves characters 0 to 4 on the first line
        // and starts the second at 6.
        return {std::string{chars.head(i)}, fit(chars.tail(i + 1), width)};
    }
    return hyphenated(chars, width);
}

// Keeps units that stay selected in their boxes, so boxes do not jump when the selection changes.
// With A, B, C in the first three boxes and a new selection D, C, A, the result is A, D, C.
Slots arrange_slots(const Slots& previous, std::span<const std::uint32_t> selection) {
    Slots slots{};
    // A single unit moves to the first box, where content_key looks for it.
    if (selection.size() == 1) {
        slots[0] = selection[0];
        return slots;
    }
    const auto selected = [&](std::uint32_t id) {
        return std::ranges::find(selection, id) != selection.end();
    };
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (previous[i] && selected(*previous[i])) slots[i] = previous[i];
    for (const std::uint32_t id : selection) {
        // Skips units kept above as well as an id that appears twice in the selection.
        if (std::ranges::find(slots, std::optional{id}) != slots.end()) continue;
        const auto empty = std::ranges::find(slots, std::optional<std::uint32_t>{});
        // Units beyond the last box get none; panel_step still keeps them in the selection.
        if (empty == slots.end()) break;
        *empty = id;
    }
    return slots;
}

// Takes coordinates relative to the info area's top left corner, as the boxes are drawn. The point
// (120, 61) is column 2, row 1 and so box 5; x = 60 falls into the gap between two columns and
// gives none.
std::optional<std::uint8_t> slot_at(float x, float y) {
    // The boxes' left and right edges by column, top and bottom by row; the right and
    // bottom edges lie outside.
    constexpr std::array<std::array<int, 2>, 3> columns{{{5, 59}, {61, 115}, {117, 171}}};
    constexpr std::array<std::array<int, 2>, 3> rows{{{5, 58}, {60, 113}, {115, 168}}};
    const auto find = [](const auto& spans, float at) -> std::optional<std::uint8_t> {
        for (std::uint8_t i = 0; i < spans.size(); ++i)
            if (at >= static_cast<float>(spans[i][0]) && at < static_cast<float>(spans[i][1]))
                return i;
        return std::nullopt;
    };
    const auto column = find(columns, x);
    const auto row = find(rows, y);
    if (!column || !row) return std::nullopt;
    return static_cast<std::uint8_t>(*row * 3 + *column);
}

// Keeps the order and removes repeated occurrences too.
std::vector<std::uint32_t> ids_without(std::span<const std::uint32_t> ids, std::uint32_t id) {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t other : ids)
        if (other != id) out.push_back(other);
    return out;
}

// Cuts without a hyphen, to the length and width of a name's second line.
std::string fit_line(std::span<const std::uint8_t> text, const TextWidth& width) {
    return fit(Chars{utf8::lossy(text)}, width);
}

namespace {

constexpr std::uint32_t kTransportFlag = 0x400;
// The job kind that means no job.
constexpr std::uint8_t kNoJob = 255;

// A type past the table counts as no transport.
bool is_transport(std::span<const udta::UnitType> types, std::uint32_t type) {
    return type < types.size() && (types[type].flags & kTransportFlag) != 0;
}

// An own building that is being built or is making something.
bool at_work(const UnitSummary& u) {
    return u.own && u.building && (u.under_construction || u.job_kind != kNoJob);
}

std::string decimal(std::uint64_t value) { return fmt::format("{}", value); }

RowValue text_value(std::vector<Span> spans) { return {RowValue::Text{std::move(spans)}}; }
Row heading(std::uint16_t label) { return {label, {RowValue::Empty{}}}; }
Row text_row(std::uint16_t label, std::vector<Span> spans) {
    return {label, text_value(std::move(spans))};
}

// Counts how many of the listed bits are set: mask 0x50 with bits 4, 6 and 7 gives 2.
std::uint32_t bits_set(std::uint32_t mask, std::initializer_list<int> bits) {
    std::uint32_t n = 0;
    for (const int b : bits) n += (mask >> b) & 1;
    return n;
}

// The type's row as the panel reads it; zeros past the table.
struct TypeStats {
    std::uint32_t sight = 0;
    // One rather than zero even past the table, matching stats_of, which raises a stored zero to
    // one.
    std::uint16_t max_hp = 1;
    std::uint32_t range = 0, armour = 0, basic = 0, piercing = 0;
    // Either 0 or 1, so the level and bonus formulas can multiply by them: a type that cannot be
    // upgraded then gains nothing.
    std::uint32_t weapons = 0, armoured = 0;  // W and A
    bool mana = false;
    bool transport = false;
};

TypeStats stats_of(std::span<const udta::UnitType> types, std::uint32_t type) {
    TypeStats s;
    if (type >= types.size()) return s;
    const udta::UnitType& t = types[type];
    s.sight = t.sight;
    s.max_hp = std::max<std::uint16_t>(t.hit_points, 1);
    s.range = t.range;
    s.armour = t.armour;
    s.basic = t.basic_damage;
    s.piercing = t.piercing_damage;
    s.weapons = t.weapons_upgradable ? 1 : 0;
    s.armoured = t.armour_upgradable ? 1 : 0;
    s.mana = t.has_mana;
    s.transport = (t.flags & kTransportFlag) != 0;
    return s;
}

// Starts at 1 and adds the upgrade levels that count for the kind. For kind 0 with W and A both 1,
// L[1] = 2 and L[2] = 1 the level is 4; type 10 with spell bits 4 and 6 set then reaches 6.
std::uint32_t unit_level(const UnitSummary& u, const OwnerContext& o, const TypeStats& s,
                         std::uint8_t kind) {
    const auto& L = o.levels;
    const std::uint32_t W = s.weapons, A = s.armoured;
    switch (kind) {
        case 0: {
            std::uint32_t level = 1 + W * L[1] + A * L[2];
            if (u.type == 10) level += bits_set(o.spells, {4, 6, 7, 8, 9});
            if (u.type == 11) level += bits_set(o.spells, {13, 15, 16, 17, 19});
            // Types 12 and 13 stand one level higher even without a spell.
            if (u.type == 12) level += 1 + bits_set(o.spells, {1, 3});
            if (u.type == 13) level += 1 + bits_set(o.spells, {11, 18});
            return level;
        }
        case 1:
            return 1u + L[6];
        case 2:
            return 1u + L[0] + A * L[2] + L[7] + L[8] + L[9] + L[10];
        case 3:
            return 1u + A * L[4] + W * L[3] + L[5];
        case 4:
            return 1u + L[4] + L[5];
        default:
            return 1;
    }
}

// The stat rows' bonuses, each modulo 256.
struct Bonuses {
    std::uint32_t armour = 0, damage = 0, range = 0, sight = 0;
};

Bonuses unit_bonuses(const UnitSummary& u, const OwnerContext& o, const TypeStats& s,
                     std::uint8_t kind) {
    const auto& L = o.levels;
    const std::uint32_t W = s.weapons, A = s.armoured;
    Bonuses b;
    switch (kind) {
        case 0:
            // The braces fill armour and then damage; range and sight stay 0.
            b = {A * 2 * L[2], W * 2 * L[1]};
            break;
        case 1:
            b = {A * 2 * L[2], W * 15 * L[6]};
            break;
        case 2:
            b = {A * 2 * L[2], W * L[0]};
            if (u.type == 18 && L[10] != 0) b.damage += 3;
            if ((u.type == 18 || u.type == 19) && L[8] != 0) b.range = 1;
            // The upgrade lifts the sight to 9; a sight already above it gains nothing
            // (9 - sight would wrap to a bonus near 256).
            if ((u.type == 18 || u.type == 19) && L[9] != 0)
                b.sight = s.sight < 9 ? 9 - s.sight : 0;
            break;
        case 3:
            // Armour is not multiplied by A here; unit_rows leaves out the armour row of a kind 3
            // type whose armour cannot be upgraded.
            b = {5u * L[4], W * 5 * L[3]};
            break;
        case 4:
            b = {A * 5 * L[4], W * 5 * L[3]};
            break;
        default:
            break;
    }
    // The mask keeps the low byte, so a bonus of exactly 256 would show as none.
    return {b.armour & 0xff, b.damage & 0xff, b.range & 0xff, b.sight & 0xff};
}

// The level is set for foreign units too, while the stat rows are for own ones. A transport with
// passengers has no rows either: panel_step puts the passengers into the boxes from the fourth on,
// which cover the same area.
void unit_rows(Content& c, const UnitSummary& u, const OwnerContext& o, const TypeStats& s,
               std::span<const std::uint8_t> speeds) {
    const std::uint8_t kind = type_kind(u.type).kind;
    c.level = unit_level(u, o, s, kind);
    if (!u.own || kind > 4 || (s.transport && u.passengers != 0)) return;
    const Bonuses b = unit_bonuses(u, o, s, kind);
    if (kind != 3 || s.armoured != 0)
        c.rows[0] = text_row(412, value_spans(decimal(s.armour), b.armour));
    c.rows[1] = text_row(413, damage_text(s.basic, s.piercing, b.damage));
    c.rows[2] = text_row(414, value_spans(decimal(s.range), b.range));
    // A stored sight of 1 is displayed as 0.
    c.rows[3] = text_row(415, value_spans(decimal(s.sight == 1 ? 0 : s.sight), b.sight));
    const std::uint8_t speed = u.type < speeds.size() ? speeds[u.type] : 0;
    c.rows[4] = text_row(416, value_spans(decimal(speed), 0));
    // The mana has to be in row 5, as draw_mana draws its bar at that row's height.
    if (kind == 0 && s.mana) c.rows[5] = Row{417, {RowValue::Mana{u.mana}}};
}

// The building rows' entries; Nothing is a cell that adds no rows.
enum class Entry : std::uint8_t {
    Nothing,
    Food,
    Training,
    Upgrading,
    Research,
    Spell,
    Rates,
    LumberRate,
    OilRate,
    OilLeft,
    GoldLeft,
    Tower
};

// By info kind 7-20, the entry for jobs 0-3 and for no job.
constexpr std::array<std::array<Entry, 5>, 14> kBuildingEntries = [] {
    using E = Entry;
    const E n = E::Nothing;
    return std::array<std::array<E, 5>, 14>{{
        {E::Food, E::Food, E::Food, E::Food, E::Food},                              // 7 farms
        {E::Training, n, n, n, n},                                                  // 8
        {n, n, n, E::Spell, n},                                                     // 9
        {n, E::Upgrading, n, n, n},                                                 // 10
        {n, n, n, n, n},                                                            // 11
        {E::Training, n, n, n, n},                                                  // 12
        {E::Training, E::Upgrading, E::Rates, E::Rates, E::Rates},                  // 13 halls
        {E::LumberRate, E::LumberRate, E::Research, E::LumberRate, E::LumberRate},  // 14
        {n, n, E::Research, n, n},                                                  // 15
        {E::Training, n, n, E::Spell, n},                                           // 16
        {n, n, n, n, E::OilRate},                                                   // 17
        {E::OilLeft, E::OilLeft, E::OilLeft, E::OilLeft, E::OilLeft},               // 18 oil sites
        {E::GoldLeft, E::GoldLeft, E::GoldLeft, E::GoldLeft, E::GoldLeft},          // 19 mine
        {E::Tower, E::Tower, E::Tower, E::Tower, E::Tower},                         // 20 towers
    }};
}();

std::uint32_t bonus_if(bool on, std::uint32_t bonus) { return on ? bonus : 0; }

// Looks up the entry by kind and current job, then fills the rows for it. Kind 13 with job 1 shows
// an upgrade; with job 2, or with none, it shows the rates.
void building_rows(Content& c, const UnitSummary& u, const OwnerContext& o, const TypeStats& s,
                   std::span<const ugrd::Upgrade> upgrades) {
    const std::uint8_t kind = type_kind(u.type).kind;
    // Kinds outside the table would index past its ends.
    if (kind < 7 || kind > 20) return;
    const bool free = u.own && !u.under_construction;
    const bool has_job = free && u.job_kind != kNoJob;
    // Column 4 means no job, and job kinds above 3 share it. A foreign or unfinished building uses
    // it too, so its job does not show.
    const std::size_t column = has_job ? std::min<std::size_t>(u.job_kind, 4) : 4;
    const auto& L = o.levels;
    switch (kBuildingEntries[kind - 7u][column]) {
        case Entry::Nothing:
            // Returns instead of breaking, so a job without an entry shows no waiting icons
            // either.
            return;
        case Entry::Food:
            if (!free) break;
            c.rows[0] = heading(419);
            c.rows[1] = text_row(420, value_spans(decimal(o.food_supply), 0));
            // The second field marks the number for the alternative colour once more food is used
            // than supplied.
            c.rows[2] = text_row(421, {Span{decimal(o.food_used), o.food_used > o.food_supply}});
            break;
        case Entry::Training:
        case Entry::Upgrading:
            c.rows[1] = heading(u.job_kind == 0 ? 422 : 423);
            // Setting the production icon also makes draw_rows leave out the row values.
            c.production = unit_icon(u.job_id);
            break;
        case Entry::Research:
        case Entry::Spell:
            c.rows[1] = heading(u.job_kind == 3 ? 425 : 423);
            c.production = upgrade_icon(upgrades, u.job_id);
            break;
        case Entry::Rates:
            if (!free) break;
            c.rows[0] = heading(427);
            // The two bonuses do not add up: with both flags set the result is 120, not 130.
            c.rows[1] = text_row(428, hundred_with_bonus(o.fortress ? 20 : bonus_if(o.keep, 10)));
            c.rows[2] = text_row(429, hundred_with_bonus(bonus_if(o.lumber_bonus, 25)));
            c.rows[3] = text_row(430, hundred_with_bonus(bonus_if(o.oil_bonus, 25)));
            break;
        case Entry::LumberRate:
            if (!free) break;
            c.rows[1] = heading(427);
            c.rows[2] = text_row(429, hundred_with_bonus(bonus_if(o.lumber_bonus, 25)));
            break;
        case Entry::OilRate:
            if (!free) break;
            c.rows[1] = heading(427);
            c.rows[2] = text_row(430, hundred_with_bonus(bonus_if(o.oil_bonus, 25)));
            break;
        case Entry::OilLeft:
            // While the building is at work the progress bar is shown instead of the amount.
            if (at_work(u)) break;
            // Amounts are stored in hundreds, so 25 shows as 2500. Widening first keeps the
            // product from overflowing.
            c.rows[1] = text_row(418, value_spans(decimal(std::uint64_t{u.amount} * 100), 0));
            break;
        case Entry::GoldLeft:
            c.rows[1] = text_row(426, value_spans(decimal(std::uint64_t{u.amount} * 100), 0));
            break;
        case Entry::Tower:
            if (!free) break;
            c.rows[0] =
                text_row(412, value_spans(decimal(s.armour), (s.armoured * 2 * L[2]) & 0xff));
            c.rows[1] =
                text_row(413, damage_text(s.basic, s.piercing, (s.weapons * 2 * L[1]) & 0xff));
            c.rows[2] = text_row(414, value_spans(decimal(s.range), 0));
            c.rows[3] = text_row(415, value_spans(decimal(s.sight), 0));
            break;
    }
    // A job implies an own, finished building, so the queues of others stay hidden.
    if (has_job) c.waiting = queue_icons(u.queue, upgrades);
}

// Movement classes 1 and 2 count half their move length. Without scripts the length is 0, which
// speed_table turns into a speed of 0.
std::uint32_t halved_move_length(const world::World& world, std::uint32_t type) {
    const std::uint32_t m = world.scripts ? world.scripts->move_length(type) : 0;
    const std::uint8_t mclass =
        type < world.unit_types.size() ? world.unit_types[type].movement_class : 0;
    return mclass == 1 || mclass == 2 ? m >> 1 : m;
}

bool counts_for_flags(const world::Unit& u) { return u.is_building && !u.dying && !u.construction; }

// Adding one to the kind keeps an entry of kind 0 and id 0 (code 256) apart from an empty one
// (code 0).
std::uint32_t queue_code(const QueueEntry& e) {
    return e.kind == 255 ? 0 : (std::uint32_t{e.kind} + 1) * 256 + e.id;
}

// The types whose key adds one more value, by what it is.
bool one_of(std::uint8_t type, std::initializer_list<int> types) {
    return std::ranges::find(types, type) != types.end();
}

}  // namespace

// Copies what the panel needs into a value, so the result stays usable after the unit is gone.
// None if the id is unknown.
std::optional<UnitSummary> unit_summary(const world::World& world, std::uint32_t id,
                                        std::uint8_t local_seat) {
    const world::Unit* u = world.find_unit(id);
    if (!u) return std::nullopt;
    UnitSummary s;
    const auto queue = queue::production_queue_of(world, id);
    // Queue entries beyond the summary's size are dropped; places without an entry keep their
    // default.
    for (std::size_t i = 0; i < s.queue.size() && i < queue.size(); ++i)
        s.queue[i] = {static_cast<std::uint8_t>(queue[i].kind), queue[i].item};
    s.amount = u->amount;
    s.hp = u->hit_points;
    if (u->appearance) {
        s.job_kind = static_cast<std::uint8_t>(u->appearance->kind);
        s.job_id = u->appearance->item;
    }
    s.type = static_cast<std::uint8_t>(u->unit_type.get());
    s.mana = u->mana;
    s.passengers = static_cast<std::uint8_t>(
        std::ranges::count_if(u->passengers, [](const auto& p) { return p.has_value(); }));
    const auto progress = economy::production_progress(world, id);
    // A construction progress of 0 still counts as under construction, since it is the presence of
    // a value that decides.
    s.under_construction = progress.has_value();
    s.construction_progress = progress.value_or(0);
    s.own = u->owner == local_seat;
    s.building = u->is_building;
    return s;
}

OwnerContext owner_context(const world::World& world, std::uint8_t player) {
    OwnerContext o;
    // An unknown player gets the default context, without bonuses.
    if (player >= world.players.size()) return o;
    const world::Player& p = world.players[player];
    o.spells = p.alow_known_spells;
    o.food_supply = economy::food_supply(world, player);
    o.food_used = economy::food_used(world, player);
    o.levels = p.upgrade_levels;
    for (const world::Unit& u : world.units) {
        if (u.owner != player || !counts_for_flags(u)) continue;
        // Clearing the lowest bit treats types in pairs: 90 and 91 both give 90.
        const std::uint8_t pair = u.unit_type.get() & 0xfe;
        o.fortress = o.fortress || pair == 90;
        o.keep = o.keep || pair == 88;
        o.lumber_bonus = o.lumber_bonus || pair == 76;
        o.oil_bonus = o.oil_bonus || pair == 84;
    }
    return o;
}

// Lists the values whose change calls for new content. No key comes back when the first box is
// empty, its unit is gone or its type is one of those excluded; panel_step then leaves the content
// as it is until the selection changes.
std::optional<std::vector<std::uint32_t>> content_key(const world::World& world, const Slots& slots,
                                                      std::uint8_t local_seat) {
    if (!slots[0]) return std::nullopt;
    const auto unit = unit_summary(world, *slots[0], local_seat);
    if (!unit || one_of(unit->type, {48, 54, 94, 95, 105})) return std::nullopt;
    std::vector<std::uint32_t> key{at_work(*unit) ? 1u : 0u};
    if (unit->building) {
        key.push_back(unit->hp);
        const bool progressing = unit->under_construction || unit->job_kind != kNoJob;
        // One more than the value, so that a job at 0 differs from no job.
        key.push_back(progressing ? unit->mana + 1u : 0u);
    } else {
        // Covers the other boxes as well, where panel_step has put a transport's passengers, so
        // that damage to a passenger changes the key.
        for (const auto& id : slots) {
            const world::Unit* u = id ? world.find_unit(*id) : nullptr;
            if (!u) continue;
            key.push_back(u->hit_points);
            key.push_back(u->mana);
        }
    }
    for (const QueueEntry& e : unit->queue) key.push_back(queue_code(e));
    // The lookup cannot fail here, because unit_summary has just found the same id.
    const world::Unit& u = *world.find_unit(*slots[0]);
    const std::uint8_t t = unit->type;
    // Packs both values into one number: load kind 3 while carrying gives 7.
    if (one_of(t, {2, 3, 16, 17, 26, 27}))
        key.push_back(static_cast<std::uint32_t>(u.load_kind) * 2 + (u.carrying ? 1 : 0));
    // The passenger's id plus one, so that 0 can stand for an empty seat.
    if (one_of(t, {28, 29}))
        for (const auto& p : u.passengers) key.push_back(p ? *p + 1 : 0);
    // The food figures change through other units while this building stays the same, so they need
    // a place of their own in the key.
    if (one_of(t, {58, 59}) && unit->own) {
        key.push_back(economy::food_used(world, local_seat));
        key.push_back(economy::food_supply(world, local_seat));
    }
    if (one_of(t, {86, 87, 92, 93})) key.push_back(unit->amount);
    if ((t >= 60 && t <= 65) || (t >= 68 && t <= 83))
        key.push_back(unit->job_kind == kNoJob ? 0 : (unit->job_kind + 1u) * 256 + unit->job_id);
    return key;
}

// Depends on its arguments alone; a value that starts to matter here has to enter content_key too,
// or the panel will not refresh when it changes.
Content build_content(const UnitSummary& unit, const OwnerContext& owner,
                      std::span<const udta::UnitType> types,
                      std::span<const ugrd::Upgrade> upgrades,
                      std::span<const std::uint8_t> speeds) {
    const TypeStats stats = stats_of(types, unit.type);
    Content c;
    c.name = name_text(unit.type);
    const bool carries = stats.transport && unit.passengers != 0;
    // Hit points appear for own units, with both numbers below 10000, and not for a transport with
    // passengers.
    if (unit.hp < 10000 && stats.max_hp < 10000 && unit.own && !carries)
        c.hp = std::pair{unit.hp, stats.max_hp};
    // While a building works, its mana field carries the progress.
    if (at_work(unit)) c.progress = unit.mana;
    if (unit.building)
        building_rows(c, unit, owner, stats, upgrades);
    else
        unit_rows(c, unit, owner, stats, speeds);
    return c;
}

std::optional<std::uint16_t> upgrade_icon(std::span<const ugrd::Upgrade> upgrades,
                                          std::uint32_t upgrade) {
    if (upgrade >= upgrades.size()) return std::nullopt;
    const std::uint16_t icon = upgrades[upgrade].icon;
    // Icon 108 is replaced by 103.
    return icon == 108 ? std::uint16_t{103} : icon;
}

// Keeps the queue's positions, leaving empty entries as none; draw_waiting closes the gaps.
std::array<std::optional<std::uint16_t>, 4> queue_icons(std::span<const QueueEntry> queue,
                                                        std::span<const ugrd::Upgrade> upgrades) {
    std::array<std::optional<std::uint16_t>, 4> icons{};
    for (std::size_t i = 0; i < icons.size() && i < queue.size(); ++i) {
        const QueueEntry& e = queue[i];
        if (e.kind == 255) continue;
        // Kinds 0 and 1 name unit types, the others upgrades.
        icons[i] = e.kind <= 1 ? unit_icon(e.id) : upgrade_icon(upgrades, e.id);
    }
    return icons;
}

// Speeds are relative to type 0, which gets 10 unless its move length is 0. A longer move length
// means a slower type: with a base of 32, a length of 16 gives 20 and one of 64 gives 5.
std::vector<std::uint8_t> speed_table(const world::World& world) {
    const std::uint32_t base = halved_move_length(world, 0);
    const std::size_t count = std::min<std::size_t>(world.unit_types.size(), 256);
    std::vector<std::uint8_t> speeds(count);
    for (std::uint32_t t = 0; t < count; ++t) {
        const std::uint32_t m = halved_move_length(world, t);
        // A type over 25 times as fast as type 0 shows 255 instead of a wrapped byte.
        const std::uint64_t speed = m == 0 ? 0 : std::uint64_t{base} * 10 / m;
        speeds[t] = static_cast<std::uint8_t>(std::min<std::uint64_t>(speed, 255));
    }
    return speeds;
}

// The bonus becomes a second span marked for the alternative colour; a bonus of 0 adds nothing.
std::vector<Span> value_spans(std::string text, std::uint32_t bonus) {
    std::vector<Span> spans{{std::move(text), false}};
    if (bonus != 0) spans.push_back({fmt::format("+{}", bonus), true});
    return spans;
}

std::vector<Span> damage_text(std::uint32_t basic, std::uint32_t piercing, std::uint32_t bonus) {
    const std::uint32_t most = basic + piercing;
    // Half the piercing damage, rounded up, plus half of what basic damage exceeds 30. Basic 6 and
    // piercing 3 show as 2-9, basic 40 and piercing 5 as 8-45.
    const std::uint32_t least = (piercing + 1) / 2 + (basic > 30 ? (basic - 30) / 2 : 0);
    return value_spans(least == most ? decimal(most) : fmt::format("{}-{}", least, most), bonus);
}

std::vector<Span> hundred_with_bonus(std::uint32_t bonus) { return value_spans("100", bonus); }

// Brings the screen state up to date and returns true when it has built new content. Clearing the
// content returns false.
bool panel_step(const world::World& world, game::GameScreenState& state, std::uint8_t local_seat) {
    // An empty table means it has not been computed yet.
    if (state.speed_table.empty()) state.speed_table = speed_table(world);
    const bool changed = state.selection != state.shown_selection;
    // Without a selection change there is work left for a single unit alone, whose values may have
    // moved.
    if (!changed && state.selection.size() != 1) return false;
    if (changed) {
        state.selection_slots = arrange_slots(state.selection_slots, state.selection);
        std::vector<std::uint32_t> order;
        for (const auto& id : state.selection_slots)
            if (id) order.push_back(*id);
        // Units that found no box follow after the ones in boxes, so none is lost from the
        // selection.
        for (const std::uint32_t id : state.selection)
            if (std::ranges::find(order, id) == order.end()) order.push_back(id);
        // Both lists take the new order; if they differed, the next step would see a changed
        // selection again.
        state.selection = order;
        state.shown_selection = std::move(order);
    }
    const auto clear = [&state] {
        state.content_key.reset();
        state.info_box = 0;
        state.content.reset();
    };
    if (state.selection.size() != 1) {
        clear();
        return false;
    }
    const std::uint32_t id = state.selection[0];
    const auto unit = unit_summary(world, id, local_seat);
    if (!unit) {
        // After a selection change the old content belongs to another unit and has to go. If the
        // shown unit itself has vanished, its last content stays until the selection changes.
        if (changed) clear();
        return false;
    }
    const world::Unit& u = *world.find_unit(id);
    // This has to come before content_key, which reads the boxes. Empty seats clear their box, so
    // a passenger that has left disappears; the boxes must have room for all seats after the first
    // three.
    if (unit->own && is_transport(world.unit_types, unit->type))
        std::copy(u.passengers.begin(), u.passengers.end(), state.selection_slots.begin() + 3);
    auto key = content_key(world, state.selection_slots, local_seat);
    // A changed selection goes on even without a key, so types that have none still get their
    // content once.
    if (!changed && (!key || key == state.content_key)) return false;
    state.content_key = std::move(key);
    const std::uint8_t box = type_kind(unit->type).box;
    // Box 0 for foreign units and 3 for a building at work. A type whose own box is 3 shows 1
    // while idle.
    state.info_box = !unit->own ? 0 : at_work(*unit) ? 3 : box == 3 ? 1 : box;
    // Uses the unit's owner, not the local seat, so a foreign unit's level reflects its owner's
    // upgrades.
    const OwnerContext owner = owner_context(world, u.owner);
    state.content =
        build_content(*unit, owner, world.unit_types, world.upgrades, state.speed_table);
    return true;
}

}  // namespace kh::info

namespace kh::game {

void info_step(core::Core& core) {
    // Does nothing until both a game and its screen exist.
    if (!core.game || !core.game_screen) return;
    info::panel_step(core.game->world, *core.game_screen, core.game->local_seat);
}

}  // namespace kh::game
