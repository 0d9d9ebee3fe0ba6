// What the lobby screens' fuzz targets share: a frame of menu input made from the bytes,
// with pointers also off the picture, and the check that stops on a broken promise.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/codec.h"
#include "client/mp/menu_input.h"

namespace kh::lobby_fuzz {

inline void check(bool holds) {
    if (!holds) std::abort();
}

inline sdl::InputKey made_key(std::uint8_t k) {
    const sdl::InputKey key = sdl::InputKey::of(static_cast<sdl::KeyKind>(k % 24));
    if (key.kind == sdl::KeyKind::Letter)
        return sdl::InputKey::letter(static_cast<char>('A' + k % 26));
    return key;
}

inline mp::MenuInput made_input(codec::ByteCursor& in) {
    mp::MenuInput input;
    const std::uint8_t flags = in.byte().value_or(0);
    const std::uint8_t count = in.byte().value_or(0) % 4;
    for (std::uint8_t i = 0; i < count; ++i) {
        const sdl::InputKey key = made_key(in.byte().value_or(0));
        input.keys.push_back(key);
        input.typed.push_back({std::nullopt, key, true});
    }
    if ((flags & 1) != 0)
        input.typed.push_back({std::string(flags % 7, static_cast<char>(flags)), {}, false});
    input.pointer_in = (flags & 2) != 0;
    input.pointer_x = in.byte().value_or(0) * 3 - 60;
    input.pointer_y = in.byte().value_or(0) * 2 - 20;
    input.button_down = (flags & 4) != 0;
    input.button_up = (flags & 8) != 0;
    input.shift = (flags & 16) != 0;
    input.ctrl_or_alt = (flags & 32) != 0;
    input.nav_direction = flags >> 6;
    return input;
}

}  // namespace kh::lobby_fuzz
