// The multiplayer menu's ways into a game: creating one (a listening socket on the menu's
// thread), probing a creator's address and joining a listed game (worker threads), the
// polling of their results, the local network's list, and the return from a lobby.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/mp/mpmenu.h"

namespace kh::mpmenu {

// Starts the connection the method and mode choose; Host when a game was created.
MpResult connect(MpMenu& menu, Instant now);

// The port a created game listens on: 6112 for Local Network; else the port text read as
// an optional "+" and decimal digits up to 65535, 6112 for anything else.
std::uint16_t listen_port(std::string_view port_text, std::uint8_t method);

// Listens on every address at the chosen port: Host with the socket, or a message box
// and Stay.
MpResult create_game(MpMenu& menu);

// Starts the join worker for the selected game (watching when `watch`) and waits on page 4.
void join(MpMenu& menu, bool watch, Instant now);

// The choices' address, a colon and the port text (6112 when it is empty).
std::string direct_target(const MpMenu& menu);

// Drops the join wait and the box.
void reset_connection(MpMenu& menu);

// Resumes the menu after a lobby ended or could not open: the page the method leads to,
// the local network's list again for Local Network, and the message, when one is given
// and not empty, in a message box.
void start_lan_browse(MpMenu& menu, std::optional<std::string> message);

// The worker bodies; each sends at most one result and drops its sending end.
void probe_worker(std::string target, Sender<ProbeOutcome> result);
void join_worker(std::string address, net::GameIdentity identity, std::string name, bool watch,
                 Sender<JoinOutcome> result);

// One look at each worker's queue (never waiting) and at the beacon; Joined when the join
// succeeded, else Stay.
MpResult poll_workers(MpMenu& menu, Instant now);

// Opens the beacon listener when the menu may (closing an open one), and closes it.
void open_beacon(MpMenu& menu);
void close_beacon(MpMenu& menu);

// The list from what the beacon heard: the selection stays on the same game by its key.
void refresh_games(MpMenu& menu, std::vector<LanGame> heard);

// Sets the page and the focus, clears the pressed target and marks the picture dirty.
void go_to(MpMenu& menu, std::uint8_t page, MpTarget focus);

// The box becomes a message; the focus goes to its OK.
void show_message(MpMenu& menu, std::string text);

// The join waits at most this long.
inline constexpr auto kJoinLimit = std::chrono::seconds(10);
inline constexpr std::string_view kConnectionTerminated = "Connection terminated.";

}  // namespace kh::mpmenu
