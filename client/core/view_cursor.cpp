#include "client/core/view_cursor.h"

namespace kh::core {

void view_cursor_update(Core&) {}

}  // namespace kh::core
