/*
 * Drives a node's A/D conversion and analogue regulator over CANopen: values go to the node's
 * analogue-input object by SDO, and transmit PDOs are mapped through the kernel's per-node request
 * record. A set of pure helpers derives the coupling, range steps, range limit and cycle rate from
 * the node's gear and axes. The node table is read only under HostLock, and the lock is dropped
 * again before any SDO transfer. Starting writes the coupling, then maps the A/D PDO, then starts;
 * stopping runs the other way round.
 */
#include "kernel/analogue/analogue_input.h"

#include <cmath>
#include <limits>
#include <optional>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/cob_id.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/pdo_config_step.h"
#include "kernel/canopen/request_record.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/pdo_layout.h"

namespace vantor::canopen {

namespace {

using common::StatusCode;
namespace pdo = pdo_mapping_request;
namespace an = analogue;

constexpr std::uint16_t kAnalogueInput = object::kAnalogueConversion;
constexpr std::uint8_t kOneByte = 1;
constexpr std::uint8_t kTwoBytes = 2;
constexpr std::uint8_t kFourBytes = 4;
constexpr std::uint16_t kFeedbackTpdo = 1;
// The A/D PDO goes out on request only; the feedback on every SYNC.
constexpr std::uint16_t kAnalogueInhibitTime = 300;
constexpr std::uint8_t kEverySyncType = 1;
constexpr std::uint16_t kFeedbackInhibitTime = 10;
// The first area entry may run from -1024 to 1024; every other entry runs from 0 to 1024.
constexpr std::int32_t kAreaLimit = 1024;
constexpr std::uint32_t kMaxRangeLimit = 0x7FFFFFFF;
// The largest value a signed 16-bit field holds.
constexpr std::uint16_t kMaxCycleRate = 32767;

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// Nothing when the kernel data lock is not to be had.
std::optional<bool> HasSlave(ServiceContext& context, std::uint32_t nodeIndex) {
  HostLock lock(context.host);
  if (!lock.held()) return std::nullopt;
  const NodeObject* node =
      nodeIndex < context.nodes.Count() ? context.nodes.nodes[nodeIndex] : nullptr;
  return node != nullptr && node->axisCount > 0;
}

// One value to the node, and to its slaves too when it has any.
[[nodiscard]] StatusCode DownloadToNodeAndSlaves(ServiceContext& context, std::uint32_t nodeIndex,
                                                 bool hasSlave, std::uint8_t sub, std::uint8_t size,
                                                 std::uint32_t value) {
  if (hasSlave) {
    // Passed true here, while StartAnalogueConversion passes false after writing the node on its
    // own, because there the node and its slaves take different values.
    return SdoDownloadToNodeAxes(context, true, nodeIndex, kAnalogueInput, sub, size, value);
  }
  return SdoDownloadToNode(context, nodeIndex, kAnalogueInput, sub, size, value);
}

// One TPDO's settings; only the first entryCount entries are sent.
struct Layout {
  std::uint16_t pdoNumber = 0;
  std::uint8_t transmissionType = 0;
  std::uint16_t inhibitTime = 0;
  std::uint8_t entryCount = 0;
  std::array<std::uint32_t, 4> entries{};
};

// A transmit PDO of the node alone; its last result takes the request's.
[[nodiscard]] StatusCode ConfigureTpdo(ServiceContext& context, std::uint32_t nodeIndex,
                                       const Layout& layout, bool ownFeedbackId) {
  // A single bit, so the configuration step runs on this node only.
  const NodeMask mask = NodeMask{1} << nodeIndex;
  const StatusCode run = RunOnNodes(
      context, mask, PdoConfigStep,
      [&](NodeObject& node, std::uint32_t) {
        RequestRecord& record = *node.request.requestRecord;
        // The record is cleared first so that no field from an earlier request is sent with this
        // one.
        record = RequestRecord{};
        record.Set(pdo::kDirection, 1u);
        record.Set(pdo::kPdoNumber, layout.pdoNumber);
        record.Set(pdo::kObjectCount, layout.entryCount);
        record.Set(pdo::kCobId, ownFeedbackId ? std::uint32_t{node.feedbackTpdoCobId}
                                              : MakeTpdoCobId(layout.pdoNumber, node.nodeId));
        record.Set(pdo::kTransmissionType, layout.transmissionType);
        record.Set(pdo::kInhibitTime, layout.inhibitTime);
        // Entries are 4 bytes apart from the entries offset.
        for (std::size_t i = 0; i < layout.entryCount; ++i) {
          record.Store<std::uint32_t>(pdo::kEntriesOffset + 4 * i, layout.entries[i]);
        }
      },
      pdo_config_entry::kIdentifierFirst);
  if (Failed(run)) return run;
  // The step's result is read under the lock, copied to lastResult and returned; without the lock
  // the call reports the cycle as not running.
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  NodeObject* node = context.nodes.nodes[nodeIndex];
  if (node == nullptr) return common::kKernelOperationFailed;
  node->request.lastResult = node->request.requestResult;
  return node->request.requestResult;
}

// Position (32 bits), statusword (16) and inputs (8) make 56 bits; the regulator state adds 8 bits
// for 64 bits, only when switching on.
Layout FeedbackLayout(bool withRegulatorState) {
  Layout layout{kFeedbackTpdo,
                kEverySyncType,
                kFeedbackInhibitTime,
                3,
                {pdo::MappingEntry(object::kPositionActual, 0, 32),
                 pdo::MappingEntry(object::kStatusword, 0, 16),
                 pdo::MappingEntry(object::kDigitalInputs, 0, 8),
                 pdo::MappingEntry(kAnalogueInput, an::kRegulatorState, 8)}};
  if (withRegulatorState) layout.entryCount = 4;
  return layout;
}

}  // namespace

// With no axes the loop is empty and the result is true; the index is also capped at kMaxNodeAxes.
bool IsGearSharedWithAxes(const NodeObject& node) noexcept {
  for (std::uint32_t k = 0; k < node.axisCount && k < kMaxNodeAxes; ++k) {
    if (node.axes[k].gear.numerator != node.gear.numerator ||
        node.axes[k].gear.denominator != node.gear.denominator) {
      return false;
    }
  }
  return true;
}

RegulatorCoupling DescribeCoupling(const NodeObject& node) noexcept {
  RegulatorCoupling coupling;
  coupling.hasSlave = node.axisCount > 0;
  coupling.coupled = coupling.hasSlave && IsGearSharedWithAxes(node);
  coupling.gear = node.gear;
  return coupling;
}

// Without a slave, any range passes with uncoupled 1 and 1 step. A negative range or a zero
// denominator gives the default, invalid result. When coupled, the range is scaled by the gear
// first: at 2:1 a range of 1000 is checked as 2000.
RegulatorRange CheckRegulatorRange(std::int32_t range, const RegulatorCoupling& c) noexcept {
  if (!c.hasSlave) return {true, 1, 1};
  if (range < 0) return {};
  std::uint64_t scaled = static_cast<std::uint64_t>(range);
  if (c.coupled) {
    // The full product: a 32-bit one would wrap a large range into a small one.
    if (c.gear.denominator == 0) return {};
    scaled = scaled * c.gear.numerator / c.gear.denominator;
  }
  if (scaled > kRegulatorRangeLimit) return {};
  // Uncoupled is 0 for a coupled gantry and 1 otherwise; steps are the scaled range divided by the
  // step size, plus one.
  return {true, static_cast<std::uint8_t>(c.coupled ? 0 : 1),
          static_cast<std::uint16_t>(scaled / kRegulatorRangeSteps + 1)};
}

// The largest range CheckRegulatorRange accepts. At a 2:1 gear it is half of kRegulatorRangeLimit,
// because the range is doubled before the check.
std::uint32_t RegulatorRangeLimit(const RegulatorCoupling& c) noexcept {
  if (!c.hasSlave) return kMaxRangeLimit;
  if (!c.coupled) return kRegulatorRangeLimit;
  // A zero numerator scales every range to 0, so no limit applies.
  if (c.gear.numerator == 0) return kMaxRangeLimit;
  // The whole product first: dividing before it would leave the limit one
  // short of what the range check takes (127 / 7 x 32767).
  const double limit = static_cast<double>(c.gear.denominator) * kRegulatorRangeLimit /
                       static_cast<double>(c.gear.numerator);
  // Held to the answer's range before it is converted.
  if (!(limit < static_cast<double>(kMaxRangeLimit))) return kMaxRangeLimit;
  return static_cast<std::uint32_t>(std::trunc(limit));
}

// Cycle seconds turned into a rate per second, truncated and held to 1..32767. For example 0.002 s
// gives 500, 20 µs gives 50000 and is held to 32767, and 2 s gives 0 and is raised to 1.
std::uint16_t RegulatorCycleRate(double cycleSeconds) noexcept {
  const double cycleMicroseconds = cycleSeconds * 1e6;
  // The negated comparison also sends NaN to the maximum.
  if (!(cycleMicroseconds > 0.0)) return kMaxCycleRate;
  const double rate = std::trunc(1e6 / cycleMicroseconds);
  if (!(rate < kMaxCycleRate)) return kMaxCycleRate;
  if (rate < 1.0) return 1;
  return static_cast<std::uint16_t>(rate);
}

bool IsAreaValid(const RegulatorArea& a) noexcept {
  if (a.area[0] < -kAreaLimit || a.area[0] > kAreaLimit) return false;
  for (std::size_t i = 1; i < a.area.size(); ++i) {
    if (a.area[i] < 0 || a.area[i] > kAreaLimit) return false;
  }
  // The response has to be positive; zero is rejected.
  return a.response > 0;
}

StatusCode StartAnalogueConversion(ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  const std::optional<bool> slaves = HasSlave(context, nodeIndex);
  // No SDO is sent when the node table cannot be read.
  if (!slaves) return kernel::kCycleNotRunning;
  const bool hasSlave = *slaves;
  StatusCode r = SdoDownloadToNode(context, nodeIndex, kAnalogueInput, an::kCoupling, kOneByte,
                                   hasSlave ? an::kCouplingMaster : 0u);
  if (!Failed(r) && hasSlave) {
    r = SdoDownloadToNodeAxes(context, false, nodeIndex, kAnalogueInput, an::kCoupling, kOneByte,
                              an::kCouplingSlave);
  }
  if (Failed(r)) return r;
  const Layout layout{kAnalogueTpdo,
                      transmission_type::kOnRequest,
                      kAnalogueInhibitTime,
                      3,
                      {pdo::MappingEntry(kAnalogueInput, an::kValue, 16),
                       pdo::MappingEntry(kAnalogueInput, an::kValid, 8),
                       pdo::MappingEntry(kAnalogueInput, an::kInRange, 8), 0}};
  // The conversion is started (0, then 1) only after its PDO is mapped.
  if (r = ConfigureTpdo(context, nodeIndex, layout, false); Failed(r)) return r;
  r = SdoDownloadToNode(context, nodeIndex, kAnalogueInput, an::kStart, kOneByte, 0);
  if (Failed(r)) return r;
  return SdoDownloadToNode(context, nodeIndex, kAnalogueInput, an::kStart, kOneByte, 1);
}

StatusCode SwitchAnalogueTpdoOff(ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  return ResetNodeTpdo(context, nodeIndex, kAnalogueTpdo);
}

// Stop the conversion, switch its PDO off, then clear the coupling on the node and, when it has
// any, its slaves.
StatusCode StopAnalogueConversion(ServiceContext& context, std::uint32_t nodeIndex) noexcept {
  StatusCode r = SdoDownloadToNode(context, nodeIndex, kAnalogueInput, an::kStart, kOneByte, 0);
  if (!Failed(r)) r = SwitchAnalogueTpdoOff(context, nodeIndex);
  if (Failed(r)) return r;
  const std::optional<bool> slaves = HasSlave(context, nodeIndex);
  if (!slaves) return kernel::kCycleNotRunning;
  return DownloadToNodeAndSlaves(context, nodeIndex, *slaves, an::kCoupling, kOneByte, 0);
}

// Area entries go to consecutive subindices from kFirstArea as 16 bits, so a negative first entry
// is sent in two's complement: -5 becomes 0xFFFB. Each write stops at the first failure.
StatusCode WriteRegulatorArea(ServiceContext& context, std::uint32_t nodeIndex,
                              const RegulatorArea& area, bool hasSlave,
                              const RegulatorRange& range) noexcept {
  for (std::size_t i = 0; i < area.area.size(); ++i) {
    const StatusCode r = SdoDownloadToNode(context, nodeIndex, kAnalogueInput,
                                           static_cast<std::uint8_t>(an::kFirstArea + i), kTwoBytes,
                                           static_cast<std::uint16_t>(area.area[i]));
    if (Failed(r)) return r;
  }
  const std::uint16_t response =
      area.response < kMinimumResponse ? kMinimumResponse : area.response;
  StatusCode r =
      SdoDownloadToNode(context, nodeIndex, kAnalogueInput, an::kResponse, kTwoBytes, response);
  if (!Failed(r)) {
    r = SdoDownloadToNode(context, nodeIndex, kAnalogueInput, an::kRange, kFourBytes,
                          static_cast<std::uint32_t>(area.range));
  }
  if (!Failed(r)) {
    r = DownloadToNodeAndSlaves(context, nodeIndex, hasSlave, an::kGantryUncoupled, kOneByte,
                                range.uncoupled);
  }
  if (!Failed(r)) {
    r = DownloadToNodeAndSlaves(context, nodeIndex, hasSlave, an::kGantrySteps, kTwoBytes,
                                range.steps);
  }
  return r;
}

// The regulator is switched off before its feedback PDO is remapped. When switching off, the
// position demand is read back into demand.
StatusCode SwitchRegulator(ServiceContext& context, std::uint32_t nodeIndex, bool on,
                           std::int32_t& demand) noexcept {
  StatusCode r =
      SdoDownloadToNode(context, nodeIndex, kAnalogueInput, an::kRegulatorOn, kOneByte, 0);
  if (!Failed(r)) r = ConfigureTpdo(context, nodeIndex, FeedbackLayout(on), true);
  if (Failed(r)) return r;
  if (on) {
    return SdoDownloadToNode(context, nodeIndex, kAnalogueInput, an::kRegulatorOn, kOneByte, 1);
  }
  std::uint32_t value = 0;
  r = SdoUploadFromNode(context, nodeIndex, object::kPositionDemand, 0, kFourBytes, value);
  // Demand changes only on success; the 32 unsigned bits are taken as a signed value.
  if (!Failed(r)) demand = static_cast<std::int32_t>(value);
  return r;
}

StatusCode ReadRegulatorParameters(ServiceContext& context, std::uint32_t nodeIndex,
                                   RegulatorParameters& read) noexcept {
  std::uint32_t value = 0;
  // The 16-bit read is kept; a failure returns at once and leaves later fields unchanged.
  for (std::size_t i = 0; i < kParameterSubs.size(); ++i) {
    const StatusCode r =
        SdoUploadFromNode(context, nodeIndex, kAnalogueInput, kParameterSubs[i], kTwoBytes, value);
    if (Failed(r)) return r;
    read.values[i] = static_cast<std::uint16_t>(value);
  }
  StatusCode r =
      SdoUploadFromNode(context, nodeIndex, kAnalogueInput, an::kResponse, kTwoBytes, value);
  if (Failed(r)) return r;
  read.response = static_cast<std::uint16_t>(value);
  r = SdoUploadFromNode(context, nodeIndex, kAnalogueInput, an::kRange, kFourBytes, value);
  if (!Failed(r)) read.range = value;
  return r;
}

RunningAnalogueFunctions FindRunningAnalogueFunctions(ServiceContext& context) noexcept {
  RunningAnalogueFunctions running;
  HostLock lock(context.host);
  // Without the lock, the result is empty and looks the same as nothing running.
  if (!lock.held()) return running;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr) continue;
    if (node->adActive != 0) running.conversion |= NodeMask{1} << k;
    if (node->regulatorActive != 0) running.regulator |= NodeMask{1} << k;
  }
  return running;
}

// Switches off what a node has active now or had in before. A failed switch-off marks the result
// failed but moves on to the other nodes, while a stopped cycle ends at once.
StatusCode SwitchAnalogueFunctionsOff(ServiceContext& context,
                                      const RunningAnalogueFunctions& before) noexcept {
  StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    const NodeMask bit = NodeMask{1} << k;
    bool adActive = false;
    bool regulatorActive = false;
    bool hasSlave = false;
    {
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      const NodeObject* node = context.nodes.nodes[k];
      if (node == nullptr) continue;
      adActive = node->adActive != 0 || (before.conversion & bit) != 0;
      regulatorActive = node->regulatorActive != 0 || (before.regulator & bit) != 0;
      hasSlave = node->axisCount > 0;
    }
    if (adActive) {
      const StatusCode r = SdoDownloadToNode(context, k, kAnalogueInput, an::kStart, kOneByte, 0);
      if (r == kernel::kCycleNotRunning) return r;
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      // The flag stays 1 after a failure, so the node still reads as active for a later pass.
      context.nodes.nodes[k]->adActive = Failed(r) ? 1 : 0;
      if (Failed(r)) result = common::kKernelOperationFailed;
    }
    if (regulatorActive) {
      const StatusCode r =
          DownloadToNodeAndSlaves(context, k, hasSlave, an::kRegulatorOn, kOneByte, 0);
      if (r == kernel::kCycleNotRunning) return r;
      HostLock lock(context.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      context.nodes.nodes[k]->regulatorActive = Failed(r) ? 1 : 0;
      if (Failed(r)) result = common::kKernelOperationFailed;
    }
  }
  return result;
}

}  // namespace vantor::canopen
