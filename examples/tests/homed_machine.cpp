/*
 * Starts the driver host on a machine description and then homes it: CNC mode from the ini file, a
 * reset, each drive's home offset written, the reference run, a second reset, and a status check.
 * The two start methods fill in the homing machine and its drives, and each step stops the test on
 * failure.
 */
#include "examples/tests/homed_machine.h"

#include <gtest/gtest.h>

#include "interface/include/linkora.h"

namespace vantor::examples_test {

namespace {

const std::string kHomingMachine = VANTOR_EXAMPLES_FOLDER "/tests/data/homing_machine.json";

}  // namespace

void HomedMachineTest::StartHomedMachine(const std::string& ini, const std::string& candump) {
  StartHomedMachineOn(kHomingMachine, kHomedMachineDrives, ini, candump);
}

void HomedMachineTest::StartHomedMachineOn(const std::string& machine,
                                           std::span<const std::uint32_t> drives,
                                           const std::string& ini, const std::string& candump) {
  StartDevhost(machine, candump);
  // An assertion inside StartDevhost returns only from that helper, so this check keeps homing
  // from running on a host that failed to start.
  ASSERT_FALSE(HasFatalFailure());
  HomeTheMachine(drives, ini);
}

void HomedMachineTest::HomeTheMachine(std::span<const std::uint32_t> drives,
                                      const std::string& ini) {
  ASSERT_EQ(mctl_Initialize(ini.c_str()), LINKORA_SUCCESS);
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  for (const std::uint32_t drive : drives) {
    // The home offset must be in each drive before the reference run, because homing places the
    // axis relative to it.
    ASSERT_EQ(Control("node can0 " + std::to_string(drive) + " write 0x607C 0 " +
                      std::to_string(kHomeOffset)),
              "ok");
  }
  ASSERT_EQ(mctl_Reference(kHomedMachineAxes), LINKORA_SUCCESS);
  // The homing run leaves "not operation enabled" in the drives' latched
  // states, which holds every motion; the reset clears it.
  ASSERT_EQ(mctl_Reset(), LINKORA_SUCCESS);
  LinkoraMotionControlStatus status{};
  ASSERT_EQ(mctl_GetStatus(&status, sizeof status), LINKORA_SUCCESS);
  // A cleared flag shows the reference run homed every axis.
  ASSERT_EQ(status.NeedReferenceRun, 0u);
}

}  // namespace vantor::examples_test
