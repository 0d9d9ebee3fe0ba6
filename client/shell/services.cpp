#include "client/shell/services.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/utf8.h"

namespace kh::sdl {

namespace {

constexpr std::array<FileFilter, 2> kInstallerFilters{{
    {"Installers", "exe;bin;sh;pkg;dmg"},
    {"All files", "*"},
}};
constexpr std::array<FileFilter, 2> kDiscFilters{{
    {"CD images", "iso;bin;cue;img;mdf;nrg"},
    {"All files", "*"},
}};

constexpr std::string_view kScheme = "file://";

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // Two digits must follow the sign, so "%2" at the end of the text fails here, before s[i +
        // 2] could be read.
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

}  // namespace

std::span<const FileFilter> dialog_filters(std::uint8_t request) {
    if (request == kChooseFolder) return {};
    if (request == kChooseInstaller) return kInstallerFilters;
    return kDiscFilters;
}

std::string file_url_of(std::string_view absolute) {
    std::string path = utf8::lossy(absolute);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string url(kScheme);
    if (!path.starts_with('/')) url += '/';
    // Taking each byte as unsigned keeps values from 0x80 up positive, so c >> 4 stays within
    // kHex: 0xC3 becomes %C3.
    for (unsigned char c : path) {
        if (unreserved(c)) {
            url.push_back(static_cast<char>(c));
        } else {
            constexpr std::string_view kHex = "0123456789ABCDEF";
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

std::string file_url(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    return file_url_of(error ? folder.string() : absolute.string());
}

std::optional<std::filesystem::path> openable_folder(std::string_view address) {
    if (!address.starts_with(kScheme)) return std::nullopt;
    auto path = percent_decode(address.substr(kScheme.size()));
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    // Only the exact spelling file_url gives: no second way to write the same address.
    if (file_url(*path) != address) return std::nullopt;
    std::error_code error;
    // The error_code overload answers false on failure instead of throwing, so an unreadable path
    // is refused like a missing one.
    if (!std::filesystem::is_directory(*path, error)) return std::nullopt;
    return std::filesystem::path(*path);
}

}  // namespace kh::sdl
