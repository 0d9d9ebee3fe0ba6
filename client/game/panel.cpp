#include "client/game/panel.h"

namespace kh::panel {

PanelTargets input(const core::Core&, std::optional<PicturePoint>, bool) { return {}; }

}  // namespace kh::panel
