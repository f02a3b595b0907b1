#pragma once
// SDL scancodes (physical key positions) to the PC/AT set-1 bytes a keyboard sends:
// a make code on press (again on every typematic repeat), the make code | 80h on
// release, each preceded by E0h for the extended keys.
#include <SDL_scancode.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ktr::platform::sdl {

struct Set1Key {
  std::uint8_t code;  // 01h-7Fh
  bool extended;      // sent with the E0h prefix
};

std::optional<Set1Key> set1KeyFor(SDL_Scancode scancode);

// Bytes for one key event; empty for keys without a set-1 code. Pause sends its
// six-byte sequence on press and nothing on release.
std::vector<std::uint8_t> set1Bytes(SDL_Scancode scancode, bool pressed);

// The keys held down, so that a window losing focus can let every one of them go.
class HeldKeys {
 public:
  void press(SDL_Scancode scancode);
  void release(SDL_Scancode scancode);
  // Break bytes for every held key, and forgets them.
  std::vector<std::uint8_t> releaseAll();

 private:
  std::array<bool, SDL_NUM_SCANCODES> held_{};
};

}  // namespace ktr::platform::sdl
