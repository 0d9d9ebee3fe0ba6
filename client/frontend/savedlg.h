// The save and load dialog: the saved games of the save folder as rows, a typed name when
// saving, its buttons, and its confirmation and message modes; and the per-frame input step
// that turns the pointer, typed text and keys into changes and at most one event for the
// owner (the in-game menu or the menus of the front end), which carries the event out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/picture.h"
#include "client/frontend/menuscreen.h"
#include "client/savefile/savefile.h"
#include "client/shell/queries.h"
#include "formats/font.h"

namespace kh::core {
class Core;
}

namespace kh::savedlg {

// The characters a typed name may not hold unless the owner passes others.
inline constexpr std::string_view kForbidden = "*\\/:><|&+^?\"";
// A typed name holds at most this many characters.
inline constexpr std::size_t kNameLimit = 27;
inline constexpr std::size_t kVisibleRows = 8;

// The dialog's elements; the list and the name field are focus positions only.
enum class Element : std::uint8_t {
    Row = 0,
    Save = 1,
    Delete = 2,
    Load = 3,
    Cancel = 4,
    Ok = 5,             // confirm and message modes
    ConfirmCancel = 6,  // confirm mode
    List = 7,
    NameField = 8,
};

struct HitId {
    Element element = Element::Cancel;
    std::size_t row = 0;  // for a row: its index in `rows`
    friend bool operator==(const HitId& a, const HitId& b) {
        return a.element == b.element && (a.element != Element::Row || a.row == b.row);
    }
};
using HitArea = menuscreen::HitArea<HitId>;

// The dialog's modes: the list, a question (0 overwrite, 1 delete) about a file stem, or a
// message: the too-many-saves notice, or a failed save or load with its result code.
namespace modes {
struct Normal {
    friend bool operator==(const Normal&, const Normal&) = default;
};
struct Confirm {
    std::uint8_t question = 0;
    std::string target;
    friend bool operator==(const Confirm&, const Confirm&) = default;
};
struct Failure {
    std::string name;
    bool loading = false;
    std::uint8_t code = 0;  // a savefile::SaveError
    friend bool operator==(const Failure&, const Failure&) = default;
};
struct Message {
    std::optional<Failure> failure;
    friend bool operator==(const Message&, const Message&) = default;
};
}  // namespace modes
using Mode = std::variant<modes::Normal, modes::Confirm, modes::Message>;
inline constexpr std::uint8_t kOverwrite = 0;
inline constexpr std::uint8_t kDelete = 1;

struct SaveDialog {
    std::optional<std::size_t> selected;
    Mode mode = modes::Normal{};
    std::vector<savefile::SaveListEntry> rows;  // in the listing's order
    std::string name;                           // typed, UTF-8
    bool load = false;                          // a load dialog, else a save dialog
    std::optional<HitId> hovered;
    std::optional<HitId> pressed;
    std::optional<HitId> focused;
    std::size_t scroll = 0;  // the first visible row
    std::string forbidden = std::string(kForbidden);
    std::uint64_t picture = 0;  // its picture's id, once registered
    friend bool operator==(const SaveDialog&, const SaveDialog&) = default;
};

// The events for the owner.
namespace events {
struct Save {
    std::string stem;  // the file name without extension
    std::string name;  // the name shown
    friend bool operator==(const Save&, const Save&) = default;
};
struct Delete {
    savefile::SaveListEntry row;
    friend bool operator==(const Delete&, const Delete&) = default;
};
struct Load {
    savefile::SaveListEntry row;
    friend bool operator==(const Load&, const Load&) = default;
};
struct Cancel {
    friend bool operator==(const Cancel&, const Cancel&) = default;
};
}  // namespace events
using Event =
    std::variant<std::monostate, events::Save, events::Delete, events::Load, events::Cancel>;

// Makes a filled-in dialog ready to show: no hover or press, the focus on the mode's
// default button when it is there (else Cancel), the selected row scrolled into view.
SaveDialog open(SaveDialog dialog);
// Shows a failed save or load of the name as a message, whatever the mode was.
void show_failure(SaveDialog& dialog, std::string_view name, std::uint8_t code);
// The visible rows and the present buttons of the mode, in hit-testing order.
std::vector<HitArea> hit_areas(const SaveDialog& dialog);
// The dialog as a 640 × 480 picture; `texts` is the interface text table, counted from 1.
RgbaPicture draw(const SaveDialog& dialog, const font::Font& menu_font,
                 const font::Font& title_font, const std::vector<std::string>& texts);
// The single-player menu's load dialog over the save folder's Enhanced saves: drawn,
// registered, queued as a layer of the single-player screen and kept in the core.
void open_list(core::Core& core);
// Every non-overlapping occurrence of the pattern, from the left, replaced.
std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement);

// One frame of input; the pointer in picture pixels.
Event input_step(SaveDialog& dialog, const sdl::ScreenInput& input);
// The focus stops: the buttons present, then the list, then a save dialog's name field.
std::vector<HitId> focus_order(const SaveDialog& dialog);
// The focus goes to the mode's default button (else Cancel) when the mode changed from
// `before` or the focused element is no longer a stop.
void refocus(SaveDialog& dialog, const Mode& before);
// Adds a typed character to the name of a save dialog in normal mode unless it is refused:
// outside printable
// ASCII, forbidden, a leading space, or past the name's limit. True when added.
bool type_char(SaveDialog& dialog, char32_t c);
Event save_action(SaveDialog& dialog);
Event load_action(SaveDialog& dialog);
Event confirm_action(SaveDialog& dialog);

}  // namespace kh::savedlg
