// Faults a running machine meets, over the whole chain: a move into a limit
// switch recovered by reset, move-out and homing; a break that quick-stops
// both drives of the gantry pair; the driver host killed or stalled while a
// path runs, and what the status tells of it; an exit that ends another
// thread's pending SDO request. The application side uses the
// public header alone; the drives are looked at through the driver host.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "examples/tests/cnc_chain.h"

namespace vantor::examples_test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLibraryNotInitialized = 0xC9140002u;
constexpr std::uint32_t kZAxis = 0b100;
// A drive at rest follows its set position to within this (units).
constexpr std::int32_t kStandingTolerance = 20;
// The drive states of the statusword (DS402) and the quick stop command.
constexpr unsigned long kStateMask = 0x6F;
constexpr unsigned long kOperationEnabled = 0x27;
constexpr unsigned kQuickStopCommand = 0x0002;

const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";

std::string Text(const Coordinates& c) {
  return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
}

bool Near(const Coordinates& a, const Coordinates& b, std::int32_t tolerance) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

class FaultRecoveryChainTest : public CncChainTest {
 protected:
  FaultRecoveryChainTest() : CncChainTest("fault-recovery") {}

  // Where a drive stands (0x6064), read through the driver host.
  std::int32_t DrivePosition(std::uint32_t node) {
    const std::string answer = ReadObject(node, 0x6064, 0);
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return static_cast<std::int32_t>(std::strtol(answer.c_str() + 3, nullptr, 0));
  }
};

// The default machine, homed: Z stands a little above its negative limit
// switch. A move that takes it 10000 down runs it onto the switch while X
// and the gantry pair move too, and the machine quick-stops every drive. The
// reset brings the pair together where its first drive stands, the move-out
// takes Z off the switch, homing and a reset make the machine whole, and it
// moves again.
class LimitSwitchRecoveryTest : public FaultRecoveryChainTest {
 protected:
  std::string MachineDescription() override { return {}; }
};

TEST_F(LimitSwitchRecoveryTest, AMoveIntoALimitSwitchIsRecoveredByResetMoveOutAndHoming) {
  const Coordinates step{100000, 100000, -10000};
  ASSERT_EQ(mctl_MoveRel(step.data(), sizeof step), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] { return (Status().NegHWLSMask & kZAxis) != 0; }))
      << DriveConditionsNotInOrder();
  ASSERT_TRUE(AwaitMotionEnd());
  EXPECT_EQ(Status().HWLSActive, 1u);
  // The drives' quick-stop ramps run on behind the kernel's end of the
  // motion; the operator resets a machine that stands.
  ASSERT_TRUE(AwaitDrivesStanding({1, 2, 3, 4}));

  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
  EXPECT_NEAR(DrivePosition(3), DrivePosition(2), kStandingTolerance)
      << "the gantry pair stands apart";
  ASSERT_EQ(mctl_LeaveHWLS(kZAxis, 0), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
  EXPECT_EQ(Status().HWLSActive, 0u) << DriveConditionsNotInOrder();
  ASSERT_EQ(mctl_Reference(kAllAxes), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
  ASSERT_EQ(Status().NeedReferenceRun, 0u) << DriveConditionsNotInOrder();

  const Coordinates target{20000, 10000, 5000};
  ASSERT_EQ(mctl_MoveAbs(target.data(), sizeof target), LINKORA_SUCCESS)
      << DriveConditionsNotInOrder();
  ASSERT_TRUE(AwaitMotionEnd());
  EXPECT_TRUE(Near(Position(), target, kStandingTolerance)) << Text(Position());
  EXPECT_EQ(Status().HWLSActive, 0u);
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

// A break while Y moves: the machine quick-stops every drive, the second
// drive of the gantry pair as well as its first, which both take their
// frames. A second drive left in operation would run on whatever reaches
// it while its partner stands in quick stop. The reset brings both back.
class GantryBreakTest : public FaultRecoveryChainTest {};

TEST_F(GantryBreakTest, ABreakQuickStopsBothDrivesOfTheGantryPair) {
  constexpr std::uint32_t kMotionStateBreak = 2;
  constexpr std::uint32_t kGantryDrives[] = {2, 3};
  const Coordinates far{0, 400000, 0};
  ASSERT_EQ(mctl_MoveAbs(far.data(), sizeof far), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] { return Position()[1] > 5000; })) << Text(Position());

  ASSERT_EQ(mctl_SetMotionState(kMotionStateBreak), LINKORA_SUCCESS);
  ASSERT_TRUE(AwaitDrivesStanding({2, 3}));
  for (const std::uint32_t node : kGantryDrives) {
    const std::string state = ReadObject(node, 0x6041, 0);
    ASSERT_EQ(state.rfind("ok ", 0), 0u) << state;
    const auto statusword = std::strtoul(state.c_str() + 3, nullptr, 0);
    EXPECT_NE(statusword & kStateMask, kOperationEnabled)
        << "drive " << node << " still runs in operation enabled, statusword " << statusword;
    EXPECT_EQ(ReadObject(node, 0x6040, 0), "ok " + std::to_string(kQuickStopCommand))
        << "drive " << node << " got no quick stop";
  }

  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
  const Coordinates target{10000, 20000, 5000};
  ASSERT_EQ(mctl_MoveAbs(target.data(), sizeof target), LINKORA_SUCCESS)
      << DriveConditionsNotInOrder();
  ASSERT_TRUE(AwaitMotionEnd());
  EXPECT_TRUE(Near(Position(), target, kStandingTolerance)) << Text(Position());
  EXPECT_NEAR(DrivePosition(3), DrivePosition(2), kStandingTolerance)
      << "the gantry pair stands apart";
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

// The driver host killed or stalled while the path runs: the machine no
// longer moves, and the status must say so and tell why: no motion, and
// the lost link (communication for a killed host, hardware for a stalled
// one whose exchange never comes back).
class ChainLostMidPathTest : public FaultRecoveryChainTest,
                             public ::testing::WithParamInterface<int> {};

TEST_P(ChainLostMidPathTest, TheStatusTellsNoMotionAndTheLostLink) {
  const int signal = GetParam();
  ASSERT_EQ(mctl_cp_EnablePath(0), LINKORA_SUCCESS);
  const Coordinates far{400000, 0, 0};
  ASSERT_EQ(mctl_MoveAbs(far.data(), sizeof far), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_cp_StartPath(0), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] { return Position()[0] > 5000; })) << Text(Position());
  ASSERT_EQ(Status().IsMoving, 1u);

  ASSERT_EQ(::kill(devhost_.process().id(), signal), 0);
  LinkoraMotionControlStatus status{};
  const bool told = Await([&] {
    status = Status();
    const bool lostLink = signal == SIGKILL ? status.CommunicationFail != 0
                                            : status.HardwareFail != 0;
    return lostLink && status.IsMoving == 0 && status.InMotion == 0;
  });
  EXPECT_TRUE(told) << "IsMoving " << status.IsMoving << ", InMotion " << status.InMotion
                    << ", CommunicationFail " << status.CommunicationFail << ", HardwareFail "
                    << status.HardwareFail;
  if (signal == SIGSTOP) {
    EXPECT_EQ(::kill(devhost_.process().id(), SIGCONT), 0);
  } else {
    devhost_.Kill();
  }
  // The first exit reports the drives it could not take out of operation;
  // the channel is left all the same by the next.
  const LinkoraStatus first = mctl_Exit();
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS) << "the first exit answered " << std::hex << first;
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(KilledOrStalled, ChainLostMidPathTest, ::testing::Values(SIGKILL, SIGSTOP),
                         [](const auto& info) {
                           return std::string(info.param == SIGKILL ? "Killed" : "Stalled");
                         });

// An exit from one thread while another thread's SDO request waits for a
// node that never answers: the exit ends the request at once, which
// answers that the link is gone, instead of both waiting for its time-out.
class ExitWithPendingRequestTest : public ChainTest {
 protected:
  ExitWithPendingRequestTest() : ChainTest("exit-pending") {}
};

TEST_F(ExitWithPendingRequestTest, AnExitEndsAnotherThreadsPendingSdoRequestAtOnce) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mctl_Initialize(kSampleIni.c_str()), LINKORA_SUCCESS);

  // No node 0x55 on the machine: each of the request's attempts waits its
  // whole time-out, minutes together.
  constexpr std::uint8_t kAbsentNode = 0x55;
  constexpr std::uint32_t kLongTimeoutMicroseconds = 60000000;
  LinkoraSdoFrame frame{};
  frame.RequestCobId = 0x600 + kAbsentNode;
  frame.ResponseCobId = 0x580 + kAbsentNode;
  frame.RequestLength = 8;
  frame.RequestData[0] = 0x40;  // upload of the device type
  frame.RequestData[2] = 0x10;
  frame.Timeout = kLongTimeoutMicroseconds;
  auto pending = std::async(std::launch::async, [&] {
    const auto sent = std::chrono::steady_clock::now();
    const LinkoraStatus result = cpctl_ComViaSdo(&frame, sizeof frame);
    return std::make_pair(result, std::chrono::steady_clock::now() - sent);
  });
  // The request is with the kernel well before this.
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(pending.wait_for(0s), std::future_status::timeout) << "the request did not wait";

  // Far below one attempt's time-out, and generous for a loaded machine.
  constexpr auto kAtOnce = 20s;
  auto exiting = std::async(std::launch::async, [] { return cpctl_Exit(); });
  ASSERT_EQ(exiting.wait_for(kAtOnce), std::future_status::ready) << "the exit still waits";
  EXPECT_EQ(exiting.get(), LINKORA_SUCCESS);
  ASSERT_EQ(pending.wait_for(kAtOnce), std::future_status::ready) << "the request still waits";
  EXPECT_EQ(pending.get().first, kLibraryNotInitialized);
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::examples_test
