// A modal dialog whose Cancel does not close it: Cancel asks a worker to
// stop, and the worker's posted notification ends the dialog.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/dialog.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/sample_templates.h"

namespace vantor::ui::sample {
namespace {

constexpr int kWorkerEnded = 0x403;
constexpr auto kWorkerBound = std::chrono::seconds(30);

class WaitingDialog final : public Dialog {
 public:
  WaitingDialog() : Dialog(EveryKindTemplate()) {}
  ~WaitingDialog() override {
    stop.store(true);
    if (worker.joinable()) worker.join();
  }

  std::atomic<bool> stop{false};
  std::atomic<bool> latePostRefused{false};
  std::thread worker;
  int cancelPresses = 0;
  std::intptr_t endedWith = 0;

 protected:
  void OnInit() override {
    worker = std::thread([this, address = Address()] {
      const auto deadline = std::chrono::steady_clock::now() + kWorkerBound;
      while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      address.Post(kWorkerEnded, 7, -7);
      // The dialog has ended meanwhile, or ends soon: a later post is dropped.
      while (!latePostRefused.load() && std::chrono::steady_clock::now() < deadline) {
        if (!address.Post(kWorkerEnded, 0, 0)) latePostRefused.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void OnCancel() override {
    ++cancelPresses;
    stop.store(true);  // the dialog stays until the worker says it ended
  }
  void OnPosted(const PostedNotification& notification) override {
    if (notification.number != kWorkerEnded || endedWith != 0) return;
    endedWith = notification.first;
    End(kIdCancel);
  }
};

TEST(PostedNotification, WorkerEndsAModalWhoseCancelStaysOpen) {
  testing::Harness harness(QStringLiteral("sample"), QString());
  WaitingDialog dialog;
  EXPECT_EQ(harness.RunScripted(dialog, {testing::Click(kIdCancel)}), kIdCancel);
  EXPECT_EQ(dialog.cancelPresses, 1);
  EXPECT_EQ(dialog.endedWith, 7);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  dialog.worker.join();
  EXPECT_TRUE(dialog.latePostRefused.load());
}

}  // namespace
}  // namespace vantor::ui::sample
