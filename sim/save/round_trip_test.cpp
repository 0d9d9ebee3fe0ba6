// Seeded random records of every stored type: each encodes, decodes to an equal value and
// encodes again to the same bytes, and every cut of its bytes ends in end-of-data.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/save/ai.h"
#include "sim/save/extras.h"
#include "sim/save/groups.h"
#include "sim/save/missile.h"
#include "sim/save/order.h"
#include "sim/save/player.h"
#include "sim/save/ruins.h"
#include "sim/save/scenario.h"
#include "sim/save/unit.h"

namespace kh::save {
namespace {

// splitmix64: a small generator of its own, so that the cases are the same everywhere.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // Steps the state by a fixed constant and mixes a copy of it. Unsigned arithmetic wraps, so a
    // seed gives the same sequence on every platform.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // The bound must not be 0, since it is used as a divisor.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // Small and large magnitudes alike, so that varints of every length appear.
    std::uint64_t wide() { return next() >> below(64); }

    template <class T>
    void fill(T& v);

  private:
    std::uint64_t state_;
};

// Chooses how to fill a value by its type at compile time. The first branch that matches wins, so
// their order counts: bool stands before the integers, which would match it too, and plain records
// come last. Values have to stay within what the decoders accept, or the round trip would fail on
// reading.
template <class T>
void Random::fill(T& v) {
    if constexpr (std::is_same_v<T, world::Order>) {
        world::Order o = world::Order::of_kind(static_cast<world::OrderKind>(below(32)));
        o.a = static_cast<std::uint32_t>(wide());
        o.b = static_cast<std::uint32_t>(wide());
        o.x = static_cast<std::int32_t>(wide());
        o.y = static_cast<std::int32_t>(wide());
        o.flag = static_cast<std::uint8_t>(next());
        // A build order draws its tag from 0 and 1; other kinds keep the tag that of_kind gave
        // them.
        if (o.kind() == world::OrderKind::Build) o.tag = static_cast<std::uint32_t>(below(2));
        // The stored form keeps the declared fields only: go through it once.
        const Buffer bytes = encoded(o);
        ByteCursor in(bytes);
        v = *decode_order(in);
    } else if constexpr (std::is_same_v<T, world::U128>) {
        v = {wide(), below(2) ? wide() : 0};
    } else if constexpr (is_unhashed<T>::value) {
        fill(v.value);
    } else if constexpr (is_uncounted<T>::value || is_inner_uncounted<T>::value ||
                         is_listed<T>::value) {
        fill(v.array);
    } else if constexpr (is_indexed<T>::value) {
        // Kept below the count, since an index outside it would be refused on reading.
        v.value = static_cast<std::remove_cvref_t<decltype(v.value)>>(below(T::count));
    } else if constexpr (is_opt_indexed<T>::value) {
        v.value.reset();
        if (below(2)) v.value = static_cast<std::uint8_t>(below(T::count));
    } else if constexpr (std::is_same_v<T, bool>) {
        v = below(2) == 1;
    } else if constexpr (std::is_integral_v<T>) {
        // The cast keeps the low bits, so signed types get negative values as well.
        v = static_cast<T>(wide());
    } else if constexpr (std::is_same_v<T, Point>) {
        v = {static_cast<std::int32_t>(wide()), static_cast<std::int32_t>(wide())};
    } else if constexpr (codec::Enumeration<T>) {
        v = static_cast<T>(below(codec_variant_count(T{})));
    } else if constexpr (codec::is_optional<T>::value) {
        v.reset();
        if (below(2)) fill(v.emplace());
    } else if constexpr (codec::is_vector<T>::value) {
        v.clear();
        const auto n = below(4);
        for (std::uint64_t i = 0; i < n; ++i) fill(v.emplace_back());
    } else if constexpr (codec::is_std_array<T>::value) {
        for (auto& e : v) fill(e);
    } else if constexpr (codec::is_map<T>::value) {
        v.clear();
        const auto n = below(4);
        for (std::uint64_t i = 0; i < n; ++i) {
            typename T::key_type key{};
            fill(key);
            // A key drawn twice has its value filled again, so the map can end up with fewer than
            // n entries.
            fill(v[key]);
        }
    } else if constexpr (codec::is_variant<T>::value) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            // The fold visits each alternative, but the comparison with the pick lets just one be
            // emplaced and filled.
            const auto pick = below(sizeof...(I));
            ((pick == I ? fill(v.template emplace<I>()) : void()), ...);
        }
        (std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (codec::is_tuple_like<T>::value) {
        std::apply([&](auto&... f) { (fill(f), ...); }, v);
    } else {
        // The tuple refers to the members of v, so filling it writes into v. Members that a layout
        // leaves out, such as a unit's frame, keep their default and still compare equal after
        // decoding.
        auto fields = detail::fields_of(v);
        std::apply([&](auto&... f) { (fill(f), ...); }, fields);
    }
}

// Encode, decode, compare, encode again; then every cut of the bytes.
template <class T>
void check_round_trips(std::uint64_t seed) {
    // One generator serves the 40 rounds, so the values of a round depend on those drawn before
    // it.
    Random random(seed);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        T v{};
        random.fill(v);
        const Buffer bytes = encoded(v);
        ByteCursor in(bytes);
        auto back = get<T>(in);
        ASSERT_TRUE(back.has_value()) << codec::message(back.error());
        EXPECT_TRUE(in.at_end());
        EXPECT_TRUE(*back == v);
        EXPECT_EQ(encoded(*back), bytes);
        EXPECT_EQ(hash_of(*back), hash_of(v));
        // A cut has to fail with end of input, not with a value or another error; a field that
        // could be left off at the end would break this. The span is a view, so no bytes are
        // copied for a cut.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const std::span<const std::uint8_t> cut(bytes.data(), n);
            ByteCursor cut_in(cut);
            auto partial = get<T>(cut_in);
            ASSERT_FALSE(partial.has_value()) << n;
            ASSERT_EQ(partial.error(), CodecError::EndOfInput) << n;
        }
    }
}

TEST(StoredRecords, RandomRoundTrips) {
    // A fixed seed for each type keeps its cases the same when types are added or reordered.
    check_round_trips<world::Order>(1);
    check_round_trips<world::OrderMemoryEntry>(2);
    check_round_trips<OrderMemory>(3);
    check_round_trips<InterruptedOrders>(4);
    check_round_trips<world::Unit>(5);
    check_round_trips<world::Player>(6);
    check_round_trips<world::Missile>(7);
    check_round_trips<ScenarioState>(8);
    check_round_trips<std::optional<ScenarioMode>>(9);
    check_round_trips<ExtrasAndQueues>(10);
    check_round_trips<world::AiState>(11);
    check_round_trips<AiKindCounts>(12);
    check_round_trips<AiClassCounts>(13);
    check_round_trips<world::GroupBlock>(14);
    check_round_trips<world::AttackAiState>(15);
    check_round_trips<Ruins>(16);
    check_round_trips<Target>(17);
    check_round_trips<Goal>(18);
}

TEST(StoredRecords, UnitsDropTheirFrame) {
    Random random(99);
    world::Unit u;
    random.fill(u);
    // Set after filling and to something other than the default, so that the 0 read back shows the
    // loss.
    u.frame = 7;
    const Buffer bytes = encoded(u);
    ByteCursor in(bytes);
    auto back = decode_unit(in);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->frame, 0);
}

}  // namespace
}  // namespace kh::save
