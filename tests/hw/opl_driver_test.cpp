/*
 * Checks the FM chip driver by the port traffic it causes, recorded on a fake bus that a scripted
 * card can answer. The low-level tests compare raw accesses, delay reads included; the others
 * decode the log into register and value pairs. The tests follow the order of use: single writes
 * and their shadow copy, the search for a port, OPL3 detection on the port found, then clearing
 * and wave select. Registers from 0x100 up belong to the second set, which is reached through base
 * + 2.
 */
#include "hw/opl_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "hw/opl_tables.h"
#include "scripted_card.h"
#include "testing/recording_bus.h"

namespace ktr {
namespace {

using testing::decodeRegisterWrites;
using testing::inAccess;
using testing::outAccess;
using testing::PortAccess;
using testing::RecordingBus;
using testing::RegisterWrite;
using testing::ScriptedCard;

TEST(OplDriver, RegisterWriteIsAddressDelayDataDelay) {
  RecordingBus bus;
  bus.setResponder([](std::uint16_t) { return std::uint8_t{0x00}; });
  pc::InterruptLine line;
  OplDriver driver(bus, line);
  driver.writeRegister(0x1B4, 0x5A);  // only the low byte reaches the port

  std::vector<PortAccess> expected;
  expected.push_back(outAccess(0x388, 0xB4));
  // Reads of the address port serve as the delay the chip needs: 6 after the address and 35 after
  // the data, which makes 43 accesses for one register write.
  for (int i = 0; i < 6; ++i) expected.push_back(inAccess(0x388, 0x00));
  expected.push_back(outAccess(0x389, 0x5A));
  for (int i = 0; i < 35; ++i) expected.push_back(inAccess(0x388, 0x00));
  EXPECT_EQ(bus.log(), expected);
}

TEST(OplDriver, ShadowKeepsOnlyRegistersAboveA0) {
  RecordingBus bus;
  pc::InterruptLine line;
  OplDriver driver(bus, line);
  struct Case {
    int reg;
    bool shadowed;
  };
  // 0xA0 is the edge: it goes to the chip but is not remembered, and 0xA1 is the first register
  // that is. The others read back as 0 although 0x77 was written.
  for (const Case c : {Case{0x20, false}, Case{0x9F, false}, Case{0xA0, false}, Case{0xA1, true},
                       Case{0xC3, true}, Case{0xFF, true}}) {
    driver.writeRegister(c.reg, 0x77);
    EXPECT_EQ(driver.shadow(c.reg), c.shadowed ? 0x77 : 0x00) << std::hex << c.reg;
  }
  // This writes 0x105, whose low byte is 5; it must not turn up in the shadow of the first set.
  driver.setOpl3Mode(true);  // register 5 of the second set
  EXPECT_EQ(driver.shadow(0x05), 0x00);
}

TEST(OplDriver, PortSearchFindsCardAnsweringOnlyAt220) {
  RecordingBus bus;
  ScriptedCard card(bus, 0x220, ScriptedCard::Model::opl3);
  pc::InterruptLine line;
  OplDriver driver(bus, line);
  ASSERT_TRUE(driver.findChip());
  EXPECT_EQ(driver.basePort(), 0x220);

  // 0x388 got one timer test that failed at its first status read (0xFF there).
  std::vector<PortAccess> at388;
  // Picks out the first candidate's traffic. The test there ends at the status read of 0xFF, so
  // the writes to 0x02 and of 0x21 to 0x04, which 0x220 does receive, are missing.
  for (const PortAccess& a : bus.log()) {
    if (a.port == 0x388 || a.port == 0x389) at388.push_back(a);
  }
  EXPECT_EQ(decodeRegisterWrites(at388, 0x388),
            (std::vector<RegisterWrite>{{0x04, 0x60}, {0x04, 0x80}}));
  EXPECT_EQ(at388.back(), inAccess(0x388, 0xFF));
  EXPECT_EQ(decodeRegisterWrites(bus.log(), 0x220),
            (std::vector<RegisterWrite>{{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF}, {0x04, 0x21}}));

  bus.clearLog();
  driver.writeRegister(0xB0, 0x20);
  driver.setOpl3Mode(true);
  // Once a card is found, later writes must stay on its four ports: base and base + 1 for the
  // first set, base + 2 and base + 3 for the second.
  for (const PortAccess& a : bus.log()) {
    EXPECT_TRUE(a.port >= 0x220 && a.port <= 0x223) << std::hex << a.port;
  }
  EXPECT_EQ(decodeRegisterWrites(bus.log(), 0x220),
            (std::vector<RegisterWrite>{{0xB0, 0x20}, {0x105, 0x01}}));
}

TEST(OplDriver, NoCardTriesAllNineAndStaysOnTheLast) {
  RecordingBus bus;  // every port reads 0xFF
  pc::InterruptLine line;
  OplDriver driver(bus, line);
  EXPECT_FALSE(driver.findChip());
  // A failed search does not go back to 0x388; the base stays at the last candidate tried.
  EXPECT_EQ(driver.basePort(), 0x288);
  EXPECT_FALSE(driver.isOpl3());

  std::vector<std::uint16_t> tried;
  for (const PortAccess& a : bus.writes()) {  // address writes go to the (even) base
    // Repeated writes to one base collapse into a single entry, so the list shows the candidates
    // in the order they were probed.
    if (a.port % 2 == 0 && (tried.empty() || tried.back() != a.port)) tried.push_back(a.port);
  }
  EXPECT_EQ(tried, std::vector<std::uint16_t>(candidatePorts.begin(), candidatePorts.end()));
}

TEST(OplDriver, Opl3DetectionByStatusBits) {
  for (auto model : {ScriptedCard::Model::opl2, ScriptedCard::Model::opl3}) {
    RecordingBus bus;
    ScriptedCard card(bus, 0x388, model);
    pc::InterruptLine line;
    OplDriver driver(bus, line);
    ASSERT_TRUE(driver.findChip());
    driver.clearRegisters();
    driver.detectOpl3();
    EXPECT_EQ(driver.isOpl3(), model == ScriptedCard::Model::opl3);

    // Register 0x105 is written through base + 2 on either chip.
    bus.clearLog();
    driver.setOpl3Mode(driver.isOpl3());
    EXPECT_EQ(bus.writes(), (std::vector<PortAccess>{outAccess(0x38A, 0x05),
                                                     outAccess(0x38B, driver.isOpl3() ? 1 : 0)}));
    // The delay reads use the address port of the set being written, here 0x38A and not 0x388.
    for (const PortAccess& a : bus.log()) {
      if (a.kind == PortAccess::Kind::in) {
        EXPECT_EQ(a.port, 0x38A);
      }
    }
  }
}

TEST(OplDriver, ClearRegistersAndWaveSelectTraffic) {
  RecordingBus bus;
  pc::InterruptLine line;
  OplDriver driver(bus, line);
  driver.clearRegisters();
  std::vector<RegisterWrite> expected;
  // Gaps in the register map are written as well, so 0x01 to 0xF5 make 245 writes. Register 0x04
  // is then written a second time, which replaces its 0.
  for (int reg = 0x01; reg <= 0xF5; ++reg) expected.push_back({reg, 0});
  expected.push_back({0x04, 0x06});
  EXPECT_EQ(decodeRegisterWrites(bus.log(), 0x388), expected);

  bus.clearLog();
  driver.enableWaveSelect(true);
  expected.clear();
  // These are the waveform registers of the eighteen operators, two for each of nine voices; the
  // offsets skip 6, 7, 0x0E and 0x0F. They are zeroed before bit 5 of register 0x01 switches wave
  // select on.
  for (int reg : {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xF0,
                  0xF1, 0xF2, 0xF3, 0xF4, 0xF5}) {
    expected.push_back({reg, 0});
  }
  expected.push_back({0x01, 0x20});
  EXPECT_EQ(decodeRegisterWrites(bus.log(), 0x388), expected);
}

}  // namespace
}  // namespace ktr
