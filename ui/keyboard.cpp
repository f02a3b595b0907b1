#include "ui/keyboard.h"

#include <cstddef>

namespace ktr::ui {
namespace {

// Relaxed order is enough because each flag stands alone: no other data is published through it.
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint8_t setLedsCommand = 0xED;
constexpr std::uint8_t acknowledge = 0xFA;
constexpr std::uint8_t endOfInterrupt = 0x20;

// US layout, codes 2-57: unshifted and shifted character, 0 for none.
struct CharEntry {
  // The lookup goes by position and does not read this field; it lets the assertion below check
  // the ends of the table.
  std::uint8_t code;
  char plain;
  char shifted;
};
// clang-format off
constexpr std::array<CharEntry, 56> charTable = {{
  {2, '1', '!'},  {3, '2', '@'},  {4, '3', '#'},  {5, '4', '$'},  {6, '5', '%'},
  {7, '6', '^'},  {8, '7', '&'},  {9, '8', '*'},  {10, '9', '('}, {11, '0', ')'},
  {12, '-', '_'}, {13, '=', '+'}, {14, 0, 0},     {15, 0, 0},
  {16, 'q', 'Q'}, {17, 'w', 'W'}, {18, 'e', 'E'}, {19, 'r', 'R'}, {20, 't', 'T'},
  {21, 'y', 'Y'}, {22, 'u', 'U'}, {23, 'i', 'I'}, {24, 'o', 'O'}, {25, 'p', 'P'},
  {26, '[', '{'}, {27, ']', '}'}, {28, 0, 0},     {29, 0, 0},
  {30, 'a', 'A'}, {31, 's', 'S'}, {32, 'd', 'D'}, {33, 'f', 'F'}, {34, 'g', 'G'},
  {35, 'h', 'H'}, {36, 'j', 'J'}, {37, 'k', 'K'}, {38, 'l', 'L'}, {39, ';', ':'},
  {40, '\'', '"'}, {41, 0, 0},    {42, 0, 0},     {43, '\\', '|'},
  {44, 'z', 'Z'}, {45, 'x', 'X'}, {46, 'c', 'C'}, {47, 'v', 'V'}, {48, 'b', 'B'},
  {49, 'n', 'N'}, {50, 'm', 'M'}, {51, ',', '<'}, {52, '.', '>'}, {53, '/', '?'},
  {54, 0, 0},     {55, 0, 0},     {56, 0, 0},     {57, ' ', ' '},
}};
// clang-format on
static_assert(charTable.front().code == 2 && charTable.back().code == 57);

}  // namespace

void Keyboard::installKeyboard() {
  pc::InterruptLock lock(interrupts_);
  for (auto& flag : keyDown_) flag.store(0, relaxed);
  savedVector_ = vectors_.getVector(pc::keyboardVector);
  vectors_.setVector(pc::keyboardVector, pc::InterruptHandler{&Keyboard::interruptEntry, this});
  // The command and its data byte are each answered with an acknowledge. The interrupt lock is
  // still held, so those answers are read here and not taken by the handler just installed.
  ports_.out8(pc::ports::keyboardData, setLedsCommand);
  awaitAcknowledge();
  ports_.out8(pc::ports::keyboardData, 0x00);  // Scroll, Num and Caps Lock off
  awaitAcknowledge();
}

void Keyboard::awaitAcknowledge() {
  // Bounded: a controller that never answers must not hang the start-up.
  for (int i = 0; i < ackReadLimit; ++i) {
    if (ports_.in8(pc::ports::keyboardData) == acknowledge) return;
  }
}

// Must run before the object is destroyed, because the installed vector holds its address.
void Keyboard::removeKeyboard() {
  pc::InterruptLock lock(interrupts_);
  vectors_.setVector(pc::keyboardVector, savedVector_);
}

void Keyboard::handleInterrupt() {
  const std::uint8_t v = ports_.in8(pc::ports::keyboardData);
  const int code = v & 0x7F;
  // Codes 0 and 90-127 (the prefixes E0h/E1h and FAh among them) have no flag.
  const bool hasFlag = code >= 1 && code <= keyTableSize;
  // Bit 7 marks a release: the A key sends 1Eh (30) when pressed and 9Eh when let go. The prefix
  // E0h has that bit too, so it is ignored, and the code after it is treated like the plain key.
  if ((v & 0x80) == 0) {
    if (hasFlag) keyDown_[static_cast<std::size_t>(code)].store(1, relaxed);
    std::lock_guard<std::mutex> lock(queueLock_);
    // When 50 presses are waiting, a new one is dropped, though its held flag has already been
    // set.
    if (count_ < keyQueueSize) queue_[static_cast<std::size_t>(count_++)] = v;
  } else if (hasFlag) {
    keyDown_[static_cast<std::size_t>(code)].store(0, relaxed);
  }
  // Sent on every path, since the interrupt controller holds back further keyboard interrupts
  // until it gets this.
  ports_.out8(pc::ports::picCommand, endOfInterrupt);
}

int Keyboard::isKeyDown(int code) const {
  if (code < 1 || code > keyTableSize) return 0;
  return keyDown_[static_cast<std::size_t>(code)].load(relaxed);
}

// Returns the lowest code held, not the earliest pressed: with Space (57) and Enter (28) both down
// it gives 28.
int Keyboard::firstKeyDown() const {
  for (int code = 1; code <= keyTableSize; ++code) {
    if (keyDown_[static_cast<std::size_t>(code)].load(relaxed) != 0) return code;
  }
  return 0;
}

int Keyboard::getKey() {
  if (keyCheck_) keyCheck_();
  std::lock_guard<std::mutex> lock(queueLock_);
  if (count_ == 0) return 0;
  const int key = queue_[0];
  for (int i = 1; i < keyQueueSize; ++i) queue_[static_cast<std::size_t>(i - 1)] = queue_[static_cast<std::size_t>(i)];
  --count_;
  return key;
}

void Keyboard::flushKeys() {
  std::lock_guard<std::mutex> lock(queueLock_);
  queue_.fill(0);
}

int Keyboard::scanToChar(int code, bool shifted) {
  if (code < 2 || code > 57) return 0;
  // The table starts at code 2 without gaps, so code 30 is found at index 28, the 'a' row. Keys
  // without a character give 0, the same as codes out of range.
  const CharEntry& entry = charTable[static_cast<std::size_t>(code - 2)];
  return static_cast<unsigned char>(shifted ? entry.shifted : entry.plain);
}

}  // namespace ktr::ui
