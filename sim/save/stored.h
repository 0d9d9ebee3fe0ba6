// The stored forms of the world's records and their state-hash feeds, written once.
//
// A record's fields are listed once, in stored order (KH_RECORD in the record, or a
// Layout<T> here for records that hold an Order or need another form), and three walkers
// go over them: put writes the record encoding, get_into reads it back in place, feed
// folds the same fields into the state hash. Scalars and enumerations defer to codec.
//
// The hash feeds integers little-endian at their width (bool and bytes as one byte, a
// point as its two i32), and variant numbers, option tags and the lengths of lists,
// maps and fixed arrays as 8 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/fnv.h"
#include "base/point.h"
#include "base/result.h"
#include "sim/world/ai_state.h"
#include "sim/world/order.h"

namespace kh::save {

using codec::Buffer;
using codec::ByteCursor;
using codec::CodecError;
template <class T>
using Result = codec::Result<T>;
using Hasher = fnv::Hasher;

// ---- The Order record (order.cpp) ----------------------------------------------

void encode_order(Buffer& out, const world::Order& order);
Result<world::Order> decode_order(ByteCursor& in);
// The kind as 8 bytes, then the declared fields.
void feed_order(Hasher& h, const world::Order& order);

// ---- The u128 varint (at most 19 bytes, the last at most 3) -----------------------

void write_u128(Buffer& out, world::U128 v);
Result<world::U128> read_u128(ByteCursor& in);

// ---- Field wrappers a Layout may use ---------------------------------------------

// Stored and read like the value, but left out of the state hash.
template <class T>
struct Unhashed {
    T& value;
};
// A fixed array (or an optional one) fed to the hash without its length in front.
template <class A>
struct Uncounted {
    A& array;
};
// A fixed array of fixed arrays whose inner arrays are fed without their lengths.
template <class A>
struct InnerUncounted {
    A& array;
};
// A fixed array stored as a list: its length, then the elements; the reader requires
// exactly that length (else BadValue).
template <class A>
struct Listed {
    A& array;
};
// A byte or enum held in memory as E, stored as a varint variant index below N.
template <class E, std::uint32_t N>
struct Indexed {
    static constexpr std::uint32_t count = N;
    E& value;
};
// An optional byte stored as an optional variant index below N.
template <std::uint32_t N>
struct OptIndexed {
    static constexpr std::uint32_t count = N;
    std::optional<std::uint8_t>& value;
};

// The stored fields of a record without KH_RECORD: specialise with
// `static auto fields(T& v)` returning a tuple of references and wrappers.
template <class T>
struct Layout;

template <class T>
concept HasLayout = requires(T& t) {
    Layout<T>::fields(t);
};

// ---- Traits -----------------------------------------------------------------------

template <class T>
struct is_unhashed : std::false_type {};
template <class T>
struct is_unhashed<Unhashed<T>> : std::true_type {};
template <class T>
struct is_uncounted : std::false_type {};
template <class A>
struct is_uncounted<Uncounted<A>> : std::true_type {};
template <class T>
struct is_inner_uncounted : std::false_type {};
template <class A>
struct is_inner_uncounted<InnerUncounted<A>> : std::true_type {};
template <class T>
struct is_listed : std::false_type {};
template <class A>
struct is_listed<Listed<A>> : std::true_type {};
template <class T>
struct is_indexed : std::false_type {};
template <class E, std::uint32_t N>
struct is_indexed<Indexed<E, N>> : std::true_type {};
template <class T>
struct is_opt_indexed : std::false_type {};
template <std::uint32_t N>
struct is_opt_indexed<OptIndexed<N>> : std::true_type {};

template <class T>
void put(Buffer& out, const T& v);
template <class T>
Result<void> get_into(ByteCursor& in, T& v);
template <class T>
void feed(Hasher& h, const T& v);

namespace detail {

template <class Tuple, class F>
void each(Tuple&& t, F&& f) {
    std::apply([&](auto&&... field) { (f(field), ...); }, std::forward<Tuple>(t));
}

// The fields of a record, as references (const when the record is const).
template <class T>
auto fields_of(T& v) {
    using U = std::remove_const_t<T>;
    if constexpr (HasLayout<U>) {
        return Layout<U>::fields(const_cast<U&>(v));
    } else {
        return const_cast<U&>(v).codec_fields();
    }
}

template <class T>
concept Recordlike = HasLayout<T> || codec::Record<T>;

template <class V, std::size_t I = 0>
Result<void> get_alternative(ByteCursor& in, V& v, std::uint32_t index) {
    if constexpr (I < std::variant_size_v<V>) {
        if (index == I) return get_into(in, v.template emplace<I>());
        return get_alternative<V, I + 1>(in, v, index);
    } else {
        return std::unexpected(CodecError::BadValue);
    }
}

inline void feed_count(Hasher& h, std::uint64_t n) { h.u64(n); }

}  // namespace detail

// ---- put ---------------------------------------------------------------------------

template <class T>
void put(Buffer& out, const T& v) {
    if constexpr (std::is_same_v<T, world::Order>) {
        encode_order(out, v);
    } else if constexpr (std::is_same_v<T, world::U128>) {
        write_u128(out, v);
    } else if constexpr (is_unhashed<T>::value) {
        put(out, v.value);
    } else if constexpr (is_uncounted<T>::value || is_inner_uncounted<T>::value) {
        put(out, v.array);
    } else if constexpr (is_listed<T>::value) {
        codec::write_len(out, v.array.size());
        for (const auto& e : v.array) put(out, e);
    } else if constexpr (is_indexed<T>::value) {
        codec::write_enum_index(out, static_cast<std::uint32_t>(v.value));
    } else if constexpr (is_opt_indexed<T>::value) {
        codec::write_u8(out, v.value ? 1 : 0);
        if (v.value) codec::write_enum_index(out, *v.value);
    } else if constexpr (codec::is_optional<T>::value) {
        codec::write_u8(out, v ? 1 : 0);
        if (v) put(out, *v);
    } else if constexpr (codec::is_vector<T>::value &&
                         !std::is_same_v<T, std::vector<std::uint8_t>>) {
        codec::write_len(out, v.size());
        for (const auto& e : v) put(out, e);
    } else if constexpr (codec::is_std_array<T>::value) {
        for (const auto& e : v) put(out, e);
    } else if constexpr (codec::is_map<T>::value) {
        codec::write_len(out, v.size());
        for (const auto& [key, value] : v) {
            put(out, key);
            put(out, value);
        }
    } else if constexpr (codec::is_variant<T>::value) {
        codec::write_enum_index(out, static_cast<std::uint32_t>(v.index()));
        std::visit([&](const auto& alt) { put(out, alt); }, v);
    } else if constexpr (codec::is_tuple_like<T>::value) {
        detail::each(v, [&](const auto& f) { put(out, f); });
    } else if constexpr (detail::Recordlike<T>) {
        detail::each(detail::fields_of(v), [&](const auto& f) { put(out, f); });
    } else {
        codec::write(out, v);
    }
}

// ---- get_into ------------------------------------------------------------------------

// Reads the value in place; on an error the value is left partly read and must be
// dropped by the caller.
template <class T>
Result<void> get_into(ByteCursor& in, T& v) {
    if constexpr (std::is_same_v<T, world::Order>) {
        v = KH_TRY(decode_order(in));
    } else if constexpr (std::is_same_v<T, world::U128>) {
        v = KH_TRY(read_u128(in));
    } else if constexpr (is_unhashed<T>::value) {
        return get_into(in, v.value);
    } else if constexpr (is_uncounted<T>::value || is_inner_uncounted<T>::value) {
        return get_into(in, v.array);
    } else if constexpr (is_listed<T>::value) {
        const auto n = KH_TRY(codec::read_len(in));
        if (n != v.array.size()) return std::unexpected(CodecError::BadValue);
        for (auto& e : v.array) KH_TRY(get_into(in, e));
    } else if constexpr (is_indexed<T>::value) {
        using E = std::remove_cvref_t<decltype(v.value)>;
        v.value = static_cast<E>(KH_TRY(codec::read_enum_index(in, T::count)));
    } else if constexpr (is_opt_indexed<T>::value) {
        const auto tag = KH_TRY(codec::read_u8(in));
        if (tag > 1) return std::unexpected(CodecError::BadOptionTag);
        v.value.reset();
        if (tag == 1) {
            v.value = static_cast<std::uint8_t>(KH_TRY(codec::read_enum_index(in, T::count)));
        }
    } else if constexpr (codec::is_optional<T>::value) {
        const auto tag = KH_TRY(codec::read_u8(in));
        if (tag > 1) return std::unexpected(CodecError::BadOptionTag);
        v.reset();
        if (tag == 1) KH_TRY(get_into(in, v.emplace()));
    } else if constexpr (codec::is_vector<T>::value &&
                         !std::is_same_v<T, std::vector<std::uint8_t>>) {
        using E = typename T::value_type;
        const auto n = KH_TRY(codec::read_len(in));
        v.clear();
        v.reserve(codec::reserve_count(n, in.remaining(), sizeof(E)));
        for (std::uint64_t i = 0; i < n; ++i) KH_TRY(get_into(in, v.emplace_back()));
    } else if constexpr (codec::is_std_array<T>::value) {
        for (auto& e : v) KH_TRY(get_into(in, e));
    } else if constexpr (codec::is_map<T>::value) {
        // Entries out of key order or with repeated keys still read: the map sorts them
        // and the last of equal keys wins.
        const auto n = KH_TRY(codec::read_len(in));
        v.clear();
        for (std::uint64_t i = 0; i < n; ++i) {
            typename T::key_type key{};
            typename T::mapped_type value{};
            KH_TRY(get_into(in, key));
            KH_TRY(get_into(in, value));
            v.insert_or_assign(std::move(key), std::move(value));
        }
    } else if constexpr (codec::is_variant<T>::value) {
        const auto index = KH_TRY(codec::read_enum_index(in, std::variant_size_v<T>));
        return detail::get_alternative(in, v, index);
    } else if constexpr (codec::is_tuple_like<T>::value || detail::Recordlike<T>) {
        // The first failure stops the reading; a plain flag and error keep the optimiser from
        // seeing an uninitialised error inside a default expected.
        bool failed = false;
        codec::CodecError error{};
        auto read_one = [&](auto& field) {
            if (failed) return;
            if (auto read = get_into(in, field); !read) {
                failed = true;
                error = read.error();
            }
        };
        if constexpr (codec::is_tuple_like<T>::value) {
            detail::each(v, read_one);
        } else {
            auto fields = detail::fields_of(v);
            detail::each(fields, read_one);
        }
        if (failed) return std::unexpected(error);
    } else {
        v = KH_TRY(codec::read<T>(in));
    }
    return {};
}

// Reads a whole value of type T.
template <class T>
Result<T> get(ByteCursor& in) {
    T v{};
    KH_TRY(get_into(in, v));
    return v;
}

// ---- feed ----------------------------------------------------------------------------

template <class T>
void feed(Hasher& h, const T& v) {
    if constexpr (std::is_same_v<T, world::Order>) {
        feed_order(h, v);
    } else if constexpr (std::is_same_v<T, world::U128>) {
        h.u64(v.lo);
        h.u64(v.hi);
    } else if constexpr (is_unhashed<T>::value) {
        // stored, but not part of the state
    } else if constexpr (is_uncounted<T>::value) {
        using A = std::remove_cvref_t<decltype(v.array)>;
        if constexpr (codec::is_optional<A>::value) {
            detail::feed_count(h, v.array ? 1 : 0);
            if (v.array) {
                for (const auto& e : *v.array) feed(h, e);
            }
        } else {
            for (const auto& e : v.array) feed(h, e);
        }
    } else if constexpr (is_inner_uncounted<T>::value) {
        detail::feed_count(h, v.array.size());
        for (const auto& inner : v.array) {
            for (const auto& e : inner) feed(h, e);
        }
    } else if constexpr (is_listed<T>::value) {
        feed(h, v.array);
    } else if constexpr (is_indexed<T>::value) {
        detail::feed_count(h, static_cast<std::uint64_t>(v.value));
    } else if constexpr (is_opt_indexed<T>::value) {
        detail::feed_count(h, v.value ? 1 : 0);
        if (v.value) detail::feed_count(h, *v.value);
    } else if constexpr (std::is_same_v<T, std::monostate>) {
    } else if constexpr (std::is_same_v<T, bool>) {
        h.byte(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t>) {
        h.byte(static_cast<std::uint8_t>(v));
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::int16_t>) {
        h.u16(static_cast<std::uint16_t>(v));
    } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) {
        h.u32(static_cast<std::uint32_t>(v));
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        h.u64(v);
    } else if constexpr (std::is_same_v<T, Point>) {
        h.u32(static_cast<std::uint32_t>(v.x));
        h.u32(static_cast<std::uint32_t>(v.y));
    } else if constexpr (codec::Enumeration<T>) {
        detail::feed_count(h, static_cast<std::uint64_t>(v));
    } else if constexpr (codec::is_optional<T>::value) {
        detail::feed_count(h, v ? 1 : 0);
        if (v) feed(h, *v);
    } else if constexpr (codec::is_vector<T>::value || codec::is_std_array<T>::value) {
        detail::feed_count(h, v.size());
        for (const auto& e : v) feed(h, e);
    } else if constexpr (codec::is_map<T>::value) {
        detail::feed_count(h, v.size());
        for (const auto& [key, value] : v) {
            feed(h, key);
            feed(h, value);
        }
    } else if constexpr (codec::is_variant<T>::value) {
        detail::feed_count(h, v.index());
        std::visit([&](const auto& alt) { feed(h, alt); }, v);
    } else if constexpr (codec::is_tuple_like<T>::value) {
        detail::each(v, [&](const auto& f) { feed(h, f); });
    } else if constexpr (detail::Recordlike<T>) {
        detail::each(detail::fields_of(v), [&](const auto& f) { feed(h, f); });
    } else {
        static_assert(sizeof(T) == 0, "no hash feed for this type");
    }
}

// ---- Whole records -------------------------------------------------------------------

template <class T>
Buffer encoded(const T& v) {
    Buffer out;
    put(out, v);
    return out;
}

template <class T>
std::uint64_t hash_of(const T& v) {
    Hasher h;
    feed(h, v);
    return h.value();
}

}  // namespace kh::save
