#include "base/process.h"

#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace kh::process {
namespace {

TEST(ProcessTest, RunCollectsBothStreamsAtOnce) {
    // A megabyte on each stream: more than a pipe holds, so reading one after the other
    // would leave the child stuck on the other.
    const std::vector<std::string> args{
        "-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2; echo end >&2; exit 3"};
    const auto ran = run("/bin/sh", args);
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(ran->status, (ExitStatus{3, 0}));
    EXPECT_FALSE(ran->status.success());
    EXPECT_EQ(ran->out.size(), 1000000u);
    EXPECT_EQ(ran->err.size(), 1000004u);
    // Standard input is the null device: cat ends at once.
    const auto cat = run("/bin/cat", {});
    ASSERT_TRUE(cat);
    EXPECT_TRUE(cat->status.success());
    EXPECT_EQ(cat->out, "");
}

TEST(ProcessTest, StartFailures) {
    testkit::TempDir dir;
    const auto missing = Child::start(dir / "missing", {}, Output::Null, Output::Null);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(is_not_found(missing.error()));
    const auto not_a_folder = Child::start("/etc/passwd/x", {}, Output::Null, Output::Null);
    ASSERT_FALSE(not_a_folder);
    EXPECT_TRUE(is_not_found(not_a_folder.error()));
    std::ofstream(dir / "plain") << "#!/bin/sh\n";
    const auto not_runnable = Child::start(dir / "plain", {}, Output::Null, Output::Null);
    ASSERT_FALSE(not_runnable);
    EXPECT_FALSE(is_not_found(not_runnable.error()));
    EXPECT_EQ(not_runnable.error(), std::errc::permission_denied);
}

TEST(ProcessTest, WaitingAndKilling) {
    const std::vector<std::string> args{"30"};
    auto child = Child::start("/bin/sleep", args, Output::Null, Output::Null);
    ASSERT_TRUE(child);
    const auto running = child->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);
    ASSERT_TRUE(child->kill());
    const auto ended = child->wait();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->signal, SIGKILL);
    EXPECT_EQ(child->try_wait().value(), ended.value());

    // A child dropped while it runs is killed and reaped.
    pid_t pid = 0;
    {
        auto dropped = Child::start("/bin/sleep", args, Output::Null, Output::Null);
        ASSERT_TRUE(dropped);
        pid = dropped->pid();
    }
    EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace kh::process
