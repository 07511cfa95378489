// The power converter on a bus: a new bit-rate code answers at the old rate
// and then talks at the new one; stored, it comes back after a reset.
#include <gtest/gtest.h>

#include <memory>

#include "sim/canopen/tests/bus_stations.h"
#include "sim/canopen/tests/node_harness.h"
#include "sim/drives/drive_kinds.h"
#include "sim/drives/power_converter.h"
#include "sim/hardware/machine.h"
#include "sim/hardware/machine_description.h"

namespace vantor::sim::drives {
namespace {

using canopen::nodetest::AddClient;
using canopen::nodetest::AddNode;
using canopen::nodetest::Frame;
using canopen::nodetest::kMs;
using sim::testing::RecordingStation;

constexpr SimTime kOneMegabit = 1000;
constexpr SimTime kFiveHundredKilobit = 2000;

TEST(ConverterOnBusTest, ANewBitRateIsTakenAfterItsAnswerAndKeptWhenStored) {
  ASSERT_TRUE(RegisterDeviceNodeKinds());
  MachineLoadResult loaded = LoadMachineDescription(R"({"buses": [{"name": "can0"}]})", {});
  ASSERT_TRUE(loaded) << loaded.error;
  Machine& machine = *loaded.machine;
  ASSERT_NE(AddNode(machine, "keb_converter", 10), nullptr);
  RecordingStation* fast = AddClient(machine, "can0", kOneMegabit);
  RecordingStation* slow = AddClient(machine, "can0", kFiveHundredKilobit);
  machine.Sim().AdvanceTo(5 * kMs);
  fast->heard.clear();

  // 500 kbit/s (code 6): the answer still at 1 Mbit/s.
  fast->Queue(Frame(0x60A, {0x22, 0xFF, 0x5F, 0x00, 6, 0, 0, 0}));
  machine.Sim().AdvanceBy(5 * kMs);
  ASSERT_EQ(fast->heard.size(), 1u);
  EXPECT_EQ(fast->heard[0].frame, Frame(0x58A, {0x60, 0xFF, 0x5F, 0x00, 0, 0, 0, 0}));
  EXPECT_TRUE(slow->heard.empty());

  // Stored at the new rate; a reset node boots at it.
  slow->Queue(Frame(0x60A, {0x22, 0xFE, 0x5F, 0x00, 0xFF, 0, 0, 0}));
  machine.Sim().AdvanceBy(5 * kMs);
  ASSERT_EQ(slow->heard.size(), 1u);
  EXPECT_EQ(slow->heard[0].frame, Frame(0x58A, {0x60, 0xFE, 0x5F, 0x00, 0, 0, 0, 0}));
  slow->Queue(Frame(0x000, {0x81, 10}));
  machine.Sim().AdvanceBy(5 * kMs);
  ASSERT_EQ(slow->heard.size(), 2u);
  EXPECT_EQ(slow->heard[1].frame, Frame(0x70A, {0x00}));
  EXPECT_EQ(fast->heard.size(), 1u);
}

// Without the store, a reset goes back to the rate it had.
TEST(ConverterOnBusTest, AnUnstoredBitRateIsLostOnAReset) {
  ASSERT_TRUE(RegisterDeviceNodeKinds());
  MachineLoadResult loaded = LoadMachineDescription(R"({"buses": [{"name": "can0"}]})", {});
  ASSERT_TRUE(loaded) << loaded.error;
  Machine& machine = *loaded.machine;
  ASSERT_NE(AddNode(machine, "keb_converter", 10), nullptr);
  RecordingStation* fast = AddClient(machine, "can0", kOneMegabit);
  RecordingStation* slow = AddClient(machine, "can0", kFiveHundredKilobit);
  machine.Sim().AdvanceTo(5 * kMs);
  fast->Queue(Frame(0x60A, {0x22, 0xFF, 0x5F, 0x00, 6, 0, 0, 0}));
  machine.Sim().AdvanceBy(5 * kMs);
  fast->heard.clear();
  slow->Queue(Frame(0x000, {0x81, 10}));
  machine.Sim().AdvanceBy(5 * kMs);
  ASSERT_EQ(fast->heard.size(), 1u);
  EXPECT_EQ(fast->heard[0].frame, Frame(0x70A, {0x00}));
}

TEST(ConverterOnBusTest, AConverterNeedsOneOfItsRates) {
  ASSERT_TRUE(RegisterDeviceNodeKinds());
  const canopen::NodeCreation creation =
      canopen::CreateNode("keb_converter", 10, nlohmann::json{{"bit_rate", 800000}});
  EXPECT_EQ(creation.station, nullptr);
  EXPECT_NE(creation.error.find("'bit_rate' of a converter"), std::string::npos);
}

}  // namespace
}  // namespace vantor::sim::drives
