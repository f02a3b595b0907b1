#include "tracker/instrument_editor/instrument_editor.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "song/midi_units.h"
#include "tracker/frame/frame_pictures.h"
#include "tracker/frame/note_keys.h"

namespace ktr::tracker {
namespace {

using namespace ui::colour;

// Fields by number.
namespace field {
inline constexpr int name = 0;
inline constexpr int list = 1;
inline constexpr int mode = 2;
inline constexpr int volume = 3;
inline constexpr int panning = 4;
inline constexpr int firstOperator = 5;
inline constexpr int lastTwoDigit = 10;
inline constexpr int levelScaling = 11;
inline constexpr int feedback = 12;
inline constexpr int firstToggle = 13;
inline constexpr int lastToggle = 16;
inline constexpr int waveForm = 17;
inline constexpr int connection = 18;
}  // namespace field

// The letters of the editor's Ctrl keys.
namespace key {
inline constexpr int e = 18;
inline constexpr int k = 37;
inline constexpr int c = 46;
inline constexpr int v = 47;
inline constexpr int b = 48;
inline constexpr int w = 17;
}  // namespace key

constexpr int slotCount = maxInstruments;
constexpr int listRows = 33;
constexpr int listFirstRow = 16;
constexpr int lastListTop = slotCount - listRows;  // 66
constexpr int nameWidth = 8;
constexpr const char* lastSlotTakenMessage = "Slot 99 is in use, nothing inserted";
constexpr int labelColumn = 18;
constexpr std::array<int, 2> valueColumns = {39, 44};

// The four-operator page: a column per operator, the algorithm in field 18's row and
// its picture beside the columns.
constexpr std::array<int, 4> fourColumns = {39, 44, 49, 54};
constexpr int pictureColumn = 61;
constexpr int pictureRow = 23;
constexpr int ruleRow = 41;

// Each algorithm's picture, a row of text each: [n] is operator n, '>' an arrow into
// the next, '-' and '|' lines, '7' a corner, '+' a joint, 'v' the way out.
constexpr std::array<std::array<const char*, 7>, fourOperatorAlgorithms> algorithmPictures = {{
    {"[1]>[2]>[3]>[4]-7", "                |", "                v", "               out", "", "", ""},
    {"[1]>[2]---------7", "                |", "[3]>[4]---------+", "                v", "               out", "", ""},
    {"[1]-------------7", "                |", "[2]>[3]>[4]-----+", "                v", "               out", "", ""},
    {"[1]-------------7", "                |", "[2]>[3]---------+", "                |", "[4]-------------+",
     "                v", "               out"},
}};
constexpr std::array<const char*, fourOperatorAlgorithms> algorithmNames = {"1>2>3>4", "1>2 + 3>4", "1 + 2>3>4",
                                                                           "1 + 2>3 + 4"};

int pictureGlyph(char c) {
  switch (c) {
    case '>': return 26;   // right arrow
    case '|': return 179;  // line down
    case '7': return 191;  // corner, right then down
    case '+': return 180;  // a line joining from the left
    case 'v': return 25;   // down arrow
    default: return static_cast<unsigned char>(c);
  }
}

// The operator fields 5-18: label, the parameter of the side's operator, its largest
// value. The label's row is the field number + 19.
struct OperatorField {
  const char* label;
  std::uint8_t OperatorParams::*parameter;
  int maximum;
};
constexpr int operatorFieldRow(int f) { return f + 19; }
constexpr std::array<OperatorField, 14> operatorFields = {{
    {"Attack Rate", &OperatorParams::attackRate, 15},
    {"Decay Rate", &OperatorParams::decayRate, 15},
    {"Sustain Level", &OperatorParams::sustainLevel, 15},
    {"Release Rate", &OperatorParams::releaseRate, 15},
    {"Frequency Multiplier", &OperatorParams::frequencyMultiplier, 15},
    {"Output Level", &OperatorParams::outputLevel, 63},
    {"Level Scaling", &OperatorParams::levelScaling, 3},
    {"Modulation Feedback", &OperatorParams::modulationFeedback, 7},
    {"Sustaining Sound", &OperatorParams::sustainingSound, 1},
    {"Amplitude Vibrato", &OperatorParams::amplitudeVibrato, 1},
    {"Pitch Vibrato", &OperatorParams::pitchVibrato, 1},
    {"Envelope Scaling", &OperatorParams::envelopeScaling, 1},
    {"Wave Form", nullptr, 3},
    {"Instrument Mode", &OperatorParams::connection, 1},
}};
const OperatorField& operatorField(int f) { return operatorFields[static_cast<std::size_t>(f - field::firstOperator)]; }

// The feedback the chip hears is operator 0's (and BNK files keep it there), so the
// field, although shown in the right column, edits that byte.
constexpr int feedbackOperator = 0;

int fieldWidth(int f) {
  if (f == field::name) return nameWidth;
  if (f == field::volume || (f >= field::firstOperator && f <= field::lastTwoDigit)) return 2;
  return 1;
}

// Wave forms as two glyphs of the program's font.
constexpr std::array<std::array<int, 2>, 4> waveGlyphs = {{{216, 217}, {216, 45}, {216, 216}, {218, 218}}};
constexpr std::array<char, 3> panningLetters = {'M', 'L', 'R'};

const char* modeText(const Instrument& instrument) {
  if (instrument.voiceKind == voiceKindMelodic) return "  Melody  ";
  int voice = instrument.percussionVoice;
  if (voice < bassDrum || voice > hiHat) voice = bassDrum;
  return percussionDisplayNames[static_cast<std::size_t>(voice - bassDrum)];
}

// The panel pictures of the view, as runs of one code.
inline constexpr std::array<PictureRun, 10> volumePanelRuns = {{
    {36, 19, 36, 19, 208, true},
    {35, 20, 35, 20, 212, true},
    {36, 20, 36, 20, 211, true},
    {34, 21, 34, 21, 210, true},
    {35, 21, 35, 21, 211, true},
    {33, 18, 33, 18, 204, false},
    {34, 18, 35, 18, 205, false},
    {36, 18, 36, 18, 206, false},
    {33, 19, 33, 20, 207, false},
    {33, 21, 33, 21, 209, false},
}};
inline constexpr std::array<PictureRun, 17> carrierPanelRuns = {{
    {41, 24, 41, 29, 208, true},
    {40, 30, 40, 30, 212, true},
    {41, 30, 41, 30, 211, true},
    {42, 32, 42, 35, 208, true},
    {41, 36, 41, 36, 212, true},
    {42, 36, 42, 36, 211, true},
    {41, 37, 41, 37, 208, true},
    {39, 38, 40, 38, 210, true},
    {41, 38, 41, 38, 211, true},
    {38, 23, 38, 23, 204, false},
    {39, 23, 40, 23, 205, false},
    {41, 23, 41, 23, 206, false},
    {38, 24, 38, 37, 207, false},
    {40, 31, 40, 31, 214, false},
    {41, 31, 41, 31, 205, false},
    {42, 31, 42, 31, 206, false},
    {38, 38, 38, 38, 209, false},
}};
inline constexpr std::array<PictureRun, 16> modulatorPanelRuns = {{
    {46, 24, 46, 29, 208, true},
    {45, 30, 45, 30, 212, true},
    {46, 30, 46, 30, 211, true},
    {47, 32, 47, 35, 208, true},
    {46, 36, 46, 36, 212, true},
    {47, 36, 47, 36, 211, true},
    {44, 37, 45, 37, 210, true},
    {46, 37, 46, 37, 211, true},
    {43, 23, 43, 23, 204, false},
    {44, 23, 45, 23, 205, false},
    {46, 23, 46, 23, 206, false},
    {43, 24, 43, 36, 207, false},
    {45, 31, 45, 31, 214, false},
    {46, 31, 46, 31, 205, false},
    {47, 31, 47, 31, 206, false},
    {43, 37, 43, 37, 209, false},
}};
inline constexpr auto volumePanelPicture = buildPicture<33, 18, 4, 4>(volumePanelRuns);
inline constexpr auto carrierPanelPicture = buildPicture<38, 23, 5, 16>(carrierPanelRuns);
inline constexpr auto modulatorPanelPicture = buildPicture<43, 23, 5, 15>(modulatorPanelRuns);

template <class Picture>
void draw(ui::TextScreen& screen, const Picture& picture) {
  screen.drawPicture(picture.x, picture.y, picture.width, picture.height, white, blue, picture.cells);
}

}  // namespace

// ---------------------------------------------------------------------------
// The view.

void InstrumentView::drawInstrumentView() {
  const InstrumentBank& bank = song_.instruments;
  const Instrument& instrument = bank.slots[std::min<std::size_t>(bank.currentSlot, slotCount - 1)];
  const int selected = bank.editorField;
  const int side = bank.operatorSide;
  const auto labelColour = [selected](int f) { return selected == f ? white : black; };
  const auto valueAttr = [&](int f, int onSide, int& fg, int& bg) {
    const bool on = selected == f && (f < field::firstOperator || side == onSide);
    fg = on ? black : lightGrey;
    bg = on ? lightGrey : black;
  };
  int fg = 0;
  int bg = 0;

  const bool typing = selected == field::name || selected == field::volume ||
                      (selected >= field::firstOperator && selected <= field::feedback);
  if (typing) {
    screen_.setCursorShape(0, 12);
  } else {
    screen_.setCursorShape(32, 0);
  }

  screen_.drawBevelFrame(3, 15, 17, 49, white, blue, true, false);
  drawList();

  const bool page = bank.fourOperatorPage != 0;
  screen_.drawBevelFrame(22, 15, 33, 17, white, blue, false, false);
  screen_.printAt(labelColumn, 16, labelColour(field::mode), lightBlue, "Mode");
  valueAttr(field::mode, 0, fg, bg);
  const char* mode = modeText(instrument);
  if (page && instrument.hasTwoOperators()) mode = instrument.isFourOperator() ? "4-Operator" : "2-Operator";
  screen_.printAt(23, 16, fg, bg, "%s", mode);

  draw(screen_, volumePanelPicture);
  screen_.printAt(labelColumn, 19, labelColour(field::volume), lightBlue, "Default Volume");
  screen_.printAt(34, 19, lightGrey, black, "%02d", instrument.defaultVolume);
  screen_.printAt(labelColumn, 20, labelColour(field::panning), lightBlue, "Default Panning");
  valueAttr(field::panning, 0, fg, bg);
  const int panning = instrument.defaultPanning;
  screen_.printAt(34, 20, fg, bg, "%c", panning < 3 ? panningLetters[static_cast<std::size_t>(panning)] : '?');

  const bool operatorSelected = selected >= field::firstOperator;
  if (page) {
    drawFourOperatorPage();
    bank_.drawOpenDialog();
    return;
  }
  screen_.printAt(35, 22, operatorSelected && side == 0 ? white : black, lightBlue, "Carrier");
  draw(screen_, carrierPanelPicture);
  for (int f = field::firstOperator; f <= field::connection; ++f) {
    screen_.printAt(labelColumn, operatorFieldRow(f), labelColour(f), lightBlue, "%s", operatorField(f).label);
  }
  drawOperatorColumn(0, valueColumns[0]);

  if (instrument.hasTwoOperators()) {
    screen_.printAt(44, 22, operatorSelected && side == 1 ? white : black, lightBlue, "Modulator");
    draw(screen_, modulatorPanelPicture);
    drawOperatorColumn(1, valueColumns[1]);
  } else {
    screen_.fillRect(43, 22, 52, 38, ' ', lightGrey, lightBlue);
  }
  envelope_.draw(screen_, song_);

  int column = 0;
  int row = 0;
  if (selected == field::name) {
    column = 4;
    row = listFirstRow + bank.currentSlot - bank.listTop;
  } else if (selected == field::volume || selected == field::panning) {
    column = 34;
    row = selected == field::volume ? 19 : 20;
  } else {
    column = valueColumns[side == 1 ? 1 : 0];
    row = selected + 19;
  }
  screen_.setCursorPos(column + bank.editorCursor, row);
  bank_.drawOpenDialog();
}

void InstrumentView::drawFourOperatorPage() {
  const InstrumentBank& bank = song_.instruments;
  const Instrument& instrument = bank.slots[std::min<std::size_t>(bank.currentSlot, slotCount - 1)];
  const FourOperatorVoice voice = instrument.fourOperatorVoice();
  const bool four = instrument.isFourOperator();
  const int columns = four ? 4 : (instrument.hasTwoOperators() ? 2 : 1);
  const int selected = bank.editorField;
  const int column = std::min<int>(bank.fourOperatorColumn, columns - 1);
  const int algorithm = voice.algorithm();
  const std::uint8_t heard = four ? algorithmCarriers(algorithm) : std::uint8_t{0b10};
  const bool operatorSelected = selected >= field::firstOperator;
  const auto labelColour = [selected](int f) { return selected == f ? white : black; };

  // What the two-operator screen draws there goes; the page draws its own.
  screen_.fillRect(labelColumn, 22, 79, 48, ' ', lightGrey, lightBlue);
  for (int c = 0; c < 4; ++c) {
    const int x = fourColumns[static_cast<std::size_t>(c)];
    const bool on = operatorSelected && c == column && selected != field::feedback && selected != field::connection;
    // A heard operator's title is marked with a note.
    screen_.printAt(x, 22, on ? white : (c < columns ? black : darkGrey), lightBlue, "Op%d%c", c + 1,
                    c < columns && (heard >> c & 1) != 0 ? 14 : ' ');
  }
  screen_.drawBevelFrame(38, 23, 58, 38, white, blue, false, false);
  for (int f = field::firstOperator; f <= field::connection; ++f) {
    const char* label = f == field::connection ? "Algorithm" : operatorField(f).label;
    screen_.printAt(labelColumn, operatorFieldRow(f), labelColour(f), lightBlue, "%s", label);
  }
  for (int c = 0; c < 4; ++c) {
    const int x = fourColumns[static_cast<std::size_t>(c)];
    if (c >= columns) {
      for (int f = field::firstOperator; f <= field::waveForm; ++f) {
        if (f != field::feedback) screen_.printAt(x, operatorFieldRow(f), darkGrey, black, "--");
      }
      continue;
    }
    const OperatorParams& op = voice.operators[static_cast<std::size_t>(c)];
    const auto attr = [&](int f, int& fg, int& bg) {
      const bool on = selected == f && column == c;
      fg = on ? black : lightGrey;
      bg = on ? lightGrey : black;
    };
    int fg = 0;
    int bg = 0;
    for (int f = field::firstOperator; f <= field::lastTwoDigit; ++f) {
      screen_.printAt(x, operatorFieldRow(f), lightGrey, black, "%02d", op.*operatorField(f).parameter);
    }
    screen_.printAt(x, operatorFieldRow(field::levelScaling), lightGrey, black, "%d", op.levelScaling);
    for (int f = field::firstToggle; f <= field::lastToggle; ++f) {
      attr(f, fg, bg);
      screen_.printAt(x, operatorFieldRow(f), fg, bg, "%-3s", op.*operatorField(f).parameter != 0 ? "ON" : "OFF");
    }
    attr(field::waveForm, fg, bg);
    const auto& wave = waveGlyphs[voice.waveSelect[static_cast<std::size_t>(c)] & 3];
    screen_.printAt(x, operatorFieldRow(field::waveForm), fg, bg, "%c%c", wave[0], wave[1]);
  }
  // Feedback and the algorithm belong to the voice: they stand in the first column.
  screen_.printAt(fourColumns[0], operatorFieldRow(field::feedback), lightGrey, black, "%d",
                  instrument.operators[feedbackOperator].modulationFeedback);
  const bool onAlgorithm = selected == field::connection;
  if (four) {
    screen_.printAt(fourColumns[0], operatorFieldRow(field::connection), onAlgorithm ? black : lightGrey,
                    onAlgorithm ? lightGrey : black, "%d %-12s", algorithm + 1,
                    algorithmNames[static_cast<std::size_t>(algorithm)]);
  } else {
    screen_.printAt(fourColumns[0], operatorFieldRow(field::connection), onAlgorithm ? black : lightGrey,
                    onAlgorithm ? lightGrey : black, "%-14s", instrument.operators[0].connection != 0 ? "FM 1>2" : "AS 1 + 2");
  }

  // The picture: operators heard in white, the others in black, the column's own
  // reversed; feedback shown as a loop over operator 1.
  if (four) {
    screen_.printAt(pictureColumn, pictureRow - 1, black, lightBlue, "%s",
                    instrument.operators[feedbackOperator].modulationFeedback != 0 ? "fb" : "  ");
    const auto& rows = algorithmPictures[static_cast<std::size_t>(algorithm)];
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::string_view text = rows[r];
      for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int x = pictureColumn + static_cast<int>(i);
        const int y = pictureRow + static_cast<int>(r);
        if (c >= '1' && c <= '4') {
          const int op = c - '1';
          const bool isHeard = (heard >> op & 1) != 0;
          const bool mine = operatorSelected && selected != field::feedback && selected != field::connection &&
                            op == column;
          const int fgc = mine ? lightBlue : (isHeard ? white : black);
          const int bgc = mine ? (isHeard ? white : black) : lightBlue;
          screen_.printAt(x - 1, y, fgc, bgc, "[%c]", c);
        } else if (c != '[' && c != ']' && c != ' ') {
          screen_.putCell(x, y, pictureGlyph(c), static_cast<std::uint8_t>(black | lightBlue << 4));
        }
      }
    }
  }

  screen_.printAt(labelColumn, ruleRow, black, lightBlue, "%s",
                  four ? "Tracks 1-3 play all four operators on an OPL3;"
                       : "Mode (Space) makes the slot a four-operator voice.");
  screen_.printAt(labelColumn, ruleRow + 1, black, lightBlue, "%s",
                  four ? "other tracks and the OPL2 play Op1 and Op2 (marked \xAB)." : "");
  screen_.printAt(labelColumn, ruleRow + 2, black, lightBlue, "%s",
                  four ? "Its notes here play on track 3. Tab: two-operator screen." : "Tab: two-operator screen.");

  int x = 0;
  int row = 0;
  if (selected == field::name) {
    x = 4;
    row = listFirstRow + bank.currentSlot - bank.listTop;
  } else if (selected == field::volume || selected == field::panning) {
    x = 34;
    row = selected == field::volume ? 19 : 20;
  } else if (selected == field::feedback || selected == field::connection) {
    x = fourColumns[0];
    row = selected + 19;
  } else {
    x = fourColumns[static_cast<std::size_t>(selected >= field::firstOperator ? column : 0)];
    row = selected + 19;
  }
  screen_.setCursorPos(x + bank.editorCursor, row);
}

void InstrumentView::drawList() {
  const InstrumentBank& bank = song_.instruments;
  const int top = std::min<int>(bank.listTop, lastListTop);
  for (int i = top; i < top + listRows; ++i) {
    const Instrument& instrument = bank.slots[static_cast<std::size_t>(i)];
    const int row = listFirstRow + i - top;
    const bool current = i == bank.currentSlot;
    screen_.printAt(1, row, current ? white : black, lightBlue, "%02d", i + 1);
    screen_.printAt(4, row, lightGrey, black, "%-8.8s", instrument.name.data());
    screen_.printAt(12, row, bank_.isMarked(i) ? white : black, darkGrey, bank_.isMarked(i) ? "*" : " ");
    const int marker = instrument.inUse != 0 ? lightGrey : darkGrey;
    if (current && bank.editorField == field::list) {
      screen_.printAt(13, row, black, marker, "PLAY");
    } else {
      screen_.printAt(13, row, marker, black, "PLAY");
    }
  }
}

void InstrumentView::drawOperatorColumn(int side, int column) {
  const InstrumentBank& bank = song_.instruments;
  const Instrument& instrument = bank.slots[std::min<std::size_t>(bank.currentSlot, slotCount - 1)];
  const OperatorParams& op = instrument.operators[static_cast<std::size_t>(side)];
  const auto attr = [&](int f, int& fg, int& bg) {
    const bool on = bank.editorField == f && bank.operatorSide == side;
    fg = on ? black : lightGrey;
    bg = on ? lightGrey : black;
  };
  int fg = 0;
  int bg = 0;
  for (int f = field::firstOperator; f <= field::lastTwoDigit; ++f) {
    screen_.printAt(column, operatorFieldRow(f), lightGrey, black, "%02d", op.*operatorField(f).parameter);
  }
  screen_.printAt(column, operatorFieldRow(field::levelScaling), lightGrey, black, "%d", op.levelScaling);
  if (side == 1) {
    screen_.printAt(column, operatorFieldRow(field::feedback), lightGrey, black, "%d",
                    instrument.operators[feedbackOperator].modulationFeedback);
  }
  for (int f = field::firstToggle; f <= field::lastToggle; ++f) {
    attr(f, fg, bg);
    screen_.printAt(column, operatorFieldRow(f), fg, bg, "%-3s", op.*operatorField(f).parameter != 0 ? "ON" : "OFF");
  }
  attr(field::waveForm, fg, bg);
  const auto& wave = waveGlyphs[instrument.waveSelect[static_cast<std::size_t>(side)] & 3];
  screen_.printAt(column, operatorFieldRow(field::waveForm), fg, bg, "%c%c", wave[0], wave[1]);
  if (side == 0) {
    attr(field::connection, fg, bg);
    screen_.printAt(column, operatorFieldRow(field::connection), fg, bg, "%2s", op.connection != 0 ? "FM" : "AS");
  }
}

// ---------------------------------------------------------------------------
// The screen loop and its keys.

Instrument& InstrumentEditor::slot() {
  InstrumentBank& bank = song_.instruments;
  return bank.slots[std::min<std::size_t>(bank.currentSlot, slotCount - 1)];
}

OperatorParams& InstrumentEditor::fieldOperator() {
  const InstrumentBank& bank = song_.instruments;
  Instrument& instrument = slot();
  if (bank.fourOperatorPage == 0) return instrument.operators[bank.operatorSide == 1 ? 1 : 0];
  const int c = bank.fourOperatorColumn & 3;
  return c < 2 ? instrument.operators[static_cast<std::size_t>(c)] : instrument.upperOperators[static_cast<std::size_t>(c - 2)];
}

std::uint8_t& InstrumentEditor::fieldWave() {
  const InstrumentBank& bank = song_.instruments;
  Instrument& instrument = slot();
  if (bank.fourOperatorPage == 0) return instrument.waveSelect[bank.operatorSide == 1 ? 1 : 0];
  const int c = bank.fourOperatorColumn & 3;
  return c < 2 ? instrument.waveSelect[static_cast<std::size_t>(c)] : instrument.upperWaveSelect[static_cast<std::size_t>(c - 2)];
}

int InstrumentEditor::pageColumns() {
  const Instrument& instrument = slot();
  return instrument.isFourOperator() ? 4 : (instrument.hasTwoOperators() ? 2 : 1);
}

void InstrumentEditor::togglePage() {
  InstrumentBank& bank = song_.instruments;
  if (bank.fourOperatorPage == 0) {
    bank.fourOperatorPage = 1;
    bank.fourOperatorColumn = bank.operatorSide;
    return;
  }
  bank.fourOperatorPage = 0;
  const bool two = slot().hasTwoOperators();
  bank.operatorSide = static_cast<std::uint8_t>(two && bank.fourOperatorColumn % 2 == 1 ? 1 : 0);
  // The two-operator screen has feedback on the right only and the mode on the left.
  if (bank.editorField == field::feedback) {
    if (two) {
      bank.operatorSide = 1;
    } else {
      bank.editorField = field::levelScaling;
    }
  }
  if (bank.editorField == field::connection) bank.operatorSide = 0;
}

void InstrumentEditor::fourUp() {
  InstrumentBank& bank = song_.instruments;
  const int f = bank.editorField;
  if (f == field::name || f == field::list) {
    up();
  } else if (f >= field::volume) {
    --bank.editorField;
  }
}

void InstrumentEditor::fourDown() {
  InstrumentBank& bank = song_.instruments;
  const int f = bank.editorField;
  if (f == field::name || f == field::list) {
    down();
  } else if (f >= field::mode && f < field::connection) {
    ++bank.editorField;
  }
}

void InstrumentEditor::fourLeft() {
  InstrumentBank& bank = song_.instruments;
  const int f = bank.editorField;
  if (f >= field::firstOperator && f <= field::lastTwoDigit) {
    if (bank.fourOperatorColumn > 0 && bank.editorCursor == 0) {
      --bank.fourOperatorColumn;
      bank.editorCursor = 1;
    } else {
      bank.editorCursor = 0;
    }
  } else if (f == field::levelScaling || (f >= field::firstToggle && f <= field::waveForm)) {
    if (bank.fourOperatorColumn > 0) --bank.fourOperatorColumn;
  } else if (f != field::feedback && f != field::connection) {
    left();
  }
}

void InstrumentEditor::fourRight() {
  InstrumentBank& bank = song_.instruments;
  const int f = bank.editorField;
  const int last = pageColumns() - 1;
  if (f >= field::firstOperator && f <= field::lastTwoDigit) {
    if (bank.editorCursor == 1 && bank.fourOperatorColumn < last) {
      ++bank.fourOperatorColumn;
      bank.editorCursor = 0;
    } else {
      bank.editorCursor = 1;
    }
  } else if (f == field::levelScaling || (f >= field::firstToggle && f <= field::waveForm)) {
    if (bank.fourOperatorColumn < last) ++bank.fourOperatorColumn;
  } else if (f != field::feedback && f != field::connection) {
    right();
  }
}

void InstrumentEditor::enter() {
  InstrumentBank& bank = song_.instruments;
  const int instrument = song_.patterns.currentInstrument;
  bank.currentSlot = static_cast<std::uint8_t>(instrument == 0 ? 0 : std::min(instrument, slotCount) - 1);
  if (bank.listTop > bank.currentSlot || bank.currentSlot > bank.listTop + listRows - 1) {
    bank.listTop = bank.currentSlot;
  }
  if (bank.listTop > lastListTop) bank.listTop = lastListTop;
}

void InstrumentEditor::restoreCursor(const CursorMark& mark) {
  InstrumentBank& b = song_.instruments;
  b.currentSlot = static_cast<std::uint8_t>(std::min<int>(mark[0], maxInstruments - 1));
  b.listTop = static_cast<std::uint8_t>(std::min<int>(mark[1], b.currentSlot));
  b.editorField = static_cast<std::uint8_t>(mark[2]);
  b.operatorSide = static_cast<std::uint8_t>(mark[3] != 0 ? 1 : 0);
  b.editorCursor = static_cast<std::uint8_t>(mark[4]);
  b.fourOperatorPage = static_cast<std::uint8_t>(mark[5] != 0 ? 1 : 0);
  b.fourOperatorColumn = static_cast<std::uint8_t>(std::min<int>(mark[6], 3));
  // Entering the editor takes the slot from the current instrument.
  song_.patterns.currentInstrument = static_cast<std::uint8_t>(b.currentSlot + 1);
  refreshHeldNote();
}

void InstrumentEditor::runInstrumentEditor() {
  enter();
  InstrumentBank& bank = song_.instruments;
  while (state_.running()) {
    if (bank.editorField > field::connection) bank.editorField = field::list;
    bank.editorCursor = static_cast<std::uint8_t>(std::min<int>(bank.editorCursor, fieldWidth(bank.editorField) - 1));
    song_.patterns.currentInstrument = static_cast<std::uint8_t>(bank.currentSlot + 1);
    if (bank.fourOperatorPage != 0) {
      bank.fourOperatorColumn = static_cast<std::uint8_t>(std::min<int>(bank.fourOperatorColumn, pageColumns() - 1));
    } else if (bank.operatorSide != 0 && !slot().hasTwoOperators()) {
      bank.operatorSide = 0;
      // The left column has no feedback field: its neighbour above takes the cursor.
      if (bank.editorField == field::feedback) bank.editorField = field::levelScaling;
    }
    frame_.drawStatusPanel();

    int key = keys_.nextKey();
    if (!state_.running()) break;
    if (key == 0) {
      display_.waitForFrameOrKey();
      continue;
    }
    keys_.handleGlobalKey(key);
    if (key == 0 || !state_.running()) continue;
    dispatch(key);
  }
}

void InstrumentEditor::dispatch(int key) {
  if (keyboard_.isKeyDown(ui::scan::alt) != 0) {
    const int c = std::toupper(ui::Keyboard::scanToChar(key, false));
    if (const int note = noteForKey(static_cast<char>(c), song_.info.baseOctave); note != 0 || c != 0) {
      play(note);
      return;
    }
  }
  if (keyboard_.isKeyDown(ui::scan::ctrl) != 0 && ctrlKey(key)) return;
  const bool page = song_.instruments.fourOperatorPage != 0;
  switch (key) {
    case ui::scan::tab:
      togglePage();
      break;
    case ui::scan::up:
      page ? fourUp() : up();
      break;
    case ui::scan::down:
      page ? fourDown() : down();
      break;
    case ui::scan::left:
      page ? fourLeft() : left();
      break;
    case ui::scan::right:
      page ? fourRight() : right();
      break;
    case ui::scan::home:
    case ui::scan::end:
      if (song_.instruments.editorField == field::name) {
        // The name's ends: its first letter, or just behind its last.
        const auto& name = slot().name;
        int length = nameWidth;
        while (length > 0 && (name[static_cast<std::size_t>(length - 1)] == ' ' ||
                              name[static_cast<std::size_t>(length - 1)] == '\0')) {
          --length;
        }
        song_.instruments.editorCursor =
            static_cast<std::uint8_t>(key == ui::scan::home ? 0 : std::min(length, nameWidth - 1));
      }
      break;
    case ui::scan::pageUp:
      pageUp();
      break;
    case ui::scan::pageDown:
      pageDown();
      break;
    case ui::scan::insert:
      if (song_.instruments.editorField == field::list) insertSlot();
      break;
    case ui::scan::del:
      deleteKey();
      break;
    case ui::scan::backspace:
      backspace();
      break;
    case ui::scan::space:
      space();
      break;
    case ui::scan::enter: {
      static constexpr std::array<ui::FileSearch, 3> bankFiles = {
          ui::FileSearch{"*.BNK", ui::FileKind::otherFile}, ui::FileSearch{"*.IBK", ui::FileKind::otherFile},
          ui::FileSearch{"*.SBI", ui::FileKind::otherFile}};
      const std::string file = bank_.chooseBankFile(bankFiles);
      if (!file.empty()) bank_.loadBankInstrument(file);
      break;
    }
    default: {
      const bool shifted =
          keyboard_.isKeyDown(ui::scan::leftShift) != 0 || keyboard_.isKeyDown(ui::scan::rightShift) != 0;
      const int c = ui::Keyboard::scanToChar(key, shifted);
      if (c != 0) character(c);
      break;
    }
  }
}

void InstrumentEditor::up() {
  InstrumentBank& bank = song_.instruments;
  const int f = bank.editorField;
  if (f == field::name || f == field::list) {
    if (bank.currentSlot > 0) {
      if (bank.currentSlot == bank.listTop) --bank.listTop;
      --bank.currentSlot;
    }
  } else if (f == field::firstToggle) {
    bank.editorField = bank.operatorSide == 0 ? field::levelScaling : field::feedback;
  } else if (f >= field::volume) {
    --bank.editorField;
  }
}

void InstrumentEditor::down() {
  InstrumentBank& bank = song_.instruments;
  const int f = bank.editorField;
  if (f == field::name || f == field::list) {
    if (bank.currentSlot < slotCount - 1) {
      ++bank.currentSlot;
      if (bank.currentSlot == bank.listTop + listRows) ++bank.listTop;
    }
  } else if (f == field::levelScaling) {
    bank.editorField = bank.operatorSide == 0 ? field::firstToggle : field::feedback;
  } else if (f == field::waveForm) {
    if (bank.operatorSide == 0) bank.editorField = field::connection;
  } else if (f != field::connection) {
    ++bank.editorField;
  }
}

void InstrumentEditor::left() {
  InstrumentBank& bank = song_.instruments;
  const int f = bank.editorField;
  if (f == field::name) {
    if (bank.editorCursor > 0) --bank.editorCursor;
  } else if (f == field::list) {
    bank.editorField = field::name;
    bank.editorCursor = nameWidth - 1;
  } else if (f == field::mode) {
    bank.editorField = field::list;
  } else if (f == field::volume) {
    bank.editorCursor = 0;
  } else if (f >= field::firstOperator && f <= field::lastTwoDigit) {
    if (bank.operatorSide == 1 && bank.editorCursor == 0) {
      bank.operatorSide = 0;
      bank.editorCursor = 1;
    } else {
      bank.editorCursor = 0;
    }
  } else if (f == field::levelScaling || (f >= field::firstToggle && f <= field::waveForm)) {
    bank.operatorSide = 0;
  }
}

void InstrumentEditor::right() {
  InstrumentBank& bank = song_.instruments;
  const int f = bank.editorField;
  const bool twoOperators = slot().hasTwoOperators();
  if (f == field::name) {
    if (bank.editorCursor >= nameWidth - 1) {
      bank.editorField = field::list;
    } else {
      ++bank.editorCursor;
    }
  } else if (f == field::list) {
    bank.editorField = field::mode;
  } else if (f == field::volume) {
    bank.editorCursor = 1;
  } else if (f >= field::firstOperator && f <= field::lastTwoDigit) {
    if (bank.operatorSide == 0 && bank.editorCursor == 1) {
      if (twoOperators) {
        bank.operatorSide = 1;
        bank.editorCursor = 0;
      }
    } else {
      bank.editorCursor = 1;
    }
  } else if (f == field::levelScaling || (f >= field::firstToggle && f <= field::waveForm)) {
    if (twoOperators) bank.operatorSide = 1;
  }
}

void InstrumentEditor::pageUp() {
  InstrumentBank& bank = song_.instruments;
  if (bank.currentSlot == bank.listTop) bank.listTop = bank.listTop < listRows ? 0 : bank.listTop - listRows;
  bank.currentSlot = bank.listTop;
}

void InstrumentEditor::pageDown() {
  InstrumentBank& bank = song_.instruments;
  if (bank.currentSlot == bank.listTop + listRows - 1) {
    bank.listTop = static_cast<std::uint8_t>(std::min(bank.listTop + listRows, lastListTop));
  }
  bank.currentSlot = static_cast<std::uint8_t>(bank.listTop + listRows - 1);
}

bool InstrumentEditor::lastSlotTaken() const {
  const Instrument& last = song_.instruments.slots[static_cast<std::size_t>(slotCount - 1)];
  const Instrument empty = defaultInstrument();
  const bool holdsOne = last.inUse != 0 || last.name != empty.name || last.operators != empty.operators ||
                        last.waveSelect != empty.waveSelect || last.voiceKind != empty.voiceKind ||
                        last.percussionVoice != empty.percussionVoice ||
                        last.defaultVolume != empty.defaultVolume || last.defaultPanning != empty.defaultPanning;
  if (holdsOne) return true;
  for (const auto& pattern : song_.patterns.patterns) {
    for (const auto& track : pattern.tracks) {
      for (const PatternCell& cell : track.rows) {
        if (cell.instrument == slotCount) return true;
      }
    }
  }
  return false;
}

void InstrumentEditor::insertSlot() {
  // Slot 99 would move out of the bank: refused while it holds anything.
  if (lastSlotTaken()) {
    dialogs_.showError(lastSlotTakenMessage);
    return;
  }
  InstrumentBank& bank = song_.instruments;
  const int at = bank.currentSlot;
  heldVoice_ = -1;
  bank_.insertMark(at);
  pc::InterruptLock lock(line_);
  for (int k = slotCount - 1; k > at; --k) {
    bank.slots[static_cast<std::size_t>(k)] = bank.slots[static_cast<std::size_t>(k - 1)];
  }
  resetInstrument(song_, at);
  for (auto& pattern : song_.patterns.patterns) {
    for (auto& track : pattern.tracks) {
      for (PatternCell& cell : track.rows) {
        if (cell.instrument >= at + 1 && cell.instrument < slotCount) ++cell.instrument;
      }
    }
  }
}

void InstrumentEditor::deleteKey() {
  InstrumentBank& bank = song_.instruments;
  if (bank.editorField == field::name) {
    {
      pc::InterruptLock lock(line_);
      auto& name = slot().name;
      for (int i = std::min<int>(bank.editorCursor, nameWidth - 1); i < nameWidth - 1; ++i) {
        name[static_cast<std::size_t>(i)] = name[static_cast<std::size_t>(i + 1)];
      }
      name[nameWidth - 1] = ' ';
    }
    edited();
    return;
  }
  if (bank.editorField != field::list) return;
  const int at = bank.currentSlot;
  heldVoice_ = -1;
  bank_.deleteMark(at);
  pc::InterruptLock lock(line_);
  for (int k = at; k < slotCount - 1; ++k) {
    bank.slots[static_cast<std::size_t>(k)] = bank.slots[static_cast<std::size_t>(k + 1)];
  }
  resetInstrument(song_, slotCount - 1);
  for (auto& pattern : song_.patterns.patterns) {
    for (auto& track : pattern.tracks) {
      for (PatternCell& cell : track.rows) {
        if (cell.instrument > at + 1) --cell.instrument;
      }
    }
  }
}

void InstrumentEditor::backspace() {
  InstrumentBank& bank = song_.instruments;
  if (bank.editorField != field::name || bank.editorCursor == 0) return;
  {
    pc::InterruptLock lock(line_);
    auto& name = slot().name;
    for (int i = bank.editorCursor; i < nameWidth; ++i) {
      name[static_cast<std::size_t>(i - 1)] = name[static_cast<std::size_t>(i)];
    }
    name[nameWidth - 1] = ' ';
  }
  --bank.editorCursor;
  edited();
}

void InstrumentEditor::space() {
  InstrumentBank& bank = song_.instruments;
  Instrument& instrument = slot();
  OperatorParams& op = fieldOperator();
  const bool page = bank.fourOperatorPage != 0;
  const int f = bank.editorField;
  if (f == field::name) {
    character(' ');
    return;
  }
  if (f == field::list || f == field::volume || (f >= field::firstOperator && f <= field::lastTwoDigit)) return;
  {
    pc::InterruptLock lock(line_);
    if (f == field::mode && page) {
      // The page's mode is the number of operators, for a slot that has two.
      if (!instrument.hasTwoOperators()) return;
      instrument.fourOperator = instrument.fourOperator != 0 ? 0 : 1;
    } else if (f == field::connection && page && instrument.isFourOperator()) {
      const int next = (instrument.fourOperatorVoice().algorithm() + 1) % fourOperatorAlgorithms;
      setAlgorithm(instrument.operators[0], instrument.upperOperators[0], next);
    } else if (f == field::mode) {
      if (instrument.voiceKind == voiceKindMelodic) {
        instrument.voiceKind = voiceKindRhythm;
        instrument.percussionVoice = bassDrum;
      } else {
        const int next = std::max<int>(instrument.percussionVoice, bassDrum) + 1;
        if (next > hiHat) {
          instrument.voiceKind = voiceKindMelodic;
          instrument.percussionVoice = bassDrum;
        } else {
          instrument.percussionVoice = static_cast<std::uint8_t>(next);
        }
      }
      bank.operatorSide = 0;
    } else if (f == field::panning) {
      const int panning = instrument.defaultPanning;
      instrument.defaultPanning = static_cast<std::uint8_t>(panning >= 2 ? 0 : panning + 1);
    } else if (f == field::feedback) {
      std::uint8_t& value = instrument.operators[feedbackOperator].modulationFeedback;
      value = value == 0 ? 1 : 0;
    } else if (f == field::levelScaling || (f >= field::firstToggle && f <= field::lastToggle)) {
      std::uint8_t& value = op.*operatorField(f).parameter;
      value = value == 0 ? 1 : 0;
    } else if (f == field::waveForm) {
      std::uint8_t& wave = fieldWave();
      wave = static_cast<std::uint8_t>(wave >= 3 ? 0 : wave + 1);
    } else if (f == field::connection) {
      std::uint8_t& value = instrument.operators[0].connection;
      value = value == 0 ? 1 : 0;
    }
  }
  edited();
}

void InstrumentEditor::character(int c) {
  InstrumentBank& bank = song_.instruments;
  const int f = bank.editorField;
  if (f == field::name) {
    {
      pc::InterruptLock lock(line_);
      auto& name = slot().name;
      const int at = std::min<int>(bank.editorCursor, nameWidth - 1);
      for (int i = nameWidth - 1; i > at; --i) name[static_cast<std::size_t>(i)] = name[static_cast<std::size_t>(i - 1)];
      name[static_cast<std::size_t>(at)] = static_cast<char>(c);
      name[nameWidth] = '\0';
      bank.editorCursor = static_cast<std::uint8_t>(at + 1);
    }
    edited();
    return;
  }
  if (f == field::list) {
    audition(c);
    return;
  }
  if (c < '0' || c > '9') return;
  const int digit = c - '0';
  if (f == field::volume || (f >= field::firstOperator && f <= field::lastTwoDigit)) {
    enterDigit(digit);
  } else if (f == field::levelScaling && digit <= 3) {
    {
      pc::InterruptLock lock(line_);
      fieldOperator().levelScaling = static_cast<std::uint8_t>(digit);
    }
    edited();
  } else if (f == field::connection && bank.fourOperatorPage != 0 && slot().isFourOperator() && digit >= 1 &&
             digit <= fourOperatorAlgorithms) {
    {
      pc::InterruptLock lock(line_);
      setAlgorithm(slot().operators[0], slot().upperOperators[0], digit - 1);
    }
    edited();
  } else if (f == field::feedback && digit <= 7) {
    {
      pc::InterruptLock lock(line_);
      slot().operators[feedbackOperator].modulationFeedback = static_cast<std::uint8_t>(digit);
    }
    edited();
  }
}

void InstrumentEditor::enterDigit(int digit) {
  InstrumentBank& bank = song_.instruments;
  const int f = bank.editorField;
  Instrument& instrument = slot();
  std::uint8_t& value = f == field::volume ? instrument.defaultVolume : fieldOperator().*operatorField(f).parameter;
  const int maximum = f == field::volume ? 64 : operatorField(f).maximum;
  int entered = 0;
  if (bank.editorCursor == 0) {
    entered = value % 10 + 10 * digit;
    bank.editorCursor = 1;
  } else {
    entered = value / 10 * 10 + digit;
  }
  {
    pc::InterruptLock lock(line_);
    value = static_cast<std::uint8_t>(std::min(entered, maximum));
  }
  edited();
}

void InstrumentEditor::audition(int c) {
  play(noteForKey(static_cast<char>(std::toupper(c)), song_.info.baseOctave));
}

namespace {

int voiceOf(const Instrument& instrument) {
  if (instrument.isFourOperator()) return fourOperatorAuditionVoice;
  const int kind = instrument.percussionVoice;
  return kind > bassDrum && kind <= hiHat ? kind : bassDrum;
}

}  // namespace

void InstrumentEditor::play(int note) {
  const Instrument& instrument = slot();
  if (instrument.inUse == 0 || note == 0) return;
  const int voice = voiceOf(instrument);
  const int number = song_.instruments.currentSlot + 1;
  sequencer_.trackKeyOff(voice);
  sequencer_.trackSetInstrument(voice, number);
  sequencer_.trackSetVolume(voice, instrument.defaultVolume);
  sequencer_.trackNoteOn(voice, note);
  if (envelope_ != nullptr) envelope_->setNote(note);
  heldVoice_ = voice;
  heldSlot_ = song_.instruments.currentSlot;
}

void InstrumentEditor::midiNoteOn(int midiNote, int, std::uint64_t, std::uint64_t) {
  const std::uint8_t note = cellNoteForMidiNote(midiNote);
  if (note == 0) {
    frame_.setNote("MIDI note " + std::to_string(midiNote) + " is outside C-0..B-7");
    return;
  }
  play(note);
  if (heldVoice_ >= 0) midiHeld_.press(midiNote, heldVoice_);
}

void InstrumentEditor::midiNoteOff(int midiNote, std::uint64_t, std::uint64_t) {
  const int voice = midiHeld_.release(midiNote);
  // Only the note still sounding: a later key has taken the voice over.
  if (voice != HeldNotes::none && voice == heldVoice() && !midiHeld_.trackSounding(voice)) {
    sequencer_.trackKeyOff(voice);
  }
}

void InstrumentEditor::midiSustain(bool down) {
  for (const int voice : midiHeld_.pedal(down)) {
    if (voice == heldVoice() && !midiHeld_.trackSounding(voice)) sequencer_.trackKeyOff(voice);
  }
}

int InstrumentEditor::heldVoice() const {
  if (heldVoice_ < 0 || heldSlot_ != song_.instruments.currentSlot) return -1;
  // The song (or a stop) has taken the voice over since.
  if (sequencer_.state().trackInstrument[static_cast<std::size_t>(heldVoice_)] != heldSlot_ + 1) return -1;
  return heldVoice_;
}

void InstrumentEditor::refreshHeldNote() {
  // An undo or redo of the slot reaches the held note as an edit does.
  const int voice = heldVoice();
  if (voice < 0 || voiceOf(slot()) != voice) return;
  sequencer_.trackSetInstrument(voice, heldSlot_ + 1);
  sequencer_.trackSetVolume(voice, slot().defaultVolume);
}

void InstrumentEditor::edited() {
  Instrument& instrument = slot();
  if (instrument.inUse == 0) {
    pc::InterruptLock lock(line_);
    instrument.inUse = 1;
  }
  const int voice = heldVoice();
  if (voice < 0) return;
  if (voiceOf(instrument) != voice) {
    // The kind moved the slot to another voice: the old note ends.
    sequencer_.trackKeyOff(voice);
    heldVoice_ = -1;
    return;
  }
  // Loaded without a key off: the note goes on sounding with the new settings.
  sequencer_.trackSetInstrument(voice, heldSlot_ + 1);
  sequencer_.trackSetVolume(voice, instrument.defaultVolume);
}

bool InstrumentEditor::ctrlKey(int key) {
  switch (key) {
    case key::c:
      clipboard_ = slot();
      return true;
    case key::v:
      pasteSlot();
      return true;
    case key::k:
      bank_.toggleMark(song_.instruments.currentSlot);
      return true;
    case key::b:
      bank_.saveToBank();
      return true;
    case key::w:
      // The slot alone, as an .SBI file.
      bank_.saveSlotAsSbi();
      return true;
    case key::e:
      if (envelope_ != nullptr) envelope_->toggle();
      return true;
    default:
      return false;
  }
}

void InstrumentEditor::pasteSlot() {
  if (!clipboard_) return;
  {
    pc::InterruptLock lock(line_);
    slot() = *clipboard_;
  }
  InstrumentBank& bank = song_.instruments;
  if (!slot().hasTwoOperators()) bank.operatorSide = 0;
  const int voice = heldVoice();
  if (voice >= 0 && voiceOf(slot()) == voice) {
    sequencer_.trackSetInstrument(voice, heldSlot_ + 1);
    sequencer_.trackSetVolume(voice, slot().defaultVolume);
  } else if (voice >= 0) {
    sequencer_.trackKeyOff(voice);
    heldVoice_ = -1;
  }
}

}  // namespace ktr::tracker
