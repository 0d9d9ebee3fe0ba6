/*
 * Starts the ways into a game and collects their results for the menu. connect chooses by method
 * and mode between listening at once, probing an address on a detached thread and browsing the
 * local network; join starts a second kind of detached worker. A worker gets copies of what it
 * needs and a channel's sending end, and the menu keeps the receiving end in its box or in
 * join_wait, so dropping that state abandons the wait. poll_workers has to run each frame, because
 * it is what turns results into a page, a message or Joined.
 */
#include "client/mp/mpmenu_connect.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "client/host/error.h"
#include "client/net/beacon.h"
#include "client/net/join.h"

namespace kh::mpmenu {

namespace {

using T = MpTarget;

// The initialisers follow LanGame's member order. Key, creator and map are all strings, so a swap
// among them would still compile.
LanGame from_beacon(const net::BeaconGame& game) {
    return {game.address,         game.host_name, game.map_name,
            game.observer_places, game.players,   game.places};
}

void start_probe(MpMenu& menu, Instant now) {
    auto [sender, receiver] = make_channel<ProbeOutcome>();
    // The target text is built here, on the menu's thread, and handed over by value; the detached
    // worker holds no reference into the menu.
    std::thread(probe_worker, direct_target(menu), std::move(sender)).detach();
    menu.dialog = dialog::Connecting{
        now, std::make_shared<Receiver<ProbeOutcome>>(std::move(receiver)), false};
    menu.focus = target(T::Cancel);
    menu.pressed = MenuTarget::none();
    menu.dirty = true;
}

// The row numbers are reset with the list they point into. Focus goes to Create Game, as there is
// no row to choose yet.
void browse_local_network(MpMenu& menu) {
    menu.games.clear();
    menu.selected = 0;
    menu.first_row = 0;
    go_to(menu, 3, T::CreateGame);
    open_beacon(menu);
}

void probe_answered(MpMenu& menu, const dialog::Connecting& box, ProbeOutcome outcome) {
    // box refers into menu.dialog, so the flag is copied before the next line replaces the dialog
    // and ends the box's life.
    const bool canceling = box.canceling;
    menu.dialog = dialog::None{};
    menu.dirty = true;
    // A cancelled probe keeps its box until the worker reports. Its answer, good or bad, is then
    // dropped, and the page and the list stay as they were.
    if (canceling) {
        menu.focus = target(T::Connect);
        return;
    }
    if (!outcome) return show_message(menu, std::move(outcome.error()));
    // A probe learns nothing about the game itself: the address stands in for the creator, the map
    // is empty and the counts are fixed at 1 of 8. Observer places stay unknown, which lets
    // can_watch offer watching.
    menu.games = {{direct_target(menu), menu.choices.address, "", std::nullopt, 1, 8}};
    menu.selected = 0;
    menu.first_row = 0;
    go_to(menu, 3, T::JoinGame);
}

void poll_probe(MpMenu& menu) {
    auto* box = std::get_if<dialog::Connecting>(&menu.dialog);
    if (!box) return;
    auto got = box->probe->try_recv();
    if (got) return probe_answered(menu, *box, std::move(*got));
    if (got.error() == RecvError::Disconnected)
        return probe_answered(menu, *box, std::unexpected(std::string(kConnectionTerminated)));
    menu.dirty = true;  // the status line follows the time
}

// The order matters: reset_connection would erase a message already shown, and go_to would take
// the focus from its OK button.
void join_failed(MpMenu& menu, std::string text) {
    reset_connection(menu);
    go_to(menu, 3, T::GameList);
    show_message(menu, std::move(text));
}

MpResult poll_join(MpMenu& menu, Instant now) {
    if (!menu.join_wait) return Stay{};
    auto got = menu.join_wait->result.try_recv();
    // Two layers: the outer result tells whether the queue held anything, the inner one whether
    // the join succeeded.
    if (got && *got) {
        menu.join_wait.reset();
        return Joined{std::move(**got)};
    }
    if (got) {
        join_failed(menu, std::move(got->error()));
    } else if (got.error() == RecvError::Disconnected) {
        join_failed(menu, std::string(kConnectionTerminated));
    } else if (now - menu.join_wait->started > kJoinLimit) {
        join_failed(menu, menu.texts.timed_out);
    }
    return Stay{};
}

}  // namespace

void go_to(MpMenu& menu, std::uint8_t page, MpTarget focus) {
    menu.page = page;
    menu.focus = target(focus);
    menu.pressed = MenuTarget::none();
    menu.dirty = true;
}

void show_message(MpMenu& menu, std::string text) {
    menu.dialog = dialog::Message{std::move(text)};
    menu.focus = target(T::MessageOk);
    menu.pressed = MenuTarget::none();
    menu.dirty = true;
}

MpResult connect(MpMenu& menu, Instant now) {
    switch (menu.choices.method) {
        case kBattleNet:
            return Stay{};
        case kDirectIp:
            // With Direct IP, Call means hosting, done on this thread; Answer means looking for
            // the creator, done by a worker.
            if (menu.choices.mode == kCall) return create_game(menu);
            start_probe(menu, now);
            return Stay{};
        default:
            browse_local_network(menu);
            return Stay{};
    }
}

std::uint16_t listen_port(std::string_view text, std::uint8_t method) {
    constexpr std::uint16_t kDefault = net::DEFAULT_PORT;
    if (method == kLocalNetwork) return kDefault;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return kDefault;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return kDefault;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit also prevents overflow: value is at most 65535 before the next
        // step, so it reaches at most 655359. "70000" passes 7, 70, 700 and 7000, then falls back
        // to the default.
        if (value > 65535) return kDefault;
    }
    return static_cast<std::uint16_t>(value);
}

MpResult create_game(MpMenu& menu) {
    const std::uint16_t port = listen_port(menu.choices.port, menu.choices.method);
    auto socket = net::Socket::listen(menu.listen_at(port));
    if (socket) return Host{std::move(*socket)};
    const error::Error failure =
        error::Error(socket.error()).context(error::context::listen_on(port));
    menu.dialog = dialog::None{};
    show_message(menu, failure.full_text());
    return Stay{};
}

void join(MpMenu& menu, bool watch, Instant now) {
    // This also covers an empty list, where selected is 0 and so is the size.
    if (menu.selected >= menu.games.size()) return;
    if (watch && !can_watch(menu)) return;
    auto [sender, receiver] = make_channel<JoinOutcome>();
    std::thread(join_worker, menu.games[menu.selected].key, menu.identity, menu.choices.name, watch,
                std::move(sender))
        .detach();
    menu.join_wait = JoinWait{std::move(receiver), now};
    close_beacon(menu);
    go_to(menu, 4, T::CancelWait);
}

std::string direct_target(const MpMenu& menu) {
    const std::string& address = menu.choices.address;
    const std::string& port = menu.choices.port;
    // A bare IPv6 address takes brackets, or its last group would read as the port.
    const bool bare_v6 = std::ranges::count(address, ':') > 1 && !address.starts_with('[');
    const std::string host = bare_v6 ? "[" + address + "]" : address;
    return fmt::format("{}:{}", host, port.empty() ? "6112" : port);
}

// Workers are not stopped by this. They run to their end, and a later send finds its queue gone.
void reset_connection(MpMenu& menu) {
    menu.join_wait.reset();
    menu.dialog = dialog::None{};
    menu.dirty = true;
}

void start_lan_browse(MpMenu& menu, std::optional<std::string> message) {
    reset_connection(menu);
    if (menu.choices.method == kLocalNetwork) {
        go_to(menu, 3, T::GameList);
        open_beacon(menu);
    } else if (menu.choices.method == kDirectIp && menu.choices.mode == kAnswer) {
        // The list is not cleared, so the probed game is still there to be joined again.
        go_to(menu, 3, T::GameList);
        close_beacon(menu);
    } else {
        close_beacon(menu);
        go_to(menu, 1, T::MethodList);
    }
    // Shown last, since each go_to above moves the focus.
    if (message && !message->empty()) show_message(menu, std::move(*message));
}

void probe_worker(std::string target_text, Sender<ProbeOutcome> result) {
    // The connection serves only to learn whether the address answers; it is not passed on, and a
    // join starts from the address text again.
    auto connected = net::tcp::connect(target_text);
    if (connected)
        result.send({});
    else
        result.send(std::unexpected(connected.error().full_text()));
}

void join_worker(std::string address, net::GameIdentity identity, std::string name, bool watch,
                 Sender<JoinOutcome> result) {
    auto joined = room::join_menu_game(address, identity, name, watch);
    if (joined)
        result.send(std::move(*joined));
    else
        result.send(std::unexpected(joined.error().full_text()));
}

MpResult poll_workers(MpMenu& menu, Instant now) {
    poll_probe(menu);
    MpResult result = poll_join(menu, now);
    // A finished join leaves before the list is touched.
    if (!std::holds_alternative<Stay>(result)) return result;
    if (menu.beacon && menu.page == 3) {
        std::vector<LanGame> heard;
        for (const net::BeaconGame& game : beacon::receive(*menu.beacon, now))
            heard.push_back(from_beacon(game));
        refresh_games(menu, std::move(heard));
    }
    return Stay{};
}

void refresh_games(MpMenu& menu, std::vector<LanGame> heard) {
    // An unchanged list must not mark the picture dirty, as this runs every frame while browsing.
    if (heard == menu.games) return;
    const bool had_selection = menu.selected < menu.games.size();
    // A copy, because the old list is overwritten on the next line.
    const std::string kept = had_selection ? menu.games[menu.selected].key : std::string();
    menu.games = std::move(heard);
    const auto found =
        had_selection ? std::ranges::find(menu.games, kept, &LanGame::key) : menu.games.end();
    menu.selected =
        found == menu.games.end() ? 0 : static_cast<std::uint64_t>(found - menu.games.begin());
    // The largest first row that still has seven rows from it on: 2 for nine games, 0 for seven or
    // fewer.
    const std::uint64_t last_first = menu.games.size() > 7 ? menu.games.size() - 7 : 0;
    menu.first_row = std::min(menu.first_row, last_first);
    menu.dirty = true;
}

void open_beacon(MpMenu& menu) {
    // The old listener goes before a new one is opened on the same port.
    menu.beacon.reset();
    if (!menu.beacon_enabled) return;
    auto listener = beacon::open_socket(menu.beacon_port);
    if (listener) menu.beacon = std::move(*listener);  // a failure leaves none, silently
}

void close_beacon(MpMenu& menu) { menu.beacon.reset(); }

}  // namespace kh::mpmenu
