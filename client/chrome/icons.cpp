/*
 * Draws button faces, borders and icons straight into an RGBA byte canvas. Each icon is a fragment
 * of SVG that document() wraps, render_svg_mask() rasterises into a coverage mask, and draw_icon()
 * tints with the colour chosen for the button's state. Because only the mask's alpha is used, one
 * white drawing serves every state. Faces and borders overwrite pixels while icons blend over
 * them, so draw_icon_button() has to paint in that order.
 */
#include "client/chrome/icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

namespace kh::chrome {

namespace {

// The drawing elements of each icon, inside the common <svg> element.
constexpr std::string_view kMenuIcon = R"(<path d="M4 6.5h16M4 12h16M4 17.5h16"/>)";
constexpr std::string_view kPlayIcon = R"(<path d="M8 5.5v13l10.5-6.5z" fill="#fff"/>)";
constexpr std::string_view kPauseIcon =
    R"(<rect x="6" y="5" width="4" height="14" rx="1" fill="#fff"/>)"
    R"(<rect x="14" y="5" width="4" height="14" rx="1" fill="#fff"/>)";
constexpr std::string_view kShiftIcon = R"(<path d="M12 3.5l8.5 8.5h-4.5v7.5h-8v-7.5h-4.5z"/>)";
constexpr std::string_view kCtrlIcon = R"(<path d="M5.5 15l6.5-7 6.5 7" stroke-width="2.4"/>)";
constexpr std::string_view kAltIcon = R"(<path d="M3 6.5h5l8 11h5M14 6.5h7"/>)";
constexpr std::string_view kPointerIcon =
    R"(<path d="M10 8v12.5l3.2-3.1 2.4 5 2.4-1.1-2.4-5h4.4z"/>)"
    R"(<path d="M6.5 8.5h-3M10 4.5v-3M7.4 5.9l-2-2M12.6 5.9l2-2"/>)";
// The h.01 strokes are almost without length; the round line caps turn each into a dot, which
// makes the keys.
constexpr std::string_view kKeyboardIcon =
    R"(<rect x="2" y="6" width="20" height="12" rx="2"/>)"
    R"(<path d="M6 9.75h.01M9.33 9.75h.01M12.67 9.75h.01M16 9.75h.01M7.5 12.75h.01)"
    R"(M10.83 12.75h.01M14.17 12.75h.01M17.5 12.75h.01M8 15.5h8"/>)";
constexpr std::string_view kIdleWorkerIcon =
    R"(<path d="M3.5 20.5l12.2-12.2"/>)"
    R"(<path d="M9 4.5q8.5 1.5 10 10" stroke-width="2.6"/>)"
    R"(<path d="M16 17.5h4.5l-4.5 4h4.5" stroke-width="1.6"/>)";
constexpr std::string_view kLockIcon =
    R"(<rect x="5" y="11" width="14" height="10" rx="2" fill="#fff"/>)"
    R"(<path d="M8 11V7.5a4 4 0 0 1 8 0V11" stroke-width="2.5"/>)";

// Digits 1 to 9, drawn with stroke-width 2.6.
constexpr std::array<std::string_view, 9> kDigits = {
    R"(<path d="M8.5 7.5l4-3.5v16M8.5 20h7.5"/>)",
    R"(<path d="M7.5 8.5a4.5 4.5 0 0 1 9 0c0 3-3.5 5.5-9 11.5h9.5"/>)",
    R"(<path d="M7.5 4h9l-5 6.5a4.8 4.8 0 1 1-4.2 7.2"/>)",
    R"(<path d="M14.5 20V4l-8 11.5h11"/>)",
    R"(<path d="M16.5 4h-8l-.8 7c1.1-.8 2.5-1.2 4-1.2a5.1 5.1 0 1 1-4.5 7.5"/>)",
    R"(<path d="M15.5 4.5c-4.5 1-8 5-8 10.5"/><circle cx="12.4" cy="15" r="4.9"/>)",
    R"(<path d="M7 4h10.5l-6.5 16"/>)",
    R"(<circle cx="12" cy="7.9" r="3.7"/><circle cx="12" cy="15.7" r="4.3"/>)",
    R"(<path d="M16.5 9c0 6-3.5 10-8 11"/><circle cx="11.6" cy="9" r="4.9"/>)",
};

// The root element sets the defaults the fragments inherit: no fill, white strokes, round caps and
// joins. An element that needs a solid shape or another stroke width sets its own attribute.
// Coordinates run from 0 to 24 both ways.
std::string document(std::string_view elements, std::string_view stroke_width = "2") {
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" )"
                       R"(viewBox="0 0 24 24" fill="none" stroke="#fff" stroke-linecap="round" )"
                       R"(stroke-linejoin="round" stroke-width="{}">{}</svg>)",
                       stroke_width, elements);
}

// Adding 127 rounds to the nearest value instead of down. At v = 0 the result is exactly under, at
// 255 exactly over; 24 under 225 at v = 128 gives 125.
std::uint8_t blend(std::uint8_t under, std::uint8_t over, std::uint32_t v) {
    return static_cast<std::uint8_t>((under * (255 - v) + over * v + 127) / 255);
}

std::int32_t round_i(double x) { return static_cast<std::int32_t>(std::lround(x)); }

// The rows the canvas bytes really hold.
std::int64_t rows(const Canvas& c) {
    // Avoids dividing by zero below. The row count is also limited by the buffer's length, so a
    // buffer shorter than the stated height is not overrun.
    if (c.width == 0) return 0;
    return std::min<std::int64_t>(c.height, static_cast<std::int64_t>(c.rgba.size() / 4 / c.width));
}

// Does no bounds check of its own; fill() clips the rectangle first. The colour replaces the
// pixel, alpha included, without blending.
void put(Canvas c, std::int64_t x, std::int64_t y, Rgba colour) {
    std::size_t at = static_cast<std::size_t>((y * c.width + x) * 4);
    c.rgba[at] = colour.r;
    c.rgba[at + 1] = colour.g;
    c.rgba[at + 2] = colour.b;
    c.rgba[at + 3] = colour.a;
}

// Sets the pixels of [x0, x1) x [y0, y1) that lie on the canvas.
void fill(Canvas c, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
          Rgba colour) {
    // After clipping, a rectangle wholly off the canvas has its start at or past its end, and the
    // loops do nothing.
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, c.width);
    y1 = std::min<std::int64_t>(y1, rows(c));
    for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x) put(c, x, y, colour);
}

}  // namespace

ButtonColours button_colours(std::uint8_t state) {
    switch (state) {
        case kOn:
            return {{40, 32, 10, 215}, {255, 206, 72, 255}, {255, 214, 90, 255}};
        // Active and locked share one set of colours; the padlock added by draw_icon_button()
        // tells them apart.
        case kActive:
        case kLocked:
            return {{212, 168, 52, 235}, {255, 224, 120, 255}, {24, 16, 4, 255}};
        default:
            return {{24, 28, 40, 170}, {150, 150, 160, 220}, {225, 225, 225, 255}};
    }
}

std::string icon_svg(std::uint8_t kind, std::uint8_t argument, bool paused) {
    switch (kind) {
        case kMenu:
            return document(kMenuIcon);
        case kPause:
            // While paused the button shows the play icon, that is, what pressing it would bring.
            return document(paused ? kPlayIcon : kPauseIcon);
        case kShift:
            return document(kShiftIcon);
        case kCtrl:
            return document(kCtrlIcon);
        case kAlt:
            return document(kAltIcon);
        case kPointer:
            return document(kPointerIcon);
        case kKeyboard:
            return document(kKeyboardIcon);
        case kGroup:
            // The clamp keeps the index inside the nine digits: 0 shows as 1 and 12 as 9.
            return document(kDigits[std::clamp<int>(argument, 1, 9) - 1], "2.6");
        case kIdleWorker:
            return document(kIdleWorkerIcon);
        default:
            return {};
    }
}

std::string lock_svg() { return document(kLockIcon); }

void draw_icon_button(Canvas canvas, std::uint8_t kind, std::uint8_t argument, std::uint8_t state,
                      bool paused, Box r, std::int32_t line_width) {
    ButtonColours colours = button_colours(state);
    // The on state is marked by a border of double thickness, computed in 64 bits so that doubling
    // cannot overflow.
    std::int64_t border = state == kOn ? 2 * std::int64_t{line_width} : line_width;
    std::int64_t x0 = r.x, y0 = r.y, x1 = x0 + r.w, y1 = y0 + r.h;
    fill(canvas, x0, y0, x1, y1, colours.face);
    if (border > 0) {
        // Each strip is limited to the opposite edge, so a box thinner than the border is filled
        // with the border colour and nothing spills outside it.
        fill(canvas, x0, y0, x1, std::min(y0 + border, y1), colours.border);
        fill(canvas, x0, std::max(y1 - border, y0), x1, y1, colours.border);
        fill(canvas, x0, y0, std::min(x0 + border, x1), y1, colours.border);
        fill(canvas, std::max(x1 - border, x0), y0, x1, y1, colours.border);
    }
    // The icon is scaled by the shorter side, so it fits a box that is not square.
    std::int32_t m = std::min(r.w, r.h);
    std::string svg = icon_svg(kind, argument, paused);
    if (state != kLocked) {
        draw_icon(canvas, svg, r.x + r.w / 2, r.y + r.h / 2, round_i(0.64 * m), colours.icon);
        return;
    }
    // Locked: the icon is a little smaller and moves down and left to leave the top right corner
    // for the padlock. For a box of 132 the padlock is 40 pixels, and the icon is 77 pixels,
    // shifted by 8 each way.
    std::int32_t a = round_i(0.3 * m);
    draw_icon(canvas, svg, r.x + r.w / 2 - a / 5, r.y + r.h / 2 + a / 5, round_i(0.58 * m),
              colours.icon);
    // Half the padlock plus twice the border. With a border of 2 and a padlock of 40 its centre
    // lies 24 pixels in from the corner, leaving 4 pixels clear.
    std::int32_t b = a / 2 + 2 * static_cast<std::int32_t>(border);
    draw_icon(canvas, lock_svg(), r.x + r.w - b, r.y + b, a, colours.icon);
}

void draw_icon(Canvas canvas, std::string_view svg, std::int32_t centre_x, std::int32_t centre_y,
               std::int32_t size, Rgba colour) {
    // Raising the size first also means that a negative value never reaches the unsigned cast.
    size = std::max(size, 4);
    std::vector<std::uint8_t> mask = render_svg_mask(svg, static_cast<std::uint32_t>(size));
    std::int64_t left = std::int64_t{centre_x} - size / 2;
    std::int64_t top = std::int64_t{centre_y} - size / 2;
    std::int64_t height = rows(canvas);
    for (std::int64_t j = 0; j < size; ++j) {
        std::int64_t y = top + j;
        // Parts of the icon outside the canvas are skipped pixel by pixel, so an icon may straddle
        // an edge.
        if (y < 0 || y >= height) continue;
        for (std::int64_t i = 0; i < size; ++i) {
            std::int64_t x = left + i;
            std::uint32_t v = mask[static_cast<std::size_t>(j * size + i)];
            if (v == 0 || x < 0 || x >= canvas.width) continue;
            std::uint8_t* p = &canvas.rgba[static_cast<std::size_t>((y * canvas.width + x) * 4)];
            // Colour channels are mixed by coverage alone; colour.a plays no part.
            p[0] = blend(p[0], colour.r, v);
            p[1] = blend(p[1], colour.g, v);
            p[2] = blend(p[2], colour.b, v);
            // Alpha can only rise towards 255: 170 with coverage 128 becomes 212, and full
            // coverage gives 255.
            p[3] = static_cast<std::uint8_t>(p[3] + (255 - p[3]) * v / 255);
        }
    }
}

// Returns s * s bytes on every path, all zero when the drawing fails. draw_icon() indexes the mask
// by its own size and depends on that length.
std::vector<std::uint8_t> render_svg_mask(std::string_view svg, std::uint32_t size) {
    std::uint32_t s = std::max<std::uint32_t>(size, 1);
    std::vector<std::uint8_t> mask(std::size_t{s} * s, 0);
    if (s > 4096) return mask;  // far beyond any button; cairo would refuse it anyway

    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        g_clear_error(&error);
        return mask;
    }
    // Cairo reports a failed creation through the surface's status rather than a null pointer, so
    // the status is tested before rendering and the cleanup below can run in either case.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(s), static_cast<int>(s));
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, static_cast<double>(s), static_cast<double>(s)};
    bool drawn = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                 rsvg_handle_render_document(handle, cr, &viewport, &error);
    // Does nothing if no error was set, so it serves both success and failure.
    g_clear_error(&error);
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    if (drawn) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Rows may be padded, so they are stepped by the stride rather than by s * 4.
        int stride = cairo_image_surface_get_stride(surface);
        for (std::uint32_t y = 0; y < s; ++y)
            for (std::uint32_t x = 0; x < s; ++x) {
                std::uint32_t pixel;  // native-endian ARGB: alpha in the top byte
                // Copying into an integer lets the shift find alpha on either byte order, with no
                // assumption about the pointer's alignment.
                std::memcpy(&pixel, data + std::size_t(y) * stride + x * 4, 4);
                mask[std::size_t{y} * s + x] = static_cast<std::uint8_t>(pixel >> 24);
            }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return mask;
}

}  // namespace kh::chrome
