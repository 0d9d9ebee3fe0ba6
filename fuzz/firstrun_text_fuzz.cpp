// The first-run screen's texts over arbitrary bytes (paths and error texts from outside):
// wrapping keeps every word's characters in order with each line within the width, the
// middle shortening gives exactly the asked length, and drawing stays inside the picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "client/frontend/firstrun_draw.h"
#include "client/frontend/source_scan.h"
#include "fuzz/text_fuzz.h"

namespace {

using kh::fuzz::characters;

std::string without_blanks(std::string_view text) {
    std::string out;
    for (std::string_view word : kh::utf8::words(text)) out += word;
    return out;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t width = data[0] % 80 + 1;
    const std::size_t n = data[1];
    const std::int64_t x = static_cast<std::int8_t>(data[2]) * 8;
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    std::string joined;
    for (const std::string& line : kh::firstrun::wrap_words(text, width)) {
        check(!line.empty() && characters(line) <= width);
        joined += without_blanks(line);
    }
    check(joined == without_blanks(text));

    const std::string short_text = kh::firstrun::shorten_middle(text, n);
    const std::size_t count = characters(text);
    check(n < 8 || count <= n ? short_text == text : characters(short_text) == n);

    static kh::RgbaPicture picture{std::vector<std::uint8_t>(640 * 480 * 4), 640, 480};
    kh::firstrun::draw_text(picture, x, x / 2, data[1] % 5, kh::firstrun::colour::kBright, text);
    kh::firstrun::draw_centred(picture, 400, 1, kh::firstrun::colour::kDim, short_text);
    (void)kh::firstrun::folder_name_match(text);
    return 0;
}
