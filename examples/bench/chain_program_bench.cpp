// The dense part programs over the whole chain, as an application runs
// them: the driver host on the homing machine (its drives' default limits
// are the sample machine of kernel/bench/dense_programs.h: 200 mm/s,
// 2000 mm/s^2 at 2500 increments per mm), the kernel started by the library
// from machine.ini with the controller's segment queue at a given size, the
// machine homed, and the polyline, the corner program and the demo's
// program handed over through the library's path buffer at the limit
// velocity, the application topping the queue up as fast as it takes
// records. The application side uses nothing but linkora.h.
//
// The set-points the drives received are decoded from the driver host's
// frame log. Printed per program and queue size:
//   - the path time (the periods from the first set-point that steps by
//     more than an increment to the last, times the interpolation period
//     the kernel wrote to the drives);
//   - the time the rules bound the path to (the in-process benchmark's
//     bound) and the ratio;
//   - the periods inside the path in which no axis moved;
//   - the axes' largest velocity and acceleration against their limits,
//     and the path velocity over the last periods before its end (a
//     braking ramp to rest arrives at about 1.5 mm/s there; a path that
//     runs into its end point arrives far faster);
//   - the smallest queue the kernel reported while the application still
//     had moves to hand over;
//   - the slowest and the 99th percentile transfer call of the path buffer,
//     and beside it the 99th percentile of the status calls made meanwhile;
//   - whether the path ended on the program's end point;
//   - beside them, what the machine did meanwhile: a real-time thread of
//     the application's process sleeps to 1 ms deadlines, and its periods
//     more than 5 ms late are the machine's stalls. The times the queue ran
//     dry and the transfer calls over 5 ms are counted with how many of
//     them came within or right after such a stall.
//
// Usage: chain_program_bench [runs [queue size...]]
//   runs defaults to 1, the queue sizes to 50 1000 20000.
// Goals: polyline within 1.1x its rule bound with no standing period,
// transfer p99 below 5 ms, corner and demo no slower than before; no axis
// beyond its acceleration limit, and every program brought to rest at its
// end point.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "examples/drill_devhost.h"
#include "examples/tests/chain_processes.h"
#include "examples/tests/set_point_frames.h"
#include "interface/include/linkora.h"
#include "kernel/bench/dense_programs.h"
#include "platform/os/bench/period_floor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vantor::bench::Move;
using Clock = std::chrono::steady_clock;
using Span = vantor::os::bench::MonotonicSpan;

constexpr LinkoraStatus kBufferFull = 0xC914000Du;
constexpr LinkoraStatus kQueueFull = 0xC9130022u;
constexpr LinkoraStatus kMotionActive = 0xC9130024u;
constexpr std::uint32_t kAllAxes = 0b111;
constexpr std::uint32_t kDrives[] = {1, 2, 3, 4};
// The homing machine's drives home on the release of their negative limit
// switches; their home lies this far beyond.
constexpr std::int32_t kHomeOffset = 2000;
// The programs run with their lowest corner here: clear of the negative
// switches, and the polyline stays within the positive ones.
constexpr double kProgramCorner = 200000.0;
// No sane run of a program takes this long, nor the move to its start.
constexpr auto kPathBound = 600s;
// The set-point PDOs of X, Y (the gantry's master) and Z.
constexpr std::uint32_t kSetPointCobIds[] = {0x301, 0x302, 0x304};
constexpr std::uint32_t kPeriodDrive = 1;
// Steps (increments per period) that only a ramp from or to rest rounds
// down to: the path time runs from the first larger step to the last.
constexpr std::int64_t kSmallestMovingStep = 2;
// A transfer or status call slower than this is counted as slow.
constexpr double kSlowTransfer_ms = 5.0;
// A dry queue counts as following a stall when one ended this shortly
// before: the queues the benchmark runs hold some tens of milliseconds.
constexpr std::int64_t kStallReach_ns = 100'000'000;
// The machine floor's period, and enough periods for the longest path.
constexpr double kFloorPeriod_us = 1000.0;
constexpr std::size_t kFloorPeriods = 600'000;
// The programs run at the drives' velocity limit.
constexpr auto kVelocity = static_cast<std::int32_t>(vantor::bench::kVelocity);

struct Failure {
  std::string what;
};

void Check(LinkoraStatus status, const std::string& what) {
  if (status != LINKORA_SUCCESS) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", status);
    throw Failure{what + " answered " + text};
  }
}

using Coordinates = std::array<std::int32_t, 9>;

Coordinates DesiredPosition() {
  Coordinates at{};
  Check(mctl_GetDesiredPos(at.data(), LINKORA_POSITION_ARRAY_SIZE), "mctl_GetDesiredPos");
  return at;
}

std::uint32_t QueuedSegments() {
  LinkoraPathBufferStatus status{};
  Check(mctl_cp_GetBufferStatus(&status, sizeof status), "mctl_cp_GetBufferStatus");
  return status.SegmentCount;
}

bool InMotion() {
  LinkoraMotionControlStatus status{};
  Check(mctl_GetStatus(&status, sizeof status), "mctl_GetStatus");
  return status.InMotion != 0;
}

template <typename Condition>
void Await(Condition&& done, const std::string& what) {
  const auto deadline = Clock::now() + kPathBound;
  while (!done()) {
    if (Clock::now() >= deadline) throw Failure{what + " did not happen in time"};
    std::this_thread::sleep_for(10ms);
  }
}

// A program's moves issued to the library, about an origin.
class MoveIssuer {
 public:
  explicit MoveIssuer(const vantor::bench::Point& origin) : origin_(origin) {}

  LinkoraStatus Issue(const Move& move) const {
    if (!move.arc) {
      Coordinates target{};
      target.fill(LINKORA_NO_MOVE);
      for (std::size_t i = 0; i < 3; ++i) target[i] = At(move.end, i);
      return mctl_MoveAbs(target.data(), LINKORA_POSITION_ARRAY_SIZE);
    }
    // 0 XY, 1 XZ, 2 YZ.
    const std::int32_t plane = move.first == 0 ? (move.second == 1 ? 0 : 1) : 2;
    const std::int32_t centreA = Shifted(move.centreA, static_cast<std::size_t>(move.first));
    const std::int32_t centreB = Shifted(move.centreB, static_cast<std::size_t>(move.second));
    if (move.sweep == 0.0) {
      LinkoraCircleRecord record{};
      record.Plane = plane;
      record.Direction = move.rising ? 1 : 0;
      record.CircleValue[0] = centreA;
      record.CircleValue[1] = centreB;
      for (std::size_t i = 0; i < 3; ++i) record.EndPosition[i] = At(move.end, i);
      return mctl_CircleAbs(&record, sizeof record);
    }
    LinkoraHelixRecord record{};
    record.Plane = plane;
    record.Direction = move.rising ? 1 : 0;
    record.HelixValue[0] =
        static_cast<std::int32_t>(std::lround(move.sweep / vantor::bench::kArcSecond));
    record.HelixValue[1] = centreA;
    record.HelixValue[2] = centreB;
    for (std::size_t i = 0; i < 3; ++i) record.EndPosition[i] = At(move.end, i);
    return mctl_HelixAbs(&record, sizeof record);
  }

  std::int32_t At(const vantor::bench::Point& p, std::size_t axis) const {
    return Shifted(p[axis], axis);
  }

 private:
  std::int32_t Shifted(double value, std::size_t axis) const {
    return static_cast<std::int32_t>(std::lround(origin_[axis] + value));
  }
  vantor::bench::Point origin_;
};

// What the application saw while it handed a program over.
struct Feeding {
  std::vector<double> transfers_ms;
  // The status calls beside them: what any call of the application waits
  // for the kernel and the scheduler, for comparison.
  std::vector<double> statusCalls_ms;
  std::uint32_t smallestQueue = UINT32_MAX;
  bool started = false;
  // On the floor's clock: when the queue was seen empty after it had held
  // segments, and the transfer calls slower than kSlowTransfer_ms.
  bool dry = false;
  std::vector<std::int64_t> dryAt_ns;
  std::vector<Span> slowTransfers;
  std::vector<Span> slowStatusCalls;
};

bool Overlap(const Span& a, const Span& b) {
  return a.startNanoseconds <= b.endNanoseconds && b.startNanoseconds <= a.endNanoseconds;
}

// How many of `spans` overlap one of the floor's late periods.
std::size_t InsideStalls(const std::vector<Span>& spans, const std::vector<Span>& stalls) {
  return static_cast<std::size_t>(std::count_if(spans.begin(), spans.end(), [&](const auto& span) {
    return std::any_of(stalls.begin(), stalls.end(),
                       [&](const auto& stall) { return Overlap(span, stall); });
  }));
}

// Hands the library's buffer over until the controller takes it, starting
// the path on the first full queue; `movesLeft` tells whether the program
// still has moves the library has not taken.
void HandOver(Feeding& feeding, bool movesLeft) {
  const auto deadline = Clock::now() + kPathBound;
  for (;;) {
    std::uint32_t refused = 0;
    const std::int64_t start = vantor::os::bench::SleepFloor::Now();
    const LinkoraStatus result = mctl_cp_TransferDllPathBuffer(&refused);
    const std::int64_t end = vantor::os::bench::SleepFloor::Now();
    const double took_ms = static_cast<double>(end - start) / 1e6;
    feeding.transfers_ms.push_back(took_ms);
    if (took_ms > kSlowTransfer_ms) feeding.slowTransfers.push_back({start, end});
    if (feeding.started && movesLeft) {
      const std::int64_t asked = vantor::os::bench::SleepFloor::Now();
      const std::uint32_t queued = QueuedSegments();
      const std::int64_t answered = vantor::os::bench::SleepFloor::Now();
      const double asked_ms = static_cast<double>(answered - asked) / 1e6;
      feeding.statusCalls_ms.push_back(asked_ms);
      if (asked_ms > kSlowTransfer_ms) feeding.slowStatusCalls.push_back({asked, answered});
      feeding.smallestQueue = std::min(feeding.smallestQueue, queued);
      if (queued == 0 && !feeding.dry)
        feeding.dryAt_ns.push_back(vantor::os::bench::SleepFloor::Now());
      feeding.dry = queued == 0;
    }
    if (result != kQueueFull || refused != 0) {
      Check(result, "mctl_cp_TransferDllPathBuffer (record " + std::to_string(refused) + ")");
      return;
    }
    if (!feeding.started) {
      Check(mctl_cp_StartPath(0), "mctl_cp_StartPath");
      feeding.started = true;
    }
    if (Clock::now() >= deadline) throw Failure{"the queue never took the buffer"};
    std::this_thread::sleep_for(1ms);
  }
}

struct ProgramFigures {
  double pathTime = 0.0;
  double bound = 0.0;
  std::size_t standing = 0;
  // The axes' largest velocity and acceleration against their limits, and
  // the path velocity of the last periods before the path's end, mm/s.
  double worstVelocity = 0.0;
  double worstAcceleration = 0.0;
  double arrival_mmps = 0.0;
  std::string smallestQueue;  // "-": every move was taken before the path started
  double slowestTransfer_ms = 0.0;
  double transferP99_ms = 0.0;
  double statusP99_ms = 0.0;  // 0: no status call was timed
  bool endedOnEnd = false;
  // The machine's stalls over the path, and what came with them.
  std::size_t stalls = 0;
  double worstStall_ms = 0.0;
  std::size_t drySpells = 0;
  std::size_t dryAfterStall = 0;
  std::size_t slowTransfers = 0;
  std::size_t slowInsideStall = 0;
  std::size_t statusCalls = 0;
  std::size_t slowStatusCalls = 0;
  std::size_t slowStatusInsideStall = 0;
};

void CountStalls(const Feeding& feeding, const std::vector<Span>& stalls, ProgramFigures& figures) {
  figures.stalls = stalls.size();
  for (const auto& stall : stalls) {
    figures.worstStall_ms =
        std::max(figures.worstStall_ms,
                 static_cast<double>(stall.endNanoseconds - stall.startNanoseconds) / 1e6);
  }
  std::vector<Span> dryReach;
  for (const std::int64_t at : feeding.dryAt_ns) dryReach.push_back({at - kStallReach_ns, at});
  figures.drySpells = dryReach.size();
  figures.dryAfterStall = InsideStalls(dryReach, stalls);
  figures.slowTransfers = feeding.slowTransfers.size();
  figures.slowInsideStall = InsideStalls(feeding.slowTransfers, stalls);
  figures.statusCalls = feeding.statusCalls_ms.size();
  figures.slowStatusCalls = feeding.slowStatusCalls.size();
  figures.slowStatusInsideStall = InsideStalls(feeding.slowStatusCalls, stalls);
}

// The origin that puts the program's lowest corner on kProgramCorner.
vantor::bench::Point OriginFor(const std::vector<Move>& program) {
  vantor::bench::Point low{0.0, 0.0, 0.0};
  for (const Move& move : program) {
    for (std::size_t i = 0; i < 3; ++i) low[i] = std::min(low[i], move.end[i]);
  }
  return {kProgramCorner - low[0], kProgramCorner - low[1], kProgramCorner - low[2]};
}

// One CNC session on the driver host with the queue at one size.
class ChainSession {
 public:
  ChainSession(const fs::path& folder, std::int32_t queueSize)
      : folder_(folder),
        frames_(folder / "frames.log"),
        devhost_(VANTOR_DEVHOST_PROGRAM, VANTOR_EXAMPLES_FOLDER "/tests/data/homing_machine.json",
                 {"--candump", frames_.string()}) {
    ini_ = vantor::examples_test::WriteIniWith(
        fs::path(VANTOR_EXAMPLES_FOLDER "/machine.ini"), folder / "bench.ini",
        {{"MaxNoBufferedPathVec", std::to_string(queueSize)},
         {"RealTimeThreadIntWaitTime", "5000"},
         // The moves to the programs' starts, outside path mode, as fast.
         {"LinearProcessVel", std::to_string(kVelocity)},
         {"LinearFastVel", std::to_string(kVelocity)}});
  }
  ChainSession(const ChainSession&) = delete;
  ChainSession& operator=(const ChainSession&) = delete;
  ~ChainSession() {
    if (open_) static_cast<void>(mctl_Exit());
    devhost_.Stop();
  }

  void Start() {
    std::string why;
    if (!devhost_.Start(why)) throw Failure{why};
    Check(mctl_Initialize(ini_.c_str()), "mctl_Initialize");
    open_ = true;
    Check(mctl_Reset(), "mctl_Reset");
    for (const std::uint32_t drive : kDrives) {
      const std::string answer = devhost_.Command("node can0 " + std::to_string(drive) +
                                                  " write 0x607C 0 " + std::to_string(kHomeOffset));
      if (answer != "ok") throw Failure{"the home offset: " + answer};
    }
    Check(mctl_Reference(kAllAxes), "mctl_Reference");
    // The homing run leaves "not operation enabled" latched; the reset clears it.
    Check(mctl_Reset(), "mctl_Reset");
  }

  ProgramFigures Run(const std::vector<Move>& program, std::int32_t queueSize) {
    const MoveIssuer issuer(OriginFor(program));
    MoveToStart(issuer);
    const std::size_t framesBefore = vantor::examples_test::ReadFrameLog(frames_).size();
    Feeding feeding;
    vantor::os::bench::SleepFloor floor(kFloorPeriod_us, kFloorPeriods);
    Check(mctl_cp_EnablePath(0), "mctl_cp_EnablePath");
    Check(mctl_cp_EnableDllPathBuffer(0), "mctl_cp_EnableDllPathBuffer");
    LinkoraVelocityRecord velocity{};
    velocity.LinearProcessVel = velocity.RotationProcessVel = kVelocity;
    velocity.LinearFastVel = velocity.RotationFastVel = kVelocity;
    velocity.LinearTeachInVel = velocity.RotationTeachInVel = kVelocity;
    Check(mctl_cp_SetVelocity(reinterpret_cast<const std::int32_t*>(&velocity), sizeof velocity),
          "mctl_cp_SetVelocity");
    for (std::size_t next = 0; next < program.size(); ++next) {
      LinkoraStatus issued = issuer.Issue(program[next]);
      if (issued == kBufferFull) {
        HandOver(feeding, true);
        issued = issuer.Issue(program[next]);
      }
      Check(issued, "move " + std::to_string(next));
    }
    HandOver(feeding, false);
    Check(mctl_cp_DisableDllPathBuffer(0), "mctl_cp_DisableDllPathBuffer");
    if (!feeding.started) Check(mctl_cp_StartPath(0), "mctl_cp_StartPath");
    const auto deadline = Clock::now() + kPathBound;
    LinkoraStatus ended = mctl_cp_EndPath(0);
    while (ended == kMotionActive && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      ended = mctl_cp_EndPath(0);
    }
    Check(ended, "mctl_cp_EndPath");
    Check(mctl_cp_DisablePath(0), "mctl_cp_DisablePath");
    floor.Stop();
    const Coordinates reached = DesiredPosition();
    // The drives' last set-points reach the log a few periods later.
    std::this_thread::sleep_for(200ms);

    ProgramFigures figures;
    const Move& last = program.back();
    figures.endedOnEnd = reached[0] == issuer.At(last.end, 0) &&
                         reached[1] == issuer.At(last.end, 1) &&
                         reached[2] == issuer.At(last.end, 2);
    figures.bound = vantor::bench::RuleBoundTime(
        vantor::bench::Pieces(program),
        std::min<std::size_t>(static_cast<std::size_t>(queueSize), program.size()));
    Decode(framesBefore, figures);
    figures.smallestQueue = feeding.smallestQueue == UINT32_MAX
                                ? std::string("-")
                                : std::to_string(feeding.smallestQueue);
    std::vector<double>& t = feeding.transfers_ms;
    std::sort(t.begin(), t.end());
    figures.slowestTransfer_ms = t.back();
    figures.transferP99_ms = t[t.size() * 99 / 100];
    std::vector<double>& status = feeding.statusCalls_ms;
    std::sort(status.begin(), status.end());
    if (!status.empty()) figures.statusP99_ms = status[status.size() * 99 / 100];
    CountStalls(feeding, floor.LateGaps(), figures);
    return figures;
  }

 private:
  // A single move to the program's start, outside path mode.
  void MoveToStart(const MoveIssuer& issuer) {
    Coordinates target{};
    target.fill(LINKORA_NO_MOVE);
    for (std::size_t i = 0; i < 3; ++i) target[i] = issuer.At({0.0, 0.0, 0.0}, i);
    Check(mctl_MoveAbs(target.data(), LINKORA_POSITION_ARRAY_SIZE), "mctl_MoveAbs to the start");
    Await([] { return !InMotion(); }, "the move to the start");
  }

  void Decode(std::size_t framesBefore, ProgramFigures& figures) const {
    namespace et = vantor::examples_test;
    const std::vector<et::LoggedFrame> log = et::ReadFrameLog(frames_);
    const et::DriveDictionary d = et::DictionaryOf(log, kPeriodDrive);
    if (!d.written.contains(0x60C201) || !d.written.contains(0x60C202)) {
      throw Failure{"the kernel wrote no interpolation period"};
    }
    const double period =
        static_cast<double>(d.written.at(0x60C201)) *
        std::pow(10.0, static_cast<double>(static_cast<std::int8_t>(d.written.at(0x60C202))));
    std::vector<std::vector<std::int64_t>> axes;
    for (const std::uint32_t cobId : kSetPointCobIds) {
      axes.push_back(et::SetPoints(log, cobId, framesBefore));
    }
    const et::PathPeriods periods = et::PathPeriodsOf(axes, kSmallestMovingStep);
    if (!periods.moved) throw Failure{"no set-point moved"};
    figures.pathTime = static_cast<double>(periods.last - periods.first + 1) * period;
    figures.standing = periods.standing;
    figures.worstVelocity =
        static_cast<double>(periods.largestStep) / (vantor::bench::kVelocity * period);
    figures.worstAcceleration = static_cast<double>(periods.largestStepChange) /
                                (vantor::bench::kAcceleration * period * period);
    figures.arrival_mmps =
        static_cast<double>(periods.arrivalStep) / period / vantor::bench::kIncrementsPerMm;
  }

  fs::path folder_;
  fs::path frames_;
  std::string ini_;
  vantor::examples::DrillDevhost devhost_;
  bool open_ = false;
};

struct NamedProgram {
  const char* name;
  std::vector<Move> moves;
};

void RunQueueSize(const std::vector<NamedProgram>& programs, std::int32_t queueSize, int run) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/chain-bench-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw Failure{"no temporary folder"};
  const fs::path folder(name.data());
  try {
    ChainSession session(folder, queueSize);
    session.Start();
    for (const NamedProgram& program : programs) {
      const ProgramFigures f = session.Run(program.moves, queueSize);
      std::printf(
          "run %d  %-8s queue %6d: path %7.2f s  rule bound %7.2f s  ratio %5.2f  standing %5zu  "
          "worst axis v %4.2f a %4.2f  arrives at %5.2f mm/s  smallest queue %6s  transfer worst "
          "%8.2f ms  "
          "p99 %7.2f ms  (status call p99 %6.2f ms)%s\n",
          run, program.name, queueSize, f.pathTime, f.bound, f.pathTime / f.bound, f.standing,
          f.worstVelocity, f.worstAcceleration, f.arrival_mmps, f.smallestQueue.c_str(),
          f.slowestTransfer_ms, f.transferP99_ms, f.statusP99_ms,
          f.endedOnEnd ? "" : "  NOT ON ITS END POINT");
      std::printf(
          "      machine stalls > 5 ms %4zu (worst %6.1f ms)  queue ran dry %3zu (%zu after a "
          "stall)  transfers > 5 ms %3zu (%zu inside a stall)  status calls > 5 ms %3zu of %zu "
          "(%zu inside a stall)\n",
          f.stalls, f.worstStall_ms, f.drySpells, f.dryAfterStall, f.slowTransfers,
          f.slowInsideStall, f.slowStatusCalls, f.statusCalls, f.slowStatusInsideStall);
      std::fflush(stdout);
    }
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    throw;
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  // A namespace of its own, before the first named object.
  if (std::getenv("VANTOR_NAMESPACE") == nullptr) {
    const std::string space = "chain-bench-" + std::to_string(::getpid());
    ::setenv("VANTOR_NAMESPACE", space.c_str(), 1);
  }
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
  std::vector<std::int32_t> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<std::int32_t>(std::atol(argv[i])));
  if (sizes.empty()) sizes = {50, 1000, 20000};
  if (runs < 1 || std::any_of(sizes.begin(), sizes.end(), [](auto s) { return s < 1; })) {
    std::fprintf(stderr, "usage: chain_program_bench [runs [queue size...]]\n");
    return 2;
  }
  const std::vector<NamedProgram> programs = {
      {"polyline", vantor::bench::Polyline(vantor::bench::kPolylineLines)},
      {"corners", vantor::bench::Corners()},
      {"demo", vantor::bench::Demo()}};
  try {
    for (int run = 1; run <= runs; ++run) {
      for (const std::int32_t size : sizes) RunQueueSize(programs, size, run);
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "chain_program_bench: %s\n", failure.what.c_str());
    return 1;
  }
  return 0;
}
