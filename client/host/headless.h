// A scripted run without a window: the core driven at the fixed frame time, its window
// questions answered as a 640 × 480 window, the scene runner's step after every frame.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "client/shell/core.h"

namespace kh::core {
class Core;
}

namespace kh::host {

// The host answers of a run without a window.
class HeadlessShell final : public sdl::Shell {
  public:
    bool fixed_surface() override { return false; }
    sdl::WindowMetrics window_metrics() override;
    Pointer pointer(bool grab, const input::Input& input) override;
};

// Runs until the scene ends or the core asks to quit; the settings are written on a quit
// (a failed write is printed and changes nothing else). The core is dropped on return; the
// result is the program's exit status, the one the core asked for.
int headless_loop(std::unique_ptr<core::Core> core,
                  const std::function<void(std::string_view)>& error_line = {});

}  // namespace kh::host
