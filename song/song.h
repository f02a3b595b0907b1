#pragma once
// The Song: the one document the tracker edits and plays.
//
// All capacities are fixed; nothing here allocates. Text fields are NUL-terminated
// character arrays padded with blanks to their visible width.
//
// Concurrency: the main loop edits the Song while the tick reads it. Cells are
// read whole when their row comes up; a cell changed while its row plays is heard
// on the next pass. The tick writes only SongInfo::speed and SongInfo::tempo.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ktr {

inline constexpr int maxInstruments = 99;
inline constexpr int maxPatterns = 100;
inline constexpr int orderCapacity = 256;
inline constexpr int rowsPerTrack = 64;
inline constexpr int tracksPerPattern = 11;
inline constexpr int melodicTrackCount = 9;
inline constexpr int percussionTrackCount = 11;

inline constexpr std::uint8_t noteNone = 0;
inline constexpr std::uint8_t noteKeyOff = 255;
inline constexpr std::uint8_t volumeNone = 255;
inline constexpr std::uint8_t orderEmpty = 255;

// Mode byte 0 is percussion (11 tracks), anything else melodic (9 tracks).
inline constexpr std::uint8_t modePercussion = 0;
inline constexpr std::uint8_t modeMelodic = 1;

constexpr int trackCountForMode(std::uint8_t mode) {
  return mode == modePercussion ? percussionTrackCount : melodicTrackCount;
}

// The ticks a row lasts at a speed. Speed 0 (only a damaged file holds it) steps a
// row on every tick, as speed 1 does; playback, the play time and the ROL export
// all count it so.
constexpr int ticksPerRow(int speed) { return speed < 1 ? 1 : speed; }

// The PercussionVoice numbers of the rhythm tracks 6-10.
enum PercussionVoice : std::uint8_t {
  bassDrum = 6,
  snareDrum = 7,
  tomTom = 8,
  cymbal = 9,
  hiHat = 10,
};
inline constexpr std::array<const char*, 5> percussionDisplayNames = {
    "Bass Drum ", "Snare Drum", " Tom Tom  ", "  Cymbal  ", "  Hi-Hat  "};
inline constexpr std::array<const char*, 5> percussionShortNames = {"BD", "SD", "TO", "CY", "HH"};

// By semitone above C; a note's octave digit is (note - 1) / 12.
inline constexpr std::array<const char*, 12> semitoneNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                              "F#", "G-", "G#", "A-", "A#", "B-"};

struct PatternCell {
  std::uint8_t note = noteNone;        // 1-96 C-0..B-7, 255 key off
  std::uint8_t instrument = 0;         // 1-99 = slot + 1
  std::uint8_t volume = volumeNone;    // 0-64, 255 none
  std::uint8_t effect = 0;             // 'A'-'Z' or 0
  std::uint8_t effectParam = 0;

  bool operator==(const PatternCell&) const = default;
};
static_assert(sizeof(PatternCell) == 5);

inline constexpr PatternCell emptyCell{};

bool isEmptyCell(const PatternCell& cell);

struct Track {
  std::array<PatternCell, rowsPerTrack> rows;
};
struct Pattern {
  std::array<Track, tracksPerPattern> tracks;
};

// The 13 parameters of one FM operator, in the order of the AdLib instrument
// format; each holds the value of the chip register field it names.
struct OperatorParams {
  std::uint8_t levelScaling = 0;         // 40h bits 6-7
  std::uint8_t frequencyMultiplier = 0;  // 20h bits 0-3
  std::uint8_t modulationFeedback = 0;   // C0h bits 1-3, operator 0 only
  std::uint8_t attackRate = 0;           // 60h bits 4-7
  std::uint8_t sustainLevel = 0;         // 80h bits 4-7
  std::uint8_t sustainingSound = 0;      // 20h bit 5
  std::uint8_t decayRate = 0;            // 60h bits 0-3
  std::uint8_t releaseRate = 0;          // 80h bits 0-3
  std::uint8_t outputLevel = 0;          // 40h bits 0-5 (attenuation)
  std::uint8_t amplitudeVibrato = 0;     // 20h bit 7
  std::uint8_t pitchVibrato = 0;         // 20h bit 6
  std::uint8_t envelopeScaling = 0;      // 20h bit 4
  std::uint8_t connection = 0;           // 1 FM, 0 additive; C0h bit 0 is its inverse

  bool operator==(const OperatorParams&) const = default;
};
static_assert(sizeof(OperatorParams) == 13);

// The 28-byte instrument image handed to voice programming.
struct VoiceData {
  std::array<OperatorParams, 2> operators;  // bytes 0-12, 13-25
  std::array<std::uint8_t, 2> waveSelect{};  // bytes 26, 27

  bool operator==(const VoiceData&) const = default;
};
static_assert(sizeof(VoiceData) == 28);

// A four-operator voice: operators 0-3 on a joined pair of OPL3 channels. The
// connection of operator 0 joins 1 and 2 as in a two-operator voice, that of
// operator 2 joins the two halves; together they pick one of four algorithms.
// Feedback acts on operator 0 alone.
struct FourOperatorVoice {
  std::array<OperatorParams, 4> operators;
  std::array<std::uint8_t, 4> waveSelect{};

  // 0: 1>2>3>4, 1: (1>2)+(3>4), 2: 1+(2>3>4), 3: 1+(2>3)+4.
  int algorithm() const {
    return (operators[0].connection == 0 ? 2 : 0) | (operators[2].connection == 0 ? 1 : 0);
  }
  // Operators 0 and 1 as a two-operator voice, for a channel that cannot pair.
  VoiceData firstHalf() const {
    return VoiceData{{operators[0], operators[1]}, {waveSelect[0], waveSelect[1]}};
  }
  bool operator==(const FourOperatorVoice&) const = default;
};

inline constexpr int fourOperatorAlgorithms = 4;

// The operators heard in an algorithm, bit k for operator k.
constexpr std::uint8_t algorithmCarriers(int algorithm) {
  constexpr std::array<std::uint8_t, fourOperatorAlgorithms> carriers = {0b1000, 0b1010, 0b1001, 0b1101};
  return carriers[static_cast<std::size_t>(algorithm & 3)];
}

// Connection bytes of operators 0 and 2 for an algorithm.
constexpr void setAlgorithm(OperatorParams& first, OperatorParams& third, int algorithm) {
  first.connection = (algorithm & 2) != 0 ? 0 : 1;
  third.connection = (algorithm & 1) != 0 ? 0 : 1;
}

inline constexpr std::uint8_t voiceKindRhythm = 0;
inline constexpr std::uint8_t voiceKindMelodic = 1;

struct Instrument {
  std::array<char, 9> name{};
  std::array<OperatorParams, 2> operators;  // 0 modulator, 1 carrier
  std::array<std::uint8_t, 2> waveSelect{};
  std::uint8_t voiceKind = voiceKindMelodic;
  std::uint8_t percussionVoice = bassDrum;
  std::uint8_t defaultVolume = 0;
  std::uint8_t defaultPanning = 0;  // 0 middle, 1 left, 2 right
  std::uint8_t inUse = 0;
  // 1: a four-operator voice; `operators` and `waveSelect` are its operators 0 and 1,
  // `upperOperators` and `upperWaveSelect` its operators 2 and 3. Only song files of
  // format version 1 hold them.
  std::uint8_t fourOperator = 0;
  std::array<OperatorParams, 2> upperOperators;
  std::array<std::uint8_t, 2> upperWaveSelect{};

  // Melodic instruments and the bass drum have two operators.
  bool hasTwoOperators() const { return percussionVoice == bassDrum; }
  // Four operators need the two of a melodic or bass drum slot to start from.
  bool isFourOperator() const { return fourOperator != 0 && hasTwoOperators(); }
  VoiceData voiceData() const { return VoiceData{operators, waveSelect}; }
  FourOperatorVoice fourOperatorVoice() const {
    return FourOperatorVoice{{operators[0], operators[1], upperOperators[0], upperOperators[1]},
                             {waveSelect[0], waveSelect[1], upperWaveSelect[0], upperWaveSelect[1]}};
  }
  void setFourOperatorVoice(const FourOperatorVoice& voice) {
    operators = {voice.operators[0], voice.operators[1]};
    upperOperators = {voice.operators[2], voice.operators[3]};
    waveSelect = {voice.waveSelect[0], voice.waveSelect[1]};
    upperWaveSelect = {voice.waveSelect[2], voice.waveSelect[3]};
  }
};

struct SongInfo {
  std::array<char, 31> name{};
  std::array<char, 13> fileName{};
  std::uint8_t speed = 0;
  std::uint8_t initialSpeed = 0;
  std::uint8_t tempo = 0;
  std::uint8_t initialTempo = 0;
  std::uint8_t baseOctave = 0;
  std::uint8_t mode = 0;
  std::array<char, 61> musicDirectory{};
  std::array<char, 61> instrumentDirectory{};
  // The information editor's position.
  std::uint8_t infoField = 0;
  std::uint8_t infoCursor = 0;
};

struct OrderList {
  std::array<std::uint8_t, orderCapacity> entries{};
  std::uint16_t length = 0;
  std::uint16_t topEntry = 0;
  std::uint16_t cursor = 0;
};

struct PatternStore {
  std::array<Pattern, maxPatterns> patterns{};
  std::uint8_t patternCount = 0;
  // The pattern editor's position, read by the panels, the Sequencer and the
  // instrument editor.
  std::uint8_t currentPattern = 0;
  std::uint8_t cursorRow = 0;
  std::uint8_t topRow = 0;
  std::uint8_t currentTrack = 0;
  std::uint8_t firstVisibleTrack = 0;
  std::uint8_t currentInstrument = 0;
  std::uint8_t currentVolume = 0;
  std::uint8_t cursorField = 0;
  std::uint8_t cursorDigit = 0;

  PatternCell& cell(int pattern, int track, int row) {
    return patterns[static_cast<std::size_t>(pattern)].tracks[static_cast<std::size_t>(track)]
        .rows[static_cast<std::size_t>(row)];
  }
  const PatternCell& cell(int pattern, int track, int row) const {
    return patterns[static_cast<std::size_t>(pattern)].tracks[static_cast<std::size_t>(track)]
        .rows[static_cast<std::size_t>(row)];
  }
};

struct InstrumentBank {
  std::array<Instrument, maxInstruments> slots{};
  std::uint8_t currentSlot = 0;
  std::uint8_t listTop = 0;
  // The instrument editor's position.
  std::uint8_t editorField = 0;
  std::uint8_t operatorSide = 0;
  std::uint8_t editorCursor = 0;
  // 1 while the editor shows its four-operator page, and the operator (0-3) whose
  // column the operator fields act on there.
  std::uint8_t fourOperatorPage = 0;
  std::uint8_t fourOperatorColumn = 0;
  // Slots marked (1) for saving to a bank of one's own; they move with the slots on
  // insert and delete. No song file holds them.
  std::array<std::uint8_t, maxInstruments> bankMarks{};
};

struct Song {
  SongInfo info;
  OrderList order;
  PatternStore patterns;
  InstrumentBank instruments;
  int trackCount = percussionTrackCount;  // derived from info.mode

  void deriveTrackCount() { trackCount = trackCountForMode(info.mode); }
};

// What newSong resets outside the Song: the Sequencer's state and the chip's
// rhythm mode. The Song knows neither; the owner of each connects it.
class NewSongHooks {
 public:
  virtual ~NewSongHooks() = default;
  // playMode 0, globalVolume 100, the seven per-track tables and every TrackState cleared.
  virtual void resetSequencerState() = 0;
  virtual void setRhythmMode(bool on) = 0;
};

class NoNewSongHooks final : public NewSongHooks {
 public:
  void resetSequencerState() override {}
  void setRhythmMode(bool) override {}
};

// Blank-padded text helpers: `width` visible characters then NUL.
template <std::size_t N>
void fillBlank(std::array<char, N>& text, std::size_t width = N - 1) {
  text.fill('\0');
  for (std::size_t i = 0; i < width && i < N - 1; ++i) text[i] = ' ';
}

// The slots in use that hold four-operator voices, as "03 17" (numbers as shown);
// empty when there are none. Files with room for two operators only name them.
std::string fourOperatorSlotList(const InstrumentBank& bank);

void newSong(Song& song, NewSongHooks& hooks);
void clearPattern(Song& song, int pattern);
// The instrument `resetInstrument` gives a slot.
Instrument defaultInstrument();
void resetInstrument(Song& song, int slot);
void updatePatternCount(Song& song);
void updateOrderLength(Song& song);

// The partial resets of the New Song dialog. Playback must be stopped by the caller.
struct NewSongChoices {
  bool clearPatterns = false;
  bool clearInstruments = false;
  bool clearOrderList = false;
};
void newSongPartial(Song& song, NewSongHooks& hooks, const NewSongChoices& choices);

}  // namespace ktr
