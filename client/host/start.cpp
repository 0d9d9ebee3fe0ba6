/*
 * Turns the parsed command line into a core with its window title, scale and headless flag. The
 * order of the steps in start carries the design: a scene may redirect the folders before they are
 * looked up, the storage gets its mods or fixed clock before game data is opened through it, and
 * replay, network game and first flow steps all read that data. Both first-run routes leave early
 * through session_start. Arguments, cache and flow are moved into the core at the end, so anything
 * needed from them is read before that.
 */
#include "client/host/start.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/core.h>
#include <fmt/format.h>

#include "client/core/core.h"
#include "client/frontend/firstrun.h"  // upward: the first-run screen
#include "client/frontend/flow.h"      // upward: the flow state the core holds
#include "client/game/game_state.h"    // upward: the game records the core holds
#include "client/game/messages.h"      // upward: the message records the core holds
#include "client/host/net_start.h"
#include "client/host/preload.h"
#include "client/host/replay_file.h"
#include "client/host/session_start.h"
#include "client/host/start_screen.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "formats/mods.h"
#include "import/check.h"
#include "import/source.h"
#include "replay/replay.h"
#include "sim/setup.h"

namespace kh::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFirstRunScene = "firstrun";
constexpr std::string_view kPicturesVariable = "KEELHAVEN_SCRIPT_PICTURES";
constexpr std::string_view kTitle = "Keelhaven";
constexpr std::uint32_t kSecondMouseStyleBit = 0x800;
// Ceiling for both scroll speeds given as options: a 9 is lowered to 6, a 4 stays 4.
constexpr std::uint8_t kMaxScrollSpeed = 6;

void print_line(std::FILE* to, std::string_view line) {
    // The precision limits the print to the view's length, because a string_view need not end in a
    // zero byte.
    std::fprintf(to, "%.*s\n", static_cast<int>(line.size()), line.data());
}

FolderOptions folder_options(const cli::Args& args) {
    return {args.data_dir, args.save_dir, args.settings, args.install};
}

// The scripted run's folder change and the rest of its scene start.
std::expected<script::SceneStart, error::Error> scripted_start(cli::Args& args,
                                                               const StartEnv& env) {
    std::vector<script::Scene> table = env.scenes();
    // The names are collected before the table is moved into find_scene, since the error text
    // lists them all. They are views into the table's scenes, so the moved vector must stay alive
    // until the message is built.
    std::vector<std::string_view> names;
    for (const script::Scene& s : table) names.push_back(s.name);
    auto scene = find_scene(std::move(table), *args.script);
    if (!scene) {
        return std::unexpected(error::Error(fmt::format("no scripted scene {}; the scenes are {}",
                                                        *args.script, fmt::join(names, ", "))));
    }
    const fs::path out = *args.script_out;
    auto options = script_folder_options(folder_options(args), out);
    if (!options) return std::unexpected(error::Error(options.error()));
    // The redirected folders go back into args because start passes the same args to find_folders
    // afterwards; that is how they reach the storage.
    args.save_dir = options->save_dir;
    args.settings = options->settings;
    args.no_mouse_lock = true;
    args.ui_scale = 1;
    const auto [every, set] = script_pictures(env.env);
    return script::SceneStart{std::move(*scene), out, every, set, !args.headless};
}

// The checks run in order of precedence: a given install folder or the "firstrun" scene rules the
// import screen out, even when reimport is set. Otherwise it is shown when the data folder holds
// no import or when reimport asks for it.
bool first_run(const cli::Args& args, const Folders& folders) {
    if (args.install) return false;
    if (args.script && *args.script == kFirstRunScene) return false;
    return !import::is_imported(folders.data) || args.reimport;
}

std::expected<std::vector<mods::Mod>, error::Error> load_one_mod(const fs::path& folder,
                                                                 const std::string& name) {
    // The single name is viewed as a span of one, so a mod that fails does so alone and with its
    // own message.
    auto loaded = mods::load_mods(folder, std::span(&name, 1));
    if (!loaded) return std::unexpected(error::Error(mods::message(loaded.error())));
    return std::move(*loaded);
}

// The settings' mods that load (the others skipped with a line), then the --mod ones.
std::expected<void, error::Error> apply_mods(storage::DiskStorage& storage, const Folders& folders,
                                             const settings::Settings& settings,
                                             const cli::Args& args) {
    // Loading one mod at a time only finds out which names work; those results are dropped. The
    // set in use comes from the joint load further down, which takes the names in this order:
    // settings first, then the command line.
    std::vector<std::string> names;
    for (const std::string& name : settings.mods) {
        if (auto one = load_one_mod(folders.mods, name); !one) {
            print_line(stderr,
                       fmt::format("settings: [mods] {}; skipped", one.error().full_text()));
            continue;
        }
        names.push_back(name);
    }
    for (const std::string& name : args.mods) {
        if (auto one = load_one_mod(folders.mods, name); !one) {
            // A mod named on the command line is required, so its failure ends start-up, with the
            // option added to the error as context.
            return std::unexpected(
                std::move(one.error()).context(error::context::mod_option(name)));
        }
        names.push_back(name);
    }
    auto set = mods::load_mods(folders.mods, names);
    if (!set) return std::unexpected(error::Error(mods::message(set.error())));
    storage.use_mods(folders.mods, std::make_shared<const mods::ModSet>(std::move(*set)));
    // The local set has been moved from, so the mods are read back from the storage.
    for (const mods::Mod& mod : storage.mod_set()->mods()) {
        print_line(stdout, "mod: " + mods::ModTag::from_mod(mod).fmt());
    }
    return {};
}

// Needs both args.host and args.map, which are dereferenced directly. The extras are layered:
// stored settings, then the command line's overrides, then inside lobby_extras the pairs the lobby
// names.
std::expected<net::LobbyStart, error::Error> hosted(const cli::Args& args, install::GameData& data,
                                                    std::shared_ptr<const storage::Storage> storage,
                                                    const std::string& name) {
    lobby::LobbySpec lobby = args.lobby.value_or(lobby::LobbySpec{});
    extras::ExtraValues values = load_settings(*storage).extras;
    extras::apply_overrides(values, args.extras);
    // The host's own settings stand for the extras the lobby does not name.
    lobby.rules = extras::world_extras(values);
    lobby.extras = lobby_extras(lobby, values);
    setup::GameSpec spec = args.setup ? *args.setup : setup::GameSpec::custom_default();
    // The time is read in a statement of its own because storage is moved in the call below, and
    // the order in which arguments are evaluated is not fixed.
    const std::uint64_t now = storage->now_unix();
    return hosted_game(true, *args.host, lobby, *args.map, spec, data, std::move(storage), name,
                       now);
}

// The first match wins, so a hosted game, which also has a map argument, is titled as a network
// game. The replay and network fields of the flow must be filled before this is called.
std::string window_title(const frontend::FlowState& flow, const cli::Args& args) {
    if (flow.replay) return fmt::format("{} \u2014 replay of {}", kTitle, flow.replay->map);
    if (flow.network) return fmt::format("{} \u2014 network game", kTitle);
    if (args.map) return fmt::format("{} \u2014 {}", kTitle, *args.map);
    return std::string(kTitle);
}

// The games the command line starts end the program when they cannot start.
std::vector<frontend::FlowStep> from_command_line(std::vector<frontend::FlowStep> steps) {
    for (frontend::FlowStep& step : steps)
        if (auto* game = std::get_if<frontend::step::Game>(&step)) game->from_command_line = true;
    return steps;
}

// The sources are tried by rank: replay, network game, scene, then the ordinary start. A run with
// both a replay and a scene therefore begins with the replay's game. Only the ordinary start can
// fail here, and it may also write to flow.
std::expected<std::vector<frontend::FlowStep>, error::Error> first_steps(
    const cli::Args& args, const settings::Settings& settings, frontend::FlowState& flow,
    install::GameData& data, const std::optional<script::SceneStart>& scene,
    const std::shared_ptr<const replay::Replay>& replay,
    const std::optional<net::LobbyStart>& net) {
    if (replay) return from_command_line({frontend::step::Game{replay->map, replay->spec}});
    if (net) {
        // The host plays the map it was given; a joiner the one the host named.
        const std::string map = args.host ? *args.map : net->setup.map_name;
        return from_command_line({frontend::step::Game{map, net->setup.rules}});
    }
    if (scene) return from_command_line(scene->scene.flow);
    auto steps = start_screen(args, settings, flow, data);
    if (!steps) return std::unexpected(error::Error(steps.error()));
    return std::move(*steps);
}

}  // namespace

// The table is taken by value so that the match can be moved out instead of copied. The comparison
// is case-sensitive, and an empty table gives nullopt.
std::optional<script::Scene> find_scene(std::vector<script::Scene> table, std::string_view name) {
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const script::Scene& s) { return s.name == name; });
    if (it == table.end()) return std::nullopt;
    return std::move(*it);
}

// The flag tells whether the variable exists, not whether its number is good: an absent one gives
// {0, false}, "abc" or a lone "+" gives {0, true}, and "+12" gives {12, true}.
std::pair<std::uint32_t, bool> script_pictures(const EnvLookup& env) {
    const auto text = env(kPicturesVariable);
    if (!text) return {0, false};
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return {0, true};
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return {0, true};
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot wrap. "4294967295" passes, while "4294967296" exceeds the limit
        // at its last digit and yields 0.
        if (value > UINT32_MAX) return {0, true};
    }
    return {static_cast<std::uint32_t>(value), true};
}

std::expected<install::GameData, error::Error> open_game_data(
    std::shared_ptr<const storage::Storage> storage,
    const std::optional<std::filesystem::path>& game_folder) {
    // The mod set is fetched first because storage is moved into the source on the next line.
    auto mods = storage->mod_set();
    auto data = install::GameData::open(std::make_unique<StorageSource>(std::move(storage)));
    if (!data) {
        install::InstallError e = std::move(data.error());
        // The source serves files by name alone, so the folder is put into the error here. Without
        // game_folder the error keeps the form it came in.
        if (game_folder && e.kind == install::InstallError::Kind::NoArchivesInFiles)
            e = install::InstallError::no_archives(*game_folder);
        if (game_folder && !e.archive.empty())
            e.archive = import::path_text(*game_folder / e.archive);
        return std::unexpected(error::Error(install::message(e)));
    }
    return std::move(*data).with_mods(std::move(mods));
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> lobby_extras(const lobby::LobbySpec& lobby,
                                                                extras::ExtraValues values) {
    for (const auto& [row, value] : lobby.extras) {
        // A row beyond the known values is ignored, which keeps the write in bounds. If a row is
        // named twice, the later pair wins.
        if (row < values.size()) values[row] = value;
    }
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs;
    // changed_values yields keys, while the announcement needs row numbers, so each key is looked
    // up again. The result is dereferenced at once, which relies on every such key having a row.
    for (const auto& [key, value] : extras::changed_values(extras::catalogue(), values))
        pairs.emplace_back(extras::find_row(key)->index, value);
    return pairs;
}

settings::Settings load_settings(const storage::Storage& storage) {
    // A failed read does not stop the caller: it is passed on as a FileError, and settings::read
    // still returns settings to use together with the lines to print.
    auto bytes = storage.read_settings();
    std::expected<std::string, settings::FileError> text =
        bytes ? std::expected<std::string, settings::FileError>(
                    std::string(bytes->begin(), bytes->end()))
              : std::unexpected(settings::FileError{"reading the settings", bytes.error()});
    settings::Loaded loaded = settings::read(text);
    for (const std::string& line : loaded.messages) print_line(stderr, line);
    return std::move(loaded.settings);
}

void apply_setting_options(settings::Settings& settings, const cli::Args& args) {
    if (args.mouse_scroll_speed)
        settings.mouse_scroll = std::min(*args.mouse_scroll_speed, kMaxScrollSpeed);
    if (args.key_scroll_speed)
        settings.key_scroll = std::min(*args.key_scroll_speed, kMaxScrollSpeed);
    // The option selects the second style by clearing the bit; the other bits keep their values.
    if (args.second_mouse_style) settings.bits &= ~kSecondMouseStyleBit;
}

std::expected<Launch, error::Error> start(cli::Args args, const StartEnv& env) {
    // 1. The scripted scene, looked up before anything on the disk changes.
    std::optional<script::SceneStart> scene;
    // This has to come before find_folders, because it rewrites the save folder and settings path
    // in args.
    if (args.script) scene = KH_TRY(scripted_start(args, env));

    // 2-3. The folders, the storage and the first-run decision.
    const Folders folders = find_folders(folder_options(args), *env.user);
    auto disk = std::make_shared<storage::DiskStorage>(folders);
    if (first_run(args, folders)) {
        // first_run is false for the "firstrun" scene, so a scene that gets here is a different
        // one and ends with the message instead of the import screen.
        if (scene) return std::unexpected(error::Error(std::string(kFirstRunMessage)));
        auto core = session_start(std::move(args), disk,
                                  std::make_shared<firstrun::DiskSourceScan>(folders.data),
                                  std::nullopt, std::nullopt);
        // args now belongs to the core, so the scale is read back from there.
        const auto ui_scale = core->args.ui_scale;
        return Launch{std::move(core), std::string(kTitle), ui_scale, false};
    }

    // 4-5. A scripted run's fixed clock; the mods of a run without a scene.
    std::optional<settings::Settings> stored;
    if (scene) {
        disk->fix_now(storage::kScriptedNow);
    } else {
        // stored is filled only when there is no scene; the later dereference of it depends on the
        // same condition.
        stored = load_settings(*disk);
        KH_TRY(apply_mods(*disk, folders, *stored, args));
    }
    // The clock and mods are settled by now, so the remaining steps share a const view of the
    // storage.
    std::shared_ptr<const storage::Storage> storage = disk;

    // 7. The scripted first run, with or without game files.
    if (scene && scene->scene.name == kFirstRunScene) {
        // Both values are copied out before args is moved into session_start.
        const bool headless = args.headless;
        const auto ui_scale = args.ui_scale;
        auto core =
            session_start(std::move(args), storage, std::make_shared<firstrun::SampleSourceScan>(),
                          firstrun::found_sources(game_folder_candidates()),
                          script::SceneRun::create(std::move(*scene)));
        return Launch{std::move(core), std::string(kTitle), ui_scale, headless};
    }

    // 8. The game data and what is loaded from it once.
    core::ResourceCache cache = KH_TRY(preload(KH_TRY(open_game_data(storage, folders.game))));

    // 9-12. The flow, a replay, a network game.
    frontend::FlowState flow;
    std::shared_ptr<const replay::Replay> replay;
    if (args.replay) {
        replay = KH_TRY(read_replay(*args.replay, cache.data, args.force_replay,
                                    [](std::string_view line) { print_line(stderr, line); }));
    }
    const std::string name = args.name.value_or("");
    std::optional<net::LobbyStart> net;
    if (args.host) {
        net = KH_TRY(hosted(args, cache.data, storage, name));
    } else if (args.join) {
        net = KH_TRY(joined_game(*args.join, cache.data, storage, name, args.observe));
    }

    // 13-15. The settings, the first flow steps, the settings' options.
    settings::Settings settings = scene ? settings::Settings::defaults() : std::move(*stored);
    // A scene's game is not paused by the touch help no step of it asked for.
    if (scene) settings.touch_help_seen = true;
    // The steps are chosen while replay and net still hold their values; the next lines move both
    // into flow.
    flow.queue.steps = KH_TRY(first_steps(args, settings, flow, cache.data, scene, replay, net));
    flow.replay = std::move(replay);
    if (net) flow.network = std::make_shared<net::LobbyStart>(std::move(*net));
    apply_setting_options(settings, args);

    // 16-19. The title, the scene run and the core.
    std::string title = window_title(flow, args);
    std::optional<script::SceneRun> run;
    if (scene) run = script::SceneRun::create(std::move(*scene));
    // Only a scene can run headless; without one the argument has no effect on the launch.
    const bool headless = run && args.headless;
    const auto ui_scale = args.ui_scale;
    auto core = core::Core::create(std::move(args), std::move(storage), std::move(cache),
                                   std::move(flow), std::move(settings), std::move(run));
    return Launch{std::move(core), std::move(title), ui_scale, headless};
}

}  // namespace kh::host
