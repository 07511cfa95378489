// Code 36 round trips over the real channel-1 driver and simulated drives
// on the virtual clock, with the stop-on-input mode armed: without the
// per-move flag (the move is queued under the lock alone) and with it (a
// trial segment, the stop deceleration written to every drive by SDO, the
// move prepared again and queued). Each short move is sent once the one
// before has ended; the median, the 99th percentile and the longest round
// trip are printed for each.
//
// Usage: kernel_move_stop_value_bench [--moves=N]   (default 200)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/tests/stop_on_input_bus_fixture.h"

namespace vantor::kernel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::stop_on_input_bus::kOk;

int g_moves = 200;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

class MoveStopValueBench : public testing::StopOnInputBusFixture,
                           public ::testing::WithParamInterface<bool> {};

TEST_P(MoveStopValueBench, Code36RoundTrips) {
  const bool perMove = GetParam();
  ASSERT_EQ(ConfigureOnDriveOne(perMove ? 1u : 0u), kOk);
  ASSERT_EQ(RunMode(true), kOk);

  std::vector<double> roundTrips;
  roundTrips.reserve(static_cast<std::size_t>(g_moves));
  std::int64_t x = 0;
  for (int i = 0; i < g_moves; ++i) {
    ASSERT_TRUE(WaitFor(
        [&] { return UnderLock([](KernelData& d) { return d.state.motionActive == 0; }); }));
    x += 40;
    const auto start = Clock::now();
    const common::StatusCode result = MoveCommand(x, i % 2 == 0 ? 40 : 0);
    roundTrips.push_back(Microseconds(Clock::now() - start));
    ASSERT_EQ(result, kOk) << "move " << i;
  }
  ASSERT_TRUE(WaitFor([&] { return PositionOf(1) == x; }));

  std::sort(roundTrips.begin(), roundTrips.end());
  const auto at = [&](double share) {
    return roundTrips[std::min(
        roundTrips.size() - 1,
        static_cast<std::size_t>(share * static_cast<double>(roundTrips.size())))];
  };
  std::printf(
      "code 36, per-move stop value %s, %zu moves: median %.0f us, p99 %.0f us, worst %.0f us\n",
      perMove ? "on " : "off", roundTrips.size(), at(0.5), at(0.99), roundTrips.back());
}

INSTANTIATE_TEST_SUITE_P(PerMoveFlag, MoveStopValueBench, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "On" : "Off"); });

}  // namespace
}  // namespace vantor::kernel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--moves=", 8) == 0) {
      vantor::kernel::g_moves = std::max(1, std::atoi(argv[i] + 8));
    }
  }
  return RUN_ALL_TESTS();
}
