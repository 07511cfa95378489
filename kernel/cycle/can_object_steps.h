// The CAN object list plugged into the real-time cycle: its service and
// scheduling around the raw request, its free-record table for the raw
// request, its state check in the motion processing, and the admission of
// the applications' raw frames on the server thread.
#pragma once

#include "kernel/canopen/can_object_list.h"
#include "kernel/canopen/node_object.h"
#include "kernel/cycle/cycle_steps.h"
#include "kernel/data/kernel_data.h"

namespace vantor::kernel {

// The nodes whose identifiers the list's rules protect. The CNC
// initialisation builds them into the node configuration; a kernel without
// it has none.
const canopen::NodeTable& ConfiguredCanNodes(const KernelData& data) noexcept;

// An application's raw frame to a configured node waits at most as long as
// the first node's requests do: its countdown reload (cycles) times the
// cycle time, truncated to whole microseconds and at least 0.
std::uint32_t CapToNodeAnswerTime(std::uint32_t timeoutMicroseconds, std::int32_t countdownReload,
                                  double cycleSeconds) noexcept;

// The node configuration's homing-break event as the homing steps poll it.
class HomingBreakEvent final : public canopen::HomingBreakSignal {
 public:
  explicit HomingBreakEvent(NodeConfiguration& nodes) noexcept : nodes_(nodes) {}
  bool IsSet() noexcept override;
  void Reset() noexcept override;

 private:
  NodeConfiguration& nodes_;
};

class CanObjectCycleSteps : public CycleSteps {
 public:
  CanObjectCycleSteps(KernelData& data, canopen::CanObjectList& list) noexcept
      : data_(data), list_(list), homingBreak_(data.nodeConfiguration) {}

  void ServeCanObjectList(common::ExchangeBuffer& exchange) noexcept override;
  void ScheduleCanObjects(common::ExchangeBuffer& exchange) noexcept override;
  // The global slot's installed step.
  void RunGlobalStep(common::ExchangeBuffer& exchange) noexcept override;
  void ProcessMotion(common::ExchangeBuffer& exchange) noexcept override;
  void DropPendingEvents() noexcept override;
  void EndMotionWithoutBus(common::ExchangeBuffer& exchange) noexcept override;
  // The node request slots: every installed step each cycle, and every
  // pending request ended when the cycle ends.
  void RunNodeSteps(common::ExchangeBuffer& exchange) noexcept override;
  // Only in path mode or while a motion runs, the drives' answers flowing:
  // there the commands that come are the path's moves and transfers, the
  // status and the motion state, none of which waits for the cycle's
  // outcome. Elsewhere a command may look right after another one at what
  // the cycle makes of it (the rows a reset leaves good until the first
  // answers come, the nodes a request step ends), so the set stays held as
  // before. So also while a request's step runs in this cycle (the global
  // slot's in step 6, or a node's), while a node's cyclic answer is missing,
  // and for `kSettlingCycles` after any of these.
  // Except the start of a started path's motion: the cycle enables the
  // drives with steps of its own and starts their answers again, which
  // takes the driver some periods; no command waits for that, and the
  // application goes on handing the path over meanwhile.
  bool DataSettledForHandlers() noexcept override;
  void CompletePendingRequests() noexcept override;
  // The output's ring, emptied when the exchange fails or stalls.
  void ResetVelocityOutputIndexes() noexcept override;
  FreeRecordTable* CanObjectFreeRecords() noexcept override { return &list_.freeRecords; }
  bool NodesStopping() noexcept override { return data_.nodeConfiguration.stoppingWord != 0; }
  [[nodiscard]] common::StatusCode CheckApplicationCanRequest(
      ApplicationCanRequest& request) noexcept override;

 private:
  KernelData& data_;
  canopen::CanObjectList& list_;
  HomingBreakEvent homingBreak_;
  static constexpr std::uint32_t kSettlingCycles = 2;
  // The global slot had a step installed when step 6 ran.
  bool globalStepRan_ = false;
  std::uint32_t settlingCycles_ = kSettlingCycles;
};

}  // namespace vantor::kernel
