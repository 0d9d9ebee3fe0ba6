#include "client/game/cheats.h"

namespace kh::cheats {

std::uint32_t send(const world::Rules&, std::uint32_t flags, std::uint8_t, std::string_view,
                   std::vector<world::Command>&) {
    return kReplyNoCheat | ((flags & 0xff) << 16);
}

}  // namespace kh::cheats
