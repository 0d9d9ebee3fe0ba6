/*
 * Turns the text of the settings file into a Settings value and back, and moves that text to and
 * from the disk. Parsing goes line by line: a bracketed header picks the section and the lines
 * after it go to that section's reader, where a number or text that does not fit leaves its field
 * alone. Loading runs read_file, read and Settings::parse in turn; read turns a failure into a
 * message and load prints it. Saving runs to_text and then write_file. File errors travel as
 * FileError values, which name the step that failed.
 */
#include "client/core/settings.h"

#include <cstdio>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/decimal.h"
#include "base/utf8.h"
#include "client/host/storage.h"  // upward: settings are written through storage
#include "formats/mods.h"

namespace kh::settings {
namespace {

namespace fs = std::filesystem;

enum class Section : std::uint8_t { Top, Keys, Mods, Extras };

// The lines of a text: "\r\n" and "\n" both end a line; a last line needs no ending.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into `text`, so the caller's buffer has to outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // A text that ends in a newline leaves nothing after the prefix is removed, so no empty
        // last line is added: "a\r\nb\n" gives "a" and "b".
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Expects a trimmed line, and nullopt means it is no header at all. An unknown header gives Top,
// so the lines below it are tried as preferences and are not added to the section before it.
std::optional<Section> header(std::string_view line) {
    if (!line.starts_with('[')) return std::nullopt;
    if (line == "[keys]") return Section::Keys;
    if (line == "[mods]") return Section::Mods;
    if (line == "[extras]") return Section::Extras;
    return Section::Top;
}

// The trimmed name and value of a "name=value" line.
std::optional<std::pair<std::string_view, std::string_view>> pair_of(std::string_view line) {
    // The first '=' splits the line, so a value may itself contain '='.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{utf8::trim(line.substr(0, eq)), utf8::trim(line.substr(eq + 1))};
}

// `limit` is exclusive: music_volume passes 101, so "100" is stored and "101" leaves the field as
// it was. The limits passed are at most 101, so the narrowing cast loses nothing.
void set_below(std::uint8_t& field, std::string_view value, std::uint32_t limit) {
    if (const auto n = decimal::parse_unsigned<std::uint32_t>(value); n && *n < limit)
        field = static_cast<std::uint8_t>(*n);
}

void set_number(std::uint32_t& field, std::string_view value) {
    if (const auto n = decimal::parse_unsigned<std::uint32_t>(value)) field = *n;
}

// The length is counted in characters, not bytes, and a text that is too long is ignored rather
// than cut.
void set_text(std::string& field, std::string_view value, std::size_t max_chars) {
    if (utf8::length(value) <= max_chars) field = value;
}

// An unknown name changes nothing. When a name is repeated, the last value that fits wins.
void read_preference(Settings& s, std::string_view key, std::string_view value) {
    if (key == "game_speed") return set_below(s.game_speed, value, 9);
    if (key == "mouse_scroll") return set_below(s.mouse_scroll, value, 7);
    if (key == "key_scroll") return set_below(s.key_scroll, value, 7);
    if (key == "music_volume") return set_below(s.music_volume, value, 101);
    if (key == "digital_volume") return set_below(s.digital_volume, value, 101);
    if (key == "next_tip") return set_number(s.next_tip, value);
    if (key == "bits") return set_number(s.bits, value);
    if (key == "mp_name") return set_text(s.mp_name, value, 11);
    if (key == "mp_address") {
        if (value.find(' ') == std::string_view::npos) set_text(s.mp_address, value, 63);
        return;
    }
    if (key == "mp_port") {
        // The parse is only a check that the number fits 16 bits; the text itself is stored, so
        // to_text writes the same spelling back.
        if (decimal::parse_unsigned<std::uint16_t>(value)) s.mp_port = value;
        return;
    }
    if (key == "mp_method") {
        if (const auto n = decimal::parse_unsigned<std::uint8_t>(value); n && *n < 3)
            s.mp_method = *n;
        return;
    }
    // Each switch keeps its default unless the value is exactly the other one.
    if (key == "mp_answer") s.mp_answer = value == "1";
    if (key == "fullscreen") s.fullscreen = value == "1";
    if (key == "touch_help_seen") s.touch_help_seen = value == "1";
    if (key == "move_notice_seen") s.move_notice_seen = value == "1";
    if (key == "update_check") s.update_check = value != "0";
    if (key == "mouse_lock") s.mouse_lock = value != "0";
}

// The order of the lines is kept, because it is the order of the mods. Of names that differ only
// in ASCII case the first one stays.
void read_mod(Settings& s, std::string_view line) {
    if (!mods::is_valid_name(line)) return;
    const bool listed = std::ranges::any_of(
        s.mods, [&](const std::string& name) { return ascii::equal_ignoring_case(name, line); });
    if (!listed) s.mods.emplace_back(line);
}

void read_extra(Settings& s, std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const extras::Row* row = extras::find_row(utf8::trim(line.substr(0, eq)));
    if (!row) return;
    if (const auto value = extras::parse_value(*row, line.substr(eq + 1)))
        s.extras[row->index] = *value;
}

int bit(bool b) { return b ? 1 : 0; }

}  // namespace

Settings Settings::parse(std::string_view text) {
    Settings s;
    Section section = Section::Top;
    std::vector<std::string> key_lines;
    for (const std::string_view raw : split_lines(text)) {
        const std::string_view line = utf8::trim(raw);
        if (const auto next = header(line)) {
            section = *next;
            continue;
        }
        switch (section) {
            case Section::Keys:
                // Key lines are gathered in order, blank ones included, because keymap::parse
                // takes the whole list at once. A second [keys] section adds to the same list.
                key_lines.emplace_back(line);
                break;
            case Section::Mods:
                read_mod(s, line);
                break;
            case Section::Extras:
                read_extra(s, line);
                break;
            case Section::Top:
                if (const auto p = pair_of(line)) read_preference(s, p->first, p->second);
                break;
        }
    }
    // This also runs when the text has no [keys] section; the key map then comes from an empty
    // list.
    auto keys = keymap::parse(key_lines);
    s.key_map = std::move(keys.map);
    s.key_warnings = std::move(keys.warnings);
    return s;
}

// The plain preferences have to come first: parse starts in the Top section, and after a header
// they would be read as lines of that section. The warnings, the volumes kept for mute and the
// minimap choice are not written.
std::string Settings::to_text() const {
    std::string out = fmt::format(
        "game_speed={}\nmouse_scroll={}\nkey_scroll={}\nmusic_volume={}\ndigital_volume={}\n"
        "next_tip={}\nbits={}\nmp_name={}\nmp_method={}\nmp_answer={}\nmp_address={}\n"
        "mp_port={}\nupdate_check={}\nmove_notice_seen={}\ntouch_help_seen={}\nfullscreen={}\n"
        "mouse_lock={}\n",
        game_speed, mouse_scroll, key_scroll, music_volume, digital_volume, next_tip, bits, mp_name,
        mp_method, bit(mp_answer), mp_address, mp_port, bit(update_check), bit(move_notice_seen),
        bit(touch_help_seen), bit(fullscreen), bit(mouse_lock));
    out += extras::write_section(extras);
    // An empty list writes no header, and parse gives back an empty list for a section that is
    // absent.
    if (!mods.empty()) out += fmt::format("[mods]\n{}\n", fmt::join(mods, "\n"));
    if (!key_map.lines.empty()) out += fmt::format("[keys]\n{}\n", fmt::join(key_map.lines, "\n"));
    return out;
}

std::string message(const FileError& e) { return fmt::format("{}: {}", e.doing, e.code.message()); }

std::expected<std::string, FileError> read_file(const fs::path& file) {
    // POSIX reads of a regular file only: a folder, a FIFO or a device is an error at once
    // and nothing throws out of a stream.
    const auto bytes = storage::read_regular_file(file, storage::ReadLimit::Settings);
    if (!bytes)
        return std::unexpected(FileError{fmt::format("reading {}", file.string()), bytes.error()});
    return std::string(bytes->begin(), bytes->end());
}

std::expected<void, FileError> write_file(const fs::path& file, std::string_view text) {
    // A bare file name has an empty parent path, so the current folder stands in for it.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    // A folder that already exists is no error here, and this overload reports failure through
    // `ec` instead of throwing.
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(FileError{fmt::format("creating {}", folder.string()), ec});
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    if (auto written = storage::write_replacing(file, {data, text.size()}); !written) {
        return std::unexpected(
            FileError{fmt::format("writing {}", file.string()), written.error()});
    }
    return {};
}

// Works on the result of read_file and touches no disk itself, so it can be run on bytes from
// anywhere.
Loaded read(const std::expected<std::string, FileError>& bytes) {
    if (!bytes) {
        // A first run has no file yet; any other failure is said once, and the defaults stand.
        if (bytes.error().code == std::errc::no_such_file_or_directory) return {};
        Loaded failed;
        failed.messages.push_back(
            fmt::format("settings: {}; using the defaults", message(bytes.error())));
        return failed;
    }
    Loaded out;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    std::string text;
    if (utf8::is_valid({data, bytes->size()})) {
        text = *bytes;
    } else {
        text = utf8::lossy(*bytes);
        out.messages.emplace_back(
            "settings: the file is not all UTF-8; its broken bytes were read as replacement "
            "characters (U+FFFD)");
    }
    out.settings = Settings::parse(text);
    // The key warnings stay in the settings as well; the messages are copies with a prefix.
    for (const std::string& warning : out.settings.key_warnings)
        out.messages.push_back(fmt::format("settings: [keys] {}", warning));
    return out;
}

Settings load(const fs::path& file) {
    Loaded loaded = read(read_file(file));
    for (const std::string& line : loaded.messages) std::fprintf(stderr, "%s\n", line.c_str());
    // The explicit move is needed because a member of a local object is not moved by a plain
    // return.
    return std::move(loaded.settings);
}

// The file is replaced as a whole, so `settings` must be complete and not just the changed fields.
bool save(const Settings& settings, const fs::path& file) {
    const auto written = write_file(file, settings.to_text());
    if (!written)
        std::fprintf(stderr, "can't write the settings: %s\n", message(written.error()).c_str());
    return written.has_value();
}

}  // namespace kh::settings
