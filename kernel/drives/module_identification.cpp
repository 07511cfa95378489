/*
 * Reads each drive's manufacturer software version text and turns it into the module description
 * stored on nodes, axes and external handling axes. IdentifyModuleStep is the per-cycle step that
 * RunOnNodes drives. It runs the shared string upload, and Classify then either describes the
 * drive at once or frames a power-stage upload that CheckPowerStage finishes on a later cycle.
 * IdentifyModules runs this over all nodes, then each axis index, then the external axes, copying
 * descriptions out of the request records under the host lock between passes. External axes borrow
 * the slot at table index 0 by swapping its SDO COB-IDs and countdown, and get them back
 * afterwards.
 */
#include "kernel/drives/module_identification.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/message_slots.h"
#include "kernel/canopen/slot_sdo.h"
#include "kernel/canopen/string_upload.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/module_type.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

namespace ir = identify_request;

// Read with subindex 0, as PrepareStringUpload is armed below.
constexpr std::uint16_t kSoftwareVersionIndex = 0x100A;
constexpr std::uint16_t kPowerStageIndex = object::kDriveOptions;
constexpr std::uint8_t kPowerStageSubindex = 10;
// Only texts holding this mark get the extra power-stage read; module_type's Classify tests the
// same mark to pick ZEB22 or ZEB44.
constexpr const char* kDualDriveMark = "ZEB22/ZEB44";

// The text comes by the shared string upload (its steps 1 to 4); a dual
// drive is then asked for its power stage.
constexpr std::int32_t kCheckPowerStage = kStringUploadSteps + 1;

// Every code other than kKernelSuccess counts as a failure.
bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

// Both spans alias the record's own storage, so DescribeModuleType rewrites the text in place and
// CopyDescription later reads the rewritten form.
std::span<std::uint8_t> TextBytes(RequestRecord& record) noexcept {
  return record.MutableBytes().subspan(ir::kText.kOffset, ir::kText.kLength);
}

std::span<char> TextChars(RequestRecord& record) noexcept {
  const std::span<std::uint8_t> bytes = TextBytes(record);
  return {reinterpret_cast<char*>(bytes.data()), bytes.size()};
}

// Single drives pass variant 0; a dual drive passes its stage byte, where 0 means ZEB22 and
// nonzero means ZEB44.
void Describe(NodeObject& node, std::uint32_t variant) noexcept {
  DescribeModuleType(variant, TextChars(*node.request.requestRecord));
  FinishNodeRequestWith(node, common::kKernelSuccess);
}

// The text is complete: a dual drive is asked which stage it is first.
void Classify(CycleContext& cycle, NodeObject& node) noexcept {
  const std::string_view view = UploadedText(*node.request.requestRecord);
  if (view.find(kDualDriveMark) == view.npos) {
    Describe(node, 0);
    return;
  }
  // The upload is only framed here. Setting the step to kCheckPowerStage routes the next
  // IdentifyModuleStep call to CheckPowerStage instead of the string upload.
  if (!FrameSlotUpload(cycle, node, kPowerStageIndex, kPowerStageSubindex)) {
    FinishNodeRequestWith(node, common::kKernelCanMessageInvalid);
    return;
  }
  node.request.step = kCheckPowerStage;
}

void CheckPowerStage(CycleContext& cycle, NodeObject& node) noexcept {
  std::array<std::uint8_t, 1> stage{};
  // While pending the step returns and is called again on the next cycle with the same step
  // number.
  if (AwaitSlotUpload(cycle, node, kPowerStageIndex, kPowerStageSubindex, 1, stage) ==
      CheckState::Pending) {
    return;
  }
  // On failure the uploaded text stays undescribed; callers see the failed result and skip
  // CopyDescription for this node.
  if (Failed(node.request.requestResult)) {
    FinishNodeRequest(node);
    return;
  }
  Describe(node, stage[0]);
}

// Arms the identification on the chosen nodes (the slot already points at
// the drive) and waits.
template <typename Filter>
[[nodiscard]] StatusCode RunIdentification(ServiceContext& context, NodeMask mask,
                                           std::int32_t axis, Filter takesPart) noexcept {
  // Each chosen node is armed by switching its slot to `axis` (callers pass -1 for the node
  // passes) and preparing an upload of 0x100A sub 0. The run then starts at
  // kStringUploadFirstStep.
  return RunOnNodes(
      context, mask, IdentifyModuleStep,
      [axis](NodeObject& node, std::uint32_t) {
        SwitchToAxis(node, axis);
        PrepareStringUpload(*node.request.requestRecord, kSoftwareVersionIndex, 0);
      },
      kStringUploadFirstStep, takesPart);
}

// Without a configured node the external axes are asked through a slot
// of their own in node 1's place, on message records 1 and 2, which no
// node holds then; it leaves the table when the axes are done.
class StandInSlot {
 public:
  explicit StandInSlot(ServiceContext& context) noexcept : context_(context) {}
  StandInSlot(const StandInSlot&) = delete;
  StandInSlot& operator=(const StandInSlot&) = delete;
  // Only a slot that Place put into the table has anything to undo here.
  ~StandInSlot() {
    if (!node_) return;
    const TidyUp tidyUp(context_.host);
    HostLock lock(context_.host);
    if (!lock.held()) {
      // The table may still point at the slot and cannot be changed
      // without the lock: the slot is left to it rather than freed under it.
      static_cast<void>(node_.release());
      return;
    }
    // The table entry is cleared in the body, before the member unique_ptr frees the node, so the
    // table never points at freed memory.
    context_.nodes.nodes[0] = nullptr;
    context_.nodes.nodeCount = 0;
  }

  // The slot in node 1's place, or null when the table holds nodes or no
  // signal, memory or lock can be had.
  NodeObject* Place() noexcept {
    // A table holding nodes but none numbered 1 also gets no slot here, and the service then
    // answers Missing(), which is out of resources.
    if (context_.nodes.Count() != 0) return nullptr;
    NodeSetup setup;
    setup.sendRecord = 1;
    setup.answerRecord = 2;
    setup.completionEvent = context_.host.SpareCompletionSignal();
    if (setup.completionEvent == nullptr) return nullptr;
    // nothrow new: an allocation failure yields null and becomes kKernelOutOfResources.
    std::unique_ptr<NodeObject> node(new (std::nothrow) NodeObject(setup));
    if (!node) return nullptr;
    HostLock lock(context_.host);
    // A slot that never entered the table is never taken out of it.
    if (!lock.held()) {
      // The node never entered the table, so the unique_ptr frees it on return, and Missing()
      // reports kCycleNotRunning.
      lockLost_ = true;
      return nullptr;
    }
    node_ = std::move(node);
    // Index 0 is the entry that NodeMask{1} selects in RunIdentification.
    context_.nodes.nodes[0] = node_.get();
    context_.nodes.nodeCount = 1;
    return node_.get();
  }
  // What the service answers when it has no slot: the cycle-gone answer
  // when the lock was not to be had, else no signal or memory.
  [[nodiscard]] StatusCode Missing() const noexcept {
    return lockLost_ ? kernel::kCycleNotRunning : common::kKernelOutOfResources;
  }

 private:
  ServiceContext& context_;
  std::unique_ptr<NodeObject> node_;
  bool lockLost_ = false;
};

}  // namespace

void IdentifyModuleStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  // The power-stage step number lies beyond the string upload steps, so it is checked first;
  // otherwise StepStringUpload would get a step it does not know.
  if (node->request.step == kCheckPowerStage) {
    CheckPowerStage(cycle, *node);
    return;
  }
  if (StepStringUpload(cycle, *node) == CheckState::Pending) return;
  if (Failed(node->request.requestResult)) {
    FinishNodeRequest(*node);
    return;
  }
  Classify(cycle, *node);
}

// Copies the text up to its first NUL, capped at 25 characters, into a zero-filled destination.
// For example, "ZEB11_K905_01.60.02" copies 19 characters; a window with no NUL copies its whole
// length, cut to 25.
void CopyDescription(const RequestRecord& record, ModuleDescription& into) noexcept {
  const auto text = record.Bytes().subspan(ir::kText.kOffset, ir::kText.kLength);
  const std::size_t length = std::min<std::size_t>(
      static_cast<std::size_t>(std::find(text.begin(), text.end(), 0) - text.begin()),
      kMaxModuleDescription);
  into.fill('\0');
  std::copy_n(text.begin(), length, into.begin());
}

StatusCode IdentifyModules(ServiceContext& context, std::span<ExternalAxis> externalAxes) noexcept {
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Without a pending reset, nothing is sent and success is returned.
    if (!context.host.IsResetPending()) return common::kKernelSuccess;
  }
  const StatusCode run = RunIdentification(context, context.nodes.AllNodes(), -1, EveryNode{});
  if (run != common::kKernelSuccess) return run;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      NodeObject* node = context.nodes.nodes[k];
      // Failed nodes keep their previous description.
      if (node == nullptr || Failed(node->request.requestResult)) continue;
      CopyDescription(*node->request.requestRecord, node->description);
    }
  }
  // Only a stopped cycle ends the run here. Node failures are held until the axes have also been
  // identified.
  const StatusCode nodes = CollectNodeResults(context, false);
  if (nodes == kernel::kCycleNotRunning) return nodes;
  const StatusCode axes = IdentifyModulesOnAxes(context);
  if (axes == kernel::kCycleNotRunning) return axes;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      NodeObject* node = context.nodes.nodes[k];
      // Every node's reference copy is refreshed, including failed nodes, which still hold their
      // old description.
      if (node != nullptr) node->reference.description = node->description;
    }
  }
  // External axes are identified only when both the node pass and the axis passes succeeded.
  if (Failed(nodes) || Failed(axes)) return common::kKernelOperationFailed;
  return IdentifyExternalAxes(context, externalAxes);
}

StatusCode IdentifyModulesOnAxes(ServiceContext& context) noexcept {
  if (context.nodes.largestAxisCount == 0) return common::kKernelSuccess;
  AddressingKeeper keeper(context);
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t a = 0; a < context.nodes.largestAxisCount; ++a) {
    const auto axis = static_cast<std::int32_t>(a);
    // Each pass covers only the nodes that have axis `a`. With nodes of 2 and 1 axes, pass 0
    // covers both and pass 1 covers only the first.
    const StatusCode run =
        RunIdentification(context, context.nodes.AllNodes(), axis,
                          [axis](const NodeObject& node) { return HasAxis(node, axis); });
    // A run error abandons the remaining axes. A failed collect only marks the result and goes on
    // to the next axis.
    if (run != common::kKernelSuccess) return run;
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
        NodeObject* node = context.nodes.nodes[k];
        if (node == nullptr || !HasAxis(*node, axis) || Failed(node->request.requestResult)) {
          continue;
        }
        CopyDescription(*node->request.requestRecord, node->axes[a].description);
      }
    }
    const StatusCode collected = CollectAxisResults(context, false, axis);
    if (collected == kernel::kCycleNotRunning) return collected;
    if (Failed(collected)) result = common::kKernelOperationFailed;
  }
  return result;
}

StatusCode IdentifyExternalAxes(ServiceContext& context,
                                std::span<ExternalAxis> externalAxes) noexcept {
  StatusCode result = common::kKernelSuccess;
  const bool anyActive = std::any_of(externalAxes.begin(), externalAxes.end(),
                                     [](const ExternalAxis& e) { return e.active != 0; });
  StandInSlot standIn(context);
  // With no active axis and no node 1, the lender stays null and the loop only writes inactive
  // descriptions, never touching the lender.
  NodeObject* lender = context.nodes.ByNumber(1);
  if (anyActive && lender == nullptr) lender = standIn.Place();
  if (anyActive && lender == nullptr) return standIn.Missing();

  // Holds everything the lending overwrites, including the request record that the upload
  // replaces, so the slot can be given back as it was.
  struct Saved {
    std::uint16_t requestCobId = 0;
    std::uint16_t responseCobId = 0;
    std::int32_t countdownReload = 1;
    StatusCode lastResult = common::kKernelSuccess;
    RequestRecord record{};
  } saved;
  if (lender != nullptr) {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    saved = {lender->sdoRequestCobId, lender->sdoResponseCobId, lender->countdownReload,
             lender->request.lastResult, *lender->request.requestRecord};
  }
  for (ExternalAxis& entry : externalAxes) {
    if (entry.active == 0) {
      entry.description.fill('\0');
      // The destination is zero-filled first, so copying without the terminator still leaves the
      // description NUL-terminated.
      std::copy_n(kUnknownAmplifier, std::char_traits<char>::length(kUnknownAmplifier),
                  entry.description.begin());
      continue;
    }
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      // Repoints the slot to this external axis's SDO COB-IDs and countdown before it is run.
      lender->sdoRequestCobId = entry.sdoRequestCobId;
      lender->sdoResponseCobId = entry.sdoResponseCobId;
      lender->countdownReload = entry.countdownReload;
    }
    const StatusCode run = RunIdentification(context, NodeMask{1}, -1, EveryNode{});
    // A run error stops further axes but still falls through to the restore below.
    if (run != common::kKernelSuccess) {
      result = run;
      break;
    }
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    if (Failed(lender->request.requestResult)) {
      // A silent axis marks the result, but the loop goes on to identify the remaining axes.
      result = common::kKernelExternalHandlingAxisError;
    } else {
      CopyDescription(*lender->request.requestRecord, entry.description);
    }
  }
  if (lender != nullptr) {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    lender->sdoRequestCobId = saved.requestCobId;
    lender->sdoResponseCobId = saved.responseCobId;
    lender->countdownReload = saved.countdownReload;
    lender->request.lastResult = saved.lastResult;
    *lender->request.requestRecord = saved.record;
  }
  return result;
}

}  // namespace vantor::canopen
