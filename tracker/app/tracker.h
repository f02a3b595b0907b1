#pragma once
// The tracker program on a given machine: start-up, the logo and the screens, and
// shut-down. Returns the exit status: 0 after a confirmed exit (with the credit line
// on standard output), 1 after a fatal error (with its message).
#include "tracker/app/devices.h"

namespace ktr::tracker {

int runTracker(Devices& devices);

}  // namespace ktr::tracker
