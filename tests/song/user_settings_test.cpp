#include "song/user_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/fake_dos.h"

namespace ktr {
namespace {

EnvironmentLookup environmentOf(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(UserSettings, ARewriteKeepsCommentsUnknownKeysAndLineOrder) {
  const std::string text =
      "# mine\n"
      "\n"
      "Audio_Device = Speakers \n"
      "midi_in=keyboard 1\n"
      "audio_buffer=512\r\n"
      "; last\n";
  SettingsFile file = SettingsFile::parse(text);
  EXPECT_EQ(file.value("audio_device"), "Speakers");
  EXPECT_EQ(file.value("AUDIO_BUFFER"), "512");
  EXPECT_EQ(file.value("midi_in"), "keyboard 1");
  EXPECT_EQ(file.value("absent"), std::nullopt);

  file.set("audio_buffer", "128");
  file.set("midi_out", "synth");
  EXPECT_EQ(file.text(),
            "# mine\n"
            "\n"
            "Audio_Device = Speakers \n"
            "midi_in=keyboard 1\n"
            "audio_buffer=128\n"
            "; last\n"
            "midi_out=synth\n");
}

TEST(UserSettings, TheLastLineOfAKeyCountsAndIsTheOneChanged) {
  SettingsFile file = SettingsFile::parse("audio_buffer=128\naudio_buffer=1024\n");
  EXPECT_EQ(file.value("audio_buffer"), "1024");
  EXPECT_EQ(file.lineOf("audio_buffer"), 2);
  file.set("audio_buffer", "64");
  EXPECT_EQ(file.text(), "audio_buffer=128\naudio_buffer=64\n");
}

TEST(UserSettings, BadLinesAreReportedWithTheirNumberAndKept) {
  std::vector<std::string> problems;
  const std::string text = "audio_buffer=256\nbuffer 256\naudio_bufer=128\n#x=1\n";
  const SettingsFile file = SettingsFile::parse(text, &problems);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "KTR.INI line 2: not a setting (key=value)");
  EXPECT_EQ(problems[1], "KTR.INI line 3: unknown setting audio_bufer");
  EXPECT_EQ(file.text(), text);
}

TEST(UserSettings, BufferSizesOutsideTheRuleAreRefused) {
  struct Case {
    const char* text;
    std::optional<int> frames;
  };
  for (const Case c : {Case{"64", 64}, Case{"256", 256}, Case{"4096", 4096}, Case{"32", {}}, Case{"8192", {}},
                       Case{"300", {}}, Case{"", {}}, Case{"256k", {}}, Case{"-256", {}}, Case{"0", {}}}) {
    EXPECT_EQ(parseAudioBufferFrames(c.text), c.frames) << c.text;
  }
}

TEST(UserSettings, TheEnvironmentOverridesTheFileAndABadValueFallsBack) {
  const SettingsFile file = SettingsFile::parse("audio_device=Speakers\naudio_buffer=512\n");
  {
    const AudioSettings s = audioSettings(file, environmentOf({}));
    EXPECT_EQ(s.device, "Speakers");
    EXPECT_EQ(s.bufferFrames, 512);
  }
  {
    const AudioSettings s =
        audioSettings(file, environmentOf({{"KTR_AUDIO_DEVICE", ""}, {"KTR_AUDIO_BUFFER", "128"}}));
    EXPECT_EQ(s.device, "");  // set but empty: the default device
    EXPECT_EQ(s.bufferFrames, 128);
  }
  {
    std::vector<std::string> problems;
    const AudioSettings s = audioSettings(file, environmentOf({{"KTR_AUDIO_BUFFER", "lots"}}), &problems);
    EXPECT_EQ(s.bufferFrames, 512);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "KTR_AUDIO_BUFFER must be a power of two from 64 to 4096, not \"lots\"");
  }
  {
    std::vector<std::string> problems;
    const AudioSettings s = audioSettings(SettingsFile::parse("\naudio_buffer=100\n"), environmentOf({}), &problems);
    EXPECT_EQ(s.bufferFrames, defaultAudioBufferFrames);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "KTR.INI line 2: audio_buffer must be a power of two from 64 to 4096, not \"100\"");
  }
}

TEST(UserSettings, ANewFileNamesEveryKeyCommentedOut) {
  const SettingsFile file = newSettingsFile();
  std::vector<std::string> problems;
  SettingsFile::parse(file.text(), &problems);
  EXPECT_TRUE(problems.empty());
  for (const SettingKey& key : knownSettingKeys()) {
    EXPECT_EQ(file.value(key.name), std::nullopt) << key.name;
    EXPECT_NE(file.text().find("#" + std::string(key.name) + "=\n"), std::string::npos) << key.name;
    EXPECT_NE(file.text().find(key.environment), std::string::npos) << key.name;
  }
}

TEST(UserSettings, WrittenFileReadsBackAndAFailedWriteKeepsTheOldOne) {
  testing::FakeDos dos;
  EXPECT_EQ(readSettingsFile(dos).text(), "");
  SettingsFile file = newSettingsFile();
  file.set("audio_buffer", "128");
  ASSERT_TRUE(writeSettingsFile(file, dos));
  EXPECT_EQ(readSettingsFile(dos).value("audio_buffer"), "128");

  const auto before = dos.contents("KTR.INI");
  file.set("audio_buffer", "1024");
  dos.failWritesAfter(10);
  EXPECT_FALSE(writeSettingsFile(file, dos));
  dos.clearFaults();
  dos.failCommit();
  EXPECT_FALSE(writeSettingsFile(file, dos));
  EXPECT_EQ(dos.contents("KTR.INI"), before);
}

}  // namespace
}  // namespace ktr
