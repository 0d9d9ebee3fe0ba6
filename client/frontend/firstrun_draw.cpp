/*
 * Paints the first-run screen in software, reading the state and leaving it unchanged. draw clears
 * the picture, writes the titles and hands over by phase to the list, importing, done or failed
 * layout. Those layouts place things at fixed coordinates and end in draw_text and fill, which
 * clip to the picture and write opaque RGBA pixels. Text is measured in decoded characters, not
 * bytes, so centring, shortening and wrapping all rest on characters. Later drawing covers earlier
 * drawing, so a box comes before its outline and its text. Movement comes only from the frame
 * counter in the state.
 */
#include "client/frontend/firstrun_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "base/utf8.h"
#include "import/check.h"

namespace kh::firstrun {

namespace {

// The public-domain font8x8 basic-Latin glyphs for the characters 32 to 126.
constexpr std::array<std::array<std::uint8_t, 8>, 95> kFont = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x18, 0x3c, 0x3c, 0x18, 0x18, 0x00, 0x18, 0x00},  // '!'
    {0x36, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // '"'
    {0x36, 0x36, 0x7f, 0x36, 0x7f, 0x36, 0x36, 0x00},  // '#'
    {0x0c, 0x3e, 0x03, 0x1e, 0x30, 0x1f, 0x0c, 0x00},  // '$'
    {0x00, 0x63, 0x33, 0x18, 0x0c, 0x66, 0x63, 0x00},  // '%'
    {0x1c, 0x36, 0x1c, 0x6e, 0x3b, 0x33, 0x6e, 0x00},  // '&'
    {0x06, 0x06, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00},  // "'"
    {0x18, 0x0c, 0x06, 0x06, 0x06, 0x0c, 0x18, 0x00},  // '('
    {0x06, 0x0c, 0x18, 0x18, 0x18, 0x0c, 0x06, 0x00},  // ')'
    {0x00, 0x66, 0x3c, 0xff, 0x3c, 0x66, 0x00, 0x00},  // '*'
    {0x00, 0x0c, 0x0c, 0x3f, 0x0c, 0x0c, 0x00, 0x00},  // '+'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c, 0x06},  // ','
    {0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x00},  // '-'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c, 0x00},  // '.'
    {0x60, 0x30, 0x18, 0x0c, 0x06, 0x03, 0x01, 0x00},  // '/'
    {0x3e, 0x63, 0x73, 0x7b, 0x6f, 0x67, 0x3e, 0x00},  // '0'
    {0x0c, 0x0e, 0x0c, 0x0c, 0x0c, 0x0c, 0x3f, 0x00},  // '1'
    {0x1e, 0x33, 0x30, 0x1c, 0x06, 0x33, 0x3f, 0x00},  // '2'
    {0x1e, 0x33, 0x30, 0x1c, 0x30, 0x33, 0x1e, 0x00},  // '3'
    {0x38, 0x3c, 0x36, 0x33, 0x7f, 0x30, 0x78, 0x00},  // '4'
    {0x3f, 0x03, 0x1f, 0x30, 0x30, 0x33, 0x1e, 0x00},  // '5'
    {0x1c, 0x06, 0x03, 0x1f, 0x33, 0x33, 0x1e, 0x00},  // '6'
    {0x3f, 0x33, 0x30, 0x18, 0x0c, 0x0c, 0x0c, 0x00},  // '7'
    {0x1e, 0x33, 0x33, 0x1e, 0x33, 0x33, 0x1e, 0x00},  // '8'
    {0x1e, 0x33, 0x33, 0x3e, 0x30, 0x18, 0x0e, 0x00},  // '9'
    {0x00, 0x0c, 0x0c, 0x00, 0x00, 0x0c, 0x0c, 0x00},  // ':'
    {0x00, 0x0c, 0x0c, 0x00, 0x00, 0x0c, 0x0c, 0x06},  // ';'
    {0x18, 0x0c, 0x06, 0x03, 0x06, 0x0c, 0x18, 0x00},  // '<'
    {0x00, 0x00, 0x3f, 0x00, 0x00, 0x3f, 0x00, 0x00},  // '='
    {0x06, 0x0c, 0x18, 0x30, 0x18, 0x0c, 0x06, 0x00},  // '>'
    {0x1e, 0x33, 0x30, 0x18, 0x0c, 0x00, 0x0c, 0x00},  // '?'
    {0x3e, 0x63, 0x7b, 0x7b, 0x7b, 0x03, 0x1e, 0x00},  // '@'
    {0x0c, 0x1e, 0x33, 0x33, 0x3f, 0x33, 0x33, 0x00},  // 'A'
    {0x3f, 0x66, 0x66, 0x3e, 0x66, 0x66, 0x3f, 0x00},  // 'B'
    {0x3c, 0x66, 0x03, 0x03, 0x03, 0x66, 0x3c, 0x00},  // 'C'
    {0x1f, 0x36, 0x66, 0x66, 0x66, 0x36, 0x1f, 0x00},  // 'D'
    {0x7f, 0x46, 0x16, 0x1e, 0x16, 0x46, 0x7f, 0x00},  // 'E'
    {0x7f, 0x46, 0x16, 0x1e, 0x16, 0x06, 0x0f, 0x00},  // 'F'
    {0x3c, 0x66, 0x03, 0x03, 0x73, 0x66, 0x7c, 0x00},  // 'G'
    {0x33, 0x33, 0x33, 0x3f, 0x33, 0x33, 0x33, 0x00},  // 'H'
    {0x1e, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x1e, 0x00},  // 'I'
    {0x78, 0x30, 0x30, 0x30, 0x33, 0x33, 0x1e, 0x00},  // 'J'
    {0x67, 0x66, 0x36, 0x1e, 0x36, 0x66, 0x67, 0x00},  // 'K'
    {0x0f, 0x06, 0x06, 0x06, 0x46, 0x66, 0x7f, 0x00},  // 'L'
    {0x63, 0x77, 0x7f, 0x7f, 0x6b, 0x63, 0x63, 0x00},  // 'M'
    {0x63, 0x67, 0x6f, 0x7b, 0x73, 0x63, 0x63, 0x00},  // 'N'
    {0x1c, 0x36, 0x63, 0x63, 0x63, 0x36, 0x1c, 0x00},  // 'O'
    {0x3f, 0x66, 0x66, 0x3e, 0x06, 0x06, 0x0f, 0x00},  // 'P'
    {0x1e, 0x33, 0x33, 0x33, 0x3b, 0x1e, 0x38, 0x00},  // 'Q'
    {0x3f, 0x66, 0x66, 0x3e, 0x36, 0x66, 0x67, 0x00},  // 'R'
    {0x1e, 0x33, 0x07, 0x0e, 0x38, 0x33, 0x1e, 0x00},  // 'S'
    {0x3f, 0x2d, 0x0c, 0x0c, 0x0c, 0x0c, 0x1e, 0x00},  // 'T'
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x3f, 0x00},  // 'U'
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x1e, 0x0c, 0x00},  // 'V'
    {0x63, 0x63, 0x63, 0x6b, 0x7f, 0x77, 0x63, 0x00},  // 'W'
    {0x63, 0x63, 0x36, 0x1c, 0x1c, 0x36, 0x63, 0x00},  // 'X'
    {0x33, 0x33, 0x33, 0x1e, 0x0c, 0x0c, 0x1e, 0x00},  // 'Y'
    {0x7f, 0x63, 0x31, 0x18, 0x4c, 0x66, 0x7f, 0x00},  // 'Z'
    {0x1e, 0x06, 0x06, 0x06, 0x06, 0x06, 0x1e, 0x00},  // '['
    {0x03, 0x06, 0x0c, 0x18, 0x30, 0x60, 0x40, 0x00},  // '\\'
    {0x1e, 0x18, 0x18, 0x18, 0x18, 0x18, 0x1e, 0x00},  // ']'
    {0x08, 0x1c, 0x36, 0x63, 0x00, 0x00, 0x00, 0x00},  // '^'
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff},  // '_'
    {0x0c, 0x0c, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00},  // '`'
    {0x00, 0x00, 0x1e, 0x30, 0x3e, 0x33, 0x6e, 0x00},  // 'a'
    {0x07, 0x06, 0x06, 0x3e, 0x66, 0x66, 0x3b, 0x00},  // 'b'
    {0x00, 0x00, 0x1e, 0x33, 0x03, 0x33, 0x1e, 0x00},  // 'c'
    {0x38, 0x30, 0x30, 0x3e, 0x33, 0x33, 0x6e, 0x00},  // 'd'
    {0x00, 0x00, 0x1e, 0x33, 0x3f, 0x03, 0x1e, 0x00},  // 'e'
    {0x1c, 0x36, 0x06, 0x0f, 0x06, 0x06, 0x0f, 0x00},  // 'f'
    {0x00, 0x00, 0x6e, 0x33, 0x33, 0x3e, 0x30, 0x1f},  // 'g'
    {0x07, 0x06, 0x36, 0x6e, 0x66, 0x66, 0x67, 0x00},  // 'h'
    {0x0c, 0x00, 0x0e, 0x0c, 0x0c, 0x0c, 0x1e, 0x00},  // 'i'
    {0x30, 0x00, 0x30, 0x30, 0x30, 0x33, 0x33, 0x1e},  // 'j'
    {0x07, 0x06, 0x66, 0x36, 0x1e, 0x36, 0x67, 0x00},  // 'k'
    {0x0e, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x1e, 0x00},  // 'l'
    {0x00, 0x00, 0x33, 0x7f, 0x7f, 0x6b, 0x63, 0x00},  // 'm'
    {0x00, 0x00, 0x1f, 0x33, 0x33, 0x33, 0x33, 0x00},  // 'n'
    {0x00, 0x00, 0x1e, 0x33, 0x33, 0x33, 0x1e, 0x00},  // 'o'
    {0x00, 0x00, 0x3b, 0x66, 0x66, 0x3e, 0x06, 0x0f},  // 'p'
    {0x00, 0x00, 0x6e, 0x33, 0x33, 0x3e, 0x30, 0x78},  // 'q'
    {0x00, 0x00, 0x3b, 0x6e, 0x66, 0x06, 0x0f, 0x00},  // 'r'
    {0x00, 0x00, 0x3e, 0x03, 0x1e, 0x30, 0x1f, 0x00},  // 's'
    {0x08, 0x0c, 0x3e, 0x0c, 0x0c, 0x2c, 0x18, 0x00},  // 't'
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x33, 0x6e, 0x00},  // 'u'
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x1e, 0x0c, 0x00},  // 'v'
    {0x00, 0x00, 0x63, 0x6b, 0x7f, 0x7f, 0x36, 0x00},  // 'w'
    {0x00, 0x00, 0x63, 0x36, 0x1c, 0x36, 0x63, 0x00},  // 'x'
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x3e, 0x30, 0x1f},  // 'y'
    {0x00, 0x00, 0x3f, 0x19, 0x0c, 0x26, 0x3f, 0x00},  // 'z'
    {0x38, 0x0c, 0x0c, 0x07, 0x0c, 0x0c, 0x38, 0x00},  // '{'
    {0x18, 0x18, 0x18, 0x00, 0x18, 0x18, 0x18, 0x00},  // '|'
    {0x07, 0x0c, 0x0c, 0x38, 0x0c, 0x0c, 0x07, 0x00},  // '}'
    {0x6e, 0x3b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // '~'
}};

// Both ends are included: 126 − 32 + 1 = 95 entries in kFont. A change to either bound needs the
// table changed with it, since glyph indexes by c − kFirstGlyph.
constexpr char32_t kFirstGlyph = 32;
constexpr char32_t kLastGlyph = 126;
constexpr std::size_t kRowChars = 73;  // (600 − 16) / 8 characters fit a source row
// Characters in a line of scale 2 text: 38 · 16 = 608 pixels, which leaves 16 free on each side of
// the 640.
constexpr std::size_t kLineWidth = 38;
// The colon belongs to the short form of the header; status_line takes it off before it appends
// the range of rows.
constexpr std::string_view kFoundHeader = "Found on this computer:";

// The text's characters with the byte offset each starts at; a broken sequence is one
// U+FFFD of one byte.
struct Character {
    // U+FFFD for a broken byte; it lies outside the font, so it ends up drawn as "?".
    char32_t value;
    // A byte offset into the decoded text, so a cut made at it never splits a character.
    std::size_t at;
};
// Decodes from left to right. "é!" gives é at 0 and ! at 2, as é takes two bytes. Callers cut the
// original text at these offsets, so broken bytes pass through shortening and wrapping unchanged.
std::vector<Character> characters(std::string_view text) {
    std::vector<Character> list;
    for (std::size_t at = 0; at < text.size();) {
        const auto point = utf8::decode_at(text, at);
        list.push_back({point ? point->value : U'\uFFFD', at});
        // A failed decode still moves on by one byte; without that the loop would never end on
        // broken input.
        at += point ? point->length : 1;
    }
    return list;
}

std::size_t count(std::string_view text) { return characters(text).size(); }

// Paints one font pixel as a scale × scale square. The square is cut to the picture first, so a
// block at x = −2 with scale 4 writes only columns 0 and 1, and one wholly outside leaves an empty
// loop range. The caller has run verify already.
void put_block(RgbaPicture& picture, std::int64_t x, std::int64_t y, std::uint32_t scale,
               Rgb colour) {
    const std::int64_t x0 = std::max<std::int64_t>(x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(x + scale, picture.width);
    const std::int64_t y1 = std::min<std::int64_t>(y + scale, picture.height);
    for (std::int64_t row = y0; row < y1; ++row) {
        std::uint8_t* p = picture.pixels.data() + (row * picture.width + x0) * 4;
        for (std::int64_t col = x0; col < x1; ++col, p += 4) {
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
            p[3] = 255;
        }
    }
}

// Left edge of a centred line: nine characters at scale 4 take 288 pixels, so they start at (640 −
// 288) / 2 = 176. The sum is signed because a line too wide for the picture starts left of 0: 45
// characters at scale 2 take 720 and start at −40, and draw_text then clips both ends.
std::int64_t centred_x(std::uint32_t scale, std::size_t chars) {
    return (std::int64_t{kPictureWidth} -
            8 * std::int64_t{scale} * static_cast<std::int64_t>(chars)) /
           2;
}

// A hit area has signed sizes, a Rect unsigned ones. Negative sizes become 0 first, as −1 would
// otherwise convert to 4294967295 and fill everything to the right or below.
Rect rect_of(const HitArea& a) {
    return {a.x, a.y, static_cast<std::uint32_t>(std::max(a.width, 0)),
            static_cast<std::uint32_t>(std::max(a.height, 0))};
}

std::string label(const FirstRunState& state, ItemKind kind) {
    switch (kind) {
        case ItemKind::ChooseFolder:
            return "Choose game folder...";
        case ItemKind::ChooseInstaller:
            return "Choose GOG installer...";
        case ItemKind::ChooseImage:
            return "Choose CD image...";
        case ItemKind::QuitOrBack:
            return state.reimport ? "Back" : "Quit";
        case ItemKind::Back:
            return "Back";
        // A source has no fixed label; draw_items draws its row through draw_source_row and never
        // asks for one here.
        case ItemKind::Source:
            break;
    }
    return {};
}

std::string info_text(const FoundSource& source) {
    return fmt::format("Videos and music: {}. Maps: {}.", source.videos_and_music ? "yes" : "no",
                       source.maps);
}

// Draws two lines of small text in the row: the edition on the left with the info at the right
// edge, and the path below them. The info is measured first because the edition gets only what it
// leaves over.
void draw_source_row(RgbaPicture& picture, const HitArea& a, const FoundSource& source) {
    const std::string info = info_text(source);
    const auto info_chars = static_cast<std::int64_t>(count(info));
    draw_text(picture, a.x + a.width - 8 * info_chars - 8, a.y + 3, 1, colour::kDim, info);
    // "Videos and music: yes. Maps: 92." has 32 characters, so the edition gets 73 − 32 − 2 = 39,
    // the 2 being a gap. kRowChars is unsigned, so an info longer than the row wraps the
    // difference; the conversion to int64_t makes it negative again and max turns it into 0.
    const std::size_t room =
        static_cast<std::size_t>(std::max<std::int64_t>(kRowChars - info_chars - 2, 0));
    draw_text(picture, a.x + 8, a.y + 3, 1, colour::kBright, shorten_middle(source.edition, room));
    // The path comes from the file system and need not be valid UTF-8, hence the lossy conversion
    // before it is shortened to the 73 characters of a row.
    draw_text(picture, a.x + 8, a.y + 14, 1, colour::kDim,
              shorten_middle(utf8::lossy(source.path.native()), kRowChars));
}

// Scanning comes first, so its message shows even when sources were already found. Up to four
// sources fit the window and get the plain header; more get the visible range, counted from 1.
// With nine sources and top_row 1 that is "(2-5 of 9)".
std::string status_line(const FirstRunState& state) {
    const std::size_t n = state.sources.size();
    if (state.scanning) return "Looking for installs...";
    if (n == 0) return "No install found in the usual places.";
    if (n <= 4) return std::string(kFoundHeader);
    std::string_view header = kFoundHeader;
    while (header.ends_with(':')) header.remove_suffix(1);
    return fmt::format("{} ({}-{} of {}):", header, state.top_row + 1,
                       std::min<std::uint64_t>(n, state.top_row + 4), n);
}

void draw_list(RgbaPicture& picture, const FirstRunState& state) {
    const auto intro = wrap_words(
        "Keelhaven needs the game files from your own copy of Warcraft II: Battle.net Edition. "
        "Pick the install below, or choose where it is. Keelhaven copies the files once.",
        74);
    for (std::size_t i = 0; i < intro.size(); ++i)
        draw_text(picture, 20, 94 + 12 * static_cast<std::int64_t>(i), 1, colour::kBright,
                  intro[i]);
    // Dim follows the empty list, not the scan: a running scan that has already found something
    // gets a bright line.
    const bool dim = state.sources.empty();
    draw_text(picture, 20, 150, 2, dim ? colour::kDim : colour::kBright, status_line(state));
    draw_items(picture, state);
    draw_centred(picture, 436, 1, colour::kBright,
                 "You can also drop a game folder, an installer or a CD image on this window.");
    draw_centred(picture, 454, 1, colour::kDim,
                 state.reimport
                     ? "Up/Down or Tab: move    Enter: choose    Esc: back, nothing changes"
                     : "Up/Down or Tab: move    Enter: choose    Esc: quit");
    if (state.dialog_open)
        draw_centred(picture, 468, 1, colour::kBlue, "Waiting for the file dialog...");
}

// An import that unpacks has three steps, one that reads a folder directly has two. Stages 0 and 1
// are therefore both step 1 of 3, while stages 2 and 3 take their number from p.unpacked: copying
// is 3 of 3 or 2 of 2. A stage outside 0 to 3 has no number yet.
std::string step_text(const phase::Importing& p) {
    switch (p.stage) {
        case 0:
            return fmt::format("Step {} of 3: {}", 1, "Reading the CD image");
        case 1:
            return fmt::format("Step {} of 3: {}", 1, "Unpacking the installer");
        case 2:
            return p.unpacked ? fmt::format("Step {} of 3: {}", 2, "Checking the files")
                              : fmt::format("Step {} of 2: {}", 1, "Checking the files");
        case 3:
            return p.unpacked ? fmt::format("Step {} of 3: {}", 3, "Copying the files")
                              : fmt::format("Step {} of 2: {}", 2, "Copying the files");
        default:
            return "Getting ready";
    }
}

std::string_view explanation(std::uint8_t stage) {
    switch (stage) {
        case 0:
            return "Reading the files out of the CD image. This can take a minute or two.";
        case 1:
            return "Unpacking with innoextract. This can take a few minutes.";
        case 2:
            return "Checking that the archives open and hold what the game needs.";
        case 3:
            return "Copying once, into Keelhaven's own folder. Your files are not changed.";
        default:
            return "Looking at what you chose.";
    }
}

// Converting a double outside the target's range to an integer is undefined, so the value is
// clamped first. NaN needs its own test because clamp's comparisons are false for it and would let
// it through.
std::uint32_t truncated(double value, double high) {
    if (std::isnan(value)) return 0;
    return static_cast<std::uint32_t>(std::clamp(value, 0.0, high));
}

// The trough covers columns 120 to 519 and rows 230 to 257, its outline included. The bar has
// columns 122 to 517 and rows 232 to 255, which leaves one pixel of trough between bar and
// outline. The outline, the 396 and the 122 have to change together.
void draw_progress(RgbaPicture& picture, const phase::Importing& p, std::uint32_t frames) {
    fill(picture, {120, 230, 400, 28}, colour::kBox);
    draw_outline(picture, {120, 230, 400, 28}, colour::kOutline);
    // Returning here also keeps the division below from meeting a total of 0.
    if (p.total == 0) {
        // No measure: a block moves to and fro.
        std::int32_t at = static_cast<std::int32_t>(8 * ((frames / 2) % 79));
        // The block steps 8 pixels every second frame. The counter runs from 0 to 624 and is
        // folded at 316, the 396 of the bar less the 80 of the block: 312 is followed by 320,
        // which becomes 312 again, and 624 becomes 8. The block so stays inside the bar, and a
        // round takes 158 frames.
        if (at >= 316) at = 632 - at;
        fill(picture, {122 + at, 232, 80, 24}, colour::kBlue);
        return;
    }
    // Capped at 1, so a done amount that overtakes the total neither runs the bar over its frame
    // nor shows more than 100%.
    const double f = std::min(static_cast<double>(p.done) / static_cast<double>(p.total), 1.0);
    const std::uint32_t w = truncated(f * 396, 396);
    if (w >= 1) fill(picture, {122, 232, w, 24}, colour::kBlue);
    // Drawn after the bar, as the number lies on top of it. Cutting instead of rounding keeps 1023
    // of 1024 at 99%.
    draw_centred(picture, 238, 2, colour::kBright,
                 fmt::format("{}%", truncated(f * 100, std::numeric_limits<std::uint32_t>::max())));
    draw_centred(picture, 274, 1, colour::kDim,
                 fmt::format("{} of {}", import::size_text(std::max<std::uint64_t>(p.done, 1)),
                             import::size_text(p.total)));
}

void draw_importing(RgbaPicture& picture, const FirstRunState& state, const phase::Importing& p) {
    draw_centred(picture, 130, 2, colour::kBright, "Importing the game files");
    draw_centred(picture, 160, 1, colour::kDim, shorten_middle(p.name, 76));
    // One more dot every 20 frames, from none to three and then over again. The dots are padded to
    // three characters below; otherwise the centred line would shift sideways with each dot.
    const std::string dots((state.import_frames / 20) % 4, '.');
    draw_centred(picture, 196, 2, colour::kBright, fmt::format("{}{:<3}", step_text(p), dots));
    draw_progress(picture, p, state.import_frames);
    draw_centred(picture, 292, 1, colour::kDim, shorten_middle(p.status, 76));
    draw_centred(picture, 330, 1, colour::kDim, explanation(p.stage));
}

// Wraps at kLineWidth and draws at most `most` lines; the rest is dropped without a mark. The
// caller picks top, step and most so that the block ends above what it draws below: ten lines from
// 160 in steps of 20 end at row 356.
void draw_lines(RgbaPicture& picture, std::string_view text, std::size_t most, std::int64_t top,
                std::int64_t step) {
    const auto lines = wrap_words(text, kLineWidth);
    for (std::size_t i = 0; i < std::min(lines.size(), most); ++i)
        draw_centred(picture, top + step * static_cast<std::int64_t>(i), 2, colour::kBright,
                     lines[i]);
}

void draw_done(RgbaPicture& picture, const phase::Done& p) {
    draw_centred(picture, 130, 2, colour::kDone, "Done");
    draw_lines(picture, p.summary, 8, 180, 24);
    draw_centred(picture, 400, 1, colour::kDim, "Starting Keelhaven... (Enter to go on now)");
}

// The error text comes first and the items after it, so the boxes from hit_areas would cover any
// line that reached them.
void draw_failed(RgbaPicture& picture, const FirstRunState& state, const phase::Failed& p) {
    draw_centred(picture, 120, 2, colour::kFailed, "That did not work");
    draw_lines(picture, p.error, 10, 160, 20);
    draw_items(picture, state);
    draw_centred(picture, 450, 1, colour::kDim, "Enter or Esc: back to the list");
}

}  // namespace

// The range test comes before the subtraction, which would otherwise index outside the table. 'A'
// is 65 and so entry 33. The reference points into a constant table and stays valid for the whole
// run.
const std::array<std::uint8_t, 8>& glyph(char32_t c) {
    if (c < kFirstGlyph || c > kLastGlyph) c = U'?';
    return kFont[c - kFirstGlyph];
}

// Each character moves x on by 8 · scale, whether or not it is visible. There is no line break: a
// '\n' is outside the font and draws "?", so longer text has to go through wrap_words first.
void draw_text(RgbaPicture& picture, std::int64_t x, std::int64_t y, std::uint32_t scale,
               Rgb colour, std::string_view text) {
    // Checked once per call, before the first pixel: put_block works out addresses from width and
    // height alone and does not look at the buffer's size.
    picture.verify();
    const std::int64_t step = std::int64_t{scale};
    for (const Character& c : characters(text)) {
        const auto& rows = glyph(c.value);
        for (std::int64_t row = 0; row < 8; ++row)
            for (std::int64_t col = 0; col < 8; ++col)
                if (rows[row] >> col & 1)
                    put_block(picture, x + col * step, y + row * step, scale, colour);
        x += 8 * step;
    }
}

void draw_centred(RgbaPicture& picture, std::int64_t y, std::uint32_t scale, Rgb colour,
                  std::string_view text) {
    draw_text(picture, centred_x(scale, count(text)), y, scale, colour, text);
}

// Clips the rectangle to the picture and paints what is left, with alpha 255. A rectangle partly
// or wholly outside is allowed, and draw_outline relies on that for its edges.
void fill(RgbaPicture& picture, Rect rect, Rgb colour) {
    picture.verify();
    const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t x1 = std::min<std::int64_t>(rect.right(), picture.width);
    const std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t y1 = std::min<std::int64_t>(rect.bottom(), picture.height);
    // Nothing is left after clipping. Going on would turn a negative width into a huge row_bytes
    // and copy far outside the buffer.
    if (x0 >= x1 || y0 >= y1) return;
    // One row is written pixel by pixel, the others are copies of it.
    const std::uint8_t pixel[4] = {colour.r, colour.g, colour.b, 255};
    const std::size_t row_bytes = static_cast<std::size_t>(x1 - x0) * 4;
    std::uint8_t* first = picture.pixels.data() + (y0 * picture.width + x0) * 4;
    for (std::size_t at = 0; at < row_bytes; at += 4) std::memcpy(first + at, pixel, 4);
    for (std::int64_t row = y0 + 1; row < y1; ++row)
        std::memcpy(picture.pixels.data() + (row * picture.width + x0) * 4, first, row_bytes);
}

// Four fills one pixel thick, all inside the rectangle: {120, 230, 400, 28} has its last row at
// 257 and its last column at 519. An empty rectangle returns early, since the edges have a fixed
// thickness of 1 and would still show.
void draw_outline(RgbaPicture& picture, Rect rect, Rgb colour) {
    if (rect.w == 0 || rect.h == 0) return;
    fill(picture, {rect.x, rect.y, rect.w, 1}, colour);
    fill(picture, {rect.x, static_cast<std::int32_t>(rect.bottom() - 1), rect.w, 1}, colour);
    fill(picture, {rect.x, rect.y, 1, rect.h}, colour);
    fill(picture, {static_cast<std::int32_t>(rect.right() - 1), rect.y, 1, rect.h}, colour);
}

// Three of the n characters are the dots, and an odd remainder favours the front: n = 76 keeps 37
// in front and 36 at the back. Below 8 the text comes back whole, so a caller with so little room
// must expect the full length.
std::string shorten_middle(std::string_view text, std::size_t n) {
    const std::vector<Character> chars = characters(text);
    if (n < 8 || chars.size() <= n) return std::string(text);
    const std::size_t back = (n - 3) / 2;
    const std::size_t front = n - back - 3;
    const std::size_t front_end = chars[front].at;
    const std::size_t back_start = chars[chars.size() - back].at;
    return std::string(text.substr(0, front_end)) + "..." + std::string(text.substr(back_start));
}

// Greedy: a word joins the open line if it fits with one blank, otherwise it starts a new line.
// Blanks in the text only separate words, so runs of them shrink to one and a text of blanks gives
// no lines at all.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t line_chars = 0;
    for (std::string_view word : utf8::words(text)) {
        const std::vector<Character> chars = characters(word);
        if (line_chars > 0 && line_chars + 1 + chars.size() <= width) {
            line += ' ';
            line += word;
            line_chars += 1 + chars.size();
            continue;
        }
        // The open line is closed before the new word is looked at, so an overlong word starts on
        // its own line: "ab abcdefghij" at width 4 gives "ab", "abcd", "efgh", "ij".
        if (line_chars > 0) lines.push_back(std::exchange(line, {}));
        line_chars = 0;
        // A width of 0 puts each word on its own line; without this case the cutting loop below
        // would never advance.
        if (chars.size() <= width || width == 0) {
            line = word;
            line_chars = chars.size();
            continue;
        }
        // A word longer than the line: pieces of `width` characters, the last one open.
        std::size_t from = 0;
        // Strictly greater, so the rest is never empty and has 1 to `width` characters. It stays
        // open, and the next word may still join it.
        while (chars.size() - from > width) {
            const std::size_t end = chars[from + width].at;
            lines.emplace_back(word.substr(chars[from].at, end - chars[from].at));
            from += width;
        }
        line = word.substr(chars[from].at);
        line_chars = chars.size() - from;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Boxes are drawn from the same hit_areas that describe where the items are, so picture and areas
// agree. The lit item is found by comparing items rather than positions, because the areas are a
// separate list from items(state).
void draw_items(RgbaPicture& picture, const FirstRunState& state) {
    const std::vector<FirstRunItem> list = items(state);
    // A selection past the end of the list lights nothing instead of reading outside it.
    const FirstRunItem* selected = state.selected < list.size() ? &list[state.selected] : nullptr;
    for (const HitArea& a : hit_areas(state)) {
        const bool lit = selected && *selected == a.item;
        fill(picture, rect_of(a), lit ? colour::kSelectedBox : colour::kBox);
        draw_outline(picture, rect_of(a), lit ? colour::kTitle : colour::kOutline);
        if (a.item.kind == ItemKind::Source) {
            // An area naming a source that the state does not have keeps its empty box.
            if (a.item.source < state.sources.size())
                draw_source_row(picture, a, state.sources[a.item.source]);
            continue;
        }
        const std::string text = label(state, a.item.kind);
        const auto chars = static_cast<std::int64_t>(count(text));
        // Scale 2 makes a character 16 × 16 pixels; half of what the box has left over on each
        // axis centres the label.
        draw_text(picture, a.x + (a.width - 16 * chars) / 2, a.y + (a.height - 16) / 2, 2,
                  colour::kBright, text);
    }
}

// Repaints everything, so the same picture can be used again for the next frame or another phase.
// The background has to come first, as it covers all that was there.
void draw(RgbaPicture& picture, const FirstRunState& state) {
    fill(picture, {0, 0, picture.width, picture.height}, colour::kBackground);
    draw_centred(picture, 20, 4, colour::kTitle, "KEELHAVEN");
    draw_centred(picture, 60, 2, colour::kDim,
                 state.reimport ? "Import the game files again" : "First-run setup");
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, phase::List>) draw_list(picture, state);
            if constexpr (std::is_same_v<P, phase::Importing>) draw_importing(picture, state, p);
            if constexpr (std::is_same_v<P, phase::Done>) draw_done(picture, p);
            if constexpr (std::is_same_v<P, phase::Failed>) draw_failed(picture, state, p);
        },
        state.phase);
}

}  // namespace kh::firstrun
