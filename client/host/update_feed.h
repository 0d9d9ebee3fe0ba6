// The release feed: the release record a release service answers, the release rules (no
// drafts, no pre-releases, strictly newer, addresses on the release site) and the choice of
// the installer asset. Pure functions of texts and numbers.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client/host/folders.h"

namespace kh::update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend auto operator<=>(const Version&, const Version&) = default;
};

// "x.y.z" of unsigned 64-bit numbers (each an optional "+" and digits), after trimming white
// space and every leading "v".
std::optional<Version> parse_version(std::string_view text);

enum class Platform : std::uint8_t { Windows, MacOs, Linux, None };
inline constexpr Platform kBuildPlatform = Platform::Linux;

// The installer's file-name ending; empty for no platform.
std::string_view installer_suffix(Platform platform);

struct ReleaseAsset {
    std::string name;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
    friend bool operator==(const ReleaseAsset&, const ReleaseAsset&) = default;
};

struct Release {
    std::string version;  // shown to the player
    std::string page;
    std::optional<ReleaseAsset> asset;  // absent: the release page is opened instead
    friend bool operator==(const Release&, const Release&) = default;
};

// The feed's answer: a newer release, nothing newer, or a body that is no release record.
struct UpToDate {};
struct Unreadable {};
using Answer = std::variant<Release, UpToDate, Unreadable>;

// `prefix` is the text every page and download address must begin with; empty with a test
// feed.
Answer read_answer(std::string_view body, std::string_view prefix, std::string_view running,
                   Platform platform);
// The same answer with an unreadable record read as nothing newer.
std::optional<Release> parse_release(std::string_view body, std::string_view prefix,
                                     std::string_view running, Platform platform);

// An address as the HTTP client reads it: scheme and host in lower case, the port (the
// scheme's own when none is given) and the path as written.
struct Address {
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
    friend bool operator==(const Address&, const Address&) = default;
};
// Nothing for an address that does not parse, or that carries user information, a
// backslash, or a "." or ".." path segment (percent-encoded ones too).
std::optional<Address> parse_address(std::string_view text);

// Every address passes an empty prefix (a test feed). Otherwise both are parsed and must
// agree in scheme, host and port, and the address's path must begin with the prefix's at
// a segment boundary.
bool address_allowed(std::string_view address, std::string_view prefix);

// "keelhaven-", then letters, digits, ".", "_" or "-", ending with the platform's suffix:
// never a path, never hidden, never a name another program gives meaning to.
bool asset_name_allowed(std::string_view name, Platform platform);

// The build's release service.
inline constexpr std::string_view kRepository = "keelhaven/keelhaven";
inline constexpr std::string_view kApiHost = "api.github.com";
inline constexpr std::string_view kReleaseHost = "github.com";
std::string default_feed();
std::string default_prefix();

// The test feed named by KEELHAVEN_UPDATE_FEED: nothing when unset, empty or not UTF-8.
std::optional<std::string> test_feed_of(const host::EnvLookup& env);
// The process's test feed, read once; its first use writes the notice that address checks
// are off.
const std::optional<std::string>& test_feed();

// "keelhaven: update: {}" when KEELHAVEN_DEBUG is present, with any value; else nothing.
std::optional<std::string> debug_line(const host::EnvLookup& env, std::string_view message);
// Writes the debug line to standard error, looking the variable up anew.
void debug(std::string_view message);

}  // namespace kh::update
