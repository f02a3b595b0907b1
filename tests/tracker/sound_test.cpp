// F6 on the emulated FM card: start-up finds the chip, and the pattern sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/opl_card.h"
#include "tracker_rig.h"

namespace ktr::testing {
namespace {

TEST(TrackerSound, F6PlaysTheCurrentPatternOnTheChip) {
  TrackerRig rig;
  platform::OplCard card(opl::ChipModel::opl3, pc::ports::defaultOplBase);
  // The card goes on the bus before run() executes the queued steps, so start-up's chip detection
  // finds an OPL3; isOpl3() below depends on this.
  rig.machineBus.attach(card.basePort(), card.portCount(), card);
  rig.passLogo();
  rig.check([&] {
    EXPECT_TRUE(rig.driver.isOpl3());
    Song& song = rig.song();
    song.info.mode = modeMelodic;
    song.deriveTrackCount();
    Instrument& tone = song.instruments.slots[0];
    tone.inUse = 1;
    for (OperatorParams& op : tone.operators) {
      op.attackRate = 15;
      op.decayRate = 2;
      op.sustainLevel = 2;
      op.releaseRate = 4;
      op.frequencyMultiplier = 1;
      op.sustainingSound = 1;
    }
    tone.operators[0].outputLevel = 30;
    // Cell instruments count from 1, so instrument 1 plays slots[0], set up above. Notes do too:
    // 49 is 4 * 12 + 1.
    song.patterns.cell(0, 0, 0) = PatternCell{49, 1, 60, 0, 0};  // C-4
    // Drops start-up's register writes, so a key-on found later comes from playing the pattern.
    rig.bus.clearLog();
  });
  rig.tap(64);
  rig.check([&] {
    for (int i = 0; i < 8; ++i) rig.timerInterrupt();
    const auto writes = decodeRegisterWrites(rig.bus.log(), pc::ports::defaultOplBase);
    const bool keyOn = std::any_of(writes.begin(), writes.end(), [](const RegisterWrite& w) {
      // Register 0xB0 belongs to the first channel, and bit 0x20 is its key-on flag.
      return w.reg == 0xB0 && (w.value & 0x20) != 0;
    });
    EXPECT_TRUE(keyOn);
    // Stereo: 2048 frames of two samples each, 4096 values.
    std::vector<std::int16_t> samples(2 * 2048);
    {
      pc::InterruptLock lock(rig.line);
      card.render(samples.data(), 2048);
    }
    // Compares magnitudes, so a trough of -900 outranks a peak of 600.
    const auto loudest = std::max_element(samples.begin(), samples.end(),
                                          [](int a, int b) { return std::abs(a) < std::abs(b); });
    EXPECT_GT(std::abs(*loudest), 500);
  });
  rig.quit();
  EXPECT_EQ(rig.run(), 0);
}

}  // namespace
}  // namespace ktr::testing
