/*
 * Runs a window's numbered timers as one QTimer per id, each in an owned entry of a map, with
 * every timeout routed back through Tick. Set creates or reuses an entry and Kill stops one; the
 * running and killed flags let a handler kill or replace its own timer while it runs, since its
 * entry is then only marked and Tick erases it after the handler returns.
 */
#include "platform/ui/window_timers.h"

#include <algorithm>

namespace vantor::ui {

WindowTimers::WindowTimers() = default;
WindowTimers::~WindowTimers() = default;

void WindowTimers::Set(int timerId, int intervalMs, Handler handler) {
  std::unique_ptr<Entry>& entry = entries_[timerId];
  if (entry == nullptr) {
    entry = std::make_unique<Entry>();
    // Connected once per entry, with the timer as context, so the connection ends with the entry;
    // Tick looks the id up again.
    QObject::connect(&entry->timer, &QTimer::timeout, &entry->timer, [this, timerId] { Tick(timerId); });
  }
  // Undoes a kill made earlier by the running handler, so a Set from inside the handler keeps the
  // entry alive.
  entry->killed = false;
  entry->handler = std::make_shared<Handler>(std::move(handler));
  entry->timer.start(std::max(intervalMs, kShortestIntervalMs));
}

void WindowTimers::Kill(int timerId) {
  const auto found = entries_.find(timerId);
  if (found == entries_.end()) return;
  found->second->timer.stop();
  // A handler that kills its own timer is still running on that entry.
  if (found->second->running) {
    found->second->killed = true;
  } else {
    entries_.erase(found);
  }
}

bool WindowTimers::IsSet(int timerId) const {
  const auto found = entries_.find(timerId);
  return found != entries_.end() && !found->second->killed;
}

int WindowTimers::IntervalMs(int timerId) const {
  return IsSet(timerId) ? entries_.at(timerId)->timer.interval() : 0;
}

void WindowTimers::Tick(int timerId) {
  const auto found = entries_.find(timerId);
  if (found == entries_.end()) return;
  Entry& entry = *found->second;
  if (entry.running || entry.killed) return;
  entry.running = true;
  const std::shared_ptr<Handler> handler = entry.handler;  // Set may replace it meanwhile
  (*handler)(timerId);
  entry.running = false;
  // Only now may the entry go, as the handler ran on it.
  if (entry.killed) entries_.erase(timerId);
}

}  // namespace vantor::ui
