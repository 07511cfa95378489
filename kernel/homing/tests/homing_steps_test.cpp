/*
 * Tests the per-node homing step and the cyclic transmit PDO steps against one scripted drive.
 * HomingBench logs each SDO the step sends as short text such as "6040=F". It answers polls of the
 * drive's first transmit PDO with a statusword it controls, and it can raise a break flag at a
 * chosen access or poll. Run arms the node's request with a step function, cycles the fake host
 * until the request drops it, and returns the request's result. The expected access lists pin the
 * exact order of writes, and the node flags show whether the axis ended homed.
 */
#include "kernel/homing/homing_steps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kernel/canopen/tests/canopen_test_support.h"

namespace vantor::canopen {
namespace {

using common::StatusCode;
using kernel::StatusFlag;
using testing::LoggedFrame;
using Accesses = std::vector<std::string>;

using testing::kOk;
// Results a run ends with when the break flag is seen, and when a download is refused or the
// transmit PDO has the wrong length.
constexpr StatusCode kBroken = common::kKernelHomingBroken;
constexpr StatusCode kRefused = common::kKernelCanMessageInvalid;

// The bench sets this break signal directly; the tests expect it still set after a run ends.
class BreakFlag final : public HomingBreakSignal {
 public:
  bool IsSet() noexcept override { return set; }
  void Reset() noexcept override { set = false; }
  bool set = false;
};

// One node (id 5) whose drive answers SDOs and its first transmit PDO. The
// statusword it reports is `state`; after the start it reports homing
// attained from the `pollsToHome`-th poll on.
struct HomingBench {
  // The default method 3 differs from 34, so in test mode the step must force 34 and later write 3
  // back.
  explicit HomingBench(std::uint16_t startState, std::uint8_t method = 3)
      : nodes({5}), server(5), host(nodes.table, bus), state(startState) {
    server.Define(0x6040, 0, 2, 0);
    server.Define(0x6060, 0, 1, 7);
    server.Define(0x6098, 0, 1, method);
    server.Define(0x1800, 2, 1, 1);
    // Each download is logged as index=value in hex; writing 0x1F to 0x6040 marks the drive as
    // started, and only polls after that count toward homing.
    server.onDownload = [this](std::uint16_t index, std::uint8_t subindex, std::uint32_t value) {
      Log(index, subindex, std::string("=").append(Hex(value)));
      if (index == 0x6040 && value == 0x1F) running = true;
    };
    server.onUpload = [this](std::uint16_t index, std::uint8_t subindex) {
      Log(index, subindex, "?");
      return std::optional<std::uint32_t>{};
    };
    bus.Attach(server);
    bus.onRemoteRequest = [this](std::uint16_t cobId) -> std::optional<LoggedFrame> {
      // Only COB-ID 0x185, the first transmit PDO of node 5, is answered; any other remote request
      // gets no frame.
      if (cobId != 0x185) return std::nullopt;
      if (running) ++runPolls;
      // runPolls counts only polls after the start, so breakAtPoll 2 raises the break on the
      // second poll of a running drive.
      if (breakAtPoll != 0 && runPolls == breakAtPoll) breakFlag.set = true;
      std::uint16_t word = state;
      // With pollsToHome 3, the first two polls after the start report the plain state, and the
      // third and later ones add the homing-attained bit.
      if (running && runPolls >= pollsToHome) word |= ds402::kHomingAttained;
      // The error word replaces the whole statusword, attained bit included, on exactly that one
      // poll.
      if (running && runPolls == errorAtPoll) word = errorWord;
      // Bytes 4 and 5 carry the statusword low byte first; the length is tpdoLength so that the
      // step's length check can be exercised.
      return LoggedFrame{0x185,
                         tpdoLength,
                         {0x10, 0x20, 0, 0, static_cast<std::uint8_t>(word),
                          static_cast<std::uint8_t>(word >> 8), 0, 0}};
    };
  }

  static std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
  }
  // Subindex 0 is left out of the text, so 0x1800 sub 2 logs as "1800.2" but 0x6040 as "6040".
  void Log(std::uint16_t index, std::uint8_t subindex, const std::string& what) {
    std::string access = Hex(index);
    if (subindex != 0) access.append(".").append(Hex(subindex));
    accesses.push_back(access.append(what));
    // Accesses count from 1: with breakAtAccess 3 the flag rises while the third access is
    // handled, and the step sees it at its next check.
    if (breakAtAccess != 0 && accesses.size() == breakAtAccess) breakFlag.set = true;
  }

  StatusCode Run(NodeStepFunction step, bool testMode = false, std::uint32_t interpolated = 1) {
    // In order: the break signal, test mode as 1 or 0, the count of interpolated axes and the
    // handwheel link; each call overwrites them, so one bench can run several steps.
    host.homing = {&breakFlag, testMode ? 1u : 0u, interpolated, handwheelLinked};
    ArmNodeRequest(nodes[0], step);
    // Bounded at 5000 cycles, so a step that never ends fails the checks below instead of looping.
    for (int cycle = 0; cycle < 5000 && nodes[0].request.stepFunction != nullptr; ++cycle) {
      host.RunCycle();
    }
    EXPECT_EQ(nodes[0].request.stepFunction, nullptr);
    EXPECT_EQ(nodes[0].request.step, 0);
    EXPECT_TRUE(nodes.signals[0]->IsSet());
    return nodes[0].request.requestResult;
  }
  NodeObject& node() { return nodes[0]; }
  bool Homed() {
    return node().latched.Has(StatusFlag::Homed) && node().current.Has(StatusFlag::Homed);
  }
  std::uint32_t MethodChanged() { return node().requestRecord.Get(homing_request::kMethodChanged); }

  testing::TestNodes nodes;
  testing::SdoServer server;
  testing::FakeBus bus;
  testing::FakeHost host;
  BreakFlag breakFlag;
  std::uint16_t state;
  bool running = false;
  int runPolls = 0;
  int pollsToHome = 3;
  int breakAtPoll = 0;
  int errorAtPoll = 0;
  std::uint16_t errorWord = 0;
  std::size_t breakAtAccess = 0;
  std::uint8_t tpdoLength = 7;
  std::uint32_t handwheelLinked = 0;
  Accesses accesses;
};

// A successful plain run on an interpolated axis: controlword 0xF, homing mode 6, start with 0x1F,
// 0xF once attained, working mode 7, then 0xF again.
const Accesses kPlainRun{"6040=F", "6060=6", "6040=1F", "6040=F", "6060=7", "6040=F"};

TEST(HomingStep, FromEachStartingState) {
  struct Case {
    std::uint16_t startState;
    StatusCode result;
  };
  // Only 0x27 lets the run proceed; other states give one of three refusals, and 0x0427 shows that
  // a set 0x0400 bit changes nothing.
  const Case cases[] = {
      {0x27, kOk},
      {0x07, common::kKernelNodeInErrorState},
      {0x21, common::kKernelNodeInErrorState},
      {0x23, common::kKernelNodeInErrorState},
      {0x2F, common::kKernelNodeInErrorState},
      {0x60, common::kKernelNodeInErrorState},
      {0x0F, common::kKernelExternalNodeControlForbidden},
      {0x20, common::kKernelExternalNodeControlForbidden},
      {0x40, common::kKernelNodeAnswerUnknown},
      // Bits outside the state do not count.
      {0x0427, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start 0x" << std::hex << c.startState);
    HomingBench bench(c.startState);
    bench.node().position = 123.0;
    bench.node().homeShiftRemainder = 7;
    // Homed is preset so that a refused start is seen to clear it while a successful run keeps it.
    bench.node().SetFlagInBothRows(StatusFlag::Homed, true);
    EXPECT_EQ(bench.Run(HomingStep), c.result);
    EXPECT_EQ(bench.Homed(), c.result == kOk);
    if (c.result == kOk) {
      EXPECT_EQ(bench.accesses, kPlainRun);
      // A successful run zeroes the position and the home-shift remainder and marks both limits
      // free.
      EXPECT_EQ(bench.node().position, 0.0);
      EXPECT_EQ(bench.node().homeShiftRemainder, 0);
      EXPECT_TRUE(bench.node().current.Has(StatusFlag::NegativeLimitFree));
      EXPECT_TRUE(bench.node().current.Has(StatusFlag::PositiveLimitFree));
    } else {
      EXPECT_EQ(bench.accesses, Accesses{}) << "a drive in the wrong state is not touched";
      EXPECT_EQ(bench.node().position, 123.0);
    }
  }
}

TEST(HomingStep, TestModeMethodAndWorkingMode) {
  struct Case {
    const char* name;
    bool testMode;
    std::uint8_t method;
    std::uint32_t interpolated;  // nodes in front that are interpolated axes
    Accesses accesses;
  };
  // Outside test mode 0x6098 is never read, and 0 interpolated axes swaps working mode 7 for 1. In
  // test mode it is read, forced to 0x22 only when it differs, and written back before the working
  // mode.
  const Case cases[] = {
      {"plain run, interpolated axis", false, 3, 1, kPlainRun},
      {"plain run, handling axis",
       false,
       3,
       0,
       {"6040=F", "6060=6", "6040=1F", "6040=F", "6060=1", "6040=F"}},
      {"test mode, method already 34",
       true,
       34,
       1,
       {"6040=F", "6098?", "6060=6", "6040=1F", "6040=F", "6060=7", "6040=F"}},
      {"test mode, own method given back",
       true,
       3,
       1,
       {"6040=F", "6098?", "6098=22", "6060=6", "6040=1F", "6040=F", "6098=3", "6060=7", "6040=F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HomingBench bench(0x27, c.method);
    EXPECT_EQ(bench.Run(HomingStep, c.testMode, c.interpolated), kOk);
    EXPECT_EQ(bench.accesses, c.accesses);
    // Every path leaves the drive with its starting method and records no changed method.
    EXPECT_EQ(bench.server.Value(0x6098, 0), c.method);
    EXPECT_EQ(bench.node().homedInTestMode, c.testMode ? 1u : 0u);
    EXPECT_EQ(bench.MethodChanged(), 0u);
    EXPECT_TRUE(bench.Homed());
  }
}

// A break set when the drive receives access k (0: before the start) is
// seen at the next check; test mode ignores it from the homing mode to the
// end of the run. A drive that was started is halted, outside test mode.
TEST(HomingStep, BreakAtEachStep) {
  struct Case {
    bool testMode;
    std::size_t breakAtAccess;
    int breakAtPoll;
    Accesses accesses;
  };
  // Outside test mode a break after the start adds the halt write 0x10F to 0x6040. In test mode a
  // break from access 3 on is held until the working mode is written; even a break at the final
  // access 9 ends the run as broken.
  const Case cases[] = {
      {false, 0, 0, {}},
      {false, 1, 0, {"6040=F"}},
      {false, 2, 0, {"6040=F", "6060=6"}},
      {false, 3, 0, {"6040=F", "6060=6", "6040=1F", "6040=10F"}},
      {false, 0, 2, {"6040=F", "6060=6", "6040=1F", "6040=10F"}},
      {false, 4, 0, {"6040=F", "6060=6", "6040=1F", "6040=F"}},
      {false, 5, 0, {"6040=F", "6060=6", "6040=1F", "6040=F", "6060=7"}},
      {false, 6, 0, kPlainRun},
      {true, 1, 0, {"6040=F"}},
      {true, 2, 0, {"6040=F", "6098?"}},
      {true,
       3,
       0,
       {"6040=F", "6098?", "6098=22", "6060=6", "6040=1F", "6040=F", "6098=3", "6060=7"}},
      {true,
       0,
       2,
       {"6040=F", "6098?", "6098=22", "6060=6", "6040=1F", "6040=F", "6098=3", "6060=7"}},
      {true,
       9,
       0,
       {"6040=F", "6098?", "6098=22", "6060=6", "6040=1F", "6040=F", "6098=3", "6060=7", "6040=F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.testMode ? "test mode" : "plain") << ", access "
                                      << c.breakAtAccess << ", poll " << c.breakAtPoll);
    HomingBench bench(0x27);
    // Rows with neither trigger start with the flag already set, so the step stops before its
    // first access.
    bench.breakFlag.set = c.breakAtAccess == 0 && c.breakAtPoll == 0;
    bench.breakAtAccess = c.breakAtAccess;
    bench.breakAtPoll = c.breakAtPoll;
    bench.node().SetFlagInBothRows(StatusFlag::Homed, true);
    EXPECT_EQ(bench.Run(HomingStep, c.testMode), kBroken);
    EXPECT_EQ(bench.accesses, c.accesses);
    EXPECT_FALSE(bench.Homed());
    EXPECT_TRUE(bench.breakFlag.set) << "the break stays for the request's other nodes";
  }
}

TEST(HomingStep, FailuresMarkAChangedMethodOnlyInTestMode) {
  struct Case {
    const char* name;
    bool testMode;
    std::uint8_t method;
    std::uint16_t refusedIndex;
    std::uint32_t refusedValue;
    std::uint32_t methodChanged;
  };
  // MethodChanged is 1 for a test-mode failure from the forcing write of 34 up to the write-back,
  // both included. It stays 0 when the drive already had 34, outside test mode, and when only the
  // working-mode write fails.
  const Case cases[] = {
      {"forcing 34 refused", true, 3, 0x6098, 34, 1},
      {"homing mode refused", true, 3, 0x6060, 6, 1},
      {"homing mode refused, method was 34", true, 34, 0x6060, 6, 0},
      {"own method refused back", true, 3, 0x6098, 3, 1},
      {"homing mode refused outside test mode", false, 3, 0x6060, 6, 0},
      {"working mode refused", true, 3, 0x6060, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HomingBench bench(0x27, c.method);
    bench.server.refuseDownload = [&](std::uint16_t index, std::uint8_t, std::uint32_t value) {
      return index == c.refusedIndex && value == c.refusedValue;
    };
    EXPECT_EQ(bench.Run(HomingStep, c.testMode), kRefused);
    EXPECT_EQ(bench.MethodChanged(), c.methodChanged);
    EXPECT_FALSE(bench.Homed());
  }
}

// Whether the word shows 0x2027 or 0x0007 on the second running poll, the run fails with an
// internal error and no halt write follows the start.
TEST(HomingStep, HomingErrorOrLostEnableEndsTheRunWithoutHalt) {
  for (const std::uint16_t word : {std::uint16_t{0x2027}, std::uint16_t{0x0007}}) {
    SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << word);
    HomingBench bench(0x27);
    bench.pollsToHome = 10;
    bench.errorAtPoll = 2;
    bench.errorWord = word;
    EXPECT_EQ(bench.Run(HomingStep), common::kKernelHomingInternalError);
    EXPECT_EQ(bench.accesses, (Accesses{"6040=F", "6060=6", "6040=1F"}));
    EXPECT_FALSE(bench.Homed());
  }
}

// The drive stops answering after the start, so each halt download goes unanswered and is sent
// again; the run still returns the break result.
TEST(HomingStep, HaltWaitsFourTimesTheCountdownAndKeepsTheRunsResult) {
  HomingBench bench(0x27);
  bench.pollsToHome = 100;
  bench.breakAtPoll = 2;
  // After the start the drive answers no SDO: the halt waits in vain.
  bench.server.onDownload = [&](std::uint16_t index, std::uint8_t, std::uint32_t value) {
    if (index != 0x6040 || value != 0x1F) return;
    bench.running = true;
    bench.server.silent = true;
  };
  EXPECT_EQ(bench.Run(HomingStep), kBroken);
  std::vector<int> halts;
  // Picks the SDO requests to node 5 that carry index 0x6040 and value 0x010F, low bytes first,
  // and notes the exchange count at each send.
  for (std::size_t i = 0; i < bench.bus.frames.size(); ++i) {
    const LoggedFrame& f = bench.bus.frames[i];
    if (f.cobId == 0x605 && f.data[1] == 0x40 && f.data[2] == 0x60 && f.data[4] == 0x0F &&
        f.data[5] == 0x01) {
      halts.push_back(bench.bus.frameExchanges[i]);
    }
  }
  ASSERT_GE(halts.size(), 2u);
  // The repeat comes four countdown reloads later, counted in bus exchanges.
  EXPECT_EQ(halts[1] - halts[0], 4 * bench.node().countdownReload);
}

TEST(HomingStep, TransmitPdoLengthFollowsTheHandwheel) {
  struct Case {
    std::uint32_t handwheelLinked;
    std::uint8_t length;
    StatusCode result;
  };
  // A linked handwheel expects an 8-byte transmit PDO, an unlinked one 7; either mismatch fails
  // the run as refused.
  const Case cases[] = {{0, 7, kOk}, {1, 8, kOk}, {1, 7, kRefused}, {0, 8, kRefused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "handwheel " << c.handwheelLinked << ", length " << int{c.length});
    HomingBench bench(0x27);
    bench.handwheelLinked = c.handwheelLinked;
    bench.tpdoLength = c.length;
    EXPECT_EQ(bench.Run(HomingStep), c.result);
  }
}

// Done sets Homed in both rows and Failed clears it, and neither clears the break.
TEST(HomingStep, EitherEndKeepsTheBreakForTheOtherNodes) {
  HomingBench bench(0x27);
  bench.breakFlag.set = true;
  CycleContext cycle{bench.host.exchange, bench.nodes.table, 1000, nullptr};
  cycle.homing.breakSignal = &bench.breakFlag;
  FinishHomingDone(cycle, bench.node());
  EXPECT_TRUE(bench.breakFlag.set);
  EXPECT_TRUE(bench.Homed());
  FinishHomingFailed(cycle, bench.node());
  EXPECT_TRUE(bench.breakFlag.set);
  EXPECT_FALSE(bench.Homed());
}

// Disable writes 0xFD and enable writes 1 to 0x1800 sub 2; a refused write surfaces as kRefused.
TEST(CyclicTpdoSteps, SetTheTransmissionType) {
  HomingBench bench(0x27);
  EXPECT_EQ(bench.Run(DisableCyclicTpdoStep), kOk);
  EXPECT_EQ(bench.Run(EnableCyclicTpdoStep), kOk);
  EXPECT_EQ(bench.accesses, (Accesses{"1800.2=FD", "1800.2=1"}));
  bench.server.refuseDownload = [](std::uint16_t, std::uint8_t, std::uint32_t) { return true; };
  EXPECT_EQ(bench.Run(EnableCyclicTpdoStep), kRefused);
}

}  // namespace
}  // namespace vantor::canopen
