/*
 * Lays out, draws and drives a dialog that lists saved games. Its state sits in one SaveDialog
 * value: the mode picks the buttons, and hit_areas derives from that state what the pointer can
 * reach and the focus can stop at. input_step takes a frame through hover, press, tab, release and
 * keys, then runs at most one action and repairs the focus. Actions change the mode or return an
 * event for the caller, and they leave the rows themselves untouched. A filled-in dialog goes
 * through open before it is drawn, so that focus and scroll fit its rows.
 */
#include "client/frontend/savedlg.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "client/core/core.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/text_tables.h"
#include "client/game/hud_draw.h"

namespace kh::savedlg {
namespace {

using E = Element;

// Layout of the 640 × 480 picture.
constexpr Rect kBox{120, 50, 400, 380};
constexpr std::int32_t kTitleY = 64;
// The height is exactly kVisibleRows rows: 8 × 22 = 176. Changing the row height or the number of
// visible rows means changing this panel and kListFocus with it.
constexpr Rect kListPanel{140, 96, 360, 176};
// One pixel inside the panel on each side, so the focus frame leaves the list's own outline
// visible.
constexpr Rect kListFocus{141, 97, 358, 174};
constexpr std::int32_t kRowHeight = 22;
constexpr Rect kNameField{140, 284, 360, 24};
constexpr std::int32_t kButtonY = 340;
constexpr std::uint32_t kButtonWidth = 112;
constexpr std::uint32_t kButtonHeight = 28;
constexpr std::int32_t kLinesY = 170;
constexpr std::uint32_t kWrapWidth = 360;

// The caption is a view, so it has to point at text that outlives the button; the tables below use
// string literals.
struct Button {
    Element id;
    std::string_view caption;
    std::int32_t x;
};
// Buttons are 112 wide with gaps of 12, so the three run from 140 to 500, the same span as the
// list. The shorter tables are centred on x = 320, the middle of the box: a single button starts
// at 320 - 56 = 264.
constexpr std::array<Button, 3> kSaveButtons = {
    {{E::Save, "Save", 140}, {E::Delete, "Delete", 264}, {E::Cancel, "Cancel", 388}}};
constexpr std::array<Button, 2> kLoadButtons = {
    {{E::Load, "Load", 202}, {E::Cancel, "Cancel", 326}}};
constexpr std::array<Button, 2> kConfirmButtons = {
    {{E::Ok, "OK", 202}, {E::ConfirmCancel, "Cancel", 326}}};
constexpr std::array<Button, 1> kMessageButtons = {{{E::Ok, "OK", 264}}};

// Colours (red, green, blue).
using hud::pack;
constexpr hud::Colour kBoxFill = pack(24, 20, 16);
constexpr hud::Colour kBoxOutline = pack(180, 160, 100);
constexpr hud::Colour kFieldFill = pack(12, 10, 8);
constexpr hud::Colour kListOutline = pack(120, 106, 66);
constexpr hud::Colour kNameOutline = pack(180, 160, 100);
constexpr hud::Colour kSelectedRow = pack(90, 76, 36);
constexpr hud::Colour kHoveredRow = pack(50, 42, 22);
constexpr hud::Colour kButtonPressed = pack(20, 18, 12);
constexpr hud::Colour kButtonHovered = pack(70, 60, 30);
constexpr hud::Colour kButtonFill = pack(36, 32, 24);
constexpr hud::Colour kButtonOutline = pack(180, 160, 100);
constexpr hud::Colour kAbsentFill = pack(20, 18, 14);
constexpr hud::Colour kAbsentOutline = pack(80, 72, 48);
constexpr hud::Colour kFocusOutline = pack(255, 255, 0);
constexpr hud::Colour kDefaultOutline = pack(160, 160, 164);

// Interface texts of the two modes, by number.
constexpr std::uint16_t kSaveFailedText = 22;
constexpr std::uint16_t kLoadFailedText = 23;
constexpr std::uint16_t kQuestionText = 24;  // + the question
constexpr std::uint16_t kTooManyText = 26;
constexpr std::uint16_t kResultTexts = 9;  // + the result code

bool is_normal(const SaveDialog& d) { return std::holds_alternative<modes::Normal>(d.mode); }
bool is_confirm(const SaveDialog& d) { return std::holds_alternative<modes::Confirm>(d.mode); }

// The index is checked against the rows because a selection can outlast the list it was made in,
// for instance when the owner replaces the rows.
bool row_selected(const SaveDialog& d) { return d.selected && *d.selected < d.rows.size(); }

// The order of the tests matters: once the question is ruled out, a mode that is not normal must
// be the message. The spans point at constants with static storage, so they stay valid after the
// return.
std::span<const Button> mode_buttons(const SaveDialog& d) {
    if (is_confirm(d)) return kConfirmButtons;
    if (!is_normal(d)) return kMessageButtons;
    if (d.load) return kLoadButtons;
    return kSaveButtons;
}

// An element that is not present is left out of hit_areas and so out of the focus order, while
// draw_buttons still paints an empty box in its place.
bool present(const SaveDialog& d, Element id) {
    switch (id) {
        case E::Save:
            return !d.name.empty();
        case E::Delete:
        case E::Load:
            return row_selected(d);
        default:
            return true;
    }
}

// May name a button that is not present, such as Save while the name is empty. Callers that set
// the focus check has_area and fall back to Cancel.
Element default_button(const SaveDialog& d) {
    if (!is_normal(d)) return E::Ok;
    return d.load ? E::Load : E::Save;
}

Rect button_rect(const Button& b) { return {b.x, kButtonY, kButtonWidth, kButtonHeight}; }

// Compares the element alone, so asking for Row tells whether some row is visible, not which one.
bool has_area(const SaveDialog& d, Element id) {
    const std::vector<HitArea> areas = hit_areas(d);
    return std::ranges::any_of(areas, [&](const HitArea& a) { return a.id.element == id; });
}

// The largest scroll that still fills the list: 10 rows give 2, so rows 2 to 9 show. The size test
// keeps the unsigned subtraction from wrapping when there are fewer than 8 rows.
std::size_t last_scroll(const SaveDialog& d) {
    return d.rows.size() > kVisibleRows ? d.rows.size() - kVisibleRows : 0;
}

// Cuts trailing spaces only. A name made of nothing but spaces comes back empty, which save_action
// treats as no name.
std::string trimmed_name(const SaveDialog& d) {
    const auto end = d.name.find_last_not_of(' ');
    return end == std::string::npos ? std::string{} : d.name.substr(0, end + 1);
}

// The row must be a valid index. In a save dialog the stem replaces whatever was typed, so saving
// right after picking a row leads to the overwrite question.
void select_row(SaveDialog& d, std::size_t row) {
    d.selected = row;
    if (!d.load) d.name = d.rows[row].stem;
}

}  // namespace

SaveDialog open(SaveDialog dialog) {
    dialog.hovered.reset();
    dialog.pressed.reset();
    const Element preferred = default_button(dialog);
    dialog.focused = HitId{has_area(dialog, preferred) ? preferred : E::Cancel};
    // Puts a selected row beyond the eighth on the last visible line: row 12 gives 5, so rows 5 to
    // 12 show. The limit on the next line covers a selection that lies past the end of the list.
    const std::size_t s = dialog.selected && *dialog.selected > 7 ? *dialog.selected - 7 : 0;
    dialog.scroll = std::min(last_scroll(dialog), s);
    return dialog;
}

void show_failure(SaveDialog& dialog, std::string_view name, std::uint8_t code) {
    // The load flag is copied into the failure, where it later picks the failed-load or
    // failed-save text. The focus is not moved here; Ok is the sole stop in message mode, so the
    // next input_step puts it there if it was elsewhere.
    dialog.mode = modes::Message{modes::Failure{std::string(name), dialog.load, code}};
}

std::vector<HitArea> hit_areas(const SaveDialog& dialog) {
    std::vector<HitArea> areas;
    // Row ids hold the index in the whole list, not the line on screen: with a scroll of 3 the top
    // line is row 3. draw_list repeats this geometry, and the two must stay equal or clicks land
    // on a different row than the one painted.
    if (is_normal(dialog))
        for (std::size_t k = 0; k < kVisibleRows && dialog.scroll + k < dialog.rows.size(); ++k)
            areas.push_back(
                {{E::Row, dialog.scroll + k},
                 {kListPanel.x, kListPanel.y + kRowHeight * static_cast<std::int32_t>(k),
                  kListPanel.w, kRowHeight}});
    for (const Button& b : mode_buttons(dialog))
        if (present(dialog, b.id)) areas.push_back({{b.id}, button_rect(b)});
    return areas;
}

std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement) {
    // An empty pattern would be found at the same position again and again, and the loop below
    // would not end.
    if (pattern.empty()) return std::string(text);
    std::string out;
    std::size_t at = 0;
    // The search goes on behind the match in the source text, so a replacement that itself
    // contains the pattern is not expanded again. Replacing "%s" by "x%s" in "a%sb" gives "ax%sb".
    for (std::size_t hit; (hit = text.find(pattern, at)) != std::string_view::npos;
         at = hit + pattern.size()) {
        out.append(text.substr(at, hit - at));
        out.append(replacement);
    }
    out.append(text.substr(at));
    return out;
}

// ---- Drawing -------------------------------------------------------------------------------

namespace {

// Converts the text the same way write does, so the measured width belongs to the characters that
// are drawn.
std::int32_t width_of(const font::Font& font, std::string_view text) {
    return static_cast<std::int32_t>(font.text_width(frontend::latin1(text)));
}

void write(RgbaPicture& p, const font::Font& font, std::int32_t x, std::int32_t y,
           std::string_view text, std::int32_t max_x = std::numeric_limits<std::int32_t>::max()) {
    hud::draw_text(p, font, x, y, frontend::latin1(text), hud::TextStyle{}, max_x);
}

void write_centred(RgbaPicture& p, const font::Font& font, std::int32_t y, std::string_view text) {
    // The width is made signed before the subtraction. A text 100 wide starts at 120 + 150 = 270,
    // and one wider than the box starts left of it instead of wrapping to a huge coordinate.
    write(p, font, kBox.x + (static_cast<std::int32_t>(kBox.w) - width_of(font, text)) / 2, y,
          text);
}

void boxed(RgbaPicture& p, Rect r, hud::Colour fill, hud::Colour outline) {
    hud::fill_rect(p, r, fill);
    hud::frame_rect(p, r, outline);
}

// The texts the message or the question shows, before cutting and wrapping.
std::vector<std::string> mode_texts(const SaveDialog& d, const std::vector<std::string>& texts) {
    using frontend::table_entry;
    if (const auto* confirm = std::get_if<modes::Confirm>(&d.mode)) {
        // The stem is put in first, then each backslash-apostrophe pair in the result becomes a
        // plain apostrophe. Question 0 reads text 24 and question 1 reads text 25.
        const std::string question =
            table_entry(texts, static_cast<std::uint16_t>(kQuestionText + confirm->question));
        return {replace_all(replace_all(question, "%s", confirm->target), "\\'", "'")};
    }
    // Neither question nor message means normal mode, for which std::get throws; draw calls this
    // function in the other two modes only.
    const auto& message = std::get<modes::Message>(d.mode);
    // A message without a failure is the notice that save_action sets when the list is full.
    if (!message.failure) return {table_entry(texts, kTooManyText)};
    const modes::Failure& f = *message.failure;
    // Two separate texts, so the reason starts on its own line below the name. Result code 3, for
    // example, reads text 9 + 3 = 12.
    return {fmt::format("{} {}", table_entry(texts, f.loading ? kLoadFailedText : kSaveFailedText),
                        f.name),
            table_entry(texts, static_cast<std::uint16_t>(kResultTexts + f.code))};
}

void draw_lines(RgbaPicture& p, const font::Font& font, const std::vector<std::string>& texts) {
    const frontend::Measure measure = frontend::font_measure(font);
    std::int32_t y = kLinesY;
    for (const std::string& text : texts) {
        std::size_t at = 0;
        while (true) {
            // Line breaks in the texts are the two characters backslash and n, not a newline,
            // hence the step of 2 past a break. Each piece is wrapped on its own, and y runs on
            // across pieces and texts.
            const std::size_t cut = text.find("\\n", at);
            const std::string_view piece =
                std::string_view(text).substr(at, cut == std::string::npos ? cut : cut - at);
            for (const std::string& line : frontend::wrap_text(piece, kWrapWidth, measure)) {
                write_centred(p, font, y, line);
                y += font.height + 6;
            }
            if (cut == std::string::npos) break;
            at = cut + 2;
        }
    }
}

void draw_list(RgbaPicture& p, const SaveDialog& d, const font::Font& font) {
    boxed(p, kListPanel, kFieldFill, kListOutline);
    if (d.focused == HitId{E::List}) hud::frame_rect(p, kListFocus, kFocusOutline);
    for (std::size_t k = 0; k < kVisibleRows && d.scroll + k < d.rows.size(); ++k) {
        const std::size_t row = d.scroll + k;
        const Rect r{kListPanel.x, kListPanel.y + kRowHeight * static_cast<std::int32_t>(k),
                     kListPanel.w, kRowHeight};
        // Selection wins over hover. An empty selection compares unequal to every row number, so
        // it needs no test of its own.
        if (d.selected == row)
            hud::fill_rect(p, r, kSelectedRow);
        else if (d.hovered == HitId{E::Row, row})
            hud::fill_rect(p, r, kHoveredRow);
        write(p, font, r.x + 6, r.y + (kRowHeight - font.height) / 2, d.rows[row].stem,
              static_cast<std::int32_t>(kListPanel.right()) - 2);
    }
    if (d.load) return;
    boxed(p, kNameField, kFieldFill, kNameOutline);
    if (d.focused == HitId{E::NameField}) hud::frame_rect(p, kNameField, kFocusOutline);
    // The underscore marks the typing position behind the name. It is part of the drawn text only
    // and does not enter d.name.
    write(p, font, 146, kNameField.y + (static_cast<std::int32_t>(kNameField.h) - font.height) / 2,
          fmt::format("{}_", d.name), static_cast<std::int32_t>(kNameField.right()) - 2);
}

void draw_buttons(RgbaPicture& p, const SaveDialog& d, const font::Font& font) {
    for (const Button& b : mode_buttons(d)) {
        const Rect r = button_rect(b);
        const HitId id{b.id};
        if (!present(d, b.id)) {
            boxed(p, r, kAbsentFill, kAbsentOutline);
        } else {
            // The pressed look needs the pointer to be still over the button, the same condition
            // under which input_step counts a release as a click. Dragging off shows that letting
            // go will do nothing.
            const bool pressed = d.pressed == id && d.hovered == id;
            boxed(p, r,
                  pressed           ? kButtonPressed
                  : d.hovered == id ? kButtonHovered
                                    : kButtonFill,
                  kButtonOutline);
            const std::int32_t shift = pressed ? 2 : 0;
            write(p, font,
                  r.x + (static_cast<std::int32_t>(kButtonWidth) - width_of(font, b.caption)) / 2 +
                      shift,
                  r.y + (static_cast<std::int32_t>(kButtonHeight) - font.height) / 2 + shift,
                  b.caption);
        }
        // The focus frame takes precedence over the default frame. Both are drawn for absent
        // buttons too, so an empty save dialog still marks Save as its default.
        if (d.focused == id)
            hud::frame_rect(p, r, kFocusOutline);
        else if (default_button(d) == b.id)
            hud::frame_rect(p, r, kDefaultOutline);
    }
}

}  // namespace

RgbaPicture draw(const SaveDialog& dialog, const font::Font& menu_font,
                 const font::Font& title_font, const std::vector<std::string>& texts) {
    // Four bytes per pixel, zeroed with alpha included, so the area outside the box stays fully
    // transparent in the picture.
    RgbaPicture p{std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480};
    boxed(p, kBox, kBoxFill, kBoxOutline);
    write_centred(p, title_font, kTitleY, dialog.load ? "Load Game" : "Save Game");
    if (is_normal(dialog))
        draw_list(p, dialog, menu_font);
    else
        draw_lines(p, menu_font, mode_texts(dialog, texts));
    draw_buttons(p, dialog, menu_font);
    return p;
}

void open_list(core::Core& core) {
    SaveDialog dialog;
    // Without a storage there is no save folder: the dialog shows an empty list.
    if (core.storage)
        dialog.rows = savefile::list_saves(*core.storage, savefile::SaveKind::Single, true);
    dialog.load = true;
    // Must come before open: with a row selected, Load is present and gets the focus. With an
    // empty list the focus goes to Cancel.
    if (!dialog.rows.empty()) dialog.selected = 0;
    dialog = open(std::move(dialog));
    const font::Font& menu = frontend::font_or_none(core, core::kMenuFont);
    const font::Font& title = frontend::font_or_none(core, core::kTitleFont);
    // Into the core's own table: that is the one the frame's layers are drawn from.
    dialog.picture = core.pictures.add(draw(dialog, menu, title, core.resources.network_strings));
    // The layer is built now, from the picture id just registered, and captured by value. The
    // queued function therefore does not depend on the local dialog, which is moved away on the
    // next statement.
    core.deferred.push_back(
        [layer = frontend::screen_layer(dialog.picture, core::Screen::SinglePlayer, 1, 1)](
            core::Core& c) { c.placed.push_back(layer); });
    core.screens.save_dialog = std::move(dialog);
}

// ---- Input ---------------------------------------------------------------------------------

std::vector<HitId> focus_order(const SaveDialog& dialog) {
    // A save dialog with a typed name and no selected row gives Save, Cancel, List, NameField. The
    // list is a stop even when it has no rows.
    std::vector<HitId> order;
    for (const HitArea& area : hit_areas(dialog))
        if (area.id.element != E::Row) order.push_back(area.id);
    if (is_normal(dialog)) {
        order.push_back({E::List});
        if (!dialog.load) order.push_back({E::NameField});
    }
    return order;
}

void refocus(SaveDialog& dialog, const Mode& before) {
    const std::vector<HitId> order = focus_order(dialog);
    // The focus survives only if both hold. Being a stop is not enough, because Ok exists in the
    // question and in the message; comparing modes also compares their contents, such as the
    // target stem.
    const bool stop = dialog.focused && std::ranges::find(order, *dialog.focused) != order.end();
    if (dialog.mode == before && stop) return;
    const Element preferred = default_button(dialog);
    dialog.focused = HitId{has_area(dialog, preferred) ? preferred : E::Cancel};
}

bool type_char(SaveDialog& dialog, char32_t c) {
    if (dialog.load || !is_normal(dialog)) return false;
    // Has to come before the casts to char below, which keep the value only for this range. It
    // also refuses the U+FFFD that normal_keys passes for undecodable input.
    if (c < 32 || c > 126) return false;
    if (dialog.forbidden.find(static_cast<char>(c)) != std::string::npos) return false;
    if (c == ' ' && dialog.name.empty()) return false;
    if (utf8::length(dialog.name) >= kNameLimit) return false;
    dialog.name.push_back(static_cast<char>(c));
    // An edited name no longer stands for the chosen row, so the selection goes and Delete
    // disappears with it.
    dialog.selected.reset();
    return true;
}

Event save_action(SaveDialog& dialog) {
    if (dialog.load || !is_normal(dialog)) return {};
    const std::string name = trimmed_name(dialog);
    if (name.empty()) return {};
    const std::string stem = savefile::clean_name(name);
    // A file system that ignores case would replace a listed save of another case without
    // a question: the match ignores ASCII case, and the question names the row's own stem.
    const auto same = std::ranges::find_if(dialog.rows, [&](const savefile::SaveListEntry& row) {
        return ascii::equal_ignoring_case(row.stem, stem);
    });
    // Tested before the list limit, so an existing save can still be overwritten when the list is
    // full. With a row "Castle" and a cleaned stem "castle", the question names "Castle", and
    // confirming saves under that stem.
    if (same != dialog.rows.end()) {
        dialog.mode = modes::Confirm{kOverwrite, same->stem};
        return {};
    }
    if (dialog.rows.size() >= savefile::kListLimit) {
        dialog.mode = modes::Message{};
        return {};
    }
    return events::Save{stem, name};
}

Event load_action(SaveDialog& dialog) {
    if (!dialog.load || !is_normal(dialog) || !row_selected(dialog)) return {};
    // The event holds its own copy of the row, so it stays usable after the dialog's rows change.
    // The dialog stays open as it was; closing it is left to the owner.
    return events::Load{dialog.rows[*dialog.selected]};
}

Event confirm_action(SaveDialog& dialog) {
    const auto* confirm = std::get_if<modes::Confirm>(&dialog.mode);
    if (!confirm) return {};
    // A copy is needed because the next assignment destroys the Confirm that the pointer refers
    // to.
    const modes::Confirm asked = *confirm;
    dialog.mode = modes::Normal{};
    if (asked.question == kOverwrite) return events::Save{asked.target, trimmed_name(dialog)};
    // Looks the row up by the stem that was asked about instead of by the selection, so the event
    // fits the question even if the rows were reordered. If the stem is gone, nothing happens.
    const auto row = std::ranges::find(dialog.rows, asked.target, &savefile::SaveListEntry::stem);
    if (row == dialog.rows.end()) return {};
    return events::Delete{*row};
}

namespace {

// Relies on the buttons being numbered without a gap from Save to ConfirmCancel; Row, List and
// NameField lie outside that range.
bool is_button(const HitId& id) { return id.element >= E::Save && id.element <= E::ConfirmCancel; }

void drop_last_character(std::string& text) {
    // Removes a whole UTF-8 character, since a name taken from a row may hold more than ASCII. For
    // "é", bytes C3 A9, the loop drops A9 and the last line drops C3.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty()) text.pop_back();
}

// Needs a selection. Scrolls no further than necessary: with scroll 0, row 10 gives 10 - 7 = 3,
// while a row already in view changes nothing.
void scroll_to_selected(SaveDialog& d) {
    const std::size_t row = *d.selected;
    if (row < d.scroll) d.scroll = row;
    if (row > d.scroll + kVisibleRows - 1) d.scroll = row - (kVisibleRows - 1);
    d.scroll = std::min(d.scroll, last_scroll(d));
}

void step_row(SaveDialog& d, bool up) {
    if (d.rows.empty()) return;
    const std::size_t last = d.rows.size() - 1;
    std::size_t row;
    // Without a selection, up starts at the last row and down at the first. Otherwise the step
    // stops at either end instead of wrapping round, and an index past the end is first pulled
    // back to the last row.
    if (!d.selected)
        row = up ? last : 0;
    else {
        const std::size_t at = std::min(*d.selected, last);
        row = up ? (at == 0 ? 0 : at - 1) : std::min(at + 1, last);
    }
    select_row(d, row);
    scroll_to_selected(d);
}

void normal_keys(SaveDialog& d, const sdl::ScreenInput& input) {
    for (std::size_t at = 0; at < input.typed.size();) {
        const auto point = utf8::decode_at(input.typed, at);
        type_char(d, point ? point->value : U'\uFFFD');
        // An undecodable byte is skipped singly, so the loop moves on with whatever input it gets.
        at += point ? point->length : 1;
    }
    if (!d.load && !input.typed.empty()) d.focused = HitId{E::NameField};
    if (input.backspace && !d.load) {
        d.focused = HitId{E::NameField};
        if (!d.name.empty()) {
            drop_last_character(d.name);
            d.selected.reset();
        }
    }
    if (input.wheel_steps != 0) {
        // Positive steps scroll towards the top. The signed type lets the result drop below zero
        // before the clamp: scroll 2 with 3 steps gives -1, then 0. The selection stays, even if
        // it leaves the view.
        const std::int64_t scrolled = static_cast<std::int64_t>(d.scroll) - input.wheel_steps;
        d.scroll = static_cast<std::size_t>(
            std::clamp<std::int64_t>(scrolled, 0, static_cast<std::int64_t>(last_scroll(d))));
    }
    if (input.up) step_row(d, true);
    if (input.down) step_row(d, false);
}

Event run(SaveDialog& d, Element action) {
    // The conditions are tested again here although absent buttons cannot be hit: keys run between
    // the hit test and the action, and a character typed in the same frame may have cleared the
    // selection.
    switch (action) {
        case E::Save:
            return save_action(d);
        case E::Delete:
            if (!d.load && is_normal(d) && row_selected(d))
                d.mode = modes::Confirm{kDelete, d.rows[*d.selected].stem};
            return {};
        case E::Load:
            return load_action(d);
        case E::Cancel:
            if (is_normal(d)) return events::Cancel{};
            d.mode = modes::Normal{};
            return {};
        case E::Ok:
            if (is_confirm(d)) return confirm_action(d);
            d.mode = modes::Normal{};
            return {};
        case E::ConfirmCancel:
            if (is_confirm(d)) d.mode = modes::Normal{};
            return {};
        default:
            return {};
    }
}

// Escape maps to the element that leaves the current mode without carrying anything out, so it
// shares run's handling with the buttons.
Element escape_action(const SaveDialog& d) {
    if (is_normal(d)) return E::Cancel;
    return is_confirm(d) ? E::ConfirmCancel : E::Ok;
}

}  // namespace

Event input_step(SaveDialog& dialog, const sdl::ScreenInput& input) {
    const Mode before = dialog.mode;
    // Taken once, before the keys can scroll the list or change the buttons, so the pointer is
    // matched against the layout as it stood when the frame began.
    const std::vector<HitArea> areas = hit_areas(dialog);
    dialog.hovered =
        input.pointer_known ? menuscreen::first_area<HitId>(areas, input.x, input.y) : std::nullopt;
    if (input.left_pressed) {
        // A press beside the areas stores no element, so a later release over a button is not a
        // click. Rows can be pressed but do not take the focus.
        dialog.pressed = dialog.hovered;
        if (dialog.pressed && is_button(*dialog.pressed)) dialog.focused = dialog.pressed;
    }
    if (input.tab != sdl::kNoTab) {
        // A row is never a focus stop, so no focus counts as one not in the order.
        const HitId current = dialog.focused.value_or(HitId{E::Row});
        dialog.focused =
            menuscreen::cycle_focus<HitId>(focus_order(dialog), current, input.tab == 1);
    }
    std::optional<HitId> clicked;
    if (input.left_released) {
        // Press and release must meet on the same element, and for rows on the same index. The
        // press is handled first, so both can arrive in one frame.
        if (dialog.pressed && dialog.hovered == dialog.pressed) clicked = dialog.pressed;
        dialog.pressed.reset();
    }
    // Runs before the action is chosen: a letter and the confirm key in one frame save the name
    // with that letter included.
    if (is_normal(dialog)) normal_keys(dialog, input);

    std::optional<Element> action;
    // One action per frame at most: escape beats a click, and a click beats the confirm key.
    // Clicking a row only selects it and yields no event.
    if (input.escape) {
        action = escape_action(dialog);
    } else if (clicked) {
        if (clicked->element == E::Row) {
            if (is_normal(dialog) && clicked->row < dialog.rows.size())
                select_row(dialog, clicked->row);
        } else {
            action = clicked->element;
        }
    } else if (input.confirm) {
        const std::optional<HitId> focused = dialog.focused;
        // The list and the name field have no action of their own, so confirming there triggers
        // the default button. If that one is absent too, as Save is with an empty name, run does
        // nothing.
        const bool to_default = !focused || focused->element == E::List ||
                                focused->element == E::NameField ||
                                !has_area(dialog, focused->element);
        action = to_default ? default_button(dialog) : focused->element;
    }
    const Event event = action ? run(dialog, *action) : Event{};
    // Comes after the action because run may have switched the mode or the keys may have removed
    // the focused button.
    refocus(dialog, before);
    return event;
}

}  // namespace kh::savedlg
