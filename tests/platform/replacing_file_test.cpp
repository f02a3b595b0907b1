#include "platform/replacing_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix_dos.h"

namespace ktr::platform {
namespace {

namespace fs = std::filesystem;

class ReplacingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ktr-own-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
  }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }
  std::string get(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(dir_)) result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }
  static std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  fs::path dir_;
};

// What stands at the name before the write, and what the write does to it.
TEST_F(ReplacingFileTest, ALinkAtTheNameIsReplacedOrKeptButItsTargetIsNeverWritten) {
  struct Case {
    const char* what;
    bool link;
    bool dangling;
    bool keepExisting;
  };
  for (const Case c : {Case{"link", true, false, false}, Case{"dangling link", true, true, false},
                       Case{"link, kept", true, false, true}, Case{"dangling link, kept", true, true, true},
                       Case{"file, kept", false, false, true}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    if (!c.dangling) put("victim", "precious");
    if (c.link) {
      fs::create_symlink(dir_ / "victim", dir_ / "KTR.CFG");
    } else {
      put("KTR.CFG", "old");
    }
    std::string error;
    const bool written = replaceFile(at("KTR.CFG"), bytes("settings"), &error, c.keepExisting);
    EXPECT_EQ(written, !c.keepExisting) << error;
    if (c.dangling) {
      EXPECT_FALSE(fs::exists(dir_ / "victim"));
    } else {
      EXPECT_EQ(get("victim"), "precious");
    }
    if (written) {
      EXPECT_FALSE(fs::is_symlink(dir_ / "KTR.CFG"));
      EXPECT_EQ(get("KTR.CFG"), "settings");
    } else {
      EXPECT_NE(error.find("KTR.CFG"), std::string::npos) << error;
      EXPECT_EQ(fs::is_symlink(dir_ / "KTR.CFG"), c.link);
    }
    // No temporary is left behind either way.
    const std::vector<std::string> left = names();
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::string& n) { return n.front() == '.'; }));
  }
}

TEST_F(ReplacingFileTest, TwoWritersOfOneNameNeverMixTheirBytes) {
  put("out.wav", "old");
  const std::string a(200000, 'a');
  const std::string b(100000, 'b');
  auto first = ReplacingFile::create(at("out.wav"), nullptr);
  auto second = ReplacingFile::create(at("out.wav"), nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->temporaryPath(), second->temporaryPath());
  ASSERT_TRUE(first->write(a.data(), a.size()));
  ASSERT_TRUE(second->write(b.data(), b.size()));
  EXPECT_EQ(get("out.wav"), "old");
  ASSERT_TRUE(second->commit(nullptr));
  ASSERT_TRUE(first->commit(nullptr));
  EXPECT_EQ(get("out.wav"), a);
  EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
}

TEST_F(ReplacingFileTest, AHeaderIsFilledInAtTheEndAndAnUnfinishedFileLeavesNothing) {
  put("song.vgm", "old");
  {
    auto file = ReplacingFile::create(at("song.vgm"), nullptr);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("????body", 8));
    ASSERT_TRUE(file->writeAt(0, "head", 4));
    EXPECT_FALSE(file->writeAt(6, "xyz", 3));  // beyond what was written
  }
  EXPECT_EQ(names(), std::vector<std::string>{"song.vgm"});
  EXPECT_EQ(get("song.vgm"), "old");

  auto file = ReplacingFile::create(at("song.vgm"), nullptr);
  ASSERT_TRUE(file->write("????body", 8) && file->writeAt(0, "head", 4) && file->commit(nullptr));
  EXPECT_EQ(get("song.vgm"), "headbody");
}

TEST_F(ReplacingFileTest, WhatCannotBeCreatedSaysWhy) {
  fs::create_directory(dir_ / "folder");
  std::string error;
  EXPECT_FALSE(ReplacingFile::create(at("folder"), &error));
  EXPECT_NE(error.find("directory"), std::string::npos) << error;
  EXPECT_FALSE(ReplacingFile::create(at("missing/out.wav"), &error));
  EXPECT_NE(error.find("missing/out.wav"), std::string::npos) << error;
  if (::geteuid() != 0) {
    ::chmod(dir_.c_str(), 0500);
    EXPECT_FALSE(replaceFile(at("KTR.CFG"), bytes("x"), &error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  }
}

TEST_F(ReplacingFileTest, AnEndingSignalRemovesTheOpenTemporaries) {
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(number);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      removeTemporariesOnEndSignals();
      auto one = ReplacingFile::create(at("out.wav"), nullptr);
      auto two = ReplacingFile::create(at("out-01.wav"), nullptr);
      if (!one || !two || !one->write("data", 4)) ::_exit(3);
      ::kill(::getpid(), number);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), number);
    EXPECT_TRUE(names().empty()) << names().front();
  }
}

// The settings and the recovery file go through the DOS services as files of the
// program's own.
TEST_F(ReplacingFileTest, OwnFilesOfTheDosServicesNeverFollowALink) {
  put("victim", "precious");
  fs::create_symlink(dir_ / "victim", dir_ / "KTR.CFG");
  fs::create_symlink(dir_ / "victim", dir_ / "_RECOVE1.KTR");
  PosixDos dos;
  auto settings = dos.createOwn(at("ktr.cfg"), pc::OwnFile::replacing);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->write("cfg", 3), 3u);
  EXPECT_TRUE(settings->commit());
  auto recovery = dos.createOwn(at("_recove1.ktr"), pc::OwnFile::newOnly);
  ASSERT_TRUE(recovery);
  EXPECT_EQ(recovery->write("song", 4), 4u);
  EXPECT_FALSE(recovery->commit());
  EXPECT_EQ(get("victim"), "precious");
  EXPECT_EQ(get("KTR.CFG"), "cfg");
  EXPECT_TRUE(fs::is_symlink(dir_ / "_RECOVE1.KTR"));
  EXPECT_EQ(names(), (std::vector<std::string>{"KTR.CFG", "_RECOVE1.KTR", "victim"}));
}

// The tracker's VGM export writes its header last, after a seek back.
TEST_F(ReplacingFileTest, AFileOfTheDosServicesIsWrittenOverAfterASeekBack) {
  PosixDos dos;
  auto file = dos.create(at("SONG.VGM"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->write("????body", 8), 8u);
  EXPECT_TRUE(file->seek(0));
  EXPECT_EQ(file->write("head", 4), 4u);
  EXPECT_TRUE(file->seek(8));
  EXPECT_FALSE(file->seek(9));
  EXPECT_EQ(file->write("+tag", 4), 4u);
  EXPECT_TRUE(file->commit());
  EXPECT_EQ(get("SONG.VGM"), "headbody+tag");
}

}  // namespace
}  // namespace ktr::platform
