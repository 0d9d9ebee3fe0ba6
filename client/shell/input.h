// The client's own key value: what the shell makes of a window-system key, and what input
// sets, key bindings and scripted scenes use. Plain data, no SDL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kh::sdl {

enum class KeyKind : std::uint8_t {
    Letter = 0,       // code: the upper-case ASCII letter
    Digit = 1,        // payload 0-9
    KeypadDigit = 2,  // payload 0-9
    KeypadPlus = 3,
    KeypadMinus = 4,
    KeypadEnter = 5,
    Function = 6,  // payload 1-15
    Up = 7,
    Down = 8,
    Left = 9,
    Right = 10,
    Home = 11,
    End = 12,
    PageUp = 13,
    PageDown = 14,
    Return = 15,
    Escape = 16,
    Backspace = 17,
    Tab = 18,
    Space = 19,
    Minus = 20,
    Equals = 21,
    PrintScreen = 22,
    CapsLock = 23,
    LeftShift = 24,
    RightShift = 25,
    LeftCtrl = 26,
    RightCtrl = 27,
    LeftAlt = 28,
    RightAlt = 29,
    LeftGui = 30,
    RightGui = 31,
    Other = 32,  // code: a hash of the key's name, 0 for an unknown key
    Empty = 255,
};

// Compared and hashed as a whole.
struct InputKey {
    KeyKind kind = KeyKind::Empty;
    std::uint8_t payload = 0;
    std::uint32_t code = 0;

    static constexpr InputKey letter(char upper) {
        return {KeyKind::Letter, 0, static_cast<std::uint32_t>(upper)};
    }
    static constexpr InputKey digit(std::uint8_t d) { return {KeyKind::Digit, d, 0}; }
    static constexpr InputKey function(std::uint8_t n) { return {KeyKind::Function, n, 0}; }
    static constexpr InputKey of(KeyKind kind) { return {kind, 0, 0}; }

    friend bool operator==(const InputKey&, const InputKey&) = default;
};

}  // namespace kh::sdl

template <>
struct std::hash<kh::sdl::InputKey> {
    std::size_t operator()(const kh::sdl::InputKey& k) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{static_cast<std::uint8_t>(k.kind)} << 40) |
                                          (std::uint64_t{k.payload} << 32) | k.code);
    }
};
