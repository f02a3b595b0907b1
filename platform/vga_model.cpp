/*
 * Keeps the state of a VGA colour text screen: characters, font, cursor and blink mode. Video
 * calls change it directly, while port writes only set registers that decide whether later memory
 * writes land. Visible changes go through store, which raises generation_ so that a viewer can
 * notice them. Readers on other threads use snapshot, cell, glyphByte or the dumps, which load
 * each value by itself.
 */
#include "platform/vga_model.h"

#include <cstddef>

#include "platform/rom_font.h"

namespace ktr::platform {
namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Register indices and the bits the model looks at.
constexpr int sequencerMapMask = 2;
constexpr int sequencerMemoryMode = 4;
constexpr std::uint8_t memoryModeNoOddEven = 0x04;
constexpr int graphicsMode = 5;
constexpr std::uint8_t modeOddEven = 0x10;
constexpr int graphicsMisc = 6;

// Memory map select, bits 2-3 of the miscellaneous register.
constexpr int memoryMap(std::uint8_t misc) { return (misc >> 2) & 3; }
constexpr int mapA0000Wide = 0;  // A0000h-BFFFFh
constexpr int mapA0000 = 1;      // A0000h-AFFFFh
constexpr int mapB8000 = 3;      // B8000h-BFFFFh

std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t high(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

// Only the low four bits count, so callers may pass a whole byte.
char hexDigit(int v) { return "0123456789ABCDEF"[v & 15]; }

}  // namespace

// Starting with a mode set fills the text, font and cursor fields before anything reads them.
VgaModel::VgaModel() { setMode(3); }

// Only the program thread writes, so a load before the store is no race.
template <typename T, typename V>
void VgaModel::store(std::atomic<T>& field, V value) {
  // Cast first, so the comparison below is made in the field's own type.
  const T v = static_cast<T>(value);
  // Rewriting the same value is no change, so a program redrawing an identical screen causes no
  // repaint.
  if (field.load(relaxed) == v) return;
  field.store(v, relaxed);
  // Raised after the field with release order: a reader that acquires the new count also sees the
  // new value.
  generation_.fetch_add(1, std::memory_order_release);
}

void VgaModel::setMode(std::uint8_t mode) {
  // Bit 7 of the mode number asks to keep the text: 0x83 resets the font, cursor and registers but
  // leaves the characters.
  const bool keepMemory = (mode & 0x80) != 0;
  // Registers as the BIOS leaves them for colour text.
  sequencer_ = {0x03, 0x00, 0x03, 0x00, 0x03};
  // The miscellaneous value 0x0E selects map (0x0E >> 2) & 3 = 3, so text at B8000h is reachable
  // at once and the font plane is not.
  graphics_ = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
  if (!keepMemory) {
    for (std::size_t i = 0; i < text_.size(); i += 2) {
      store(text_[i], ' ');
      store(text_[i + 1], 0x07);
    }
  }
  // Only the colour text modes are modelled; at 400 scan lines they use the 8x16 font.
  for (int c = 0; c < glyphCount; ++c) {
    for (int line = 0; line < 16; ++line) {
      store(glyphs_[static_cast<std::size_t>(c * glyphSlotSize + line)],
            romFont8x16[static_cast<std::size_t>(c)][static_cast<std::size_t>(line)]);
    }
  }
  store(charHeight_, 16);
  // 400 scan lines give 25 rows, 350 give 21.
  store(rows_, scanLines_ / 16);
  store(blink_, true);
  store(cursorStart_, 13);
  store(cursorEnd_, 14);
  store(cursorColumn_, 0);
  store(cursorRow_, 0);
}

void VgaModel::loadRomFont8x8() {
  // Only the top 8 lines of each slot are replaced; the lower ones keep the earlier font, unseen
  // at height 8.
  for (int c = 0; c < glyphCount; ++c) {
    for (int line = 0; line < 8; ++line) {
      store(glyphs_[static_cast<std::size_t>(c * glyphSlotSize + line)],
            romFont8x8[static_cast<std::size_t>(c)][static_cast<std::size_t>(line)]);
    }
  }
  store(charHeight_, 8);
  // 400 scan lines give 50 rows; the cap keeps the count within maxTextRows.
  store(rows_, scanLines_ / 8 > maxTextRows ? maxTextRows : scanLines_ / 8);
  // The BIOS recomputes the cursor for the new height.
  store(cursorStart_, 6);
  store(cursorEnd_, 7);
}

void VgaModel::videoInterrupt(const pc::VideoCall& call) {
  const std::uint8_t ah = high(call.ax);
  const std::uint8_t al = low(call.ax);
  const std::uint8_t bl = low(call.bx);
  switch (ah) {
    case 0x00:
      // Both 0x03 and 0x83 pass; any other mode leaves the model as it was.
      if ((al & 0x7F) == 3) setMode(al);
      break;
    case 0x01:
      // The start is stored whole, since its bit 5 hides the cursor.
      store(cursorStart_, high(call.cx));
      store(cursorEnd_, low(call.cx));
      break;
    case 0x02:
      // Only page 0 is modelled, so cursor moves on other pages are ignored.
      if (high(call.bx) == 0) {
        store(cursorRow_, high(call.dx));
        store(cursorColumn_, low(call.dx));
      }
      break;
    case 0x10:
      if (al == 0x03) {
        if (bl == 0) store(blink_, false);
        if (bl == 1) store(blink_, true);
      }
      break;
    case 0x11:
      // 8x8 ROM font into block 0, character height recomputed.
      if (al == 0x12 && bl == 0) loadRomFont8x8();
      break;
    case 0x12:
      // Select scan lines for the next text mode set.
      if (bl == 0x30) {
        // Nothing on screen changes yet; the value is used when a mode set or the 8x8 font load
        // works out the rows.
        if (al == 0) scanLines_ = 200;
        if (al == 1) scanLines_ = 350;
        if (al == 2) scanLines_ = 400;
      }
      break;
    default:
      break;
  }
}

// One word carries the register index in its low byte and the data in its high byte: 0x0402 to the
// sequencer port sets the map mask to 0x04. An index past the kept registers is dropped. No
// generation is raised, since registers alone change nothing visible.
void VgaModel::outWord(std::uint16_t port, std::uint16_t value) {
  const std::uint8_t index = low(value);
  const std::uint8_t data = high(value);
  if (port == pc::vga::sequencerPort && index < sequencer_.size()) sequencer_[index] = data;
  if (port == pc::vga::graphicsPort && index < graphics_.size()) graphics_[index] = data;
}

bool VgaModel::textMapped() const {
  const int map = memoryMap(graphics_[graphicsMisc]);
  // The wide map counts too, because A0000h-BFFFFh includes B8000h.
  return map == mapB8000 || map == mapA0000Wide;
}

// Font writes need all of this at once: a map covering A0000h, plane 2 in the map mask, and
// odd/even addressing off in both register sets. Sequencer words 0x0402 and 0x0704 with graphics
// words 0x0005 and 0x0406 meet it; text writes are then dropped until the map is switched back.
bool VgaModel::planeTwoMapped() const {
  const int map = memoryMap(graphics_[graphicsMisc]);
  return (map == mapA0000 || map == mapA0000Wide) && (sequencer_[sequencerMapMask] & 0x04) != 0 &&
         (sequencer_[sequencerMemoryMode] & memoryModeNoOddEven) != 0 &&
         (graphics_[graphicsMode] & modeOddEven) == 0;
}

// The offset is character * glyphSlotSize + line, as in glyphByte.
void VgaModel::writePlaneWindow(std::uint32_t offset, std::uint8_t value) {
  // Font block 0 is all the model keeps of plane 2.
  if (planeTwoMapped() && offset < glyphs_.size()) store(glyphs_[offset], value);
}

void VgaModel::writeText(std::uint32_t offset, std::uint8_t value) {
  if (textMapped() && offset < text_.size()) store(text_[offset], value);
}

std::uint8_t VgaModel::readText(std::uint32_t offset) {
  if (textMapped() && offset < text_.size()) return text_[offset].load(relaxed);
  // Unmapped or out-of-range reads give all bits set, like a bus that nothing drives.
  return 0xFF;
}

// The copy is not atomic as a whole: a program drawing meanwhile can leave old and new cells
// mixed. Such a write raises generation_ afterwards, which marks the copy as out of date.
void VgaModel::snapshot(VgaFrame& frame) const {
  frame.rows = rows_.load(relaxed);
  frame.charHeight = charHeight_.load(relaxed);
  frame.blinkEnabled = blink_.load(relaxed);
  frame.cursorStart = cursorStart_.load(relaxed);
  frame.cursorEnd = cursorEnd_.load(relaxed);
  frame.cursorColumn = cursorColumn_.load(relaxed);
  frame.cursorRow = cursorRow_.load(relaxed);
  for (std::size_t i = 0; i < frame.text.size(); ++i) frame.text[i] = text_[i].load(relaxed);
  for (std::size_t i = 0; i < frame.glyphs.size(); ++i) frame.glyphs[i] = glyphs_[i].load(relaxed);
}

VgaModel::Cell VgaModel::cell(int column, int row) const {
  const auto offset = static_cast<std::size_t>(row * textColumns * 2 + column * 2);
  // A negative column or row wraps in the offset above, so it is rejected here before the offset
  // is used.
  if (column < 0 || column >= textColumns || row < 0 || offset + 1 >= text_.size()) return {0, 0};
  return {text_[offset].load(relaxed), text_[offset + 1].load(relaxed)};
}

std::uint8_t VgaModel::glyphByte(int character, int line) const {
  if (character < 0 || character >= glyphCount || line < 0 || line >= glyphSlotSize) return 0;
  return glyphs_[static_cast<std::size_t>(character * glyphSlotSize + line)].load(relaxed);
}

// Rows outside the text memory come out as dots, because cell returns zeros there; a first row
// after the last gives an empty string.
std::string VgaModel::dumpCharacters(int firstRow, int lastRow) const {
  std::string out;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 0; column < textColumns; ++column) {
      const std::uint8_t c = cell(column, row).character;
      out += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
    }
    out += '\n';
  }
  return out;
}

// Two hex digits per cell, background first: 0x1F is written as 1F.
std::string VgaModel::dumpAttributes(int firstRow, int lastRow) const {
  std::string out;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 0; column < textColumns; ++column) {
      const std::uint8_t a = cell(column, row).attribute;
      out += hexDigit(a >> 4);
      out += hexDigit(a);
    }
    out += '\n';
  }
  return out;
}

}  // namespace ktr::platform
