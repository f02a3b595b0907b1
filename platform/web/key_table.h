#pragma once
// The browser's physical key names (KeyboardEvent.code: "KeyA", "ArrowUp",
// "NumpadAdd", ...) to the PC/AT set-1 bytes a keyboard sends: a make code on press
// (again on every repeat), the make code | 80h on release, each after E0h for the
// extended keys. The same keys, by position, as the desktop window knows.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ktr::platform::web {

struct Set1Key {
  std::uint8_t code;  // 01h-7Fh
  bool extended;      // sent with the E0h prefix
};

std::optional<Set1Key> set1KeyFor(std::string_view code);

// Bytes for one key event; empty for keys without a set-1 code. Pause sends its
// six-byte sequence on press and nothing on release.
std::vector<std::uint8_t> set1Bytes(std::string_view code, bool pressed);

// Every code the table knows, Pause and PrintScreen included.
std::span<const std::string_view> knownCodes();

}  // namespace ktr::platform::web
