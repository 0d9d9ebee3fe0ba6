// The in-game menu: its opening, its frame and the hosted pages, and the helpers that
// other screens share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/host/cli.h"

namespace kh::core {
class Core;
}

namespace kh::gamemenu {

// Pages by number.
inline constexpr std::uint8_t kMainPage = 0;
inline constexpr std::uint8_t kSaveLoadPage = 9;  // argument 0 save, 1 load

// A page to open and its argument.
struct PageChoice {
    std::uint8_t page = kMainPage;
    std::uint8_t argument = 0;
    friend bool operator==(const PageChoice&, const PageChoice&) = default;
};

// Stands in until the game-files line is built: the one line on the imported game files,
// none while they are read in place.
std::optional<std::string> game_files_info(const cli::Args& args);

// Stands in until the in-game menu is built: the page this frame asks for, where the HUD's
// menu button opens Main as F10 does; the sources after it (the development hook, the
// keys, the touch help) are the menu's own.
std::optional<PageChoice> page_to_open(core::Core& core, bool menu_button);

// Stand-ins until the in-game menu is built: opening it on a page (`for_dialog` when the
// game-over dialog asked to save), its frame, the hosted pages' steps (the save and load
// dialog, the settings page) and the save or load it asked for, carried out last. The
// stand-in opening keeps only the page; the rest do nothing.
void open(core::Core& core, PageChoice choice, bool for_dialog);
void step(core::Core& core);
void hosted_steps(core::Core& core);
void carry_out_request(core::Core& core);

}  // namespace kh::gamemenu
