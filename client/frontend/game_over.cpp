/*
 * Opens, draws and runs the victory or defeat dialog that ends a game. game_over_check looks at
 * the local player's outcome and, once there is one, queues two deferred actions: one places a
 * blank picture, the other stores the dialog in core.end_dialog. From then on game_over_dialog
 * draws the picture when redraw is set and reads clicks and keys while the state is open. Closing
 * only starts the music's fade and changes the state. Later calls wait for the fade to end, then
 * store the result and queue the score.
 */
#include "client/frontend/game_over.h"

#include <cmath>
#include <string_view>

#include "base/result.h"
#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/campaign.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/pictures.h"
#include "client/frontend/score_screen.h"
#include "client/frontend/text_tables.h"
#include "client/game/game_state.h"
#include "client/game/hud_draw.h"
#include "client/shell/queries.h"

namespace kh::frontend {

namespace {

using hud::pack;
using sdl::InputKey;
using sdl::KeyKind;

constexpr std::int32_t kLayerDepth = 1;
constexpr std::uint8_t kLayerGroup = 1;

// The panel spans x 200 to 439 and y 160 to 299. Both buttons start 30 pixels in from its left
// edge and end 30 before its right one.
constexpr Rect kPanel = {200, 160, 240, 140};
constexpr Rect kSaveButton = {230, 216, 180, 26};
constexpr Rect kCloseButton = {230, 250, 180, 26};
constexpr std::int32_t kTitleY = 170;
constexpr hud::Colour kPanelFill = pack(24, 20, 16);
constexpr hud::Colour kButtonFill = pack(36, 32, 24);
constexpr hud::Colour kOutline = pack(180, 160, 100);
constexpr std::uint8_t kSaveKey = 11;  // F11

// The right and bottom edges are outside, so kCloseButton takes x 230 to 409 and y 250 to 275. The
// bottom is summed in 64 bits, so a large y and height cannot overflow.
bool inside(const Rect& r, std::int32_t x, std::int32_t y) {
    return x >= r.x && x < r.right() && y >= r.y && y < r.y + std::int64_t{r.h};
}

// Where a length `size` starts centred in `span` from `from` (rounded toward zero).
std::int32_t centred(std::int32_t from, std::uint32_t span, std::int32_t size) {
    // The span is made signed before subtracting, so a text wider than its span gives a negative
    // offset instead of wrapping. A 100 wide text in the panel starts at (240 - 100) / 2 + 200 =
    // 270.
    return (static_cast<std::int32_t>(span) - size) / 2 + from;
}

// Measures the Latin-1 form, the same conversion the drawing uses, so the centring fits the glyphs
// drawn.
std::int32_t text_width(const font::Font& font, std::string_view text) {
    return static_cast<std::int32_t>(font.text_width(latin1(text)));
}

// With a null font the box and its outline are still drawn, only the caption is left out.
void draw_button(RgbaPicture& picture, const font::Font* font, const Rect& r,
                 std::string_view caption) {
    hud::fill_rect(picture, r, kButtonFill);
    hud::frame_rect(picture, r, kOutline);
    if (!font) return;
    const std::int32_t x = centred(r.x, r.w, text_width(*font, caption));
    const std::int32_t y = centred(r.y, r.h, font->height);
    hud::draw_text(picture, *font, x, y, latin1(caption), TEXT_LIGHT);
}

// Gives null for an empty slot. The pointer refers into core's resources, so it is for use at
// once, not for keeping.
const font::Font* font_in(const core::Core& core, std::size_t slot) {
    const auto& font = core.resources.fonts[slot];
    return font ? &*font : nullptr;
}

// Builds the whole picture anew and puts it under the id the placed layer already holds, so the
// layer itself needs no change.
void draw_dialog(core::Core& core, GameOverDialog& dialog) {
    RgbaPicture picture = blank_picture();
    hud::fill_rect(picture, kPanel, kPanelFill);
    hud::frame_rect(picture, kPanel, kOutline);
    const std::string_view title = dialog.victory ? "Victory!" : "Defeat!";
    if (const font::Font* font = font_in(core, core::kTitleFont)) {
        const std::int32_t x = centred(kPanel.x, kPanel.w, text_width(*font, title));
        hud::draw_text(picture, *font, x, kTitleY, latin1(title), TEXT_LIGHT);
    }
    const font::Font* menu_font = font_in(core, core::kMenuFont);
    if (dialog.victory) draw_button(picture, menu_font, kSaveButton, "Save Game");
    draw_button(picture, menu_font, kCloseButton, dialog.victory ? "Victory" : "OK");
    core.pictures.put(dialog.picture, std::move(picture));
    dialog.redraw = false;
}

bool pressed(const core::Core& core, InputKey key) {
    return std::ranges::find(core.input.pressed, key) != core.input.pressed.end();
}

// A left click this frame where the pointer is known, in whole picture pixels.
std::optional<std::array<std::int32_t, 2>> click(const core::Core& core) {
    if (std::ranges::find(core.input.buttons_pressed, input::kLeftButton) ==
        core.input.buttons_pressed.end())
        return std::nullopt;
    const auto p = sdl::pointer_in_picture(core.input, true);
    if (!p) return std::nullopt;
    // Floor keeps fractions inside their pixel: 409.5 becomes 409, still on the button, and -0.5
    // becomes -1 rather than 0.
    return std::array{static_cast<std::int32_t>(std::floor(p->x)),
                      static_cast<std::int32_t>(std::floor(p->y))};
}

// Leaves the dialog in core. The changed state is what stops further input and lets
// game_over_dialog go on to the score.
void close(core::Core& core, GameOverDialog& dialog) {
    core.jukebox.fade_out(true, false, 0);
    dialog.state = kDialogClosed;
}

// Closing is tested before saving in both branches, so a frame that asks for both only closes.
void take_input(core::Core& core, GameOverDialog& dialog) {
    if (dialog.dismiss) return close(core, dialog);
    const InputKey letter = InputKey::letter(dialog.victory ? 'V' : 'O');
    const bool closing = pressed(core, InputKey::of(KeyKind::Return)) || pressed(core, letter);
    const bool save_key = dialog.victory && pressed(core, InputKey::function(kSaveKey));
    if (const auto at = click(core)) {
        const auto [x, y] = *at;
        // The keys count beside a click: V together with a click on Save Game closes, and F11 with
        // a click elsewhere still asks for the save page.
        if (inside(kCloseButton, x, y) || closing) return close(core, dialog);
        if (dialog.victory && (inside(kSaveButton, x, y) || save_key)) dialog.save_requested = true;
        return;
    }
    if (closing) return close(core, dialog);
    if (save_key) dialog.save_requested = true;
}

}  // namespace

// The dialog reaches core only when the deferred actions run. Until then end_dialog stays empty,
// so a second call before that would queue a second dialog.
void game_over_check(core::Core& core) {
    if (core.current_screen != core::Screen::Game || !core.game || core.end_dialog) return;
    const game::GameState& game = *core.game;
    if (game.session->watching()) return;
    // The seat is an index on the next line, so it is checked first. A watcher has already
    // returned and never gets here.
    KH_VERIFY_THAT(game.local_seat < world::kPlayerSlots, "a player slot above 15");
    const std::optional<std::uint8_t>& outcome = game.world.players[game.local_seat].outcome;
    if (!outcome) return;
    const std::uint64_t id = core.pictures.add(blank_picture());
    core.deferred.push_back(core::action::place_picture(
        screen_layer(id, core::Screen::Game, kLayerDepth, kLayerGroup)));
    // Any outcome other than kWon, a loss to a cheat included, gives the defeat dialog.
    const GameOverDialog dialog{.picture = id, .victory = *outcome == world::kWon, .redraw = true};
    core.deferred.push_back([dialog](core::Core& c) { c.end_dialog = dialog; });
}

void game_over_dialog(core::Core& core) {
    if (!core.end_dialog) return;
    GameOverDialog& dialog = *core.end_dialog;
    // Runs before the state is looked at, so a redraw asked for together with a dismiss is still
    // carried out.
    if (dialog.redraw) draw_dialog(core, dialog);
    if (dialog.state == kDialogOpen) return take_input(core, dialog);
    // Closed: once the music has faded, and while the world is there, the score follows; a
    // screen change already asked for is awaited, so the result is built once.
    if (core.jukebox.music().fading() || !core.game) return;
    if (core.requested_screen != core::Screen::None) return;
    store_game_result(core, dialog.victory);
    replace_queue(core, step::Score{});
}

void enter_game_music(core::Core& core) { core.jukebox.set_track(false, 0); }

}  // namespace kh::frontend
