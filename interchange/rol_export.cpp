#include "interchange/rol_export.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <memory>
#include <string>

#include "hw/timer_control.h"
#include "interchange/bank.h"
#include "interchange/byte_order.h"
#include "interchange/rol_format.h"
#include "interchange/rol_import.h"
#include "interchange/song_walk.h"

namespace ktr {

using namespace interchange_detail;

namespace {

constexpr std::array<const char*, 4> voiceTrackNames = {"Note", "Timbre", "Volume", "Pitch"};
constexpr std::uint16_t beatsPerMeasure = 4;
constexpr std::uint16_t verticalScale = 48;
constexpr std::uint16_t horizontalScale = 56;
constexpr int inTunePitch = 32;
constexpr int highestPitch = 63;
constexpr std::size_t maxFileNameLength = 12;
// Keeps event counts within a signed 16-bit number.
constexpr int maxEventCount = std::numeric_limits<std::int16_t>::max();

// The name after the last directory separator.
std::string_view fileNamePart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The length limit applies to the last path component alone; a name without a dot is refused.
bool validFileName(std::string_view fileName) {
  const std::string_view name = fileNamePart(fileName);
  return name.size() <= maxFileNameLength && name.find('.') != std::string_view::npos;
}

// A cell's instrument, when it names one of the 99 slots.
const Instrument* cellInstrument(const Song& song, const PatternCell& cell) {
  // Cell numbers start at 1 and 0 means no instrument, hence the - 1 for the slot index.
  if (cell.instrument == 0 || cell.instrument > maxInstruments) return nullptr;
  return &song.instruments.slots[static_cast<std::size_t>(cell.instrument - 1)];
}

class RolWriter {
 public:
  // Holds references to the song and the walk, so both must outlive the writer.
  RolWriter(const Song& song, const std::vector<WalkedRow>& walk)
      : song_(song), walk_(walk), trackCount_(trackCountForMode(song.info.mode)) {}

  // The order of the calls is the file layout. Each call appends to `out_`, so build() is meant to
  // run once per writer; the result refers to the writer's own buffer.
  const std::vector<std::uint8_t>& build() {
    const RolTimeBase base = rolTimeBaseFromSong(song_.info.initialSpeed, song_.info.initialTempo);
    writeHeader(base);
    writeTempoSection(base);
    for (int voice = 0; voice < trackCount_; ++voice) {
      writeNoteTrack(voice);
      writeTimbreTrack(voice);
      writeVolumeTrack(voice);
      writePitchTrack(voice);
    }
    return out_.data();
  }

 private:
  // `tick` must be below songLength(). It gives the pattern and row being played, so a pattern
  // played twice is read twice.
  const PatternCell& cellAt(int tick, int track) const {
    const WalkedRow& at = walk_[static_cast<std::size_t>(tick)];
    return song_.patterns.cell(at.pattern, track, at.row);
  }
  int songLength() const { return static_cast<int>(walk_.size()); }

  void writeHeader(const RolTimeBase& base) {
    // Zeroed at full size and filled by offset, so fields not set below are 0 and the header
    // length doesn't depend on the song name.
    std::array<std::uint8_t, rol::headerSize> header{};
    std::copy(rol::versionBytes.begin(), rol::versionBytes.end(), header.begin());
    std::size_t at = rol::signatureOffset;
    for (const char c : std::string_view(rol::ownSignature))
      header[at++] = static_cast<std::uint8_t>(c);
    // The song name follows the signature directly, up to its NUL or 30 characters.
    for (std::size_t i = 0; i < 30 && song_.info.name[i] != '\0'; ++i) {
      header[at++] = static_cast<std::uint8_t>(song_.info.name[i]);
    }
    const auto put16 = [&](std::size_t offset, std::uint16_t v) {
      header[offset] = static_cast<std::uint8_t>(v & 0xFF);
      header[offset + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(rol::ticksPerBeatOffset, base.ticksPerBeat);
    put16(rol::beatsPerMeasureOffset, beatsPerMeasure);
    put16(rol::verticalScaleOffset, verticalScale);
    put16(rol::horizontalScaleOffset, horizontalScale);
    header[rol::modeOffset] = song_.info.mode;
    // A small writer of its own yields the float's little-endian bytes, which are then copied to
    // their fixed offset.
    ByteWriter tempo;
    tempo.f32(base.beatsPerMinute);
    std::copy(tempo.data().begin(), tempo.data().end(), header.begin() + rol::basicTempoOffset);
    out_.bytes(header.data(), header.size());
  }

  // A count placeholder, filled in once its events are written.
  class Counted {
   public:
    // Remembers where the placeholder lies. The destructor patches the real count in, so the
    // object must live until its last event is written, and callers must test room() before add().
    explicit Counted(ByteWriter& out) : out_(out), at_(out.position()) { out_.u16(0); }
    bool room() const { return count_ < maxEventCount; }
    void add() { ++count_; }
    ~Counted() { out_.patchU16(at_, static_cast<std::uint16_t>(count_)); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

   private:
    ByteWriter& out_;
    std::size_t at_;
    int count_ = 0;
  };

  void writeTrackName(const char* name) {
    std::array<char, rol::trackNameSize> field{};
    std::copy_n(name, std::char_traits<char>::length(name), field.begin());
    out_.bytes(field.data(), field.size());
  }

  // Speed and tempo change as playback changes them: A00 keeps the speed, T00
  // repeats the track's last T, T0x and T1x slide, T20-T31 keep the tempo.
  void writeTempoSection(const RolTimeBase& base) {
    Counted events(out_);
    // These start from the song's initial values and follow every A and T in the walk, tracks in
    // ascending order within a row. Two changes on one row give two events at the same tick, the
    // later holding the combined result.
    int speed = ticksPerRow(song_.info.initialSpeed);
    int tempo = song_.info.initialTempo;
    std::array<std::uint8_t, tracksPerPattern> lastTempoParam{};
    for (int tick = 0; tick < songLength(); ++tick) {
      for (int track = 0; track < trackCount_; ++track) {
        const PatternCell& cell = cellAt(tick, track);
        if (cell.effect == 'A') {
          // Skipping 0 also keeps the division by `speed` below from meeting a zero set by an
          // effect.
          if (cell.effectParam != 0) speed = cell.effectParam;
        } else if (cell.effect == 'T') {
          std::uint8_t& memory = lastTempoParam[static_cast<std::size_t>(track)];
          const int param = cell.effectParam != 0 ? cell.effectParam : memory;
          memory = static_cast<std::uint8_t>(param);
          const int high = param >> 4;
          const int low = param & 15;
          if (high == 0) {
            // Slides stop at 50 and 255: tempo 52 with T05 would reach 47 and becomes 50.
            tempo = tempo - low > 50 ? tempo - low : 50;
          } else if (high == 1) {
            tempo = tempo + low < 255 ? tempo + low : 255;
          } else if (param >= 50) {
            tempo = param;
          }
        } else {
          continue;
        }
        // Once the count is full nothing more is written, here or on later rows.
        if (!events.room()) continue;
        // The rate the timer really plays: tempos below its lowest play at that one.
        const double rate = std::max(tempo, lowestTimerTempo) * 24.0 / speed;
        out_.i16(static_cast<std::int16_t>(tick));
        // The value is a factor on the header's basic tempo. With a base of 4 ticks per beat and
        // 125 beats per minute, tempo 125 at speed 3 gives a rate of 1000, and 1000 / 4 / 125 =
        // 2.0.
        out_.f32(static_cast<float>(rate / base.ticksPerBeat / base.beatsPerMinute));
        events.add();
      }
    }
  }

  // Writes the total length, then pairs of note and duration. A duration is known only when the
  // next note arrives, so each step closes the previous pair and opens a new one. For 8 rows with
  // note 37 on rows 0 and 4 the numbers are 8, then 0 0, 48 4, 48 4.
  void writeNoteTrack(int voice) {
    writeTrackName(voiceTrackNames[0]);
    out_.i16(static_cast<std::int16_t>(songLength()));
    // An empty song has no notes at all: the reader takes no pair after a total of 0.
    if (songLength() == 0) return;
    // Opens with a rest that lasts until the first note; its duration is 0 when row 0 has one.
    out_.i16(0);
    int previous = 0;
    for (int tick = 0; tick < songLength(); ++tick) {
      const PatternCell& cell = cellAt(tick, voice);
      if (cell.note == noteNone) continue;
      out_.i16(static_cast<std::int16_t>(tick - previous));
      out_.i16(static_cast<std::int16_t>(cell.note == noteKeyOff ? 0 : cell.note + 11));
      previous = tick;
    }
    // Closes the last pair, so the durations add up to the total length.
    out_.i16(static_cast<std::int16_t>(songLength() - previous));
  }

  void writeTimbreTrack(int voice) {
    writeTrackName(voiceTrackNames[1]);
    Counted events(out_);
    int last = 0;
    for (int tick = 0; tick < songLength() && events.room(); ++tick) {
      const PatternCell& cell = cellAt(tick, voice);
      const Instrument* instrument = cellInstrument(song_, cell);
      // Compared by slot number: repeating the same instrument adds no event, but another slot of
      // the same name does.
      if (instrument == nullptr || cell.instrument == last) continue;
      // A copy, since the name is lowered and trimmed for the file and the song must stay
      // unchanged: "BASS1" with trailing blanks is written as "bass1".
      std::array<char, rol::timbreNameSize> name = instrument->name;
      name[8] = '\0';
      std::size_t end = 0;
      while (end < 8 && name[end] != '\0') {
        name[end] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[end])));
        ++end;
      }
      while (end > 0 && name[end - 1] == ' ') --end;
      name[end] = '\0';
      out_.i16(static_cast<std::int16_t>(tick));
      out_.bytes(name.data(), name.size());
      out_.zeros(rol::timbreFillerSize);
      events.add();
      last = cell.instrument;
    }
  }

  void writeVolumeTrack(int voice) {
    writeTrackName(voiceTrackNames[2]);
    Counted events(out_);
    int last = volumeNone;
    for (int tick = 0; tick < songLength() && events.room(); ++tick) {
      const PatternCell& cell = cellAt(tick, voice);
      const Instrument* instrument = cellInstrument(song_, cell);
      // A volume alone makes an event when it differs from the last one written, while a cell with
      // an instrument always makes one.
      const bool newVolume = cell.volume != volumeNone && cell.volume != last;
      if (instrument == nullptr && !newVolume) continue;
      // The pointer can't be null here: without a volume in the cell, newVolume is false and the
      // test above has let through only cells with an instrument.
      const int volume = cell.volume != volumeNone ? cell.volume : instrument->defaultVolume;
      out_.i16(static_cast<std::int16_t>(tick));
      // The factor is 1/64, so volume 32 is written as 0.5.
      out_.f32(static_cast<float>(volume) * 0.015625f);
      events.add();
      last = volume;
    }
  }

  void writePitchTrack(int voice) {
    writeTrackName(voiceTrackNames[3]);
    Counted events(out_);
    // 255 matches no pitch, so the first F or note always writes an event.
    int last = 255;
    for (int tick = 0; tick < songLength() && events.room(); ++tick) {
      const PatternCell& cell = cellAt(tick, voice);
      // Playback ignores an F above 3F, so its note is played in tune.
      const bool setsPitch = cell.effect == 'F' && cell.effectParam <= highestPitch;
      const bool setPitch = setsPitch && cell.effectParam != last;
      // A note without its own F ends an earlier bend, so the pitch goes back to 32 at that row. A
      // key-off counts as a note here.
      const bool backInTune = cell.note != noteNone && !setsPitch && last != inTunePitch;
      if (!setPitch && !backInTune) continue;
      const int pitch = setsPitch ? cell.effectParam : inTunePitch;
      out_.i16(static_cast<std::int16_t>(tick));
      // The factor is 1/63, so pitch 0 gives 0.0 and 63 gives 2.0.
      out_.f32(static_cast<float>(pitch * 2.0 * 0.015873015873015876));
      events.add();
      last = pitch;
    }
  }

  const Song& song_;
  const std::vector<WalkedRow>& walk_;
  const int trackCount_;
  ByteWriter out_;
};

}  // namespace

bool exportRol(const Song& song, std::string_view fileName, bool confirmOverwrite,
               pc::DosServices& dos, FileUi& ui) {
  if (!validFileName(fileName)) {
    ui.showError("ROL file create error");
    return false;
  }
  // The bank beside the song is replaced too, so the question covers both.
  const std::string bankName = songBankName(fileName);
  if (confirmOverwrite && (dos.exists(fileName) || dos.exists(bankName))) {
    const bool replace = ui.confirmOverwrite(std::string(fileNamePart(fileName)) + " & " +
                                             std::string(fileNamePart(bankName)));
    ui.repaint();
    if (!replace) return false;
  }
  ui.showBusy("Saving Music to ROL file");
  const std::vector<WalkedRow> walk = walkSong(song);
  RolWriter writer(song, walk);
  const std::vector<std::uint8_t>& bytes = writer.build();
  // Both files are made whole before either takes its name, and the bank goes
  // first: a failure anywhere leaves the old pair as it was, never a new song
  // beside an old bank.
  std::unique_ptr<pc::DosFile> rol = dos.create(fileName);
  if (!rol || rol->write(bytes.data(), bytes.size()) != bytes.size()) {
    ui.showError("ROL file create error");
    return false;
  }
  const auto bankImage = bankBytes(song.instruments.slots);
  std::unique_ptr<pc::DosFile> bank = bankImage ? dos.create(bankName) : nullptr;
  if (!bank || bank->write(bankImage->data(), bankImage->size()) != bankImage->size()) {
    ui.showError("BNK file create error");
    return false;
  }
  if (!rol->sync()) {
    ui.showError("ROL file create error");
    return false;
  }
  if (!bank->sync() || !bank->commit()) {
    ui.showError("BNK file create error");
    return false;
  }
  if (!rol->commit()) {
    ui.showError("ROL file create error");
    return false;
  }
  ui.repaint();
  return true;
}

}  // namespace ktr
