#include "platform/opl_card.h"

#include <algorithm>
#include <cstdlib>

namespace ktr::platform {

// Matching is exact and case-sensitive, so "OPL3" gives no value.
std::optional<ChipChoice> parseChipChoice(std::string_view text) {
  if (text.empty() || text == "opl3") return ChipChoice::opl3;
  if (text == "opl2") return ChipChoice::opl2;
  if (text == "none") return ChipChoice::none;
  return std::nullopt;
}

ChipChoice chipChoiceFromEnvironment(std::string* error) {
  const char* value = std::getenv("KTR_CHIP");
  if (value == nullptr) return ChipChoice::opl3;
  if (auto choice = parseChipChoice(value)) return *choice;
  if (error != nullptr) {
    *error = "KTR_CHIP=" + std::string(value) + " is not opl3, opl2 or none; using opl3";
  }
  return ChipChoice::opl3;
}

OplCard::OplCard(opl::ChipModel model, std::uint16_t basePort)
    : model_(model), basePort_(basePort), chip_(model) {}

void OplCard::passAccessTime() {
  // One sample is 1e9 units; an access 1000 ns × chip rate, so the carry is exact.
  constexpr std::uint64_t unitsPerSample = 1'000'000'000ull;
  accessTime_ += static_cast<std::uint64_t>(nanosecondsPerAccess) * opl::chipSampleRate;
  if (accessTime_ < unitsPerSample) return;
  accessTime_ -= unitsPerSample;
  ++framesMade_;
  std::array<std::int16_t, 2> frame{};
  chip_.generate(frame.data(), 1);
  shadows_.generated(1);
  if (busFrameCount_ == busFrameCapacity) return;
  const std::size_t at = (busFrameHead_ + busFrameCount_) % busFrameCapacity;
  busFrames_[2 * at] = frame[0];
  busFrames_[2 * at + 1] = frame[1];
  ++busFrameCount_;
}

std::size_t OplCard::takeBusFrames(std::int16_t* interleaved, std::size_t maxFrames) {
  const std::size_t taken = std::min(maxFrames, busFrameCount_);
  for (std::size_t i = 0; i < taken; ++i) {
    const std::size_t at = (busFrameHead_ + i) % busFrameCapacity;
    if (interleaved != nullptr) {
      interleaved[2 * i] = busFrames_[2 * at];
      interleaved[2 * i + 1] = busFrames_[2 * at + 1];
    }
  }
  // Frames leave the ring even when the buffer is null. From head 4095, taking two reads slots
  // 4095 and 0 and leaves the head at 1.
  busFrameHead_ = (busFrameHead_ + taken) % busFrameCapacity;
  busFrameCount_ -= taken;
  return taken;
}

std::uint8_t OplCard::read(std::uint16_t port) {
  passAccessTime();
  const int offset = port - basePort_;
  // The status answers at the address ports; the data ports are write-only.
  return offset == 0 || offset == 2 ? chip_.readStatus() : 0xFF;
}

void OplCard::write(std::uint16_t port, std::uint8_t value) {
  passAccessTime();
  switch (port - basePort_) {
    case 0: address_ = value; break;
    case 2: address_ = static_cast<std::uint16_t>(0x100 | value); break;
    case 1:
    case 3:
      chip_.writeRegister(address_, value);
      if (address_ == 0xBD) rhythmRegister_ = value;
      shadows_.written(address_, value);
      if (listener_ != nullptr) listener_->registerWritten(address_, value, framesMade_, fractionMade());
      break;
    default: break;
  }
}

void OplCard::render(std::int16_t* interleaved, std::size_t frames) {
  chip_.generate(interleaved, frames);
  shadows_.generated(frames);
  framesMade_ += frames;
}

void OplCard::skip(std::size_t frames) {
  // frames / rate seconds, carried exactly in units of 1 / (1e9 × rate) s.
  framesMade_ += frames;
  // One frame gives 20114 ns and carries 12376; over 49716 frames the carries make the total
  // exactly one second.
  skipRemainder_ += static_cast<std::uint64_t>(frames) * 1'000'000'000ull;
  const std::uint64_t nanoseconds = skipRemainder_ / opl::chipSampleRate;
  skipRemainder_ %= opl::chipSampleRate;
  for (std::uint64_t left = nanoseconds; left > 0;) {
    const auto step = static_cast<std::uint32_t>(left > 1'000'000'000ull ? 1'000'000'000ull : left);
    chip_.advanceTime(step);
    left -= step;
  }
}

}  // namespace ktr::platform
