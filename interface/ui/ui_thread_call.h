// Runs work on the UI thread for any thread and waits for its result, with
// an end: the wait gives up when the application quits, when the UI thread
// does not pick the work up within a bound (it is blocked or gone), or when
// the owner ends the bridge.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace vantor::interface::ui {

class UiThreadCall : public std::enable_shared_from_this<UiThreadCall> {
 public:
  // `receiver` lives on the UI thread until End() has returned.
  UiThreadCall(QObject* receiver, std::chrono::milliseconds pickUpBound);

  // The work's result; nothing when it did not run (see above). On the UI
  // thread itself the work runs at once.
  std::optional<int> Run(std::function<int()> work);

  // Wakes every waiter with nothing; later calls get nothing at once.
  void End();

 private:
  struct Pending {
    bool started = false;
    bool done = false;
    bool abandoned = false;
    int result = 0;
  };
  void RunOnUiThread(const std::shared_ptr<Pending>& pending, const std::function<int()>& work);

  QObject* receiver_;
  std::chrono::milliseconds pickUpBound_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
};

}  // namespace vantor::interface::ui
