/*
 * Carries notifications from any thread to a handler on the UI thread as custom Qt events posted
 * to a hidden receiver object. The inbox and all its addresses share one state that holds the
 * receiver pointer under a mutex. Post checks the pointer under the lock, and the inbox's
 * destructor clears it under the lock before deleting the receiver, so a post either reaches a
 * live receiver or is refused.
 */
#include "platform/ui/notification_inbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>
#include <utility>

namespace vantor::ui {
namespace detail {
namespace {

// Registered once during static initialisation, which gives this event type a number of its own in
// the process.
const QEvent::Type kNotificationEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class NotificationEvent final : public QEvent {
 public:
  explicit NotificationEvent(const PostedNotification& notification)
      : QEvent(kNotificationEventType), notification_(notification) {}
  const PostedNotification& Notification() const { return notification_; }

 private:
  PostedNotification notification_;
};

class Receiver final : public QObject {
 public:
  explicit Receiver(NotificationInbox::Handler handler) : handler_(std::move(handler)) {}

  bool event(QEvent* event) override {
    // Any other event gets QObject's usual handling.
    if (event->type() != kNotificationEventType) return QObject::event(event);
    handler_(static_cast<NotificationEvent*>(event)->Notification());
    return true;
  }

 private:
  NotificationInbox::Handler handler_;
};

}  // namespace

// The receiver is reached only under the mutex, so a post never meets a
// receiver that is being destroyed.
struct InboxState {
  std::mutex mutex;
  Receiver* receiver = nullptr;
};

}  // namespace detail

bool NotificationAddress::Post(int number, std::intptr_t first, std::intptr_t second) const {
  // A default-constructed address has no state and refuses every post.
  if (state_ == nullptr) return false;
  const std::lock_guard lock(state_->mutex);
  if (state_->receiver == nullptr) return false;
  QCoreApplication::postEvent(state_->receiver,
                              new detail::NotificationEvent({number, first, second}));
  return true;
}

NotificationInbox::NotificationInbox(Handler handler)
    : state_(std::make_shared<detail::InboxState>()) {
  // The receiver has no parent; only the inbox's destructor deletes it.
  state_->receiver = new detail::Receiver(std::move(handler));
}

NotificationInbox::~NotificationInbox() {
  detail::Receiver* receiver = nullptr;
  {
    const std::lock_guard lock(state_->mutex);
    // Cleared under the lock so that any later Post sees null and returns false.
    receiver = std::exchange(state_->receiver, nullptr);
  }
  // Destroying the receiver removes what was posted to it and not delivered.
  delete receiver;
}

}  // namespace vantor::ui
