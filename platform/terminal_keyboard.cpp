/*
 * Puts a terminal into raw mode, queues its bytes as keys and gives the old settings back on
 * destruction, restore() or a handled signal. The constructor fills the file-wide saved settings,
 * which the signal handlers share, before it switches the terminal. Reading goes from keyAvailable
 * or readKey through fill to readAvailable, which polls, reads and tracks escape sequences. Input
 * that is not a terminal takes the same reading path without raw mode or handlers.
 */
#include "platform/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cerrno>

namespace ktr::platform {

namespace {

// What the signal handlers need: plain data, set before they are installed.
struct SavedTerminal {
  int fd = -1;
  termios original{};
  termios raw{};
  // Nonzero while the handlers have a terminal to restore; sig_atomic_t lets them read and write
  // it in one piece.
  volatile std::sig_atomic_t active = 0;
};
SavedTerminal saved;

constexpr std::array<int, 9> endingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                              SIGSEGV, SIGBUS, SIGFPE, SIGILL};
std::array<struct sigaction, endingSignals.size()> previousEnding{};
struct sigaction previousStop{};
struct sigaction previousContinue{};

void restoreSaved() {
  if (saved.active != 0) {
    tcsetattr(saved.fd, TCSAFLUSH, &saved.original);
  }
}

void onEndingSignal(int signal) {
  restoreSaved();
  // Cleared so that a further signal does not restore the terminal again.
  saved.active = 0;
  // SA_RESETHAND put the default action back: the signal now ends the program.
  raise(signal);
}

void onStop(int) {
  const int savedErrno = errno;
  restoreSaved();
  struct sigaction defaults{};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  struct sigaction mine{};
  // The default action has to be in place for the raise below to stop the process; mine keeps this
  // handler for the continue.
  sigaction(SIGTSTP, &defaults, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  // SIGTSTP is blocked while its own handler runs, so without this the raise would stay pending
  // and the process would run on.
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  // Continued: raw again.
  sigaction(SIGTSTP, &mine, nullptr);
  if (saved.active != 0) tcsetattr(saved.fd, TCSANOW, &saved.raw);
  errno = savedErrno;
}

// Also covers stops that bypass onStop, such as SIGSTOP. After an ordinary SIGTSTP the raw
// settings may be applied twice, to the same effect.
void onContinue(int) {
  const int savedErrno = errno;
  if (saved.active != 0) tcsetattr(saved.fd, TCSANOW, &saved.raw);
  errno = savedErrno;
}

void installHandlers() {
  for (std::size_t i = 0; i < endingSignals.size(); ++i) {
    struct sigaction action{};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(endingSignals[i], &action, &previousEnding[i]);
  }
  struct sigaction stop{};
  stop.sa_handler = onStop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &stop, &previousStop);
  struct sigaction cont{};
  cont.sa_handler = onContinue;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &cont, &previousContinue);
}

void removeHandlers() {
  for (std::size_t i = 0; i < endingSignals.size(); ++i) {
    sigaction(endingSignals[i], &previousEnding[i], nullptr);
  }
  sigaction(SIGTSTP, &previousStop, nullptr);
  sigaction(SIGCONT, &previousContinue, nullptr);
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd) {
  termios original{};
  terminal_ = isatty(fd_) != 0 && tcgetattr(fd_, &original) == 0;
  // A second instance leaves the saved settings and handlers of the first alone; its raw_ stays
  // false, so its restore() does nothing.
  if (!terminal_ || saved.active != 0) return;
  termios raw = original;
  // Keys one by one, unechoed; Ctrl+C, Ctrl+Z, Ctrl+S are keys too. Output keeps
  // its processing, so other programs' text still looks right.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  // Without ICRNL the Enter key arrives as 0x0D, not 0x0A.
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
  // With both zero, read never waits on the terminal; poll does all the waiting.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  saved.fd = fd_;
  saved.original = original;
  saved.raw = raw;
  installHandlers();
  // Set after the saved settings are complete but before the switch, so a signal arriving during
  // tcsetattr still restores the terminal.
  saved.active = 1;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    saved.active = 0;
    removeHandlers();
    return;
  }
  raw_ = true;
}

TerminalKeyboard::~TerminalKeyboard() { restore(); }

void TerminalKeyboard::restore() {
  if (!raw_) return;
  raw_ = false;
  // TCSAFLUSH drops input not yet read.
  tcsetattr(fd_, TCSAFLUSH, &saved.original);
  // Cleared only after the terminal is back, so a signal in between still finds settings to
  // restore.
  saved.active = 0;
  removeHandlers();
}

bool TerminalKeyboard::readAvailable(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = poll(&p, 1, timeoutMs);
  if (ready < 0) return false;
  if (ready == 0) return false;
  if ((p.revents & POLLNVAL) != 0) {
    endSeen_ = true;
    return false;
  }
  std::array<std::uint8_t, 64> bytes{};
  const ssize_t got = read(fd_, bytes.data(), bytes.size());
  if (got <= 0) {
    // Readable but nothing came: end of input (or a hung-up terminal).
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) endSeen_ = true;
    return false;
  }
  for (ssize_t i = 0; i < got; ++i) {
    const std::uint8_t byte = bytes[static_cast<std::size_t>(i)];
    pending_.push_back(byte);
    // Bytes are queued whatever the state; this only tells whether a sequence is finished. Cursor
    // up, 1B 5B 41, goes to escape, then csi, then back to none because 0x41 is a final byte.
    switch (escape_) {
      case Escape::none:
        if (byte == 0x1B) escape_ = Escape::escape;
        break;
      case Escape::escape:
        escape_ = byte == '[' ? Escape::csi : (byte == 'O' ? Escape::ss3 : Escape::none);
        break;
      case Escape::csi:
        if (byte >= 0x40 && byte <= 0x7E) escape_ = Escape::none;
        break;
      case Escape::ss3:
        escape_ = Escape::none;
        break;
    }
  }
  return true;
}

bool TerminalKeyboard::sequenceIncomplete() const { return escape_ != Escape::none; }

void TerminalKeyboard::fill() {
  // Reads only once the queue is empty, so the bytes of one burst are used up before new input is
  // fetched.
  if (!pending_.empty() || endSeen_) return;
  if (!readAvailable(0)) return;
  while (readAvailable(0)) {
  }
  // The rest of an escape sequence (a cursor key) follows within milliseconds.
  const auto wait = static_cast<int>(sequenceWait.count());
  // A lone Esc looks like the start of a sequence, so it waits up to sequenceWait for more.
  while (sequenceIncomplete() && !endSeen_ && readAvailable(wait)) {
  }
  // After the wait an unfinished sequence stands as it is; otherwise the next key would be taken
  // for its tail.
  escape_ = Escape::none;
}

bool TerminalKeyboard::keyAvailable() {
  fill();
  return !pending_.empty() || (endSeen_ && !endReported_);
}

int TerminalKeyboard::readKey() {
  fill();
  if (!pending_.empty()) {
    const int key = pending_.front();
    pending_.pop_front();
    return key;
  }
  // An empty queue gives endOfInput whether or not the end was seen; only a keyAvailable call
  // beforehand tells the two apart.
  if (endSeen_) endReported_ = true;
  return endOfInput;
}

void TerminalKeyboard::waitForInput(std::chrono::milliseconds timeout) {
  if (!pending_.empty() || endSeen_) return;
  pollfd p{fd_, POLLIN, 0};
  poll(&p, 1, static_cast<int>(timeout.count()));
}

}  // namespace ktr::platform
