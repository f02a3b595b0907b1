// ktrplay, the command-line player.
#include <cstdio>

int main() {
  std::printf("\r\nKTR Play   Kestrune\r\n\r\n");
  return 0;
}
