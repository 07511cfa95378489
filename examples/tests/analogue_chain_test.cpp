// The A/D conversion and distance regulator over the whole chain, on the
// homed machine: the reading set at X's drive through the driver host
// comes back to the application; the regulator's range on the Y pair,
// geared 2/1, takes 2080704 and refuses 2080705; X's regulator starts and
// stops on its conversion; a repeated reset switches the conversion off,
// and, with X's regulator running, holds X where it stands and switches
// conversion and regulator off.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "examples/tests/homed_machine.h"
#include "interface/include/linkora.h"

namespace vantor::examples_test {
namespace {

using namespace std::chrono_literals;

const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
const std::string kHomingMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/homing_machine.json";
constexpr auto kGenerous = 120s;
constexpr std::uint32_t kX = 0;
constexpr std::uint32_t kYPair = 1;

class AnalogueChainTest : public HomedMachineTest {
 protected:
  AnalogueChainTest() : HomedMachineTest("analogue-chain") {}

  void TearDown() override {
    static_cast<void>(mctl_Exit());
    ChainTest::TearDown();
  }

  // X's conversion started, the reading set at its drive, until the
  // application reads it back.
  void StartConversionOnX() {
    ASSERT_EQ(mctl_StartADConversion(kX, 1), LINKORA_SUCCESS);
    ASSERT_EQ(Control("node can0 1 analogue 0xFF85"), "ok");
    std::uint32_t valid = 0;
    std::uint32_t ready = 0;
    std::int32_t value = 0;
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (!(valid == 1 && ready == 1 && value == -123)) {
      ASSERT_EQ(mctl_GetADValue(kX, &valid, &ready, &value), LINKORA_SUCCESS);
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "valid " << valid << " ready " << ready << " value " << value;
      std::this_thread::sleep_for(20ms);
    }
  }

  // X's regulator started on its conversion, then a repeated reset.
  void ExpectRepeatedResetWithTheRegulatorRunning() {
    ASSERT_NO_FATAL_FAILURE(StartConversionOnX());
    ASSERT_EQ(mctl_SetDistanceRegulatorArea(kX, 0, 0, 10, 10, 5, 1000), LINKORA_SUCCESS);
    ASSERT_EQ(mctl_StartDistanceRegulator(kX, 1), LINKORA_SUCCESS);
    ASSERT_EQ(Control("node can0 1 read 0x2055 20"), "ok 1");
    const std::int32_t before = PositionOfX();
    const std::string driveBefore = Control("node can0 1 read 0x6064 0");

    ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
    EXPECT_EQ(PositionOfX(), before);
    EXPECT_EQ(Control("node can0 1 read 0x6064 0"), driveBefore) << "the drive kept its zero";
    std::uint32_t valid = 0;
    std::uint32_t ready = 0;
    std::int32_t value = 0;
    EXPECT_EQ(mctl_GetADValue(kX, &valid, &ready, &value), 0xC9130034u)
        << "the conversion is off after a repeated reset";
    std::uint32_t inRange = 1;
    ASSERT_EQ(mctl_GetDistanceRegulatorStatus(kX, &inRange), LINKORA_SUCCESS);
    EXPECT_EQ(inRange, 0u) << "the regulator is off";
    EXPECT_EQ(Control("node can0 1 read 0x2055 12"), "ok 0");
    EXPECT_EQ(Control("node can0 1 read 0x2055 20"), "ok 0");
  }

  std::int32_t PositionOfX() {
    std::array<std::int32_t, 9> position{};
    EXPECT_EQ(mctl_GetPosition(position.data(), sizeof position), LINKORA_SUCCESS);
    return position[kX];
  }
};

TEST_F(AnalogueChainTest, TheReadingComesBackAndTheRegulatorsRangeFollowsThePairsGear) {
  ASSERT_NO_FATAL_FAILURE(StartHomedMachine(kSampleIni));
  ASSERT_NO_FATAL_FAILURE(StartConversionOnX());

  const LinkoraSynAxisGearRatio geared = {2, 1, 2, 1};
  ASSERT_EQ(mctl_SetSynAxisGearRatio(kYPair, &geared, sizeof geared), LINKORA_SUCCESS);
  EXPECT_EQ(mctl_SetDistanceRegulatorArea(kYPair, 0, 0, 0, 0, 5, 2080705), 0xC9130036u);
  ASSERT_EQ(mctl_SetDistanceRegulatorArea(kYPair, 0, 0, 0, 0, 5, 2080704), LINKORA_SUCCESS);
  std::array<std::int32_t, 12> parameters{};
  ASSERT_EQ(mctl_GetDistanceRegulatorPar(kYPair, parameters.data(), 48), LINKORA_SUCCESS);
  EXPECT_EQ(parameters[10], 2080704) << "the range limit";
  EXPECT_EQ(parameters[11], 2080704) << "the range";

  // X's regulator runs on its conversion, reports itself in range, and
  // stops again.
  ASSERT_EQ(mctl_SetDistanceRegulatorArea(kX, 0, 0, 10, 10, 5, 1000), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_StartDistanceRegulator(kX, 1), LINKORA_SUCCESS);
  EXPECT_EQ(Control("node can0 1 read 0x2055 20"), "ok 1");
  std::uint32_t inRange = 0;
  const auto inRangeBy = std::chrono::steady_clock::now() + kGenerous;
  while (inRange != 1) {
    ASSERT_EQ(mctl_GetDistanceRegulatorStatus(kX, &inRange), LINKORA_SUCCESS);
    ASSERT_LT(std::chrono::steady_clock::now(), inRangeBy) << "the regulator never in range";
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(mctl_StartDistanceRegulator(kX, 0), LINKORA_SUCCESS);
  EXPECT_EQ(Control("node can0 1 read 0x2055 20"), "ok 0");
  ASSERT_EQ(mctl_GetDistanceRegulatorStatus(kX, &inRange), LINKORA_SUCCESS);
  EXPECT_EQ(inRange, 0u) << "the regulator is off";

  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  std::uint32_t valid = 0;
  std::uint32_t ready = 0;
  std::int32_t value = 0;
  EXPECT_EQ(mctl_GetADValue(kX, &valid, &ready, &value), 0xC9130034u)
      << "the conversion is off after a repeated reset";
  EXPECT_EQ(Control("node can0 1 read 0x2055 12"), "ok 0");
}

// The running regulator makes the reset restart X's drive and set it up
// where it stood: the drive keeps its zero over the restart, so the reset
// succeeds, X has not moved, and conversion and regulator are off.
TEST_F(AnalogueChainTest, ARepeatedResetWithTheRegulatorRunningHoldsXAndSwitchesItOff) {
  ASSERT_NO_FATAL_FAILURE(StartHomedMachine(kSampleIni));
  ExpectRepeatedResetWithTheRegulatorRunning();
}

// Drives without their own homed state (no 0x2047 sub 1) keep their zero
// only on the mark the kernel writes before it restarts them.
TEST_F(AnalogueChainTest, DrivesWithoutTheirOwnHomedStateKeepTheirZeroOnTheKernelsMark) {
  std::string machine = ReadText(kHomingMachine);
  const std::string drive = R"("kind": "canopen_ds402_drive",)";
  std::size_t drives = 0;
  for (std::size_t at = machine.find(drive); at != std::string::npos;
       at = machine.find(drive, at + drive.size())) {
    machine.insert(at + drive.size(), R"( "reports_homed_state": false,)");
    ++drives;
  }
  ASSERT_EQ(drives, std::size(kHomedMachineDrives));
  const std::filesystem::path legacy = folder_ / "legacy_machine.json";
  std::ofstream(legacy) << machine;
  ASSERT_NO_FATAL_FAILURE(StartHomedMachineOn(legacy.string(), kHomedMachineDrives, kSampleIni));
  ASSERT_EQ(Control("node can0 1 read 0x2047 1"), "error: node 1 on can0 has no object 0x2047:01");
  ExpectRepeatedResetWithTheRegulatorRunning();
}

}  // namespace
}  // namespace vantor::examples_test
