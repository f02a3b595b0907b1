/*
 * Checks port routing on the bus and handler dispatch through the interrupt table, each without a
 * whole machine around it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/interrupt_table.h"
#include "platform/machine_bus.h"

namespace ktr::platform {
namespace {

// Reading returns the low byte of the port, so a result shows which address reached the device;
// writes are kept in order for inspection.
class LatchDevice : public PortDevice {
 public:
  std::uint8_t read(std::uint16_t port) override { return static_cast<std::uint8_t>(port & 0xFF); }
  void write(std::uint16_t port, std::uint8_t value) override { writes.push_back({port, value}); }
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
};

TEST(MachineBus, RoutesAttachedRangesAndFloatsTheRest) {
  MachineBus bus;
  LatchDevice card;
  bus.attach(0x220, 4, card);
  EXPECT_EQ(bus.in8(0x221), 0x21);
  EXPECT_EQ(bus.in8(0x223), 0x23);
  // Four ports from 0x220 end at 0x223, so 0x224 is the first unclaimed one and reads 0xFF.
  EXPECT_EQ(bus.in8(0x224), 0xFF);
  EXPECT_EQ(bus.in8(0x388), 0xFF);
  bus.out8(0x222, 7);
  bus.out8(0x388, 9);
  ASSERT_EQ(card.writes.size(), 1u);
  EXPECT_EQ(card.writes[0].first, 0x222);
  bus.detach(card);
  EXPECT_EQ(bus.in8(0x221), 0xFF);
}

TEST(InterruptTable, SavedVectorRestoresAndRaiseCallsHandler) {
  pc::InterruptLine line;
  InterruptTable table(line);
  int calls = 0;
  auto count = [](void* context) { ++*static_cast<int*>(context); };
  const pc::InterruptHandler previous = table.getVector(pc::timerVector);
  table.setVector(pc::timerVector, {count, &calls});
  table.raise(pc::timerVector);
  table.raise(pc::keyboardVector);  // nothing installed: ignored
  EXPECT_EQ(calls, 1);
  // Putting the saved vector back must disconnect count, so the next raise leaves calls at 1.
  table.setVector(pc::timerVector, previous);
  table.raise(pc::timerVector);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ktr::platform
