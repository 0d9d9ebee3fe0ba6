// The running game's command source and sink: local, replay or network.
#pragma once

#include <optional>

#include "client/core/extras.h"

namespace kh::game {

// Stand-in: the game's sessions implement it; until then every session answers as a
// local game does.
class Session {
  public:
    virtual ~Session() = default;
    // Whether the game waits for every player's turn (a network game).
    virtual bool is_network() const { return false; }
    // Whether the local participant only watches.
    virtual bool watching() const { return false; }
    // The extras fixed for the whole game, if the session imposes any.
    virtual std::optional<extras::ExtraValues> shared_extras() const { return std::nullopt; }
    // The local player gives up its place (Ctrl+F1).
    virtual void leave() {}
    // The players waited for too long are dropped (Alt+F2).
    virtual void drop_waited() {}
};

}  // namespace kh::game
