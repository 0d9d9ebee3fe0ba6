#include "client/host/update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kh::update {
namespace {

using namespace std::chrono_literals;

const Release kRelease{"2.0.0", "https://example.test/page", std::nullopt};

// The fakes of the feed and the download; the download waits until the test lets it go.
struct Fakes {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> checks{0};
    std::atomic<int> downloads{0};
    bool release_download = false;
    std::expected<Downloaded, Error> download_result = Downloaded::InstallerStarted;
    std::expected<Answer, Error> answer = Answer{kRelease};
    std::vector<std::string> pages;
    std::vector<std::string> warnings;

    void let_download_go() {
        std::lock_guard lock(mutex);
        release_download = true;
        changed.notify_all();
    }
};

UpdateState state_with(const std::shared_ptr<Fakes>& fakes) {
    Services services;
    services.latest_release = [fakes](std::string_view) {
        ++fakes->checks;
        return fakes->answer;
    };
    services.download = [fakes](const Release&) {
        ++fakes->downloads;
        std::unique_lock lock(fakes->mutex);
        fakes->changed.wait(lock, [&] { return fakes->release_download; });
        return fakes->download_result;
    };
    services.open_page = [fakes](std::string_view page) {
        std::lock_guard lock(fakes->mutex);
        fakes->pages.emplace_back(page);
    };
    services.warn = [fakes](std::string_view line) {
        std::lock_guard lock(fakes->mutex);
        fakes->warnings.emplace_back(line);
    };
    return UpdateState(std::move(services));
}

template <class Done>
bool wait_for(Done done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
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
    for (const Case& c : {Case{true, true, false, "0.11.0"}, Case{false, false, false, "0.11.0"},
                          Case{false, true, true, "0.11.0"}, Case{false, true, false, "0.11"}}) {
        auto fakes = std::make_shared<Fakes>();
        UpdateState state = state_with(fakes);
        start_check(state, c.no_update_check, c.update_check, c.scripted, c.running);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(fakes->checks, 0);
        EXPECT_EQ(poll(state), std::nullopt);
    }
    auto fakes = std::make_shared<Fakes>();
    UpdateState state = state_with(fakes);
    start_check(state, false, true, false, "0.11.0");
    ASSERT_TRUE(wait_for([&] { return poll(state).has_value(); }));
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
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(poll(state), std::nullopt);
    }
}

TEST(UpdateState, InstallRunsOnceAndEndsInstalling) {
    auto fakes = std::make_shared<Fakes>();
    UpdateState state = state_with(fakes);
    start_check(state, false, true, false, "0.11.0");
    ASSERT_TRUE(wait_for([&] { return poll(state).has_value(); }));

    start_install(state);
    EXPECT_EQ(poll(state), (Offer{Shown::Downloading, ""}));
    start_install(state);  // only one install thread can exist
    dismiss(state);        // does nothing while downloading
    EXPECT_EQ(poll(state), (Offer{Shown::Downloading, ""}));
    EXPECT_FALSE(is_installing(state));

    fakes->let_download_go();
    ASSERT_TRUE(wait_for([&] { return is_installing(state); }));
    EXPECT_EQ(poll(state), std::nullopt);  // installing reads as nothing
    EXPECT_EQ(fakes->downloads, 1);
    EXPECT_TRUE(fakes->pages.empty());
}

TEST(UpdateState, AFailedOrEmptyInstallOpensThePage) {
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
        std::lock_guard lock(fakes->mutex);
        EXPECT_EQ(fakes->pages, std::vector<std::string>{kRelease.page});
        EXPECT_FALSE(is_installing(state));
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
    dismiss(state);  // still idle: nothing
    start_install(state);
    EXPECT_EQ(fakes->downloads, 0);
    start_check(state, false, true, false, "0.11.0");
    ASSERT_TRUE(wait_for([&] { return poll(state).has_value(); }));
    dismiss(state);
    EXPECT_EQ(poll(state), std::nullopt);
    start_install(state);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(fakes->downloads, 0);
}

}  // namespace
}  // namespace kh::update
