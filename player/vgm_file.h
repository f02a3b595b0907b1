#pragma once
// The VGM file format (version 1.51): a 128-byte header, the command stream of
// register writes and waits at 44100 Hz, and a GD3 tag. Knows nothing of the chip
// or the machine; the exporter hands it each write at its 44.1 kHz position.
//
// Commands used: 5Ah reg val (YM3812), 5Eh reg val / 5Fh reg val (YMF262 first /
// second register set), 61h nn nn (wait n samples), 62h (735), 63h (882), 70h-7Fh
// (wait 1-16), 66h (end of data).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ktr {

inline constexpr int vgmRate = 44100;
inline constexpr std::uint32_t vgmVersion = 0x151;
inline constexpr std::uint32_t ym3812Clock = 3579545;
inline constexpr std::uint32_t ymf262Clock = 14318180;
inline constexpr std::size_t vgmHeaderSize = 0x80;

enum class VgmChip { ym3812, ymf262 };

struct VgmTags {
  std::string title;    // the song name
  std::string program;  // the program that made the file
  std::string system = "PC / AdLib";
};

// The 44.1 kHz sample nearest to a chip time of `frames` + `fraction` / 1e9 samples
// at `chipRate`.
std::uint64_t vgmSampleAt(std::uint64_t frames, std::uint64_t fraction, std::uint32_t chipRate);

class VgmBuilder {
 public:
  explicit VgmBuilder(VgmChip chip) : chip_(chip) {}

  // A register write (0x000-0x1FF) at 44.1 kHz sample `sample`; a sample before the
  // previous write's is taken as the previous one. The OPL2 has no second set: such
  // writes are not given to it.
  void write(std::uint16_t reg, std::uint8_t value, std::uint64_t sample);
  // The loop starts at `sample`: at the first command from there on.
  void markLoop(std::uint64_t sample);
  // The whole file, ending at `totalSamples` (at least the last write's sample).
  std::vector<std::uint8_t> finish(std::uint64_t totalSamples, const VgmTags& tags);

  std::uint64_t samples() const { return position_; }

 private:
  void waitUntil(std::uint64_t sample);

  VgmChip chip_;
  std::vector<std::uint8_t> data_;
  std::uint64_t position_ = 0;
  std::optional<std::size_t> loopOffset_;
  std::uint64_t loopSample_ = 0;
};

// gzip (the .vgz form); empty when compression fails.
std::vector<std::uint8_t> gzipBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace ktr
