#include "client/mp/joiner_link.h"

#include <system_error>

namespace kh::net {

IoResult<JoinerLink> JoinerLink::open(mpmenu::JoinReply) {
    return std::unexpected(std::make_error_code(std::errc::function_not_supported));
}

}  // namespace kh::net
