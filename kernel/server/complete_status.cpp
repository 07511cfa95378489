/*
 * Builds the answer to the complete-status command. HandleGetStatus first decides under the kernel
 * data lock whether quick stop wants fresh drive reads, and does them with every node's request
 * and access mutexes held. It then takes the status data lock and has FillCompleteStatus zero a
 * local record and fill it from the state flags, the CAN object list, the coordinates and each
 * node. The finished record is copied whole into the block's payload. If the CNC is not
 * initialised, or the status lock cannot be taken, only the result word is written.
 */
#include "kernel/server/complete_status.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "kernel/commands/kernel_service_host.h"
#include "kernel/commands/link_commands.h"
#include "kernel/commands/slave_axis_reads.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/drives/drive_reads.h"

namespace vantor::kernel {

namespace {

namespace cs = common::complete_status;
namespace cb = common::communication_block;
using Record = common::CompleteStatusRecord;

// Index i of this array is written at the offset of the i-th StateWord, so the order here must
// follow that enumeration; inserting or moving a flag shifts every later word. Only cncInitialised
// is an atomic load, read relaxed.
void PutStateWords(const KernelStateFlags& s, Record& record) {
  const std::uint32_t words[cs::kStateWordCount] = {
      s.cycleRunning,
      s.busOk,
      s.drivesOk,
      s.limitsOk,
      s.syncRunning,
      s.peripheryPdoOk,
      s.cncInitialised.load(std::memory_order_relaxed),
      s.motionActive,
      s.pathMode,
      s.pathStarted,
      s.moving,
      s.pathActive,
      s.motionStop,
      s.motionAbort,
      s.motionBreak,
      s.quickStopping,
      s.stopped,
      s.reservedStateWords[0],
      s.reservedStateWords[1],
      s.reservedStateWords[2],
      s.resuming,
      s.axisLimitError,
      s.teachMode,
      s.powerOff,
      s.testMode,
      s.limitSwitchBridge,
      s.limitSwitchLeave,
      s.stopOnInputInitialised,
      s.stopOnInputActive,
      s.stopOnInputTriggered,
      s.handwheelInitialised,
      s.handwheelActive,
      s.handwheelOk,
      s.handwheelLatched,
      s.handwheelF1,
      s.handwheelF2,
      s.velocityOutputActive};
  for (std::size_t i = 0; i < cs::kStateWordCount; ++i) {
    record.Store<std::uint32_t>(cs::StateWordOffset(static_cast<cs::StateWord>(i)), words[i]);
  }
}

// A receive object in order whose monitored bits differ from what it
// expects.
bool MonitoredBitsDiffer(const canopen::CanObjectEntry& entry) {
  // Transmit objects, guarding objects and objects with compare 0 never count as a mismatch here.
  if (entry.IsTransmit() || entry.IsGuarding() || entry.compare == 0) return false;
  // The length is bounded by the data array, so a larger entry length cannot read past it. Bytes
  // are compared only under the mask: for mask 0x0F, data 0x35 and expected 0x25, both give 0x05,
  // so there is no difference.
  const std::size_t length = std::min<std::size_t>(entry.length, entry.data.size());
  for (std::size_t k = 0; k < length; ++k) {
    if ((entry.data[k] & entry.mask[k]) != (entry.expected[k] & entry.mask[k])) return true;
  }
  return false;
}

void PutCanObjectErrors(const canopen::CanObjectList& list, Record& record) {
  namespace ce = cs::can_object_error;
  // Faulty objects are listed only while the list as a whole is not in order now.
  if (list.allInOrderNow != 0) return;
  std::size_t reported = 0;
  std::size_t walked = 0;
  // The walk ends at the list's end, when the record's error slots are full, or after the pool's
  // size in steps even if the next links never reach null.
  for (const canopen::CanObjectEntry* entry = list.head;
       entry != nullptr && reported < cs::kCanObjectErrorEntryCount &&
       walked < canopen::kCanObjectPoolSize;
       entry = entry->next, ++walked) {
    // An inactive entry is skipped. An entry not in order is reported with direction 1 if it
    // transmits and 0 if it receives. An entry in order is reported, with direction 0, only when
    // its monitored bits differ.
    if (entry->active == 0) continue;
    std::uint32_t direction = 0;
    if (!entry->IsInOrder()) {
      direction = entry->IsTransmit() ? 1 : 0;
    } else if (!MonitoredBitsDiffer(*entry)) {
      continue;
    }
    // Each report takes the next slot; faults beyond kCanObjectErrorEntryCount are not listed.
    const std::size_t at = cs::CanObjectErrorOffset(reported++);
    record.Store<std::uint32_t>(at + ce::kDirection.kOffset, direction);
    // The node id is cut to its low 8 bits.
    record.Store<std::uint8_t>(at + ce::kNodeId.kOffset, static_cast<std::uint8_t>(entry->nodeId));
    record.Store<std::uint16_t>(at + ce::kCobId.kOffset, entry->cobId);
    record.Store<std::uint32_t>(at + ce::kResult.kOffset, entry->result);
  }
}

void PutCoordinates(const KernelData& data, Record& record) {
  // The count is clamped so that no slot past the eighth is ever written. A count of -1 writes
  // nothing, and a count of 12 writes eight slots.
  const auto count = static_cast<std::size_t>(std::clamp(data.coordinateCount, 0, 8));
  for (std::size_t i = 0; i < count; ++i) {
    const CoordinateRecord& c = data.coordinates[i];
    record.Store<std::uint32_t>(cs::LatchedNegSweWarningOffset(i), c.negativeLimitOkLatched);
    record.Store<std::uint32_t>(cs::LatchedPosSweWarningOffset(i), c.positiveLimitOkLatched);
    record.Store<std::uint32_t>(cs::CurrentNegSweWarningOffset(i), c.negativeLimitOkCurrent);
    record.Store<std::uint32_t>(cs::CurrentPosSweWarningOffset(i), c.positiveLimitOkCurrent);
  }
}

void PutRow(const NodeStatusRow& row, cs::AxisSection section, std::size_t axis, Record& record) {
  for (std::size_t w = 0; w < cs::kDriveStateWordCount; ++w) {
    // Flag word w goes at byte offset 4*w within the axis's row, so the words lie at 0, 4, 8 and
    // so on. The error number and the trailer word follow them at their named offsets.
    record.Store<std::uint32_t>(cs::AxisOffset(section, axis, 4 * w), row.flags[w]);
  }
  record.Store<std::int16_t>(cs::AxisOffset(section, axis, cs::kDriveErrorNumber),
                             row.driveErrorNumber);
  record.Store<std::uint32_t>(cs::AxisOffset(section, axis, cs::kDriveStateTrailerWord),
                              row.startWord);
}

// The slave's values are passed in one by one, so the same code writes both the current and the
// latched section.
void PutSlave(std::uint32_t negativeOk, std::uint32_t positiveOk, std::int16_t error,
              cs::AxisSection section, std::size_t axis, Record& record) {
  record.Store<std::uint32_t>(cs::AxisOffset(section, axis, cs::kSlaveNegativeLimitOKWord),
                              negativeOk);
  record.Store<std::uint32_t>(cs::AxisOffset(section, axis, cs::kSlavePositiveLimitOKWord),
                              positiveOk);
  record.Store<std::int16_t>(cs::AxisOffset(section, axis, cs::kSlaveDriveErrorNumber), error);
}

// The identification's description is what the status dialogs show as the
// drive's version; its slot holds it with its terminator.
static_assert(canopen::kModuleDescriptionLength == cs::kModuleNames.stride);
static_assert(canopen::kModuleDescriptionLength == cs::kSlaveModuleNames.stride);

// Cut before the slot's last byte, so the name keeps its terminator in the
// zeroed record whatever the description holds.
void PutModuleName(const canopen::ModuleDescription& name, cs::AxisSection section,
                   std::size_t axis, Record& record) {
  const auto end = std::find(name.begin(), name.end() - 1, '\0');
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(name.data()),
                                           static_cast<std::size_t>(end - name.begin()));
  // The text goes at the start of the axis's slot in the given section, and the result of CopyIn
  // is dropped.
  static_cast<void>(record.CopyIn(cs::AxisOffset(section, axis), text));
}

void PutAxes(const NodeConfiguration& nodes, Record& record) {
  // The axis slot is the node's index, so a null node leaves its slots zero instead of shifting
  // the axes after it.
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    const NodeObject* node = nodes.Node(i);
    if (node == nullptr) continue;
    const canopen::NodeObject& can = *node->can;
    // The handling mode turns axes into single axes and back: the node's
    // own flag says what the axis is now.
    record.Store<std::uint32_t>(cs::AxisOffset(cs::kAxisModes, i, cs::kSingleAxisWord),
                                can.handlingAxis);
    // Any positive handling mode writes 1; zero or a negative mode writes 0.
    record.Store<std::uint32_t>(cs::AxisOffset(cs::kAxisModes, i, cs::kPositionModeWord),
                                can.handlingMode > 0 ? 1u : 0u);
    PutRow(can.latched, cs::kLatchedDriveState, i, record);
    PutRow(can.current, cs::kCurrentDriveState, i, record);
    // Only the first slave axis, axes[0], is reported. A node with no axes gets slave count 0,
    // slave id 0, a slave result of success and an empty slave module name.
    const bool hasSlave = can.axisCount > 0;
    record.Store<std::uint32_t>(cs::AxisOffset(cs::kAxisTable, i, cs::kNodeIdWord), can.nodeId);
    record.Store<std::uint32_t>(cs::AxisOffset(cs::kAxisTable, i, cs::kSlaveCountWord),
                                hasSlave ? 1u : 0u);
    record.Store<std::uint32_t>(cs::AxisOffset(cs::kAxisTable, i, cs::kSlaveNodeIdWord),
                                hasSlave ? can.axes[0].nodeId : 0u);
    const SlaveAxisState& slave = node->slave;
    PutSlave(slave.negativeLimitOkCurrent, slave.positiveLimitOkCurrent, slave.driveErrorCurrent,
             cs::kCurrentSlaveState, i, record);
    PutSlave(slave.negativeLimitOkLatched, slave.positiveLimitOkLatched, slave.driveErrorLatched,
             cs::kLatchedSlaveState, i, record);
    record.Store<std::uint32_t>(cs::AxisOffset(cs::kOperationResults, i, cs::kMasterResultWord),
                                can.request.lastResult);
    record.Store<std::uint32_t>(cs::AxisOffset(cs::kOperationResults, i, cs::kSlaveResultWord),
                                hasSlave ? can.axes[0].axisResult : common::kKernelSuccess);
    PutModuleName(can.description, cs::kModuleNames, i, record);
    if (hasSlave) PutModuleName(can.axes[0].description, cs::kSlaveModuleNames, i, record);
  }
}

// Texts are cut to their field, terminator included.
template <std::size_t Offset, std::size_t Capacity>
void PutText(common::TextField<Offset, Capacity> field, std::string_view text, Record& record) {
  // The cut leaves room for the terminator: with capacity 16, a 20-character text keeps its first
  // 15 characters. The result of SetText is ignored.
  static_cast<void>(record.SetText(field, text.substr(0, std::min(text.size(), Capacity - 1))));
}

// Whether quick stop asks for drive reads now, and which.
struct Refresh {
  // True when any drive read is needed now.
  bool due = false;
  // True when any node has slave axes.
  bool slaves = false;
  // True when the slave limit inputs have never been read or their period has run out.
  bool slaveInputsDue = false;
};

Refresh RefreshDue(const KernelData& data, std::uint32_t elapsedMs) {
  const NodeConfiguration& nodes = data.nodeConfiguration;
  Refresh refresh;
  refresh.slaves = nodes.table.largestAxisCount > 0;
  refresh.slaveInputsDue =
      refresh.slaves && (nodes.slaveInputsRead == 0 || elapsedMs >= kSlaveRefreshPeriodMs);
  // Reads are due only in quick stop, and only for what is stale. Suppose the drive errors and
  // slave errors have both been read: 1200 ms since the last stamp makes the inputs due, while 300
  // ms makes nothing due.
  refresh.due = data.state.stopped != 0 &&
                (nodes.driveErrorsRead == 0 ||
                 (refresh.slaves && (nodes.slaveDriveErrorsRead == 0 || refresh.slaveInputsDue)));
  return refresh;
}

void RefreshFromDrives(Kernel& kernel, const Refresh& refresh, std::uint32_t now) {
  KernelData& data = kernel.data;
  NodeConfiguration& nodes = data.nodeConfiguration;
  KernelServiceHost host(data, kernel.canObjects);
  canopen::ServiceContext context = host.Context();
  // Every node's request and then access mutexes are held for all the reads, and released in
  // reverse order at the end; the lock results are not checked.
  static_cast<void>(LockNodeRequestMutexes(nodes));
  static_cast<void>(LockNodeAccessMutexes(nodes));
  {
    KernelDataLock lock(data);
    data.state.statusRefresh = 1;
  }
  // The flag is set only when the read succeeds, so a failed read is tried again on the next
  // request.
  if (nodes.driveErrorsRead == 0 && canopen::ReadDriveErrors(context) == common::kKernelSuccess) {
    KernelDataLock lock(data);
    nodes.driveErrorsRead = 1;
  }
  if (refresh.slaves) {
    if (nodes.slaveDriveErrorsRead == 0) static_cast<void>(ReadSlaveDriveErrors(data, host));
    if (refresh.slaveInputsDue) static_cast<void>(ReadSlaveLimitInputs(data, host));
    KernelDataLock lock(data);
    // The stamp is renewed on every refresh with slaves, whether or not the inputs were read this
    // time.
    nodes.lastSlaveRefreshMs = now;
  }
  // After the reads, every node's records are armed again.
  static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  {
    KernelDataLock lock(data);
    data.state.statusRefresh = 0;
  }
  UnlockNodeAccessMutexes(nodes);
  UnlockNodeRequestMutexes(nodes);
}

}  // namespace

void FillCompleteStatus(const Kernel& kernel, Record& record) noexcept {
  const KernelData& data = kernel.data;
  // The whole record is zeroed first, so every field not written reads 0. That covers absent
  // nodes, unused error slots and the tails of texts.
  record.Fill(0, common::kCompleteStatusRecordSize, 0);
  PutStateWords(data.state, record);
  // messageOk slots 0 to 3 feed the latched sync, latched time stamp, current sync and current
  // time stamp fields in that order.
  record.Set(cs::kLatchedSynObjOK, data.globalSlot.messageOk[0]);
  record.Set(cs::kLatchedTimeStampObjOK, data.globalSlot.messageOk[1]);
  record.Set(cs::kCurrentSynObjOK, data.globalSlot.messageOk[2]);
  record.Set(cs::kCurrentTimeStampObjOK, data.globalSlot.messageOk[3]);
  record.Set(cs::kLatchedCanObjectOK, kernel.canObjects.allInOrderLatched);
  record.Set(cs::kCurrentCanObjectOK, kernel.canObjects.allInOrderNow);
  PutCanObjectErrors(kernel.canObjects, record);
  PutCoordinates(data, record);
  PutAxes(data.nodeConfiguration, record);
  record.Set(cs::kHandwheelConfigured, data.handwheel.linked);
  record.Set(cs::kHandwheelNodeId, data.handwheel.nodeId);
  PutText(cs::kHandwheelModel, data.handwheel.model.data(), record);
  PutText(cs::kDeviceName, kernel.settings.deviceName.data(), record);
  // Without a driver link, the driver version is empty.
  PutText(cs::kDriverVersion,
          kernel.driverLink != nullptr ? kernel.driverLink->DriverVersionText() : "", record);
  PutText(cs::kKernelVersion, kKernelVersionText, record);
}

// Every path keeps the thread serving; the result word alone tells the application how the request
// ended.
AfterCommand HandleGetStatus(Kernel& kernel) {
  KernelData& data = kernel.data;
  if (!data.state.IsCncInitialised()) {
    kernel.Block().Set(cb::kResult, common::kKernelCncNotInitialized);
    return AfterCommand::KeepServing;
  }
  // The tick is read only when there are slaves to refresh; the first
  // request, and a tick that wrapped, count as a full period.
  std::uint32_t now = 0;
  std::uint32_t elapsedMs = kSlaveRefreshPeriodMs;
  Refresh refresh;
  {
    KernelDataLock lock(data);
    const NodeConfiguration& nodes = data.nodeConfiguration;
    // The tick is read only when some node has slaves. Otherwise now stays 0, and that is harmless
    // because refresh.slaves is then false.
    if (nodes.table.largestAxisCount > 0) {
      now = kernel.millisecondTick();
      // Take a stamp of 4294967000 and a wrapped tick of 200: the stamp exceeds now, so elapsedMs
      // stays at the full 1000.
      if (nodes.lastSlaveRefreshMs && *nodes.lastSlaveRefreshMs <= now) {
        elapsedMs = now - *nodes.lastSlaveRefreshMs;
      }
    }
    refresh = RefreshDue(data, elapsedMs);
  }
  // This runs outside the data lock, because RefreshFromDrives takes that lock itself for each
  // short update.
  if (refresh.due) RefreshFromDrives(kernel, refresh, now);

  // The copy runs under the cycle's set, so the cycle cannot change a
  // source halfway.
  if (!LockStatusData(data)) {
    kernel.Block().Set(cb::kResult, common::kKernelCncNotInitialized);
    return AfterCommand::KeepServing;
  }
  // The record is filled in a local copy under the status lock, and the lock is let go before the
  // block is written.
  Record copy;
  FillCompleteStatus(kernel, copy);
  UnlockStatusData(data);
  auto record = kernel.Block().MutableWindow<common::kCompleteStatusRecordSize>(cb::kPayloadOffset);
  std::copy(copy.Bytes().begin(), copy.Bytes().end(), record->MutableBytes().begin());
  kernel.Block().Set(cb::kResult, common::kKernelSuccess);
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
