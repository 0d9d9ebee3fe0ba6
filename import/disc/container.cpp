/*
 * Finds where the ISO 9660 volume of a CD image starts by trying layouts and checking each against
 * the file's bytes. locate_data_track gathers candidates, each a file with an ordered list of
 * offsets taken from a cue sheet, an NRG chunk table or plain offset 0, and returns the first
 * layout whose sector 16 looks like a volume descriptor. Order therefore decides the result
 * wherever more than one layout could match. The cue reader keeps its progress in a CueTrackState,
 * which finish_track turns into a candidate when a track ends. Positions are computed with
 * overflow checks, so a damaged offset fails its probe instead of wrapping round.
 */
#include "import/disc/container.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

#include "base/ascii.h"
#include "base/result.h"
#include "base/stream.h"
#include "base/utf8.h"
#include "import/disc/image_file.h"

namespace kh::disc {
namespace {

namespace fs = std::filesystem;

// The start of the chunk area is read from the file itself, so this cap bounds the buffer that
// nrg_offsets allocates for it.
constexpr std::uint64_t kNrgAreaLimit = 1'048'576;
constexpr std::uint64_t kCueSheetLimit = 16u << 20;
constexpr std::uint64_t kProbeSector = 16;
constexpr std::array<std::uint32_t, 4> kSectorSizes = {2048, 2352, 2448, 2336};

// The user-data offsets tried for one stored sector size, in order.
std::span<const std::uint32_t> data_offsets(std::uint32_t sector_size) {
    static constexpr std::array<std::uint32_t, 1> kPlain = {0};
    // In a raw sector 12 sync bytes and a 4-byte header precede Mode 1 data (16); Mode 2 form 1
    // adds an 8-byte subheader (24). A 2448-byte sector is a raw one followed by 96 subchannel
    // bytes, so the same offsets hold.
    static constexpr std::array<std::uint32_t, 2> kRaw = {16, 24};
    static constexpr std::array<std::uint32_t, 1> kMode2 = {8};
    switch (sector_size) {
        case 2352:
        case 2448:
            return kRaw;
        case 2336:
            return kMode2;
        default:
            return kPlain;
    }
}

// Each byte is widened before its shift; otherwise it would be promoted to a signed int, and a
// first byte of 0x80 or more would reach the sign bit.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t{be32(p)} << 32 | be32(p + 4); }

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// ---- NRG footer and chunk table

struct ChunkArea {
    std::uint64_t start;
    std::uint64_t end;
};

// Takes the last 12 bytes of the file, so `length` must be at least 12. NER5 fills all 12 with its
// tag and a 64-bit start; NERO fills just the last 8 with its tag and a 32-bit start. The area
// ends where the footer begins: at 988 or 992 in a 1000-byte file. The start is not checked here.
std::optional<ChunkArea> nrg_area(const std::array<std::uint8_t, 12>& footer,
                                  std::uint64_t length) {
    if (std::memcmp(footer.data(), "NER5", 4) == 0) {
        return ChunkArea{be64(footer.data() + 4), length - 12};
    }
    if (std::memcmp(footer.data() + 4, "NERO", 4) == 0) {
        return ChunkArea{be32(footer.data() + 8), length - 8};
    }
    return std::nullopt;
}

// Appends the track offsets of the "ETNF" (20-byte records, 32-bit offsets) and "ETN2"
// (32-byte records, 64-bit offsets) chunks, in order.
void walk_nrg_chunks(std::span<const std::uint8_t> area, std::vector<std::uint64_t>& offsets) {
    std::size_t at = 0;
    // `at` never passes area.size(), because a chunk is skipped only after its length was found to
    // fit, so this subtraction cannot wrap.
    while (area.size() - at >= 8) {
        const auto* header = area.data() + at;
        const std::uint64_t length = be32(header + 4);
        if (std::memcmp(header, "END!", 4) == 0) break;
        if (length > area.size() - at - 8) break;
        const auto body = area.subspan(at + 8, static_cast<std::size_t>(length));
        const bool etnf = std::memcmp(header, "ETNF", 4) == 0;
        const bool etn2 = std::memcmp(header, "ETN2", 4) == 0;
        if (etnf || etn2) {
            const std::size_t record = etnf ? 20 : 32;
            // Only whole records count: a 70-byte ETN2 body gives two offsets and its last 6 bytes
            // are ignored.
            for (std::size_t r = 0; r + record <= body.size(); r += record) {
                offsets.push_back(etnf ? be32(body.data() + r) : be64(body.data() + r));
            }
        }
        at += 8 + static_cast<std::size_t>(length);
    }
}

// ---- cue sheets

std::optional<std::uint64_t> parse_decimal(std::string_view s) {
    std::uint64_t value = 0;
    if (s.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The index of the first Unicode white-space character at or after `from`, or npos.
std::size_t find_white_space(std::string_view s, std::size_t from = 0) {
    for (std::size_t at = from; at < s.size();) {
        const auto cp = utf8::decode_at(s, at);
        if (!cp) {
            ++at;
            continue;
        }
        if (utf8::is_white_space(cp->value)) return at;
        at += cp->length;
    }
    return std::string_view::npos;
}

// `at` must be an index that find_white_space returned, since the decoded result is used
// unchecked. The length varies: U+3000 takes three bytes, a space one.
std::size_t white_space_length(std::string_view s, std::size_t at) {
    return utf8::decode_at(s, at)->length;
}

// Trimming at the top of each round swallows the rest of a run of white space, so no word is
// empty. The words are views into the caller's text and must not outlive it.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    for (;;) {
        s = utf8::trim(s);
        if (s.empty()) return out;
        const auto space = find_white_space(s);
        out.push_back(s.substr(0, space));
        if (space == std::string_view::npos) return out;
        s.remove_prefix(space);
    }
}

// minutes:seconds:frames as a byte position; nothing when malformed or overflowing. Text
// after a third ':' is ignored.
std::optional<std::uint64_t> index_position(std::string_view time, std::uint32_t sector_size) {
    // For example, 00:02:00 at 2352 bytes per sector is (0 * 60 + 2) * 75 + 0 = 150 frames, or
    // byte 352,800. Seconds and frames are not held below 60 and 75, so 00:00:80 is simply frame
    // 80.
    std::array<std::uint64_t, 3> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto colon = time.find(':');
        if (i < 2 && colon == std::string_view::npos) return std::nullopt;
        const auto part = parse_decimal(time.substr(0, colon));
        if (!part) return std::nullopt;
        parts[i] = *part;
        if (colon != std::string_view::npos) time.remove_prefix(colon + 1);
    }
    std::uint64_t frames = 0;
    // Size 0 marks a track that is not data; finish_track drops it, so the position worked out
    // with factor 1 is not used.
    const std::uint64_t bytes_per_frame = sector_size == 0 ? 1 : sector_size;
    if (__builtin_mul_overflow(parts[0], std::uint64_t{60}, &frames) ||
        __builtin_add_overflow(frames, parts[1], &frames) ||
        __builtin_mul_overflow(frames, std::uint64_t{75}, &frames) ||
        __builtin_add_overflow(frames, parts[2], &frames) ||
        __builtin_mul_overflow(frames, bytes_per_frame, &frames)) {
        return std::nullopt;
    }
    return frames;
}

}  // namespace

namespace {

struct CueLine {
    std::string keyword;  // ASCII upper-cased
    std::string_view rest;
};

CueLine split_cue_line(std::string_view line) {
    line = utf8::trim(line);
    while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // U+FEFF
    const auto space = find_white_space(line);
    if (space == std::string_view::npos) return {ascii_upper(line), {}};
    const auto after = line.substr(space + white_space_length(line, space));
    return {ascii_upper(line.substr(0, space)), utf8::trim(after)};
}

// A FILE line's name: quoted, or its first word; backslashes become forward slashes.
std::string cue_file_name(std::string_view rest) {
    std::string name;
    if (rest.starts_with('"')) {
        rest.remove_prefix(1);
        name = rest.substr(0, rest.find('"'));
    } else {
        const auto first = words(rest);
        if (!first.empty()) name = first.front();
    }
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

// A name that could reach outside the sheet's folder, which only its last component may name.
bool leaves_folder(const fs::path& name) {
    // Joining a rooted path to a folder with `/` can discard the folder altogether, so such names
    // must be caught before the join.
    if (name.has_root_path()) return true;
    for (const auto& component : name) {
        if (component == "..") return true;
    }
    return false;
}

// CD/GAME.BIN is looked for below the sheet's folder and then as GAME.BIN beside the sheet, while
// ../x/GAME.BIN goes straight to the second step.
std::optional<fs::path> find_cue_file(const fs::path& folder, const std::string& name) {
    const fs::path named(name);
    if (!leaves_folder(named)) {
        if (auto found = find_beside(folder / named)) return found;
    }
    return find_beside(folder / named.filename());
}

std::uint32_t cue_mode_sector_size(std::string_view rest) {
    const auto parts = words(rest);
    if (parts.size() < 2) return 0;
    const auto mode = ascii_upper(parts[1]);
    if (mode == "MODE1/2048") return 2048;
    if (mode == "MODE1/2352" || mode == "MODE2/2352") return 2352;
    if (mode == "MODE2/2336") return 2336;
    return 0;
}

// Only the exact texts 00 and 01 count; INDEX 1 leaves the state alone. A repeated INDEX replaces
// the earlier one, even with nothing when its time is missing or malformed. The TRACK line must
// have set the sector size already, since the time becomes bytes here.
void read_cue_index(std::string_view rest, CueTrackState& state) {
    const auto parts = words(rest);
    if (parts.empty() || (parts[0] != "00" && parts[0] != "01")) return;
    auto position = parts.size() < 2 ? std::nullopt : index_position(parts[1], state.sector_size);
    (parts[0] == "00" ? state.index00 : state.index01) = position;
}

fs::path folder_of(const fs::path& path) {
    auto folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

fs::path with_extension(const fs::path& path, std::string_view extension) {
    const auto name = path.filename().string();
    const auto dot = name.rfind('.');
    return path.parent_path() / (name.substr(0, dot) + "." + std::string(extension));
}

// ---- probing

std::vector<std::uint32_t> sector_sizes_to_try(std::optional<std::uint32_t> first) {
    std::vector<std::uint32_t> sizes;
    if (first) sizes.push_back(*first);
    for (const auto size : kSectorSizes) {
        if (size != first) sizes.push_back(size);
    }
    return sizes;
}

// Whether sector 16 of the layout starts a volume descriptor: type 0-3 or 255, "CD001",
// version 1. A position past 64 bits, a failed read or the end of the file is no match.
bool probe_matches(const ImageFile& file, const SectorLayout& layout) {
    const auto position = sector_position(layout, kProbeSector);
    if (!position) return false;
    std::array<std::uint8_t, 7> bytes{};
    const auto n = file.read_at(*position, bytes);
    if (!n || *n < bytes.size()) return false;
    const auto type = bytes[0];
    return (type <= 3 || type == 255) && std::memcmp(bytes.data() + 1, "CD001", 5) == 0 &&
           bytes[6] == 1;
}

// The offset is the outermost loop, so the six layouts of the known sizes are tried at one offset
// before the next is looked at. A file that cannot be opened is an error, while finding no match
// is an empty value.
DiscResult<std::optional<SectorLayout>> probe_candidate(const TrackCandidate& candidate) {
    const auto file = KH_TRY(ImageFile::open(candidate.path));
    const auto sizes = sector_sizes_to_try(candidate.sector_size);
    for (const auto offset : candidate.offsets) {
        for (const auto size : sizes) {
            for (const auto data_offset : data_offsets(size)) {
                const SectorLayout layout{offset, size, data_offset};
                if (probe_matches(file, layout)) return layout;
            }
        }
    }
    return std::nullopt;
}

// The candidates a .bin's own cue sheet gives for that .bin, in sheet order. A missing or
// unreadable sheet gives none.
std::vector<TrackCandidate> sheet_candidates_for_bin(const fs::path& bin) {
    const auto sheet = find_beside(with_extension(bin, "cue"));
    if (!sheet) return {};
    // A failure here must not stop the search, because the .bin can still be probed without its
    // sheet.
    auto parsed = parse_cue_sheet(*sheet);
    if (!parsed) return {};
    std::vector<TrackCandidate> kept;
    for (auto& candidate : *parsed) {
        if (cue_path_matches(candidate.path, bin)) kept.push_back(std::move(candidate));
    }
    return kept;
}

DiscResult<std::vector<TrackCandidate>> gather_candidates(const fs::path& image) {
    const auto extension = lowercase_extension(image);
    if (extension == "cue") {
        auto candidates = KH_TRY(parse_cue_sheet(image));
        if (candidates.empty()) return std::unexpected(DiscErrc::NoDataTrack);
        return candidates;
    }
    fs::path file = image;
    if (extension == "mds") {
        // The descriptor itself is never read: the data lies in the .mdf beside it.
        const auto mdf = find_beside(with_extension(image, "mdf"));
        if (!mdf) return std::unexpected(DiscErrc::MdsWithoutMdf);
        file = *mdf;
    }
    std::vector<TrackCandidate> candidates;
    // The sheet's positions go first and the bare file follows as the last candidate, so a .bin
    // with no usable sheet is still probed.
    if (extension == "bin") candidates = sheet_candidates_for_bin(file);
    // Not limited to .nrg: a file without such a footer just gives offset 0.
    auto offsets = KH_TRY(nrg_offsets(file));
    candidates.push_back({file, std::move(offsets), std::nullopt});
    return candidates;
}

}  // namespace

DiscResult<std::uint64_t> sector_position(const SectorLayout& layout, std::uint64_t sector) {
    std::uint64_t position = 0;
    if (__builtin_mul_overflow(sector, std::uint64_t{layout.sector_size}, &position) ||
        __builtin_add_overflow(position, layout.track_offset, &position) ||
        __builtin_add_overflow(position, std::uint64_t{layout.data_offset}, &position)) {
        return std::unexpected(DiscErrc::SectorOutOfRange);
    }
    return position;
}

// An error while opening one candidate ends the search at once, even if others remain; only a
// candidate without a match leads on to the next.
DiscResult<DataTrack> locate_data_track(const fs::path& image) {
    const auto candidates = KH_TRY(gather_candidates(image));
    for (const auto& candidate : candidates) {
        if (const auto layout = KH_TRY(probe_candidate(candidate))) {
            return DataTrack{candidate.path, *layout};
        }
    }
    return std::unexpected(DiscErrc::NoCd001);
}

bool is_disc_image(const fs::path& path) {
    const auto extension = lowercase_extension(path);
    for (const auto* known : {"cue", "mdf", "mds", "nrg", "img"}) {
        if (extension == known) return true;
    }
    return locate_data_track(path).has_value();
}

DiscResult<std::vector<TrackCandidate>> parse_cue_sheet(const fs::path& sheet) {
    auto stream = KH_TRY(FileStream::open_regular(sheet));
    // A folder, FIFO or device is no sheet, and opening one must not wait.
    if (!stream) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // Real sheets are a few kilobytes; a large file named .cue is not read into memory whole.
    if (KH_TRY(stream->size()) > kCueSheetLimit) {
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    const auto bytes = KH_TRY(read_to_end(*stream));
    // `text` must live until the function returns, since the lines and words below are views into
    // it.
    const auto text = utf8::lossy(bytes);
    const auto folder = folder_of(sheet);
    std::vector<TrackCandidate> tracks;
    CueTrackState state;
    std::string_view rest_of_text = text;
    while (!rest_of_text.empty()) {
        const auto feed = rest_of_text.find('\n');
        auto line = rest_of_text.substr(0, feed);
        rest_of_text =
            feed == std::string_view::npos ? std::string_view{} : rest_of_text.substr(feed + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto [keyword, rest] = split_cue_line(line);
        if (keyword == "FILE") {
            // The open track belongs to the previous FILE, so it must be closed before the state
            // is replaced.
            finish_track(state, tracks);
            const auto name = cue_file_name(rest);
            auto found = find_cue_file(folder, name);
            // One missing file fails the whole sheet, even if it holds only audio.
            if (!found) return std::unexpected(DiscError::cue_file_missing(name));
            state = CueTrackState{std::move(found), 0, std::nullopt, std::nullopt};
        } else if (keyword == "TRACK") {
            finish_track(state, tracks);
            // The file stays, since several tracks may share one FILE, but the old index positions
            // must go or they would pass to the new track.
            state.sector_size = cue_mode_sector_size(rest);
            state.index00.reset();
            state.index01.reset();
        } else if (keyword == "INDEX") {
            read_cue_index(rest, state);
        }
    }
    finish_track(state, tracks);
    return tracks;
}

void finish_track(const CueTrackState& state, std::vector<TrackCandidate>& out) {
    if (state.sector_size == 0 || !state.file) return;
    std::vector<std::uint64_t> offsets;
    // INDEX 01, the usual start of a track's data, is tried first; INDEX 00, the start of its
    // pregap, is the fallback.
    if (state.index01) offsets.push_back(*state.index01);
    if (state.index00) offsets.push_back(*state.index00);
    if (!offsets.empty()) out.push_back({*state.file, std::move(offsets), state.sector_size});
}

std::optional<fs::path> find_beside(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path;
    // A path ending in a separator has no name to look for. An empty FILE name ends here, as
    // joining it to the folder gives such a path.
    if (!path.has_filename()) return std::nullopt;
    const auto folder = folder_of(path);
    const auto wanted = ascii::to_lower(utf8::lossy(path.filename().string()));
    fs::directory_iterator entry(folder, ec);
    for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        const auto name = entry->path().filename();
        if (ascii::to_lower(utf8::lossy(name.string())) != wanted) continue;
        std::error_code type_ec;
        // A folder with a matching name is passed over and the search goes on, as a regular file
        // in another case may follow.
        if (entry->is_regular_file(type_ec)) return folder / name;
    }
    return std::nullopt;
}

std::string lowercase_extension(const fs::path& path) {
    const auto name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string{} : ascii::to_lower(name.substr(dot + 1));
}

bool cue_path_matches(const fs::path& cue_file, const fs::path& image) {
    std::error_code ec;
    const auto a = fs::canonical(cue_file, ec);
    if (ec) return false;
    const auto b = fs::canonical(image, ec);
    return !ec && a == b;
}

DiscResult<std::vector<std::uint64_t>> nrg_offsets(const fs::path& path) {
    const auto file = KH_TRY(ImageFile::open(path));
    const auto length = KH_TRY(file.size());
    std::vector<std::uint64_t> offsets;
    if (length >= 12) {
        std::array<std::uint8_t, 12> footer{};
        KH_TRY(file.read_exact_at(length - 12, footer));
        const auto area = nrg_area(footer, length);
        // start < end is tested first because the subtraction is unsigned: start 50 with end 40
        // would wrap to a huge length. A rejected area is no error and only loses its offsets.
        if (area && area->start < area->end && area->end - area->start <= kNrgAreaLimit) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(area->end - area->start));
            KH_TRY(file.read_exact_at(area->start, bytes));
            walk_nrg_chunks(bytes, offsets);
        }
    }
    // Added in every case, so the list is never empty and the start of the file is tried after the
    // listed tracks.
    offsets.push_back(0);
    return offsets;
}

}  // namespace kh::disc
