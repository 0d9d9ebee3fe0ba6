#include "client/core/input.h"

#include <utility>

namespace kh::input {

namespace {

template <class T>
void append_once(std::vector<T>& list, const T& item) {
    if (std::ranges::find(list, item) == list.end()) list.push_back(item);
}

// Down: held, and pressed unless it was held already (a repeat). Up: released if it was
// held.
template <class T>
void apply_change(const T& item, bool down, OrderedSet<T>& held, std::vector<T>& pressed,
                  std::vector<T>& released) {
    if (down) {
        if (held.insert(item)) append_once(pressed, item);
    } else if (held.erase(item)) {
        append_once(released, item);
    }
}

// Keys that never reach a text line: navigation, Print Screen to the GUI keys, F1-F12
// and the empty key.
bool plain(InputKey key) {
    auto kind = static_cast<std::uint8_t>(key.kind);
    if (kind >= 7 && kind <= 14) return false;
    if (kind >= 22 && kind <= 31) return false;
    if (key.kind == KeyKind::Function && key.payload >= 1 && key.payload <= 12) return false;
    return key.kind != KeyKind::Empty;
}

}  // namespace

void Input::push_key(KeyRecord key) {
    raw.emplace_back(key);
    key_events_next.push_back({key_sequence++, std::move(key.text), key.key, key.down});
}

void Input::push_button(std::uint16_t code, std::uint16_t value, bool down) {
    raw.emplace_back(ButtonEntry{{code, value}, down});
}

void Input::push_wheel(float steps, std::uint8_t flag) {
    raw.emplace_back(WheelEntry{steps, flag});
    wheels.push_back({key_sequence++, steps});
}

void Input::clear_frame() {
    // The key lists may have been swapped since the host pushed, so the host's entries are
    // found by their numbers, not by their place.
    auto from_host = [&](const auto& entry) { return entry.sequence >= frame_sequence; };
    std::erase_if(key_events, from_host);
    std::erase_if(key_events_next, from_host);
    std::erase_if(wheels, from_host);
    raw.clear();
    fingers.clear();
    emulated.clear();
    pads.clear();
    paths.clear();
}

void Input::begin_frame() {
    frame_sequence = key_sequence;
    pressed.clear();
    released.clear();
    buttons_pressed.clear();
    buttons_released.clear();
    wheel = 0;
    wheel_flag = false;

    std::vector<RawInputEvent> events = std::exchange(raw, {});
    bool focus_lost = false;
    for (const RawInputEvent& event : events) {
        if (const auto* k = std::get_if<KeyRecord>(&event)) {
            apply_change(k->key, k->down, held, pressed, released);
        } else if (const auto* b = std::get_if<ButtonEntry>(&event)) {
            apply_change(b->button, b->down, buttons_held, buttons_pressed, buttons_released);
        } else if (const auto* w = std::get_if<WheelEntry>(&event)) {
            wheel += w->steps;
            wheel_flag = w->flag == 0;
        } else {
            focus_lost = true;
        }
    }
    // Hand the storage back for the next frame.
    events.clear();
    raw = std::move(events);

    // Keys held when the focus went are released; buttons stay held.
    if (focus_lost) {
        for (InputKey key : held_keys()) {
            held.erase(key);
            append_once(released, key);
        }
    }
}

std::vector<InputKey> Input::plain_keys_down() const {
    std::vector<InputKey> keys;
    for (InputKey key : held)
        if (plain(key)) keys.push_back(key);
    for (InputKey key : pressed)
        if (plain(key)) keys.push_back(key);
    return keys;
}

std::vector<KeyRecord> Input::key_events_since(std::uint64_t sequence) const {
    std::vector<KeyRecord> records;
    for (const auto* list : {&key_events, &key_events_next})
        for (const KeyEvent& e : *list)
            if (e.sequence >= sequence) records.push_back({e.text, e.key, e.down});
    return records;
}

void Input::swap_key_events() {
    key_events.clear();
    std::swap(key_events, key_events_next);
    std::erase_if(wheels, [&](const WheelItem& w) { return w.sequence < swap_sequence; });
    swap_sequence = key_sequence;
}

void Input::set_pad_step(std::optional<PadStep> step) {
    pad_step = step;
    if (step) pad_up = *step == PadStep::Up;
}

void retain_not(std::vector<InputKey>& keys, InputKey key) { std::erase(keys, key); }

}  // namespace kh::input
