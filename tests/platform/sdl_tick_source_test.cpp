// Which clock the programs get: the audio device when SDL can open one, else the
// clock thread; either way the ticks run.
#include "platform/sdl/tick_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace ktr::platform {
namespace {

bool waitForInterrupts(const TickScheduler& scheduler, std::uint64_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (scheduler.interruptsRaised() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(TickSource, FallsBackToTheClockThreadWithoutAnAudioDevice) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Machine machine({ChipChoice::opl3});
  TickScheduler scheduler(machine);
  std::string note;
  auto source = TickSource::start(scheduler, AudioRequest{}, &note);
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->hasAudio());
  EXPECT_FALSE(note.empty());
  EXPECT_TRUE(waitForInterrupts(scheduler, 2));  // the BIOS rate: 18.2 a second
  source->stop();
  const std::uint64_t stopped = scheduler.interruptsRaised();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(scheduler.interruptsRaised(), stopped);
}

// SDL's dummy driver paces its callback in whole milliseconds (5% fast) and plays
// nothing: it counts as no device.
TEST(TickSource, TheDummyAudioDriverCountsAsNoDevice) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  Machine machine({ChipChoice::opl3});
  TickScheduler scheduler(machine);
  std::string note;
  auto source = TickSource::start(scheduler, AudioRequest{}, &note);
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->hasAudio());
  EXPECT_NE(note.find("dummy"), std::string::npos) << note;
  EXPECT_TRUE(waitForInterrupts(scheduler, 2));
  source->stop();
}

// The disk driver stands in for a real device: it writes the sound to a file.
TEST(TickSource, UsesTheAudioDeviceWhenOneOpens) {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("ktr-tick-source-" + std::to_string(::getpid()) + ".raw")).string();
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  Machine machine({ChipChoice::opl3});
  TickScheduler scheduler(machine);
  std::string note;
  auto source = TickSource::start(scheduler, AudioRequest{}, &note);
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_NE(source, nullptr);
  if (!source->hasAudio()) GTEST_SKIP() << "SDL's disk audio driver is not available: " << note;
  EXPECT_TRUE(waitForInterrupts(scheduler, 2));
  source->stop();
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace
}  // namespace ktr::platform
