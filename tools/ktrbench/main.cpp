// ktrbench: starts the real tracker under an X display, drives it with XTest and
// reports what it costs and how quickly it answers:
//   - CPU of the ktr process (utime + stime from /proc, all threads) per screen, idle,
//     and while a demo song plays in the pattern editor and in the player view (also
//     with the track scopes on);
//   - key-to-pixels latency: from the faked key press to the changed pixels of the
//     base octave in the window, median and 90th percentile;
//   - with --cells, a screenshot of each screen compared cell by cell with the
//     picture of the frame the tracker says it presented (KTR_SCREEN_DUMP);
//   - with --sound-latency SOURCE, key-to-sound latency instead of all that: from the
//     faked press of a note key in the pattern editor to the first sample that is not
//     silence in a recording of the sound server's SOURCE (a null sink's monitor),
//     median and 90th percentile. The recording (parec, from PulseAudio's utilities)
//     is placed on the clock by the earliest its samples ever arrived, so the figure
//     is, if anything, too high.
// CPU time, not load, so other work on the machine disturbs the figures little;
// --repeat measures each screen several times and reports the median.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/frame_dump.h"
#include "platform/text_renderer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  std::string display;
  std::string ktr;
  std::string song;
  double seconds = 10;
  int repeat = 1;
  int presses = 40;
  bool cells = false;
  bool threads = false;
  std::string shots;  // directory for screenshots (PPM), empty: none
  std::string soundSource;  // --sound-latency: the sound server's source to record
  int width = 0, height = 0;  // window size to set, 0: as the tracker opens it
};

// Ends the whole program with status 1, which keeps it apart from the 2 that main returns for a
// cell mismatch.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "ktrbench: %s\n", message.c_str());
  std::exit(1);
}

void sleepFor(std::chrono::duration<double> d) { std::this_thread::sleep_for(d); }

// utime + stime in clock ticks of every thread of the process, by thread.
std::map<std::string, long> threadTicks(pid_t pid) {
  // Keys are the thread's name and its id, such as `ktr/1234`, because several threads can share
  // one name.
  std::map<std::string, long> ticks;
  const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
  std::error_code ec;
  // With the error code, a process that has gone gives an empty loop and so an empty map instead
  // of an exception.
  for (const auto& entry : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    std::getline(in, line);
    // The name in parentheses may itself hold blanks or parentheses, so the numbered fields are
    // counted from the last ')' and not by splitting the whole line.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    // A thread can end between the listing and the read; its line is then empty and it is left
    // out.
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1) + "/" + entry.path().filename().string();
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    std::string f;
    while (rest >> f) fields.push_back(f);
    // Field 3 (state) is fields[0]; utime and stime are fields 14 and 15.
    if (fields.size() > 12) ticks[name] = std::stol(fields[11]) + std::stol(fields[12]);
  }
  return ticks;
}

// The same two fields as in threadTicks, but from the process's own stat file, which sums all its
// threads. Gives -1 when the file cannot be read or is too short; measureCpu checks for that.
long processTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> fields;
  std::string f;
  while (rest >> f) fields.push_back(f);
  if (fields.size() <= 12) return -1;
  return std::stol(fields[11]) + std::stol(fields[12]);
}

// Owns the tracker process: the constructor starts it in the working directory and the destructor
// kills and reaps it. The dump path handed to the child in its environment is the one checkCells
// later waits on.
class Tracker {
 public:
  Tracker(const Options& options, const fs::path& work) : work_(work) {
    dumpPath_ = (work / "screen.dump").string();
    pid_ = fork();
    if (pid_ < 0) fail("cannot start the tracker");
    if (pid_ == 0) {
      // From here to execl the code runs in the child. It leaves with _exit, so that the parent's
      // buffered output and exit handlers, which fork copied, do not run a second time. The
      // environment is set here and not before the fork, which leaves the bench's own unchanged.
      if (chdir(work.c_str()) != 0) _exit(127);
      setenv("DISPLAY", options.display.c_str(), 1);
      setenv("KTR_SCREEN_DUMP", dumpPath_.c_str(), 1);
      const std::string log = (work / "ktr.log").string();
      if (std::freopen(log.c_str(), "w", stdout) == nullptr || std::freopen(log.c_str(), "a", stderr) == nullptr) {
        _exit(127);
      }
      // Returns only when the program could not be started. The parent is not told directly; it
      // notices when no window appears.
      execl(options.ktr.c_str(), options.ktr.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Tracker() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be ignored, so this wait ends, and it keeps the dead child from staying
      // behind as a zombie.
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  bool running() {
    int status = 0;
    // With WNOHANG, 0 means the child has not ended yet. The call that finds it ended also reaps
    // it, and later calls get -1, which still reads as not running.
    return waitpid(pid_, &status, WNOHANG) == 0;
  }
  const std::string& dumpPath() const { return dumpPath_; }

 private:
  fs::path work_;
  std::string dumpPath_;
  pid_t pid_ = -1;
};

// Holds the bench's own connection to the display, separate from the tracker's. Key presses go in
// and pixels come out through it, so the tracker is measured from outside like any other client.
class XSession {
 public:
  explicit XSession(const std::string& name) {
    display_ = XOpenDisplay(name.c_str());
    if (display_ == nullptr) fail("cannot open display " + name);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) fail("the display has no XTest");
  }
  ~XSession() { XCloseDisplay(display_); }
  Display* display() { return display_; }

  // The top-level window whose _NET_WM_PID is the tracker's.
  Window findWindow(pid_t pid, std::chrono::seconds timeout) {
    // Asked once before the loop; the atom stays the same for as long as the X server runs.
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      Window found = search(DefaultRootWindow(display_), pidAtom, pid);
      if (found != 0) {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, found, &a);
        // A window exists before it is mapped, and its pixels cannot be grabbed until it is
        // viewable, so an unmapped one is looked up again after 100 ms. Gives 0 when the timeout
        // passes.
        if (a.map_state == IsViewable) return found;
      }
      sleepFor(100ms);
    }
    return 0;
  }

  // Moves the pointer to the middle of the window as well as setting the focus, so that keys also
  // arrive where the focus follows the pointer. XSync waits until the server has handled both
  // requests.
  void focus(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), a.width / 2, a.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  void keyDown(KeySym sym) { fake(sym, true); }
  void keyUp(KeySym sym) { fake(sym, false); }
  // Holds the key for 30 ms and pauses as long after it, so that presses in a row stay separate
  // events.
  void tap(KeySym sym) {
    keyDown(sym);
    sleepFor(30ms);
    keyUp(sym);
    sleepFor(30ms);
  }

 private:
  void fake(KeySym sym, bool down) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) fail("no key code for a key symbol");
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    // Xlib buffers requests. Without the flush the key could wait in the buffer, and
    // measureLatency would count that wait as the tracker's.
    XFlush(display_);
  }

  // Searches the window tree depth first and stops at the first match. It has to go below the
  // root's children because a window manager may put the tracker's window inside a frame of its
  // own.
  Window search(Window w, Atom pidAtom, pid_t pid) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      // Xlib hands out format 32 properties as an array of long, even where a long has 64 bits,
      // hence the cast to unsigned long.
      const bool match = count == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
      XFree(data);
      if (match) return w;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display_, w, &root, &parent, &children, &n) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && found == 0; ++i) found = search(children[i], pidAtom, pid);
    // The list of children belongs to the caller and is null for a window without any.
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* display_ = nullptr;
};

// Where the 640 by 400 picture lies in a window of w by h: the largest size with the
// aspect kept, centred.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  // Gives the first window column that shows the given source column. It rounds up because compare
  // rounds down on the way back: in a picture 1000 wide, source column 8 starts at 13, since 12 *
  // 640 / 1000 is 7 and 13 * 640 / 1000 is 8. rowY does the same for rows.
  int columnX(int sourceX) const { return x + (sourceX * width + ktr::platform::screenWidth - 1) / ktr::platform::screenWidth; }
  int rowY(int sourceY) const { return y + (sourceY * height + ktr::platform::screenHeight - 1) / ktr::platform::screenHeight; }
};

Placement placement(int w, int h) {
  using ktr::platform::screenHeight;
  using ktr::platform::screenWidth;
  Placement p;
  // Compares the two aspect ratios by cross-multiplying, which needs no fractions. A window of
  // 1280 by 1024 gives 512000 <= 655360, so the width decides: the picture is 1280 by 800, with
  // 112 black rows above and below.
  if (w * screenHeight <= h * screenWidth) {
    p.width = w;
    p.height = w * screenHeight / screenWidth;
  } else {
    p.height = h;
    p.width = h * screenWidth / screenHeight;
  }
  p.x = (w - p.width) / 2;
  p.y = (h - p.height) / 2;
  return p;
}

// Pixels lie row by row from the top left, width * height of them. An image from a failed grab is
// 0 by 0 and has none.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
  bool operator==(const Image&) const = default;
};

Image grab(Display* d, Window w, int x, int y, int width, int height) {
  Image image;
  XImage* xi = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (xi == nullptr) return image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width * height));
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      // XGetPixel hides the server's byte order and row padding. The mask drops the bits above the
      // 24 of colour, which may hold anything and would spoil the comparison with the reference.
      image.pixels[static_cast<std::size_t>(j * width + i)] = static_cast<std::uint32_t>(XGetPixel(xi, i, j) & 0xFFFFFF);
    }
  }
  XDestroyImage(xi);
  return image;
}

// Compares the bytes as the server sent them, without turning them into pixels, because it runs in
// measureLatency's polling loop, where its own time adds to the result. A failed grab counts as no
// change, so the loop tries again.
bool grabsDiffer(Display* d, Window w, int x, int y, int width, int height, const std::vector<char>& before) {
  XImage* xi = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (xi == nullptr) return false;
  const std::size_t size = static_cast<std::size_t>(xi->bytes_per_line) * static_cast<std::size_t>(height);
  const bool differ = size != before.size() || std::memcmp(xi->data, before.data(), size) != 0;
  XDestroyImage(xi);
  return differ;
}

// Takes the before picture for grabsDiffer. Both must use the same rectangle and keep the raw
// layout, or the sizes and bytes would not be comparable.
std::vector<char> rawGrab(Display* d, Window w, int x, int y, int width, int height) {
  XImage* xi = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (xi == nullptr) return {};
  std::vector<char> data(xi->data, xi->data + static_cast<std::size_t>(xi->bytes_per_line) * static_cast<std::size_t>(height));
  XDestroyImage(xi);
  return data;
}

void writePpm(const fs::path& path, const Image& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  // Each cast keeps the low 8 bits, so the shifts alone pick out red, green and blue in the order
  // PPM wants.
  for (std::uint32_t p : image.pixels) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
}

// Takes a copy, since it sorts. For an even count it gives the mean of the middle two: 1, 2, 4, 9
// gives 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Interpolates between the two nearest ranks. With 40 values the 90th percentile has rank 0.9 * 39
// = 35.1, so it lies a tenth of the way from v[35] to v[36]. Expects p between 0 and 100; beyond
// that the index leaves the vector.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double rank = p / 100.0 * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  const auto hi = static_cast<std::size_t>(std::ceil(rank));
  return v[lo] + (v[hi] - v[lo]) * (rank - static_cast<double>(lo));
}

// A sound server's source recorded by parec through a pipe. Each sample is placed on
// the steady clock by the earliest arrival seen: sample i sounded at base + i / rate,
// base being the least of (arrival - samples so far / rate) over every read.
class SourceRecording {
 public:
  static constexpr int rate = 48000;

  explicit SourceRecording(const std::string& source) {
    int fds[2];
    if (pipe(fds) != 0) fail("cannot make a pipe for parec");
    pid_ = fork();
    if (pid_ < 0) fail("cannot start parec");
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
      execlp("parec", "parec", "-d", source.c_str(), "--raw", "--format=s16le", "--rate=48000", "--channels=2",
             "--latency-msec=1", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] { readAll(); });
  }
  ~SourceRecording() {
    kill(pid_, SIGTERM);
    reader_.join();
    close(fd_);
    waitpid(pid_, nullptr, 0);
  }
  SourceRecording(const SourceRecording&) = delete;
  SourceRecording& operator=(const SourceRecording&) = delete;

  std::size_t frames() {
    std::lock_guard<std::mutex> guard(mutex_);
    return loud_.size();
  }
  // The time of the first sample at or after `from` that is not silence, once it came.
  std::optional<Clock::time_point> firstSoundAfter(Clock::time_point from) {
    std::lock_guard<std::mutex> guard(mutex_);
    const double start = seconds(from) - base_;
    for (auto i = static_cast<std::size_t>(std::max(0.0, std::ceil(start * rate))); i < loud_.size(); ++i) {
      if (loud_[i] != 0) return at(base_ + static_cast<double>(i) / rate);
    }
    return std::nullopt;
  }
  // Whether the last `span` of samples that came were all silence.
  bool silentFor(std::chrono::milliseconds span) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto n = static_cast<std::size_t>(span.count() * rate / 1000);
    if (loud_.size() < n) return false;
    return std::none_of(loud_.end() - static_cast<std::ptrdiff_t>(n), loud_.end(), [](std::uint8_t l) { return l != 0; });
  }

 private:
  static double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
  static Clock::time_point at(double s) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)));
  }

  void readAll() {
    std::vector<char> buffer(4096);
    std::string partial;
    for (;;) {
      const ssize_t n = read(fd_, buffer.data(), buffer.size());
      if (n <= 0) break;
      const double arrived = seconds(Clock::now());
      partial.append(buffer.data(), static_cast<std::size_t>(n));
      const std::size_t whole = partial.size() / 4;
      std::lock_guard<std::mutex> guard(mutex_);
      for (std::size_t f = 0; f < whole; ++f) {
        std::int16_t l = 0, r = 0;
        std::memcpy(&l, partial.data() + 4 * f, 2);
        std::memcpy(&r, partial.data() + 4 * f + 2, 2);
        loud_.push_back(l != 0 || r != 0 ? 1 : 0);
      }
      partial.erase(0, whole * 4);
      base_ = std::min(base_, arrived - static_cast<double>(loud_.size()) / rate);
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::uint8_t> loud_;  // per frame: 1 when not digital silence
  double base_ = 1e300;
};

class Bench {
 public:
  Bench(const Options& options, Tracker& tracker, XSession& x, Window window)
      : options_(options), tracker_(tracker), x_(x), window_(window) {}

  // CPU of the process over options.seconds, repeated; percent of one core.
  void measureCpu(const std::string& screen) {
    std::vector<double> runs;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::map<std::string, long> threadStart, threadEnd;
    for (int i = 0; i < options_.repeat; ++i) {
      if (options_.threads) threadStart = threadTicks(tracker_.pid());
      const long start = processTicks(tracker_.pid());
      const auto t0 = Clock::now();
      sleepFor(std::chrono::duration<double>(options_.seconds));
      const long end = processTicks(tracker_.pid());
      // Divides by the time that really passed, as a sleep may last longer than asked.
      const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
      if (options_.threads) threadEnd = threadTicks(tracker_.pid());
      if (start < 0 || end < 0) fail("the tracker ended during the measurement");
      // Ticks over ticks per second give CPU seconds: 50 ticks at 100 a second over 10 s of wall
      // time make 5 %. Threads add up, so several busy ones can pass 100 %.
      runs.push_back(100.0 * static_cast<double>(end - start) / tick / wall);
    }
    std::printf("cpu  %-34s %6.2f %%", screen.c_str(), median(runs));
    if (options_.repeat > 1) {
      std::printf("   (runs:");
      for (double r : runs) std::printf(" %.2f", r);
      std::printf(")");
    }
    std::printf("\n");
    if (options_.threads) {
      for (const auto& [name, ticks] : threadEnd) {
        // A thread that started during the run has no earlier count, so its ticks count from zero.
        // With several repeats the maps hold the last run only, so these lines describe that run
        // and not the median.
        const long used = ticks - (threadStart.count(name) != 0 ? threadStart[name] : 0);
        if (used > 0) {
          std::printf("       %-30s %6.2f %%\n", name.c_str(),
                      100.0 * static_cast<double>(used) / tick / options_.seconds);
        }
      }
    }
    std::fflush(stdout);
  }

  // Key-to-pixels: '/' and keypad '*' alternately move the base octave (6 and 5), shown
  // in the status panel at cell (68, 8).
  void measureLatency() {
    for (int i = 0; i < 7; ++i) x_.tap(XK_KP_Multiply);  // octave 6 whatever it was
    sleepFor(300ms);
    const Placement p = windowPlacement();
    const int cellHeight = 8;
    // Only this one cell is grabbed, which keeps each poll short. The right and lower edges are
    // the starts of the next cell, so the size is their difference.
    const int x0 = p.columnX(68 * 8), x1 = p.columnX(69 * 8);
    const int y0 = p.rowY(8 * cellHeight), y1 = p.rowY(9 * cellHeight);
    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < options_.presses; ++i) {
      // The two keys take turns so that each press changes the digit. The taps above leave the
      // octave at 6, so '/' has to come first.
      const KeySym sym = i % 2 == 0 ? XK_slash : XK_KP_Multiply;
      const std::vector<char> before = rawGrab(x_.display(), window_, x0, y0, x1 - x0, y1 - y0);
      // The clock starts before the key is sent, so the figure covers the way through the X server
      // as well as the tracker's own work and drawing.
      const auto t0 = Clock::now();
      x_.keyDown(sym);
      bool changed = false;
      // Polls for up to a second. The pause between grabs and the grab itself limit how finely the
      // time can be told.
      while (Clock::now() - t0 < 1s) {
        if (grabsDiffer(x_.display(), window_, x0, y0, x1 - x0, y1 - y0, before)) {
          changed = true;
          break;
        }
        std::this_thread::sleep_for(100us);
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      x_.keyUp(sym);
      if (changed) {
        latencies.push_back(ms);
      } else {
        // A press without a visible change is counted apart and not entered as 1000 ms, which
        // would pull up the percentiles. The number of presses printed below is therefore that of
        // the answered ones.
        ++missed;
      }
      // Spread the presses over the display's frame phases.
      sleepFor(std::chrono::milliseconds(90 + (i * 37) % 70));
    }
    std::printf("latency key-to-pixels over %zu presses: median %.1f ms, p90 %.1f ms, p95 %.1f ms, "
                "min %.1f, max %.1f",
                latencies.size(), median(latencies), percentile(latencies, 90), percentile(latencies, 95),
                latencies.empty() ? 0.0 : *std::min_element(latencies.begin(), latencies.end()),
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
    if (missed > 0) std::printf(" (%d presses showed no change within 1 s)", missed);
    std::printf("\n");
    std::fflush(stdout);
  }

  // Key-to-sound: a note key in the pattern editor auditions the note; F8 before each
  // press stops it, and the press waits for 150 ms of silence.
  void measureSoundLatency(SourceRecording& recording) {
    sleepFor(2s);  // the recording's clock settles
    if (recording.frames() == 0) fail("nothing is recorded from the sound source (is the sound server up?)");
    std::vector<double> latencies;
    int missed = 0, neverSilent = 0;
    for (int i = 0; i < options_.presses; ++i) {
      x_.tap(XK_F8);
      const auto quietBy = Clock::now() + 3s;
      while (!recording.silentFor(150ms) && Clock::now() < quietBy) sleepFor(5ms);
      if (Clock::now() >= quietBy) ++neverSilent;
      // Spread the presses over the phases of the sound buffers.
      sleepFor(std::chrono::microseconds(1000 + (i * 3779) % 11000));
      const auto t0 = Clock::now();
      x_.keyDown(XK_z);
      std::optional<Clock::time_point> heard;
      while (!heard && Clock::now() - t0 < 1s) {
        heard = recording.firstSoundAfter(t0);
        if (!heard) std::this_thread::sleep_for(200us);
      }
      x_.keyUp(XK_z);
      if (heard) {
        latencies.push_back(std::chrono::duration<double, std::milli>(*heard - t0).count());
      } else {
        ++missed;
      }
    }
    x_.tap(XK_F8);
    std::printf("latency key-to-sound over %zu presses: median %.1f ms, p90 %.1f ms, p95 %.1f ms, min %.1f, max %.1f",
                latencies.size(), median(latencies), percentile(latencies, 90), percentile(latencies, 95),
                latencies.empty() ? 0.0 : *std::min_element(latencies.begin(), latencies.end()),
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
    if (missed > 0) std::printf(" (%d presses gave no sound within 1 s)", missed);
    if (neverSilent > 0) std::printf(" (%d presses found the sound not silent before them)", neverSilent);
    std::printf("\n");
    std::fflush(stdout);
  }

  // Compares the window with the picture of the frame the tracker presented last.
  // Returns false when some cell differs.
  bool checkCells(const std::string& screen) {
    // The tracker presents nothing for a while after writing a dump, so the window
    // grabbed at once shows the dumped frame.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::error_code ec;
      // The old dump goes first, so that a file found later must be the answer to this signal.
      fs::remove(tracker_.dumpPath(), ec);
      kill(tracker_.pid(), SIGUSR1);
      std::optional<ktr::platform::FrameDump> dump;
      const auto end = Clock::now() + 2s;
      // The dump may exist before it can be read as a whole; while readFrameDump gives nothing,
      // the loop tries again until the 2 s are over.
      while (!dump && Clock::now() < end) {
        sleepFor(5ms);
        if (fs::exists(tracker_.dumpPath())) dump = ktr::platform::readFrameDump(tracker_.dumpPath());
      }
      if (!dump) fail("the tracker wrote no screen dump (is it built with KTR_SCREEN_DUMP support?)");
      const auto grabbed = Clock::now();
      const Image after = grabWindow();
      // A slow grab may show a later frame than the dumped one, and its differences would mean
      // nothing. It is thrown away and a new dump is asked for, three times at most.
      if (Clock::now() - grabbed > 200ms) continue;  // too slow for the hold: again
      if (!options_.shots.empty()) {
        std::string file = screen;
        // Screen names hold blanks and commas, so each character that is no letter or digit
        // becomes '_': `Save Music, idle` is written as `Save_Music__idle.ppm`.
        std::replace_if(file.begin(), file.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        writePpm(fs::path(options_.shots) / (file + ".ppm"), after);
      }
      const int bad = compare(after, *dump);
      const int rows = dump->frame.rows;
      std::printf("cells %-33s %4d of %4d cells match the VGA model%s\n", screen.c_str(),
                  rows * ktr::platform::textColumns - bad, rows * ktr::platform::textColumns,
                  bad == 0 ? "" : "  << MISMATCH");
      std::fflush(stdout);
      return bad == 0;
    }
    std::printf("cells %-33s could not be grabbed within the hold after its dump\n", screen.c_str());
    return false;
  }

 private:
  // Asked from the server each time, so a window that has changed its size still gets the right
  // placement.
  Placement windowPlacement() {
    XWindowAttributes a{};
    XGetWindowAttributes(x_.display(), window_, &a);
    return placement(a.width, a.height);
  }

  Image grabWindow() {
    XWindowAttributes a{};
    XGetWindowAttributes(x_.display(), window_, &a);
    return grab(x_.display(), window_, 0, 0, a.width, a.height);
  }

  // Cells whose pixels differ from the nearest-pixel scaled rendering; the borders
  // outside the picture must be black.
  int compare(const Image& shot, const ktr::platform::FrameDump& dump) {
    using namespace ktr::platform;
    // The reference is drawn at the picture's own size by the text renderer and then looked up for
    // each window pixel, so the shot itself is never scaled back.
    std::vector<std::uint32_t> reference(static_cast<std::size_t>(screenWidth * screenHeight));
    renderText(dump.frame, dump.frameNumber, reference);
    const Placement p = placement(shot.width, shot.height);
    const int cellHeight = dump.frame.charHeight;
    std::vector<bool> cellBad(static_cast<std::size_t>(textColumns * maxTextRows), false);
    int borderBad = 0;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        const std::uint32_t got = shot.pixels[static_cast<std::size_t>(y * shot.width + x)];
        if (x < p.x || y < p.y || x >= p.x + p.width || y >= p.y + p.height) {
          if (got != 0) ++borderBad;
          continue;
        }
        // Rounds down to the source pixel under this window pixel. At double size, window columns
        // 16 and 17 both show source column 8, which is in cell 1.
        const int sx = (x - p.x) * screenWidth / p.width;
        const int sy = (y - p.y) * screenHeight / p.height;
        const std::uint32_t want = reference[static_cast<std::size_t>(sy * screenWidth + sx)];
        const int row = sy / cellHeight;
        // One differing pixel marks the whole cell, and further ones change nothing, so the result
        // counts cells and not pixels. The test of the row keeps the index inside the array.
        if (got != want && row < maxTextRows) cellBad[static_cast<std::size_t>(row * textColumns + sx / 8)] = true;
      }
    }
    if (borderBad > 0) std::printf("      %d pixels of the border are not black\n", borderBad);
    // A border that is not black adds one to the count, so that it fails the check even when all
    // the cells match.
    return static_cast<int>(std::count(cellBad.begin(), cellBad.end(), true)) + (borderBad > 0 ? 1 : 0);
  }

  const Options& options_;
  Tracker& tracker_;
  XSession& x_;
  Window window_;
};

Options parse(int argc, char** argv) {
  Options o;
  if (const char* d = std::getenv("DISPLAY")) o.display = d;
  const fs::path self = fs::canonical("/proc/self/exe").parent_path();
  o.ktr = (self / ".." / ".." / "tracker" / "ktr").lexically_normal().string();
  o.song = std::string(KTR_SOURCE_DIR) + "/songs/IRONWOOD.KTR";
  bool songGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(a + " needs a value");
      return argv[++i];
    };
    if (a == "--display") o.display = value();
    else if (a == "--ktr") o.ktr = value();
    else if (a == "--song") {
      o.song = value();
      songGiven = true;
    }
    else if (a == "--seconds") o.seconds = std::stod(value());
    else if (a == "--repeat") o.repeat = std::max(1, std::stoi(value()));
    else if (a == "--presses") o.presses = std::max(1, std::stoi(value()));
    else if (a == "--cells") o.cells = true;
    else if (a == "--threads") o.threads = true;
    else if (a == "--shots") o.shots = value();
    else if (a == "--sound-latency") o.soundSource = value();
    else if (a == "--size") {
      const std::string v = value();
      if (std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0) {
        fail("--size needs WIDTHxHEIGHT");
      }
    }
    else {
      std::printf(
          "usage: ktrbench [--display :N] [--ktr PATH] [--song FILE.KTR] [--seconds S] [--repeat N]\n"
          "                [--presses N] [--cells] [--shots DIR] [--threads] [--size WxH]\n"
          "       ktrbench --sound-latency SOURCE [--display :N] [--ktr PATH] [--song FILE.KTR] [--presses N]\n"
          "Starts ktr under the X display (default $DISPLAY), loads the song (default the demo\n"
          "song Ironwood Run) and reports CPU per screen, key-to-pixels latency and, with\n"
          "--cells, whether each screen's pixels match its VGA model.\n"
          "With --sound-latency it reports instead how long a note key in the pattern editor\n"
          "takes to sound in the sound server's SOURCE (the monitor of the sink the tracker\n"
          "plays on, recorded with parec), the song by default the plain tone TONE.KTR.\n"
          "bench/sound/latency.sh sets up a server, a display and a ten-minute soak.\n");
      std::exit(a == "--help" ? 0 : 1);
    }
  }
  if (o.display.empty()) fail("no X display: give --display or set DISPLAY");
  if (!o.soundSource.empty() && !songGiven) {
    o.song = (self / ".." / ".." / "tests" / "e2e" / "sound" / "TONE.KTR").lexically_normal().string();
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (!fs::exists(options.ktr)) fail("no tracker at " + options.ktr);
  if (!fs::exists(options.song)) fail("no song at " + options.song);
  if (!options.shots.empty()) fs::create_directories(options.shots);

  char pattern[] = "/tmp/ktrbench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) fail("cannot make a working directory");
  const fs::path work = pattern;
  const std::string songName = fs::path(options.song).filename().string();
  fs::copy_file(options.song, work / songName);

  XSession x(options.display);
  bool cellsOk = true;
  {
    Tracker tracker(options, work);
    const Window window = x.findWindow(tracker.pid(), 20s);
    if (window == 0) fail("the tracker's window did not appear (see " + (work / "ktr.log").string() + ")");
    if (options.width > 0) {
      XResizeWindow(x.display(), window, static_cast<unsigned>(options.width), static_cast<unsigned>(options.height));
      XSync(x.display(), False);
      sleepFor(500ms);
    }
    XWindowAttributes a{};
    XGetWindowAttributes(x.display(), window, &a);
    std::printf("ktr %s, window %dx%d, song %s, %.0f s per figure\n", options.ktr.c_str(), a.width, a.height,
                songName.c_str(), options.seconds);
    sleepFor(1s);
    x.focus(window);
    Bench bench(options, tracker, x, window);
    auto step = [&](std::initializer_list<KeySym> keys, const char* name, std::chrono::milliseconds settle) {
      for (KeySym k : keys) x.tap(k);
      sleepFor(settle);
      if (!tracker.running()) fail("the tracker ended");
      if (name != nullptr) {
        bench.measureCpu(name);
        if (options.cells) cellsOk = bench.checkCells(name) && cellsOk;
      }
    };
    // The song is the only file: its initial selects it, Enter loads it.
    const KeySym initial = XStringToKeysym(std::string(1, static_cast<char>(std::tolower(songName[0]))).c_str());
    if (!options.soundSource.empty()) {
      SourceRecording recording(options.soundSource);
      step({XK_space}, nullptr, 1500ms);
      step({initial, XK_Return}, nullptr, 2000ms);
      step({XK_F2}, nullptr, 1000ms);
      bench.measureSoundLatency(recording);
    } else {
      step({XK_space}, "Load Music, idle", 1500ms);
      step({initial, XK_Return}, "after loading (frame only), idle", 2000ms);
      step({XK_F2}, "Pattern Editor, idle", 1000ms);
      step({XK_F3}, "Instrument Editor, idle", 1000ms);
      step({XK_F11}, "Order Editor, idle", 1000ms);
      step({XK_F12}, "Information Editor, idle", 1000ms);
      step({XK_F10}, "Save Music, idle", 1000ms);
      step({XK_F9}, nullptr, 1000ms);
      step({XK_F2}, nullptr, 500ms);
      bench.measureLatency();
      step({XK_F5}, "Player view, playing", 2000ms);
      // Ctrl+O: the scope of every track in place of the played rows, and off again.
      x.keyDown(XK_Control_L);
      step({XK_o}, nullptr, 0ms);
      x.keyUp(XK_Control_L);
      step({}, "Player view, playing, scopes on", 1000ms);
      x.keyDown(XK_Control_L);
      step({XK_o}, nullptr, 0ms);
      x.keyUp(XK_Control_L);
      step({XK_F2}, "Pattern Editor, playing", 1000ms);
      step({XK_F5}, nullptr, 500ms);
      step({XK_F8}, "Player view, stopped", 3000ms);
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return cellsOk ? 0 : 2;
}
