// The render tool as a user runs it: WAV output, --raw on standard output, and a
// clear error without a half-written file on bad input.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "opl/register_log.h"

namespace ktr::opl {
namespace {

namespace fs = std::filesystem;

// One note on channel 0: 0B0 32 sets the key bit 0x20 at sample 0, and 0B0 12 clears it at sample
// 300 with the pitch bits unchanged. The end line makes the log 400 frames long, which the size
// checks below rely on.
constexpr const char* sampleLog =
    "0 105 01\n0 0C0 31\n0 023 21\n0 063 F0\n0 083 0F\n0 0A0 41\n0 0B0 32\n"
    "300 0B0 12\n400 end\n";

// Gives each test a scratch directory and runs the tool there through the shell. Every run
// overwrites the same two capture files, so out() and err() tell only about the latest run.
class OplRenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("oplrender_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool is started.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the tool with stdout and stderr captured in files; returns the exit code.
  int run(const std::string& args) {
    // The shell splits args at spaces, so the paths in it must need no quoting.
    const std::string command = std::string(KTR_OPLRENDER) + " " + args + " >" +
                                (dir_ / "stdout").string() + " 2>" + (dir_ / "stderr").string();
    const int status = std::system(command.c_str());
    // A tool that dies from a signal gives -1, which matches none of the expected codes 0, 1 and
    // 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() const { return read(dir_ / "stdout"); }
  std::string err() const { return read(dir_ / "stderr"); }

  // Renders sampleLog in this process and lays each sample out low byte first: -2 is 0xFFFE and
  // becomes FE FF. The tool's output must equal these bytes.
  static std::string expectedRaw() {
    RegisterLog log;
    std::string error;
    EXPECT_TRUE(parseRegisterLog(sampleLog, log, error));
    std::string bytes;
    for (const std::int16_t s : renderRegisterLog(log, ChipModel::opl3)) {
      bytes.push_back(static_cast<char>(s & 0xFF));
      bytes.push_back(static_cast<char>((static_cast<std::uint16_t>(s) >> 8) & 0xFF));
    }
    return bytes;
  }

  fs::path dir_;
};

TEST_F(OplRenderTool, RawGoesToStandardOutputLittleEndian) {
  const fs::path log = write("a.log", sampleLog);
  ASSERT_EQ(run("--raw " + log.string()), 0) << err();
  const std::string raw = out();
  // Each frame is two 16-bit samples, so 400 frames make 1600 bytes.
  EXPECT_EQ(raw.size(), 400u * 4);
  EXPECT_EQ(raw, expectedRaw());
}

TEST_F(OplRenderTool, WavHasAHeaderForStereo16BitAtTheChipRate) {
  const fs::path log = write("a.log", sampleLog);
  const fs::path wav = dir_ / "a.wav";
  ASSERT_EQ(run(log.string() + " " + wav.string()), 0) << err();
  const std::string file = read(wav);
  // Fatal on a mismatch, because le32 below indexes the header bytes unchecked.
  ASSERT_EQ(file.size(), 44u + 400u * 4);
  const auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at]) |
                                      static_cast<unsigned char>(file[at + 1]) << 8 |
                                      static_cast<unsigned char>(file[at + 2]) << 16 |
                                      static_cast<unsigned char>(file[at + 3]) << 24);
  };
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 1644 - 8 = 1636.
  EXPECT_EQ(le32(4), file.size() - 8);
  EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
  // The word at 20 holds two 16-bit fields, and the mask keeps the lower one.
  EXPECT_EQ(le32(20) & 0xFFFF, 1u);           // PCM
  EXPECT_EQ(le32(22) & 0xFFFF, 2u);           // stereo
  EXPECT_EQ(le32(24), 49716u);                // sample rate
  // This field is at offset 34, the upper half of the word read at 32.
  EXPECT_EQ(le32(32) >> 16, 16u);             // bits per sample
  EXPECT_EQ(file.substr(36, 4), "data");
  EXPECT_EQ(le32(40), 400u * 4);
  EXPECT_EQ(file.substr(44), expectedRaw());
}

// A link planted at the name the tool once used for its temporary is left alone.
TEST_F(OplRenderTool, ALinkAtTheOldTemporaryNameIsNotWrittenThrough) {
  const fs::path victim = write("victim", "the user's own file");
  fs::create_symlink(victim, dir_ / "a.wav.part");
  ASSERT_EQ(run(write("a.log", sampleLog).string() + " " + (dir_ / "a.wav").string()), 0) << err();
  EXPECT_EQ(read(victim), "the user's own file");
  EXPECT_EQ(read(dir_ / "a.wav").size(), 44u + 400u * 4);
}

TEST_F(OplRenderTool, BadInputIsReportedAndLeavesNoFile) {
  struct Case {
    std::string log;
    std::string message;
  };
  const Case cases[] = {
      {"5 0B0 32\n0 0B0 12\n10 end\n", "a.log: line 2: sample index goes backwards"},
      {"0 0B0 32\n", "missing the final 'SAMPLE end' line"},
      {"0 2B0 32\n10 end\n", "line 1: bad register '2B0'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const fs::path log = write("a.log", c.log);
    const fs::path wav = dir_ / "a.wav";
    EXPECT_EQ(run(log.string() + " " + wav.string()), 1);
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    // Neither the final name nor the .part name may be left behind; the next case uses the same
    // names.
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_FALSE(fs::exists(dir_ / "a.wav.part"));
  }
  EXPECT_EQ(run((dir_ / "missing.log").string() + " " + (dir_ / "x.wav").string()), 1);
  EXPECT_NE(err().find("cannot read"), std::string::npos) << err();
  // Wrong usage exits with 2, unlike the 1 for input that cannot be read or parsed.
  EXPECT_EQ(run("--raw"), 2);
  EXPECT_NE(err().find("usage"), std::string::npos);
  EXPECT_EQ(run("--bogus a b"), 2);
}

}  // namespace
}  // namespace ktr::opl
