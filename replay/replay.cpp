/*
 * Builds, queries and serialises the record of a game. Recording appends to lists ordered by
 * cycle, and the lookups search those lists by halving, so both the recording methods and the
 * decoder must keep the cycles increasing. Writing goes through start_file, the payload writers
 * and finish_file, which fills in the length and appends the check sum. Reading runs the other way
 * and checks the frame completely before it decodes any field. The field order in decode_payload
 * and in the writers is the format itself, so the two must change together.
 */
#include "replay/replay.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/fnv.h"
#include "base/le.h"

namespace kh::replay {

namespace {

// Joins several lambdas into one object whose call operators overload each other, so that
// std::visit picks one by type. An error alternative without a matching lambda fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Bytes one element stands for in the pre-allocation rule, so that a forged count reserves
// at most 32,768 groups, 21,845 commands in a group and 65,536 hash entries.
constexpr std::size_t kGroupFootprint = 32;
// The footprints share a budget of 1 MiB: 1,048,576 / 48 rounds down to 21,845 commands.
constexpr std::size_t kCommandFootprint = 48;
constexpr std::size_t kHashFootprint = 16;

codec::Result<std::vector<Command>> read_commands(codec::ByteCursor& in) {
    const auto count = KH_TRY(codec::read_len(in));
    std::vector<Command> commands;
    // The reservation only saves regrowth. The loop still follows the stored count, and the first
    // command that fails to decode ends it.
    commands.reserve(codec::reserve_count(count, in.remaining(), kCommandFootprint));
    for (std::uint64_t i = 0; i < count; ++i) commands.push_back(KH_TRY(Command::decode(in)));
    return commands;
}

// A list whose elements begin with their cycle, read with the cycles strictly increasing:
// the lookups rely on that order. `read_rest` reads an element's other fields.
template <class T, class ReadRest>
codec::Result<std::vector<T>> read_by_cycle(codec::ByteCursor& in, std::size_t footprint,
                                            ReadRest read_rest) {
    const auto count = KH_TRY(codec::read_len(in));
    std::vector<T> list;
    list.reserve(codec::reserve_count(count, in.remaining(), footprint));
    for (std::uint64_t i = 0; i < count; ++i) {
        T element;
        element.cycle = KH_TRY(codec::read_u32(in));
        // Equal cycles are refused as well as falling ones: after 5, both 5 and 3 fail, while 6
        // passes. The first element may have any cycle.
        if (!list.empty() && element.cycle <= list.back().cycle)
            return std::unexpected(codec::CodecError::BadValue);
        KH_TRY(read_rest(in, element));
        list.push_back(std::move(element));
    }
    return list;
}

codec::Result<std::vector<CommandGroup>> read_groups(codec::ByteCursor& in) {
    return read_by_cycle<CommandGroup>(
        in, kGroupFootprint,
        [](codec::ByteCursor& cursor, CommandGroup& group) -> codec::Result<void> {
            group.commands = KH_TRY(read_commands(cursor));
            return {};
        });
}

codec::Result<std::vector<HashEntry>> read_hashes(codec::ByteCursor& in) {
    return read_by_cycle<HashEntry>(
        in, kHashFootprint, [](codec::ByteCursor& cursor, HashEntry& entry) -> codec::Result<void> {
            entry.hash = KH_TRY(codec::read_u64(cursor));
            return {};
        });
}

// Every read takes up where the last one stopped, so the order here must match the writers
// exactly.
codec::Result<Replay> decode_payload(codec::ByteCursor& in, bool with_data) {
    Replay r;
    r.version = KH_TRY(codec::read_string(in));
    r.map = KH_TRY(codec::read_string(in));
    r.map_hash = KH_TRY(codec::read_u64(in));
    r.seed = KH_TRY(codec::read_u32(in));
    r.spec = KH_TRY(codec::read<setup::GameSpec>(in));
    r.setup = KH_TRY(codec::read<std::optional<setup::StartSetup>>(in));
    r.enhanced = KH_TRY(codec::read_bool(in));
    r.multiplayer = KH_TRY(codec::read_bool(in));
    r.cheats_disabled = KH_TRY(codec::read_bool(in));
    r.extras = KH_TRY(codec::read<world::Extras>(in));
    r.cheat_flags = KH_TRY(codec::read_u32(in));
    r.local_player = KH_TRY(codec::read_u8(in));
    // Version 6 has nothing stored at this place. Reading the field there would consume the start
    // of the groups and shift all that follows.
    if (with_data) r.data = KH_TRY(codec::read<std::optional<identity::DataIdentity>>(in));
    r.groups = KH_TRY(read_groups(in));
    r.hashes = KH_TRY(read_hashes(in));
    r.cycles = KH_TRY(codec::read_u32(in));
    r.notes = KH_TRY(codec::read<std::vector<std::string>>(in));
    return r;
}

template <class List>
auto find_cycle(const List& list, std::uint32_t cycle) {
    // Finds the first element not below the cycle, which need not be the cycle itself. With cycles
    // 3, 7 and 9, a search for 5 lands on 7 and the comparison below turns that into "not found".
    const auto it = std::lower_bound(list.begin(), list.end(), cycle,
                                     [](const auto& e, std::uint32_t c) { return e.cycle < c; });
    return it != list.end() && it->cycle == cycle ? it : list.end();
}

// The payload in three pieces, so that the groups between them can come from a cache.
void write_fields_before_groups(const Replay& r, codec::Buffer& out) {
    codec::write_string(out, r.version);
    codec::write_string(out, r.map);
    codec::write_u64(out, r.map_hash);
    codec::write_u32(out, r.seed);
    codec::write(out, r.spec);
    codec::write(out, r.setup);
    codec::write_bool(out, r.enhanced);
    codec::write_bool(out, r.multiplayer);
    codec::write_bool(out, r.cheats_disabled);
    codec::write(out, r.extras);
    codec::write_u32(out, r.cheat_flags);
    codec::write_u8(out, r.local_player);
    codec::write(out, r.data);
    // The count of groups is written here and not by write_groups, because that function may be
    // called for only part of the list.
    codec::write_len(out, r.groups.size());
}

void write_groups(std::span<const CommandGroup> groups, codec::Buffer& out) {
    for (const auto& group : groups) {
        codec::write_u32(out, group.cycle);
        codec::write_len(out, group.commands.size());
        for (const auto& command : group.commands) Command::encode(command, out);
    }
}

void write_fields_after_groups(const Replay& r, codec::Buffer& out) {
    codec::write_len(out, r.hashes.size());
    for (const auto& entry : r.hashes) {
        codec::write_u32(out, entry.cycle);
        codec::write_u64(out, entry.hash);
    }
    codec::write_u32(out, r.cycles);
    codec::write_string_list(out, r.notes);
}

// Writes 8 bytes of marker, 2 of version and 8 of length, which together are kHeaderSize.
codec::Buffer start_file() {
    codec::Buffer out(kMagic.begin(), kMagic.end());
    le::put_u16(out, kVersion);
    le::put_u64(out, 0);  // the payload's length, known once it is written
    return out;
}

void finish_file(codec::Buffer& out) {
    // Offset 10 is where the length sits, after marker and version. It must be filled in before
    // the next line, since the check sum covers it. A payload of 100 bytes makes the buffer 118
    // long here, stores 100, and gives a file of 126.
    le::set_u64(out, 10, out.size() - kHeaderSize);
    // The sum is computed before its own 8 bytes are appended, so it covers exactly what precedes
    // it.
    le::put_u64(out, fnv::fnv1a64(out));
}

}  // namespace

std::string message(const ReplayError& e) {
    return std::visit(
        Overloaded{
            [](const errors::NotAReplay&) -> std::string {
                return "not a Keelhaven replay (the file does not start with the replay marker)";
            },
            [](const errors::Version& v) {
                return fmt::format(
                    "replay format version {} is not supported (this build reads versions {} to "
                    "{})",
                    v.found, kOldestVersion, kVersion);
            },
            [](const errors::Truncated& t) {
                return fmt::format("the replay file is cut short ({} bytes, {} expected)", t.found,
                                   t.wanted);
            },
            [](const errors::Checksum&) -> std::string {
                return "the replay file is damaged (its checksum does not match)";
            },
            [](const errors::Decode& d) {
                return fmt::format("the replay file is damaged ({})", d.text);
            },
            [](const errors::WrongMap& w) {
                return fmt::format(
                    "this replay was recorded on map {}, but the map found there is a different "
                    "file (hash {:016x}, the replay wants {:016x})",
                    w.name, w.found, w.wanted);
            },
            [](const errors::Data& d) {
                return fmt::format("this replay was recorded with different game files: {}",
                                   identity::message(d.mismatch));
            },
            [](const errors::Rules& r) {
                return fmt::format(
                    "the replay's rules ({}) do not match the game it starts ({}); is the data or "
                    "the build different?",
                    r.recorded, r.built);
            },
        },
        e);
}

// Copies the rule fields one by one, so the record does not depend on the rules object afterwards.
// The data identity stays empty until with_data_identity sets it.
Replay Replay::create(std::string map, std::uint64_t map_hash, std::uint32_t seed,
                      setup::GameSpec spec, std::optional<setup::StartSetup> setup,
                      const world::Rules& rules, std::uint32_t cheat_flags,
                      std::uint8_t local_player) {
    Replay r;
    r.version = std::string(sim::version());
    r.map = std::move(map);
    r.map_hash = map_hash;
    r.seed = seed;
    r.spec = std::move(spec);
    r.setup = std::move(setup);
    r.enhanced = rules.enhanced;
    r.multiplayer = rules.multiplayer;
    r.cheats_disabled = rules.cheats_disabled;
    r.extras = rules.extras;
    r.cheat_flags = cheat_flags;
    r.local_player = local_player;
    return r;
}

Replay Replay::with_data_identity(Replay replay, std::optional<identity::DataIdentity> data) {
    replay.data = std::move(data);
    return replay;
}

void Replay::record_commands(std::uint32_t cycle, std::span<const Command> commands) {
    // For the highest possible cycle the sum wraps to 0 and the maximum keeps the earlier value:
    // after cycle 9 the field is 10, and a call with 4,294,967,295 leaves it at 10.
    cycles = std::max(cycles, static_cast<std::uint32_t>(cycle + 1u));  // wraps for the last
    if (commands.empty()) return;
    // Only the last group is compared, so callers must hand in cycles that never go back; an
    // earlier cycle would append a group out of order and break the lookups.
    if (groups.empty() || groups.back().cycle != cycle) groups.push_back({cycle, {}});
    auto& group = groups.back().commands;
    group.insert(group.end(), commands.begin(), commands.end());
}

void Replay::record_hash(std::uint32_t cycle, std::uint64_t hash) {
    // A second hash for the same cycle replaces the first, since two entries with one cycle would
    // be refused when the file is read.
    if (!hashes.empty() && hashes.back().cycle == cycle) {
        hashes.back().hash = hash;
    } else {
        hashes.push_back({cycle, hash});
    }
}

void Replay::add_note(std::string_view text) {
    if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.emplace_back(text);
}

// The result views the record's own storage, so later recording can invalidate it. A cycle without
// commands gives an empty span.
std::span<const Command> Replay::commands_at(std::uint32_t cycle) const {
    const auto it = find_cycle(groups, cycle);
    if (it == groups.end()) return {};
    return it->commands;
}

std::optional<std::uint64_t> Replay::hash_at(std::uint32_t cycle) const {
    const auto it = find_cycle(hashes, cycle);
    if (it == hashes.end()) return std::nullopt;
    return it->hash;
}

std::expected<void, ReplayError> Replay::check_map(std::span<const std::uint8_t> map_file) const {
    const std::uint64_t found = fnv::fnv1a64(map_file);
    if (found != map_hash) return std::unexpected(errors::WrongMap{map, map_hash, found});
    return {};
}

void Replay::encode_payload(const Replay& r, codec::Buffer& out) {
    write_fields_before_groups(r, out);
    write_groups(r.groups, out);
    write_fields_after_groups(r, out);
}

codec::Result<Replay> Replay::decode_payload_v7(codec::ByteCursor& in) {
    return decode_payload(in, true);
}

codec::Result<Replay> Replay::decode_payload_v6(codec::ByteCursor& in) {
    return decode_payload(in, false);
}

codec::Buffer Replay::to_bytes(const Replay& replay) {
    codec::Buffer out = start_file();
    // Room for the whole file at once: a long recording is megabytes, grown in one piece.
    std::size_t commands = 0;
    for (const CommandGroup& group : replay.groups) commands += group.commands.size();
    // An estimate, not a limit; the buffer still grows if it falls short. With 100 groups, 300
    // commands and 2 hashes it is 1024 + 800 + 4800 + 32 = 6656 bytes.
    out.reserve(1024 + 8 * replay.groups.size() + 16 * commands + 16 * replay.hashes.size());
    encode_payload(replay, out);
    finish_file(out);
    return out;
}

codec::Buffer Replay::to_bytes(const Replay& replay, PayloadCache& cache) {
    // A cache ahead of the record cannot belong to it, and the subspans below would start past the
    // end.
    KH_VERIFY(cache.count <= replay.groups.size());
    const std::span<const CommandGroup> groups = replay.groups;
    // The last group is left out because record_commands may still add to it. With 5 groups and an
    // empty cache, the first 4 are encoded and the count becomes 4; at 8 groups the next call adds
    // 3 more. Adding 1 on the left avoids subtracting from a size of zero.
    if (cache.count + 1 < groups.size()) {
        write_groups(groups.subspan(cache.count, groups.size() - 1 - cache.count), cache.groups);
        cache.count = groups.size() - 1;
    }
    codec::Buffer out = start_file();
    out.reserve(cache.groups.size() + 1024 + 16 * replay.hashes.size());
    write_fields_before_groups(replay, out);
    out.insert(out.end(), cache.groups.begin(), cache.groups.end());
    // Encodes what the cache leaves out, which is the last group, or nothing when the record has
    // none.
    write_groups(groups.subspan(cache.count), out);
    write_fields_after_groups(replay, out);
    finish_file(out);
    return out;
}

std::expected<Replay, ReplayError> Replay::from_bytes(std::span<const std::uint8_t> file) {
    // The size is tested first, so the comparison never reads past a shorter file.
    if (file.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), file.begin()))
        return std::unexpected(errors::NotAReplay{});
    if (file.size() < kHeaderSize)
        return std::unexpected(errors::Truncated{file.size(), kHeaderSize});
    const std::uint16_t version = le::u16(file, 8);
    // The version is settled before the length is used. The two versions are named singly, so
    // reading a third takes a change here and in the choice of decoder below.
    if (version != kOldestVersion && version != kVersion)
        return std::unexpected(errors::Version{version});
    const std::uint64_t length = le::u64(file, 10);
    // Without this test the addition below could wrap: a length of 2^64 - 1 plus 26 gives 25,
    // which even a tiny file would satisfy.
    if (length > std::numeric_limits<std::uint64_t>::max() - kFrameSize)
        return std::unexpected(errors::Decode{"an impossible length"});
    const std::uint64_t wanted = length + kFrameSize;
    if (file.size() < wanted) return std::unexpected(errors::Truncated{file.size(), wanted});
    if (file.size() > wanted) return std::unexpected(errors::Decode{"bytes after the end"});
    // The file's size equals the wanted size by now, so the length fits size_t and the 8 bytes
    // after this part are the stored check sum.
    const auto covered = file.first(static_cast<std::size_t>(kHeaderSize + length));
    if (fnv::fnv1a64(covered) != le::u64(file, covered.size()))
        return std::unexpected(errors::Checksum{});

    codec::ByteCursor in(covered.subspan(kHeaderSize));
    auto replay = version == kVersion ? decode_payload_v7(in) : decode_payload_v6(in);
    if (!replay)
        return std::unexpected(errors::Decode{std::string(codec::message(replay.error()))});
    // Moves the record out, as its lists can be large.
    return std::move(*replay);
}

}  // namespace kh::replay
