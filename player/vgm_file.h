#pragma once
// The VGM file format (version 1.60): a 128-byte header, the command stream of
// register writes and waits at 44100 Hz, and a GD3 tag. Knows nothing of the chip
// or the machine; the exporter hands it each write at its 44.1 kHz position.
//
// Commands used: 5Ah reg val (YM3812), 5Eh reg val / 5Fh reg val (YMF262 first /
// second register set), 61h nn nn (wait n samples), 62h (735), 63h (882), 70h-7Fh
// (wait 1-16), 66h (end of data).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ktr {

inline constexpr int vgmRate = 44100;
// 1.60 for the loop base; nothing else of 1.60 is used.
inline constexpr std::uint32_t vgmVersion = 0x160;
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

// Where a VGM file goes while it is made: appended to, its header filled in at
// the end.
class VgmOutput {
 public:
  virtual ~VgmOutput() = default;
  virtual bool append(const std::uint8_t* data, std::size_t size) = 0;
  virtual bool patch(std::uint64_t offset, const std::uint8_t* data, std::size_t size) = 0;
};

class VgmMemory final : public VgmOutput {
 public:
  bool append(const std::uint8_t* data, std::size_t size) override;
  bool patch(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override;
  std::vector<std::uint8_t> bytes;
};

// Writes the file as the writes come: the memory it holds stays small whatever the
// song's length.
class VgmBuilder {
 public:
  VgmBuilder(VgmChip chip, VgmOutput& out);

  // A register write (0x000-0x1FF) at 44.1 kHz sample `sample`; a sample before the
  // previous write's is taken as the previous one. The OPL2 has no second set: such
  // writes are not given to it.
  void write(std::uint16_t reg, std::uint8_t value, std::uint64_t sample);
  // The loop starts at `sample`: at the first command from there on. `loopBase`
  // passes of the repeated part lie before it (the header's loop base): a player
  // then plays the loop that many times fewer than its loop count says.
  void markLoop(std::uint64_t sample, int loopBase = 0);
  // The end of the file at `totalSamples` (at least the last write's sample), the
  // tag and the header; false when the output failed anywhere.
  bool finish(std::uint64_t totalSamples, const VgmTags& tags);

  std::uint64_t samples() const { return position_; }

 private:
  void waitUntil(std::uint64_t sample);
  void put(std::initializer_list<std::uint8_t> bytes);
  bool flush();

  VgmChip chip_;
  VgmOutput& out_;
  std::vector<std::uint8_t> pending_;
  std::uint64_t written_ = 0;  // bytes of the file so far, pending ones included
  std::uint64_t position_ = 0;
  std::optional<std::uint64_t> loopOffset_;
  std::uint64_t loopSample_ = 0;
  bool failed_ = false;
  int loopBase_ = 0;
};

// gzip (the .vgz form); empty when compression fails.
std::vector<std::uint8_t> gzipBytes(const std::vector<std::uint8_t>& bytes);

// gzip in pieces: each piece of input given to add() comes out compressed through
// `sink`, so that no file needs to be held whole.
class GzipStream {
 public:
  using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
  explicit GzipStream(Sink sink);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;
  bool add(const std::uint8_t* data, std::size_t size);
  // The end of the stream; false when compression or the sink failed anywhere.
  bool finish();

 private:
  bool run(int flush);
  struct State;
  std::unique_ptr<State> state_;
  Sink sink_;
  bool failed_ = false;
};

}  // namespace ktr
