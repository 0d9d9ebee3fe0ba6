// The joiner's end of its connection to the host while the lobby is open.
#pragma once

#include <cstdint>
#include <optional>

#include "base/stream.h"
#include "client/mp/mpmenu.h"
#include "client/net/messages.h"

namespace kh::net {

// Stands in until the lobby screen's joiner link: what the front-end frame reads of it.
class JoinerLink {
  public:
    // The link over a welcomed connection. Stands in: fails until the link is built.
    static IoResult<JoinerLink> open(mpmenu::JoinReply reply);

    // The last lobby the host sent; none before the first.
    const std::optional<LobbyState>& lobby() const { return lobby_; }
    // The slot the host gave, or the observer's number.
    std::uint8_t own_slot() const { return own_slot_; }
    bool watching() const { return watching_; }

  private:
    std::optional<LobbyState> lobby_;
    std::uint8_t own_slot_ = 0;
    bool watching_ = false;
};

}  // namespace kh::net
