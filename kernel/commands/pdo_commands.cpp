/*
 * Adds, removes, reads and writes the application's CAN objects in the kernel's object list. Each
 * handler checks the CAN state, takes the kernel data and object list locks together, works on the
 * list inside a lambda and writes the returned status into the result word. Reading and writing
 * also fill length and mismatch fields, and reading fills the data as well. Removal refuses
 * objects the kernel itself owns, and assignment refuses COB IDs that are taken, reserved or tied
 * to a linked handwheel.
 */
#include "kernel/commands/pdo_commands.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/pdo_command_records.h"
#include "kernel/can_objects/can_object_admission.h"
#include "kernel/can_objects/can_object_cycle.h"
#include "kernel/canopen/cob_id.h"
#include "kernel/cycle/can_object_steps.h"
#include "kernel/data/kernel_guards.h"
#include "kernel/data/kernel_locks.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
namespace ap = common::assign_pdo;
namespace pd = common::pdo_data;
using canopen::CanObjectEntry;
using canopen::CanObjectList;

// The longest period or answer time-out: the list counts time in signed
// 32-bit words.
constexpr std::uint32_t kLongestTime = 0x7FFFFFFF;

void WriteResult(Kernel& kernel, common::StatusCode result) {
  kernel.Block().Set(cb::kResult, result);
}

// The CAN state and the locks every command needs; kKernelSuccess with
// the locks held.
template <typename Work>
[[nodiscard]] common::StatusCode UnderObjectListLock(Kernel& kernel, Work work) {
  // The CAN state is tested before waiting on the locks, so a disturbed state answers without
  // blocking.
  const common::StatusCode state = CheckCanState(kernel.data);
  if (state != common::kKernelSuccess) return state;
  KernelDataAndObjectListLock lock(kernel.data);
  // The CNC exit closed the locks between the test and the wait.
  if (!lock.held()) return common::kKernelCncNotInitialized;
  return work(kernel.canObjects);
}

// Turns a fixed-size view into an owned array, so the values survive after the block is written
// again.
template <std::size_t N>
std::array<std::uint8_t, N> BytesOf(std::span<const std::uint8_t, N> bytes) {
  std::array<std::uint8_t, N> copy{};
  std::copy(bytes.begin(), bytes.end(), copy.begin());
  return copy;
}

// Both handwheel slots are compared; callers decide separately whether the handwheel is linked.
bool IsHandwheelPdo(const canopen::KernelCanObjects& owners, std::uint16_t cobId) {
  return owners.handwheelCobIds[0] == cobId || owners.handwheelCobIds[1] == cobId;
}

// A velocity output COB ID counts only while that output is on, so once it is off the same ID is
// treated like any other.
bool IsVelocityOutput(const canopen::KernelCanObjects& owners, std::uint16_t cobId) {
  return owners.velocityOutputOn != 0 && owners.velocityOutputCobId == cobId;
}

// The guarding object of a guarded node or axis.
bool IsNodeGuarding(const canopen::NodeTable& nodes, std::uint16_t cobId) {
  // Node numbers run from 1 to Count, and missing numbers are skipped. The axis count is clamped
  // to kMaxNodeAxes, so a larger stored count does not index past the axes array.
  for (std::uint32_t number = 1; number <= nodes.Count(); ++number) {
    const canopen::NodeObject* node = nodes.ByNumber(number);
    if (node == nullptr) continue;
    if (node->guarded != 0 && canopen::MakeHeartbeatCobId(node->nodeId) == cobId) return true;
    const std::uint32_t axisCount =
        std::min<std::uint32_t>(node->axisCount, static_cast<std::uint32_t>(canopen::kMaxNodeAxes));
    for (std::uint32_t axis = 0; axis < axisCount; ++axis) {
      const canopen::NodeAxis& each = node->axes[axis];
      if (each.guarded != 0 && canopen::MakeHeartbeatCobId(each.nodeId) == cobId) return true;
    }
  }
  return false;
}

// Answer time-out and period are left out here. They are read as unsigned words and checked before
// being narrowed into the signed fields.
canopen::CanObjectParameters ReadAssignment(common::CommunicationBlockView block) {
  canopen::CanObjectParameters p;
  p.direction = block.Get(ap::kDirection);
  p.guarding = block.Get(ap::kGuarding);
  p.nodeId = block.Get(ap::kNodeId);
  p.cobId = block.Get(ap::kCobId);
  p.length = block.Get(ap::kLength);
  p.compare = block.Get(ap::kCompare);
  p.mask = BytesOf(block.GetBytes(ap::kMask));
  p.expected = BytesOf(block.GetBytes(ap::kExpected));
  return p;
}

bool IsAdmissible(const canopen::CanObjectParameters& p, std::uint32_t answerTimeout,
                  std::uint32_t period, const Kernel& kernel) {
  const CanObjectList& list = kernel.canObjects;
  const canopen::KernelCanObjects& owners = list.kernelObjects;
  // A guarding object must be a one-byte receive object.
  if (p.guarding != 0 && (p.direction != 0 || p.length != 1)) return false;
  // Bounds of 1 to 0x7FFFFFFF keep the later cast to int32 positive; 0x80000000 would turn
  // negative and is refused.
  if (period == 0 || period > kLongestTime) return false;
  if (answerTimeout == 0 || answerTimeout > kLongestTime) return false;
  if (p.length < 1 || p.length > common::kCanDataSize) return false;
  // Freedom of the COB ID is judged against the configured nodes and the current list together.
  if (canopen::IsUserCobIdFree(p.guarding, p.nodeId, p.cobId, ConfiguredCanNodes(kernel.data),
                               list) == 0) {
    return false;
  }
  if (owners.reservedFlag == 1 && owners.reservedCobId == p.cobId) return false;
  // The handwheel block applies only once the CNC is initialised and the handwheel linked. It
  // refuses both the handwheel's COB IDs and any object on the handwheel's node.
  if (kernel.data.state.IsCncInitialised() && owners.handwheelLinked != 0 &&
      (IsHandwheelPdo(owners, p.cobId) || owners.handwheelNodeId == p.nodeId)) {
    return false;
  }
  return true;
}

// Fields start zeroed, so a failed lookup still returns zero length, zero data and no mismatch.
struct DataReply {
  std::array<std::uint8_t, common::kCanDataSize> data{};
  std::uint8_t length = 0;
  std::uint32_t mismatch = 0;
};

// When writing, the data field is not written back, so the driver's own bytes stay in the block.
void WriteDataReply(common::CommunicationBlockView block, const DataReply& reply, bool withData) {
  if (withData) {
    auto data = block.MutableBytes(pd::kData);
    std::copy(reply.data.begin(), reply.data.end(), data.begin());
  }
  block.Set(pd::kLength, reply.length);
  block.Set(pd::kMismatch, reply.mismatch);
}

// Only receive objects that are not guarding take part in the comparison against the expected
// bytes.
bool IsCompareEntry(const CanObjectEntry& entry) {
  return entry.compare != 0 && !entry.IsTransmit() && !entry.IsGuarding();
}

}  // namespace

AfterCommand HandleAssignPdo(Kernel& kernel) {
  auto block = kernel.Block();
  const auto result = UnderObjectListLock(kernel, [&](CanObjectList& list) {
    canopen::CanObjectParameters p = ReadAssignment(block);
    const std::uint32_t answerTimeout = block.Get(ap::kAnswerTimeout);
    const std::uint32_t period = block.Get(ap::kPeriod);
    // Every admission failure gives the same status; the values are narrowed only after they pass.
    if (!IsAdmissible(p, answerTimeout, period, kernel)) return common::kKernelPdoParameterInvalid;
    p.answerTimeout = static_cast<std::int32_t>(answerTimeout);
    p.period = static_cast<std::int32_t>(period);
    // A null from the list means no free entry, reported as out of resources rather than invalid
    // parameters.
    return canopen::AppendCanObject(list, p) != nullptr ? common::kKernelSuccess
                                                        : common::kKernelOutOfResources;
  });
  WriteResult(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleRemovePdo(Kernel& kernel) {
  const std::uint16_t cobId = kernel.Block().Get(common::remove_pdo::kCobId);
  const auto result = UnderObjectListLock(kernel, [&](CanObjectList& list) {
    const canopen::KernelCanObjects& owners = list.kernelObjects;
    // Guarding of guarded nodes, peripheral objects, a linked handwheel's objects and an active
    // velocity output are all refused.
    const bool kernelOwned =
        IsNodeGuarding(ConfiguredCanNodes(kernel.data), cobId) ||
        std::find(owners.peripheralCobIds.begin(), owners.peripheralCobIds.end(), cobId) !=
            owners.peripheralCobIds.end() ||
        (owners.handwheelLinked != 0 && IsHandwheelPdo(owners, cobId)) ||
        IsVelocityOutput(owners, cobId);
    if (kernelOwned) return common::kKernelPdoParameterInvalid;
    // Returns zero when no entry has that COB ID, which is answered like a kernel-owned object.
    return canopen::RemoveCanObject(canopen::KeepEntry::No, cobId, list) != 0
               ? common::kKernelSuccess
               : common::kKernelPdoParameterInvalid;
  });
  WriteResult(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleReadPdo(Kernel& kernel) {
  auto block = kernel.Block();
  const std::uint16_t cobId = block.Get(pd::kCobId);
  DataReply reply;
  const auto result = UnderObjectListLock(kernel, [&](CanObjectList& list) {
    CanObjectEntry* entry = canopen::FindCanObject(cobId, list);
    if (entry == nullptr) return common::kKernelPdoParameterInvalid;
    // The entry's stored result is captured before a possible reactivation below, so the reply
    // reports the state as found.
    const common::StatusCode entryResult = entry->result;
    if (entryResult == common::kKernelSuccess) {
      // Data is returned only once the object has received or sent something. The copy is bounded
      // by the reply size, so a stored length of 9 still copies 8 bytes.
      if (entry->done != 0) {
        reply.length = entry->length;
        std::copy_n(entry->data.begin(), std::min<std::size_t>(entry->length, reply.data.size()),
                    reply.data.begin());
        // Guarding replies keep only the bits in kGuardingStateMask of the first byte.
        if (entry->IsGuarding()) reply.data[0] &= canopen::kGuardingStateMask;
      }
      if (IsCompareEntry(*entry) && canopen::ReceivedDataDiffers(*entry)) reply.mismatch = 1;
    } else if (IsCompareEntry(*entry)) {
      reply.mismatch = 1;
    }
    // A receive object that had stopped is armed again with countdown zero and a success result,
    // so the next read reports the new state.
    if (!entry->IsTransmit() && entry->active == 0) {
      entry->active = 1;
      entry->countdown = 0;
      entry->result = common::kKernelSuccess;
    }
    return entryResult;
  });
  WriteDataReply(block, reply, true);
  WriteResult(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleWritePdo(Kernel& kernel) {
  auto block = kernel.Block();
  const std::uint16_t cobId = block.Get(pd::kCobId);
  const std::uint8_t length = block.Get(pd::kLength);
  const auto data = BytesOf(block.GetBytes(pd::kData));
  DataReply reply;
  const auto result = UnderObjectListLock(kernel, [&](CanObjectList& list) {
    CanObjectEntry* entry = canopen::FindCanObject(cobId, list);
    // Only transmit objects of exactly the stored length can be written; an active velocity output
    // is refused.
    if (entry == nullptr || !entry->IsTransmit() || IsVelocityOutput(list.kernelObjects, cobId) ||
        entry->length != length) {
      return common::kKernelPdoParameterInvalid;
    }
    const common::StatusCode entryResult = entry->result;
    if (entryResult == common::kKernelSuccess) {
      // New data goes in only when the entry's last result was success. A positive countdown is
      // zeroed and the entry activated.
      std::copy_n(data.begin(), std::min<std::size_t>(length, data.size()), entry->data.begin());
      if (entry->countdown > 0) entry->countdown = 0;
      entry->active = 1;
    } else if (entry->compare != 0) {
      reply.mismatch = 1;
    }
    // The reply length shows the stored length only after the object has been done once; before
    // that it is zero.
    reply.length = entry->done != 0 ? entry->length : 0;
    return entryResult;
  });
  WriteDataReply(block, reply, false);
  WriteResult(kernel, result);
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
