/*
 * Turns saved games into bytes and back, and finds them in the save folder. A file is the magic, a
 * 16-bit version, the header and then the session, whose world snapshot comes first. parse checks
 * these in order and stops after the header; load goes on to read the session. The listing uses
 * parse on the first bytes of each file, so it can show a save without reading its world. Storage
 * and decoding failures become SaveError values, which message puts into words.
 */
#include "client/savefile/savefile.h"

#include <algorithm>
#include <string>

#include "base/ascii.h"
#include "base/le.h"
#include "base/utf8.h"

namespace kh::savefile {

namespace {

constexpr std::size_t kMagicAndVersion = kMagic.size() + 2;

// Compares only as many bytes as there are, so a cut-off file still matches, and so does an empty
// one; parse has to rule that out itself.
bool starts_like_magic(std::span<const std::uint8_t> file) {
    const std::size_t n = std::min(file.size(), kMagic.size());
    return std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n), kMagic.begin());
}

// The extension after the last dot, and the stem before it; a name that only starts with
// a dot has no extension.
struct NameParts {
    std::string_view stem;
    std::string_view extension;
};
std::optional<NameParts> split_extension(std::string_view file_name) {
    // The last dot counts: "a.b.sav" gives "a.b" and "sav". The parts are views into file_name and
    // must not outlive it.
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return NameParts{file_name.substr(0, dot), file_name.substr(dot + 1)};
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Whether the file holds the whole world snapshot that follows its header: a save cut
// anywhere in its header or its snapshot is damaged. The snapshot's length comes first.
bool holds_its_world(const Parsed& parsed, std::uint64_t header_end, std::uint64_t file_size) {
    codec::ByteCursor in(parsed.rest);
    const auto world = codec::read_len(in);
    if (!world) return false;
    // The first test keeps the subtraction from wrapping below zero. With the header ending at
    // 100, a length field of 2 bytes and a file of 150, a world of up to 48 bytes fits.
    return header_end + in.position() <= file_size &&
           *world <= file_size - header_end - in.position();
}

// The header of one listed file, read from its first bytes only.
std::optional<SaveHeader> read_header(const storage::Storage& storage, std::string_view file_name,
                                      bool enhanced) {
    const auto head = storage.read_data_head(file_name, kHeaderReadBytes);
    if (!head) return std::nullopt;
    auto parsed = parse(head->bytes, enhanced);
    if (!parsed) return std::nullopt;
    // The head starts at the beginning of the file, so what parse used up of it is also the
    // header's end within the file.
    const std::uint64_t header_end = head->bytes.size() - parsed->rest.size();
    if (!holds_its_world(*parsed, header_end, head->size)) return std::nullopt;
    return std::move(parsed->header);
}

}  // namespace

std::string_view extension(SaveKind kind) {
    switch (kind) {
        case SaveKind::Single:
            return "sav";
        case SaveKind::Multi:
            return "mlt";
        case SaveKind::Net:
            return "net";
    }
    // Reached only by a value outside the enumeration.
    return "sav";
}

std::string_view message(SaveError e) {
    switch (e) {
        case SaveError::CantCreate:
            return "the saved game can't be created";
        case SaveError::CantOpen:
            return "the saved game can't be read";
        case SaveError::OtherRules:
            return "the saved game was made under other rules";
        case SaveError::NotSaved:
            return "not a saved game";
        case SaveError::TooShort:
            return "the saved game is damaged";
        case SaveError::WriteFailed:
            return "the saved game can't be written";
    }
    return "the saved game can't be used";
}

codec::Buffer encode(const SaveHeader& header, const SaveSession& session) {
    codec::Buffer out(kMagic.begin(), kMagic.end());
    out.reserve(session.world.size() + 256);
    le::put_u16(out, kVersion);
    codec::write(out, header);
    // Classic saves never carry the clock or the pauses. The session, with its whole world, is
    // copied only when one of them is set and must be dropped. The test is for presence, so a
    // stored 0 counts as set.
    if (header.enhanced || (!session.clock_ms && !session.pauses_left)) {
        codec::write(out, session);
    } else {
        SaveSession classic = session;
        classic.clock_ms.reset();
        classic.pauses_left.reset();
        codec::write(out, classic);
    }
    return out;
}

std::expected<Parsed, SaveError> parse(std::span<const std::uint8_t> file, bool enhanced) {
    // This size check also makes the version read below stay in bounds. A short file that agrees
    // with the magic as far as it goes is a damaged save; an empty or different one is no save at
    // all.
    if (file.size() < kMagicAndVersion) {
        if (!file.empty() && starts_like_magic(file)) return std::unexpected(SaveError::TooShort);
        return std::unexpected(SaveError::NotSaved);
    }
    if (!starts_like_magic(file)) return std::unexpected(SaveError::NotSaved);
    // Checked before the header is decoded, so a file of another version is reported as such and
    // not as damaged.
    if (le::u16(file, kMagic.size()) != kVersion) return std::unexpected(SaveError::OtherRules);
    codec::ByteCursor in(file.subspan(kMagicAndVersion));
    auto header = KH_TRY_OR(codec::read<SaveHeader>(in), SaveError::TooShort);
    if (header.enhanced != enhanced) return std::unexpected(SaveError::OtherRules);
    // The rest is a view into file, so the caller must keep those bytes alive while using it.
    return Parsed{std::move(header), file.subspan(kMagicAndVersion + in.position())};
}

std::expected<Loaded, SaveError> load(std::span<const std::uint8_t> file, bool enhanced) {
    auto parsed = KH_TRY(parse(file, enhanced));
    codec::ByteCursor in(parsed.rest);
    auto session = KH_TRY_OR(codec::read<SaveSession>(in), SaveError::TooShort);
    return Loaded{std::move(parsed.header), std::move(session)};
}

std::expected<Loaded, SaveError> read_file(const storage::Storage& storage,
                                           std::string_view file_name, bool enhanced) {
    // Any storage error becomes CantOpen, while errors from load pass through unchanged.
    const auto bytes = KH_TRY_OR(storage.read_data_file(file_name), SaveError::CantOpen);
    return load(bytes, enhanced);
}

std::expected<void, SaveError> write_file(const storage::Storage& storage,
                                          std::string_view save_name,
                                          std::span<const std::uint8_t> bytes, SaveKind kind) {
    // The listing shows saves with UTF-8 names only: every save written can be listed.
    if (!utf8::is_valid(as_bytes(save_name))) return std::unexpected(SaveError::CantCreate);
    const std::string file_name = std::string(save_name) + "." + std::string(extension(kind));
    switch (storage.write_data_file(file_name, bytes)) {
        case storage::WriteOutcome::Written:
            return {};
        case storage::WriteOutcome::NotCreated:
            return std::unexpected(SaveError::CantCreate);
        case storage::WriteOutcome::Failed:
            break;
    }
    return std::unexpected(SaveError::WriteFailed);
}

std::vector<SaveListEntry> list_saves(const storage::Storage& storage, SaveKind kind,
                                      bool enhanced) {
    std::vector<SaveListEntry> saves;
    for (const std::string& file_name : storage.list_folder()) {
        // The limit counts accepted saves, not files, and applies in folder order, before the
        // sort.
        if (saves.size() == kListLimit) break;
        const auto parts = split_extension(file_name);
        // The cheap checks on the name come first, so that only likely files are opened. "A.SAV"
        // counts as a single-player save as well as "a.sav".
        if (!parts || !ascii::equal_ignoring_case(parts->extension, extension(kind))) continue;
        if (!utf8::is_valid(as_bytes(parts->stem))) continue;
        auto header = read_header(storage, file_name, enhanced);
        // The kind in the header must agree too, so a save renamed to another kind's extension is
        // left out.
        if (!header || header->kind != kind) continue;
        // The file name is kept as listed, since the stem alone would lose how the extension was
        // spelled.
        saves.push_back({std::string(parts->stem), file_name, std::move(header->name),
                         header->saved_at, header->world_flag});
    }
    // Newest first; saves with the same time stay in folder order.
    std::stable_sort(saves.begin(), saves.end(),
                     [](const auto& a, const auto& b) { return a.saved_at > b.saved_at; });
    return saves;
}

// Cuts trailing spaces only, so a name of nothing but spaces becomes empty and leading ones stay.
// Windows reserves the device names in any case, so the comparison is in lower case and on the
// whole name: "CON " becomes "con_", while "Console" is kept as typed.
std::string clean_name(std::string_view typed) {
    const auto end = typed.find_last_not_of(' ');
    const std::string_view trimmed = end == std::string_view::npos ? "" : typed.substr(0, end + 1);
    const std::string lower = ascii::to_lower(trimmed);
    static constexpr std::string_view kDevices[] = {
        "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
        "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
    };
    if (std::find(std::begin(kDevices), std::end(kDevices), lower) != std::end(kDevices))
        return lower + "_";
    return std::string(trimmed);
}

}  // namespace kh::savefile
