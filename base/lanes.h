// Sixteen bytes of integers as one value, which the compiler keeps in a vector register:
// element-wise arithmetic and comparisons (a comparison sets every bit of a lane it holds
// for) on any machine, for the few scans that run over whole tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kh::lanes {

// Through a class: an alias template would drop the attribute.
template <class T>
struct LanesOf {
    typedef T type __attribute__((vector_size(16)));
};
template <class T>
using Lanes = typename LanesOf<T>::type;

template <class T>
inline constexpr std::size_t kCount = 16 / sizeof(T);

// The lanes at `p`, which need no alignment.
template <class T>
Lanes<T> load(const T* p) {
    Lanes<T> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Every lane `x`.
template <class T>
Lanes<T> splat(T x) {
    return Lanes<T>{} + x;
}

// Whether any lane of a comparison's result holds.
template <class V>
bool any(V mask) {
    static_assert(sizeof(V) == 16);
    std::uint64_t words[2];
    std::memcpy(words, &mask, sizeof words);
    return (words[0] | words[1]) != 0;
}

static_assert(sizeof(Lanes<std::int32_t>) == 16 && sizeof(Lanes<std::uint16_t>) == 16);

}  // namespace kh::lanes
