#include "client/mp/mpmenu.h"

namespace kh::mpmenu {

void enter(core::Core&) {}

}  // namespace kh::mpmenu
