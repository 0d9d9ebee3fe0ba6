/*
 * Runs an update check and, on request, an install, each on its own detached thread, and lets the
 * caller follow progress by polling. A check that finds a release moves the shared status from
 * Idle to Available; start_install takes the release out and moves it to Downloading, and the
 * install thread ends in Installing or back in Idle. The threads and the caller meet only in
 * Shared, whose mutex guards the status and the feed. The feed chosen for the check is kept there,
 * so the install uses the same one.
 */
#include "client/host/update.h"

#include <pthread.h>

#include <fmt/core.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "client/host/version.h"

namespace kh::update {

// Each thread holds its own shared_ptr to this, so it stays valid for a detached thread even after
// the UpdateState is gone. The services are const and are called without the lock.
struct UpdateState::Shared {
    explicit Shared(Services s) : services(std::move(s)) {}
    const Services services;
    std::mutex mutex;
    UpdateStatus status = Idle{};
    Feed feed;  // the check's, set before its thread starts

    // Takes the mutex itself, so it must not be called with the lock held: std::mutex is not
    // recursive.
    void set(UpdateStatus value) {
        std::lock_guard lock(mutex);
        status = std::move(value);
    }
};

namespace {

using Shared = UpdateState::Shared;

// Linux allows 15 characters plus the terminator; "update-install" uses 14.
void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

void check_thread(const std::shared_ptr<Shared>& shared, const std::string& running,
                  const Feed& feed) {
    name_thread("update-check");
    auto answer = shared->services.latest_release(running, feed);
    // Only a release changes the status. A failed check, an up-to-date answer or an unusable reply
    // goes to the debug log and the user sees nothing.
    if (!answer) {
        debug(fmt::format("check failed: {}", answer.error().full_text()));
    } else if (auto* release = std::get_if<Release>(&*answer)) {
        shared->set(Available{std::move(*release)});
    } else if (std::holds_alternative<UpToDate>(*answer)) {
        debug("up to date");
    } else {
        debug("the reply is not a release record");
    }
}

void install_thread(const std::shared_ptr<Shared>& shared, const Release& release,
                    const Feed& feed) {
    name_thread("update-install");
    auto result = shared->services.download(release, feed);
    // Returns without going back to Idle, so is_installing stays true once the installer has
    // started.
    if (result && *result == Downloaded::InstallerStarted) {
        shared->set(Installing{});
        return;
    }
    if (!result) {
        shared->services.warn(
            fmt::format("keelhaven: the update failed ({}); opening the release page",
                        result.error().full_text()));
    }
    // Reached on an error and also on a successful result other than InstallerStarted; the latter
    // opens the page with no warning.
    shared->services.open_page(release.page, feed);
    shared->set(Idle{});
}

}  // namespace

Services system_services() {
    // Held by the services, which outlive every thread that uses them.
    auto launcher = std::make_shared<SystemLauncher>();
    Services services;
    services.latest_release = [](std::string_view running, const Feed& feed) {
        return latest_release(running, feed, NetConfig{});
    };
    services.download = [=](const Release& release, const Feed& feed) {
        std::error_code ignored;
        DownloadPlan plan;
        plan.prefix = feed.prefix;
        plan.test_feed = feed.test;
        // With the error_code overload a failed lookup gives an empty path instead of throwing on
        // the install thread.
        plan.temp_root = std::filesystem::temp_directory_path(ignored);
        return download(release, plan, *launcher);
    };
    services.open_page = [=](std::string_view page, const Feed& feed) {
        open_release_page(page, feed.prefix, *launcher);
    };
    services.warn = [](std::string_view line) { fmt::print(stderr, "{}\n", line); };
    return services;
}

UpdateState::UpdateState() : UpdateState(system_services()) {}
UpdateState::UpdateState(Services services)
    : shared_(std::make_shared<Shared>(std::move(services))) {}

void start_check(const UpdateState& state, bool no_update_check, bool update_check, bool scripted,
                 std::string_view running) {
    // A running version that does not parse ends here too, before any network setup or thread.
    if (!update_check || no_update_check || scripted || !parse_version(running)) return;
    init_network();
    Feed feed = state.shared()->services.choose_feed();
    {
        // Stored before the thread exists, so an Available status never appears ahead of its feed.
        std::lock_guard lock(state.shared()->mutex);
        state.shared()->feed = feed;
    }
    try {
        std::thread(check_thread, state.shared(), std::string(running), std::move(feed)).detach();
    } catch (const std::system_error& e) {
        debug(fmt::format("no thread for the check: {}", e.code().message()));
    }
}

void start_check(const UpdateState& state, bool no_update_check, bool update_check, bool scripted) {
    start_check(state, no_update_check, update_check, scripted, client::version());
}

std::optional<Offer> poll(const UpdateState& state) {
    Shared& shared = *state.shared();
    std::lock_guard lock(shared.mutex);
    if (auto* available = std::get_if<Available>(&shared.status)) {
        return Offer{Shown::Available, available->release.version};
    }
    if (std::holds_alternative<Downloading>(shared.status)) return Offer{Shown::Downloading, {}};
    if (std::holds_alternative<MoveToApplications>(shared.status)) {
        return Offer{Shown::MoveToApplications, {}};
    }
    // Idle and Installing both give no offer; is_installing tells them apart.
    return std::nullopt;
}

void dismiss(const UpdateState& state) {
    Shared& shared = *state.shared();
    std::lock_guard lock(shared.mutex);
    // A download or install under way is left alone; only a waiting notice can be dismissed.
    if (std::holds_alternative<Available>(shared.status) ||
        std::holds_alternative<MoveToApplications>(shared.status)) {
        shared.status = Idle{};
    }
}

void start_install(const UpdateState& state) {
    Shared& shared = *state.shared();
    Release release;
    Feed feed;
    {
        std::lock_guard lock(shared.mutex);
        auto* available = std::get_if<Available>(&shared.status);
        // A second call finds Downloading, not Available, and returns, so one offer starts one
        // install.
        if (!available) return;
        // Leaves a moved-from release in the status, which no other thread can see because the
        // lock is held until Downloading replaces it.
        release = std::move(available->release);
        feed = shared.feed;
        shared.status = Downloading{};
    }
    try {
        // The release and feed are copied, not moved, because the handler below still needs them
        // if the thread cannot start.
        std::thread(install_thread, state.shared(), release, feed).detach();
    } catch (const std::system_error&) {
        shared.services.open_page(release.page, feed);
        shared.set(Idle{});
    }
}

bool is_installing(const UpdateState& state) {
    Shared& shared = *state.shared();
    std::lock_guard lock(shared.mutex);
    return std::holds_alternative<Installing>(shared.status);
}

}  // namespace kh::update
