#include "tracker/tracker.h"

#include <string>

#include "tracker/application.h"
#include "tracker/credits.h"
#include "tracker/startup.h"

namespace ktr::tracker {

int runTracker(Devices& devices) {
  AppState state;
  Lifecycle lifecycle(devices, state);
  try {
    lifecycle.startUp();
    {
      Application application(devices, state, lifecycle.song(), lifecycle.sequencer(), lifecycle);
      application.run();
    }
    lifecycle.shutDown();
  } catch (const FatalExit& exit) {
    return exit.status;
  }
  devices.console.write(std::string(creditLine) + "\n");
  return 0;
}

}  // namespace ktr::tracker
