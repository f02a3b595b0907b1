// The ktrplay binary on real MIDI files from game soundtracks: each imports, plays and
// renders sound, what did not fit is reported as it is in these files, and a file
// written back as MIDI reads back to the same notes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "interchange/midi_file.h"
#include "platform/posix_dos.h"
#include "player/song_files.h"
#include "song/file_ui.h"
#include "song/song_file.h"
#include "testing/testdata.h"
#include "tests/player/ktrplay_process.h"

namespace ktr::test {
namespace {

const std::vector<std::string> quietAudio = {"SDL_AUDIODRIVER=dummy", "KTR_CHIP=opl3"};

// What the import says of each file at four rows a beat, after "ktrplay: PATH: ".
const std::map<std::string, std::vector<std::string>> reports = {
    {"GAME01.MID", {"172 notes on 9 tracks (percussion mode, drums from channel 10)"}},
    {"GAME02.MID",
     {"1397 notes on 11 tracks (percussion mode, drums from channel 10)",
      "92 notes left out: more at once than free tracks",
      "3 drum notes left out: their rhythm voice already played on that row",
      "29 notes left out: their key struck again on the same row",
      "9 broken MIDI messages left out (cut off by the next)"}},
    {"GAME03.MID",
     {"1428 notes on 9 tracks (melodic mode)", "78 notes left out: more at once than free tracks",
      "1 note left out: its key struck again on the same row"}},
    {"GAME04.MID",
     {"580 notes on 7 tracks (melodic mode)", "72 notes left out: their key struck again on the same row"}},
    {"GAME05.MID",
     {"177 notes on 9 tracks (percussion mode, drums from channel 10)",
      "12 notes left out: their key struck again on the same row"}},
    {"GAME06.MID",
     {"2677 notes on 7 tracks (percussion mode, drums from channel 10)",
      "247 notes left out: more at once than free tracks", "2 pitch bends left out"}},
    {"GAME07.MID",
     {"1600 notes on 9 tracks (melodic mode)", "13 notes left out: more at once than free tracks",
      "3 notes left out: their key struck again on the same row"}},
    {"GAME08.MID", {"1 note on 1 track (melodic mode)"}},
    {"GAME09.MID", {"379 notes on 5 tracks (melodic mode)"}},
    {"GAME10.MID",
     {"36 notes on 8 tracks (melodic mode)", "4 notes left out: their key struck again on the same row"}},
};

std::vector<std::string> lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

std::vector<std::filesystem::path> midiFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".MID" || ext == ".mid" || ext == ".MIDI" || ext == ".midi") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Sound {
  double seconds = 0;
  double rms = 0;
  int peak = 0;
  double clipped = 0;  // the share of samples at full scale
};

Sound measure(const std::string& wav) {
  Sound s;
  if (wav.size() < 44) return s;
  const std::size_t samples = (wav.size() - 44) / 2;
  double sum = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t v = 0;
    std::memcpy(&v, wav.data() + 44 + 2 * i, 2);
    sum += static_cast<double>(v) * v;
    s.peak = std::max(s.peak, std::abs(static_cast<int>(v)));
    if (v >= 32767 || v <= -32767) s.clipped += 1;
  }
  if (samples > 0) s.clipped /= static_cast<double>(samples);
  s.seconds = static_cast<double>(samples) / 2 / 44100;
  s.rms = samples > 0 ? std::sqrt(sum / static_cast<double>(samples)) : 0;
  return s;
}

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

class KtrplayMidi : public ::testing::Test {
 protected:
  Finished run(const std::vector<std::string>& args) { return runKtrplay(dir, args, quietAudio); }
  TempDir dir;
};

TEST_F(KtrplayMidi, EveryFileImportsAndRendersSoundSayingWhatDidNotFit) {
  KTR_REQUIRE_TESTDATA(folder, "midi");
  const std::vector<std::filesystem::path> files = midiFiles(folder);
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const auto converted = dir / "song.ktr";
    const auto done = run({"-o", converted.string(), file.string()});
    ASSERT_EQ(done.status, 0) << done.err;
    const std::vector<std::string> said = lines(done.err, "ktrplay: " + file.string() + ": ");
    ASSERT_FALSE(said.empty()) << done.err;
    EXPECT_NE(said[0].find(" on "), std::string::npos) << said[0];
    if (const auto known = reports.find(name); known != reports.end()) {
      EXPECT_EQ(said, known->second);
    }
    // The first two patterns of the song are heard (the whole of every file would
    // take minutes under the sanitizers; one is rendered whole below).
    auto song = loadedKtr(converted);
    for (std::size_t i = 2; i < song->order.entries.size(); ++i) song->order.entries[i] = orderEmpty;
    updatePatternCount(*song);
    platform::PosixDos dos;
    const auto cut = dir / "cut.ktr";
    std::string error;
    ASSERT_TRUE(writePlayerSong(dos, *song, cut.string(), OutputKind::ktr, error)) << error;
    const auto wav = dir / "song.wav";
    const auto rendered = run({"-o", wav.string(), "--samplerate", "44100", "--fade", "0", cut.string()});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const Sound sound = measure(readFile(wav));
    EXPECT_GT(sound.seconds, 1.0);
    EXPECT_GT(sound.rms, 100.0);
    EXPECT_GT(sound.peak, 2000);
    EXPECT_LT(sound.clipped, 1e-4) << "not clipped";
    for (const auto& made : {converted, cut, wav}) std::filesystem::remove(made);
  }

  // One file straight from MIDI to sound, for as long as it plays.
  const auto wav = dir / "whole.wav";
  const auto whole = run({"-o", wav.string(), "--samplerate", "44100", "--fade", "0", (folder / "GAME01.MID").string()});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Sound sound = measure(readFile(wav));
  EXPECT_NEAR(sound.seconds, 17.7, 0.5);
  EXPECT_GT(sound.rms, 100.0);
}

TEST_F(KtrplayMidi, PlaysAndTellsTheImportOnItsInfo) {
  KTR_REQUIRE_TESTDATA(folder, "midi");
  const std::string song = (folder / "GAME01.MID").string();
  const auto played = run({song});
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out, "\r\nKTR Play   Kestrune FM song player\r\n\r\nPlaying... \r\nPlaying Completed.\r\n");
  EXPECT_NE(played.err.find(song + ": 172 notes on 9 tracks"), std::string::npos) << played.err;

  const auto info = run({"--info", song});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("mode         Percussion (11 tracks)\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("import       172 notes on 9 tracks (percussion mode, drums from channel 10)\n"),
            std::string::npos)
      << info.out;

  // A finer grid holds the fast repeats that four rows a beat merge.
  const auto fine = run({"--rows-per-beat", "16", "--info", (folder / "GAME04.MID").string()});
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(fine.out.find("struck again"), std::string::npos) << fine.out;
}

TEST_F(KtrplayMidi, ASongWrittenAsMidiReadsBackToTheSameNotes) {
  KTR_REQUIRE_TESTDATA(folder, "midi");
  for (const char* name : {"GAME01.MID", "GAME09.MID", "GAME05.MID"}) {
    SCOPED_TRACE(name);
    const std::string song = (folder / name).string();
    ASSERT_EQ(run({"-o", (dir / "first.ktr").string(), song}).status, 0);
    const auto written = run({"-o", (dir / "out.mid").string(), (dir / "first.ktr").string()});
    ASSERT_EQ(written.status, 0) << written.err;
    MidiFile file;
    std::string error;
    const std::string bytes = readFile(dir / "out.mid");
    ASSERT_TRUE(readMidiFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), file,
                             error))
        << error;
    EXPECT_EQ(file.format, 1);
    const auto back = run({"-o", (dir / "back.ktr").string(), (dir / "out.mid").string()});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err.find("left out"), std::string::npos) << back.err;

    const auto a = loadedKtr(dir / "first.ktr");
    const auto b = loadedKtr(dir / "back.ktr");
    ASSERT_EQ(a->order.length, b->order.length);
    ASSERT_EQ(a->info.mode, b->info.mode);
    int notes = 0;
    for (int p = 0; p < a->order.length; ++p) {
      for (int t = 0; t < a->trackCount; ++t) {
        for (int r = 0; r < rowsPerTrack; ++r) {
          const PatternCell& x = a->patterns.cell(p, t, r);
          const PatternCell& y = b->patterns.cell(p, t, r);
          SCOPED_TRACE("pattern " + std::to_string(p) + " track " + std::to_string(t) + " row " + std::to_string(r));
          ASSERT_EQ(x.note, y.note);
          if (x.note == noteNone || x.note == noteKeyOff) continue;
          ++notes;
          EXPECT_EQ(x.volume, y.volume);
          EXPECT_STREQ(a->instruments.slots[x.instrument - 1u].name.data(),
                       b->instruments.slots[y.instrument - 1u].name.data());
        }
      }
    }
    EXPECT_GT(notes, 30);
    std::filesystem::remove(dir / "first.ktr");
    std::filesystem::remove(dir / "out.mid");
    std::filesystem::remove(dir / "back.ktr");
  }
}

}  // namespace
}  // namespace ktr::test
