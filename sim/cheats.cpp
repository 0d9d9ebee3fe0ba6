/*
 * Turns typed text into changes of a cheat word and carries such a word out on the world.
 * match_phrase only reads its arguments and returns what the text means: a new word, a client
 * option, a mission jump or nothing. apply_cheat_flags then takes the word, updates the switches,
 * hands out the grants and queues an event for the result. The place of a phrase in the table is
 * its bit number, so the table, the hashes and the bit constants must keep the same order.
 */
#include "sim/cheats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "base/result.h"
#include "sim/setup.h"
#include "sim/world/world.h"

namespace kh::cheats {

using world::GameEvent;
using world::World;

namespace {

// Set leaves the bit on however often the phrase is entered; Toggle flips it each time.
enum class Kind : std::uint8_t { Set, Toggle };

struct Phrase {
    std::string_view text;
    Kind kind;
    bool full_table_only;
};

// Entry n drives bit n of the cheat word.
constexpr std::array<Phrase, 17> kPhrases{{
    {"moonfrost", Kind::Toggle, false},
    {"copperbell rivets", Kind::Set, false},
    {"morkan", Kind::Set, false},
    {"quiet purple cloud now sang", Kind::Toggle, false},
    {"pull up far", Kind::Toggle, false},
    {"at harbor", Kind::Toggle, false},
    {"hold on me", Kind::Toggle, false},
    {"we go a warm sky in ten", Kind::Toggle, false},
    {"bramble", Kind::Toggle, false},
    {"qiv", Kind::Set, false},
    {"707", Kind::Set, false},
    {"vorn", Kind::Set, false},
    {"bring our ships", Kind::Toggle, true},
    {"her crooked twig", Kind::Toggle, true},
    {"seven may go past two", Kind::Set, true},
    {"often a keeper", Kind::Toggle, true},
    {"polka", Kind::Toggle, false},
}};

// Makes matching ignore letter case and treats a blank and an underscore as the same character.
constexpr std::uint8_t normalise(std::uint8_t b) {
    if (b == ' ') return '_';
    if (b >= 'A' && b <= 'Z') return static_cast<std::uint8_t>(b - 'A' + 'a');
    return b;
}

// Bits 0 to 19 hold the folded text and the top byte holds its length. For "707" the value goes
// 0x37, 0x6d0, 0xda37, and the length 3 makes it 0x300da37. The fold after each character keeps
// the value below 20 bits, so the next shift can't lose anything.
constexpr std::uint32_t hash_of(std::string_view text) {
    std::uint32_t v = 0;
    for (const char c : text) {
        v = (v << 5) ^ normalise(static_cast<std::uint8_t>(c));
        v = (v & 0xfffffu) ^ (v >> 20);  // fold what passed the 20 bits back in
    }
    return v + (static_cast<std::uint32_t>(text.size()) << 24);
}

// The stored hashes, by the same rule as the typed text's.
constexpr std::array<std::uint32_t, 17> kHashes = [] {
    std::array<std::uint32_t, 17> out{};
    for (std::size_t i = 0; i < kPhrases.size(); ++i) out[i] = hash_of(kPhrases[i].text);
    return out;
}();

// Keywords 1, 2 and 3 toggle these bits.
constexpr std::array<std::uint32_t, 3> kKeywordBits{kKeyword1, kKeyword2, kShowPath};

// longer_than is one less than the length of the prefix in each row, so a bare "human" still gets
// through and is then reported as a jump without a number.
struct Campaign {
    std::string_view prefix;
    std::size_t longer_than;  // the text must be longer than this
    std::uint8_t race;
    std::uint32_t missions;
    bool expansion;
};
// Tested in this order.
constexpr std::array<Campaign, 4> kCampaigns{{
    {"human", 4, 0, 14, false},
    {"orc", 2, 1, 14, false},
    {"xhuman", 5, 0, 12, true},
    {"xorc", 3, 1, 12, true},
}};

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::uint32_t phrase_hash(std::span<const std::uint8_t> text) { return hash_of(as_chars(text)); }

// Counts from 1, so phrase n belongs to bit n - 1. An n outside the table fails the check.
std::string_view nth_phrase(std::size_t n) {
    KH_VERIFY(n >= 1 && n <= kPhrases.size());
    return kPhrases[n - 1].text;
}

// Phrases come first, then debug keywords, then mission jumps, and the first that fits decides.
// Only hashes are compared, not the text. A restricted state skips the phrases marked
// full_table_only.
CheatMatch match_phrase(std::string_view text, const MatchState& state) {
    if (state.disabled) return NoCheat{};
    const std::uint32_t h = hash_of(text);
    for (std::size_t i = 0; i < kPhrases.size(); ++i) {
        if (kHashes[i] != h || (state.restricted && kPhrases[i].full_table_only)) continue;
        const std::uint32_t bit = 1u << i;
        return Word{kPhrases[i].kind == Kind::Set ? state.word | bit : state.word ^ bit, {}};
    }
    if (const auto k = setup::debug_keyword(text)) {
        if (*k >= 1 && *k <= 3) return Word{state.word ^ kKeywordBits[*k - 1], {}};
        if (*k >= 6) return ClientOption{*k};
        // Keywords 4 and 5, and anything below 1, leave the word as it is and are handed on for
        // the caller to act on.
        return Word{state.word, *k};
    }
    // Mission jumps have to be unlocked first by the kMissionJumps bit; until then a text such as
    // "orc 5" counts as no cheat.
    if ((state.word & kMissionJumps) == 0 || (state.restricted && state.jump_blocked))
        return NoCheat{};
    const JumpParse jump = parse_mission_jump(text);
    if (const auto* j = std::get_if<MissionJump>(&jump)) return *j;
    if (std::holds_alternative<InvalidJump>(jump)) return BadMissionJump{};
    return NoCheat{};
}

// Three outcomes are kept apart: no known prefix gives monostate, a prefix with a missing or bad
// number gives InvalidJump, and the rest gives a jump. Entries alternate between the races: "orc
// 5" is 2 * 4 + 1 = 9. The base campaigns fill 0 to 27, so the expansion starts at 28 and ends at
// 51 with "xorc 12".
JumpParse parse_mission_jump(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(normalise(static_cast<std::uint8_t>(c)));
    // normalise turned blanks into '_'; only letters were to be lowered.
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (text[i] == ' ') lower[i] = ' ';
    }
    for (const Campaign& c : kCampaigns) {
        if (lower.size() <= c.longer_than || !lower.starts_with(c.prefix)) continue;
        std::size_t at = c.prefix.size();
        while (at < lower.size() && lower[at] == ' ') ++at;
        if (at == lower.size()) return InvalidJump{};
        std::size_t end = at;
        while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9') ++end;
        std::uint32_t n = 0;
        const auto [ptr, ec] = std::from_chars(lower.data() + at, lower.data() + end, n);
        // A number too large for 32 bits sets ec, so it is refused just like one beyond the last
        // mission.
        if (end == at || ec != std::errc{} || n < 1 || n > c.missions) return InvalidJump{};
        const std::uint32_t entry = 2 * (n - 1) + c.race + (c.expansion ? 28 : 0);
        return MissionJump{c.expansion, static_cast<std::uint8_t>(entry)};
    }
    return std::monostate{};
}

namespace {

// The cheat bits with a switch, in the order they are brought in line.
constexpr std::array<std::uint32_t, 8> kSwitchBits{kRevealMap, kFastBuild, kDamage,    kHarvest,
                                                   kSpells,    kForceWin,  kForceLoss, kVictoryOff};

// The position of each bit's switch in World::cheat_switches (bits 3, 5, 6, 7, 8, 12, 13, 15).
constexpr std::size_t switch_slot(std::uint32_t bit) {
    constexpr std::array<std::uint32_t, 8> kByPosition{
        kSpells, kRevealMap, kFastBuild, kDamage, kHarvest, kForceWin, kForceLoss, kVictoryOff};
    for (std::size_t i = 0; i < kByPosition.size(); ++i) {
        if (kByPosition[i] == bit) return i;
    }
    // Slot 0 is also the slot of kSpells, so callers must pass only bits that are in the table.
    return 0;
}

// Writes only the switches whose bit changed. A switch that was set in some other way keeps its
// value as long as its bit stays the same.
void align_switches(World& world, std::uint32_t old_word, std::uint32_t word) {
    for (const std::uint32_t bit : kSwitchBits) {
        if (((old_word ^ word) & bit) != 0)
            world.cheat_switches[switch_slot(bit)] = (word & bit) != 0;
    }
}

// Stocks are grown up to the largest signed 32-bit value, never past it.
void grant(std::uint32_t& stock, std::uint32_t amount) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
    if (stock >= kMax) return;
    stock = std::min<std::uint32_t>(kMax, stock + std::min(amount, kMax - stock));
}

void clear_fog(World& world) {
    world.fog_of_war = false;
    std::fill(world.vision.visible.begin(), world.vision.visible.end(), 0);
    std::fill(world.vision.unseen_by.begin(), world.vision.unseen_by.end(), 0);
    ++world.vision.generation;
}

void grant_all_spells(world::Player& p) {
    p.alow_known_spells = p.alow_spells = p.alow_upgrades = 0xffffffffu;
    p.alow_spells_researching = 0;
}

void grant_all_upgrades(world::Player& p) {
    auto& d = p.derived;
    d.regeneration = d.range_flag_18 = d.sight_flag_18 = d.sight_flag_19 = true;
    d.range_bonus_19 = 1;
    d.combat_level.fill(2);
    // The first seven upgrades go to level 2 and the others to level 1. The derived values above
    // are written directly, not worked out from these levels.
    for (std::size_t i = 0; i < p.upgrade_levels.size(); ++i) p.upgrade_levels[i] = i < 7 ? 2 : 1;
}

void push(World& world, GameEvent::Kind kind, std::uint8_t player, std::uint8_t value) {
    world.game_events.push_back({kind, player, value, 0, 0});
}

void report(World& world, std::uint8_t player, std::uint32_t applied, std::uint32_t old_word) {
    // The word is compared as a number after the one-shot bits are gone, so switching a bit off
    // makes it smaller and gives 1. The notice bits override this, the lowest numbered one first.
    std::uint8_t value = world.cheat_flags < old_word ? 1 : 0;
    if (applied & kNotice2) {
        value = 2;
    } else if (applied & kNotice3) {
        value = 3;
    } else if (applied & kNotice4) {
        value = 4;
    } else if (applied & kEndMission) {
        if (world.rules.multiplayer) return;
        // Entries from 28 on belong to the expansion in the numbering of parse_mission_jump.
        // Without a campaign entry this is false.
        const bool late = world.campaign_entry && *world.campaign_entry >= 28;
        return push(world, GameEvent::MissionJumpCheat, late ? 1 : 0, 0);
    }
    if (!world.placing_map_units) push(world, GameEvent::CheatApplied, player, value);
}

}  // namespace

// Swaps the word and brings the switches in line, but grants nothing, queues no event and doesn't
// mask the word for multiplayer.
void set_cheat_flags(World& world, std::uint32_t word) {
    const std::uint32_t old_word = std::exchange(world.cheat_flags, word);
    align_switches(world, old_word, word);
}

void apply_cheat_flags(World& world, std::uint8_t player, std::uint32_t word) {
    // Done before the check for disabled cheats, so the viewer is marked even when the word then
    // has no effect.
    if (word != 0 && player == world.viewer()) world.view.viewer_cheated = true;
    if (world.rules.multiplayer && world.rules.cheats_disabled) {
        world.rng.next();  // every machine draws, so all stay in step
        return;
    }
    // A multiplayer game keeps only what the restricted table can produce.
    if (world.rules.multiplayer) word &= kRestrictedBits;
    const std::uint32_t old_word = std::exchange(world.cheat_flags, word);
    const std::uint32_t changed = old_word ^ word;
    align_switches(world, old_word, word);
    if (changed & kBit16) push(world, GameEvent::CheatBit16, (word & kBit16) ? 1 : 0, 0);
    if (changed & kRevealMap) ++world.vision.generation;
    if ((changed & kShowPath) && (word & kShowPath) && !world.rules.multiplayer) clear_fog(world);
    // Spells and upgrades go to persons only. They depend on the word and not on what changed, so
    // each call with the bit set grants them again, with the same result.
    for (world::Player& p : world.players) {
        if (p.owner_code != world::kPerson) continue;
        if (word & kSpells) grant_all_spells(p);
        if (word & kUpgrades) grant_all_upgrades(p);
    }
    // Stocks grow for every player, computers included. With both bits set, oil is granted twice,
    // 10000 in total.
    for (world::Player& p : world.players) {
        if (word & kResources) grant(p.gold, 10000), grant(p.lumber, 5000), grant(p.oil, 5000);
        if (word & kOil) grant(p.oil, 5000);
    }
    // One-shot bits are dropped only after the grants above have used them, so a later call
    // doesn't repeat them. report must come after this line, because it reads the stored word, and
    // it gets the full word separately to see the notice bits.
    world.cheat_flags = word & ~kOneShotBits;
    report(world, player, word, old_word);
}

}  // namespace kh::cheats
