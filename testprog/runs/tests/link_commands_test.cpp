// Initialisation, exit and reset on scripted library answers.
#include "testprog/runs/link_commands.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testprog/runs/tests/fake_frame_link.h"
#include "testprog/runs/tests/fake_runs_library.h"

namespace vantor::testprog {
namespace {

using testing::FakeFrameLink;
using testing::FakeRunsLibrary;
using Log = std::vector<std::string>;
using Method = InitialiseChoice::Method;
using Part = InitialiseChoice::Part;

// At the manual CAN level only CanInitialize is called. The frame gets only the code: no counts
// and no initialised flag.
TEST(Initialise, ManualCanLevelSendsTheHardwareRecordAndLeavesTheFlags) {
  FakeRunsLibrary library;
  FakeFrameLink frame;
  InitialiseChoice choice;
  choice.interfaceType = 2;
  choice.bitRate = 5;
  choice.driverName = "tarnis1";
  choice.channel = 1;
  choice.kernelShared = false;
  choice.watchProgram = "/opt/w/Vigilo";
  // "/opt/bin" is the program directory that the kernel's bare name is joined to.
  RunInitialise(choice, "/opt/bin", library, frame);
  EXPECT_EQ(library.calls, (Log{"CanInitialize"}));
  EXPECT_EQ(library.canRecord.DeclareMode, 0u);
  EXPECT_EQ(library.canRecord.KernelShared, 0u);
  EXPECT_EQ(library.deviceName, "tarnis1");
  // A bare name is the one beside the program; a path stays as given.
  EXPECT_EQ(library.kernelPath, "/opt/bin/Motrix");
  EXPECT_EQ(library.watchPath, "/opt/w/Vigilo");
  const LinkoraCanHardwareParameters& hw = library.canHardware;
  EXPECT_EQ(hw.CanInterface, 2);
  EXPECT_EQ(hw.KernelModus, 1);
  EXPECT_EQ(hw.BaudRateForCan, 5);
  EXPECT_EQ(hw.MeasureLatenzTime, 1u);
  EXPECT_EQ(hw.LookAheadDesPosiMaxNo, 20);
  EXPECT_EQ(hw.InterruptCycle, 3000u);
  EXPECT_EQ(hw.TimeForGlobalSynPeriod, 300000u);
  EXPECT_EQ(hw.SynMaxWaitTime, 1000u);
  EXPECT_EQ(frame.log, (Log{"code 09140000"}));
}

// With four coordinates and three axes the record carries both lists. Coordinate 2 is a linear
// path coordinate. Coordinate 3 is non-linear with limits of plus and minus 2000000. Axis 2 sits
// on node 3 without gantry. The frame gets the counts, then initialised, then the code.
TEST(Initialise, ManualCncLevelSendsTheRecordWithItsLists) {
  FakeRunsLibrary library;
  FakeFrameLink frame;
  InitialiseChoice choice;
  choice.part = Part::kCncLevel;
  choice.coordinates = 4;
  choice.axes = 3;
  choice.interpolatedAxes = 2;
  // The program directory is empty because this level sends no paths.
  RunInitialise(choice, "", library, frame);
  const LinkoraCncInitRecord& r = library.cncRecord;
  EXPECT_EQ(r.CncKernelShared, 1u);
  EXPECT_EQ(r.Coor32BitFormat, 1u);
  EXPECT_EQ(r.CoorNo, 4);
  EXPECT_EQ(r.InterAxisNo, 2);
  EXPECT_EQ(r.AxisNo, 3);
  EXPECT_EQ(r.LinearFastVel, 50000.0);
  EXPECT_EQ(r.MaxOverride, 1.4);
  EXPECT_EQ(r.AngleToRadianFac, 0.00000484813681109536);
  EXPECT_EQ(r.MoveEndMaxWaitTime, 3000000.0);
  EXPECT_EQ(r.AmplifyMaxNoBufferedDesCoor, 16);
  EXPECT_EQ(r.MaxNoBufferedPathVec, 20u);
  EXPECT_EQ(r.SynNodeNo, 1);
  EXPECT_EQ(r.CartesianCoor, 1u);
  // The further bytes at +252 .. +265, little-endian.
  const std::uint8_t fixed[14] = {0x53, 0x20, 0, 0, 0x7F, 0x09, 39, 0, 0x00, 0x40, 11, 8, 8, 8};
  EXPECT_EQ(std::memcmp(r.FixedValues, fixed, sizeof fixed), 0);
  ASSERT_EQ(library.coordinates.size(), 4u);
  EXPECT_EQ(library.coordinates[2].LinearCoor, 1u);
  EXPECT_EQ(library.coordinates[2].PathCoor, 1u);
  EXPECT_EQ(library.coordinates[3].LinearCoor, 0u);
  EXPECT_EQ(library.coordinates[3].PosSwe, 2000000.0);
  EXPECT_EQ(library.coordinates[3].NegSwe, -2000000.0);
  ASSERT_EQ(library.axes.size(), 3u);
  EXPECT_EQ(library.axes[2].CanNodeNo, 3u);
  EXPECT_EQ(library.axes[2].Gantry, 0u);
  EXPECT_EQ(frame.log, (Log{"counts 4 3", "initialised", "code 09140000"}));
}

// With zero coordinates the record goes out empty apart from CncKernelShared, with no lists. With
// the scripted answer the frame shows only the code, without counts or initialised.
TEST(Initialise, ManualCncLevelWithACountOfZeroSendsTheEmptyRecord) {
  FakeRunsLibrary library;
  FakeFrameLink frame;
  InitialiseChoice choice;
  choice.part = Part::kCncLevel;
  choice.coordinates = 0;
  library.Always("CncInitialize", 0xC914000B);
  RunInitialise(choice, "", library, frame);
  LinkoraCncInitRecord empty{};
  empty.CncKernelShared = 1;
  // memcmp compares every byte of the record, so any field set beyond CncKernelShared would fail
  // the test.
  EXPECT_EQ(std::memcmp(&library.cncRecord, &empty, sizeof empty), 0);
  EXPECT_TRUE(library.coordinates.empty());
  EXPECT_EQ(frame.log, (Log{"code C914000B"}));
}

// Initialize gets the chosen file and GetConfiguration supplies EntryCount. Counts of 3 and 6 are
// sent as both the coordinate and the axis count, while 7 leaves the counts unsent. A differing
// answer from either call leaves only its code.
TEST(Initialise, FromFileTakesTheCountsOfSmallConfigurations) {
  struct Case {
    LinkoraStatus initialise;
    LinkoraStatus configuration;
    std::uint32_t entries;
    Log log;
  };
  const Case cases[] = {
      {0x09140000, 0x09140000, 3, {"counts 3 3", "initialised", "code 09140000"}},
      {0x09140000, 0x09140000, 6, {"counts 6 6", "initialised", "code 09140000"}},
      // Seven entries: initialised, the counts stay.
      {0x09140000, 0x09140000, 7, {"initialised", "code 09140000"}},
      {0xC9140009, 0x09140000, 3, {"code C9140009"}},
      {0x09140000, 0xC914000B, 3, {"code C914000B"}},
  };
  for (const Case& c : cases) {
    FakeRunsLibrary library;
    FakeFrameLink frame;
    InitialiseChoice choice;
    choice.method = Method::kFile;
    choice.initialisationFile = "/x/machine.ini";
    // Always applies the case's answer to every call of these names for the whole run.
    library.Always("Initialize", c.initialise);
    library.Always("GetConfiguration", c.configuration);
    library.configuration.EntryCount = c.entries;
    RunInitialise(choice, "", library, frame);
    EXPECT_EQ(library.initialisationFile, "/x/machine.ini");
    EXPECT_EQ(frame.log, c.log) << c.entries;
  }
}

// Declare passes interface and channel unchanged. The frame then reports counts of 0 and 0,
// initialised, and the code.
TEST(Initialise, DeclareSendsInterfaceAndChannel) {
  FakeRunsLibrary library;
  FakeFrameLink frame;
  InitialiseChoice choice;
  choice.method = Method::kDeclare;
  choice.interfaceType = 2;
  choice.channel = 2;
  RunInitialise(choice, "", library, frame);
  EXPECT_EQ(library.declared.CanInterface, 2);
  EXPECT_EQ(library.declared.Channel, 2);
  EXPECT_EQ(frame.log, (Log{"counts 0 0", "initialised", "code 09140000"}));
}

// As the table shows, the CAN level clears the initialised flag whatever the answer and reports
// after exit only on its first answer. The CNC level never touches the flag. The complete level
// clears the flag and reports after exit only on its first answer.
TEST(Exit, EachLevelTreatsTheInitialisedFlagItsOwnWay) {
  struct Case {
    ExitLevel level;
    LinkoraStatus answer;
    Log log;
  };
  const Case cases[] = {
      {ExitLevel::kCanLevel, 0x09140000, {"not initialised", "after exit", "code 09140000"}},
      {ExitLevel::kCanLevel, 0xC9140002, {"not initialised", "code C9140002"}},
      {ExitLevel::kCncLevel, 0x09140000, {"after exit", "code 09140000"}},
      {ExitLevel::kCncLevel, 0xC914000B, {"code C914000B"}},
      {ExitLevel::kComplete, 0x09140000, {"not initialised", "after exit", "code 09140000"}},
      {ExitLevel::kComplete, 0xC9140002, {"code C9140002"}},
  };
  for (const Case& c : cases) {
    FakeRunsLibrary library;
    FakeFrameLink frame;
    // All three exit calls get the same answer, so the one that a level uses is covered whichever
    // it is.
    library.Always("CanExit", c.answer);
    library.Always("CncExit", c.answer);
    library.Always("Exit", c.answer);
    RunExit(c.level, library, frame);
    EXPECT_EQ(frame.log, c.log);
  }
}

// The first answer adds "after reset" before the code, while the second shows only its code.
TEST(Reset, OnlyASuccessSetsTheSlider) {
  for (const LinkoraStatus answer : {0x09130000u, 0xC9130019u}) {
    FakeRunsLibrary library;
    FakeFrameLink frame;
    library.Always("Reset", answer);
    RunReset(library, frame);
    char code[32];
    // The expected line is formatted as FakeFrameLink::ShowErrorCode formats it, so the two texts
    // match exactly.
    std::snprintf(code, sizeof code, "code %08X", answer);
    const Log expected = answer == 0x09130000u ? Log{"after reset", code} : Log{code};
    EXPECT_EQ(frame.log, expected);
  }
}

}  // namespace
}  // namespace vantor::testprog
