/*
 * Probes that read one maker or standard object on every node and its axes, through
 * SdoUploadFromNodeAxes or, for the input port mode, one SdoUploadFromNodes for the whole table,
 * and turn the answers into node or table flags. ProbeEachNode carries the shared pattern: it asks
 * under the host lock whether a node takes part, releases the lock for the SDO read, then retakes
 * it so the flag is written under the lock. Wherever the lock cannot be taken, a probe answers
 * kernel::kCycleNotRunning.
 */
#include "kernel/homing/startup_probes.h"

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/drives/axis_services.h"
#include "kernel/homing/gantry_homing_check.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

// Size argument handed to every upload here.
constexpr std::uint8_t kOneByte = 1;

// Any result but kKernelSuccess counts, kCycleNotRunning included.
bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

// Reads `index` sub `subindex` on node k and its axes for every node that
// `takesPart`, and hands `use` the node and whether all its drives have
// the object (under the kernel data lock). A failed read ends the loop
// with its result.
template <typename TakesPart, typename Use>
[[nodiscard]] StatusCode ProbeEachNode(ServiceContext& context, std::uint16_t index,
                                       std::uint8_t subindex, TakesPart&& takesPart,
                                       Use&& use) noexcept {
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr) continue;
    {
      // The scope ends before the read, so the SDO exchange runs without the data lock held; only
      // the takesPart test needs it.
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      if (!takesPart(*node)) continue;
    }
    bool supported = false;
    const StatusCode read = SdoUploadFromNodeAxes(context, k, index, subindex, kOneByte, supported);
    if (Failed(read)) return read;
    // Retaken so that use writes the node under the lock.
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    use(*node, supported);
  }
  return common::kKernelSuccess;
}

constexpr auto kEveryNode = [](const NodeObject&) { return true; };

}  // namespace

StatusCode ReadMakerObject2047Support(ServiceContext& context) noexcept {
  const StatusCode first =
      ProbeEachNode(context, object::kMakerRunEnable, 0, kEveryNode,
                    [](NodeObject& node, bool supported) { node.has2047 = supported ? 1 : 0; });
  if (Failed(first)) return first;
  // Second pass over the nodes that kept the flag: a node whose drives also have sub 1 loses it,
  // so sub 0 present with sub 1 absent leaves 1, and both present leaves 0.
  return ProbeEachNode(
      context, object::kMakerRunEnable, 1, [](const NodeObject& node) { return node.has2047 != 0; },
      [](NodeObject& node, bool supported) {
        if (supported) node.has2047 = 0;
      });
}

StatusCode ReadAnalogueSupport(ServiceContext& context) noexcept {
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr) continue;
    bool supported = false;
    const StatusCode read =
        SdoUploadFromNodeAxes(context, k, object::kAnalogueConversion, 1, kOneByte, supported);
    // Only a stopped cycle ends the loop; other failures are remembered and the remaining nodes
    // are still read.
    if (read == kernel::kCycleNotRunning) return read;
    if (Failed(read)) result = common::kKernelOperationFailed;
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // A failed read clears the flag even if supported was set.
    node->adSupported = !Failed(read) && supported ? 1 : 0;
  }
  return result;
}

StatusCode ReadHomeShiftSupport(ServiceContext& context) noexcept {
  return ProbeEachNode(
      context, object::kHomeShift, 1, kEveryNode,
      [](NodeObject& node, bool supported) { node.homeShiftCapable = supported ? 1 : 0; });
}

StatusCode ReadGantryHomingObjects(ServiceContext& context) noexcept {
  return GantryHomingCheck(context).Run();
}

StatusCode CheckStopOnInputCapability(ServiceContext& context) noexcept {
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Set first, then cleared by the first node whose read fails or lacks the object; later nodes
    // are then not read.
    context.nodes.stopOnInputCapable = 1;
  }
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    if (context.nodes.nodes[k] == nullptr) continue;
    bool supported = false;
    const StatusCode read =
        SdoUploadFromNodeAxes(context, k, object::kStopOnInput, 1, kOneByte, supported);
    if (Failed(read) || !supported) {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      context.nodes.stopOnInputCapable = 0;
      // read is kKernelSuccess when the object is merely missing, so that case answers success.
      return read;
    }
  }
  return common::kKernelSuccess;
}

StatusCode ReadInputCapabilities(ServiceContext& context) noexcept {
  // With no nodes, nothing is locked or read.
  if (context.nodes.Count() == 0) return common::kKernelSuccess;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Cleared first so a node whose read fails ends with no capability.
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      if (NodeObject* node = context.nodes.nodes[k]) node->inputCapabilities = 0;
    }
  }
  SdoRecords records;
  // Every slot holds the same request; slot k belongs to node k, as the evaluation below indexes
  // records[k].
  records.fill(MakeSdoRecord(object::kDriveOptions, object::kInputPortModeSubindex, kOneByte));
  const StatusCode read = SdoUploadFromNodes(context, context.nodes.AllNodes(), records);
  // Per-node outcomes are in each node's requestResult; only a stopped cycle ends the probe here.
  if (read == kernel::kCycleNotRunning) return read;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr) continue;
    if (!Failed(node->request.requestResult)) {
      if (records[k].Get(sdo_request::kValue) == 1) {
        node->inputCapabilities |= kInputCapabilityInput4;
      }
      continue;
    }
    // A missing object leaves the node without the capability but is no failure; any other failure
    // still lets the later nodes be evaluated.
    if (node->request.requestRecord->Get(sdo_request::kObjectMissing) == 1) continue;
    result = common::kKernelOperationFailed;
  }
  return result;
}

}  // namespace vantor::canopen
