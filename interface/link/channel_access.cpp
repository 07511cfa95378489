#include "interface/link/channel_access.h"

namespace vantor::interface {

namespace cb = common::communication_block;

namespace {

bool IsSet(const os::Event& event) {
  return os::WaitForOne(event, 0).kind == os::WaitKind::Signalled;
}

// Grants of this thread that hold the state lock between them; only the
// first locks it and only the last unlocks it.
thread_local unsigned stateHolders = 0;

// This thread is leaving the channel: its own requests still wait for
// their answers.
thread_local bool leavingThread = false;

}  // namespace

void ChannelGrant::Release() {
  if (area_ != nullptr) {
    area_->mutex.Release();
    area_ = nullptr;
  }
  if (ownsState_) {
    ownsState_ = false;
    if (--stateHolders == 0) Link().guard.unlock_shared();
  }
}

bool ChannelHeldByThisThread() noexcept { return stateHolders != 0; }

void ChannelGrant::LockState() {
  if (stateHolders == 0) Link().guard.lock_shared();
  ++stateHolders;
  ownsState_ = true;
}

common::CommunicationBlockView ChannelGrant::block() const { return Link().channelBlock->Block(); }

common::StatusCode AcquireChannel(AreaKind kind, HomingCheck homing, ChannelGrant& grant) {
  LinkState& link = Link();
  grant.Release();
  grant.LockState();
  if (!link.aliveEvent.valid() || !link.channelBlock) {
    grant.Release();
    return common::kLibraryNotInitialized;
  }
  if (link.linkBroken) {
    grant.Release();
    return common::kLibraryKernelNotFound;
  }
  RequestArea& area =
      kind == AreaKind::Standard ? link.channelBlock->Standard() : link.channelBlock->Sdo();
  const os::WaitResult result =
      homing == HomingCheck::Refuse
          ? os::WaitForAny({&link.aliveEvent, &link.homingActiveEvent, &area.mutex}, os::kInfinite)
          : os::WaitForAny({&link.aliveEvent, &area.mutex}, os::kInfinite);
  const std::size_t mutexIndex = homing == HomingCheck::Refuse ? 2 : 1;
  bool held = result.acquired() && result.index == mutexIndex;
  if (!held && result.acquired() && homing == HomingCheck::Refuse && result.index == 1) {
    // The homing mark may be a dead caller's: the area then lies free with
    // no request in it.
    held = os::WaitForOne(area.mutex, 0).acquired();
    if (held && !IsSet(area.applicationReady)) {
      static_cast<void>(link.homingActiveEvent.Reset());
    } else {
      if (held) area.mutex.Release();
      grant.Release();
      return common::kKernelHomingActive;
    }
  }
  if (!held) {
    grant.Release();
    return common::kLibraryNotInitialized;
  }
  grant.area_ = &area;
  if (IsSet(area.applicationReady)) {
    // A holder that died, or a caller that an exit released, left its
    // request with the kernel, which still serves it (a homing run or an
    // SDO transfer, most likely): its answer must not be taken for ours.
    if (kind == AreaKind::Standard && homing == HomingCheck::Refuse && !area.requestReleased) {
      grant.Release();
      return common::kKernelHomingActive;
    }
    const auto answered = AwaitAnswer(grant);
    if (answered != common::kLibrarySuccess) {
      grant.Release();
      return answered;
    }
    area.requestReleased = false;
  }
  return common::kLibrarySuccess;
}

namespace {

// Sets or resets the requests' end under the state lock, which a thread
// calling back from inside an export holds already.
void MarkRequestsEnd(bool end) {
  LinkState& link = Link();
  std::shared_lock guard(link.guard, std::defer_lock);
  if (!ChannelHeldByThisThread()) guard.lock();
  if (!link.requestsEndEvent.valid()) return;
  static_cast<void>(end ? link.requestsEndEvent.Set() : link.requestsEndEvent.Reset());
}

}  // namespace

LeavingTheChannel::LeavingTheChannel() {
  leavingThread = true;
  MarkRequestsEnd(true);
}

LeavingTheChannel::~LeavingTheChannel() {
  leavingThread = false;
  // An exit that left the channel initialised lets requests wait again.
  MarkRequestsEnd(false);
}

common::StatusCode AwaitAnswer(ChannelGrant& grant) {
  LinkState& link = Link();
  const os::Waitable* ending = leavingThread ? nullptr : &link.requestsEndEvent;
  switch (WaitForAnswer(grant.area(), &link.kernelProcess, os::kInfinite, ending)) {
    case AnswerWait::Answered:
      return common::kLibrarySuccess;
    case AnswerWait::Left:
      // The request stays with the kernel; whoever takes the area next
      // waits for its answer first.
      grant.area().requestReleased = true;
      return common::kLibraryNotInitialized;
    case AnswerWait::KernelEnded:
    case AnswerWait::TimedOut:
    case AnswerWait::Failed:
      break;
  }
  link.linkBroken = true;
  return common::kLibraryKernelNotFound;
}

common::StatusCode RunStandardRequest(ChannelGrant& grant, std::uint32_t command,
                                      std::span<const std::uint8_t> payload) {
  auto block = grant.block();
  if (!WriteStandardRequest(block, command, payload)) return common::kLibraryCallParameterInvalid;
  SignalRequest(grant.area());
  const auto answered = AwaitAnswer(grant);
  return answered == common::kLibrarySuccess ? block.Get(cb::kResult) : answered;
}

common::StatusCode RunSdoRequest(ChannelGrant& grant) {
  SignalRequest(grant.area());
  return AwaitAnswer(grant);
}

}  // namespace vantor::interface
