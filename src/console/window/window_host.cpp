#include "console/window/window_host.h"

namespace gulborin {

bool DisplayAvailable() { return false; }

std::unique_ptr<Host> OpenWindowHost(const WindowOptions&, std::string& why) {
  why = "the window console is not built yet";
  return nullptr;
}

}  // namespace gulborin
