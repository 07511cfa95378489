// Kernel records for six interpolated drives on one path, without a bus,
// for the benchmark and the test of the cycle's whole motion processing:
// a driver that plays one queued entry per cycle, drives that answer with
// the set-point they were sent last, and the two programs both run: a dense
// path of 0.05 mm lines appended while it runs, and a program of helices.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/exchange_buffer.h"
#include "kernel/data/kernel_data.h"
#include "kernel/motion/look_ahead.h"
#include "kernel/motion/segment_preparation.h"
#include "kernel/motion/segment_queue.h"
#include "kernel/motion/tests/machine_fixture.h"

namespace vantor::kernel::testing {

inline constexpr std::uint32_t kSixAxes = 6;
inline constexpr std::uint32_t kSixDriveCycleMicroseconds = 1000;
inline constexpr double kSixDriveIncrementsPerUnit = 10000.0;
// Operation enabled, set-point taken (bit 15).
inline constexpr std::uint16_t kSixDriveRunningStatusword = 0x8027;

class SixDriveKernel {
 public:
  struct NoLock : motion::LookAheadLock {
    bool ReleaseAndRetake() override { return true; }
  };

  SixDriveKernel() {
    namespace xb = common::exchange_buffer;
    machine_.coordinates.push_back(motion::CoordinateInput{});
    machine_.nodes.push_back(machine_.nodes.front());
    KernelData& d = *data;
    for (std::uint32_t i = 0; i < kSixAxes; ++i) {
      canopen::NodeSetup setup;
      setup.nodeId = static_cast<std::uint8_t>(i + 1);
      setup.sendRecord = 2 * i + 1;
      setup.answerRecord = 2 * i + 2;
      canopen::NodeObject* node = d.nodeConfiguration.Place(i, setup);
      node->scalingOn = 1;
      node->scalingDivisor = kSixDriveIncrementsPerUnit;
      node->latched.SetAll(true);
      node->current.SetAll(true);
      node->cyclicExchange = 1;
      d.motionRuntime.nodes[i].answerValid = 1;
      statuswords_[i] = kSixDriveRunningStatusword;
    }
    d.nodeConfiguration.table.nodeCount = kSixAxes;
    d.nodeConfiguration.interpolatedNodeCount = kSixAxes;
    d.coordinateCount = kSixAxes;
    d.globalSlot.request.record = 2 * kSixAxes + 1;
    d.globalSlot.request.replied = {1, 1};
    d.globalSlot.request.armed = {1, 1};
    d.motion.path.cycleTime = kSixDriveCycleMicroseconds * 1e-6;
    d.motion.fill.fillLevel = 12;
    d.motion.fill.driveBufferDepth = 3;
    d.state.syncRunning = 1;
    d.state.driveEnable = 1;
    d.state.haltOk = 1;
    motion::PathMotion& path = d.motionRuntime.path;
    path.axisCount = kSixAxes;
    path.entryAxisCount = kSixAxes;
    for (std::uint32_t axis = 0; axis < kSixAxes; ++axis) {
      path.axes[axis].onPath = machine_.coordinates[axis].onPath;
      path.axes[axis].linear = machine_.coordinates[axis].linear;
      path.entryAxes[axis] = motion::EntryAxis{axis, true, kSixDriveIncrementsPerUnit, axis, 0};
    }
    path.programmedVelocity = 60.0;
    exchange->Set(xb::kStatus, common::kDriverSuccess);
    exchange->Set(xb::kRingControl, xb::kRingRunning);
  }

  // The drive answers `statusword` from the next cycle on.
  void AnswerWith(std::uint32_t axis, std::uint16_t statusword) { statuswords_[axis] = statusword; }

  // Appends one 0.05 mm line of the dense path while it runs (at most 40
  // queued); false once `lines` were appended.
  bool AppendDenseLines(long lines) {
    motion::PathMotion& path = data->motionRuntime.path;
    while (appended_ < lines && path.queue.count < 40) {
      heading_ += std::sin(static_cast<double>(appended_) * 0.37) * 0.05;
      owned_.push_back(std::make_unique<motion::PathSegment>());
      for (std::uint32_t axis = 0; axis < kSixAxes; ++axis) {
        machine_.coordinates[axis].position = path.axes[axis].setPosition;
      }
      const auto values = motion::testing::Machine::Values(
          {0.05 * std::cos(heading_), 0.05 * std::sin(heading_), 0.0, 0.001, 0.0, 0.001});
      const motion::LinearMove move{false, false, false, values};
      if (motion::PrepareLinearSegment(move, path.queue.tail, *owned_.back(), machine_.Context())) {
        Append(*owned_.back());
      }
      ++appended_;
    }
    return appended_ < lines;
  }

  // Queues `count` helices of three turns in the XY plane, rising on Z.
  void QueueHelices(int count) {
    motion::PathMotion& path = data->motionRuntime.path;
    for (int i = 0; i < count; ++i) {
      owned_.push_back(std::make_unique<motion::PathSegment>());
      const auto values = motion::testing::Machine::Values(
          {0, 1, 1, 350.0, 5.0 + i % 7, 1.0, 0, 0, 0.5, 0.0, 0.0, 0.0});
      const motion::ArcMove move{false, false, values};
      if (motion::PrepareArcSegment(move, path.queue.tail, *owned_.back(), machine_.Context())) {
        Append(*owned_.back());
      }
    }
  }

  // One cycle: the driver takes what was written and plays one entry (a
  // ring being started runs from now on), the drives answer, then
  // `process` runs the kernel's motion processing.
  template <typename Process>
  void Cycle(Process&& process) {
    namespace xb = common::exchange_buffer;
    if (exchange->Get(xb::kRingControl) == xb::kRingStart) {
      exchange->Set(xb::kRingControl, xb::kRingRunning);
    }
    queued_ = std::max(queued_ + exchange->Get(xb::kSetpointCount) - 1, 0);
    exchange->Set(xb::kSetpointCount, static_cast<std::int16_t>(queued_));
    exchange->Set(xb::kCycleMicroseconds, kSixDriveCycleMicroseconds);
    Answer();
    process();
    entries += std::max<std::int16_t>(exchange->Get(xb::kSetpointCount), 0);
    ++cycles;
  }

  bool Stopped() const { return data->state.quickStopping != 0 || data->state.stopped != 0; }

  std::unique_ptr<KernelData> data = std::make_unique<KernelData>();
  std::unique_ptr<common::ExchangeBuffer> exchange = std::make_unique<common::ExchangeBuffer>();
  long entries = 0;
  long cycles = 0;

 private:
  void Append(motion::PathSegment& segment) {
    motion::PathMotion& path = data->motionRuntime.path;
    motion::AppendSegment(path.queue, segment);
    motion::PlanSegmentLookAhead(path.queue, lock_);
    data->state.motionActive = 1;
    data->state.pathActive = 1;
  }

  void Answer() {
    namespace mr = common::message_record;
    for (std::uint32_t i = 0; i < kSixAxes; ++i) {
      auto record = *common::MessageRecordIn(*exchange, 2 * i + 2);
      std::uint8_t bytes[8]{};
      const std::int32_t position = data->motionRuntime.path.entryAxes[i].lastSent;
      std::memcpy(bytes, &position, sizeof position);
      bytes[4] = static_cast<std::uint8_t>(statuswords_[i]);
      bytes[5] = static_cast<std::uint8_t>(statuswords_[i] >> 8);
      static_cast<void>(record.CopyIn(mr::kData.kOffset, bytes));
      record.Set(mr::kLength, 8);
      record.Set(mr::kResult, 0);
    }
  }

  motion::testing::Machine machine_;
  NoLock lock_;
  std::uint16_t statuswords_[kSixAxes]{};
  std::vector<std::unique_ptr<motion::PathSegment>> owned_;
  std::int32_t queued_ = 0;
  long appended_ = 0;
  double heading_ = 0.0;
};

}  // namespace vantor::kernel::testing
