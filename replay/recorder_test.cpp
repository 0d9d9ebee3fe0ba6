/*
 * Drives a ReplayRecorder against an in-memory store and counts the writes that reach it. The
 * tests cover the change mark, the retry after a failure, the mode that waits for a save, and the
 * write made by the destructor. Inner blocks end a recorder's life early so that the store can be
 * inspected afterwards.
 */
#include "replay/recorder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "testkit/replay_store.h"

namespace kh::replay {
namespace {

using FakeStore = testkit::FakeReplayStore;

// Checks that the file exists before decoding it, so a missing one is reported by name.
Replay stored(const FakeStore& store, const std::string& name) {
    EXPECT_EQ(store.files.count(name), 1u) << name;
    return store.stored(name);
}

TEST(ReplayRecorder, WritesOnlyWhatChanged) {
    auto store = std::make_shared<FakeStore>();
    ReplayRecorder recorder(Replay{}, "a.khrep", store, true);
    EXPECT_TRUE(recorder.changed());

    EXPECT_TRUE(recorder.write_file());
    // Nothing changed since the call before, so this one reports success without a second write.
    EXPECT_TRUE(recorder.write_file());
    EXPECT_EQ(store->writes, 1);
    EXPECT_FALSE(recorder.changed());

    const std::vector<Command> commands = {Command::Pause{0}};
    recorder.record_commands(3, commands);  // commands alone do not mark a change
    EXPECT_FALSE(recorder.changed());
    recorder.write_file();
    EXPECT_EQ(store->writes, 1);

    recorder.record_hash(100, 0xabc);
    EXPECT_TRUE(recorder.changed());
    recorder.write_file();
    EXPECT_EQ(store->writes, 2);
    // The hash caused this write, but it carries the whole record, including the commands of cycle
    // 3 that had not marked a change.
    EXPECT_EQ(stored(*store, "a.khrep"), recorder.replay());
    EXPECT_EQ(stored(*store, "a.khrep").commands_at(3).size(), 1u);
}

TEST(ReplayRecorder, RetriesAFailedWrite) {
    auto store = std::make_shared<FakeStore>();
    store->failures_left = 1;
    ReplayRecorder recorder(Replay{}, "b.khrep", store, true);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(recorder.write_file());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "can't write the replay b.khrep: the disk is full\n");
    EXPECT_TRUE(recorder.changed());
    EXPECT_TRUE(store->files.empty());

    EXPECT_TRUE(recorder.write_file());
    // The store counts attempts: one refused and one accepted.
    EXPECT_EQ(store->writes, 2);
    EXPECT_FALSE(recorder.changed());
    EXPECT_EQ(store->files.count("b.khrep"), 1u);
}

TEST(ReplayRecorder, KeptForTheMenuWritesOnlyOnceSaved) {
    auto store = std::make_shared<FakeStore>();
    {
        ReplayRecorder recorder(Replay{}, "c.khrep", store, false);
        // Marks a change, so only the writing switch can be what holds the file back.
        recorder.record_hash(100, 1);
        EXPECT_FALSE(recorder.write_file());
    }
    EXPECT_EQ(store->writes, 0);  // not even when the game ends

    {
        ReplayRecorder recorder(Replay{}, "d.khrep", store, false);
        EXPECT_TRUE(recorder.save_now());
        EXPECT_TRUE(recorder.writing());
        EXPECT_EQ(store->writes, 1);
        // Noted after the save and never written explicitly; the destructor has to bring it to the
        // store.
        recorder.record_hash(200, 2);
    }
    EXPECT_EQ(store->writes, 2);  // the final state, written when the game ends
    EXPECT_EQ(stored(*store, "d.khrep").hash_at(200), 2u);
}

TEST(ReplayRecorder, WritesTheFinalStateWhenDiscarded) {
    auto store = std::make_shared<FakeStore>();
    {
        ReplayRecorder recorder(Replay{}, "e.khrep", store, true);
        recorder.write_file();
        // A note and a hash together still cost one write, the second, made at the end of the
        // block.
        recorder.add_note("a note");
        recorder.record_hash(100, 5);
    }
    EXPECT_EQ(store->writes, 2);
    EXPECT_EQ(stored(*store, "e.khrep").notes, std::vector<std::string>{"a note"});
}

// Without a hash after it, the note itself must set the change mark, or the destructor would skip
// the write.
TEST(ReplayRecorder, ANoteAloneIsWrittenWhenDiscarded) {
    auto store = std::make_shared<FakeStore>();
    {
        ReplayRecorder recorder(Replay{}, "f.khrep", store, true);
        recorder.write_file();
        recorder.add_note("the fog of war was switched in Preferences");
        EXPECT_TRUE(recorder.changed());
    }
    EXPECT_EQ(store->writes, 2);
    EXPECT_EQ(stored(*store, "f.khrep").notes,
              std::vector<std::string>{"the fog of war was switched in Preferences"});
}

}  // namespace
}  // namespace kh::replay
