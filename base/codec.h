// The record encoding of saved games, world snapshots, replays and network messages.
//
// Fields are written in declaration order with no names, tags or lengths: unsigned
// integers as base-128 varints (low group first), signed ones zig-zag then varint,
// bytes and booleans as one byte, optionals as a tag byte then the value, strings,
// byte lists and lists as a length then the items, enumerations as a variant index
// then the variant's fields. Readers stop at the first error and keep nothing.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/point.h"
#include "base/result.h"

namespace kh::codec {

enum class CodecError : std::uint8_t {
    EndOfInput = 4,
    BadVarint = 5,
    BadBool = 6,
    BadUtf8 = 8,
    BadOptionTag = 9,
    BadValue = 14,
};

std::string_view message(CodecError e);

template <class T>
using Result = std::expected<T, CodecError>;

using Buffer = std::vector<std::uint8_t>;

// The reader's position in its input; a read past the end fails with EndOfInput.
class ByteCursor {
  public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }

    Result<std::uint8_t> byte() {
        if (at_end()) return std::unexpected(CodecError::EndOfInput);
        return bytes_[pos_++];
    }
    Result<std::span<const std::uint8_t>> take(std::uint64_t n) {
        if (n > remaining()) return std::unexpected(CodecError::EndOfInput);
        auto out = bytes_.subspan(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return out;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// ---- Scalar writers -------------------------------------------------------------
// In the header: a record's encoding is a long run of them, and most values take one byte.

namespace detail {
inline void write_varint(Buffer& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}
constexpr std::uint16_t zigzag16(std::int16_t n) {
    return static_cast<std::uint16_t>((static_cast<std::uint16_t>(n) << 1) ^
                                      static_cast<std::uint16_t>(n >> 15));
}
constexpr std::uint32_t zigzag32(std::int32_t n) {
    return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
}
}  // namespace detail

inline void write_u8(Buffer& out, std::uint8_t v) { out.push_back(v); }
inline void write_i8(Buffer& out, std::int8_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
inline void write_bool(Buffer& out, bool v) { out.push_back(v ? 1 : 0); }
inline void write_u16(Buffer& out, std::uint16_t v) { detail::write_varint(out, v); }
inline void write_u32(Buffer& out, std::uint32_t v) { detail::write_varint(out, v); }
inline void write_u64(Buffer& out, std::uint64_t v) { detail::write_varint(out, v); }
inline void write_i16(Buffer& out, std::int16_t v) {
    detail::write_varint(out, detail::zigzag16(v));
}
inline void write_i32(Buffer& out, std::int32_t v) {
    detail::write_varint(out, detail::zigzag32(v));
}
inline void write_len(Buffer& out, std::uint64_t n) { detail::write_varint(out, n); }
void write_bytes(Buffer& out, std::span<const std::uint8_t> bytes);
void write_string(Buffer& out, std::string_view s);
void write_string_list(Buffer& out, std::span<const std::string> list);
// Lists of network messages: (string, byte) records, and (raw byte, u32) pairs.
void write_tagged_list(Buffer& out, std::span<const std::pair<std::string, std::uint8_t>> list);
void write_byte_u32_pairs(Buffer& out,
                          std::span<const std::pair<std::uint8_t, std::uint32_t>> list);
void write_point(Buffer& out, Point p);
void write_opt_u32(Buffer& out, std::optional<std::uint32_t> v);
void write_enum_index(Buffer& out, std::uint32_t index);
// The two long fixed arrays of the world snapshot are stored as lists with a count.
void write_fixed_bytes256(Buffer& out, const std::array<std::uint8_t, 256>& a);
void write_fixed_u16x128(Buffer& out, const std::array<std::uint16_t, 128>& a);

// ---- Scalar readers -------------------------------------------------------------

Result<std::uint8_t> read_u8(ByteCursor& in);
Result<std::int8_t> read_i8(ByteCursor& in);
Result<bool> read_bool(ByteCursor& in);
Result<std::uint16_t> read_u16(ByteCursor& in);
Result<std::uint32_t> read_u32(ByteCursor& in);
Result<std::uint64_t> read_u64(ByteCursor& in);
Result<std::int16_t> read_i16(ByteCursor& in);
Result<std::int32_t> read_i32(ByteCursor& in);
Result<std::uint64_t> read_len(ByteCursor& in);
Result<std::vector<std::uint8_t>> read_bytes(ByteCursor& in);
Result<std::string> read_string(ByteCursor& in);
Result<Point> read_point(ByteCursor& in);
// Reads a variant index and checks that it names one of `variant_count` variants.
Result<std::uint32_t> read_enum_index(ByteCursor& in, std::uint32_t variant_count);
Result<std::array<std::uint8_t, 256>> read_fixed_bytes256(ByteCursor& in);
Result<std::array<std::uint16_t, 128>> read_fixed_u16x128(ByteCursor& in);

// Strict UTF-8, as utf8::is_valid.
bool is_utf8(std::span<const std::uint8_t> bytes);

// How many elements a list reader reserves before the elements arrive: never more
// than 1 MiB of them, and none when the input cannot hold the count.
std::size_t reserve_count(std::uint64_t count, std::size_t remaining, std::size_t element_size);

// ---- Generic encoding -------------------------------------------------------------
//
// Records opt in with KH_RECORD(field, ...) in declaration order; data-less enumerations
// with a `codec_variant_count(E)` function found by lookup; std::variant is an
// enumeration with data, each alternative a record.

#define KH_RECORD(...)                                    \
    auto codec_fields() { return std::tie(__VA_ARGS__); } \
    auto codec_fields() const { return std::tie(__VA_ARGS__); }

template <class T>
concept Record = requires(T& t) {
    t.codec_fields();
};

template <class E>
concept Enumeration = std::is_enum_v<E> && requires(E e) {
    { codec_variant_count(e) } -> std::convertible_to<std::uint32_t>;
};

// A type whose bytes need more than its fields' (a normalised or range-checked value, a
// nesting limit) brings its own static encode and decode, as world::Command does.
template <class T>
concept OwnCodec = requires(const T& t, Buffer& out, ByteCursor& in) {
    T::encode(t, out);
    { T::decode(in) } -> std::same_as<Result<T>>;
};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... Ts>
struct is_variant<std::variant<Ts...>> : std::true_type {};
template <class T>
struct is_tuple_like : std::false_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class... Ts>
struct is_tuple_like<std::tuple<Ts...>> : std::true_type {};

template <class T>
void write(Buffer& out, const T& v);
template <class T>
Result<T> read(ByteCursor& in);

namespace detail {

template <class Tuple, class F, std::size_t... I>
void for_each_field(Tuple&& t, F&& f, std::index_sequence<I...>) {
    (f(std::get<I>(t)), ...);
}

template <class Tuple, class F>
void for_each_field(Tuple&& t, F&& f) {
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<Tuple>>;
    for_each_field(std::forward<Tuple>(t), std::forward<F>(f), std::make_index_sequence<n>{});
}

// Reads each field in order, stopping at the first error.
template <class Tuple>
Result<void> read_fields(ByteCursor& in, Tuple&& fields) {
    Result<void> status;
    for_each_field(std::forward<Tuple>(fields), [&](auto& field) {
        if (!status) return;
        auto v = read<std::remove_cvref_t<decltype(field)>>(in);
        if (v) {
            field = std::move(*v);
        } else {
            status = std::unexpected(v.error());
        }
    });
    return status;
}

template <class V, std::size_t I = 0>
Result<V> read_variant_alternative(ByteCursor& in, std::uint32_t index) {
    if constexpr (I < std::variant_size_v<V>) {
        if (index == I) {
            auto alt = KH_TRY(read<std::variant_alternative_t<I, V>>(in));
            return V(std::in_place_index<I>, std::move(alt));
        }
        return read_variant_alternative<V, I + 1>(in, index);
    } else {
        return std::unexpected(CodecError::BadValue);
    }
}

}  // namespace detail

template <class T>
void write(Buffer& out, const T& v) {
    if constexpr (std::is_same_v<T, std::monostate>) {
        // a variant without fields: its index alone
    } else if constexpr (std::is_same_v<T, bool>) {
        write_bool(out, v);
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        write_u8(out, v);
    } else if constexpr (std::is_same_v<T, std::int8_t>) {
        write_i8(out, v);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        write_u16(out, v);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        write_u32(out, v);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        write_u64(out, v);
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
        write_i16(out, v);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        write_i32(out, v);
    } else if constexpr (std::is_same_v<T, Point>) {
        write_point(out, v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        write_string(out, v);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        write_bytes(out, v);
    } else if constexpr (OwnCodec<T>) {
        T::encode(v, out);
    } else if constexpr (Enumeration<T>) {
        write_enum_index(out, static_cast<std::uint32_t>(v));
    } else if constexpr (is_vector<T>::value) {
        write_len(out, v.size());
        for (const auto& e : v) write(out, e);
    } else if constexpr (is_optional<T>::value) {
        write_u8(out, v.has_value() ? 1 : 0);
        if (v) write(out, *v);
    } else if constexpr (is_std_array<T>::value) {
        for (const auto& e : v) write(out, e);
    } else if constexpr (is_map<T>::value) {
        write_len(out, v.size());
        for (const auto& [key, value] : v) {
            write(out, key);
            write(out, value);
        }
    } else if constexpr (is_variant<T>::value) {
        write_enum_index(out, static_cast<std::uint32_t>(v.index()));
        std::visit([&](const auto& alt) { write(out, alt); }, v);
    } else if constexpr (is_tuple_like<T>::value) {
        detail::for_each_field(v, [&](const auto& f) { write(out, f); });
    } else if constexpr (Record<T>) {
        detail::for_each_field(v.codec_fields(), [&](const auto& f) { write(out, f); });
    } else {
        static_assert(sizeof(T) == 0, "no record encoding for this type");
    }
}

template <class T>
Result<T> read(ByteCursor& in) {
    if constexpr (std::is_same_v<T, std::monostate>) {
        return std::monostate{};
    } else if constexpr (std::is_same_v<T, bool>) {
        return read_bool(in);
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return read_u8(in);
    } else if constexpr (std::is_same_v<T, std::int8_t>) {
        return read_i8(in);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return read_u16(in);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return read_u32(in);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return read_u64(in);
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
        return read_i16(in);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return read_i32(in);
    } else if constexpr (std::is_same_v<T, Point>) {
        return read_point(in);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return read_string(in);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        return read_bytes(in);
    } else if constexpr (OwnCodec<T>) {
        return T::decode(in);
    } else if constexpr (Enumeration<T>) {
        auto index = KH_TRY(read_enum_index(in, codec_variant_count(T{})));
        return static_cast<T>(index);
    } else if constexpr (is_vector<T>::value) {
        using E = typename T::value_type;
        auto count = KH_TRY(read_len(in));
        T list;
        list.reserve(reserve_count(count, in.remaining(), sizeof(E)));
        for (std::uint64_t i = 0; i < count; ++i) list.push_back(KH_TRY(read<E>(in)));
        return list;
    } else if constexpr (is_optional<T>::value) {
        auto tag = KH_TRY(read_u8(in));
        if (tag == 0) return T{};
        if (tag != 1) return std::unexpected(CodecError::BadOptionTag);
        auto value = read<typename T::value_type>(in);
        if (!value) return std::unexpected(value.error());
        return Result<T>(std::in_place, std::in_place, std::move(*value));
    } else if constexpr (is_std_array<T>::value) {
        T a{};
        for (auto& e : a) e = KH_TRY(read<typename T::value_type>(in));
        return a;
    } else if constexpr (is_map<T>::value) {
        auto count = KH_TRY(read_len(in));
        T m;
        for (std::uint64_t i = 0; i < count; ++i) {
            auto key = KH_TRY(read<typename T::key_type>(in));
            auto value = KH_TRY(read<typename T::mapped_type>(in));
            m.insert_or_assign(std::move(key), std::move(value));
        }
        return m;
    } else if constexpr (is_variant<T>::value) {
        auto index = KH_TRY(read_enum_index(in, std::variant_size_v<T>));
        return detail::read_variant_alternative<T>(in, index);
    } else if constexpr (is_tuple_like<T>::value) {
        T t{};
        KH_TRY(detail::read_fields(in, t));
        return t;
    } else if constexpr (Record<T>) {
        T r{};
        KH_TRY(detail::read_fields(in, r.codec_fields()));
        return r;
    } else {
        static_assert(sizeof(T) == 0, "no record encoding for this type");
    }
}

// Encodes one value into a fresh buffer.
template <class T>
Buffer encode(const T& v) {
    Buffer out;
    write(out, v);
    return out;
}

// Decodes one value from the front of `bytes`; bytes after it are left to the caller's
// format to allow or refuse.
template <class T>
Result<T> decode(std::span<const std::uint8_t> bytes) {
    ByteCursor in(bytes);
    return read<T>(in);
}

}  // namespace kh::codec
