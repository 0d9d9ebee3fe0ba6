#include "client/game/messages.h"

#include <fmt/format.h>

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

namespace kh::messages {

std::string format_text(std::string_view text, std::string_view name,
                        std::optional<std::int64_t> number) {
    std::string out;
    out.reserve(text.size() + name.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        char kind = i + 1 < text.size() ? text[i + 1] : '\0';
        if (kind == 's') {
            out += name;
        } else if (kind == 'd') {
            if (number) out += fmt::format("{}", *number);
        } else {
            break;
        }
        ++i;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '(' || out.back() == '[')) {
        out.pop_back();
    }
    return out;
}

}  // namespace kh::messages
