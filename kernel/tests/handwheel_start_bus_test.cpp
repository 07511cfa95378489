// The handwheel's part of the first reset over the real channel-1 driver and
// simulated drives, with no gateway on the bus: the configured times and id
// are checked before the gateway is asked, and an absent gateway fails the
// reset as not answering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/tests/kernel_bus_fixture.h"

namespace vantor::kernel {
namespace {

using common::StatusCode;
using testing::CncRecordShape;
using testing::KernelBusFixture;

constexpr std::uint32_t kReset = 15;
constexpr double kBootWaitMicroseconds = 200000.0;

// Two drives that answer the guarding values the kernel reads.
std::vector<canopen::testing::BusDrive> TwoDrives() {
  std::vector<canopen::testing::BusDrive> drives(2);
  for (auto& drive : drives) drive.guarding = sim::canopen::GuardingDefaults{100, 3};
  return drives;
}

struct StartCase {
  const char* name;
  CncRecordShape::Handwheel handwheel;
  StatusCode expected;
};

class HandwheelStartOnTheBusTest : public KernelBusFixture,
                                   public ::testing::WithParamInterface<StartCase> {
 protected:
  HandwheelStartOnTheBusTest() : KernelBusFixture(TwoDrives()) {}
};

TEST_P(HandwheelStartOnTheBusTest, TheFirstResetChecksTheGatewayBeforeItAsksIt) {
  StartKernel();
  ASSERT_EQ(InitialiseAndStartTheCycle({.nodes = {{1, 0}, {2, 0}},
                                        .resetNodeDelayMicroseconds = kBootWaitMicroseconds,
                                        .handwheel = GetParam().handwheel}),
            common::kKernelSuccess);
  EXPECT_EQ(Run(kReset), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandwheelStartOnTheBusTest,
    ::testing::Values(
        StartCase{"guard_time_zero", {20, 25, 0}, common::kKernelHandwheelParameterInvalid},
        StartCase{"inhibit_time_beyond_16_bits",
                  {20, 65536, 500},
                  common::kKernelHandwheelParameterInvalid},
        StartCase{"gateway_on_a_nodes_id", {2, 25, 500}, common::kKernelHandwheelParameterInvalid},
        StartCase{"absent_gateway_with_the_longest_guard_time",
                  {20, 25, 65535},
                  common::kKernelHandwheelErrorState}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantor::kernel
