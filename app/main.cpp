#include "toolkit/core/log.hpp"

int main() {
  trellis::log_line("Vistrel: the main window is not built yet");
  return 1;
}
