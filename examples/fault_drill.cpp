// fault_drill: runs a machine through the faults an operator meets and
// recovers from each, showing what the controller reports on the way.
//
//   fault_drill [--pause] [INI-FILE [MACHINE-DESCRIPTION]]
//
// It starts the driver host (next to the program, on the default machine or
// on MACHINE-DESCRIPTION) in the namespace of VANTOR_NAMESPACE, puts channel
// 1 into CNC mode from INI-FILE (default: machine.ini next to the program),
// resets and homes the drives and runs a short path. Then, one after the
// other: a move that runs Z onto its limit switch, a drive fault injected
// into X's drive through the driver host while X moves, Z's drive falling
// silent while X moves, a quick stop (break) while X moves, and the driver
// host killed while X moves and started again. For each it prints the
// fault, how long the controller took to stop and report it, the status
// the library reports (the controller's flags and each axis's drive as the
// controller sees it), then the recovery steps with their answers and
// times (reset, limit-switch move-out and homing as the status asks for
// them; for the silent drive its link restored first; for the driver host
// CNC mode left, the host started again and CNC mode entered anew), and
// the short path run again.
//
// With --pause it waits for Enter after each fault's status before it
// recovers, so that the drives can be looked at meanwhile (through the
// driver host's control endpoint). Exit code 0 when every fault was
// reported and recovered from, 1 otherwise (after leaving CNC mode and
// stopping the driver host), 2 for bad arguments.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "example_support.h"
#include "examples/drill_devhost.h"
#include "linkora.h"

namespace {

using vantor::examples::DrillDevhost;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kProgram[] = "fault_drill";

constexpr std::uint32_t kAllAxes = 0b111;  // X, Y (a gantry pair) and Z
constexpr std::uint32_t kAxisCount = 3;
constexpr std::uint32_t kX = 0;
constexpr std::uint32_t kZ = 2;
constexpr std::uint32_t kMotionStateBreak = 2;
// The emergency code the drive fault carries: continuous over-current.
constexpr unsigned kInjectedEmergency = 0x2310;
// How far X travels in the moves that the faults interrupt, and how far it
// must have gone before a fault comes.
constexpr std::int32_t kLongTravel = 400000;
constexpr std::int32_t kUnderWay = 5000;
// The move that runs Z onto its negative limit switch: Z stands a little
// above it after homing.
constexpr std::array<std::int32_t, 3> kIntoTheSwitch{100000, 100000, -10000};
// The short path after each recovery: out and back in XY, Z up and down.
constexpr std::int32_t kShortPath[][3] = {
    {20000, 0, 0}, {20000, 20000, 5000}, {0, 20000, 5000}, {0, 0, 0}};
// A drive at rest follows its set position to within this (units).
constexpr std::int32_t kStandingTolerance = 20;
// The machine counts as standing once its positions keep still this long.
constexpr auto kStandingFor = 500ms;
// Bounds for what takes seconds on a sane machine: a hang ends the drill.
constexpr auto kReportBound = 30s;
constexpr auto kUnderWayBound = 30s;
constexpr auto kPathBound = 120s;
constexpr auto kEnterBound = std::chrono::minutes(10);

using Positions = std::array<std::int32_t, 9>;

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Within the standing tolerance of each other, axis by axis.
bool Near(const Positions& a, const Positions& b) {
  for (std::uint32_t axis = 0; axis < kAxisCount; ++axis) {
    if (std::abs(a[axis] - b[axis]) > kStandingTolerance) return false;
  }
  return true;
}

bool ReadPositions(Positions& positions) {
  positions.fill(0);
  return mctl_GetPosition(positions.data(), sizeof positions) == LINKORA_SUCCESS;
}

// What the library reports: the controller's status, each axis's status
// and, for an axis that communicates, its drive's current conditions from
// the complete status.
struct Report {
  LinkoraMotionControlStatus status{};
  std::array<LinkoraAxisStatus, kAxisCount> axes{};
  LinkoraCompleteStatusRecord complete{};
};

bool ReadReport(Report& report) {
  report = Report{};
  if (!Succeeded(kProgram, "mctl_GetStatus",
                 mctl_GetStatus(&report.status, sizeof report.status)) ||
      !Succeeded(kProgram, "mctl_specfct_GetCompleteStatus",
                 mctl_specfct_GetCompleteStatus(&report.complete, sizeof report.complete))) {
    return false;
  }
  for (std::uint32_t axis = 0; axis < kAxisCount; ++axis) {
    if (!Succeeded(kProgram, "mctl_GetAxisStatus",
                   mctl_GetAxisStatus(static_cast<std::int32_t>(axis), &report.axes[axis],
                                      sizeof report.axes[axis]))) {
      return false;
    }
  }
  return true;
}

// A condition is present when its OK word is 0.
int Present(std::uint32_t okWord) { return okWord == 0 ? 1 : 0; }

void PrintReport(const Report& report) {
  const LinkoraMotionControlStatus& s = report.status;
  std::printf(
      "  status: moving %u, in motion %u, quick stop %u, communication fail %u, hardware fail %u, "
      "limit switch %u (negative axes 0x%X, positive axes 0x%X)\n",
      static_cast<unsigned>(s.IsMoving), static_cast<unsigned>(s.InMotion),
      static_cast<unsigned>(report.complete.QuickStopActive),
      static_cast<unsigned>(s.CommunicationFail), static_cast<unsigned>(s.HardwareFail),
      static_cast<unsigned>(s.HWLSActive), static_cast<unsigned>(s.NegHWLSMask),
      static_cast<unsigned>(s.PosHWLSMask));
  for (std::uint32_t axis = 0; axis < kAxisCount; ++axis) {
    const LinkoraAxisNodes& nodes = report.complete.AxisNodes[axis];
    std::printf("  axis %u (node %u", static_cast<unsigned>(axis + 1),
                static_cast<unsigned>(nodes.NodeNo));
    if (nodes.SlaveAxisNo != 0) {
      std::printf(", gantry node %u", static_cast<unsigned>(nodes.SlaveNodeNo));
    }
    // Without communication the drive's conditions are those of its last
    // answer: they are not shown.
    if (report.axes[axis].CommunicationFail != 0) {
      std::printf("): communication fail\n");
      continue;
    }
    const LinkoraDriveState& drive = report.complete.DriveState[axis];
    std::printf(
        "): fault %d, operation enabled %d, negative limit switch %d, positive limit switch %d\n",
        Present(drive.FaultActive), 1 - Present(drive.NoOperationEnable),
        Present(drive.NegHweError), Present(drive.PosHweError));
  }
  std::fflush(stdout);
}

// Waits (bounded) until `shown` holds, the controller reports no motion
// and the positions it reports keep still; the report is then in `report`
// and `since` is when it began to hold.
bool AwaitStoppedWith(const std::function<bool(const Report&)>& shown, Report& report,
                      Clock::time_point& since) {
  const auto deadline = Clock::now() + kReportBound;
  Positions last{};
  ReadPositions(last);
  auto still = Clock::now();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    if (!ReadReport(report)) return false;
    Positions now{};
    // A channel that lost its driver may answer no positions: they keep still.
    ReadPositions(now);
    if (!Near(now, last)) {
      last = now;
      still = Clock::now();
    }
    const bool stopped = report.status.IsMoving == 0 && report.status.InMotion == 0;
    if (!stopped || !shown(report)) still = Clock::now();
    if (Clock::now() - still >= kStandingFor) {
      since = still;
      return true;
    }
  }
  return false;
}

// Waits for Enter on standard input, at most kEnterBound; the end of the
// input counts as Enter.
void AwaitEnter() {
  std::printf("press Enter to recover\n");
  std::fflush(stdout);
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready =
      ::poll(&input, 1, static_cast<int>(std::chrono::milliseconds(kEnterBound).count()));
  if (ready <= 0) return;
  char line[256];
  static_cast<void>(std::fgets(line, sizeof line, stdin));
}

class Drill {
 public:
  Drill(DrillDevhost& devhost, std::string ini, bool pause)
      : devhost_(devhost), ini_(std::move(ini)), pause_(pause) {}

  bool Run() {
    if (!StartDevhost("") || !EnterCncMode("") || !MakeReady("") || !ShortPath("")) return false;
    return LimitSwitchHit() && InjectedDriveFault() && SilentDrive() && QuickStop() &&
           DevhostRestart();
  }

  // Leaves CNC mode if it is on; true when it was left cleanly.
  bool Leave() {
    if (!inCncMode_) return true;
    inCncMode_ = false;
    return LeaveCncMode(kProgram) != 0;
  }

 private:
  bool StartDevhost(const char* indent) {
    const auto start = Clock::now();
    std::string why;
    if (!devhost_.Start(why)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
      return false;
    }
    std::printf("%sdriver host (process %u) serves after %ld ms\n", indent,
                static_cast<unsigned>(devhost_.processId()), MillisecondsSince(start));
    std::fflush(stdout);
    return true;
  }

  bool EnterCncMode(const char* indent) {
    const LinkoraStatus status = mctl_Initialize(ini_.c_str());
    if (!IsSuccess(status)) {
      std::fprintf(stderr, "%s: initialisation file %s\n", kProgram, ini_.c_str());
      PrintFailure(kProgram, "mctl_Initialize", status);
      return false;
    }
    inCncMode_ = true;
    std::printf("%sCNC mode on\n", indent);
    std::fflush(stdout);
    return true;
  }

  // Runs one step, printing its answer and duration.
  static bool Step(const char* indent, const char* what, const char* call,
                   const std::function<LinkoraStatus()>& step) {
    const auto start = Clock::now();
    const LinkoraStatus status = step();
    std::printf("%s%s: 0x%08X in %ld ms\n", indent, what, static_cast<unsigned>(status),
                MillisecondsSince(start));
    std::fflush(stdout);
    return Succeeded(kProgram, call, status) != 0;
  }

  // The recovery the status asks for: a reset; with a limit switch active
  // the move-out of the axes on it and a reset; with an axis that lost its
  // reference homing and a reset (homing leaves "not operation enabled"
  // latched, which holds every motion until the reset clears it).
  bool MakeReady(const char* indent) {
    if (!Step(indent, "reset", "mctl_Reset", mctl_Reset)) return false;
    Report report;
    if (!ReadReport(report)) return false;
    if (report.status.HWLSActive != 0) {
      const std::uint32_t axes = report.status.NegHWLSMask | report.status.PosHWLSMask;
      if (!Step(indent, "limit-switch move-out", "mctl_LeaveHWLS",
                [&] { return mctl_LeaveHWLS(axes, 0); }) ||
          !Step(indent, "reset", "mctl_Reset", mctl_Reset) || !ReadReport(report)) {
        return false;
      }
    }
    if (report.status.NeedReferenceRun != 0) {
      if (!Step(indent, "homing", "mctl_Reference", [] { return mctl_Reference(kAllAxes); }) ||
          !Step(indent, "reset", "mctl_Reset", mctl_Reset) || !ReadReport(report)) {
        return false;
      }
    }
    if (report.status.NeedReferenceRun != 0 || report.status.HWLSActive != 0) {
      std::fprintf(stderr, "%s: the machine is still not ready after its recovery\n", kProgram);
      return false;
    }
    return true;
  }

  // The short path in path mode; it must end where it was programmed to.
  bool ShortPath(const char* indent) {
    const auto start = Clock::now();
    if (!Succeeded(kProgram, "mctl_cp_EnablePath", mctl_cp_EnablePath(0))) return false;
    for (const auto& move : kShortPath) {
      Positions target{};
      std::copy(std::begin(move), std::end(move), target.begin());
      if (!Succeeded(kProgram, "mctl_MoveAbs", mctl_MoveAbs(target.data(), sizeof target))) {
        return false;
      }
    }
    if (!Succeeded(kProgram, "mctl_cp_StartPath", mctl_cp_StartPath(0))) return false;
    const auto deadline = Clock::now() + kPathBound;
    for (;;) {
      LinkoraMotionControlStatus status{};
      LinkoraPathBufferStatus path{};
      if (!Succeeded(kProgram, "mctl_GetStatus", mctl_GetStatus(&status, sizeof status)) ||
          !Succeeded(kProgram, "mctl_cp_GetBufferStatus",
                     mctl_cp_GetBufferStatus(&path, sizeof path))) {
        return false;
      }
      if (status.InMotion == 0 && status.IsMoving == 0 && path.SegmentCount == 0) break;
      if (Clock::now() >= deadline) {
        std::fprintf(stderr, "%s: the short path did not end in time\n", kProgram);
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (!Succeeded(kProgram, "mctl_cp_EndPath", mctl_cp_EndPath(0)) ||
        !Succeeded(kProgram, "mctl_cp_DisablePath", mctl_cp_DisablePath(0))) {
      return false;
    }
    Positions reached{};
    if (!ReadPositions(reached)) return false;
    const auto& end = kShortPath[std::size(kShortPath) - 1];
    std::printf(
        "%sshort path of %zu moves in %.1f s, programmed end (%d, %d, %d), reached "
        "(%d, %d, %d)\n",
        indent, std::size(kShortPath), SecondsSince(start), end[0], end[1], end[2], reached[0],
        reached[1], reached[2]);
    std::fflush(stdout);
    Positions programmed{};
    std::copy(std::begin(end), std::end(end), programmed.begin());
    if (!Near(reached, programmed)) {
      std::fprintf(stderr, "%s: the short path ended away from its end\n", kProgram);
      return false;
    }
    return true;
  }

  // A move of X far away, under way once X has left its start.
  bool StartLongMove() {
    Positions start{};
    if (!Succeeded(kProgram, "mctl_GetPosition", mctl_GetPosition(start.data(), sizeof start))) {
      return false;
    }
    Positions far = start;
    far[kX] += kLongTravel;
    if (!Succeeded(kProgram, "mctl_MoveAbs", mctl_MoveAbs(far.data(), sizeof far))) return false;
    const auto deadline = Clock::now() + kUnderWayBound;
    Positions now{};
    while (ReadPositions(now) && now[kX] - start[kX] < kUnderWay) {
      if (Clock::now() >= deadline) {
        std::fprintf(stderr, "%s: X did not get under way\n", kProgram);
        return false;
      }
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Waits until the controller has stopped and `shown` tells that it
  // reports the fault, prints what the library reports, and (with --pause)
  // waits for the operator.
  bool ShowFault(Clock::time_point injected, const std::function<bool(const Report&)>& shown) {
    Report report;
    Clock::time_point since;
    if (!AwaitStoppedWith(shown, report, since)) {
      std::fprintf(stderr, "%s: the controller did not stop and report the fault within %ld s\n",
                   kProgram, static_cast<long>(kReportBound.count()));
      return false;
    }
    std::printf(
        "  stopped and reported %ld ms after the fault\n",
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since - injected).count()));
    PrintReport(report);
    if (pause_) AwaitEnter();
    return true;
  }

  static void Fault(int number, const char* what) {
    std::printf("\nfault %d of 5: %s\n", number, what);
    std::fflush(stdout);
  }

  bool Recovered() { return MakeReady("  recovery: ") && ShortPath("  recovery: "); }

  // Z runs onto its negative limit switch.
  bool LimitSwitchHit() {
    Fault(1, "a move runs Z onto its negative limit switch (relative 100000, 100000, -10000)");
    Positions step{};
    std::copy(kIntoTheSwitch.begin(), kIntoTheSwitch.end(), step.begin());
    const auto started = Clock::now();
    if (!Succeeded(kProgram, "mctl_MoveRel", mctl_MoveRel(step.data(), sizeof step))) {
      return false;
    }
    return ShowFault(started,
                     [](const Report& r) { return (r.status.NegHWLSMask & (1u << kZ)) != 0; }) &&
           Recovered();
  }

  // X's drive falls into a fault while X moves.
  bool InjectedDriveFault() {
    char what[128];
    std::snprintf(what, sizeof what, "X's drive falls into fault 0x%04X while X moves",
                  kInjectedEmergency);
    Fault(2, what);
    if (!StartLongMove()) return false;
    const auto injected = Clock::now();
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", kInjectedEmergency);
    if (!Inject("node can0 " + NodeOf(kX) + " fault " + code)) return false;
    return ShowFault(injected,
                     [](const Report& r) { return r.complete.DriveState[kX].FaultActive == 0; }) &&
           Recovered();
  }

  // Z's drive falls silent while X moves; its link comes back before the
  // recovery.
  bool SilentDrive() {
    Fault(3, "Z's drive falls silent while X moves");
    if (!StartLongMove()) return false;
    const std::string node = "node can0 " + NodeOf(kZ) + " silent ";
    const auto injected = Clock::now();
    if (!Inject(node + "on")) return false;
    if (!ShowFault(injected, [](const Report& r) { return r.status.CommunicationFail != 0; })) {
      return false;
    }
    return Inject(node + "off", "  recovery: ") && Recovered();
  }

  // The operator's quick stop while X moves.
  bool QuickStop() {
    Fault(4, "quick stop (break) while X moves");
    if (!StartLongMove()) return false;
    const auto injected = Clock::now();
    if (!Step("  ", "break", "mctl_SetMotionState",
              [] { return mctl_SetMotionState(kMotionStateBreak); })) {
      return false;
    }
    return ShowFault(injected, [](const Report& r) { return r.complete.QuickStopActive != 0; }) &&
           Recovered();
  }

  // The driver host dies while X moves and is started again.
  bool DevhostRestart() {
    Fault(5, "the driver host is killed while X moves");
    if (!StartLongMove()) return false;
    const auto injected = Clock::now();
    devhost_.Kill();
    if (!ShowFault(injected, [](const Report& r) {
          return r.status.CommunicationFail != 0 || r.status.HardwareFail != 0;
        })) {
      return false;
    }
    // The channel cannot outlive its driver: CNC mode is left (a second
    // exit closes the channel when the first could not take the drives
    // out of operation) and entered anew on the new driver host.
    const auto start = Clock::now();
    const bool left = Leave();
    std::printf("  recovery: CNC mode left%s in %ld ms\n", left ? "" : " after a failed exit",
                MillisecondsSince(start));
    std::fflush(stdout);
    return StartDevhost("  recovery: ") && EnterCncMode("  recovery: ") && Recovered();
  }

  // The node id of an axis's drive, as the controller names it.
  std::string NodeOf(std::uint32_t axis) {
    Report report;
    if (!ReadReport(report)) return "0";
    return std::to_string(report.complete.AxisNodes[axis].NodeNo);
  }

  // One command to the driver host, printed with its answer.
  bool Inject(const std::string& command, const char* indent = "  ") {
    const std::string answer = devhost_.Command(command);
    std::printf("%sdriver host: %s: %s\n", indent, command.c_str(), answer.c_str());
    std::fflush(stdout);
    if (answer != "ok") {
      std::fprintf(stderr, "%s: the driver host refused \"%s\": %s\n", kProgram, command.c_str(),
                   answer.c_str());
      return false;
    }
    return true;
  }

  DrillDevhost& devhost_;
  std::string ini_;
  bool pause_;
  bool inCncMode_ = false;
};

void Usage() {
  std::fputs(
      "usage: fault_drill [--pause] [INI-FILE [MACHINE-DESCRIPTION]]\n"
      "  --pause              wait for Enter after each fault's status\n"
      "  INI-FILE             initialisation file (default: machine.ini next to the program)\n"
      "  MACHINE-DESCRIPTION  the driver host's machine (default: the default machine)\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  const bool pause = argc > 1 && std::strcmp(argv[1], "--pause") == 0;
  if (pause) ++next;
  if (argc - next > 2) {
    Usage();
    return 2;
  }
  for (int i = next; i < argc; ++i) {
    if (argv[i][0] == '-') {
      Usage();
      return 2;
    }
  }
  char folder[kPathCapacity];
  if (!ProgramFolder(folder, sizeof folder)) {
    std::fprintf(stderr, "%s: cannot find the program's folder\n", kProgram);
    return 1;
  }
  const std::string ini = argc > next ? argv[next] : std::string(folder) + "machine.ini";
  const std::string machine = argc > next + 1 ? argv[next + 1] : std::string();

  DrillDevhost devhost(std::string(folder) + "devhost", machine);
  Drill drill(devhost, ini, pause);
  const bool good = drill.Run();
  const bool left = drill.Leave();
  devhost.Stop();
  if (good && left) std::printf("\nall 5 faults reported and recovered from\n");
  return good && left ? 0 : 1;
}
