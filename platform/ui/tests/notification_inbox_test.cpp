#include "platform/ui/notification_inbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ui/tests/qt_test_application.h"

namespace vantor::ui {
namespace {

using testing::ProcessEventsUntil;

TEST(NotificationInbox, WorkerNotificationsKeepTheirOrder) {
  constexpr int kCount = 2000;
  std::vector<PostedNotification> received;
  NotificationInbox inbox([&](const PostedNotification& n) { received.push_back(n); });
  std::thread worker([address = inbox.Address()] {
    for (int i = 0; i < kCount; ++i) address.Post(0x403, i, -i);
  });
  worker.join();
  ASSERT_TRUE(ProcessEventsUntil([&] { return received.size() == kCount; }));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(received[i].number, 0x403);
    ASSERT_EQ(received[i].first, i);
    ASSERT_EQ(received[i].second, -i);
  }
}

// What was posted but not yet delivered when the window goes is dropped.
TEST(NotificationInbox, PendingNotificationsOfAGoneWindowAreDropped) {
  auto delivered = std::make_unique<int>(0);
  auto inbox = std::make_unique<NotificationInbox>([counter = delivered.get()](
                                                       const PostedNotification&) { ++*counter; });
  const NotificationAddress address = inbox->Address();
  EXPECT_TRUE(address.Post(1, 0, 0));
  EXPECT_TRUE(address.Post(2, 0, 0));
  inbox.reset();
  EXPECT_FALSE(address.Post(3, 0, 0));
  QCoreApplication::processEvents();
  EXPECT_EQ(*delivered, 0);
  EXPECT_FALSE(NotificationAddress().Post(1, 0, 0));
}

// A worker that outlives its window keeps posting while the window goes; the
// handler's state is freed with the window, so a late delivery would show
// under the address sanitizer.
TEST(NotificationInbox, WorkerOutlivingTheWindowPostsCleanly) {
  auto received = std::make_unique<std::vector<int>>();
  auto inbox = std::make_unique<NotificationInbox>(
      [list = received.get()](const PostedNotification& n) { list->push_back(n.number); });
  std::atomic<int> refused{0};
  std::thread worker([address = inbox->Address(), &refused] {
    for (int i = 0; refused.load() < 100; ++i) {
      if (!address.Post(i, 0, 0)) refused.fetch_add(1);
    }
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return received->size() >= 10; }));
  inbox.reset();
  received.reset();
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(refused.load(), 100);
}

}  // namespace
}  // namespace vantor::ui
