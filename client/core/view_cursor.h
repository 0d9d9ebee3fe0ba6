// The view and cursor update: composes the frame's layers into the frame picture and
// picks the cursor.
#pragma once

namespace kh::core {

class Core;

// Stand-in until the frame composition.
void view_cursor_update(Core& core);

}  // namespace kh::core
