/*
 * Handles the handwheel commands: link, unlink, read the parameters and read the data. Link and
 * unlink first check the CAN state, then take all node locks for the whole command and build a
 * service context. Under the kernel data lock they test the guards and copy the gateway. They then
 * run the CANopen services without that lock, and afterwards take the kernel data and object list
 * lock to record the objects and state words. A kCycleNotRunning result returns at once, with no
 * cleanup and no re-arming of the node records. Otherwise the records are re-armed whether the
 * command succeeded or not.
 */
#include "kernel/commands/handwheel_commands.h"

#include <algorithm>
#include <array>

#include "kernel/canopen/kernel_status.h"
#include "kernel/commands/axis_command_support.h"
#include "kernel/commands/handwheel_objects.h"
#include "kernel/commands/kernel_service_host.h"
#include "kernel/commands/motion_command_guards.h"
#include "kernel/commands/node_lock_scopes.h"
#include "kernel/data/kernel_guards.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/drives/drive_reads.h"
#include "kernel/handwheel/handwheel_gateway.h"
#include "kernel/handwheel/handwheel_link.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
using canopen::HandwheelGateway;
using canopen::HandwheelParameters;
using canopen::ServiceContext;
using common::StatusCode;
using G = MotionGuard;

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

constexpr std::uint8_t kNmtStart = 0x01;
constexpr std::uint8_t kNmtStop = 0x02;

// The answer of command 98: the hand flags of nodes 1 to 6, then the three
// data words, each in a 32-bit word.
namespace handwheel_data {
inline constexpr common::Field<std::uint32_t, 0> kHandFlags{};
inline constexpr std::size_t kWordsOffset = 4;
inline constexpr std::size_t kWords = 3;
// The answer is 4 + 4 * 3 = 16 bytes, which the assert below pins.
inline constexpr std::size_t kSize = kWordsOffset + 4 * kWords;
static_assert(kSize == 16);
}  // namespace handwheel_data

// Command 94's and 95's guards from the SYNC object to the break mode and
// the quick stop, in their order.
constexpr MotionGuard kLinkGuards[] = {G::SyncInOrder, G::PeripheryPdoInOrder,
                                       G::NoMotion,    G::NoPathModeOrStart,
                                       G::NoBreak,     G::NoQuickStop};
// Only the link tests these, after the shared tests in CheckLinkState.
constexpr MotionGuard kLinkLateGuards[] = {G::NoPowerOff, G::NoVelocityOutput,
                                           G::NoDistanceControl};

// The tests both commands share, under the kernel data lock.
[[nodiscard]] StatusCode CheckLinkState(KernelData& data) {
  const KernelStateFlags& s = data.state;
  // A pending reset is refused before the handwheel or any guard is looked at.
  if (s.resetPending != 0) return common::kKernelResetNotDone;
  if (data.handwheel.linked == 0) return common::kKernelNoHandwheel;
  if (const StatusCode r = CheckMotionGuards(data, kLinkGuards); Failed(r)) return r;
  // Any failure of the node-state check is reported as kKernelNodeWasInErrorState, whatever code
  // the check itself gave.
  if (Failed(CheckNodeStatesNoHoming(data.nodeConfiguration, s, NodeResults::Set))) {
    return common::kKernelNodeWasInErrorState;
  }
  return common::kKernelSuccess;
}

std::array<canopen::HandwheelNodeLimits, canopen::kHandwheelNodes> NodeLimits(
    const KernelData& data, std::size_t& count) {
  // The array is value-initialised, so a node slot with no node object keeps zero limits.
  std::array<canopen::HandwheelNodeLimits, canopen::kHandwheelNodes> limits{};
  const NodeConfiguration& nodes = data.nodeConfiguration;
  // The count is the smaller of the bounded node count and kHandwheelNodes. It is passed back
  // through `count` so that the caller checks only that many entries.
  count = std::min<std::size_t>(nodes.BoundedNodeCount(), canopen::kHandwheelNodes);
  for (std::size_t i = 0; i < count; ++i) {
    const NodeObject* node = nodes.Node(static_cast<std::uint32_t>(i));
    if (node != nullptr)
      limits[i] = {node->can->drive.maxVelocity, node->can->drive.maxAcceleration};
  }
  return limits;
}

[[nodiscard]] StatusCode CheckLinkRequest(KernelData& data, HandwheelParameters& p) {
  if (const StatusCode r = CheckLinkState(data); Failed(r)) return r;
  if (const StatusCode r = CheckMotionGuards(data, kLinkLateGuards); Failed(r)) return r;
  // Refusals come in order: stop-on-input already initialised first, then a handwheel already
  // active, then invalid parameters.
  if (data.state.stopOnInputInitialised != 0) return common::kKernelStopOnInputAlreadyInitialized;
  if (data.state.handwheelActive != 0) return common::kKernelHandwheelAlreadyActive;
  std::size_t count = 0;
  const auto limits = NodeLimits(data, count);
  // The parameters are checked against the first `count` node limits only.
  if (!canopen::CheckHandwheelParameters(p, std::span(limits).first(count))) {
    return common::kKernelHandwheelParameterInvalid;
  }
  return common::kKernelSuccess;
}

// Steps 1 and 2 of the link: the gateway and the wiring, then the
// parameters, the gateway started and the drives linked.
[[nodiscard]] StatusCode WireHandwheel(ServiceContext& context, const HandwheelGateway& gateway,
                                       const HandwheelParameters& p) {
  // Step 1 resets the gateway, configures it, switches the link off and sets up the PDOs. The
  // chain stops at the first failure.
  StatusCode r = canopen::ResetHandwheelGateway(context, gateway, false, false);
  if (!Failed(r)) r = canopen::ConfigureHandwheelGateway(context, gateway);
  if (!Failed(r)) r = canopen::WriteHandwheelLinkSwitch(context, false);
  if (!Failed(r)) r = canopen::SetHandwheelPdos(context, gateway, true);
  if (Failed(r)) {
    // When the cycle is not running, no stop is sent, since no service can run then. Any other
    // failure stops the gateway before returning.
    if (r != kCycleNotRunning) static_cast<void>(canopen::HandwheelNmt(context, gateway, kNmtStop));
    return r;
  }
  // Step 2 downloads the parameters, starts the gateway and switches the link on.
  r = canopen::DownloadHandwheelParameters(context, p);
  if (!Failed(r)) r = canopen::HandwheelNmt(context, gateway, kNmtStart);
  if (!Failed(r)) r = canopen::WriteHandwheelLinkSwitch(context, true);
  if (Failed(r) && r != kCycleNotRunning) {
    // A step 2 failure undoes the PDOs and stops the gateway. The results of this cleanup are
    // discarded, and the first failure is returned.
    static_cast<void>(canopen::SetHandwheelPdos(context, gateway, false));
    static_cast<void>(canopen::HandwheelNmt(context, gateway, kNmtStop));
  }
  return r;
}

// The state words of a link or an unlink that went through.
void SetLinkState(KernelData& data, bool linked) {
  KernelStateFlags& s = data.state;
  // Only the initialised flag and the evaluate word depend on `linked`. Both link and unlink clear
  // the active, latched, F1 and F2 flags and set handwheelOk.
  s.handwheelInitialised = linked ? 1 : 0;
  s.handwheelActive = 0;
  s.handwheelOk = 1;
  s.handwheelLatched = 0;
  s.handwheelF1 = 0;
  s.handwheelF2 = 0;
  data.motionRuntime.handwheel.evaluate = linked ? 1 : 0;
}

[[nodiscard]] StatusCode Link(Kernel& kernel, HandwheelParameters p) {
  KernelData& data = kernel.data;
  if (const StatusCode state = CheckCanState(data); Failed(state)) return state;
  // The node locks last until Link returns, so they cover the services and the final re-arm as
  // well.
  const AllNodeLocks nodeLocks(data);
  KernelServiceHost host(data, kernel.canObjects);
  ServiceContext context = host.Context();
  HandwheelGateway gateway;
  {
    // The kernel data lock is held only for the tests and the gateway copy. The services in
    // WireHandwheel run without it.
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    if (const StatusCode refused = CheckLinkRequest(data, p); Failed(refused)) return refused;
    // The services work on this copy of the gateway, not on the kernel data.
    gateway = data.handwheel.gateway;
  }
  StatusCode result = WireHandwheel(context, gateway, p);
  // A stopped cycle returns here: no cleanup is attempted and the records are not re-armed.
  if (result == kCycleNotRunning) return result;
  if (!Failed(result)) {
    // The object list lock is needed as well, because SetHandwheelObjects and
    // EnableHandwheelObjects change kernel.canObjects.
    KernelDataAndObjectListLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    data.handwheel.parameters = p;
    // The objects are set before they are enabled, and the link state is written only when there
    // was room for them.
    if (SetHandwheelObjects(data, kernel.canObjects, true)) {
      EnableHandwheelObjects(data, kernel.canObjects, true);
      SetLinkState(data, true);
    } else {
      result = common::kKernelOutOfResources;
    }
  }
  // A list without room for the objects leaves nothing linked behind.
  if (result == common::kKernelOutOfResources) {
    static_cast<void>(canopen::WriteHandwheelLinkSwitch(context, false));
    static_cast<void>(canopen::SetHandwheelPdos(context, gateway, false));
    static_cast<void>(canopen::HandwheelNmt(context, gateway, kNmtStop));
  }
  // Re-arming runs for success and for every failure except a stopped cycle; its own result is
  // ignored.
  static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  return result;
}

}  // namespace

// A handwheel that is not initialised answers success without sending any service. Otherwise the
// objects are disabled and then removed under the lock, in the reverse order of Link.
StatusCode UnlinkHandwheel(Kernel& kernel, ServiceContext& context) {
  KernelData& data = kernel.data;
  HandwheelGateway gateway;
  {
    KernelDataAndObjectListLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    if (data.state.handwheelInitialised == 0) return common::kKernelSuccess;
    gateway = data.handwheel.gateway;
    EnableHandwheelObjects(data, kernel.canObjects, false);
    SetHandwheelObjects(data, kernel.canObjects, false);
  }
  // All three services run even after an earlier one has failed, and `result` keeps the first
  // failure.
  StatusCode result = canopen::WriteHandwheelLinkSwitch(context, false);
  const StatusCode reset = canopen::ResetHandwheelGateway(context, gateway, false, true);
  if (!Failed(result)) result = reset;
  const StatusCode wiring = canopen::SetHandwheelPdos(context, gateway, false);
  if (!Failed(result)) result = wiring;
  KernelDataLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  // The latched flag is cleared whatever happened, but SetLinkState runs only on full success. A
  // failed unlink therefore leaves handwheelInitialised set.
  data.state.handwheelLatched = 0;
  if (!Failed(result)) SetLinkState(data, false);
  return result;
}

namespace {

[[nodiscard]] StatusCode Unlink(Kernel& kernel) {
  KernelData& data = kernel.data;
  if (const StatusCode state = CheckCanState(data); Failed(state)) return state;
  const AllNodeLocks nodeLocks(data);
  KernelServiceHost host(data, kernel.canObjects);
  ServiceContext context = host.Context();
  {
    KernelDataLock lock(data);
    if (!lock.held()) return common::kKernelCncNotInitialized;
    if (const StatusCode refused = CheckLinkState(data); Failed(refused)) return refused;
    // An active handwheel is refused. One that was never linked answers success without running
    // UnlinkHandwheel.
    if (data.state.handwheelActive != 0) return common::kKernelHandwheelAlreadyActive;
    if (data.state.handwheelInitialised == 0) return common::kKernelSuccess;
  }
  const StatusCode result = UnlinkHandwheel(kernel, context);
  // A stopped cycle skips the re-arm, as in Link.
  if (result == kCycleNotRunning) return result;
  static_cast<void>(canopen::ArmAllNodeRecords(context, canopen::RecordArming::Arm, false));
  return result;
}

[[nodiscard]] StatusCode ReadData(Kernel& kernel) {
  KernelData& data = kernel.data;
  // This unlocked test answers early, and lock.held() catches a CNC exit that happens between the
  // test and taking the lock.
  if (!data.state.IsCncInitialised()) return common::kKernelCncNotInitialized;
  KernelDataAndObjectListLock lock(data);
  if (!lock.held()) return common::kKernelCncNotInitialized;
  const KernelStateFlags& s = data.state;
  if (s.resetPending != 0) return common::kKernelResetNotDone;
  if (s.handwheelInitialised == 0) return common::kKernelHandwheelNotInitialized;
  if (s.handwheelOk == 0) return common::kKernelHandwheelErrorState;
  const canopen::CanObjectEntry* entry = HandwheelDataObject(data, kernel.canObjects);
  // A missing data object, or one whose transfer is not done, reports the data as unavailable.
  if (entry == nullptr || entry->done == 0) return common::kKernelHandwheelDataUnavailable;
  // A finished transfer that failed returns the object's own result.
  if (entry->result != common::kKernelSuccess) return entry->result;
  std::uint32_t handFlags = 0;
  for (std::uint32_t i = 0; i < canopen::kHandwheelNodes; ++i) {
    // Node i sets bit i: with nodes 0 and 2 flagged, handFlags = 0b101 = 5.
    if (data.motionRuntime.nodes[i].handFlag != 0) handFlags |= 1u << i;
  }
  auto block = kernel.Block();
  // The 16-byte answer area is zeroed before any field is written.
  block.Fill(cb::kPayloadOffset, handwheel_data::kSize, 0);
  block.Store<std::uint32_t>(cb::PayloadAt(handwheel_data::kHandFlags.kOffset), handFlags);
  for (std::size_t w = 0; w < handwheel_data::kWords; ++w) {
    // Two data bytes form each word, low byte first: data 0x34 then 0x12 give 0x1234 in the low
    // half of a 32-bit word.
    const auto word =
        static_cast<std::uint32_t>(entry->data[2 * w] | (entry->data[2 * w + 1] << 8));
    block.Store<std::uint32_t>(cb::PayloadAt(handwheel_data::kWordsOffset + 4 * w), word);
  }
  return common::kKernelSuccess;
}

}  // namespace

AfterCommand HandleLinkHandwheel(Kernel& kernel) {
  canopen::HandwheelRecord record;
  // The payload bytes are decoded into parameters, and Link gets its own copy of them, which the
  // checks then take by reference.
  kernel.Block().CopyOut(cb::kPayloadOffset, record.MutableBytes());
  AnswerCommand(kernel, Link(kernel, canopen::DecodeHandwheelRecord(record)));
  return AfterCommand::KeepServing;
}

AfterCommand HandleUnlinkHandwheel(Kernel& kernel) {
  AnswerCommand(kernel, Unlink(kernel));
  return AfterCommand::KeepServing;
}

AfterCommand HandleGetHandwheelPar(Kernel& kernel) {
  KernelData& data = kernel.data;
  StatusCode result = common::kKernelCncNotInitialized;
  canopen::HandwheelRecord record;
  // A CNC that is not initialised, or a lock that is not held, both answer
  // kKernelCncNotInitialized.
  if (data.state.IsCncInitialised()) {
    KernelDataLock lock(data);
    if (lock.held()) {
      result = data.state.handwheelInitialised == 0 ? common::kKernelHandwheelNotInitialized
                                                    : common::kKernelSuccess;
      if (!Failed(result)) record = canopen::EncodeHandwheelRecord(data.handwheel.parameters);
    }
  }
  // The record is encoded under the lock and copied into the payload only after the lock is
  // released, and only on success.
  if (!Failed(result)) kernel.Block().CopyIn(cb::kPayloadOffset, record.Bytes());
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleGetHandwheelData(Kernel& kernel) {
  AnswerCommand(kernel, ReadData(kernel));
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
