/*
 * Maps each served command code to its handler and runs one command per call. `DispatchCommand`
 * reads the code from the communication block and looks it up in the constant table
 * `kServedCommands`. It calls the handler, sends the reply and returns the handler's
 * `AfterCommand` to the server thread. Codes that are not in the table resolve to
 * `RejectUnknownCommand`, so every call runs exactly one handler and sends exactly one reply.
 */
#include "kernel/server/command_dispatcher.h"

#include <array>

#include "common/command_codes.h"
#include "kernel/analogue/distance_regulator_commands.h"
#include "kernel/axes/axis_position_commands.h"
#include "kernel/axes/configuration_commands.h"
#include "kernel/axes/drive_mode_commands.h"
#include "kernel/axes/gear_ratio_commands.h"
#include "kernel/axes/look_ahead_commands.h"
#include "kernel/axes/motion_state_command.h"
#include "kernel/axes/software_limit_commands.h"
#include "kernel/axes/velocity_commands.h"
#include "kernel/axes/zero_point_commands.h"
#include "kernel/commands/driver_commands.h"
#include "kernel/commands/handwheel_commands.h"
#include "kernel/commands/link_commands.h"
#include "kernel/commands/pdo_commands.h"
#include "kernel/commands/stop_on_input_commands.h"
#include "kernel/handling_axes/handling_axis_commands.h"
#include "kernel/homing/homing_commands.h"
#include "kernel/path/path_buffer_transfer.h"
#include "kernel/path/path_mode_commands.h"
#include "kernel/path/path_move_commands.h"
#include "kernel/path/path_settings_commands.h"
#include "kernel/server/cnc_exit.h"
#include "kernel/server/cnc_initialize.h"
#include "kernel/server/complete_status.h"
#include "kernel/server/request_areas.h"
#include "kernel/server/reset_command.h"
#include "kernel/velocity_output/velocity_output_commands.h"

namespace vantor::kernel {

namespace {

using common::CommandCode;

// One row of the table: a command code and the function that serves it.
struct CommandEntry {
  CommandCode code;
  // Every handler takes the kernel and returns whether the server keeps serving.
  CommandHandlerFunction handler;
};

// Every code of the command table (1 to 108 and 150) with its handler;
// any other code is answered as unknown.
constexpr auto kServedCommands = std::to_array<CommandEntry>({
    {CommandCode::Ping, HandlePing},
    {CommandCode::TerminateKernel, HandleTerminateKernel},
    {CommandCode::IdentifyKernel, HandleIdentifyKernel},
    {CommandCode::OpenHardware, HandleOpenHardware},
    {CommandCode::ClaimDevice, HandleClaimDevice},
    {CommandCode::ReleaseDevice, HandleReleaseDevice},
    {CommandCode::DynPortIn, HandleDynPortIn},
    {CommandCode::DynPortOut, HandleDynPortOut},
    {CommandCode::StaPortReport, HandleStaPortReport},
    {CommandCode::StaPortAccess, HandleStaPortAccess},
    {CommandCode::StaPortGetCon, HandleStaPortGetCon},
    {CommandCode::CncExit, HandleCncExit},
    {CommandCode::Reset, HandleReset},
    {CommandCode::Reference, HandleReference},
    {CommandCode::ChangeHomePosition, HandleChangeHomePosition},
    {CommandCode::GetAxisLastOperationError, HandleGetAxisLastOperationError},
    {CommandCode::SetVelocity, HandleSetVelocity},
    {CommandCode::GetVelocity, HandleGetVelocity},
    {CommandCode::GetPosition, HandleGetPosition},
    {CommandCode::GetDestinationPos, HandleGetDestinationPos},
    {CommandCode::GetDesiredPos, HandleGetDesiredPos},
    {CommandCode::GetAxisPosition, HandleGetAxisPosition},
    {CommandCode::SetOverride, HandleSetOverride},
    {CommandCode::GetOverride, HandleGetOverride},
    {CommandCode::SetMotionState, HandleSetMotionState},
    {CommandCode::SetPowerState, HandleSetPowerState},
    {CommandCode::SetTeachMode, HandleSetTeachMode},
    {CommandCode::HwlsBridge, HandleHwlsBridge},
    {CommandCode::SetHwlsMoveOutMode, HandleSetHwlsMoveOutMode},
    {CommandCode::HwlsMoveOut, HandleHwlsMoveOut},
    {CommandCode::SetActPosWnp, HandleSetActPosWnp},
    {CommandCode::SetWnp, HandleSetWnp},
    {CommandCode::GetWnp, HandleGetWnp},
    {CommandCode::GetLatencyTime, HandleGetLatencyTime},
    {CommandCode::GetDataRecord, HandleGetDataRecord},
    {CommandCode::AssignPdo, HandleAssignPdo},
    {CommandCode::ClearPdo, HandleRemovePdo},
    {CommandCode::ReadPdo, HandleReadPdo},
    {CommandCode::WritePdo, HandleWritePdo},
    {CommandCode::CncInitialize, HandleCncInitialize},
    {CommandCode::GetStatus, HandleGetStatus},
    {CommandCode::Move, HandleMove},
    {CommandCode::Circle, HandleCircle},
    {CommandCode::Helix, HandleHelix},
    {CommandCode::PathVelocity, HandlePathVelocity},
    {CommandCode::GetPathCoor, HandleGetPathCoor},
    {CommandCode::SetPathCoor, HandleSetPathCoor},
    {CommandCode::EnablePath, HandleEnablePath},
    {CommandCode::StartPath, HandleStartPath},
    {CommandCode::SetBufferSize, HandleSetBufferSize},
    {CommandCode::GetBufferStatus, HandleGetBufferStatus},
    {CommandCode::EnableDllPathBuffer, HandleEnableDllPathBuffer},
    {CommandCode::TransferDllPathBuffer, HandleTransferDllPathBuffer},
    {CommandCode::EventToSet, HandleEventToSet},
    {CommandCode::SetPlaneRotPar, HandleSetPlaneRotPar},
    {CommandCode::GetPlaneRotPar, HandleGetPlaneRotPar},
    {CommandCode::SetPathVelFac, HandleSetPathVelFac},
    {CommandCode::GetPathVelFac, HandleGetPathVelFac},
    {CommandCode::SetStopOnInputModePar, HandleSetStopOnInputModePar},
    {CommandCode::GetStopOnInputModePar, HandleGetStopOnInputModePar},
    {CommandCode::GetStopOnInputModeLatchedPos, HandleGetStopOnInputLatchedPos},
    {CommandCode::ReadStopOnInputModeBit, HandleReadStopOnInputBit},
    {CommandCode::ReadStopOnInputModePort, HandleReadStopOnInputPort},
    {CommandCode::RunStopOnInputMode, HandleRunStopOnInputMode},
    {CommandCode::ReadMainAmplifyInputBit, HandleReadMainAmplifyInputBit},
    {CommandCode::LinkHandwheel, HandleLinkHandwheel},
    {CommandCode::UnlinkHandwheel, HandleUnlinkHandwheel},
    {CommandCode::GetHandwheelPar, HandleGetHandwheelPar},
    {CommandCode::ActivateHandwheel, HandleActivateHandwheel},
    {CommandCode::GetHandwheelData, HandleGetHandwheelData},
    {CommandCode::GetHandwheelLatchedPos, HandleGetHandwheelLatchedPos},
    {CommandCode::ActivateVelPropOutputMode, HandleActivateVelPropOutput},
    {CommandCode::DeactivateVelPropOutputMode, HandleDeactivateVelPropOutput},
    {CommandCode::SetVelPropOutputWorkPar, HandleSetVelPropOutputParameters},
    {CommandCode::GetVelPropOutputActPar, HandleGetVelPropOutputParameters},
    {CommandCode::GetConfiguration, HandleGetConfiguration},
    {CommandCode::GetAxisGearRatio, HandleGetAxisGearRatio},
    {CommandCode::SetAxisGearRatio, HandleSetAxisGearRatio},
    {CommandCode::GetRamp, HandleGetRamp},
    {CommandCode::SetRamp, HandleSetRamp},
    {CommandCode::SetCylinderPar, HandleSetCylinderPar},
    {CommandCode::GetSwlsStatus, HandleGetSwls},
    {CommandCode::SetSwls, HandleSetSwls},
    {CommandCode::EnableSwls, HandleEnableSwls},
    {CommandCode::ClearSwls, HandleClearSwls},
    {CommandCode::SetTestMode, HandleSetTestMode},
    {CommandCode::SetHandlingMode, HandleSetHandlingMode},
    {CommandCode::SetHandlingMoveMode, HandleSetHandlingMoveMode},
    {CommandCode::GetHandlingAxisMovePar, HandleGetHandlingAxisMovePar},
    {CommandCode::HandlingAxisMove, HandleHandlingAxisMove},
    {CommandCode::HandlingAxisTurn, HandleHandlingAxisTurn},
    {CommandCode::SetHandlingAxisMotionState, HandleSetHandlingAxisMotionState},
    {CommandCode::ChangeLookAheadBuffer, HandleChangeLookAheadBuffer},
    {CommandCode::GetLookAheadBufferStatus, HandleGetLookAheadBufferStatus},
    {CommandCode::ExchangeInterAxis, HandleExchangeInterAxis},
    {CommandCode::GetSynAxisGearRatio, HandleGetSynAxisGearRatio},
    {CommandCode::SetSynAxisGearRatio, HandleSetSynAxisGearRatio},
    {CommandCode::SetCncTimeLimitation, HandleSetCncTimeLimitation},
    {CommandCode::ResetReferenceFlag, HandleResetReferenceFlag},
    {CommandCode::GetAxisRamp, HandleGetAxisRamp},
    {CommandCode::SetAxisRampOverride, HandleSetAxisRampOverride},
    {CommandCode::StartAdConversion, HandleStartAdConversion},
    {CommandCode::GetAdValue, HandleGetAdValue},
    {CommandCode::SetAdToDistanceFactor, HandleSetAdToDistanceFactor},
    {CommandCode::SetDistanceRegulatorArea, HandleSetDistanceRegulatorArea},
    {CommandCode::StartDistanceRegulator, HandleStartDistanceRegulator},
    {CommandCode::GetDistanceRegulatorStatus, HandleGetDistanceRegulatorStatus},
    {CommandCode::GetDistanceRegulatorPar, HandleGetDistanceRegulatorPar},
    {CommandCode::GetExtHandlingAxisPar, HandleGetExtHandlingAxisPar},
});

// Linear scan in table order; if a code appeared twice, the first row would win. The pointer
// refers to the static table, so it stays valid for the whole program.
const CommandEntry* FindServedCommand(std::uint32_t code) noexcept {
  for (const auto& entry : kServedCommands) {
    // The enum is compared by its numeric value, so any 32-bit word read from the block can be
    // matched.
    if (static_cast<std::uint32_t>(entry.code) == code) return &entry;
  }
  // Null means no row has this code; the caller turns that into the rejecting handler.
  return nullptr;
}

}  // namespace

CommandHandlerFunction CommandHandlerFor(std::uint32_t code) noexcept {
  const CommandEntry* entry = FindServedCommand(code);
  // Never returns null, so callers can invoke the result directly.
  return entry != nullptr ? entry->handler : RejectUnknownCommand;
}

AfterCommand RejectUnknownCommand(Kernel& kernel) {
  // Only the result word is written; the reply itself is sent by `DispatchCommand` after this
  // returns.
  kernel.Block().Set(common::communication_block::kResult, common::kKernelWrongFunctionNumber);
  // An unknown code never ends the kernel.
  return AfterCommand::KeepServing;
}

AfterCommand DispatchCommand(Kernel& kernel) {
  // The code is read once, before the handler runs, so a handler that rewrites the block cannot
  // change which handler ran.
  const std::uint32_t code = kernel.Block().Get(common::communication_block::kCommandCode);
  // The handler writes its own result word into the block before the reply is sent.
  const AfterCommand after = CommandHandlerFor(code)(kernel);
  // The reply is sent even when the handler returns `EndKernel`, so the application gets its
  // answer before the server thread posts the exit command and waits for the teardown.
  ReplyToApplication(kernel);
  // The server thread acts on this: `EndKernel` makes it stop serving, and anything else lets it
  // go on waiting for the next request.
  return after;
}

}  // namespace vantor::kernel
