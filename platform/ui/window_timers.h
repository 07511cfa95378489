// A window's numbered timers on the UI thread. An interval shorter than the
// shortest one is raised to it; setting a timer of an id that runs replaces
// it; a handler still running (say, inside a nested box) is not entered again
// by a later tick of its timer: that tick is skipped.
#pragma once

#include <QTimer>
#include <functional>
#include <map>
#include <memory>

namespace vantor::ui {

class WindowTimers {
 public:
  static constexpr int kShortestIntervalMs = 10;
  using Handler = std::function<void(int timerId)>;

  WindowTimers();
  ~WindowTimers();
  WindowTimers(const WindowTimers&) = delete;
  WindowTimers& operator=(const WindowTimers&) = delete;

  void Set(int timerId, int intervalMs, Handler handler);
  void Kill(int timerId);
  bool IsSet(int timerId) const;
  // The interval in use; 0 when no timer of that id is set.
  int IntervalMs(int timerId) const;

 private:
  struct Entry {
    QTimer timer;
    std::shared_ptr<Handler> handler;
    bool running = false;
    bool killed = false;
  };
  void Tick(int timerId);

  std::map<int, std::unique_ptr<Entry>> entries_;
};

}  // namespace vantor::ui
