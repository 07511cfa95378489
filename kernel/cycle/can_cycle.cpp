#include "kernel/cycle/can_cycle.h"

#include <pthread.h>

#include <array>
#include <atomic>

#include "common/communication_block.h"
#include "common/driver_requests.h"
#include "kernel/cycle/application_can_steps.h"
#include "kernel/data/kernel_locks.h"
#include "platform/os/timing.h"
#include "platform/os/wait.h"

namespace vantor::kernel {

namespace {

namespace eb = common::exchange_buffer;
namespace cb = common::communication_block;

class Cycle {
 public:
  explicit Cycle(CycleLink& link) noexcept
      : link_(link), state_(link.data.state), exchangeRequest_(link.exchangeEvent) {}

  std::uint32_t Run() noexcept {
    ClearExchange();
    for (;;) {
      held_ = Held{};
      held_.cycleMutex = TakeCycleMutex();
      if (StopSeen()) return Stop();
      const bool cnc = state_.cncInitialised.load(std::memory_order_acquire) == 1;
      ToggleHeartbeat();
      link_.filter.TakeInto(link_.exchange);
      if (!ServeApplicationRequest(cnc)) return Stop();
      if (cnc && !RunGlobalStep()) return Stop();
      held_.cycleSet = cnc && LockStatusDataUnlessStopped(link_.data, link_.stopEvent);
      if (cnc && !held_.cycleSet && StopSeen()) return Stop();
      if (held_.cycleSet) {
        dataSettled_ = link_.steps.DataSettledForHandlers();
        link_.steps.RunNodeSteps(link_.exchange);
      }
      if (!cnc) {
        link_.exchange.Set(eb::kSetpointCount, 0);
        link_.exchange.Set(eb::kRingControl, eb::kRingNotInUse);
      }

      const ExchangeOutcome outcome = Exchange();
      switch (outcome) {
        case ExchangeOutcome::NotSent:
          break;
        case ExchangeOutcome::TimedOut:
          TimeoutPath();
          return kCycleEndedByTimeout;
        case ExchangeOutcome::Stopped:
          // The driver still holds the exchange: it gives it back before the
          // thread leaves, as at a time-out.
          LeaveHoldingExchange();
          return kCycleEndedByStop;
        case ExchangeOutcome::StoppedAfterAnswer:
          return Stop();
        case ExchangeOutcome::Completed:
          if (link_.exchange.Get(eb::kStatus) != common::kDriverSuccess) {
            ErrorPath();
          } else if (held_.cycleSet) {
            if (state_.busOk == 0) {
              ErrorPath();
            } else {
              link_.data.motionRuntime.applicationRequestPending = link_.canRequest.busy;
              link_.steps.ProcessMotion(link_.exchange);
            }
          }
          break;
      }
      ReleaseHeld();
      PaceNextCycle(outcome);
    }
  }

 private:
  struct Held {
    bool cycleMutex = false;
    // Kernel data, global slot and object list, taken together in step 7.
    bool cycleSet = false;
  };

  // Stopped: the stop came while the driver held the exchange.
  // StoppedAfterAnswer: it came while the cycle took its locks back.
  enum class ExchangeOutcome { NotSent, Completed, TimedOut, Stopped, StoppedAfterAnswer };

  // The record starts empty: no message codes, no mask requests, the ring
  // off, and a good status, so the first raw request sees no stale failure.
  void ClearExchange() noexcept {
    link_.exchange = common::ExchangeBuffer{};
    link_.exchange.Set(eb::kStatus, common::kDriverSuccess);
  }

  void ToggleHeartbeat() noexcept {
    if (link_.heartbeat == nullptr) return;
    std::atomic_ref<std::uint8_t> beat(*link_.heartbeat);
    const std::uint8_t now = beat.load(std::memory_order_relaxed);
    beat.store(now != cb::kHeartbeatLow ? cb::kHeartbeatLow : cb::kHeartbeatHigh,
               std::memory_order_relaxed);
  }

  RawRequestCycle RawRequest(FreeRecordTable* freeRecords) noexcept {
    return RawRequestCycle{link_.canRequest, link_.exchange, link_.data.nodeConfiguration,
                           freeRecords, link_.steps.NodesStopping()};
  }

  // Every lock of the cycle is waited for together with the stop event: a
  // handler that holds one never keeps the kernel from ending.
  bool TakeCycleMutex() noexcept {
    const os::WaitResult taken =
        os::WaitForAny({&link_.stopEvent, &link_.cycleMutex}, os::kInfinite);
    return taken.acquired() && taken.index == 1;
  }

  bool StopSeen() const noexcept { return os::WaitForOne(link_.stopEvent, 0).acquired(); }

  std::uint32_t Stop() noexcept {
    StopPath();
    return kCycleEndedByStop;
  }

  // False when the stop came while the cycle waited for the object list.
  bool ServeApplicationRequest(bool cnc) noexcept {
    if (cnc && LockCanObjectListUnlessStopped(link_.data, link_.stopEvent)) {
      RawRequestCycle raw = RawRequest(link_.steps.CanObjectFreeRecords());
      CompleteApplicationCanRequest(raw);
      link_.steps.ServeCanObjectList(link_.exchange);
      StartApplicationCanRequest(raw);
      link_.steps.ScheduleCanObjects(link_.exchange);
      UnlockCanObjectList(link_.data);
      return true;
    }
    if (cnc && StopSeen()) return false;
    RawRequestCycle raw = RawRequest(nullptr);
    CompleteApplicationCanRequest(raw);
    StartApplicationCanRequest(raw);
    return true;
  }

  // False when the stop came while the cycle waited for the global slot.
  bool RunGlobalStep() noexcept {
    if (!LockGlobalRequestSlotUnlessStopped(link_.data, link_.stopEvent)) return !StopSeen();
    link_.steps.RunGlobalStep(link_.exchange);
    UnlockGlobalRequestSlot(link_.data);
    return true;
  }

  // The driver's answer paces the cycle: after it the cycle goes straight
  // on to its next exchange, which the driver holds until its next exchange
  // point. A cycle that left its set to the handlers over the wait has given
  // them their turn; otherwise handlers that wait for the locks just
  // released get them first, for at most the pause. An exchange that was not
  // sent, or an answer that came at once, did not pace the cycle: then the
  // cycle pauses, so that it never runs without blocking.
  void PaceNextCycle(ExchangeOutcome outcome) noexcept {
    const bool paced = outcome == ExchangeOutcome::Completed &&
                       exchangeWaitMicroseconds_ >= kShortestPacedWaitMicroseconds;
    if (!paced) {
      os::Sleep(link_.timings.pauseMs);
    } else if (!setLeftOverWait_) {
      LeaveLocksToWaitingHandlers(link_.data, link_.timings.pauseMs);
    }
  }

  // The lock set of step 7 is left to the handlers while the driver holds
  // the exchange and taken back once it answers (see LeaveCycleSetOverWait).
  ExchangeOutcome Exchange() noexcept {
    setLeftOverWait_ = false;
    if (!link_.exchangeEvent.Reset()) return ExchangeOutcome::NotSent;
    const std::uint64_t sentAt = os::MonotonicMicroseconds();
    auto bytes = link_.exchange.MutableBytes();
    static_cast<void>(link_.overlappedDevice.ControlOverlapped(common::IOCTL_CAN_CYCLIC_EXCHANGE,
                                                               bytes, bytes, exchangeRequest_));
    const bool leftToHandlers = LeaveCycleSetOverWait();
    setLeftOverWait_ = leftToHandlers;
    // A request that could not be sent has completed already; its status
    // tells. The teardown does not wait for a driver that is slow to answer.
    auto woken = os::WaitForAny({&link_.exchangeEvent, &link_.stopEvent}, link_.exchangeTimeoutMs);
    if (woken.kind == os::WaitKind::Timeout) woken = LookAgainForTheAnswer();
    exchangeWaitMicroseconds_ = os::MonotonicMicroseconds() - sentAt;
    // Every way out below finds the set held again unless the stop came
    // first (or the take failed as at step 7): the error, time-out and stop
    // paths end the motion under it.
    if (leftToHandlers) held_.cycleSet = LockStatusDataUnlessStopped(link_.data, link_.stopEvent);
    if (!woken.acquired()) return ExchangeOutcome::TimedOut;
    if (woken.index != 0) return ExchangeOutcome::Stopped;
    if (leftToHandlers && !held_.cycleSet && StopSeen()) return ExchangeOutcome::StoppedAfterAnswer;
    if (!os::IoSucceeded(exchangeRequest_.Status())) {
      link_.exchange.Set(eb::kStatus, kExchangeRequestFailed);
    }
    return ExchangeOutcome::Completed;
  }

  // The time-out ran out, but that may only say that this process stood
  // (stopped, or left without the processor) past it: the driver may have
  // answered meanwhile, and the answer waits for the handle's reader, which
  // stood too. Only an answer that has not reached the process is missing.
  os::WaitResult LookAgainForTheAnswer() noexcept {
    link_.overlappedDevice.HandOverArrivedAnswers();
    return os::WaitForAny({&link_.exchangeEvent, &link_.stopEvent}, 0);
  }

  // The driver answers after about one period, on a loaded machine now and
  // then after many; holding the kernel data lock through that wait would
  // make every command wait for the driver. Nothing of the set is needed
  // meanwhile: the node steps check their answers in the next cycle's step
  // 7, the motion processing writes set-points for the next exchange, and no
  // handler touches the exchange record, so handlers work on the kernel data
  // during the wait as they do between two cycles. The global slot and the
  // object list go too: handlers take them after the kernel data lock, so
  // the cycle must not hold them while it takes that lock back; both were
  // free between their own steps and step 7 anyway.
  // While the steps do not call the data settled, the set stays held
  // through the wait as well.
  bool LeaveCycleSetOverWait() noexcept {
    if (!held_.cycleSet || !dataSettled_) return false;
    ReleaseCycleSet();
    return true;
  }

  void ErrorPath() noexcept {
    state_.busOk = 0;
    link_.steps.DropPendingEvents();
    if (held_.cycleSet) link_.steps.EndMotionWithoutBus(link_.exchange);
    if (state_.velocityOutputActive != 0) link_.steps.ResetVelocityOutputIndexes();
    os::Sleep(link_.timings.errorPauseMs);
  }

  // Every request that waits on the cycle ends now, so no handler and no
  // application waits for a cycle that is gone.
  void EndEveryRequest() noexcept {
    state_.cycleRunning = 0;
    link_.steps.DropPendingEvents();
    if (held_.cycleSet) link_.steps.EndMotionWithoutBus(link_.exchange);
    link_.steps.CompletePendingRequests();
    if (state_.velocityOutputActive != 0) link_.steps.ResetVelocityOutputIndexes();
    ReleaseApplicationCanRequestMutexes(link_.canRequest, link_.data.nodeConfiguration);
  }

  void TimeoutPath() noexcept { LeaveHoldingExchange(); }

  void LeaveHoldingExchange() noexcept {
    EndEveryRequest();
    ReleaseCycleSet();
    AbortDriverExchange();
    ReleaseCycleMutex();
  }

  void StopPath() noexcept {
    EndEveryRequest();
    ReleaseHeld();
  }

  // Has the driver give back the exchange it holds. Both waits are bounded:
  // a driver that answers neither must not keep the kernel from ending, and
  // the request records withdraw whatever is still outstanding when the
  // thread leaves.
  void AbortDriverExchange() noexcept {
    if (!link_.abortEvent.Reset()) return;
    os::DeviceOverlapped abortRequest(link_.abortEvent);
    std::array<std::uint8_t, 4> answer{};
    static_cast<void>(link_.overlappedDevice.ControlOverlapped(common::IOCTL_CAN_ABORT_EXCHANGE, {},
                                                               answer, abortRequest));
    static_cast<void>(os::WaitForOne(link_.abortEvent, link_.exchangeTimeoutMs));
    static_cast<void>(os::WaitForOne(link_.exchangeEvent, link_.exchangeTimeoutMs));
  }

  void ReleaseCycleSet() noexcept {
    if (!held_.cycleSet) return;
    UnlockStatusData(link_.data);
    held_.cycleSet = false;
  }

  void ReleaseCycleMutex() noexcept {
    if (!held_.cycleMutex) return;
    static_cast<void>(link_.cycleMutex.Release());
    held_.cycleMutex = false;
  }

  void ReleaseHeld() noexcept {
    ReleaseCycleSet();
    ReleaseCycleMutex();
  }

  CycleLink& link_;
  KernelStateFlags& state_;
  os::DeviceOverlapped exchangeRequest_;
  Held held_;
  std::uint64_t exchangeWaitMicroseconds_ = 0;
  bool dataSettled_ = false;
  // This cycle's set went to the handlers while the driver held the exchange.
  bool setLeftOverWait_ = false;
};

}  // namespace

std::uint32_t CanCycleThread(CycleLink& link) noexcept {
  pthread_setname_np(pthread_self(), kCycleThreadName);
  Cycle cycle(link);
  return cycle.Run();
}

}  // namespace vantor::kernel
