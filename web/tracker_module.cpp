// ktr in a web browser: the tracker on the emulated PC in a Web Worker, with the
// browser host for its screen, keys and clock (platform/web/browser_host.h). The page's
// script (tracker-worker.js) prepares the file system before main runs: the music
// directory /music from the browser's storage, the program's data under /kestrune.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

#include "hw/opl_driver.h"
#include "hw/tick_timer.h"
#include "hw/voice_controller.h"
#include "platform/data_directories.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/posix_dos.h"
#include "platform/tick_scheduler.h"
#include "platform/vga_model.h"
#include "platform/web/browser_dos.h"
#include "platform/web/browser_host.h"
#include "player/vgm_export.h"
#include "tracker/app/data_file_dos.h"
#include "tracker/app/vgm_exporter.h"
#include "tracker/app/tracker.h"
#include "ui/keyboard.h"
#include "ui/text_screen.h"

// The page's side, in tracker-worker.js.
EM_JS(void, pageShowFrame, (const std::uint8_t* rgba, int x, int y, int width, int height, double frameNumber), {
  const part = new Uint8ClampedArray(4 * width * height);
  for (let line = 0; line < height; ++line) {
    const from = rgba + 4 * ((y + line) * 640 + x);
    part.set(HEAPU8.subarray(from, from + 4 * width), 4 * width * line);
  }
  Module.kestrune.showFrame(part, x, y, width, height, frameNumber);
});
EM_JS(void, pagePlayAudio, (const std::int16_t* samples, int frames), {
  Module.kestrune.playAudio(HEAP16.slice(samples >> 1, (samples >> 1) + 2 * frames));
});
EM_JS(void, pageFilesChanged, (), { Module.kestrune.filesChanged(); });
EM_JS(void, pageExited, (int status), { Module.kestrune.exited(status); });

namespace {

using namespace ktr;

class WorkerPage final : public platform::web::Page {
 public:
  void showFrame(const std::uint8_t* rgba, const platform::PixelRect& changed, std::uint64_t frameNumber) override {
    pageShowFrame(rgba, changed.x, changed.y, changed.width, changed.height, static_cast<double>(frameNumber));
  }
  void playAudio(const std::int16_t* interleaved, std::size_t frames) override {
    pagePlayAudio(interleaved, static_cast<int>(frames));
  }
  double now() override { return emscripten_get_now(); }
  void sleep(int ms) override { emscripten_sleep(static_cast<unsigned>(ms)); }
};


platform::web::BrowserHost* host = nullptr;
std::vector<std::uint8_t> shown;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void ktr_key(const char* code, int pressed) {
  if (host != nullptr) host->key(code, pressed != 0);
}
EMSCRIPTEN_KEEPALIVE void ktr_release_keys() {
  if (host != nullptr) host->releaseAllKeys();
}
EMSCRIPTEN_KEEPALIVE void ktr_audio_played(double frames) {
  if (host != nullptr) host->audioPlayed(static_cast<std::uint64_t>(frames));
}

// The frame shown last, for the page's tests: rows, scan lines per row, blink enable,
// cursor start, end, column and row, the frame number (8 bytes, little-endian), then
// the text memory and the glyphs.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ktr_shown_frame() {
  if (host == nullptr) return nullptr;
  const platform::VgaFrame& f = host->shownFrame();
  shown.assign(15, 0);
  shown[0] = static_cast<std::uint8_t>(f.rows);
  shown[1] = static_cast<std::uint8_t>(f.charHeight);
  shown[2] = f.blinkEnabled ? 1 : 0;
  shown[3] = f.cursorStart;
  shown[4] = f.cursorEnd;
  shown[5] = f.cursorColumn;
  shown[6] = f.cursorRow;
  const std::uint64_t number = host->shownFrameNumber();
  for (int i = 0; i < 8; ++i) shown[7 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number >> (8 * i));
  shown.insert(shown.end(), f.text.begin(), f.text.end());
  shown.insert(shown.end(), f.glyphs.begin(), f.glyphs.end());
  return shown.data();
}

}  // extern "C"

int main() {
  if (chdir("/music") != 0) std::perror("/music");

  platform::Machine machine(platform::MachineConfig{.chip = platform::ChipChoice::opl3});
  platform::KeyboardController keyboardController(machine.interrupts());
  machine.machineBus().attach(pc::ports::keyboardData, 1, keyboardController);
  platform::VgaModel vga;
  platform::TickScheduler scheduler(machine);
  WorkerPage page;
  platform::web::BrowserHost browser(scheduler, vga, keyboardController, page, 48000);
  host = &browser;

  platform::PosixDos posixDos;
  const std::vector<std::string> dataDirs = platform::dataDirectoryNames();
  tracker::DataFileDos dataDos(posixDos, dataDirs);
  platform::web::BrowserDos dos(dataDos, [] { pageFilesChanged(); });

  OplDriver driver(machine.bus(), machine.line());
  VoiceController voices(driver);
  tracker::TickRelay relay;
  TickTimer timer(machine.bus(), machine.vectors(), machine.line(), dos, [&relay] { return relay.tick(); });
  ui::TextScreen screen(vga, dos, machine.line());
  ui::Keyboard keyboard(machine.bus(), machine.vectors(), machine.line());
  tracker::Console console(screen, [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
  tracker::MemorySource memory;
  tracker::VgmExporter exporter(platform::ChipChoice::opl3);
  tracker::Devices devices{screen, keyboard, browser, dos,      machine.line(), voices,
                           timer,  relay,    console, memory, exporter,       dataDirs};
  // The demo songs come with the page's own data; Load Music offers them as DEMOS.
  for (const std::string& dir : dataDirs) {
    std::error_code failed;
    if (std::filesystem::is_directory(dir + "/songs", failed)) {
      devices.demoSongDirectory = dir + "/songs";
      break;
    }
  }

  const int status = tracker::runTracker(devices);
  browser.present();
  host = nullptr;
  pageExited(status);
  return status;
}
