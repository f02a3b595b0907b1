/*
 * Checks the translation of SDL scancodes into the set-1 bytes a PC keyboard sends. set1Bytes maps
 * one key and its direction to bytes without regard to other keys; HeldKeys remembers which keys
 * are down, so that their release bytes can be produced together when the window loses focus.
 * Scancodes name physical positions, so the expected bytes do not depend on the keyboard layout.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdl/key_translation.h"

namespace ktr::platform::sdl {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(KeyTranslation, EveryNamedKeyByPhysicalPosition) {
  struct Case {
    SDL_Scancode key;
    Bytes make;
  };
  // Some keys share a code and differ only by the E0 prefix: keypad 8 is 48 while the Up arrow is
  // E0 48, and the two Enter keys are 1C and E0 1C.
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01}},      {SDL_SCANCODE_BACKSPACE, {0x0E}}, {SDL_SCANCODE_TAB, {0x0F}},
      {SDL_SCANCODE_RETURN, {0x1C}},      {SDL_SCANCODE_LCTRL, {0x1D}},     {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}},
      {SDL_SCANCODE_LSHIFT, {0x2A}},      {SDL_SCANCODE_RSHIFT, {0x36}},    {SDL_SCANCODE_LALT, {0x38}},
      {SDL_SCANCODE_RALT, {0xE0, 0x38}},  {SDL_SCANCODE_SPACE, {0x39}},     {SDL_SCANCODE_F1, {0x3B}},
      {SDL_SCANCODE_F2, {0x3C}},          {SDL_SCANCODE_F3, {0x3D}},        {SDL_SCANCODE_F4, {0x3E}},
      {SDL_SCANCODE_F5, {0x3F}},          {SDL_SCANCODE_F6, {0x40}},        {SDL_SCANCODE_F7, {0x41}},
      {SDL_SCANCODE_F8, {0x42}},          {SDL_SCANCODE_F9, {0x43}},        {SDL_SCANCODE_F10, {0x44}},
      {SDL_SCANCODE_F11, {0x57}},         {SDL_SCANCODE_F12, {0x58}},       {SDL_SCANCODE_HOME, {0xE0, 0x47}},
      {SDL_SCANCODE_UP, {0xE0, 0x48}},    {SDL_SCANCODE_PAGEUP, {0xE0, 0x49}}, {SDL_SCANCODE_LEFT, {0xE0, 0x4B}},
      {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}}, {SDL_SCANCODE_END, {0xE0, 0x4F}}, {SDL_SCANCODE_DOWN, {0xE0, 0x50}},
      {SDL_SCANCODE_PAGEDOWN, {0xE0, 0x51}}, {SDL_SCANCODE_INSERT, {0xE0, 0x52}},
      {SDL_SCANCODE_DELETE, {0xE0, 0x53}}, {SDL_SCANCODE_KP_MINUS, {0x4A}}, {SDL_SCANCODE_KP_PLUS, {0x4E}},
      {SDL_SCANCODE_KP_MULTIPLY, {0x37}}, {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}}, {SDL_SCANCODE_KP_8, {0x48}},  {SDL_SCANCODE_KP_0, {0x52}},
      {SDL_SCANCODE_KP_PERIOD, {0x53}},   {SDL_SCANCODE_1, {0x02}},         {SDL_SCANCODE_0, {0x0B}},
      {SDL_SCANCODE_MINUS, {0x0C}},       {SDL_SCANCODE_EQUALS, {0x0D}},    {SDL_SCANCODE_Q, {0x10}},
      {SDL_SCANCODE_P, {0x19}},           {SDL_SCANCODE_LEFTBRACKET, {0x1A}}, {SDL_SCANCODE_RIGHTBRACKET, {0x1B}},
      {SDL_SCANCODE_A, {0x1E}},           {SDL_SCANCODE_S, {0x1F}},         {SDL_SCANCODE_D, {0x20}},
      {SDL_SCANCODE_L, {0x26}},           {SDL_SCANCODE_SEMICOLON, {0x27}}, {SDL_SCANCODE_APOSTROPHE, {0x28}},
      {SDL_SCANCODE_GRAVE, {0x29}},       {SDL_SCANCODE_BACKSLASH, {0x2B}}, {SDL_SCANCODE_Z, {0x2C}},
      {SDL_SCANCODE_N, {0x31}},           {SDL_SCANCODE_M, {0x32}},         {SDL_SCANCODE_COMMA, {0x33}},
      {SDL_SCANCODE_PERIOD, {0x34}},      {SDL_SCANCODE_SLASH, {0x35}},     {SDL_SCANCODE_CAPSLOCK, {0x3A}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set1Bytes(c.key, true), c.make) << static_cast<int>(c.key);
    Bytes release = c.make;
    // A release is the same sequence with bit 7 set in the last byte only: right Ctrl goes from E0
    // 1D to E0 9D, the prefix unchanged. This relies on each row having at least one byte.
    release.back() |= 0x80;
    EXPECT_EQ(set1Bytes(c.key, false), release) << static_cast<int>(c.key);
  }
}

TEST(KeyTranslation, LettersFollowTheQwertyRows) {
  const SDL_Scancode rows[3][10] = {
      {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T, SDL_SCANCODE_Y, SDL_SCANCODE_U,
       SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P},
      {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_J,
       SDL_SCANCODE_K, SDL_SCANCODE_L, SDL_SCANCODE_SEMICOLON},
      {SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_B, SDL_SCANCODE_N, SDL_SCANCODE_M,
       SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD, SDL_SCANCODE_SLASH}};
  // Codes run on without gaps along a row, so a start and an index give the code: the second row
  // goes from 1E for A to 27 for the semicolon. This covers the letters the table above leaves
  // out.
  const int first[3] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 10; ++i) EXPECT_EQ(set1Bytes(rows[r][i], true), Bytes{static_cast<std::uint8_t>(first[r] + i)});
}

TEST(KeyTranslation, PauseSendsItsSequenceOnceAndUnknownKeysNothing) {
  // The press already carries both halves, 1D 45 and then the same codes with bit 7 set, 9D C5,
  // each after E1. That is why the release below gives nothing. The extra parentheses keep the
  // macro from splitting the list at its commas.
  EXPECT_EQ(set1Bytes(SDL_SCANCODE_PAUSE, true), (Bytes{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
  EXPECT_TRUE(set1Bytes(SDL_SCANCODE_PAUSE, false).empty());
  EXPECT_TRUE(set1Bytes(SDL_SCANCODE_UNKNOWN, true).empty());
  // A key that SDL knows but the translation does not gives no bytes, just like the unknown
  // scancode.
  EXPECT_TRUE(set1Bytes(SDL_SCANCODE_AUDIOPLAY, true).empty());
}

TEST(KeyTranslation, LosingFocusReleasesEveryHeldKeyOnce) {
  HeldKeys held;
  held.press(SDL_SCANCODE_LCTRL);
  held.press(SDL_SCANCODE_RIGHT);
  held.press(SDL_SCANCODE_Z);
  held.press(SDL_SCANCODE_X);
  // X is up again before the focus is lost, so it must not be released a second time.
  held.release(SDL_SCANCODE_X);
  // A key without a translation may be pressed, but it must add no bytes to the release.
  held.press(SDL_SCANCODE_UNKNOWN);
  const Bytes bytes = held.releaseAll();
  // In SDL scancode order: Z, Right, left Ctrl.
  EXPECT_EQ(bytes, (Bytes{0xAC, 0xE0, 0xCD, 0x9D}));
  // The first call also empties the set, so a repeated loss of focus sends nothing more.
  EXPECT_TRUE(held.releaseAll().empty());
}

}  // namespace
}  // namespace ktr::platform::sdl
