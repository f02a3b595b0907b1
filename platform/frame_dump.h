#pragma once
// A presented VGA frame written to a file, so that a tool outside the process can
// compare a screenshot of the window with the picture the frame stands for.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/vga_model.h"

namespace ktr::platform {

struct FrameDump {
  VgaFrame frame;
  std::uint64_t frameNumber = 0;  // the blink phases it was presented with
};

// Writes beside the path and renames, so a reader never sees half a dump.
bool writeFrameDump(const std::string& path, const FrameDump& dump);
std::optional<FrameDump> readFrameDump(const std::string& path);

}  // namespace ktr::platform
