// Cost of the named objects' lifetime calls, all in one process: opening an
// existing named event and closing it again, making a fresh unnamed event
// and closing it (its slot is taken and freed), duplicating a handle, and a
// semaphore's release and take (the two counts a process's end undoes).
// Prints median and p99 of each. The table is shared by every process of
// the namespace, so this one runs in a namespace of its own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/bench/round_trip_placement.h"
#include "platform/os/named_objects.h"
#include "platform/os/wait.h"

namespace os = vantor::os;
namespace bench = vantor::os::bench;

namespace {

constexpr int kWarmUpRounds = 2'000;
constexpr int kMeasuredRounds = 50'000;

// Runs `step` and prints its figures; false when a step failed.
bool Measure(const char* what, const std::function<bool()>& step) {
  for (int round = 0; round < kWarmUpRounds; ++round) {
    if (!step()) return false;
  }
  std::vector<double> samples;
  samples.reserve(kMeasuredRounds);
  for (int round = 0; round < kMeasuredRounds; ++round) {
    const double start = bench::NowUs();
    if (!step()) return false;
    samples.push_back(bench::NowUs() - start);
  }
  const bench::LatencyFigures figures = bench::Summarise(samples);
  std::printf("%-40s median %7.3f us   p99 %7.3f us\n", what, figures.medianUs, figures.p99Us);
  return true;
}

}  // namespace

int main() {
  const std::string space = "object-lifetime-bench-" + std::to_string(::getpid());
  ::setenv("VANTOR_NAMESPACE", space.c_str(), 1);
  const std::string name = "Vantor Automation KG - Event for Kernel Modus - CanOne";
  auto held = os::Event::CreateOrOpen(name, os::EventReset::Manual, true);
  auto semaphore = os::Semaphore::CreateUnnamed(0, 1);
  if (!held || !semaphore) {
    std::fprintf(stderr, "the benchmark's objects could not be made\n");
    return 1;
  }
  const bool measured =
      Measure("open and close a named event", [&] {
        auto opened = os::Event::Open(name);
        return opened.ok();
      }) &&
      Measure("make and close an unnamed event", [] {
        auto made = os::Event::CreateUnnamed(os::EventReset::Auto, false);
        return made.ok();
      }) &&
      Measure("duplicate and close a handle", [&] {
        auto copy = held->Duplicate();
        return copy.ok();
      }) &&
      Measure("release and take a semaphore", [&] {
        return semaphore->Release(1) == os::OsError::Ok &&
               os::WaitForOne(*semaphore, 0).kind == os::WaitKind::Signalled;
      });
  if (!measured) {
    std::fprintf(stderr, "a measured call failed\n");
    return 1;
  }
  return 0;
}
