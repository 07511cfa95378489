// An in-process kernel in CNC mode for the path commands: X, Y and Z on the
// path, moving three interpolated drives with round limits, after the
// reset and without motion. Commands go through the dispatcher and the
// standard request area as the library sends them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "common/command_codes.h"
#include "common/path_buffer.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/data/motion_runtime.h"
#include "kernel/motion/path_interpolation.h"
#include "kernel/path/path_segments.h"
#include "kernel/server/command_dispatcher.h"
#include "kernel/tests/kernel_stand_in.h"
#include "platform/os/wait.h"

namespace vantor::kernel::testing {

namespace cb = common::communication_block;

inline constexpr std::int64_t kUnprogrammed = std::int64_t{1} << 62;
// Used for the coordinate count, the interpolated node count, the block's current coordinate count
// and the bound of the per-coordinate loop, so the coordinates and nodeLimits arrays must hold at
// least this many entries.
inline constexpr std::int32_t kCoordinates = 3;

class PathKernel {
 public:
  // The request area and the data locks are created first; the state flags then mark the cycle,
  // bus, sync and periphery PDO as running and the kernel as CNC-initialised, and node 0 is placed
  // only when withNode asks for it.
  explicit PathKernel(bool withNode = false) {
    CreateStandardRequestArea(kernel_);
    KernelData& data = kernel_.data;
    CreateKernelDataLocks(data);
    KernelStateFlags& s = data.state;
    s.cycleRunning = s.busOk = s.syncRunning = s.peripheryPdoOk = 1;
    s.SetCncInitialised(true);
    data.coordinateCount = kCoordinates;
    data.nodeConfiguration.interpolatedNodeCount = kCoordinates;
    for (std::int32_t i = 0; i < kCoordinates; ++i) {
      data.coordinates[i].settings.linear = 1;
      data.coordinates[i].settings.onPath = 1;
      motion::NodeLimits& limits = data.planning.nodeLimits[i];
      limits.maxVelocity = 100.0;
      limits.maxAcceleration = 1000.0;
      limits.maxJerk = 10000.0;
      limits.kv = 20.0;
    }
    motion::PathParameters& path = data.motion.path;
    path.cycleTime = 0.001;
    path.RadiusRoundingError = 0.01;
    path.AngleRoundingError = 1e-6;
    path.RadiusError = 0.01;
    path.PathError = 0.05;
    // Converts degrees to radians: π/180 is about 0.01745, so 90 becomes about 1.5708.
    path.AngleToRadianFac = std::acos(-1.0) / 180.0;
    data.motion.segmentCapacity = 4;
    data.motion.linearTeachInVelocity = 10.0;
    data.motion.rotaryTeachInVelocity = 11.0;
    data.motion.linearRapidVelocity = 80.0;
    data.motion.rotaryRapidVelocity = 81.0;
    data.motion.linearProcessVelocity = 50.0;
    data.motion.rotaryProcessVelocity = 51.0;
    // Called only after the planning limits and motion values above have been set.
    SetUpMotionRuntime(data);
    // Also writes the coordinate count into the communication block.
    kernel_.Block().Set(cb::kCurrentCoordinateCount, kCoordinates);
    if (withNode) PlaceReadyNode();
  }

  // Empties the segment queue and drops pending events before freeing finished segments; the flags
  // that ClearSegmentQueue writes are thrown away.
  ~PathKernel() {
    KernelData& data = kernel_.data;
    motion::PathFlags flags;
    motion::ClearSegmentQueue(data.motionRuntime.path, flags);
    motion::DropPendingEvents(data.motionRuntime.path);
    FreeFinishedSegments(data);
  }

  Kernel& kernel() { return kernel_; }
  KernelData& data() { return kernel_.data; }
  KernelStateFlags& state() { return kernel_.data.state; }
  motion::SegmentQueue& queue() { return kernel_.data.motionRuntime.path.queue; }
  common::CommunicationBlockView block() { return kernel_.Block(); }

  void Word(std::size_t at, std::uint32_t value) {
    ASSERT_TRUE(block().Store<std::uint32_t>(cb::PayloadAt(at), value));
  }
  void Value(std::size_t at, std::int64_t value) {
    ASSERT_TRUE(block().Store<std::int64_t>(cb::PayloadAt(at), value));
  }
  std::uint32_t AnswerWord(std::size_t at) {
    // A failed load gives 0xDEADBEEF rather than 0, so it does not read as a zero answer.
    return block().Load<std::uint32_t>(cb::PayloadAt(at)).value_or(0xDEADBEEF);
  }

  common::StatusCode Run(common::CommandCode code) {
    block().Set(cb::kCommandCode, static_cast<std::uint32_t>(code));
    // The result is preset to success, so a handler that writes no result reads as successful.
    block().Set(cb::kResult, common::kKernelSuccess);
    EXPECT_EQ(DispatchCommand(kernel_), AfterCommand::KeepServing);
    // The wait uses a zero timeout, so the command must have answered before DispatchCommand
    // returned; the reset that follows keeps this signal from satisfying the next Run.
    EXPECT_EQ(os::WaitForOne(kernel_.standard.kernelReady, 0).kind, os::WaitKind::Signalled);
    static_cast<void>(kernel_.standard.kernelReady.Reset());
    return block().Get(cb::kResult);
  }

  // Code 36 with the X, Y, Z values.
  common::StatusCode Move(std::initializer_list<std::int64_t> values, bool absolute = false,
                          bool rapid = false) {
    Word(0, absolute ? 1 : 0);
    Word(4, rapid ? 1 : 0);
    // Values are stored from offset 8 in steps of 8; with fewer than three values, the later slots
    // keep whatever earlier commands wrote, because Run does not clear the payload.
    std::size_t at = 8;
    for (const std::int64_t value : values) {
      Value(at, value);
      at += 8;
    }
    return Run(common::CommandCode::Move);
  }

  // Code 37 (by end point) or 38 (by sweep angle) in the plane of the two
  // selectors, relative, counter-clockwise.
  common::StatusCode Arc(common::CommandCode code, std::int64_t first, std::int64_t second,
                         std::initializer_list<std::int64_t> rest) {
    Word(0, 0);
    Value(8, first);
    Value(16, second);
    // The selectors go at 8 and 16, a constant 1 at 24, and the remaining values from 32 on, 8
    // bytes apart.
    Value(24, 1);
    std::size_t at = 32;
    for (const std::int64_t value : rest) {
      Value(at, value);
      at += 8;
    }
    return Run(code);
  }

  common::StatusCode PathVelocity(std::int64_t linear, std::int64_t rotary) {
    Value(0, linear);
    Value(8, rotary);
    return Run(common::CommandCode::PathVelocity);
  }

  common::StatusCode SetWord(common::CommandCode code, std::uint32_t value) {
    Word(0, value);
    return Run(code);
  }

  // Node `index` (CAN id `index` + 1) ready and homed, counted with the
  // nodes before it.
  void PlaceReadyNode(std::uint32_t index = 0) {
    NodeConfiguration& nodes = kernel_.data.nodeConfiguration;
    // The node id is index + 1 stored as a byte, so index must stay below 255.
    nodes.Place(index, canopen::NodeSetup{.nodeId = static_cast<std::uint8_t>(index + 1)});
    // The count only grows: placing node 2 and then node 0 leaves it at 3.
    nodes.table.nodeCount = std::max(nodes.table.nodeCount, index + 1);
    NodeObject& record = nodes.records[index];
    // Each placed node gets new request and access mutexes.
    record.requestMutex = os::Mutex::CreateUnnamed(false).take();
    record.accessMutex = os::Mutex::CreateUnnamed(false).take();
    // Sets every latched and every current flag in the node's CAN record.
    record.can->latched.SetAll(true);
    record.can->current.SetAll(true);
  }

 private:
  Kernel kernel_;
};

}  // namespace vantor::kernel::testing
