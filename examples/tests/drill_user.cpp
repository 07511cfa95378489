// An application of the drilling plug-in, on the public header only; it
// sits beside a copy of the library (which it loads from there) and the
// test plug-in, which the library loads as its drilling plug-in:
//
//   drill_user <ini file>
//
// Two drilling cycles call the status export back while another thread
// waits: first in the status export itself (for the channel the cycle
// holds), then in mctl_Exit, which unloads the plug-in. It prints
// "init XXXXXXXX", then per cycle "drill XXXXXXXX <waiter> XXXXXXXX
// waited N": the cycle's result is its callback's, and waited 1 says that
// the waiter had not returned before the cycle went on. The program keeps
// no reference to the plug-in of its own. A cycle that does not end within a minute prints "hang" and ends the
// program with code 3.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "interface/include/linkora.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 60s;
// Long enough for the waiter to reach its wait.
constexpr auto kWaiterStart = 300ms;

// The exports used, from the library beside the program.
struct Library {
  LinkoraStatus (*initialize)(const char*) = nullptr;
  LinkoraStatus (*drill)(void*, uint32_t) = nullptr;
  LinkoraStatus (*getStatus)(LinkoraMotionControlStatus*, uint32_t) = nullptr;
  LinkoraStatus (*exit)() = nullptr;
};
Library library;

template <typename Function>
void Bind(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
}

struct PluginHooks {
  bool (*entered)() = nullptr;
  void (*goOn)() = nullptr;
};

template <typename Result>
Result AwaitOrHang(std::future<Result>& result) {
  if (result.wait_for(kBound) != std::future_status::ready) {
    std::printf("hang\n");
    std::fflush(stdout);
    ::_exit(3);
  }
  return result.get();
}

void RunCycle(const PluginHooks& hooks, const char* waiterName,
              std::uint32_t (*waiter)()) {
  std::uint8_t cycle[36] = {};
  auto drilled = std::async(std::launch::async, [&] { return library.drill(cycle, sizeof cycle); });
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!hooks.entered()) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(1ms);
  }
  auto waited = std::async(std::launch::async, waiter);
  std::this_thread::sleep_for(kWaiterStart);
  const bool stillWaiting = waited.wait_for(0s) != std::future_status::ready;
  hooks.goOn();
  const std::uint32_t drill = AwaitOrHang(drilled);
  const std::uint32_t waiterResult = AwaitOrHang(waited);
  std::printf("drill %08X %s %08X waited %d\n", static_cast<unsigned>(drill), waiterName,
              static_cast<unsigned>(waiterResult), stillWaiting ? 1 : 0);
  std::fflush(stdout);
}

std::uint32_t StatusWaiter() {
  LinkoraMotionControlStatus status{};
  return library.getStatus(&status, sizeof status);
}

std::uint32_t ExitWaiter() { return library.exit(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char path[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return 1;
  std::string folder(path, static_cast<std::size_t>(length));
  folder.resize(folder.rfind('/'));
  void* linkora = ::dlopen((folder + "/libLinkora.so").c_str(), RTLD_NOW);
  if (linkora == nullptr) {
    std::printf("no library: %s\n", ::dlerror());
    return 1;
  }
  Bind(linkora, "mctl_Initialize", library.initialize);
  Bind(linkora, "mctl_Drill", library.drill);
  Bind(linkora, "mctl_GetStatus", library.getStatus);
  Bind(linkora, "mctl_Exit", library.exit);
  if (!library.initialize || !library.drill || !library.getStatus || !library.exit) return 1;

  const std::uint32_t initialised = library.initialize(argv[1]);
  std::printf("init %08X\n", static_cast<unsigned>(initialised));
  std::fflush(stdout);
  if (initialised != LINKORA_SUCCESS) return 1;
  // The library loaded the plug-in from its own folder, which is ours.
  void* plugin = ::dlopen((folder + "/libQuintel.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (plugin == nullptr) {
    std::printf("no plug-in\n");
    library.exit();
    return 1;
  }
  PluginHooks hooks;
  hooks.entered = reinterpret_cast<bool (*)()>(::dlsym(plugin, "test_Entered"));
  hooks.goOn = reinterpret_cast<void (*)()>(::dlsym(plugin, "test_GoOn"));
  // The library's own reference keeps the plug-in loaded until its exit.
  ::dlclose(plugin);
  if (!hooks.entered || !hooks.goOn) return 1;
  RunCycle(hooks, "status", &StatusWaiter);
  RunCycle(hooks, "exit", &ExitWaiter);
  return 0;
}
