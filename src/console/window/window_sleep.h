// SPDX-License-Identifier: GPL-2.0-or-later
// How the window sleeps: a precise sleep when the wait is short, else a wait on the X
// connection where nothing else needs SDL's event wait, else SDL's event wait.
#pragma once

#include "console/real_time/front_end.h"
#include "console/window/x_wait.h"

namespace gulborin {

// Sleeps until `wake` or until an event or an end request arrives; true when one did.
// `pumped` is set when SDL's wait fetched the events itself. `controllers`: a controller is
// open, whose events come from its own device, which only SDL's wait watches.
bool SleepInWindow(WallTime wake, const XWait& x_wait, bool controllers, bool& pumped);

}  // namespace gulborin
