// The command line: `keelhaven [OPTIONS] [MAP]` parsed once, first thing, into Args.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/extras.h"
#include "client/net/lobby.h"  // upward: the --lobby choices
#include "sim/setup.h"

namespace kh::cli {

inline constexpr std::string_view kName = "keelhaven";
inline constexpr std::string_view kAbout =
    "Keelhaven, the Warcraft II: Battle.net Edition game client";
inline constexpr std::uint16_t kDefaultPort = 6112;

// A tile position given on the command line.
struct TilePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const TilePoint&, const TilePoint&) = default;
};

// The parsed command line: one field per option, named by the option's id.
struct Args {
    std::optional<std::filesystem::path> install;  // else KEELHAVEN_INSTALL
    std::optional<std::filesystem::path> import;
    bool reimport = false;
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::string> map;  // the positional MAP
    bool record_replay = false;
    std::optional<std::filesystem::path> replay;
    std::vector<std::string> mods;  // --mod, in the order given
    bool force_replay = false;
    std::optional<std::uint16_t> host;  // a bare --host is 6112
    std::optional<std::string> join;
    std::optional<lobby::LobbySpec> lobby;
    bool observe = false;
    std::optional<std::string> name;
    std::optional<std::string> go_to;  // --goto ("goto" is taken by the language)
    bool no_intro = false;
    std::optional<std::string> demo_outcome;  // "victory" or "defeat"
    std::optional<setup::GameSpec> setup;
    std::optional<std::filesystem::path> save_dir;
    bool free_zoom = false;
    std::optional<float> zoom;
    std::optional<std::uint32_t> ui_scale;  // 1 to 8
    std::optional<TilePoint> demo_move;
    bool demo_fight = false;
    std::optional<std::uint64_t> demo_select;
    std::optional<std::uint8_t> demo_type;
    std::optional<std::uint8_t> demo_place;
    std::optional<TilePoint> demo_site;
    bool no_mouse_lock = false;
    bool touch_emulation = false;
    std::optional<float> touch_dpi;
    bool second_mouse_style = false;
    std::optional<std::uint8_t> mouse_scroll_speed;  // 0 to 6
    std::optional<std::uint8_t> key_scroll_speed;    // 0 to 6
    std::optional<std::filesystem::path> settings;
    std::optional<std::string> script;
    std::optional<std::filesystem::path> script_out;
    bool headless = false;
    bool no_update_check = false;
    std::vector<extras::ExtraOverride> extras;  // --extra-NAME and --no-extra-NAME

    friend bool operator==(const Args&, const Args&) = default;
};

// How a command line that yields no Args ends the program: --help and --version with
// status 0 and their text on standard output, a usage error with status 2 and the
// parser's message on standard error.
struct Exit {
    int status = 0;
    std::string text;
    friend bool operator==(const Exit&, const Exit&) = default;
};

inline constexpr int kUsageError = 2;

// The process arguments (the first is the program path) as Args, or how the program ends.
// Reads KEELHAVEN_INSTALL; touches nothing else.
std::expected<Args, Exit> try_parse(std::span<const std::string> argv);

// try_parse over main's arguments; prints and ends the program unless it yields Args.
Args parse(int argc, const char* const* argv);

// CLI11's accepted values of a choice extra: its choice names in order.
std::vector<std::string> extra_choices(std::span<const std::string_view> names);

// The value parser of --demo-move and --demo-site: "X,Y" with blanks allowed around
// each number; "expected X,Y", "bad X" or "bad Y" on failure.
std::expected<TilePoint, std::string> parse_tile_point(std::string_view text);

}  // namespace kh::cli
