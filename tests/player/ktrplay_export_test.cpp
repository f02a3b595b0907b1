// ktrplay's exports checked by reading them back: a VGM file read by a reader
// written here from the format (header, GD3, commands) into a register log and
// rendered with the chip, played as a VGM player plays it, must sound as the
// song's own WAV render does; the loop lands on the repeated part and a player's
// loop count plays as many passes as --loops; the stems add up to the mix.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "opl/chip.h"
#include "platform/machine.h"
#include "platform/posix_dos.h"
#include "player/song_player.h"
#include "player/song_render.h"
#include "player/vgm_export.h"
#include "song/song_file.h"
#include "testing/fake_dos.h"
#include "testing/testdata.h"
#include "tests/player/ktrplay_process.h"

namespace ktr::test {
namespace {

const std::vector<std::string> quietAudio = {"SDL_AUDIODRIVER=dummy", "KTR_CHIP=opl3"};
constexpr int chipHz = opl::chipSampleRate;
constexpr std::size_t windowFrames = chipHz / 100;  // 10 ms

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
  return v;
}

// --- The reader: a VGM file into the register-log form of the chip's test vectors.

struct LogWrite {
  std::uint64_t frame;  // at the chip's rate
  std::uint16_t reg;
  std::uint8_t value;
};

struct VgmStream {
  std::uint32_t version = 0;
  std::uint32_t ym3812Clock = 0;
  std::uint32_t ymf262Clock = 0;
  std::uint64_t totalSamples = 0;  // header
  std::uint64_t counted = 0;       // the waits added up
  std::optional<std::uint64_t> loopSample;
  std::uint64_t loopSamples = 0;
  int loopBase = 0;      // 1.60: taken off a player's loop count
  int loopModifier = 0;  // 1.51: scales it, in sixteenths (0: none)
  std::vector<std::string> tags;
  std::vector<LogWrite> writes;
  std::size_t loopWrite = 0;  // first write of the loop
};

std::uint64_t frameOf(std::uint64_t sample44) { return (sample44 * chipHz + 22050) / 44100; }

// UTF-16LE (the 16-bit plane) to UTF-8.
std::string fromUtf16(const std::string& b, std::size_t& at) {
  std::string out;
  while (at + 1 < b.size()) {
    const unsigned unit = static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
    at += 2;
    if (unit == 0) break;
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | unit >> 6);
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | unit >> 12);
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

VgmStream readVgm(const std::string& b) {
  VgmStream v;
  EXPECT_EQ(b.substr(0, 4), "Vgm ");
  EXPECT_EQ(le32(b, 4) + 4, b.size()) << "end-of-file offset";
  v.version = le32(b, 8);
  v.totalSamples = le32(b, 0x18);
  const std::uint32_t loopRel = le32(b, 0x1C);
  v.loopSamples = le32(b, 0x20);
  if (v.version >= 0x160) v.loopBase = static_cast<std::int8_t>(b.at(0x7E));
  if (v.version >= 0x151) v.loopModifier = static_cast<unsigned char>(b.at(0x7F));
  const std::size_t data = 0x34 + le32(b, 0x34);
  v.ym3812Clock = le32(b, 0x50);
  v.ymf262Clock = le32(b, 0x5C);
  const std::size_t loopAt = loopRel != 0 ? 0x1C + loopRel : 0;
  if (const std::uint32_t gd3 = le32(b, 0x14); gd3 != 0) {
    std::size_t at = 0x14 + gd3;
    EXPECT_EQ(b.substr(at, 4), "Gd3 ");
    EXPECT_EQ(le32(b, at + 4), 0x100u);
    EXPECT_EQ(at + 12 + le32(b, at + 8), b.size());
    at += 12;
    for (int i = 0; i < 11; ++i) v.tags.push_back(fromUtf16(b, at));
  }
  std::size_t at = data;
  std::uint64_t sample = 0;
  while (at < b.size()) {
    if (loopAt != 0 && at == loopAt) {
      v.loopSample = sample;
      v.loopWrite = v.writes.size();
    }
    const auto command = static_cast<unsigned char>(b[at]);
    const auto arg = [&](std::size_t i) { return static_cast<unsigned char>(b.at(at + i)); };
    if (command == 0x66) break;
    if (command == 0x5A || command == 0x5E || command == 0x5F) {
      const std::uint16_t high = command == 0x5F ? 0x100 : 0;
      v.writes.push_back({frameOf(sample), static_cast<std::uint16_t>(high | arg(1)), arg(2)});
      at += 3;
    } else if (command == 0x61) {
      sample += arg(1) | arg(2) << 8;
      at += 3;
    } else if (command == 0x62) {
      sample += 735;
      at += 1;
    } else if (command == 0x63) {
      sample += 882;
      at += 1;
    } else if (command >= 0x70 && command <= 0x7F) {
      sample += (command & 0x0F) + 1u;
      at += 1;
    } else {
      ADD_FAILURE() << "unexpected command " << static_cast<int>(command) << " at " << at;
      break;
    }
  }
  v.counted = sample;
  return v;
}

// How often a VGM player set to `playerLoops` plays the loop after the whole file,
// by the header's loop fields.
int extraLoops(const VgmStream& v, int playerLoops) {
  if (!v.loopSample) return 0;
  const int modifier = v.loopModifier != 0 ? v.loopModifier : 0x10;
  return std::max(1, playerLoops * modifier / 0x10 - v.loopBase) - 1;
}

// Renders the log as the test vectors are rendered: before frame n, every write
// stamped n; then the loop `extra` more times, as a player goes back to it.
std::vector<std::int16_t> renderLog(const VgmStream& v, opl::ChipModel model, int extra) {
  std::vector<LogWrite> writes = v.writes;
  std::uint64_t end = frameOf(v.totalSamples);
  for (int pass = 0; pass < extra && v.loopSample; ++pass) {
    const std::uint64_t shift = end - frameOf(*v.loopSample);
    for (std::size_t i = v.loopWrite; i < v.writes.size(); ++i) {
      writes.push_back({v.writes[i].frame + shift, v.writes[i].reg, v.writes[i].value});
    }
    end += frameOf(v.totalSamples) - frameOf(*v.loopSample);
  }
  opl::Chip chip(model);
  std::vector<std::int16_t> out(2 * end);
  std::size_t next = 0;
  for (std::uint64_t frame = 0; frame < end; ++frame) {
    while (next < writes.size() && writes[next].frame <= frame) {
      chip.writeRegister(writes[next].reg, writes[next].value);
      ++next;
    }
    chip.generate(out.data() + 2 * frame, 1);
  }
  return out;
}

std::vector<std::int16_t> readWav(const std::filesystem::path& path) {
  const std::string b = readFile(path);
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint32_t size = le32(b, at + 4);
    if (b.substr(at, 4) == "data") {
      std::vector<std::int16_t> s(size / 2);
      std::memcpy(s.data(), b.data() + at + 8, 2 * s.size());
      return s;
    }
    at += 8 + size + (size & 1);
  }
  ADD_FAILURE() << "no data chunk in " << path;
  return {};
}

double rms(const std::vector<std::int16_t>& s, std::size_t firstFrame, std::size_t frames, int channel) {
  double sum = 0;
  for (std::size_t f = firstFrame; f < firstFrame + frames; ++f) {
    const double x = s[2 * f + static_cast<std::size_t>(channel)];
    sum += x * x;
  }
  return std::sqrt(sum / static_cast<double>(frames));
}

// How the 10 ms levels over [from, to) of the WAV's frames differ, in per cent of
// the louder window's level (windows below -60 dBFS against that floor): the
// worst window and the 99th percentile. A write moved by up to half a 44.1 kHz
// sample shifts a note's phase against the others, which shows in a few windows
// where voices beat.
struct LevelDifference {
  double worst = 0;
  double p99 = 0;
  std::size_t windows = 0;
};

LevelDifference levelDifference(const std::vector<std::int16_t>& wav, const std::vector<std::int16_t>& vgm,
                                std::uint64_t vgmOffset, std::size_t from, std::size_t to) {
  std::vector<double> all;
  for (std::size_t w = from; w + windowFrames <= to; w += windowFrames) {
    double d = 0;
    for (int c = 0; c < 2; ++c) {
      const double a = rms(wav, w, windowFrames, c);
      const double b = rms(vgm, w + vgmOffset, windowFrames, c);
      d = std::max(d, 100.0 * std::abs(a - b) / std::max({a, b, 32.768}));
    }
    all.push_back(d);
  }
  LevelDifference r;
  r.windows = all.size();
  if (all.empty()) return r;
  std::sort(all.begin(), all.end());
  r.worst = all.back();
  r.p99 = all[all.size() * 99 / 100];
  return r;
}

// The chip samples the card made before the song started (initChip and the load):
// the WAV leaves them out, the VGM keeps their writes on its timeline.
std::uint64_t setupFrames(const std::string& song, platform::ChipChoice chip) {
  platform::Machine machine(platform::MachineConfig{chip});
  platform::PosixDos dos;
  SongPlayer player(machine.bus(), machine.vectors(), machine.line(), dos);
  player.initPlayer();
  std::string error;
  EXPECT_TRUE(player.loadSlotFromFile(0, song, error)) << error;
  return machine.card()->framesMade();
}

struct ExportCase {
  std::string song;
  std::string chip;  // opl3 or opl2
  bool repeats;
  int playerLoops = 2;  // a VGM player's loop count (2 by default), and --loops
  bool tailCut = false;  // its last notes never die out: the tail is cut and faded
};

double peakToPeak(const std::vector<std::int16_t>& s, std::size_t firstFrame, std::size_t frames, int channel) {
  int low = 0;
  int high = 0;
  for (std::size_t f = firstFrame; f < firstFrame + frames; ++f) {
    low = std::min<int>(low, s[2 * f + static_cast<std::size_t>(channel)]);
    high = std::max<int>(high, s[2 * f + static_cast<std::size_t>(channel)]);
  }
  return high - low;
}

double dbfs(double level) { return 20 * std::log10(std::max(level, 1e-3) / 32768.0); }

void checkVgmAgainstWav(const ExportCase& c) {
  TempDir dir;
  const std::string label = c.song + " " + c.chip;
  const std::string vgmPath = (dir / "x.vgm").string();
  ASSERT_EQ(runKtrplay(dir, {"--chip", c.chip, "-o", vgmPath, c.song}, quietAudio).status, 0) << label;
  // The WAV at the chip's rate, raw; for a repeating song as many passes as the
  // player plays of the VGM.
  const std::string wavPath = (dir / "x.wav").string();
  ASSERT_EQ(runKtrplay(dir, {"--chip", c.chip, "--samplerate", "49716", "--no-dc-filter", "--fade", "0",
                             "--loops", std::to_string(c.repeats ? c.playerLoops : 1), "-o", wavPath, c.song},
                       quietAudio)
                .status,
            0)
      << label;
  const VgmStream v = readVgm(readFile(vgmPath));
  EXPECT_GE(v.version, 0x151u);
  EXPECT_EQ(v.counted, v.totalSamples) << label;
  if (c.chip == "opl3") {
    EXPECT_EQ(v.ymf262Clock, 14318180u);
    EXPECT_EQ(v.ym3812Clock, 0u);
  } else {
    EXPECT_EQ(v.ym3812Clock, 3579545u);
    EXPECT_EQ(v.ymf262Clock, 0u);
    for (const LogWrite& w : v.writes) ASSERT_LT(w.reg, 0x100) << label;
  }
  ASSERT_EQ(v.tags.size(), 11u);
  EXPECT_EQ(v.tags[9], "Kestrune ktrplay");
  EXPECT_FALSE(v.tags[0].empty());
  // From the first write on: initChip starts by clearing the registers.
  ASSERT_FALSE(v.writes.empty());
  EXPECT_EQ(v.writes.front().frame, 0u);
  EXPECT_EQ(v.loopSample.has_value(), c.repeats) << label;
  if (v.loopSample) {
    EXPECT_EQ(v.loopSamples, v.totalSamples - *v.loopSample) << label;
  }

  const auto model = c.chip == "opl2" ? opl::ChipModel::opl2 : opl::ChipModel::opl3;
  const int extra = extraLoops(v, c.playerLoops);
  const std::vector<std::int16_t> rendered = renderLog(v, model, extra);
  const std::vector<std::int16_t> wav = readWav(wavPath);
  const std::uint64_t offset = setupFrames(c.song, c.chip == "opl2" ? platform::ChipChoice::opl2
                                                                    : platform::ChipChoice::opl3);
  const std::size_t wavFrames = wav.size() / 2;
  const std::size_t vgmFrames = rendered.size() / 2 - offset;
  // Where the comparison ends: the WAV's end for a song that ends (its release tail
  // included, within a window of the VGM's end); for a repeating song the end of the
  // player's last loop, which falls in the WAV's closing release, so the player plays
  // as many passes as the WAV holds.
  std::size_t compared = std::min(wavFrames, vgmFrames);
  if (!c.repeats) {
    EXPECT_NEAR(static_cast<double>(wavFrames), static_cast<double>(vgmFrames), windowFrames) << label;
  } else {
    EXPECT_LE(vgmFrames, wavFrames) << label << ": more passes than --loops " << c.playerLoops;
    EXPECT_GE(vgmFrames + 10 * chipHz, wavFrames) << label << ": fewer passes than --loops " << c.playerLoops;
    compared = std::min(vgmFrames, wavFrames);
  }
  ASSERT_GT(compared, 10 * windowFrames) << label;
  if (c.tailCut) {
    // The last second fades, the WAV's samples, the VGM's levels, alike; and the VGM
    // ends in silence, not at a level 0 that leaves the notes 47 dB down: its voices
    // release at once in the last 20 ms.
    const std::size_t fadeFrom = compared - chipHz;
    double worst = 0;
    for (std::size_t w = fadeFrom; w + 3 * windowFrames <= compared; w += windowFrames) {
      for (int ch = 0; ch < 2; ++ch) {
        const double a = dbfs(rms(wav, w, windowFrames, ch));
        const double b = dbfs(rms(rendered, w + offset, windowFrames, ch));
        if (a > -50) worst = std::max(worst, std::abs(a - b));
      }
    }
    std::cout << "[ measured ] " << label << ": the faded last second within " << worst
              << " dB of the WAV's; the VGM's last 10 ms "
              << dbfs(rms(rendered, offset + compared - windowFrames, windowFrames, 0)) << " dBFS\n";
    EXPECT_LT(worst, 1.5) << label;
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_LE(peakToPeak(rendered, offset + compared - windowFrames, windowFrames, ch), silenceSpan)
          << label << ": the VGM ends in silence";
    }
    compared = fadeFrom;
  }
  const LevelDifference whole = levelDifference(wav, rendered, offset, 0, compared);
  std::cout << "[ measured ] " << label << ": " << whole.windows << " windows of 10 ms, level difference 99 % within "
            << whole.p99 << " %, worst " << whole.worst << " %\n";
  EXPECT_LT(whole.p99, 3.0) << label;
  EXPECT_LT(whole.worst, 12.0) << label;
  if (extra > 0) {
    // The loop played again after the end of the file: the WAV's last pass.
    const std::size_t loopFrames = static_cast<std::size_t>(frameOf(v.loopSamples));
    const LevelDifference again = levelDifference(wav, rendered, offset, compared - loopFrames, compared);
    std::cout << "[ measured ] " << label << ": the loop played again, 99 % within " << again.p99 << " %, worst "
              << again.worst << " %\n";
    EXPECT_LT(again.p99, 3.0) << label;
    EXPECT_LT(again.worst, 12.0) << label;
  }
}

TEST(KtrplayVgm, DemoSongsRenderedBackMatchTheirWav) {
  const std::string songs = std::string(KTR_SOURCE_DIR) + "/songs/";
  for (const ExportCase& c : {ExportCase{songs + "HARBOUR.KTR", "opl3", false},
                              ExportCase{songs + "IRONWOOD.KTR", "opl3", true},
                              ExportCase{songs + "IRONWOOD.KTR", "opl2", true, 3},
                              ExportCase{songs + "LANTERN.KTR", "opl3", false}}) {
    checkVgmAgainstWav(c);
  }
}

// A new song with one plain instrument in slot 0 (number 1).
std::unique_ptr<Song> plainSong(std::uint8_t mode) {
  auto song = std::make_unique<Song>();
  NoNewSongHooks hooks;
  song->info.mode = mode;
  newSong(*song, hooks);
  song->deriveTrackCount();
  Instrument& organ = song->instruments.slots[0];
  organ.inUse = 1;
  organ.defaultVolume = 64;
  for (OperatorParams& op : organ.operators) {
    op.frequencyMultiplier = 1;
    op.attackRate = 15;
  }
  organ.operators[0].outputLevel = 30;
  organ.operators[0].connection = 1;
  return song;
}

// The song as a .KTR file at `path`; the path.
std::string writeSong(Song& song, const std::filesystem::path& path) {
  updatePatternCount(song);
  testing::FakeDos disk;
  SilentFileUi ui;
  EXPECT_TRUE(saveSongFile(song, disk, ui, "SONG.KTR", false));
  const auto bytes = *disk.contents("SONG.KTR");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// Notes that never die out: the render cuts the tail after ten seconds and fades its
// last second; the VGM does the same with the levels.
TEST(KtrplayVgm, ASongWhoseLastNotesNeverDieOutEndsInSilence) {
  TempDir songs;
  auto song = plainSong(modeMelodic);
  // Held at its sustain level, with a release rate of 0.
  for (OperatorParams& op : song->instruments.slots[0].operators) op.sustainingSound = 1;
  song->order.entries[0] = 0;
  song->patterns.cell(0, 0, 0) = PatternCell{49, 1, volumeNone, 0, 0};
  song->patterns.cell(0, 1, 0) = PatternCell{53, 1, volumeNone, 0, 0};
  song->patterns.cell(0, 0, 15) = PatternCell{0, 0, volumeNone, 'B', 1};  // to the empty entry 1: the end
  checkVgmAgainstWav({writeSong(*song, songs / "HELD.KTR"), "opl3", false, 2, true});
}

TEST(KtrplayVgm, AnImportedRolRenderedBackMatchesItsWav) {
  KTR_REQUIRE_TESTDATA(rol, "rol");
  // A ROL plays once: the VGM ends where the WAV does, without a loop.
  checkVgmAgainstWav({(rol / "DANCBEAT.ROL").string(), "opl3", false});
}

// The tracker's Save Music exports a song in memory: the same stream as ktrplay's
// of the file it came from, the tag naming the tracker, and a nameless song titled
// by its file name.
TEST(KtrplayVgm, ASongInMemoryExportsAsItsFileDoes) {
  TempDir dir;
  const std::string path = std::string(KTR_SOURCE_DIR) + "/songs/HARBOUR.KTR";
  ASSERT_EQ(runKtrplay(dir, {"-o", (dir / "file.vgm").string(), path}, quietAudio).status, 0);
  const VgmStream fromFile = readVgm(readFile(dir / "file.vgm"));

  auto song = std::make_unique<Song>();
  NoNewSongHooks hooks;
  newSong(*song, hooks);
  platform::PosixDos dos;
  SilentFileUi ui;
  ASSERT_TRUE(loadSongFile(*song, dos, ui, path));
  const std::vector<std::uint8_t> bytes = songVgm(*song, platform::ChipChoice::opl3, "Kestrune");
  const VgmStream v = readVgm(std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(v.ymf262Clock, 14318180u);
  EXPECT_EQ(v.counted, v.totalSamples);
  EXPECT_EQ(v.totalSamples, fromFile.totalSamples);
  ASSERT_EQ(v.writes.size(), fromFile.writes.size());
  for (std::size_t i = 0; i < v.writes.size(); ++i) {
    ASSERT_EQ(v.writes[i].frame, fromFile.writes[i].frame) << i;
    ASSERT_EQ(v.writes[i].reg, fromFile.writes[i].reg) << i;
    ASSERT_EQ(v.writes[i].value, fromFile.writes[i].value) << i;
  }
  ASSERT_EQ(v.tags.size(), 11u);
  EXPECT_EQ(v.tags[0], fromFile.tags[0]);
  EXPECT_EQ(v.tags[9], "Kestrune");

  // The name's bytes are code page 437, as the screen shows them.
  std::fill(song->info.name.begin(), song->info.name.end() - 1, ' ');
  std::memcpy(song->info.name.data(), "Caf\x82 \x84t\xE9 \x01\xC4\x7F", 13);
  const std::vector<std::uint8_t> accented = songVgm(*song, platform::ChipChoice::opl3, "Kestrune");
  const VgmStream a = readVgm(std::string(accented.begin(), accented.end()));
  ASSERT_EQ(a.tags.size(), 11u);
  EXPECT_EQ(a.tags[0], "Caf\u00E9 \u00E4t\u0398 \u263A\u2500\u2302");

  std::fill(song->info.name.begin(), song->info.name.end() - 1, ' ');
  std::memcpy(song->info.fileName.data(), "TIDE.KTR    ", 13);
  const std::vector<std::uint8_t> nameless = songVgm(*song, platform::ChipChoice::opl2, "Kestrune");
  const VgmStream n = readVgm(std::string(nameless.begin(), nameless.end()));
  EXPECT_EQ(n.ym3812Clock, 3579545u);
  ASSERT_EQ(n.tags.size(), 11u);
  EXPECT_EQ(n.tags[0], "TIDE");
}

TEST(KtrplayVgm, VgzIsTheVgmGzipped) {
  TempDir dir;
  const std::string song = std::string(KTR_SOURCE_DIR) + "/songs/HARBOUR.KTR";
  ASSERT_EQ(runKtrplay(dir, {"-o", (dir / "a.vgm").string(), song}, quietAudio).status, 0);
  ASSERT_EQ(runKtrplay(dir, {"-o", (dir / "b.VGZ").string(), song}, quietAudio).status, 0);
  const std::string plain = readFile(dir / "a.vgm");
  const std::string packed = readFile(dir / "b.VGZ");
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8B);
  std::string unpacked(plain.size() + 16, '\0');
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(unpacked.data());
  z.avail_out = static_cast<uInt>(unpacked.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  unpacked.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(unpacked, plain);
}

TEST(KtrplayStems, EachSoundingTrackAloneAndTheirSumIsTheMix) {
  struct Case {
    std::string song;
    std::vector<std::string> stems;
  };
  const std::string songs = std::string(KTR_SOURCE_DIR) + "/songs/";
  // The five drums (a silent one still sounds faintly in the mix, so all of them
  // play): the stems go by the tracker's track labels. Copper Lantern's tracks 1-3
  // sound on their four-operator pairs.
  TempDir drums;
  auto kit = plainSong(modePercussion);
  kit->order.entries[0] = 0;
  for (int drum = bassDrum; drum <= hiHat; ++drum) {
    kit->patterns.cell(0, drum, 4 * (drum - bassDrum)) = PatternCell{37, 1, volumeNone, 0, 0};
  }
  for (const Case& c : {Case{songs + "HARBOUR.KTR", {"01", "02", "03", "04", "05", "06", "07"}},
                        Case{songs + "IRONWOOD.KTR", {}}, Case{songs + "LANTERN.KTR", {"01", "02", "03", "04", "05"}},
                        Case{writeSong(*kit, drums / "KIT.KTR"), {"BD", "CY", "HH", "SD", "TO"}}}) {
    TempDir dir;
    const std::string mixPath = (dir / "mix.wav").string();
    ASSERT_EQ(runKtrplay(dir, {"--samplerate", "49716", "--stems", "-o", mixPath, c.song}, quietAudio).status, 0)
        << c.song;
    const std::vector<std::int16_t> mix = readWav(mixPath);
    std::vector<std::string> found;
    std::vector<std::int64_t> sum(mix.size(), 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("mix-")) continue;
      found.push_back(name.substr(4, name.size() - 8));
      const std::vector<std::int16_t> stem = readWav(entry.path());
      ASSERT_EQ(stem.size(), mix.size()) << name;
      double level = 0;
      for (std::size_t i = 0; i < stem.size(); ++i) {
        sum[i] += stem[i];
        level = std::max(level, std::abs(static_cast<double>(stem[i])));
      }
      EXPECT_GT(level, 100) << name << " is silent";
    }
    std::sort(found.begin(), found.end());
    if (!c.stems.empty()) {
      EXPECT_EQ(found, c.stems) << c.song;
    }
    // Percussion mode: the drum tracks come out under their names.
    if (c.stems.empty()) {
      EXPECT_NE(std::find(found.begin(), found.end(), "BD"), found.end());
      EXPECT_NE(std::find(found.begin(), found.end(), "SD"), found.end());
      EXPECT_NE(std::find(found.begin(), found.end(), "HH"), found.end());
    }
    std::int64_t worst = 0;
    double squares = 0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
      const std::int64_t d = std::abs(sum[i] - mix[i]);
      worst = std::max(worst, d);
      squares += static_cast<double>(d * d);
    }
    std::cout << "[ measured ] " << c.song << ": " << found.size() << " stems, sum minus mix at most " << worst
              << ", rms " << std::sqrt(squares / static_cast<double>(mix.size())) << " (16-bit steps)\n";
    // Each stem rounds once in the coupling filter.
    EXPECT_LE(worst, static_cast<std::int64_t>(found.size())) << c.song;
  }
}

TEST(KtrplayRolOutput, FourOperatorInstrumentsAreWrittenHalvedOnlyWhenAsked) {
  const std::string song = std::string(KTR_SOURCE_DIR) + "/songs/LANTERN.KTR";
  TempDir dir;
  const std::string rol = (dir / "LANTERN.ROL").string();
  const auto refused = runKtrplay(dir, {"-o", rol, song}, quietAudio);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("instruments 01 02 03 04 05 are four-operator voices"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--two-op"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(rol)) << "nothing written";
  EXPECT_FALSE(std::filesystem::exists(dir / "LANTERN.BNK"));
  const auto halved = runKtrplay(dir, {"--two-op", "-o", rol, song}, quietAudio);
  EXPECT_EQ(halved.status, 0) << halved.err;
  EXPECT_NE(halved.err.find("written as their first two operators"), std::string::npos) << halved.err;
  EXPECT_TRUE(std::filesystem::exists(rol));
  // The bank beside it is an AdLib bank of two-operator records only.
  const auto listed = runKtrplay(dir, {"--info", (dir / "LANTERN.BNK").string()}, quietAudio);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.find("4-op"), std::string::npos) << listed.out;
}

TEST(KtrplayDcFilter, TheRenderLosesItsDcUnlessAskedForRaw) {
  // The offset the rectified waveforms leave: the mean of the whole song and the
  // largest mean of a second, in per cent of full scale.
  const auto offsets = [](const std::vector<std::int16_t>& s) {
    constexpr std::size_t second = 2 * 44100;
    double sum = 0;
    double worst = 0;
    for (std::size_t w = 0; w + second <= s.size(); w += second) {
      double part = 0;
      for (std::size_t i = w; i < w + second; ++i) part += s[i];
      sum += part;
      worst = std::max(worst, std::abs(part) / second / 32768.0 * 100.0);
    }
    return std::pair{std::abs(sum) / static_cast<double>(s.size()) / 32768.0 * 100.0, worst};
  };
  // IRONWOOD leaves a DC that moves with its notes.
  for (const char* name : {"IRONWOOD.KTR"}) {
    TempDir dir;
    const std::string song = std::string(KTR_SOURCE_DIR) + "/songs/" + name;
    ASSERT_EQ(runKtrplay(dir, {"-o", (dir / "f.wav").string(), song}, quietAudio).status, 0);
    ASSERT_EQ(runKtrplay(dir, {"--no-dc-filter", "-o", (dir / "r.wav").string(), song}, quietAudio).status, 0);
    const auto [filtered, filteredSecond] = offsets(readWav(dir / "f.wav"));
    const auto [raw, rawSecond] = offsets(readWav(dir / "r.wav"));
    std::cout << "[ measured ] " << name << ": offset raw " << raw << " % (a second at most " << rawSecond
              << " %), filtered " << filtered << " % (" << filteredSecond << " %) of full scale\n";
    EXPECT_GT(rawSecond, 1.0) << name;
    EXPECT_LT(filtered, 0.001) << name;
    // What stays in a second is the filter's answer to the offset's steps.
    EXPECT_LT(filteredSecond, rawSecond / 5) << name;
  }
}

}  // namespace
}  // namespace ktr::test
