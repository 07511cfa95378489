/*
 * Carries out the kernel commands for a drive's analogue input and distance regulator, each
 * answering a status code and always going on serving. Commands that talk to the drive pass
 * through OnDrive: node mutexes first, then a check under the kernel data lock, the drive talk
 * with that lock released, the node records armed again, and a final step under the data and
 * object-list locks that sets node flags and fills the payload. The two reads use ReadAnalogue
 * instead and only look at the CAN object that AppendAnalogueObject registers for the node's A/D
 * PDO. peripheralCobIds marks which node owns such an object: starting the conversion adds it, and
 * stopping it or the reset step drops it.
 */
#include "kernel/analogue/distance_regulator_commands.h"

#include <optional>

#include "kernel/analogue/analogue_input.h"
#include "kernel/canopen/can_object_list.h"
#include "kernel/canopen/cob_id.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/commands/axis_command_support.h"
#include "kernel/commands/kernel_service_host.h"
#include "kernel/commands/node_lock_scopes.h"
#include "kernel/commands/node_results.h"
#include "kernel/data/kernel_guards.h"
#include "kernel/data/motion_runtime.h"
#include "kernel/drives/drive_reads.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
using canopen::CanObjectList;
using canopen::ServiceContext;
using common::StatusCode;

// Every result other than kKernelSuccess counts as a failure, kCycleNotRunning included.
bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// Turns kAnaloguePeriod into the microseconds the object period takes: 300 ms gives 300000.
constexpr std::int32_t kMicrosecondsPerMillisecond = 1000;
// Bytes of the A/D PDO: the value, then the valid and in-range bytes.
constexpr std::size_t kValidByte = 2;
// The value sits in bytes 0 (low) and 1 (high), as GetValue puts them together.
constexpr std::size_t kInRangeByte = 3;

// Every handler goes on serving, whatever the result; the answered code is the only sign of a
// refusal.
AfterCommand Answer(Kernel& kernel, StatusCode result) {
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

// The store's result is discarded, so the handler's status does not show a failed write.
void PutWord(Kernel& kernel, std::size_t offset, std::uint32_t value) {
  static_cast<void>(kernel.Block().Store<std::uint32_t>(cb::PayloadAt(offset), value));
}
void PutHalf(Kernel& kernel, std::size_t offset, std::uint16_t value) {
  static_cast<void>(kernel.Block().Store<std::uint16_t>(cb::PayloadAt(offset), value));
}
// A failed load yields 0, which SetFactor then refuses as a denominator.
std::uint16_t PayloadHalf(Kernel& kernel, std::size_t offset) {
  return kernel.Block().Load<std::uint16_t>(cb::PayloadAt(offset)).value_or(0);
}

// The node the command names at +0, or null.
NodeObject* NamedNode(Kernel& kernel) {
  // The word at +0 is the node index; CheckNode and OnDrive read it again.
  return kernel.data.nodeConfiguration.Node(PayloadWord(kernel, 0));
}

// Which nodes a command takes: any of the table, or an interpolated axis's.
enum class Nodes { Any, Interpolated };

// What the commands that talk to the drive test first, under the lock.
[[nodiscard]] StatusCode CheckNode(KernelData& data, const NodeObject* node, std::uint32_t index,
                                   Nodes nodes) {
  // The order decides which code answers when several apply: a pending reset, then a missing node,
  // then an index beyond the interpolated nodes, then firmware without A/D support.
  if (data.state.resetPending != 0) return common::kKernelResetNotDone;
  if (node == nullptr) return common::kKernelAxisNumberInvalid;
  // With 3 interpolated nodes, index 3 is refused here even when the table holds a node 3.
  if (nodes == Nodes::Interpolated && index >= data.nodeConfiguration.interpolatedNodeCount) {
    return common::kKernelAxisNumberInvalid;
  }
  if (node->can->adSupported == 0) return common::kKernelDriveFirmwareWrong;
  return common::kKernelSuccess;
}

// The frame of a command that talks to the node's drive: the node mutexes,
// then under the kernel data lock (with the object list for `lockList`)
// the node results reset, the common tests and `check`, which says whether
// there is anything to do; `talk` runs unlocked, the node records are armed
// again after it and `after` runs under the lock with its result.
template <typename Check, typename Talk, typename After>
[[nodiscard]] StatusCode OnDrive(Kernel& kernel, Nodes nodes, Check check, Talk talk, After after) {
  KernelData& data = kernel.data;
  if (const StatusCode state = CheckCanState(data); Failed(state)) return state;
  // The node mutexes are taken before the data lock and held through talk and after, as the
  // canopen services require.
  const AllNodeLocks nodeLocks(data);
  KernelServiceHost host(data, kernel.canObjects);
  ServiceContext context = host.Context();
  std::uint32_t index = 0;
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    // Node results are reset before any test, so a refused command also leaves them reset.
    ResetNodeResults(data, context);
    NodeObject* node = NamedNode(kernel);
    if (const StatusCode refused = CheckNode(data, node, PayloadWord(kernel, 0), nodes);
        Failed(refused)) {
      return refused;
    }
    bool nothingToDo = false;
    // `check` runs only once CheckNode has passed, so `node` is not null; it may also fill
    // captured values that `talk` uses later.
    if (const StatusCode refused = check(data, *node, nothingToDo); Failed(refused)) {
      return refused;
    }
    // Nothing to do answers success without talking to the drive and without arming the records
    // again.
    if (nothingToDo) return common::kKernelSuccess;
    index = PayloadWord(kernel, 0);
  }
  // Runs without the data lock; the drive is reached only through `context`.
  StatusCode result = talk(context, index);
  // kCycleNotRunning skips both the re-arming and `after`, so flags stay as `check` left them;
  // StartRegulator's switch-off has already cleared regulatorActive by then.
  if (result == kCycleNotRunning) return result;
  // Armed again whether the talk succeeded or failed.
  static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  KernelDataAndObjectListLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  // The node is looked up anew, because the data lock was released during the talk.
  NodeObject* node = data.nodeConfiguration.Node(index);
  if (node == nullptr) return common::kKernelAxisNumberInvalid;
  // `after` gets the talk's result even on failure and decides the final code.
  return after(data, *node, index, result);
}

// The node's A/D object in the list, dropped.
void DropAnalogueObject(CanObjectList& list, std::uint32_t index) {
  // Holds the COB-ID of the node's A/D object, 0 when it owns none; taken by reference so that
  // clearing it frees the slot.
  std::uint16_t& owned = list.kernelObjects.peripheralCobIds[index];
  if (owned == 0) return;
  // The removal result is ignored; the slot is cleared either way.
  static_cast<void>(canopen::RemoveCanObject(canopen::KeepEntry::No, owned, list));
  owned = 0;
}

[[nodiscard]] StatusCode AppendAnalogueObject(KernelData& data, CanObjectList& list,
                                              const NodeObject& node, std::uint32_t index) {
  // Dropped first, so a repeated start never leaves two objects for one node.
  DropAnalogueObject(list, index);
  canopen::CanObjectParameters p;
  p.direction = 0;
  p.nodeId = node.can->nodeId;
  p.cobId = canopen::MakeTpdoCobId(canopen::kAnalogueTpdo, node.can->nodeId);
  // Four bytes: the 16-bit value, the valid byte and the in-range byte.
  p.length = 4;
  const double cycleMicroseconds = data.motion.path.cycleTime * 1e6;
  // The timeout is countdownReload cycles in microseconds, with the cycle floored at 1 µs so a
  // zero cycle time does not give 0; a cycle of 0.004 s with countdownReload 10 gives 40000.
  p.answerTimeout =
      static_cast<std::int32_t>(node.can->countdownReload * std::max(cycleMicroseconds, 1.0));
  p.period = canopen::kAnaloguePeriod * kMicrosecondsPerMillisecond;
  canopen::CanObjectEntry* entry = canopen::AppendCanObject(list, p);
  // A full list answers kKernelOutOfResources, which StartConversionAndObject handles on its own.
  if (entry == nullptr) return common::kKernelOutOfResources;
  entry->active = 1;
  // The node owns the COB-ID only once the entry exists.
  list.kernelObjects.peripheralCobIds[index] = p.cobId;
  return common::kKernelSuccess;
}

const canopen::CanObjectEntry* AnalogueObject(const CanObjectList& list, std::uint32_t index) {
  const std::uint16_t cobId = list.kernelObjects.peripheralCobIds[index];
  // Null when the node owns no object or the list no longer holds it.
  return cobId != 0 ? canopen::FindCanObject(cobId, list) : nullptr;
}

[[nodiscard]] StatusCode StartConversion(Kernel& kernel) {
  // Any nonzero word at +4 means on.
  const bool on = PayloadWord(kernel, 4) != 0;
  return OnDrive(
      kernel, Nodes::Any,
      [&](KernelData&, const NodeObject& node, bool& nothingToDo) {
        const bool active = node.can->adActive != 0;
        // Stopping is refused while the regulator runs; starting has no such refusal.
        if (!on && node.can->regulatorActive != 0) return common::kKernelDistanceControlActive;
        nothingToDo = on == active;
        return common::kKernelSuccess;
      },
      [&](ServiceContext& context, std::uint32_t index) {
        return on ? canopen::StartAnalogueConversion(context, index)
                  : canopen::StopAnalogueConversion(context, index);
      },
      [&](KernelData& data, NodeObject& node, std::uint32_t index, StatusCode result) {
        // On failure the flags stay unchanged, and a stop keeps the node's object.
        if (Failed(result)) return result;
        if (!on) {
          DropAnalogueObject(kernel.canObjects, index);
          node.can->adActive = 0;
          return result;
        }
        // adActive is set only when the object was appended; otherwise the drive is already
        // sending while the flag stays 0.
        const StatusCode appended = AppendAnalogueObject(data, kernel.canObjects, node, index);
        if (!Failed(appended)) node.can->adActive = 1;
        return appended;
      });
}

[[nodiscard]] StatusCode StartConversionAndObject(Kernel& kernel) {
  const StatusCode result = StartConversion(kernel);
  // Only a full object list brings the cleanup; any other code is answered as it is.
  if (result != common::kKernelOutOfResources) return result;
  // No room for the CAN object: the drive stops sending again.
  KernelServiceHost host(kernel.data, kernel.canObjects);
  ServiceContext context = host.Context();
  const AllNodeLocks nodeLocks(kernel.data);
  // The switch-off result is ignored, so the answer stays kKernelOutOfResources.
  static_cast<void>(canopen::SwitchAnalogueTpdoOff(context, PayloadWord(kernel, 0)));
  static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  return result;
}

// Codes 76 and 80: under the kernel data and object list locks only.
template <typename Read>
[[nodiscard]] StatusCode ReadAnalogue(Kernel& kernel, Read read) {
  KernelData& data = kernel.data;
  if (const StatusCode state = CheckCanState(data); Failed(state)) return state;
  KernelDataAndObjectListLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  // Unlike CheckNode, there is no firmware or interpolated test here.
  if (data.state.resetPending != 0) return common::kKernelResetNotDone;
  const std::uint32_t index = PayloadWord(kernel, 0);
  const NodeObject* node = data.nodeConfiguration.Node(index);
  if (node == nullptr) return common::kKernelAxisNumberInvalid;
  // The entry may be null; each read decides what that means.
  return read(*node, AnalogueObject(kernel.canObjects, index));
}

[[nodiscard]] StatusCode GetValue(Kernel& kernel) {
  return ReadAnalogue(kernel, [&](const NodeObject& node, const canopen::CanObjectEntry* entry) {
    // The value needs both a running conversion and its object.
    if (node.can->adActive == 0 || entry == nullptr) {
      return common::kKernelAdConverterNotInitialized;
    }
    // An entry that is not in order answers its own result.
    if (!entry->IsInOrder()) return entry->result;
    PutWord(kernel, 4, entry->data[kValidByte] == 1 ? 1u : 0u);
    PutWord(kernel, 8, entry->done != 0 ? 1u : 0u);
    // Little-endian: bytes 0x34 then 0x12 give 0x1234 at +12; +4 holds the valid flag and +8
    // whether the entry is done.
    PutHalf(kernel, 12, static_cast<std::uint16_t>(entry->data[0] | (entry->data[1] << 8)));
    return common::kKernelSuccess;
  });
}

[[nodiscard]] StatusCode GetStatus(Kernel& kernel) {
  return ReadAnalogue(kernel, [&](const NodeObject& node, const canopen::CanObjectEntry* entry) {
    // Unlike GetValue, a missing regulator or object is not refused: it answers success with 0 at
    // +4.
    if (node.can->regulatorActive == 0 || entry == nullptr) {
      PutWord(kernel, 4, 0);
      return common::kKernelSuccess;
    }
    if (!entry->IsInOrder()) return entry->result;
    PutWord(kernel, 4, entry->data[kInRangeByte] == 1 ? 1u : 0u);
    return common::kKernelSuccess;
  });
}

[[nodiscard]] StatusCode SetFactor(Kernel& kernel) {
  // Both are signed 16-bit; the denominator must be at least 1, while the numerator may be zero or
  // negative.
  const auto numerator = static_cast<std::int16_t>(PayloadHalf(kernel, 4));
  const auto denominator = static_cast<std::int16_t>(PayloadHalf(kernel, 6));
  return OnDrive(
      kernel, Nodes::Any,
      [&](KernelData&, const NodeObject& node, bool&) {
        if (denominator < 1) return common::kKernelDistanceControlDataInvalid;
        // The factor is changed only while the conversion is off.
        if (node.can->adActive != 0) return common::kKernelAdConverterActive;
        return common::kKernelSuccess;
      },
      [&](ServiceContext& context, std::uint32_t index) {
        StatusCode r = canopen::SdoDownloadToNode(
            context, index, canopen::object::kAnalogueConversion,
            canopen::analogue::kFactorNumerator, 2, static_cast<std::uint16_t>(numerator));
        // The denominator is written only after the numerator succeeds, so a failure there leaves
        // the new numerator on the drive.
        if (!Failed(r)) {
          r = canopen::SdoDownloadToNode(context, index, canopen::object::kAnalogueConversion,
                                         canopen::analogue::kFactorDenominator, 2,
                                         static_cast<std::uint16_t>(denominator));
        }
        return r;
      },
      [](KernelData&, NodeObject&, std::uint32_t, StatusCode result) { return result; });
}

[[nodiscard]] StatusCode SetArea(Kernel& kernel) {
  canopen::RegulatorArea area;
  // Four area values at +4, +6, +8 and +10, the response at +12 and the range word at +16, read as
  // signed.
  for (std::size_t i = 0; i < area.area.size(); ++i) {
    area.area[i] = static_cast<std::int16_t>(PayloadHalf(kernel, 4 + 2 * i));
  }
  area.response = PayloadHalf(kernel, 12);
  area.range = static_cast<std::int32_t>(PayloadWord(kernel, 16));
  canopen::RegulatorRange range;
  bool hasSlave = false;
  return OnDrive(
      kernel, Nodes::Any,
      [&](KernelData&, NodeObject& node, bool&) {
        if (node.can->regulatorActive != 0) return common::kKernelDistanceControlActive;
        if (!canopen::IsAreaValid(area)) return common::kKernelDistanceControlDataInvalid;
        const canopen::RegulatorCoupling coupling = canopen::DescribeCoupling(*node.can);
        // Range and hasSlave are worked out under the data lock, where the node's coupling is
        // read, and are kept for the unlocked write.
        range = canopen::CheckRegulatorRange(area.range, coupling);
        if (!range.valid) return common::kKernelDistanceControlDataInvalid;
        hasSlave = coupling.hasSlave;
        // Cleared before the drive is written, so a failed write leaves the regulator unable to
        // start until a later SetArea succeeds.
        node.can->workingAreaSet = 0;
        return common::kKernelSuccess;
      },
      [&](ServiceContext& context, std::uint32_t index) {
        return canopen::WriteRegulatorArea(context, index, area, hasSlave, range);
      },
      [](KernelData&, NodeObject& node, std::uint32_t, StatusCode result) {
        // The area counts as set only after a successful write.
        if (!Failed(result)) node.can->workingAreaSet = 1;
        return result;
      });
}

[[nodiscard]] StatusCode CheckRegulatorSwitch(KernelData& data, const NodeObject& node, bool on,
                                              bool& nothingToDo) {
  KernelStateFlags& s = data.state;
  // Motion and path mode refuse both switching on and switching off.
  if (s.motionActive != 0) return common::kKernelMovementSegmentActive;
  if (s.pathMode != 0 || s.pathStarted != 0) return common::kKernelPathModeError;
  if (on) {
    // The remaining tests apply only to switching on; switching off is still allowed in manual,
    // teach-in or limit-switch move-out.
    if (CheckNodeStates(data.nodeConfiguration, s, NodeResults::Set) != common::kKernelSuccess) {
      return common::kKernelNodeWasInErrorState;
    }
    if (s.powerOff != 0) return common::kKernelManualModeActive;
    if (s.teachMode != 0) return common::kKernelTeachInModeActive;
    if (s.limitSwitchLeave != 0) return common::kKernelLimitSwitchMoveOutActive;
    if (node.can->adActive == 0) return common::kKernelAdConverterNotInitialized;
    if (node.can->workingAreaSet == 0) return common::kKernelDistanceControlAreaNotSet;
    if (s.stopOnInputInitialised != 0) return common::kKernelStopOnInputAlreadyInitialized;
    if (s.handwheelInitialised != 0) return common::kKernelHandwheelAlreadyInitialized;
  }
  // Nothing to do when regulatorActive already matches the request.
  nothingToDo = on == (node.can->regulatorActive != 0);
  return common::kKernelSuccess;
}

[[nodiscard]] StatusCode StartRegulator(Kernel& kernel) {
  const bool on = PayloadWord(kernel, 4) != 0;
  std::int32_t demand = 0;
  return OnDrive(
      kernel, Nodes::Interpolated,
      [&](KernelData& data, NodeObject& node, bool& nothingToDo) {
        if (!on) {
          // Off takes effect in the kernel before the drive is told.
          StatusCode r = CheckRegulatorSwitch(data, node, on, nothingToDo);
          // Switching off clears the flag under the lock before the drive is told, so the kernel
          // counts the regulator off even if the drive fails.
          if (!Failed(r) && !nothingToDo) node.can->regulatorActive = 0;
          return r;
        }
        return CheckRegulatorSwitch(data, node, on, nothingToDo);
      },
      [&](ServiceContext& context, std::uint32_t index) {
        return canopen::SwitchRegulator(context, index, on, demand);
      },
      [&](KernelData& data, NodeObject& node, std::uint32_t index, StatusCode result) {
        if (on) {
          if (Failed(result)) {
            // A failed start clears RunEnabled in both rows and answers kKernelOperationFailed
            // rather than the SDO result.
            node.can->SetFlagInBothRows(StatusFlag::RunEnabled, false);
            return common::kKernelOperationFailed;
          }
          // regulatorActive is set only after the drive has accepted the start.
          node.can->regulatorActive = 1;
          return result;
        }
        if (Failed(result)) return result;
        // After switching off, the demand read back from the drive becomes the node's position,
        // which is then passed to TakeNodePositionIntoSetPosition for this node.
        node.can->position = static_cast<double>(demand);
        TakeNodePositionIntoSetPosition(data, index);
        return result;
      });
}

[[nodiscard]] StatusCode GetParameters(Kernel& kernel) {
  canopen::RegulatorCoupling coupling;
  canopen::RegulatorParameters read;
  double cycleSeconds = 0.0;
  return OnDrive(
      kernel, Nodes::Any,
      [&](KernelData& data, const NodeObject& node, bool&) {
        // Coupling and cycle time are taken under the lock; the drive read itself runs unlocked.
        coupling = canopen::DescribeCoupling(*node.can);
        cycleSeconds = data.motion.path.cycleTime;
        return common::kKernelSuccess;
      },
      [&](ServiceContext& context, std::uint32_t index) {
        return canopen::ReadRegulatorParameters(context, index, read);
      },
      [&](KernelData&, NodeObject&, std::uint32_t, StatusCode result) {
        if (Failed(result)) return result;
        // Eight halves at +4 to +18 in kParameterSubs order (i = 7 lands at +18), then the cycle
        // rate at +20, the response at +22, the range limit at +24 and the range at +28.
        for (std::size_t i = 0; i < read.values.size(); ++i)
          PutHalf(kernel, 4 + 2 * i, read.values[i]);
        PutHalf(kernel, 20, canopen::RegulatorCycleRate(cycleSeconds));
        PutHalf(kernel, 22, read.response);
        PutWord(kernel, 24, canopen::RegulatorRangeLimit(coupling));
        PutWord(kernel, 28, read.range);
        return result;
      });
}

}  // namespace

AfterCommand HandleStartAdConversion(Kernel& kernel) {
  // The start goes through StartConversionAndObject, so a full object list also switches the A/D
  // PDO off again.
  return Answer(kernel, StartConversionAndObject(kernel));
}
AfterCommand HandleGetAdValue(Kernel& kernel) { return Answer(kernel, GetValue(kernel)); }
AfterCommand HandleSetAdToDistanceFactor(Kernel& kernel) {
  return Answer(kernel, SetFactor(kernel));
}
AfterCommand HandleSetDistanceRegulatorArea(Kernel& kernel) {
  return Answer(kernel, SetArea(kernel));
}
AfterCommand HandleStartDistanceRegulator(Kernel& kernel) {
  return Answer(kernel, StartRegulator(kernel));
}
AfterCommand HandleGetDistanceRegulatorStatus(Kernel& kernel) {
  return Answer(kernel, GetStatus(kernel));
}
AfterCommand HandleGetDistanceRegulatorPar(Kernel& kernel) {
  return Answer(kernel, GetParameters(kernel));
}

// Switches the functions off on the drives first, without the kernel data lock, and only then
// drops the objects; if the lock is not held, the result is returned with no objects dropped.
StatusCode SwitchAnalogueFunctionsOffStep(Kernel& kernel, ServiceContext& context,
                                          const canopen::RunningAnalogueFunctions& before) {
  const StatusCode result = canopen::SwitchAnalogueFunctionsOff(context, before);
  KernelDataAndObjectListLock lock(kernel.data);
  if (!lock.held()) return result;
  const NodeConfiguration& nodes = kernel.data.nodeConfiguration;
  for (std::uint32_t k = 0; k < nodes.BoundedNodeCount(); ++k) {
    const NodeObject* node = nodes.Node(k);
    // Nodes whose download failed keep adActive set, and with it their A/D object.
    if (node != nullptr && node->can->adActive == 0) DropAnalogueObject(kernel.canObjects, k);
  }
  return result;
}

}  // namespace vantor::kernel
