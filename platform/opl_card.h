#pragma once
// The FM card on the emulated bus: the chip at base (address/status) and base + 1
// (data); an OPL3 card also at base + 2 / base + 3 for the second register set.
// Every port access the card sees counts about 1 µs of chip time, as on a real ISA
// bus: the timers move while a program polls the status port, and the chip goes on
// making samples while a driver writes. A note keyed off and on again within one
// tick therefore gets the few dozen samples of silence it gets on a real card, and
// its envelope restarts; without them the chip would never see the key go off.
//
// Concurrency: none inside; the bus's callers and the tick source serialise access
// through the InterruptLine.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "opl/chip.h"
#include "platform/machine_bus.h"
#include "platform/track_shadows.h"

namespace ktr::platform {

enum class ChipChoice { opl3, opl2, none };

// "opl3", "opl2" or "none"; an empty text is the default, opl3.
std::optional<ChipChoice> parseChipChoice(std::string_view text);

// KTR_CHIP from the environment; on an unknown value `error` says so and the
// result is the default.
ChipChoice chipChoiceFromEnvironment(std::string* error);

// Told of every register write the chip receives, with the chip time it lands at:
// `frames` samples made before it plus `fraction` of the next, in units of 1e-9 of
// a sample (the bus access time carried below one sample).
class RegisterWriteListener {
 public:
  virtual ~RegisterWriteListener() = default;
  virtual void registerWritten(std::uint16_t reg, std::uint8_t value, std::uint64_t frames,
                               std::uint64_t fraction) = 0;
};

class OplCard final : public PortDevice {
 public:
  static constexpr std::uint64_t fractionUnits = 1'000'000'000ull;

  static constexpr std::uint32_t nanosecondsPerAccess = 1000;

  OplCard(opl::ChipModel model, std::uint16_t basePort);

  std::uint16_t basePort() const { return basePort_; }
  std::uint16_t portCount() const { return model_ == opl::ChipModel::opl3 ? 4 : 2; }
  opl::ChipModel model() const { return model_; }

  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

  // Chip samples (interleaved stereo) at the chip's rate; the timers advance with them.
  void render(std::int16_t* interleaved, std::size_t frames);
  // The same span of chip time without making samples (no listener).
  void skip(std::size_t frames);

  // Samples the chip made during bus accesses, oldest first, into `interleaved`
  // (dropped when it is null); returns how many. The tick source delivers these
  // before it renders more, so they take their place in the timeline.
  std::size_t takeBusFrames(std::int16_t* interleaved, std::size_t maxFrames);
  std::size_t pendingBusFrames() const { return busFrameCount_; }

  opl::Chip& chip() { return chip_; }

  // Samples of chip time so far (made, skipped or made during bus accesses).
  std::uint64_t framesMade() const { return framesMade_; }
  std::uint64_t fractionMade() const { return accessTime_; }
  // Each track's own sound, while something listens.
  TrackShadows& trackShadows() { return shadows_; }

  // One listener, or none (null); the caller keeps it alive while attached.
  void setWriteListener(RegisterWriteListener* listener) { listener_ = listener; }

 private:
  opl::ChipModel model_;
  std::uint16_t basePort_;
  opl::Chip chip_;
  std::uint16_t address_ = 0;
  std::uint64_t skipRemainder_ = 0;  // in ns × chip rate

  void passAccessTime();

  // Enough for every write of a dense tick; beyond it (nobody consuming) the chip
  // still runs but its samples are dropped.
  static constexpr std::size_t busFrameCapacity = 4096;
  std::array<std::int16_t, 2 * busFrameCapacity> busFrames_{};
  std::size_t busFrameHead_ = 0;
  std::size_t busFrameCount_ = 0;
  std::uint64_t accessTime_ = 0;  // in ns × chip rate, below one sample
  std::uint64_t framesMade_ = 0;
  RegisterWriteListener* listener_ = nullptr;
  std::uint8_t rhythmRegister_ = 0;
  TrackShadows shadows_{chip_, rhythmRegister_};
};

}  // namespace ktr::platform
