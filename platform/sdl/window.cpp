#include "platform/sdl/window.h"

#include <SDL.h>
#include <pthread.h>
#if KTR_HAVE_X11
#include <X11/Xlib.h>
#endif

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/end_signals.h"
#include "platform/frame_dump.h"
#include "platform/screen_painter.h"
#include "platform/sdl/key_translation.h"
#include "platform/sdl/window_icon.h"
#include "platform/text_renderer.h"

namespace ktr::platform::sdl {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The blink phases count frames of the adapter's 60 Hz, whatever the display's rate.
constexpr auto blinkFramePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);
// A screen changed without the program saying it has finished drawing (a long
// operation under a busy box) is shown after this.
constexpr auto unannouncedChangeDelay = std::chrono::milliseconds(100);
constexpr int longestWaitMs = 100;
// After a frame dump nothing is presented for this long, so a screenshot taken as
// soon as the dump appears shows the frame it describes.
constexpr auto dumpHold = std::chrono::milliseconds(250);

volatile std::sig_atomic_t dumpRequested = 0;
extern "C" void requestDump(int) { dumpRequested = 1; }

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
  SDL_Surface* shadow = nullptr;  // a 32-bit canvas when the window's surface is not

  ~SdlWindow() {
    // A window destroyed from outside is left as it is: tearing SDL down would destroy
    // it again with Xlib's default handlers back, which end the process on the error.
    if (windowLost.load()) return;
    if (shadow != nullptr) SDL_FreeSurface(shadow);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

// SDL's drivers that show nothing. One asked for by name (SDL_VIDEODRIVER, as the
// tests do) is used; one SDL falls back to for want of a display is refused, or the
// program would run where nobody sees it.
bool invisibleDriverNotAsked() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return false;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked == nullptr || std::strcmp(asked, driver) != 0;
}

void setIcon(SDL_Window* window) {
  // SDL copies the pixels into the window's icon (_NET_WM_ICON on X11).
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(windowIcon), windowIconSize,
                                                         windowIconSize, 32, windowIconSize * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

bool open(SdlWindow& w, const WindowOptions& options) {
  // The signals are the program's own (platform/end_signals.h), not a close request.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const char* program = program_invocation_short_name;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "%s: cannot open a window: %s\n", program, SDL_GetError());
    return false;
  }
  if (invisibleDriverNotAsked()) {
    std::string named;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = std::getenv(variable);
      if (value == nullptr || *value == '\0') continue;
      named += (named.empty() ? "" : ", ") + std::string(variable) + "=" + value;
    }
    if (named.empty()) {
      std::fprintf(stderr, "%s: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n",
                   program);
    } else {
      std::fprintf(stderr, "%s: cannot open a window: the display cannot be reached (%s)\n", program,
                   named.c_str());
    }
    return false;
  }
  const int scale = options.scale < 1 ? 1 : options.scale;
  w.window = SDL_CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screenWidth * scale,
                              screenHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (w.window == nullptr) {
    std::fprintf(stderr, "%s: cannot open a window: %s\n", program, SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(w.window, screenWidth, screenHeight);
  setIcon(w.window);
  // The display's own framebuffer (shared memory on X11) rather than a texture: only
  // the changed areas travel, and no GL (a software GL costs more than all the rest).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_GetWindowSurface(w.window) == nullptr) {
    std::fprintf(stderr, "%s: cannot draw into the window: %s\n", program, SDL_GetError());
    return false;
  }
  SDL_StopTextInput();
  watchX11();
  return true;
}

std::chrono::nanoseconds refreshPeriod(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int rate = SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
  return std::chrono::nanoseconds(1'000'000'000 / rate);
}

// Paints the changed cells into the window's surface and hands only those areas to
// the display. Returns whether anything was presented.
class Presenter {
 public:
  explicit Presenter(SdlWindow& w) : w_(w) {}

  void invalidate() {
    surface_ = nullptr;
    painter_.invalidate();
  }
  void exposed() { exposed_ = true; }
  const ScreenPainter& painter() const { return painter_; }

  bool present(const VgaFrame& frame, std::uint64_t frameNumber) {
    if (surface_ == nullptr && !acquire()) return false;
    SDL_Surface* canvas = w_.shadow != nullptr ? w_.shadow : surface_;
    if (SDL_MUSTLOCK(canvas)) SDL_LockSurface(canvas);
    PaintTarget target;
    target.pixels = static_cast<std::uint32_t*>(canvas->pixels);
    target.pitch = canvas->pitch / 4;
    target.width = canvas->w;
    target.height = canvas->h;
    for (std::size_t i = 0; i < vgaPalette.size(); ++i) {
      const std::uint32_t rgb = vgaPalette[i];
      target.colours[i] = SDL_MapRGB(canvas->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                                     static_cast<Uint8>(rgb));
    }
    const std::vector<PixelRect> rects = painter_.paint(frame, frameNumber, target);
    if (SDL_MUSTLOCK(canvas)) SDL_UnlockSurface(canvas);
    std::vector<SDL_Rect> areas;
    areas.reserve(rects.size());
    for (const PixelRect& r : rects) areas.push_back({r.x, r.y, r.width, r.height});
    if (w_.shadow != nullptr) {
      for (SDL_Rect& r : areas) {
        SDL_Rect to = r;
        SDL_BlitSurface(w_.shadow, &r, surface_, &to);
      }
    }
    if (exposed_) {
      exposed_ = false;
      SDL_UpdateWindowSurface(w_.window);
      return true;
    }
    if (areas.empty()) return false;
    SDL_UpdateWindowSurfaceRects(w_.window, areas.data(), static_cast<int>(areas.size()));
    return true;
  }

 private:
  bool acquire() {
    surface_ = SDL_GetWindowSurface(w_.window);
    if (surface_ == nullptr) return false;
    if (w_.shadow != nullptr) {
      SDL_FreeSurface(w_.shadow);
      w_.shadow = nullptr;
    }
    if (surface_->format->BytesPerPixel != 4) {
      w_.shadow = SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_XRGB8888);
      if (w_.shadow == nullptr) {
        surface_ = nullptr;
        return false;
      }
    }
    painter_.invalidate();
    exposed_ = true;
    return true;
  }

  SdlWindow& w_;
  SDL_Surface* surface_ = nullptr;
  ScreenPainter painter_;
  bool exposed_ = false;
};

struct EventEffects {
  bool resized = false;
  bool exposed = false;
  bool drawn = false;
};

void handleEvent(const SDL_Event& event, Uint32 drawnEvent, KeyboardController& keyboard, FrameClock& clock,
                 HeldKeys& held, EventEffects& effects) {
  if (event.type == drawnEvent) {
    effects.drawn = true;
    return;
  }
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
      // A repeat is another make code, as the keyboard's typematic sends it. It goes
      // to the controller at once, not at the next frame.
      const auto bytes = set1Bytes(scancode, pressed);
      if (!bytes.empty()) keyboard.post(bytes);
      break;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST: {
          // No key may stick while another window has the keyboard.
          const auto bytes = held.releaseAll();
          if (!bytes.empty()) keyboard.post(bytes);
          break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          effects.resized = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
          effects.exposed = true;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

}  // namespace

int runWindow(VgaModel& vga, KeyboardController& keyboard, FrameClock& clock, const std::function<int()>& program,
              const WindowOptions& options) {
  SdlWindow w;
  if (!open(w, options)) return 1;

  const char* dumpPath = std::getenv("KTR_SCREEN_DUMP");
  if (dumpPath != nullptr && *dumpPath != '\0') std::signal(SIGUSR1, requestDump);

  const Uint32 drawnEvent = SDL_RegisterEvents(1);
  std::atomic<bool> wakePending{false};
  auto wakeWindow = [&wakePending, drawnEvent] {
    if (wakePending.exchange(true)) return;
    SDL_Event e{};
    e.type = drawnEvent;
    SDL_PushEvent(&e);
  };
  // The program has finished a pass of drawing: show it now if it changed anything.
  std::atomic<std::uint64_t> announcedGeneration{vga.generation()};
  clock.setDrawnCallback([&] {
    const std::uint64_t g = vga.generation();
    if (announcedGeneration.exchange(g) == g) return false;
    wakeWindow();
    return true;
  });

  keyboard.setDeliveredCallback([&clock] { clock.key(); });
  keyboard.start();
  std::atomic<bool> done{false};
  int result = 0;
  std::thread programThread([&] {
    pthread_setname_np(pthread_self(), "ktr-program");
    result = program();
    done.store(true);
    clock.frame();
    wakeWindow();
  });
  connectionLost = [&] {
    clock.requestEnd();
    // The orderly end needs no window; a program that doesn't end is given up on.
    const auto limit = SteadyClock::now() + std::chrono::seconds(10);
    while (!done.load() && SteadyClock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done.load() ? result : 1;
  };

  Presenter presenter(w);
  auto frame = std::make_unique<VgaFrame>();
  HeldKeys held;
  const auto period = refreshPeriod(w.window);
  const auto start = SteadyClock::now();
  auto lastPresent = start - period;
  std::uint64_t presentedGeneration = vga.generation() - 1;  // the first pass presents
  auto changeSeen = start;
  bool drawPending = true;
  auto holdUntil = start;
  bool endPosted = false;
  while (!done.load()) {
    auto now = SteadyClock::now();
    std::uint64_t frameNumber = static_cast<std::uint64_t>((now - start) / blinkFramePeriod);

    // How long until something is due: a pending draw (no sooner than one refresh
    // after the last present), the next blink phase, an unannounced change.
    auto due = now + std::chrono::milliseconds(longestWaitMs);
    if (drawPending) due = std::min(due, std::max(lastPresent + period, holdUntil));
    const VgaFrame& shown = presenter.painter().shown();
    if (cursorShapeVisible(shown) || shown.blinkEnabled) {
      const std::uint64_t nextPhase = (frameNumber / 8 + 1) * 8;
      due = std::min(due, start + std::chrono::duration_cast<SteadyClock::duration>(nextPhase * blinkFramePeriod));
    }
    const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();

    EventEffects effects;
    SDL_Event event;
    if (waitMs <= 0 ? SDL_PollEvent(&event) != 0
                    : SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(waitMs, longestWaitMs))) != 0) {
      handleEvent(event, drawnEvent, keyboard, clock, held, effects);
      while (SDL_PollEvent(&event) != 0) handleEvent(event, drawnEvent, keyboard, clock, held, effects);
    }
    if ((endSignalled() || windowLost.load()) && !endPosted) {
      clock.requestEnd();
      endPosted = true;
    }
    if (effects.drawn) {
      wakePending.store(false);
      drawPending = true;
    }
    if (effects.resized) {
      presenter.invalidate();
      drawPending = true;
    }
    if (effects.exposed) {
      presenter.exposed();
      drawPending = true;
    }

    now = SteadyClock::now();
    frameNumber = static_cast<std::uint64_t>((now - start) / blinkFramePeriod);
    const std::uint64_t generation = vga.generation();
    if (generation != presentedGeneration && !drawPending) {
      if (changeSeen <= lastPresent) changeSeen = now;
      if (now - changeSeen >= unannouncedChangeDelay) drawPending = true;
    }
    const bool phaseDue =
        ScreenPainter::phasesDiffer(presenter.painter().shown(), presenter.painter().shownFrameNumber(), frameNumber);
    if (!windowLost.load() && (drawPending || phaseDue) && now >= lastPresent + period && now >= holdUntil) {
      vga.snapshot(*frame);
      presentedGeneration = generation;
      if (presenter.present(*frame, frameNumber)) lastPresent = now;
      drawPending = false;
      changeSeen = now;
    }

    if (dumpRequested != 0 && dumpPath != nullptr) {
      dumpRequested = 0;
      if (writeFrameDump(dumpPath, {presenter.painter().shown(), presenter.painter().shownFrameNumber()})) {
        holdUntil = SteadyClock::now() + dumpHold;
      } else {
        std::fprintf(stderr, "%s: cannot write the screen dump %s\n", program_invocation_short_name, dumpPath);
      }
    }
  }
  programThread.join();
  connectionLost = nullptr;
  keyboard.stop();
  keyboard.setDeliveredCallback(nullptr);
  clock.setDrawnCallback(nullptr);
  return result;
}

}  // namespace ktr::platform::sdl
