#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "platform/sdl/key_translation.h"
#include "platform/web/key_table.h"

namespace ktr::platform::web {
namespace {

// The browser's key codes by the USB HID keyboard usage of their key, as the browser
// key-code standard defines them; SDL's scancodes are those usages too.
const std::map<std::string_view, int>& usages() {
  static const std::map<std::string_view, int> table = [] {
    std::map<std::string_view, int> t;
    const char* letters[] = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
                             "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
                             "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
    for (int i = 0; i < 26; ++i) t[letters[i]] = 0x04 + i;
    const char* digits[] = {"Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
                            "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
    for (int i = 0; i < 10; ++i) t[digits[i]] = 0x1E + i;
    const char* functions[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    for (int i = 0; i < 12; ++i) t[functions[i]] = 0x3A + i;
    const char* keypad[] = {"Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5",
                            "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Numpad0"};
    for (int i = 0; i < 10; ++i) t[keypad[i]] = 0x59 + i;
    const std::pair<std::string_view, int> rest[] = {
        {"Enter", 0x28}, {"Escape", 0x29}, {"Backspace", 0x2A}, {"Tab", 0x2B}, {"Space", 0x2C},
        {"Minus", 0x2D}, {"Equal", 0x2E}, {"BracketLeft", 0x2F}, {"BracketRight", 0x30},
        {"Backslash", 0x31}, {"Semicolon", 0x33}, {"Quote", 0x34}, {"Backquote", 0x35},
        {"Comma", 0x36}, {"Period", 0x37}, {"Slash", 0x38}, {"CapsLock", 0x39},
        {"PrintScreen", 0x46}, {"ScrollLock", 0x47}, {"Pause", 0x48}, {"Insert", 0x49}, {"Home", 0x4A},
        {"PageUp", 0x4B}, {"Delete", 0x4C}, {"End", 0x4D}, {"PageDown", 0x4E}, {"ArrowRight", 0x4F},
        {"ArrowLeft", 0x50}, {"ArrowDown", 0x51}, {"ArrowUp", 0x52}, {"NumLock", 0x53},
        {"NumpadDivide", 0x54}, {"NumpadMultiply", 0x55}, {"NumpadSubtract", 0x56}, {"NumpadAdd", 0x57},
        {"NumpadEnter", 0x58}, {"NumpadDecimal", 0x63}, {"IntlBackslash", 0x64}, {"ContextMenu", 0x65},
        {"ControlLeft", 0xE0}, {"ShiftLeft", 0xE1}, {"AltLeft", 0xE2}, {"MetaLeft", 0xE3},
        {"ControlRight", 0xE4}, {"ShiftRight", 0xE5}, {"AltRight", 0xE6}, {"MetaRight", 0xE7},
    };
    for (const auto& [code, usage] : rest) t[code] = usage;
    return t;
  }();
  return table;
}

// The ISO key beside Enter has a usage of its own, but browsers report it as Backslash.
std::string_view codeForUsage(int usage) {
  if (usage == 0x32) return "Backslash";
  for (const auto& [code, u] : usages()) {
    if (u == usage) return code;
  }
  return {};
}

TEST(WebKeyTable, EveryKeyTheWindowKnowsSendsTheSameBytes) {
  int covered = 0;
  for (int usage = 0; usage < SDL_NUM_SCANCODES; ++usage) {
    const auto scancode = static_cast<SDL_Scancode>(usage);
    const auto press = sdl::set1Bytes(scancode, true);
    const auto release = sdl::set1Bytes(scancode, false);
    if (press.empty() && release.empty()) continue;
    ++covered;
    const std::string_view code = codeForUsage(usage);
    ASSERT_FALSE(code.empty()) << "no browser code for usage " << usage;
    EXPECT_EQ(set1Bytes(code, true), press) << code;
    EXPECT_EQ(set1Bytes(code, false), release) << code;
  }
  EXPECT_GT(covered, 100);
}

TEST(WebKeyTable, EveryCodeItKnowsIsAKeyOfTheWindow) {
  for (const std::string_view code : knownCodes()) {
    const auto usage = usages().find(code);
    ASSERT_NE(usage, usages().end()) << code;
    EXPECT_EQ(set1Bytes(code, true), sdl::set1Bytes(static_cast<SDL_Scancode>(usage->second), true)) << code;
  }
  for (const std::string_view unknown : {"", "Fn", "KeyAA", "keya", "AudioVolumeUp", "Lang1"}) {
    EXPECT_TRUE(set1Bytes(unknown, true).empty()) << unknown;
    EXPECT_FALSE(set1KeyFor(unknown)) << unknown;
  }
}

}  // namespace
}  // namespace ktr::platform::web
