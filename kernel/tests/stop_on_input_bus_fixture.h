// The stop-on-input mode over the real channel-1 driver and simulated
// drives: drives 1 and 2 interpolated (drive 3 and an I/O module, node 10,
// on the bus unconfigured),
// the cycle's motion processing after every exchange, the mode configured
// on drive 1's input, and code 36 as the library sends it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "common/stop_on_input_records.h"
#include "kernel/cycle/can_object_steps.h"
#include "kernel/data/kernel_locks.h"
#include "kernel/motion/path_interpolation.h"
#include "kernel/motion/segment_preparation.h"
#include "kernel/motion/segment_queue.h"
#include "kernel/path/path_events.h"
#include "kernel/path/path_segments.h"
#include "kernel/tests/kernel_bus_fixture.h"
#include "sim/canopen/node_station.h"
#include "sim/drives/io_module.h"

namespace vantor::kernel::testing {

namespace stop_on_input_bus {

using canopen::testing::BusDrive;
using common::StatusCode;
using namespace std::chrono_literals;
namespace sp = common::stop_on_input_parameters;
namespace cb = common::communication_block;

inline constexpr StatusCode kOk = common::kKernelSuccess;
inline constexpr double kBootWaitMicroseconds = 200000.0;
inline constexpr double kPathVelocity = 5000.0;  // units/s
inline constexpr std::uint16_t kStopOnInput = 0x205C;
inline constexpr std::uint8_t kModuleNodeId = 10;
// The module's first transmit PDO: its two input bytes.
inline constexpr std::uint16_t kModuleCobId = 0x180 + kModuleNodeId;

inline std::vector<BusDrive> Drives() {
  std::vector<BusDrive> drives(3);
  for (BusDrive& drive : drives) drive.guarding = {100, 3};
  return drives;
}

class StopOnInputBusFixture : public KernelBusFixture {
 protected:
  StopOnInputBusFixture() : KernelBusFixture(Drives()) {
    exchangeAnswerCycles_ = 200;
    Models([this](sim::Machine& machine) {
      sim::canopen::NodeOptions options;
      options.nodeId = kModuleNodeId;
      auto station = std::make_unique<sim::canopen::NodeStation>(options);
      auto module = std::make_unique<sim::drives::IoModule>(station->Node());
      module_ = module.get();
      moduleStation_ = station.get();
      station->AdoptApplication(std::move(module));
      machine.AddStation("can0", std::move(station));
      return 0;
    });
  }

  template <typename Look>
  auto UnderLock(Look look) {
    KernelDataLock lock(kernel_.data);
    return look(kernel_.data);
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartKernel());
    ASSERT_EQ(InitialiseAndStartTheCycle(
                  {.nodes = {{1, 0}, {2, 0}}, .resetNodeDelayMicroseconds = kBootWaitMicroseconds}),
              kOk);
    // The cycle runs its hooks under the kernel data lock: set between two
    // cycles.
    UnderLock([this](KernelData&) {
      afterExchange_ = [this](common::ExchangeBuffer& exchange) { steps_.ProcessMotion(exchange); };
      return 0;
    });
    ASSERT_EQ(Run(15), kOk);
    UnderLock([](KernelData& data) {
      for (std::uint32_t i = 0; i < 2; ++i) {
        canopen::NodeObject& node = *data.nodeConfiguration.Node(i)->can;
        node.latched.Set(StatusFlag::Homed, true);
        node.current.Set(StatusFlag::Homed, true);
      }
      return 0;
    });
  }

  void TearDown() override {
    StopTheCycle();
    motion::PathFlags flags;
    motion::ClearSegmentQueue(kernel_.data.motionRuntime.path, flags);
    FreeRetiredSegments(kernel_.data, events_);
    KernelBusFixture::TearDown();
  }

  bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::int32_t PositionOf(std::uint8_t id) {
    return Models([&](sim::Machine&) { return Drive(id).ReportedPosition(); });
  }
  std::uint64_t DriveObject(std::uint8_t id, std::uint8_t subindex) {
    return Models(
        [&](sim::Machine&) { return DriveNode(id).Objects().Unsigned(kStopOnInput, subindex); });
  }

  // Code 87 with drive 1's own input (mode 2, or mode 3 with a mask of
  // axis 0 alone): bits 4 and 5 watched, bit 4 set fires.
  StatusCode ConfigureOnDriveOne(std::uint32_t perMoveStopValue = 0, std::uint8_t mode = 2) {
    sp::Record record;
    record.Set(sp::kPerMoveStopValue, perMoveStopValue);
    record.Set(sp::kMode, mode);
    record.Set(sp::kInputMask, 0x30);
    record.Set(sp::kInputLevels, 0x10);
    record.Set(sp::kInputAxis, 0);
    record.Set(sp::kInputSlave, -1);
    record.Set(sp::kAxisMask, mode == 3 ? 1u : 0u);
    kernel_.Block().CopyIn(sp::kBlockOffset, record.Bytes());
    return Run(87);
  }

  // Code 87 with the I/O module's first input byte (mode 1): bits 4 and 5
  // watched, bit 4 set fires.
  StatusCode ConfigureOnModule() {
    sp::Record record;
    record.Set(sp::kMode, 1);
    record.Set(sp::kInputMask, 0x30);
    record.Set(sp::kInputLevels, 0x10);
    record.Set(sp::kSourceNodeId, kModuleNodeId);
    record.Set(sp::kSourceCobId, kModuleCobId);
    record.Set(sp::kSourceValid, 1u);
    kernel_.Block().CopyIn(sp::kBlockOffset, record.Bytes());
    return Run(87);
  }

  // The kernel leaves the module to the application, which starts it: the
  // module takes an NMT start as from the bus and sends its inputs from
  // then on.
  void StartModule() {
    Models([&](sim::Machine& machine) {
      sim::CanFrame start;
      start.length = 2;
      start.data[0] = 0x01;
      start.data[1] = kModuleNodeId;
      moduleStation_->Node().Receive(start, machine.Sim().Now());
      return 0;
    });
  }

  void SetModuleInputs(std::uint8_t value) {
    Models([&](sim::Machine&) {
      module_->SetInputs(0, value);
      return 0;
    });
  }

  StatusCode RunMode(bool arm) {
    kernel_.Block().Set(common::stop_on_input_run::kArm, arm ? 1u : 0u);
    return Run(92);
  }

  // A single absolute line to (x, y), queued and started as code 36 does
  // once its guards passed.
  void MoveTo(double x, double y) {
    UnderLock([&](KernelData& data) {
      std::vector<motion::CoordinateInput> coordinates(2);
      for (motion::CoordinateInput& coordinate : coordinates) coordinate.onPath = true;
      const std::span<const motion::NodeLimits> limits(data.planning.nodeLimits.data(), 2);
      const motion::PlaneRotation rotation{};
      const motion::PlanningContext context{data.motion.path, rotation, false, coordinates, limits};
      motion::PathMotion& path = data.motionRuntime.path;
      const std::vector<motion::CommandValue> values{{x, true}, {y, true}};
      auto* segment = new motion::PathSegment;
      const motion::LinearMove move{false, true, false, values};
      if (!motion::PrepareLinearSegment(move, path.queue.tail, *segment, context)) {
        delete segment;
        ADD_FAILURE() << "line to " << x << ", " << y << " refused";
        return 0;
      }
      motion::AppendSegment(path.queue, *segment);
      path.ramp = {};
      path.segmentFinished = true;
      path.programmedVelocity = kPathVelocity;
      data.state.motionActive = 1;
      data.state.pathActive = 1;
      return 0;
    });
  }

  // Code 36: an absolute feed move to (x, y) on linear coordinates.
  StatusCode MoveCommand(std::int64_t x, std::int64_t y) {
    UnderLock([](KernelData& data) {
      for (std::uint32_t i = 0; i < 2; ++i) data.coordinates[i].settings.linear = 1;
      data.motionRuntime.path.linearProcessVelocity = kPathVelocity;
      return 0;
    });
    auto block = kernel_.Block();
    block.Set(cb::kCurrentCoordinateCount, 2);
    block.Set(common::Field<std::uint32_t, 0x44>{}, 1);
    block.Set(common::Field<std::uint32_t, 0x48>{}, 0);
    block.Set(common::Field<std::int64_t, 0x4C>{}, x);
    block.Set(common::Field<std::int64_t, 0x54>{}, y);
    return Run(36);
  }

  std::int32_t QueuedSegments() {
    return UnderLock([](KernelData& d) { return d.motionRuntime.path.queue.count; });
  }

  CanObjectCycleSteps steps_{kernel_.data, kernel_.canObjects};
  sim::drives::IoModule* module_ = nullptr;
  sim::canopen::NodeStation* moduleStation_ = nullptr;
  KernelPathEvents events_;
};

}  // namespace stop_on_input_bus

using stop_on_input_bus::StopOnInputBusFixture;

}  // namespace vantor::kernel::testing
