/*
 * Checks the screen's rules on a bare state, with no core and no frames: where items lie, how the
 * selection moves and scrolls, what activating an item asks for, and how an import starts and
 * reports. The states come from preset lists with a sample scan whose import runs inline, so its
 * messages are already waiting when start_import returns. Several tests walk one state or throttle
 * through a table whose rows depend on those before them, so the order of the rows matters.
 */
#include "client/frontend/firstrun.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace kh::firstrun {
namespace {

// Makes n sources with distinct paths. In the List phase that gives n + 4 items, as the four
// buttons follow the sources.
FirstRunState list_of(std::size_t n) {
    std::vector<FoundSource> sources(n);
    for (std::size_t i = 0; i < n; ++i) sources[i].path = "/games/" + std::to_string(i);
    return preset_state(std::make_shared<SampleSourceScan>(), std::move(sources));
}

// Converted to float before halving, so an odd size keeps its half pixel. The first row, 20, 176,
// 600 by 26, gives 320, 189.
std::array<float, 2> centre(const HitArea& a) {
    return {static_cast<float>(a.x) + static_cast<float>(a.width) / 2,
            static_cast<float>(a.y) + static_cast<float>(a.height) / 2};
}

TEST(FirstRunLayout, ItemsAndAreasOfEachPhase) {
    FirstRunState state = preset_state(std::make_shared<SampleSourceScan>(),
                                       found_sources(host::game_folder_candidates()));
    const std::vector<HitArea> areas = hit_areas(state);
    ASSERT_EQ(areas.size(), 7u);
    // Rows are 28 apart and 26 high, so a gap of 2 belongs to no item: source 2 starts at 176 + 2
    // * 28 = 232. The buttons are 34 apart, from 300 to 402.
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
    // Neither phase has anything to select. The frame handles Done's keys and clicks without these
    // lists.
    for (FirstRunPhase other : {FirstRunPhase{phase::Importing{}}, FirstRunPhase{phase::Done{}}}) {
        state.phase = other;
        EXPECT_TRUE(hit_areas(state).empty());
        EXPECT_TRUE(items(state).empty());
    }
}

TEST(FirstRunLayout, SelectionScrollsTheWindowOfFourRows) {
    // Thirteen items: sources 0 to 8 and buttons 9 to 12.
    FirstRunState state = list_of(9);
    struct Step {
        std::int64_t by;
        std::uint64_t selected;
        std::uint64_t top;
    };
    // Down from the fourth row shows rows 2 to 5; Up from the first reaches the last item.
    for (const Step& s : {Step{3, 3, 0}, Step{1, 4, 1}, Step{-4, 0, 0}, Step{-1, 12, 0},
                          Step{-4, 8, 5}, Step{1, 9, 5}}) {
        // Cleared in each round, so every move has to ask for its own redraw.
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
    // Places follow the row on screen, not the source's number: source 4 is the fourth visible
    // row, at 260.
    EXPECT_EQ(areas[3].y, 176 + 28 * 3);

    state.phase = phase::Done{};
    state.redraw = false;
    move_selection(state, 1);  // no items: nothing moves
    EXPECT_FALSE(state.redraw);
}

TEST(FirstRunLayout, ActivatingEachItem) {
    FirstRunState state = list_of(2);
    struct Case {
        ItemKind kind;
        // The number of the dialog asked for, or nothing when the item opens none.
        std::optional<std::uint8_t> dialog;
        Code code;
    };
    for (const Case& c : {Case{ItemKind::ChooseFolder, 0, Code::Nothing},
                          Case{ItemKind::ChooseInstaller, 1, Code::Nothing},
                          Case{ItemKind::ChooseImage, 2, Code::Nothing},
                          Case{ItemKind::QuitOrBack, std::nullopt, Code::Quit}}) {
        // Requests pile up in the state and the flag stays set, so both are cleared to judge each
        // item alone.
        state.dialog_requests.clear();
        state.dialog_open = false;
        EXPECT_EQ(activate(state, {c.kind, 0}), c.code);
        EXPECT_EQ(state.dialog_open, c.dialog.has_value());
        EXPECT_EQ(state.dialog_requests,
                  c.dialog ? std::vector{*c.dialog} : std::vector<std::uint8_t>{});
    }
    state.reimport = true;
    EXPECT_EQ(activate(state, {ItemKind::QuitOrBack, 0}), Code::BackToMenus);

    // A source past the end does nothing; Back returns to the top of the list.
    EXPECT_EQ(activate(state, {ItemKind::Source, 2}), Code::Nothing);
    EXPECT_TRUE(std::holds_alternative<phase::List>(state.phase));
    state.phase = phase::Failed{"x"};
    // Both start away from zero, or the reset below would prove nothing.
    state.selected = state.top_row = 3;
    EXPECT_EQ(activate(state, {ItemKind::Back, 0}), Code::Nothing);
    EXPECT_EQ(state.phase, FirstRunPhase{phase::List{}});
    EXPECT_EQ(state.selected + state.top_row, 0u);
}

TEST(FirstRunLayout, StartingAnImportNamesItAndEndsTheScansClaim) {
    struct Case {
        std::string path;
        std::string name;
    };
    // The name is the path's last part, with a trailing slash ignored. Where that leaves nothing
    // usable, as for the root or a path ending in "..", the whole path is shown.
    for (const Case& c : {Case{"/downloads/Warcraft II/", "Warcraft II"},
                          Case{"/games/setup_war2.exe", "setup_war2.exe"}, Case{"/", "/"},
                          Case{"/games/..", "/games/.."}}) {
        FirstRunState state = list_of(1);
        auto [scan_sender, scan_receiver] = make_channel<FirstRunMessage>();
        state.receiver.emplace(std::move(scan_receiver));
        state.scanning = true;
        state.redraw = false;
        start_import(state, c.path);
        EXPECT_FALSE(state.scanning);  // the scan's list is lost with its receiver
        EXPECT_TRUE(state.redraw);
        const auto* importing = std::get_if<phase::Importing>(&state.phase);
        ASSERT_TRUE(importing);
        EXPECT_EQ(importing->name, c.name);
        // The value before any progress has been applied; the messages are still unread in the
        // channel.
        EXPECT_EQ(importing->stage, 255);
        // Inline, the import's messages wait in the new channel.
        auto first = state.receiver->try_recv();
        ASSERT_TRUE(first);
        EXPECT_TRUE(std::holds_alternative<message::Progress>(first->value));
        // A failed send is how a scan still at work would learn that its list is no longer wanted.
        EXPECT_FALSE(scan_sender.send({message::Sources{}}));  // the old receiver is gone
    }
}

TEST(FirstRunLayout, ProgressIsForwardedOnlyWhenItChanges) {
    auto [sender, receiver] = make_channel<FirstRunMessage>();
    // One throttle serves all the cases, each judged against the last report that was sent.
    ProgressThrottle throttle;
    using import::ImportStage;
    struct Case {
        import::ImportProgress report;
        bool sent;
    };
    const Case cases[] = {
        {{"", 0, 0, ImportStage::Checking}, true},  // the first is always sent
        {{"", 0, 0, ImportStage::Checking}, false},
        {{"", 0, 0, ImportStage::Copying}, true},           // a new stage
        {{"a.mpq", 0, 0, ImportStage::Copying}, true},      // a new text
        {{"a.mpq", 1, 2000, ImportStage::Copying}, false},  // still 0 per mille
        {{"a.mpq", 2, 2000, ImportStage::Copying}, true},   // 1 per mille
        {{"a.mpq", 3, 2000, ImportStage::Copying}, false},
        {{"a.mpq", 5, 0, ImportStage::Copying}, true},      // no total counts as 1
        {{"a.mpq", ~0ull, 1, ImportStage::Copying}, true},  // saturates
        {{"a.mpq", ~0ull - 1, 1, ImportStage::Copying}, false},
    };
    // Each case sends at most one message and takes it out again, so an empty channel means the
    // report was held back.
    for (const Case& c : cases) {
        forward_progress(throttle, sender, c.report);
        auto got = receiver.try_recv();
        EXPECT_EQ(got.has_value(), c.sent) << c.report.file << " " << c.report.done;
        // A report held back leaves no message to compare.
        if (!got) continue;
        const auto& p = std::get<message::Progress>(got->value);
        EXPECT_EQ(p.text, c.report.file);
        EXPECT_EQ(p.done, c.report.done);
        EXPECT_EQ(p.total, c.report.total);
        EXPECT_EQ(p.stage, static_cast<std::uint8_t>(c.report.stage));
    }
    EXPECT_EQ(per_mille(~0ull, 1), ~0ull);
    // The smallest count whose product with 1000 overflows. The product is capped first and then
    // divided by the total, so the result is half the maximum and not the maximum itself.
    EXPECT_EQ(per_mille(~0ull / 1000 + 1, 2), ~0ull / 2);
    EXPECT_EQ(per_mille(7, 7), 1000u);
}

TEST(FirstRunLayout, DoneText) {
    // The path takes no part in the text; the flag becomes yes or no, and a count of 0 maps is
    // still written out.
    EXPECT_EQ(done_text({"/g", "Warcraft II: Battle.net Edition", 92, true}),
              "Imported Warcraft II: Battle.net Edition. Videos and music: yes. Maps: 92.");
    EXPECT_EQ(done_text({"/g", "E", 0, false}), "Imported E. Videos and music: no. Maps: 0.");
}

}  // namespace
}  // namespace kh::firstrun
