// ktr_testcard [--logo]: the text screen's test card in a real window. Every drawing
// primitive, the 16 colours, all 256 glyphs of KTR.FNT (or, with --logo, the start-up
// logo drawn with KTR.LGO), and a live line of the keys the handler receives; each key
// is also reported on standard output ("make 1E", "down 1E", "up 1E"). Esc or the
// close button ends it.
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "platform/frame_clock.h"
#include "platform/interrupt_table.h"
#include "platform/keyboard_controller.h"
#include "platform/machine_bus.h"
#include "platform/sdl/window.h"
#include "platform/vga_model.h"
#include "ui/keyboard.h"
#include "ui/startup_banner.h"
#include "ui/text_screen.h"

namespace {

using namespace ktr;
using ui::colour::black;
using ui::colour::blue;
using ui::colour::darkGrey;
using ui::colour::lightBlue;
using ui::colour::lightGrey;
using ui::colour::white;

// Just enough of the DOS services to read the glyph files from one directory.
class GlyphDirectory final : public pc::DosServices {
 public:
  explicit GlyphDirectory(std::string dir) : dir_(std::move(dir)) {}

  // The whole file is held in memory, so reading, seeking and asking the size work on the vector
  // and no stream stays open.
  class File final : public pc::DosFile {
   public:
    explicit File(std::vector<char> data) : data_(std::move(data)) {}
    std::size_t read(void* buffer, std::size_t size) override {
      // `position_` stays at or below the data size, because reads are clamped here and `seek`
      // refuses anything larger, so the unsigned subtraction can't wrap. At the end of the data
      // `n` is 0 and the read returns 0.
      const std::size_t n = std::min(size, data_.size() - position_);
      std::memcpy(buffer, data_.data() + position_, n);
      position_ += n;
      return n;
    }
    std::size_t write(const void*, std::size_t) override { return 0; }
    bool seek(std::uint32_t position) override {
      // A position equal to the size is accepted and the next read returns 0. A refused seek
      // leaves the old position in place.
      if (position > data_.size()) return false;
      position_ = position;
      return true;
    }
    std::uint32_t size() override { return static_cast<std::uint32_t>(data_.size()); }
    bool commit() override { return false; }

   private:
    std::vector<char> data_;
    std::size_t position_ = 0;
  };

  // The name is joined to the directory as given, so its case matters on a case-sensitive file
  // system. A file that can't be opened gives null; otherwise its contents are read to the end
  // before the stream closes on return.
  std::unique_ptr<pc::DosFile> openRead(std::string_view name) override {
    std::ifstream in(dir_ + "/" + std::string(name), std::ios::binary);
    if (!in) return nullptr;
    return std::make_unique<File>(std::vector<char>(std::istreambuf_iterator<char>(in), {}));
  }
  // From here on the services refuse or give empty answers: nothing can be created, found or
  // changed, and the command interpreter reports -1.
  std::unique_ptr<pc::DosFile> create(std::string_view) override { return nullptr; }
  bool exists(std::string_view) override { return false; }
  std::vector<pc::DirectoryEntry> findFiles(std::string_view, std::uint8_t) override { return {}; }
  std::string currentDirectory() override { return dir_; }
  bool changeDirectory(std::string_view) override { return false; }
  int runCommandInterpreter() override { return -1; }
  pc::TimeOfDay timeOfDay() override { return {}; }

 private:
  std::string dir_;
};

// The song panel outline: white cells are layer 1, blue cells layer 2 (code + 8).
std::vector<std::uint8_t> songPanelPicture() {
  constexpr int x0 = 10, y0 = 5, w = 32, h = 7;
  // Two layers of 32 x 7 bytes, one after the other, 448 in all. Cells that are not put stay 0.
  std::vector<std::uint8_t> cells(2 * w * h, 0);
  auto put = [&](int layer, int x, int y, int code) {
    // Callers give screen positions and the origin is taken off here: put(0, 41, 6, 208) writes
    // 216 at index 1 * 32 + 31 = 63, and the same cell of layer 1 is 224 bytes further on. The
    // largest code used is 212, so code + 8 still fits a byte.
    cells[static_cast<std::size_t>(layer * w * h + (y - y0) * w + (x - x0))] = static_cast<std::uint8_t>(code + 8);
  };
  put(1, 10, 5, 204);
  for (int x = 11; x <= 40; ++x) put(1, x, 5, 205);
  put(1, 41, 5, 206);
  for (int y = 6; y <= 10; ++y) put(1, 10, y, 207);
  put(1, 10, 11, 209);
  put(0, 41, 6, 208);
  put(0, 23, 7, 212);
  for (int x = 24; x <= 40; ++x) put(0, x, 7, 210);
  put(0, 41, 7, 211);
  put(0, 18, 8, 212);
  for (int x = 19; x <= 22; ++x) put(0, x, 8, 210);
  put(0, 23, 8, 211);
  put(0, 16, 9, 212);
  put(0, 17, 9, 210);
  put(0, 18, 9, 211);
  put(0, 16, 10, 208);
  for (int x = 11; x <= 15; ++x) put(0, x, 11, 210);
  put(0, 16, 11, 211);
  return cells;
}

void drawCard(ui::TextScreen& s) {
  s.clearScreen(lightBlue);
  s.drawBevelFrame(0, 0, 79, 4, 15, 0, true, true);
  s.fillRect(1, 1, 78, 3, ' ', white, blue);
  s.printAt(2, 2, white, blue, "Kestrune  test card");
  s.printAt(54, 2, white, blue, "every glyph and colour");

  // Song panel as the main frame draws it, with its labels and fields.
  const auto picture = songPanelPicture();
  // Position and size must match x0, y0, w and h in songPanelPicture, or the rows shear. Each
  // field printed below ends one cell before the outline: the 30-character name covers columns 11
  // to 40, and the right edge stands at 41.
  s.drawPicture(10, 5, 32, 7, 15, 1, picture);
  s.printAt(1, 6, black, lightBlue, "Song Name");
  s.printAt(1, 7, black, lightBlue, "File Name");
  s.printAt(5, 8, black, lightBlue, "Order");
  s.printAt(3, 9, black, lightBlue, "Pattern");
  s.printAt(6, 10, black, lightBlue, "Line");
  s.printAt(11, 6, lightGrey, black, "%-30s", "Test Card Song");
  s.printAt(11, 7, lightGrey, black, "%-12s", "TESTCARD.KTR");
  s.printAt(11, 8, lightGrey, black, "000");
  s.printAt(14, 8, darkGrey, black, "/");
  s.printAt(15, 8, lightGrey, black, "011");
  s.printAt(11, 9, lightGrey, black, "00");
  s.printAt(13, 9, darkGrey, black, "/");
  s.printAt(14, 9, lightGrey, black, "02");
  s.printAt(11, 10, lightGrey, black, "00");
  s.printAt(13, 10, darkGrey, black, "/");
  s.printAt(14, 10, lightGrey, black, "63");

  // Bevel frames: thin and panel sets, raised and sunken.
  s.drawBevelFrame(44, 5, 52, 11, 15, 1, true, true);
  s.printAt(45, 8, black, lightBlue, "thin up");
  s.drawBevelFrame(53, 5, 61, 11, 15, 1, true, false);
  s.printAt(54, 8, black, lightBlue, "thin dn");
  s.drawBevelFrame(62, 5, 70, 11, 15, 1, false, true);
  s.printAt(63, 8, black, lightBlue, "panl up");
  s.drawBevelFrame(71, 5, 79, 11, 15, 1, false, false);
  s.printAt(72, 8, black, lightBlue, "panl dn");

  // The bar comes first, as the title and the key name are printed over its cells.
  s.fillRect(1, 14, 78, 14, 220, 1, 9);
  s.printAt(2, 14, black, lightBlue, " Test Card ");
  s.printAt(74, 14, black, lightBlue, "(F1)");

  // All 256 glyphs, 32 to a row.
  s.fillRect(1, 16, 78, 24, ' ', lightGrey, black);
  s.printAt(2, 16, white, black, "Glyphs 0-255 of KTR.FNT");
  for (int c = 0; c < 256; ++c) {
    const int row = 17 + c / 32;
    if (c % 32 == 0) s.printAt(2, row, darkGrey, black, "%3d", c);
    // Every second column is used, so neighbouring glyphs don't touch: code 255 lands in column 8
    // + 31 * 2 = 70 of row 24. putCell takes the code as a number, so code 0 is drawn too, which
    // would end a C string.
    s.putCell(8 + (c % 32) * 2, row, c, ui::attribute(white, black));
  }

  // Colours: each background with its number, each foreground on black and on grey.
  for (int c = 0; c < 16; ++c) {
    // Background 15 gets black digits, since white ones would vanish on it. Each swatch is four
    // cells wide, so the last ends in column 64 and the captions at 66 stay clear.
    s.printAt(1 + c * 4, 26, c == 15 ? black : white, c, " %2d ", c);
    s.printAt(1 + c * 4, 27, c, black, " %2d ", c);
    s.printAt(1 + c * 4, 28, c, lightGrey, " %2d ", c);
  }
  s.printAt(66, 26, black, lightBlue, "backgrounds");
  s.printAt(66, 27, black, lightBlue, "fg on black");
  s.printAt(66, 28, black, lightBlue, "fg on grey");

  s.drawWindow(1, 30, 33, 39, "         Message window        ");
  s.printAt(4, 34, lightGrey, black, "drawWindow, light grey on 0");
  s.printAt(4, 36, white, darkGrey, "   OK   ");
  s.printAt(13, 36, lightGrey, black, " Cancel ");
  s.drawAlertWindow(35, 30, 67, 39, "          Alert window         ");
  s.printAt(38, 34, lightGrey, black, "drawAlertWindow: Error.");
  s.printAt(38, 36, lightGrey, black, "Press ESC");

  // Bars of the player view: whole cells, then the one- and two-third ends.
  s.fillRect(1, 41, 78, 47, ' ', lightGrey, black);
  // Lengths in thirds of a cell. A length of 7 gives two full cells and a remainder of 1, drawn as
  // glyph 1 in the third cell; a length of 3 gives one full cell and no end piece. The remainder
  // is itself the glyph code, so the font must keep the partial bars at codes 1 and 2.
  const int bars[] = {3, 7, 11, 16, 20, 24};
  for (int i = 0; i < 6; ++i) {
    const int thirds = bars[i];
    const int y = 41 + i;
    for (int x = 0; x < thirds / 3; ++x) s.putCell(2 + x, y, ui::glyph::barFull, ui::attribute(10 + i % 5, black));
    if (thirds % 3 != 0) s.putCell(2 + thirds / 3, y, thirds % 3, ui::attribute(10 + i % 5, black));
  }
  // Wave forms as the instrument editor shows them.
  const char* waveNames[] = {"sine", "half", "abs", "pulse"};
  // Two glyph codes for each wave, side by side; the 45 is the ordinary minus sign, which stands
  // for the flat half.
  const int wave[4][2] = {{216, 217}, {216, 45}, {216, 216}, {218, 218}};
  for (int w = 0; w < 4; ++w) {
    s.printAt(14, 41 + w, lightGrey, black, "Wave %d %-5s", w, waveNames[w]);
    s.printAt(27, 41 + w, white, black, "%c%c", wave[w][0], wave[w][1]);
  }
  s.printAt(31, 41, lightGrey, black, "blocks: %c%c %c%c  bars: %c%c%c", 219, 219, 220, 220, 1, 2, 3);
  s.printAt(31, 42, lightGrey, black, "printAt wraps: AB ends row 44, CD starts 45");
  s.printAt(31, 43, 0x0E, black, "blink bit: bright background");
  // A background above 7 needs the top bit of the attribute, which VGA text mode can also take as
  // blinking. A steady bright red here shows that blinking is off.
  s.printAt(60, 43, white, 0xC, " 12 ");
  s.printAt(78, 44, 14, black, "ABCD");  // wraps to (0, 45)
  s.printAt(31, 46, lightGrey, black, "cursor (0,12) after the typed text below");
  s.printAt(1, 48, black, lightBlue, "Typed:");
  s.printAt(1, 49, black, lightBlue, "Keys:");
}

// What the test card remembers between passes. `last` has its newest key at the back and 0 for
// places not yet filled; `down` is indexed by the scan code itself, so entry 0 is unused.
struct KeyLog {
  std::string typed;
  std::array<int, 12> last{};
  std::array<int, ui::keyTableSize + 1> down{};
};

void drawKeys(ui::TextScreen& s, const KeyLog& log, const ui::Keyboard& kb) {
  // Padding to 40 columns overwrites a character that backspace removed; the precision keeps
  // longer text inside the field.
  s.printAt(8, 48, white, black, "%-40.40s", log.typed.c_str());
  // Twelve two-digit codes with their spaces make 36 characters, which is also the width printed
  // below, so older text is fully covered. The empty initial string matters before the first key,
  // when the loop writes nothing.
  char text[80] = "";
  int n = 0;
  for (int key : log.last) {
    if (key != 0) n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%02X ", key);
  }
  s.printAt(7, 49, white, black, "%-36s", text);
  // 42 and 54 are the two shift keys, merged into one figure; 29 is ctrl and 56 is alt.
  s.printAt(44, 49, black, lightBlue, "held: %2d  shift %d ctrl %d alt %d", kb.firstKeyDown(),
            kb.isKeyDown(42) | kb.isKeyDown(54), kb.isKeyDown(29), kb.isKeyDown(56));
  s.setCursorPos(8 + static_cast<int>(log.typed.size() % 40), 48);
}

// Paints two nested rings with the banner inside. The outer ring has columns 18 and 62 and rows 15
// and 34, the inner one lies one cell further in, and the fill stays within both, so the rings
// aren't painted over.
void drawLogo(ui::TextScreen& s) {
  s.clearScreen(0);
  s.setCursorShape(12, 0);
  const std::uint8_t outer = ui::attribute(lightGrey, blue);
  s.putCell(18, 15, 200, outer);
  s.putCell(62, 15, 201, outer);
  s.putCell(18, 34, 202, outer);
  s.putCell(62, 34, 203, outer);
  for (int x = 19; x <= 61; ++x) {
    s.putCell(x, 15, 198, outer);
    s.putCell(x, 34, 193, outer);
  }
  for (int y = 16; y <= 33; ++y) {
    s.putCell(18, y, 196, outer);
    s.putCell(62, y, 195, outer);
  }
  s.fillRect(20, 18, 60, 32, ' ', lightGrey, black);
  // Dark edges at the top and left with bright ones at the bottom and right make the inner panel
  // look sunken. The bottom left corner belongs to the dark side.
  const std::uint8_t dark = ui::attribute(darkGrey, blue);
  const std::uint8_t bright = ui::attribute(white, blue);
  s.putCell(19, 16, 192, dark);
  s.putCell(19, 33, 197, dark);
  s.putCell(61, 16, 194, dark);
  s.putCell(61, 33, 199, bright);
  for (int x = 20; x <= 60; ++x) {
    s.putCell(x, 16, 193, dark);
    s.putCell(x, 33, 198, bright);
  }
  for (int y = 17; y <= 32; ++y) {
    s.putCell(19, y, 195, dark);
    s.putCell(61, y, 196, bright);
  }
  // One colour for each banner row. If the banner gained rows without colours here, those would be
  // 0 and print black on black.
  const int rowColours[ui::bannerRows] = {8, 7, 15, 7, 8, 7, 15, 7, 8};
  for (int row = 0; row < ui::bannerRows; ++row) {
    for (int column = 0; column < ui::bannerColumns; ++column) {
      const int c = ui::startupBanner[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
      // Blanks are skipped, so the panel's own fill shows between the letters.
      if (c != ' ') s.printAt(21 + column, 18 + row, rowColours[row], black, "%c", c);
    }
  }
  s.printAt(35, 29, ui::colour::lightRed, black, "Version  1.0");
  s.printAt(29, 31, lightBlue, black, "a test card of Kestrune");
}

}  // namespace

// The devices are built in order of dependence: each object takes references to ones declared
// above it, and destruction in reverse order keeps those references valid to the end.
int main(int argc, char** argv) {
  const bool logo = argc > 1 && std::strcmp(argv[1], "--logo") == 0;
  pc::InterruptLine line;
  platform::InterruptTable interrupts(line);
  platform::MachineBus bus;
  platform::KeyboardController controller(interrupts);
  // The keyboard code reads its data port through the bus, so the controller has to be attached
  // before the handler is installed below.
  bus.attach(pc::ports::keyboardData, 1, controller);
  platform::VgaModel vga;
  platform::FrameClock clock;
  GlyphDirectory glyphs(KTR_GLYPH_DIR);
  ui::TextScreen screen(vga, glyphs, line);
  ui::Keyboard keyboard(bus, interrupts, line);

  return platform::sdl::runWindow(vga, controller, clock, [&] {
    keyboard.installKeyboard();
    screen.enterTextMode();
    // A missing glyph file undoes both set-up steps before the message is printed, and the
    // callback returns 1 instead of 0.
    if (!screen.loadFont(logo ? "KTR.LGO" : "KTR.FNT")) {
      keyboard.removeKeyboard();
      screen.leaveTextMode();
      std::printf("%s file not found.\n", logo ? "KTR.LGO" : "KTR.FNT");
      return 1;
    }
    if (logo) {
      drawLogo(screen);
    } else {
      drawCard(screen);
      screen.setCursorShape(0, 12);
    }
    std::printf("ready\n");
    // Output to a pipe is buffered in blocks, so without the flush a program waiting for this line
    // might not see it until much later.
    std::fflush(stdout);
    KeyLog log;
    bool quit = false;
    while (!quit) {
      // A close request ends the loop after this pass, not at once, so a key fetched in the same
      // pass is still reported.
      if (clock.takeCloseRequest()) {
        std::printf("close requested\n");
        quit = true;
      }
      const int key = keyboard.getKey();
      if (key != 0) {
        std::printf("make %02X\n", key);
        // Moves every entry one place forward, dropping the oldest, and frees the back for the new
        // key. Copying forwards suits this overlap, because the destination starts before the
        // source.
        std::copy(log.last.begin() + 1, log.last.end(), log.last.begin());
        log.last.back() = key;
        const bool shifted = keyboard.isKeyDown(42) || keyboard.isKeyDown(54);
        if (key == ui::scan::esc) quit = true;
        if (key == ui::scan::backspace && !log.typed.empty()) log.typed.pop_back();
        // 0 means that the key has no character, as with the shift keys, and adds nothing.
        if (const int ch = ui::Keyboard::scanToChar(key, shifted); ch != 0) log.typed += static_cast<char>(ch);
      }
      // Presses and releases are found by comparing the key states with the previous pass. A key
      // that goes down and up between two passes can therefore give a "make" line without "down"
      // and "up".
      for (int code = 1; code <= ui::keyTableSize; ++code) {
        const int now = keyboard.isKeyDown(code);
        if (now != log.down[static_cast<std::size_t>(code)]) {
          std::printf("%s %02X\n", now ? "down" : "up", code);
          log.down[static_cast<std::size_t>(code)] = now;
        }
      }
      std::fflush(stdout);
      if (!logo) drawKeys(screen, log, keyboard);
      // Waits just when no key was fetched, so several queued keys are handled one after another
      // without a frame's delay between them.
      if (key == 0) clock.waitForFrameOrKey();
    }
    keyboard.removeKeyboard();
    screen.leaveTextMode();
    return 0;
  });
}
