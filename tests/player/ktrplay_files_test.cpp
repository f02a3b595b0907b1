// What ktrplay's outputs do to the files around them: nothing is written through a
// link, a render ended from outside leaves nothing behind, and what would take
// hours or more than a WAV file holds is told before it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/player/ktrplay_process.h"
#include "tests/player/player_rig.h"

namespace ktr::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> quietAudio = {"SDL_AUDIODRIVER=dummy", "KTR_CHIP=opl3"};

// A song of `entries` order entries of one pattern at speed 255 and tempo 50: 816
// seconds an entry, so 256 entries play 58 hours.
void writeLongSong(const fs::path& path, int entries) {
  auto song = makeSong(modeMelodic, 255, 50);
  song->patterns.patterns[0].tracks[0].rows[0] = cell(49, 1);
  for (int i = 0; i < entries; ++i) song->order.entries[static_cast<std::size_t>(i)] = 0;
  testing::FakeDos dos;
  saveSong(*song, dos, "SONG.KTR");
  const auto bytes = *dos.contents("SONG.KTR");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeShortSong(const fs::path& path) {
  auto song = makeSong();
  song->patterns.patterns[0].tracks[0].rows[0] = cell(49, 1);
  song->patterns.patterns[0].tracks[0].rows[8] = cell(noteKeyOff);
  song->patterns.patterns[0].tracks[0].rows[9] = cell(0, 0, volumeNone, 'C', 0);
  song->order.entries[0] = 0;
  testing::FakeDos dos;
  saveSong(*song, dos, "SONG.KTR");
  const auto bytes = *dos.contents("SONG.KTR");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool anyTemporary(const fs::path& dir) {
  const auto names = namesIn(dir);
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".part"); });
}

// ktrplay started and left running; killed at the end if still alive.
class Running {
 public:
  Running(const TempDir& dir, const std::vector<std::string>& args) : errPath_((dir / "stderr.txt").string()) {
    pid_ = startKtrplay(args, quietAudio, "/dev/null", "/dev/null", errPath_);
  }
  ~Running() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // The status (128 + signal for a signal), or -1 when it is still running after
  // `limit` (it is then killed).
  int finish(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        pid_ = -1;
        return decodeStatus(raw);
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  void signal(int number) const { kill(pid_, number); }
  std::string err() const { return readFile(errPath_); }

 private:
  pid_t pid_ = -1;
  std::string errPath_;
};

// Earlier versions wrote OUT.part with "wb": a link planted there had its target
// overwritten. The output's temporary has a name nobody can know.
TEST(KtrplayFiles, ALinkAtTheOldTemporaryNameIsNeverWrittenThrough) {
  struct Case {
    std::vector<std::string> outputArgs;
    std::string output;
    std::string planted;
    std::string magic;
  };
  const std::vector<Case> cases = {
      {{}, "out.wav", "out.wav.part", "RIFF"},
      {{"--stems"}, "mix.wav", "mix-01.wav.part", "RIFF"},
      {{}, "out.vgm", "out.vgm.part", "Vgm "},
      {{}, "out.vgz", "out.vgz.part", "\x1f\x8b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    TempDir dir;
    writeShortSong(dir / "SONG.KTR");
    std::ofstream(dir / "victim") << "the user's own file";
    fs::create_symlink(dir / "victim", dir / c.planted);
    std::vector<std::string> args = {"-o", (dir / c.output).string()};
    args.insert(args.end(), c.outputArgs.begin(), c.outputArgs.end());
    args.push_back((dir / "SONG.KTR").string());
    const Finished done = runKtrplay(dir, args, quietAudio);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(readFile(dir / "victim"), "the user's own file");
    EXPECT_EQ(readFile(dir / c.output).substr(0, c.magic.size()), c.magic);
    EXPECT_TRUE(fs::is_symlink(dir / c.planted));
    const auto names = namesIn(dir.path);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.front() == '.'; }), 0)
        << "a temporary was left";
  }
}

TEST(KtrplayFiles, AnEndedRenderOrExportLeavesNoTemporaryAndNoOutput) {
  struct Case {
    int signal;
    std::string output;
    int entries;  // of the long song
  };
  // 22 entries play 5 hours, a WAV of 3.4 GB; 256 entries 58 hours, exported with --force.
  const std::vector<Case> cases = {
      {SIGTERM, "x.wav", 22}, {SIGHUP, "x.wav", 22}, {SIGINT, "x.wav", 22},
      {SIGTERM, "x.vgm", 256}, {SIGTERM, "x.vgz", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + std::to_string(c.signal));
    TempDir dir;
    writeLongSong(dir / "LONG.KTR", c.entries);
    Running run(dir, {"-o", (dir / c.output).string(), "--force", (dir / "LONG.KTR").string()});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!anyTemporary(dir.path) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(anyTemporary(dir.path)) << run.err();
    run.signal(c.signal);
    EXPECT_EQ(run.finish(std::chrono::seconds(20)), 128 + c.signal) << run.err();
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"LONG.KTR", "stderr.txt"}));
  }
}

// Told at once, not after minutes of rendering: a WAV beyond 4 GB (with or without
// --force), and without --force anything beyond 24 hours.
TEST(KtrplayFiles, WhatWouldTakeTooLongIsRefusedBeforeItStarts) {
  struct Case {
    int entries;
    std::string output;
    bool force;
    std::string said;
  };
  const std::vector<Case> cases = {
      {256, "x.vgm", false, "58:01:46 of audio, more than 24 hours; --force exports it anyway"},
      {256, "x.vgz", false, "more than 24 hours; --force exports it anyway"},
      {256, "x.wav", false, "more than 4 GB, the most a WAV file can hold"},
      {256, "x.wav", true, "more than 4 GB"},
      {31, "x.wav", true, "7:01:46 of audio would be more than 4 GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " " + c.output);
    TempDir dir;
    writeLongSong(dir / "LONG.KTR", c.entries);
    std::vector<std::string> args = {"-o", (dir / c.output).string(), (dir / "LONG.KTR").string()};
    if (c.force) args.insert(args.begin(), "--force");
    Running run(dir, args);
    EXPECT_EQ(run.finish(std::chrono::seconds(20)), 1) << "still rendering";
    EXPECT_NE(run.err().find(c.said), std::string::npos) << run.err();
    EXPECT_NE(run.err().find(c.output), std::string::npos) << run.err();
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"LONG.KTR", "stderr.txt"}));
  }
}

}  // namespace
}  // namespace ktr::test
