#include "tracker/frame/frame.h"

#include <array>

#include "tracker/frame/credits.h"
#include "tracker/frame/frame_pictures.h"

namespace ktr::tracker {
namespace {

using namespace ui::colour;

struct ScreenName {
  const char* name;
  const char* key;
  int keyColumn;
};
// By ScreenId; ScreenId 0 has no name.
constexpr std::array<ScreenName, screenCount> screenNames = {{
    {nullptr, nullptr, 0},
    {" Pattern Editor ", "(F2)", 74},
    {" Instrument Editor ", "(F3)", 74},
    {" Player ", "(F5)", 74},
    {" Load Music ", "(F9)", 74},
    {" Save Music ", "(F10)", 73},
    {" Order Editor ", "(F11)", 73},
    {" Information Editor ", "(F12)", 73},
}};

void clearScreenArea(ui::TextScreen& screen) { screen.fillRect(0, 15, 79, 49, ' ', black, lightBlue); }

// The note sits in the screen-name row between the longest name and the F-key.
constexpr int noteColumn = 24;
constexpr int noteLastColumn = 70;
constexpr int unsavedColumn = 25;
constexpr int unsavedRow = 8;
constexpr const char* unsavedText = "Unsaved";

}  // namespace

void Frame::drawMainFrame() {
  clearScreenArea(screen_);

  screen_.drawBevelFrame(0, 0, 79, 4, white, black, true, true);
  screen_.fillRect(1, 1, 78, 3, ' ', white, blue);
  screen_.printAt(2, 2, white, blue, "%s", titleText);
  screen_.printAt(54, 2, white, blue, "%s", creditLine);

  screen_.drawPicture(songPanelPicture.x, songPanelPicture.y, songPanelPicture.width, songPanelPicture.height,
                      white, blue, songPanelPicture.cells);
  screen_.printAt(1, 6, black, lightBlue, "Song Name");
  screen_.printAt(1, 7, black, lightBlue, "File Name");
  screen_.printAt(5, 8, black, lightBlue, "Order");
  screen_.printAt(3, 9, black, lightBlue, "Pattern");
  screen_.printAt(6, 10, black, lightBlue, "Line");
  screen_.printAt(11, 7, lightGrey, black, "%-12.12s", song_.info.fileName.data());

  screen_.drawPicture(instrumentPanelPicture.x, instrumentPanelPicture.y, instrumentPanelPicture.width,
                      instrumentPanelPicture.height, white, blue, instrumentPanelPicture.cells);
  screen_.printAt(57, 6, black, lightBlue, "Instrument");
  screen_.printAt(56, 7, black, lightBlue, "Speed/Tempo");
  screen_.printAt(56, 8, black, lightBlue, "Base Octave");

  screen_.printAt(14, 8, darkGrey, black, "/");
  screen_.printAt(13, 9, darkGrey, black, "/");
  screen_.printAt(13, 10, darkGrey, black, "/");
  screen_.printAt(70, 6, darkGrey, black, ":");
  screen_.printAt(71, 7, darkGrey, black, "/");
  screen_.printAt(14, 10, lightGrey, black, "63");

  screen_.fillRect(1, 14, 78, 14, ui::glyph::lowerHalfBlock, blue, lightBlue);
  const int id = state_.screenId;
  if (id <= screenNone || id >= screenCount) {
    screen_.setCursorShape(32, 0);
    clearScreenArea(screen_);
    return;
  }
  const ScreenName& name = screenNames[static_cast<std::size_t>(id)];
  screen_.printAt(2, 14, black, lightBlue, "%s", name.name);
  screen_.printAt(name.keyColumn, 14, black, lightBlue, "%s", name.key);
  if (id == screenPatternEditor) {
    drawPatternOutline();
    drawStatusPanel();
  }
}

void Frame::drawPatternOutline() {
  screen_.setCursorShape(0, 12);
  const std::uint8_t dark = ui::attribute(blue, lightBlue);
  const std::uint8_t light = ui::attribute(white, lightBlue);
  screen_.putCell(4, 16, 192, dark);
  screen_.putCell(4, 49, 197, dark);
  screen_.putCell(74, 16, 194, dark);
  screen_.putCell(74, 49, 199, light);
  screen_.fillRect(4, 17, 4, 48, 195, blue, lightBlue);
  screen_.fillRect(74, 17, 74, 48, 196, white, lightBlue);
  screen_.fillRect(5, 49, 73, 49, 198, white, lightBlue);
}

void Frame::drawEditState() {
  if (unsaved_) {
    screen_.printAt(unsavedColumn, unsavedRow, white, red, "%s", unsavedText);
  } else {
    screen_.fillRect(unsavedColumn, unsavedRow, unsavedColumn + 6, unsavedRow, ' ', lightGrey, lightBlue);
  }
  if (mailbox_ != nullptr) {
    if (auto posted = mailbox_->take()) note_ = std::move(*posted);
  }
  const int id = state_.screenId;
  if (id <= screenNone || id >= screenCount) return;
  screen_.fillRect(noteColumn, 14, noteLastColumn, 14, ui::glyph::lowerHalfBlock, blue, lightBlue);
  if (!note_.empty()) {
    screen_.printAt(noteColumn, 14, white, lightBlue, " %.*s ", noteLastColumn - noteColumn - 2, note_.c_str());
  }
}

void Frame::drawStatusPanel() {
  drawSongValues();
  drawEditState();
  drawInstrumentValues();
  sequencer_.advancePlayClock();
  drawPlayClock();
  drawPlayLine();
  const SequencerState& play = sequencer_.state();
  if (play.barMode == 0 || play.playMode.load() == playStopped) sequencer_.decayBars();

  if (state_.screenId == screenNone) {
    screen_.setCursorShape(32, 0);
    clearScreenArea(screen_);
  } else {
    views_.draw(state_.screenId);
  }
}

void Frame::repaint() {
  drawMainFrame();
  drawStatusPanel();
}

void Frame::drawSongValues() {
  const OrderList& order = song_.order;
  const PatternStore& patterns = song_.patterns;
  screen_.printAt(11, 6, lightGrey, black, "%-30.30s", song_.info.name.data());
  screen_.printAt(11, 8, lightGrey, black, "%03d", order.cursor);
  screen_.printAt(15, 8, lightGrey, black, "%03d", order.length == 0 ? 0 : order.length - 1);
  screen_.printAt(11, 9, lightGrey, black, "%02d", patterns.currentPattern);
  screen_.printAt(14, 9, lightGrey, black, "%02d", patterns.patternCount - 1);
  screen_.printAt(11, 10, lightGrey, black, "%02d", patterns.cursorRow);
}

void Frame::drawInstrumentValues() {
  const InstrumentBank& bank = song_.instruments;
  if (song_.patterns.currentInstrument != 0) {
    const Instrument& slot = bank.slots[bank.currentSlot < maxInstruments ? bank.currentSlot : 0];
    screen_.printAt(68, 6, lightGrey, black, "%02d", bank.currentSlot + 1);
    screen_.printAt(71, 6, lightGrey, black, "%-8.8s", slot.name.data());
  } else {
    screen_.printAt(68, 6, lightGrey, black, "==");
    screen_.printAt(71, 6, lightGrey, black, "========");
  }
  screen_.printAt(68, 7, lightGrey, black, "%03d", sequencer_.speed());
  screen_.printAt(72, 7, lightGrey, black, "%03d", sequencer_.tempo());
  screen_.printAt(68, 8, lightGrey, black, "%d", song_.info.baseOctave);
  screen_.printAt(69, 10, black, lightBlue, "%10s", song_.info.mode != modePercussion ? "Melody" : "Percussion");
}

void Frame::drawPlayClock() {
  const std::uint32_t elapsed = sequencer_.state().elapsedSeconds;
  const unsigned hours = elapsed / 3600;
  const unsigned rest = elapsed % 3600;
  screen_.printAt(67, 12, black, lightBlue, "Time %01u:%02u:%02u", hours, rest / 60, rest % 60);
}

void Frame::drawPlayLine() {
  const SequencerState& play = sequencer_.state();
  const int mode = play.playMode.load();
  const int row = play.row;
  if (mode == playStopped) {
    screen_.fillRect(1, 12, 64, 12, ' ', black, lightBlue);
    return;
  }
  if (mode == playPatternMode) {
    screen_.printAt(1, 12, white, lightBlue, "Playing... ");
    screen_.printAt(12, 12, black, lightBlue, "Pattern: ");
    screen_.printAt(21, 12, white, lightBlue, "%02d", static_cast<int>(play.playedPattern));
    screen_.printAt(23, 12, black, lightBlue, ", Line: ");
    screen_.printAt(31, 12, white, lightBlue, "%02d", row);
    screen_.printAt(33, 12, black, lightBlue, "/");
    screen_.printAt(34, 12, white, lightBlue, "63");
    screen_.fillRect(36, 12, 64, 12, ' ', black, lightBlue);
    return;
  }
  const unsigned index = play.orderIndex;
  if (index >= orderCapacity) return;
  const unsigned entry = song_.order.entries[index];
  if (entry >= maxPatterns) return;
  const OrderList& order = song_.order;
  screen_.printAt(1, 12, white, lightBlue, "Playing... ");
  screen_.printAt(12, 12, black, lightBlue, "Order: ");
  screen_.printAt(19, 12, white, lightBlue, "%03u", index);
  screen_.printAt(22, 12, black, lightBlue, "/");
  screen_.printAt(23, 12, white, lightBlue, "%03d", order.length == 0 ? 0 : order.length - 1);
  screen_.printAt(26, 12, black, lightBlue, ", Pattern: ");
  screen_.printAt(37, 12, white, lightBlue, "%02u", entry);
  screen_.printAt(39, 12, black, lightBlue, ", Line: ");
  screen_.printAt(47, 12, white, lightBlue, "%02d", row);
  screen_.printAt(49, 12, black, lightBlue, "/");
  screen_.printAt(50, 12, white, lightBlue, "63");
  screen_.fillRect(52, 12, 64, 12, ' ', black, lightBlue);
}

}  // namespace ktr::tracker
