#pragma once
// The player's keyboard service on the terminal: standard input in raw mode, so a
// single key press (Ctrl+C included) is seen at once and not echoed. When input is
// not a terminal, bytes from it are keys and the end of input counts as one key.
//
// The terminal is given back as it was on every way out: the destructor, restore(),
// and the signals that end or stop the program (interrupt, terminate, hang-up, quit
// and the crash signals end it after restoring; a stop restores and re-enters raw
// mode on continue). Bytes still pending when the terminal is restored are dropped,
// so nothing of the last keystroke reaches the shell.
//
// Concurrency: one owner thread. The signal handlers touch only the saved terminal
// settings (async-signal-safe tcsetattr). One instance at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <termios.h>

#include "pc/dos.h"

namespace ktr::platform {

class TerminalKeyboard final : public pc::KeyboardService {
 public:
  // Returned by readKey for the end of input.
  static constexpr int endOfInput = -1;
  // How long the rest of an escape sequence may take to follow its first byte.
  static constexpr std::chrono::milliseconds sequenceWait{40};

  explicit TerminalKeyboard(int fd = 0);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  bool keyAvailable() override;
  int readKey() override;

  // Sleeps until input arrives or `timeout` passes; reads nothing.
  void waitForInput(std::chrono::milliseconds timeout);
  // Gives the terminal back now (idempotent); pending input is dropped.
  void restore();
  bool isTerminal() const { return terminal_; }

 private:
  void fill();
  bool readAvailable(int timeoutMs);
  bool sequenceIncomplete() const;

  int fd_;
  bool terminal_ = false;
  bool raw_ = false;
  bool endSeen_ = false;
  bool endReported_ = false;
  std::deque<std::uint8_t> pending_;
  // The escape sequence being read, for telling when it is complete.
  enum class Escape : std::uint8_t { none, escape, csi, ss3 } escape_ = Escape::none;
};

}  // namespace ktr::platform
