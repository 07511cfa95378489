/*
 * Run posts the work to the receiver's thread as a queued call and waits on one condition
 * variable, which the posted call and End() also use under the same mutex. A shared Pending record
 * holds the call's progress. A call picked up after its waiter gave up sees the abandoned flag and
 * returns without running the work.
 */
#include "interface/ui/ui_thread_call.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace vantor::interface::ui {

UiThreadCall::UiThreadCall(QObject* receiver, std::chrono::milliseconds pickUpBound)
    : receiver_(receiver), pickUpBound_(pickUpBound) {}

std::optional<int> UiThreadCall::Run(std::function<int()> work) {
  std::unique_lock lock(lock_);
  if (ended_) return std::nullopt;
  // On the receiver's own thread, waiting would block the queue that has to run the work, so the
  // work runs directly with the lock released.
  if (QThread::currentThread() == receiver_->thread()) {
    lock.unlock();
    return work();
  }
  auto pending = std::make_shared<Pending>();
  // Posted under the lock: End() (and with it the receiver's end) waits.
  QMetaObject::invokeMethod(
      receiver_,
      [self = shared_from_this(), pending, work = std::move(work)] {
        self->RunOnUiThread(pending, work);
      },
      Qt::QueuedConnection);
  // The bound covers only the pickup. Once the work has started, the wait for it to finish ends
  // only when it is done or on End().
  const bool pickedUp =
      changed_.wait_for(lock, pickUpBound_, [&] { return pending->started || ended_; });
  if (pickedUp && !ended_) changed_.wait(lock, [&] { return pending->done || ended_; });
  if (!pending->done) {
    pending->abandoned = true;
    return std::nullopt;
  }
  return pending->result;
}

void UiThreadCall::RunOnUiThread(const std::shared_ptr<Pending>& pending,
                                 const std::function<int()>& work) {
  {
    std::lock_guard lock(lock_);
    if (pending->abandoned || ended_) return;
    pending->started = true;
  }
  changed_.notify_all();
  const int result = work();
  {
    std::lock_guard lock(lock_);
    pending->result = result;
    pending->done = true;
  }
  changed_.notify_all();
}

void UiThreadCall::End() {
  {
    std::lock_guard lock(lock_);
    ended_ = true;
  }
  changed_.notify_all();
}

}  // namespace vantor::interface::ui
