/*
 * Runs a real recorder against a disk storage in a temporary folder, then reads the file back and
 * decodes it, so the folder, the name and the content are checked in one pass.
 */
#include "client/host/replay_storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "client/host/folders.h"
#include "testkit/folders.h"
#include "testkit/temp_dir.h"

namespace kh::storage {
namespace {

using testkit::folders_in;

TEST(ReplayWrites, TheRecorderWritesIntoTheReplaysFolder) {
    testkit::TempDir dir;
    const auto folders = folders_in(dir.path());
    auto writes = std::make_shared<ReplayWrites>(std::make_shared<DiskStorage>(folders));
    replay::Replay recorded;
    recorded.map = "Islands.pud";
    {
        // The inner scope ends the recorder's life before the file is opened below, so whatever
        // its destructor writes is already there.
        replay::ReplayRecorder recorder(recorded, "Islands-1700000000.khrep", writes, true);
        recorder.record_hash(100, 7);
    }
    std::ifstream in(folders.replays / "Islands-1700000000.khrep", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto back = replay::Replay::from_bytes(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->map, "Islands.pud");
    EXPECT_EQ(back->hash_at(100), 7u);

    // A name with a path in it is the storage's error, reported and not written.
    testing::internal::CaptureStderr();
    { replay::ReplayRecorder recorder(recorded, "../x.khrep", writes, true); }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can't write the replay ../x.khrep: "),
              std::string::npos);
    // From the replays folder, "../x.khrep" leads to the parent folder, so a stray file would show
    // up there.
    EXPECT_FALSE(std::filesystem::exists(folders.replays.parent_path() / "x.khrep"));
}

}  // namespace
}  // namespace kh::storage
