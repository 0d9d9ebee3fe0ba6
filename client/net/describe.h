// A network game in one line of words, for the players about to join or host it.
#pragma once

#include <string>
#include <vector>

#include "client/net/messages.h"

namespace kh::lockstep {

// One line telling a player what game it joins or hosts: the map, the rules, the options,
// the speed, who plays which race, the seed and the turn length.
std::string describe_game(const net::GameSetup& setup);
// "name (race)" for each person seat of the set-up, in order; "?" for a name not given.
std::vector<std::string> seat_texts(const net::GameSetup& setup);

}  // namespace kh::lockstep
