/*
 * Configures the drives' PDOs from fixed layouts, on the nodes and on their axes. Each public
 * service chooses a PdoLayout, a PDO number and an Identifier kind and bundles them into a
 * PdoRequest. ConfigureNodes fills each masked node's request record with FillRecord inside
 * RunOnNodes with PdoConfigStep. It then takes the host lock, copies requestResult into lastResult
 * and folds failures into its status. ConfigureAxes does the same pass through RunStepOnAxes, and
 * WithAxes chains the two. The time-stamp services first compute the time-stamp identifier and
 * store it in context.nodes.timeStamp.cobId.
 */
#include "kernel/drives/pdo_layout.h"

#include <array>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/pdo_config_step.h"
#include "kernel/drives/axis_services.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

namespace pdo = pdo_mapping_request;

// PDO numbers 1..4 are the only ones accepted. ConfigureNodes and ConfigureAxes reject any other
// number with kKernelOperationFailed before any record is touched, and ResetAll loops over exactly
// this range.
constexpr std::uint16_t kFirstPdo = 1;
constexpr std::uint16_t kLastPdo = 4;
// Only a reset transmit PDO gets this inhibit time; a reset receive PDO gets 0.
constexpr std::uint16_t kResetInhibitTime = 65000;
constexpr std::uint16_t kFeedbackInhibitTime = 10;
// TimeStampCobId uses these numbers: a source's transmit PDO 2, otherwise receive PDO 3, or
// receive PDO 4 when alternativePdo is set.
constexpr std::uint16_t kTimeStampRpdo = 3;
constexpr std::uint16_t kAlternativeTimeStampRpdo = 4;
constexpr std::uint16_t kTimeStampTpdo = 2;

// SetpointLayout maps subs 1, 2 and 3 of this record as 32, 16 and 16 bits.
constexpr std::uint16_t kInterpolationData = 0x60C1;
constexpr std::uint16_t kHighResolutionTimeStamp = 0x1013;
// These are subs of object::kAxisChain. Sub 6 is mapped first as 32 bits, then sub 5 as 16 bits.
constexpr std::uint8_t kAxisChainStateLow = 6;
constexpr std::uint8_t kAxisChainStateHigh = 5;
// The further axes report their state and input on their transmit PDO 1.
constexpr std::uint16_t kInputTpdo = 1;

// What one PDO is to look like; the identifier comes per drive.
struct PdoLayout {
  // FillRecord writes this as kDirection: 1 for transmit, 0 for receive.
  bool transmit = false;
  std::uint8_t transmissionType = 0;
  std::uint16_t inhibitTime = 0;
  // Sets how many of `entries` FillRecord writes. It must not exceed the four slots of `entries`.
  std::uint8_t entryCount = 0;
  // Holds mapping words built by pdo::MappingEntry(index, sub, bits); slots past entryCount are
  // never written to the record.
  std::array<std::uint32_t, 4> entries{};
};

// Where a drive's PDO identifier comes from.
enum class Identifier {
  NodeReceive,  // receive PDO n on the node's id (its axes too)
  OwnTransmit,  // transmit PDO n on the drive's own id
  TimeStamp,    // the kernel's time-stamp identifier
};

// Anything but kKernelSuccess counts as a failure, kCycleNotRunning included.
bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }
// Node index k is bit k of the mask; for example, k = 3 tests 0x8.
bool InMask(NodeMask mask, std::uint32_t k) noexcept { return (mask & (NodeMask{1} << k)) != 0; }

// Empties a PDO: no entries and a switched-off transmission type. Only a transmit PDO gets the
// long inhibit time.
PdoLayout ResetLayout(bool transmit) noexcept {
  return {transmit,
          transmission_type::kSwitchedOff,
          transmit ? kResetInhibitTime : std::uint16_t{0},
          0,
          {}};
}

// Maps one 16-bit entry, controlword sub 0, sent on sync.
PdoLayout ControlwordLayout() noexcept {
  return {
      false, transmission_type::kOnSync, 0, 1, {pdo::MappingEntry(object::kControlword, 0, 16)}};
}

// Three entries totalling 32 + 16 + 16 = 64 bits, so the set-points fill a full 8-byte frame.
PdoLayout SetpointLayout() noexcept {
  return {
      false,
      transmission_type::kOnEvent,
      0,
      3,
      {pdo::MappingEntry(kInterpolationData, 1, 32), pdo::MappingEntry(kInterpolationData, 2, 16),
       pdo::MappingEntry(kInterpolationData, 3, 16)}};
}

// Maps one 32-bit entry, object 0x1013 sub 0, taken on each frame.
PdoLayout TimeStampReceiveLayout() noexcept {
  return {false,
          transmission_type::kOnEvent,
          0,
          1,
          {pdo::MappingEntry(kHighResolutionTimeStamp, 0, 32)}};
}

// Position, statusword and digital inputs total 32 + 16 + 8 = 56 bits, sent every sync with an
// inhibit time of 10.
PdoLayout FeedbackLayout() noexcept {
  return {true,
          transmission_type::kEverySync,
          kFeedbackInhibitTime,
          3,
          {pdo::MappingEntry(object::kPositionActual, 0, 32),
           pdo::MappingEntry(object::kStatusword, 0, 16),
           pdo::MappingEntry(object::kDigitalInputs, 0, 8)}};
}

// The mapped object and sub come from the node table's time-stamp configuration, which is read
// under the lock by MapTimeStampTpdo.
PdoLayout TimeStampTransmitLayout(const TimeStampLayout& timeStamp) noexcept {
  return {true,
          transmission_type::kOnRequest,
          0,
          1,
          {pdo::MappingEntry(timeStamp.objectIndex, timeStamp.objectSubindex, 32)}};
}

// The chained drives' state: 0x2043 sub 6 and sub 5. Nothing else named,
// so type and inhibit time stay 0.
PdoLayout AxisStateLayout() noexcept {
  return {true,
          0,
          0,
          2,
          {pdo::MappingEntry(object::kAxisChain, kAxisChainStateLow, 32),
           pdo::MappingEntry(object::kAxisChain, kAxisChainStateHigh, 16)}};
}

// The chained drives' state and, with `extended`, two bytes of the object
// whose input the drives report (`inputObject`'s subs `first` and
// `second`).
PdoLayout AxisInputLayout(bool extended, std::uint16_t inputObject, std::uint8_t first,
                          std::uint8_t second) noexcept {
  // With `extended`, the two 8-bit input entries are appended after the two state entries: 32 + 16
  // + 8 + 8 = 64 bits.
  PdoLayout layout = AxisStateLayout();
  if (!extended) return layout;
  layout.entryCount = 4;
  layout.entries[2] = pdo::MappingEntry(inputObject, first, 8);
  layout.entries[3] = pdo::MappingEntry(inputObject, second, 8);
  return layout;
}

// Picks the identifier by kind. NodeReceive always uses node.nodeId, so an axis's receive PDO
// shares its node's identifier. OwnTransmit uses node.nodeId for axis -1 and otherwise
// axes[axis].nodeId. TimeStamp ignores the PDO number and the node and returns the given
// identifier. The final 0 is reached only for a value outside the enum.
std::uint16_t IdentifierFor(Identifier kind, std::uint16_t pdoNumber, const NodeObject& node,
                            std::int32_t axis, std::uint16_t timeStampCobId) noexcept {
  switch (kind) {
    case Identifier::NodeReceive:
      return MakeRpdoCobId(pdoNumber, node.nodeId);
    case Identifier::OwnTransmit:
      return MakeTpdoCobId(
          pdoNumber, axis < 0 ? node.nodeId : node.axes[static_cast<std::size_t>(axis)].nodeId);
    case Identifier::TimeStamp:
      return timeStampCobId;
  }
  return 0;
}

// The request record, zeroed first so that every field not named is 0.
void FillRecord(RequestRecord& record, const PdoLayout& layout, std::uint16_t pdoNumber,
                std::uint16_t cobId) noexcept {
  // Zeroing also clears entry slots left over from an earlier, longer request.
  record = RequestRecord{};
  record.Set(pdo::kDirection, layout.transmit ? 1u : 0u);
  record.Set(pdo::kPdoNumber, pdoNumber);
  record.Set(pdo::kObjectCount, layout.entryCount);
  record.Set(pdo::kMapped, 0);
  record.Set(pdo::kCobId, cobId);
  record.Set(pdo::kTransmissionType, layout.transmissionType);
  record.Set(pdo::kInhibitTime, layout.inhibitTime);
  // Entries are stored at a 4-byte stride; for example, the third entry (i = 2) goes to
  // kEntriesOffset + 8.
  for (std::size_t i = 0; i < layout.entryCount; ++i) {
    record.Store<std::uint32_t>(pdo::kEntriesOffset + 4 * i, layout.entries[i]);
  }
}

// timeStampCobId is read only when identifier is Identifier::TimeStamp.
struct PdoRequest {
  PdoLayout layout;
  std::uint16_t pdoNumber = 0;
  Identifier identifier = Identifier::NodeReceive;
  std::uint16_t timeStampCobId = 0;
};

// The node-level pass over `mask`. Every node's last result takes its
// request result; with `markFailures` a failing node loses its run
// enable; only nodes of `counted` make the result fail. `store` sees every
// node that took part, under the lock, with its identifier.
template <typename Store>
[[nodiscard]] StatusCode ConfigureNodes(ServiceContext& context, NodeMask mask, NodeMask counted,
                                        const PdoRequest& request, bool markFailures,
                                        Store&& store) noexcept {
  // An out-of-range PDO number fails before RunOnNodes, so no record is filled and no lastResult
  // changes.
  if (request.pdoNumber < kFirstPdo || request.pdoNumber > kLastPdo) {
    return common::kKernelOperationFailed;
  }
  const StatusCode run = RunOnNodes(
      context, mask, PdoConfigStep,
      [&](NodeObject& node, std::uint32_t) {
        // Axis -1 makes an OwnTransmit identifier use the node's own id.
        FillRecord(
            *node.request.requestRecord, request.layout, request.pdoNumber,
            IdentifierFor(request.identifier, request.pdoNumber, node, -1, request.timeStampCobId));
      },
      pdo_config_entry::kIdentifierFirst);
  // A failed run is returned as it stands, and no node results are collected.
  if (run != common::kKernelSuccess) return run;
  // The lock guards reading the results, storing identifiers and clearing flags. Without it the
  // pass reports kCycleNotRunning.
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr || !InMask(mask, k)) continue;
    // IdentifierFor depends only on the request and the node, so `store` receives the same
    // identifier the fill wrote into the record.
    store(*node,
          IdentifierFor(request.identifier, request.pdoNumber, *node, -1, request.timeStampCobId));
    // Every masked node gets its lastResult, success or failure.
    node->request.lastResult = node->request.requestResult;
    if (!Failed(node->request.requestResult)) continue;
    if (markFailures) node->SetFlagInBothRows(kernel::StatusFlag::RunEnabled, false);
    // A node outside `counted` may fail and lose its run enable without failing the result, as in
    // MapTimeStampTpdo.
    if (InMask(counted, k)) result = common::kKernelOperationFailed;
  }
  return result;
}

// Every masked node counts, and nothing is stored.
[[nodiscard]] StatusCode ConfigureNodes(ServiceContext& context, NodeMask mask,
                                        const PdoRequest& request,
                                        bool markFailures = false) noexcept {
  return ConfigureNodes(context, mask, mask, request, markFailures,
                        [](NodeObject&, std::uint16_t) {});
}

// The default mask keeps every bit, and it is always intersected with AllNodes. The PDO range is
// checked here as well, because this pass can run without ConfigureNodes.
[[nodiscard]] StatusCode ConfigureAxes(ServiceContext& context, const PdoRequest& request,
                                       bool markFailures = false,
                                       NodeMask mask = ~NodeMask{0}) noexcept {
  if (request.pdoNumber < kFirstPdo || request.pdoNumber > kLastPdo) {
    return common::kKernelOperationFailed;
  }
  return RunStepOnAxes(
      context, context.nodes.AllNodes() & mask, PdoConfigStep, markFailures,
      [&](NodeObject& node, std::uint32_t, std::int32_t axis) {
        FillRecord(*node.request.requestRecord, request.layout, request.pdoNumber,
                   IdentifierFor(request.identifier, request.pdoNumber, node, axis,
                                 request.timeStampCobId));
      },
      pdo_config_entry::kIdentifierFirst);
}

// The node pass, then (unless the cycle stopped) the axis pass.
[[nodiscard]] StatusCode WithAxes(ServiceContext& context, StatusCode nodes,
                                  const PdoRequest& request, bool markFailures = false) noexcept {
  // A stopped cycle in the node pass skips the axis pass. Any other node failure still runs the
  // axis pass, and the two results are combined.
  if (nodes == kernel::kCycleNotRunning) return nodes;
  return CombineResults(nodes, ConfigureAxes(context, request, markFailures));
}

// Resets PDOs 1 to 4 in order, each with a node pass and then an axis pass. The first failing
// number ends the loop, so higher numbers stay as they were.
[[nodiscard]] StatusCode ResetAll(ServiceContext& context, bool transmit) noexcept {
  for (std::uint16_t n = kFirstPdo; n <= kLastPdo; ++n) {
    const PdoRequest request{ResetLayout(transmit), n,
                             transmit ? Identifier::OwnTransmit : Identifier::NodeReceive, 0};
    const StatusCode result =
        WithAxes(context, ConfigureNodes(context, context.nodes.AllNodes(), request), request);
    if (Failed(result)) return result;
  }
  return common::kKernelSuccess;
}

// While no reset has succeeded yet, the PDO numbers become the nodes' and
// their configured copies'.
void StoreRpdoNumbers(ServiceContext& context, std::uint16_t controlRpdo,
                      std::uint16_t motionRpdo) noexcept {
  // If the lock is not held, returns without storing. Numbers change only while a reset is
  // pending. A 0 argument leaves that number as it is, which is how the controlword and set-point
  // services change only their own number. Every present node's pair is stored, even when
  // unchanged.
  HostLock lock(context.host);
  if (!lock.held()) return;
  if (!context.host.IsResetPending()) return;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr) continue;
    if (controlRpdo != 0) node->controlRpdo = controlRpdo;
    if (motionRpdo != 0) node->motionRpdo = motionRpdo;
    context.host.StoreConfiguredRpdoNumbers(k, node->controlRpdo, node->motionRpdo);
  }
}

// Called only with the lock held in this file. The mask has bit k set for each present node that
// IsTimeStampSource accepts.
NodeMask TimeStampSources(const NodeTable& nodes) noexcept {
  NodeMask sources = 0;
  for (std::uint32_t k = 0; k < nodes.Count(); ++k) {
    if (nodes.nodes[k] != nullptr && IsTimeStampSource(nodes, k)) sources |= NodeMask{1} << k;
  }
  return sources;
}

// Computes and keeps the kernel's time-stamp identifier.
std::uint16_t StoreTimeStampCobId(ServiceContext& context) noexcept {
  // TimeStampCobId takes the lock itself, so it runs before this function's own lock. If the lock
  // fails, the stored identifier is left alone and 0 is returned.
  const std::uint16_t cobId = TimeStampCobId(context);
  HostLock lock(context.host);
  if (!lock.held()) return 0;
  context.nodes.timeStamp.cobId = cobId;
  return cobId;
}

}  // namespace

// If any node has a nonzero timeStampSource, a node is a source exactly when its own flag is
// nonzero, so several nodes can be sources. For example, with flags {0, 1, 0}, index 1 is a source
// and index 0 is not. With all flags 0, only index 0 is a source. An out-of-range or null index is
// never a source.
bool IsTimeStampSource(const NodeTable& nodes, std::uint32_t nodeIndex) noexcept {
  if (nodeIndex >= nodes.Count() || nodes.nodes[nodeIndex] == nullptr) return false;
  for (std::uint32_t k = 0; k < nodes.Count(); ++k) {
    if (nodes.nodes[k] != nullptr && nodes.nodes[k]->timeStampSource != 0) {
      return nodes.nodes[nodeIndex]->timeStampSource != 0;
    }
  }
  return nodeIndex == 0;
}

// Built from node 0's id even when another node is the source. For example, if node 2 is the
// configured source, node 0 is not a source, so the result is receive PDO 3 (or 4) on node 0's id.
// Returns 0 when the lock is not held, the table is empty, or node 0 is null.
std::uint16_t TimeStampCobId(ServiceContext& context) noexcept {
  HostLock lock(context.host);
  if (!lock.held()) return 0;
  if (context.nodes.Count() == 0 || context.nodes.nodes[0] == nullptr) return 0;
  const std::uint8_t id = context.nodes.nodes[0]->nodeId;
  if (IsTimeStampSource(context.nodes, 0)) return MakeTpdoCobId(kTimeStampTpdo, id);
  return MakeRpdoCobId(
      context.nodes.timeStamp.alternativePdo != 0 ? kAlternativeTimeStampRpdo : kTimeStampRpdo, id);
}

StatusCode ResetAllRpdos(ServiceContext& context) noexcept { return ResetAll(context, false); }

StatusCode ResetAllTpdos(ServiceContext& context) noexcept { return ResetAll(context, true); }

// Axes only. The PDO number is checked inside ConfigureAxes.
StatusCode ResetRpdosOnAxes(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  return ConfigureAxes(context, {ResetLayout(false), pdoNumber, Identifier::NodeReceive, 0});
}

StatusCode ResetTpdosOnAxes(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  return ConfigureAxes(context, {ResetLayout(true), pdoNumber, Identifier::OwnTransmit, 0});
}

// The index is checked first, because the mask shift would otherwise name a node that is not
// there.
StatusCode ResetNodeTpdo(ServiceContext& context, std::uint32_t nodeIndex,
                         std::uint16_t pdoNumber) noexcept {
  if (nodeIndex >= context.nodes.Count() || context.nodes.nodes[nodeIndex] == nullptr) {
    return common::kKernelOperationFailed;
  }
  return ConfigureNodes(context, NodeMask{1} << nodeIndex,
                        {ResetLayout(true), pdoNumber, Identifier::OwnTransmit, 0});
}

// Each present node's controlword identifier is kept in controlRpdoCobId during the node pass, and
// then the axes follow.
StatusCode MapControlwordRpdo(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  const PdoRequest request{ControlwordLayout(), pdoNumber, Identifier::NodeReceive, 0};
  const StatusCode result = WithAxes(
      context,
      ConfigureNodes(context, context.nodes.AllNodes(), context.nodes.AllNodes(), request, false,
                     [](NodeObject& node, std::uint16_t cobId) { node.controlRpdoCobId = cobId; }),
      request);
  // The PDO number is kept only when both passes succeeded. Passing 0 leaves the motion number
  // untouched.
  if (!Failed(result)) StoreRpdoNumbers(context, pdoNumber, 0);
  return result;
}

StatusCode MapControlwordRpdoOnAxes(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  return ConfigureAxes(context, {ControlwordLayout(), pdoNumber, Identifier::NodeReceive, 0});
}

// Each masked node's own receive PDO (its number from `pdoOf`) with
// `layout`, on the node and then on its axes.
template <typename PdoOf>
[[nodiscard]] StatusCode MapOwnRpdoMasked(ServiceContext& context, NodeMask mask,
                                          const PdoLayout& layout, PdoOf pdoOf) noexcept {
  // Works node by node because each node's PDO number can differ. The number is read under the
  // lock, and the lock is released before ConfigureNodes takes its own. A stopped cycle ends the
  // loop at once; other failures are combined and the loop goes on.
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    if (!InMask(mask, k) || context.nodes.nodes[k] == nullptr) continue;
    std::uint16_t pdoNumber = 0;
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      // If a node's number is 0 or above 4, ConfigureNodes and ConfigureAxes fail for it, and
      // later nodes are still processed.
      pdoNumber = pdoOf(*context.nodes.nodes[k]);
    }
    const PdoRequest request{layout, pdoNumber, Identifier::NodeReceive, 0};
    const NodeMask self = NodeMask{1} << k;
    const StatusCode node = ConfigureNodes(context, self, request);
    if (node == kernel::kCycleNotRunning) return node;
    // The axis pass is limited to this node's axes by its single bit.
    const StatusCode axes = ConfigureAxes(context, request, false, self);
    if (axes == kernel::kCycleNotRunning) return axes;
    result = CombineResults(result, CombineResults(node, axes));
  }
  return result;
}

StatusCode MapControlwordToRpdo(ServiceContext& context, NodeMask mask) noexcept {
  return MapOwnRpdoMasked(context, mask, ControlwordLayout(),
                          [](const NodeObject& node) { return node.controlRpdo; });
}

StatusCode MapSetpointRpdoMasked(ServiceContext& context, NodeMask mask) noexcept {
  return MapOwnRpdoMasked(context, mask, SetpointLayout(),
                          [](const NodeObject& node) { return node.motionRpdo; });
}

// Mirrors MapControlwordRpdo for the set-points: it keeps setpointRpdoCobId and, on success,
// stores the motion number.
StatusCode MapSetpointRpdo(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  const PdoRequest request{SetpointLayout(), pdoNumber, Identifier::NodeReceive, 0};
  const StatusCode result = WithAxes(
      context,
      ConfigureNodes(context, context.nodes.AllNodes(), context.nodes.AllNodes(), request, false,
                     [](NodeObject& node, std::uint16_t cobId) { node.setpointRpdoCobId = cobId; }),
      request);
  if (!Failed(result)) StoreRpdoNumbers(context, 0, pdoNumber);
  return result;
}

StatusCode MapSetpointRpdoOnAxes(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  return ConfigureAxes(context, {SetpointLayout(), pdoNumber, Identifier::NodeReceive, 0});
}

// The identifier is computed and stored before any record is filled, so every receiver is given
// the same identifier. Receivers are all present nodes except the sources. Both passes run with
// markFailures, so a failing node has RunEnabled cleared in both rows.
StatusCode MapTimeStampRpdo(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  const std::uint16_t cobId = StoreTimeStampCobId(context);
  NodeMask receivers = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    receivers = context.nodes.AllNodes() & ~TimeStampSources(context.nodes);
  }
  const PdoRequest request{TimeStampReceiveLayout(), pdoNumber, Identifier::TimeStamp, cobId};
  return WithAxes(context, ConfigureNodes(context, receivers, request, true), request, true);
}

// Runs on the axes of all nodes with markFailures, using the identifier just stored.
StatusCode MapTimeStampRpdoOnAxes(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  const std::uint16_t cobId = StoreTimeStampCobId(context);
  return ConfigureAxes(context, {TimeStampReceiveLayout(), pdoNumber, Identifier::TimeStamp, cobId},
                       true);
}

// The node pass covers only nodes with axes. The axis pass that follows uses ConfigureAxes'
// default full mask.
StatusCode MapStateTpdoOnAxes(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  NodeMask chained = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    chained = context.nodes.NodesWithAxes();
  }
  const PdoRequest request{AxisStateLayout(), pdoNumber, Identifier::OwnTransmit, 0};
  return WithAxes(context, ConfigureNodes(context, chained, request), request);
}

// Always uses transmit PDO 1 of the axes of every node, each on the axis's own identifier.
StatusCode MapInputTpdo2055(ServiceContext& context, bool extended) noexcept {
  return ConfigureAxes(context, {AxisInputLayout(extended, object::kAnalogueConversion, 22, 17),
                                 kInputTpdo, Identifier::OwnTransmit, 0});
}

StatusCode MapInputTpdo205C(ServiceContext& context, bool extended, NodeMask mask) noexcept {
  return ConfigureAxes(context,
                       {AxisInputLayout(extended, object::kStopOnInput, 13, 8), kInputTpdo,
                        Identifier::OwnTransmit, 0},
                       false, mask);
}

StatusCode MapInputTpdo205D(ServiceContext& context, bool extended, NodeMask mask) noexcept {
  return ConfigureAxes(context,
                       {AxisInputLayout(extended, object::kHandwheel, 23, 20), kInputTpdo,
                        Identifier::OwnTransmit, 0},
                       false, mask);
}

// Runs on the nodes only, with no axis pass. Each node keeps its own feedback identifier in
// feedbackTpdoCobId.
StatusCode MapFeedbackTpdo(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  const NodeMask all = context.nodes.AllNodes();
  return ConfigureNodes(
      context, all, all, {FeedbackLayout(), pdoNumber, Identifier::OwnTransmit, 0}, false,
      [](NodeObject& node, std::uint16_t cobId) { node.feedbackTpdoCobId = cobId; });
}

// Sources, counted mask and layout are taken under one lock, so they match the same table state.
StatusCode MapTimeStampTpdo(ServiceContext& context, std::uint16_t pdoNumber) noexcept {
  const std::uint16_t cobId = StoreTimeStampCobId(context);
  NodeMask sources = 0;
  NodeMask counted = 0;
  PdoLayout layout;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    sources = TimeStampSources(context.nodes);
    const std::uint32_t interpolated = context.host.InterpolatedNodeCount();
    // Keeps the low `interpolated` bits. For example, 3 gives 0b111, so only failures of nodes 0
    // to 2 fail the result; 32 or more gives all bits.
    counted = interpolated >= 32 ? ~NodeMask{0} : (NodeMask{1} << interpolated) - 1;
    layout = TimeStampTransmitLayout(context.nodes.timeStamp);
  }
  // Runs without an axis pass, and every source is configured with the same time-stamp identifier.
  return ConfigureNodes(context, sources, counted,
                        {layout, pdoNumber, Identifier::TimeStamp, cobId}, false,
                        [](NodeObject&, std::uint16_t) {});
}

}  // namespace vantor::canopen
