// The whole tracker under random keys: the real program with its screens on the fake
// machine (no FM card, so the chip's own cost stays out: it has its own harness;
// in-memory DOS holding songs, a ROL with its bank, MIDI files with the patch
// library, banks and damaged files), fed make and break codes with Shift, Ctrl and Alt from the
// fuzzer's bytes, with timer interrupts between keys as the tick source raises them.
// After every key the Song must be sound and nothing may be written outside the
// directories the program was pointed at; at the end the song the keys made must
// survive a save and reload.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interchange/bank.h"
#include "song/song_file.h"
#include "testing/testdata.h"
#include "tests/tracker/tracker_rig.h"

namespace {

using namespace ktr;
using Bytes = testing::FakeDos::Bytes;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "tracker keys: %s\n", what);
  std::abort();
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A patch library of the patches the MIDI seed asks for.
Bytes libraryBank() {
  testing::FakeDos dos;
  std::vector<Instrument> patches(3, defaultInstrument());
  const char* names[] = {"guitar1 ", "bdrum1  ", "hihat1  "};
  for (std::size_t i = 0; i < patches.size(); ++i) {
    std::copy_n(names[i], 8, patches[i].name.begin());
    patches[i].inUse = 1;
  }
  if (!writeBank(dos, "LIB.BNK", patches)) return {};
  return dos.contents("LIB.BNK").value_or(Bytes{});
}

// The disk every run starts from, read once.
struct Library {
  std::vector<std::pair<std::string, Bytes>> files;

  Library() {
    const std::filesystem::path source = KTR_SOURCE_DIR;
    for (const char* song : {"HARBOUR.KTR", "IRONWOOD.KTR"}) {
      Bytes bytes = readFile(source / "songs" / song);
      if (bytes.empty()) continue;
      files.push_back({std::string("/HOME/") + song, bytes});
      files.push_back({std::string("/HOME/MUSIC/") + song, bytes});
      files.push_back({std::string("/DEMO/SONGS/") + song, bytes});
      // Cut short in the middle of the patterns.
      files.push_back({"/HOME/MUSIC/BROKEN.KTR", Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2))});
    }
    if (auto data = testing::testDataDir()) {
      const Bytes rol = readFile(*data / "rol" / "DANCBEAT.ROL");
      const Bytes bank = readFile(*data / "rol" / "STANDARD.BNK");
      if (!rol.empty() && !bank.empty()) {
        files.push_back({"/HOME/DANCBEAT.ROL", rol});
        files.push_back({"/HOME/STANDARD.BNK", bank});
        files.push_back({"/HOME/BANKS/STANDARD.BNK", bank});
        files.push_back({"/HOME/BANKS/SHORT.BNK", Bytes(bank.begin(), bank.begin() + 300)});
        files.push_back({"/HOME/MUSIC/CUT.ROL", Bytes(rol.begin(), rol.begin() + 500)});
      }
    }
    // MIDI files: one that imports, one cut short, one named as a ROL song; the
    // patch library they take their instruments from.
    const Bytes midi = readFile(source / "fuzz" / "corpus" / "interchange_midi_import" / "running.mid");
    if (!midi.empty()) {
      files.push_back({"/HOME/MUSIC/RUNNING.MID", midi});
      files.push_back({"/HOME/MUSIC/HALF.MID", Bytes(midi.begin(), midi.begin() + static_cast<long>(midi.size() / 2))});
      files.push_back({"/HOME/MUSIC/TRICK.ROL", midi});
    }
    files.push_back({"/DATA/KESTRUNE.BNK", libraryBank()});
    files.push_back({"/HOME/BANKS/NOISE.BNK", Bytes(64, 0xA5)});
    files.push_back({"/HOME/MUSIC/NOISE.ROL", Bytes(40, 0x5A)});
    files.push_back({"/ELSEWHERE/KEEP.KTR", Bytes(8, 1)});
  }
};

// Set-1 keys: every plain code, then the extended ones (arrows, the block of six, keypad
// Enter and /).
constexpr int plainKeys = 88;
constexpr std::array<std::uint8_t, 12> extendedKeys = {0x1C, 0x35, 0x47, 0x48, 0x49, 0x4B,
                                                       0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53};
constexpr int keyChoices = plainKeys + static_cast<int>(extendedKeys.size());

bool validText(const char* text, std::size_t size) { return std::find(text, text + size, '\0') != text + size; }

void checkOperator(const OperatorParams& op) {
  struct Field {
    const char* name;
    int value, max;
  };
  const Field fields[] = {
      {"level scaling", op.levelScaling, 3},       {"frequency multiplier", op.frequencyMultiplier, 15},
      {"feedback", op.modulationFeedback, 7},      {"attack rate", op.attackRate, 15},
      {"sustain level", op.sustainLevel, 15},      {"sustaining sound", op.sustainingSound, 1},
      {"decay rate", op.decayRate, 15},            {"release rate", op.releaseRate, 15},
      {"output level", op.outputLevel, 63},        {"amplitude vibrato", op.amplitudeVibrato, 1},
      {"pitch vibrato", op.pitchVibrato, 1},       {"envelope scaling", op.envelopeScaling, 1},
      {"connection", op.connection, 1},
  };
  for (const Field& field : fields) {
    if (field.value > field.max) {
      std::fprintf(stderr, "tracker keys: operator %s is %d\n", field.name, field.value);
      fail("an operator field out of its register's range");
    }
  }
}

// countsSettled: false while a failed load's error box is up, when the Song holds what
// was read so far and its caller has not yet recounted it.
void checkSong(const Song& song, bool countsSettled) {
  if (song.trackCount != trackCountForMode(song.info.mode)) fail("track count does not follow the mode");
  if (song.patterns.patternCount > maxPatterns) fail("pattern count out of range");
  if (song.order.length > orderCapacity) fail("order length out of range");
  for (int i = 0; countsSettled && i < song.order.length; ++i) {
    if (song.order.entries[static_cast<std::size_t>(i)] >= maxPatterns) fail("order entry before the end is not a pattern");
  }
  if (countsSettled && song.order.length < orderCapacity && song.order.entries[song.order.length] != orderEmpty)
    fail("order length is not the first empty entry");
  if (song.patterns.currentPattern >= maxPatterns || song.patterns.cursorRow >= rowsPerTrack ||
      song.patterns.currentTrack >= song.trackCount || song.instruments.currentSlot >= maxInstruments)
    fail("an editor position out of range");
  if (!validText(song.info.name.data(), song.info.name.size()) ||
      !validText(song.info.fileName.data(), song.info.fileName.size()) ||
      !validText(song.info.musicDirectory.data(), song.info.musicDirectory.size()) ||
      !validText(song.info.instrumentDirectory.data(), song.info.instrumentDirectory.size()))
    fail("a text field without its NUL");
  for (const Pattern& pattern : song.patterns.patterns) {
    for (const Track& track : pattern.tracks) {
      for (const PatternCell& cell : track.rows) {
        if (cell.note > 96 && cell.note != noteKeyOff) fail("a note out of range");
        if (cell.instrument > maxInstruments) fail("an instrument number out of range");
        if (cell.volume > 64 && cell.volume != volumeNone) fail("a volume out of range");
        if (cell.effect != 0 && (cell.effect < 'A' || cell.effect > 'Z')) fail("an effect letter out of range");
      }
    }
  }
  for (const Instrument& slot : song.instruments.slots) {
    if (!validText(slot.name.data(), slot.name.size())) fail("an instrument name without its NUL");
    if (slot.inUse > 1 || slot.voiceKind > 1 || slot.defaultPanning > 2 || slot.waveSelect[0] > 7 ||
        slot.waveSelect[1] > 7 || slot.percussionVoice < bassDrum || slot.percussionVoice > hiHat ||
        slot.fourOperator > 1 || slot.upperWaveSelect[0] > 7 || slot.upperWaveSelect[1] > 7)
      fail("an instrument field out of range");
    checkOperator(slot.operators[0]);
    checkOperator(slot.operators[1]);
    checkOperator(slot.upperOperators[0]);
    checkOperator(slot.upperOperators[1]);
  }
}

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string storedDirectory(const std::array<char, 61>& text) {
  std::string dir(text.data());
  while (!dir.empty() && dir.back() == ' ') dir.pop_back();
  return upper(dir);
}

class Run {
 public:
  explicit Run(const Library& library) {
    rig_.bus.setLogging(false);
    // Load Music lists these as DEMOS.
    rig_.devices.demoSongDirectory = "/DEMO/SONGS";
    rig_.devices.dataDirectories = {"/DATA"};
    for (const auto& [path, bytes] : library.files) rig_.dos.addFile(path, bytes);
    for (const auto& [path, bytes] : library.files) before_[path] = bytes;
  }

  void play(const std::uint8_t* data, std::size_t size) {
    rig_.passLogo();
    for (std::size_t i = 0; i + 1 < size; i += 2) key(data[i], data[i + 1]);
    rig_.check([this] { saveAndReload(); });
    rig_.run();
  }

 private:
  void bytes(std::initializer_list<std::uint8_t> codes) { rig_.bytes(std::vector<std::uint8_t>(codes)); }

  void key(std::uint8_t which, std::uint8_t how) {
    const int choice = which % keyChoices;
    const bool extended = choice >= plainKeys;
    const auto code = static_cast<std::uint8_t>(extended ? extendedKeys[static_cast<std::size_t>(choice - plainKeys)] : choice + 1);
    const bool shift = how & 1, ctrl = how & 2, alt = how & 4;
    const int ticks = (how >> 3) & 7;
    const bool held = how & 0x40;  // let go one wait later, so held-key loops see it down
    rig_.step([=, this] {
      if (shift) bytes({ui::scan::leftShift});
      if (ctrl) bytes({ui::scan::ctrl});
      if (alt) bytes({ui::scan::alt});
      if (extended) bytes({0xE0});
      bytes({code});
      if (!held) {
        if (extended) bytes({0xE0});
        bytes({static_cast<std::uint8_t>(code | 0x80)});
      }
      afterStep();
    });
    rig_.step([=, this] {
      if (held) {
        if (extended) bytes({0xE0});
        bytes({static_cast<std::uint8_t>(code | 0x80)});
      }
      if (alt) bytes({ui::scan::alt | 0x80});
      if (ctrl) bytes({ui::scan::ctrl | 0x80});
      if (shift) bytes({ui::scan::leftShift | 0x80});
      for (int t = 0; t < ticks * 4; ++t) rig_.timerInterrupt();
      afterStep();
    });
  }

  // The song lives in the program's first block once start-up has allocated it.
  const Song* song() { return rig_.memory.blocks.empty() ? nullptr : &rig_.song(); }

  void afterStep() {
    // KTR_KEYS_TRACE=1 shows the screen's top lines after each step, to see where a
    // key sequence goes.
    static const bool trace = std::getenv("KTR_KEYS_TRACE") != nullptr;
    if (trace) {
      for (int row = 0; row < 50; ++row) std::fprintf(stderr, "%02d|%s|\n", row, rig_.text(row, 0, 80).c_str());
    }
    const Song* current = song();
    if (current == nullptr) return;
    checkSong(*current, rig_.text(29, 36, 9) != "Press ESC");
    checkWrites(*current);
  }

  // A file is new or changed only in the start directory (settings), the current
  // directory, or the music or instrument directory the song names.
  void checkWrites(const Song& current) {
    const std::string allowed[] = {"/HOME", upper(rig_.dos.currentDirectory()), storedDirectory(current.info.musicDirectory),
                                   storedDirectory(current.info.instrumentDirectory)};
    for (const std::string& path : rig_.dos.filePaths()) {
      auto bytes = rig_.dos.contents(path);
      auto known = before_.find(path);
      if (known != before_.end() && known->second == bytes) continue;
      const std::string dir = upper(parentOf(path));
      if (std::find(std::begin(allowed), std::end(allowed), dir) == std::end(allowed)) {
        std::fprintf(stderr, "tracker keys: wrote %s\n", path.c_str());
        fail("a file written outside the directories in use");
      }
      before_[path] = *bytes;
    }
  }

  void saveAndReload() {
    const Song* current = song();
    if (current == nullptr) return;
    testing::FakeDos scratch;
    SilentFileUi ui;
    // Saved as the program saves it: the pattern count recounted first.
    auto made = std::make_unique<Song>(*current);
    updatePatternCount(*made);
    if (!saveSongFile(*made, scratch, ui, "ROUND.KTR", false)) fail("the song the keys made does not save");
    auto again = std::make_unique<Song>();
    NoNewSongHooks hooks;
    again->info.mode = current->info.mode;
    newSong(*again, hooks);
    again->deriveTrackCount();
    if (!loadSongFile(*again, scratch, ui, "ROUND.KTR")) fail("the saved song does not load");
    updatePatternCount(*again);
    updateOrderLength(*again);
    if (!saveSongFile(*again, scratch, ui, "AGAIN.KTR", false)) fail("the reloaded song does not save");
    const auto first = scratch.contents("ROUND.KTR"), second = scratch.contents("AGAIN.KTR");
    if (first != second) {
      std::size_t at = 0;
      while (at < first->size() && at < second->size() && (*first)[at] == (*second)[at]) ++at;
      std::fprintf(stderr, "tracker keys: %zu and %zu bytes, first difference at %zu\n", first->size(), second->size(), at);
      fail("save and reload changed the song");
    }
  }

  testing::TrackerRig rig_;
  std::map<std::string, Bytes> before_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Library library;
  if (size > 4096) return 0;
  Run run(library);
  run.play(data, size);
  return 0;
}
