// The link over the real libraries.
#include "config/controller_link.h"
#include "interface/include/linkora.h"
#include "platform/pivex/include/pivex.h"

namespace vantor::corvel {

// Fills each slot of the link's call table with a captureless lambda. Each lambda passes its
// arguments and result unchanged to the matching function of the three libraries.
LinkCalls LibraryLinkCalls() {
  return {.mctlInitialize = [](const char* path) { return mctl_Initialize(path); },
          .mctlExit = [] { return mctl_Exit(); },
          .cpctlInitialize = [](const char* path) { return cpctl_Initialize(path); },
          .cpctlExit = [] { return cpctl_Exit(); },
          .pivexInitialize = [](const char* path) { return pivex_Initialize(path); },
          .pivexExit = [] { return pivex_Exit(); },
          .pivexVersion = [] { return pivex_Version(); }};
}

}  // namespace vantor::corvel
