#include "tracker/information_editor/information_editor.h"

#include <algorithm>

#include "tracker/frame/directory_field.h"

namespace ktr::tracker {
namespace {

using namespace ui::colour;

struct FieldLayout {
  int width;      // cursor columns; 0 for the mode, which has none
  int cursorRow;  // where the cursor sits on the screen
};
constexpr std::array<FieldLayout, infoFieldCount> fieldLayout = {{
    {30, 18}, {3, 21}, {3, 22}, {1, 25}, {0, 18}, {60, 33}, {60, 34},
}};

constexpr int lowestSpeed = 1, highestSpeed = 255;
constexpr int lowestTempo = 50, highestTempo = 255;
constexpr int highestOctave = 6;
constexpr int valueColumn = 17;

const FieldLayout& layoutOf(int field) { return fieldLayout[static_cast<std::size_t>(field)]; }

// The digit at `column` of the three-digit value replaced by `digit`.
int replaceDigit(int value, int column, int digit) {
  switch (column) {
    case 0:
      return digit * 100 + value % 100;
    case 1:
      return value / 100 * 100 + digit * 10 + value % 10;
    default:
      return value / 10 * 10 + digit;
  }
}

// Fixed-width text: an insertion pushes the last character out, a deletion pulls a
// blank in at the end.
void insertAt(char* text, int width, int at, char c) {
  std::copy_backward(text + at, text + width - 1, text + width);
  text[at] = c;
}
void deleteAt(char* text, int width, int at) {
  std::copy(text + at + 1, text + width, text + at);
  text[width - 1] = ' ';
}

}  // namespace

void InformationEditor::run() {
  while (state_.running()) {
    limitCursor();
    int key = keys_.nextKey();
    if (!state_.running()) break;  // the close button may have ended it
    if (key == 0) {
      frame_.drawStatusPanel();
      display_.waitForFrameOrKey();
      continue;
    }
    keys_.handleGlobalKey(key);
    if (key != 0) handleKey(key);
  }
}

void InformationEditor::limitCursor() {
  SongInfo& info = song_.info;
  if (info.infoField >= infoFieldCount) info.infoField = infoFieldCount - 1;
  const int width = layoutOf(info.infoField).width;
  if (width > 0 && info.infoCursor > width - 1) info.infoCursor = static_cast<std::uint8_t>(width - 1);
}

char* InformationEditor::textField() {
  SongInfo& info = song_.info;
  switch (info.infoField) {
    case infoSongName:
      return info.name.data();
    case infoMusicDirectory:
      return info.musicDirectory.data();
    case infoInstrumentDirectory:
      return info.instrumentDirectory.data();
    default:
      return nullptr;
  }
}

char* InformationEditor::editedText() {
  // A directory stored as a path and its NUL is edited as the fixed-width text, so
  // that a character typed behind the path is not hidden behind the NUL.
  SongInfo& info = song_.info;
  if (info.infoField == infoMusicDirectory) padDirectory(info.musicDirectory);
  if (info.infoField == infoInstrumentDirectory) padDirectory(info.instrumentDirectory);
  return textField();
}

void InformationEditor::handleKey(int key) {
  SongInfo& info = song_.info;
  char* text = textField();
  const int width = layoutOf(info.infoField).width;
  switch (key) {
    case ui::scan::up:
      if (info.infoField > 0) --info.infoField;
      return;
    case ui::scan::down:
      if (info.infoField < infoFieldCount - 1) ++info.infoField;
      return;
    case ui::scan::left:
      if (info.infoCursor > 0) --info.infoCursor;
      return;
    case ui::scan::right:
      // The mode has no cursor; elsewhere the loop limits it to the width.
      if (info.infoCursor < 255) ++info.infoCursor;
      return;
    case ui::scan::home:
      info.infoCursor = 0;
      return;
    case ui::scan::end: {
      // Just behind the text's last character (the loop limits it to the width).
      int length = 0;
      if (text != nullptr) {
        for (int i = 0; i < width && text[i] != '\0'; ++i) {
          if (text[i] != ' ') length = i + 1;
        }
      } else {
        length = width - 1;
      }
      info.infoCursor = static_cast<std::uint8_t>(length);
      return;
    }
    case ui::scan::del:
      if (text != nullptr) deleteAt(editedText(), width, info.infoCursor);
      return;
    case ui::scan::backspace:
      if (text != nullptr && info.infoCursor > 0) {
        --info.infoCursor;
        deleteAt(editedText(), width, info.infoCursor);
      }
      return;
    case ui::scan::space:
      if (text != nullptr) {
        insertAt(editedText(), width, info.infoCursor, ' ');
        ++info.infoCursor;
      } else if (info.infoField == infoMode) {
        toggleMode();
      }
      return;
    default:
      break;
  }
  const bool shifted =
      keyboard_.isKeyDown(ui::scan::leftShift) != 0 || keyboard_.isKeyDown(ui::scan::rightShift) != 0;
  const int c = ui::Keyboard::scanToChar(key, shifted);
  if (c != 0) typeCharacter(c);
}

void InformationEditor::typeCharacter(int c) {
  SongInfo& info = song_.info;
  if (textField() != nullptr) {
    insertAt(editedText(), layoutOf(info.infoField).width, info.infoCursor, static_cast<char>(c));
    ++info.infoCursor;
    return;
  }
  if (c < '0' || c > '9') return;
  const int digit = c - '0';
  switch (info.infoField) {
    case infoSpeed:
    case infoTempo:
      typeNumber(digit);
      ++info.infoCursor;
      return;
    case infoBaseOctave:
      if (digit <= highestOctave) info.baseOctave = static_cast<std::uint8_t>(digit);
      return;
    default:
      return;
  }
}

void InformationEditor::typeNumber(int digit) {
  SongInfo& info = song_.info;
  const bool speed = info.infoField == infoSpeed;
  const int old = speed ? sequencer_.speed() : sequencer_.tempo();
  const int typed = replaceDigit(old, info.infoCursor, digit);
  const auto value = static_cast<std::uint8_t>(
      speed ? std::clamp(typed, lowestSpeed, highestSpeed) : std::clamp(typed, lowestTempo, highestTempo));
  // Stopped, the value becomes the song's own; while playing only the current one
  // changes, and the next start or stop brings the song's value back.
  pc::InterruptLock lock(line_);
  const bool stopped = sequencer_.state().playMode.load() == playStopped;
  if (speed) {
    if (stopped) info.initialSpeed = value;
    sequencer_.setCurrentSpeed(value);
  } else {
    if (stopped) info.initialTempo = value;
    sequencer_.setCurrentTempo(value);
  }
}

void InformationEditor::toggleMode() {
  {
    pc::InterruptLock lock(line_);
    SongInfo& info = song_.info;
    info.mode = info.mode == modePercussion ? modeMelodic : modePercussion;
    PatternStore& patterns = song_.patterns;
    patterns.topRow = 0;
    patterns.cursorRow = 0;
    patterns.firstVisibleTrack = 0;
    patterns.currentTrack = 0;
    song_.deriveTrackCount();
    sequencer_.setSelectedTrack(0);
  }
  sequencer_.stopPlayback();
}

void InformationEditor::drawView() {
  const SongInfo& info = song_.info;
  const int field = info.infoField;
  const auto label = [&](int column, int row, int labelField, const char* text) {
    screen_.printAt(column, row, field == labelField ? white : black, lightBlue, "%s", text);
  };

  screen_.printAt(17, 16, black, lightBlue, "Infomation");
  screen_.drawBevelFrame(16, 17, 47, 19, white, blue, false, false);
  label(7, 18, infoSongName, "Song Name");
  screen_.printAt(valueColumn, 18, lightGrey, black, "%-30.30s", info.name.data());

  screen_.drawBevelFrame(16, 20, 20, 23, white, blue, false, false);
  label(11, 21, infoSpeed, "Speed");
  screen_.printAt(valueColumn, 21, lightGrey, black, "%03d", sequencer_.speed());
  label(11, 22, infoTempo, "Tempo");
  screen_.printAt(valueColumn, 22, lightGrey, black, "%03d", sequencer_.tempo());

  screen_.drawBevelFrame(16, 24, 18, 26, white, blue, false, false);
  label(5, 25, infoBaseOctave, "Bass Octave");
  screen_.printAt(valueColumn, 25, lightGrey, black, "%d", info.baseOctave);

  screen_.drawBevelFrame(16, 27, 27, 29, white, blue, false, false);
  label(6, 28, infoMode, "Music Mode");
  const bool modeSelected = field == infoMode;
  screen_.printAt(valueColumn, 28, modeSelected ? black : lightGrey, modeSelected ? lightGrey : black, "%s",
                  info.mode != modePercussion ? "  Melody  " : "Percussion");
  if (modeSelected) {
    screen_.setCursorShape(32, 0);
  } else {
    screen_.setCursorShape(0, 12);
  }

  screen_.printAt(17, 31, black, lightBlue, "Directory");
  screen_.drawBevelFrame(16, 32, 77, 35, white, blue, false, false);
  label(11, 33, infoMusicDirectory, "Music");
  screen_.printAt(valueColumn, 33, lightGrey, black, "%-60.60s", info.musicDirectory.data());
  label(6, 34, infoInstrumentDirectory, "Instrument");
  screen_.printAt(valueColumn, 34, lightGrey, black, "%-60.60s", info.instrumentDirectory.data());

  const int cursorField = std::min(field, infoFieldCount - 1);
  screen_.setCursorPos(valueColumn + info.infoCursor, layoutOf(cursorField).cursorRow);
}

}  // namespace ktr::tracker
