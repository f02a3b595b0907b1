#include "interchange/rol_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interchange/byte_order.h"
#include "interchange/rol_format.h"

namespace ktr {

using namespace interchange_detail;

namespace {

// Reads the ROL file front to back. A read the file can't satisfy marks the reader
// failed, and every later read returns zeros, so the import always runs out.
class RolReader {
 public:
  explicit RolReader(pc::DosFile& file) : file_(file) {}

  bool failed() const { return failed_; }

  void bytes(void* destination, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(destination);
    while (size > 0) {
      if (failed_) {
        std::memset(out, 0, size);
        return;
      }
      if (next_ == end_ && !refill()) continue;
      const std::size_t n = std::min(size, end_ - next_);
      std::memcpy(out, buffer_.data() + next_, n);
      next_ += n;
      out += n;
      size -= n;
    }
  }
  void skip(std::size_t size) {
    std::array<std::uint8_t, 16> scratch{};
    while (size > 0) {
      const std::size_t n = std::min(size, scratch.size());
      bytes(scratch.data(), n);
      size -= n;
    }
  }
  std::int16_t i16() {
    std::array<std::uint8_t, 2> b{};
    bytes(b.data(), b.size());
    return getI16(b.data());
  }
  float f32() {
    std::array<std::uint8_t, 4> b{};
    bytes(b.data(), b.size());
    return getF32(b.data());
  }

 private:
  bool refill() {
    end_ = file_.read(buffer_.data(), buffer_.size());
    next_ = 0;
    if (end_ == 0) failed_ = true;
    return end_ != 0;
  }

  pc::DosFile& file_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
};

constexpr int registeredNameLimit = 98;
constexpr int lowestCellNote = 1;
constexpr int highestCellNote = 96;
constexpr int rolNoteOffset = 11;
constexpr int semitonesPerOctave = 12;
constexpr int fullVolume = 64;
constexpr int inTunePitch = 32;
constexpr int highestPitch = 63;

bool isSoundingNote(const PatternCell& cell) {
  return cell.note != noteNone && cell.note != noteKeyOff;
}

// A ROL note outside the chip's eight octaves is moved by whole octaves into them,
// so it keeps its pitch class and its place in the rhythm.
std::uint8_t cellNoteFromRol(int rolNote) {
  int note = rolNote - rolNoteOffset;
  while (note < lowestCellNote) note += semitonesPerOctave;
  while (note > highestCellNote) note -= semitonesPerOctave;
  return static_cast<std::uint8_t>(note);
}

// v × 64 truncated, kept within 0-64.
std::uint8_t cellVolumeFromRol(float value) {
  const float scaled = value * static_cast<float>(fullVolume);
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= static_cast<float>(fullVolume)) return fullVolume;
  return static_cast<std::uint8_t>(scaled);
}

// p × 32 truncated, kept within 0-63.
std::uint8_t pitchParamFromRol(float value) {
  const float scaled = value * static_cast<float>(inTunePitch);
  if (std::isnan(scaled)) return inTunePitch;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= static_cast<float>(highestPitch)) return highestPitch;
  return static_cast<std::uint8_t>(scaled);
}

using TimbreName = std::array<char, 9>;

// The name as compared: up to its NUL (8 characters at most), trailing blanks off.
std::string_view trimmedName(const TimbreName& name) {
  std::size_t end = 0;
  while (end < 8 && name[end] != '\0') ++end;
  while (end > 0 && name[end - 1] == ' ') --end;
  return {name.data(), end};
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

class RolImport {
 public:
  RolImport(Song& song, RolReader& reader) : song_(song), in_(reader) {}

  // Everything read from the ROL file; false when it is not a ROL song or ends early.
  bool readFile() {
    std::array<std::uint8_t, rol::headerSize> header{};
    in_.bytes(header.data(), header.size());
    if (in_.failed() ||
        !std::equal(rol::versionBytes.begin(), rol::versionBytes.end(), header.begin())) {
      return false;
    }
    song_.info.mode = header[rol::modeOffset];
    song_.deriveTrackCount();
    takeSongName(header);
    ticksPerBeat_ = getU16(header.data() + rol::ticksPerBeatOffset);
    basicTempo_ = getF32(header.data() + rol::basicTempoOffset);
    const SpeedTempo base = speedTempoFromRol(ticksPerBeat_, basicTempo_);
    song_.info.speed = song_.info.initialSpeed = base.speed;
    song_.info.tempo = song_.info.initialTempo = base.tempo;

    if (!readTempoEvents()) return false;
    for (int voice = 0; voice < song_.trackCount; ++voice) {
      if (!readNoteTrack(voice) || !readTimbreTrack(voice) || !readVolumeTrack(voice) ||
          !readPitchTrack(voice)) {
        return false;
      }
    }
    return !in_.failed();
  }

  // The track's last note stops where its durations end, and the song where the
  // longest track ends: a ROL plays once, so its last tick jumps to the first empty
  // order entry, which stops playback (every voice keyed off) and makes the song one
  // that ends rather than one that repeats. A song cut at the tick limit fills all
  // its patterns and jumps from the last row.
  void endTheSong() {
    for (int voice = 0; voice < song_.trackCount; ++voice) {
      const int end = voiceEnds_[static_cast<std::size_t>(voice)];
      if (end <= 0 || end >= songEnd_) continue;
      PatternCell& cell = cellAt(end, voice);
      if (cell.note == noteNone) cell.note = noteKeyOff;
    }
    if (songEnd_ <= 0) return;
    jumpToTheEndAt(cutAtTickLimit_ ? rol::tickLimit - 1 : songEnd_ - 1, patternsUsed());
  }

  // Patterns holding the song: ticks up to E, rounded up to whole patterns.
  int patternsUsed() const { return songEnd_ / rowsPerTrack + (songEnd_ % rowsPerTrack != 0 ? 1 : 0); }
  int registeredCount() const { return registered_; }

 private:
  PatternCell& cellAt(int tick, int track) {
    return song_.patterns.cell(tick / rowsPerTrack, track, tick % rowsPerTrack);
  }

  void takeSongName(const std::array<std::uint8_t, rol::headerSize>& header) {
    if (std::memcmp(header.data() + rol::signatureOffset, rol::ownSignature, 3) != 0) return;
    fillBlank(song_.info.name);
    const std::size_t room = rol::signatureOffset + rol::signatureSize - rol::songNameOffset;
    for (std::size_t i = 0; i < 30 && i < room; ++i) {
      const auto c = static_cast<char>(header[rol::songNameOffset + i]);
      if (c == '\0') break;
      song_.info.name[i] = c;
    }
  }

  // A count below zero is a damaged file.
  bool readCount(int& count) {
    count = in_.i16();
    return !in_.failed() && count >= 0;
  }

  bool readTempoEvents() {
    int count = 0;
    if (!readCount(count)) return false;
    for (int i = 0; i < count && !in_.failed(); ++i) {
      const int tick = in_.i16();
      const float multiplier = in_.f32();
      if (tick < 0 || tick >= rol::tickLimit) continue;
      const SpeedTempo st = speedTempoFromRol(ticksPerBeat_, basicTempo_ * multiplier);
      PatternCell& speedCell = cellAt(tick, 0);
      speedCell.effect = 'A';
      speedCell.effectParam = st.speed;
      PatternCell& tempoCell = cellAt(tick, 1);
      tempoCell.effect = 'T';
      tempoCell.effectParam = st.tempo;
    }
    return !in_.failed();
  }

  bool readNoteTrack(int voice) {
    in_.skip(rol::trackNameSize);
    const std::int16_t total = in_.i16();
    if (in_.failed()) return false;
    if (total == 0) return true;
    // The running time is a 16-bit signed number, as the format's own.
    std::int16_t time = 0;
    bool endsInRest = false;
    while (time < total) {
      const int note = in_.i16();
      const std::int16_t duration = in_.i16();
      if (in_.failed()) return false;
      if (time >= 0 && time < rol::tickLimit) {
        cellAt(time, voice).note = note == 0 ? noteKeyOff : cellNoteFromRol(note);
        songEnd_ = std::max<int>(songEnd_, time);
      }
      endsInRest = note == 0;
      time = static_cast<std::int16_t>(time + duration);
    }
    if (songEnd_ < time) songEnd_ = std::min<int>(time, rol::tickLimit - 1);
    if (time >= rol::tickLimit) cutAtTickLimit_ = true;
    if (!endsInRest) voiceEnds_[static_cast<std::size_t>(voice)] = time;
    return true;
  }

  // The jump goes in the last track whose effect is free, else over a pitch (that of
  // a note on the song's very last tick); the speed and tempo stay.
  void jumpToTheEndAt(int tick, int firstEmptyEntry) {
    PatternCell* chosen = nullptr;
    for (int track = song_.trackCount - 1; track >= 0 && chosen == nullptr; --track) {
      if (cellAt(tick, track).effect == 0) chosen = &cellAt(tick, track);
    }
    for (int track = song_.trackCount - 1; track >= 0 && chosen == nullptr; --track) {
      if (cellAt(tick, track).effect == 'F') chosen = &cellAt(tick, track);
    }
    if (chosen == nullptr) return;
    chosen->effect = 'B';
    chosen->effectParam = static_cast<std::uint8_t>(firstEmptyEntry);
  }

  bool readTimbreTrack(int voice) {
    in_.skip(rol::trackNameSize);
    int count = 0;
    if (!readCount(count)) return false;
    if (count == 0) return true;
    TimbreName current{};
    int previous = 0;
    for (int i = 0; i < count; ++i) {
      const int tick = in_.i16();
      if (in_.failed()) return false;
      applyTimbre(voice, current, previous, tick);
      in_.bytes(current.data(), rol::timbreNameSize);
      // A name of nine characters keeps its first eight.
      current[8] = '\0';
      in_.skip(rol::timbreFillerSize);
      previous = tick;
    }
    if (in_.failed()) return false;
    applyTimbre(voice, current, previous, songEnd_ + 1);
    return true;
  }

  template <typename Apply>
  bool readValueTrack(float initial, Apply apply) {
    in_.skip(rol::trackNameSize);
    int count = 0;
    if (!readCount(count)) return false;
    if (count == 0) return true;
    float current = initial;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
      const int tick = in_.i16();
      if (in_.failed()) return false;
      apply(current, previous, tick);
      current = in_.f32();
      previous = tick;
    }
    if (in_.failed()) return false;
    apply(current, previous, songEnd_ + 1);
    return true;
  }

  bool readVolumeTrack(int voice) {
    return readValueTrack(0.0f, [&](float v, int a, int b) { applyVolume(voice, v, a, b); });
  }
  bool readPitchTrack(int voice) {
    return readValueTrack(1.0f, [&](float p, int a, int b) { applyPitch(voice, p, a, b); });
  }

  // The instrument number of a timbre name, registering it when it is new.
  int instrumentFor(const TimbreName& name) {
    const std::string_view wanted = trimmedName(name);
    for (int m = 0; m < registered_; ++m) {
      if (sameNameIgnoringCase(
              trimmedName(song_.instruments.slots[static_cast<std::size_t>(m)].name), wanted)) {
        return m + 1;
      }
    }
    if (registered_ >= registeredNameLimit) return registered_ + 1;
    Instrument& slot = song_.instruments.slots[static_cast<std::size_t>(registered_)];
    fillBlank(slot.name);
    std::copy(wanted.begin(), wanted.end(), slot.name.begin());
    return ++registered_;
  }

  // Ticks outside 0-6399 are never written.
  static void clampRange(int& a, int& b) {
    a = std::max(a, 0);
    b = std::min(b, rol::tickLimit);
  }

  void applyTimbre(int voice, const TimbreName& name, int a, int b) {
    if (name[0] == '\0') return;
    const auto instrument = static_cast<std::uint8_t>(instrumentFor(name));
    clampRange(a, b);
    for (int t = a; t < b; ++t) {
      PatternCell& cell = cellAt(t, voice);
      if (isSoundingNote(cell)) cell.instrument = instrument;
    }
  }

  void applyVolume(int voice, float value, int a, int b) {
    const std::uint8_t volume = cellVolumeFromRol(value);
    if (a >= 0 && a < rol::tickLimit) cellAt(a, voice).volume = volume;
    clampRange(a, b);
    for (int t = a; t < b; ++t) {
      PatternCell& cell = cellAt(t, voice);
      if (isSoundingNote(cell)) cell.volume = volume;
    }
  }

  // A later pitch event replaces an earlier one at the same tick (so a first event at
  // tick 0 is not lost behind the in-tune mark of row 0); speed and tempo stay.
  static bool takesPitch(const PatternCell& cell) { return cell.effect == 0 || cell.effect == 'F'; }

  void applyPitch(int voice, float value, int a, int b) {
    const std::uint8_t param = pitchParamFromRol(value);
    if (a >= 0 && a < rol::tickLimit) {
      PatternCell& first = cellAt(a, voice);
      if (takesPitch(first)) {
        first.effect = 'F';
        first.effectParam = param;
      }
    }
    clampRange(a, b);
    for (int t = a; t < b; ++t) {
      PatternCell& cell = cellAt(t, voice);
      if (isSoundingNote(cell) && takesPitch(cell)) {
        cell.effect = 'F';
        cell.effectParam = param;
      }
    }
  }

  Song& song_;
  RolReader& in_;
  std::uint16_t ticksPerBeat_ = 0;
  float basicTempo_ = 0;
  int songEnd_ = 0;
  int registered_ = 0;
  // Where each voice's note track ends, when its last pair is a note (0: none).
  std::array<int, tracksPerPattern> voiceEnds_{};
  bool cutAtTickLimit_ = false;
};

std::size_t fileNameStart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Fills the registered slots from the open bank in slot 0; the message on failure.
const char* fillFromBank(Song& song, BankSlots& banks, int registered) {
  const std::uint32_t names = banks.bankNameCount(0);
  for (int m = 0; m < registered; ++m) {
    Instrument& slot = song.instruments.slots[static_cast<std::size_t>(m)];
    const std::string_view wanted = trimmedName(slot.name);
    for (std::uint32_t i = 0; i < names; ++i) {
      TimbreName bankName{};
      if (!banks.bankName(0, i, bankName)) return "Instrument's name load error";
      if (!sameNameIgnoringCase(trimmedName(bankName), wanted)) continue;
      BankInstrument record;
      if (!banks.readBankInstrument(0, i, record)) return "Instrument load error";
      slot = instrumentFromBank(record);
      break;
    }
  }
  return nullptr;
}

constexpr std::string_view standardBankName = "STANDARD.BNK";

// STANDARD.BNK beside the song, else in the first further directory that holds it;
// the one beside the song when none does (its open then fails).
std::string standardBank(std::string_view fileName, pc::DosServices& dos,
                         const std::vector<std::string>& directories) {
  const std::string beside = std::string(fileName.substr(0, fileNameStart(fileName))) + std::string(standardBankName);
  if (dos.exists(beside)) return beside;
  for (const std::string& directory : directories) {
    std::string name = directory;
    if (!name.empty() && name.back() != '/') name += '/';
    name += standardBankName;
    if (dos.exists(name)) return name;
  }
  return beside;
}

}  // namespace

std::string songBankName(std::string_view fileName) {
  const std::size_t start = fileNameStart(fileName);
  const std::size_t dot = fileName.find('.', start);
  std::string name(fileName.substr(0, dot == std::string_view::npos ? fileName.size() : dot));
  // A name typed in lower case gets a lower-case bank beside it; DOS names match
  // in any case, so the bank is found either way.
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
  const bool lowerCase =
      std::any_of(extension.begin(), extension.end(),
                  [](char c) { return std::islower(static_cast<unsigned char>(c)); }) &&
      std::none_of(extension.begin(), extension.end(),
                   [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
  return name + (lowerCase ? ".bnk" : ".BNK");
}

bool importRol(Song& song, std::string_view fileName, pc::DosServices& dos, BankSlots& banks,
               FileUi& ui, const RolBankSearch& search) {
  ui.showBusy("Loading Music from ROL file");
  std::unique_ptr<pc::DosFile> file = dos.openRead(fileName);
  if (!file) {
    ui.showError("ROL file open error");
    return false;
  }
  // The import works on a copy, so a damaged file leaves the Song as it was.
  auto work = std::make_unique<Song>(song);
  RolReader reader(*file);
  RolImport import(*work, reader);
  if (!import.readFile()) {
    ui.showError("ROL file header error");
    return false;
  }
  import.endTheSong();

  std::string bankName = songBankName(fileName);
  if (!dos.exists(bankName)) bankName = standardBank(fileName, dos, search.standardDirectories);
  bool opened = banks.openBank(0, bankName);
  for (std::size_t i = 0; !opened && i < search.libraryBanks.size(); ++i) {
    opened = banks.openBank(0, search.libraryBanks[i]);
  }
  if (!opened) {
    song = *work;
    ui.showError("Instrument load error from BNK file");
    return false;
  }
  const char* failure = fillFromBank(*work, banks, import.registeredCount());
  banks.closeBank(0);
  if (failure != nullptr) {
    song = *work;
    ui.showError(failure);
    return false;
  }
  work->instruments.currentSlot = 0;

  const int patternsUsed = import.patternsUsed();
  for (int p = 0; p < patternsUsed; ++p) {
    work->order.entries[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
  }
  work->order.length = static_cast<std::uint16_t>(patternsUsed);

  song = *work;
  ui.repaint();
  return true;
}

}  // namespace ktr
