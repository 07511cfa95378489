/*
 * Reads the drives' parameters over SDO from every node and then from each of its axes, and writes
 * profile, gear, position option, buffer depth, interpolation and limit-switch bridge settings
 * back to them. Uploads run as a stepped sequence that works through kParameterObjects, filling
 * uploadedDrive and uploadedGear; the services then copy the checked values into drive, gear and
 * reference. Most writes go through RunWithTwin: choose nodes under the host lock, run a download
 * sequence on them, collect their results, then run the axis twin built on RunStepOnAxes. A host
 * lock that cannot be taken is reported as kCycleNotRunning.
 */
#include "kernel/drives/drive_parameters.h"

#include <array>
#include <optional>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/slot_sdo.h"
#include "kernel/canopen/slot_sequence.h"
#include "kernel/drives/axis_drive_settings.h"
#include "kernel/drives/axis_services.h"

namespace vantor::canopen {

using common::StatusCode;
using kernel::StatusFlag;

namespace {

// Anything but kKernelSuccess counts as a failure, kCycleNotRunning included.
bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

constexpr std::uint16_t kPositionOptionIndex = 0x60FB;
constexpr std::uint8_t kPositionOptionSub6 = 6;
constexpr std::uint8_t kPositionOptionSub4 = 4;
// The home switch distance is read from sub 13 of the drive options object.
constexpr std::uint16_t kHomeSwitchIndex = object::kDriveOptions;
constexpr std::uint8_t kHomeSwitchSubindex = 13;
constexpr std::uint16_t kBufferIndex = 0x60C4;
constexpr std::uint16_t kInterpolationPeriodIndex = 0x60C2;
constexpr std::uint8_t kInterpolationPeriodExponent = 0xFA;  // 10^-6 s
constexpr std::uint16_t kInterpolationSubModeIndex = 0x60C0;
constexpr std::uint16_t kInterpolationSubMode = 0xFFFF;
constexpr std::uint16_t kLimitSwitchBridgeIndex = 0x2054;
constexpr std::uint32_t kMicrosecondsPerCycleDivider = 512;

double Unsigned(std::uint32_t raw) noexcept { return static_cast<double>(raw); }
double Signed(std::uint32_t raw) noexcept {
  return static_cast<double>(static_cast<std::int32_t>(raw));
}

// One object of the read-out and where its value goes.
struct ParameterObject {
  std::uint16_t index;
  std::uint8_t subindex;
  // Byte count of the SDO read; the table uses 1, 2 and 4.
  std::uint8_t size;
  // Captureless converter from the raw read value into the node's uploaded records.
  void (*store)(NodeObject& node, std::uint32_t raw) noexcept;
};

// The upload reads these in table order, and the sequence item number is an index into this array.
// Adding an entry means raising the element count, which must equal the number of entries.
constexpr std::array<ParameterObject, 20> kParameterObjects = {{
    {0x607F, 0, 4,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.maxProfileVelocity = Unsigned(v);
     }},
    {0x60C5, 0, 4,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.maxAcceleration = Unsigned(v);
     }},
    {0x2040, 0, 4,
     [](NodeObject& n, std::uint32_t v) noexcept { n.uploadedDrive.maxVelocity = Unsigned(v); }},
    {object::kProfileAcceleration, 0, 4,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.profileAcceleration = Unsigned(v);
     }},
    {object::kTargetVelocity, 0, 4,
     [](NodeObject& n, std::uint32_t v) noexcept { n.uploadedDrive.targetVelocity = Signed(v); }},
    {object::kProfileVelocity, 0, 4,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.profileVelocity = Unsigned(v);
     }},
    {object::kEndVelocity, 0, 4,
     [](NodeObject& n, std::uint32_t v) noexcept { n.uploadedDrive.endVelocity = Unsigned(v); }},
    {kPositionOptionIndex, kPositionOptionSub6, 1,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.positionOption = static_cast<std::uint8_t>(v);
     }},
    {kPositionOptionIndex, 5, 2,
     [](NodeObject& n, std::uint32_t v) noexcept {
       // Only the low 16 bits belong to this two-byte object.
       n.uploadedDrive.positionOptionParameter = Unsigned(v & 0xFFFF);
     }},
    {object::kPositionFactor, 1, 4,
     [](NodeObject& n, std::uint32_t v) noexcept { n.uploadedGear.numerator = v; }},
    {object::kPositionFactor, 2, 4,
     [](NodeObject& n, std::uint32_t v) noexcept { n.uploadedGear.denominator = v; }},
    {0x2041, 0, 1,
     [](NodeObject& n, std::uint32_t v) noexcept {
       // Inverted: a drive byte of 0 gives directionFlag 1, any other byte gives 0.
       n.uploadedDrive.directionFlag = (v & 0xFF) == 0 ? 1 : 0;
     }},
    {0x608A, 0, 1,
     [](NodeObject& n, std::uint32_t v) noexcept {
       // Inverted the same way: a zero byte turns velocity scaling on.
       n.uploadedDrive.velocityScaling = (v & 0xFF) == 0 ? 1 : 0;
     }},
    {0x607C, 0, 4,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.homing.homeOffset = Signed(v);
     }},
    {0x6098, 0, 1,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.homing.method = static_cast<std::uint8_t>(v & 0xFF);
     }},
    {0x6099, 1, 4,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.homing.switchSearchSpeed = Unsigned(v);
     }},
    {0x6099, 2, 4,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.homing.zeroSearchSpeed = Unsigned(v);
     }},
    {0x609A, 0, 4,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.homing.acceleration = Unsigned(v);
     }},
    {kHomeSwitchIndex, kHomeSwitchSubindex, 4,
     [](NodeObject& n, std::uint32_t v) noexcept {
       // A drive without this object stores 0 here; see the upload step.
       n.uploadedDrive.homeSwitchDistance = Signed(v);
     }},
    {0x607E, 0, 1,
     [](NodeObject& n, std::uint32_t v) noexcept {
       n.uploadedDrive.polarity = static_cast<std::uint8_t>(v);
     }},
}};

// Matches the table entry by its listed sub 6, so it still matches after the read has moved to sub
// 4.
bool IsPositionOption(const ParameterObject& object) noexcept {
  return object.index == kPositionOptionIndex && object.subindex == kPositionOptionSub6;
}
bool IsHomeSwitch(const ParameterObject& object) noexcept {
  return object.index == kHomeSwitchIndex && object.subindex == kHomeSwitchSubindex;
}

// Ends the node's upload: an invalid set ends the request with kKernelNodeParameterInvalid and is
// left unscaled. With velocity scaling only the three maxima are divided by numerator/denominator;
// for a 4/2 gear a maxVelocity of 1000 becomes 500. Profile and homing values are kept as read.
void FinishUpload(NodeObject& node) noexcept {
  DriveParameters& drive = node.uploadedDrive;
  if (!DriveParametersValid(drive, node.uploadedGear)) {
    FinishNodeRequestWith(node, common::kKernelNodeParameterInvalid);
    return;
  }
  node.uploadedGear.changed = 0;
  if (drive.velocityScaling != 0) {
    const double ratio = static_cast<double>(node.uploadedGear.numerator) /
                         static_cast<double>(node.uploadedGear.denominator);
    drive.maxProfileVelocity /= ratio;
    drive.maxAcceleration /= ratio;
    drive.maxVelocity /= ratio;
  }
  FinishNodeRequestWith(node, common::kKernelSuccess);
}

double RatioOf(const GearRatio& gear) noexcept {
  // Divides as doubles, so a 3/2 gear gives 1.5 rather than 1.
  return static_cast<double>(gear.numerator) / static_cast<double>(gear.denominator);
}

// Every value of the node held in drive units follows a new gear: positions,
// velocities and accelerations, of the node and of its axis records.
void RescaleDriveUnits(DriveParameters& drive, double factor) noexcept {
  for (double* value : {&drive.maxProfileVelocity, &drive.maxAcceleration, &drive.maxVelocity,
                        &drive.profileAcceleration, &drive.targetVelocity, &drive.profileVelocity,
                        &drive.endVelocity, &drive.homing.homeOffset, &drive.homeSwitchDistance,
                        &drive.homing.switchSearchSpeed, &drive.homing.zeroSearchSpeed,
                        &drive.homing.acceleration}) {
    *value *= factor;
  }
}

// Scales the node's live positions, limits and profile values, its drive record, and each axis's
// profile values and drive record by `factor`.
void RescaleNode(NodeObject& node, double factor) noexcept {
  for (double* value : {&node.position, &node.softwareLimit1, &node.softwareLimit2,
                        &node.profileVelocity, &node.profileAcceleration}) {
    *value *= factor;
  }
  RescaleDriveUnits(node.drive, factor);
  // The kMaxNodeAxes bound keeps a larger axisCount from indexing past the axes array.
  for (std::uint32_t a = 0; a < node.axisCount && a < kMaxNodeAxes; ++a) {
    node.axes[a].profileVelocity *= factor;
    node.axes[a].profileAcceleration *= factor;
    RescaleDriveUnits(node.axes[a].drive, factor);
  }
}

// The nodes that `takesPart` chooses.
template <typename Filter>
[[nodiscard]] std::optional<NodeMask> NodesTakingPart(ServiceContext& context,
                                                     Filter takesPart) noexcept {
  // Returns nothing when the lock is not held; callers report that as kCycleNotRunning.
  HostLock lock(context.host);
  if (!lock.held()) return std::nullopt;
  NodeMask mask = 0;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    // Bit k stands for table slot k: choosing slots 0 and 2 gives mask 0b101.
    if (node != nullptr && takesPart(*node)) mask |= NodeMask{1} << k;
  }
  return mask;
}

// The node frame: the step on the chosen nodes, their results kept, then
// the axis twin. kCycleNotRunning as it comes, any failure as
// kKernelOperationFailed. A node left out keeps its last result: it was
// not asked.
template <typename Prepare, typename Filter, typename Twin>
[[nodiscard]] StatusCode RunWithTwin(ServiceContext& context, NodeStepFunction step,
                                     Prepare&& prepare, Filter takesPart, Twin&& twin) noexcept {
  const std::optional<NodeMask> chosen = NodesTakingPart(context, takesPart);
  if (!chosen) return kernel::kCycleNotRunning;
  // A run that does not succeed ends the service at once, without collecting and without the axis
  // twin.
  const StatusCode run = RunOnNodes(context, *chosen, step, prepare);
  if (run != common::kKernelSuccess) return run;
  // false keeps the run enable of failing nodes; -1 collects at node level.
  const StatusCode nodes = CollectMaskedResults(context, false, *chosen, -1);
  if (nodes == kernel::kCycleNotRunning) return nodes;
  // The axis twin runs even when node results failed, so the axes are still written or read.
  const StatusCode axes = twin();
  if (axes == kernel::kCycleNotRunning) return axes;
  return Failed(nodes) || Failed(axes) ? common::kKernelOperationFailed : common::kKernelSuccess;
}

// Downloads that the node and its axes take alike.
template <std::size_t N>
void PutSame(NodeObject& node, const std::array<SdoDownloadItem, N>& items) noexcept {
  // Writes into the request record currently addressed, so the same items serve the node level
  // and, once addressing is switched, an axis.
  PutDownloadSequence(*node.request.requestRecord, items);
}

struct Interpolated {
  // Chooses nodes whose handlingAxis is 0.
  bool operator()(const NodeObject& node) const noexcept { return node.handlingAxis == 0; }
};

// The position option byte a drive takes: 0 while the option is on, else
// the byte it held at start-up.
std::array<SdoDownloadItem, 1> PositionOptionWrite(const DriveParameters& drive,
                                                   std::uint32_t value) noexcept {
  // Writes sub 4 only when the upload found the option byte there, otherwise sub 6.
  const std::uint8_t subindex = drive.positionOptionSubindex == kPositionOptionSub4
                                    ? kPositionOptionSub4
                                    : kPositionOptionSub6;
  // A nonzero `value` writes 0; zero writes back the byte read at upload, e.g. a stored 3 is
  // written as 3.
  return {{{kPositionOptionIndex, subindex, 1, value != 0 ? 0u : drive.positionOption}}};
}

std::array<SdoDownloadItem, 4> ProfileWrite(const DriveParameters& drive) noexcept {
  // Going through int64 truncates toward zero and keeps the sign: -250.7 becomes -250, sent as
  // 0xFFFFFF06.
  const auto integer = [](double v) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
  };
  return {{{object::kProfileAcceleration, 0, 4, integer(drive.profileAcceleration)},
           {object::kTargetVelocity, 0, 4, integer(drive.targetVelocity)},
           {object::kProfileVelocity, 0, 4, integer(drive.profileVelocity)},
           {object::kEndVelocity, 0, 4, integer(drive.endVelocity)}}};
}

// Callers hold the host lock while this reads the working values.
std::array<SdoDownloadItem, 1> BufferDepthWrite(ServiceContext& context,
                                                std::uint32_t value) noexcept {
  const DriveWorkingValues working = context.host.WorkingValues();
  const std::uint32_t depth = value != 0 ? working.teachInBufferDepth : working.pathBufferDepth;
  // A nonzero `value` selects the teach-in depth, else the path depth; only the low byte is sent,
  // so a depth of 300 goes out as 44.
  return {{{kBufferIndex, 2, 1, depth & 0xFF}}};
}

std::array<SdoDownloadItem, 2> InterpolationPeriodWrite(ServiceContext& context) noexcept {
  // Callers hold the host lock. A cycleDivider of 2 gives 1024 µs, sent in sub 1 as a 16-bit value
  // with the exponent byte in sub 2.
  const std::uint32_t micros =
      context.host.WorkingValues().cycleDivider * kMicrosecondsPerCycleDivider;
  return {{{kInterpolationPeriodIndex, 1, 2, micros & 0xFFFF},
           {kInterpolationPeriodIndex, 2, 1, kInterpolationPeriodExponent}}};
}

constexpr std::array<SdoDownloadItem, 1> kSubModeWrite = {
    {{kInterpolationSubModeIndex, 0, 2, kInterpolationSubMode}}};

std::array<SdoDownloadItem, 1> BridgeWrite(bool on) noexcept {
  // Sends 1 to bridge, 0 to stop bridging.
  return {{{kLimitSwitchBridgeIndex, 0, 1, on ? 1u : 0u}}};
}

// The twin of a download sequence on every axis; `items(node, axis)` gives
// each axis its downloads.
template <typename Items>
[[nodiscard]] StatusCode DownloadOnAxes(ServiceContext& context, Items&& items) noexcept {
  // All nodes with the current axis index take part; failures do not clear run enable.
  return RunStepOnAxes(context, context.nodes.AllNodes(), DownloadSequenceStep, false,
                       [&](NodeObject& node, std::uint32_t, std::int32_t axis) {
                         const auto list = items(node, axis);
                         PutDownloadSequence(*node.request.requestRecord, list);
                       });
}

}  // namespace

// Every maximum, the position option parameter, both gear terms and the homing speeds and
// acceleration must be nonzero; the home switch distance may be 0 but not negative. Target,
// profile and end velocities are not judged.
bool DriveParametersValid(const DriveParameters& drive, const GearRatio& gear) noexcept {
  return drive.maxProfileVelocity != 0.0 && drive.maxAcceleration != 0.0 &&
         drive.maxVelocity != 0.0 && drive.positionOptionParameter != 0.0 && gear.numerator != 0 &&
         gear.denominator != 0 && drive.homing.switchSearchSpeed != 0.0 &&
         drive.homing.zeroSearchSpeed != 0.0 && drive.homing.acceleration != 0.0 &&
         drive.homeSwitchDistance >= 0.0;
}

// Called by the cycle for one node, possibly many times; the item to read comes from request.step,
// so each call resumes where the previous one stopped. A read that completes within the call moves
// straight on to the next item, and a pending read returns to wait for the next cycle.
void DriveParameterUploadStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept {
  NodeObject* node = SteppedNode(cycle, nodeNumber);
  if (node == nullptr) return;
  std::size_t item = SequenceItemOf(node->request.step);
  // Clears the uploaded records only at the very start of the sequence, not when resuming within
  // item 0, so values from an earlier node-level or axis read cannot leak into this one.
  if (item == 0 && node->request.step <= 1) {
    node->uploadedDrive = DriveParameters{};
    node->uploadedGear = GearRatio{};
  }
  for (;;) {
    if (item >= kParameterObjects.size()) {
      FinishUpload(*node);
      return;
    }
    const ParameterObject& object = kParameterObjects[item];
    // The position option entry reads the subindex held in uploadedDrive, which becomes 4 after a
    // missing sub 6.
    const std::uint8_t subindex =
        IsPositionOption(object) ? node->uploadedDrive.positionOptionSubindex : object.subindex;
    std::array<std::uint8_t, 4> value{};
    if (StepSequenceUpload(cycle, *node, item, object.index, subindex, object.size, value) ==
        CheckState::Pending) {
      return;
    }
    const StatusCode result = node->request.requestResult;
    // A kKernelCanMessageInvalid result with first value byte 1 is taken as the object being
    // absent.
    const bool missing = result == common::kKernelCanMessageInvalid && value[0] == 1;
    // Retries the same item at sub 4 by rewinding the step to the item's frame; the retry cannot
    // repeat, because the subindex is no longer 6.
    if (missing && IsPositionOption(object) && subindex == kPositionOptionSub6) {
      // A drive without sub 6 keeps its option byte in sub 4.
      node->uploadedDrive.positionOptionSubindex = kPositionOptionSub4;
      node->request.step = SequenceFrameStep(item);
      continue;
    }
    // An absent home switch object is stored as 0, which still passes the check.
    if (missing && IsHomeSwitch(object)) {
      value = {};
    } else if (Failed(result)) {
      // Any other failure ends the request with the result as it stands; the remaining objects are
      // not read and no check or scaling is done.
      FinishNodeRequest(*node);
      return;
    }
    // ValueOf turns the four bytes read into the raw value handed to the entry's store function.
    object.store(*node, ValueOf(value));
    ++item;
    node->request.step = SequenceFrameStep(item);
  }
}

// axis -1 selects the node's own drive record; any other invalid axis or unknown number gives 0.0.
// Methods 1, 2, 3 and 6 add the home switch distance: offset 100 and distance 20 give 120 for
// method 2, but 100 for method 35.
double HomePositionOffset(const NodeTable& nodes, std::uint32_t nodeNumber,
                          std::int32_t axis) noexcept {
  const NodeObject* node = nodes.ByNumber(nodeNumber);
  if (node == nullptr || axis < -1 || (axis >= 0 && !HasAxis(*node, axis))) return 0.0;
  const DriveParameters& drive =
      axis < 0 ? node->drive : node->axes[static_cast<std::size_t>(axis)].drive;
  switch (drive.homing.method) {
    case 1:
    case 2:
    case 3:
    case 6:
      return drive.homing.homeOffset + drive.homeSwitchDistance;
    default:
      return drive.homing.homeOffset;
  }
}

// Reads only while a reset is pending; otherwise succeeds at once without touching the drives.
StatusCode ReadDriveParameters(ServiceContext& context) noexcept {
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    if (!context.host.IsResetPending()) return common::kKernelSuccess;
  }
  const StatusCode run = RunWithTwin(
      context, DriveParameterUploadStep, [](NodeObject&, std::uint32_t) {}, EveryNode{},
      [&] {
        {
          HostLock lock(context.host);
          if (!lock.held()) return kernel::kCycleNotRunning;
          // The node-level results must be copied before the axis read, because each axis upload
          // overwrites uploadedDrive and uploadedGear. Nodes whose upload failed keep their
          // previous drive and gear.
          for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
            NodeObject* node = context.nodes.nodes[k];
            if (node == nullptr || Failed(node->request.requestResult)) continue;
            node->drive = node->uploadedDrive;
            node->gear = node->uploadedGear;
            // The divisor is the gear quotient, e.g. 1.5 for a 3/2 gear.
            node->scalingDivisor = RatioOf(node->gear);
          }
        }
        return ReadDriveParametersOnAxes(context);
      });
  if (run == kernel::kCycleNotRunning) return run;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  // Values that were not read are not judged: the failed read already
  // says why.
  StatusCode result = run;
  // The gantry check runs only when every read succeeded.
  if (run == common::kKernelSuccess && !CheckGantryHomeOffsets(context.nodes)) {
    result = common::kKernelOperationFailed;
  }
  // Every node, failed or not, takes its current drive and gear as the reference that
  // RestoreGearRatios later writes back.
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr) continue;
    node->reference.drive = node->drive;
    node->reference.gear = node->gear;
  }
  return result;
}

// For each gantry-homing node with axes, finds the drive (node or one axis) with the largest home
// position offset. A strict comparison means ties keep the earlier one, the node first: node 50
// and axes 80, 80 choose axis 0. The chosen drive must have gantryWait set; otherwise it gets
// kKernelNodeParameterInvalid and the check fails.
bool CheckGantryHomeOffsets(const NodeTable& nodes) noexcept {
  bool passed = true;
  for (std::uint32_t k = 0; k < nodes.Count(); ++k) {
    NodeObject* node = nodes.nodes[k];
    if (node == nullptr || node->gantryPdoHoming == 0 || node->axisCount == 0) continue;
    // HomePositionOffset looks nodes up by number, passed here as slot k + 1.
    const std::uint32_t number = k + 1;
    double farthest = HomePositionOffset(nodes, number, -1);
    std::int32_t winner = -1;
    for (std::uint32_t a = 0; a < node->axisCount && a < kMaxNodeAxes; ++a) {
      const double offset = HomePositionOffset(nodes, number, static_cast<std::int32_t>(a));
      if (offset > farthest) {
        farthest = offset;
        winner = static_cast<std::int32_t>(a);
      }
    }
    if (winner >= 0) {
      NodeAxis& axis = node->axes[static_cast<std::size_t>(winner)];
      if (axis.gantryWait != 0) continue;
      axis.axisResult = common::kKernelNodeParameterInvalid;
    } else {
      if (node->gantryWait != 0) continue;
      node->request.lastResult = common::kKernelNodeParameterInvalid;
    }
    passed = false;
  }
  return passed;
}

StatusCode ReadDriveParametersOnAxes(ServiceContext& context) noexcept {
  if (context.nodes.largestAxisCount == 0) return common::kKernelSuccess;
  // The keeper restores the nodes' own SDO identifiers on every return, the early ones included.
  AddressingKeeper keeper(context);
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t a = 0; a < context.nodes.largestAxisCount; ++a) {
    const auto axis = static_cast<std::int32_t>(a);
    // Each axis index in turn: nodes having that axis are switched to it and run the same upload
    // sequence as the node level.
    const StatusCode run = RunOnNodes(
        context, context.nodes.AllNodes(), DriveParameterUploadStep,
        [&](NodeObject& node, std::uint32_t) { SwitchToAxis(node, axis); }, 1,
        [&](const NodeObject& node) { return HasAxis(node, axis); });
    if (run != common::kKernelSuccess) return run;
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
        NodeObject* node = context.nodes.nodes[k];
        if (node == nullptr || !HasAxis(*node, axis) || Failed(node->request.requestResult)) {
          continue;
        }
        // Stored even when the gear differs, but such an axis is then reported as
        // kKernelNodeParameterInvalid: an axis must share the node's gear and velocity scaling.
        NodeAxis& entry = node->axes[a];
        entry.drive = node->uploadedDrive;
        entry.gear = node->uploadedGear;
        const bool sameGear = entry.gear.numerator == node->gear.numerator &&
                              entry.gear.denominator == node->gear.denominator &&
                              entry.drive.velocityScaling == node->drive.velocityScaling;
        if (!sameGear) node->request.requestResult = common::kKernelNodeParameterInvalid;
      }
    }
    const StatusCode collected = CollectAxisResults(context, false, axis);
    if (collected == kernel::kCycleNotRunning) return collected;
    // A failing axis index is noted but the following indices are still read.
    if (Failed(collected)) result = common::kKernelOperationFailed;
  }
  return result;
}

StatusCode WritePositionOption(ServiceContext& context, std::uint32_t value) noexcept {
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Does nothing unless the position option working value is set.
    if (!context.host.WorkingValues().positionOption) return common::kKernelSuccess;
  }
  return RunWithTwin(
      context, DownloadSequenceStep,
      [&](NodeObject& node, std::uint32_t) {
        PutSame(node, PositionOptionWrite(node.drive, value));
      },
      Interpolated{}, [&] { return WritePositionOptionOnAxes(context, value); });
}

// Checks the option and lock itself, since it can also run on its own.
StatusCode WritePositionOptionOnAxes(ServiceContext& context, std::uint32_t value) noexcept {
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    if (!context.host.WorkingValues().positionOption) return common::kKernelSuccess;
  }
  const std::optional<NodeMask> interpolated = NodesTakingPart(context, Interpolated{});
  if (!interpolated) return kernel::kCycleNotRunning;
  return RunStepOnAxes(
      context, *interpolated, DownloadSequenceStep, false,
      [&](NodeObject& node, std::uint32_t, std::int32_t axis) {
        PutSame(node, PositionOptionWrite(node.axes[static_cast<std::size_t>(axis)].drive, value));
      });
}

StatusCode SetGearRatio(ServiceContext& context, std::uint32_t nodeIndex, std::uint32_t numerator,
                        std::uint32_t denominator) noexcept {
  // Out-of-range or empty slots fail before any lock or write; zero gear terms give
  // kKernelGearRatioInvalid, also before anything is sent.
  if (nodeIndex >= context.nodes.Count() || context.nodes.nodes[nodeIndex] == nullptr) {
    return common::kKernelOperationFailed;
  }
  if (numerator == 0 || denominator == 0) return common::kKernelGearRatioInvalid;
  NodeObject& node = *context.nodes.nodes[nodeIndex];
  const std::array<SdoDownloadItem, 2> writes = {
      {{object::kPositionFactor, 1, 4, numerator}, {object::kPositionFactor, 2, 4, denominator}}};
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Set before the download and left at 1 if the download fails, so RestoreGearRatios still
    // includes the node.
    node.gear.changed = 1;
  }
  // Only the node level is written; its axes receive no gear download here.
  const StatusCode run = RunOnNodes(context, NodeMask{1} << nodeIndex, DownloadSequenceStep,
                                    [&](NodeObject& n, std::uint32_t) { PutSame(n, writes); });
  if (run != common::kKernelSuccess) return run;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  node.request.lastResult = node.request.requestResult;
  if (Failed(node.request.requestResult)) {
    // A failed gear write clears the run enable in both rows.
    node.SetFlagInBothRows(StatusFlag::RunEnabled, false);
    return common::kKernelOperationFailed;
  }
  const GearRatio next{numerator, denominator, 1};
  // factor is old over new quotient: going from 1/1 to 2/1 gives 0.5, so a position of 1000
  // becomes 500. The node's axis records are scaled too.
  const double factor = RatioOf(node.gear) / RatioOf(next);
  node.gear = next;
  node.scalingDivisor = RatioOf(next);
  RescaleNode(node, factor);
  return common::kKernelSuccess;
}

StatusCode RestoreGearRatios(ServiceContext& context) noexcept {
  NodeMask changed = 0;
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr) continue;
      // Only nodes whose gear was changed by SetGearRatio are restored.
      if (node->gear.changed != 0) changed |= NodeMask{1} << k;
    }
    // With nothing to restore every node reports success; otherwise untouched nodes keep their
    // last result.
    if (changed == 0) {
      for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
        if (context.nodes.nodes[k] != nullptr) {
          context.nodes.nodes[k]->request.lastResult = common::kKernelSuccess;
        }
      }
    }
  }
  StatusCode nodes = common::kKernelSuccess;
  if (changed != 0) {
    const StatusCode run =
        RunOnNodes(context, changed, DownloadSequenceStep, [](NodeObject& node, std::uint32_t) {
          // Writes back the reference gear captured by ReadDriveParameters.
          const GearRatio& gear = node.reference.gear;
          const std::array<SdoDownloadItem, 2> writes = {
              {{object::kPositionFactor, 1, 4, gear.numerator},
               {object::kPositionFactor, 2, 4, gear.denominator}}};
          PutSame(node, writes);
        });
    if (run != common::kKernelSuccess) return run;
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr || (changed & (NodeMask{1} << k)) == 0) continue;
      node->request.lastResult = node->request.requestResult;
      if (Failed(node->request.requestResult)) {
        nodes = common::kKernelOperationFailed;
        continue;
      }
      const GearRatio reference = node->reference.gear;
      // A zero reference term skips the rescale, and the node keeps its current gear and changed
      // flag.
      if (reference.numerator == 0 || reference.denominator == 0) continue;
      const double factor = RatioOf(node->gear) / RatioOf(reference);
      node->gear = GearRatio{reference.numerator, reference.denominator, 0};
      node->scalingDivisor = RatioOf(reference);
      // Only positions and limits are rescaled here; profile values and drive records stay as they
      // are.
      for (double* value : {&node->position, &node->softwareLimit1, &node->softwareLimit2}) {
        *value *= factor;
      }
    }
  }
  // The axes are restored even when node writes failed.
  const StatusCode axes = RestoreGearRatiosOnAxes(context);
  if (axes == kernel::kCycleNotRunning) return axes;
  return Failed(nodes) || Failed(axes) ? common::kKernelOperationFailed : common::kKernelSuccess;
}

StatusCode RestoreProfileParameters(ServiceContext& context) noexcept {
  return RunWithTwin(
      context, DownloadSequenceStep,
      [](NodeObject& node, std::uint32_t) { PutSame(node, ProfileWrite(node.drive)); }, EveryNode{},
      [&] { return RestoreProfileParametersOnAxes(context); });
}

StatusCode RestoreProfileParametersOnAxes(ServiceContext& context) noexcept {
  return DownloadOnAxes(context, [](NodeObject& node, std::int32_t axis) {
    return ProfileWrite(node.axes[static_cast<std::size_t>(axis)].drive);
  });
}

StatusCode WriteBufferDepth(ServiceContext& context, std::uint32_t value) noexcept {
  std::array<SdoDownloadItem, 1> writes{};
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Computed once under the lock, so every node gets the same depth.
    writes = BufferDepthWrite(context, value);
  }
  return RunWithTwin(
      context, DownloadSequenceStep,
      [&](NodeObject& node, std::uint32_t) { PutSame(node, writes); }, EveryNode{},
      [&] { return WriteBufferDepthOnAxes(context, value); });
}

StatusCode WriteBufferDepthOnAxes(ServiceContext& context, std::uint32_t value) noexcept {
  std::array<SdoDownloadItem, 1> writes{};
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // Recomputed under its own lock, since the twin can run on its own.
    writes = BufferDepthWrite(context, value);
  }
  return DownloadOnAxes(context, [&](NodeObject&, std::int32_t) { return writes; });
}

StatusCode WriteInterpolationPeriod(ServiceContext& context) noexcept {
  std::array<SdoDownloadItem, 2> writes{};
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // One period, taken from the current cycle divider, goes to every node.
    writes = InterpolationPeriodWrite(context);
  }
  return RunWithTwin(
      context, DownloadSequenceStep,
      [&](NodeObject& node, std::uint32_t) { PutSame(node, writes); }, EveryNode{},
      [&] { return WriteInterpolationPeriodOnAxes(context); });
}

StatusCode WriteInterpolationPeriodOnAxes(ServiceContext& context) noexcept {
  std::array<SdoDownloadItem, 2> writes{};
  {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    writes = InterpolationPeriodWrite(context);
  }
  return DownloadOnAxes(context, [&](NodeObject&, std::int32_t) { return writes; });
}

StatusCode WriteInterpolationSubMode(ServiceContext& context) noexcept {
  return RunWithTwin(
      context, DownloadSequenceStep,
      [](NodeObject& node, std::uint32_t) { PutSame(node, kSubModeWrite); }, EveryNode{},
      [&] { return WriteInterpolationSubModeOnAxes(context); });
}

StatusCode WriteInterpolationSubModeOnAxes(ServiceContext& context) noexcept {
  return DownloadOnAxes(context, [](NodeObject&, std::int32_t) { return kSubModeWrite; });
}

StatusCode SetLimitSwitchBridging(ServiceContext& context, bool on, bool collect) noexcept {
  const auto writes = BridgeWrite(on);
  const StatusCode run = RunOnNodes(context, context.nodes.AllNodes(), DownloadSequenceStep,
                                    [&](NodeObject& node, std::uint32_t) {
                                      // Turning bridging off marks both limits free in both rows
                                      // for every node before the write is queued.
                                      if (!on) {
                                        node.SetFlagInBothRows(StatusFlag::PositiveLimitFree, true);
                                        node.SetFlagInBothRows(StatusFlag::NegativeLimitFree, true);
                                      }
                                      PutSame(node, writes);
                                    });
  if (run != common::kKernelSuccess) return run;
  StatusCode nodes = common::kKernelSuccess;
  // With `collect` the results go through CollectNodeResults; without it they are only scanned,
  // leaving the nodes' last results and flags as they were.
  if (collect) {
    nodes = CollectNodeResults(context, false);
    if (nodes == kernel::kCycleNotRunning) return nodes;
  } else {
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
      const NodeObject* node = context.nodes.nodes[k];
      if (node != nullptr && Failed(node->request.requestResult)) {
        nodes = common::kKernelOperationFailed;
      }
    }
  }
  // Axes are written even when a node failed.
  const StatusCode axes = SetLimitSwitchBridgingOnAxes(context, on);
  if (axes == kernel::kCycleNotRunning) return axes;
  if (Failed(nodes) || Failed(axes)) return common::kKernelOperationFailed;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  // The host records the new bridge state only after every node and axis succeeded.
  context.host.SetLimitSwitchBridge(on);
  return common::kKernelSuccess;
}

StatusCode SetLimitSwitchBridgingOnAxes(ServiceContext& context, bool on) noexcept {
  const auto writes = BridgeWrite(on);
  return DownloadOnAxes(context, [&](NodeObject&, std::int32_t) { return writes; });
}

}  // namespace vantor::canopen
