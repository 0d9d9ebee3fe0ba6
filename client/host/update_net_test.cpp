/*
 * Runs the real download and fetch_feed against two loopback servers, one with TLS and one
 * without, and against files in temporary folders; only the launcher is a fake. The servers are
 * shared by the UpdateDownload suite and answer from one table of paths, so a test chooses a
 * behaviour by choosing a path. Each test builds a Release and a DownloadPlan, runs the download,
 * and then looks at the result, at what the launcher recorded and at what remains on disk. The
 * last tests need no server and cover feed files and the address rule for pages.
 */
#include "client/host/update_net.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <filesystem>
#include <limits>
#include <map>
#include <vector>

#include "base/sha256.h"
#include "testkit/local_http.h"
#include "testkit/temp_dir.h"

namespace kh::update {
namespace {

using testkit::HttpReply;
using testkit::LocalHttpServer;

// Records what it is asked to start or open and runs nothing. An empty started list is how the
// tests prove that a refused download never reached the launcher.
class FakeLauncher final : public Launcher {
  public:
    std::expected<void, std::error_code> start_installer(
        const std::filesystem::path& program) override {
        started.push_back(program);
        if (fail) return std::unexpected(std::make_error_code(std::errc::permission_denied));
        return {};
    }
    std::expected<void, std::error_code> open_url(std::string_view url) override {
        opened.emplace_back(url);
        return {};
    }
    // Makes start_installer report a refusal; the path is recorded all the same.
    bool fail = false;
    std::vector<std::filesystem::path> started;
    std::vector<std::string> opened;
};

// The name has the Linux form, and download checks it against kBuildPlatform, so these tests fit a
// Linux build.
constexpr std::string_view kName = "keelhaven-2.0.0-linux-x86_64.AppImage";
// The 1000 bytes are the base of the numbers in the expected messages: one byte less gives 999,
// one more gives 1001, which is also the transfer limit.
const std::string kInstaller(1000, 'k');

// One HTTPS server for the suite: its certificate takes a moment to make.
class UpdateDownload : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Created first because reply builds its whole table for each request and calls
        // plain_->url for it, whichever path is asked for. The tear-down goes in reverse for the
        // same reason: plain_ has to outlast server_.
        plain_ = new LocalHttpServer(false, reply);
        server_ = new LocalHttpServer(true, reply);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete plain_;
    }

    // Maps a request path to a canned answer for both servers; a path that is not in the table
    // gets 404.
    static HttpReply reply(std::string_view path) {
        auto body = [](std::string text) {
            HttpReply r;
            r.body = std::move(text);
            return r;
        };
        auto status = [](int code, std::string location = "") {
            HttpReply r;
            r.status = code;
            r.location = std::move(location);
            return r;
        };
        HttpReply longer;
        // Well past the 1001 bytes that download accepts for a 1000-byte asset, so the transfer
        // itself is cut off.
        longer.generated = 5000;
        HttpReply stall;
        stall.stall = true;
        const std::map<std::string_view, HttpReply> replies = {
            {"/exact", body(kInstaller)},
            {"/short", body(kInstaller.substr(1))},
            {"/long", body(kInstaller + "k")},
            {"/longer", longer},
            {"/missing", status(404)},
            {"/broken", status(500)},
            {"/stall", stall},
            {"/to-exact", status(302, "/exact")},
            {"/loop", status(302, "/loop")},
            {"/to-plain", status(302, plain_->url("/exact"))},
            {"/feed-max", body(std::string(kMaxFeedBody, ' '))},
            {"/feed-over", body(std::string(kMaxFeedBody + 1, ' '))},
        };
        auto it = replies.find(path);
        return it == replies.end() ? status(404) : it->second;
    }

    // The size is that of kInstaller whatever the path serves, and so is the default digest. A
    // path such as "/short" thus creates a mismatch between the release and the reply without
    // further set-up.
    Release release(std::string_view path, std::string digest = sha256_hex(kInstaller),
                    std::string name = std::string(kName)) const {
        return Release{"2.0.0", "https://127.0.0.1/page",
                       ReleaseAsset{std::move(name), server_->url(path), kInstaller.size(),
                                    std::move(digest)}};
    }

    // A plan under which a good download succeeds: the prefix is the server's own root, and its
    // certificate is the trusted one. Five seconds replace the default of 30 minutes, so that a
    // stuck transfer fails the test soon.
    DownloadPlan plan() const {
        DownloadPlan p;
        p.prefix = server_->url("/");
        p.temp_root = temp_.path();
        p.net.download_limit = std::chrono::milliseconds(5000);
        p.net.ca_file = server_->certificate();
        return p;
    }

    std::expected<Downloaded, Error> fetch(const Release& r) {
        return download(r, plan(), launcher_);
    }

    // Counts the entries of the temporary root, where download makes its work folders. Zero means
    // that no folder was made or that it was removed again.
    std::size_t folders_left() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(temp_.path()),
                          std::filesystem::directory_iterator()));
    }

    static LocalHttpServer* server_;
    static LocalHttpServer* plain_;
    // GoogleTest builds a new fixture object for each test, so the folder and the launcher's
    // records start empty, while the static servers carry over.
    testkit::TempDir temp_;
    FakeLauncher launcher_;
};

LocalHttpServer* UpdateDownload::server_ = nullptr;
LocalHttpServer* UpdateDownload::plain_ = nullptr;

TEST_F(UpdateDownload, StartsAnInstallerOfTheRightLengthAndDigest) {
    // The second path answers with a 302 to the first, which shows that a redirect within HTTPS is
    // followed and gives the same file.
    for (std::string_view path : {"/exact", "/to-exact"}) {
        launcher_.started.clear();
        ASSERT_EQ(fetch(release(path)), Downloaded::InstallerStarted) << path;
        ASSERT_EQ(launcher_.started.size(), 1u);
        const auto& program = launcher_.started[0];
        EXPECT_EQ(program.filename(), kName);
        const auto folder = program.parent_path();
        EXPECT_EQ(folder.parent_path(), temp_.path());
        EXPECT_TRUE(folder.filename().string().starts_with("keelhaven-update-"));
        // lstat does not follow links, so a link in place of the folder would show up with its own
        // mode.
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
        // Also shows that the file outlives download: once the launcher has accepted it, the
        // folder must stay for the installer.
        EXPECT_EQ(std::filesystem::file_size(program), kInstaller.size());
    }
}

TEST_F(UpdateDownload, NothingRunsUnlessLengthAndDigestMatch) {
    struct Case {
        Release release;
        std::string error;
    };
    // The first two replies have a wrong digest too, yet report the length, because that is
    // compared first. The 1001 bytes of "/long" fit the limit and fail the count, whereas
    // "/longer" is stopped during the transfer. The three bad names go with a correct file and
    // digest, so the name alone causes the refusal.
    const std::vector<Case> cases = {
        {release("/short"), "the download is 999 bytes, the release says 1000"},
        {release("/long"), "the download is 1001 bytes, the release says 1000"},
        {release("/longer"), "the reply is longer than 1001 bytes"},
        {release("/exact", std::string(64, '0')),
         "the download does not match the release's SHA-256 digest"},
        {release("/exact", sha256_hex(kInstaller), "keelhaven-../../x-linux-x86_64.AppImage"),
         "unexpected installer name"},
        {release("/exact", sha256_hex(kInstaller), "keelhaven-a\\b-linux-x86_64.AppImage"),
         "unexpected installer name"},
        {release("/exact", sha256_hex(kInstaller), "setup-linux-x86_64.AppImage"),
         "unexpected installer name"},
    };
    for (const Case& c : cases) {
        auto result = fetch(c.release);
        ASSERT_FALSE(result) << c.release.asset->url;
        EXPECT_EQ(result.error().full_text(), c.error);
    }
    EXPECT_TRUE(launcher_.started.empty());
    // The transfers that reached the disk had made a folder each, so this checks the clean-up as
    // well as the early refusals.
    EXPECT_EQ(folders_left(), 0u);  // unchecked bytes are not left behind
}

TEST_F(UpdateDownload, TransferFailures) {
    // Two error statuses, a server that stalls, a redirect to itself and a redirect from HTTPS to
    // plain HTTP. Most of the texts come from libcurl, so only their presence is checked.
    for (std::string_view path : {"/missing", "/broken", "/stall", "/loop", "/to-plain"}) {
        DownloadPlan p = plan();
        // Short, because "/stall" ends only when the time limit runs out.
        p.net.download_limit = std::chrono::milliseconds(300);
        auto result = download(release(path), p, launcher_);
        ASSERT_FALSE(result) << path;
        EXPECT_FALSE(result.error().full_text().empty());
    }
    EXPECT_TRUE(launcher_.started.empty());
}

TEST_F(UpdateDownload, RefusesAddressesOffThePrefixAndPlainHttp) {
    Release r = release("/exact");
    DownloadPlan p = plan();
    // The local server's address does not begin with this prefix, so the download is refused
    // before a request is made.
    p.prefix = "https://github.com/keelhaven/keelhaven/";
    EXPECT_EQ(download(r, p, launcher_).error().full_text(), "unexpected download address");
    // The plain server offers the same correct bytes, so a download from it can fail only because
    // of its scheme; plan() leaves allow_plain_http off.
    r.asset->url = plain_->url("/exact");
    p.prefix = "";
    EXPECT_FALSE(download(r, p, launcher_));  // only HTTPS, even with no prefix
    EXPECT_TRUE(launcher_.started.empty());
}

TEST_F(UpdateDownload, TestFeedAndNoAssetFetchNothing) {
    DownloadPlan p = plan();
    // The asset is a good one here, and further down the plan is a normal one, so each of the two
    // conditions is shown to be enough by itself.
    p.test_feed = true;
    EXPECT_EQ(download(release("/exact"), p, launcher_), Downloaded::NothingToFetch);
    Release no_asset = release("/exact");
    no_asset.asset.reset();
    EXPECT_EQ(fetch(no_asset), Downloaded::NothingToFetch);
    EXPECT_TRUE(launcher_.started.empty());
    EXPECT_EQ(folders_left(), 0u);
}

TEST_F(UpdateDownload, ASizeWhoseLimitWouldWrapIsRefused) {
    Release huge = release("/exact");
    // download adds one to the size for its limit; for this value the sum would wrap to 0. The
    // refusal comes before the work folder is made, hence the count of zero below.
    huge.asset->size = std::numeric_limits<std::uint64_t>::max();
    const auto result = fetch(huge);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full_text(), "the release's installer size is out of range");
    EXPECT_TRUE(launcher_.started.empty());
    EXPECT_EQ(folders_left(), 0u);
}

TEST_F(UpdateDownload, AnInstallerThatCannotStart) {
    // The fetch and both checks succeed here, so the error comes from the launcher, and download
    // puts its own context in front. The expected text is built from the same error code because
    // the wording belongs to the C library.
    launcher_.fail = true;
    auto result = fetch(release("/exact"));
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error().full_text(),
        "starting the installer: " + std::make_error_code(std::errc::permission_denied).message());
}

TEST_F(UpdateDownload, FeedBodies) {
    NetConfig config;
    config.ca_file = server_->certificate();
    // The limit is inclusive: 1048576 bytes are accepted, one more is refused. Unlike download,
    // fetch_feed passes the limit to http_get without adding a byte.
    auto max = fetch_feed(server_->url("/feed-max"), config);
    ASSERT_TRUE(max);
    EXPECT_EQ(max->size(), kMaxFeedBody);
    auto over = fetch_feed(server_->url("/feed-over"), config);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().full_text(), "the reply is longer than 1048576 bytes");
    EXPECT_FALSE(fetch_feed(server_->url("/missing"), config));
    EXPECT_FALSE(fetch_feed(server_->url("/to-plain"), config));    // redirects stay on HTTPS
    EXPECT_FALSE(fetch_feed(server_->url("/exact"), NetConfig{}));  // an untrusted certificate
    // A plain-HTTP test feed is read as given.
    EXPECT_TRUE(fetch_feed(plain_->url("/exact"), config));
}

TEST(UpdateFeedFile, ReadsPathsAndSaysWhichFeedFailed) {
    testkit::TempDir dir;
    const auto feed = dir.write("feed.json", "{}");
    auto body = fetch_feed(feed.string(), NetConfig{});
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "{}");
    const std::string missing = (dir / "missing.json").string();
    auto failed = fetch_feed(missing, NetConfig{});
    ASSERT_FALSE(failed);
    // short_text gives only the outer context, that is, which feed failed. The next test uses
    // full_text, which adds the cause after a colon.
    EXPECT_EQ(failed.error().short_text(), "reading the feed " + missing);
    // Capitals are not the scheme: a path.
    EXPECT_EQ(fetch_feed("HTTPS://127.0.0.1:1/x", NetConfig{}).error().short_text(),
              "reading the feed HTTPS://127.0.0.1:1/x");
}

// A feed file is read like a reply: a regular file of at most 1 MiB, refused at once
// otherwise.
TEST(UpdateFeedFile, OnlySmallRegularFiles) {
    testkit::TempDir dir;
    const auto fifo = dir / "fifo";
    // Nothing opens the other end, so a blocking open of this FIFO would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto exact = dir.write("exact.json", std::string(kMaxFeedBody, ' '));
    const auto over = dir.write("over.json", std::string(kMaxFeedBody + 1, ' '));
    EXPECT_EQ(fetch_feed(exact.string(), NetConfig{})->size(), kMaxFeedBody);
    // "/dev/zero" would never reach an end of file, and a directory can be opened for reading on
    // Linux, so both depend on the check of the file type after the open. The last entry is one
    // byte over the limit.
    const struct {
        std::string path;
        std::string text;
    } refused[] = {
        {fifo.string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir.path().string(), "not a regular file"},
        {over.string(), "the feed is longer than 1048576 bytes"},
    };
    for (const auto& r : refused) {
        const auto body = fetch_feed(r.path, NetConfig{});
        ASSERT_FALSE(body) << r.path;
        EXPECT_EQ(body.error().full_text(), fmt::format("reading the feed {}: {}", r.path, r.text));
    }
}

TEST(UpdatePage, OpensOnlyAllowedAddresses) {
    FakeLauncher launcher;
    // Only the second page begins with the prefix, so exactly one address may reach the launcher.
    open_release_page("https://elsewhere.test/x", "https://github.com/k/k/", launcher);
    open_release_page("https://github.com/k/k/r", "https://github.com/k/k/", launcher);
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"https://github.com/k/k/r"});
    EXPECT_EQ(url_opener(Platform::Linux), "xdg-open");
    EXPECT_EQ(url_opener(Platform::MacOs), "open");
}

}  // namespace
}  // namespace kh::update
