#include "client/mp/mpmenu.h"

#include "client/core/settings.h"

namespace kh::mpmenu {

void enter(core::Core&) {}

MpResult update(MpMenu&, const mp::MenuInput&) { return Stay{}; }

RgbaPicture build_screen(const MpMenu&) {
    return {std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480};
}

void start_lan_browse(MpMenu& menu, std::string status) {
    menu.status = std::move(status);
    menu.dirty = true;
}

void load_choices(const MpMenu& menu, settings::Settings& settings) {
    settings.mp_name = menu.choices.name;
    settings.mp_method = menu.choices.method;
    settings.mp_answer = menu.choices.mode == 1;
    settings.mp_address = menu.choices.address;
    settings.mp_port = menu.choices.port;
}

}  // namespace kh::mpmenu
