// Dense part programs over the whole chain: short lines whose heading turns
// by a small random angle each (fixed seed), each shorter than the path
// travels in one cycle, handed to the kernel through the shared path buffer
// by an application that keeps the queue topped up.
//   - 2,000 lines at machine.ini's sizes (25 records, a queue of 50): from
//     the driver host's frame log, every set-point X and Y received keeps
//     the drives' velocity and acceleration, the change of acceleration over
//     five periods stays within the jerk the kernel plans with (plus the
//     velocity step a junction may take), and no period between the path's
//     start and its end stands still (the queue never ran dry).
//   - 2,000 lines of 0.05 mm (125 increments) at the drives' own velocity
//     limit with a queue of 1000: no single period inside the path stands
//     still, however the look-ahead and the hand-overs meet in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "examples/tests/homed_machine.h"
#include "examples/tests/set_point_frames.h"
#include "interface/include/linkora.h"

namespace vantor::examples_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
constexpr LinkoraStatus kBufferFull = 0xC914000Du;
constexpr LinkoraStatus kQueueFull = 0xC9130022u;
constexpr LinkoraStatus kMotionActive = 0xC9130024u;
constexpr auto kGenerous = 180s;

constexpr int kLines = 2000;
constexpr double kLineLength = 10.0;      // units (one increment per unit here)
constexpr std::int32_t kVelocity = 6000;  // units/s: some 1.8 lines per 3 ms cycle
// The short lines of a machine of 2500 increments per mm at its drives'
// velocity limit (200 mm/s), and where they start: clear of every limit
// switch whichever way the lines wander.
constexpr double kShortLineLength = 125.0;
constexpr std::int32_t kDriveVelocityLimit = 500000;
constexpr std::int32_t kShortLinesStart = 400000;
constexpr std::int32_t kLargeQueue = 1000;
// Steps (increments per period) that only a ramp from or to rest rounds
// down to: the path runs between the first and the last larger one.
constexpr std::int64_t kSmallestMovingStep = 2;
constexpr double kCarryAxisVelFac = 1.0;   // of machine.ini
constexpr std::size_t kJerkSpan = 5;       // periods
// Periods without a step that mean the path came to rest (a ramp through
// low velocities rounds a period or two to no step).
constexpr std::size_t kRestPeriods = 5;

// The relative steps of the program, in whole units.
std::vector<std::array<std::int32_t, 2>> Polyline(double lineLength) {
  std::mt19937_64 engine(0x5eed0058u);
  std::uniform_real_distribution<double> turn(-0.05, 0.05);
  std::vector<std::array<std::int32_t, 2>> steps;
  double heading = 0.0, x = 0.0, y = 0.0;
  std::int32_t atX = 0, atY = 0;
  for (int i = 0; i < kLines; ++i) {
    heading += turn(engine);
    x += lineLength * std::cos(heading);
    y += lineLength * std::sin(heading);
    const auto toX = static_cast<std::int32_t>(std::lround(x));
    const auto toY = static_cast<std::int32_t>(std::lround(y));
    steps.push_back({toX - atX, toY - atY});
    atX = toX;
    atY = toY;
  }
  return steps;
}

class DensePathChainTest : public HomedMachineTest {
 protected:
  DensePathChainTest() : HomedMachineTest("dense-path") {}

  void TearDown() override {
    static_cast<void>(mctl_Exit());
    ChainTest::TearDown();
  }

  // Hands the shared buffer over until it is taken, starting the path on
  // the first full queue.
  void HandOver() {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    std::uint32_t refused = 0;
    LinkoraStatus result = mctl_cp_TransferDllPathBuffer(&refused);
    while (result == kQueueFull && std::chrono::steady_clock::now() < deadline) {
      if (!started_) {
        ASSERT_EQ(mctl_cp_StartPath(0), LINKORA_SUCCESS);
        started_ = true;
      }
      std::this_thread::sleep_for(1ms);
      result = mctl_cp_TransferDllPathBuffer(&refused);
    }
    ASSERT_EQ(result, LINKORA_SUCCESS) << "record " << refused;
  }

  // The polyline's steps in path mode at `velocity`, to the end of the
  // path; X and Y end where the steps lead.
  void RunPath(const std::vector<std::array<std::int32_t, 2>>& steps, std::int32_t velocity) {
    std::array<std::int32_t, 9> start{};
    ASSERT_EQ(mctl_GetDesiredPos(start.data(), LINKORA_POSITION_ARRAY_SIZE), LINKORA_SUCCESS);
    ASSERT_EQ(mctl_cp_EnablePath(0), LINKORA_SUCCESS);
    ASSERT_EQ(mctl_cp_EnableDllPathBuffer(0), LINKORA_SUCCESS);
    LinkoraVelocityRecord record{};
    record.LinearProcessVel = velocity;
    record.RotationProcessVel = velocity;
    record.LinearFastVel = velocity;
    record.RotationFastVel = velocity;
    record.LinearTeachInVel = velocity;
    record.RotationTeachInVel = velocity;
    ASSERT_EQ(mctl_cp_SetVelocity(reinterpret_cast<const int32_t*>(&record), sizeof record),
              LINKORA_SUCCESS);
    std::array<std::int32_t, 2> end{start[0], start[1]};
    for (const auto& step : steps) {
      std::array<std::int32_t, 9> move{};
      move.fill(LINKORA_NO_MOVE);
      move[0] = step[0];
      move[1] = step[1];
      end[0] += step[0];
      end[1] += step[1];
      LinkoraStatus issued = mctl_MoveRel(move.data(), LINKORA_POSITION_ARRAY_SIZE);
      if (issued == kBufferFull) {
        ASSERT_NO_FATAL_FAILURE(HandOver());
        issued = mctl_MoveRel(move.data(), LINKORA_POSITION_ARRAY_SIZE);
      }
      ASSERT_EQ(issued, LINKORA_SUCCESS);
    }
    ASSERT_NO_FATAL_FAILURE(HandOver());
    ASSERT_EQ(mctl_cp_DisableDllPathBuffer(0), LINKORA_SUCCESS);
    if (!started_) {
      ASSERT_EQ(mctl_cp_StartPath(0), LINKORA_SUCCESS);
    }
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    LinkoraStatus ended = mctl_cp_EndPath(0);
    while (ended == kMotionActive && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      ended = mctl_cp_EndPath(0);
    }
    ASSERT_EQ(ended, LINKORA_SUCCESS);
    ASSERT_EQ(mctl_cp_DisablePath(0), LINKORA_SUCCESS);
    std::array<std::int32_t, 9> reached{};
    ASSERT_EQ(mctl_GetDesiredPos(reached.data(), LINKORA_POSITION_ARRAY_SIZE), LINKORA_SUCCESS);
    EXPECT_EQ(reached[0], end[0]);
    EXPECT_EQ(reached[1], end[1]);
  }

  bool started_ = false;
};

TEST_F(DensePathChainTest, ShortLinesRunWithinTheDrivesLimitsWithoutStarvingTheCycle) {
  const fs::path frames = folder_ / "frames.log";
  const std::string ini = WriteIniWith(fs::path(kSampleIni), folder_ / "dense.ini",
                                       {{"RealTimeThreadIntWaitTime", "5000"}});
  ASSERT_NO_FATAL_FAILURE(StartHomedMachine(ini, frames.string()));
  ASSERT_NO_FATAL_FAILURE(RunPath(Polyline(kLineLength), kVelocity));
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);

  // The set-points, per interpolation period, of X (drive 1) and Y (drive 2).
  const std::vector<LoggedFrame> log = ReadFrameLog(frames);
  struct Axis {
    std::uint32_t node;
    std::uint32_t cobId;
  };
  const Axis axes[] = {{1, 0x301}, {2, 0x302}};
  std::vector<std::vector<std::int64_t>> points;
  for (const Axis& axis : axes) {
    SCOPED_TRACE("drive " + std::to_string(axis.node));
    const DriveDictionary d = DictionaryOf(log, axis.node);
    ASSERT_TRUE(d.read.contains(0x607F00) && d.read.contains(0x60C500))
        << "the kernel did not read the drive's limits";
    ASSERT_TRUE(d.written.contains(0x60C201) && d.written.contains(0x60C202));
    const double period =
        static_cast<double>(d.written.at(0x60C201)) *
        std::pow(10.0, static_cast<double>(static_cast<std::int8_t>(d.written.at(0x60C202))));
    ASSERT_GT(period, 0.0);
    const double maxVelocity = static_cast<double>(d.read.at(0x607F00));
    const double maxAcceleration = static_cast<double>(d.read.at(0x60C500));
    const double maxJerk = maxAcceleration * maxAcceleration / maxVelocity;
    // Per period, with a unit of rounding each; a junction may change an
    // axis's velocity by the acceleration of one period (times
    // CarryAxisVelFac) on top of the ramp.
    const double step = maxVelocity * period + 1.0;
    const double junction = maxAcceleration * period * period * kCarryAxisVelFac;
    const double change = maxAcceleration * period * period + junction + 2.0;
    const double jerkChange =
        maxJerk * kJerkSpan * period * period * period + 2.0 * junction + 4.0;

    std::vector<std::int64_t> p = SetPoints(log, axis.cobId, d.lastModeWrite);
    ASSERT_GT(p.size(), 100u);
    std::size_t faults = 0;
    for (std::size_t k = 1; k < p.size(); ++k) {
      const double v = static_cast<double>(p[k] - p[k - 1]);
      const double before = k > 1 ? static_cast<double>(p[k - 1] - p[k - 2]) : v;
      double jerk = 0.0;
      if (k > kJerkSpan + 1) {
        const double a = v - before;
        const double earlier = static_cast<double>((p[k - kJerkSpan] - p[k - kJerkSpan - 1]) -
                                                   (p[k - kJerkSpan - 1] - p[k - kJerkSpan - 2]));
        jerk = std::fabs(a - earlier);
      }
      if ((std::fabs(v) > step || std::fabs(v - before) > change || jerk > jerkChange) &&
          faults++ < 5) {
        ADD_FAILURE() << "set-point " << k << ": " << p[k] << " after " << p[k - 1] << ", "
                      << p[k - 2] << " (at most " << step << " per period, a change of "
                      << change << ", over five periods " << jerkChange << "; was " << jerk
                      << ")";
      }
    }
    EXPECT_EQ(faults, 0u);
    points.push_back(std::move(p));
  }
  // The path never comes to rest between its first and its last step: a
  // queue that ran dry would stop it and hold it until records came.
  const std::size_t count = std::min(points[0].size(), points[1].size());
  const auto still = [&](std::size_t k) {
    return points[0][k] == points[0][k - 1] && points[1][k] == points[1][k - 1];
  };
  std::size_t first = count, last = 0;
  for (std::size_t k = 1; k < count; ++k) {
    if (!still(k)) {
      first = std::min(first, k);
      last = k;
    }
  }
  ASSERT_LT(first, last);
  std::size_t starved = 0, stillRun = 0;
  for (std::size_t k = first; k <= last; ++k) {
    stillRun = still(k) ? stillRun + 1 : 0;
    if (stillRun == kRestPeriods && starved++ < 5) {
      ADD_FAILURE() << "the path stood still from period " << k + 1 - kRestPeriods;
    }
  }
  EXPECT_EQ(starved, 0u);

  ExpectNothingLeft();
}

// The queue holds far more than braking from any velocity of the path
// needs, and the application keeps it so: the path never slows down to a
// stop, not for one period.
TEST_F(DensePathChainTest, AFullQueueOfShortLinesNeverLetsThePathStand) {
  const fs::path frames = folder_ / "frames.log";
  const std::string ini = WriteIniWith(
      fs::path(kSampleIni), folder_ / "dense.ini",
      {{"RealTimeThreadIntWaitTime", "5000"}, {"MaxNoBufferedPathVec", std::to_string(kLargeQueue)}});
  ASSERT_NO_FATAL_FAILURE(StartHomedMachine(ini, frames.string()));
  std::array<std::int32_t, 9> start{};
  start.fill(LINKORA_NO_MOVE);
  start[0] = kShortLinesStart;
  start[1] = kShortLinesStart;
  ASSERT_EQ(mctl_MoveAbs(start.data(), LINKORA_POSITION_ARRAY_SIZE), LINKORA_SUCCESS);
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  LinkoraMotionControlStatus status{};
  do {
    std::this_thread::sleep_for(10ms);
    ASSERT_EQ(mctl_GetStatus(&status, sizeof status), LINKORA_SUCCESS);
  } while (status.InMotion != 0 && std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(status.InMotion, 0u);
  const std::size_t framesBefore = ReadFrameLog(frames).size();

  ASSERT_NO_FATAL_FAILURE(RunPath(Polyline(kShortLineLength), kDriveVelocityLimit));
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);

  const std::vector<LoggedFrame> log = ReadFrameLog(frames);
  const PathPeriods periods =
      PathPeriodsOf({SetPoints(log, 0x301, framesBefore), SetPoints(log, 0x302, framesBefore)},
                    kSmallestMovingStep);
  ASSERT_TRUE(periods.moved);
  EXPECT_EQ(periods.standing, 0u) << "of " << periods.last - periods.first + 1
                                  << " periods inside the path";
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::examples_test
