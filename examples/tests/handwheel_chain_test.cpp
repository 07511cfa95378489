// The handwheel over the whole chain: the sample machine's gateway behind
// the drives of the homing machine, identified by the reset. This process
// uses the public header alone; it changes the machine description and the
// initialisation file the driver host and the kernel start from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "examples/tests/chain_processes.h"
#include "examples/tests/cnc_chain.h"
#include "examples/tests/handwheel_link.h"
#include "examples/tests/homed_machine.h"
#include "examples/tests/stop_on_input_record.h"
#include "interface/include/linkora.h"

namespace vantor::examples_test {
namespace {

const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kHomingMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/homing_machine.json";
constexpr std::uint32_t kHandwheelErrorState = 0xC913004Au;
// The gateway's node on the homing machine.
constexpr std::uint32_t kGatewayNode = 65;
constexpr std::uint32_t kNoSuchCanObject = 0xC9130008u;
// The kernel ends within seconds of its last user; generous under load.
constexpr std::chrono::seconds kChannelEndBound{20};

// A cycle's frames on the gateway's identifier, "R" for a request and "D"
// for an answer: at least one of each, as many answers as requests, and no
// answer before its request.
bool EveryAnswerFollowsItsRequest(const std::string& cycle) {
  int open = 0;
  for (const char frame : cycle) {
    open += frame == 'R' ? 1 : -1;
    if (open < 0) return false;
  }
  return !cycle.empty() && open == 0;
}

class HandwheelChainTest : public ChainTest {
 protected:
  HandwheelChainTest() : ChainTest("handwheel") {}

  void TearDown() override {
    static_cast<void>(mctl_Exit());
    ChainTest::TearDown();
  }

  // The homing machine with the gateway's options extended by `options`
  // (a JSON fragment that follows its node id).
  std::string MachineWithGateway(const std::string& name, const std::string& options) {
    std::string text = ReadText(kHomingMachine);
    const std::string gateway = R"("kind": "canopen_handwheel_gateway", "node_id": 65)";
    const std::size_t at = text.find(gateway);
    EXPECT_NE(at, std::string::npos) << "the homing machine has no gateway on 65";
    if (at != std::string::npos) text.insert(at + gateway.size(), ", " + options);
    const auto path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  LinkoraCompleteStatusRecord CompleteStatus() {
    LinkoraCompleteStatusRecord record{};
    EXPECT_EQ(mctl_specfct_GetCompleteStatus(&record, sizeof record), LINKORA_SUCCESS);
    return record;
  }
};

TEST_F(HandwheelChainTest, TheResetIdentifiesTheGatewayAndALaterResetKeepsIt) {
  StartDevhost(kHomingMachine);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mctl_Initialize(kSampleIni.c_str()), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  LinkoraCompleteStatusRecord status = CompleteStatus();
  EXPECT_EQ(status.HandwheelConfigured, 1u);
  EXPECT_EQ(status.HandwheelNodeNo, 65u);
  EXPECT_EQ(status.HandwheelOK, 1u);
  EXPECT_EQ(status.HandwheelInit, 0u);
  EXPECT_EQ(std::string(status.HandwheelModel), "VANTOR_WPN23_V3.2.1");

  // A later reset only resets the gateway; the version is not added twice.
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  status = CompleteStatus();
  EXPECT_EQ(status.HandwheelOK, 1u);
  EXPECT_EQ(std::string(status.HandwheelModel), "VANTOR_WPN23_V3.2.1");
}

// The reset leaves the gateway stopped, and so does the channel's end. The
// bus scan that follows an application's session starts the bus alone and
// asks every node for its device type: the gateway answers it as on a
// machine just switched on.
TEST_F(HandwheelChainTest, AfterASessionTheGatewayAnswersTheBusScan) {
  StartDevhost(kHomingMachine, (folder_ / "session.log").string());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mctl_Initialize(kSampleIni.c_str()), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  ASSERT_TRUE(AwaitNoChannelPrograms(namespace_, kChannelEndBound));
  // The gateway was told to stop last.
  std::string lastNmt;
  for (const LoggedFrame& frame : ReadFrameLog(folder_ / "session.log")) {
    if (frame.id == 0 && frame.text.size() >= 4 &&
        frame.text.compare(frame.text.size() - 2, 2, "41") == 0) {
      lastNmt = frame.text;
    }
  }
  EXPECT_EQ(lastNmt, "000#0241");

  // The scan's start: the bus alone, no axes and no handwheel.
  const std::string busOnly = WriteIniWith(
      kSampleIni, folder_ / "bus_only.ini",
      {{"AxisNo", "0"}, {"CoorNo", "0"}, {"InterAxisNo", "0"}, {"HandwheelActive", "false"}});
  ASSERT_EQ(cpctl_Initialize(busOnly.c_str()), LINKORA_SUCCESS);
  LinkoraSdoFrame frame{};
  frame.RequestCobId = 0x600 + kGatewayNode;
  const std::uint8_t deviceType[8] = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
  std::memcpy(frame.RequestData, deviceType, sizeof deviceType);
  frame.RequestLength = 8;
  frame.ResponseCobId = 0x580 + kGatewayNode;
  frame.Timeout = 1000000;
  EXPECT_EQ(cpctl_ComViaSdo(&frame, sizeof frame), LINKORA_SUCCESS);
  EXPECT_EQ(frame.ResponseLength, 8u);
  EXPECT_EQ(frame.ResponseData[0], 0x43) << "four bytes, expedited";
  EXPECT_EQ(cpctl_Exit(), LINKORA_SUCCESS);
  ExpectNothingLeft();
}

TEST_F(HandwheelChainTest, TheResetRefusesAGatewayItCannotIdentify) {
  struct Case {
    const char* name;
    std::string machineOptions;  // empty: the homing machine as it is
    std::vector<std::pair<std::string, std::string>> ini;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"a_device_name_without_the_token",
       R"("device_name": "ICCO gateway")",
       {},
       kHandwheelErrorState},
      {"an_id_with_no_node", "", {{"HandwheelCanNodeNo", "21"}}, kHandwheelErrorState},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string machine =
        c.machineOptions.empty()
            ? kHomingMachine
            : MachineWithGateway(std::string(c.name) + ".json", c.machineOptions);
    const std::string ini =
        c.ini.empty() ? kSampleIni
                      : WriteIniWith(kSampleIni, folder_ / (std::string(c.name) + ".ini"), c.ini);
    StartDevhost(machine);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(mctl_Initialize(ini.c_str()), LINKORA_SUCCESS);
    EXPECT_EQ(mctl_Reset(), c.expected);
    EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
    ASSERT_TRUE(AwaitNoChannelPrograms(namespace_, kChannelEndBound));
    StopDevhost();
    ++run;
  }
  EXPECT_EQ(run, 2);
}

constexpr std::uint32_t kHandwheelAlreadyActive = 0xC9130047u;
constexpr std::uint32_t kHandwheelNotLatched = 0xC913004Du;
// A drive at rest follows its set position to within this (increments).
constexpr long kStandingTolerance = 20;
// The two drives of a gantry pair stop on an input within one motion step
// of the simulated drives (increments).
constexpr long kPairStopTolerance = 1;

// The homed machine (X on drive 1, Y on drive 2 with its slave, Z on drive
// 4) with the gateway on 65 linked to its three axes.
class HandwheelOperationTest : public CncChainTest {
 protected:
  HandwheelOperationTest() : CncChainTest("handwheel_operation") {}

  std::string Gateway(const std::string& command) { return Control("node can0 65 " + command); }

  // The actual position of drive `node` as its dictionary holds it.
  std::string DrivePosition(std::uint32_t node) { return ReadObject(node, 0x6064, 0); }
};

// The three-drive machine with Y on drive 2 alone: no axis has a gantry
// slave, so the wheel may move every axis.
class HandwheelWithoutGantryTest : public HandwheelOperationTest {
 protected:
  std::string MachineDescription() override {
    return VANTOR_EXAMPLES_FOLDER "/tests/data/three_drive_machine.json";
  }
  std::string InitFile() override {
    return WriteIniWith(kSampleIni, folder_ / "no_gantry.ini", {{"Gantry2", "false"}});
  }
};

TEST_F(HandwheelWithoutGantryTest, TheWheelMovesTheSelectedAxisAndTheLatchKeyKeepsThePositions) {
  // X may travel 200 increments up from where it stands: 30 pulses of 10
  // end there.
  const Coordinates before = Position();
  const std::int32_t target = before[0] + 200;
  LinkoraHandwheelRecord record = ThreeAxesOnTheirOwnButtons();
  record.Axes[0].LowerTravelLimit = before[0] - 1000;
  record.Axes[0].UpperTravelLimit = target;
  ASSERT_EQ(mctl_LinkHandwheel(&record, sizeof record), LINKORA_SUCCESS);
  LinkoraCompleteStatusRecord status{};
  ASSERT_EQ(mctl_specfct_GetCompleteStatus(&status, sizeof status), LINKORA_SUCCESS);
  EXPECT_EQ(status.HandwheelInit, 1u);
  EXPECT_EQ(status.HandwheelOK, 1u);

  // A limit of 0x7FFFFFFF links with the drive's own.
  LinkoraHandwheelRecord linked{};
  ASSERT_EQ(mctl_GetHandwheelPar(&linked, sizeof linked), LINKORA_SUCCESS);
  EXPECT_EQ("ok " + std::to_string(linked.Axes[0].VelocityLimit), ReadObject(1, 0x2040, 0));
  EXPECT_EQ("ok " + std::to_string(linked.Axes[0].AccelerationLimit), ReadObject(1, 0x60C5, 0));
  EXPECT_EQ(linked.Axes[0].WordD, kIncrementsPerPulse);

  std::int32_t latched[9] = {};
  EXPECT_EQ(mctl_GetHandwheelLatchedPos(latched, sizeof latched), kHandwheelNotLatched);

  ASSERT_EQ(mctl_ActivateHandwheel(1), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_ActivateHandwheel(1), kHandwheelAlreadyActive);
  const std::string yBefore = DrivePosition(2);
  const std::string zBefore = DrivePosition(4);

  ASSERT_EQ(Gateway("buttons 1 0"), "ok");
  ASSERT_EQ(Gateway("wheel 30"), "ok");
  EXPECT_TRUE(Await([&] { return Position()[0] == target; }))
      << "X stands at " << Position()[0] << ", not at " << target;
  EXPECT_EQ(DrivePosition(2), yBefore);
  EXPECT_EQ(DrivePosition(4), zBefore);

  LinkoraHandwheelData data{};
  EXPECT_TRUE(Await([&] {
    return mctl_GetHandwheelData(&data, sizeof data) == LINKORA_SUCCESS &&
           data.HandAxisMask == 1u && data.DataWord[0] == 30u;
  })) << "hand axes "
      << data.HandAxisMask << ", data word " << data.DataWord[0];

  ASSERT_EQ(Gateway("key latch pressed"), "ok");
  EXPECT_TRUE(Await(
      [&] { return mctl_GetHandwheelLatchedPos(latched, sizeof latched) == LINKORA_SUCCESS; }));
  EXPECT_EQ(latched[0], target);

  // The drives' flag byte shows the keys while they are pressed.
  const auto keyFlags = [&] {
    LinkoraCompleteStatusRecord flags{};
    EXPECT_EQ(mctl_specfct_GetCompleteStatus(&flags, sizeof flags), LINKORA_SUCCESS);
    return std::to_string(flags.HandwheelLatched) + std::to_string(flags.HandwheelF1) +
           std::to_string(flags.HandwheelF2);
  };
  ASSERT_EQ(Gateway("key f1 pressed"), "ok");
  EXPECT_TRUE(Await([&] { return keyFlags() == "110"; })) << keyFlags();
  ASSERT_EQ(Gateway("key f1 released"), "ok");
  ASSERT_EQ(Gateway("key f2 pressed"), "ok");
  EXPECT_TRUE(Await([&] { return keyFlags() == "101"; })) << keyFlags();
  ASSERT_EQ(Gateway("key f2 released"), "ok");

  // The actual position as zero point takes where the wheel left X.
  ASSERT_EQ(mctl_SetActPosWNP(), LINKORA_SUCCESS);
  EXPECT_EQ(Position()[0], 0);

  ASSERT_EQ(mctl_ActivateHandwheel(0), LINKORA_SUCCESS);
  EXPECT_EQ(Position()[0], 0) << "the axis stays where the wheel left it";
  EXPECT_EQ(DesiredPosition()[0], 0);
  // A move starts there.
  Coordinates move = Position();
  move[0] += 100;
  ASSERT_EQ(mctl_MoveAbs(move.data(), sizeof move), LINKORA_SUCCESS);
  ASSERT_TRUE(AwaitMotionEnd());
  const std::string reached = DrivePosition(1);
  ASSERT_EQ(reached.rfind("ok ", 0), 0u) << reached;
  EXPECT_NEAR(std::stol(reached.substr(3)), target + 100, kStandingTolerance);

  ASSERT_EQ(mctl_UnlinkHandwheel(), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_specfct_GetCompleteStatus(&status, sizeof status), LINKORA_SUCCESS);
  EXPECT_EQ(status.HandwheelInit, 0u);
  EXPECT_EQ(status.HandwheelOK, 1u);
  const std::string xUnlinked = DrivePosition(1);
  ASSERT_EQ(Gateway("wheel 30"), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(DrivePosition(1), xUnlinked) << "an unlinked wheel moves nothing";
}

// The default machine's layout: X on drive 1, Y on drive 2 with its gantry
// slave on drive 3, Z on drive 4, every frame logged. The gateway's node
// comes from the kernel's status, as the initialisation file names it.
class GantryHandwheelTest : public HandwheelOperationTest {
 protected:
  std::string FrameLog() override { return (folder_ / "gantry.log").string(); }

  std::uint32_t GatewayNode() {
    LinkoraCompleteStatusRecord status{};
    EXPECT_EQ(mctl_specfct_GetCompleteStatus(&status, sizeof status), LINKORA_SUCCESS);
    return status.HandwheelNodeNo;
  }

  std::string Gateway(const std::string& command) {
    return Control("node can0 " + std::to_string(GatewayNode()) + " " + command);
  }

  long DriveAt(std::uint32_t node) {
    const std::string answer = DrivePosition(node);
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return answer.rfind("ok ", 0) == 0 ? std::stol(answer.substr(3)) : 0;
  }

  // Both drives of the pair stand on their targets (within an increment),
  // read once their motion has ended.
  bool AwaitPairAt(long master, long slave) {
    return Await([&] {
      return std::labs(DriveAt(2) - master) <= 1 && std::labs(DriveAt(3) - slave) <= 1;
    });
  }
};

TEST_F(GantryHandwheelTest, TheWheelMovesMasterAndSlaveByTheSamePulses) {
  const std::uint32_t gateway = GatewayNode();
  ASSERT_NE(gateway, 0u);
  const LinkoraHandwheelRecord record = ThreeAxesOnTheirOwnButtons();
  ASSERT_EQ(mctl_LinkHandwheel(&record, sizeof record), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_ActivateHandwheel(1), LINKORA_SUCCESS);
  const long x = DriveAt(1);
  const long z = DriveAt(4);

  ASSERT_EQ(Gateway("buttons 2 0"), "ok");  // Y
  long master = DriveAt(2);
  long slave = DriveAt(3);
  for (const int pulses : {30, -12, 25}) {
    SCOPED_TRACE(pulses);
    ASSERT_EQ(Gateway("wheel " + std::to_string(pulses)), "ok");
    master += pulses * static_cast<long>(kIncrementsPerPulse);
    slave += pulses * static_cast<long>(kIncrementsPerPulse);
    EXPECT_TRUE(AwaitPairAt(master, slave))
        << "master " << DriveAt(2) << " for " << master << ", slave " << DriveAt(3) << " for "
        << slave;
  }
  EXPECT_EQ(DriveAt(1), x);
  EXPECT_EQ(DriveAt(4), z);

  // The drives ask for the gateway's frame, which it sends only then: every
  // SYNC brings a request and its answer. The requests the drives start
  // together are one frame; a drive that asks a little later sends its own
  // request, before or after the gateway's first answer, and the gateway
  // answers it with the same frame, which moves nothing. So a cycle holds
  // as many answers as requests, and no answer before its request.
  // What each cycle (SYNC to SYNC) carried on the gateway's identifier, from
  // the first request on; the last cycle may still be under way.
  const std::uint32_t frameId = 0x180 + gateway;
  std::vector<std::string> cycles;
  for (const LoggedFrame& frame : ReadFrameLog(folder_ / "gantry.log")) {
    if (frame.id == 0x080) {
      if (!cycles.empty()) cycles.emplace_back();
      continue;
    }
    if (frame.id != frameId) continue;
    const bool request = frame.text.find("#R") != std::string::npos;
    if (cycles.empty() && request) cycles.emplace_back();
    if (!cycles.empty()) cycles.back() += request ? "R" : "D";
  }
  if (!cycles.empty()) cycles.pop_back();
  ASSERT_GT(cycles.size(), 10u) << "cycles since the first request";
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    EXPECT_TRUE(EveryAnswerFollowsItsRequest(cycles[i])) << "cycle " << i << ": " << cycles[i];
  }

  // Hand operation off: a move starts where the wheel left both drives.
  ASSERT_EQ(mctl_ActivateHandwheel(0), LINKORA_SUCCESS);
  Coordinates move = Position();
  move[1] += 500;
  ASSERT_EQ(mctl_MoveAbs(move.data(), sizeof move), LINKORA_SUCCESS);
  ASSERT_TRUE(AwaitMotionEnd());
  EXPECT_TRUE(AwaitPairAt(master + 500, slave + 500))
      << "master " << DriveAt(2) << ", slave " << DriveAt(3);
  EXPECT_EQ(mctl_UnlinkHandwheel(), LINKORA_SUCCESS);
}

// The actual position as zero point (code 33) brings the wheel to rest: a
// slave that stood while its master followed the wheel is placed where its
// master stands, and hand operation goes on with both.
TEST_F(GantryHandwheelTest, TheZeroPointFromTheActualPositionPlacesTheSlaveAtItsMaster) {
  const LinkoraHandwheelRecord record = ThreeAxesOnTheirOwnButtons();
  ASSERT_EQ(mctl_LinkHandwheel(&record, sizeof record), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_ActivateHandwheel(1), LINKORA_SUCCESS);
  ASSERT_EQ(Gateway("buttons 2 0"), "ok");
  // The slave told to ignore the frames: the master runs off alone.
  ASSERT_EQ(Control("node can0 3 write 0x205D 21 0"), "ok");
  const long slaveBefore = DriveAt(3);
  const long masterBefore = DriveAt(2);
  ASSERT_EQ(Gateway("wheel 40"), "ok");
  ASSERT_TRUE(AwaitPairAt(masterBefore + 400, slaveBefore));
  ASSERT_EQ(mctl_SetActPosWNP(), LINKORA_SUCCESS);
  const long master = DriveAt(2);
  EXPECT_EQ(master, masterBefore + 400);
  EXPECT_TRUE(Await([&] { return std::labs(DriveAt(3) - master) <= 1; }))
      << "master " << master << ", slave " << DriveAt(3);

  ASSERT_EQ(Gateway("wheel 20"), "ok");
  const long step = 20 * static_cast<long>(kIncrementsPerPulse);
  EXPECT_TRUE(Await([&] {
    const long m = DriveAt(2);
    return m >= master + step - 1 && std::labs(DriveAt(3) - m) <= 1;
  })) << "master " << DriveAt(2) << ", slave " << DriveAt(3);
  ASSERT_EQ(mctl_ActivateHandwheel(0), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_UnlinkHandwheel(), LINKORA_SUCCESS);
}

// A zero point refused for a standing break leaves every drive alone: hand
// operation stays as it was, and no frame goes to a drive (no SDO request,
// no PDO, no NMT command) while the command is answered.
TEST_F(GantryHandwheelTest, AZeroPointRefusedForABreakSendsNothingToTheDrives) {
  constexpr std::uint32_t kMotionStateBreak = 2;
  constexpr std::uint32_t kBreakActive = 0xC9130018u;
  constexpr std::uint32_t kDrives[] = {1, 2, 3, 4};
  const LinkoraHandwheelRecord record = ThreeAxesOnTheirOwnButtons();
  ASSERT_EQ(mctl_LinkHandwheel(&record, sizeof record), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_ActivateHandwheel(1), LINKORA_SUCCESS);
  ASSERT_EQ(Gateway("buttons 2 0"), "ok");  // Y, the gantry pair
  ASSERT_EQ(mctl_SetMotionState(kMotionStateBreak), LINKORA_SUCCESS);
  // The break quick-stops the drives; the window opens once that is over.
  LinkoraCompleteStatusRecord status{};
  const auto quickStopped = [&] {
    status = LinkoraCompleteStatusRecord{};
    return mctl_specfct_GetCompleteStatus(&status, sizeof status) == LINKORA_SUCCESS &&
           status.BreakFlag == 1 && status.QS_InProcess == 0 && status.QuickStopActive == 1;
  };
  ASSERT_TRUE(Await(quickStopped)) << "break " << status.BreakFlag << ", quick stop "
                                   << status.QS_InProcess << "/" << status.QuickStopActive;
  ASSERT_EQ(status.HandwheelActive, 1u) << "hand operation stays on through the break";
  ASSERT_TRUE(AwaitDrivesStanding({1, 2, 3, 4}));
  std::vector<std::string> controlwords;
  for (const std::uint32_t drive : kDrives) controlwords.push_back(ReadObject(drive, 0x6040, 0));
  const std::filesystem::path log = folder_ / "gantry.log";
  const std::size_t before = ReadFrameLog(log).size();

  EXPECT_EQ(mctl_SetActPosWNP(), kBreakActive);
  // The frames a command sends go out before its answer; the log is given
  // time to show them, and the SYNCs logged meanwhile show that it does.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<LoggedFrame> frames = ReadFrameLog(log);
  ASSERT_GE(frames.size(), before);
  const auto toADrive = [&](const LoggedFrame& frame) {
    if (frame.id == 0) return true;  // NMT
    const std::uint32_t node = frame.id & 0x7F;
    const std::uint32_t function = frame.id & ~0x7Fu;
    const bool pdoOrSdoRequest = function == 0x200 || function == 0x300 || function == 0x400 ||
                                 function == 0x500 || function == 0x600;
    const bool remote = frame.text.find("#R") != std::string::npos;
    return pdoOrSdoRequest && !remote &&
           std::find(std::begin(kDrives), std::end(kDrives), node) != std::end(kDrives);
  };
  std::size_t syncs = 0;
  for (std::size_t i = before; i < frames.size(); ++i) {
    EXPECT_FALSE(toADrive(frames[i])) << "sent to a drive: " << frames[i].text;
    if (frames[i].id == 0x080) ++syncs;
  }
  EXPECT_GT(syncs, 0u) << "the log went on after the command";
  for (std::size_t i = 0; i < std::size(kDrives); ++i) {
    EXPECT_EQ(ReadObject(kDrives[i], 0x6040, 0), controlwords[i])
        << "drive " << kDrives[i] << " kept the controlword of the quick stop";
  }
}

// Stop-on-input on X's own input with Y a gantry pair: the slave reports
// its input byte beside the chain's state, and the input stops master and
// slave together.
TEST_F(GantryHandwheelTest, AnInputStopHaltsTheGantryPairTogether) {
  ASSERT_EQ(Control("node can0 1 inputs 0"), "ok");
  const LinkoraStopOnInputRecord soi = StopOnXsOwnInput();
  ASSERT_EQ(mctl_SetStopOnInputModePar(&soi, sizeof soi), LINKORA_SUCCESS);
  // The slave's transmit PDO 1: 0x2043 sub 6 and 5, then 0x205C sub 13 and
  // 8, as expedited downloads to drive 3.
  const auto downloaded = [&](const std::string& data) {
    for (const LoggedFrame& frame : ReadFrameLog(folder_ / "gantry.log")) {
      if (frame.id == 0x603 && frame.text.find("#" + data) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(downloaded("23001A0120064320")) << "0x2043 sub 6, 32 bits";
  EXPECT_TRUE(downloaded("23001A0210054320")) << "0x2043 sub 5, 16 bits";
  EXPECT_TRUE(downloaded("23001A03080D5C20")) << "0x205C sub 13, 8 bits";
  EXPECT_TRUE(downloaded("23001A0408085C20")) << "0x205C sub 8, 8 bits";
  ASSERT_EQ(mctl_RunStopOnInputMode(1), LINKORA_SUCCESS);

  const long masterStart = DriveAt(2);
  const long slaveStart = DriveAt(3);
  Coordinates far = Position();
  far[1] += 400000;
  ASSERT_EQ(mctl_MoveAbs(far.data(), sizeof far), LINKORA_SUCCESS);
  ASSERT_TRUE(Await([&] { return DriveAt(2) > masterStart + 5000; }));
  ASSERT_EQ(Control("node can0 1 inputs 0x10"), "ok");
  ASSERT_TRUE(Await([&] { return Status().InMotion == 0; }));
  for (const std::uint32_t drive : {2u, 3u}) {
    const std::string latch = ReadObject(drive, 0x205C, 12);
    ASSERT_EQ(latch.rfind("ok ", 0), 0u) << latch;
    EXPECT_GE(std::stol(latch.substr(3)) & 0xFF, 128) << "drive " << drive << " latched";
  }
  // Read once both stand: the pair kept its offset.
  long master = 0;
  long slave = 0;
  EXPECT_TRUE(Await([&] {
    master = DriveAt(2);
    slave = DriveAt(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return DriveAt(2) == master && DriveAt(3) == slave;
  }));
  EXPECT_LT(master, masterStart + 400000) << "the move was cut short";
  EXPECT_NEAR(slave - slaveStart, master - masterStart, kPairStopTolerance)
      << "master " << master - masterStart << ", slave " << slave - slaveStart;
  ASSERT_EQ(Control("node can0 1 inputs 0"), "ok");
  ASSERT_EQ(mctl_RunStopOnInputMode(0), LINKORA_SUCCESS);
  LinkoraStopOnInputRecord off{};
  EXPECT_EQ(mctl_SetStopOnInputModePar(&off, sizeof off), LINKORA_SUCCESS);
}

// A reset while the handwheel is linked succeeds and takes the handwheel's
// objects out of the list of CAN objects; a new link puts them back.
TEST_F(HandwheelOperationTest, AResetWhileLinkedRemovesTheHandwheelObjects) {
  const auto readEntry = [](std::uint32_t cobId) {
    LinkoraPdoData entry{};
    entry.CobId = cobId;
    return cpctl_ReadPdo(&entry, sizeof entry);
  };
  constexpr std::uint32_t kGuarding = 0x700 + kGatewayNode;
  constexpr std::uint32_t kData = 0x481;
  const LinkoraHandwheelRecord record = ThreeAxesOnTheirOwnButtons();
  ASSERT_EQ(mctl_LinkHandwheel(&record, sizeof record), LINKORA_SUCCESS);
  EXPECT_EQ(readEntry(kGuarding), LINKORA_SUCCESS);
  EXPECT_EQ(readEntry(kData), LINKORA_SUCCESS);

  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  EXPECT_EQ(readEntry(kGuarding), kNoSuchCanObject);
  EXPECT_EQ(readEntry(kData), kNoSuchCanObject);
  EXPECT_EQ(Status().NeedReferenceRun, 0u) << "the drives kept their zero";
  LinkoraCompleteStatusRecord status{};
  ASSERT_EQ(mctl_specfct_GetCompleteStatus(&status, sizeof status), LINKORA_SUCCESS);
  EXPECT_EQ(status.HandwheelInit, 0u);
  EXPECT_EQ(status.HandwheelOK, 1u);

  ASSERT_EQ(mctl_LinkHandwheel(&record, sizeof record), LINKORA_SUCCESS);
  EXPECT_EQ(readEntry(kGuarding), LINKORA_SUCCESS);
  EXPECT_EQ(readEntry(kData), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_UnlinkHandwheel(), LINKORA_SUCCESS);
}

// Refusals over the chain, a gateway that falls silent, and the end of the
// channel while the handwheel is linked.
TEST_F(HandwheelOperationTest, RefusalsASilentGatewayAndTheExitWhileLinked) {
  constexpr std::uint32_t kHandwheelNotLinked = 0xC9130043u;
  EXPECT_EQ(mctl_ActivateHandwheel(0), LINKORA_SUCCESS) << "off while off does nothing";
  LinkoraHandwheelData data{};
  EXPECT_EQ(mctl_GetHandwheelData(&data, sizeof data), kHandwheelNotLinked);
  EXPECT_EQ(mctl_ActivateHandwheel(1), kHandwheelNotLinked);
  LinkoraHandwheelRecord invalid = ThreeAxesOnTheirOwnButtons();
  invalid.Axes[1].SelectorCode = 1;  // X's button
  EXPECT_EQ(mctl_LinkHandwheel(&invalid, sizeof invalid), 0xC9130048u);

  const LinkoraHandwheelRecord record = ThreeAxesOnTheirOwnButtons();
  ASSERT_EQ(mctl_LinkHandwheel(&record, sizeof record), LINKORA_SUCCESS);
  EXPECT_EQ(ReadObject(1, 0x205D, 1), "ok 1");

  // The gateway's guarding object in the list of CAN objects fails when
  // the gateway falls silent.
  const auto guarding = [] {
    LinkoraPdoData entry{};
    entry.CobId = 0x700 + kGatewayNode;
    return cpctl_ReadPdo(&entry, sizeof entry);
  };
  EXPECT_EQ(guarding(), LINKORA_SUCCESS);
  ASSERT_EQ(Gateway("silent on"), "ok");
  EXPECT_TRUE(Await([&] { return guarding() >> 16 == 0xC913u; }))
      << "the guarding answers " << std::hex << guarding();
  ASSERT_EQ(Gateway("silent off"), "ok");

  // The exit unlinks first: the drives no longer take the gateway's frame.
  EXPECT_EQ(mctl_Exit(), LINKORA_SUCCESS);
  EXPECT_EQ(ReadObject(1, 0x205D, 1), "ok 0");
  EXPECT_EQ(ReadObject(2, 0x205D, 1), "ok 0");

  // The reset's node reset gives the drives their handwheel firmware's
  // power-on answer back: the first reset of a new session passes.
  ASSERT_TRUE(AwaitNoChannelPrograms(namespace_, kChannelEndBound));
  ASSERT_EQ(mctl_Initialize(kSampleIni.c_str()), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  EXPECT_EQ(ReadObject(1, 0x205D, 1), "ok 1");
}

// The three-drive machine whose third axis is not interpolated: the wheel
// may be linked to it, but hand operation needs every axis interpolated;
// hand operation switched off while off sends nothing.
class HandwheelBesideAHandlingAxisTest : public HomedMachineTest {
 protected:
  HandwheelBesideAHandlingAxisTest() : HomedMachineTest("handwheel_handling") {}

  void TearDown() override {
    if (!ChannelProgramsOfNamespace(namespace_).empty()) static_cast<void>(mctl_Exit());
    ChainTest::TearDown();
  }
};

TEST_F(HandwheelBesideAHandlingAxisTest, HandOperationIsRefusedAndOffWhileOffSendsNothing) {
  const std::string machine = VANTOR_EXAMPLES_FOLDER "/tests/data/three_drive_machine.json";
  constexpr std::uint32_t kThreeDrives[] = {1, 2, 4};
  const std::string ini =
      WriteIniWith(kSampleIni, folder_ / "handling.ini",
                   {{"Gantry2", "false"}, {"CoorNo", "2"}, {"InterAxisNo", "2"}});
  const std::filesystem::path candump = folder_ / "handling.log";
  ASSERT_NO_FATAL_FAILURE(StartHomedMachineOn(machine, kThreeDrives, ini, candump.string()));
  // Off while off answers at once and sends nothing to a node.
  const auto sdoRequests = [&] {
    std::size_t count = 0;
    for (const LoggedFrame& frame : ReadFrameLog(candump)) {
      if (frame.id >= 0x600 && frame.id <= 0x67F) ++count;
    }
    return count;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t requestsBefore = sdoRequests();
  EXPECT_GT(requestsBefore, 0u) << "the log shows the start-up's requests";
  EXPECT_EQ(mctl_ActivateHandwheel(0), LINKORA_SUCCESS);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sdoRequests(), requestsBefore);

  const LinkoraHandwheelRecord record = ThreeAxesOnTheirOwnButtons();
  ASSERT_EQ(mctl_LinkHandwheel(&record, sizeof record), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_ActivateHandwheel(1), 0xC9130045u);
  EXPECT_EQ(mctl_UnlinkHandwheel(), LINKORA_SUCCESS);
}

}  // namespace
}  // namespace vantor::examples_test
