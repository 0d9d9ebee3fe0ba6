// What the tests of the game-over dialog, the score record and the score screen share: the
// synthetic front-end files with a network table, the fonts, raw clicks and keys, and a
// pixel's colour.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/core.h"
#include "client/frontend/test_files.h"
#include "testkit/art_files.h"
#include "testkit/frontend_art.h"

namespace kh::frontend::testing {

// "net 0" ... "net 99": the network table's entries as their own numbers.
inline std::vector<std::string> network_texts() {
    std::vector<std::string> texts;
    for (int i = 0; i < 100; ++i) texts.push_back(fmt::format("net {}", i));
    return texts;
}

// Game data with the front end's synthetic files and the network table, made once.
inline install::GameData front_end_data() {
    static const std::shared_ptr<const MemoryFiles> files = [] {
        auto made = std::make_shared<MemoryFiles>();
        for (auto& [name, bytes] : testkit::frontend_art_files()) made->add(name, std::move(bytes));
        made->add("rez\\network.tbl", testkit::tbl_file(network_texts()));
        return made;
    }();
    return game_data(files);
}

// The synthetic files, the network table and the four front-end fonts on the core.
inline void give_front_end(core::Core& core) {
    core.resources.data = front_end_data();
    core.resources.network_strings = network_texts();
    core.resources.fonts[core::kMenuFont] = *font::Font::parse(testkit::frontend_font(12));
    core.resources.fonts[core::kTitleFont] = *font::Font::parse(testkit::frontend_font(32));
    core.resources.fonts[core::kLargeFont] = *font::Font::parse(testkit::frontend_font(50));
    core.resources.fonts[core::kSmallFont] = *font::Font::parse(testkit::frontend_font(10));
}

// Raw events for the next frame: a left click, a key going down, and everything held let go.
inline void press_left(core::Core& core) { core.input.push_button(0, 0, true); }
inline void press_key(core::Core& core, sdl::InputKey key) {
    core.input.push_key({std::nullopt, key, true});
}
inline void release_all(core::Core& core) {
    for (const sdl::InputKey key : std::vector(core.input.held.begin(), core.input.held.end()))
        core.input.push_key({std::nullopt, key, false});
    for (const input::Button b :
         std::vector(core.input.buttons_held.begin(), core.input.buttons_held.end()))
        core.input.push_button(b.code, b.value, false);
}

// The colour of a picture's pixel.
inline std::array<std::uint8_t, 4> pixel(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * p.width + x) * 4;
    return {p.pixels[at], p.pixels[at + 1], p.pixels[at + 2], p.pixels[at + 3]};
}

}  // namespace kh::frontend::testing
