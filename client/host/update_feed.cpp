/*
 * Turns the text of a release record into one of three answers: a newer release, nothing newer, or
 * an unreadable record. A SAX reader fills plain structs from the body, then the draft, version
 * and page rules run in that order, and the first one to fail settles the answer. Only a release
 * that passes them gets its installer chosen, and a refused installer leaves the release on offer
 * without one. Addresses are taken apart by libcurl's URL parser before they are compared, and an
 * empty prefix turns that comparison off. The test feed is looked up once and kept for the
 * process; the other functions work from their arguments, apart from the debug variable, which is
 * read at each call.
 */
#include "client/host/update_feed.h"

#include <fmt/core.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <set>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/utf8.h"

namespace kh::update {

namespace {

// Reads one number of a version. The sign is taken off by hand because from_chars accepts no "+";
// just one is removed, so "++2" leaves "+2" and fails the digit check.
std::optional<std::uint64_t> parse_part(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Digits alone can still overflow: 18446744073709551615 is the largest value that fits, and
    // one more makes from_chars report an error.
    if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// The record as the feed gives it; keys other than these are skipped.
struct ApiAsset {
    std::string name;
    std::string url;
    std::uint64_t size = 0;
    // Empty both when the key is missing and when its value is null; choose_asset refuses the
    // asset in either case.
    std::optional<std::string> digest;
};

// The two flags default to false, so a record without them counts as published. The tag and page
// have no such default: end_object refuses a record that lacks either key.
struct ApiRelease {
    std::string tag;
    std::string page;
    bool draft = false;
    bool prerelease = false;
    std::vector<ApiAsset> assets;
};

using Json = nlohmann::json;

// Reads the record through the SAX interface: the DOM would keep the last of two equal
// keys, and a key given twice makes the record unreadable.
class RecordReader final : public nlohmann::json_sax<Json> {
  public:
    // A callback that returns false stops the parse, and read_record then reports the whole record
    // as unreadable.
    bool null() override { return scalar(Kind::Null); }
    bool boolean(bool value) override {
        flag_ = value;
        return scalar(Kind::Bool);
    }
    // The library sends negative whole numbers here and the rest to number_unsigned, so a size of
    // -1 arrives as Other and is refused.
    bool number_integer(number_integer_t) override { return scalar(Kind::Other); }
    bool number_unsigned(number_unsigned_t value) override {
        number_ = value;
        return scalar(Kind::Unsigned);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
    // The value is parked in text_ before its place is known; scalar then moves it into a field or
    // leaves it to be overwritten by the next string.
    bool string(string_t& value) override {
        text_ = std::move(value);
        return scalar(Kind::String);
    }
    bool binary(binary_t&) override { return false; }

    // Inside a skipped value only the depth is counted, so that the matching end_object can tell
    // when the skipping is over.
    bool start_object(std::size_t) override {
        if (skip_ > 0) return ++skip_, true;
        switch (where_) {
            case Where::Start:
                where_ = Where::Root;
                return true;
            case Where::Assets:
                where_ = Where::Asset;
                // Both the asset and its key set start afresh, or the keys of the previous asset
                // would count as duplicates here and hide missing ones.
                asset_ = {};
                asset_keys_.clear();
                return true;
            case Where::Root:
            case Where::Asset:
                // An object as the value of an unknown key is skipped from depth 1, while where_
                // stays put. No field takes an object, so under a field's name it ends the parse.
                skip_ = 1;
                return !is_field();
            case Where::Done:
                return false;
        }
        return false;
    }
    bool end_object() override {
        if (skip_ > 0) return --skip_, true;
        if (where_ == Where::Asset) {
            // Required keys can be checked only at the closing brace, since JSON fixes no order. A
            // digest is not required here; its absence costs the asset later, not the record.
            if (!asset_keys_.contains("name") || !asset_keys_.contains("browser_download_url") ||
                !asset_keys_.contains("size")) {
                return false;
            }
            record_.assets.push_back(std::move(asset_));
            where_ = Where::Assets;
            return true;
        }
        if (where_ != Where::Root) return false;
        where_ = Where::Done;
        return root_keys_.contains("tag_name") && root_keys_.contains("html_url");
    }
    bool start_array(std::size_t) override {
        if (skip_ > 0) return ++skip_, true;
        // The one array that is entered. An "assets" key inside an asset is an unknown key there
        // and its array is skipped.
        if (where_ == Where::Root && key_ == "assets") {
            where_ = Where::Assets;
            return true;
        }
        // Refuses a record that is itself an array, such as "[]", and an array standing directly
        // in the asset list.
        if (where_ != Where::Root && where_ != Where::Asset) return false;
        skip_ = 1;
        return !is_field();
    }
    bool end_array() override {
        if (skip_ > 0) return --skip_, true;
        if (where_ != Where::Assets) return false;
        where_ = Where::Root;
        return true;
    }
    bool key(string_t& value) override {
        if (skip_ > 0) return true;
        key_ = value;
        auto& seen = where_ == Where::Asset ? asset_keys_ : root_keys_;
        // The insertion fails for a key already seen at this level, even one whose value is not
        // kept: "body":1,"body":2 is refused. Keys inside skipped values returned earlier and are
        // not recorded.
        return seen.insert(value).second;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    // Moves the record out, so call it once, after a parse that succeeded.
    ApiRelease take() { return std::move(record_); }

  private:
    // The place in the record, counting only the levels that are read; a skipped value does not
    // change it.
    enum class Where : std::uint8_t { Start, Root, Assets, Asset, Done };
    // Other stands for negative and fractional numbers, which fit no field.
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, String, Other };

    // Whether the current key names a field, whose value must then have the field's type.
    bool is_field() const {
        // The level matters: "name" is a field of an asset, but at the root it is an unknown key
        // whose value may have any type.
        if (where_ == Where::Root) {
            return key_ == "tag_name" || key_ == "html_url" || key_ == "draft" ||
                   key_ == "prerelease" || key_ == "assets";
        }
        return key_ == "name" || key_ == "browser_download_url" || key_ == "size" ||
               key_ == "digest";
    }

    bool scalar(Kind kind) {
        if (skip_ > 0) return true;
        if (where_ == Where::Root) return root_field(kind);
        if (where_ == Where::Asset) return asset_field(kind);
        return false;  // the record is not an object, or an asset is not one
    }

    bool root_field(Kind kind) {
        if (key_ == "tag_name" || key_ == "html_url") {
            if (kind != Kind::String) return false;
            (key_ == "tag_name" ? record_.tag : record_.page) = std::move(text_);
            return true;
        }
        if (key_ == "draft" || key_ == "prerelease") {
            if (kind != Kind::Bool) return false;
            (key_ == "draft" ? record_.draft : record_.prerelease) = flag_;
            return true;
        }
        // Assets must be an array, so a scalar there, null included, is refused. Scalars under
        // unknown keys are accepted and dropped.
        return key_ != "assets";
    }

    bool asset_field(Kind kind) {
        if (key_ == "name" || key_ == "browser_download_url") {
            if (kind != Kind::String) return false;
            (key_ == "name" ? asset_.name : asset_.url) = std::move(text_);
            return true;
        }
        if (key_ == "size") {
            // Refuses 1.5 and -1, and also a whole number too large for 64 bits, which the library
            // delivers as a float.
            if (kind != Kind::Unsigned) return false;
            asset_.size = number_;
            return true;
        }
        if (key_ == "digest") {
            // Release services give null for assets they hold no digest of.
            if (kind == Kind::Null) return true;
            if (kind != Kind::String) return false;
            asset_.digest = std::move(text_);
            return true;
        }
        return true;
    }

    Where where_ = Where::Start;
    int skip_ = 0;  // nesting depth inside a skipped value
    // The last key seen outside skipped values; the scalar, object or array that follows is judged
    // by it.
    std::string key_;
    std::set<std::string> root_keys_;
    std::set<std::string> asset_keys_;
    ApiRelease record_;
    ApiAsset asset_;
    // This and the two members below hold a scalar between its callback and the field it goes to.
    // Only the one matching the Kind passed to scalar is current.
    std::string text_;
    std::uint64_t number_ = 0;
    bool flag_ = false;
};

std::optional<ApiRelease> read_record(std::string_view body) {
    RecordReader reader;
    // Syntax errors come through parse_error and make sax_parse return false; the handler turns an
    // exception from the library into the same result.
    try {
        // Strict: nothing but white space may follow the record.
        if (!Json::sax_parse(body, &reader, Json::input_format_t::json, true)) {
            return std::nullopt;
        }
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return reader.take();
}

// "sha256:" and 64 hex digits, as lower-case hex; nothing otherwise.
std::optional<std::string> sha256_of(const std::optional<std::string>& digest) {
    constexpr std::string_view kPrefix = "sha256:";
    // The length must be exactly 7 + 64 = 71 characters, so a short digest fails before its digits
    // are looked at.
    if (!digest || !digest->starts_with(kPrefix) || digest->size() != kPrefix.size() + 64) {
        return std::nullopt;
    }
    std::string hex = digest->substr(kPrefix.size());
    for (char& c : hex) {
        // Folding comes before the check, so "C" becomes "c" and passes, while "G" is left as it
        // is and fails.
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return hex;
}

std::optional<ReleaseAsset> choose_asset(const std::vector<ApiAsset>& assets,
                                         std::string_view prefix, Platform platform) {
    // Needed before the loop: the suffix of None is empty, and every name ends with an empty text.
    if (platform == Platform::None) return std::nullopt;
    const std::string_view suffix = installer_suffix(platform);
    for (const ApiAsset& asset : assets) {
        // The two tests may overlap on one hyphen, so "keelhaven-linux-x86_64.AppImage" matches.
        // They look at the ends only; asset_name_allowed checks the characters between.
        if (!asset.name.starts_with("keelhaven-") || !asset.name.ends_with(suffix)) continue;
        // Only the first match counts; no later entry is tried.
        auto sha256 = sha256_of(asset.digest);
        if (!address_allowed(asset.url, prefix) || asset.size == 0 || !sha256 ||
            !asset_name_allowed(asset.name, platform)) {
            return std::nullopt;
        }
        return ReleaseAsset{asset.name, asset.url, asset.size, std::move(*sha256)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    text = utf8::trim(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    std::array<std::uint64_t, 3> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i + 1 == parts.size();
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        auto part = parse_part(text.substr(0, dot));
        if (!part) return std::nullopt;
        parts[i] = *part;
        text = last ? std::string_view{} : text.substr(dot + 1);
    }
    return Version{parts[0], parts[1], parts[2]};
}

std::string_view installer_suffix(Platform platform) {
    switch (platform) {
        case Platform::Windows:
            return "-windows-x64-setup.exe";
        case Platform::MacOs:
            return "-macos.dmg";
        case Platform::Linux:
            return "-linux-x86_64.AppImage";
        case Platform::None:
            return "";
    }
    // Reached only by a value that is none of the enumerators; it is treated like None.
    return "";
}

// Only a body that cannot be read gives Unreadable. A record that reads well but breaks a release
// rule, such as a tag of "1.0" with two numbers, counts as nothing newer.
Answer read_answer(std::string_view body, std::string_view prefix, std::string_view running,
                   Platform platform) {
    auto record = read_record(body);
    if (!record) return Unreadable{};
    if (record->draft || record->prerelease) return UpToDate{};
    auto current = parse_version(running);
    auto tag = parse_version(record->tag);
    // Parts compare as numbers from left to right: 0.12.0 is newer than 0.11.0, 0.10.9 is not, and
    // an equal version is not offered.
    if (!current || !tag || *tag <= *current) return UpToDate{};
    if (!address_allowed(record->page, prefix)) return UpToDate{};
    // A view into the record's tag, copied into the result before the record goes away. White
    // space that parse_version trims is kept here.
    std::string_view version = record->tag;
    while (version.starts_with('v')) version.remove_prefix(1);
    return Release{std::string(version), record->page,
                   choose_asset(record->assets, prefix, platform)};
}

std::optional<Release> parse_release(std::string_view body, std::string_view prefix,
                                     std::string_view running, Platform platform) {
    Answer answer = read_answer(body, prefix, running, platform);
    if (auto* release = std::get_if<Release>(&answer)) return std::move(*release);
    return std::nullopt;
}

namespace {

// A handle from curl_url must be released with curl_url_cleanup, on each early return of
// parse_address too.
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Text handed out by libcurl must go back through curl_free, not delete or free.
struct PartDeleter {
    void operator()(char* part) const { curl_free(part); }
};

// Gives nothing for a part the address does not have as well as for a failure; parse_address
// relies on this to tell that no user information is present.
std::optional<std::string> url_part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
    const std::unique_ptr<char, PartDeleter> part(raw);
    return std::string(raw);
}

// A path segment with its percent escapes decoded, as the HTTP client decodes them.
std::string decoded(std::string_view segment) {
    if (segment.empty()) return {};  // a length of 0 would have the client measure the text
    int length = 0;
    char* raw =
        curl_easy_unescape(nullptr, segment.data(), static_cast<int>(segment.size()), &length);
    if (!raw) return std::string(segment);
    const std::unique_ptr<char, PartDeleter> part(raw);
    // The length is passed on because "%00" decodes to a NUL, at which a plain C string would end
    // and hide the rest from plain_segments.
    return std::string(raw, static_cast<std::size_t>(length));
}

// No segment is "." or "..", however spelt, and none hides a separator or a NUL.
bool plain_segments(std::string_view path) {
    std::size_t start = 0;
    // The bound includes the size itself, so the empty segment after a final slash is visited
    // before the loop ends: "/a/" gives "", "a" and "".
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        // Splitting comes before decoding. "a%2f..%2fb" is therefore one segment that decodes to
        // "a/../b", and the slash inside it gives it away.
        const std::string segment = decoded(path.substr(start, end - start));
        if (segment == "." || segment == ".." ||
            segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<Address> parse_address(std::string_view text) {
    // A backslash is a separator to some programs and not to others: never one here.
    if (text.find('\\') != std::string_view::npos) return std::nullopt;
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    const std::string whole(text);
    // libcurl takes a C string and would stop at an embedded NUL, judging only the front of the
    // text.
    if (whole.size() != std::strlen(whole.c_str())) return std::nullopt;
    // As given: the parser would otherwise resolve the dot segments it is asked to refuse.
    if (curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
        return std::nullopt;
    }
    if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD) ||
        url_part(url.get(), CURLUPART_OPTIONS)) {
        return std::nullopt;
    }
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    auto host = url_part(url.get(), CURLUPART_HOST);
    // The flag fills in the scheme's own port, so an https address compares equal with and without
    // ":443".
    auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = url_part(url.get(), CURLUPART_PATH);
    if (!scheme || !host || !port || !path || !plain_segments(*path)) return std::nullopt;
    // Scheme and host ignore case and are folded; the path keeps its case. A query or fragment is
    // not part of the path and so is not compared.
    return Address{ascii::to_lower(*scheme), ascii::to_lower(*host), std::move(*port),
                   std::move(*path)};
}

bool address_allowed(std::string_view address, std::string_view prefix) {
    // Passes even text that is no address, since nothing is parsed in this case.
    if (prefix.empty()) return true;
    const auto a = parse_address(address);
    const auto p = parse_address(prefix);
    if (!a || !p || a->scheme != p->scheme || a->host != p->host || a->port != p->port) {
        return false;
    }
    // The prefix's path ends at a segment boundary: ".../keelhaven" does not admit
    // ".../keelhaven-other".
    if (!a->path.starts_with(p->path)) return false;
    // The index is in range: the path starts with the prefix's path and is not of equal length, so
    // it is longer.
    return p->path.ends_with('/') || a->path.size() == p->path.size() ||
           a->path[p->path.size()] == '/';
}

bool asset_name_allowed(std::string_view name, Platform platform) {
    constexpr std::string_view kStart = "keelhaven-";
    const std::string_view suffix = installer_suffix(platform);
    // The empty suffix of None is refused here, so no name is allowed without a platform.
    if (suffix.empty() || !name.starts_with(kStart) || !name.ends_with(suffix) ||
        name.size() <= kStart.size()) {
        return false;
    }
    // An allow-list: slashes, backslashes, spaces and the bytes of non-ASCII letters all fall
    // outside it.
    for (char c : name.substr(kStart.size())) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

std::string default_feed() {
    return fmt::format("https://{}/repos/{}/releases/latest", kApiHost, kRepository);
}

// The final slash puts the prefix at a segment boundary; the repository's own address without that
// slash is not admitted.
std::string default_prefix() { return fmt::format("https://{}/{}/", kReleaseHost, kRepository); }

std::optional<std::string> test_feed_of(const host::EnvLookup& env) {
    auto value = env("KEELHAVEN_UPDATE_FEED");
    if (!value || value->empty()) return std::nullopt;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(value->data()), value->size());
    if (!utf8::is_valid(bytes)) return std::nullopt;
    return value;
}

const std::optional<std::string>& test_feed() {
    // A function-local static is initialised once even when several threads arrive together, so
    // the notice appears at most once and later changes to the variable have no effect.
    static const std::optional<std::string> feed = [] {
        auto value = test_feed_of(host::system_env);
        if (value) {
            fmt::print(stderr,
                       "keelhaven: update: using the test feed {}; address checks are off\n",
                       *value);
        }
        return value;
    }();
    return feed;
}

std::optional<std::string> debug_line(const host::EnvLookup& env, std::string_view message) {
    // Only presence counts: an empty value or "0" turns the lines on as well.
    if (!env("KEELHAVEN_DEBUG")) return std::nullopt;
    return fmt::format("keelhaven: update: {}\n", message);
}

void debug(std::string_view message) {
    // The line already ends in a newline, and fputs adds none.
    if (auto line = debug_line(host::system_env, message)) std::fputs(line->c_str(), stderr);
}

}  // namespace kh::update
