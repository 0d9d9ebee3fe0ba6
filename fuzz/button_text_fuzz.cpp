// The command card's button texts over arbitrary text tables: every entry gives a hot key
// that is a character of 32 or more, −1 or −2, a text that is UTF-8 without control
// characters, and a caption for every action that has one.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "base/utf8.h"
#include "client/game/panel.h"
#include "formats/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kh;
    const auto table = string_table::StringTable::parse(std::span(data, size));
    if (!table) return 0;
    const std::size_t count = std::min<std::size_t>(table->size() + 2, 0x10000);
    for (std::size_t n = 0; n < count; ++n) {
        const panel::ButtonText t = panel::button_text(*table, static_cast<std::uint16_t>(n));
        KH_VERIFY(t.key == -1 || t.key == -2 || (t.key >= 32 && t.key <= 255));
        KH_VERIFY(t.cost_kind < 32);
        KH_VERIFY(utf8::is_valid(
            std::span(reinterpret_cast<const std::uint8_t*>(t.text.data()), t.text.size())));
        for (const char c : t.text) KH_VERIFY(static_cast<unsigned char>(c) >= 32);
        const auto action = static_cast<panel::ButtonAction>(n % 23);
        const panel::CardButton button{{}, 0, static_cast<std::uint16_t>(n), 0, action, 1};
        const bool nameless =
            action >= panel::ButtonAction::Build && action <= panel::ButtonAction::UpgradeTo;
        KH_VERIFY(nameless || !panel::button_caption(button, t).empty());
    }
    return 0;
}
