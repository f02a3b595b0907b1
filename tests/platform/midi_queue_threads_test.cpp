// The queue between the MIDI system's threads and the program thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/midi/midi_queue.h"

namespace ktr::platform {
namespace {

TEST(MidiQueue, MessagesFromSeveralThreadsArriveWholeAndInOrderPerThread) {
  MidiQueue queue;
  std::atomic<int> wakes{0};
  queue.setWake([&] { wakes.fetch_add(1); });
  constexpr int perThread = 2000;
  std::vector<std::thread> senders;
  for (int t = 0; t < 2; ++t) {
    senders.emplace_back([&queue, t] {
      for (int i = 0; i < perThread; ++i) {
        pc::MidiMessage message{static_cast<std::uint8_t>(0x90 | t), static_cast<std::uint8_t>(i % 128),
                                static_cast<std::uint8_t>(i / 128), static_cast<std::uint64_t>(i)};
        queue.push(message);
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  }
  std::vector<int> next(2, 0);
  int taken = 0;
  const auto drain = [&] {
    pc::MidiMessage message;
    while (queue.take(message)) {
      const int t = message.channel();
      const int i = message.data1 + message.data2 * 128;
      EXPECT_GT(i + 1, next[static_cast<std::size_t>(t)]) << "out of order";
      EXPECT_EQ(message.arrival, static_cast<std::uint64_t>(i)) << "torn";
      next[static_cast<std::size_t>(t)] = i + 1;
      ++taken;
    }
  };
  while (taken + static_cast<int>(queue.dropped()) < 2 * perThread) drain();
  for (auto& s : senders) s.join();
  drain();
  EXPECT_EQ(taken + static_cast<int>(queue.dropped()), 2 * perThread);
  EXPECT_EQ(wakes.load(), taken) << "a wake for every message kept";
}

TEST(MidiQueue, AFullQueueDropsTheNewest) {
  MidiQueue queue;
  for (int i = 0; i < static_cast<int>(MidiQueue::capacity) + 10; ++i) {
    queue.push({0x90, static_cast<std::uint8_t>(i % 128), 1, static_cast<std::uint64_t>(i)});
  }
  EXPECT_EQ(queue.dropped(), 10u);
  pc::MidiMessage first;
  ASSERT_TRUE(queue.take(first));
  EXPECT_EQ(first.arrival, 0u);
}

}  // namespace
}  // namespace ktr::platform
