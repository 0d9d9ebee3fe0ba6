/*
 * Reads numbered texts from tables, converts text to the fonts' one-byte form and breaks it into
 * lines. Wrapping cleans the text once, cuts it at newlines and hands each paragraph's words to
 * hud::wrap_words with the caller's measure. The text stays UTF-8 throughout; the font measure
 * converts only the piece it is measuring. The returned lines own their characters, so the cleaned
 * copy may go.
 */
#include "client/frontend/text_tables.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "client/core/text_layout.h"

namespace kh::frontend {

namespace {

// Newlines and everything from the space up stay; a tab is a space.
std::string cleaned(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\t') {
            out.push_back(' ');
        } else if (c == '\n' || static_cast<unsigned char>(c) >= 0x20) {
            out.push_back(c);
        }
    }
    return out;
}

// The paragraph's words between spaces; a paragraph without words is one empty line.
void wrap_paragraph(std::string_view paragraph, std::uint32_t width, const Measure& measure,
                    std::vector<std::string>& lines) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at <= paragraph.size()) {
        std::size_t end = paragraph.find(' ', at);
        if (end == std::string_view::npos) end = paragraph.size();
        // An empty stretch between two spaces is no word, so runs of spaces collapse.
        if (end > at) words.push_back(paragraph.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::string> wrapped = hud::wrap_words(
        words, width, [&](std::string_view text) { return std::int64_t{measure(text)}; });
    // Keeps blank lines: "a\n\nb" gives "a", "" and "b".
    if (wrapped.empty()) wrapped.emplace_back();
    lines.insert(lines.end(), std::make_move_iterator(wrapped.begin()),
                 std::make_move_iterator(wrapped.end()));
}

}  // namespace

std::string table_entry(const std::vector<std::string>& texts, std::uint16_t number) {
    const std::size_t index = number == 0 ? 0 : number - 1u;
    return index < texts.size() ? texts[index] : std::string{};
}

std::string table_text(install::GameData& data, std::string_view table, std::uint16_t number) {
    const auto texts = load_table(data, table);
    return texts ? table_entry(*texts, number) : std::string{};
}

std::string latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto point = utf8::decode_at(text, at);
        if (!point) {
            out.push_back('?');
            ++at;
            continue;
        }
        out.push_back(point->value <= 0xFF ? static_cast<char>(point->value) : '?');
        at += point->length;
    }
    return out;
}

Measure font_measure(const font::Font& font) {
    // The font is captured by reference and must outlive the measure.
    return [&font](std::string_view text) { return font.text_width(latin1(text)); };
}

std::vector<std::string> wrap_text(std::string_view text, std::uint32_t width,
                                   const Measure& measure) {
    const std::string clean = cleaned(text);
    const std::string_view rest = clean;
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = rest.find('\n', at);
        // After a final newline `at` equals the size, which substr allows, so "a\n" ends with an
        // empty line.
        wrap_paragraph(rest.substr(at, end == std::string_view::npos ? end : end - at), width,
                       measure, lines);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> wrap_credits_line(std::string_view text, const font::Font& font) {
    return wrap_text(text, kCreditsWidth, font_measure(font));
}

}  // namespace kh::frontend
