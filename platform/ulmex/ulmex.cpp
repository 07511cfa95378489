// libulmex.so: the entry points of the input/output module library. They
// note their calls on the debug output and succeed.
#include <string>

#include "platform/os/debug_output.h"
#include "platform/ulmex/include/ulmex.h"

#define ULMEX_EXPORT extern "C" __attribute__((visibility("default")))

ULMEX_EXPORT int io_Initialize(const char* settingsPath) {
  vantor::os::OutputDebugText("ulmex: io_Initialize " +
                              std::string(settingsPath != nullptr ? settingsPath : "(none)"));
  return 0;
}

ULMEX_EXPORT int io_Exit(void) {
  vantor::os::OutputDebugText("ulmex: io_Exit");
  return 0;
}
