#include "song/song_file.h"

#include <algorithm>
#include <cstring>

namespace ktr {

namespace {

constexpr std::size_t cellSize = sizeof(PatternCell);
constexpr std::size_t rawTrackSize = rowsPerTrack * cellSize;
constexpr std::uint8_t flagRaw = 0;
constexpr std::uint8_t flagRunLength = 1;
static_assert(sizeof(Track) == rawTrackSize, "a track's rows are stored as they lie in memory");

// Reads from a file and remembers whether it ever came up short. What a short read
// did get stays where it landed.
class Input {
 public:
  explicit Input(pc::DosFile& file) : file_(file) {}
  bool read(void* buffer, std::size_t size) {
    // Once short, later calls return before touching lastCount_, so it still tells how much the
    // failing read got; readTrack relies on this.
    if (shortOfData_) return false;
    const std::size_t got = file_.read(buffer, size);
    lastCount_ = got;
    if (got < size) shortOfData_ = true;
    return !shortOfData_;
  }
  bool readByte(std::uint8_t& value) {
    // Reading into a local leaves the caller's value as it was when the read fails.
    std::uint8_t byte = 0;
    if (!read(&byte, 1)) return false;
    value = byte;
    return true;
  }
  std::size_t lastCount() const { return lastCount_; }

 private:
  pc::DosFile& file_;
  bool shortOfData_ = false;
  std::size_t lastCount_ = 0;
};

// Writes to a file and remembers whether any write fell short; after the first
// failure nothing more is written.
class Output {
 public:
  explicit Output(pc::DosFile& file) : file_(file) {}
  void write(const void* buffer, std::size_t size) {
    // Since a failure sticks, saveSongFile can write the whole song and test failed() once at the
    // end.
    if (failed_) return;
    if (file_.write(buffer, size) != size) failed_ = true;
  }
  void writeByte(std::uint8_t value) { write(&value, 1); }
  bool failed() const { return failed_; }

 private:
  pc::DosFile& file_;
  bool failed_ = false;
};

// The fields of one instrument record, wherever the reader keeps them.
struct InstrumentFields {
  std::array<char, 9>& name;
  std::uint8_t& voiceKind;
  std::uint8_t& percussionVoice;
  std::uint8_t& defaultVolume;
  std::uint8_t& defaultPanning;
  std::array<OperatorParams, 2>& operators;
  std::array<std::uint8_t, 2>& waveSelect;
  std::uint8_t& fourOperator;
  std::array<OperatorParams, 2>& upperOperators;
  std::array<std::uint8_t, 2>& upperWaveSelect;
};

// Version 1 ends every instrument record with a form byte, and a four-operator
// record with operators 2 and 3 and their wave selects.
constexpr std::uint8_t formTwoOperator = 0;
constexpr std::uint8_t formFourOperator = 1;

enum class ReadResult { ok, shortFile, badHeader, badInstrument };

enum class RecordResult { ok, shortFile, badForm };

struct Header {
  std::array<std::uint8_t, ktrHeaderSize> bytes{};
  std::uint8_t mode() const { return bytes[47]; }
  std::uint8_t speed() const { return bytes[48]; }
  std::uint8_t tempo() const { return bytes[49]; }
  std::uint8_t instrumentCount() const { return bytes[50]; }
  std::uint8_t patternCount() const { return bytes[51]; }
  std::uint8_t version() const { return bytes[15]; }
  // The name up to its NUL, at most 30 characters; the rest of the field NUL.
  void copyName(std::array<char, 31>& name) const {
    name.fill('\0');
    for (std::size_t i = 0; i < name.size() - 1; ++i) {
      const char c = static_cast<char>(bytes[ktrHeaderNameOffset + i]);
      if (c == '\0') break;
      name[i] = c;
    }
  }
};

ReadResult readHeader(Input& in, Header& header) {
  if (!in.read(header.bytes.data(), header.bytes.size())) return ReadResult::shortFile;
  if (std::memcmp(header.bytes.data(), ktrSignature.data(), ktrSignature.size()) != 0 ||
      header.version() > ktrFormatVersionFourOperator) {
    return ReadResult::badHeader;
  }
  // More patterns than a song can hold: the file is damaged or not ours.
  if (header.patternCount() > maxPatterns) return ReadResult::badHeader;
  return ReadResult::ok;
}

bool readTwoOperatorPart(Input& in, const InstrumentFields& out) {
  if (!in.read(out.name.data(), out.name.size())) return false;
  out.name.back() = '\0';
  if (!in.readByte(out.voiceKind) || !in.readByte(out.percussionVoice) || !in.readByte(out.defaultVolume) ||
      !in.readByte(out.defaultPanning)) {
    return false;
  }
  if (out.percussionVoice == bassDrum) {
    return in.read(&out.operators[0], sizeof(OperatorParams)) &&
           in.read(&out.operators[1], sizeof(OperatorParams)) && in.read(out.waveSelect.data(), 2);
  }
  if (!in.read(&out.operators[0], sizeof(OperatorParams))) return false;
  out.operators[1] = OperatorParams{};
  out.waveSelect[1] = 0;
  return in.read(out.waveSelect.data(), 1);
}

RecordResult readInstrumentRecord(Input& in, std::uint8_t version, const InstrumentFields& out) {
  out.fourOperator = 0;
  if (!readTwoOperatorPart(in, out)) return RecordResult::shortFile;
  if (version == ktrFormatVersion) return RecordResult::ok;
  std::uint8_t form = 0;
  if (!in.readByte(form)) return RecordResult::shortFile;
  if (form == formTwoOperator) return RecordResult::ok;
  // Four operators need the pair of a melodic voice: a record with one operator
  // or any other form is not ours.
  if (form != formFourOperator || out.percussionVoice != bassDrum) return RecordResult::badForm;
  if (!in.read(&out.upperOperators[0], sizeof(OperatorParams)) ||
      !in.read(&out.upperOperators[1], sizeof(OperatorParams)) || !in.read(out.upperWaveSelect.data(), 2)) {
    return RecordResult::shortFile;
  }
  out.fourOperator = 1;
  return RecordResult::ok;
}

ReadResult asReadResult(RecordResult result) {
  return result == RecordResult::badForm ? ReadResult::badInstrument : ReadResult::shortFile;
}

// A short read of the cells from `row` on leaves the cells it did not fill whole
// as empty cells.
void emptyUnreadCells(Track& track, int row, std::size_t bytesGot) {
  // The division drops a cell that arrived in part: 12 bytes from row 0 are two whole cells, so
  // clearing starts at row 2 and wipes the two stray bytes.
  for (auto r = static_cast<std::size_t>(row) + bytesGot / cellSize; r < track.rows.size(); ++r) {
    track.rows[r] = emptyCell;
  }
}

bool readTrack(Input& in, Track& track) {
  std::uint8_t flag = 0;
  if (!in.readByte(flag)) return false;
  // Any flag other than 1 is taken as raw.
  if (flag != flagRunLength) {
    if (in.read(track.rows.data(), rawTrackSize)) return true;
    emptyUnreadCells(track, 0, in.lastCount());
    return false;
  }
  int row = 0;
  while (row < rowsPerTrack) {
    std::uint8_t count = 0;
    if (!in.readByte(count)) return false;
    PatternCell& first = track.rows[static_cast<std::size_t>(row)];
    if (!in.read(&first, cellSize)) {
      // Passing 0 bytes clears from this row on, the partly read cell included.
      emptyUnreadCells(track, row, 0);
      return false;
    }
    ++row;
    // A count of 0 or 1 fills one row; one that runs past row 63 is cut there.
    for (int left = count; left > 1 && row < rowsPerTrack; --left, ++row) {
      // The run's cell was read straight into its first row and is copied from there. A count of 5
      // at row 62 fills rows 62 and 63, and the remaining three are dropped.
      track.rows[static_cast<std::size_t>(row)] = first;
    }
  }
  return true;
}

// Blocks lie pattern by pattern, track by track, and vary in length with no index to find them by.
// The track count must therefore be the one the writer used, and reading can't resume after a
// failed block.
bool readPatterns(Input& in, std::array<Pattern, maxPatterns>& patterns, int patternCount, int trackCount) {
  for (int p = 0; p < patternCount; ++p) {
    for (int t = 0; t < trackCount; ++t) {
      if (!readTrack(in, patterns[static_cast<std::size_t>(p)].tracks[static_cast<std::size_t>(t)])) return false;
    }
  }
  return true;
}

ReadResult readSong(Input& in, Song& song) {
  Header header;
  if (const ReadResult result = readHeader(in, header); result != ReadResult::ok) return result;
  SongInfo& info = song.info;
  header.copyName(info.name);
  info.mode = header.mode();
  info.speed = info.initialSpeed = header.speed();
  info.tempo = info.initialTempo = header.tempo();
  song.patterns.patternCount = header.patternCount();
  song.deriveTrackCount();

  if (!in.read(song.order.entries.data(), song.order.entries.size())) return ReadResult::shortFile;

  for (int i = 0; i < header.instrumentCount(); ++i) {
    std::uint8_t slotIndex = 0;
    if (!in.readByte(slotIndex)) return ReadResult::shortFile;
    if (slotIndex >= maxInstruments) return ReadResult::badInstrument;
    Instrument& slot = song.instruments.slots[slotIndex];
    const InstrumentFields fields{slot.name,           slot.voiceKind,      slot.percussionVoice,
                                  slot.defaultVolume,  slot.defaultPanning, slot.operators,
                                  slot.waveSelect,     slot.fourOperator,   slot.upperOperators,
                                  slot.upperWaveSelect};
    if (const RecordResult result = readInstrumentRecord(in, header.version(), fields); result != RecordResult::ok) {
      return asReadResult(result);
    }
    slot.inUse = 1;
  }

  if (!readPatterns(in, song.patterns.patterns, song.patterns.patternCount, song.trackCount)) {
    return ReadResult::shortFile;
  }
  return ReadResult::ok;
}

ReadResult readSlot(Input& in, SongSlot& slot) {
  Header header;
  if (const ReadResult result = readHeader(in, header); result != ReadResult::ok) return result;
  header.copyName(slot.name);
  slot.mode = header.mode();
  slot.speed = header.speed();
  slot.tempo = header.tempo();

  if (!in.read(slot.orderEntries.data(), slot.orderEntries.size())) return ReadResult::shortFile;

  for (int i = 0; i < header.instrumentCount(); ++i) {
    std::uint8_t index = 0;
    if (!in.readByte(index)) return ReadResult::shortFile;
    if (index >= maxInstruments) return ReadResult::badInstrument;
    const InstrumentFields fields{slot.instrumentNames[index],     slot.voiceKind[index],
                                  slot.percussionVoice[index],     slot.defaultVolume[index],
                                  slot.defaultPanning[index],      slot.operatorParams[index],
                                  slot.waveSelect[index],          slot.fourOperator[index],
                                  slot.upperOperatorParams[index], slot.upperWaveSelect[index]};
    if (const RecordResult result = readInstrumentRecord(in, header.version(), fields); result != RecordResult::ok) {
      return asReadResult(result);
    }
  }

  if (!readPatterns(in, slot.patterns, header.patternCount(), trackCountForMode(slot.mode))) {
    return ReadResult::shortFile;
  }
  return ReadResult::ok;
}

void writeInstrumentRecord(Output& out, std::uint8_t version, int slotIndex, const Instrument& instrument) {
  out.writeByte(static_cast<std::uint8_t>(slotIndex));
  out.write(instrument.name.data(), instrument.name.size());
  out.writeByte(instrument.voiceKind);
  out.writeByte(instrument.percussionVoice);
  out.writeByte(instrument.defaultVolume);
  out.writeByte(instrument.defaultPanning);
  out.write(&instrument.operators[0], sizeof(OperatorParams));
  if (instrument.percussionVoice == bassDrum) {
    out.write(&instrument.operators[1], sizeof(OperatorParams));
    out.write(instrument.waveSelect.data(), 2);
  } else {
    out.write(instrument.waveSelect.data(), 1);
  }
  if (version == ktrFormatVersion) return;
  if (!instrument.isFourOperator()) {
    out.writeByte(formTwoOperator);
    return;
  }
  out.writeByte(formFourOperator);
  out.write(&instrument.upperOperators[0], sizeof(OperatorParams));
  out.write(&instrument.upperOperators[1], sizeof(OperatorParams));
  out.write(instrument.upperWaveSelect.data(), 2);
}

void writeTrack(Output& out, const Track& track) {
  // Counts the runs before writing, since the flag comes first. An empty track is one run and
  // takes 7 bytes with its flag, against 321 raw.
  int runs = 1;
  for (std::size_t row = 1; row < track.rows.size(); ++row) {
    if (track.rows[row] != track.rows[row - 1]) ++runs;
  }
  // A run takes 6 bytes, the raw form 320: run-length up to 53 runs.
  if (runs * static_cast<int>(cellSize + 1) >= static_cast<int>(rawTrackSize)) {
    out.writeByte(flagRaw);
    out.write(track.rows.data(), rawTrackSize);
    return;
  }
  out.writeByte(flagRunLength);
  std::size_t start = 0;
  while (start < track.rows.size()) {
    std::size_t end = start + 1;
    while (end < track.rows.size() && track.rows[end] == track.rows[start]) ++end;
    // A run has at most 64 rows, so its length fits the byte.
    out.writeByte(static_cast<std::uint8_t>(end - start));
    out.write(&track.rows[start], cellSize);
    start = end;
  }
}

// The limit applies to the whole path, so a drive or directory in front uses up some of the 12
// characters.
bool isSongFileName(std::string_view path) {
  return path.size() <= 12 && path.find('.') != std::string_view::npos;
}

}  // namespace

std::uint8_t songFormatVersion(const Song& song) {
  const bool fourOperators = std::any_of(song.instruments.slots.begin(), song.instruments.slots.end(),
                                         [](const Instrument& slot) { return slot.inUse != 0 && slot.isFourOperator(); });
  return fourOperators ? ktrFormatVersionFourOperator : ktrFormatVersion;
}

bool loadSongFile(Song& song, pc::DosServices& dos, FileUi& ui, std::string_view path) {
  ui.showBusy(ktrBusyLoading);
  std::unique_ptr<pc::DosFile> file = dos.openRead(path);
  if (!file) {
    ui.showError(ktrOpenError);
    return false;
  }
  Input in(*file);
  switch (readSong(in, song)) {
    case ReadResult::ok:
      break;
    case ReadResult::shortFile:
    case ReadResult::badHeader:
      ui.showError(ktrHeaderError);
      return false;
    case ReadResult::badInstrument:
      ui.showError(ktrInstrumentError);
      return false;
  }
  // Closes the file before the screen is redrawn; on the error returns the unique_ptr closes it.
  file.reset();
  ui.repaint();
  return true;
}

bool saveSongFile(const Song& song, pc::DosServices& dos, FileUi& ui, std::string_view path,
                  bool confirmOverwrite) {
  if (!isSongFileName(path)) {
    ui.showError(ktrCreateError);
    return false;
  }
  if (confirmOverwrite && dos.exists(path)) {
    const bool overwrite = ui.confirmOverwrite(path.substr(path.find_last_of('/') + 1));
    ui.repaint();
    if (!overwrite) return false;
  }
  ui.showBusy(ktrBusySaving);

  const SongInfo& info = song.info;
  std::array<std::uint8_t, ktrHeaderSize> header{};
  std::memcpy(header.data(), ktrSignature.data(), ktrSignature.size());
  const std::uint8_t version = songFormatVersion(song);
  header[15] = version;
  for (std::size_t i = 0; i < ktrHeaderNameSize - 1 && info.name[i] != '\0'; ++i) {
    header[ktrHeaderNameOffset + i] = static_cast<std::uint8_t>(info.name[i]);
  }
  header[47] = info.mode;
  header[48] = info.initialSpeed;
  header[49] = info.initialTempo;
  header[50] = static_cast<std::uint8_t>(
      std::count_if(song.instruments.slots.begin(), song.instruments.slots.end(),
                    [](const Instrument& instrument) { return instrument.inUse != 0; }));
  header[51] = song.patterns.patternCount;

  std::unique_ptr<pc::DosFile> file = dos.create(path);
  if (!file) {
    ui.showError(ktrCreateError);
    return false;
  }
  Output out(*file);
  out.write(header.data(), header.size());
  out.write(song.order.entries.data(), song.order.entries.size());
  for (int slot = 0; slot < maxInstruments; ++slot) {
    const Instrument& instrument = song.instruments.slots[static_cast<std::size_t>(slot)];
    if (instrument.inUse != 0) writeInstrumentRecord(out, version, slot, instrument);
  }
  // The header's mode byte decides how many tracks a reader expects.
  const int trackCount = trackCountForMode(info.mode);
  const int patternCount = std::min<int>(song.patterns.patternCount, maxPatterns);
  for (int p = 0; p < patternCount; ++p) {
    for (int t = 0; t < trackCount; ++t) {
      writeTrack(out, song.patterns.patterns[static_cast<std::size_t>(p)].tracks[static_cast<std::size_t>(t)]);
    }
  }
  if (out.failed() || !file->commit()) {
    ui.showError(ktrCreateError);
    return false;
  }
  file.reset();
  ui.repaint();
  return true;
}

bool readSongSlot(SongSlot& slot, pc::DosServices& dos, std::string_view path) {
  if (slot.loaded != 0) return false;
  const std::unique_ptr<pc::DosFile> file = dos.openRead(path);
  if (!file) return false;
  for (int i = 0; i < maxInstruments; ++i) {
    const auto index = static_cast<std::size_t>(i);
    slot.voiceKind[index] = voiceKindMelodic;
    slot.percussionVoice[index] = bassDrum;
    slot.defaultPanning[index] = 0;
    fillBlank(slot.instrumentNames[index]);
    slot.operatorParams[index][0].connection = 1;
    slot.fourOperator[index] = 0;
  }
  Input in(*file);
  if (readSlot(in, slot) != ReadResult::ok) return false;
  slot.loaded = 1;
  return true;
}

}  // namespace ktr
