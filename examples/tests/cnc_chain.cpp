/*
 * Gives every test a homed machine and takes the channel down after it. SetUp starts the driver
 * host, enters CNC mode, resets, homes all axes and resets again. TearDown leaves CNC mode only
 * while channel programs remain, killing them if they outlive the bound. The helpers read drive
 * objects through the driver host's control endpoint, turn the drive states into text for failure
 * messages, and poll status or drive positions through Await.
 */
#include "examples/tests/cnc_chain.h"

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace vantor::examples_test {

namespace {

const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kHomingMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/homing_machine.json";
// The kernel ends within seconds of its last user; generous under load.
constexpr std::chrono::seconds kChannelEndBound{20};

}  // namespace

void CncChainTest::SetUp() {
  ChainTest::SetUp();
  StartDevhost(MachineDescription(), FrameLog());
  // Stops before any library call when the driver host failed to start.
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mctl_Initialize(InitFile().c_str()), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  // A refused homing carries the drive conditions in its message.
  ASSERT_EQ(mctl_Reference(kAllAxes), LINKORA_SUCCESS) << DriveConditionsNotInOrder();
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  ASSERT_EQ(Status().NeedReferenceRun, 0u)
      << "an axis is still without its reference; " << DriveConditionsNotInOrder();
}

void CncChainTest::TearDown() {
  // With no channel program left the test has already left CNC mode, so nothing is exited twice;
  // mctl_Exit's own result is ignored.
  if (!ChannelProgramsOfNamespace(namespace_).empty()) {
    static_cast<void>(mctl_Exit());
    if (!AwaitNoChannelPrograms(namespace_, kChannelEndBound)) {
      ADD_FAILURE() << "the kernel or the watching program outlived the test";
      for (const int process : ChannelProgramsOfNamespace(namespace_)) ::kill(process, SIGKILL);
    }
  }
  ChainTest::TearDown();
}

std::string CncChainTest::MachineDescription() { return kHomingMachine; }

std::string CncChainTest::InitFile() { return kSampleIni; }

std::string CncChainTest::ReadObject(std::uint32_t node, std::uint16_t index,
                                     std::uint8_t subindex) {
  char object[16];
  // "0x%04X" turns 0x6064 into "0x6064", giving e.g. "node can0 1 read 0x6064 0".
  std::snprintf(object, sizeof object, "0x%04X", static_cast<unsigned>(index));
  return Control("node can0 " + std::to_string(node) + " read " + object + " " +
                 std::to_string(subindex));
}

std::string CncChainTest::DriveConditionsNotInOrder() {
  static constexpr const char* kNames[] = {
      "NmtError",          "TransmitError",    "ReceiveError",    "FaultActive",
      "NoOperationEnable", "SwitchOnDisabled", "NoAmplifyEnable", "CurrentLimitError",
      "MainVoltageError",  "PosHweError",      "NegHweError",     "HomingError",
      "FollowError",       "ParInvalid"};
  // Guarantees the state holds at least one 32-bit word per name, so reading words[0..13] stays
  // inside it.
  static_assert(sizeof(LinkoraDriveState) >= sizeof kNames / sizeof kNames[0] * 4);
  LinkoraCompleteStatusRecord record{};
  if (mctl_specfct_GetCompleteStatus(&record, sizeof record) != LINKORA_SUCCESS) {
    return "the complete status could not be read";
  }
  std::string text;
  const auto add = [&](const char* copy, std::uint32_t axis, const LinkoraDriveState& state) {
    if (state.DriveErrorNo != 0) {
      text += std::string(copy) + " axis " + std::to_string(axis) + " drive error " +
              std::to_string(state.DriveErrorNo) + "; ";
    }
    // The state is read as 32-bit words in the order of kNames; each word equal to 0 is listed by
    // its name.
    const auto* words = reinterpret_cast<const std::uint32_t*>(&state);
    for (std::size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
      if (words[i] == 0) {
        text += std::string(copy) + " axis " + std::to_string(axis) + " " + kNames[i] + "; ";
      }
    }
  };
  // Each axis shows its latched conditions before its current ones.
  for (std::uint32_t axis = 0; axis < kAxisCount; ++axis) {
    add("latched", axis, record.LatchedDriveState[axis]);
    add("current", axis, record.DriveState[axis]);
  }
  return text.empty() ? "drive conditions: none out of order" : "drive conditions: " + text;
}

LinkoraMotionControlStatus CncChainTest::Status() {
  LinkoraMotionControlStatus status{};
  EXPECT_EQ(mctl_GetStatus(&status, sizeof status), LINKORA_SUCCESS);
  return status;
}

Coordinates CncChainTest::Position() {
  Coordinates position{};
  EXPECT_EQ(mctl_GetPosition(position.data(), sizeof position), LINKORA_SUCCESS);
  return position;
}

Coordinates CncChainTest::DesiredPosition() {
  Coordinates position{};
  EXPECT_EQ(mctl_GetDesiredPos(position.data(), sizeof position), LINKORA_SUCCESS);
  return position;
}

bool CncChainTest::AwaitMotionEnd() {
  // Polls every 10 ms, up to kGenerous.
  return Await([&] { return Status().InMotion == 0; });
}

bool CncChainTest::AwaitDrivesStanding(std::initializer_list<std::uint32_t> nodes) {
  constexpr auto kStandingFor = std::chrono::milliseconds(500);
  // The drives' positions as read, empty when any read failed.
  const auto positions = [&] {
    std::string text;
    for (const std::uint32_t node : nodes) {
      const std::string answer = ReadObject(node, 0x6064, 0);
      // One failed read empties the whole text.
      if (answer.rfind("ok ", 0) != 0) return std::string();
      text += answer + ";";
    }
    return text;
  };
  std::string last = positions();
  auto since = std::chrono::steady_clock::now();
  return Await([&] {
    const std::string now = positions();
    // A change or an empty text restarts the timer, so failed reads never count as standing.
    if (now != last || now.empty()) {
      last = now;
      since = std::chrono::steady_clock::now();
    }
    // With the same positions read from 0 s to 0.5 s, the first poll after 0.5 s returns true.
    return std::chrono::steady_clock::now() - since >= kStandingFor;
  });
}

}  // namespace vantor::examples_test
