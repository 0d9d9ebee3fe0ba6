// Digests of whole worlds built from test maps: a walk over every field of the record.
// They pin what construction, the start of play and the computer players' start make, so
// that moving code between modules cannot change a world unnoticed. A digest changes only
// with a change of behaviour; then the new value is recorded here with the reason.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/fnv.h"
#include "formats/aiscript.h"
#include "formats/pud.h"
#include "formats/tileset.h"
#include "sim/ai/ai_start.h"
#include "sim/setup.h"
#include "sim/start.h"
#include "sim/world/world.h"
#include "testkit/pud_builder.h"
#include "testkit/script_bytes.h"

namespace kh::world {
namespace {

// Feeds values into FNV-1a 64 with their structure: lengths, presence tags and variant
// indexes go in too, so that two different worlds cannot feed the same bytes.
class Digest {
  public:
    std::uint64_t value() const { return h_.value(); }

    // Every scalar is widened to 64 bits, so an unsigned field that changes only its width keeps
    // its digest. Negative values are sign-extended: an int of -1 feeds all ones.
    template <class T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
    void add(T v) { h_.u64(static_cast<std::uint64_t>(v)); }
    void add(Point p) {
        add(p.x);
        add(p.y);
    }
    // An empty optional feeds 0, while one that holds 0 feeds 1 and then 0, so the two stay apart.
    template <class T>
    void add(const std::optional<T>& o) {
        add(o.has_value());
        if (o) add(*o);
    }
    // The length goes first. Without it {1}, {2, 3} and {1, 2}, {3} would both feed 1, 2, 3.
    template <class T>
    void add(const std::vector<T>& v) {
        add(v.size());
        for (const T& x : v) add(x);
    }
    // No length is fed, since N is part of the type and cannot differ between two worlds.
    template <class T, std::size_t N>
    void add(const std::array<T, N>& a) {
        for (const T& x : a) add(x);
    }
    // std::map walks its keys in sorted order, so the order of insertion cannot reach the digest.
    template <class K, class V>
    void add(const std::map<K, V>& m) {
        add(m.size());
        for (const auto& [k, v] : m) {
            add(k);
            add(v);
        }
    }
    template <class A, class B>
    void add(const std::pair<A, B>& p) {
        add(p.first);
        add(p.second);
    }
    // The index tells apart alternatives that hold equal values, or that feed nothing themselves.
    template <class... Ts>
    void add(const std::variant<Ts...>& v) {
        add(v.index());
        std::visit([this](const auto& alt) { add(alt); }, v);
    }
    // Records with an encoding: every field is in it.
    template <class T>
    requires codec::Record<T>
    void add(const T& r) {
        const codec::Buffer bytes = codec::encode(r);
        add(bytes);
    }
    // The comma fold runs from left to right, so the order of the arguments is part of the digest.
    // Reordering a list below can change the recorded values with no change of behaviour.
    template <class... Ts>
    void all(const Ts&... vs) {
        (add(vs), ...);
    }

    // From here on the fields are listed by hand. A field added to one of these types enters the
    // digest only when it is added to its list too, and the recorded values then change with it.
    void add(const Order& o) { all(o.tag, o.a, o.b, o.x, o.y, o.flag); }
    void add(const U128& v) { all(v.lo, v.hi); }
    void add(const MissileLine& l) {
        all(l.step_x, l.step_y, l.major, l.minor, l.error, l.remaining, l.x_major);
    }
    void add(const Projectile& m) { all(m.distance, m.line); }
    void add(const BurstingProjectile& m) { all(m.burst_counter, m.arrived, m.line); }
    // An empty body is enough for a type with nothing to feed; inside a variant its index still
    // marks which alternative is held.
    void add(const Effect&) {}
    void add(const WallBreaker&) {}
    void add(const BurstingBolt& m) { all(m.burst_counter, m.arrived, m.line); }
    void add(const RingLauncher& m) { all(m.done, m.line); }
    void add(const Orbiter& m) { all(m.circle_index, m.countdown, m.orbited_unit); }
    void add(const ChainShard& m) {
        all(m.chain_count, m.landing_countdown, m.line, m.source, m.start);
    }
    void add(const Pulse&) {}
    void add(const Wanderer& m) { all(m.countdown, m.goal, m.line); }
    void add(const Missile& m) {
        all(m.graphic, m.target, m.source_key, m.shooter, m.start, m.target_point, m.position,
            m.flight_ticks, m.age, m.damage, m.splash, m.air_splash, m.motion, m.state, m.aux);
    }
    void add(const AiState& a) {
        all(a.wait, a.pc, a.params, a.plan_at, a.train_intervals_at, a.hall_retry, a.repairers,
            a.gold_workers, a.lumber_workers, a.planned, a.done, a.wanted);
    }
    void add(const ThreatBlock& b) { all(b.terrain, b.dominant, b.land, b.sea); }
    void add(const AttackAiState& s) {
        all(s.countdown, s.blocks_per_row, s.grid, s.boxes, s.patrol_side, s.launched);
    }
    void add(const GroupBlock& g) { all(g.slots, g.control_groups, g.hidden); }
    void add(const GroundMarker& m) { all(m.active, m.x, m.y, m.countdown, m.source_key); }
    void add(const GameEvent& e) { all(e.kind, e.player, e.value, e.x, e.y); }
    void add(const SoundEvent& e) { all(e.kind, e.hidden, e.unseen, e.x, e.y, e.sound); }
    void add(const OrderMemoryEntry& e) { all(e.order, e.place, e.value, e.words); }
    void add(const victory::Objective& o) { all(o.kind, o.a, o.b); }
    void add(const MissionCarry& c) { all(c.spells, c.upgrade_levels); }
    void add(const KeyRing& r) { add(r.keys()); }
    void add(const OwnerLists& l) { all(l.unit_capacity, l.rings); }
    void add(const Rules& r) { all(r.extras, r.enhanced, r.multiplayer, r.cheats_disabled); }
    void add(const UnitType& t) {
        all(t.sight, t.size_w, t.size_h, t.box_w, t.box_h, t.flags, t.overlap_frames, t.hit_points,
            t.gold_cost, t.lumber_cost, t.oil_cost, t.points, t.build_time, t.range,
            t.react_computer, t.react_person, t.armour, t.priority, t.basic_damage,
            t.piercing_damage, t.missile, t.movement_class, t.decay_rate, t.annoy, t.right_action,
            t.can_target, t.has_mana, t.rect_selectable, t.weapons_upgradable, t.armour_upgradable);
    }
    void add(const Upgrade& u) { all(u.mask, u.gold, u.lumber, u.oil, u.icon, u.group, u.time); }
    void add(const terrain::Terrain& t) {
        all(t.flags, t.graphics, t.areas, t.wall_damage, t.changed, t.width, t.height);
    }
    void add(const vision::VisionGrid& v) {
        all(v.width, v.height, v.viewer, v.explored, v.visible, v.previous_visible, v.unseen_by,
            v.generation, v.refresh_countdown, v.refresh_now);
    }
    void add(const ViewState& v) {
        all(v.alert_points, v.latest_alert, v.alert_timers, v.last_clicked, v.click_repeats,
            v.critter_clicks, v.timed_entries, v.live_refs, v.viewer_cheated, v.sound_events,
            v.start_views, v.view_style, v.view_flag, v.fog_mark_slots, v.show_all,
            v.own_colour_off, v.status_hold, v.alerts_muted);
    }
    // Members read through get() or point() are wrapped, and the plain value inside is what goes
    // into the digest.
    void add(const Unit& u) {
        all(u.id, u.serial, u.key, u.unit_type.get(), u.owner, u.tile, u.pixel.point(), u.facing,
            u.hit_points, u.layer, u.width, u.height, u.is_building, u.amount, u.load_kind,
            u.carrying, u.task_link, u.rule_byte_1, u.inside, u.rule_byte_2, u.order, u.anim_pos,
            u.anim_wait, u.anim_stage, u.progress_flag, u.jitter, u.anim_offset, u.path_points,
            u.rule_word, u.next_order, u.resume, u.rule_ref, u.rule_points, u.landing,
            u.rule_byte_3, u.rule_byte_4, u.passengers, u.resume_countdown, u.strike_guard,
            u.build_progress, u.effect_timer_1, u.protection_timer, u.linked_unit.get(), u.dying,
            u.corpse_stage, u.remains_stage, u.corpse_start, u.construction, u.appearance, u.mana,
            u.mana_timer, u.invisibility_timer, u.effect_timer_4, u.quiet_removal, u.hit_flag,
            u.decays, u.decay_timer, u.seen_by, u.hidden_from, u.rescuable, u.flash_timer,
            u.anim_state, u.active, u.rule_state, u.ai, u.training_count, u.first_owner, u.hit_mark,
            u.fog_look, u.rule_byte_5, u.rule_byte_6, u.attack_delay, u.rule_opt_word,
            u.pending_order, u.came_out, u.chasing, u.frame);
    }
    // The table is not a std::vector, so its size is fed by hand before the units. The keys follow
    // as a list of their own, which also pins how the table files its units.
    void add(const UnitTable& t) {
        add(t.size());
        for (const Unit& u : t) add(u);
        add(t.unit_keys());
    }

    // The root of the walk: each group of members goes through the overloads above, down to single
    // numbers. The groups only keep the lists readable, since splitting or joining neighbouring
    // calls feeds the same values in the same order.
    void add(const World& w) {
        all(w.tick, w.rng, w.next_unit_id, w.next_serial, w.paused, w.game_speed, w.command_origin,
            w.placing_map_units, w.in_unit_pass, w.vision_bits, w.attack_restarts, w.combat_reentry,
            w.current_unit, w.game_over, w.victory_countdown);
        all(w.players, w.pause_allowance);
        // For the scripts only their presence is fed, as an address would differ from run to run.
        // The AI tables further down are treated the same way.
        all(w.unit_types, w.upgrades, w.move_steps, w.attack_intervals, w.scripts != nullptr);
        all(w.units, w.owner_lists, w.unit_limit, w.missile_limit, w.draw_order.ids(), w.fog_marks);
        all(w.terrain, w.ground_occupants, w.air_occupants, w.vision);
        all(w.production_queues, w.rally_points, w.order_queue, w.order_memory,
            w.interrupted_orders, w.groups, w.selection_overflow, w.last_queued_unit,
            w.ground_markers);
        add(w.missiles);
        all(w.rules, w.cheat_flags, w.cheat_switches, w.world_switch_a, w.world_switch_b,
            w.tech_requirements, w.fog_of_war, w.campaign_entry, w.objective, w.objective_area,
            w.saved_objective, w.mission_carry);
        all(w.ai_players, w.ai_totals, w.ai_counts, w.sector_map, w.ai_tables != nullptr,
            w.ai_cast_counts, w.caster_fallbacks);
        all(w.game_events, w.view);
    }

  private:
    // Gathers everything added so far and is not reset, so each stage that needs its own value
    // needs a fresh Digest.
    fnv::Hasher h_;
};

// Unit types covering the flags and numbers the construction and the start of play test.
std::vector<UnitType> digest_types() {
    std::vector<UnitType> t(udta::kUnitTypeCount);
    // The hit points differ for every type, so a unit built from the wrong type shows in the
    // digest: type 0 has 10 and type 58 has 416. Sight runs from 0 to 10 and starts over, which
    // includes types that see nothing. Sizes start at one tile and are replaced below where a type
    // is larger.
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i].hit_points = static_cast<std::uint16_t>(10 + i * 7);
        t[i].sight = static_cast<std::uint32_t>(i % 11);
        t[i].size_w = t[i].size_h = 1;
    }
    // Fills a type and the one after it alike, so set(58, ...) covers 58 and 59. The hit points
    // and sight from the loop above stay as they are.
    auto set = [&](std::uint8_t type, std::uint32_t flags, std::uint16_t side) {
        for (const std::uint8_t r : {type, static_cast<std::uint8_t>(type + 1)}) {
            t[r].flags = flags;
            t[r].size_w = side;
            t[r].size_h = side;
        }
    };
    set(0, 0x80000 | 0x01, 1);                     // footman, grunt
    set(2, 0x100 | 0x01, 1);                       // workers
    set(10, 0x80000 | 0x20000 | 0x01, 1);          // casters
    set(26, 0x200 | 0x08, 1);                      // tankers
    set(30, 0x80000 | 0x08, 2);                    // warships
    set(40, 0x80000 | 0x02, 2);                    // flyers
    set(58, 0x20, 2);                              // farms
    set(74, 0x20 | 0x1000, 4);                     // halls
    set(86, 0x20 | 0x800, 3);                      // oil platforms
    set(88, 0x20 | 0x1000, 4);                     // keeps
    set(90, 0x20 | 0x1000, 4);                     // castles
    set(96, 0x20 | 0x80000 | 0x100000 | 0x01, 2);  // towers
    // Written directly because set would also write type 93, which has its own flag and size.
    t[92].flags = 0x20 | 0x400000;                 // the gold mine
    t[92].size_w = t[92].size_h = 3;
    t[93].flags = 0x20 | 0x200000;  // the oil patch
    t[93].size_w = t[93].size_h = 2;
    t[100].flags = 0x20;  // the circle of power
    t[100].size_w = t[100].size_h = 2;
    t[103].flags = t[104].flags = 0x20;  // walls
    t[45].decay_rate = 3;                // a summoned unit
    return t;
}

testkit::PudBuilder digest_map() {
    testkit::PudBuilder b;
    // Differing owner codes and sides, with AI entries for slots 1, 2 and 5, take the setup
    // through several kinds of slot in one map.
    b.size(64).owner(2, 4).owner(3, 5).owner(4, 7).owner(5, 4).side(2, 1).side(3, 1).side(5, 1);
    b.ai(1, 0).ai(2, 0).ai(5, 0);
    const std::uint8_t types[] = {0,  1,  2,  3,  10, 26, 31, 40,  45,  58,  74, 86,
                                  88, 90, 92, 93, 94, 95, 96, 100, 103, 104, 105};
    std::uint16_t n = 0;
    // Seven slots with 23 types each make 161 units.
    for (const std::uint8_t slot : {0, 1, 2, 3, 4, 5, 15}) {
        for (const std::uint8_t type : types) {
            // Twelve units to a row, five tiles apart: unit 13 stands at (5, 5). Rows wrap at 60
            // to stay on the map of 64, so unit 144 is back at (0, 0), and from there on units
            // share a position with earlier ones. The last argument runs from 0 to 4 to vary what
            // each unit is given.
            b.unit(static_cast<std::uint16_t>(n % 12 * 5),
                   static_cast<std::uint16_t>(n / 12 * 5 % 60), type, slot,
                   static_cast<std::uint16_t>(n % 5));
            ++n;
        }
    }
    return b;
}

// An AI table whose entry 0 has a plan at byte 300 that the map's buildings meet in part.
std::shared_ptr<const aiscript::AiScripts> digest_ai_table() {
    // The length must stay 300: the plan is appended at the end and has to land on the offset
    // written below.
    std::vector<std::uint8_t> bytes(300, 0);
    bytes[0] = 0x00;
    bytes[1] = 0x01;  // entry 0 at 256
    // Offsets are stored low byte first, so 0x2c, 0x01 is 0x012c, or 300.
    bytes[256] = 0x2c;
    bytes[257] = 0x01;  // plan at 300
    const std::uint8_t plan[] = {74, 152, 58, 64, 153, 59, 255};
    bytes.insert(bytes.end(), std::begin(plan), std::end(plan));
    return std::make_shared<const aiscript::AiScripts>(*aiscript::AiScripts::create(bytes));
}

// One digest for each point at which digests_of stops to look at the same world.
struct Stages {
    std::uint64_t created = 0;
    std::uint64_t started = 0;   // after the computer players' start and the warm-up
    std::uint64_t restored = 0;  // after the start of play of a restored game
};

// Builds one world and carries it through all three stages without starting afresh. A change in
// creation will therefore usually show in the later digests as well, and the first one that
// differs is the place to start looking.
Stages digests_of(const char* spec, std::uint32_t seed) {
    const pud::Pud map = digest_map().parse();
    const auto scripts = std::make_shared<const script::UnitScripts>(
        *script::UnitScripts::parse(testkit::ScriptBytes().bytes()));
    // The seed is fixed by the caller, since random choices in the setup or the start must come
    // out the same on each run.
    const auto s = setup::spec_game_setup(map, *setup::parse_game_spec(spec), seed);
    KH_VERIFY(s.has_value());
    auto built = start::create(map, tileset::Tileset{}, digest_types(),
                               ugrd::builtin_upgrades(0, ugrd::kUpgradeCount), scripts, *s);
    KH_VERIFY(built.has_value());
    World& w = *built;
    // Guards against a world that was built but is almost empty, whose digest would pin very
    // little.
    KH_VERIFY(w.units.size() > 30);
    Stages out;
    // A separate hasher for each stage keeps its value free of what the stage before it fed.
    Digest created;
    created.add(w);
    out.created = created.value();

    // The computer players start before the warm-up, and the digest is taken after both, so it
    // pins their joint result and this order.
    ai_start::start_computer_players(w, digest_ai_table());
    start::warm_up(w);
    Digest started;
    started.add(w);
    out.started = started.value();

    // A tick other than zero makes the world look like a game already under way, which is the case
    // the last digest pins.
    w.tick = 77;
    start::begin_play(w);
    Digest restored;
    restored.add(w);
    out.restored = restored.value();
    return out;
}

TEST(WorldDigest, WorldsOfTestMapsStayAsRecorded) {
    // The cases cross plain and optioned custom games with two campaign entries, each with a seed
    // of its own. The three wanted values stand in the order of the Stages fields: created,
    // started, restored.
    const struct {
        const char* spec;
        std::uint32_t seed;
        Stages want;
    } cases[] = {
        {"custom", 0x1234567, {0x6aa728182480232a, 0x1627d78198f165bc, 0xb06617d547ecc70e}},
        {"custom:units=one-worker,resources=random,classic",
         99,
         {0xc4b932cf74ce56ab, 0xc0dcca6677d60a08, 0x4063878303ad4ded}},
        {"campaign:9", 5, {0x14a026cefae614ad, 0xb10c290be7868efe, 0xf0b03dcfd8b9231c}},
        {"campaign:17", 7, {0xb0802364854224e0, 0x093d41372ecab55e, 0x3b996b2c244a4504}},
    };
    for (const auto& c : cases) {
        const Stages got = digests_of(c.spec, c.seed);
        // EXPECT and not ASSERT, so one run reports every stage and case that changed, and all new
        // values can be read at once.
        EXPECT_EQ(got.created, c.want.created) << c.spec;
        EXPECT_EQ(got.started, c.want.started) << c.spec;
        EXPECT_EQ(got.restored, c.want.restored) << c.spec;
    }
}

}  // namespace
}  // namespace kh::world
