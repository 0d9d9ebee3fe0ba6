// The first-run import screen's state held in the core.
#pragma once

namespace kh::firstrun {

// Stand-in: the first-run screen gives it the scan channel and its pages. The core holds
// it exactly while the shell's `first_run_dialogs` list is present.
struct FirstRunState {};

}  // namespace kh::firstrun
