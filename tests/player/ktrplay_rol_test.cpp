// The ktrplay binary on the real ROL song and banks: playing, --info, and the
// conversions of -o, checked against the tracker's own import of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "engine/sequencer.h"
#include "interchange/interchange_files.h"
#include "platform/posix_dos.h"
#include "song/file_ui.h"
#include "song/song_file.h"
#include "testing/testdata.h"
#include "tests/player/ktrplay_process.h"

namespace ktr::test {
namespace {

// Given to each run of the fixture, replacing inherited values of the same names. SDL's dummy
// driver lets playback run on a machine without a sound device.
const std::vector<std::string> quietAudio = {"SDL_AUDIODRIVER=dummy", "KTR_CHIP=opl3"};

// Imports in the test process, which gives the reference that ktrplay's output is compared with. A
// failed import is recorded but does not stop the test, and the caller still gets a song, not
// null.
std::unique_ptr<Song> importedRol(const std::filesystem::path& path) {
  auto song = std::make_unique<Song>();
  platform::PosixDos dos;
  SilentFileUi ui;
  EXPECT_TRUE(importRolFile(*song, path.string(), dos, ui)) << path;
  return song;
}

// The song is set up by newSong before the file is loaded into it, and the order length is updated
// last, once the loaded order is there.
std::unique_ptr<Song> loadedKtr(const std::filesystem::path& path) {
  auto song = std::make_unique<Song>();
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  platform::PosixDos dos;
  SilentFileUi ui;
  EXPECT_TRUE(loadSongFile(*song, dos, ui, path.string())) << path;
  updateOrderLength(*song);
  return song;
}

// Stops at the first zero byte, so leftovers behind a short name do not count as a difference. The
// array must hold a zero.
std::string text(const std::array<char, 9>& name) { return std::string(name.data()); }

// Leaves inUse to the callers, which check it first. EXPECT rather than ASSERT lets one run show
// each field that differs.
void expectSameInstrument(const Instrument& a, const Instrument& b) {
  EXPECT_EQ(text(a.name), text(b.name));
  EXPECT_EQ(a.operators, b.operators) << text(a.name);
  EXPECT_EQ(a.waveSelect, b.waveSelect) << text(a.name);
  EXPECT_EQ(a.voiceKind, b.voiceKind) << text(a.name);
  EXPECT_EQ(a.percussionVoice, b.percussionVoice) << text(a.name);
  EXPECT_EQ(a.defaultVolume, b.defaultVolume) << text(a.name);
  EXPECT_EQ(a.defaultPanning, b.defaultPanning) << text(a.name);
}

// Seconds each row lasts, from the speed and tempo effects; imported songs play
// their patterns in order.
std::vector<double> rowSeconds(const Song& song) {
  std::vector<double> out;
  // Both values carry over from row to row and across patterns until another effect changes them.
  double speed = song.info.initialSpeed, tempo = song.info.initialTempo;
  for (int entry = 0; entry < song.order.length; ++entry) {
    for (int row = 0; row < rowsPerTrack; ++row) {
      for (int t = 0; t < song.trackCount; ++t) {
        const PatternCell& c = song.patterns.cell(song.order.entries[static_cast<std::size_t>(entry)], t, row);
        // A parameter of 0 for 'A', or below 50 for 'T', leaves the current value alone. If
        // several tracks set the same value in one row, the highest track wins.
        if (c.effect == 'A' && c.effectParam != 0) speed = c.effectParam;
        if (c.effect == 'T' && c.effectParam >= 50) tempo = c.effectParam;
      }
      // The row's own effects are already applied here. The tempo times 24/60 is the tick rate:
      // tempo 80 gives 32 ticks a second, so a row at speed 4 lasts 4/32 = 0.125 seconds.
      out.push_back(speed / (tempo * 24 / 60));
    }
  }
  return out;
}

// The notes, their instruments, volumes and pitches, and the timing of two songs
// from ROL imports agree.
void expectSameMusic(const Song& a, const Song& b) {
  // An ASSERT in this helper leaves only the helper; the calling test goes on.
  ASSERT_EQ(a.info.mode, b.info.mode);
  ASSERT_EQ(a.order.length, b.order.length);
  ASSERT_GT(a.order.length, 0);
  int notes = 0;
  for (int p = 0; p < a.order.length; ++p) {
    for (int t = 0; t < a.trackCount; ++t) {
      for (int r = 0; r < rowsPerTrack; ++r) {
        // `p` counts order entries but is used as the pattern number. That holds only while entry
        // p names pattern p, as in the imports compared here.
        const PatternCell& x = a.patterns.cell(p, t, r);
        const PatternCell& y = b.patterns.cell(p, t, r);
        SCOPED_TRACE("pattern " + std::to_string(p) + " track " + std::to_string(t) + " row " + std::to_string(r));
        // The leading rest of an exported voice comes back as a key off at tick 0.
        if (p == 0 && r == 0 && x.note == noteNone && y.note == noteKeyOff) continue;
        ASSERT_EQ(x.note, y.note);
        // Volume and effects are compared only on rows that start a note.
        if (x.note == noteNone || x.note == noteKeyOff) continue;
        ++notes;
        // Cells number instruments from 1, with 0 for none. The check must come before the lookup
        // below, where 0 - 1u would wrap round to a huge index.
        ASSERT_NE(x.instrument, 0);
        ASSERT_NE(y.instrument, 0);
        const Instrument& ia = a.instruments.slots[x.instrument - 1u];
        const Instrument& ib = b.instruments.slots[y.instrument - 1u];
        ASSERT_EQ(ia.inUse, 1);
        ASSERT_EQ(ib.inUse, 1) << text(ia.name) << " found in the bank again";
        // Instruments are compared by content, not by number, because two imports may put the same
        // instrument into different slots.
        expectSameInstrument(ia, ib);
        EXPECT_EQ(x.volume, y.volume);
        // Only 'F' is compared cell by cell. Speed and tempo effects are judged by the row times
        // they lead to, further down.
        if (x.effect == 'F' || y.effect == 'F') {
          EXPECT_EQ(x.effect, y.effect);
          EXPECT_EQ(x.effectParam, y.effectParam);
        }
        // Stops at the first cell that differs, since one shifted note would otherwise report
        // nearly all that follow. HasFailure also sees failures from earlier in the test.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  // Without this, two songs with no notes at all would pass as the same music.
  EXPECT_GT(notes, 0);
  const auto timeA = rowSeconds(a), timeB = rowSeconds(b);
  ASSERT_EQ(timeA.size(), timeB.size());
  // A single row may be off by 1 percent, but the total below only by 0.5 percent, so small
  // rounding is allowed as long as it does not add up in one direction.
  for (std::size_t row = 0; row < timeA.size(); ++row) EXPECT_NEAR(timeB[row] / timeA[row], 1.0, 0.01) << row;
  EXPECT_NEAR(calculatePlayTime(b).totalMs / calculatePlayTime(a).totalMs, 1.0, 0.005);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own empty
// directory.
class KtrplayRol : public ::testing::Test {
 protected:
  Finished run(const std::vector<std::string>& args) { return runKtrplay(dir, args, quietAudio); }
  static std::set<std::string> filesIn(const std::filesystem::path& where) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(where)) {
      const std::string name = entry.path().filename().string();
      // These two are runKtrplay's own capture files, not something ktrplay chose to write.
      if (name != "stdout.txt" && name != "stderr.txt") names.insert(name);
    }
    // Directory iteration has no fixed order; a set makes listings comparable.
    return names;
  }
  TempDir dir;
};

TEST_F(KtrplayRol, InfoOnTheRolSong) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  const auto done = run({"--info", (rol / "DANCBEAT.ROL").string()});
  ASSERT_EQ(done.status, 0) << done.err;
  for (const char* line : {"mode         Percussion (11 tracks)\n", "speed        4\n", "tempo        80\n",
                           "instruments  19 in use: 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19\n",
                           "patterns     11\n", "order length 11\n",
                           // The ROL's 648 ticks, and there it ends.
                           "play time    0:01:18 Ending\n"}) {
    EXPECT_NE(done.out.find(line), std::string::npos) << line << done.out;
  }
  const auto dump = run({"--dump", (rol / "DANCBEAT.ROL").string()});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("mode Percussion\n"), std::string::npos);
  EXPECT_NE(dump.out.find("order 00 01 02 03 04 05 06 07 08 09 10\n"), std::string::npos);
  EXPECT_NE(dump.out.find("pattern 10\n"), std::string::npos);
}

TEST_F(KtrplayRol, ASongWithNoBankBesideItTakesThePatchLibrary) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  // Only the song is copied, so the directory holds no bank and the instruments have to come from
  // elsewhere.
  std::filesystem::copy_file(rol / "DANCBEAT.ROL", dir / "DANCBEAT.ROL");
  const auto done = run({"--info", (dir / "DANCBEAT.ROL").string()});
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_NE(done.out.find("instruments  19 in use:"), std::string::npos) << done.out;
  const auto dump = run({"--dump", (dir / "DANCBEAT.ROL").string()});
  ASSERT_EQ(dump.status, 0) << dump.err;
  // The dump prints names padded to eight characters, hence the blank before the closing quote.
  EXPECT_NE(dump.out.find("instrument 01 \"elclav1 \""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "STANDARD.BNK")) << "nothing is written beside the song";
  // The fallback serves a song's instruments only. A bank named on the command line has to exist.
  EXPECT_EQ(run({"--info", (dir / "STANDARD.BNK").string()}).status, 1) << "a missing bank is not the library";
}

TEST_F(KtrplayRol, InfoOnABankListsItsUsableInstrumentsWithTheirKinds) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  const auto done = run({"--info", (rol / "STANDARD.BNK").string()});
  ASSERT_EQ(done.status, 0) << done.err;
  // 145 of the bank's 160 entries are in use, in the order of its name list.
  for (const char* line : {"bank         STANDARD.BNK\ninstruments  145 usable\n    1 accordn  Melody\n",
                           "   10 bdrum1   Bass Drum\n", "  102 snare1   Snare Drum\n", "  124 tom1     Tom Tom\n",
                           "   23 cymbal1  Cymbal\n", "   57 hihat1   Hi-Hat\n", "  145 "}) {
    EXPECT_NE(done.out.find(line), std::string::npos) << line << done.out;
  }
  // The list numbers its entries, so finding "  145 " but not "  146 " confirms the length
  // independently of the count in the heading.
  EXPECT_EQ(done.out.find("  146 "), std::string::npos);
  const auto dump = run({"--dump", (rol / "STANDARD.BNK").string()});
  // Status 2 marks a request that ktrplay does not support, while 1 marks a file that could not be
  // read or written.
  EXPECT_EQ(dump.status, 2);
  EXPECT_NE(dump.err.find("--dump needs a song file (--info lists a bank)"), std::string::npos) << dump.err;
}

TEST_F(KtrplayRol, PlaysTheRolSongAsAKtrPlays) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  const auto done = run({(rol / "DANCBEAT.ROL").string()});
  EXPECT_EQ(done.status, 0) << done.err;
  // The whole output is compared, so an extra message, or a line end without its carriage return,
  // fails the test.
  EXPECT_EQ(done.out, "\r\nKTR Play   Kestrune FM song player\r\n\r\nPlaying... \r\nPlaying Completed.\r\n");
}

TEST_F(KtrplayRol, ToKtrGivesTheImportedSong) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  // A long directory in front of an 8.3 name.
  std::filesystem::create_directory(dir / "converted songs");
  const auto out = dir / "converted songs" / "dance.ktr";
  const auto done = run({"-o", out.string(), (rol / "DANCBEAT.ROL").string()});
  ASSERT_EQ(done.status, 0) << done.err;
  // A successful conversion prints nothing on standard output, not even the banner that playing
  // shows.
  EXPECT_EQ(done.out, "");

  // Both songs start from the same ROL: one went through ktrplay's import, save and a load, the
  // other through the import alone. A difference therefore comes from the binary or the KTR round
  // trip.
  const auto imported = importedRol(rol / "DANCBEAT.ROL");
  const auto back = loadedKtr(out);
  EXPECT_EQ(back->info.name, imported->info.name);
  EXPECT_EQ(back->info.mode, modePercussion);
  EXPECT_EQ(back->info.initialSpeed, imported->info.initialSpeed);
  EXPECT_EQ(back->info.initialTempo, imported->info.initialTempo);
  EXPECT_EQ(back->patterns.patternCount, imported->patterns.patternCount);
  EXPECT_EQ(back->order.entries, imported->order.entries);
  // Compares the raw bytes of the full pattern array, including patterns the song does not use, so
  // stray data there fails too.
  EXPECT_EQ(std::memcmp(&back->patterns.patterns, &imported->patterns.patterns, sizeof back->patterns.patterns), 0)
      << "every cell";
  for (std::size_t i = 0; i < back->instruments.slots.size(); ++i) {
    EXPECT_EQ(back->instruments.slots[i].inUse, imported->instruments.slots[i].inUse) << i;
    // For an empty slot only inUse has to agree; what else it holds is not compared.
    if (imported->instruments.slots[i].inUse != 0) expectSameInstrument(back->instruments.slots[i], imported->instruments.slots[i]);
  }
}

TEST_F(KtrplayRol, ToRolAndBackKeepsTheMusic) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  const auto done = run({"-o", (dir / "dance.rol").string(), (rol / "DANCBEAT.ROL").string()});
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"dance.bnk", "dance.rol"}));
  // No STANDARD.BNK here: the import finds every instrument in the companion bank.
  const auto original = importedRol(rol / "DANCBEAT.ROL");
  expectSameMusic(*original, *importedRol(dir / "dance.rol"));

  // A .KTR goes to ROL the same way.
  ASSERT_EQ(run({"-o", (dir / "dance.ktr").string(), (rol / "DANCBEAT.ROL").string()}).status, 0);
  const auto again = run({"-o", (dir / "AGAIN.ROL").string(), (dir / "dance.ktr").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "AGAIN.BNK"));
  expectSameMusic(*original, *importedRol(dir / "AGAIN.ROL"));
  // One pass there and back: each ends where the ROL ends.
  const PlayTime first = calculatePlayTime(*original);
  EXPECT_EQ(first.result, PlayTimeResult::ending);
  for (const char* name : {"dance.rol", "AGAIN.ROL"}) {
    const PlayTime back = calculatePlayTime(*importedRol(dir / name));
    EXPECT_EQ(back.result, PlayTimeResult::ending) << name;
    EXPECT_DOUBLE_EQ(back.totalMs, first.totalMs) << name;
  }
}

TEST_F(KtrplayRol, ToWavRendersTheSongForItsPlayTime) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  // At the chip's own rate: no resampling, the quicker render under the sanitizers.
  // It ends where the ROL ends, with the release of its last notes.
  const auto done = run({"-o", (dir / "dance.wav").string(), "--samplerate", "49716", "--fade", "0",
                         (rol / "DANCBEAT.ROL").string()});
  ASSERT_EQ(done.status, 0) << done.err;
  const std::string bytes = readFile(dir / "dance.wav");
  // More than the 44 header bytes must be there, or the unsigned subtractions below would wrap
  // round.
  ASSERT_GT(bytes.size(), 44u);
  ASSERT_EQ(bytes.compare(0, 4, "RIFF"), 0);
  constexpr std::size_t rate = 49716;
  // Two channels of two bytes make four bytes a frame. At 49716 frames a second, 78.5 seconds come
  // to 15,610,824 bytes after the header.
  const std::size_t frames = (bytes.size() - 44) / 4;  // 16-bit stereo
  const double seconds = static_cast<double>(frames) / rate;
  const double song = calculatePlayTime(*importedRol(rol / "DANCBEAT.ROL")).totalMs / 1000;
  EXPECT_NEAR(song, 78.5, 0.5);  // to the ROL's end, not the end of its last pattern
  // The song, then the release of its last notes: at most the ten seconds after
  // which a tail that never falls silent is cut, and the silence that ends one.
  EXPECT_GE(seconds, song);
  EXPECT_LE(seconds, song + 10.5);

  // Loud all through the song: every second of it holds sound.
  std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
  // WAV samples are little-endian, and the plain copy relies on the host being so too. Copying
  // also avoids reading 16-bit values through a char pointer of unknown alignment.
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  int quietSeconds = 0;
  int peak = 0;
  // The last, partial second is left out, and so is the whole one before it: for 78.5 seconds the
  // loop checks seconds 0 to 76, where the song's ending cannot make one look quiet.
  for (int second = 0; second + 1 < static_cast<int>(song); ++second) {
    int loudest = 0;
    // Left and right samples alternate, so a second spans 2 * 49716 = 99432 values; second 1
    // covers indexes 99432 to 198863.
    for (std::size_t i = static_cast<std::size_t>(second) * 2 * rate; i < static_cast<std::size_t>(second + 1) * 2 * rate; ++i) {
      // Widened before abs, because -32768 has no positive counterpart in 16 bits.
      loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
    }
    if (loudest < 500) ++quietSeconds;
    peak = std::max(peak, loudest);
  }
  EXPECT_EQ(quietSeconds, 0);
  EXPECT_GT(peak, 4000);
  // 32767 is the largest 16-bit sample, so a peak that reaches it suggests a cut-off wave. A
  // sample of -32768 fails here as well.
  EXPECT_LT(peak, 32767) << "not clipped";
}

TEST_F(KtrplayRol, AMidiFileNamedRolIsImportedAsMidiSayingSo) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  const std::string midi = (rol / "GGOFKIEV.ROL").string();
  const std::string said = "GGOFKIEV.ROL: GGOFKIEV.ROL is a MIDI file: imported as MIDI\n";
  const auto played = run({midi});
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out, "\r\nKTR Play   Kestrune FM song player\r\n\r\nPlaying... \r\nPlaying Completed.\r\n");
  EXPECT_NE(played.err.find(said), std::string::npos) << played.err;

  const auto info = run({"--info", midi});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("import       GGOFKIEV.ROL is a MIDI file: imported as MIDI\n"), std::string::npos)
      << info.out;

  // Old outputs stay as they were without --force; new ones are written.
  for (const char* name : {"old.wav", "old.ktr", "old.rol", "old.bnk"}) std::ofstream(dir / name) << "old";
  for (const char* name : {"old.wav", "old.ktr", "old.rol"}) {
    const auto done = run({"-o", (dir / name).string(), midi});
    EXPECT_EQ(done.status, 1) << name;
    EXPECT_NE(done.err.find("file exists; --force replaces it"), std::string::npos) << done.err;
  }
  for (const char* name : {"old.wav", "old.ktr", "old.rol", "old.bnk"}) EXPECT_EQ(readFile(dir / name), "old") << name;
  const auto converted = run({"-o", (dir / "new.ktr").string(), midi});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_NE(converted.err.find(said), std::string::npos) << converted.err;
  EXPECT_GT(loadedKtr(dir / "new.ktr")->order.length, 0);
}

TEST_F(KtrplayRol, FailedWritesLeaveNoHalfWrittenOutput) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  const std::string song = (rol / "DANCBEAT.ROL").string();
  std::ofstream(dir / "LONGNAME1234.KTR") << "old";
  struct Case {
    std::string output;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {(dir / "LONGNAME1234.KTR").string(), 1, "KTR file create error."},
      {(dir / "LONGNAME1234.ROL").string(), 1, "ROL file create error."},
      {(dir / "none" / "dance.ktr").string(), 1, "KTR file create error."},
      {(dir / "none" / "dance.rol").string(), 1, "ROL file create error."},
      {(dir / "none" / "dance.wav").string(), 1, "cannot create"},
      {(dir / "dance.mp3").string(), 2, "-o must name a .wav, .ktr, .rol, .mid, .vgm or .vgz file"},
  };
  const auto before = filesIn(dir.path);
  for (const Case& c : cases) {
    // Forced: even then a failed write leaves the old file.
    const auto done = run({"--force", "-o", c.output, song});
    EXPECT_EQ(done.status, c.status) << c.output;
    EXPECT_NE(done.err.find(c.err), std::string::npos) << c.output << ": " << done.err;
    EXPECT_EQ(filesIn(dir.path), before) << c.output;
  }
  EXPECT_EQ(readFile(dir / "LONGNAME1234.KTR"), "old");
}

}  // namespace
}  // namespace ktr::test
