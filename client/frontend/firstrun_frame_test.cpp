// The first-run screen through the core's frame: the road from the list to the Boot screen,
// its keys and pointer, its workers' messages and its failures.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "client/core/test_core.h"
#include "client/frontend/firstrun.h"
#include "client/frontend/flow.h"
#include "client/game/game_state.h"
#include "client/host/storage.h"
#include "testkit/game_data.h"
#include "testkit/temp_dir.h"

namespace kh::firstrun {
namespace {

namespace fs = std::filesystem;
using sdl::InputKey;
using sdl::KeyKind;

// Answers that there are no user folders, which leaves find_folders with the directories the test
// passes in.
class NoUserFolders final : public host::UserFolderSource {
  public:
    std::optional<host::UserFolders> user_folders() const override { return std::nullopt; }
};

// A storage over real folders whose game folder holds a readable game.
struct GameFolders {
    // Declared before folders, whose initialiser uses it; members are built in declaration order
    // and destroyed in reverse.
    testkit::TempDir dir;
    host::Folders folders =
        host::find_folders({dir / "data", dir / "save", {}, {}}, NoUserFolders());
    GameFolders() { testkit::write_game_folder(folders.game); }
    // Tests declare their GameFolders before the Screen, so the directory outlives the core that
    // reads from it.
    std::shared_ptr<const storage::Storage> storage() const {
        return std::make_shared<storage::DiskStorage>(folders);
    }
};

// Drives a whole core with the first-run screen on it. The constructor already runs one frame, so
// a test starts with the picture made and drawn and with the first redraw request spent.
struct Screen {
    std::unique_ptr<core::Core> core;
    core::testing::WindowHost host;

    explicit Screen(FirstRunState state,
                    std::shared_ptr<const storage::Storage> storage = nullptr) {
        core::testing::CoreInputs in;
        // Without a storage of its own a test gets the fake one, which has no game files: imports
        // can succeed there, but the hand-over to Boot fails.
        in.storage = storage ? std::move(storage) : std::make_shared<core::testing::FakeStorage>();
        core = core::testing::make_core(std::move(in));
        core->first_run = std::move(state);
        core->first_run_dialogs.emplace();
        core->requested_screen = core::Screen::FirstRun;
        frame();
    }
    // A fixed step of 16 ms, so frame counts in the tests don't depend on the real clock.
    void frame() { core->frame(sdl::Nanos{16'000'000}, host); }
    // Queues the key going down and up without running a frame, so several presses can be gathered
    // into one.
    void press(KeyKind kind) {
        core->input.push_key({std::nullopt, InputKey::of(kind), true});
        core->input.push_key({std::nullopt, InputKey::of(kind), false});
    }
    void key(KeyKind kind) {
        press(kind);
        frame();
    }
    // Press and release land in the same frame. The position is not given here; it comes from
    // host.at, and is absent when that is unset.
    void click() {
        core->input.push_button(0, 0, true);
        core->input.push_button(0, 0, false);
        frame();
    }
    // Needs the screen to be open: once it has handed over to Boot the optional is empty and must
    // not be dereferenced.
    FirstRunState& state() { return *core->first_run; }
    template <class P>
    const P* phase() {
        // Null both when the screen has closed and when another phase is showing. Fetch the
        // pointer again after a frame, because the state is moved out of the core and back each
        // time.
        return core->first_run ? std::get_if<P>(&core->first_run->phase) : nullptr;
    }
};

// Three sources with a scan that answers at once. The import runs inside the frame that starts it,
// so one key press can lead from List to Done.
FirstRunState samples() {
    return preset_state(std::make_shared<SampleSourceScan>(),
                        found_sources(host::game_folder_candidates()));
}

TEST(FirstRunScreen, FromTheListThroughTheImportToBoot) {
    const GameFolders game;
    Screen s(samples(), game.storage());
    ASSERT_TRUE(s.core->first_run);
    EXPECT_EQ(s.core->current_screen, core::Screen::FirstRun);
    ASSERT_TRUE(s.state().picture);
    EXPECT_FALSE(s.state().redraw);  // drawn on the first frame
    EXPECT_TRUE(s.core->pictures.contains(*s.state().picture));

    s.key(KeyKind::Return);  // the first source, imported inside the frame
    const auto* done = s.phase<phase::Done>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->summary, done_text(found_source(host::game_folder_candidates()[0])));
    // The frame of the Return key already counted as Done's first, as the finished message is read
    // before the timer steps. With 88 more the count is 89, one short of the hand-over.
    for (int i = 0; i < 88; ++i) s.frame();
    ASSERT_TRUE(s.phase<phase::Done>()) << "the 89th frame of Done";
    EXPECT_TRUE(s.core->dispatched_once);
    // The 90th frame's screen step, looked at before its frame marks the core dispatched.
    firstrun::frame(*s.core);
    // False only because the hand-over cleared it; the check three lines up saw it true.
    EXPECT_FALSE(s.core->dispatched_once);
    EXPECT_FALSE(s.core->first_run);
    EXPECT_FALSE(s.core->first_run_dialogs);
    EXPECT_EQ(s.core->requested_screen, core::Screen::Boot);
    EXPECT_FALSE(s.core->flow.queue.steps.empty());
    EXPECT_TRUE(s.core->resources.fonts[core::kMenuFont]);
}

TEST(FirstRunScreen, EscapeQuitsOrGoesBackWithThePresentFiles) {
    Screen first(samples());
    first.key(KeyKind::Escape);
    EXPECT_TRUE(first.core->quit_requested);
    // Quitting only raises a flag. The state goes back into the core, unlike in the hand-over
    // below.
    ASSERT_TRUE(first.core->first_run);

    const GameFolders game;
    FirstRunState state = samples();
    // Turns Escape from quitting into the same hand-over that a finished import takes, which is
    // why this half needs a storage with a readable game.
    state.reimport = true;
    Screen again(std::move(state), game.storage());
    again.key(KeyKind::Escape);
    EXPECT_FALSE(again.core->quit_requested);
    EXPECT_FALSE(again.core->first_run);
    EXPECT_EQ(again.core->requested_screen, core::Screen::Boot);
    // With reimport set the flow is the menu alone; the start screen's choice from arguments and
    // settings is not asked for.
    EXPECT_EQ(again.core->flow.queue.steps,
              (std::vector<frontend::FlowStep>{frontend::step::Menu{}}));
}

TEST(FirstRunScreen, FailuresShowTheirTextsAndKeepTheScreen) {
    Screen s(samples());  // a storage without game files
    // A dropped path needs no dialog and no selection: the import starts, fails and shows its text
    // within the one frame.
    s.core->input.push_dropped_path("/downloads/bad-folder");
    s.frame();
    const auto* failed = s.phase<phase::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, kCdAdvice);
    // Works without moving first, since a failure puts the selection on its only item.
    s.key(KeyKind::Return);  // Back
    EXPECT_TRUE(s.phase<phase::List>());

    s.key(KeyKind::Space);  // a source imports; then the game files will not open
    ASSERT_TRUE(s.phase<phase::Done>());
    // No pointer position was set, which proves that Done takes a click before it looks for one.
    s.click();  // a click anywhere goes on
    failed = s.phase<phase::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->error.starts_with("The imported game files can't be opened: "))
        << failed->error;
    // The count had started during Done; it must be back at zero so that the next Done lasts its
    // full time.
    EXPECT_EQ(s.state().done_frames, 0u);
    // The game files failed to open before anything in the core was changed, so no screen was
    // asked for.
    EXPECT_EQ(s.core->requested_screen, core::Screen::None);
    s.key(KeyKind::Escape);
    EXPECT_TRUE(s.phase<phase::List>());
    EXPECT_FALSE(s.core->quit_requested);
}

TEST(FirstRunScreen, KeysAndPointerMoveTheSelection) {
    Screen s(samples());  // three sources, then four buttons
    struct Step {
        std::vector<KeyKind> keys;  // a Shift key is held down for the whole step
        std::optional<std::array<float, 2>> pointer;
        bool click;
        std::uint64_t selected;
    };
    // Centres of two buttons: the folder button spans y 300 to 328, hence 314, and the installer
    // button lies 34 lower at 348.
    const std::array<float, 2> installer = {320, 348}, folder = {320, 314};
    // The steps build on each other, starting from selection 0. Indices 0 to 2 are the sources, 3
    // to 6 the buttons. Two keys in one step both count: Right and Down lead from 1 to 3.
    const Step steps[] = {
        {{KeyKind::Tab}, std::nullopt, false, 1},
        {{KeyKind::Right, KeyKind::Down}, std::nullopt, false, 3},
        {{KeyKind::Left}, std::nullopt, false, 2},
        {{KeyKind::LeftShift, KeyKind::Tab}, std::nullopt, false, 1},
        {{KeyKind::Up}, std::nullopt, false, 0},
        {{KeyKind::Up}, std::nullopt, false, 6},  // from the first to the last
        {{}, installer, false, 4},                // a move takes the selection
        {{KeyKind::Down}, installer, false, 5},   // resting leaves the keys' choice
        {{}, std::array<float, 2>{321, 348}, false, 4},
        {{}, std::array<float, 2>{321, 348}, true, 4},  // a click on it opens the dialog
    };
    for (const Step& step : steps) {
        s.host.at = step.pointer;
        for (KeyKind k : step.keys) {
            if (k == KeyKind::LeftShift) {
                // Only pressed here, so it is still held when the frame reads the Tab that
                // follows.
                s.core->input.push_key({std::nullopt, InputKey::of(k), true});
            } else {
                s.press(k);
            }
        }
        if (step.click) {
            s.click();
        } else {
            s.frame();
        }
        // Released after the frame has run. The release is sent in steps without Shift as well,
        // where there is nothing to let go.
        s.core->input.push_key({std::nullopt, InputKey::of(KeyKind::LeftShift), false});
        EXPECT_EQ(s.state().selected, step.selected) << step.keys.size();
    }
    EXPECT_TRUE(s.state().dialog_open);
    // Request 1 belongs to the installer button. The list is still there to compare later because
    // nothing in this test takes requests from the core.
    EXPECT_EQ(s.core->first_run_dialogs, (std::vector<std::uint8_t>{1}));

    // While the dialog is awaited keys and the pointer do nothing.
    s.press(KeyKind::Down);
    // The folder button would bring selection 3 and a request 0 if the click got through.
    s.host.at = folder;
    s.click();
    EXPECT_EQ(s.state().selected, 4u);
    EXPECT_EQ(s.core->first_run_dialogs, (std::vector<std::uint8_t>{1}));
    // A dropped path imports all the same; the dialog's later result only clears the flag.
    s.core->input.push_dropped_path("/downloads/Warcraft II");
    s.frame();
    ASSERT_TRUE(s.phase<phase::Done>());
    // The drop is not a dialog's answer, so the screen still waits for one while the import runs
    // and ends.
    EXPECT_TRUE(s.state().dialog_open);
    // In Done the path of a late result is refused. Were it imported, the bad path would end in
    // Failed.
    s.core->input.push_dialog_result("/downloads/bad");
    s.frame();
    EXPECT_FALSE(s.state().dialog_open);
    EXPECT_TRUE(s.phase<phase::Done>());
    // A cancelled dialog in the list only clears the flag too.
    s.state().phase = phase::List{};
    s.state().dialog_open = true;
    s.core->input.push_dialog_result(std::nullopt);
    s.frame();
    EXPECT_FALSE(s.state().dialog_open);
    EXPECT_TRUE(s.phase<phase::List>());
}

TEST(FirstRunScreen, MessagesOfTheWorkers) {
    Screen s(samples());
    // The test keeps the sending end and plays the worker, which makes the order of messages
    // exact.
    auto [sender, receiver] = make_channel<FirstRunMessage>();
    s.state().receiver.emplace(std::move(receiver));
    s.state().scanning = true;
    // Not zero, so that the reset by the new list can be seen.
    s.state().selected = 2;
    std::vector<FoundSource> one = {{"/g", "E", 1, false}};
    // Both messages are read in the one frame: the first is skipped in the List phase and does not
    // keep the second from arriving.
    sender.send({message::Progress{"ignored outside an import", 1, 2, 3}});
    sender.send({message::Sources{one}});
    s.frame();
    EXPECT_FALSE(s.state().scanning);
    EXPECT_EQ(s.state().sources, one);
    EXPECT_EQ(s.state().selected, 0u);

    s.state().phase = phase::Importing{"w", "", 0, 0, false, 255};
    // Stage 1 marks the import as unpacked; the next message, with stage 3, must leave that mark
    // standing.
    sender.send({message::Progress{"setup.exe", 5, 10, 1}});
    s.frame();
    EXPECT_EQ(*s.phase<phase::Importing>(), (phase::Importing{"w", "setup.exe", 5, 10, true, 1}));
    sender.send({message::Progress{"a.mpq", 1, 4, 3}});
    s.frame();
    EXPECT_EQ(*s.phase<phase::Importing>(), (phase::Importing{"w", "a.mpq", 1, 4, true, 3}));
    // A path dropped while importing is ignored.
    s.core->input.push_dropped_path("/other");
    s.frame();
    // The name still tells of the first import; a new one would carry the dropped path's name.
    EXPECT_EQ(s.phase<phase::Importing>()->name, "w");

    // The worker goes without its Finished message.
    { auto gone = std::move(sender); }
    s.frame();
    const auto* failed = s.phase<phase::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, "The import stopped unexpectedly. Try again.");
    EXPECT_FALSE(s.state().receiver);
}

TEST(FirstRunScreen, AnImportThatDiesDuringTheScanEndsInFailed) {
    Screen s(samples());
    auto [scan_sender, scan_receiver] = make_channel<FirstRunMessage>();
    s.state().receiver.emplace(std::move(scan_receiver));
    s.state().scanning = true;
    // Starting the import replaces the scan's receiver, so the scan's list can't arrive any more
    // and its flag has to go with it.
    s.core->input.push_dropped_path("/downloads/Warcraft II");
    s.frame();
    ASSERT_TRUE(s.phase<phase::Done>());
    EXPECT_FALSE(s.state().scanning);

    // The same with a worker that ends without a word.
    s.state().phase = phase::Importing{};
    auto [dead, receiver] = make_channel<FirstRunMessage>();
    s.state().receiver.emplace(std::move(receiver));
    { auto gone = std::move(dead); }
    s.frame();
    ASSERT_TRUE(s.phase<phase::Failed>());
    s.key(KeyKind::Escape);
    EXPECT_TRUE(s.phase<phase::List>());
    EXPECT_FALSE(s.state().scanning);  // no "Looking for installs..." with no scan left
}

TEST(FirstRunScreen, ThePictureIsRedrawnEverySecondImportingFrame) {
    Screen s(samples());
    // The sender stays alive for the whole test. Without it the first frame would find the channel
    // closed and leave Importing.
    auto [sender, receiver] = make_channel<FirstRunMessage>();
    s.state().receiver.emplace(std::move(receiver));
    s.state().phase = phase::Importing{};
    // The redraw depends on whether the count is odd, so it must start from a known value.
    s.state().import_frames = 0;
    std::vector<std::uint64_t> versions;
    for (int i = 0; i < 5; ++i) {
        // A stamp that differs after the frame is taken as a redraw.
        const std::uint64_t before = s.core->pictures.entry(*s.state().picture)->stamp;
        s.frame();
        versions.push_back(s.core->pictures.entry(*s.state().picture)->stamp != before);
    }
    // The redraw asked for in a frame is drawn in the same frame.
    EXPECT_EQ(versions, (std::vector<std::uint64_t>{0, 1, 0, 1, 0}));
    EXPECT_EQ(s.state().import_frames, 5u);
}

// An import that waits until the test lets it go.
class StalledScan final : public SourceScan {
  public:
    // The same list on every call, which lets a test compare what the screen received with a
    // second call.
    std::vector<FoundSource> scan() const override { return {{"/found", "E", 2, true}}; }
    ImportResult import(const fs::path& path,
                        const import::ProgressCallback& progress) const override {
        progress({"War2Dat.mpq", 1, 2, import::ImportStage::Copying});
        std::unique_lock lock(mutex_);
        // The condition is checked before waiting and after each wake-up, so a release that comes
        // first is not missed and a spurious wake-up does not end the wait.
        released_.wait(lock, [&] { return go_; });
        return FoundSource{path, "E", 2, true};
    }
    void release() {
        {
            // The flag is set under the lock the waiting import uses. The lock is let go before
            // the notify, so the woken thread need not wait for it.
            std::lock_guard lock(mutex_);
            go_ = true;
        }
        released_.notify_all();
    }

  private:
    // Mutable because import() is const and still has to lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool go_ = false;
};

// Frames until the condition holds, for at most ten seconds.
template <class F>
bool frames_until(Screen& s, F done) {
    // A worker that never answers makes the test fail through the false result rather than hang.
    // The condition is tested before the first frame, so one that already holds runs none.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        s.frame();
        // Gives the worker time to run between frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(FirstRunThreads, ScanAndImportOnWorkers) {
    auto scan = std::make_shared<StalledScan>();
    FirstRunState state;
    state.scan = scan;
    // The scan starts before there is a core; its receiver travels into the Screen with the state.
    start_scan(state);
    EXPECT_TRUE(state.scanning);
    Screen s(std::move(state));
    ASSERT_TRUE(frames_until(s, [&] { return !s.state().scanning; }));
    EXPECT_EQ(s.state().sources, scan->scan());

    s.key(KeyKind::Return);
    // Stage 3 is the import's copying report, sent just before it waits, so from here on the
    // worker is known to be blocked. The phase can't leave Importing until the release, which
    // keeps the dereference valid.
    ASSERT_TRUE(frames_until(s, [&] { return s.phase<phase::Importing>()->stage == 3; }));
    for (int i = 0; i < 3; ++i) s.frame();
    EXPECT_TRUE(s.phase<phase::Importing>());  // the worker still waits
    scan->release();
    ASSERT_TRUE(frames_until(s, [&] { return s.phase<phase::Done>() != nullptr; }));
    EXPECT_FALSE(s.state().receiver);
}

TEST(FirstRunThreads, ANewImportDropsTheOldWorkersMessages) {
    auto stalled = std::make_shared<StalledScan>();
    FirstRunState state = preset_state(stalled, {{"/a", "E", 1, false}});
    // Needed with this scan: an import run inside the frame would wait for a release that the same
    // thread only gives later.
    state.threaded = true;
    Screen s(std::move(state));
    s.key(KeyKind::Return);  // the first worker waits
    ASSERT_TRUE(s.phase<phase::Importing>());
    // Set by hand, since a path dropped during Importing would be refused.
    s.state().phase = phase::Failed{"let me choose again"};
    // The second import gets a scan that finishes at once, while the first worker is still blocked
    // in the old one.
    s.state().scan = std::make_shared<SampleSourceScan>();
    s.core->input.push_dropped_path("/games/second");
    ASSERT_TRUE(frames_until(s, [&] { return s.phase<phase::Done>() != nullptr; }));
    // The second import put its own receiver in the state, so nothing reads what the first worker
    // sends now. The summary must stay the sample's and not name the stalled scan's "E".
    stalled->release();  // its result goes nowhere
    for (int i = 0; i < 3; ++i) s.frame();
    EXPECT_EQ(s.phase<phase::Done>()->summary,
              done_text(found_source(host::game_folder_candidates()[0])));
}

}  // namespace
}  // namespace kh::firstrun
