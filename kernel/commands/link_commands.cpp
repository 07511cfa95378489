/*
 * Answers the link's own commands from the communication block. Each handler reads its payload,
 * changes the kernel's settings or state, writes a status into the result word and tells the
 * command loop whether to keep serving or end the kernel. Opening the hardware records the device
 * name and opens the CAN device on the instance's channel. On success it takes the timing values,
 * timer resolutions and watch process from the start record and keeps a copy as the saved
 * settings. Identification reads those same settings back, so it reports what the last successful
 * opening stored.
 */
#include "kernel/commands/link_commands.h"

#include <algorithm>
#include <array>

#include "kernel/commands/timer_periods.h"
#include "kernel/data/kernel_locks.h"
#include "platform/os/process.h"

namespace vantor::kernel {

namespace cb = common::communication_block;
namespace hw = common::can_hardware_parameters;

namespace {

// Every handler answers through this one word; the payload is left to the handler itself.
void WriteResult(Kernel& kernel, common::StatusCode result) {
  kernel.Block().Set(cb::kResult, result);
}

}  // namespace

// Touches no state, so the driver can probe the link at any time, even before the hardware is
// opened.
AfterCommand HandlePing(Kernel& kernel) {
  WriteResult(kernel, common::kKernelSuccess);
  return AfterCommand::KeepServing;
}

// Timer periods are ended before the answer is written, so the result reaches the driver only
// after the timer resolution has been handed back.
AfterCommand HandleTerminateKernel(Kernel& kernel) {
  EndTimerPeriods(kernel.settings, kernel.settings);
  WriteResult(kernel, common::kKernelSuccess);
  // The driver link closes with the teardown that the exit command starts.
  return AfterCommand::EndKernel;
}

// Reads only the stored settings and the operating system's process id. Before any successful
// opening, the hardware fields report whatever the settings were built with.
AfterCommand HandleIdentifyKernel(Kernel& kernel) {
  namespace id = common::kernel_identity;
  auto identity = kernel.Block().MutableWindow<common::kKernelIdentitySize>(cb::kPayloadOffset);
  const auto& hardware = kernel.settings.hardware;
  identity->Set(id::kCanInterface, hardware.Get(hw::kCanInterface));
  identity->Set(id::kKernelModus, hardware.Get(hw::kKernelModus));
  identity->Set(id::kBaudRateForCan, hardware.Get(hw::kBaudRateForCan));
  identity->Set(id::kMeasureLatenzTime, hardware.Get(hw::kMeasureLatenzTime));
  identity->Set(id::kLookAheadDesPosiMaxNo, hardware.Get(hw::kLookAheadDesPosiMaxNo));
  identity->Set(id::kInterruptCycle, hardware.Get(hw::kInterruptCycle));
  identity->Set(id::kTimeForGlobalSynPeriod, hardware.Get(hw::kTimeForGlobalSynPeriod));
  identity->Set(id::kSynMaxWaitTime, hardware.Get(hw::kSynMaxWaitTime));
  identity->Set(id::kWindowsTimerRes, kernel.settings.normalTimerResolution);
  identity->Set(id::kPathWindowsTimerRes, kernel.settings.pathTimerResolution);
  identity->Set(id::kRealTimeThreadIntWaitTime, kernel.settings.realTimeThreadIntWaitTime);
  identity->Set(id::kKernelProcessId, os::CurrentProcessId());
  identity->Set(id::kWatchProcessId, kernel.settings.watchProcessId);
  WriteResult(kernel, common::kKernelSuccess);
  return AfterCommand::KeepServing;
}

namespace {

// Copies only the six timing words; the timer resolutions and the watch process are taken by the
// caller.
void TakeCanTiming(KernelSettings& settings,
                   common::ConstByteView<common::kCanStartRecordSize> start) {
  namespace sr = common::can_start_record;
  auto& hardware = settings.hardware;
  hardware.Set(hw::kBaudRateForCan, start.Get(sr::kBaudRateForCan));
  hardware.Set(hw::kMeasureLatenzTime, start.Get(sr::kMeasureLatenzTime));
  hardware.Set(hw::kLookAheadDesPosiMaxNo, start.Get(sr::kLookAheadDesPosiMaxNo));
  hardware.Set(hw::kInterruptCycle, start.Get(sr::kInterruptCycle));
  hardware.Set(hw::kTimeForGlobalSynPeriod, start.Get(sr::kTimeForGlobalSynPeriod));
  hardware.Set(hw::kSynMaxWaitTime, start.Get(sr::kSynMaxWaitTime));
}

// Used for a kernel without a CAN channel, so identification reports zero timing rather than
// values from an earlier start record.
void ClearCanTiming(KernelSettings& settings) {
  auto& hardware = settings.hardware;
  hardware.Set(hw::kBaudRateForCan, 0);
  hardware.Set(hw::kMeasureLatenzTime, 0);
  hardware.Set(hw::kLookAheadDesPosiMaxNo, 0);
  hardware.Set(hw::kInterruptCycle, 0);
  hardware.Set(hw::kTimeForGlobalSynPeriod, 0);
  hardware.Set(hw::kSynMaxWaitTime, 0);
}

}  // namespace

// The second open is refused before the payload is read, so a refused request leaves the device
// name and the settings untouched.
AfterCommand HandleOpenHardware(Kernel& kernel) {
  namespace sr = common::can_start_record;
  // A second opening would tear down the running cycle under the
  // applications that use it; the link is opened once per kernel.
  if (kernel.driverLink->IsOpen()) {
    WriteResult(kernel, common::kKernelOutOfResources);
    return AfterCommand::KeepServing;
  }

  // The start record is copied out of the block, so the values taken below are those the driver
  // sent and not later writes to the block.
  const auto start = *kernel.Block().Window<common::kCanStartRecordSize>(cb::kPayloadOffset);
  // The name is bounded to its field whatever the block holds.
  const std::string_view deviceName = start.GetText(sr::kDeviceName);
  auto& name = kernel.settings.deviceName;
  // The field is zeroed first and at most its size minus one characters are copied. With a 32-byte
  // field, a 40-character name keeps its first 31 characters and ends on a zero byte. The name is
  // stored even when the opening then fails.
  name.fill('\0');
  std::copy_n(deviceName.begin(), std::min(deviceName.size(), name.size() - 1), name.begin());

  const common::StatusCode opened =
      kernel.driverLink->OpenCanDevice(kernel.instance.channel, start);
  if (opened == common::kKernelSuccess) {
    KernelSettings& settings = kernel.settings;
    // Without CAN there is nothing to time, so the timer resolutions and thread wait time keep
    // their previous values.
    if (kernel.instance.channel == common::Channel::NoCan) {
      ClearCanTiming(settings);
    } else {
      TakeCanTiming(settings, start);
      settings.normalTimerResolution = start.Get(sr::kWindowsTimerRes);
      settings.pathTimerResolution = start.Get(sr::kPathWindowsTimerRes);
      settings.realTimeThreadIntWaitTime = start.Get(sr::kRealTimeThreadIntWaitTime);
      // Both flags start false, and only the normal period is begun here; the path resolution is
      // stored but its period stays inactive.
      settings.normalPeriodActive = false;
      settings.pathPeriodActive = false;
      if (SetTimerResolution(TimerPeriod::Begin, settings.normalTimerResolution)) {
        settings.normalPeriodActive = true;
      }
    }
    // The watch process is taken on either channel, and the saved copy is made only after a
    // successful opening.
    settings.watchProcessId = start.Get(sr::kWatchProcessId);
    kernel.savedSettings = settings;
  }
  // A CNC configuration never outlives the opening of the hardware.
  kernel.data.state.SetCncInitialised(false);
  // The driver receives the device opening's own status, whatever the timer call gave.
  WriteResult(kernel, opened);
  return AfterCommand::KeepServing;
}

// Refused until a CNC configuration exists, which never holds straight after an opening.
AfterCommand HandleGetDataRecord(Kernel& kernel) {
  if (!kernel.data.state.IsCncInitialised()) {
    WriteResult(kernel, common::kKernelCncNotInitialized);
    return AfterCommand::KeepServing;
  }
  // No operation of the kernel writes its data record, so its eight words
  // are zero. The result word keeps the application's preset.
  constexpr std::size_t kDataRecordWords = 8;
  // The eight words are 32 bytes written from the start of the payload.
  kernel.Block().Fill(cb::kPayloadOffset, kDataRecordWords * sizeof(std::uint32_t), 0);
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
