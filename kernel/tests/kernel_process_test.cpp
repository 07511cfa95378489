// A real Motrix process driven through its communication block, the way the
// library drives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/command_codes.h"
#include "common/kernel_link_records.h"
#include "kernel/link/channel_user_watch.h"
#include "kernel/tests/kernel_test_client.h"
#include "platform/os/named_objects.h"
#include "platform/os/wait.h"

namespace vantor::kernel::test_client {
namespace {

namespace cb = common::communication_block;
using common::Channel;
using common::InterfaceType;

// Bounds the wait for the kernel's first answer: the ping that was written before the process
// started.
constexpr std::uint32_t kStartTimeoutMs = 10000;
// Bounds every wait for a kernel process to end, including the clean-up in TearDown, and the wait
// for the start-up lock.
constexpr std::uint32_t kEndTimeoutMs = 10000;

class KernelProcessTest : public ::testing::Test {
 protected:
  // Sets VANTOR_NAMESPACE to "kernel-process-<pid>" once for the suite, before any channel object
  // is made or any kernel started. Every kernel started later inherits this environment.
  static void SetUpTestSuite() { UseOwnNamespace("kernel-process"); }

  void TearDown() override {
    // A kernel that a failed test left running must not outlive the test.
    if (client_) client_->EndLeftoverKernel(kEndTimeoutMs);
  }

  // Starts the kernel as the library does: code 1 written and signalled
  // before the process exists; the kernel's first act is to answer it.
  LibrarySide& StartAnsweringKernel(Channel channel, InterfaceType type = InterfaceType::Pci) {
    // The LibrarySide constructor creates or opens the channel's semaphore, mapping and four ready
    // events, so they exist before the kernel process does.
    client_ = std::make_unique<LibrarySide>(channel);
    // Signals code 1 first and only then starts the process. An unanswered ping within
    // kStartTimeoutMs fails the two checks below but still returns the client.
    const auto ping = client_->StartKernelAnsweringPing(type, kStartTimeoutMs);
    EXPECT_TRUE(ping.answered);
    EXPECT_EQ(ping.result, common::kKernelSuccess);
    return *client_;
  }

  // Held by the fixture rather than by each test, so TearDown can reach a kernel whose test
  // stopped early on a failed ASSERT.
  std::unique_ptr<LibrarySide> client_;
};

TEST_F(KernelProcessTest, AnswersThePingWrittenBeforeItStartedAndAnnouncesItself) {
  StartAnsweringKernel(Channel::CanOne);
  // A started kernel signals one presence event for its interface type and one for its channel,
  // both named by index in the kernel namespace.
  EXPECT_TRUE(PresenceEventSet(common::HardwareEventIndex(InterfaceType::Pci)));
  EXPECT_TRUE(PresenceEventSet(common::KernelModeEventIndex(Channel::CanOne)));
  // For another interface or another channel, the event does not even exist, so a reader that
  // opens by name finds nothing.
  EXPECT_FALSE(PresenceEventExists(common::HardwareEventIndex(InterfaceType::Dongle)));
  EXPECT_FALSE(PresenceEventExists(common::KernelModeEventIndex(Channel::CanTwo)));
  // The kernel still serves after announcing itself: a second ping succeeds.
  EXPECT_EQ(client_->Command(1).result, common::kKernelSuccess);
}

TEST_F(KernelProcessTest, IdentifiesItselfBeforeTheHardwareIsOpened) {
  auto& client = StartAnsweringKernel(Channel::CanTwo, InterfaceType::Dongle);
  // Whatever the payload held before, the identity replaces it.
  ASSERT_TRUE(client.Block().Fill(cb::kPayloadOffset, common::kKernelIdentitySize, 0xAB));

  const auto answer =
      client.Command(static_cast<std::uint32_t>(common::CommandCode::IdentifyKernel));
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.result, common::kKernelSuccess);

  namespace id = common::kernel_identity;
  // Read only after the answer, since the handler writes the identity into the same payload that
  // was filled with 0xAB above.
  const auto identity = *client.Block().Window<common::kKernelIdentitySize>(cb::kPayloadOffset);
  // With no hardware opened, the fields that code 4 would fill from the start record read zero.
  EXPECT_EQ(identity.Get(id::kCanInterface), 0);
  EXPECT_EQ(identity.Get(id::kKernelModus), 2);
  EXPECT_EQ(identity.Get(id::kBaudRateForCan), 0);
  EXPECT_EQ(identity.Get(id::kMeasureLatenzTime), 0u);
  EXPECT_EQ(identity.Get(id::kLookAheadDesPosiMaxNo), 0);
  EXPECT_EQ(identity.Get(id::kInterruptCycle), 0u);
  EXPECT_EQ(identity.Get(id::kTimeForGlobalSynPeriod), 0u);
  EXPECT_EQ(identity.Get(id::kSynMaxWaitTime), 0u);
  EXPECT_EQ(identity.Get(id::kWindowsTimerRes), 0u);
  EXPECT_EQ(identity.Get(id::kPathWindowsTimerRes), 0u);
  EXPECT_EQ(identity.Get(id::kRealTimeThreadIntWaitTime), 0u);
  // The one field that comes from the process itself: the id of the process LibrarySide started.
  EXPECT_EQ(identity.Get(id::kKernelProcessId), client.kernel().id());
  EXPECT_EQ(identity.Get(id::kWatchProcessId), 0u);
}

// One row of the table below: a command code and the status the kernel must write into the result
// word for it.
struct CodeCase {
  std::uint32_t code;
  common::StatusCode expected;
};

TEST_F(KernelProcessTest, AnswersEveryCodeWithoutTouchingThePayloadWhenRefused) {
  auto& client = StartAnsweringKernel(Channel::CanOne);
  // A refused code must change only the result word. Code 13 is included although it succeeds, and
  // its payload must also stay untouched.
  const CodeCase cases[] = {
      // Codes without a handler.
      {0, common::kKernelWrongFunctionNumber},
      {109, common::kKernelWrongFunctionNumber},
      {149, common::kKernelWrongFunctionNumber},
      {151, common::kKernelWrongFunctionNumber},
      {0xFFFFFFFF, common::kKernelWrongFunctionNumber},
      // No driver serves this namespace: the device named in the payload is
      // missing, and requests for the driver find no device open.
      {4, common::kKernelDriverMissing},
      {5, common::kKernelDriverMissing},
      {6, common::kKernelDriverMissing},
      {7, common::kKernelDriverMissing},
      {11, common::kKernelDriverMissing},
      // The CNC initialisation needs a running cycle.
      {12, common::kDriverNoController},
      // CNC services before the CNC initialisation.
      {14, common::kKernelCncNotInitialized},
      {15, common::kKernelCncNotInitialized},
      {16, common::kKernelCncNotInitialized},
      {17, common::kKernelCncNotInitialized},
      {20, common::kKernelCncNotInitialized},
      {27, common::kKernelCncNotInitialized},
      {28, common::kKernelCncNotInitialized},
      {32, common::kKernelCncNotInitialized},
      {34, common::kKernelCncNotInitialized},
      {82, common::kKernelCncNotInitialized},
      {150, common::kKernelCncNotInitialized},
      {36, common::kKernelCncNotInitialized},
      {52, common::kKernelCncNotInitialized},
      {108, common::kKernelCncNotInitialized},
      {46, common::kKernelCncNotInitialized},
      {70, common::kKernelCncNotInitialized},
      {72, common::kKernelCncNotInitialized},
      // Leaving CNC mode when not in it runs over no nodes.
      {13, common::kKernelSuccess},
  };
  // The 64 payload bytes are refilled with 0x5A before every code, so a write by any one handler
  // shows up under that code's name.
  for (const auto& c : cases) {
    ASSERT_TRUE(client.Block().Fill(cb::kPayloadOffset, 64, 0x5A));
    // Command resets kernel-ready, sets application-ready and waits for kernel-ready or the
    // kernel's end. A crash therefore shows as an unanswered code, not as a hang.
    const auto answer = client.Command(c.code);
    ASSERT_TRUE(answer.answered) << c.code;
    EXPECT_EQ(answer.result, c.expected) << "code " << c.code;
    // ASSERT stops at the first changed byte, so one bad handler reports one line, not 64.
    for (std::size_t i = 0; i < 64; ++i) {
      ASSERT_EQ(*client.Block().Load<std::uint8_t>(cb::kPayloadOffset + i), 0x5A)
          << "code " << c.code << " byte " << i;
    }
  }
  // Still serving after all of them.
  EXPECT_EQ(client.Command(1).result, common::kKernelSuccess);
}

// This process creates both events first, as manual-reset and non-signalled, and keeps the
// handles. The kernel therefore opens existing objects instead of creating them.
TEST_F(KernelProcessTest, PresenceHeldNonSignalledByAnotherProcessIsSetAtStart) {
  // A reader that made the events before the kernel started (and holds
  // them) must not make a running kernel look absent.
  auto hardware = os::Event::CreateOrOpen(
      common::KernelObjectName(common::HardwareEventIndex(InterfaceType::Pci)),
      os::EventReset::Manual, false);
  auto channel = os::Event::CreateOrOpen(
      common::KernelObjectName(common::KernelModeEventIndex(Channel::CanOne)),
      os::EventReset::Manual, false);
  // Without both handles the test would only repeat the plain start case, so it stops here.
  ASSERT_TRUE(hardware);
  ASSERT_TRUE(channel);
  StartAnsweringKernel(Channel::CanOne);
  // Taken together with the held, non-signalled handles, this shows the kernel sets the events
  // even when it did not create them.
  EXPECT_TRUE(PresenceEventSet(common::HardwareEventIndex(InterfaceType::Pci)));
  EXPECT_TRUE(PresenceEventSet(common::KernelModeEventIndex(Channel::CanOne)));
}

TEST_F(KernelProcessTest, CodeTwoEndsTheProcessAndRemovesItsPresence) {
  auto& client = StartAnsweringKernel(Channel::CanOne);
  // The kernel answers the terminate code before it exits, so the answer is read first and the
  // process end is awaited after.
  const auto answer =
      client.Command(static_cast<std::uint32_t>(common::CommandCode::TerminateKernel));
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.result, common::kKernelSuccess);
  ASSERT_TRUE(client.AwaitKernelEnd(kEndTimeoutMs));
  // A terminate command ends the process with exit code 0. The refused-start tests below expect a
  // non-zero code.
  EXPECT_EQ(client.kernel().exitCode(), std::optional<std::uint32_t>(0));
  EXPECT_FALSE(PresenceEventExists(common::HardwareEventIndex(InterfaceType::Pci)));
  EXPECT_FALSE(PresenceEventExists(common::KernelModeEventIndex(Channel::CanOne)));
}

// Two kernels on one channel share the named objects. The second starts without a ping, so it has
// no pending request to answer.
TEST_F(KernelProcessTest, SecondKernelComingAndGoingLeavesTheFirstServing) {
  auto& first = StartAnsweringKernel(Channel::CanOne);
  LibrarySide second(Channel::CanOne);
  // Started without StartKernelAnsweringPing, so only the process start is checked, not any
  // answer.
  ASSERT_TRUE(second.StartKernel(InterfaceType::Pci));
  // Whenever the second kernel ends, the first still holds the shared
  // objects and serves the channel.
  ASSERT_EQ(kill(static_cast<pid_t>(second.kernel().id()), SIGTERM), 0);
  // The check below would pass trivially if the second kernel were still running, so its end is
  // awaited first.
  ASSERT_TRUE(second.AwaitKernelEnd(kEndTimeoutMs));
  EXPECT_TRUE(PresenceEventSet(common::HardwareEventIndex(InterfaceType::Pci)));
  EXPECT_TRUE(PresenceEventSet(common::KernelModeEventIndex(Channel::CanOne)));
  // The first kernel still answers on the shared channel events after the second one ended.
  EXPECT_EQ(first.Command(1).result, common::kKernelSuccess);
}

// A child process that holds the channel as an application does, until it
// is killed.
pid_t StartChannelHolder(Channel channel) {
  // The pipe carries one byte from the child: 1 when the channel's initialization semaphore could
  // be created or opened, and 0 when it could not.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  // In the child: it opens the channel's initialization semaphore the way an application does,
  // reports through the pipe, then sleeps in pause() until a signal kills it, keeping the
  // semaphore open.
  if (child == 0) {
    ::close(ready[0]);
    auto users = os::Semaphore::CreateOrOpen(
        common::ChannelObjectName(channel, common::ChannelObject::InitializationSemaphore), 0,
        common::kChannelSemaphoreMaximum);
    const char byte = users ? 1 : 0;
    static_cast<void>(::write(ready[1], &byte, 1));
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // Returns -1 when the fork failed, the read did not deliver one byte, or the child could not
  // open the semaphore. In the last two cases the child may still be alive and is not killed here.
  const bool held = child > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
  ::close(ready[0]);
  return held ? child : -1;
}

// SIGKILL ends the child at once. waitpid then reaps it, so no zombie is left behind in the test
// process.
void KillChild(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// What a kernel looks like once it ended as after command 2.
void ExpectEndedAsByCodeTwo(LibrarySide& client, Channel channel) {
  // The ASSERT here returns only from this helper. Callers that go on must check HasFatalFailure,
  // as the test below does.
  ASSERT_TRUE(client.AwaitKernelEnd(kEndTimeoutMs));
  EXPECT_EQ(client.kernel().exitCode(), std::optional<std::uint32_t>(0));
  EXPECT_FALSE(PresenceEventExists(common::HardwareEventIndex(InterfaceType::Pci)));
  EXPECT_FALSE(PresenceEventExists(common::KernelModeEventIndex(channel)));
}

// Its starter gone before the start record came: the kernel ends by itself,
// and the next start on the channel meets no kernel.
TEST_F(KernelProcessTest, EndsByItselfOnceNoApplicationHoldsTheChannel) {
  auto& client = StartAnsweringKernel(Channel::CanOne);
  // After this, no application holds the channel in this test. The kernel must notice that on its
  // own and end.
  client.LeaveChannel();
  ExpectEndedAsByCodeTwo(client, Channel::CanOne);
  if (HasFatalFailure()) return;  // the fixture still ends the kernel
  // The command word still holds code 2 after the end. The kernel ended by running its own
  // terminate command, not through a command from this side.
  EXPECT_EQ(client.Block().Get(cb::kCommandCode),
            static_cast<std::uint32_t>(common::CommandCode::TerminateKernel))
      << "it ended through its own command 2";

  // Replaces client_, so the first LibrarySide is destroyed and `client` must not be used after
  // this line. A fresh kernel on the same channel must start and answer.
  auto& next = StartAnsweringKernel(Channel::CanOne);
  const auto identity =
      next.Command(static_cast<std::uint32_t>(common::CommandCode::IdentifyKernel));
  EXPECT_TRUE(identity.answered);
}

TEST_F(KernelProcessTest, EndsOnceTheLastApplicationHoldingTheChannelIsKilled) {
  auto& client = StartAnsweringKernel(Channel::CanTwo);
  // A forked child keeps the channel's semaphore open, so leaving the channel from this side is
  // not the last hold.
  const pid_t holder = StartChannelHolder(Channel::CanTwo);
  ASSERT_GT(holder, 0);
  client.LeaveChannel();
  // Four user-check periods give the kernel several chances to decide. It must not end while the
  // child holds the channel.
  EXPECT_FALSE(client.AwaitKernelEnd(4 * kUserCheckPeriodMs)) << "an application holds it";
  EXPECT_EQ(client.Command(1).result, common::kKernelSuccess);
  // Once the last holder is killed and reaped, the kernel must end within kEndTimeoutMs, as if by
  // code 2.
  KillChild(holder);
  ExpectEndedAsByCodeTwo(client, Channel::CanTwo);
}

// An application starting or leaving holds the start-up lock: the kernel
// does not decide meanwhile, so a newcomer is either counted or finds it
// gone.
TEST_F(KernelProcessTest, DecidesOnlyWhileNoApplicationStartsOrLeaves) {
  auto& client = StartAnsweringKernel(Channel::CanThree);
  // This is the kernel-wide start-up lock, named by kInitializationEventIndex and created
  // non-owned if missing. The test takes it the way a starting application would.
  auto lock =
      os::Mutex::CreateOrOpen(common::KernelObjectName(common::kInitializationEventIndex), false);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(os::WaitForOne(*lock, kEndTimeoutMs).acquired());
  client.LeaveChannel();
  // While the lock is held, the kernel may not act on the empty channel. It must stay alive over
  // four check periods.
  EXPECT_FALSE(client.AwaitKernelEnd(4 * kUserCheckPeriodMs));
  ASSERT_EQ(lock->Release(), os::OsError::Ok);
  ExpectEndedAsByCodeTwo(client, Channel::CanThree);
  // A zero-wait acquire succeeds only if no one holds the lock, so the ended kernel did not leave
  // it taken. The lock is then released again.
  EXPECT_TRUE(os::WaitForOne(*lock, 0).acquired()) << "the ended kernel let the lock go";
  EXPECT_EQ(lock->Release(), os::OsError::Ok);
}

// Each instance sends one termination signal, taken from GetParam, to a running kernel.
class KernelSignalTest : public KernelProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(KernelSignalTest, TerminationSignalEndsTheProcessLikeTheExitCommand) {
  auto& client = StartAnsweringKernel(Channel::CanThree);
  // The pid comes from the kernel's process id, cast to pid_t for kill.
  ASSERT_EQ(kill(static_cast<pid_t>(client.kernel().id()), GetParam()), 0);
  ASSERT_TRUE(client.AwaitKernelEnd(kEndTimeoutMs));
  // A catchable termination signal must give the same exit code 0 and the same removal of presence
  // as command 2.
  EXPECT_EQ(client.kernel().exitCode(), std::optional<std::uint32_t>(0));
  EXPECT_FALSE(PresenceEventExists(common::HardwareEventIndex(InterfaceType::Pci)));
  EXPECT_FALSE(PresenceEventExists(common::KernelModeEventIndex(Channel::CanThree)));
}

// The name generator gives each instance a readable suffix, SIGTERM or SIGINT, instead of a
// parameter index.
INSTANTIATE_TEST_SUITE_P(TermAndInt, KernelSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM ? std::string("SIGTERM")
                                                        : std::string("SIGINT");
                         });

TEST_F(KernelProcessTest, KilledKernelLeavesNoPresence) {
  auto& client = StartAnsweringKernel(Channel::CanFour);
  // SIGKILL cannot be caught, so the kernel runs none of its own end code. Its presence events
  // must still be gone afterwards.
  ASSERT_EQ(kill(static_cast<pid_t>(client.kernel().id()), SIGKILL), 0);
  ASSERT_TRUE(client.AwaitKernelEnd(kEndTimeoutMs));
  EXPECT_FALSE(PresenceEventExists(common::HardwareEventIndex(InterfaceType::Pci)));
  EXPECT_FALSE(PresenceEventExists(common::KernelModeEventIndex(Channel::CanFour)));
}

TEST_F(KernelProcessTest, MissingBlockEndsTheKernelAtStartWithNoPresenceLeft) {
  // With createBlock false, no communication mapping is made for CanTwo, and the kernel finds no
  // block to serve.
  client_ = std::make_unique<LibrarySide>(Channel::CanTwo, /*createBlock=*/false);
  ASSERT_TRUE(client_->StartKernel(InterfaceType::Pci));
  ASSERT_TRUE(client_->AwaitKernelEnd(kEndTimeoutMs));
  // Only a non-zero exit is required here, not any particular code.
  EXPECT_NE(client_->kernel().exitCode(), std::optional<std::uint32_t>(0));
  EXPECT_FALSE(PresenceEventExists(common::HardwareEventIndex(InterfaceType::Pci)));
  EXPECT_FALSE(PresenceEventExists(common::KernelModeEventIndex(Channel::CanTwo)));
}

TEST_F(KernelProcessTest, RefusedCommandLineEndsTheKernelBeforeItAnnouncesItself) {
  // Each list is refused: an extra leading word, the interface keyword in lower case, an unknown
  // channel keyword, and no arguments at all.
  const std::vector<std::vector<std::string>> refused = {
      {"Motrix", "TarnisInterfaceComLine", "-CanOneComLine"},
      {"tarnisinterfacecomline", "-CanOneComLine"},
      {"TarnisInterfaceComLine", "-CanFiveComLine"},
      {}};
  for (const auto& arguments : refused) {
    // A new client for each list replaces the last one, so TearDown still reaches whichever kernel
    // was started last.
    client_ = std::make_unique<LibrarySide>(Channel::CanOne);
    ASSERT_TRUE(client_->StartKernelWithArguments(arguments));
    ASSERT_TRUE(client_->AwaitKernelEnd(kEndTimeoutMs));
    EXPECT_NE(client_->kernel().exitCode(), std::optional<std::uint32_t>(0));
    // A refused command line must end the process before it signals or even creates a presence
    // event.
    EXPECT_FALSE(PresenceEventExists(common::HardwareEventIndex(InterfaceType::Pci)));
    EXPECT_FALSE(PresenceEventExists(common::KernelModeEventIndex(Channel::CanOne)));
  }
}

struct SdoAreaCase {
  Channel channel;
  common::StatusCode expected;
};

// googletest prints a parameter with PrintTo, so a failing case shows its channel word instead of
// raw bytes.
void PrintTo(const SdoAreaCase& c, std::ostream* out) { *out << common::ChannelWord(c.channel); }

class KernelSdoAreaTest : public KernelProcessTest,
                          public ::testing::WithParamInterface<SdoAreaCase> {};

TEST_P(KernelSdoAreaTest, AnswersBothAreasSignalledTogether) {
  auto& client = StartAnsweringKernel(GetParam().channel);
  // Twenty rounds repeat the same pair of signals, so that a race between the two request areas
  // has many chances to show.
  for (int round = 0; round < 20; ++round) {
    auto block = client.Block();
    block.Set(cb::kSdoRequestCobId, 0);  // NMT: reset communication of all nodes
    block.Set(cb::kSdoRequestLength, 2);
    block.Store<std::uint8_t>(cb::kSdoRequestData.kOffset, 0x81);
    block.Store<std::uint8_t>(cb::kSdoRequestData.kOffset + 1, 0);
    // The SDO result is cleared each round, so an answer from an earlier round cannot pass for
    // this one.
    block.Set(cb::kSdoResult, 0);

    // The standard command and the SDO request are signalled back to back, before either answer is
    // awaited.
    client.SignalCommand(1);
    client.SignalSdoRequest();
    // Both answers use manual-reset events. Waiting for the SDO answer first is therefore correct
    // whichever answer the kernel gives first.
    const auto sdo = client.AwaitSdoAnswer(LibrarySide::kAnswerTimeoutMs);
    ASSERT_TRUE(sdo.answered) << "round " << round;
    EXPECT_EQ(sdo.result, GetParam().expected);
    // Code 1 must succeed even while the SDO area is refused.
    const auto standard = client.AwaitCommandAnswer(LibrarySide::kAnswerTimeoutMs);
    ASSERT_TRUE(standard.answered) << "round " << round;
    EXPECT_EQ(standard.result, common::kKernelSuccess);
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, KernelSdoAreaTest,
                         ::testing::Values(
                             // No CAN operation on the NoCan channel.
                             SdoAreaCase{Channel::NoCan, common::kKernelCanOperationInactive},
                             // No cycle runs before the hardware is opened.
                             SdoAreaCase{Channel::CanOne, common::kDriverNoController}),
                         [](const ::testing::TestParamInfo<SdoAreaCase>& info) {
                           // The test name suffix is the channel word.
                           return std::string(common::ChannelWord(info.param.channel));
                         });

}  // namespace
}  // namespace vantor::kernel::test_client
