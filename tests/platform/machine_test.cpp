/*
 * Covers the emulated PC from the choice of sound card to the timer, the interrupt controller and
 * the BIOS clock. The Pit and Pic tests write ports on bare devices, while the Machine tests run
 * the real driver and voice controller over the machine's bus.
 */
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "hw/opl_driver.h"
#include "hw/voice_controller.h"

namespace ktr::platform {
namespace {

TEST(ChipChoice, ParsesTheThreeNamesAndRejectsOthers) {
  EXPECT_EQ(parseChipChoice(""), ChipChoice::opl3);
  EXPECT_EQ(parseChipChoice("opl3"), ChipChoice::opl3);
  EXPECT_EQ(parseChipChoice("opl2"), ChipChoice::opl2);
  EXPECT_EQ(parseChipChoice("none"), ChipChoice::none);
  // Matching is case-sensitive and unknown names give nullopt, whereas the empty string selects
  // opl3.
  EXPECT_EQ(parseChipChoice("OPL4"), std::nullopt);

  ::setenv("KTR_CHIP", "sb16", 1);
  std::string error;
  // An unknown value still yields a usable chip; the error text carries the rejected setting so
  // that the caller can report it.
  EXPECT_EQ(chipChoiceFromEnvironment(&error), ChipChoice::opl3);
  EXPECT_NE(error.find("KTR_CHIP=sb16"), std::string::npos) << error;
  ::setenv("KTR_CHIP", "opl2", 1);
  error.clear();
  EXPECT_EQ(chipChoiceFromEnvironment(&error), ChipChoice::opl2);
  EXPECT_TRUE(error.empty());
  ::unsetenv("KTR_CHIP");
}

// The driver's detection against the emulated card: the timers must move while the
// status port is polled.
TEST(Machine, DriverFindsTheEmulatedCard) {
  struct Case {
    ChipChoice chip;
    std::uint16_t base;
    bool found;
    std::uint16_t foundAt;
    bool opl3;
  };
  // In the last row nothing answers, and foundAt is the port the driver is left on once its search
  // has failed.
  const Case cases[] = {
      {ChipChoice::opl3, 0x388, true, 0x388, true},
      {ChipChoice::opl2, 0x388, true, 0x388, false},
      {ChipChoice::opl3, 0x220, true, 0x220, true},
      {ChipChoice::opl2, 0x288, true, 0x288, false},
      {ChipChoice::none, 0x388, false, 0x288, false},
  };
  for (const Case& c : cases) {
    Machine machine({c.chip, c.base});
    OplDriver driver(machine.bus(), machine.line());
    EXPECT_EQ(driver.findChip(), c.found) << static_cast<int>(c.chip) << " at " << std::hex << c.base;
    EXPECT_EQ(driver.basePort(), c.foundAt);
    if (!c.found) continue;
    driver.clearRegisters();
    driver.detectOpl3();
    EXPECT_EQ(driver.isOpl3(), c.opl3);
  }
}

TEST(Machine, UnansweredPortsReadFF) {
  Machine machine({ChipChoice::opl2, 0x388});
  EXPECT_EQ(machine.bus().in8(0x38A), 0xFF);  // an OPL2 card has no second set
  EXPECT_EQ(machine.bus().in8(0x389), 0xFF);  // the data port is write-only
  EXPECT_EQ(machine.bus().in8(0x220), 0xFF);
  EXPECT_NE(machine.bus().in8(0x388), 0xFF);
}

TEST(Pit, ControlWordAndCountSetThePeriod) {
  Pit pit;
  EXPECT_EQ(pit.period(), 65536u);
  EXPECT_FALSE(pit.takeRestart());
  struct Case {
    std::uint8_t low, high;
    std::uint32_t period;
  };
  // The period is high * 256 + low: 0x5D37 is 23863. A count of 0 stands for 65536, the longest
  // period, which is also the value at power-up.
  for (const Case c : {Case{0x37, 0x5D, 23863}, Case{0, 0, 65536}, Case{0xFF, 0xFF, 65535}}) {
    pit.write(0x43, 0x34);
    pit.write(0x40, c.low);
    EXPECT_FALSE(pit.takeRestart()) << "half a count changes nothing";
    pit.write(0x40, c.high);
    EXPECT_EQ(pit.period(), c.period);
    EXPECT_EQ(pit.mode(), 2);
    // takeRestart() clears the request as it reports it, hence true once and then false.
    EXPECT_TRUE(pit.takeRestart());
    EXPECT_FALSE(pit.takeRestart());
  }
  // A count alone is taken at the next reload, without a restart.
  pit.write(0x40, 0x10);
  // 0x2710 is 10000. No control word came first, so the period changes but no restart is
  // requested.
  pit.write(0x40, 0x27);
  EXPECT_EQ(pit.period(), 10000u);
  EXPECT_FALSE(pit.takeRestart());
  // Other channels and latch commands leave channel 0 alone.
  pit.write(0x43, 0xB6);
  // 0xB6 addresses channel 2 and 0x00 latches channel 0. Neither may disturb the low/high order of
  // the next count, 0x4E20 = 20000.
  pit.write(0x43, 0x00);
  pit.write(0x40, 0x20);
  pit.write(0x40, 0x4E);
  EXPECT_EQ(pit.period(), 20000u);
}

TEST(Pic, RequestsWaitForTheEndOfInterrupt) {
  Pic pic;
  EXPECT_TRUE(pic.request(0));
  // IRQ 0 is still in service, so this request is dropped and becomes the one lost request counted
  // below.
  EXPECT_FALSE(pic.request(0));
  EXPECT_TRUE(pic.request(1));
  pic.write(0x20, 0x20);  // frees IRQ 0 first
  EXPECT_EQ(pic.inService(), 0x02);
  EXPECT_TRUE(pic.request(0));
  EXPECT_EQ(pic.lostRequests(), 1u);
  pic.write(0x21, 0x01);  // masked
  pic.write(0x20, 0x20);
  // Two end-of-interrupt commands free IRQ 0 and IRQ 1, so the mask alone is what refuses the next
  // request.
  pic.write(0x20, 0x20);
  EXPECT_FALSE(pic.request(0));
}

TEST(Machine, BiosClockOwnsTheTimerUntilTakenOver) {
  Machine machine;
  // Each tick must be acknowledged before the next raise; otherwise the second would already count
  // as lost.
  for (int i = 0; i < 5; ++i) machine.raiseIrq(0);
  EXPECT_EQ(machine.biosClock().ticks(), 5u);
  EXPECT_EQ(machine.pic().lostRequests(), 0u);
  EXPECT_EQ(machine.pic().acknowledgements(), 5u);
}

TEST(Machine, InitChipRunsOnEveryChoice) {
  for (ChipChoice chip : {ChipChoice::opl3, ChipChoice::opl2, ChipChoice::none}) {
    Machine machine({chip, 0x388});
    OplDriver driver(machine.bus(), machine.line());
    VoiceController voices(driver);
    voices.initChip();
    EXPECT_EQ(voices.rhythmMode(), chip != ChipChoice::none);
    voices.shutdownChip();
  }
}

}  // namespace
}  // namespace ktr::platform
