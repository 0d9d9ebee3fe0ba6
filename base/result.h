// Errors are values: every fallible operation returns std::expected<T, E>, where E
// is the module's own error type with a display text found by `message(e)`.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kh::detail {

template <class T, class E>
T take_value(std::expected<T, E>&& r) {
    return std::move(*r);
}

template <class E>
void take_value(std::expected<void, E>&&) {}

[[noreturn]] inline void invariant_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "keelhaven: broken invariant: %s (%s:%d)\n", what, file, line);
    std::abort();
}

}  // namespace kh::detail

// Evaluates its argument (a std::expected); on failure returns its error from the enclosing
// function, otherwise yields the value. g++ 12's std::expected has no and_then, so this
// keeps the happy path reading straight down.
#define KH_TRY(...)                                                   \
    __extension__({                                                   \
        auto kh_try_r_ = (__VA_ARGS__);                                      \
        if (!kh_try_r_) return std::unexpected(std::move(kh_try_r_).error()); \
        ::kh::detail::take_value(std::move(kh_try_r_));               \
    })

// Like KH_TRY, but on failure returns `error` (evaluated only then) in place of the
// callee's error, for mapping one module's error into another's.
#define KH_TRY_OR(expr, error)                            \
    __extension__({                                       \
        auto kh_try_r_ = (expr);                          \
        if (!kh_try_r_) return std::unexpected(error);    \
        ::kh::detail::take_value(std::move(kh_try_r_));   \
    })

// Stops the program with a short message when an internal invariant is broken.
#define KH_VERIFY(cond) \
    ((cond) ? static_cast<void>(0) : ::kh::detail::invariant_failed(#cond, __FILE__, __LINE__))

// KH_VERIFY with a message of its own in place of the condition's text.
#define KH_VERIFY_THAT(cond, message) \
    ((cond) ? static_cast<void>(0) : ::kh::detail::invariant_failed(message, __FILE__, __LINE__))
