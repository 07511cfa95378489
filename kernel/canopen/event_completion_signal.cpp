/*
 * Backs the kernel's completion signals with unnamed manual-reset operating-system events and lets
 * a service thread wait on a set of them. WaitForCompletion first checks that every signal is an
 * event signal. Without a companion it then waits for all the events at once. With a companion it
 * loops, waiting on the events still unset together with the companion's wake objects, and serves
 * the companion whenever one of those fires. Both waits wake every look interval to ask whether
 * the cycle still runs, so a waiter returns once the cycle ends even when its signal was never
 * set.
 */
#include "kernel/canopen/event_completion_signal.h"

#include <array>

#include "platform/os/wait.h"

namespace vantor::canopen {

std::unique_ptr<EventCompletionSignal> EventCompletionSignal::Create() {
  // Manual reset keeps a set signal set until the arming thread resets it, so the zero-timeout
  // poll below can test it without clearing it; the event starts unsignalled.
  auto event = os::Event::CreateUnnamed(os::EventReset::Manual, false);
  if (!event) return nullptr;
  return std::unique_ptr<EventCompletionSignal>(new EventCompletionSignal(event.take()));
}

void EventCompletionSignal::Set() noexcept { event_.Set(); }

void EventCompletionSignal::Reset() noexcept { event_.Reset(); }

namespace {

// The wait with a companion: on the signals not yet set and the companion's
// objects together, so that the companion is served as soon as it is
// called for; set signals stay set (manual reset) and leave the set.
bool WaitServingCompanion(std::span<const os::Waitable* const> events,
                          const std::function<bool()>& cycleRunning, std::uint32_t lookMilliseconds,
                          WaitCompanion& companion) {
  // The unset events fill the front of the array and the companion's wake objects follow them.
  std::array<const os::Waitable*, kMaxNodes + WaitCompanion::kMaxWakeObjects> set{};
  for (;;) {
    std::size_t open = 0;
    for (const os::Waitable* event : events) {
      // Each round re-polls the events with a zero timeout, and only the ones not yet set go into
      // this round's wait.
      if (!os::WaitForOne(*event, 0).acquired()) set[open++] = event;
    }
    if (open == 0) return true;
    const std::size_t count =
        open + companion.WakeObjects(std::span(set.data() + open, WaitCompanion::kMaxWakeObjects));
    const os::WaitResult result =
        os::WaitForAny(std::span<const os::Waitable* const>(set.data(), count), lookMilliseconds);
    if (result.kind == os::WaitKind::Failed) return false;
    // An index at or past `open` means a companion object fired. An event index just loops back to
    // re-poll, which drops the now-set event. A timeout returns true once the cycle has stopped,
    // and otherwise looks again.
    if (result.acquired() && result.index >= open) {
      companion.Serve();
    } else if (!result.acquired() && !cycleRunning()) {
      return true;
    }
  }
}

}  // namespace

bool WaitForCompletion(std::span<CompletionSignal* const> signals,
                       const std::function<bool()>& cycleRunning, std::uint32_t lookMilliseconds,
                       WaitCompanion* companion) {
  if (signals.empty()) return true;
  // The fixed arrays hold kMaxNodes events, so a larger set is refused before any waiting.
  if (signals.size() > kMaxNodes) return false;
  std::array<const os::Waitable*, kMaxNodes> events{};
  for (std::size_t i = 0; i < signals.size(); ++i) {
    // Only an EventCompletionSignal exposes a waitable event; any other kind of signal makes the
    // call return false.
    const auto* signal = dynamic_cast<const EventCompletionSignal*>(signals[i]);
    if (signal == nullptr) return false;
    events[i] = &signal->event();
  }
  const std::span<const os::Waitable* const> set(events.data(), signals.size());
  if (companion != nullptr) {
    return WaitServingCompanion(set, cycleRunning, lookMilliseconds, *companion);
  }
  for (;;) {
    const os::WaitResult result = os::WaitForAll(set, lookMilliseconds);
    if (result.acquired()) return true;
    if (result.kind == os::WaitKind::Failed) return false;
    // True here does not mean every signal was set; it only means the cycle has ended.
    if (!cycleRunning()) return true;
  }
}

}  // namespace vantor::canopen
