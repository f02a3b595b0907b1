#pragma once
// The PC's display, keyboard and clock in a web browser, where the whole machine runs
// in one Web Worker: the program, its timer interrupt and the chip. The program
// waits in waitForFrameOrKey(), which sleeps through the page (the worker's event
// loop runs meanwhile, the program's stack put aside); keys from the page (key()) are
// delivered to the keyboard controller then, as interrupts that come while the CPU
// is halted, and the sound is made ahead of the AudioWorklet by pump().
//
// Sound: while the worklet reports what it has played (audioPlayed), pump() keeps
// `leadFrames` of sound at the output rate in flight, so the ticks follow the audio
// clock as the native audio callback makes them; before that (no sound yet: browsers
// start audio only after a user gesture) the ticks follow the page's clock and the
// samples are discarded, as the native clock thread does.
//
// The screen: the VGA model is painted when it changed (or its blink phases did) as
// the program waits, at most once a display frame, and the whole picture goes to the
// page.
//
// Single-threaded: the worker runs everything.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pc/display.h"
#include "platform/keyboard_controller.h"
#include "platform/output_stage.h"
#include "platform/screen_painter.h"
#include "platform/tick_scheduler.h"
#include "platform/vga_model.h"

namespace ktr::platform::web {

// What the host needs from the page it runs in.
class Page {
 public:
  virtual ~Page() = default;
  // The whole picture, 640 by 400 pixels of RGBA bytes row by row, of which `changed`
  // differs from the picture shown before.
  virtual void showFrame(const std::uint8_t* rgba, const PixelRect& changed, std::uint64_t frameNumber) = 0;
  virtual void playAudio(const std::int16_t* interleaved, std::size_t frames) = 0;
  // Milliseconds on a steady clock.
  virtual double now() = 0;
  // Returns to the page's event loop for about `ms` milliseconds.
  virtual void sleep(int ms) = 0;
};

class BrowserHost final : public pc::Display {
 public:
  static constexpr double framePeriodMs = 1000.0 / 60.0;
  static constexpr int idleAfterPasses = 30;
  static constexpr double idlePeriodMs = 100.0;
  // The longest sleep between two pumps of the sound.
  static constexpr int sliceMs = 10;
  static constexpr std::size_t leadFrames = 4096;

  BrowserHost(TickScheduler& scheduler, VgaModel& vga, KeyboardController& keyboard, Page& page, int outputRate);

  void waitForFrameOrKey() override;
  bool takeCloseRequest() override { return false; }
  bool takeEndRequest() override;

  // From the page.
  void key(std::string_view code, bool pressed);
  void releaseAllKeys();
  void audioPlayed(std::uint64_t frames);
  void requestEnd() { endRequested_ = true; }
  void pump();
  // Paints and shows the screen if it looks different; true when it did.
  bool present();

  // What was shown last, for tests: the frame and its blink phases' frame number.
  const VgaFrame& shownFrame() const { return painter_.shown(); }
  std::uint64_t shownFrameNumber() const { return painter_.shownFrameNumber(); }
  bool audioRunning() const { return audioRunning_; }
  std::uint64_t framesSent() const { return sent_; }

 private:
  std::uint64_t frameNumber();
  void sendAudio();

  TickScheduler& scheduler_;
  VgaModel& vga_;
  KeyboardController& keyboard_;
  Page& page_;
  ScreenPainter painter_;
  std::vector<std::uint32_t> pixels_;
  std::unique_ptr<VgaFrame> frame_;
  std::uint64_t shownGeneration_ = ~std::uint64_t{0};
  bool shownOnce_ = false;
  int unchangedPasses_ = 0;
  double lastPass_ = 0;
  bool keyArrived_ = false;
  bool endRequested_ = false;
  std::vector<std::string_view> held_;

  OutputStage stage_;
  std::vector<std::int16_t> outgoing_;
  std::array<std::int16_t, 2 * 512> chipBlock_{};
  bool audioRunning_ = false;
  std::uint64_t played_ = 0;
  std::uint64_t sent_ = 0;
  double clockStart_ = -1;
  std::uint64_t clockFrames_ = 0;
};

}  // namespace ktr::platform::web
