// Saved-game files: "KHSAVE" 1A 00, the format version (u16, little-endian), the header
// that the save and load dialogs read cheaply, then the session record around the world
// snapshot. Bytes after the session are ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/point.h"
#include "client/host/storage.h"
#include "sim/setup.h"

namespace kh::savefile {

inline constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'H', 'S', 'A', 'V', 'E', 0x1a, 0x00};
inline constexpr std::uint16_t kVersion = 24;
// The listing keeps at most this many saves.
inline constexpr std::size_t kListLimit = 100;
// The listing reads this much of each file: a header needs far less, and a header that
// does not end within it is damaged.
inline constexpr std::size_t kHeaderReadBytes = 64 * 1024;

// Which dialog's files: their extension names the kind.
enum class SaveKind : std::uint8_t { Single = 0, Multi = 1, Net = 2 };
constexpr std::uint32_t codec_variant_count(SaveKind) { return 3; }
std::string_view extension(SaveKind kind);  // "sav", "mlt", "net"

// The codes the dialogs show; their texts are the dialogs' own.
enum class SaveError : std::uint8_t {
    CantCreate = 0,   // the save folder or the file could not be created
    CantOpen = 1,     // reading the file failed
    OtherRules = 2,   // another format version, or the other rule set than expected
    NotSaved = 3,     // not a saved game
    TooShort = 4,     // the file ends early or a record does not decode
    WriteFailed = 5,  // nothing to save, or writing the file failed
};

std::string_view message(SaveError e);

struct SaveHeader {
    std::string name;            // as the player typed it
    std::uint64_t saved_at = 0;  // Unix seconds, from the storage's clock
    bool enhanced = true;
    SaveKind kind = SaveKind::Single;  // always Single when this program saves
    std::string map;
    setup::GameSpec setup;
    std::uint32_t seed = 0;
    std::uint8_t world_flag = 0;  // a byte the world keeps from its set-up, carried unchanged

    friend bool operator==(const SaveHeader&, const SaveHeader&) = default;
    KH_RECORD(name, saved_at, enhanced, kind, map, setup, seed, world_flag)
};

// The kind of game the front end's flow was running.
namespace kinds {
struct Campaign {
    std::uint8_t entry = 0;
    friend bool operator==(const Campaign&, const Campaign&) = default;
    KH_RECORD(entry)
};
struct Custom {
    friend bool operator==(const Custom&, const Custom&) = default;
    KH_RECORD()
};
struct Network {
    friend bool operator==(const Network&, const Network&) = default;
    KH_RECORD()
};
}  // namespace kinds
using GameKind = std::variant<kinds::Campaign, kinds::Custom, kinds::Network>;

// The client's state around the world snapshot.
struct SaveSession {
    std::vector<std::uint8_t> world;  // the world snapshot
    std::uint8_t colour_cycles = 0;   // bit k: colour-cycle range k of the palette is on
    std::optional<std::uint8_t> music_track;
    Point view;  // the map view position, whole pixels
    GameKind game_kind = kinds::Custom{};
    std::uint32_t campaign_total = 0;
    std::uint32_t mission_start_total = 0;
    std::optional<std::uint8_t> act_shown;
    std::optional<std::uint8_t> video_shown;
    std::array<std::uint8_t, 8> start_owners{};  // owner codes of players 0-7 at the start
    std::optional<std::uint32_t> clock_ms;       // Enhanced rules only
    std::optional<std::array<std::uint8_t, 16>> pauses_left;  // Enhanced rules only

    friend bool operator==(const SaveSession&, const SaveSession&) = default;
    KH_RECORD(world, colour_cycles, music_track, view, game_kind, campaign_total,
              mission_start_total, act_shown, video_shown, start_owners, clock_ms, pauses_left)
};

// The whole file. Under Classic rules the clock and the pauses are left out, whatever the
// session holds.
codec::Buffer encode(const SaveHeader& header, const SaveSession& session);

struct Parsed {
    SaveHeader header;
    std::span<const std::uint8_t> rest;  // the session record and whatever follows it
};
// Checks the magic, the version and the header, and that the save was made under the
// expected rules.
std::expected<Parsed, SaveError> parse(std::span<const std::uint8_t> file, bool enhanced);

struct Loaded {
    SaveHeader header;
    SaveSession session;
    friend bool operator==(const Loaded&, const Loaded&) = default;
};
std::expected<Loaded, SaveError> load(std::span<const std::uint8_t> file, bool enhanced);

// Reads and loads a file of the save folder; a name that is not a single file name (the
// storage refuses it), or a read that fails, is CantOpen.
std::expected<Loaded, SaveError> read_file(const storage::Storage& storage,
                                           std::string_view file_name, bool enhanced);
// Writes the bytes as "<save name>.sav" (or the kind's extension), replacing an older file
// only once the new one is whole; a name that is not a single file name, or not UTF-8, is
// CantCreate.
std::expected<void, SaveError> write_file(const storage::Storage& storage,
                                          std::string_view save_name,
                                          std::span<const std::uint8_t> bytes,
                                          SaveKind kind = SaveKind::Single);

struct SaveListEntry {
    std::string stem;  // the file name without its extension
    std::string file_name;
    std::string name;  // the header's
    std::uint64_t saved_at = 0;
    std::uint8_t world_flag = 0;
    friend bool operator==(const SaveListEntry&, const SaveListEntry&) = default;
};

// The saves of one kind made under the expected rules: the first 100 in the folder's
// order, newest first (equal times keep that order). Only each file's header is read (at
// most kHeaderReadBytes). Unreadable, foreign and damaged files are left out: a save cut
// in its header or its world snapshot, or a FIFO or device under a save name.
std::vector<SaveListEntry> list_saves(const storage::Storage& storage, SaveKind kind,
                                      bool enhanced);

// The file stem of a typed save name: trailing spaces dropped, and a device name of the
// platform ("con", "com1", ...) made harmless by a trailing "_".
std::string clean_name(std::string_view typed);

}  // namespace kh::savefile
