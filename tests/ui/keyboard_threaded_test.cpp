#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/frame_clock.h"
#include "platform/interrupt_table.h"
#include "platform/keyboard_controller.h"
#include "platform/machine_bus.h"
#include "ui/keyboard.h"

namespace ktr::ui {
namespace {

struct Machine {
  pc::InterruptLine line;
  platform::InterruptTable vectors{line};
  platform::MachineBus bus;
  platform::KeyboardController controller{vectors};
  platform::FrameClock clock;
  Keyboard keyboard{bus, vectors, line};
  Machine() {
    bus.attach(pc::ports::keyboardData, 1, controller);
    controller.setDeliveredCallback([this] { clock.key(); });
  }
};

TEST(KeyboardThreaded, InstallAnswersTheLedCommandThroughTheController) {
  Machine m;
  m.controller.start();
  m.keyboard.installKeyboard();
  EXPECT_EQ(m.controller.leds(), 0);
  const std::uint8_t bytes[] = {0x1E, 0x9E};
  m.controller.post(bytes);
  while (m.keyboard.getKey() == 0) m.clock.waitForFrameOrKey();
  m.controller.stop();
  m.keyboard.removeKeyboard();
}

// The window thread posts presses while the program takes them: every key arrives once,
// in order, however the two interleave.
TEST(KeyboardThreaded, KeysPostedByTheWindowArriveOnceAndInOrder) {
  Machine m;
  m.keyboard.installKeyboard();
  m.controller.start();
  constexpr int presses = 400;
  std::atomic<int> taken{0};
  std::thread window([&] {
    for (int i = 0; i < presses; ++i) {
      // Stay well within the 50 entries of the queue.
      while (i - taken.load() > 20) std::this_thread::yield();
      const std::uint8_t code = static_cast<std::uint8_t>(2 + i % 50);
      const std::uint8_t bytes[] = {code, static_cast<std::uint8_t>(code | 0x80)};
      m.controller.post(bytes);
    }
  });
  std::vector<int> got;
  while (static_cast<int>(got.size()) < presses) {
    const int key = m.keyboard.getKey();
    if (key != 0) {
      got.push_back(key);
      taken.store(static_cast<int>(got.size()));
    } else {
      m.clock.waitForFrameOrKey();
    }
  }
  window.join();
  m.controller.stop();
  for (int i = 0; i < presses; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], 2 + i % 50) << i;
  EXPECT_EQ(m.keyboard.getKey(), 0);
  EXPECT_EQ(m.keyboard.firstKeyDown(), 0);
}

TEST(KeyboardThreaded, CloseRequestsAndKeysWakeTheWaitingProgram) {
  platform::FrameClock clock;
  std::thread display([&] { clock.requestClose(); });
  display.join();
  clock.waitForFrameOrKey();  // returns: an event came since the last wait
  EXPECT_TRUE(clock.takeCloseRequest());
  EXPECT_FALSE(clock.takeCloseRequest());
  // An end request is no close request, and it too wakes the program.
  std::thread signalled([&] { clock.requestEnd(); });
  signalled.join();
  clock.waitForFrameOrKey();
  EXPECT_FALSE(clock.takeCloseRequest());
  EXPECT_TRUE(clock.takeEndRequest());
  EXPECT_FALSE(clock.takeEndRequest());
}

}  // namespace
}  // namespace ktr::ui
