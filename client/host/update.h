// The update check: once per windowed run a background thread asks the release feed for a
// newer release; the main menu polls the shared state each frame and may start the
// installer's download on a second thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client/host/error.h"
#include "client/host/update_feed.h"
#include "client/host/update_net.h"

namespace kh::update {

struct Idle {};
struct Available {
    Release release;
};
struct Downloading {};
struct MoveToApplications {};
struct Installing {};
using UpdateStatus = std::variant<Idle, Available, Downloading, MoveToApplications, Installing>;

// The work of the two threads; tests give fakes. Each gets the feed the check was started
// with, chosen on the main thread.
struct Services {
    std::function<std::expected<Answer, Error>(std::string_view running, const Feed& feed)>
        latest_release;
    std::function<std::expected<Downloaded, Error>(const Release&, const Feed& feed)> download;
    std::function<void(std::string_view page, const Feed& feed)> open_page;
    std::function<void(std::string_view line)> warn;   // a line on standard error, always
    std::function<Feed()> choose_feed = current_feed;  // on the main thread, at the check's start
};
Services system_services();

// A handle to the one shared status; copies share it, and each thread holds one.
class UpdateState {
  public:
    UpdateState();
    explicit UpdateState(Services services);

    struct Shared;
    const std::shared_ptr<Shared>& shared() const { return shared_; }

  private:
    std::shared_ptr<Shared> shared_;
};

// What the main menu shows.
enum class Shown : std::uint8_t { Available, Downloading, MoveToApplications };
struct Offer {
    Shown shown;
    std::string version;  // of Available only
    friend bool operator==(const Offer&, const Offer&) = default;
};

// Starts the check thread when `update_check` is on, `no_update_check` and `scripted` are
// off and the running version parses; otherwise does nothing at all. The network and the
// feed are set up here, on the calling thread, before the check thread starts.
void start_check(const UpdateState& state, bool no_update_check, bool update_check, bool scripted,
                 std::string_view running);
void start_check(const UpdateState& state, bool no_update_check, bool update_check, bool scripted);
std::optional<Offer> poll(const UpdateState& state);
// Puts an offer (or the move notice) away for this run.
void dismiss(const UpdateState& state);
// Starts the install thread when a release is on offer.
void start_install(const UpdateState& state);
bool is_installing(const UpdateState& state);

}  // namespace kh::update
