/*
 * Builds small worlds, sets unit and grid fields by hand, runs one of the visibility passes and
 * reads back what it wrote. update_seen_by fills seen_by; update_hidden_from fills hidden_from,
 * then uses each unit's masks for its remembered look and flash timer, and afterwards prunes the
 * remembered outlines. In all these masks bit p stands for player slot p. The passes work from the
 * fields as they stand, so a test must make its changes before the call. Fixed cases pin exact
 * masks, while the random ones work out the expected mask a second, plainer way and compare unit
 * by unit.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/vision.h"
#include "testkit/rules_world.h"

namespace kh::vision {
namespace {

using testkit::RulesWorld;

constexpr std::uint8_t kSubmarine = 38;  // seen only by detectors
constexpr std::uint8_t kDetector = 40;
// Must stay equal to the switch index that reveal_map_on reads, or the reveal tests would flip
// some other switch.
constexpr std::size_t kRevealMap = 1;

// Works on its own copy of the rules table and only adds flags, so the two types keep whatever
// else the table gives them.
std::vector<world::UnitType> detector_types() {
    auto t = testkit::rules_types();
    t[kSubmarine].flags |= udta::kFlagSeaAttacker;
    t[kDetector].flags |= udta::kFlagDetector;
    return t;
}

struct MaskWorld : RulesWorld {
    MaskWorld() : RulesWorld(48, detector_types()) {
        // Slots 0 and 1 keep the owner codes that RulesWorld gives them.
        for (std::uint8_t p = 2; p < 8; ++p) world.players[p].owner_code = world::kPerson;
        // A clear bit means the tile is seen, so every test starts with no fog and adds what it
        // needs.
        std::ranges::fill(world.vision.unseen_by, 0);
    }
};

// The draws of a test's random cases: 0 to n - 1.
struct Draws {
    std::uint32_t seed;
    std::int32_t operator()(std::uint32_t n) {
        // Unsigned arithmetic wraps at 32 bits, so a given seed yields the same cases on every
        // run.
        seed = seed * 1103515245 + 12345;
        // The low bits of such a generator repeat after short cycles, so the lowest eight are
        // dropped. n must not be zero.
        return static_cast<std::int32_t>((seed >> 8) % n);
    }
};

// Puts the unit in one of the states the visibility passes tell apart, by `state`; 7 and above
// leave it as it is.
void put_in_state(world::Unit& u, std::int32_t state) {
    // The bound of the draw sets how many units stay untouched: with next(12) five values in
    // twelve fall to the default, with next(10) three in ten.
    switch (state) {
        case 0:
            u.inside = true;
            break;
        case 1:
            u.remains_stage = true;
            break;
        case 2:
            u.anim_stage = world::Unit::kRemoved;
            break;
        case 3:
            u.quiet_removal = true;
            break;
        case 4:
            u.dying = true;
            break;
        case 5:
            // An empty job is enough, as the passes only ask whether there is one.
            u.construction = world::ConstructionJob{};
            break;
        case 6:
            u.invisibility_timer = 5;
            break;
        default:
            break;
    }
}

TEST(SeenBy, Invisible) {
    for (const bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced);
        MaskWorld f;
        f.world.rules.enhanced = enhanced;
        f.world.players[2].vision_mask = 0x08;  // slot 3 sees what slot 2 sees
        const std::uint32_t id = f.spawn(0, 2, 5, 5);
        f.unit(id).invisibility_timer = 10;
        update_seen_by(f.world);
        // The owner's own bit is 0x04. Enhanced rules add its vision_mask, 0x04 | 0x08 = 0x0c;
        // classic rules ignore that mask.
        EXPECT_EQ(f.unit(id).seen_by, enhanced ? 0x0c : 0x04);
    }
    MaskWorld f;
    const std::uint32_t neutral = f.spawn(0, 15, 5, 5);
    f.unit(neutral).invisibility_timer = 10;
    update_seen_by(f.world);
    // Owner 15 has no bit in the mask, so an invisible neutral unit is seen by nobody under either
    // rule.
    EXPECT_EQ(f.unit(neutral).seen_by, 0);
}

TEST(SeenBy, DetectorsWithinSevenTiles) {
    struct Case {
        std::int32_t dx, dy;
    };
    // Both axes must be under seven tiles, which makes the area a square: the diagonal 6,6 is
    // inside although it is farther off than 7,0, which is outside.
    const Case cases[] = {{6, 6}, {-6, 6}, {7, 0}, {0, -7}, {7, 7}};
    for (const Case& c : cases) {
        const bool expected = std::abs(c.dx) < 7 && std::abs(c.dy) < 7;
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        MaskWorld f;
        f.world.rules.enhanced = false;
        const std::uint32_t sub = f.spawn(kSubmarine, 2, 20, 20);
        f.spawn(kDetector, 1, 20 + c.dx, 20 + c.dy);
        update_seen_by(f.world);
        // 0x04 is the owner, slot 2; a detector in range adds slot 1, 0x02.
        EXPECT_EQ(f.unit(sub).seen_by, expected ? 0x06 : 0x04);
    }
}

TEST(SeenBy, DetectionSpreadsAlongSharedVisionUnderEnhancedRules) {
    MaskWorld f;
    f.world.players[1].vision_mask = 0x20;  // slot 5 shares slot 1's vision
    const std::uint32_t sub = f.spawn(kSubmarine, 2, 20, 20);
    f.spawn(kDetector, 1, 22, 20);
    const std::uint32_t site = f.spawn(kDetector, 6, 21, 20);
    f.unit(site).construction = world::ConstructionJob{};  // detects nothing yet
    update_seen_by(f.world);
    // Own bit 0x04, plus 0x02 from the detector, plus 0x20 because slot 1 is now among those who
    // see it. A working site would have added slot 6 as well, 0x40.
    EXPECT_EQ(f.unit(sub).seen_by, 0x26);
    EXPECT_EQ(f.unit(site).seen_by, 0xff) << "an ordinary unit is seen by everybody";
    EXPECT_EQ(collect_detectors(f.world).size(), 1u);
}

// Units of every kind (detectors, the types only they find, ordinary ones and types past the
// table), owned by players and neutral, on the map, off it, dying and invisible, under both
// rules: each is seen by the players the rule's cases, taken in order, give it.
TEST(SeenBy, EveryUnitAsTheRulesCasesGiveIt) {
    Draws next{7};
    for (int round = 0; round < 8; ++round) {
        MaskWorld f;
        world::World& w = f.world;
        // Even rounds run the enhanced rules and odd ones the classic, four of each.
        w.rules.enhanced = round % 2 == 0;
        // A set bit here takes the player's own bit out of vision_mask_of under the enhanced
        // rules, so a player's shared mask may lack the player itself.
        w.vision_bits = static_cast<std::uint8_t>(next(256));
        for (auto& p : w.players) p.vision_mask = static_cast<std::uint8_t>(next(256));
        const std::uint8_t kinds[] = {0, kSubmarine, kDetector, 0};
        // Fifteen columns by six rows, three tiles apart: detectors reach neighbours one or two
        // steps away (3 and 6 tiles) but not three (9).
        for (std::int32_t i = 0; i < 90; ++i) {
            const auto owner = static_cast<std::uint8_t>(next(10) < 9 ? next(8) : 15);
            world::Unit& u = f.unit(f.spawn(kinds[next(4)], owner, (i % 15) * 3, (i / 15) * 3));
            if (next(8) == 0) w.units.set_type(u, 250);  // past the table: a row of zeros
            put_in_state(u, next(12));
        }
        update_seen_by(w);
        // Collecting after the pass gives the same detectors, since the pass writes only seen_by
        // and detection does not read that.
        const std::vector<Detector> detectors = collect_detectors(w);
        for (const world::Unit& u : w.units) {
            const std::uint8_t own = u.owner < 8 ? static_cast<std::uint8_t>(1u << u.owner) : 0;
            std::uint8_t want = 0xff;
            // The order of the cases matters: a dying or off-map unit gets 0xff even when it is
            // invisible, and an invisible one gains nothing from detectors near it.
            if (u.dying || u.remains_stage || u.is_removed() || u.inside) {
                want = 0xff;
            } else if (u.invisibility_timer != 0) {
                want = u.owner >= 8 ? 0 : w.rules.enhanced ? vision_mask_of(w, u.owner) : own;
            } else if ((w.unit_type(u.unit_type).flags & udta::kFlagSeaAttacker) != 0) {
                want = own;
                // The raw vision_mask is used here, not vision_mask_of, so the owner's bit set
                // above stays even when vision_bits withdraws it.
                if (w.rules.enhanced && u.owner < world::kPlayerSlots)
                    want |= w.players[u.owner].vision_mask;
                for (const Detector& d : detectors)
                    if (std::abs(d.x - u.tile.x) < 7 && std::abs(d.y - u.tile.y) < 7 && d.owner < 8)
                        want |= static_cast<std::uint8_t>(1u << d.owner);
                // The mask grows while the slots are walked upwards, so a bit added for a higher
                // slot is followed in turn and one added for a lower slot is not. The pass walks
                // the same way; another order could give other masks.
                if (w.rules.enhanced)
                    for (std::uint8_t p = 0; p < 8; ++p)
                        if ((want >> p) & 1) want |= vision_mask_of(w, p);
            }
            // The int casts print the byte fields as numbers; a stream would write them as
            // characters.
            ASSERT_EQ(u.seen_by, want) << "round " << round << ", unit " << u.id << " of type "
                                       << int{u.unit_type} << ", owner " << int{u.owner};
        }
    }
}

TEST(HiddenFrom, ByOwnerCode) {
    MaskWorld f;
    // Slots 0-7: person, computer, code 2, nobody, code 0, code 7, code 6, code 1.
    const std::uint8_t codes[] = {5, 4, 2, 3, 0, 7, 6, 1};
    for (std::uint8_t p = 0; p < 8; ++p) f.world.players[p].owner_code = codes[p];
    const std::uint32_t seen = f.spawn(0, 1, 5, 5);
    const std::uint32_t fogged = f.spawn(0, 1, 9, 9);
    // The one fogged tile, so that the first two units differ only in what the fog says.
    f.world.vision.unseen_by[f.world.vision.index(9, 9)] = 0xff;
    const std::uint32_t flat = f.spawn(0, 1, 12, 12);
    // With no tiles to be seen on, this unit counts as fogged for everybody, though its own tile
    // is clear.
    f.unit(flat).width = 0;
    update_hidden_from(f.world);
    EXPECT_EQ(f.unit(seen).hidden_from, 0b1001'1000);    // codes 3, 0 and 1
    // Codes 5, 2 and 6 follow the fog and add slots 0, 2 and 6 (0x45) to the constant 0x98, giving
    // 0xdd.
    EXPECT_EQ(f.unit(fogged).hidden_from, 0b1101'1101);  // all but 4 and 7
    EXPECT_EQ(f.unit(flat).hidden_from, 0b1101'1101);
}

TEST(HiddenFrom, FootprintFromThePixelAndTheGridEdge) {
    MaskWorld f;
    const std::uint32_t hall = f.spawn(udta::kTypeTownHall, 1, 10, 10);
    auto& grid = f.world.vision.unseen_by;
    // Three of the four footprint tiles are fogged for slot 0. The tiles' masks are ANDed, so the
    // one clear tile is enough to show the building.
    grid[f.world.vision.index(10, 10)] = 0x01;
    grid[f.world.vision.index(11, 10)] = 0x01;
    grid[f.world.vision.index(10, 11)] = 0x01;
    update_hidden_from(f.world);
    EXPECT_EQ(f.unit(hall).hidden_from & 1, 0) << "one tile seen";
    grid[f.world.vision.index(11, 11)] = 0x01;
    update_hidden_from(f.world);
    EXPECT_EQ(f.unit(hall).hidden_from & 1, 1);
    // Half of it beyond the grid: only the tiles inside count.
    f.world.units.set_pixel(f.unit(hall), {47 * 32, 10 * 32});
    // Column 48 is off the grid and skipped, which leaves these two tiles to decide.
    grid[f.world.vision.index(47, 10)] = 0x01;
    grid[f.world.vision.index(47, 11)] = 0x01;
    update_hidden_from(f.world);
    EXPECT_EQ(f.unit(hall).hidden_from & 1, 1);
}

// Units of every footprint from none to 4 x 4 tiles, wholly on the grid, cut by its edges or
// off it, on the map or not, with the map revealed and not: each is hidden from the players
// that its tiles on the grid, read one by one, are fogged for.
TEST(HiddenFrom, FootprintsReadTheirTilesOneByOne) {
    MaskWorld f;
    const std::uint8_t codes[] = {5, 4, 2, 3, 0, 7, 6, 1};
    for (std::uint8_t p = 0; p < 8; ++p) f.world.players[p].owner_code = codes[p];
    VisionGrid& grid = f.world.vision;
    Draws next{99};
    for (std::uint8_t& tile : grid.unseen_by) tile = static_cast<std::uint8_t>(next(256));
    // Two units that show the rule's masks: on a tile fogged for everybody and on one fogged
    // for nobody.
    grid.unseen_by[grid.index(0, 0)] = 0xff;
    grid.unseen_by[grid.index(1, 0)] = 0;
    const std::uint32_t in_fog = f.spawn(0, 1, 0, 0);
    const std::uint32_t in_sight = f.spawn(0, 1, 1, 0);
    std::vector<std::uint32_t> ids;
    // Starts at 2 to leave the first two tiles to the probe units above.
    for (std::int32_t i = 2; i < 400; ++i) {
        world::Unit& u = f.unit(ids.emplace_back(f.spawn(0, 1, i % 48, i / 48)));
        u.width = static_cast<std::uint8_t>(next(5));
        u.height = static_cast<std::uint8_t>(next(5));
        // Pixels run from -128 to 1663, tiles -4 to 51 on a grid of 48, so footprints cross every
        // edge. Draws inside braces are made left to right, which keeps the cases repeatable.
        f.world.units.set_pixel(u, {next(56 * 32) - 4 * 32, next(56 * 32) - 4 * 32});
        put_in_state(u, next(10));
    }
    for (const bool revealed : {false, true}) {
        f.world.cheat_switches[kRevealMap] = revealed;
        update_hidden_from(f.world);
        // Holds the always-hidden bits too, since the pass ORs them in; the expected mask below is
        // not changed by that.
        const std::uint8_t by_fog = f.unit(in_fog).hidden_from;
        const std::uint8_t always = f.unit(in_sight).hidden_from;
        EXPECT_EQ(by_fog & always, always);
        if (revealed) {
            EXPECT_EQ(by_fog, 0);
        }
        for (const std::uint32_t id : ids) {
            const world::Unit& u = f.unit(id);
            std::uint8_t want = 0xff;
            if (!u.inside && !u.remains_stage && !u.quiet_removal && !u.is_removed()) {
                std::uint8_t fogged = 0xff;
                // The shift rounds down, so pixel -1 falls in tile -1; dividing by 32 would put it
                // in tile 0, on the grid.
                for (std::int32_t y = u.pixel.y() >> 5; y < (u.pixel.y() >> 5) + u.height; ++y)
                    for (std::int32_t x = u.pixel.x() >> 5; x < (u.pixel.x() >> 5) + u.width; ++x)
                        if (grid.on_grid(x, y)) fogged &= grid.unseen_by[grid.index(x, y)];
                // A footprint with no tile on the grid leaves fogged at 0xff and is hidden from
                // everybody the fog applies to.
                want = static_cast<std::uint8_t>((fogged & by_fog) | always);
            }
            ASSERT_EQ(u.hidden_from, want)
                << "unit " << id << " at " << u.pixel.x() << ", " << u.pixel.y() << ", "
                << int{u.width} << " x " << int{u.height} << (revealed ? ", revealed" : "");
        }
    }
}

TEST(HiddenFrom, RevealMapAndUnitsOffTheMap) {
    MaskWorld f;
    std::ranges::fill(f.world.vision.unseen_by, 0xff);
    const std::uint32_t out = f.spawn(0, 1, 5, 5);
    const std::uint32_t inside = f.spawn(0, 1, 7, 5);
    f.unit(inside).inside = true;
    f.world.view.fog_mark_slots[3] = world::RememberedRuin{.tile = {5, 5}, .width = 2, .height = 2};
    f.world.cheat_switches[kRevealMap] = true;
    update_hidden_from(f.world);
    EXPECT_EQ(f.unit(out).hidden_from, 0);
    // Being off the map is tested before the fog rule, so revealing the map does not show a
    // carried unit.
    EXPECT_EQ(f.unit(inside).hidden_from, 0xff);
    EXPECT_FALSE(f.world.view.fog_mark_slots[3].has_value());
}

TEST(RememberedOutlines, ByTheViewer) {
    struct Case {
        const char* name;
        std::uint8_t viewer;
        // Given to slot 0 in every case, so for the observers it is not the viewer's own code and
        // has no effect.
        std::uint8_t viewer_code;
        bool tile_seen;
        std::uint8_t width;
        bool kept;
    };
    // Only a person's outline depends on the tiles. For the others the viewer's kind decides
    // alone, which is why the nobody and observer cases keep theirs with a tile in sight.
    const Case cases[] = {
        {"a person not seeing it", 0, world::kPerson, false, 2, true},
        {"a person seeing a tile", 0, world::kPerson, true, 2, false},
        {"a zero-size outline", 0, world::kPerson, true, 0, true},
        {"a computer viewer", 0, world::kComputer, false, 2, false},
        {"a nobody viewer", 0, world::kNobody, true, 2, true},
        {"an observer", 8, world::kPerson, true, 2, true},
        {"observer 16", 16, world::kPerson, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaskWorld f;
        std::ranges::fill(f.world.vision.unseen_by, 0xff);
        f.world.vision.viewer = c.viewer;
        f.world.players[0].owner_code = c.viewer_code;
        // Clears slot 0's bit on the far corner of the 2 x 2 outline at 5,5: one seen tile removes
        // it.
        if (c.tile_seen) f.world.vision.unseen_by[f.world.vision.index(6, 6)] = 0xfe;
        f.world.view.fog_mark_slots[0] =
            world::RememberedRuin{.tile = {5, 5}, .width = c.width, .height = 2};
        update_hidden_from(f.world);
        EXPECT_EQ(f.world.view.fog_mark_slots[0].has_value(), c.kept);
    }
}

TEST(RememberedLook, AnUpgradingBuildingShowsItsTarget) {
    MaskWorld f;
    const std::uint32_t hall = f.spawn(udta::kTypeTownHall, 1, 10, 10);
    f.unit(hall).appearance = world::ProductionJob{.kind = world::ProductionKind::UpgradeBuilding,
                                                   .item = udta::kTypeKeep};
    f.unit(hall).facing = 3;
    update_hidden_from(f.world);
    // The look takes the upgrade's target type in place of the unit's own, then progress_flag and
    // facing.
    EXPECT_EQ(f.unit(hall).fog_look, (world::FogLook{udta::kTypeKeep, 0, 3}));

    // Spawned after the first pass on purpose: that pass would have found its tiles clear and
    // stored a look, which later fog does not erase.
    const std::uint32_t fogged = f.spawn(udta::kTypeTownHall, 1, 20, 20);
    for (const std::int32_t y : {20, 21}) {
        for (const std::int32_t x : {20, 21})
            f.world.vision.unseen_by[f.world.vision.index(x, y)] = 1;
    }
    update_hidden_from(f.world);
    EXPECT_FALSE(f.unit(fogged).fog_look.has_value()) << "the viewer never saw it";
}

TEST(FlashTimers, CountDownWhileSeen) {
    MaskWorld f;
    const std::uint32_t seen = f.spawn(0, 1, 5, 5);
    const std::uint32_t unseen = f.spawn(0, 1, 7, 5);
    f.unit(seen).flash_timer = 100;
    f.unit(unseen).flash_timer = 100;
    // Set by hand, and it holds because update_seen_by is not run here. The countdown reads
    // seen_by and not hidden_from, so the clear tile does not matter.
    f.unit(unseen).seen_by = 0xfe;
    update_hidden_from(f.world);
    EXPECT_EQ(f.unit(seen).flash_timer, 99);
    // An unseen flash is dropped at once, not counted down.
    EXPECT_EQ(f.unit(unseen).flash_timer, 0);
    f.world.vision.viewer = 8;
    update_hidden_from(f.world);
    // An observer has no bit in the masks, so the remaining 99 goes to zero.
    EXPECT_EQ(f.unit(seen).flash_timer, 0);
}

// The masks are rule state: every viewer computes the same ones.
TEST(VisibilityMasks, TheSameForEveryViewer) {
    auto masks = [](std::uint8_t viewer) {
        MaskWorld f;
        f.world.vision.viewer = viewer;
        for (std::size_t i = 0; i < f.world.vision.unseen_by.size(); ++i) {
            // The product is cut to a byte; 37 is odd, so all 256 fog patterns come up before they
            // repeat.
            f.world.vision.unseen_by[i] = static_cast<std::uint8_t>(i * 37);
        }
        for (int i = 0; i < 40; ++i) {
            const auto type = static_cast<std::uint8_t>(i % 3 == 0   ? kSubmarine
                                                        : i % 3 == 1 ? kDetector
                                                                     : 0);
            f.spawn(type, static_cast<std::uint8_t>(i % 8), (i * 7) % 46, (i * 5) % 46);
        }
        update_seen_by(f.world);
        update_hidden_from(f.world);
        std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
        // Only the masks are compared: looks and flash timers depend on the viewer and may differ.
        for (const world::Unit& u : f.world.units) out.emplace_back(u.seen_by, u.hidden_from);
        return out;
    };
    EXPECT_EQ(masks(0), masks(1));
    EXPECT_EQ(masks(0), masks(8));
}

}  // namespace
}  // namespace kh::vision
