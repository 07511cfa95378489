// fault_drill over the whole chain, on the machine whose drives stand near
// their switches: the drill runs with --pause, and at each fault's pause
// every status it showed is compared with the drives themselves, read
// through the driver host the drill started (their statuswords, inputs and
// positions, and which of them still send frames). Then the drill
// recovers; it must recover from all five faults and leave nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "examples/tests/chain_processes.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"

namespace vantor::examples_test {
namespace {

using namespace std::chrono_literals;

const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kHomingMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/homing_machine.json";
constexpr char kPause[] = "press Enter to recover";
constexpr int kFaults = 5;
// The drill takes about a minute; generous for a loaded machine.
constexpr auto kDrillBound = 270s;
// Every live drive sends within this (its feedback on each SYNC, its
// guarding answers every 100 ms), and a standing one keeps its position.
constexpr auto kLookingTime = 500ms;
// A drive at rest follows its set position to within this (increments).
constexpr long kStandingTolerance = 20;
// The DS402 statusword: state bits and the fault bit.
constexpr unsigned long kStateMask = 0x6F;
constexpr unsigned long kOperationEnabled = 0x27;
constexpr unsigned long kQuickStopActive = 0x07;
constexpr unsigned long kFaultBit = 0x08;
// The digital inputs (0x60FD): the negative and positive limit switches.
constexpr unsigned long kNegativeLimitInput = 0x1;
constexpr unsigned long kPositiveLimitInput = 0x2;

// The controller's status line as the drill shows it.
struct ShownStatus {
  unsigned moving = 0, inMotion = 0, quickStop = 0, communicationFail = 0, hardwareFail = 0,
           limitSwitch = 0, negativeAxes = 0, positiveAxes = 0;
};

// One axis line.
struct ShownAxis {
  unsigned axis = 0, node = 0, gantryNode = 0;
  bool communicationFail = false;
  unsigned fault = 0, operationEnabled = 0, negativeLimit = 0, positiveLimit = 0;
};

bool ParseStatus(const std::string& line, ShownStatus& s) {
  return std::sscanf(line.c_str(),
                     "  status: moving %u, in motion %u, quick stop %u, communication fail %u, "
                     "hardware fail %u, limit switch %u (negative axes 0x%X, positive axes 0x%X)",
                     &s.moving, &s.inMotion, &s.quickStop, &s.communicationFail, &s.hardwareFail,
                     &s.limitSwitch, &s.negativeAxes, &s.positiveAxes) == 8;
}

bool ParseAxis(const std::string& line, ShownAxis& a) {
  if (line.rfind("  axis ", 0) != 0) return false;
  int used = 0;
  if (std::sscanf(line.c_str(), "  axis %u (node %u%n", &a.axis, &a.node, &used) != 2) return false;
  std::string rest = line.substr(static_cast<std::size_t>(used));
  if (std::sscanf(rest.c_str(), ", gantry node %u%n", &a.gantryNode, &used) == 1) {
    rest = rest.substr(static_cast<std::size_t>(used));
  }
  if (rest == "): communication fail") {
    a.communicationFail = true;
    return true;
  }
  return std::sscanf(rest.c_str(),
                     "): fault %u, operation enabled %u, negative limit switch %u, positive limit "
                     "switch %u",
                     &a.fault, &a.operationEnabled, &a.negativeLimit, &a.positiveLimit) == 4;
}

// A drive as the driver host shows it.
struct DriveTruth {
  unsigned long statusword = 0;
  unsigned long inputs = 0;
  bool standing = false;
  bool sends = false;
};

class FaultDrillTest : public ChainTest {
 protected:
  FaultDrillTest() : ChainTest("fault-drill") {}

  // One object of a drive, read through the driver host: the text of its value.
  std::string ReadValue(std::uint32_t node, const char* object) {
    const std::string answer = Control("node can0 " + std::to_string(node) + " read " + object);
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << "node " << node << " " << object << ": " << answer;
    return answer.size() > 3 ? answer.substr(3) : std::string();
  }

  // The nodes that sent a frame of their own (process data, emergency,
  // SDO answer, guarding answer) in the log since its last read.
  std::set<std::uint32_t> SendingNodes() {
    std::set<std::uint32_t> nodes;
    for (const std::string& line : Lines(Control("frame-log"))) {
      const std::size_t hash = line.find('#');
      if (hash == std::string::npos || hash < 3) continue;
      const auto id = static_cast<std::uint32_t>(std::stoul(line.substr(hash - 3, 3), nullptr, 16));
      const bool remote = line.compare(hash + 1, 1, "R") == 0;
      const std::uint32_t function = id & 0x780;
      const std::uint32_t node = id & 0x7F;
      // Transmit PDOs 1 to 4; the receive PDOs between them come from the kernel.
      const bool transmitPdo = function >= 0x180 && function <= 0x480 && (function & 0x80) != 0;
      const bool fromNode = node != 0 && (function == 0x080 || transmitPdo || function == 0x580 ||
                                          (function == 0x700 && !remote));
      if (fromNode) nodes.insert(node);
    }
    return nodes;
  }

  // The drives of `nodes` as they are now, looked at for a while.
  std::map<std::uint32_t, DriveTruth> LookAtDrives(const std::set<std::uint32_t>& nodes) {
    std::map<std::uint32_t, DriveTruth> drives;
    std::map<std::uint32_t, long> before;
    static_cast<void>(Control("frame-log"));
    for (const std::uint32_t node : nodes) {
      before[node] = std::strtol(ReadValue(node, "0x6064 0").c_str(), nullptr, 0);
    }
    std::this_thread::sleep_for(kLookingTime);
    const std::set<std::uint32_t> sending = SendingNodes();
    for (const std::uint32_t node : nodes) {
      DriveTruth& drive = drives[node];
      const long after = std::strtol(ReadValue(node, "0x6064 0").c_str(), nullptr, 0);
      drive.standing = std::labs(after - before[node]) <= kStandingTolerance;
      drive.statusword = std::strtoul(ReadValue(node, "0x6041 0").c_str(), nullptr, 0);
      drive.inputs = std::strtoul(ReadValue(node, "0x60FD 0").c_str(), nullptr, 0);
      drive.sends = sending.count(node) != 0;
    }
    return drives;
  }

  // Checks one fault's shown status against the drives.
  void CheckShown(const ShownStatus& status, const std::vector<ShownAxis>& axes) {
    ASSERT_EQ(axes.size(), 3u) << "the drill showed no line for each axis";
    if (ProgramsOfNamespace(namespace_, {"devhost"}).empty()) {
      // No driver host, no drives: the link must show as lost.
      EXPECT_TRUE(status.communicationFail != 0 || status.hardwareFail != 0);
      for (const ShownAxis& axis : axes) {
        EXPECT_TRUE(axis.communicationFail) << "axis " << axis.axis << " shows a drive";
      }
      return;
    }
    std::set<std::uint32_t> nodes;
    for (const ShownAxis& axis : axes) {
      nodes.insert(axis.node);
      if (axis.gantryNode != 0) nodes.insert(axis.gantryNode);
    }
    const auto drives = LookAtDrives(nodes);
    bool allStand = true;
    bool anySilent = false;
    bool anyEnabled = false;
    bool anyInQuickStop = false;
    unsigned negativeAxes = 0;
    unsigned positiveAxes = 0;
    for (const ShownAxis& axis : axes) {
      for (const std::uint32_t node : {axis.node, axis.gantryNode}) {
        if (node == 0) continue;
        const DriveTruth& drive = drives.at(node);
        allStand = allStand && drive.standing;
        anySilent = anySilent || !drive.sends;
        // A silent drive can be told nothing: what it does is its own.
        anyEnabled =
            anyEnabled || (drive.sends && (drive.statusword & kStateMask) == kOperationEnabled);
        anyInQuickStop = anyInQuickStop || (drive.statusword & kStateMask) == kQuickStopActive;
        if ((drive.inputs & kNegativeLimitInput) != 0) negativeAxes |= 1u << (axis.axis - 1);
        if ((drive.inputs & kPositiveLimitInput) != 0) positiveAxes |= 1u << (axis.axis - 1);
      }
    }
    EXPECT_TRUE(status.moving != 0 || allStand) << "\"moving 0\" while a drive moves";
    EXPECT_TRUE(status.inMotion != 0 || allStand) << "\"in motion 0\" while a drive moves";
    EXPECT_EQ(status.communicationFail != 0, anySilent);
    EXPECT_EQ(status.hardwareFail, 0u) << "the driver host serves the CAN interface";
    EXPECT_EQ(status.negativeAxes, negativeAxes);
    EXPECT_EQ(status.positiveAxes, positiveAxes);
    EXPECT_EQ(status.limitSwitch != 0, (negativeAxes | positiveAxes) != 0);
    if (status.quickStop != 0) {
      EXPECT_FALSE(anyEnabled)
          << "\"quick stop 1\" while a drive that answers runs in operation enabled";
    } else {
      EXPECT_FALSE(anyInQuickStop) << "\"quick stop 0\" while a drive stands in quick stop";
    }
    for (const ShownAxis& axis : axes) {
      SCOPED_TRACE("axis " + std::to_string(axis.axis));
      const DriveTruth& drive = drives.at(axis.node);
      const bool silent =
          !drive.sends || (axis.gantryNode != 0 && !drives.at(axis.gantryNode).sends);
      EXPECT_EQ(axis.communicationFail, silent);
      if (axis.communicationFail) continue;
      EXPECT_EQ(axis.fault != 0, (drive.statusword & kFaultBit) != 0) << drive.statusword;
      EXPECT_EQ(axis.operationEnabled != 0, (drive.statusword & kStateMask) == kOperationEnabled)
          << drive.statusword;
      EXPECT_EQ(axis.negativeLimit != 0, (drive.inputs & kNegativeLimitInput) != 0);
      EXPECT_EQ(axis.positiveLimit != 0, (drive.inputs & kPositiveLimitInput) != 0);
    }
  }
};

// Whatever way the test ends: the drill and whatever it started end too.
class DrillEnd {
 public:
  DrillEnd(os::Process& drill, int input, std::string space)
      : drill_(drill), input_(input), space_(std::move(space)) {}
  DrillEnd(const DrillEnd&) = delete;
  DrillEnd& operator=(const DrillEnd&) = delete;
  ~DrillEnd() {
    if (drill_.valid() && os::WaitForOne(drill_, 0).kind != os::WaitKind::Signalled) {
      drill_.Terminate(1);
      os::WaitForOne(drill_, 10000);
    }
    ::close(input_);
    for (const int process : ProgramsOfNamespace(space_, {"devhost", "Motrix", "Vigilo"})) {
      ::kill(process, SIGKILL);
    }
  }

 private:
  os::Process& drill_;
  int input_;
  std::string space_;
};

TEST_F(FaultDrillTest, EveryStatusTheDrillShowsIsTrueOfTheDrivesAndEveryFaultIsRecovered) {
  const std::string input = (folder_ / "drill.in").string();
  const std::string output = (folder_ / "drill.out").string();
  const std::string errors = (folder_ / "drill.err").string();
  ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
  // Held open for both ends, so neither the drill's open nor its reads
  // block on a missing writer; closed, it reads as the end of the input.
  const int enter = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(enter, 0);
  auto drill = os::Process::Start(
      "/bin/sh",
      {"-c", "in=$1; out=$2; err=$3; shift 3; exec \"$@\" <\"$in\" >\"$out\" 2>\"$err\"", "sh",
       input, output, errors, VANTOR_FAULT_DRILL, "--pause", kSampleIni, kHomingMachine});
  ASSERT_TRUE(drill);
  const DrillEnd end(*drill, enter, namespace_);

  std::size_t handled = 0;
  int pauses = 0;
  ShownStatus status;
  bool statusShown = false;
  std::vector<ShownAxis> axes;
  const auto deadline = std::chrono::steady_clock::now() + kDrillBound;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = os::WaitForOne(*drill, 0).kind == os::WaitKind::Signalled;
    std::string text = ReadText(output);
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    const std::vector<std::string> lines = Lines(text);
    for (; handled < lines.size(); ++handled) {
      const std::string& line = lines[handled];
      ShownAxis axis;
      if (line.rfind("fault ", 0) == 0) {
        statusShown = false;
        axes.clear();
      } else if (ParseStatus(line, status)) {
        statusShown = true;
      } else if (ParseAxis(line, axis)) {
        axes.push_back(axis);
      } else if (line == kPause) {
        ++pauses;
        SCOPED_TRACE("fault " + std::to_string(pauses));
        EXPECT_TRUE(statusShown) << "no status before the pause";
        CheckShown(status, axes);
        ASSERT_EQ(::write(enter, "\n", 1), 1);
      }
    }
    if (!ended) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(ended) << "the drill did not end in time";
  EXPECT_EQ(drill->exitCode(), std::optional<std::uint32_t>(0)) << ReadText(errors);
  drill->Close();
  EXPECT_EQ(pauses, kFaults);
  const std::vector<std::string> lines = Lines(ReadText(output));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "all 5 faults reported and recovered from") << ReadText(output);
  EXPECT_TRUE(ProgramsOfNamespace(namespace_, {"devhost"}).empty());
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::examples_test
