#include "client/game/messages.h"

#include "client/core/core.h"
#include "client/shell/queries.h"

namespace kh::game {

void waiting_keys(core::Core& core) {
    using input::InputKey;
    using input::KeyKind;
    if (!core.game || !core.game->session->is_network()) return;
    const input::Input& in = core.input;
    const InputKey f1 = InputKey::function(1), f2 = InputKey::function(2);
    if (sdl::held_either(in, InputKey::of(KeyKind::LeftCtrl), InputKey::of(KeyKind::RightCtrl)) &&
        sdl::pressed_either(in, f1, f1))
        core.game->session->leave();
    if (sdl::held_either(in, InputKey::of(KeyKind::LeftAlt), InputKey::of(KeyKind::RightAlt)) &&
        sdl::pressed_either(in, f2, f2))
        core.game->session->drop_waited();
}

}  // namespace kh::game
