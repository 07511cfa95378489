// Prints the cost of the cycle's whole motion processing for six
// interpolated drives: the drives' answers taken in, the velocities
// measured, the stop supervised, the events counted down and the set-points
// interpolated, on two programs: a dense path of 0.05 mm lines appended
// while it runs, and a program of helices. Reports median, p99 and worst
// microseconds per cycle, entries written per cycle and the allocator calls
// made inside the cycles (goal: 0; worst below 100 us on a quiet machine).
//
// Usage: motion_cycle_bench [lines of the dense path]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/tests/counting_allocator.h"
#include "kernel/cycle/motion_cycle.h"
#include "kernel/cycle/tests/six_drive_kernel.h"

namespace {

using namespace vantor;
using namespace vantor::kernel;
using Clock = std::chrono::steady_clock;
using testing::SixDriveKernel;

// The cycles' times, and the allocator counted around the processing only.
struct TimedKernel {
  SixDriveKernel kernel;
  std::vector<double> cycleMicroseconds;

  void Cycle() {
    kernel.Cycle([&] {
      const auto start = Clock::now();
      {
        const common::testing::AllocationCounting counting;
        ProcessPathCycle(*kernel.data, *kernel.exchange);
      }
      cycleMicroseconds.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    });
  }

  void Report(const char* name) {
    std::vector<double> sorted = cycleMicroseconds;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) {
      return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
    };
    std::printf(
        "%-14s cycles %8zu  median %7.2f us  p99 %7.2f us  worst %8.2f us  "
        "entries/cycle %.2f  allocations in cycles %ld%s\n",
        name, sorted.size(), at(0.5), at(0.99), sorted.back(),
        static_cast<double>(kernel.entries) / static_cast<double>(sorted.size()),
        common::testing::CountedAllocations(),
        kernel.Stopped() ? "  (the drives were stopped)" : "");
  }
};

void DensePath(long lines) {
  TimedKernel bench;
  SixDriveKernel& kernel = bench.kernel;
  while ((kernel.AppendDenseLines(lines) || kernel.data->state.motionActive != 0) &&
         !kernel.Stopped()) {
    bench.Cycle();
  }
  bench.Report("dense path");
}

void Helices(int count) {
  TimedKernel bench;
  SixDriveKernel& kernel = bench.kernel;
  kernel.QueueHelices(count);
  while (kernel.data->state.motionActive != 0 && !kernel.Stopped()) bench.Cycle();
  bench.Report("helices");
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 150000;
  DensePath(lines);
  Helices(40);
  return 0;
}
