#include "client/frontend/firstrun.h"

#include <gtest/gtest.h>

namespace kh::firstrun {
namespace {

FirstRunState list_of(std::size_t n) {
    std::vector<FoundSource> sources(n);
    for (std::size_t i = 0; i < n; ++i) sources[i].path = "/games/" + std::to_string(i);
    return preset_state(std::make_shared<SampleSourceScan>(), std::move(sources));
}

std::array<float, 2> centre(const HitArea& a) {
    return {static_cast<float>(a.x) + static_cast<float>(a.width) / 2,
            static_cast<float>(a.y) + static_cast<float>(a.height) / 2};
}

TEST(FirstRunLayout, ItemsAndAreasOfEachPhase) {
    FirstRunState state = preset_state(std::make_shared<SampleSourceScan>(),
                                       found_sources(host::game_folder_candidates()));
    const std::vector<HitArea> areas = hit_areas(state);
    ASSERT_EQ(areas.size(), 7u);
    EXPECT_EQ(areas[0], (HitArea{{ItemKind::Source, 0}, 20, 176, 600, 26}));
    EXPECT_EQ(areas[2], (HitArea{{ItemKind::Source, 2}, 20, 232, 600, 26}));
    EXPECT_EQ(areas[3], (HitArea{{ItemKind::ChooseFolder, 0}, 130, 300, 380, 28}));
    EXPECT_EQ(areas[6], (HitArea{{ItemKind::QuitOrBack, 0}, 130, 402, 380, 28}));
    // The points the scripted scene takes: the installer button and the first row.
    EXPECT_EQ(centre(areas[4]), (std::array<float, 2>{320, 348}));
    EXPECT_EQ(centre(areas[0]), (std::array<float, 2>{320, 189}));
    EXPECT_EQ(items(state).size(), 7u);

    state.phase = phase::Failed{"no"};
    EXPECT_EQ(hit_areas(state), (std::vector<HitArea>{{{ItemKind::Back, 0}, 130, 400, 380, 28}}));
    EXPECT_EQ(items(state), (std::vector<FirstRunItem>{{ItemKind::Back, 0}}));
    for (FirstRunPhase other : {FirstRunPhase{phase::Importing{}}, FirstRunPhase{phase::Done{}}}) {
        state.phase = other;
        EXPECT_TRUE(hit_areas(state).empty());
        EXPECT_TRUE(items(state).empty());
    }
}

TEST(FirstRunLayout, SelectionScrollsTheWindowOfFourRows) {
    FirstRunState state = list_of(9);
    struct Step {
        std::int64_t by;
        std::uint64_t selected;
        std::uint64_t top;
    };
    // Down from the fourth row shows rows 2 to 5; Up from the first reaches the last item.
    for (const Step& s : {Step{3, 3, 0}, Step{1, 4, 1}, Step{-4, 0, 0}, Step{-1, 12, 0},
                          Step{-4, 8, 5}, Step{1, 9, 5}}) {
        state.redraw = false;
        move_selection(state, s.by);
        EXPECT_EQ(state.selected, s.selected) << s.by;
        EXPECT_EQ(state.top_row, s.top) << s.by;
        EXPECT_TRUE(state.redraw);
    }
    state.top_row = 1;
    const std::vector<HitArea> areas = hit_areas(state);
    EXPECT_EQ(areas.front().item, (FirstRunItem{ItemKind::Source, 1}));
    EXPECT_EQ(areas[3].item, (FirstRunItem{ItemKind::Source, 4}));
    EXPECT_EQ(areas[3].y, 176 + 28 * 3);

    state.phase = phase::Done{};
    state.redraw = false;
    move_selection(state, 1);  // no items: nothing moves
    EXPECT_FALSE(state.redraw);
}

}  // namespace
}  // namespace kh::firstrun
