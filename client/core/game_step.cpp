#include "client/core/game_step.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <ranges>
#include <span>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/result.h"
#include "client/core/core.h"
#include "client/core/speed.h"
#include "client/game/game_upkeep.h"  // upward: the game step runs the game screen's parts
#include "client/game/messages.h"     // upward: the game step runs the game screen's parts
#include "client/game/minimap.h"      // upward: the game step runs the game screen's parts
#include "client/game/view.h"         // upward: the game step runs the game screen's parts
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "client/script/steps.h"      // upward: a scene's steps are run in the game step
#include "client/shell/window.h"
#include "sim/save/state_hash.h"
#include "sim/select.h"

namespace kh::game {

namespace {

using world::GameEvent;
using world::World;

constexpr std::uint64_t kPassengerSlots = 256;
constexpr std::size_t kMostPings = 8;
constexpr std::uint32_t kPingLife = 125;   // cycles
constexpr std::uint32_t kMarkerLife = 15;  // steps
constexpr std::uint8_t kNobody = 255;      // the viewer of an onlooker

// Entries of the network text table, and the notice code of one of them.
constexpr std::size_t kLeftWithoutUnits = 62;
constexpr std::size_t kLeftWithUnits = 63;  // + the departure's kind
constexpr std::size_t kPausedEntry = 85;
constexpr std::size_t kResumedEntry = 86;
constexpr std::uint16_t kOwnChatCode = 66;

bool is_slot(std::uint8_t slot) { return slot < world::kPlayerSlots; }

// A player's line or ping reaches the local player from the local player itself or from a
// player whose alliance mask counts the local player in. Slots past the table count as
// nobody's, so a session's bad slot is never looked up.
bool reaches(const World& world, std::uint8_t from, std::uint8_t local) {
    if (!is_slot(from)) return false;
    return from == local || ((world.players[from].allies >> local) & 1) != 0;
}

bool is_build(const Command& command) {
    if (std::holds_alternative<Command::Build>(command.v)) return true;
    const auto* queued = std::get_if<Command::Queued>(&command.v);
    return queued && std::holds_alternative<Command::Build>(queued->inner->v);
}

std::string network_text(const Hud& hud, std::size_t entry) {
    return hud.network_texts().get(entry).value_or(std::string());
}

Notice text_notice(std::string text) { return Notice{Notice::Text{std::move(text)}}; }

void append_texts(GameState& game, std::vector<std::string> texts) {
    for (std::string& text : texts) game.messages.push_back(text_notice(std::move(text)));
}

// The selection is flagged once while the panel chooses a building site, and unflagged
// when it stops, unless the build it chose waits among the pending commands: the world
// unflags the builders itself when it takes the build.
void placement_flag(const PanelState& panel, GameScreenState& screen, const GameState& game,
                    std::vector<Command>& out) {
    const bool choosing = panel.mode.kind == panel::kPlacementMode;
    if (choosing && !screen.placement_flag) {
        screen.placement_flag = true;
        out.push_back(Command::FlagSelection{game.local_seat});
    } else if (!choosing && screen.placement_flag) {
        screen.placement_flag = false;
        if (std::ranges::none_of(game.commands, is_build))
            out.push_back(Command::UnflagSelection{game.local_seat});
    }
}

std::vector<Command> local_commands(core::Core& core, GameState& game) {
    std::vector<Command> out;
    for (const UnloadRequest& r : std::exchange(game.unload_requests, {})) {
        if (r.slot >= kPassengerSlots) continue;
        out.push_back(Command::UnloadPassenger{game.local_seat, r.transport,
                                               static_cast<std::uint8_t>(r.slot)});
    }
    if (core.panel) placement_flag(*core.panel, *core.game_screen, game, out);
    std::ranges::move(game.commands, std::back_inserter(out));
    game.commands.clear();
    const std::uint64_t issued = std::uint64_t{game.commands_issued} + out.size();
    game.commands_issued = static_cast<std::uint32_t>(std::min<std::uint64_t>(issued, UINT32_MAX));
    return out;
}

void take_chat(GameState& game) {
    const World& world = game.world;
    for (ChatRecord& chat : game.session->take_chat()) {
        if (!is_slot(chat.sender)) continue;
        if (chat.own_line && !world.rules.enhanced) {
            game.messages.push_back(Notice{Notice::Net{kOwnChatCode}});
            continue;
        }
        if (!chat.own_line && chat.to_allies && !reaches(world, chat.sender, game.local_seat))
            continue;
        game.chat_lines.push_back(fmt::format("{}: {}", chat.name, chat.line));
    }
}

void take_pings(GameState& game) {
    const std::uint32_t now = game.world.tick;
    std::vector<MapPing>& pings = game.pings;
    for (const PingRecord& ping : game.session->take_pings()) {
        if (!reaches(game.world, ping.player, game.local_seat)) continue;
        std::erase_if(pings, [&](const MapPing& p) { return p.player == ping.player; });
        pings.push_back({static_cast<std::int32_t>(ping.x), static_cast<std::int32_t>(ping.y), now,
                         ping.player});
        if (pings.size() > kMostPings) pings.erase(pings.begin());
    }
    std::erase_if(
        pings, [&](const MapPing& p) { return (now >= p.cycle ? now - p.cycle : 0) >= kPingLife; });
}

bool owns_living_unit(const World& world, std::uint8_t player) {
    return std::ranges::any_of(
        world.units, [&](const world::Unit& unit) { return unit.owner == player && !unit.dying; });
}

void take_departures(GameState& game, const Hud& hud) {
    for (const Departure& d : game.session->take_notices()) {
        const std::size_t entry =
            owns_living_unit(game.world, d.player) ? kLeftWithUnits + d.reason : kLeftWithoutUnits;
        game.messages.push_back(
            text_notice(messages::format_text(network_text(hud, entry), d.name, std::nullopt)));
    }
}

void take_leave(GameState& game) {
    std::optional<Command> leave = game.session->take_leave();
    if (!leave) return;
    game.messages.push_back(text_notice("You have left the network game."));
    game.world.apply_commands(std::span(&*leave, 1));
}

// The hash when the game is decided or the session asks; a desync is told on standard error.
void report_hash(GameState& game) {
    const std::uint32_t cycle = game.world.tick;
    if (!game.world.game_over && !game.session->hash_due(cycle)) return;
    if (!game.session->keeps_hashes()) return;
    std::optional<OutOfSync> out = game.session->report_hash(cycle, save::state_hash(game.world));
    if (out) fmt::print(stderr, "{}\n", message(*out));
}

// A scripted run notes the world's state hash every tenth cycle in its scene log, so that
// the runs of a network match can be compared cycle by cycle: their frames follow the
// network's timing, their worlds must not.
constexpr std::uint32_t kNotedCycles = 10;

void note_cycle(core::Core& core) {
    const World& world = core.game->world;
    if (!core.scene || world.tick % kNotedCycles != 0) return;
    script::log_line(*core.scene,
                     fmt::format("cycle {} {:016x}", world.tick, save::state_hash(world)));
}

void tick_minimap(core::Core& core) {
    if (!core.minimap || !core.view) return;
    const view::TileBounds b = view::visible_tiles(*core.view);
    const std::int32_t x = std::max(0, sdl::saturate_i32(std::floor(b.left)));
    const std::int32_t y = std::max(0, sdl::saturate_i32(std::floor(b.top)));
    const std::int32_t w = std::max(1, sdl::saturate_i32(std::round(b.right - b.left)));
    const std::int32_t h = std::max(1, sdl::saturate_i32(std::round(b.bottom - b.top)));
    static const tileset::Tileset kNoTileset;
    const tileset::Tileset& tiles = core.terrain ? core.terrain->tileset : kNoTileset;
    minimap::tick(*core.minimap, core.game->world, tiles, {x, y, w, h},
                  core.game_screen->terrain_shown);
}

// Whether a unit leaves the screen's lists this step: it died, went inside or is entering a
// building. Each id is looked up once: the selection and the groups often name the same
// units.
class Leaving {
  public:
    explicit Leaving(const World& world) : world_(world) {}

    bool operator()(std::uint32_t id) {
        Entry& e = entries_[id % kEntries];
        if (!e.known || e.id != id) {
            const world::Unit* unit = world_.find_unit(id);
            e = {true, id, !unit || select::leaves_selection(*unit)};
        }
        return e.leaves;
    }

  private:
    struct Entry {
        bool known = false;
        std::uint32_t id = 0;
        bool leaves = false;
    };
    static constexpr std::size_t kEntries = 512;
    const World& world_;
    std::array<Entry, kEntries> entries_{};
};

// The units leaving go from the list, the others keep their order.
void prune(std::vector<std::uint32_t>& ids, Leaving& leaving) {
    std::erase_if(ids, [&](std::uint32_t id) { return leaving(id); });
}

void age_marker(OrderMarker& marker) {
    if (marker.active == 0) return;
    if (++marker.age >= kMarkerLife) marker.active = 0;
}

void handle_events(core::Core& core, const std::vector<GameEvent>& events) {
    GameState& game = *core.game;
    const Hud& hud = *core.hud;
    for (const GameEvent& e : events) {
        if (e.kind == GameEvent::Paused) {
            game.messages.push_back(text_notice(messages::format_text(
                network_text(hud, kPausedEntry), game.session->player_name(e.player), e.value)));
        } else if (e.kind == GameEvent::Resumed) {
            game.messages.push_back(text_notice(
                messages::format_text(network_text(hud, kResumedEntry),
                                      game.session->player_name(e.player), std::nullopt)));
        } else if (e.kind == GameEvent::OwnerChanged) {
            std::uint8_t& mark = core.display->selection_changed;
            if (mark != 2) mark = 1;
            std::erase(core.game_screen->selection, static_cast<std::uint32_t>(e.x));
        }
    }
    // The cheat events carry their flag in the player's place; the last of each kind wins.
    for (const GameEvent& e : events) {
        if (e.kind == GameEvent::CheatBit16) core.music_cheat = e.player;
        if (e.kind == GameEvent::MissionJumpCheat) core.mission_cheat = e.player;
    }
    const std::uint8_t viewer = game.session->watching() ? kNobody : game.local_seat;
    for (const GameEvent& e : std::views::reverse(events)) {
        if (std::optional<Notice> notice = event_notice(e, viewer)) {
            game.messages.push_back(std::move(*notice));
            break;
        }
    }
}

// The shown amount closes a sixteenth of the gap, and at least 1, each step.
void roll(std::int64_t& shown, std::uint32_t amount) {
    const std::int64_t gap = std::int64_t{amount} - shown;
    if (gap == 0) return;
    shown += (gap > 0 ? 1 : -1) + gap / 16;
}

void roll_resources(GameState& game) {
    const world::Player& player = game.world.players[game.local_seat];
    roll(game.shown_gold, player.gold);
    roll(game.shown_lumber, player.lumber);
    roll(game.shown_oil, player.oil);
}

// After the world's tick: the hash, the carrying pictures, the shown resources, the next
// step's length, the minimap, the screen's lists and the events.
void after_world_step(core::Core& core) {
    GameState& game = *core.game;
    report_hash(game);
    note_cycle(core);
    append_texts(game, game.session->take_messages());
    unit_states_update(game.unit_states, game.world);
    roll_resources(game);
    speed::set_step(core.clock, speed::step_length(game.world, *game.session));
    tick_minimap(core);
    GameScreenState& screen = *core.game_screen;
    Leaving leaving(game.world);
    prune(screen.selection, leaving);
    for (auto& slot : screen.memory.slots) prune(slot.ids, leaving);
    age_marker(screen.order_marker);
    handle_events(core, game.world.take_game_events());
}

}  // namespace

bool tick(core::Core& core) {
    if (!core.game || !core.game_screen || !core.hud || !core.display) return false;
    GameState& game = *core.game;
    KH_VERIFY_THAT(is_slot(game.local_seat), "the local player's slot is past the player table");
    Session& session = *game.session;

    for (Command& command : local_commands(core, game)) session.submit(std::move(command));
    append_texts(game, session.take_messages());
    take_chat(game);
    take_pings(game);
    session.note_speed(game.world.game_speed);
    std::optional<std::vector<Command>> commands = session.commands_for(game.world.tick);
    if (session.take_backlog_reset()) core.clock.lag = {};
    take_departures(game, *core.hud);
    take_leave(game);
    if (!commands) return session.is_network();

    game.world.step(*commands);
    after_world_step(core);
    return false;
}

void submit_now(core::Core& core, Command command) {
    if (!core.game) return;
    GameState& game = *core.game;
    std::optional<Command> taken = game.session->submit_now(game.world.tick, std::move(command));
    if (taken) game.world.apply_commands(std::span(&*taken, 1));
}

std::optional<Notice> event_notice(const GameEvent& event, std::uint8_t viewer) {
    const bool own = event.player == viewer;
    const auto stat = [](unsigned code) {
        return Notice{Notice::Stat{static_cast<std::uint16_t>(code)}};
    };
    const auto net = [](std::uint16_t code) { return Notice{Notice::Net{code}}; };
    switch (event.kind) {
        case GameEvent::ResourceLacking:
            if (own) return stat(438u + event.value);
            break;
        case GameEvent::RepairStopped:
            if (own) return net(event.value == 2 ? 73 : 74);
            break;
        case GameEvent::Production:
            if (own) return net(67);
            break;
        case GameEvent::CannotPlace:
            if (own) return stat(443);
            break;
        case GameEvent::NoUnitSlot:
            if (own) return text_notice("Too many units");
            break;
        case GameEvent::Outcome:
            if (event.value == 0 && own) return text_notice("Victory!");
            if (event.value == 1 && own) return text_notice("You have been defeated");
            if (event.value == 1)
                return text_notice(
                    fmt::format("Player {} has been defeated", unsigned{event.player} + 1));
            return text_notice("The game has ended");
        case GameEvent::CheatApplied:
            switch (event.value) {
                case 0:
                    return net(80);
                case 1:
                    return net(81);
                case 2:
                    return text_notice("Cheat enabled");
                case 3:
                    return net(72);
                case 4:
                    return text_notice("Go Bruins");
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace kh::game
