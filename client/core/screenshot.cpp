/*
 * Turns the core's frame picture into an indexed PCX file and stores it for the user.
 * write_pending takes the request out of the core, lets palette_indices scale the picture and map
 * its colours, lets encode_pcx add header, runs and palette, and offers the bytes to storage. Only
 * a name that turns out to be taken leads to another try, under a higher number. Nothing is
 * remembered between calls outside the core, which holds the request and the display's count of
 * indication frames.
 */
#include "client/core/screenshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>
#include <unordered_map>

#include "client/core/core.h"
#include "client/game/game_state.h"  // upward: the game records the core holds
#include "client/host/storage.h"     // upward: shots are written through storage

namespace kh::screenshot {
namespace {

// An exclusive bound: 999 is the last number, which keeps the names at three digits.
constexpr std::uint32_t kNames = 1000;
constexpr std::uint8_t kIndicationFrames = 3;
constexpr std::size_t kHeaderSize = 128;
// A run is stored as 192 plus its length, and 192 + 63 = 255 is the most a byte holds.
constexpr std::uint32_t kLongestRun = 63;

// Packs a pixel as 0xRRGGBB and ignores its alpha. The caller keeps x and y inside the picture;
// only the length of the byte array is checked here.
std::uint32_t rgb_at(const RgbaPicture& picture, std::uint64_t x, std::uint64_t y) {
    std::uint64_t at = (y * picture.width + x) * 4;
    if (at + 3 > picture.pixels.size()) return 0;  // past the bytes: black
    const std::uint8_t* p = picture.pixels.data() + at;
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// Goes by squared distance over all 256 entries. The strict comparison keeps the first of equal
// entries: red 105 lies 25 from both 100 and 110, and the lower index wins.
std::uint8_t nearest(std::uint32_t rgb, const pcx::Palette& palette) {
    const int r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    std::uint32_t best = 0, best_distance = 0xFFFFFFFF;
    for (std::uint32_t i = 0; i < 256; ++i) {
        int dr = r - palette[i * 3], dg = g - palette[i * 3 + 1], db = b - palette[i * 3 + 2];
        auto distance = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
        if (distance < best_distance) best = i, best_distance = distance;
    }
    return static_cast<std::uint8_t>(best);
}

// Low byte first; both bytes must already exist in the output.
void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void encode_row(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> row) {
    for (std::size_t i = 0; i < row.size();) {
        std::uint8_t v = row[i];
        std::size_t run = 1;
        while (i + run < row.size() && run < kLongestRun && row[i + run] == v) ++run;
        // A lone value from 192 up would read as a run length, so it is written as a run of one:
        // 200 becomes 193, 200.
        if (run == 1 && v <= 191) {
            out.push_back(v);
        } else {
            out.push_back(static_cast<std::uint8_t>(192 + run));
            out.push_back(v);
        }
        i += run;
    }
}

}  // namespace

std::string name_of(std::uint32_t number) { return fmt::format("screen{:03}.pcx", number); }

// The answer holds only for the moment of the check: another file may take the name before the
// write, which write_pending handles. From 1000 up there is no name to give.
std::optional<std::string> free_name(const storage::Storage& storage, std::uint32_t first) {
    for (std::uint32_t n = first; n < kNames; ++n)
        if (std::string name = name_of(n); !storage.user_file_exists(name)) return name;
    return std::nullopt;
}

std::vector<std::uint8_t> palette_indices(const RgbaPicture& picture, std::uint32_t width,
                                          std::uint32_t height, const pcx::Palette& palette) {
    const std::uint64_t W = std::max(picture.width, 1u), H = std::max(picture.height, 1u);
    const std::uint64_t w = std::max(width, 1u), h = std::max(height, 1u);
    // From index 255 down, so that a colour held twice finds its lower index.
    std::unordered_map<std::uint32_t, std::uint8_t> table;
    table.reserve(1024);
    for (int i = 255; i >= 0; --i) {
        auto k = static_cast<std::size_t>(i) * 3;
        table[std::uint32_t{palette[k]} << 16 | std::uint32_t{palette[k + 1]} << 8 |
              palette[k + 2]] = static_cast<std::uint8_t>(i);
    }
    std::vector<std::uint64_t> columns(w);
    // Whole-number arithmetic for the centre of each output column: 4 columns into 2 gives 1 * 4 /
    // 4 = 1 and 3 * 4 / 4 = 3.
    for (std::uint64_t x = 0; x < w; ++x) columns[x] = std::min(W - 1, (2 * x + 1) * W / (2 * w));

    std::vector<std::uint8_t> indices(w * h);
    std::uint32_t last_rgb = 0xFFFFFFFF;  // no colour: the lookup runs for the first pixel
    std::uint8_t last_index = 0;
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint64_t sy = std::min(H - 1, (2 * y + 1) * H / (2 * h));
        for (std::uint64_t x = 0; x < w; ++x) {
            std::uint32_t rgb = rgb_at(picture, columns[x], sy);
            if (rgb != last_rgb) {
                // The table doubles as a cache: a colour outside the palette goes through the slow
                // search once, and its result replaces the 0 put in here.
                auto [it, added] = table.try_emplace(rgb, 0);
                if (added) it->second = nearest(rgb, palette);
                last_rgb = rgb;
                last_index = it->second;
            }
            indices[y * w + x] = last_index;
        }
    }
    return indices;
}

std::vector<std::uint8_t> encode_pcx(std::span<const std::uint8_t> indices, std::uint32_t width,
                                     std::uint32_t height, const pcx::Palette& palette) {
    const std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
    // Rows are stored with an even number of bytes, so 641 becomes 642; the size fields keep the
    // true width.
    const std::uint32_t line = w + (w & 1);
    std::vector<std::uint8_t> out(kHeaderSize, 0);
    out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
    // The header holds the last column and row, not the counts: a width of 2 is stored as 1.
    put_u16(out, 8, w - 1);
    put_u16(out, 10, h - 1);
    put_u16(out, 12, 72);
    put_u16(out, 14, 72);
    out[65] = 1;
    put_u16(out, 66, line);
    put_u16(out, 68, 1);

    std::vector<std::uint8_t> row(line, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::size_t at = std::size_t{y} * w;
        // Index bytes that run out early leave the rest of the row, and all later rows, at 0.
        std::size_t n = at < indices.size() ? std::min<std::size_t>(w, indices.size() - at) : 0;
        // The buffer is shared by all rows, so a short row would otherwise show the one before.
        std::fill(row.begin(), row.end(), 0);
        std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(std::min(at, indices.size())), n,
                    row.begin());
        encode_row(out, row);
    }
    out.push_back(12);
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

void write_pending(core::Core& core) {
    if (!core.screenshot) return;
    ScreenshotRequest request = std::move(*core.screenshot);
    // Cleared before anything can fail, so a failed shot is not tried again every frame.
    core.screenshot.reset();

    std::vector<std::uint8_t> indices =
        palette_indices(core.picture, request.width, request.height, request.palette);
    std::vector<std::uint8_t> bytes =
        encode_pcx(indices, request.width, request.height, request.palette);

    // The error reported when the core has no storage and the loop never runs.
    std::error_code error = std::make_error_code(std::errc::no_such_device);
    std::optional<std::string> name = request.name;
    while (name && core.storage) {
        auto written = core.storage->write_user_file(*name, bytes);
        if (written) {
            if (core.display) core.display->screenshot_frames = kIndicationFrames;
            return;
        }
        error = written.error();
        if (error != std::errc::file_exists) break;
        // Taken between the pick and the write: the next free number.
        std::uint32_t number = 0;
        // Reads the number back from the name: "screen004.pcx" gives 4, and the search goes on
        // from 5. The number rises with each pass, so the loop ends.
        if (std::sscanf(name->c_str(), "screen%3u.pcx", &number) != 1) break;
        std::optional<std::string> next = free_name(*core.storage, number + 1);
        // Leaves the old name in place, which the message below needs.
        if (!next) break;
        name = std::move(next);
    }
    fmt::print(stderr, "can't write {}: {}\n", *name, error.message());
}

}  // namespace kh::screenshot
