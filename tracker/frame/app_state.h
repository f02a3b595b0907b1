#pragma once
// The application state that decides which screen runs and when loops end.
#include <cstdint>
#include <string>

namespace ktr::tracker {

enum ScreenId : std::uint8_t {
  screenNone = 0,  // the frame alone
  screenPatternEditor = 1,
  screenInstrumentEditor = 2,
  screenPlayer = 3,
  screenLoadMusic = 4,
  screenSaveMusic = 5,
  screenOrderEditor = 6,
  screenInformationEditor = 7,
};
inline constexpr int screenCount = 8;

// Values of leaveScreen that the dialogs use for themselves and take back.
inline constexpr std::uint8_t leaveDialogAccepted = 254;
inline constexpr std::uint8_t leaveDialogCancelled = 255;

struct AppState {
  std::uint8_t screenId = screenLoadMusic;
  // Nonzero ends the current screen's loop; a global screen key stores its ScreenId.
  std::uint8_t leaveScreen = 0;
  std::uint8_t quitRequested = 0;
  // The directory current at start-up, restored at exit.
  std::string startDirectory;
  // Where the song was loaded from or last saved to, as the DOS services show it:
  // the quick save writes there, whatever directory was browsed since. Empty for
  // a song no file holds.
  std::string songDirectory;

  bool running() const { return leaveScreen == 0 && quitRequested == 0; }
  void switchTo(std::uint8_t id) {
    screenId = id;
    leaveScreen = id;
  }
  // What a screen does after a successful load or save: the pattern editor, so the
  // work area shows the song (the frame alone would leave it blank).
  void showSongAfterFile() {
    screenId = screenPatternEditor;
    leaveScreen = 1;
  }
};

}  // namespace ktr::tracker
