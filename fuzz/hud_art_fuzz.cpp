// The HUD art's frame pictures and background over arbitrary sheets and layouts: the first
// twelve bytes give a small canvas and its rectangles, the rest is a frame sheet whose
// frames become the pieces. No crash, no read or write outside a picture, and the
// background has the canvas's size.
#include <cstddef>
#include <cstdint>
#include <span>

#include "client/game/hud_art.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    const std::span<const std::uint8_t> head(data, 12);
    auto at = [&](std::size_t i) {
        return static_cast<std::int32_t>(static_cast<std::int8_t>(head[i])) * 4;
    };
    kh::game::Layout layout;
    layout.canvas = {1u + head[0] % 160, 1u + head[1] % 120};
    layout.viewport = {at(2), at(3), head[4] * 4u, head[5] * 4u};
    layout.info = {at(6), at(7), 10, 10};
    layout.buttons = {at(8), at(9), head[10] * 2u, head[11] * 2u};
    kh::pcx::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i);

    auto sheet = kh::hud::parse_frames({data + 12, data + size});
    if (!sheet) return 0;
    const auto& frames = sheet->frames;
    kh::hud::HudArt art;
    auto pictures = kh::hud::frame_pictures(frames, 6, palette);
    for (const auto& p : pictures) p.verify();
    kh::RgbaPicture* pieces[] = {&art.top, &art.btm, &art.rgt, &art.lft0, &art.lft1, &art.lft2};
    for (std::size_t i = 0; i < pictures.size(); ++i) *pieces[i] = pictures[i];
    art.info_backgrounds = kh::hud::info_backgrounds({0, 1, 2, 3}, *sheet, palette);
    art.panel_top_height = art.lft0.height;
    if (auto button = kh::hud::button_picture(frames, palette)) button->verify();
    if (kh::hud::palette_sets(frames).size() != frames.size()) __builtin_trap();

    kh::RgbaPicture background = kh::hud::compose_background(art, layout);
    background.verify();
    if (background.width != layout.canvas.width || background.height != layout.canvas.height)
        __builtin_trap();
    return 0;
}
