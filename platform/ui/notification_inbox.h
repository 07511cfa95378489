// Notifications posted to a window from any thread: a number and two
// arguments, delivered on the UI thread in the order they were posted.
// Workers hold an address, not the window; once the window's inbox is gone,
// posts to it are dropped, including those posted but not yet delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vantor::ui {

struct PostedNotification {
  int number;
  std::intptr_t first;
  std::intptr_t second;
};

namespace detail {
struct InboxState;
}

// Copyable and usable from any thread.
class NotificationAddress {
 public:
  NotificationAddress() = default;
  // False when the window is gone (the notification is dropped).
  bool Post(int number, std::intptr_t first, std::intptr_t second) const;

 private:
  friend class NotificationInbox;
  explicit NotificationAddress(std::shared_ptr<detail::InboxState> state)
      : state_(std::move(state)) {}
  std::shared_ptr<detail::InboxState> state_;
};

// Made and destroyed on the UI thread, as a member of the window it serves.
class NotificationInbox {
 public:
  using Handler = std::function<void(const PostedNotification&)>;

  explicit NotificationInbox(Handler handler);
  ~NotificationInbox();
  NotificationInbox(const NotificationInbox&) = delete;
  NotificationInbox& operator=(const NotificationInbox&) = delete;

  NotificationAddress Address() const { return NotificationAddress(state_); }

 private:
  std::shared_ptr<detail::InboxState> state_;
};

}  // namespace vantor::ui
