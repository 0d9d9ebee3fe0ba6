// The host of a game started from the command line: no lobby screen, the set-up fixed
// before anyone joins. Joiners are taken one at a time on the calling thread until every
// seat and observer place is taken; then the game starts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "client/host/error.h"
#include "client/net/identity.h"
#include "client/net/join.h"
#include "client/net/links.h"
#include "client/net/messages.h"
#include "client/net/socket.h"

namespace kh::net {

// The host's end of a started game and the set-up's names with the joiners' in their seats.
struct AcceptedGame {
    HostNetLink link;
    std::vector<std::string> names;
};

}  // namespace kh::net

namespace kh::room {

// Blocks until each of `joiner_seats` (in the order they fill) and each observer place (at
// most 4) is taken by a joiner that answered Ready, reporting every joiner on `progress`;
// then sends everyone the start. A joiner gets the whole of a handshake time-out for its
// Hello and again for its Ready, however it trickles its bytes.
std::expected<net::AcceptedGame, error::Error> accept_joiners(
    net::Socket& listener, net::GameSetup setup, const net::GameIdentity& identity,
    const std::vector<std::uint8_t>& joiner_seats, std::uint8_t observer_places,
    const net::Progress& progress = net::print_progress);

}  // namespace kh::room
