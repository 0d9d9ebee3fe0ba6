#include "client/core/text_line.h"

namespace kh::game {

void text_line_step(core::Core&) {}

}  // namespace kh::game
