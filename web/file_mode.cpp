// Emscripten's C library starts with a umask of 777, which makes every file the
// modules create unreadable (at once for the page's own reads, and for the program
// once a file comes back from the browser's storage). Set before main, and for the
// player module, which has none.
#include <sys/stat.h>

namespace {

const bool fileModeSet = [] {
  umask(022);
  return true;
}();

}  // namespace
