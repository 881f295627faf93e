#include "console/terminal/terminal_host.h"

#include <unistd.h>

namespace gulborin {

bool TerminalAvailable() { return isatty(0) && isatty(1); }

std::unique_ptr<Host> OpenTerminalHost(const TerminalOptions&, std::string& why) {
  why = "the terminal console is not built yet";
  return nullptr;
}

}  // namespace gulborin
