#pragma once
// Rendering without a device: runs the machine's tick path as fast as it can and
// hands the chip's samples (49716 Hz, stereo, 16 bit) to a buffer or a WAV file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/replacing_file.h"
#include "platform/tick_scheduler.h"

namespace ktr::platform {

class OfflineRenderer {
 public:
  explicit OfflineRenderer(TickScheduler& scheduler) : scheduler_(scheduler) {}

  void render(std::int16_t* interleaved, std::size_t frames) { scheduler_.run(interleaved, frames); }
  std::vector<std::int16_t> render(std::size_t frames);
  // Runs the machine for `frames` samples into a new WAV file; false with the reason
  // in `error` when the file cannot be written.
  bool renderToWav(const std::string& path, std::size_t frames, std::string* error);

 private:
  TickScheduler& scheduler_;
};

// The most frames a WAV file's 32-bit sizes can describe: 4 GB of 16-bit stereo.
inline constexpr std::uint64_t maxWavFrames = (0xFFFFFFFFull - 36) / 4;
inline constexpr const char* wavTooLongReason = "more than 4 GB, the most a WAV file can hold";

// A 16-bit PCM stereo WAV file written in pieces, into a temporary beside the
// target (platform/replacing_file.h) that takes its name at finish(), once the
// header's sizes are filled in.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool open(const std::string& path, int sampleRate, std::string* error);
  bool write(const std::int16_t* interleaved, std::size_t frames);
  bool finish(std::string* error);

 private:
  std::unique_ptr<ReplacingFile> file_;
  std::string path_;
  std::uint64_t frames_ = 0;
  int sampleRate_ = 0;
  bool failed_ = false;
  bool tooLong_ = false;
};

}  // namespace ktr::platform
