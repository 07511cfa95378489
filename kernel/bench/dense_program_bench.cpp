// How fast the path runs what the rules allow, on the programs of
// dense_programs.h (the polyline of 20,000 lines, 1 m of path; the corner
// program; the demo's program) on the sample machine described there, with
// a fill level of 40. The programmed velocity is the limit.
//
// Each program runs through the kernel's preparation, look-ahead and
// interpolation in process on virtual time: before every cycle the queue is
// filled in hand-overs of at most 25 records (as the library's shared path
// buffer brings them), each followed by one look-ahead; the driver plays one
// entry per cycle. Printed per program and queue size:
//   - the path time (entries written x cycle time);
//   - the time the rules bound it to (`RuleBoundTime`, from the geometry
//     alone);
//   - their ratio, the longest look-ahead walk (segments visited by one
//     look-ahead) and whether a cycle starved (the queue ran out before the
//     program's end).
// Then, with the kernel's command services, the cost of one code 52 taking
// 25 polyline records into a queue of several sizes (median, p99, worst).
//
// Usage: dense_program_bench [polyline lines]
// Goals: polyline at queue 50 within 1.2x its bound; at the whole program
// queued within 1.1x of 31.8 s; code 52 p99 below 5 ms at every size; the
// corner and demo programs no slower than before.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "common/exchange_buffer.h"
#include "kernel/bench/dense_programs.h"
#include "kernel/motion/look_ahead.h"
#include "kernel/motion/path_interpolation.h"
#include "kernel/motion/segment_preparation.h"
#include "kernel/motion/segment_queue.h"

#ifdef VANTOR_BENCH_WITH_SERVICES
#include "common/byte_order.h"
#include "kernel/path/path_segments.h"
#include "kernel/tests/path_commands_fixture.h"
#endif

namespace {

using namespace vantor;
using namespace vantor::motion;
using namespace vantor::bench;
namespace xb = common::exchange_buffer;

constexpr std::uint16_t kFillLevel = 40;
constexpr std::uint16_t kDriveBufferDepth = 3;
constexpr std::int32_t kRecordsPerHandOver = 25;

// ---------------------------------------------------------------------------
// The kernel's planning and interpolation on virtual time.

struct CountingLock : LookAheadLock {
  bool ReleaseAndRetake() override {
    ++visits;
    return true;
  }
  long visits = 0;
};

struct NoSignals : PathSignals {
  void SetPathEvent(PathEventHandle) noexcept override {}
  void SignalMotionState() noexcept override {}
};

struct Machine {
  std::vector<CoordinateInput> coordinates = std::vector<CoordinateInput>(3);
  std::vector<NodeLimits> nodes = std::vector<NodeLimits>(3);
  PathParameters parameters;
  PlaneRotation rotation;

  Machine() {
    for (auto& coordinate : coordinates) coordinate.onPath = true;
    for (auto& node : nodes) {
      node.maxVelocity = kVelocity;
      node.maxAcceleration = kAcceleration;
      node.maxJerk = kJerk;
      node.kv = kGain;
    }
    parameters.cycleTime = kCycleTime;
    parameters.RadiusRoundingError = 2.0;
    parameters.AngleRoundingError = 1e-6;
    parameters.RadiusError = kRadiusError;
    parameters.PathError = kPathError;
    parameters.pathVelFacInverse = 1.0 / kPathVelFac;
    parameters.AngleToRadianFac = kArcSecond;
  }
  PlanningContext Context() const {
    return PlanningContext{parameters, rotation, true, coordinates, nodes};
  }
};

std::vector<CommandValue> ValuesOf(std::initializer_list<double> list) {
  std::vector<CommandValue> values;
  for (const double value : list) values.push_back({value, true});
  return values;
}

bool Prepare(const Move& move, PathSegment* tail, PathSegment& segment, const Machine& machine) {
  if (!move.arc) {
    const auto values = ValuesOf({move.end[0], move.end[1], move.end[2]});
    return PrepareLinearSegment({false, true, false, values}, tail, segment, machine.Context());
  }
  const auto selector = [](int axis) { return axis == 2 ? 2.0 : static_cast<double>(axis); };
  std::vector<CommandValue> values =
      ValuesOf({selector(move.first), selector(move.second), move.rising ? 1.0 : 0.0});
  if (move.sweep != 0.0) values.push_back({move.sweep / kArcSecond, true});
  for (const double v : {move.centreA, move.centreB, move.end[0], move.end[1], move.end[2]})
    values.push_back({v, true});
  return PrepareArcSegment({move.sweep == 0.0, true, values}, tail, segment, machine.Context());
}

// The set-points as the drives get them, one entry per cycle: the largest
// axis velocity, acceleration and jerk (jerk over five cycles, as a drive's
// filter sees it) against the axis limits.
class SetpointWatch {
 public:
  void Add(const Point& p) {
    history_[count_ % kKept] = p;
    ++count_;
    if (count_ < 2) return;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const double v = Difference(axis, 1, 0) / kCycleTime;
      worstVelocity_ = std::max(worstVelocity_, std::fabs(v) / kVelocity);
      if (count_ < 3) continue;
      const double a = (Difference(axis, 1, 0) - Difference(axis, 2, 1)) / (kCycleTime * kCycleTime);
      worstAcceleration_ = std::max(worstAcceleration_, std::fabs(a) / kAcceleration);
      if (count_ < 8) continue;
      const double before = (Difference(axis, 6, 5) - Difference(axis, 7, 6)) / (kCycleTime * kCycleTime);
      const double j = (a - before) / (5 * kCycleTime);
      worstJerk_ = std::max(worstJerk_, std::fabs(j) / kJerk);
    }
  }
  double worstVelocity() const { return worstVelocity_; }
  double worstAcceleration() const { return worstAcceleration_; }
  double worstJerk() const { return worstJerk_; }

 private:
  static constexpr long kKept = 8;
  // Position `back` entries ago minus the one `front` entries ago.
  double Difference(std::size_t axis, long back, long front) const {
    return At(front)[axis] - At(back)[axis];
  }
  const Point& At(long back) const { return history_[(count_ - 1 - back) % kKept]; }
  std::array<Point, kKept> history_{};
  long count_ = 0;
  double worstVelocity_ = 0.0, worstAcceleration_ = 0.0, worstJerk_ = 0.0;
};

struct RunFigures {
  SetpointWatch watch;
  double pathTime = 0.0;
  long longestWalk = 0;
  bool starved = false;
  int refused = 0;
};

RunFigures RunProgram(const std::vector<Move>& program, std::int32_t queueSize) {
  Machine machine;
  NoSignals signals;
  PathMotion motion;
  PathFlags flags;
  flags.pathMode = 1;
  flags.pathStarted = 1;
  auto exchange = std::make_unique<common::ExchangeBuffer>();
  exchange->Set(xb::kRingControl, xb::kRingRunning);
  motion.axisCount = 3;
  motion.entryAxisCount = 3;
  for (std::uint32_t axis = 0; axis < 3; ++axis) {
    motion.axes[axis].onPath = true;
    motion.entryAxes[axis] = EntryAxis{axis, false, 1.0, axis, 0};
  }
  motion.linearProcessVelocity = kVelocity;
  motion.rotaryProcessVelocity = kVelocity;
  motion.queue.capacity = queueSize;

  std::vector<std::unique_ptr<PathSegment>> owned;
  owned.reserve(program.size());
  RunFigures figures;
  std::size_t next = 0;
  long entries = 0;
  std::int32_t queued = 0;
  bool started = false;
  const long cycleLimit = 100'000'000;
  for (long cycle = 0; cycle < cycleLimit; ++cycle) {
    while (next < program.size() && motion.queue.count < queueSize) {
      const std::int32_t room = queueSize - motion.queue.count;
      const std::int32_t batch = std::min<std::int32_t>(
          {kRecordsPerHandOver, room, static_cast<std::int32_t>(program.size() - next)});
      for (std::int32_t k = 0; k < batch; ++k, ++next) {
        owned.push_back(std::make_unique<PathSegment>());
        PathSegment& segment = *owned.back();
        segment.mayMove = true;
        if (Prepare(program[next], motion.queue.tail, segment, machine)) {
          AppendSegment(motion.queue, segment);
        } else {
          ++figures.refused;
        }
      }
      CountingLock lock;
      static_cast<void>(PlanSegmentLookAhead(motion.queue, lock));
      figures.longestWalk = std::max(figures.longestWalk, lock.visits);
      flags.motionActive = 1;
      flags.pathActive = 1;
      started = true;
    }
    if (started && flags.motionActive == 0) break;
    // The driver took what was written and played one entry.
    queued = std::max(queued + exchange->Get(xb::kSetpointCount) - 1, 0);
    exchange->Set(xb::kSetpointCount, static_cast<std::int16_t>(queued));
    PathCycle pathCycle{flags,      signals, *exchange, kCycleTime, 50.0, kFillLevel,
                        kDriveBufferDepth, true, true};
    const bool programLeft = next < program.size();
    if (RunMotionTail(motion, pathCycle) == TailAction::kInterpolate) {
      InterpolationStep(motion, pathCycle);
      const auto written = std::max<std::int16_t>(exchange->Get(xb::kSetpointCount), 0);
      entries += written;
      for (std::int16_t e = 0; e < written; ++e) {
        Point p{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
          p[axis] = exchange->Load<std::int32_t>(xb::SetpointValueOffset(
                                                     static_cast<std::size_t>(e), axis))
                        .value_or(0);
        }
        figures.watch.Add(p);
      }
      if (programLeft && flags.pathActive == 0) figures.starved = true;
    }
    motion.retired = SegmentList{};
  }
  figures.pathTime = static_cast<double>(entries) * kCycleTime;
  return figures;
}

// The worst axis jerk (over five cycles, as the set-points are watched) the
// lines' own turns give at a constant path velocity, sampled once a cycle:
// what no ramp can lower at that velocity. Lines only.
double GeometryJerkAt(const std::vector<Move>& program, double velocity) {
  SetpointWatch watch;
  Point from{};
  double along = 0.0;  // of the current line, units
  const double step = velocity * kCycleTime;
  for (const Move& move : program) {
    const Point d = Sub(move.end, from);
    const double length = Norm(d);
    for (; along < length; along += step) {
      const double f = along / length;
      watch.Add({from[0] + f * d[0], from[1] + f * d[1], from[2] + f * d[2]});
    }
    along -= length;
    from = move.end;
  }
  return watch.worstJerk();
}

void Report(const char* name, const std::vector<Move>& program,
            std::initializer_list<std::int32_t> queueSizes) {
  const std::vector<Piece> pieces = Pieces(program);
  for (const std::int32_t size : queueSizes) {
    const std::int32_t queue = std::min<std::int32_t>(size, static_cast<std::int32_t>(program.size()));
    const RunFigures run = RunProgram(program, queue);
    const double bound = RuleBoundTime(pieces, static_cast<std::size_t>(queue));
    std::printf(
        "%-9s queue %6d: path %8.2f s  rule bound %8.2f s  ratio %5.2f  longest walk %6ld  "
        "worst axis v %.2f a %.2f j %.2f of the limits%s%s\n",
        name, queue, run.pathTime, bound, run.pathTime / bound, run.longestWalk,
        run.watch.worstVelocity(), run.watch.worstAcceleration(), run.watch.worstJerk(),
        run.starved ? "  STARVED" : "", run.refused != 0 ? "  (records refused)" : "");
  }
}

// The jerk the polyline's turns alone give at the velocity of its rule
// bound: the set-points' jerk figure above cannot be lower than this at
// that velocity.
void ReportGeometryJerk(const std::vector<Move>& program) {
  double length = 0.0;
  for (const Piece& piece : Pieces(program)) length += piece.length;
  const double bound = RuleBoundTime(Pieces(program), program.size());
  const double velocity = length / bound;
  std::printf("polyline  turns alone at the rule bound's mean %.1f mm/s: worst axis j %.2f of the limit\n",
              velocity / kIncrementsPerMm, GeometryJerkAt(program, velocity));
}

#ifdef VANTOR_BENCH_WITH_SERVICES
// ---------------------------------------------------------------------------
// One code 52 with 25 records into queues of several sizes.

namespace pb = common::path_buffer;
using Clock = std::chrono::steady_clock;

// The calling thread's processor time, ms: the work of a call without the
// time the scheduler kept it waiting (the machine may be loaded).
double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

void StoreLine(std::uint8_t* record, const Point& end) {
  std::fill(record, record + common::kPathBufferRecordSize, std::uint8_t{0});
  common::StoreLittleEndian<std::uint32_t>(record, kMoveRecordCode);
  common::StoreLittleEndian<std::uint32_t>(record + kRecordFlagOffset, 1);
  for (std::size_t i = 0; i < 3; ++i) {
    common::StoreLittleEndian<std::int64_t>(record + kRecordValuesOffset + 8 * i,
                                            static_cast<std::int64_t>(end[i]));
  }
}

void MeasureTransfer(const std::vector<Move>& program, std::initializer_list<std::int32_t> sizes) {
  constexpr int kCalls = 200;
  for (const std::int32_t size : sizes) {
    kernel::testing::PathKernel k;
    kernel::KernelData& data = k.data();
    for (auto& limits : data.planning.nodeLimits) {
      limits.maxVelocity = kVelocity;
      limits.maxAcceleration = kAcceleration;
      limits.maxJerk = kJerk;
      limits.kv = kGain;
    }
    data.motion.path.cycleTime = kCycleTime;
    data.motion.path.PathError = kPathError;
    data.motion.path.RadiusError = kRadiusError;
    data.motion.path.pathVelFacInverse = 1.0 / kPathVelFac;
    k.state().pathMode = 1;
    k.queue().capacity = size;
    const auto mappingSize = pb::MappingSize(kRecordsPerHandOver);
    if (!mappingSize) return;
    k.kernel().link.pathBufferMapping = os::Mapping::CreateUnnamed(*mappingSize).take();
    auto* buffer = reinterpret_cast<std::uint8_t*>(k.kernel().link.pathBufferMapping.data());
    common::PathBufferHeaderView header(std::span<std::uint8_t, common::kPathBufferHeaderSize>(
        buffer, common::kPathBufferHeaderSize));
    header.Set(pb::kCapacity, kRecordsPerHandOver);

    // The queue filled to 25 below its size, the way code 52 fills it but
    // without the clock.
    std::size_t next = 0;
    const auto fillUp = [&](std::int32_t target) {
      const kernel::PathPlanningView view(data, 3);
      while (k.queue().count < target) {
        motion::PathSegment* segment = kernel::NewPathSegment();
        const Move& move = program[next % program.size()];
        ++next;
        const auto values = ValuesOf({move.end[0], move.end[1], move.end[2]});
        if (segment == nullptr ||
            !PrepareLinearSegment({false, true, false, values}, k.queue().tail, *segment,
                                  view.Context())) {
          if (segment != nullptr) kernel::DiscardPathSegment(*segment);
          continue;
        }
        AppendSegment(k.queue(), *segment);
      }
      // The bench's own thread holds the lock and nobody closes it.
      static_cast<void>(kernel::PlanQueuedPath(data));
    };
    fillUp(size - kRecordsPerHandOver);
    std::vector<double> costs, work;
    for (int call = 0; call < kCalls; ++call) {
      for (std::int32_t r = 0; r < kRecordsPerHandOver; ++r) {
        StoreLine(buffer + pb::RecordOffset(static_cast<std::size_t>(r)),
                  program[next % program.size()].end);
        ++next;
      }
      header.Set(pb::kCount, kRecordsPerHandOver);
      const auto start = Clock::now();
      const double startWork = ThreadMilliseconds();
      const common::StatusCode result = k.Run(common::CommandCode::TransferDllPathBuffer);
      costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      work.push_back(ThreadMilliseconds() - startWork);
      if (result != common::kKernelSuccess && result != common::kKernelPathBufferError) {
        std::printf("code 52 answered 0x%08X\n", result);
        return;
      }
      // The path plays 25 segments from the head meanwhile.
      kernel::KernelData& d = k.data();
      for (std::int32_t r = 0; r < kRecordsPerHandOver && d.motionRuntime.path.queue.head; ++r) {
        motion::SegmentQueue& q = d.motionRuntime.path.queue;
        motion::PathSegment* head = q.head;
        q.head = head->next;
        if (q.head != nullptr) q.head->previous = nullptr; else q.tail = nullptr;
        --q.count;
        head->next = nullptr;
        kernel::DiscardPathSegment(*head);
      }
    }
    std::sort(costs.begin(), costs.end());
    std::sort(work.begin(), work.end());
    std::printf(
        "code 52, 25 records, queue %6d: median %7.3f ms  p99 %7.3f ms  worst %7.3f ms  "
        "(processor time p99 %7.3f ms  worst %7.3f ms)\n",
        size, costs[costs.size() / 2], costs[costs.size() * 99 / 100], costs.back(),
        work[work.size() * 99 / 100], work.back());
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::strtol(argv[1], nullptr, 10) : kPolylineLines;
  const auto polyline = Polyline(lines);
  const auto whole = static_cast<std::int32_t>(polyline.size());
  Report("polyline", polyline, {50, 1000, whole});
  ReportGeometryJerk(polyline);
  Report("corners", Corners(), {50});
  Report("demo", Demo(), {50});
  if (argc > 2) return 0;
#ifdef VANTOR_BENCH_WITH_SERVICES
  MeasureTransfer(polyline, {50, 1000, 5000, whole});
#endif
  return 0;
}
