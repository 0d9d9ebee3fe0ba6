// Pure parts of the shell's services: the file filters of the first-run dialogs and the
// folder links the client may open. No SDL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kh::sdl {

// Dialog requests of the first-run screen.
inline constexpr std::uint8_t kChooseFolder = 0;
inline constexpr std::uint8_t kChooseInstaller = 1;
inline constexpr std::uint8_t kChooseDiscImage = 2;  // and every other value

struct FileFilter {
    std::string_view name;
    std::string_view pattern;  // extensions separated by ';', or "*"
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// The filters of a file dialog, in order; empty for the folder dialog.
std::span<const FileFilter> dialog_filters(std::uint8_t request);

// A dialog's answer: the first chosen path, or nothing when it was cancelled or failed.
struct DialogResult {
    std::optional<std::string> path;
    friend bool operator==(const DialogResult&, const DialogResult&) = default;
};

// The "file://" address of a folder made absolute against the current folder (links are
// not resolved), for the system's file browser.
std::string file_url(const std::filesystem::path& folder);
// The address of an absolute path as the platform writes it ("/home/a b", "C:\\Games"):
// broken UTF-8 replaced, backslashes turned into slashes, every byte but the letters, the
// digits and - . / : _ ~ percent-encoded.
std::string file_url_of(std::string_view absolute);

// The folder of an address that file_url built for a folder that exists; nothing for any
// other address, so no outside text reaches the system's opener.
std::optional<std::filesystem::path> openable_folder(std::string_view address);

}  // namespace kh::sdl
