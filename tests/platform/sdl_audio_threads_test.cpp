// The real arrangement of threads: the audio callback (here a plain thread calling
// fill() as SDL's audio thread would) renders the chip and runs the ticks, whose
// Sequencer stand-in plays notes, while the main loop auditions, pans and changes
// the tempo. ThreadSanitizer checks that everything shared goes through the line.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hw/tick_timer.h"
#include "hw/voice_controller.h"
#include "platform/sdl/audio_output.h"
#include "testing/fake_dos.h"

namespace ktr::platform {
namespace {

TEST(AudioThread, TicksAndMainLoopShareTheChipThroughTheLine) {
  Machine machine({ChipChoice::opl3});
  TickScheduler scheduler(machine);
  OplDriver driver(machine.bus(), machine.line());
  VoiceController voices(driver);
  voices.initChip();
  testing::FakeDos dos;
  int note = 0;  // the tick's own state, touched only inside the interrupt
  TickTimer timer(machine.bus(), machine.vectors(), machine.line(), dos, [&] {
    voices.voiceKeyOff(0);
    voices.voiceKeyOn(0, 36 + note++ % 48);
    return std::uint16_t{0};
  });
  timer.installTickTimer();
  timer.setTimerDivisor(tempoToDivisor(255));

  AudioOutput output(scheduler, 48000);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    constexpr int bufferFrames = 256;
    std::vector<std::int16_t> buffer(2 * bufferFrames);
    while (!stop.load()) output.fill(buffer.data(), bufferFrames);
  });
  VoiceData instrument{};
  instrument.operators[1].attackRate = 15;
  for (int i = 0; i < 200; ++i) {
    voices.loadVoiceInstrument(1, instrument);
    voices.setVoicePanning(1, (i & 1) != 0 ? panLeft : panRight);
    voices.voiceKeyOn(1, 40 + i % 20);
    timer.setTimerDivisor(tempoToDivisor(100 + i % 150));
  }
  while (scheduler.interruptsRaised() < 20) std::this_thread::yield();
  stop = true;
  audio.join();
  timer.removeTickTimer();
  voices.shutdownChip();

  pc::InterruptLock lock(machine.line());
  EXPECT_GT(note, 0);
  EXPECT_EQ(machine.pic().lostRequests(), 0u);
}

}  // namespace
}  // namespace ktr::platform
