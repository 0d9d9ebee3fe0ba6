// The in-game menu's pages: what each one holds, what is prepared when one becomes the
// top of the stack, the guard that turns a request the local player may not make into
// the network notice, the confirmations' effects and the drawing of a page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "client/frontend/gamemenu.h"
#include "formats/font.h"

namespace kh::game {
class Session;
}

namespace kh::gamemenu {

// The end-of-scenario item by the kind of game.
enum class GameKind : std::uint8_t { None, Campaign, Custom, Network };
GameKind game_kind(const core::Core& core);

// The 18 lines of the keystroke help.
extern const std::array<std::string_view, 18> kKeystrokeLines;

// A confirmation's title and text by argument (0 to 6); an unknown argument has none.
struct Confirmation {
    std::string_view title;
    std::string_view text;
};
std::optional<Confirmation> confirmation(std::uint8_t argument);

// The page's title; the hosted pages have none.
std::string_view page_title(PageChoice page);

// The page's elements from the menu's state, laid out from y 0, and the height they take.
struct BuiltPage {
    std::vector<MenuElement> elements;
    std::int32_t height = 0;
};
BuiltPage build_page(const GameMenu& menu, GameKind kind, std::int32_t line_height);

// The page laid out on the screen: the elements moved below the panel's title.
struct PageLayout {
    std::vector<MenuElement> elements;
    Rect panel;
    std::string title;
    std::int32_t title_y = 0;
};
// top = max(0, (448 − h − t) / 2) for content height h and title height t.
PageLayout centre_page(BuiltPage page, std::string_view title, std::int32_t title_height);

// The element that has the page's default focus and outline: on Confirm the OK of its
// argument, else the first Button of the page's default action; none on hosted pages.
std::optional<std::size_t> default_button(PageChoice page,
                                          const std::vector<MenuElement>& elements);

// Prepares the top page: its text lines, the settings pages' snapshot and working copy,
// the tip, the notice, the save dialog or the touch help; clears the pointer state and
// sets redraw.
void enter_page(core::Core& core, GameMenu& menu);

// The page to open instead of the request: in a network game whose deciding player is
// someone else, the save page and Confirm 0, 3 and 4 become Notice naming that player
// (never for an observer).
PageChoice page_guard(PageChoice request, const game::Session& session, std::uint8_t local_seat);
PageChoice page_guard(core::Core& core, PageChoice request);

// Carries out the confirmation of the argument.
void carry_out(core::Core& core, std::uint8_t argument);

// The page over a zeroed 640 × 480 picture; `link` draws the Options page's link.
struct MenuFonts {
    const font::Font& body;
    const font::Font& title;
    const font::Font& link;
};
MenuFonts menu_fonts(const core::Core& core);
RgbaPicture render(const GameMenu& menu, const PageLayout& layout, const MenuFonts& fonts);

}  // namespace kh::gamemenu
