#include "platform/web/browser_host.h"

#include <algorithm>
#include <cmath>

#include "platform/text_renderer.h"
#include "platform/web/key_table.h"

namespace ktr::platform::web {
namespace {

// The text colours as RGBA bytes in memory (little-endian words: A B G R).
std::array<std::uint32_t, 16> rgbaColours() {
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::uint32_t rgb = vgaPalette[i];
    colours[i] = 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  }
  return colours;
}

}  // namespace

BrowserHost::BrowserHost(TickScheduler& scheduler, VgaModel& vga, KeyboardController& keyboard, Page& page,
                         int outputRate)
    : scheduler_(scheduler),
      vga_(vga),
      keyboard_(keyboard),
      page_(page),
      pixels_(static_cast<std::size_t>(screenWidth) * screenHeight),
      frame_(std::make_unique<VgaFrame>()),
      stage_(outputRate, true, [this](const std::int16_t* d, std::size_t n) {
        outgoing_.insert(outgoing_.end(), d, d + 2 * n);
        return true;
      }) {
  lastPass_ = page_.now();
}

std::uint64_t BrowserHost::frameNumber() {
  return static_cast<std::uint64_t>(std::max(0.0, page_.now()) / framePeriodMs);
}

bool BrowserHost::present() {
  const std::uint64_t generation = vga_.generation();
  const std::uint64_t number = frameNumber();
  const bool phases = shownOnce_ && ScreenPainter::phasesDiffer(painter_.shown(), painter_.shownFrameNumber(), number);
  if (shownOnce_ && generation == shownGeneration_ && !phases) return false;
  vga_.snapshot(*frame_);
  PaintTarget target;
  target.pixels = pixels_.data();
  target.pitch = screenWidth;
  target.width = screenWidth;
  target.height = screenHeight;
  target.colours = rgbaColours();
  const std::vector<PixelRect> areas = painter_.paint(*frame_, number, target);
  shownGeneration_ = generation;
  shownOnce_ = true;
  if (areas.empty()) return false;
  // One rectangle around them all: the page copies it in one go.
  int left = screenWidth, top = screenHeight, right = 0, bottom = 0;
  for (const PixelRect& area : areas) {
    left = std::min(left, area.x);
    top = std::min(top, area.y);
    right = std::max(right, area.x + area.width);
    bottom = std::max(bottom, area.y + area.height);
  }
  page_.showFrame(reinterpret_cast<const std::uint8_t*>(pixels_.data()), PixelRect{left, top, right - left, bottom - top},
                  number);
  return true;
}

void BrowserHost::waitForFrameOrKey() {
  unchangedPasses_ = present() ? 0 : unchangedPasses_ + 1;
  pump();
  const double period = unchangedPasses_ >= idleAfterPasses ? idlePeriodMs : framePeriodMs;
  const double until = lastPass_ + period;
  while (!keyArrived_ && !endRequested_) {
    const double left = until - page_.now();
    if (left <= 0) break;
    page_.sleep(std::clamp(static_cast<int>(std::ceil(left)), 1, sliceMs));
    pump();
  }
  if (keyArrived_) unchangedPasses_ = 0;
  keyArrived_ = false;
  lastPass_ = page_.now();
}

bool BrowserHost::takeEndRequest() {
  const bool end = endRequested_;
  endRequested_ = false;
  return end;
}

void BrowserHost::key(std::string_view code, bool pressed) {
  const auto known = knownCodes();
  const auto name = std::find(known.begin(), known.end(), code);
  if (name == known.end()) return;
  const auto heldAt = std::find(held_.begin(), held_.end(), *name);
  if (pressed && heldAt == held_.end()) held_.push_back(*name);
  if (!pressed) {
    if (heldAt == held_.end()) return;  // a release whose press went elsewhere
    held_.erase(heldAt);
  }
  const std::vector<std::uint8_t> bytes = set1Bytes(*name, pressed);
  if (bytes.empty()) return;
  keyboard_.post(bytes);
  keyboard_.deliverPending();
  keyArrived_ = true;
}

void BrowserHost::releaseAllKeys() {
  while (!held_.empty()) key(held_.back(), false);
}

void BrowserHost::audioPlayed(std::uint64_t frames) {
  if (!audioRunning_) {
    // From now on the worklet's clock paces the machine.
    audioRunning_ = true;
    sent_ = frames;
  }
  played_ = frames;
}

void BrowserHost::pump() {
  if (!audioRunning_) {
    const double now = page_.now();
    if (clockStart_ < 0) clockStart_ = now;
    auto due = static_cast<std::uint64_t>((now - clockStart_) * OutputStage::chipRate / 1000.0);
    // After a long stall (a hidden page) the clock resumes from the present.
    if (due > clockFrames_ + OutputStage::chipRate) clockFrames_ = due - OutputStage::chipRate / 10;
    if (due > clockFrames_) {
      scheduler_.run(nullptr, static_cast<std::size_t>(due - clockFrames_));
      clockFrames_ = due;
    }
    return;
  }
  // An underrun leaves the worklet ahead of what was sent; it plays on from there.
  sent_ = std::max(sent_, played_);
  while (sent_ + outgoing_.size() / 2 < played_ + leadFrames) {
    scheduler_.run(chipBlock_.data(), chipBlock_.size() / 2);
    stage_.write(chipBlock_.data(), chipBlock_.size() / 2);
  }
  sendAudio();
}

void BrowserHost::sendAudio() {
  if (outgoing_.empty()) return;
  const std::size_t frames = outgoing_.size() / 2;
  page_.playAudio(outgoing_.data(), frames);
  sent_ += frames;
  outgoing_.clear();
}

}  // namespace ktr::platform::web
