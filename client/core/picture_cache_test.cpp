/*
 * Checks the picture table from a reader's side. The first test runs short scripts of operations,
 * each on a fresh table, and after a step compares the clock and, where the step asks for it, what
 * a reader with remembered stamps takes. The other tests call the stamp rule, insert, put_layer
 * and the frame output's getters directly. Expected clocks and ids are written out as numbers, so
 * a change in which operation raises the clock shows up at the exact step.
 */
#include "client/core/picture_cache.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kh::core {
namespace {

// Four bytes a pixel, all set to fill. The product is taken in size_t, so large sides do not wrap
// at 32 bits.
RgbaPicture picture_of(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0) {
    return {std::vector<std::uint8_t>(std::size_t{w} * h * 4, fill), w, h};
}

// A reader such as the frame output: it remembers each picture's stamp when it last took it
// and asks the table's rule what to take again.
class Reader {
  public:
    // Gives the reader's answer as text, so a script can state it in one string. An absent id
    // returns before anything is remembered.
    std::string read(const PictureTable& table, std::uint64_t id) {
        const PictureEntry* e = table.entry(id);
        if (!e) return "absent";
        // The first look at an id makes its remembered stamp 0. An added picture has a stamp of at
        // least 1 and no list, so it is taken whole.
        const Take take = table.take_since(id, remembered_[id]).value();
        // Updated whatever the answer is, so a second read without a change in between gives
        // nothing.
        remembered_[id] = e->stamp;
        switch (take) {
            case Take::Nothing:
                return "nothing";
            case Take::Whole:
                return "whole";
            case Take::Rects:
                break;
        }
        std::string text = "rects";
        // The value is there: Rects comes only from an entry that has a damaged list.
        const ChangedRects changed = table.changed_rects(id).value();
        // A list with no rectangle inside the picture leaves the bare word "rects".
        for (const Span& r : changed.rects) text += fmt::format(" {},{} {}x{}", r.x, r.y, r.w, r.h);
        return text;
    }

  private:
    std::map<std::uint64_t, std::uint64_t> remembered_;  // 0 before the first read
};

enum class Op { Add, Put, Get, Mark, Peek, Remove };

// One line of a script: the operation and what must hold after it. The rectangles are used by Mark
// alone.
struct Step {
    Op op;
    std::uint64_t id;  // for Add, the id it must give
    std::vector<Rect> rects;
    std::uint64_t clock;  // after the operation
    const char* read;     // what the reader takes of `id` then; null: it does not read
};

// Runs one operation; whether it handed out a picture must match the id's presence.
void run(PictureTable& table, const Step& s, const std::string& where) {
    // Taken before the operation, since Remove changes it and the checks below are about the state
    // the operation found.
    const bool present = table.contains(s.id);
    switch (s.op) {
        case Op::Add:
            EXPECT_EQ(table.add(picture_of(4, 4)), s.id) << where;
            break;
        case Op::Put:
            // Differs from the added picture in both size and fill, so a put that kept any of the
            // old one would fail the comparison.
            table.put(s.id, picture_of(2, 3, 9));
            if (present) {
                EXPECT_EQ(*table.peek(s.id), picture_of(2, 3, 9)) << where;
            }
            break;
        case Op::Get:
            EXPECT_EQ(table.get(s.id) != nullptr, present) << where;
            break;
        case Op::Mark:
            // Passing a vector picks the overload that takes the list by value, so the step keeps
            // its own rectangles.
            EXPECT_EQ(table.mark_damaged(s.id, s.rects) != nullptr, present) << where;
            break;
        case Op::Peek:
            EXPECT_EQ(table.peek(s.id) != nullptr, present) << where;
            break;
        case Op::Remove:
            EXPECT_EQ(table.remove(s.id).has_value(), present) << where;
            break;
    }
}

TEST(PictureCacheTest, OperationSequencesAndWhatTheReaderTakes) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the case with two marks the reader remembers 1 while the second mark has base 2, so it
    // takes the whole picture and then remembers 3. The third mark has base 3, which matches, so
    // its rectangle is enough. In the case with one mark the picture is 4x4: 3,3 5x5 is cut to
    // 1x1, and 10,0 1x1 lies outside and gives nothing.
    const Case cases[] = {
        {"a new picture is taken whole, once",
         {{Op::Add, 0, {}, 1, "whole"}, {Op::Peek, 0, {}, 1, "nothing"}}},
        {"put on an absent id raises the clock and stores nothing",
         {{Op::Put, 5, {}, 1, "absent"},
          {Op::Add, 0, {}, 2, "whole"},
          {Op::Put, 1, {}, 3, "absent"}}},
        {"put replaces the picture whole",
         {{Op::Add, 0, {}, 1, "whole"},
          {Op::Mark, 0, {{0, 0, 1, 1}}, 2, nullptr},
          {Op::Put, 0, {}, 3, "whole"}}},
        {"one mark gives its rectangles cut to the picture",
         {{Op::Add, 0, {}, 1, "whole"},
          {Op::Mark,
           0,
           {{1, 1, 2, 2}, {-1, -2, 2, 3}, {3, 3, 5, 5}, {10, 0, 1, 1}},
           2,
           "rects 1,1 2x2 0,0 1x1 3,3 1x1"},
          {Op::Peek, 0, {}, 2, "nothing"}}},
        {"get drops the damaged list",
         {{Op::Add, 0, {}, 1, "whole"},
          {Op::Mark, 0, {{1, 1, 2, 2}}, 2, nullptr},
          {Op::Get, 0, {}, 3, "whole"},
          {Op::Get, 0, {}, 4, "whole"}}},
        {"two marks between reads give the whole picture",
         {{Op::Add, 0, {}, 1, "whole"},
          {Op::Mark, 0, {{1, 1, 2, 2}}, 2, nullptr},
          {Op::Mark, 0, {{0, 0, 1, 1}}, 3, "whole"},
          {Op::Mark, 0, {{2, 2, 1, 1}}, 4, "rects 2,2 1x1"}}},
        {"peek changes neither the clock nor the entry",
         {{Op::Add, 0, {}, 1, "whole"},
          {Op::Mark, 0, {{0, 0, 4, 1}}, 2, nullptr},
          {Op::Peek, 0, {}, 2, "rects 0,0 4x1"},
          {Op::Peek, 0, {}, 2, "nothing"}}},
        {"an empty mark changes the stamp and gives no rectangle",
         {{Op::Add, 0, {}, 1, "whole"},
          {Op::Mark, 0, {}, 2, "rects"},
          {Op::Peek, 0, {}, 2, "nothing"}}},
        {"operations on absent ids raise the clock, peek excepted",
         {{Op::Get, 3, {}, 1, "absent"},
          {Op::Mark, 3, {{0, 0, 1, 1}}, 2, "absent"},
          {Op::Peek, 3, {}, 2, "absent"},
          {Op::Remove, 3, {}, 2, "absent"}}},
        {"a removed id is never given out again",
         {{Op::Add, 0, {}, 1, "whole"},
          {Op::Add, 1, {}, 2, "whole"},
          {Op::Remove, 1, {}, 2, "absent"},
          {Op::Get, 1, {}, 3, "absent"},
          {Op::Mark, 1, {{0, 0, 1, 1}}, 4, "absent"},
          {Op::Put, 1, {}, 5, "absent"},
          {Op::Add, 2, {}, 6, "whole"},
          {Op::Peek, 0, {}, 6, "nothing"}}},
    };
    for (const Case& c : cases) {
        // Each case starts with the clock and the next id at 0, which the numbers in the steps
        // count on.
        PictureTable table;
        Reader reader;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const std::string where = fmt::format("{}, step {}", c.name, i + 1);
            run(table, s, where);
            EXPECT_EQ(table.picture_version(), s.clock) << where;
            // A step without a read leaves the reader's stamp as it was; that is how a script puts
            // several changes between two reads.
            if (s.read) {
                EXPECT_EQ(reader.read(table, s.id), s.read) << where;
            }
        }
    }
}

TEST(PictureCacheTest, TheRuleComparesTheStampAndTheDamagedListsBase) {
    struct Case {
        const char* name;
        std::uint64_t stamp;
        std::optional<std::uint64_t> since;
        std::uint64_t remembered;
        Take want;
    };
    // With stamp 7 and base 6, a reader at 6 lacks just the listed rectangles. A reader at 5 also
    // missed the change that gave 6, which the list does not cover, so it takes everything.
    const Case cases[] = {
        {"same stamp", 7, std::nullopt, 7, Take::Nothing},
        {"same stamp with a damaged list", 7, 6, 7, Take::Nothing},
        {"marked right after the read", 7, 6, 6, Take::Rects},
        {"marked after a later change", 7, 6, 5, Take::Whole},
        {"changed without a damaged list", 7, std::nullopt, 6, Take::Whole},
    };
    for (const Case& c : cases)
        EXPECT_EQ(take_since(c.stamp, c.since, c.remembered), c.want) << c.name;
}

TEST(PictureCacheTest, InsertReplacesAndKeepsAddedIdsFresh) {
    PictureTable table;
    EXPECT_EQ(table.add(picture_of(1, 1)), 0u);
    // The stamp 40 is far from the table's clock, so the comparison below shows that insert stores
    // the entry with the stamp it was given.
    const PictureEntry outside{picture_of(2, 2), 0, std::nullopt, 40};
    EXPECT_EQ(table.insert(5, outside), std::nullopt);
    // The next id was 1, and the insert at 5 moved it to 6.
    EXPECT_EQ(table.add(picture_of(1, 1)), 6u);  // 5 is taken
    const auto replaced = table.insert(5, PictureEntry{picture_of(3, 3), 0, std::nullopt, 41});
    EXPECT_EQ(replaced, outside);
    EXPECT_EQ(table.insert(2, outside), std::nullopt);  // below the next id: it stays
    EXPECT_EQ(table.add(picture_of(1, 1)), 7u);
    EXPECT_EQ(table.remove(5)->picture, picture_of(3, 3));
    EXPECT_EQ(table.remove(5), std::nullopt);
    // Ids 0, 2, 6 and 7 are left.
    EXPECT_EQ(table.size(), 4u);
}

// A layer as the placed list holds one: its picture id and the size recorded.
struct Layer {
    // put_layer is a template that uses just these two members, so this small type can stand in
    // for a placed layer.
    std::uint64_t picture = 0;
    std::optional<std::array<float, 2>> size;
};

TEST(PictureCacheTest, PutLayerStoresTheFramesPictureAndItsSize) {
    struct Case {
        std::int32_t w, h;
        std::size_t bytes;
        std::array<float, 2> size;
    };
    // 3 by 2 pixels take the 24 bytes given. With a width of 0 the 20 bytes must be thrown away,
    // and a negative height must not turn into a huge unsigned one.
    for (const Case c : {Case{3, 2, 24, {3, 2}}, Case{0, 5, 20, {1, 1}}, Case{4, -1, 0, {1, 1}}}) {
        PictureTable table;
        Layer layer{table.add(picture_of(1, 1)), std::nullopt};
        const std::uint64_t clock = table.picture_version();
        table.put_layer(layer, c.w, c.h, std::vector<std::uint8_t>(c.bytes, 9));
        EXPECT_EQ(layer.size, c.size) << c.w << " x " << c.h;
        const RgbaPicture* stored = table.peek(layer.picture);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->width, static_cast<std::uint32_t>(c.size[0]));
        EXPECT_EQ(stored->pixels, c.w > 0 && c.h > 0 ? std::vector<std::uint8_t>(c.bytes, 9)
                                                     : std::vector<std::uint8_t>(4, 0))
            << "a side of 0 or less: one transparent pixel";
        // Storing a layer is a single put, so the clock rises by one, for the one-pixel picture
        // too.
        EXPECT_EQ(table.picture_version(), clock + 1);
    }
    PictureTable table;
    Layer absent{77, std::nullopt};
    // The store goes through put, which replaces but does not add.
    table.put_layer(absent, 2, 2, std::vector<std::uint8_t>(16));
    EXPECT_FALSE(table.contains(77)) << "an absent id stores nothing";
}

TEST(PictureCacheTest, TheFrameOutputReadsPixelsAndChanges) {
    PictureTable table;
    const std::uint64_t id = table.add(picture_of(3, 2, 7));
    const auto view = table.pixels(id);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width, 3u);
    EXPECT_EQ(view->height, 2u);
    // 3 by 2 pixels at 4 bytes each.
    EXPECT_EQ(view->rgba.size(), 24u);
    // A picture that was added but not marked has no list at all, which is not the same as an
    // empty one.
    EXPECT_EQ(table.changed_rects(id), std::nullopt);
    // The first rectangle runs from the lowest 32-bit x over 4294967295 pixels, so its right edge
    // is 2147483647. Cut to the picture it covers the full width of 3, which holds only if the
    // edge is worked out in more than 32 bits.
    table.mark_damaged(
        id, {{std::numeric_limits<std::int32_t>::min(), 0, 0xFFFFFFFF, 1}, {2, 1, 1, 1}});
    // The base is 1, the stamp the add left behind.
    EXPECT_EQ(table.changed_rects(id), (ChangedRects{1, {{0, 0, 3, 1}, {2, 1, 1, 1}}}));
    EXPECT_EQ(table.pixels(99), std::nullopt);
    EXPECT_EQ(table.changed_rects(99), std::nullopt);
}

}  // namespace
}  // namespace kh::core
