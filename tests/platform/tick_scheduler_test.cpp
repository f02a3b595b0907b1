/*
 * Checks at which sample the timer interrupts fall, and that offline rendering keeps their rate
 * and writes a proper WAV file. The scheduler moves a Machine forward sample by sample; interrupt
 * handlers read framesRun() to note where they were called. The expected places come from
 * whole-number arithmetic in frameOfInterrupt, so a drift of one sample fails. OfflineRenderer
 * drives the same scheduler, which is why its sample count can be read there.
 */
#include "platform/tick_scheduler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "hw/tick_timer.h"
#include "platform/offline_renderer.h"
#include "testing/fake_dos.h"

namespace ktr::platform {
namespace {

constexpr std::uint64_t pitHz = 1193180;
constexpr std::uint64_t chipHz = 49716;

// Command 0x34 selects counter 0, low byte then high byte, as a rate generator. The lock keeps an
// interrupt from coming between the writes. A divisor of 65536 goes out as two zero bytes, which
// the timer chip counts as 65536.
void programPit(Machine& machine, std::uint32_t divisor) {
  pc::InterruptLock lock(machine.line());
  machine.bus().out8(0x43, 0x34);
  machine.bus().out8(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  machine.bus().out8(0x40, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
}

// The frame at whose start interrupt k (1, 2, ...) is raised: the first sample that
// begins at or after the end of period k.
std::uint64_t frameOfInterrupt(std::uint64_t k, std::uint64_t divisor) {
  // Adding pitHz - 1 rounds the division up. For k = 1 and divisor 23863 the period ends at sample
  // 994.3, so the interrupt belongs to frame 995.
  return (k * divisor * chipHz + pitHz - 1) / pitHz;
}

struct FrameRecorder {
  static void entry(void* self) {
    auto* r = static_cast<FrameRecorder*>(self);
    r->frames.push_back(r->scheduler->framesRun());
    // Signals end of interrupt to the interrupt controller; without it, later timer interrupts
    // would be held back and only the first be recorded.
    r->machine->bus().out8(0x20, 0x20);
  }
  Machine* machine;
  TickScheduler* scheduler;
  std::vector<std::uint64_t> frames;
};

TEST(TickScheduler, InterruptsFallOnTheSampleWherePeriodsEnd) {
  for (std::uint32_t divisor : {23863u, 11697u, 59659u, 1000u, 65536u}) {
    Machine machine({ChipChoice::none});
    TickScheduler scheduler(machine);
    programPit(machine, divisor);  // restarts the count at frame 0
    FrameRecorder recorder{&machine, &scheduler, {}};
    machine.interrupts().setVector(pc::timerVector, {&FrameRecorder::entry, &recorder});
    // Uneven pieces, as callers hand them in.
    std::uint64_t total = 0;
    // The pieces add up to 24672 samples. Where one run ends and the next begins must not move an
    // interrupt, so the part of a period already counted has to carry over.
    for (std::size_t piece : {1u, 7u, 64u, 500u, 3u, 4096u, 1u, 20000u}) {
      scheduler.run(nullptr, piece);
      total += piece;
    }
    ASSERT_FALSE(recorder.frames.empty()) << divisor;
    for (std::size_t i = 0; i < recorder.frames.size(); ++i) {
      ASSERT_EQ(recorder.frames[i], frameOfInterrupt(i + 1, divisor)) << "divisor " << divisor << " interrupt " << i + 1;
    }
    // The next interrupt must lie past the samples run. With divisor 65536 nine are recorded, and
    // the tenth is due at frame 27307, after 24672.
    EXPECT_GE(frameOfInterrupt(recorder.frames.size() + 1, divisor), total) << "none missed at the end";
  }
}

TEST(TickScheduler, OfflineTickRateIsExactOverAMinute) {
  struct Case {
    int tempo;
    std::uint32_t divisor;
  };
  for (const Case c : {Case{125, tempoToDivisor(125)}, Case{255, tempoToDivisor(255)},
                       Case{50, tempoToDivisor(50)}, Case{48, tempoToDivisor(48)}}) {
    Machine machine({ChipChoice::none});  // silence renders the same path, fast
    TickScheduler scheduler(machine);
    OfflineRenderer renderer(scheduler);
    testing::FakeDos dos;
    std::uint64_t ticks = 0;
    TickTimer timer(machine.bus(), machine.vectors(), machine.line(), dos, [&] {
      ++ticks;
      return std::uint16_t{0};
    });
    timer.installTickTimer();
    timer.setTimerDivisor(c.divisor);
    std::vector<std::int16_t> buffer(2 * 4096);
    const std::uint64_t minute = 60 * chipHz;
    for (std::uint64_t done = 0; done < minute;) {
      // The minute is 2982960 samples, not a multiple of 4096, so the last piece is cut to 1072 to
      // stop exactly on it.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(4096, minute - done));
      renderer.render(buffer.data(), n);
      done += n;
    }
    // The count may differ from this by one tick, as the minute need not end where a period does.
    const double exact = 60.0 * static_cast<double>(pitHz) / c.divisor;
    EXPECT_LE(std::abs(static_cast<double>(ticks) - exact), 1.0) << "tempo " << c.tempo;
    // The accumulator passes on exactly the whole 65536-clock spans: 18.2 Hz.
    EXPECT_EQ(machine.biosClock().ticks(), ticks * c.divisor / 65536) << "tempo " << c.tempo;
    EXPECT_EQ(machine.pic().lostRequests(), 0u);
    timer.removeTickTimer();
  }
}

TEST(TickScheduler, ReprogrammingInsideTheTickStartsTheNewPeriodThere) {
  Machine machine({ChipChoice::none});
  TickScheduler scheduler(machine);
  testing::FakeDos dos;
  std::vector<std::uint64_t> frames;
  // The callback needs the timer that is still being constructed with it, so it goes through this
  // pointer, which is set before the timer is installed.
  TickTimer* timerPtr = nullptr;
  TickTimer timer(machine.bus(), machine.vectors(), machine.line(), dos, [&] {
    frames.push_back(scheduler.framesRun());
    if (frames.size() == 1) timerPtr->setTimerDivisor(11697);  // effect T
    return std::uint16_t{0};
  });
  timerPtr = &timer;
  timer.installTickTimer();
  timer.setTimerDivisor(23863);
  scheduler.run(nullptr, 2000);
  // The ticks fall at 995, 1483 and 1970, inside the 2000 samples. The new period counts from
  // sample 995 itself; counted from the exact end at 994.3, the second tick would come at 1482.
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0], frameOfInterrupt(1, 23863));
  // From the first tick on, periods of 11697 clocks (~487.4 samples).
  EXPECT_EQ(frames[1] - frames[0], 488u);
  EXPECT_EQ(frames[2] - frames[0], frameOfInterrupt(2, 11697));
}

TEST(OfflineRenderer, WavFileHasHeaderAndSamples) {
  Machine machine({ChipChoice::opl3});
  TickScheduler scheduler(machine);
  OfflineRenderer renderer(scheduler);
  // Unique per process: several builds of the suite may run at once.
  const std::string path =
      ::testing::TempDir() + "/ktr_render_test_" + std::to_string(::getpid()) + ".wav";
  std::string error;
  ASSERT_TRUE(renderer.renderToWav(path, 10000, &error)) << error;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // 10000 frames of two 16-bit channels make 40000 bytes after the 44-byte header. The 16 spare
  // bytes let a file that is too long show up in the size.
  std::vector<std::uint8_t> bytes(44 + 40000 + 16);
  const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  // Removed before the checks, so a failed assertion leaves no file behind.
  std::remove(path.c_str());
  ASSERT_EQ(size, 44u + 40000u);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the samples.
  EXPECT_EQ(u32(4), 36u + 40000u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(24), 49716u);
  EXPECT_EQ(u32(28), 49716u * 4);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(u32(40), 40000u);
  EXPECT_EQ(scheduler.framesRun(), 10000u);
}

TEST(OfflineRenderer, UnwritableWavIsAClearError) {
  Machine machine({ChipChoice::opl3});
  TickScheduler scheduler(machine);
  OfflineRenderer renderer(scheduler);
  std::string error;
  EXPECT_FALSE(renderer.renderToWav("/nonexistent-dir/out.wav", 100, &error));
  // The message has to name the path that could not be written.
  EXPECT_NE(error.find("/nonexistent-dir/out.wav"), std::string::npos) << error;
}

}  // namespace
}  // namespace ktr::platform
