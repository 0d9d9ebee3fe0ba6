// The update check's network and process work: the feed query, the installer download with
// its length and SHA-256 checks, and the start of the installer and of the release page.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "client/host/error.h"
#include "client/host/update_feed.h"

namespace kh::update {

using error::Error;

struct HttpRequest {
    std::string_view url;
    std::string_view accept;                       // no Accept header when empty
    std::chrono::milliseconds time_limit{10'000};  // from the name lookup to the last byte
    std::uint64_t max_body = 0;                    // a longer body is a failure
    bool allow_plain_http = false;  // the first address only; redirects stay on HTTPS
    std::string ca_file;            // trusted in place of the system's roots when set
};

// Hands the body to `sink` piece by piece; a false from the sink stops the transfer.
using Sink = std::function<bool(std::span<const char>)>;
std::expected<void, Error> http_get(const HttpRequest& request, const Sink& sink);

// How the feed and the download reach the network; tests trust their own certificate and
// shorten the time limits.
struct NetConfig {
    std::chrono::milliseconds feed_limit{10'000};
    std::chrono::milliseconds download_limit{1'800'000};
    std::string ca_file;
};

inline constexpr std::uint64_t kMaxFeedBody = 1'048'576;

// Initialises the HTTP client and its TLS library, once per process: start-up calls it on
// the main thread before any thread starts, and starting a check calls it again, which
// does nothing more. The TLS library gets no exit handler, so a process that ends while
// a check runs does not tear its state down under the check.
void init_network();

// Where the check asks and which addresses it trusts: the release host's query and the
// release site's prefix, or a test feed with the address checks off. Chosen on the main
// thread and handed to the update threads by value, so that they read no object that the
// end of the program destroys.
struct Feed {
    std::string source;  // an http(s) address or a file path
    std::string prefix;  // empty with a test feed: every address passes
    bool test = false;
    friend bool operator==(const Feed&, const Feed&) = default;
};
// The test feed (its first use writes the notice) or the release host's.
Feed current_feed();

// The body of the feed: fetched when it begins with "http://" or "https://", else read
// from the file of that name (a regular file of at most kMaxFeedBody bytes).
std::expected<std::string, Error> fetch_feed(std::string_view feed, const NetConfig& config);

// Asks the feed whether a release newer than `running` exists.
std::expected<Answer, Error> latest_release(std::string_view running, const Feed& feed,
                                            const NetConfig& config);

// Starts programs without waiting for them; tests use fakes.
class Launcher {
  public:
    virtual ~Launcher() = default;
    // The program with the single argument "/SILENT".
    virtual std::expected<void, std::error_code> start_installer(
        const std::filesystem::path& program) = 0;
    // The system's opener for web links, the address as one argument.
    virtual std::expected<void, std::error_code> open_url(std::string_view url) = 0;
};

class SystemLauncher final : public Launcher {
  public:
    std::expected<void, std::error_code> start_installer(
        const std::filesystem::path& program) override;
    std::expected<void, std::error_code> open_url(std::string_view url) override;
};

// The opener for web links of each platform, started without a command interpreter.
std::string_view url_opener(Platform platform);

struct DownloadPlan {
    std::string prefix;               // every address must begin with it
    bool test_feed = false;           // never runs a download
    std::filesystem::path temp_root;  // where the work folder is made
    NetConfig net;
    bool allow_plain_http = false;  // loopback tests only
};

enum class Downloaded : std::uint8_t { InstallerStarted, NothingToFetch };

// Fetches the release's installer into a fresh private folder, checks its length and
// SHA-256 digest against the release, and starts it.
std::expected<Downloaded, Error> download(const Release& release, const DownloadPlan& plan,
                                          Launcher& launcher);

// Opens the page when it passes the address rule; does nothing otherwise.
void open_release_page(std::string_view page, std::string_view prefix, Launcher& launcher);

// A folder "keelhaven-update-" and random letters under `root`, created afresh with mode
// 0700 (so it is the user's alone).
std::expected<std::filesystem::path, Error> make_work_folder(const std::filesystem::path& root);

}  // namespace kh::update
