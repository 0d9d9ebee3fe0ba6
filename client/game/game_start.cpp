#include "client/game/game_start.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/result.h"
#include "base/utf8.h"
#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/flow.h"          // upward: the flow state the core holds
#include "client/frontend/lobby_extras.h"  // upward: the lobby's extras
#include "client/game/fog.h"
#include "client/game/game_load.h"
#include "client/game/messages.h"
#include "client/game/view.h"
#include "client/host/net_start.h"
#include "client/host/replay_storage.h"
#include "client/host/start.h"
#include "client/jukebox/jukebox.h"
#include "client/net/lockstep.h"  // upward: a network game's session
#include "formats/identity.h"
#include "sim/save/snapshot.h"
#include "sim/select.h"
#include "sim/start.h"
#include "sim/world/queries.h"

namespace kh::game {

// core.h spells the seat bytes' type out so as not to include this module's header.
static_assert(std::is_same_v<decltype(core::Core::player_bytes), std::optional<SeatBytes>>);

namespace {

using Error = error::Error;

// The catalogue row the start reads.
constexpr std::uint8_t kAutoReplay = 15;  // 0 off, 1 menu, 2 always

constexpr std::uint32_t kStartCheatMask = 0xc0001;
constexpr std::uint8_t kDefaultSeatByte = 3;
constexpr double kStepsPerSecond = 25.0;
constexpr std::int32_t kFightRange = 16;  // tiles

constexpr std::string_view kEraNames[] = {"Forest", "Winter", "Wasteland", "Swamp"};
constexpr std::string_view kNotRecording =
    "not recording a replay: a loaded game or a run with --demo-move, --demo-fight or "
    "--demo-outcome can't be replayed from its start";

void print_line(std::FILE* to, std::string_view line) {
    std::fprintf(to, "%.*s\n", static_cast<int>(line.size()), line.data());
}

std::string era_name(std::uint8_t era) {
    return era < std::size(kEraNames) ? std::string(kEraNames[era]) : fmt::format("era {}", era);
}

double total_ms(const clock::Duration& d) {
    return static_cast<double>(d.seconds) * 1000.0 + static_cast<double>(d.nanos) / 1e6;
}

// The player's rule extras as the world takes them.
world::Rules recorded_rules(const replay::Replay& r) {
    return {r.extras, r.enhanced, r.multiplayer, r.cheats_disabled};
}

// What the start takes out of the core.
struct StartInputs {
    std::optional<savefile::Loaded> saved;
    std::shared_ptr<const replay::Replay> replay;
    std::shared_ptr<net::LobbyStart> network;
};

// The map of the maps folder or of the mods whose file name is `name` (letters compared
// without case): the recorded map where one of them is it, else the first that reads.
std::optional<MapFile> listed_map_named(const storage::Storage& storage, install::GameData& data,
                                        std::string_view name, std::uint64_t recorded_hash) {
    std::optional<MapFile> first;
    for (const std::string& listed : storage.list_maps()) {
        const std::size_t slash = listed.find_last_of("\\/");
        const std::string_view file = std::string_view(listed).substr(slash + 1);
        if (!ascii::equal_ignoring_case(file, name)) continue;
        auto bytes = data.read(listed);
        if (!bytes) continue;
        MapFile map{{bytes->begin(), bytes->end()}, false};
        if (map_hash(map.bytes) == recorded_hash) return map;
        if (!first) first = std::move(map);
    }
    return first;
}

// The map file: a file through the storage ("reading {map}"), else the game data's copy with
// its own error. A replay's map name is a file only when it is one plain file name, and such
// a name, which a game started from a map file records, is also looked for in the maps
// folder and the mods' maps, so that the replay plays from any working folder.
std::expected<MapFile, Error> read_start_map(const storage::Storage& storage,
                                             install::GameData& data, std::string_view map,
                                             const replay::Replay* replay) {
    const bool single = storage::is_single_name(map);
    if (!replay || single) {
        auto file = storage.read_if_exists(std::filesystem::path(map));
        if (!file)
            return std::unexpected(Error(file.error()).context(error::context::reading(map)));
        if (*file) return MapFile{std::move(**file), true};
    }
    auto archived = data.read(map);
    if (archived) return MapFile{{archived->begin(), archived->end()}, false};
    if (replay && single) {
        if (auto listed = listed_map_named(storage, data, map, replay->map_hash))
            return std::move(*listed);
    }
    return std::unexpected(Error(install::message(archived.error())));
}

// A joiner plays the map its host named, which is looked up only where a host may point.
bool host_named_map(const net::LobbyStart& start) {
    const auto& people = start.setup.seats.people;
    return people.empty() || start.seat != people.front().slot;
}

std::expected<MapFile, Error> host_map(const storage::Storage& storage, install::GameData& data,
                                       std::string_view map, std::uint64_t map_id) {
    return MapFile{KH_TRY(room::read_host_map(storage, data, map, map_id)), false};
}

// The options of the development runs that change the world before play.
bool demo_changes_world(const cli::Args& args) {
    return args.demo_move || args.demo_fight || args.demo_outcome;
}

// What the session is made from besides the start inputs and the world.
struct SessionInputs {
    std::string_view map;
    bool from_file = false;
    std::uint64_t hash = 0;
    std::uint32_t seed = 0;
    const setup::GameSpec& spec;
    std::optional<SeatLayout> seats;
    std::optional<identity::DataIdentity> data_identity;
    std::uint64_t now = 0;
    bool record = false;
    bool writing = false;
    std::uint8_t local_seat = 0;
};

std::unique_ptr<replay::ReplayRecorder> recorder_for(core::Core& core, const world::World& world,
                                                     SessionInputs& s) {
    const std::uint32_t cheats =
        world.rules.multiplayer ? 0 : core.flow.cheat_flags & kStartCheatMask;
    RecordingStart start{map_name(s.map, s.from_file), s.hash,      s.seed, s.spec,      s.seats,
                         std::move(s.data_identity),   world.rules, cheats, s.local_seat};
    return start_recording(std::move(start), std::make_shared<storage::ReplayWrites>(core.storage),
                           s.now, s.writing);
}

std::expected<std::unique_ptr<Session>, Error> replay_session(const replay::Replay& replay,
                                                              const world::World& world) {
    const world::Rules recorded = recorded_rules(replay);
    if (!(recorded == world.rules)) {
        return std::unexpected(
            Error(fmt::format("the recording's rules ({}) don't match the game it starts ({})",
                              rules_summary(recorded), rules_summary(world.rules))));
    }
    print_line(stdout, fmt::format("replaying {} ({} cycles) as player {}",
                                   console_text(replay.map), replay.cycles, replay.local_player));
    return std::make_unique<ReplaySession>(replay);
}

std::expected<std::unique_ptr<Session>, Error> network_session(core::Core& core,
                                                               net::LobbyStart& net,
                                                               const world::World& world,
                                                               SessionInputs& s) {
    if (!net.link) return std::unexpected(Error(std::string("the network game has no connection")));
    std::unique_ptr<replay::ReplayRecorder> recorder;
    if (s.record) recorder = recorder_for(core, world, s);
    for (std::size_t i = 0; i < core.flow.player_names.size(); ++i)
        core.flow.player_names[i] = i < net.names.size() ? net.names[i] : std::string();
    lockstep::NetSessionSetup setup;
    setup.players = net::player_seats(net.setup);
    setup.names = net.names;
    setup.extra_values = lobby::extras_from_pairs(net.setup.named_extras);
    setup.enhanced = world.rules.enhanced ? 1 : 0;
    setup.local = net.seat;
    setup.host = setup.players.empty() ? 0 : setup.players.front();
    setup.turn_row = net.setup.turn_row;
    setup.start_speed = net.setup.speed;
    return lockstep::NetSession::create(std::move(setup), std::move(net.link), std::move(recorder));
}

std::expected<std::unique_ptr<Session>, Error> make_session(core::Core& core, const StartInputs& in,
                                                            const world::World& world,
                                                            SessionInputs s) {
    if (in.replay) return replay_session(*in.replay, world);
    if (in.network) return network_session(core, *in.network, world, s);
    core.flow.player_names = {};
    if (!s.record) return std::make_unique<LocalSession>();
    if (in.saved || demo_changes_world(core.args)) {
        print_line(stderr, kNotRecording);
        return std::make_unique<LocalSession>();
    }
    return std::make_unique<LocalSession>(recorder_for(core, world, s));
}

// The nearest unit within 16 tiles that the unit may attack (another owner's, neither
// allied nor neutral, standing), ties to the lower id; none for a unit that cannot attack.
std::optional<std::uint32_t> nearest_foe(const world::World& world, const world::Unit& unit) {
    if ((world.unit_type(unit.unit_type).flags & udta::kFlagCanAttack) == 0 ||
        !world::is_standing(unit))
        return std::nullopt;
    std::optional<std::uint32_t> best;
    std::int32_t best_distance = kFightRange + 1;
    for (const world::Unit& other : world.units) {
        if (other.owner == unit.owner || other.owner == world::kNeutralSlot ||
            world::allied(world, unit.owner, other.owner) || !world::is_standing(other))
            continue;
        const std::int32_t d = world::chebyshev(unit.tile, other.tile);
        if (d < best_distance || (d == best_distance && best && other.id < *best)) {
            best = other.id;
            best_distance = d;
        }
    }
    return best;
}

// The development options applied to the world before play.
void apply_demo_options(const cli::Args& args, world::World& world, std::uint8_t seat) {
    if (args.demo_move) {
        world::Command::Move move{seat, {}, {args.demo_move->x, args.demo_move->y}};
        for (const world::Unit& u : world.units)
            if (u.owner == seat && !u.is_building) move.units.push_back(u.id);
        world.step(std::vector<world::Command>{world::Command{std::move(move)}});
    }
    if (args.demo_outcome && seat < world.players.size())
        world.players[seat].outcome = *args.demo_outcome == "victory" ? world::kWon : world::kLost;
    if (args.demo_fight) {
        std::vector<world::Command> attacks;
        for (const world::Unit& u : world.units) {
            if (auto target = nearest_foe(world, u))
                attacks.push_back(world::Command{world::Command::Follow{u.owner, {u.id}, *target}});
        }
        world.step(attacks);
    }
}

}  // namespace

float requested_zoom(float zoom) {
    const float z = std::isnan(zoom) ? 1.0f : std::max(zoom, std::numeric_limits<float>::min());
    const double exponent = std::round(std::log2(static_cast<double>(z)));
    return static_cast<float>(std::exp2(std::clamp(exponent, -2.0, 3.0)));
}

namespace {

// A new game's first track: by the campaign entry, else drawn from the seed (a copy: the
// world's generator is never drawn from).
std::uint8_t first_track(const PreparedGame& game, const setup::GameSpec& spec) {
    const std::uint8_t seat = game.local_seat;
    const std::uint8_t race = seat < game.world.players.size() ? game.world.players[seat].race : 0;
    std::uint32_t draw = game.seed;
    return jukebox::game_track(false, race, spec.campaign_entry(), draw);
}

// The front end's record of the game: its kind, the campaign's counters and the seats'
// owners at the start; a saved game's own values win.
void set_flow_record(frontend::FlowState& flow, const world::World& world,
                     const setup::GameSpec& spec, const StartInputs& in) {
    const std::optional<std::uint8_t> entry = spec.campaign_entry();
    if (entry) {
        flow.game_kind = savefile::kinds::Campaign{*entry};
    } else if (in.network) {
        flow.game_kind = savefile::kinds::Network{};
    } else {
        flow.game_kind = savefile::kinds::Custom{};
    }
    for (std::size_t i = 0; i < flow.start_owners.size(); ++i)
        flow.start_owners[i] = world.players[i].owner_code;
    // A campaign's first mission of each race and part starts the count afresh.
    const bool first_mission = entry && (*entry <= 1 || *entry == 28 || *entry == 29);
    if (entry && !first_mission) {
        flow.mission_start_total = flow.campaign_total;
    } else {
        flow.campaign_total = 0;
        flow.mission_start_total = 0;
    }
    if (!in.saved) return;
    const savefile::SaveSession& saved = in.saved->session;
    flow.game_kind = saved.game_kind;
    flow.campaign_total = saved.campaign_total;
    flow.mission_start_total = saved.mission_start_total;
    flow.act_shown = saved.act_shown;
    flow.video_shown = saved.video_shown;
    flow.start_owners = saved.start_owners;
}

// Step 19: the game screen's records, after the last step that can fail.
void prepare_screen(core::Core& core, const PreparedGame& game, const StartInputs& in,
                    const setup::GameSpec& spec, std::uint8_t era, hud::HudArt art) {
    const cli::Args& args = core.args;
    core.fog_pieces = fog::pieces_of(game.tileset);

    core.display.emplace();
    core.display->palette = game.palette;
    const std::uint8_t ranges = static_cast<std::uint8_t>(palette::cycle_ranges(era).size());
    const std::uint8_t switches = in.saved
                                      ? in.saved->session.colour_cycles
                                      : static_cast<std::uint8_t>(((1u << ranges) - 2u) & 0xffu);
    core.display->cycle.emplace(era, game.palette, switches);
    core.display->last_cycle_ms = total_ms(core.clock.total);

    core.game_screen.emplace();
    std::vector<std::uint32_t>& selection = core.game_screen->selection;
    if (args.demo_select) {
        for (const world::Unit& u : game.world.units) {
            if (selection.size() >= *args.demo_select) break;
            const bool wanted = args.demo_type ? std::uint8_t(u.unit_type) == *args.demo_type
                                               : u.owner == game.local_seat;
            if (wanted) selection.push_back(u.id);
        }
    }
    core.panel.emplace();
    core.scroll.emplace();  // with empty clocks
    core.scroll->mouse_scroll = core.settings.mouse_scroll;
    core.scroll->key_scroll = core.settings.key_scroll;
    if (args.demo_place) core.panel->mode = {panel::kPlacementMode, *args.demo_place};
    if (args.demo_place && args.demo_site)
        core.panel->start_placement = {true, args.demo_site->x, args.demo_site->y, true};

    core.view_start.emplace();
    if (in.saved) {
        const Point v = in.saved->session.view;
        core.view_start->stored =
            std::array<float, 2>{static_cast<float>(v.x), static_cast<float>(v.y)};
    }
    core.view_start->zoom = args.zoom ? requested_zoom(*args.zoom) : 1.0f;
    core.view_start->zoom_mode = args.free_zoom || args.zoom ? 1 : 0;

    core.messages.emplace();
    core.alerts.emplace();
    core.hud.emplace();
    core.hud->art = std::move(art);

    set_flow_record(core.flow, game.world, spec, in);

    if (in.saved) {
        if (in.saved->session.music_track)
            core.jukebox.play_if_silent(*in.saved->session.music_track);
    } else {
        core.jukebox.play_if_silent(first_track(game, spec));
    }
    core.clock.create(kStepsPerSecond);
}

}  // namespace

std::optional<error::Error> session_start(core::Core& core, std::string_view map,
                                          std::optional<setup::GameSpec> spec) {
    // 1-2. Whether the game is recorded, and whether the recording is written as it goes.
    const std::uint8_t auto_replay = core.extras[kAutoReplay];
    const bool record = core.args.record_replay || auto_replay == 1 || auto_replay == 2;
    const bool writing = !(auto_replay == 1 && !core.args.record_replay);

    // 3-5. The game data, the specification and the start inputs.
    auto opened = host::open_game_data(core.storage);
    if (!opened) return std::move(opened.error());
    install::GameData& data = *opened;
    setup::GameSpec game_spec = spec ? *spec : setup::set_game_spec_default(map);
    StartInputs in{std::exchange(core.flow.saved_game, std::nullopt),
                   std::exchange(core.flow.replay, nullptr),
                   std::exchange(core.flow.network, nullptr)};
    const std::uint64_t now = core.storage->now_unix();

    // 6. The seed, and what a replay fixes.
    std::uint32_t seed = static_cast<std::uint32_t>(now);
    std::optional<SeatLayout> seats;
    if (in.network) {
        seed = in.network->setup.seed;
        game_spec = in.network->setup.rules;
        seats = in.network->setup.seats;
    } else if (in.replay) {
        seed = in.replay->seed;
        game_spec = in.replay->spec;
        seats = in.replay->setup;
    } else if (in.saved) {
        seed = in.saved->header.seed;
    }

    // 7-9. The map, checked against the replay, parsed, set up and loaded.
    auto file = in.network && host_named_map(*in.network)
                    ? host_map(*core.storage, data, map, in.network->setup.map_id)
                    : read_start_map(*core.storage, data, map, in.replay.get());
    if (!file) return std::move(file.error());
    if (in.replay) {
        auto fits = in.replay->check_map(file->bytes);
        if (!fits) return Error(replay::message(fits.error()));
    }
    auto parsed = pud::Pud::parse(file->bytes);
    if (!parsed) return Error(pud::message(parsed.error()));
    auto world_setup = setup_for_map(*parsed, game_spec, seed, seats);
    if (!world_setup) return Error(setup::message(world_setup.error()));
    auto loaded = load_for_map(data, *parsed, *world_setup);
    if (!loaded) return std::move(loaded.error());

    // 10. The terrain picture, the sprites, the description and the hash.
    const std::uint8_t era = world_setup->terrain;
    PreparedGame game;
    game.terrain = terrain_picture(loaded->tileset, *parsed);
    game.tileset = std::move(loaded->tileset);
    game.world = std::move(loaded->world);
    game.sprites =
        view::load_sprite_sets(data, view::load_unit_sprites(0, view::kUnitTypes, era, data));
    game.palette = game.tileset.palette;
    game.description = parsed->description();
    game.map_hash = map_hash(file->bytes);
    game.seed = seed;
    game.from_file = file->from_file;
    game.local_seat = in.network ? in.network->seat : game.world.viewer();
    if (game.local_seat >= setup::kPlayable) game.world.vision.viewer = game.local_seat;
    world::World& world = game.world;

    // 11-12. A saved game's world, which goes on from its saved tick; or the rule extras and
    // the warm-up of a new world.
    if (in.saved) {
        auto restored = save::restore_world(world, in.saved->session.world, seed);
        if (!restored) {
            return Error(save::message(restored.error()))
                .context("the saved game doesn't fit its map");
        }
    } else {
        world.rules.extras = in.replay    ? in.replay->extras
                             : in.network ? in.network->setup.extras
                                          : extras::world_extras(core.extras);
        start::warm_up(world);
    }

    // 13-14. The data identity of a recording, and the session.
    std::optional<identity::DataIdentity> data_identity;
    if (record && !in.replay) {
        auto computed = identity::DataIdentity::compute(data);
        if (!computed) return Error(install::message(computed.error()));
        data_identity = std::move(*computed);
    }
    auto session = make_session(core, in, world,
                                {map, file->from_file, game.map_hash, seed, game_spec, seats,
                                 std::move(data_identity), now, record, writing, game.local_seat});
    if (!session) return std::move(session.error());

    // 15-16. The start remembered for saving, and the map line.
    core.remembered_start = RememberedStart{std::string(map), seed, game_spec};
    print_line(stdout,
               fmt::format("{} map, {} units, you are player {}: {}", era_name(era),
                           world.units.size(), game.local_seat, console_text(game.description)));

    // 17. The HUD art; a failure drops the session at once.
    const std::uint8_t seat = game.local_seat;
    const std::uint8_t race = seat < world.players.size() ? world.players[seat].race : 0;
    auto art = hud::load_art(data, era, race, game.palette);
    if (!art) return Error(art.error().text());

    // 18-19. The development options, then the game screen's records.
    apply_demo_options(core.args, world, seat);
    if (seat < world.players.size()) {
        const world::Player& p = world.players[seat];
        game.stock = {std::int64_t{p.gold}, std::int64_t{p.lumber}, std::int64_t{p.oil}};
    }
    const Point start_view = world.view.start_views[0];
    game.view_tile = start_view;
    prepare_screen(core, game, in, game_spec, era, std::move(*art));
    core.window_title = fmt::format("Keelhaven \u2014 {}", map);
    core.playing_time = PlayingTime{
        core.clock.total, in.saved ? in.saved->session.clock_ms.value_or(0) : 0, std::nullopt};
    SeatBytes seat_bytes;
    seat_bytes.fill(kDefaultSeatByte);
    if (in.saved && in.saved->session.pauses_left) seat_bytes = *in.saved->session.pauses_left;
    core.player_bytes = seat_bytes;
    core.game_sounds.emplace(std::move(data));
    core.game_sounds->state.terrain = era;
    core.game_sounds->state.race = race != 0 ? 1 : 0;

    // 20. The session and the prepared game wait for the last enter handler.
    core.prepared_session = std::move(*session);
    core.map_pixels = std::array<float, 2>{static_cast<float>(game.terrain.width),
                                           static_cast<float>(game.terrain.height)};
    core.prepared = PreparedSlot{PreparedSlot::State::Present, std::move(game)};
    return std::nullopt;
}

void enter_start(core::Core& core) {
    std::optional<frontend::StartRequest> request =
        std::exchange(core.flow.pending_game, std::nullopt);
    if (!request) return;
    std::optional<Error> failed = session_start(core, request->map, std::move(request->spec));
    if (!failed) return;
    std::string line = fmt::format("can't start {}: {}", request->map, failed->full_text());
    print_line(stderr, line);
    core.prepared = PreparedSlot{PreparedSlot::State::Taken, std::nullopt};
    if (request->from_command_line) {
        core.quit_requested = true;
        core.exit_status = 1;
        return;
    }
    frontend::back_after_failed_start(core, std::move(line));
}

namespace {

// The view's first centre: the start tile's, the first selected unit's, or the stored one.
std::array<float, 2> first_centre(const core::Core& core, const PreparedGame& game) {
    std::array<float, 2> centre{static_cast<float>((game.view_tile.x + 7) * 32),
                                static_cast<float>((game.view_tile.y + 7) * 32)};
    if (core.game_screen && !core.game_screen->selection.empty()) {
        if (auto i = game.world.unit_index(core.game_screen->selection.front())) {
            const world::Unit& u = game.world.units[*i];
            const Point p = u.pixel;
            centre = {static_cast<float>(p.x + 16 * u.width),
                      static_cast<float>(p.y + 16 * u.height)};
        }
    }
    if (core.view_start && core.view_start->stored) centre = *core.view_start->stored;
    return centre;
}

core::PlacedPicture game_layer(std::uint64_t picture, std::uint8_t kind, float x, float y,
                               std::uint8_t anchor) {
    core::PlacedPicture placed;
    placed.picture = picture;
    placed.kind = kind;
    placed.x = x;
    placed.y = y;
    placed.anchor = anchor;
    placed.owner = core::Screen::Game;
    return placed;
}

RgbaPicture placeholder() { return RgbaPicture{{0, 0, 0, 0}, 1, 1}; }

}  // namespace

void enter_install(core::Core& core) {
    if (core.prepared.state == PreparedSlot::State::Empty || !core.map_pixels || !core.hud) return;
    std::optional<PreparedGame> taken = std::exchange(core.prepared.game, std::nullopt);
    core.prepared.state = PreparedSlot::State::Taken;
    if (!taken) return;
    PreparedGame& game = *taken;

    // 2-3. The view's centre; the stored view request is cleared first.
    const std::array<float, 2> centre = first_centre(core, game);
    core.deferred.push_back([](core::Core& c) {
        if (c.view_start) c.view_start->stored.reset();
    });

    // 4. The HUD's minimap and map size, the four pictures and their layers. The terrain
    // picture goes into the table itself, moved: it is the map's whole picture.
    core.minimap.emplace();
    core.minimap->countdown = 1;  // the first game step builds it
    core.minimap->map_size = game.terrain.width / 32;
    core.hud->map_tiles = {game.terrain.width / 32, game.terrain.height / 32};
    const float half_w = static_cast<float>(game.terrain.width) / 2;
    const float half_h = static_cast<float>(game.terrain.height) / 2;
    const std::uint64_t hud_picture = core.pictures.add(placeholder());
    const std::uint64_t terrain_picture = core.pictures.add(std::move(game.terrain));
    const std::uint64_t unit_layer = core.pictures.add(placeholder());
    const std::uint64_t fourth = core.pictures.add(placeholder());
    core.hud->picture = hud_picture;

    // 6-8. The terrain record, the session and the running game.
    TerrainState terrain{std::move(game.tileset),
                         std::vector<std::uint8_t>(
                             std::size_t{game.world.terrain.width} * game.world.terrain.height, 0),
                         0, terrain_picture, std::nullopt};
    std::unique_ptr<Session> session = std::move(core.prepared_session);
    if (!session) session = std::make_unique<LocalSession>();
    GameState state;
    state.world = std::move(game.world);
    state.session = std::move(session);
    if (core.game_screen && !core.game_screen->selection.empty()) {
        state.commands.push_back(world::Command::Select{
            game.local_seat, select::recall_keys(state.world, core.game_screen->selection)});
    }
    state.shown_gold = game.stock[0] - 1;
    state.shown_lumber = game.stock[1] - 1;
    state.shown_oil = game.stock[2] - 1;
    state.local_seat = game.local_seat;
    core.sprites = std::move(game.sprites);

    // The deferred tasks, in their order.
    const MapView map_view{centre[0], centre[1], 1, 0, 0, 1, false};
    core.deferred.push_back(core::action::place_picture(game_layer(hud_picture, 2, 0, 0, 1)));
    core.deferred.push_back([map_view](core::Core& c) { c.view = map_view; });
    core.deferred.push_back(
        core::action::place_picture(game_layer(terrain_picture, 3, half_w, half_h, 0)));
    core.deferred.push_back(
        [t = std::move(terrain)](core::Core& c) mutable { c.terrain = std::move(t); });
    core.deferred.push_back(
        core::action::place_picture(game_layer(unit_layer, 4, half_w, half_h, 0)));
    core.deferred.push_back(
        [s = std::move(state)](core::Core& c) mutable { install_game(c, std::move(s)); });
    core.deferred.push_back(core::action::place_picture(game_layer(fourth, 5, half_w, half_h, 0)));
}

void install_game(core::Core& core, GameState state) {
    core.game = std::move(state);
    core.game_installed = true;
}

void leave_game(core::Core& core) {
    core.deferred.push_back(core::action::remove_game_layers());
    core.audio.stop_kind(audio::kGameKind);
    core.deferred.push_back(remove_game);
}

void remove_game(core::Core& core) {
    core.game.reset();
    core.view.reset();  // no view
    core.view_frames = {};
    core.prepared = {};
    core.playing_time.reset();
    core.player_bytes.reset();
    core.game_sounds.reset();
    core.messages.reset();
    core.alerts.reset();
}

}  // namespace kh::game
