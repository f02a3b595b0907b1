#include "platform/sdl/window.h"

#include <SDL.h>
#if KTR_HAVE_X11
#include <X11/Xlib.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/end_signals.h"
#include "platform/sdl/key_translation.h"
#include "platform/text_renderer.h"

namespace ktr::platform::sdl {
namespace {

constexpr auto framePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);

// The window destroyed or its display connection gone: the program is told to end
// (an end request, as a signal), not killed by Xlib's default handlers.
std::atomic<bool> windowLost{false};
// Runs on the window thread when the connection is gone; returns the exit status.
std::function<int()> connectionLost;

#if KTR_HAVE_X11
XErrorHandler previousErrorHandler = nullptr;

int onXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    windowLost.store(true);
    return 0;
  }
  return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

// Xlib ends the process when this returns: wait for the program's own end first.
int onXIOError(Display*) {
  windowLost.store(true);
  std::_Exit(connectionLost ? connectionLost() : 1);
}

void watchX11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  previousErrorHandler = XSetErrorHandler(onXError);
  XSetIOErrorHandler(onXIOError);
}
#else
void watchX11() {}
#endif

struct SdlWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;

  ~SdlWindow() {
    // A window destroyed from outside is left as it is: tearing SDL down would destroy
    // it again with Xlib's default handlers back, which end the process on the error.
    if (windowLost.load()) return;
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

bool open(SdlWindow& w, const WindowOptions& options) {
  // The signals are the program's own (platform/end_signals.h), not a close request.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "Kestrune: cannot open a window: %s\n", SDL_GetError());
    return false;
  }
  const int scale = options.scale < 1 ? 1 : options.scale;
  w.window = SDL_CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screenWidth * scale,
                              screenHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (w.window == nullptr) {
    std::fprintf(stderr, "Kestrune: cannot open a window: %s\n", SDL_GetError());
    return false;
  }
  w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
  if (w.renderer == nullptr) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
  if (w.renderer == nullptr) {
    std::fprintf(stderr, "Kestrune: cannot draw into the window: %s\n", SDL_GetError());
    return false;
  }
  // Whole-number scaling with black bars, whatever size the window is given.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_RenderSetLogicalSize(w.renderer, screenWidth, screenHeight);
  SDL_RenderSetIntegerScale(w.renderer, SDL_TRUE);
  w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screenWidth,
                                screenHeight);
  if (w.texture == nullptr) {
    std::fprintf(stderr, "Kestrune: cannot draw into the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_StopTextInput();
  watchX11();
  return true;
}

// Returns true when the window must be drawn again (shown, resized, uncovered).
bool handleEvent(const SDL_Event& event, KeyboardController& keyboard, FrameClock& clock, HeldKeys& held) {
  switch (event.type) {
    case SDL_QUIT:
      clock.requestClose();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool pressed = event.type == SDL_KEYDOWN;
      const SDL_Scancode scancode = event.key.keysym.scancode;
      if (pressed) {
        held.press(scancode);
      } else {
        held.release(scancode);
      }
      // A repeat is another make code, as the keyboard's typematic sends it.
      const auto bytes = set1Bytes(scancode, pressed);
      if (!bytes.empty()) keyboard.post(bytes);
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // No key may stick while another window has the keyboard.
        const auto bytes = held.releaseAll();
        if (!bytes.empty()) keyboard.post(bytes);
      }
      return true;
    default:
      break;
  }
  return false;
}

}  // namespace

int runWindow(VgaModel& vga, KeyboardController& keyboard, FrameClock& clock, const std::function<int()>& program,
              const WindowOptions& options) {
  SdlWindow w;
  if (!open(w, options)) return 1;

  keyboard.setDeliveredCallback([&clock] { clock.key(); });
  keyboard.start();
  std::atomic<bool> done{false};
  int result = 0;
  std::thread programThread([&] {
    result = program();
    done.store(true);
    clock.frame();
  });
  connectionLost = [&] {
    clock.requestEnd();
    // The orderly end needs no window; a program that doesn't end is given up on.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done.load() ? result : 1;
  };

  auto frame = std::make_unique<VgaFrame>();
  auto shown = std::make_unique<VgaFrame>();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(screenWidth * screenHeight));
  HeldKeys held;
  std::uint64_t frameNumber = 0;
  int shownPhases = -1;
  bool redraw = true;
  bool endPosted = false;
  auto next = std::chrono::steady_clock::now();
  while (!done.load()) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) redraw = handleEvent(event, keyboard, clock, held) || redraw;
    if ((endSignalled() || windowLost.load()) && !endPosted) {
      clock.requestEnd();
      endPosted = true;
    }

    // Draw only what changed: an unchanged screen costs a compare, not a frame.
    vga.snapshot(*frame);
    const bool cursorBlinks = cursorShapeVisible(*frame);
    const int phases = (cursorBlinks && cursorPhaseOn(frameNumber) ? 1 : 0) |
                       (frame->blinkEnabled && blinkPhaseOn(frameNumber) ? 2 : 0);
    if (!windowLost.load() && (redraw || phases != shownPhases || !(*frame == *shown))) {
      renderText(*frame, frameNumber, pixels);
      SDL_UpdateTexture(w.texture, nullptr, pixels.data(), screenWidth * 4);
      SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
      SDL_RenderClear(w.renderer);
      SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
      SDL_RenderPresent(w.renderer);
      std::swap(frame, shown);
      shownPhases = phases;
      redraw = false;
    }
    ++frameNumber;
    clock.frame();

    next += framePeriod;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // fell behind: don't race to catch up
    std::this_thread::sleep_until(next);
  }
  programThread.join();
  connectionLost = nullptr;
  keyboard.stop();
  keyboard.setDeliveredCallback(nullptr);
  return result;
}

}  // namespace ktr::platform::sdl
