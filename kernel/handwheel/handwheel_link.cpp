/*
 * Converts handwheel parameters between a flat record and a structure, checks them against
 * per-node limits, and writes them to the drives' handwheel object. Several PDOs are wired to the
 * gateway. WiringStep performs one of four ordered PDO set-ups, on or off. SetHandwheelPdos runs
 * them in order, and when switching on fails it switches off the steps already done, in reverse
 * order. DownloadRow sends one SDO record per handwheel node to the nodes and their axes in a
 * single call. DownloadHandwheelParameters and WriteHandwheelLinkSwitch are built from such rows.
 * HandwheelNodeMask decides which node slots take part throughout.
 */
#include "kernel/handwheel/handwheel_link.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/cob_id.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_services.h"
#include "kernel/canopen/pdo_setup.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/pdo_layout.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

namespace hr = handwheel_record;
namespace pdo = pdo_mapping_request;

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

// A given limit at or above this value counts as "not given".
constexpr std::uint32_t kNoLimitGiven = 0x7FFFFFFF;
// Only the low six bits may be set in a selector.
constexpr std::uint16_t kSelectorBits = 0x3F;

// PDO numbers and transmission types of the wiring.
constexpr std::uint16_t kFrameRpdo = 4;
constexpr std::uint16_t kFlagTpdo = 1;
constexpr std::uint16_t kLampTpdo = 3;
constexpr std::uint16_t kDataTpdo = 4;
// The inhibit time of an active transmit PDO; a switched-off one gets kSwitchedOffInhibitTime.
constexpr std::uint16_t kSendInhibitTime = 10;
constexpr std::uint16_t kSwitchedOffInhibitTime = 65000;

// Offset = axes offset + axis × axis size + word; a load the record cannot serve reads as 0.
std::uint32_t AxisWord(const HandwheelRecord& record, std::size_t axis, std::size_t word) {
  return record.Load<std::uint32_t>(hr::kAxesOffset + axis * hr::kAxisSize + word).value_or(0);
}

void PutAxisWord(HandwheelRecord& record, std::size_t axis, std::size_t word, std::uint32_t value) {
  record.Store<std::uint32_t>(hr::kAxesOffset + axis * hr::kAxisSize + word, value);
}

// A limit the node replaces: none given, or above what the node allows.
std::uint32_t NodeLimited(std::uint32_t given, double nodeLimit) {
  // The node's limit is truncated and clamped into the uint32 range; a negative limit becomes 0.
  const double allowed = std::clamp(std::trunc(nodeLimit), 0.0,
                                    static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  // Example: a node limit of 3000.7 gives 3000. A given 5000 or 0x7FFFFFFF becomes 3000, and a
  // given 2000 stays 2000.
  if (given >= kNoLimitGiven || static_cast<double>(given) > allowed) {
    return static_cast<std::uint32_t>(allowed);
  }
  return given;
}

bool AreTravelLimitsValid(const HandwheelAxisParameters& axis) {
  // Two kNoTravelLimit values mean the axis is not limited. Otherwise the upper limit must lie
  // strictly above the lower, even when only one of them is the sentinel.
  if (axis.lowerTravelLimit == kNoTravelLimit && axis.upperTravelLimit == kNoTravelLimit) {
    return true;
  }
  return axis.upperTravelLimit > axis.lowerTravelLimit;
}

// The drives' PDO set-ups of the wiring, on or off.
PdoSetup FrameRpdo(bool on) {
  // Off leaves the PDO switched off with no entries; on maps buttons and counter, 16 bits each,
  // sent on event.
  PdoSetup setup{false, kFrameRpdo, transmission_type::kSwitchedOff, 0, 0, {}};
  if (!on) return setup;
  setup.transmissionType = transmission_type::kOnEvent;
  setup.entryCount = 2;
  setup.entries = {pdo::MappingEntry(object::kHandwheel, handwheel_object::kButtons, 16),
                   pdo::MappingEntry(object::kHandwheel, handwheel_object::kCounter, 16)};
  return setup;
}

PdoSetup FlagTpdo(bool on) {
  // The transmission type stays at every SYNC either way; only the entry count changes. With 4
  // entries handwheel subindex 19 is mapped, and with 3 it is left off.
  return {true,
          kFlagTpdo,
          transmission_type::kEverySync,
          kSendInhibitTime,
          static_cast<std::uint8_t>(on ? 4 : 3),
          {pdo::MappingEntry(object::kPositionActual, 0, 32),
           pdo::MappingEntry(object::kStatusword, 0, 16),
           pdo::MappingEntry(object::kDigitalInputs, 0, 8),
           pdo::MappingEntry(object::kHandwheel, 19, 8)}};
}

PdoSetup LampTpdo(bool on) {
  // Off: switched off with the long inhibit time. On: sent on event with the short inhibit time
  // and two entries.
  PdoSetup setup{true, kLampTpdo, transmission_type::kSwitchedOff, kSwitchedOffInhibitTime, 0, {}};
  if (!on) return setup;
  setup.transmissionType = transmission_type::kOnEvent;
  setup.inhibitTime = kSendInhibitTime;
  setup.entryCount = 2;
  setup.entries = {pdo::MappingEntry(object::kHandwheel, 16, 16), pdo::MappingEntry(0x1002, 0, 32)};
  return setup;
}

PdoSetup DataTpdo(bool on) {
  // On, the PDO is sent only on request and maps the counter and handwheel subindexes 14 and 16.
  PdoSetup setup{true, kDataTpdo, transmission_type::kSwitchedOff, kSwitchedOffInhibitTime, 0, {}};
  if (!on) return setup;
  setup.transmissionType = transmission_type::kOnRequest;
  setup.inhibitTime = kSendInhibitTime;
  setup.entryCount = 3;
  setup.entries = {pdo::MappingEntry(object::kHandwheel, handwheel_object::kCounter, 16),
                   pdo::MappingEntry(object::kHandwheel, 14, 16),
                   pdo::MappingEntry(object::kHandwheel, 16, 16)};
  return setup;
}

// One step of the wiring, on or off.
[[nodiscard]] StatusCode WiringStep(ServiceContext& context, const HandwheelGateway& gateway,
                                    std::size_t step, bool on) {
  // `drives` are the first handwheel node slots; `connecting` is slot 0 alone, or empty when there
  // are no nodes.
  const NodeMask drives = HandwheelNodeMask(context.nodes);
  const NodeMask connecting = drives & NodeMask{1};
  switch (step) {
    case 0:
      return ConfigurePdoOnNodes(
          context, drives, FrameRpdo(on),
          [&](const NodeObject& node) {
            // On, every drive receives the gateway's transmit identifier. Off, each drive gets
            // back its default identifier for receive PDO 4.
            return on ? gateway.tpdoCobId : MakeRpdoCobId(kFrameRpdo, node.nodeId);
          },
          false);
    case 1: {
      const StatusCode flags = ConfigurePdoOnNodes(
          context, drives, FlagTpdo(on),
          [](const NodeObject& node) { return node.feedbackTpdoCobId; }, false);
      if (Failed(flags)) return flags;
      // The gantry slaves report their flag byte on their own transmit PDO.
      NodeMask gantries = 0;
      {
        HostLock lock(context.host);
        if (!lock.held()) return kernel::kCycleNotRunning;
        // The gantries among the drives get their flag byte mapped on their own transmit PDO;
        // without gantries the flag result stands.
        gantries = drives & context.nodes.NodesWithAxes();
      }
      if (gantries == 0) return flags;
      return MapInputTpdo205D(context, on, gantries);
    }
    case 2:
      return ConfigurePdoOnNodes(
          context, connecting, LampTpdo(on),
          [&](const NodeObject& node) {
            // On, the connecting node's lamp PDO goes to the gateway's receive identifier, so the
            // gateway takes it in as its receive PDO 1.
            return on ? gateway.rpdoCobId : MakeTpdoCobId(kLampTpdo, node.nodeId);
          },
          false);
    // Covers step 3: the data PDO of the connecting node goes to the gateway's data identifier.
    default:
      return ConfigurePdoOnNodes(
          context, connecting, DataTpdo(on),
          [&](const NodeObject& node) {
            return on ? gateway.dataCobId : MakeTpdoCobId(kDataTpdo, node.nodeId);
          },
          false);
  }
}
// Must equal the number of steps WiringStep tells apart.
constexpr std::size_t kWiringSteps = 4;

// One value per node for a 0x205D subindex, to the nodes and their axes.
template <typename ValueOf>
[[nodiscard]] StatusCode DownloadRow(ServiceContext& context, std::uint8_t subindex,
                                     std::uint8_t size, ValueOf valueOf) {
  // Slots beyond the handwheel nodes keep value-initialized records; the node mask used for
  // sending leaves them out.
  SdoRecords records{};
  for (std::uint32_t k = 0; k < kHandwheelNodes && k < kMaxNodes; ++k) {
    records[k] = MakeSdoRecord(object::kHandwheel, subindex, size, valueOf(k));
  }
  return SdoDownloadToAxes(context, true, false, HandwheelNodeMask(context.nodes), records);
}

}  // namespace

HandwheelParameters DecodeHandwheelRecord(const HandwheelRecord& record) noexcept {
  HandwheelParameters p;
  // The selection mode is taken as stored; the link words are cut to 16 bits.
  p.selectionMode = record.Get(hr::kSelectionMode);
  p.linkWords = {static_cast<std::uint16_t>(record.Get(hr::kLinkWordA)),
                 static_cast<std::uint16_t>(record.Get(hr::kLinkWordB)),
                 static_cast<std::uint16_t>(record.Get(hr::kLinkWordC))};
  for (std::size_t i = 0; i < kHandwheelNodes; ++i) {
    HandwheelAxisParameters& axis = p.axes[i];
    axis.selector = static_cast<std::uint16_t>(AxisWord(record, i, hr::kSelector));
    axis.velocityLimit = AxisWord(record, i, hr::kVelocityLimit);
    axis.accelerationLimit = AxisWord(record, i, hr::kAccelerationLimit);
    for (std::size_t w = 0; w < axis.words.size(); ++w) {
      // The word list starts at kWordD, one 32-bit slot per word; only the low 16 bits are kept.
      axis.words[w] = static_cast<std::uint16_t>(AxisWord(record, i, hr::kWordD + 4 * w));
    }
    axis.wordH = AxisWord(record, i, hr::kWordH);
    // Travel limits are stored unsigned and read back as signed 32-bit values.
    axis.lowerTravelLimit = static_cast<std::int32_t>(AxisWord(record, i, hr::kLowerTravelLimit));
    axis.upperTravelLimit = static_cast<std::int32_t>(AxisWord(record, i, hr::kUpperTravelLimit));
  }
  return p;
}

HandwheelRecord EncodeHandwheelRecord(const HandwheelParameters& p) noexcept {
  HandwheelRecord record{};
  // The selection mode is stored as 0 or 1, so a decode after an encode never yields any other
  // value.
  record.Set(hr::kSelectionMode, p.selectionMode != 0 ? 1u : 0u);
  record.Set(hr::kLinkWordA, p.linkWords[0]);
  record.Set(hr::kLinkWordB, p.linkWords[1]);
  record.Set(hr::kLinkWordC, p.linkWords[2]);
  for (std::size_t i = 0; i < kHandwheelNodes; ++i) {
    const HandwheelAxisParameters& axis = p.axes[i];
    PutAxisWord(record, i, hr::kSelector, axis.selector);
    PutAxisWord(record, i, hr::kVelocityLimit, axis.velocityLimit);
    PutAxisWord(record, i, hr::kAccelerationLimit, axis.accelerationLimit);
    for (std::size_t w = 0; w < axis.words.size(); ++w) {
      PutAxisWord(record, i, hr::kWordD + 4 * w, axis.words[w]);
    }
    PutAxisWord(record, i, hr::kWordH, axis.wordH);
    PutAxisWord(record, i, hr::kLowerTravelLimit,
                static_cast<std::uint32_t>(axis.lowerTravelLimit));
    PutAxisWord(record, i, hr::kUpperTravelLimit,
                static_cast<std::uint32_t>(axis.upperTravelLimit));
  }
  return record;
}

bool CheckHandwheelParameters(HandwheelParameters& p,
                              std::span<const HandwheelNodeLimits> nodes) noexcept {
  // Only as many axes as node limits are given, and at most kHandwheelNodes, are checked; the rest
  // pass unchecked.
  const std::size_t count = std::min<std::size_t>(nodes.size(), kHandwheelNodes);
  for (std::size_t i = 0; i < count; ++i) {
    HandwheelAxisParameters& axis = p.axes[i];
    if (axis.velocityLimit == 0 || axis.accelerationLimit == 0) return false;
    if (std::any_of(axis.words.begin(), axis.words.end(), [](std::uint16_t w) { return w == 0; })) {
      return false;
    }
    // The limits are replaced before the later checks run, so `p` may be changed even when the
    // function returns false.
    axis.velocityLimit = NodeLimited(axis.velocityLimit, nodes[i].maxVelocity);
    axis.accelerationLimit = NodeLimited(axis.accelerationLimit, nodes[i].maxAcceleration);
    if (axis.selector > kSelectorBits) return false;
    if (!AreTravelLimitsValid(axis)) return false;
    // In a selection mode other than 0, a selector may have several bits and may be shared with
    // other axes.
    if (p.selectionMode != 0) continue;
    // In mode 0 each selector has at most one bit and no two non-zero selectors are equal.
    // Example: 0b011 fails, two axes with 0b100 fail, and two axes with 0 pass.
    if (std::popcount(axis.selector) > 1) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (axis.selector != 0 && p.axes[j].selector == axis.selector) return false;
    }
  }
  return true;
}

NodeMask HandwheelNodeMask(const NodeTable& nodes) noexcept {
  const std::uint32_t count = std::min(nodes.Count(), kHandwheelNodes);
  // Example: 3 nodes give 0b111, and no nodes give 0.
  return (NodeMask{1} << count) - 1;
}

StatusCode SetHandwheelPdos(ServiceContext& context, const HandwheelGateway& gateway,
                            bool on) noexcept {
  for (std::size_t step = 0; step < kWiringSteps; ++step) {
    const StatusCode r = WiringStep(context, gateway, step, on);
    if (!Failed(r)) continue;
    // Only a failed switch-on is undone, and a stopped cycle is not. A failed switch-off returns
    // at once.
    if (on && r != kernel::kCycleNotRunning) {
      // Undoes the steps before the failed one, last first. Example: when step 2 fails, step 1 and
      // then step 0 are switched off; step 2 itself is not undone.
      for (std::size_t back = step; back-- > 0;) {
        if (WiringStep(context, gateway, back, false) == kernel::kCycleNotRunning) {
          return kernel::kCycleNotRunning;
        }
      }
    }
    return r;
  }
  return common::kKernelSuccess;
}

StatusCode DownloadHandwheelParameters(ServiceContext& context,
                                       const HandwheelParameters& p) noexcept {
  struct Row {
    std::uint8_t subindex;
    std::uint8_t size;
    std::uint32_t (*value)(const HandwheelParameters&, std::size_t);
  };
  // Per-axis rows index axes[k] with the node slot; the selection-mode and link-word rows send the
  // same value to every node.
  static constexpr Row kRows[] = {
      {2, 1,
       [](const HandwheelParameters& q, std::size_t) { return q.selectionMode != 0 ? 1u : 0u; }},
      {3, 2,
       [](const HandwheelParameters& q, std::size_t k) {
         return std::uint32_t{q.axes[k].selector};
       }},
      {4, 4, [](const HandwheelParameters& q, std::size_t k) { return q.axes[k].velocityLimit; }},
      {5, 4,
       [](const HandwheelParameters& q, std::size_t k) { return q.axes[k].accelerationLimit; }},
      {6, 2,
       [](const HandwheelParameters& q, std::size_t k) {
         return std::uint32_t{q.axes[k].words[0]};
       }},
      {7, 2,
       [](const HandwheelParameters& q, std::size_t k) {
         return std::uint32_t{q.axes[k].words[1]};
       }},
      {8, 2,
       [](const HandwheelParameters& q, std::size_t k) {
         return std::uint32_t{q.axes[k].words[2]};
       }},
      {9, 2,
       [](const HandwheelParameters& q, std::size_t k) {
         return std::uint32_t{q.axes[k].words[3]};
       }},
      {10, 2,
       [](const HandwheelParameters& q, std::size_t) { return std::uint32_t{q.linkWords[0]}; }},
      {11, 2,
       [](const HandwheelParameters& q, std::size_t) { return std::uint32_t{q.linkWords[1]}; }},
      {15, 2,
       [](const HandwheelParameters& q, std::size_t) { return std::uint32_t{q.linkWords[2]}; }},
  };
  // The rows are written in table order; the first failed row ends the download, and the rows
  // before it stay written.
  for (const Row& row : kRows) {
    const StatusCode r = DownloadRow(context, row.subindex, row.size,
                                     [&](std::size_t k) { return row.value(p, k); });
    if (Failed(r)) return r;
  }
  return common::kKernelSuccess;
}

StatusCode WriteHandwheelLinkSwitch(ServiceContext& context, bool linked) noexcept {
  // kActive := 0 on every handwheel node before the link switch changes; if that fails, the link
  // switch is not written.
  const StatusCode off =
      DownloadRow(context, handwheel_object::kActive, 1, [](std::size_t) { return 0u; });
  if (Failed(off)) return off;
  return DownloadRow(context, handwheel_object::kLinked, 1,
                     [linked](std::size_t) { return linked ? 1u : 0u; });
}

}  // namespace vantor::canopen
