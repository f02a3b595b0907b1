#include <gtest/gtest.h>

#include "player/player_program.h"

namespace ktr {
namespace {

TEST(PlayerOptions, GoodCommandLines) {
  struct Case {
    std::vector<std::string> args;
    PlayerAction action;
    std::optional<std::string> song;
    std::string output;
    int rate;
    int loops;
    double fade;
    ChipOverride chip;
  };
  const auto env = ChipOverride::fromEnvironment;
  const std::vector<Case> cases = {
      {{}, PlayerAction::play, std::nullopt, "", 48000, 1, 5.0, env},
      {{"SONG.KTR"}, PlayerAction::play, "SONG.KTR", "", 48000, 1, 5.0, env},
      {{"A.KTR", "B.KTR", "extra"}, PlayerAction::play, "A.KTR", "", 48000, 1, 5.0, env},
      {{"--chip", "opl2", "A.KTR"}, PlayerAction::play, "A.KTR", "", 48000, 1, 5.0, ChipOverride::opl2},
      {{"-o", "out.wav", "A.KTR"}, PlayerAction::render, "A.KTR", "out.wav", 48000, 1, 5.0, env},
      {{"A.KTR", "--output=x.wav", "--samplerate", "44100", "--loops=3", "--fade", "2.5",
        "--chip=opl3"},
       PlayerAction::render, "A.KTR", "x.wav", 44100, 3, 2.5, ChipOverride::opl3},
      {{"-o", "x.wav", "--samplerate=49716", "--fade", "0", "A.KTR"}, PlayerAction::render, "A.KTR",
       "x.wav", 49716, 1, 0.0, env},
      {{"--info", "A.KTR"}, PlayerAction::info, "A.KTR", "", 48000, 1, 5.0, env},
      {{"A.KTR", "--dump"}, PlayerAction::dump, "A.KTR", "", 48000, 1, 5.0, env},
      {{"--help"}, PlayerAction::help, std::nullopt, "", 48000, 1, 5.0, env},
      {{"--version", "A.KTR"}, PlayerAction::version, "A.KTR", "", 48000, 1, 5.0, env},
      {{"--version", "--help"}, PlayerAction::help, std::nullopt, "", 48000, 1, 5.0, env},
      {{"-h", "--bogus"}, PlayerAction::help, std::nullopt, "", 0, 0, 0,
       env},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const ParsedOptions parsed = parsePlayerOptions(c.args);
    if (c.rate == 0) {
      EXPECT_FALSE(parsed.options.has_value()) << line;
      continue;
    }
    ASSERT_TRUE(parsed.options.has_value()) << line << ": " << parsed.error;
    const PlayerOptions& o = *parsed.options;
    EXPECT_EQ(o.action, c.action) << line;
    EXPECT_EQ(o.songPath, c.song) << line;
    EXPECT_EQ(o.outputPath, c.output) << line;
    EXPECT_EQ(o.sampleRate, c.rate) << line;
    EXPECT_EQ(o.loops, c.loops) << line;
    EXPECT_DOUBLE_EQ(o.fadeSeconds, c.fade) << line;
    EXPECT_EQ(o.chip, c.chip) << line;
  }
}

TEST(PlayerOptions, BadCommandLinesSayWhy) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus", "A.KTR"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"-o"}, "-o needs a file name"},
      {{"-o", "x.wav"}, "-o needs a song file to render"},
      {{"--samplerate", "22050", "A.KTR"}, "--samplerate must be 44100, 48000 or 49716"},
      {{"--samplerate", "48k", "A.KTR"}, "--samplerate must be 44100, 48000 or 49716"},
      {{"--loops", "0", "A.KTR"}, "--loops must be a whole number from 1 to 100"},
      {{"--loops", "1.5", "A.KTR"}, "--loops must be a whole number from 1 to 100"},
      {{"--fade", "-1", "A.KTR"}, "--fade must be a number of seconds from 0 to 600"},
      {{"--fade", "nan", "A.KTR"}, "--fade must be a number of seconds from 0 to 600"},
      {{"--fade"}, "--fade must be a number of seconds from 0 to 600"},
      {{"--chip", "opl4", "A.KTR"}, "--chip must be opl2 or opl3"},
      {{"--info"}, "--info needs a song file"},
      {{"--info", "--dump", "A.KTR"}, "choose one of -o, --info and --dump"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--version=1"}, "--version takes no value"},
      {{"--verbose"}, "unknown option --verbose"},
      {{"-o", "x.mp3", "A.KTR"}, "-o must name a .wav, .ktr, .rol, .mid, .vgm or .vgz file"},
      {{"-o", "out", "A.KTR"}, "-o must name a .wav, .ktr, .rol, .mid, .vgm or .vgz file"},
      {{"-o", "wav", "A.KTR"}, "-o must name a .wav, .ktr, .rol, .mid, .vgm or .vgz file"},
      {{"--dump", "STANDARD.BNK"}, "--dump needs a song file (--info lists a bank)"},
      {{"--stems", "A.KTR"}, "--stems needs -o with a .wav file"},
      {{"-o", "x.vgm", "--stems", "A.KTR"}, "--stems needs -o with a .wav file"},
      {{"--stems=1", "-o", "x.wav", "A.KTR"}, "--stems takes no value"},
      {{"--no-dc-filter=yes", "A.KTR"}, "--no-dc-filter takes no value"},
      {{"--rows-per-beat", "0", "A.MID"}, "--rows-per-beat must be a whole number from 1 to 24"},
      {{"--rows-per-beat=25", "A.MID"}, "--rows-per-beat must be a whole number from 1 to 24"},
      {{"--rows-per-beat"}, "--rows-per-beat must be a whole number from 1 to 24"},
      {{"--buffer", "100", "A.KTR"}, "--buffer must be a power of two from 64 to 4096 (frames)"},
      {{"--buffer=8192", "A.KTR"}, "--buffer must be a power of two from 64 to 4096 (frames)"},
      {{"A.KTR", "--buffer"}, "--buffer must be a power of two from 64 to 4096 (frames)"},
      {{"A.KTR", "--device"}, "--device needs the name of a sound output"},
      {{"--list-devices=x"}, "--list-devices takes no value"},
      {{"--list-devices", "--info", "A.KTR"}, "--list-devices plays nothing and takes no -o, --info or --dump"},
  };
  for (const auto& [args, message] : cases) {
    const ParsedOptions parsed = parsePlayerOptions(args);
    EXPECT_FALSE(parsed.options.has_value()) << message;
    EXPECT_EQ(parsed.error, message);
  }
}

TEST(PlayerOptions, TheSoundOutputAndBufferAreTakenAsGiven) {
  {
    const ParsedOptions parsed = parsePlayerOptions({"--device", "Null Output", "--buffer=128", "A.KTR"});
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    EXPECT_EQ(parsed.options->action, PlayerAction::play);
    EXPECT_EQ(parsed.options->device, "Null Output");
    EXPECT_EQ(parsed.options->bufferFrames, 128);
  }
  {
    const ParsedOptions parsed = parsePlayerOptions({"A.KTR"});
    ASSERT_TRUE(parsed.options.has_value());
    EXPECT_EQ(parsed.options->device, std::nullopt) << "left to the environment";
    EXPECT_EQ(parsed.options->bufferFrames, std::nullopt);
  }
  {
    const ParsedOptions parsed = parsePlayerOptions({"--list-devices"});
    ASSERT_TRUE(parsed.options.has_value());
    EXPECT_EQ(parsed.options->action, PlayerAction::listDevices);
  }
}

TEST(PlayerOptions, TheOutputsExtensionChoosesWhatIsWritten) {
  const std::vector<std::pair<std::string, OutputKind>> cases = {
      {"x.wav", OutputKind::wav}, {"X.WAV", OutputKind::wav},      {"dance.ktr", OutputKind::ktr},
      {"out/DANCE.Ktr", OutputKind::ktr}, {"dance.rol", OutputKind::rol}, {"d/DANCE.ROL", OutputKind::rol},
      {"x.vgm", OutputKind::vgm}, {"d/X.VGM", OutputKind::vgm}, {"x.Vgz", OutputKind::vgz},
      {"x.mid", OutputKind::mid}, {"d/X.MIDI", OutputKind::mid},
  };
  for (const auto& [output, kind] : cases) {
    for (const char* song : {"SONG.KTR", "SONG.ROL"}) {
      const ParsedOptions parsed = parsePlayerOptions({"-o", output, song});
      ASSERT_TRUE(parsed.options.has_value()) << output << ": " << parsed.error;
      EXPECT_EQ(parsed.options->action, PlayerAction::render) << output;
      EXPECT_EQ(parsed.options->outputKind, kind) << output;
      EXPECT_EQ(parsed.options->outputPath, output);
    }
  }
  const ParsedOptions raw = parsePlayerOptions({"-o", "x.wav", "--stems", "--no-dc-filter", "A.KTR"});
  ASSERT_TRUE(raw.options.has_value()) << raw.error;
  EXPECT_TRUE(raw.options->stems);
  EXPECT_FALSE(raw.options->dcFilter);
  EXPECT_TRUE(parsePlayerOptions({"A.KTR"}).options->dcFilter);
  const ParsedOptions bank = parsePlayerOptions({"--info", "STANDARD.BNK"});
  ASSERT_TRUE(bank.options.has_value());
  EXPECT_EQ(bank.options->action, PlayerAction::info);
  EXPECT_EQ(parsePlayerOptions({"A.MID"}).options->rowsPerBeat, 4);
  EXPECT_EQ(parsePlayerOptions({"--rows-per-beat", "8", "-o", "x.ktr", "A.MID"}).options->rowsPerBeat, 8);
}

TEST(PlayerOptions, HelpNamesEveryOption) {
  const std::string help = playerHelp();
  for (const char* option : {"-o, --output", "--samplerate", "--loops", "--fade", "--chip", "--info",
                             "--dump", "--force", "--help", "--version", "KTR_CHIP", "44100", "49716", ".wav", ".ktr", ".rol",
                             ".ROL", "STANDARD.BNK", ".BNK", ".vgm", ".vgz", "--stems", "--no-dc-filter",
                             "--rows-per-beat", ".mid", ".MID", "KESTRUNE.BNK"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace ktr
