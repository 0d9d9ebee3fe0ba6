/*
 * Tests the update state machine with fake services, then the way a process ends while a real
 * check is still waiting. The first group drives start_check, poll, start_install and dismiss on
 * an UpdateState whose services count calls, return prepared answers and hold the download back
 * until the test releases it. Results arrive from other threads, so the tests poll with a
 * deadline. The last test starts this same binary again and again as child processes, points them
 * at a server that never answers, and requires each one to exit with status 0.
 */
#include "client/host/update.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <fmt/core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kh::update {
namespace {

using namespace std::chrono_literals;

const Release kRelease{"2.0.0", "https://example.test/page", std::nullopt};

// The fakes of the feed and the download; the download waits until the test lets it go.
struct Fakes {
    // Guards release_download, pages and warnings, which the services and the test share. The
    // counters are atomic and need no lock. answer and download_result are plain values, so a test
    // sets them before it starts the check or the install.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> checks{0};
    std::atomic<int> downloads{0};
    bool release_download = false;
    std::expected<Downloaded, Error> download_result = Downloaded::InstallerStarted;
    std::expected<Answer, Error> answer = Answer{kRelease};
    std::vector<std::string> pages;
    std::vector<std::string> warnings;

    // The flag changes under the mutex, so a waiting download cannot check it, miss the change and
    // then sleep through the notification.
    void let_download_go() {
        std::lock_guard lock(mutex);
        release_download = true;
        changed.notify_all();
    }
};

// Each callback holds its own shared_ptr to the fakes, so they stay alive for as long as a
// callback can still run, even after the test body has ended.
UpdateState state_with(const std::shared_ptr<Fakes>& fakes) {
    Services services;
    services.latest_release = [fakes](std::string_view, const Feed&) {
        ++fakes->checks;
        return fakes->answer;
    };
    services.download = [fakes](const Release&, const Feed&) {
        // Counted before the wait, so the call is visible while the download is still held back.
        ++fakes->downloads;
        std::unique_lock lock(fakes->mutex);
        // The predicate covers a release that comes before the wait begins: the call then returns
        // at once. Tests that call let_download_go right after start_install depend on this.
        fakes->changed.wait(lock, [&] { return fakes->release_download; });
        return fakes->download_result;
    };
    services.open_page = [fakes](std::string_view page, const Feed&) {
        std::lock_guard lock(fakes->mutex);
        fakes->pages.emplace_back(page);
    };
    services.warn = [fakes](std::string_view line) {
        std::lock_guard lock(fakes->mutex);
        fakes->warnings.emplace_back(line);
    };
    services.choose_feed = [] { return Feed{"feed", "https://example.test/", false}; };
    return UpdateState(std::move(services));
}

// Repeats done about once per millisecond until it holds or the limit has passed. done is tried
// before the clock is read, so it runs at least once. The steady clock keeps changes of the system
// time out of the deadline.
template <class Done>
bool wait_for(Done done, std::chrono::seconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

const Offer kOffer{Shown::Available, "2.0.0"};

TEST(UpdateState, TheCheckStartsOnlyUnderItsThreeConditions) {
    struct Case {
        bool no_update_check, update_check, scripted;
        std::string_view running;
    };
    // Each case differs in one value from the call below that does start a check: the opt-out is
    // set, the setting is off, the run is scripted, or the version has two parts instead of three.
    for (const Case& c : {Case{true, true, false, "0.11.0"}, Case{false, false, false, "0.11.0"},
                          Case{false, true, true, "0.11.0"}, Case{false, true, false, "0.11"}}) {
        auto fakes = std::make_shared<Fakes>();
        UpdateState state = state_with(fakes);
        start_check(state, c.no_update_check, c.update_check, c.scripted, c.running);
        // That no thread starts can only be sampled, so a wrongly started check gets 20 ms to show
        // up in the counter.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(fakes->checks, 0);
        EXPECT_EQ(poll(state), std::nullopt);
    }
    auto fakes = std::make_shared<Fakes>();
    UpdateState state = state_with(fakes);
    start_check(state, false, true, false, "0.11.0");
    ASSERT_TRUE(wait_for([&] { return poll(state).has_value(); }));
    // A second poll gives the same offer, so reading the offer does not use it up.
    EXPECT_EQ(poll(state), kOffer);
    EXPECT_EQ(fakes->checks, 1);
}

TEST(UpdateState, NothingNewerOrAFailureOffersNothing) {
    for (auto answer : std::vector<std::expected<Answer, Error>>{
             Answer{UpToDate{}}, Answer{Unreadable{}}, std::unexpected(Error("no network"))}) {
        auto fakes = std::make_shared<Fakes>();
        fakes->answer = answer;
        UpdateState state = state_with(fakes);
        start_check(state, false, true, false, "0.11.0");
        ASSERT_TRUE(wait_for([&] { return fakes->checks == 1; }));
        // The counter goes up before the answer is returned, so the state needs a moment more to
        // take the answer in.
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(poll(state), std::nullopt);
    }
}

TEST(UpdateState, InstallRunsOnceAndEndsInstalling) {
    auto fakes = std::make_shared<Fakes>();
    UpdateState state = state_with(fakes);
    start_check(state, false, true, false, "0.11.0");
    ASSERT_TRUE(wait_for([&] { return poll(state).has_value(); }));

    // The fake download blocks until let_download_go, so the Downloading state holds still for the
    // checks that follow.
    start_install(state);
    EXPECT_EQ(poll(state), (Offer{Shown::Downloading, ""}));
    start_install(state);  // only one install thread can exist
    dismiss(state);        // does nothing while downloading
    EXPECT_EQ(poll(state), (Offer{Shown::Downloading, ""}));
    EXPECT_FALSE(is_installing(state));

    fakes->let_download_go();
    ASSERT_TRUE(wait_for([&] { return is_installing(state); }));
    EXPECT_EQ(poll(state), std::nullopt);  // installing reads as nothing
    // Checked at the end, after the second start_install had its chance to begin another download.
    EXPECT_EQ(fakes->downloads, 1);
    EXPECT_TRUE(fakes->pages.empty());
}

TEST(UpdateState, AFailedOrEmptyInstallOpensThePage) {
    // The two results that do not start an installer: nothing to fetch, and an error. In both
    // cases poll becomes empty and the release page opens.
    for (auto result : std::vector<std::expected<Downloaded, Error>>{
             Downloaded::NothingToFetch, std::unexpected(Error("disk full"))}) {
        auto fakes = std::make_shared<Fakes>();
        fakes->download_result = result;
        UpdateState state = state_with(fakes);
        start_check(state, false, true, false, "0.11.0");
        ASSERT_TRUE(wait_for([&] { return poll(state).has_value(); }));
        start_install(state);
        fakes->let_download_go();
        ASSERT_TRUE(wait_for([&] { return !poll(state).has_value(); }));
        // The services write pages and warnings under this mutex, possibly from another thread, so
        // the test reads them under it too.
        std::lock_guard lock(fakes->mutex);
        EXPECT_EQ(fakes->pages, std::vector<std::string>{kRelease.page});
        EXPECT_FALSE(is_installing(state));
        // Having nothing to fetch is an ordinary outcome and gives no warning; a failure is
        // announced with its cause in brackets.
        if (result) {
            EXPECT_TRUE(fakes->warnings.empty());
        } else {
            EXPECT_EQ(fakes->warnings,
                      std::vector<std::string>{"keelhaven: the update failed (disk full); opening "
                                               "the release page"});
        }
    }
}

TEST(UpdateState, DismissPutsTheOfferAway) {
    auto fakes = std::make_shared<Fakes>();
    UpdateState state = state_with(fakes);
    // Without a check there is no offer, so neither this call nor the install request after it may
    // have an effect.
    dismiss(state);  // still idle: nothing
    start_install(state);
    EXPECT_EQ(fakes->downloads, 0);
    start_check(state, false, true, false, "0.11.0");
    ASSERT_TRUE(wait_for([&] { return poll(state).has_value(); }));
    dismiss(state);
    EXPECT_EQ(poll(state), std::nullopt);
    // The dismissed offer must not be installable. The short sleep gives a wrongly started
    // download time to be counted.
    start_install(state);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(fakes->downloads, 0);
}

// A loopback port that takes connections and never answers.
class SilentServer {
  public:
    // Listens but never calls accept. The kernel completes connections into the backlog by itself,
    // so a client connects and then waits for bytes that do not come.
    SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // The port stays zero in the address, which asks the kernel for a free one; getsockname
        // then reads back which it chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 512) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // Zero marks a failed set-up, and the test checks for it before it starts a child.
            port_ = 0;
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

  private:
    int fd_;
    std::uint16_t port_ = 0;
};

// The child of the test below, run as a process of its own: what main does, it starts the
// real check and returns while the check waits on the network.
TEST(UpdateExit, DISABLED_ChildStartsTheCheckAndLeaves) {
    // The parent passes the feed address and the delay in the environment. The DISABLED_ prefix
    // keeps this test out of ordinary runs, where the variables are not set.
    const char* feed = std::getenv("KH_TEST_UPDATE_EXIT_FEED");
    const char* wait = std::getenv("KH_TEST_UPDATE_EXIT_WAIT_US");
    ASSERT_TRUE(feed && wait);
    init_network();
    {
        Services services = system_services();
        services.choose_feed = [feed] { return Feed{feed, "", true}; };
        // The inner block ends before std::exit, which does not unwind the stack, so the state's
        // destructor runs as it would for a local of main.
        const UpdateState state(std::move(services));
        start_check(state, false, true, false, "0.11.0");
        std::this_thread::sleep_for(std::chrono::microseconds(std::atoi(wait)));
    }
    // Exits here instead of returning to GoogleTest, so that exit handlers and static destructors
    // run while the check may still be waiting.
    std::exit(0);
}

pid_t start_child(const std::string& feed, int round) {
    // Spreads the moment of exit: every third round leaves at once, the others wait up to 2999
    // microseconds. Round 1 waits 37, and round 100 waits 3700 % 3000 = 700.
    const std::string wait = std::to_string(round % 3 == 0 ? 0 : round * 37 % 3000);
    // Read before the fork, while "/proc/self/exe" still names the test program for the parent;
    // the child then executes that same file.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t child = ::fork();
    // The parent leaves here with the child's id, or with -1 if the fork failed, which the
    // caller's assertion catches. The rest runs in the child alone; if the exec fails, it ends
    // with 127 and so counts as a failure.
    if (child != 0) return child;
    ::setenv("KH_TEST_UPDATE_EXIT_FEED", feed.c_str(), 1);
    ::setenv("KH_TEST_UPDATE_EXIT_WAIT_US", wait.c_str(), 1);
    // Hides the child's GoogleTest report, which goes to standard output; standard error stays
    // visible.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    ::execl(self.c_str(), self.c_str(),
            "--gtest_filter=UpdateExit.DISABLED_ChildStartsTheCheckAndLeaves",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    ::_exit(127);
}

// Exiting with the check thread still in its name lookup, connection or TLS handshake
// must end the process cleanly: no exit handler may tear down what the thread uses.
TEST(UpdateExit, LeavingMainWhileTheCheckWaitsEndsCleanly) {
    const SilentServer server;
    ASSERT_NE(server.port(), 0);
    // Where a child stands when it exits depends on timing, so many rounds with varied delays are
    // needed to hit the different stages.
    constexpr int kRounds = 200;
    constexpr int kAtOnce = 8;
    std::vector<pid_t> running;
    int clean = 0;
    // A child that hangs on its way out is a failure too, not a hung test.
    const auto reap = [&] {
        // Takes the oldest child and polls for its end for up to 20 seconds. WNOHANG keeps waitpid
        // from blocking, so the deadline can take effect. A child that misses it is killed and
        // then waited for, so that it does not remain as a zombie.
        int status = 0;
        const pid_t child = running.front();
        running.erase(running.begin());
        const bool ended =
            wait_for([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20s);
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        // A crash ends a child by a signal, which WIFEXITED rules out, and a killed child has
        // ended false, so neither counts as clean.
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++clean;
        } else {
            ADD_FAILURE() << "a child ended with status " << status;
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        // Even rounds use https and can be caught in the TLS handshake; odd rounds use http and
        // can be caught waiting for the reply.
        const std::string feed =
            fmt::format("{}://127.0.0.1:{}/feed", round % 2 ? "http" : "https", server.port());
        const pid_t child = start_child(feed, round);
        ASSERT_GT(child, 0);
        running.push_back(child);
        // Reaps one child before the next start, so at most eight run at a time.
        if (running.size() == kAtOnce) reap();
    }
    while (!running.empty()) reap();
    EXPECT_EQ(clean, kRounds);
}

}  // namespace
}  // namespace kh::update
