// ktr, the tracker.
#include <cstdio>

int main() {
  std::printf("Kestrune tracker: the screens are not built yet.\n");
  return 0;
}
