/*
 * Fetches release information and installers through libcurl and hands verified installers to a
 * Launcher. Both the feed query and the download go through http_get, which blocks the calling
 * thread and passes the reply to a sink: a string for a feed, a HashedFile for an installer. A
 * feed that is not an http(s) address is read from disk under the same size limit. download runs
 * its refusals first, then creates a folder, fetches, closes the file, compares length and digest,
 * and only then starts the program. Errors travel back as std::expected values, and the
 * process-wide set-up in init_network comes before the first curl handle.
 */
#include "client/host/update_net.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>
#include <fmt/core.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "base/sha256.h"

// POSIX leaves this declaration to the program. spawn passes it on, so that a child gets the
// environment of this process.
extern char** environ;

namespace kh::update {

namespace {

constexpr std::string_view kUserAgent = "keelhaven/0.1.0";

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State that http_get shares with on_body during one transfer. received never exceeds max_body, so
// the subtraction in on_body cannot wrap. The two flags record why on_body gave up, since libcurl
// reports both cases with the same write error.
struct Transfer {
    const Sink* sink;
    std::uint64_t max_body;
    std::uint64_t received = 0;
    bool too_long = false;
    bool stopped = false;
};

// libcurl calls this for each piece of the body, with an element size of 1, so length alone is the
// byte count. Returning a number other than length aborts the transfer. The limit is checked
// before the sink sees the piece: with max_body 1001 and 990 bytes received, a piece of 11 passes
// and one of 12 is refused whole.
std::size_t on_body(char* data, std::size_t, std::size_t length, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (length > transfer.max_body - transfer.received) {
        transfer.too_long = true;
        return 0;
    }
    transfer.received += length;
    if (!(*transfer.sink)(std::span<const char>(data, length))) {
        transfer.stopped = true;
        return 0;
    }
    return length;
}

// Takes the code as an argument so that callers read errno straight after the failing call, before
// another call can overwrite it.
Error system_error(int code) { return Error(std::error_code(code, std::generic_category())); }

// A feed file is held to the limit of a feed over HTTP; a FIFO or a device is refused at
// once, as is anything longer.
std::expected<std::string, Error> read_feed_file(std::string_view path) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of waiting for
    // one. O_NOCTTY keeps a terminal named as the feed from becoming the controlling terminal. The
    // type is then checked on the open descriptor, so it is the type of the very file that is
    // read.
    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(system_error(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(system_error(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error("not a regular file"));
    const auto too_long = [] {
        return Error(fmt::format("the feed is longer than {} bytes", kMaxFeedBody));
    };
    // An early refusal that saves reading a file already known to be too long. It does not replace
    // the check in the loop, because a file can grow after fstat.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFeedBody) return std::unexpected(too_long());
    std::string body;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before data arrives is no failure, so the read is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(system_error(errno));
        if (n == 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
        // Checked after each append, so the body overshoots the limit by at most one 65536-byte
        // buffer before it is dropped.
        if (body.size() > kMaxFeedBody) return std::unexpected(too_long());
    }
    return body;
}

// The body written to a file while its SHA-256 digest is computed.
class HashedFile {
  public:
    explicit HashedFile(int fd) : fd_(fd) {}
    ~HashedFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    HashedFile(const HashedFile&) = delete;
    HashedFile& operator=(const HashedFile&) = delete;

    // Serves as the sink of a download. The digest takes the whole piece first, while the loop may
    // need several writes for it. After a failure the digest therefore covers bytes that the file
    // lacks, and download stops at error() without looking at it.
    bool write(std::span<const char> piece) {
        digest_.add(piece);
        while (!piece.empty()) {
            const ssize_t n = ::write(fd_, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            // A write that returns 0 for a non-empty piece would make the loop spin, so it counts
            // as EIO. That also keeps error_ non-zero after a failed write, which download relies
            // on.
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                return false;
            }
            written_ += static_cast<std::uint64_t>(n);
            piece = piece.subspan(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Unlike the destructor, it reports a failed close, where some file systems first deliver a
    // write error. fd_ becomes -1 before the call, so the destructor does not close the descriptor
    // number again, even when this close fails.
    std::expected<void, Error> close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return std::unexpected(system_error(errno));
        return {};
    }

    std::string hex_digest() { return digest_.hex_digest(); }

    std::uint64_t written() const { return written_; }
    int error() const { return error_; }

  private:
    int fd_;
    Sha256 digest_;
    std::uint64_t written_ = 0;
    int error_ = 0;
};

std::expected<void, std::error_code> spawn(const char* program, std::vector<std::string> args,
                                           bool search_path) {
    // Builds the null-terminated array that posix_spawn expects: for an installer {program,
    // "/SILENT", nullptr}. The pointers lead into args, which must stay unchanged until the spawn
    // call returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // These calls return the error code instead of setting errno. With search_path a bare name
    // such as "xdg-open" is looked up in PATH; without it the path is used as given.
    const int code = search_path
                         ? posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ)
                         : posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ);
    if (code != 0) return std::unexpected(std::error_code(code, std::generic_category()));
    // Not waited for: the child is left to run on alone.
    return {};
}

}  // namespace

void init_network() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Must come before curl_global_init, which may initialise OpenSSL itself: the
        // no-exit-handler option has an effect only if the first initialisation carries it.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

Feed current_feed() {
    if (const auto& test = test_feed()) return Feed{*test, std::string(), true};
    return Feed{default_feed(), default_prefix(), false};
}

std::expected<void, Error> http_get(const HttpRequest& request, const Sink& sink) {
    init_network();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(Error("the HTTP client cannot start"));
    // A string_view need not end in a null character, which libcurl requires, hence the copy.
    const std::string url(request.url);
    const std::string user_agent(kUserAgent);
    // libcurl keeps only a pointer to this list, so it has to live until curl_easy_perform has
    // returned. When no Accept value is given it stays null, and libcurl sends its default
    // headers.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    if (!request.accept.empty()) {
        const std::string accept = fmt::format("Accept: {}", request.accept);
        headers.reset(curl_slist_append(nullptr, accept.c_str()));
    }
    Transfer transfer{&sink, request.max_body};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // curl_easy_setopt is variadic and reads a long here, so the count must be cast to exactly
    // that type.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.allow_plain_http ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Turns a status of 400 or above into an error, so that the text of an error page is not taken
    // for a feed or an installer.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its time-outs, which would not suit a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
    const CURLcode code = curl_easy_perform(c);
    // The flags are read before the code: when on_body stops a transfer, code is only libcurl's
    // general write error, and its text would hide the real reason.
    if (transfer.too_long) {
        return std::unexpected(
            Error(fmt::format("the reply is longer than {} bytes", request.max_body)));
    }
    if (transfer.stopped) return std::unexpected(Error("the reply could not be stored"));
    if (code != CURLE_OK) return std::unexpected(Error(curl_easy_strerror(code)));
    return {};
}

std::expected<std::string, Error> fetch_feed(std::string_view feed, const NetConfig& config) {
    const bool plain = feed.starts_with("http://");
    if (plain || feed.starts_with("https://")) {
        std::string body;
        HttpRequest request{.url = feed,
                            .accept = "application/vnd.github+json",
                            .time_limit = config.feed_limit,
                            .max_body = kMaxFeedBody,
                            .allow_plain_http = plain,
                            .ca_file = config.ca_file};
        // The sink accepts each piece, so the length limit in http_get is what bounds the string.
        KH_TRY(http_get(request, [&](std::span<const char> piece) {
            body.append(piece.data(), piece.size());
            return true;
        }));
        return body;
    }
    auto body = read_feed_file(feed);
    if (!body)
        return std::unexpected(std::move(body).error().context(error::context::reading_feed(feed)));
    return std::move(*body);
}

std::expected<Answer, Error> latest_release(std::string_view running, const Feed& feed,
                                            const NetConfig& config) {
    // A failed fetch ends here with its own error; only a complete body reaches read_answer.
    const std::string body = KH_TRY(fetch_feed(feed.source, config));
    return read_answer(body, feed.prefix, running, kBuildPlatform);
}

std::string_view url_opener(Platform platform) {
    switch (platform) {
        case Platform::Windows:
            return "explorer.exe";
        case Platform::MacOs:
            return "open";
        case Platform::Linux:
        case Platform::None:
            return "xdg-open";
    }
    return "xdg-open";
}

std::expected<void, std::error_code> SystemLauncher::start_installer(
    const std::filesystem::path& program) {
    return spawn(program.c_str(), {"/SILENT"}, false);
}

std::expected<void, std::error_code> SystemLauncher::open_url(std::string_view url) {
    const std::string opener(url_opener(kBuildPlatform));
    return spawn(opener.c_str(), {std::string(url)}, true);
}

std::expected<std::filesystem::path, Error> make_work_folder(const std::filesystem::path& root) {
    // mkdtemp replaces the six X characters in place, so the template must be a writable string,
    // and name holds the real path afterwards.
    std::string name = (root / "keelhaven-update-XXXXXX").string();
    // mkdtemp picks an unpredictable name, creates it only if new, with mode 0700.
    if (!::mkdtemp(name.data())) return std::unexpected(system_error(errno));
    return std::filesystem::path(name);
}

std::expected<Downloaded, Error> download(const Release& release, const DownloadPlan& plan,
                                          Launcher& launcher) {
    // A test feed turns the address checks off, so nothing it names is ever run.
    if (!release.asset || plan.test_feed) return Downloaded::NothingToFetch;
    const ReleaseAsset& asset = *release.asset;
    // The transfer's limit is one byte past the size, which must not wrap to nothing.
    if (asset.size == std::numeric_limits<std::uint64_t>::max()) {
        return std::unexpected(Error("the release's installer size is out of range"));
    }
    // The name becomes part of a path below, so it is checked before the join. This and the
    // address check run before the work folder exists, so a refused release leaves nothing to
    // clean up.
    if (!asset_name_allowed(asset.name, kBuildPlatform)) {
        return std::unexpected(Error("unexpected installer name"));
    }
    if (!address_allowed(asset.url, plan.prefix)) {
        return std::unexpected(Error("unexpected download address"));
    }
    const std::filesystem::path folder = KH_TRY(make_work_folder(plan.temp_root));
    // Unchecked bytes never stay behind; remove_all removes links, never what they name.
    struct Cleanup {
        std::filesystem::path folder;
        // Stays false until the installer has started, so each earlier return, including a failed
        // start, removes the folder.
        bool keep = false;
        ~Cleanup() {
            std::error_code ignored;
            if (!keep) std::filesystem::remove_all(folder, ignored);
        }
    } cleanup{folder};
    const std::filesystem::path file = folder / asset.name;
    // O_EXCL and O_NOFOLLOW make the open fail if something already has this name, instead of
    // writing into it. Mode 0700 includes the execute permission that starting the file needs.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return std::unexpected(system_error(errno));
    // Declared after cleanup and therefore destroyed before it: the descriptor is closed by the
    // time the folder is removed.
    HashedFile out(fd);
    // The extra byte in max_body lets a slightly long reply be counted. For a size of 1000 the
    // limit is 1001: a reply of 1001 bytes arrives whole and fails the length check with both
    // numbers, while a longer one is cut off in http_get.
    HttpRequest request{.url = asset.url,
                        .accept = "",
                        .time_limit = plan.net.download_limit,
                        .max_body = asset.size + 1,
                        .allow_plain_http = plan.allow_plain_http,
                        .ca_file = plan.net.ca_file};
    auto fetched = http_get(request, [&](std::span<const char> piece) { return out.write(piece); });
    // Looked at before the transfer's result, because http_get knows only that the sink refused,
    // while this code says why, a full disk for instance.
    if (out.error() != 0) return std::unexpected(system_error(out.error()));
    KH_TRY(std::move(fetched));
    // Closing has to precede the start: a late write error shows up here, and Linux refuses to
    // execute a file that is still open for writing.
    KH_TRY(out.close());
    if (out.written() != asset.size) {
        return std::unexpected(Error(fmt::format("the download is {} bytes, the release says {}",
                                                 out.written(), asset.size)));
    }
    // Compared as text, so the release must give the digest in the form that hex_digest writes.
    if (out.hex_digest() != asset.sha256) {
        return std::unexpected(Error("the download does not match the release's SHA-256 digest"));
    }
    debug(fmt::format("downloaded {} bytes", out.written()));
    auto started = launcher.start_installer(file);
    if (!started) {
        return std::unexpected(
            Error(started.error()).context(std::string(error::context::kStartingInstaller)));
    }
    cleanup.keep = true;  // the running installer uses it
    return Downloaded::InstallerStarted;
}

void open_release_page(std::string_view page, std::string_view prefix, Launcher& launcher) {
    // A refused address is dropped without a message, and a failed start is only logged, so the
    // caller learns of neither.
    if (!address_allowed(page, prefix)) return;
    if (auto opened = launcher.open_url(page); !opened) {
        debug(fmt::format("could not open the release page: {}", opened.error().message()));
    }
}

}  // namespace kh::update
