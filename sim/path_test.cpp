#include "sim/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "sim/movement.h"
#include "sim/terrain.h"
#include "sim/world/rng.h"
#include "testkit/ascii_world.h"

namespace kh::path {
namespace {

using testkit::ascii_world;
using testkit::place;
using testkit::unit_of;
using world::World;

using Rows = std::vector<std::string_view>;

// A search from `start` toward `goal`, ending in the 3 × 3 square around the goal.
PathQuery query_of(const World& w, Point start, Point goal, std::int32_t step = 1) {
    return {
        .width = w.terrain.width,
        .height = w.terrain.height,
        .start = start,
        .goal = goal,
        .reference = goal,
        .step = step,
        .goal_rect = {goal.x - 1, goal.y - 1, goal.x + 1, goal.y + 1},
    };
}

PathContext land_context(const World& w, const world::Unit& mover) {
    return {w, mover, movement::kGroundMask};
}

// The tiles a list of codes visits from `start`.
std::vector<Point> walk(Point start, const Codes& codes, std::int32_t step = 1) {
    std::vector<Point> out;
    for (const std::uint8_t c : codes) out.push_back(start = advance(start, c, step));
    return out;
}

TEST(LineCodes, Examples) {
    struct Case {
        const char* name;
        Point from, to;
        std::int32_t step;
        Codes codes;
    };
    const Case cases[] = {
        {"steep line", {0, 0}, {3, 5}, 1, {3, 4, 3, 3, 4}},
        {"step 2 covers the ground in half the codes", {0, 0}, {7, 2}, 2, {2, 3, 2}},
        {"no distance", {4, 4}, {4, 4}, 1, {}},
        {"straight north", {5, 5}, {5, 1}, 1, {0, 0, 0, 0}},
        {"west, dx < 0", {3, 0}, {0, 0}, 1, {6, 6, 6}},
        {"north-west diagonal", {3, 3}, {0, 0}, 1, {7, 7, 7}},
        {"one tile at step 2 is no code", {0, 0}, {1, 1}, 2, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_codes(c.from.x, c.from.y, c.to.x, c.to.y, c.step), c.codes) << c.name;
    }
    EXPECT_EQ(walk({0, 0}, line_codes(0, 0, 3, 5, 1)).back(), (Point{3, 5}));
}

TEST(LineCodes, FarGoalsCountWithoutWrapping) {
    EXPECT_EQ(Line(0, 0, INT32_MAX, 0, 1).count(), INT32_MAX);
    EXPECT_EQ(Line(INT32_MIN, 0, INT32_MAX, 5, 1).count(), std::int64_t{UINT32_MAX});
    EXPECT_EQ(Line(INT32_MIN, 0, INT32_MAX, 5, 2).count(), std::int64_t{UINT32_MAX} / 2);
    Line l(0, 0, INT32_MIN, INT32_MIN, 1);
    EXPECT_EQ(l.next(), 7);
}

// The closed form of a line's offset against the walk of its codes.
TEST(LineCodes, OffsetAfterMatchesTheWalk) {
    world::Rng rng(7);
    for (int round = 0; round < 400; ++round) {
        auto coord = [&] { return static_cast<std::int32_t>(rng.next() % 61) - 30; };
        const std::int32_t step = round % 3 == 0 ? 2 : 1;
        const Point a{coord(), coord()};
        const Point b{coord(), coord()};
        Line line(a.x, a.y, b.x, b.y, step);
        const Line fresh = line;
        std::pair<std::int64_t, std::int64_t> sum{0, 0};
        for (std::int64_t k = 0; k <= line.count(); ++k) {
            ASSERT_EQ(fresh.offset_after(k), sum) << round << " at " << k;
            if (k == line.count()) break;
            const Point s = kCodeSteps[line.next()];
            sum.first += s.x;
            sum.second += s.y;
        }
    }
    const Line longest(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX - 7, 1);
    EXPECT_EQ(longest.offset_after(longest.count()),
              (std::pair<std::int64_t, std::int64_t>{UINT32_MAX, std::int64_t{UINT32_MAX} - 7}));
}

TEST(LineCodes, AStepOtherThanOneOrTwoIsABrokenInvariant) {
    EXPECT_DEATH(line_codes(0, 0, 4, 4, 3), "broken invariant");
    EXPECT_DEATH(line_codes(0, 0, 4, 4, 0), "broken invariant");
}

TEST(LineCells, Examples) {
    EXPECT_EQ(line_cells(0, 0, 3, 5), (std::vector<Point>{{1, 1}, {1, 2}, {2, 3}, {3, 4}}));
    EXPECT_EQ(line_cells(0, 0, 4, 2), (std::vector<Point>{{1, 1}, {2, 1}, {3, 2}}));
    EXPECT_EQ(line_cells(3, 3, 0, 1), (std::vector<Point>{{2, 2}, {1, 1}}));
    EXPECT_TRUE(line_cells(2, 2, 2, 9).empty());
    EXPECT_TRUE(line_cells(2, 2, 9, 2).empty());
}

TEST(PathPoints, StartThenEachTile) {
    PathQuery q;
    q.start = {2, 2};
    q.step = 2;
    const Codes codes{2, 3};
    EXPECT_EQ(path_points(q, codes), (std::vector<Point>{{2, 2}, {4, 2}, {6, 4}}));
}

// The table states the rule r = (F − E) & 7 pair by pair; deriving it again from the rule
// shows a slip in either.
TEST(Smoothing, TableFollowsItsRule) {
    for (int e = 0; e < 8; ++e) {
        for (int f = 0; f < 8; ++f) {
            const int r = (f - e) & 7;
            const bool straight = e % 2 == 0;
            PairRewrite want;
            if (r == 0) {
                want = {Rewrite::Keep, 0};
            } else if (r == 4) {
                want = {Rewrite::Reject, 0};
            } else if (r == 1 || r == 7) {
                want = {straight ? Rewrite::Swap : Rewrite::Keep, 0};
            } else if (r == 2 || r == 6) {
                const auto between = static_cast<std::uint8_t>((e + (r == 2 ? 1 : 7)) & 7);
                want = {straight ? Rewrite::One : Rewrite::Two, between};
            } else {
                const Point a = kCodeSteps[e];
                const Point b = kCodeSteps[f];
                const Point sum{a.x + b.x, a.y + b.y};
                const auto* it = std::find(kCodeSteps.begin(), kCodeSteps.end(), sum);
                ASSERT_NE(it, kCodeSteps.end()) << e << "," << f;
                want = {Rewrite::One, static_cast<std::uint8_t>(it - kCodeSteps.begin())};
            }
            EXPECT_EQ(kSmoothing[e][f], want) << "E " << e << " F " << f;
        }
    }
}

TEST(Smoothing, Examples) {
    const Rows open{".....", ".....", ".....", ".....", "....."};
    const Rows rock_east{".....", ".....", "...#.", ".....", "....."};
    struct Case {
        const char* name;
        const Rows& rows;
        Codes codes;
        std::optional<Codes> smoothed;
    };
    const Case cases[] = {
        {"north, east becomes north-east", open, {0, 2}, Codes{1}},
        {"north then south is refused", open, {0, 4}, std::nullopt},
        {"a later reversal refuses the whole path", open, {2, 2, 6}, std::nullopt},
        {"north-east, south-east becomes east, east", open, {1, 3}, Codes{2, 2}},
        {"it stays when the first east tile is blocked", rock_east, {1, 3}, Codes{1, 3}},
        {"the diagonal goes first", open, {0, 1}, Codes{1, 0}},
        {"north, south-east is east", open, {0, 3}, Codes{2}},
        {"passes repeat until nothing changes", open, {0, 2, 4}, Codes{2}},
        {"straight runs stay", open, {2, 2, 2}, Codes{2, 2, 2}},
    };
    for (const Case& c : cases) {
        World w = ascii_world(c.rows);
        const auto id = place(w, testkit::kWalker, 0, 2, 2);
        const PathQuery q = query_of(w, {2, 2}, {4, 0});
        EXPECT_EQ(smooth(q, land_context(w, unit_of(w, id)), c.codes), c.smoothed) << c.name;
    }
}

// The smoothing as it is stated: passes over the whole list, each rule read from
// r = (F − E) & 7, each free test through swap_point_free over the current codes.
std::optional<Codes> smooth_as_stated(const PathQuery& q, const PathContext& c, Codes codes) {
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
            const Point p = path_points(q, std::span(codes).first(i)).back();
            const std::uint8_t e = codes[i];
            const std::uint8_t f = codes[i + 1];
            const int r = (f - e) & 7;
            auto free = [&](std::uint8_t code) {
                const Point t = advance(p, code, q.step);
                return swap_point_free(q, c, t.x, t.y, codes);
            };
            if (r == 4) return std::nullopt;
            if ((r == 1 || r == 7) && e % 2 == 0 && free(f)) {
                std::swap(codes[i], codes[i + 1]);
                changed = true;
            } else if ((r == 2 || r == 6) && e % 2 == 0) {
                codes[i] = static_cast<std::uint8_t>((e + (r == 2 ? 1 : 7)) & 7);
                codes.erase(codes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                changed = true;
            } else if ((r == 2 || r == 6) && e % 2 == 1) {
                const auto g = static_cast<std::uint8_t>((e + (r == 2 ? 1 : 7)) & 7);
                if (free(g)) {
                    codes[i] = codes[i + 1] = g;
                    changed = true;
                }
            } else if (r == 3 || r == 5) {
                const Point sum{kCodeSteps[e].x + kCodeSteps[f].x,
                                kCodeSteps[e].y + kCodeSteps[f].y};
                codes[i] = static_cast<std::uint8_t>(
                    std::find(kCodeSteps.begin(), kCodeSteps.end(), sum) - kCodeSteps.begin());
                codes.erase(codes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                changed = true;
            }
        }
    }
    return codes;
}

// Long runs with a diagonal here and there, as traces along walls give, over maps with
// rock and units: the smoothing gives what passes over the whole list give.
TEST(Smoothing, GivesWhatWholePassesGive) {
    world::Rng rng(2024);
    auto draw = [&](std::uint32_t n) { return rng.next() % n; };
    int rejected = 0;
    int rewritten = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> text(16, std::string(16, '.'));
        for (auto& row : text) {
            for (char& ch : row) ch = draw(100) < 15 ? '#' : '.';
        }
        const std::vector<std::string_view> rows(text.begin(), text.end());
        World w = ascii_world(rows);
        const Point start{static_cast<std::int32_t>(draw(16)), static_cast<std::int32_t>(draw(16))};
        const auto id = place(w, testkit::kWalker, 0, start.x, start.y);
        for (int u = 0; u < 5; ++u) {
            place(w, testkit::kWalker, 1, static_cast<std::int32_t>(draw(16)),
                  static_cast<std::int32_t>(draw(16)));
        }
        const std::int32_t step = round % 4 == 0 ? 2 : 1;
        PathQuery q = query_of(w, start, {8, 8}, step);
        Codes codes;
        const std::size_t length = 2 + draw(round % 5 == 0 ? 70 : 24);
        std::uint8_t run = static_cast<std::uint8_t>(draw(8));
        // Some lists wander at random, so that paths cross themselves.
        while (round % 3 == 1 && codes.size() < length / 3 + 2) {
            codes.push_back(static_cast<std::uint8_t>(draw(8)));
        }
        while (codes.size() < length) {
            if (draw(6) == 0) run = static_cast<std::uint8_t>((run + (draw(2) ? 1 : 7)) & 7);
            const std::uint32_t kind = draw(40);
            codes.push_back(kind < 8    ? static_cast<std::uint8_t>((run + 1) & 7)
                            : kind == 8 ? static_cast<std::uint8_t>(draw(8))
                                        : run);
        }
        const PathContext c = land_context(w, unit_of(w, id));
        const auto want = smooth_as_stated(q, c, codes);
        rejected += !want;
        rewritten += want && *want != codes;
        ASSERT_EQ(smooth(q, c, codes), want) << "round " << round;
    }
    // Both outcomes, and real rewrites, are covered.
    EXPECT_GT(rejected, 20);
    EXPECT_GT(rewritten, 100);
}

TEST(SwapPointFree, RefusesBlockedHeldAndVisitedTiles) {
    World w = ascii_world(Rows{"....", ".#..", "....", "...."});
    const auto mover = place(w, testkit::kWalker, 0, 0, 0);
    place(w, testkit::kWalker, 1, 2, 0);
    const PathQuery q = query_of(w, {0, 0}, {3, 3});
    const PathContext c = land_context(w, unit_of(w, mover));
    const Codes codes{3};  // visits (1, 1)
    EXPECT_TRUE(swap_point_free(q, c, 0, 1, codes));
    EXPECT_FALSE(swap_point_free(q, c, 1, 1, codes)) << "rock";
    EXPECT_FALSE(swap_point_free(q, c, 2, 0, codes)) << "another unit";
    EXPECT_FALSE(swap_point_free(q, c, 0, 0, codes)) << "the start is on the path";
    EXPECT_FALSE(swap_point_free(q, c, -1, 0, codes)) << "off the map";
    const Codes east{2, 3};  // visits (1, 0), (2, 1)
    EXPECT_FALSE(swap_point_free(q, c, 2, 1, east)) << "on the path";
}

TEST(ProgressToward, JudgesTheEndAgainstTheStart) {
    PathQuery q;
    q.goal = q.reference = {6, 2};
    EXPECT_EQ(progress_toward(q, {3, 1}), (Progress{true, 3})) << "closer";
    EXPECT_FALSE(progress_toward(q, {0, 9}).ok) << "farther";
    EXPECT_FALSE(progress_toward(q, {0, 2}).ok) << "as far, in the goal's row";
    EXPECT_EQ(progress_toward(q, {0, 3}), (Progress{true, 1})) << "as far, off by less";
    EXPECT_EQ(progress_toward(q, {12, 5}), (Progress{false, 3})) << "as far, off by more";
}

TEST(FindPath, StartAtTheGoalGivesNoCodes) {
    World w = ascii_world(Rows{"...", "...", "..."});
    const auto id = place(w, testkit::kWalker, 0, 1, 1);
    EXPECT_TRUE(find_path(query_of(w, {1, 1}, {1, 1}), land_context(w, unit_of(w, id))).empty());
}

TEST(FindPath, AFreeLineGivesItsFirstTwentyCodes) {
    World w = ascii_world(Rows{std::string_view("..........................")});
    const auto id = place(w, testkit::kWalker, 0, 0, 0);
    EXPECT_EQ(find_path(query_of(w, {0, 0}, {25, 0}), land_context(w, unit_of(w, id))),
              Codes(20, 2));
}

TEST(FindPath, AnEnclosedMoverGetsTheEmptyPrefix) {
    const Rows boxed{"###...", "#.#...", "###...", "......"};
    const Rows room{"#######...", "#.....#...", "#.....#...", "#######..."};
    World a = ascii_world(boxed);
    const auto in_box = place(a, testkit::kWalker, 0, 1, 1);
    EXPECT_TRUE(find_path(query_of(a, {1, 1}, {5, 1}), land_context(a, unit_of(a, in_box))).empty())
        << "every direction refused";
    World b = ascii_world(room);
    const auto in_room = place(b, testkit::kWalker, 0, 5, 1);
    EXPECT_TRUE(
        find_path(query_of(b, {5, 1}, {9, 1}), land_context(b, unit_of(b, in_room))).empty())
        << "both traces go round the room";
}

TEST(FindPath, ASweepMeetingTheMapsEdgeFailsThatTrace) {
    World w = ascii_world(Rows{".....", "##...", ".#...", ".....", "....."});
    const auto id = place(w, testkit::kWalker, 0, 0, 2);
    const PathQuery q = query_of(w, {0, 2}, {4, 2});
    const PathContext c = land_context(w, unit_of(w, id));
    const std::vector<Point> line{{1, 2}, {2, 2}, {3, 2}};
    // Hand −1 tries north-east, north, then north-west, which is off the map: the south of
    // that sweep is free, but the trace ends there.
    EXPECT_EQ(trace(q, c, {}, 2, line, -1), std::nullopt);
    EXPECT_EQ(trace(q, c, {}, 2, line, 1), (Trace{{3, 1}, 4}));
    EXPECT_EQ(find_path(q, c), (Codes{3, 1}));
}

TEST(FindPath, ACheapHandMinusOneTraceIsTakenAtOnce) {
    // Hand −1 costs 5, hand +1 only 4, but a cost under 8 is taken without trying the other.
    World w = ascii_world(Rows{".....", ".#...", ".##..", ".....", "....."});
    const auto id = place(w, testkit::kWalker, 0, 2, 4);
    const PathQuery q = query_of(w, {2, 4}, {2, 0});
    const PathContext c = land_context(w, unit_of(w, id));
    const Codes prefix{0};
    const std::vector<Point> line{{2, 2}, {2, 1}};
    EXPECT_EQ(trace(q, c, prefix, 0, line, -1), (Trace{{7, 7, 0, 1}, 5}));
    EXPECT_EQ(trace(q, c, prefix, 0, line, 1), (Trace{{1, 0, 7}, 4}));
    EXPECT_EQ(find_path(q, c), (Codes{7, 7, 0, 1}));
}

TEST(FindPath, EqualCostsGoToHandMinusOne) {
    // Symmetric about column 7: the two traces mirror each other.
    const Rows rows{
        "...............", "...............", "...............", "...............",
        "...............", "...............", "...#########...", "...............",
        "...............", "...............", "...............", "...............",
        "...............",
    };
    World w = ascii_world(rows);
    const auto id = place(w, testkit::kWalker, 0, 7, 12);
    const PathQuery q = query_of(w, {7, 12}, {7, 0});
    const PathContext c = land_context(w, unit_of(w, id));
    const Codes prefix(5, 0);
    std::vector<Point> line;
    for (int y = 6; y >= 1; --y) line.push_back({7, y});
    const auto a = trace(q, c, prefix, 0, line, -1);
    const auto b = trace(q, c, prefix, 0, line, 1);
    ASSERT_TRUE(a && b);
    EXPECT_GE(a->cost, 8);
    EXPECT_EQ(a->cost, b->cost);
    EXPECT_NE(a->codes, b->codes);
    EXPECT_EQ(
        find_path(q, c),
        Codes(a->codes.begin(), a->codes.begin() + std::min<std::size_t>(a->codes.size(), 20)));
}

// A prefix of n codes east along row 1 to (n, 1), where a wall stops the line; row 0 is
// open only at (n + 1, 0) and row 2 is wall. Hand −1 sweeps from north-east: (n + 1, 0),
// then from there south-east (after turning back two eighths) to (n + 2, 1), a line tile:
// codes n × east, north-east, south-east. The smoothing keeps them: east, north-east could
// swap only through the wall at (n, 0), and north-east, south-east become east, east only
// through the wall at (n + 1, 1). The end is 3 from the goal: cost 3 + n + 2.
TEST(Trace, LongPrefixesAndLineTilesPastALinesLength) {
    struct Case {
        const char* name;
        std::int32_t prefix;
        bool decoys;  // 51 tiles far away before the one the trace reaches, 52 in all
    };
    const Case cases[] = {
        {"the longest prefix a search makes", 20, false},
        {"a longer prefix", 25, false},
        {"52 line tiles, the last reached", 20, true},
        {"52 line tiles after a short prefix", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t n = c.prefix;
        std::string row0(static_cast<std::size_t>(n + 10), '#');
        std::string row1(static_cast<std::size_t>(n + 10), '.');
        const std::string row2(static_cast<std::size_t>(n + 10), '#');
        row0[static_cast<std::size_t>(n + 1)] = '.';
        row1[static_cast<std::size_t>(n + 1)] = '#';
        World w = ascii_world(Rows{row0, row1, row2});
        const auto id = place(w, testkit::kWalker, 0, 0, 1);
        const PathQuery q = query_of(w, {0, 1}, {n + 5, 1});
        const PathContext context = land_context(w, unit_of(w, id));
        std::vector<Point> line;
        if (c.decoys) {
            for (std::int32_t k = 0; k < 51; ++k) line.push_back({100 + k, 100});
            line.push_back({n + 2, 1});
        } else {
            line = {{n + 2, 1}, {n + 3, 1}, {n + 4, 1}};
        }
        Codes expected(static_cast<std::size_t>(n), 2);
        expected.insert(expected.end(), {1, 3});
        EXPECT_EQ(trace(q, context, Codes(static_cast<std::size_t>(n), 2), 2, line, -1),
                  (Trace{expected, 3 + n + 2}));
    }
}

TEST(FindPath, StepTwoMovesOnTheEvenGridAndWidensTheGoal) {
    World w = ascii_world(Rows{"~~~~~~~~", "~~~~~~~~", "~~~~~~~~", "~~~~~~~~", "~~~~~~~~",
                               "~~~~~~~~", "~~~~~~~~", "~~~~~~~~"});
    const auto id = place(w, testkit::kShip, 0, 0, 0);
    PathQuery q = query_of(w, {0, 0}, {4, 6}, 2);
    const PathContext c{w, unit_of(w, id), movement::kSeaMask};
    EXPECT_EQ(find_path(q, c), (Codes{3, 4, 3}));
    EXPECT_EQ(walk({0, 0}, find_path(q, c), 2).back(), (Point{4, 6}));
    // A trace ends on reaching the widened rectangle: (5, 5, 5, 5) reads as (4, 4, 6, 6).
    q.goal_rect = {5, 5, 5, 5};
    const std::vector<Point> none;
    EXPECT_EQ(trace(q, c, Codes{3}, 3, none, 1), (Trace{{3, 3}, 4}));
}

TEST(FindPath, UnitsOnTheWay) {
    // A friend walking on gives way; one standing does not, nor does any enemy of a mover
    // that is only moving.
    struct Case {
        const char* name;
        std::uint8_t owner;
        std::uint8_t anim;
        Codes codes;
    };
    const Case cases[] = {
        {"walking friend", 0, 3, {2, 2, 2, 2}},
        {"standing friend", 0, 2, {3, 1}},
        {"walking enemy", 1, 3, {3, 1}},
    };
    for (const Case& c : cases) {
        World w = ascii_world(Rows{".....", ".....", "....."});
        const auto mover = place(w, testkit::kWalker, 0, 0, 0);
        const auto other = place(w, testkit::kWalker, c.owner, 1, 0);
        unit_of(w, other).anim_stage = c.anim;
        unit_of(w, mover).order = world::Order::move({4, 0}, std::nullopt);
        EXPECT_EQ(find_path(query_of(w, {0, 0}, {4, 0}), land_context(w, unit_of(w, mover))),
                  c.codes)
            << c.name;
    }
}

TEST(FindPath, BadInput) {
    World w = ascii_world(Rows{"....", "....", "....", "...."});
    const auto id = place(w, testkit::kWalker, 0, 1, 1);
    world::Unit& mover = unit_of(w, id);
    const PathContext c = land_context(w, mover);

    EXPECT_TRUE(find_path(query_of(w, {-1, 1}, {3, 3}), c).empty()) << "start off the map";
    PathQuery no_map = query_of(w, {1, 1}, {3, 3});
    no_map.width = 0;
    EXPECT_TRUE(find_path(no_map, c).empty()) << "width 0";
    no_map.width = 4;
    no_map.height = 0;
    EXPECT_TRUE(find_path(no_map, c).empty()) << "height 0";

    // A goal at the end of the coordinates: the line heads there, at most 20 codes.
    PathQuery far = query_of(w, {1, 1}, {0, 0});
    far.goal = far.reference = {INT32_MAX, INT32_MAX};
    far.goal_rect = {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX};
    EXPECT_EQ(find_path(far, c), (Codes{3, 3}));
    far.goal = far.reference = {INT32_MIN, INT32_MAX};
    EXPECT_EQ(find_path(far, c), (Codes{5})) << "blocked at the edge, traces fail off the map";

    // An inverted rectangle holds no tile; the search still ends.
    PathQuery inverted = query_of(w, {1, 1}, {3, 1});
    inverted.goal_rect = {3, 3, 0, 0};
    EXPECT_EQ(find_path(inverted, c), (Codes{2, 2}));

    // An occupant cell naming a unit that no longer exists may be crossed.
    w.ground_occupants[w.terrain.index(2, 1)] = 9999;
    EXPECT_EQ(find_path(query_of(w, {1, 1}, {3, 1}), c), (Codes{2, 2}));

    // Owners past the 16 slots: no alliance is read for them.
    const auto other = place(w, testkit::kWalker, 3, 2, 2);
    unit_of(w, other).owner = 200;
    mover.owner = 17;
    EXPECT_EQ(find_path(query_of(w, {1, 1}, {3, 3}), c).size(), 2u);
}

// Random small maps: every path is short, made of real codes, steps only onto tiles the
// mover may enter, and comes out the same when searched again.
// A random map of 6 to 15 tiles a side with rocks, a mover and a few other units, and a
// search from the mover toward a goal on or just off the map.
struct RandomSearch {
    World w;
    std::uint32_t mover = 0;
    PathQuery q;
    std::uint16_t mask = 0;
    std::int32_t step = 1;

    PathContext context() const { return {w, *w.find_unit(mover), mask}; }
};

// A square map of 6 to 15 tiles a side, or of `size` when given.
RandomSearch random_search(world::Rng& rng, std::int32_t size = 0) {
    auto draw = [&](std::uint32_t n) { return static_cast<std::int32_t>(rng.next() % n); };
    if (size == 0) size = 6 + draw(10);
    std::vector<std::string> text(size, std::string(size, '.'));
    for (auto& row : text) {
        for (char& ch : row) ch = draw(100) < 28 ? '#' : '.';
    }
    std::vector<std::string_view> rows(text.begin(), text.end());
    const bool even = draw(4) == 0;
    const std::uint8_t type = even ? testkit::kShip : testkit::kWalker;
    if (even) {
        for (auto& row : text) {
            for (char& ch : row) ch = ch == '#' ? '#' : '~';
        }
    }
    const std::uint8_t even_types[] = {testkit::kShip};
    RandomSearch r;
    r.w = ascii_world(
        rows, even ? std::span<const std::uint8_t>(even_types) : std::span<const std::uint8_t>{});
    World& w = r.w;
    r.step = even ? 2 : 1;
    Point start{draw(size) & (even ? ~1 : ~0), draw(size) & (even ? ~1 : ~0)};
    w.terrain.flags[w.terrain.index(start.x, start.y)] = even ? terrain::kWater : terrain::kLand;
    r.mover = place(w, type, 0, start.x, start.y);
    for (int u = 0; u < 4; ++u) {
        const Point at{draw(size), draw(size)};
        if (w.ground_occupants[w.terrain.index(at.x, at.y)]) continue;
        const auto other =
            units::spawn_unit(w, type, static_cast<std::uint8_t>(draw(3)), at.x, at.y, 0);
        if (other) w.find_unit(*other)->anim_stage = draw(2) ? 3 : 2;
    }
    const Point goal{draw(size + 4) - 2, draw(size + 4) - 2};
    r.q = query_of(w, unit_of(w, r.mover).tile, goal, r.step);
    r.mask = even ? movement::kSeaMask : movement::kGroundMask;
    return r;
}

TEST(FindPath, RandomMapsGiveSoundRepeatablePaths) {
    world::Rng rng(12345);
    for (int round = 0; round < 300; ++round) {
        const RandomSearch r = random_search(rng);
        const World& w = r.w;
        const PathQuery& q = r.q;
        const world::Unit& mover = *w.find_unit(r.mover);
        const PathContext c = r.context();

        const Codes codes = find_path(q, c);
        ASSERT_LE(codes.size(), kMaxCodes);
        Point at = mover.tile;
        for (const std::uint8_t code : codes) {
            ASSERT_LT(code, 8);
            at = advance(at, code, r.step);
            ASSERT_TRUE(q.on_map(at)) << "round " << round;
            ASSERT_FALSE(movement::is_blocked(w, r.mask, at.x, at.y)) << "round " << round;
            const auto holder = movement::holder_at(w, mover, at.x, at.y);
            ASSERT_TRUE(!holder || *holder == mover.id ||
                        movement::occupant_gives_way(w, mover, *holder))
                << "round " << round;
        }
        EXPECT_EQ(find_path(q, c), codes) << "round " << round;
    }
}

// The search as its parts give it: the line's codes while their steps are free; at the first
// refused one, the trace keeping the obstacle on hand −1, taken at once under a cost of 8,
// else the cheaper of the two traces (hand −1 on a tie), else the line's codes so far.
struct ByParts {
    Codes codes;
    bool weighed_both = false;  // both traces were found and compared
};

// A tile of the map a step onto is refused: impassable under the mask, or held by a unit
// that does not give way.
bool refused_by_rule(const PathContext& c, Point p) {
    if (movement::is_blocked(c.world, c.mask, p.x, p.y)) return true;
    const auto holder = movement::holder_at(c.world, c.mover, p.x, p.y);
    return holder && !movement::occupant_gives_way(c.world, c.mover, *holder);
}

ByParts search_by_parts(const PathQuery& q, const PathContext& c) {
    if (!q.on_map(q.start)) return {};
    const auto refused = [&](Point p) { return !q.on_map(p) || refused_by_rule(c, p); };
    const auto first_codes = [](const Codes& codes) {
        return Codes(codes.begin(), codes.begin() + std::min(codes.size(), kMaxCodes));
    };
    const Codes line = line_codes(q.start.x, q.start.y, q.goal.x, q.goal.y, q.step);
    Codes prefix;
    Point at = q.start;
    for (std::size_t i = 0; i < line.size() && prefix.size() < kMaxCodes; ++i) {
        const Point next = advance(at, line[i], q.step);
        if (!refused(next)) {
            prefix.push_back(line[i]);
            at = next;
            continue;
        }
        std::vector<Point> rest;  // the line's tiles from the refused one, its far end left out
        for (std::size_t k = i; k + 1 < line.size(); ++k)
            rest.push_back(rest.empty() ? next : advance(rest.back(), line[k], q.step));
        const auto a = trace(q, c, prefix, line[i], rest, -1);
        if (a && a->cost < 8) return {first_codes(a->codes)};
        const auto b = trace(q, c, prefix, line[i], rest, 1);
        if (a && b) return {first_codes(b->cost < a->cost ? b->codes : a->codes), true};
        if (a || b) return {first_codes(a ? a->codes : b->codes)};
        return {prefix};
    }
    return {prefix};
}

// The search skips work whose outcome it can tell beforehand (it smooths no second trace
// that cannot cost less than the first): on random maps, some of them large, it finds what
// its parts give.
TEST(FindPath, GivesWhatTheLineAndTheTwoTracesGive) {
    world::Rng rng(4242);
    int weighed = 0;
    for (int round = 0; round < 400; ++round) {
        const RandomSearch r = random_search(rng, round % 2 == 0 ? 40 : 0);
        const ByParts want = search_by_parts(r.q, r.context());
        weighed += want.weighed_both ? 1 : 0;
        EXPECT_EQ(find_path(r.q, r.context()), want.codes) << "round " << round;
    }
    EXPECT_GE(weighed, 20);  // the rounds cover the choice between the two traces
}

// A trace as the rule reads, one sweep at a time: from the tile last reached, the first of
// the eight directions (from `blocked` + hand, turning by hand) whose tile is on the map and
// not refused; none, or the origin again, fails the trace, and a tile off the query's map
// fails it too. A sweep back on a tile the trace had left first drops the loop after it.
// The trace ends on a tile of the goal box or the line, or where the tile past the chosen
// one is such a tile; otherwise the next sweep starts two eighths back. Then the progress
// test and the smoothing.
std::optional<Trace> trace_by_rule(const PathQuery& q, const PathContext& c, const Codes& prefix,
                                   std::uint8_t blocked, const std::vector<Point>& line, int hand) {
    world::TileBox box = q.goal_rect;
    if (q.step == 2) box = {box.x0 & ~1, box.y0 & ~1, (box.x1 + 1) & ~1, (box.y1 + 1) & ~1};
    const auto ends = [&](Point p) {
        return (p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1) ||
               std::ranges::find(line, p) != line.end();
    };
    Codes codes = prefix;
    std::vector<Point> stack{q.start};
    for (const std::uint8_t code : prefix) stack.push_back(advance(stack.back(), code, q.step));
    const Point origin = stack.back();
    int base = blocked + hand;
    std::optional<Point> end;
    for (int sweep = 0; sweep < kMaxSweeps && !end; ++sweep) {
        const Point cur = stack.back();
        std::optional<std::uint8_t> chosen;
        Point cand;
        for (int j = 0; j < 8 && !chosen; ++j) {
            const auto d = static_cast<std::uint8_t>((base + j * hand) & 7);
            cand = advance(cur, d, q.step);
            if (!q.on_map(cand)) return std::nullopt;
            if (!refused_by_rule(c, cand)) chosen = d;
        }
        if (!chosen || cand == origin) return std::nullopt;
        const auto first = std::ranges::find(stack, cur) - stack.begin();
        stack.resize(static_cast<std::size_t>(first) + 1);
        codes.resize(static_cast<std::size_t>(first));
        if (ends(cand)) {
            codes.push_back(*chosen);
            end = cand;
        } else if (ends(advance(cur, static_cast<std::uint8_t>((*chosen + hand) & 7), q.step))) {
            end = cur;
        } else {
            codes.push_back(*chosen);
            stack.push_back(cand);
            base = *chosen - 2 * hand;
        }
    }
    if (!end || *end == q.start) return std::nullopt;
    const Progress progress = progress_toward(q, *end);
    if (!progress.ok) return std::nullopt;
    const auto smoothed = smooth(q, c, codes);
    if (!smoothed) return std::nullopt;
    return Trace{*smoothed, progress.distance + static_cast<std::int64_t>(smoothed->size())};
}

// The trace drops a loop as it reaches a tile again and keeps its bookkeeping in a window
// over the map, or, for a prefix that leaves the map, in its lists: on random maps, after
// prefixes that wander, come back on themselves and leave the map, with the rest of the
// line or tiles anywhere to rejoin, it gives what the rule gives.
TEST(Trace, GivesWhatTheSweepRuleGives) {
    world::Rng rng(9091);
    auto draw = [&](std::uint32_t n) { return static_cast<std::int32_t>(rng.next() % n); };
    int found = 0;
    for (int round = 0; round < 1500; ++round) {
        const RandomSearch r = random_search(rng, round % 3 == 0 ? 30 : 0);
        const PathContext c = r.context();
        Codes prefix(static_cast<std::size_t>(draw(round % 5 == 0 ? 26 : 8)));
        for (std::uint8_t& code : prefix) code = static_cast<std::uint8_t>(draw(8));
        const auto blocked = static_cast<std::uint8_t>(draw(8));
        std::vector<Point> line;
        if (draw(2) == 0) {
            Point at = r.q.start;
            for (const std::uint8_t code : prefix) at = advance(at, code, r.step);
            for (const std::uint8_t code : line_codes(at.x, at.y, r.q.goal.x, r.q.goal.y, r.step))
                line.push_back(at = advance(at, code, r.step));
            if (!line.empty()) line.pop_back();  // the far end is left out
        } else {
            for (int k = draw(60); k > 0; --k) line.push_back({draw(34) - 2, draw(34) - 2});
        }
        for (const int hand : {-1, 1}) {
            const auto want = trace_by_rule(r.q, c, prefix, blocked, line, hand);
            found += want ? 1 : 0;
            EXPECT_EQ(trace(r.q, c, prefix, blocked, line, hand), want)
                << "round " << round << " hand " << hand;
        }
    }
    EXPECT_GE(found, 300);  // the rounds cover traces that end, not only ones that fail
}

// The searches keep their tile windows from one to the next: what a search finds must not
// depend on the searches before it. The same searches in reverse order, and each after a
// long trace round a large block, find the same paths.
TEST(FindPath, PathsDoNotDependOnTheSearchesBefore) {
    world::Rng rng(777);
    std::vector<RandomSearch> searches;
    for (int round = 0; round < 200; ++round) searches.push_back(random_search(rng));
    std::vector<Codes> forward;
    for (const RandomSearch& r : searches) forward.push_back(find_path(r.q, r.context()));

    // A mover west of a wide wall, whose traces fill much of the window.
    std::vector<std::string> text(60, std::string(60, '.'));
    for (std::int32_t y = 5; y < 55; ++y) text[y].replace(20, 10, 10, '#');
    const std::vector<std::string_view> rows(text.begin(), text.end());
    World big = ascii_world(rows);
    const world::Unit& walker = unit_of(big, place(big, testkit::kWalker, 0, 10, 30));
    const PathQuery around = query_of(big, walker.tile, {45, 30});
    const PathContext around_context = land_context(big, walker);
    const Codes around_codes = find_path(around, around_context);
    ASSERT_FALSE(around_codes.empty());

    for (std::size_t i = searches.size(); i-- > 0;) {
        EXPECT_EQ(find_path(around, around_context), around_codes) << "search " << i;
        EXPECT_EQ(find_path(searches[i].q, searches[i].context()), forward[i]) << "search " << i;
    }
}

tileset::TileGroup group(std::uint16_t flags, std::array<std::uint16_t, 4> kinds = {}) {
    tileset::TileGroup g;
    g.flags = flags;
    g.extra = kinds;
    return g;
}

TEST(TileCosts, ByTheTileGroup) {
    struct Row {
        const char* name;
        tileset::TileGroup group;
        std::uint16_t cost;
    };
    const Row rows[] = {
        {"water bit wins", group(0x41 | 0x8), terrain::kWaterArea},
        {"wall", group(0x8 | 0x1), terrain::kWallArea},
        {"land", group(0x1), terrain::kLandArea},
        {"nothing", group(0x0), terrain::kNoArea},
        {"mixed with a tree byte", group(0x81, {0x0800, 0x0007, 0, 0}), terrain::kTreeArea},
        {"mixed with a tree in a high byte", group(0x81, {0, 0, 0, 0x0700}), terrain::kTreeArea},
        {"mixed with a rock byte", group(0x81, {0x0008, 0, 0, 0}), terrain::kRockArea},
        {"mixed with neither", group(0x81, {0x0102, 0, 0, 0}), terrain::kNoArea},
        {"only bit 0x80", group(0x80), terrain::kNoArea},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const tileset::TileGroup groups[] = {group(0), r.group};
        // Tile numbers 16-31 name group 1, whatever their variant.
        EXPECT_EQ(tile_costs(std::array<std::uint16_t, 2>{16, 31}, groups),
                  (std::vector<std::uint16_t>{r.cost, r.cost}));
    }
}

TEST(TileCosts, GroupsPastTheTableAreBlocked) {
    const tileset::TileGroup groups[] = {group(0x1)};
    EXPECT_EQ(
        tile_costs(std::array<std::uint16_t, 3>{0, 15, 16}, groups),
        (std::vector<std::uint16_t>{terrain::kLandArea, terrain::kLandArea, terrain::kNoArea}));
    EXPECT_EQ(tile_costs(std::array<std::uint16_t, 1>{0xffff}, {}),
              (std::vector<std::uint16_t>{terrain::kNoArea}));
    EXPECT_TRUE(tile_costs({}, groups).empty());
}

}  // namespace
}  // namespace kh::path
