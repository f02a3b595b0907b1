#include "tracker/app/tracker.h"

#include <string>

#include "tracker/app/application.h"
#include "tracker/app/end_watch.h"
#include "tracker/app/startup.h"
#include "tracker/frame/credits.h"

namespace ktr::tracker {

int runTracker(Devices& given) {
  EndWatch watch(given.display, given.keyboard);
  Devices devices{given.screen, given.keyboard, watch,       given.dos,     given.line,
                  given.voices, given.timer,    given.relay, given.console, given.memory,
                  given.exporter, given.dataDirectories, given.midi, given.demoSongDirectory,
                  given.startSong, given.homeDirectory, given.reportError, given.taps, given.notices};
  AppState state;
  Lifecycle lifecycle(devices, state);
  bool songKept = true;
  try {
    lifecycle.startUp();
    {
      Application application(devices, state, lifecycle.song(), lifecycle.sequencer(), lifecycle);
      try {
        application.run();
      } catch (const EndRequested&) {
        watch.stopWatching();
        songKept = application.endFromOutside();
      }
    }
    watch.stopWatching();
    lifecycle.shutDown();
  } catch (const FatalExit& exit) {
    return exit.status;
  }
  devices.console.write(std::string(creditLine) + "\n");
  // A song lost is not a success.
  return songKept ? 0 : 1;
}

}  // namespace ktr::tracker
