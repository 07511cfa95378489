/*
 * Binds each numbered reset step to a wrapper that calls one node service over the run's context,
 * and lists the wrappers in kResetSteps in the order the sequence runs them, each tagged Always,
 * FirstReset or LaterReset. The wrappers pass the fixed PDO numbers and start-up values defined
 * here. Some carry state from one step to a later one through ResetRun: the held positions read in
 * step 3 are restored in step 42, and the analogue functions found running at step 9 are switched
 * off in step 12. The closing pair arms the global slot and the node records again after the
 * table.
 */
#include "kernel/server/reset_steps.h"

#include <array>

#include "kernel/analogue/distance_regulator_commands.h"
#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/global_slot.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/commands/handwheel_start.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/data/kernel_reset.h"
#include "kernel/data/planning_limits.h"
#include "kernel/drives/axis_chain.h"
#include "kernel/drives/drive_parameters.h"
#include "kernel/drives/drive_reads.h"
#include "kernel/drives/drive_services.h"
#include "kernel/drives/guarding_setup.h"
#include "kernel/drives/held_positions.h"
#include "kernel/drives/modes_of_operation.h"
#include "kernel/drives/module_identification.h"
#include "kernel/drives/nmt_services.h"
#include "kernel/drives/pdo_layout.h"
#include "kernel/homing/gantry_homing_objects.h"
#include "kernel/homing/startup_probes.h"

namespace vantor::kernel {

namespace {

using R = ResetStepRuns;
using common::StatusCode;

// The process-data objects the drives get, by PDO number.
constexpr std::uint16_t kControlwordRpdo = 1;
constexpr std::uint16_t kSetpointRpdo = 2;
constexpr std::uint16_t kTimeStampRpdo = 3;
constexpr std::uint16_t kAxisStateTpdo = 4;
// Transmit PDOs are numbered apart from receive PDOs, so numbers 1 and 2 appear again here.
constexpr std::uint16_t kFeedbackTpdo = 1;
constexpr std::uint16_t kTimeStampTpdo = 2;
// The drives take the position option as read at start-up, and the
// buffer depth of path mode.
constexpr std::uint32_t kStartUpPositionOption = 0;
constexpr std::uint32_t kPathModeBufferDepth = 0;

// These are CANopen NMT command specifiers: 0x01 starts a node, and 0x81 resets it.
constexpr std::uint8_t kNmtStartRemoteNode = 0x01;
constexpr std::uint8_t kNmtResetNode = 0x81;

// Steps 1 and 2 disarm the global slot with false and clear every node record with
// RecordArming::Clear before the drives are touched.
[[nodiscard]] StatusCode ClearGlobalSlot(ResetRun& run) {
  return canopen::ArmGlobalSlot(run.context, false);
}
[[nodiscard]] StatusCode ClearNodeRecords(ResetRun& run) {
  return canopen::ArmAllNodeRecords(run.context, canopen::RecordArming::Clear, true);
}
// Only a later reset has held nodes to keep. The positions wait in run.held until
// RestoreHeldPositions writes them back as the table's last step.
StatusCode ReadHoldPositions(ResetRun& run) {
  return canopen::ReadHoldPositions(run.context, run.held);
}
[[nodiscard]] StatusCode Read2047Support(ResetRun& run) {
  return canopen::ReadMakerObject2047Support(run.context);
}
// Bound to both step 5 and step 8, so every reset sends the reset-node command twice. The guarding
// read always lies between the two sends, and on a first reset module identification does as well.
[[nodiscard]] StatusCode ResetNodes(ResetRun& run) {
  return canopen::SendNmtCommand(run.context, true, kNmtResetNode);
}
StatusCode IdentifyModules(ResetRun& run) {
  return canopen::IdentifyModules(run.context, run.kernel.data.ConfiguredExternalAxes());
}
[[nodiscard]] StatusCode ReadGuarding(ResetRun& run) {
  return canopen::ReadGuardingParameters(run.context);
}
[[nodiscard]] StatusCode StartNodes(ResetRun& run) {
  // The snapshot is taken before the start command is sent, because the start clears the kernel's
  // flags. On a later reset, step 12 uses it to switch off what the drives still run.
  run.analogueAtStart = canopen::FindRunningAnalogueFunctions(run.context);
  return canopen::SendNmtCommand(run.context, false, kNmtStartRemoteNode);
}
// The call's result is dropped and the step always returns success, so a guarding failure never
// ends the table.
StatusCode StartGuarding(ResetRun& run) {
  // The guarding has no result of its own in the reset.
  static_cast<void>(canopen::StartGuarding(run.context));
  return common::kKernelSuccess;
}
StatusCode ReadAnalogueSupport(ResetRun& run) { return canopen::ReadAnalogueSupport(run.context); }
[[nodiscard]] StatusCode SwitchAnalogueOff(ResetRun& run) {
  return SwitchAnalogueFunctionsOffStep(run.kernel, run.context, run.analogueAtStart);
}
StatusCode ReadHomeShiftSupport(ResetRun& run) {
  return canopen::ReadHomeShiftSupport(run.context);
}
[[nodiscard]] StatusCode ReadGantryHoming(ResetRun& run) {
  return canopen::ReadGantryHomingObjects(run.context);
}
[[nodiscard]] StatusCode CheckStopOnInput(ResetRun& run) {
  return canopen::CheckStopOnInputCapability(run.context);
}
StatusCode ReadInputCapabilities(ResetRun& run) {
  return canopen::ReadInputCapabilities(run.context);
}
[[nodiscard]] StatusCode StartHandwheelGateway(ResetRun& run) {
  return StartHandwheel(run.kernel, run.context);
}
[[nodiscard]] StatusCode ProbeChain(ResetRun& run) {
  return canopen::ProbeAxisChain(run.context, true);
}
[[nodiscard]] StatusCode UncoupleChains(ResetRun& run) {
  return canopen::SetAxisChainState(run.context, false, true, run.context.nodes.AllNodes());
}
[[nodiscard]] StatusCode ResetGantryHoming(ResetRun& run) {
  return canopen::ResetAllGantryHomingObjects(run.context);
}
StatusCode SetStartModes(ResetRun& run) { return canopen::SetStartModes(run.context); }
[[nodiscard]] StatusCode ResetRpdos(ResetRun& run) { return canopen::ResetAllRpdos(run.context); }
[[nodiscard]] StatusCode MapControlword(ResetRun& run) {
  return canopen::MapControlwordRpdo(run.context, kControlwordRpdo);
}
[[nodiscard]] StatusCode MapSetpoint(ResetRun& run) {
  return canopen::MapSetpointRpdo(run.context, kSetpointRpdo);
}
[[nodiscard]] StatusCode MapTimeStampIn(ResetRun& run) {
  return canopen::MapTimeStampRpdo(run.context, kTimeStampRpdo);
}
[[nodiscard]] StatusCode MapAxisState(ResetRun& run) {
  return canopen::MapStateTpdoOnAxes(run.context, kAxisStateTpdo);
}
[[nodiscard]] StatusCode ResetTpdos(ResetRun& run) { return canopen::ResetAllTpdos(run.context); }
[[nodiscard]] StatusCode MapFeedback(ResetRun& run) {
  return canopen::MapFeedbackTpdo(run.context, kFeedbackTpdo);
}
[[nodiscard]] StatusCode MapTimeStampOut(ResetRun& run) {
  return canopen::MapTimeStampTpdo(run.context, kTimeStampTpdo);
}
// Planning takes the limits of whatever drives answered.
StatusCode ReadDriveParameters(ResetRun& run) {
  const StatusCode result = canopen::ReadDriveParameters(run.context);
  KernelDataLock lock(run.kernel.data);
  TakeDriveLimitsIntoPlanning(run.kernel.data);
  return result;
}
StatusCode WritePositionOption(ResetRun& run) {
  return canopen::WritePositionOption(run.context, kStartUpPositionOption);
}
StatusCode RestoreGearRatios(ResetRun& run) { return canopen::RestoreGearRatios(run.context); }
[[nodiscard]] StatusCode RestoreProfiles(ResetRun& run) {
  return canopen::RestoreProfileParameters(run.context);
}
[[nodiscard]] StatusCode DownloadHoming(ResetRun& run) {
  return canopen::DownloadGantryHomingParameters(run.context);
}
StatusCode WriteBufferDepth(ResetRun& run) {
  return canopen::WriteBufferDepth(run.context, kPathModeBufferDepth);
}
StatusCode WriteInterpolationPeriod(ResetRun& run) {
  return canopen::WriteInterpolationPeriod(run.context);
}
StatusCode WriteInterpolationSubMode(ResetRun& run) {
  return canopen::WriteInterpolationSubMode(run.context);
}
[[nodiscard]] StatusCode ResendBridging(ResetRun& run) {
  bool bridging = false;
  {
    // The bridging flag is read under the host lock. Without the lock the step fails with
    // kCycleNotRunning and nothing is sent. The lock is released before the SDO exchange starts.
    canopen::HostLock lock(run.context.host);
    if (!lock.held()) return kCycleNotRunning;
    bridging = run.kernel.data.state.limitSwitchBridge != 0;
  }
  return canopen::SetLimitSwitchBridging(run.context, bridging, true);
}
[[nodiscard]] StatusCode ConfigureChains(ResetRun& run) {
  return canopen::ConfigureAxisChain(run.context);
}
// From here on StepTakesPart treats this reset as a later one. Every FirstReset row already lies
// before step 40.
[[nodiscard]] StatusCode ClearPending(ResetRun& run) {
  ClearResetPending(run.kernel.data);
  return common::kKernelSuccess;
}
[[nodiscard]] StatusCode EnableDrives(ResetRun& run) {
  return canopen::EnableAllDrives(run.context, true);
}
StatusCode RestoreHeldPositions(ResetRun& run) {
  return canopen::RestoreHeldPositions(run.context, run.held);
}

[[nodiscard]] StatusCode RearmGlobalSlot(ResetRun& run) {
  return canopen::ArmGlobalSlot(run.context, true);
}
[[nodiscard]] StatusCode ArmNodeRecords(ResetRun& run) {
  return canopen::ArmAllNodeRecords(run.context, canopen::RecordArming::Arm, false);
}

// Rows run in array order, and RunResetSequence never reads step.number, so row 27 can come before
// row 26. Rows 3 and 12 run only on a later reset; rows 4, 6, 11, 13 to 16 and 30 run only on the
// first reset.
constexpr auto kResetSteps = std::to_array<ResetStep>({
    {1, R::Always, ClearGlobalSlot},
    {2, R::Always, ClearNodeRecords},
    {3, R::LaterReset, ReadHoldPositions},
    {4, R::FirstReset, Read2047Support},
    {5, R::Always, ResetNodes},
    {6, R::FirstReset, IdentifyModules},
    {7, R::Always, ReadGuarding},
    {8, R::Always, ResetNodes},
    {9, R::Always, StartNodes},
    {10, R::Always, StartGuarding},
    {11, R::FirstReset, ReadAnalogueSupport},
    {12, R::LaterReset, SwitchAnalogueOff},
    {13, R::FirstReset, ReadHomeShiftSupport},
    {14, R::FirstReset, ReadGantryHoming},
    {15, R::FirstReset, CheckStopOnInput},
    {16, R::FirstReset, ReadInputCapabilities},
    {17, R::Always, StartHandwheelGateway},
    {18, R::Always, ProbeChain},
    {19, R::Always, UncoupleChains},
    {20, R::Always, ResetGantryHoming},
    {21, R::Always, SetStartModes},
    {22, R::Always, ResetRpdos},
    {23, R::Always, MapControlword},
    {24, R::Always, MapSetpoint},
    {25, R::Always, MapTimeStampIn},
    // Emptying the transmit PDOs comes first: it would empty the axes'
    // state PDO again.
    {27, R::Always, ResetTpdos},
    {26, R::Always, MapAxisState},
    {28, R::Always, MapFeedback},
    {29, R::Always, MapTimeStampOut},
    {30, R::FirstReset, ReadDriveParameters},
    {31, R::Always, WritePositionOption},
    {32, R::Always, RestoreGearRatios},
    {33, R::Always, RestoreProfiles},
    {34, R::Always, DownloadHoming},
    {35, R::Always, WriteBufferDepth},
    {36, R::Always, WriteInterpolationPeriod},
    {37, R::Always, WriteInterpolationSubMode},
    {38, R::Always, ResendBridging},
    {39, R::Always, ConfigureChains},
    {40, R::Always, ClearPending},
    {41, R::Always, EnableDrives},
    {42, R::Always, RestoreHeldPositions},
});

}  // namespace

// The span views a static constexpr array, so it stays valid for the whole program.
std::span<const ResetStep> ResetSteps() noexcept { return kResetSteps; }

// Unlike steps 1 and 2, these arm: the global slot with true, and the records with
// RecordArming::Arm and false.
ResetClosing ResetClosingSteps() noexcept { return {RearmGlobalSlot, ArmNodeRecords}; }

}  // namespace vantor::kernel
