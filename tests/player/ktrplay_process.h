#pragma once
// Runs the real ktrplay binary: with files for its standard streams, or in a
// pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ktr::test {

inline std::string ktrplayPath() { return std::string(KTR_BINARY_DIR) + "/player/ktrplay"; }

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh directory under the system's temporary directory, removed at the end.
struct TempDir {
  TempDir() {
    // mkdtemp writes the final name over the X characters in place, so the pattern has to be a
    // modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "ktrplay-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error_code remove_all reports a failure instead of throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
  std::filesystem::path path;
};

// The returned pointers lead into `storage`, so the caller must keep it alive and unchanged until
// the child has started.
inline std::vector<char*> environmentWith(std::vector<std::string>& storage,
                                          const std::vector<std::string>& extra) {
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // Only the part before '=' is compared: KTR_CHIP=opl3 in `extra` drops an inherited KTR_CHIP
    // of whatever value but keeps a variable named KTR_CHIP2.
    for (const auto& x : extra) replaced = replaced || entry.substr(0, entry.find('=')) == x.substr(0, x.find('='));
    if (!replaced) storage.push_back(entry);
  }
  for (const auto& x : extra) storage.push_back(x);
  std::vector<char*> env;
  // Pointers are taken only after the last push_back, since a growing vector moves its strings.
  for (auto& s : storage) env.push_back(s.data());
  env.push_back(nullptr);
  return env;
}

struct Finished {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Death by SIGKILL (9) gives 137, as in a shell; a plain exit with 2 gives 2.
inline int decodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Starts ktrplay with `args`: standard input from `input`, output and errors into the
// files named; the process, or -1 when it could not be started.
inline pid_t startKtrplay(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::string& input, const std::string& outPath, const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argStorage = {ktrplayPath()};
  argStorage.insert(argStorage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStorage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStorage;
  auto envp = environmentWith(envStorage, env);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs ktrplay with `args`, standard input from `input` (/dev/null by default).
inline Finished runKtrplay(const TempDir& dir, const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {}, const std::string& input = "/dev/null") {
  const auto outPath = (dir / "stdout.txt").string();
  const auto errPath = (dir / "stderr.txt").string();
  Finished result;
  if (const pid_t pid = startKtrplay(args, env, input, outPath, errPath); pid > 0) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    result.status = decodeStatus(raw);
  }
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

// ktrplay on the slave side of a pseudo-terminal, as a user runs it.
class PtyRun {
 public:
  PtyRun(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argStorage = {ktrplayPath()};
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    std::vector<std::string> envStorage;
    auto envp = environmentWith(envStorage, env);
    std::vector<char*> argv;
    for (auto& a : argStorage) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The arguments and environment are ready before this fork, so the child has nothing left to
    // do but exec.
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      execve(argv[0], argv.data(), envp.data());
      // _exit skips the exit handlers and stream buffers copied from the test process; 127 is the
      // shell's status for a command that cannot be run.
      _exit(127);
    }
    // The slave stays open here too, so its settings can be read after the exit.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PtyRun() {
    // A child already reaped by wait() must not be signalled, as its pid may belong to another
    // process by then.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  // A copy would close the same descriptors and kill the same child twice.
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads output until it holds `text` or the time is up.
  bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      readSome(50);
    }
    return true;
  }
  void type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  void signal(int number) { kill(pid_, number); }
  int wait() {
    int raw = 0;
    // Keep reading so the child never blocks on a full terminal.
    while (waitpid(pid_, &raw, WNOHANG) == 0) readSome(20);
    // One more read without waiting, for output that arrived between the last poll and the exit.
    readSome(0);
    exited_ = true;
    return decodeStatus(raw);
  }
  termios slaveSettings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // Bytes typed but never read by the program.
  int unreadInput() const {
    termios t = slaveSettings();
    // Outside canonical mode, input without a newline can be read too, and VMIN and VTIME of 0
    // make read return at once when there is none. This changes the terminal and consumes the
    // input, so call slaveSettings() first if the program's own settings matter. The count stops
    // at 256.
    t.c_lflag &= static_cast<tcflag_t>(~ICANON);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &t);
    std::vector<char> buffer(256);
    const ssize_t got = read(slave_, buffer.data(), buffer.size());
    return got < 0 ? 0 : static_cast<int>(got);
  }
  std::string output;

 private:
  void readSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    // Reading only after POLLIN keeps the call from blocking beyond timeoutMs.
    if (poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0) {
      char buffer[512];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
};

}  // namespace ktr::test
