/*
 * Answers position queries by writing one 8-byte wire value per coordinate or node into the
 * command payload, each taken relative to its zero point. Every query runs inside the kernel lock
 * with its reset gate and guard list, and its status is then answered. Actual and set positions
 * are read directly from the motion runtime. A destination is worked out from where the motion
 * will end. In started path mode that is the end of the newest segment at the queue's tail,
 * followed by the records still held in the shared path buffer. Outside path mode it is the end of
 * the segment at the queue's head, and otherwise it is the set positions.
 */
#include "kernel/axes/axis_position_commands.h"

#include <array>

#include "common/path_buffer.h"
#include "kernel/commands/axis_command_support.h"
#include "kernel/motion/segment_queue.h"
#include "kernel/motion/wire_values.h"

namespace vantor::kernel {

namespace {

namespace cb = common::communication_block;
namespace pb = common::path_buffer;
namespace pbr = common::path_buffer_record;
using common::StatusCode;
using Positions = std::array<double, motion::kMaxCoordinates>;

// Set and destination positions only need homed nodes. Actual positions also need the cycle, bus,
// sync and nodes in order.
constexpr MotionGuard kHomedGuards[] = {MotionGuard::NodesHomed};
constexpr MotionGuard kCycleGuards[] = {MotionGuard::CycleRunning, MotionGuard::BusInOrder,
                                        MotionGuard::SyncInOrder, MotionGuard::NodesReady};

// Writes one value per coordinate, each minus its zero point.
void PutCoordinateValues(Kernel& kernel, std::uint32_t count, const Positions& positions) {
  // Coordinate i is written at payload byte 8·i, so coordinate 2 is at byte 16.
  for (std::uint32_t i = 0; i < count; ++i) {
    PutPayloadWireValue(kernel, 8 * i, positions[i] - kernel.data.coordinates[i].zeroOffset);
  }
}

// A coordinate list answered from `position(data, i)`.
template <typename Position>
AfterCommand AnswerCoordinates(Kernel& kernel, ResetGate reset, std::span<const MotionGuard> guards,
                               Position position) {
  const StatusCode result = UnderKernelLock(kernel, reset, guards, [&](KernelData& data) {
    // The count comes from the payload. Entries of `positions` that are not filled stay 0.
    const std::uint32_t count = PayloadCoordinateCount(kernel);
    Positions positions{};
    for (std::uint32_t i = 0; i < count; ++i) positions[i] = position(data, i);
    PutCoordinateValues(kernel, count, positions);
    return common::kKernelSuccess;
  });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

void TakeSetPositions(const KernelData& data, std::uint32_t count, Positions& positions) {
  for (std::uint32_t i = 0; i < count; ++i) {
    positions[i] = data.motionRuntime.path.axes[i].setPosition;
  }
}

// Where `segment` (a line or arc, or the newest one before it) ends; the
// set positions when there is none.
void TakeEndOf(const KernelData& data, motion::PathSegment* segment, std::uint32_t count,
               Positions& positions) {
  const motion::PathSegment* motion = motion::NewestMotionSegment(segment);
  if (motion == nullptr) {
    TakeSetPositions(data, count, positions);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) positions[i] = motion->axes[i].end;
}

// Only these three record kinds carry coordinates. Any other code returns 0, which the caller
// treats as "no coordinates" and skips; 0 cannot be a real offset here.
std::size_t CoordinatesOffsetOf(std::uint32_t code) {
  switch (code) {
    case 36:
      return pbr::kLineCoordinatesOffset;
    case 37:
      return pbr::kArcByEndPointCoordinatesOffset;
    case 38:
      return pbr::kArcBySweepAngleCoordinatesOffset;
    default:
      return 0;
  }
}

// The moves the library still holds in its path buffer, applied in order.
// An absolute value is taken relative to the zero point, as the move itself
// will take it.
void ApplyBufferedMoves(const Kernel& kernel, std::uint32_t count, Positions& positions) {
  const os::Mapping& mapping = kernel.link.pathBufferMapping;
  const std::size_t fits = pb::RecordsThatFit(mapping.size());
  // The positions stay untouched when the buffer is not mapped, cannot hold a single record, or is
  // disabled.
  if (mapping.data() == nullptr || fits == 0) return;
  auto* base = reinterpret_cast<const std::uint8_t*>(mapping.data());
  const common::ConstByteView<common::kPathBufferHeaderSize> header(base);
  if (header.Get(pb::kEnabled) == 0) return;
  // The header's count is clamped to the records that fit in the mapping. A count of 10 in a
  // mapping that fits 4 reads 4 records, and never beyond the mapping.
  const std::size_t records = std::min<std::size_t>(header.Get(pb::kCount), fits);
  const bool int32Values = kernel.data.motion.path.int32Values;
  for (std::size_t r = 0; r < records; ++r) {
    const common::ConstByteView<common::kPathBufferRecordSize> record(base + pb::RecordOffset(r));
    const std::size_t at = CoordinatesOffsetOf(record.Get(pbr::kCommandCode));
    if (at == 0) continue;
    const bool absolute = record.Get(pbr::kAbsoluteFlag) != 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      // A value that cannot be loaded is taken as 0. A value marked as no move, judged by the
      // int32 setting, leaves that coordinate where it is.
      const std::int64_t value = record.Load<std::int64_t>(at + 8 * i).value_or(0);
      if (IsNoMoveValue(value, int32Values)) continue;
      const double units = motion::WireValueToReal(value);
      // Raw positions still have their zero point in them, because `PutCoordinateValues` subtracts
      // it later. An absolute value therefore gets the zero offset added back. A relative value
      // builds on whatever earlier records produced, so the records must be applied in buffer
      // order.
      positions[i] =
          absolute ? units + kernel.data.coordinates[i].zeroOffset : positions[i] + units;
    }
  }
}

// Where the motion will end, as far as the kernel and the library's buffer
// know it.
void TakeDestinations(const Kernel& kernel, std::uint32_t count, Positions& positions) {
  const KernelData& data = kernel.data;
  const KernelStateFlags& s = data.state;
  const motion::SegmentQueue& queue = data.motionRuntime.path.queue;
  // The buffered moves come after everything already queued. That is why the tail's end is taken
  // first and the buffer is then applied on top of it.
  if (s.pathMode != 0 && s.pathStarted != 0) {
    TakeEndOf(data, queue.tail, count, positions);
    ApplyBufferedMoves(kernel, count, positions);
  } else if (s.pathMode == 0 && s.motionActive != 0 && queue.head != nullptr) {
    TakeEndOf(data, queue.head, count, positions);
  } else {
    TakeSetPositions(data, count, positions);
  }
}

}  // namespace

// Each node's last request result is written as a 4-byte word at byte 4·i. A missing node reports
// 0. No guards are needed.
AfterCommand HandleGetAxisLastOperationError(Kernel& kernel) {
  const StatusCode result = UnderKernelLock(kernel, ResetGate::Skip, {}, [&](KernelData& data) {
    NodeConfiguration& nodes = data.nodeConfiguration;
    for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
      const NodeObject* node = nodes.Node(i);
      const StatusCode last = node != nullptr ? node->can->request.lastResult : 0;
      static_cast<void>(kernel.Block().Store<std::uint32_t>(cb::PayloadAt(4 * i), last));
    }
    return common::kKernelSuccess;
  });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleGetPosition(Kernel& kernel) {
  return AnswerCoordinates(
      kernel, ResetGate::Check, kCycleGuards,
      [](const KernelData& data, std::uint32_t i) { return data.motionRuntime.axes[i].actual; });
}

AfterCommand HandleGetDesiredPos(Kernel& kernel) {
  return AnswerCoordinates(kernel, ResetGate::Skip, kHomedGuards,
                           [](const KernelData& data, std::uint32_t i) {
                             return data.motionRuntime.path.axes[i].setPosition;
                           });
}

// The lambda ignores its data reference because `TakeDestinations` needs the whole kernel,
// including the path-buffer mapping, and reads its data through it.
AfterCommand HandleGetDestinationPos(Kernel& kernel) {
  const StatusCode result =
      UnderKernelLock(kernel, ResetGate::Skip, kHomedGuards, [&](KernelData&) {
        const std::uint32_t count = PayloadCoordinateCount(kernel);
        Positions positions{};
        TakeDestinations(kernel, count, positions);
        PutCoordinateValues(kernel, count, positions);
        return common::kKernelSuccess;
      });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

AfterCommand HandleGetAxisPosition(Kernel& kernel) {
  const StatusCode result =
      UnderKernelLock(kernel, ResetGate::Check, kCycleGuards, [&](KernelData& data) {
        NodeConfiguration& nodes = data.nodeConfiguration;
        for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
          const NodeObject* node = nodes.Node(i);
          const double position =
              node != nullptr ? data.motionRuntime.nodes[i].actual - node->zeroPoint : 0.0;
          PutPayloadWireValue(kernel, 8 * i, position);
        }
        return common::kKernelSuccess;
      });
  AnswerCommand(kernel, result);
  return AfterCommand::KeepServing;
}

}  // namespace vantor::kernel
