// A drilling plug-in for the chain tests: its drilling cycle announces
// itself, waits until the test lets it go on, then calls the library's
// status export back through the motion table, as a real cycle would while
// it drives the machine, and returns that call's result.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "interface/include/linkora.h"
#include "interface/include/linkora_drill.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kGoOnTimedOut = 0xC9140004;
constexpr auto kGoOnBound = 60s;

LinkoraDrillMotionTable table{};
std::atomic<bool> entered{false};
std::atomic<bool> goOn{false};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::uint32_t drill_SetMctlFn(
    const LinkoraDrillMotionTable* motion, std::uint32_t size) {
  if (motion != nullptr && size == sizeof table) std::memcpy(&table, motion, sizeof table);
  return LINKORA_SUCCESS;
}

__attribute__((visibility("default"))) std::uint32_t drill_Drill(void*, std::uint32_t) {
  entered = true;
  const auto deadline = std::chrono::steady_clock::now() + kGoOnBound;
  while (!goOn.exchange(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return kGoOnTimedOut;
    std::this_thread::sleep_for(1ms);
  }
  using GetStatusFn = LinkoraStatus (*)(LinkoraMotionControlStatus*, uint32_t);
  const auto getStatus = reinterpret_cast<GetStatusFn>(table.GetStatus);
  LinkoraMotionControlStatus status{};
  const std::uint32_t result = getStatus != nullptr ? getStatus(&status, sizeof status) : 0;
  entered = false;
  return result;
}

__attribute__((visibility("default"))) bool test_Entered() { return entered; }
__attribute__((visibility("default"))) void test_GoOn() { goOn = true; }
}
