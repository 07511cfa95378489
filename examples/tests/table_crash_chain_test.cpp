// An application killed inside an update of the shared object table, at
// the places where a user met it: inside the close of the channel's
// "Event for Kernel Modus" while it leaves (the event stayed set with no
// kernel behind it, and every later start was refused), inside its handle
// take of that event while it joins another application's running kernel
// (the clean-up took off a handle never counted and freed the event of the
// live kernel, and the next start ended that kernel), and while it joins
// the queue of the channel's SDO mutex behind another application's
// transfer (a waiter entry left half written blocked the free mutex: the
// next transfer hung and the first application could not leave). The
// victim is killed at each store of the update (a crash point of the test
// build); afterwards the next application initialises, resets, moves or
// transfers, and a running kernel runs on. A build without the crash
// points (Release) skips them: its victims would never die.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "common/kernel_object_names.h"
#include "examples/tests/channel_users.h"
#include "examples/tests/homed_machine.h"
#include "interface/include/linkora.h"
#include "platform/os/internal/table_crash_points.h"
#include "platform/os/process.h"
#include "platform/os/wait.h"

namespace vantor::examples_test {
namespace {

using namespace std::chrono_literals;

const std::string kHomingMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/homing_machine.json";
const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kProgramFolder = VANTOR_PROGRAM_FOLDER;
const std::string kSessionReset = VANTOR_CNC_SESSION_RESET;
constexpr std::uint32_t kEndBoundMs = 120'000;
constexpr auto kChannelEndBound = 120s;

// Both stores of a handle take or drop: between them, and after the last.
constexpr std::uint32_t kStoresOfAHandleUpdate = 2;

std::string PresenceEventName() {
  return std::string(common::KernelObjectName(common::KernelModeEventIndex(common::Channel::CanOne)));
}

std::string SdoMutexName() {
  return std::string(common::ChannelObjectName(common::Channel::CanOne, common::ChannelObject::SdoMutex));
}

// Arms the crash point in the programs started while it lives, for updates
// of the object named `objectName`.
class CrashPoint {
 public:
  CrashPoint(const std::string& program, const std::string& when, const std::string& update,
             std::uint32_t store, const std::string& objectName = PresenceEventName()) {
    const std::string spec = program + ":" + when + ":" + update + ":" + std::to_string(store) +
                             ":" + objectName;
    ::setenv("VANTOR_TABLE_CRASH_POINT", spec.c_str(), 1);
  }
  ~CrashPoint() { ::unsetenv("VANTOR_TABLE_CRASH_POINT"); }
  CrashPoint(const CrashPoint&) = delete;
  CrashPoint& operator=(const CrashPoint&) = delete;
};

class TableCrashChainTest : public HomedMachineTest,
                            public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  TableCrashChainTest() : HomedMachineTest("table-crash") {}

  // Set up first: the tear-down looks for the programs of the namespace.
  void SetUp() override {
    HomedMachineTest::SetUp();
    if (!os::internal::TableCrashPointsCompiledIn()) {
      GTEST_SKIP() << "this build has no crash points in the table's updates";
    }
  }

  void TearDown() override {
    victim_.Kill();
    if (!ChannelProgramsOfNamespace(namespace_).empty()) static_cast<void>(mctl_Exit());
    if (!AwaitNoChannelPrograms(namespace_, kChannelEndBound)) {
      ADD_FAILURE() << "the kernel or the watching program outlived the test";
      for (const int process : ChannelProgramsOfNamespace(namespace_)) ::kill(process, SIGKILL);
    }
    HomedMachineTest::TearDown();
  }

  // The victim ended by its crash point, not by itself.
  void ExpectVictimKilled(const char* inside) {
    ASSERT_EQ(os::WaitForOne(victim_.process(), kEndBoundMs).kind, os::WaitKind::Signalled)
        << "the victim never reached its crash point";
    EXPECT_EQ(victim_.StateText().find("exit "), std::string::npos)
        << "the victim was not killed inside " << inside << ": " << victim_.StateText();
  }

  // Moves X and Y a little and waits (bounded) for the end.
  void Move() {
    Coordinates target{};
    target[0] = 12000;
    target[1] = 8000;
    ASSERT_EQ(mctl_MoveAbs(target.data(), sizeof target), LINKORA_SUCCESS);
    const auto deadline = std::chrono::steady_clock::now() + kChannelEndBound;
    LinkoraMotionControlStatus status{};
    do {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the move never ended";
      std::this_thread::sleep_for(10ms);
      ASSERT_EQ(mctl_GetStatus(&status, sizeof status), LINKORA_SUCCESS);
    } while (status.InMotion != 0);
    Coordinates position{};
    ASSERT_EQ(mctl_GetPosition(position.data(), sizeof position), LINKORA_SUCCESS);
    EXPECT_NEAR(position[0], target[0], 50);
    EXPECT_NEAR(position[1], target[1], 50);
  }

  using Coordinates = std::array<std::int32_t, 9>;
  ChannelUser victim_;
};

// The only application leaves and is killed inside its close of the
// presence event, while its kernel still holds the event.
TEST_P(TableCrashChainTest, AnApplicationKilledInsideThePresenceEventsCloseLocksNobodyOut) {
  StartDevhost(kHomingMachine);
  ASSERT_FALSE(HasFatalFailure());
  {
    const CrashPoint crash("channel_user", "on-sigusr2", "DropHandle", GetParam());
    victim_.Start("victim", folder_, kSampleIni, kProgramFolder);
  }
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(victim_.AwaitStep("init"), SuccessText()) << victim_.StateText();
  // Armed now, so that the close it dies in is the one of its leaving: the
  // signal is handled before the program can read the command.
  ASSERT_EQ(::kill(static_cast<pid_t>(victim_.process().id()), SIGUSR2), 0);
  victim_.Command("exit");
  ExpectVictimKilled("the close of its leaving");
  ASSERT_TRUE(AwaitNoChannelPrograms(namespace_, kChannelEndBound))
      << "the kernel outlived its only application";

  HomeTheMachine(kHomedMachineDrives, kSampleIni);
  ASSERT_FALSE(HasFatalFailure());
  Move();
}

// A second application is killed inside its handle take of the presence
// event, while the first application's kernel runs.
TEST_P(TableCrashChainTest, AnApplicationKilledInsideItsHandleTakeLeavesTheRunningKernelAlone) {
  StartDevhost(kHomingMachine);
  ASSERT_FALSE(HasFatalFailure());
  HomeTheMachine(kHomedMachineDrives, kSampleIni);
  ASSERT_FALSE(HasFatalFailure());
  const int kernel = AwaitProgramOfNamespace(namespace_, "Motrix");
  ASSERT_GT(kernel, 0);
  {
    const CrashPoint crash("channel_user", "at-start", "AddHandle", GetParam());
    victim_.Start("victim", folder_, kSampleIni, kProgramFolder);
  }
  ASSERT_FALSE(HasFatalFailure());
  ExpectVictimKilled("its handle take");

  // The next application joins the running kernel, resets and leaves it
  // running; the first one's kernel goes on and moves.
  const ProgramRun next = Run(kSessionReset, {kSampleIni});
  EXPECT_EQ(next.exitCode, 0u) << next.err;
  EXPECT_EQ(AwaitProgramOfNamespace(namespace_, "Motrix"), kernel)
      << "the first application's kernel was ended";
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  Move();
}

// A second application is killed while it queues for the channel's SDO
// mutex behind the first one's transfers; a third one's transfer then goes
// through, and the first one leaves.
TEST_P(TableCrashChainTest, AnApplicationKilledWhileQueuedForTheSdoMutexBlocksNobody) {
  StartDevhost(kHomingMachine);
  ASSERT_FALSE(HasFatalFailure());
  ChannelUser first;
  first.Start("first", folder_, kSampleIni, kProgramFolder);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(first.AwaitStep("init"), SuccessText()) << first.StateText();
  first.Command("sdo");
  ASSERT_EQ(first.AwaitStep("sdo"), SuccessText()) << first.StateText();
  {
    const CrashPoint crash("channel_user", "at-start", "JoinMutexQueue", GetParam(),
                           SdoMutexName());
    victim_.Start("victim", folder_, kSampleIni, kProgramFolder);
  }
  ASSERT_FALSE(HasFatalFailure());
  // It joins the first one's kernel, then transfers until it meets the
  // first one's transfer and queues.
  victim_.Command("sdo");
  ExpectVictimKilled("its queueing for the SDO mutex");

  ChannelUser next;
  next.Start("next", folder_, kSampleIni, kProgramFolder);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(next.AwaitStep("init"), SuccessText()) << next.StateText();
  next.Command("sdo");
  EXPECT_EQ(next.AwaitStep("sdo"), SuccessText()) << "the next application's transfer: "
                                                  << next.StateText();
  first.Command("exit");
  EXPECT_EQ(first.AwaitStep("exit"), SuccessText()) << "the first application's exit: "
                                                    << first.StateText();
  next.Command("exit");
  EXPECT_EQ(next.AwaitStep("exit"), SuccessText()) << next.StateText();
}

INSTANTIATE_TEST_SUITE_P(EachStore, TableCrashChainTest,
                         ::testing::Range(std::uint32_t{1}, kStoresOfAHandleUpdate + 1),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           return "Store" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace vantor::examples_test
