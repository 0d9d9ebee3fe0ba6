/*
 * Checks the release rules with tables of texts and expected results: versions, records, asset
 * choice, addresses, the feed variable and the debug variable. Small helpers build JSON that would
 * be accepted as it stands, so that a case can spoil one thing and show that this alone changes
 * the answer. Environment lookups are replaced by lambdas, so neither the network nor the
 * process's real variables are involved.
 */
#include "client/host/update_feed.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <map>
#include <string>

namespace kh::update {
namespace {

// The addresses written into the JSON helpers must stay under this prefix, or the cases that
// expect an offer would fail on the address rule instead.
constexpr std::string_view kPrefix = "https://example.test/keelhaven/keelhaven/";
// Well formed, with the algorithm's name and 64 hex digits, so a case that keeps the default does
// not fail on its digest.
const std::string kDigest = "sha256:" + std::string(64, 'a');

// With the defaults only the name decides whether the asset is chosen. Arguments go into the text
// unescaped, so one with a quote or backslash would spoil the JSON. Doubled braces are how fmt
// writes a single one.
std::string asset_json(std::string_view name, std::uint64_t size = 100,
                       std::string_view url = "https://example.test/keelhaven/keelhaven/a",
                       std::string digest = kDigest) {
    return fmt::format(R"({{"name":"{}","browser_download_url":"{}","size":{},"digest":"{}"}})",
                       name, url, size, digest);
}

// The extra text lands directly after the page's value, so it must bring its own leading comma.
// Several assets are passed as one text, joined by commas.
std::string release_json(std::string_view tag, std::string assets = "",
                         std::string_view extra = "") {
    return fmt::format(
        R"({{"tag_name":"{}","html_url":"https://example.test/keelhaven/keelhaven/r"{},"assets":[{}]}})",
        tag, extra, assets);
}

// Runs as version 0.11.0 on Linux. An unreadable body and a release that is not newer both give
// nothing here, so a test that must tell them apart calls read_answer.
std::optional<Release> parse(const std::string& body) {
    return parse_release(body, kPrefix, "0.11.0", Platform::Linux);
}

TEST(UpdateVersion, ParsesThreeUnsignedNumbers) {
    // Twenty digits, as many as the largest 64-bit number has, but greater than it, so this
    // overflows rather than being refused for its length.
    const std::string nines(20, '9');
    // The cases pair the largest number that fits with the next one up, and a single "+" with a
    // bare "+", a double one and a minus sign.
    const std::map<std::string, std::optional<Version>> cases = {
        {"1.2.3", Version{1, 2, 3}},
        {" 1.2.3\n", Version{1, 2, 3}},
        {"vv1.2.3", Version{1, 2, 3}},
        {"+1.+2.+3", Version{1, 2, 3}},
        {"18446744073709551615.0.0", Version{18446744073709551615u, 0, 0}},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"1..3", std::nullopt},
        {"", std::nullopt},
        {"1.2.", std::nullopt},
        {"1.+.3", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"1.++2.3", std::nullopt},
        {"18446744073709551616.0.0", std::nullopt},
        {nines + ".0.0", std::nullopt},
    };
    // The input is added to the message because a failure in the loop would otherwise not say
    // which case it was.
    for (const auto& [text, version] : cases) {
        EXPECT_EQ(parse_version(text), version) << text;
    }
}

TEST(UpdateRelease, OffersOnlyAStrictlyNewerPublishedRelease) {
    // The last two cases fail for different reasons: one record lacks its page and is unreadable,
    // the other reads well but its page lies on another site. Neither is offered.
    const std::map<std::string, bool> cases = {
        {release_json("v0.11.0"), false},
        {release_json("v0.11.1"), true},
        {release_json("0.12.0"), true},
        {release_json("1.0.0"), true},
        {release_json("0.10.9"), false},
        {release_json("1.0"), false},
        {release_json("2.0.0", "", R"(,"prerelease":true)"), false},
        {release_json("2.0.0", "", R"(,"draft":true)"), false},
        {release_json("2.0.0", "", R"(,"draft":false,"prerelease":false)"), true},
        {R"({"tag_name":"2.0.0"})", false},
        {R"({"tag_name":"2.0.0","html_url":"https://elsewhere.test/x"})", false},
    };
    for (const auto& [body, offered] : cases) {
        EXPECT_EQ(parse(body).has_value(), offered) << body;
    }
}

TEST(UpdateRelease, VersionIsTheTagWithoutLeadingVs) {
    EXPECT_EQ(parse(release_json("vv2.0.0"))->version, "2.0.0");
    // The leading space hides the "v" from the stripping loop, so the text stays whole, although
    // parse_version trims it and still reads 2.0.0.
    EXPECT_EQ(parse(release_json(" v2.0.0"))->version, " v2.0.0");
}

TEST(UpdateRelease, UnreadableRecords) {
    const std::string good =
        release_json("2.0.0", asset_json("keelhaven-2.0.0-linux-x86_64.AppImage"));
    // Shows that the base record is accepted, so that in the cases built from it the added "x" or
    // "{}" is what makes it unreadable.
    ASSERT_TRUE(parse(good));
    // The cases cover, in turn, bodies that are not one JSON object, a repeated key, fields of the
    // wrong type, and assets that lack a key, repeat one or hold a bad value. The last repeats a
    // key that is otherwise ignored.
    const std::vector<std::string> bodies = {
        "",
        "not json",
        "[]",
        "5",
        good + "x",
        good + "{}",
        R"({"tag_name":"2.0.0","tag_name":"2.0.0","html_url":"https://example.test/keelhaven/keelhaven/r"})",
        R"({"tag_name":null,"html_url":"https://example.test/keelhaven/keelhaven/r"})",
        R"({"tag_name":"2.0.0","html_url":"https://example.test/keelhaven/keelhaven/r","draft":null})",
        R"({"tag_name":"2.0.0","html_url":"https://example.test/keelhaven/keelhaven/r","assets":null})",
        R"({"tag_name":"2.0.0","html_url":"https://example.test/keelhaven/keelhaven/r","assets":[5]})",
        R"({"tag_name":2,"html_url":"https://example.test/keelhaven/keelhaven/r"})",
        release_json("2.0.0", R"({"name":"a","browser_download_url":"b","size":-1})"),
        release_json("2.0.0", R"({"name":"a","browser_download_url":"b","size":1.5})"),
        release_json("2.0.0", R"({"name":"a","browser_download_url":"b"})"),
        release_json("2.0.0", R"({"name":"a","name":"a","browser_download_url":"b","size":1})"),
        release_json("2.0.0", R"({"name":"a","browser_download_url":"b","size":1,"digest":5})"),
        release_json("2.0.0", "", R"(,"body":1,"body":2)"),
    };
    for (const std::string& body : bodies) {
        // Asks for Unreadable itself: an empty result from parse would also fit a record that was
        // read and found not newer.
        EXPECT_TRUE(std::holds_alternative<Unreadable>(
            read_answer(body, kPrefix, "0.11.0", Platform::Linux)))
            << body;
    }
    // Other keys, nested as deep as they like, are skipped; trailing white space is fine.
    EXPECT_TRUE(parse(release_json("2.0.0", "", R"(,"author":{"a":[1,{"b":null}],"tag_name":3})") +
                      " \t\r\n"));
}

TEST(UpdateRelease, ChoosesTheFirstMatchingAssetOnly) {
    const std::string linux_name = "keelhaven-2.0.0-linux-x86_64.AppImage";
    const std::string other_url = "https://elsewhere.test/a";
    struct Case {
        std::string assets;
        bool has_asset;
    };
    // In the cases with two Linux entries the second is good and still not taken, because the
    // first match decides. A Windows entry ahead of the Linux one is no match and is passed over.
    const std::vector<Case> cases = {
        {asset_json(linux_name), true},
        {asset_json("keelhaven-2.0.0-windows-x64-setup.exe") + "," + asset_json(linux_name), true},
        {asset_json("Keelhaven-2.0.0-linux-x86_64.AppImage"), false},
        {asset_json("keelhaven-linux-x86_64.AppImage"), true},  // the hyphen is shared
        {asset_json(linux_name, 0) + "," + asset_json(linux_name), false},
        {asset_json(linux_name, 100, other_url) + "," + asset_json(linux_name), false},
        {asset_json("keelhaven-a b-linux-x86_64.AppImage"), false},
        {asset_json(linux_name, 100, "https://example.test/keelhaven/keelhaven/a", "sha256:12"),
         false},
        {asset_json(linux_name, 100, "https://example.test/keelhaven/keelhaven/a",
                    "md5:" + std::string(64, 'a')),
         false},
        {asset_json(linux_name, 100, "https://example.test/keelhaven/keelhaven/a",
                    "sha256:" + std::string(63, 'a') + "g"),
         false},
        {R"({"name":"keelhaven-2.0.0-linux-x86_64.AppImage","browser_download_url":"https://example.test/keelhaven/keelhaven/a","size":5})",
         false},
        {R"({"name":"keelhaven-2.0.0-linux-x86_64.AppImage","browser_download_url":"https://example.test/keelhaven/keelhaven/a","size":5,"digest":null})",
         false},
    };
    for (const Case& c : cases) {
        auto release = parse(release_json("2.0.0", c.assets));
        // A refused asset must not cost the release, so one is expected in each case. The
        // assertion ends the test on failure, since the next line reads through the result.
        ASSERT_TRUE(release) << c.assets;
        EXPECT_EQ(release->asset.has_value(), c.has_asset) << c.assets;
    }
    // The digest is given in upper case and must come back in lower case, the form ReleaseAsset
    // promises.
    auto release = parse(release_json(
        "2.0.0", asset_json(linux_name, 7, "https://example.test/keelhaven/keelhaven/a",
                            "sha256:" + std::string(64, 'C'))));
    EXPECT_EQ(release->asset,
              (ReleaseAsset{linux_name, "https://example.test/keelhaven/keelhaven/a", 7,
                            std::string(64, 'c')}));
    // Without a platform the release is still offered, but no asset is chosen, even though a good
    // one is listed.
    EXPECT_FALSE(parse_release(release_json("2.0.0", asset_json(linux_name)), kPrefix, "0.11.0",
                               Platform::None)
                     ->asset);
}

TEST(UpdateRelease, AssetNamePattern) {
    EXPECT_TRUE(asset_name_allowed("keelhaven-2.0_1-linux-x86_64.AppImage", Platform::Linux));
    EXPECT_TRUE(asset_name_allowed("keelhaven-2.0.0-windows-x64-setup.exe", Platform::Windows));
    // Each name breaks one rule while keeping to the others: a separator in the middle, a suffix
    // in the wrong case, a letter before the start, or a character outside ASCII.
    for (std::string_view name :
         {"keelhaven-../x-linux-x86_64.AppImage", "keelhaven-a\\b-linux-x86_64.AppImage",
          "keelhaven-a/b-linux-x86_64.AppImage", "keelhaven-2.0.0-linux-x86_64.appimage",
          "xkeelhaven-2-linux-x86_64.AppImage", "keelhaven-\xc3\xa9-linux-x86_64.AppImage"}) {
        EXPECT_FALSE(asset_name_allowed(name, Platform::Linux)) << name;
    }
    EXPECT_FALSE(asset_name_allowed("keelhaven-2.0.0-linux-x86_64.AppImage", Platform::None));
}

TEST(UpdateRelease, AddressRuleAndFeeds) {
    EXPECT_TRUE(address_allowed("https://github.com/keelhaven/keelhaven/x", default_prefix()));
    // The prefix ends in a slash, so a longer repository name that merely starts the same does not
    // pass.
    EXPECT_FALSE(address_allowed("https://github.com/keelhaven/keelhavenx", default_prefix()));
    EXPECT_FALSE(address_allowed("http://github.com/keelhaven/keelhaven/x", default_prefix()));
    // An empty prefix, as used with a test feed, lets through another host and plain http.
    EXPECT_TRUE(address_allowed("http://anything", ""));
    EXPECT_EQ(default_feed(), "https://api.github.com/repos/keelhaven/keelhaven/releases/latest");

    // The lookup gives the same value whatever name it is asked for, so these checks cover how the
    // value is treated, not which variable is read.
    auto env_of = [](std::optional<std::string> value) {
        return [value](std::string_view) { return value; };
    };
    EXPECT_EQ(test_feed_of(env_of(std::nullopt)), std::nullopt);
    EXPECT_EQ(test_feed_of(env_of("")), std::nullopt);
    EXPECT_EQ(test_feed_of(env_of("\xff")), std::nullopt);
    // The value need not be an address; non-empty, valid UTF-8 text is returned unchanged.
    EXPECT_EQ(test_feed_of(env_of("feed.json")), "feed.json");
}

// The rule reads addresses as the HTTP client does, so that no spelling of another place
// passes a byte comparison with the prefix.
TEST(UpdateRelease, AddressesAreComparedParsed) {
    const std::string site = "https://github.com/keelhaven/keelhaven/";
    const std::string bare = "https://github.com/keelhaven/keelhaven";  // no final slash
    // The prefix is a reference: most cases point at the two strings above, and the empty one
    // binds to a temporary that lives as long as the array, because the braces initialise the
    // member directly.
    const struct {
        const char* address;
        const std::string& prefix;
        bool allowed;
    } cases[] = {
        {"https://github.com/keelhaven/keelhaven/releases/tag/v2", site, true},
        {"https://GitHub.COM/keelhaven/keelhaven/x", site, true},
        {"HTTPS://github.com/keelhaven/keelhaven/x", site, true},
        {"https://github.com:443/keelhaven/keelhaven/x", site, true},
        {"https://github.com/keelhaven/keelhaven/x?y=1#z", site, true},
        {"https://github.com/keelhaven/keelhaven/../../evil/x", site, false},
        {"https://github.com/keelhaven/keelhaven/./x", site, false},
        {"https://github.com/keelhaven/keelhaven/%2e%2e/%2E%2e/evil/x", site, false},
        {"https://github.com/keelhaven/keelhaven/.%2e/evil", site, false},
        {"https://github.com/keelhaven/keelhaven/a%2f..%2fb", site, false},
        {"https://github.com/keelhaven/keelhaven/%zz", site, true},  // no escape: kept as is
        {"https://github.com/keelhaven/keelhaven/x\\..\\..\\evil", site, false},
        {"https://github.com\\@evil.test/keelhaven/keelhaven/x", site, false},
        {"https://user@github.com/keelhaven/keelhaven/x", site, false},
        {"https://github.com:pw@evil.test/keelhaven/keelhaven/x", site, false},
        {"https://github.com@evil.test/keelhaven/keelhaven/x", site, false},
        {"https://github.com:8443/keelhaven/keelhaven/x", site, false},
        {"https://github.com.evil.test/keelhaven/keelhaven/x", site, false},
        {"http://github.com/keelhaven/keelhaven/x", site, false},
        {"https://github.com/keelhaven/keelhaven", site, false},
        {"https://github.com/keelhaven/keelhavenx", site, false},
        {"not an address", site, false},
        {"https://github.com/keelhaven/keelhaven/x", bare, true},
        {"https://github.com/keelhaven/keelhaven", bare, true},
        {"https://github.com/keelhaven/keelhaven-evil/x", bare, false},
        {"http://anything/../at/all", "", true},
    };
    // Address and prefix are both printed, since the same address is allowed under one prefix and
    // refused under another.
    for (const auto& c : cases) {
        EXPECT_EQ(address_allowed(c.address, c.prefix), c.allowed)
            << c.address << " under " << c.prefix;
    }
    // Pins down the parsed form: the host is folded to lower case, the port of https is filled in
    // as 443, and the path stays as written.
    EXPECT_EQ(parse_address("https://GitHub.com/a/b"),
              (Address{"https", "github.com", "443", "/a/b"}));
}

TEST(UpdateDebug, LinesOnlyWithTheVariablePresent) {
    // Answers for the one variable only, so a lookup under another name would get nothing and fail
    // the last two checks.
    auto with = [](std::optional<std::string> value) {
        return [value](std::string_view name) {
            return name == "KEELHAVEN_DEBUG" ? value : std::nullopt;
        };
    };
    EXPECT_EQ(debug_line(with(std::nullopt), "up to date"), std::nullopt);
    // An empty value still counts as present, and the line comes back with its newline.
    EXPECT_EQ(debug_line(with(""), "up to date"), "keelhaven: update: up to date\n");
    EXPECT_EQ(debug_line(with("0"), "up to date"), "keelhaven: update: up to date\n");
}

}  // namespace
}  // namespace kh::update
