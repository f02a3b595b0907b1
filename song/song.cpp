#include "song/song.h"

namespace ktr {

bool isEmptyCell(const PatternCell& cell) { return cell == emptyCell; }

void clearPattern(Song& song, int pattern) {
  for (Track& track : song.patterns.patterns[static_cast<std::size_t>(pattern)].tracks) {
    track.rows.fill(emptyCell);
  }
}

Instrument defaultInstrument() {
  Instrument instrument;
  fillBlank(instrument.name);
  // 1 selects FM, so operator 0 modulates operator 1; the struct's own default of 0 would be
  // additive.
  instrument.operators[0].connection = 1;
  return instrument;
}

void resetInstrument(Song& song, int slot) {
  song.instruments.slots[static_cast<std::size_t>(slot)] = defaultInstrument();
}

std::string fourOperatorSlotList(const InstrumentBank& bank) {
  std::string list;
  for (int i = 0; i < maxInstruments; ++i) {
    const Instrument& slot = bank.slots[static_cast<std::size_t>(i)];
    if (slot.inUse == 0 || !slot.isFourOperator()) continue;
    if (!list.empty()) list += ' ';
    list += static_cast<char>('0' + (i + 1) / 10);
    list += static_cast<char>('0' + (i + 1) % 10);
  }
  return list;
}

// Searches from the last pattern down and stops at the first cell that isn't empty: with the
// highest such cell in pattern 4 the count becomes 5. All 11 tracks are searched, whatever the
// mode.
void updatePatternCount(Song& song) {
  for (int p = maxPatterns - 1; p >= 0; --p) {
    for (const Track& track : song.patterns.patterns[static_cast<std::size_t>(p)].tracks) {
      for (const PatternCell& cell : track.rows) {
        if (!isEmptyCell(cell)) {
          song.patterns.patternCount = static_cast<std::uint8_t>(p + 1);
          return;
        }
      }
    }
  }
  // A song with no notes still has one pattern.
  song.patterns.patternCount = 1;
}

// The first 255 ends the list even if entries follow it: 0, 1, 255, 2 gives length 2. A list
// without a 255 gives 256, which needs the 16-bit count.
void updateOrderLength(Song& song) {
  std::uint16_t length = 0;
  while (length < orderCapacity && song.order.entries[length] != orderEmpty) ++length;
  song.order.length = length;
}

namespace {

void resetEditPosition(Song& song) {
  PatternStore& store = song.patterns;
  store.cursorField = 0;
  store.cursorDigit = 0;
  store.currentInstrument = 1;
  store.currentVolume = volumeNone;
  store.topRow = 0;
  store.cursorRow = 0;
  store.currentPattern = 0;
}

void resetInstrumentSelection(Song& song) {
  InstrumentBank& bank = song.instruments;
  bank.listTop = 0;
  bank.currentSlot = 0;
  bank.editorField = 1;
  bank.operatorSide = 0;
  bank.editorCursor = 0;
  bank.fourOperatorPage = 0;
  bank.fourOperatorColumn = 0;
}

void resetSongInfo(Song& song) {
  SongInfo& info = song.info;
  info.initialSpeed = info.speed = 6;
  info.initialTempo = info.tempo = 125;
  info.baseOctave = 4;
  fillBlank(info.name);
  fillBlank(info.fileName);
  info.infoField = 0;
  info.infoCursor = 0;
}

}  // namespace

void newSong(Song& song, NewSongHooks& hooks) {
  resetEditPosition(song);
  for (int p = 0; p < maxPatterns; ++p) clearPattern(song, p);
  song.patterns.patternCount = 1;
  resetInstrumentSelection(song);
  for (int slot = 0; slot < maxInstruments; ++slot) resetInstrument(song, slot);
  song.instruments.bankMarks.fill(0);
  hooks.resetSequencerState();
  song.order.entries.fill(orderEmpty);
  resetSongInfo(song);
  // The mode is not reset, so the chip is set to the mode the song already had.
  hooks.setRhythmMode(song.info.mode == modePercussion);
}

void newSongPartial(Song& song, NewSongHooks& hooks, const NewSongChoices& choices) {
  if (choices.clearPatterns) {
    for (int p = 0; p < maxPatterns; ++p) clearPattern(song, p);
    updatePatternCount(song);
  }
  if (choices.clearInstruments) {
    for (int slot = 0; slot < maxInstruments; ++slot) resetInstrument(song, slot);
    song.instruments.bankMarks.fill(0);
  }
  if (choices.clearOrderList) song.order.entries.fill(orderEmpty);
  // From here on the resets happen whatever was chosen, so the song name, file name, speed and
  // tempo go even when patterns are kept.
  resetEditPosition(song);
  resetInstrumentSelection(song);
  hooks.resetSequencerState();
  resetSongInfo(song);
  updatePatternCount(song);
  updateOrderLength(song);
}

}  // namespace ktr
