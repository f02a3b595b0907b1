/*
 * Runs the tick timer on a fake vector table, a fake clock and a recording bus, so an interrupt is
 * a plain call and port traffic can be read back as a log. A counting BIOS handler sits on vector
 * 8 before the timer is installed, and the timer takes that vector over and hands some interrupts
 * on. Each raised interrupt reaches whichever handler holds the vector at that moment, so tests
 * install first and raise afterwards. Tick count, BIOS call count and logged acknowledgements
 * together show who handled what.
 */
#include "hw/tick_timer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "testing/recording_bus.h"

namespace ktr {
namespace {

using testing::outAccess;
using testing::PortAccess;
using testing::RecordingBus;

class Vectors final : public pc::InterruptVectors {
 public:
  // The bounds-checked at() makes a vector outside 0 to 255 throw instead of reading past the
  // table.
  pc::InterruptHandler getVector(int vector) override { return table.at(static_cast<std::size_t>(vector)); }
  void setVector(int vector, pc::InterruptHandler handler) override {
    table.at(static_cast<std::size_t>(vector)) = handler;
  }
  void raise(int vector) { table.at(static_cast<std::size_t>(vector))(); }
  std::array<pc::InterruptHandler, 256> table{};
};

class ClockOnlyDos final : public pc::DosServices {
 public:
  std::unique_ptr<pc::DosFile> openRead(std::string_view) override { return nullptr; }
  std::unique_ptr<pc::DosFile> create(std::string_view) override { return nullptr; }
  bool exists(std::string_view) override { return false; }
  std::vector<pc::DirectoryEntry> findFiles(std::string_view, std::uint8_t) override { return {}; }
  std::string currentDirectory() override { return {}; }
  bool changeDirectory(std::string_view) override { return false; }
  int runCommandInterpreter() override { return -1; }
  pc::TimeOfDay timeOfDay() override { return now; }
  pc::TimeOfDay now;
};

// The BIOS clock as the previous owner of vector 8: counts and acknowledges.
struct BiosClock {
  static void entry(void* self) {
    auto* clock = static_cast<BiosClock*>(self);
    ++clock->calls;
    clock->bus->out8(pc::ports::picCommand, 0x20);
  }
  RecordingBus* bus;
  int calls = 0;
};

// Handlers and the tick callback hold pointers into this object, so a rig has to stay where it was
// built. The timer comes last because it is built from the members above it and must be destroyed
// before them.
struct TimerRig {
  TimerRig() { vectors.setVector(pc::timerVector, {&BiosClock::entry, &bios}); }
  void interrupts(int count) {
    for (int i = 0; i < count; ++i) vectors.raise(pc::timerVector);
  }
  // Counts the write of 0x20 to port 0x20 whoever sent it, so a total equal to the interrupt count
  // shows that the BIOS handler and the timer neither both acknowledge nor both leave it out.
  int acknowledgements() const {
    int count = 0;
    for (const PortAccess& a : bus.writes()) count += a == outAccess(0x20, 0x20) ? 1 : 0;
    return count;
  }

  RecordingBus bus;
  BiosClock bios{&bus};
  Vectors vectors;
  pc::InterruptLine line;
  ClockOnlyDos dos;
  int ticks = 0;
  std::uint16_t skip = 0;
  TickTimer timer{bus, vectors, line, dos, [this] {
                    ++ticks;
                    return skip;
                  }};
};

TEST(TickTimer, SetTimerDivisorProgramsChannelZeroInModeTwo) {
  struct Case {
    std::uint32_t divisor;
    std::uint8_t low, high;
  };
  // The command byte 0x34 announces low byte then high byte: 23863 is 0x5D37, so 0x37 goes out
  // before 0x5D. A divisor of 0 is written as two zero bytes, which the chip counts as 65536.
  for (const Case c : {Case{23863, 0x37, 0x5D}, Case{11697, 0xB1, 0x2D}, Case{0, 0, 0},
                       Case{65535, 0xFF, 0xFF}}) {
    TimerRig rig;
    rig.timer.setTimerDivisor(c.divisor);
    EXPECT_EQ(rig.bus.log(), (std::vector<PortAccess>{outAccess(0x43, 0x34), outAccess(0x40, c.low),
                                                      outAccess(0x40, c.high)}));
    EXPECT_EQ(rig.timer.timerDivisor(), c.divisor);
  }
}

TEST(TickTimer, AccumulatorKeepsTheBiosClockAt18Hz) {
  struct Case {
    const char* what;
    bool program;
    std::uint32_t divisor;
    int interruptsPerSecond;
    int expectedBiosCallsPerMinute;
  };
  // 60 s × rate × divisor / 65536, whole calls.
  const Case cases[] = {
      {"tempo 125", true, tempoToDivisor(125), 50, 1092},
      {"tempo 255", true, tempoToDivisor(255), 102, 1092},
      {"tempo 50", true, tempoToDivisor(50), 20, 1092},
      {"right after install", false, 0, 18, 1080},
      {"divisor 0 counts 65536", true, 0, 18, 1080},
  };
  // For divisor 23863, 3000 interrupts add up to 71,589,000, and dividing by 65536 gives 1092.36,
  // hence 1092 calls. At 65536 every interrupt is a full BIOS period, so 18 × 60 = 1080 interrupts
  // give 1080 calls.
  for (const Case& c : cases) {
    TimerRig rig;
    rig.timer.installTickTimer();
    EXPECT_TRUE(rig.bus.log().empty()) << "install leaves the PIT alone";
    if (c.program) rig.timer.setTimerDivisor(c.divisor);
    const int interrupts = 60 * c.interruptsPerSecond;
    rig.interrupts(interrupts);
    EXPECT_EQ(rig.bios.calls, c.expectedBiosCallsPerMinute) << c.what;
    EXPECT_EQ(rig.acknowledgements(), interrupts) << c.what << ": each interrupt acknowledged once";
    EXPECT_EQ(rig.ticks, interrupts) << c.what;
  }
}

TEST(TickTimer, BiosCallsEverySecondOrThirdInterruptAtTempo125) {
  TimerRig rig;
  rig.timer.installTickTimer();
  rig.timer.setTimerDivisor(23863);
  std::vector<int> gaps;
  int last = 0;
  for (int i = 1; i <= 500; ++i) {
    const int before = rig.bios.calls;
    rig.interrupts(1);
    if (rig.bios.calls != before) {
      // The first call has no predecessor to measure from, so it only sets the starting point.
      // 65536 / 23863 is about 2.75, which is why later gaps must be 2 or 3.
      if (last != 0) gaps.push_back(i - last);
      last = i;
    }
  }
  ASSERT_FALSE(gaps.empty());
  for (int gap : gaps) EXPECT_TRUE(gap == 2 || gap == 3) << gap;
}

TEST(TickTimer, TickSkipLetsInterruptsPass) {
  TimerRig rig;
  rig.timer.installTickTimer();
  // The callback's return value is the number of interrupts to let pass before the next tick, and
  // the first interrupt ticks at once.
  rig.skip = 2;
  rig.interrupts(9);
  EXPECT_EQ(rig.ticks, 3);  // interrupts 1, 4, 7
}

TEST(TickTimer, RemoveRestoresVectorAndLeavesPitAt65535) {
  TimerRig rig;
  const pc::InterruptHandler bios = rig.vectors.getVector(pc::timerVector);
  rig.timer.installTickTimer();
  EXPECT_NE(rig.vectors.getVector(pc::timerVector), bios);
  rig.timer.setTimerDivisor(23863);
  // Clearing here leaves only the writes made by the removal in the log.
  rig.bus.clearLog();
  rig.timer.removeTickTimer();
  EXPECT_EQ(rig.vectors.getVector(pc::timerVector), bios);
  EXPECT_EQ(rig.timer.timerDivisor(), 0xFFFFu);
  EXPECT_EQ(rig.bus.log(), (std::vector<PortAccess>{outAccess(0x43, 0x34), outAccess(0x40, 0xFF),
                                                    outAccess(0x40, 0xFF)}));
  rig.interrupts(3);
  EXPECT_EQ(rig.ticks, 0);
  EXPECT_EQ(rig.bios.calls, 3);
}

TEST(TickTimer, NoPreviousOwnerMeansTheTimerAcknowledges) {
  TimerRig rig;
  rig.vectors.setVector(pc::timerVector, {});
  rig.timer.installTickTimer();
  rig.interrupts(4);  // divisor 65536: each one would go to the previous owner
  EXPECT_EQ(rig.acknowledgements(), 4);
  EXPECT_EQ(rig.ticks, 4);
}

TEST(TickTimer, TimeOfDayInMilliseconds) {
  struct Case {
    pc::TimeOfDay time;
    std::uint32_t ms;
  };
  // The last field is hundredths of a second: 1:02:03.45 is 3,600,000 + 120,000 + 3,000 + 450 =
  // 3,723,450 ms.
  for (const Case& c : {Case{{1, 2, 3, 45}, 3723450}, Case{{0, 0, 0, 0}, 0}, Case{{23, 59, 59, 99}, 86399990}}) {
    TimerRig rig;
    rig.dos.now = c.time;
    EXPECT_EQ(rig.timer.timeOfDayMs(), c.ms);
  }
}

TEST(TempoToDivisor, ClampsBelowTheLowestFittingTempo) {
  // Tempo 48 gives 48 × 2 / 5 = 19 ticks per second. Eighteen would need a divisor near 66288, too
  // large for 16 bits, so lower tempos share the divisor for 19.
  for (int tempo : {0, 1, 2, 3, 47, 48}) {
    EXPECT_EQ(tempoToDivisor(tempo), 62798u) << tempo;
  }
  EXPECT_EQ(tempoToDivisor(49), 62798u);  // 19 ticks per second as well
}

}  // namespace
}  // namespace ktr
