// The ktrplay binary as users run it: rendering, its command line, and the key
// handling in a pseudo-terminal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "kestrune/version.h"
#include "tests/player/ktrplay_process.h"
#include "tests/player/player_rig.h"

namespace ktr::test {
namespace {

// SDL's dummy audio driver lets playback run on a machine without a sound device. Fixing the chip
// by name keeps results independent of a KTR_CHIP already set by whoever runs the tests.
const std::vector<std::string> quietAudio = {"SDL_AUDIODRIVER=dummy", "KTR_CHIP=opl3"};

// A pure sine: additive connection with the first operator fully attenuated (in
// FM connection even an attenuated modulator leaves a second harmonic), the
// carrier a sine that sustains and releases at once.
void sineInstrument(Song& song, int slot) {
  Instrument& sine = song.instruments.slots[static_cast<std::size_t>(slot)];
  // Clears whatever the slot held, so the fields not set below are at their defaults.
  sine = Instrument{};
  sine.inUse = 1;
  sine.defaultVolume = 64;
  // The two operators differ in their ninth value alone: 63 silences the first one, and 0 leaves
  // the carrier at full level.
  sine.operators[0] = OperatorParams{0, 1, 0, 15, 0, 1, 0, 15, 63, 0, 0, 0, 0};
  sine.operators[1] = OperatorParams{0, 1, 0, 15, 0, 1, 0, 15, 0, 0, 0, 0, 0};
}

// Saves through the project's own writer into an in-memory DOS, then copies those bytes to a real
// file, because the tested program runs as a separate process. The output stream is a temporary:
// it is flushed and closed at the end of its statement, so the file is complete before a caller
// starts the program.
void writeSong(Song& song, const std::filesystem::path& path) {
  testing::FakeDos dos;
  saveSong(song, dos, "SONG.KTR");
  const auto bytes = *dos.contents("SONG.KTR");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// The parts of a sound file that the tests measure. A default-constructed one, with rate and
// channels 0, stands for a file that could not be read.
struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved
  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / static_cast<std::size_t>(channels); }
  // For an unread file this is 0.0 / 0, which is not a number, so a lower or upper bound checked
  // against it fails instead of passing by accident.
  double seconds() const { return static_cast<double>(frames()) / rate; }
};

// Reads the plain 44-byte header layout, with the format chunk directly after WAVE and the samples
// from byte 44 on. A file that is too short or starts differently gives a default Wav, which
// callers notice through rate, channels or frame count.
Wav readWav(const std::filesystem::path& path) {
  const std::string bytes = readFile(path);
  Wav wav;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0) return wav;
  const auto u16 = [&](std::size_t at) {
    // Each byte goes through uint8_t first, because a signed char of 0x80 or above would extend
    // its sign over the high byte. A rate of 48000 is stored as 80 BB 00 00, and 0x80 | 0xBB << 8
    // gives 48000 again.
    return static_cast<int>(static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
  };
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
  };
  EXPECT_EQ(u16(20), 1) << "PCM";
  EXPECT_EQ(u16(34), 16) << "16-bit";
  wav.channels = u16(22);
  wav.rate = static_cast<int>(u32(24));
  const std::uint32_t dataBytes = u32(40);
  // The samples must fill the rest of the file: the size in the header has to match what was
  // written, with no further chunk behind it.
  EXPECT_EQ(dataBytes + 44, bytes.size());
  wav.samples.resize(dataBytes / 2);
  // Copies the 16-bit samples as they lie in the file. WAV stores them low byte first, so this
  // relies on a little-endian host.
  std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
  return wav;
}

// Magnitude of one frequency in the left channel over [from, from + count) (Goertzel).
double magnitudeAt(const Wav& wav, double hz, std::size_t from, std::size_t count) {
  // The angle the wanted frequency advances per sample. The recurrence below needs just its
  // cosine, so hz need not fit a whole number of cycles into the window.
  const double w = 2 * std::numbers::pi * hz / wav.rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t n = 0; n < count; ++n) {
    // The Hann window fades both ends of the stretch to zero. Without it, a sine cut off in
    // mid-cycle would leak into distant frequencies and spoil the comparison with the octave.
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(count));
    // The factor 2 steps over the right channel, so the data must be stereo and hold at least from
    // + count frames.
    const double s = hann * wav.samples[2 * (from + n)] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // Takes the magnitude from the last two states, whatever the phase. It is not divided by count,
  // so results compare only between calls over equally long stretches.
  return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2);
}

class KtrplayRender : public ::testing::Test {
 protected:
  // Each test renders over its own output again (--force).
  Finished render(const std::vector<std::string>& extra, const std::string& out = "out.wav") {
    // Options come first and the song last; extra goes between them, so a test can add options
    // without knowing the paths.
    std::vector<std::string> args = {"--force", "-o", (dir / out).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back((dir / "SONG.KTR").string());
    return runKtrplay(dir, args, quietAudio);
  }
  TempDir dir;
};

// Compares two independent measures of one song: the length calculatePlayTime works out and the
// length of the file the program writes.
TEST_F(KtrplayRender, AnEndingSongLastsItsPlayTimeWalk) {
  // Entries 0, 1, 0 at speed 2 and tempo 125, 40 ms a row; a change to tempo 150
  // on row 32 of entry 1 makes the rest of the song 33.3 ms a row.
  auto song = makeSong(modeMelodic, 2, 125);
  sineInstrument(*song, 0);
  song->order.entries[0] = 0;
  song->order.entries[1] = 1;
  song->order.entries[2] = 0;
  song->patterns.cell(0, 0, 0) = cell(58, 1, 64);
  // The key off comes four rows before the end of pattern 0, which is also the last entry, so the
  // note is already released when the song ends and adds little to the tail.
  song->patterns.cell(0, 0, 60) = cell(noteKeyOff);
  // The tempo change sits on a track of its own, with no note, instrument or volume.
  song->patterns.cell(1, 1, 32) = cell(0, 0, volumeNone, 'T', 150);
  song->patterns.cell(1, 0, 0) = cell(61, 1, 64);
  writeSong(*song, dir / "SONG.KTR");
  // The song is saved and read back before the walk, so the walk sees it as a loader delivers it
  // and not as it was built in memory.
  const PlayTime walk = calculatePlayTime(
      [&] {
        auto slot = std::make_unique<SongSlot>();
        testing::FakeDos dos;
        saveSong(*song, dos, "SONG.KTR");
        EXPECT_TRUE(readSongSlot(*slot, dos, "SONG.KTR"));
        return *slot;
      }(),
      melodicTrackCount);
  ASSERT_EQ(walk.result, PlayTimeResult::ending);
  // 64 rows of entry 0 and 32 of entry 1 take 40 ms each, 3840 ms. The other 32 rows of entry 1
  // and the 64 of entry 2 take 33.3 ms each, 3200 ms. Row 32 itself already counts at the new
  // tempo, and the total is 7040 ms.
  ASSERT_NEAR(walk.totalMs, 96 * 40 + 96 * 2000.0 / 60, 1e-6) << "the tempo set by T stays for the rest of the song";

  // The duration in seconds must not depend on the sample rate, so both rates face the same
  // bounds.
  for (const int rate : {48000, 44100}) {
    const auto done = render({"--samplerate", std::to_string(rate)});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "") << "no progress line when standard error is not a terminal";
    EXPECT_EQ(done.out, "");
    const Wav wav = readWav(dir / "out.wav");
    ASSERT_EQ(wav.rate, rate);
    ASSERT_EQ(wav.channels, 2);
    // The song part starts after one timer period; the release of a sine with the
    // fastest release rate and the silence window add at most a quarter second.
    const double firstTick = tempoToDivisor(125) / static_cast<double>(pitInputClock);
    const double songSeconds = walk.totalMs / 1000 + firstTick;
    EXPECT_GE(wav.seconds(), songSeconds) << rate;
    EXPECT_LE(wav.seconds(), songSeconds + 0.25) << rate;
  }
}

// In percussion mode a silent chip still puts out the signs of its silent rhythm
// operators; that residue must not hold the release tail to its longest (10 s).
TEST_F(KtrplayRender, APercussionSongsTailEndsWhenItsDrumsHaveDied) {
  auto song = makeSong(modePercussion, 2, 125);
  Instrument& kick = song->instruments.slots[0];
  kick = Instrument{};
  kick.inUse = 1;
  kick.defaultVolume = 64;
  kick.voiceKind = voiceKindRhythm;
  kick.operators[0] = OperatorParams{0, 0, 5, 15, 8, 0, 9, 8, 14, 0, 0, 0, 1};
  kick.operators[1] = OperatorParams{0, 1, 0, 15, 8, 0, 7, 8, 0, 0, 0, 0, 0};
  song->order.entries[0] = 0;
  // Bass drum hits fall on rows 0, 8 up to 56 and snare hits on rows 4, 12 up to 60, so the last
  // drum sounds 160 ms before the end and the tail has something to fade.
  for (int row = 0; row < rowsPerTrack; row += 8) {
    song->patterns.cell(0, 6, row) = cell(25, 1, 64);  // bass drum
    song->patterns.cell(0, 7, row + 4) = cell(49, 1, 60);  // snare
  }
  writeSong(*song, dir / "SONG.KTR");
  const auto done = render({});
  ASSERT_EQ(done.status, 0) << done.err;
  const Wav wav = readWav(dir / "out.wav");
  const double songSeconds = 64 * 0.040;
  EXPECT_GE(wav.seconds(), songSeconds);
  // The song takes 2.56 s, so a file of up to 4.56 s passes, while a tail held to its 10 s limit
  // would give more than 12 s.
  EXPECT_LE(wav.seconds(), songSeconds + 2.0);
}

// Two separate processes render the same song to two names. A second voice and an effect bring
// more of the player's state into play than a single plain note.
TEST_F(KtrplayRender, OutputIsDeterministic) {
  auto song = makeSong(modeMelodic, 2, 125);
  sineInstrument(*song, 0);
  song->order.entries[0] = 0;
  song->patterns.cell(0, 0, 0) = cell(49, 1, 64, 'H', 0x48);
  song->patterns.cell(0, 1, 8) = cell(56, 1, 50);
  writeSong(*song, dir / "SONG.KTR");
  ASSERT_EQ(render({}, "a.wav").status, 0);
  ASSERT_EQ(render({}, "b.wav").status, 0);
  const std::string a = readFile(dir / "a.wav");
  // Two files holding nothing but a header would also be equal, so there must be samples behind
  // the 44 bytes.
  EXPECT_GT(a.size(), 44u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both binary files.
  EXPECT_TRUE(a == readFile(dir / "b.wav"));
}

// Three ways for a song to have nothing to sound: an order that names no pattern, patterns without
// cells, and key offs for notes that were not started. In the first case the note in pattern 0
// must stay unheard.
TEST_F(KtrplayRender, SilentSongsRenderSilence) {
  struct Case {
    const char* what;
    std::function<void(Song&)> compose;
  };
  const std::vector<Case> cases = {
      {"empty first entry", [](Song& s) { s.patterns.cell(0, 0, 0) = cell(49, 1, 64); }},
      {"empty patterns", [](Song& s) { s.order.entries[0] = s.order.entries[1] = 0; }},
      {"key offs only",
       [](Song& s) {
         s.order.entries[0] = 0;
         // Rows 0, 4, 8, 12 and so on taken modulo 9 give tracks 0, 4, 8, 3, 7, 2, 6, 1, 5, so the
         // sixteen key offs reach all nine tracks.
         for (int row = 0; row < 64; row += 4) s.patterns.cell(0, row % 9, row) = cell(noteKeyOff);
       }},
  };
  for (const Case& c : cases) {
    auto song = makeSong(modeMelodic, 1, 125);
    sineInstrument(*song, 0);
    // Runs after the sine is installed, so a note sounding by mistake would be heard and not be
    // lost in a silent instrument.
    c.compose(*song);
    writeSong(*song, dir / "SONG.KTR");
    const auto done = render({});
    ASSERT_EQ(done.status, 0) << c.what << ": " << done.err;
    const Wav wav = readWav(dir / "out.wav");
    // A file without frames would also have a peak of 0, so the silence has to have a length.
    EXPECT_GT(wav.frames(), 0u) << c.what;
    int peak = 0;
    for (const std::int16_t s : wav.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Exactly zero is asked for: even one sample off by one, such as a constant offset, fails.
    EXPECT_EQ(peak, 0) << c.what;
  }
}

TEST_F(KtrplayRender, AnA4SinePeaksAtItsFNumbersFrequency) {
  // A-4 is key number 57: block 4, F-number 577, so 577 × 49716 × 2^4 / 2^20 Hz,
  // about 437.7 Hz (not 440: the table's F-numbers are the chip's, not equal
  // temperament's).
  const double expected = 577.0 * 49716.0 * 16.0 / 1048576.0;
  // The measured stretch runs from 0.5 s to 3.5 s. At speed 2 the song would last 2.56 s and end
  // inside it; speed 3 makes a row 60 ms and the 64 rows long enough.
  auto song = makeSong(modeMelodic, 3, 125);  // 3.84 s
  sineInstrument(*song, 0);
  song->order.entries[0] = 0;
  // A cell's note is the key number plus one, 57 + 1 here, as 0 in that field means no note.
  song->patterns.cell(0, 0, 0) = cell(58, 1, 64);
  writeSong(*song, dir / "SONG.KTR");
  // 49716 is the chip's own rate and 48000 is not, so the pitch is checked both with and without a
  // change of rate.
  for (const int rate : {48000, 49716}) {
    ASSERT_EQ(render({"--samplerate", std::to_string(rate)}).status, 0);
    const Wav wav = readWav(dir / "out.wav");
    const std::size_t from = static_cast<std::size_t>(rate) / 2;  // after the attack
    const std::size_t count = 3 * static_cast<std::size_t>(rate);
    ASSERT_GT(wav.frames(), from + count);
    // Coarse steps, then fine ones around the best.
    double bestHz = 0, best = 0;
    // Best and bestHz carry over from one call to the next, so the fine pass can only improve on
    // the coarse one.
    const auto search = [&](double low, double high, double step) {
      for (double hz = low; hz <= high; hz += step) {
        const double m = magnitudeAt(wav, hz, from, count);
        if (m > best) {
          best = m;
          bestHz = hz;
        }
      }
    };
    // With a three-second Hann window a sine's peak reaches about 0.67 Hz to either side, so steps
    // of 1 Hz cannot miss it. The best one should be 438.
    search(400, 480, 1.0);
    // The bounds are computed before the call and passed by value, so they hold still while the
    // search moves bestHz.
    search(bestHz - 1.0, bestHz + 1.0, 0.02);
    // Neighbouring F-numbers lie 49716 × 16 / 2^20, about 0.76 Hz, apart in this block. A
    // tolerance of 0.15 Hz therefore tells 577 from 576 and 578, and rules out 440 Hz as well.
    EXPECT_NEAR(bestHz, expected, 0.15) << rate;
    // A sine: nothing of note at the octave above.
    EXPECT_LT(magnitudeAt(wav, 2 * expected, from, count), best / 100) << rate;
  }
}

TEST_F(KtrplayRender, TheChipOptionOverridesTheEnvironment) {
  // A note panned to the left: on an OPL3 the right output is silent, an OPL2 has
  // one output that both channels carry (the chip's two copies differ by a
  // rounding here and there).
  auto song = makeSong(modeMelodic, 2, 125);
  sineInstrument(*song, 0);
  song->instruments.slots[0].defaultPanning = 1;
  song->order.entries[0] = 0;
  song->patterns.cell(0, 0, 0) = cell(58, 1, 64);
  writeSong(*song, dir / "SONG.KTR");
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> options;
    bool stereo;
  };
  // The first two cases set the environment against the option, so the result shows which one won.
  // The third has no option, and the environment must decide.
  for (const Case& c : {Case{{"KTR_CHIP=opl2"}, {"--chip", "opl3"}, true}, Case{{"KTR_CHIP=opl3"}, {"--chip", "opl2"}, false},
                        Case{{"KTR_CHIP=opl2"}, {}, false}}) {
    // The fixture's render() is not used here because it passes quietAudio, which sets KTR_CHIP
    // itself.
    std::vector<std::string> args = {"--force", "-o", (dir / "out.wav").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back((dir / "SONG.KTR").string());
    auto env = c.env;
    env.push_back("SDL_AUDIODRIVER=dummy");
    ASSERT_EQ(runKtrplay(dir, args, env).status, 0);
    const Wav wav = readWav(dir / "out.wav");
    long left = 0, right = 0;
    for (std::size_t f = 0; f < wav.frames(); ++f) {
      left += std::abs(wav.samples[2 * f]);
      right += std::abs(wav.samples[2 * f + 1]);
    }
    // Guards the stereo case: a wholly silent file would also have a silent right channel.
    EXPECT_GT(left, 0) << c.env[0];
    if (c.stereo) {
      EXPECT_EQ(right, 0) << c.env[0];
    } else {
      // Allows the right sum to differ by a thousandth of the left: with a left sum of 5,000,000,
      // by 5,000.
      EXPECT_NEAR(static_cast<double>(right), static_cast<double>(left), left / 1000.0) << c.env[0];
    }
  }
}

TEST(KtrplayCommandLine, HelpUsageAndFailures) {
  TempDir dir;
  auto song = makeSong();
  writeSong(*song, dir / "SONG.KTR");
  const auto song_ = (dir / "SONG.KTR").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // expected in standard output
    std::string err;  // expected in standard error
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "--samplerate HZ", ""},
      {{"--version"}, 0, "ktrplay (Kestrune) " + std::string(kestruneVersion) + "\n", ""},
      {{"--bogus", song_}, 2, "", "unknown option --bogus\nusage: ktrplay"},
      {{"-o", (dir / "x.wav").string(), "--loops", "0", song_}, 2, "", "--loops must be"},
      {{}, 1, "USAGE: KTRPLAY <.KTR>\r\n", ""},
      {{(dir / "NONE.KTR").string()}, 1, "\r\nKTR file open error.\r\n", ""},
      {{"-o", (dir / "x.wav").string(), (dir / "NONE.KTR").string()}, 1, "", "KTR file open error."},
      {{"-o", (dir / "no-such-dir" / "x.wav").string(), song_}, 1, "", "cannot"},
      {{"--info", song_}, 0, "play time    0:00:00 Ending", ""},
      {{"--dump", song_}, 0, "# Kestrune song", ""},
      {{"--info", (dir / "NONE.KTR").string()}, 1, "", "KTR file open error."},
  };
  for (const Case& c : cases) {
    const auto done = runKtrplay(dir, c.args, quietAudio);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(done.status, c.status) << line << "\n" << done.err;
    EXPECT_NE(done.out.find(c.out), std::string::npos) << line << "\n" << done.out;
    EXPECT_NE(done.err.find(c.err), std::string::npos) << line << "\n" << done.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.wav.part"));
}

// No output replaces a file without --force, the companion bank of a ROL included
// (in any letter case, as the bank would be written over it), nor a stem: none of
// the outputs is written then.
TEST(KtrplayCommandLine, OutputsReplaceFilesOnlyWithForce) {
  struct Case {
    std::string output;
    std::string existing;  // the file already there
    std::string named;     // the name the refusal gives
    bool stems = false;
  };
  const std::vector<Case> cases = {
      {"out.wav", "out.wav", "out.wav"},
      {"OUT.KTR", "OUT.KTR", "OUT.KTR"},
      {"TUNE.ROL", "TUNE.ROL", "TUNE.ROL"},
      {"TUNE.ROL", "TUNE.BNK", "TUNE.BNK"},
      {"standard.rol", "STANDARD.BNK", "standard.bnk"},
      {"out.vgm", "out.vgm", "out.vgm"},
      {"out.VGZ", "out.VGZ", "out.VGZ"},
      {"mix.wav", "mix-03.wav", "mix-03.wav", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto song = makeSong();
    song->order.entries[0] = 0;
    song->patterns.cell(0, 2, 0) = cell(58, 1, 64);
    writeSong(*song, dir / "SONG.KTR");
    std::ofstream(dir / c.existing) << "old";
    std::vector<std::string> args = {"-o", (dir / c.output).string(), (dir / "SONG.KTR").string()};
    if (c.stems) args.insert(args.begin(), "--stems");
    const std::string label = c.output + " over " + c.existing;

    // Besides the song and the old file, only the captured standard streams.
    const auto files = [&] { return std::distance(std::filesystem::directory_iterator(dir.path), {}); };
    const auto refused = runKtrplay(dir, args, quietAudio);
    EXPECT_EQ(refused.status, 1) << label;
    EXPECT_EQ(refused.err, "ktrplay: " + (dir / c.named).string() + ": file exists; --force replaces it\n")
        << label;
    EXPECT_EQ(readFile(dir / c.existing), "old") << label;
    EXPECT_EQ(files(), 4) << label << ": nothing written";

    std::vector<std::string> forced = args;
    forced.insert(forced.begin(), "--force");
    const auto replaced = runKtrplay(dir, forced, quietAudio);
    EXPECT_EQ(replaced.status, 0) << label << ": " << replaced.err;
    EXPECT_NE(readFile(dir / c.existing), "old") << label;
  }
}

// Every error line on standard error names the program and then the file.
TEST(KtrplayCommandLine, ErrorLinesNameTheFile) {
  TempDir dir;
  auto song = makeSong();
  writeSong(*song, dir / "SONG.KTR");
  // Two files that exist but cannot serve: one is not a bank despite its extension, the other
  // stands in the way of an output given without --force.
  std::ofstream(dir / "BAD.BNK") << "not a bank";
  std::ofstream(dir / "OLD.KTR") << "old";
  const auto file = [&](const char* name) { return (dir / name).string(); };
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const std::vector<Case> cases = {
      {{"--info", file("NONE.KTR")}, file("NONE.KTR")},
      {{"--info", file("BAD.BNK")}, file("BAD.BNK")},
      {{"--dump", file("NONE.KTR")}, file("NONE.KTR")},
      {{"-o", file("x.wav"), file("NONE.KTR")}, file("NONE.KTR")},
      {{"-o", file("X.KTR"), file("NONE.ROL")}, file("NONE.ROL")},
      {{"-o", file("no-such-dir/x.wav"), file("SONG.KTR")}, file("no-such-dir/x.wav")},
      {{"-o", file("OLD.KTR"), file("SONG.KTR")}, file("OLD.KTR")},
  };
  for (const Case& c : cases) {
    const auto done = runKtrplay(dir, c.args, quietAudio);
    EXPECT_EQ(done.status, 1) << c.args[1];
    // The loop below checks the lines it finds and would pass with none, so there has to be some
    // output first.
    ASSERT_FALSE(done.err.empty()) << c.args[1];
    std::istringstream lines(done.err);
    for (std::string line; std::getline(lines, line);) {
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // test for the prefix.
      EXPECT_EQ(line.rfind("ktrplay: " + c.named + ": ", 0), 0u) << line;
    }
  }
}

// ---------------------------------------------------------------------------
// Playing in a terminal.

class KtrplayTerminal : public ::testing::Test {
 protected:
  // One sounding note in a song that starts over at its end, so playback lasts until a key or a
  // signal ends it.
  void SetUp() override {
    auto song = makeSong();
    sineInstrument(*song, 0);
    song->order.entries[0] = 0;
    song->patterns.cell(0, 0, 0) = cell(58, 1, 64);
    writeSong(*song, dir / "SONG.KTR");
  }
  static void expectRestored(const termios& t) {
    EXPECT_NE(t.c_lflag & ICANON, 0u) << "line editing back";
    EXPECT_NE(t.c_lflag & ECHO, 0u) << "echo back";
    EXPECT_NE(t.c_lflag & ISIG, 0u) << "signal keys back";
  }
  TempDir dir;
};

// Ctrl+C must end with status 0 like other keys: while playing, the terminal hands it over as the
// byte 3 and raises no SIGINT.
TEST_F(KtrplayTerminal, KeysEndPlaybackAndLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // typed with a short pause between
  };
  const std::vector<Case> cases = {
      {"a letter", {"q"}},
      {"a cursor key", {"\x1b[A"}},
      {"a cursor key arriving in two parts", {"\x1b", "[B"}},
      {"a function key", {"\x1b[15~"}},
      {"Ctrl+C", {"\x03"}},
  };
  for (const Case& c : cases) {
    PtyRun run({(dir / "SONG.KTR").string()}, quietAudio);
    // Typing has to wait for this text. A key sent earlier could arrive while the terminal still
    // echoes and edits lines.
    ASSERT_TRUE(run.waitFor("Playing... ")) << c.what << ": " << run.output;
    EXPECT_EQ(run.slaveSettings().c_lflag & (ICANON | ECHO), 0u) << c.what << ": raw while playing";
    for (const auto& piece : c.pieces) {
      run.type(piece);
      // The pause lets the program see the lone escape byte before the rest of the cursor key,
      // which it must still take in.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(run.wait(), 0) << c.what;
    // The terminal turns each line end into CR LF: "\r\n" arrives as "\r\r\n".
    std::string shown = run.output;
    std::erase(shown, '\r');
    EXPECT_NE(shown.find("Playing... \nPlaying Completed.\n"), std::string::npos) << c.what << ": " << shown;
    expectRestored(run.slaveSettings());
    EXPECT_EQ(run.unreadInput(), 0) << c.what << ": the keystroke must not reach the shell";
  }
}

// Here standard error is a terminal, so the progress line appears, starting with a carriage return
// to redraw itself in place. No --force is needed, as the directory holds no out.wav yet.
TEST_F(KtrplayTerminal, RenderingShowsItsProgress) {
  PtyRun run({"-o", (dir / "out.wav").string(), (dir / "SONG.KTR").string()}, quietAudio);
  EXPECT_EQ(run.wait(), 0);
  EXPECT_NE(run.output.find("\rRendering 0:00 / 0:07  "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("out.wav: 0:07, Ending type"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "out.wav"));
}

TEST_F(KtrplayTerminal, SignalsRestoreTheTerminal) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    PtyRun run({(dir / "SONG.KTR").string()}, quietAudio);
    ASSERT_TRUE(run.waitFor("Playing... ")) << sig;
    run.signal(sig);
    // The usual shell convention: SIGTERM is 15 and gives 143, SIGHUP 129, SIGINT 130. A plain 0
    // would hide from the caller that a signal ended the run.
    EXPECT_EQ(run.wait(), 128 + sig) << "the signal still ends the program";
    expectRestored(run.slaveSettings());
  }
}

// Reading /dev/null reports the end of input at once. If that did not count as a key, the song
// would repeat without end and the test would hang.
TEST(KtrplayInput, EndOfInputCountsAsAKey) {
  TempDir dir;
  auto song = makeSong();
  song->order.entries[0] = 0;
  song->patterns.cell(0, 0, 0) = cell(58, 1, 64);
  writeSong(*song, dir / "SONG.KTR");
  const auto done = runKtrplay(dir, {(dir / "SONG.KTR").string()}, quietAudio, "/dev/null");
  EXPECT_EQ(done.status, 0) << done.err;
  // Standard output is captured without a terminal between, so the line ends arrive as the program
  // wrote them, with a single carriage return.
  EXPECT_EQ(done.out, "\r\nKTR Play   Kestrune FM song player\r\n\r\nPlaying... \r\nPlaying Completed.\r\n");
}

}  // namespace
}  // namespace ktr::test
