// The player's preferences as kept in settings.txt: read once at start-up, written back
// whole when the settings screen closes with OK, on suspend and at the end of the program.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "client/core/extras.h"
#include "client/core/keymap.h"

namespace kh::settings {

struct Settings {
    std::uint8_t game_speed = 5;        // 0-8
    std::uint8_t mouse_scroll = 4;      // 0-6
    std::uint8_t key_scroll = 4;        // 0-6
    std::uint8_t music_volume = 75;     // percent
    std::uint8_t digital_volume = 100;  // percent, sound effects and speech
    std::uint32_t next_tip = 0;
    std::uint32_t bits = 0x30B4F;  // interface switches; bit 9 plays the introduction video
    std::string mp_name;           // at most 11 characters
    std::uint8_t mp_method = 1;    // 0-2
    bool mp_answer = false;
    std::string mp_address;        // at most 63 characters, no space
    std::string mp_port = "6112";  // as typed: "+80" and "0080" stay as they are
    bool update_check = true;
    bool move_notice_seen = false;
    bool touch_help_seen = false;
    bool fullscreen = false;
    bool mouse_lock = true;
    extras::ExtraValues extras = extras::defaults();
    std::vector<std::string> mods;  // mod folder names, in order
    keymap::KeyMap key_map;         // keeps the [keys] lines for writing back
    std::vector<std::string> key_warnings;
    // Not in the file: the volumes saved by the mute keys, and whether the minimap shows
    // the terrain.
    std::optional<std::uint8_t> music_before_mute;
    std::optional<std::uint8_t> sound_before_mute;
    bool minimap_terrain = true;

    static Settings defaults() { return {}; }

    // Never fails: a line that does not fit keeps the default; the [keys] problems are
    // collected in `key_warnings`.
    static Settings parse(std::string_view text);

    // The whole file.
    std::string to_text() const;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// ---- The file ----------------------------------------------------------------------------

struct FileError {
    std::string doing;  // "reading {path}", "writing {path}" ...
    std::error_code code;
    friend bool operator==(const FileError&, const FileError&) = default;
};

std::string message(const FileError& e);

std::expected<std::string, FileError> read_file(const std::filesystem::path& file);

// Writes a temporary file of its own beside `file`, flushes it to the disk and renames it
// over `file` (storage::write_replacing), so that a failed, interrupted or concurrent write
// leaves the old file as it was. Creates the folder.
std::expected<void, FileError> write_file(const std::filesystem::path& file, std::string_view text);

// The settings of the file's bytes and the lines to tell the player: a missing file gives
// the defaults silently, any other read failure (a folder, a device, no access) the
// defaults and one line; bytes that are not UTF-8 are read with replacement characters
// (and said so) rather than dropped, so the next write does not lose the player's file.
struct Loaded {
    Settings settings;
    std::vector<std::string> messages;
};
Loaded read(const std::expected<std::string, FileError>& bytes);

// Reads the file and prints its messages on standard error.
Settings load(const std::filesystem::path& file);

// Writes the settings; a failure prints "can't write the settings: " and the error on
// standard error and is reported as false.
bool save(const Settings& settings, const std::filesystem::path& file);

}  // namespace kh::settings
