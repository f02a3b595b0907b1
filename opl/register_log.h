#pragma once
// Register-write logs: text with one "SAMPLE REG VAL" write per line (decimal frame
// at the chip's rate, hexadecimal register 000-1FF and value 00-FF), '#' comments,
// and a final "SAMPLE end" giving the length in frames. Rendering applies every
// write stamped n, in file order, before frame n is made.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "opl/chip.h"

namespace ktr::opl {

struct RegisterWrite {
  std::uint32_t sample = 0;
  std::uint16_t reg = 0;
  std::uint8_t value = 0;
};

struct RegisterLog {
  std::vector<RegisterWrite> writes;
  std::uint32_t frames = 0;
};

// The longest log a WAV file can hold (16-bit stereo in a 32-bit data size).
inline constexpr std::uint32_t maxLogFrames = (0xFFFFFFFFu - 64u) / 4u;

// False with a message naming the line when the text is not a valid log.
bool parseRegisterLog(std::string_view text, RegisterLog& log, std::string& error);

// Renders on a fresh chip, handing interleaved A/B frames to the sink in chunks. A
// path that is not available leaves the chip on its fastest.
using FrameSink = std::function<void(const std::int16_t* interleaved, std::size_t frames)>;
void renderRegisterLog(const RegisterLog& log, ChipModel model, const FrameSink& sink,
                       CorePath path = fastestCorePath());

// The whole rendering in memory.
std::vector<std::int16_t> renderRegisterLog(const RegisterLog& log, ChipModel model,
                                            CorePath path = fastestCorePath());

}  // namespace ktr::opl
