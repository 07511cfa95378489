/*
 * Keeps one trace filter and one time reference behind a single mutex, and turns export entries
 * and exits into lines for os::OutputDebugText. Reset clears the filter and records both the local
 * time of day and a monotonic millisecond count. SetFilter stores a prefix and up to
 * kTraceNameSlots names, and works out whether tracing is on. Trace asks Selects whether the
 * export qualifies. It then builds the line in FormatLine by adding the elapsed milliseconds to
 * the stored time of day. LibraryTrace hands out the one shared instance.
 */
#include "interface/diagnosis/trace_output.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/os/debug_output.h"
#include "platform/os/timing.h"

namespace vantor::interface {
namespace {

// A null pointer gives an empty string. Longer texts are cut by bytes to kTraceTextCapacity.
std::string CutText(const char* text) {
  if (text == nullptr) return {};
  std::string_view view(text);
  if (view.size() > kTraceTextCapacity) view = view.substr(0, kTraceTextCapacity);
  return std::string(view);
}

// Strings of different lengths differ at once. Otherwise each byte is compared through
// std::tolower, cast to unsigned char first so that negative char values stay valid input.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The starting point of this count is arbitrary, so only differences between two readings are
// used.
std::uint64_t ProcessClockMs() { return os::MonotonicMicroseconds() / 1000; }

}  // namespace

void TraceState::Reset(std::string_view deviceName) {
  // The wall clock is read before the lock is taken. Only the time of day is kept from it; the
  // date is dropped.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  std::lock_guard lock(mutex_);
  prefix_.clear();
  for (auto& name : names_) name.clear();
  allFlag_ = false;
  tracingOn_ = false;
  deviceName_ = std::string(deviceName);
  startHour_ = static_cast<std::uint32_t>(local.tm_hour);
  startMinute_ = static_cast<std::uint32_t>(local.tm_min);
  startSecond_ = static_cast<std::uint32_t>(local.tm_sec);
  // startMs_ must be taken together with the time of day above, because every later stamp adds the
  // elapsed milliseconds to that time of day.
  startMs_ = ProcessClockMs();
}

// Replaces only the time of day. startMs_ is left alone, so elapsed time still counts from the
// last Reset.
void TraceState::SetReferenceClock(std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
  std::lock_guard lock(mutex_);
  startHour_ = hour;
  startMinute_ = minute;
  startSecond_ = second;
}

void TraceState::SetFilter(bool allFlag, const char* prefix, std::uint32_t nameCount,
                           const char* const* names) {
  std::lock_guard lock(mutex_);
  prefix_ = CutText(prefix);
  allFlag_ = allFlag;
  // Every slot is rewritten. Slots at or past nameCount, all slots when names is null, and null
  // entries all become empty.
  for (std::size_t slot = 0; slot < kTraceNameSlots; ++slot) {
    names_[slot] = names != nullptr && slot < nameCount ? CutText(names[slot]) : std::string();
  }
  // Tracing is on when the all-flag is set or at least one slot is non-empty. A prefix alone does
  // not turn it on.
  tracingOn_ = allFlag_;
  for (const auto& name : names_) tracingOn_ = tracingOn_ || !name.empty();
}

bool TraceState::TracingOn() const {
  std::lock_guard lock(mutex_);
  return tracingOn_;
}

// Without the all-flag, only listed exports are selected; with it, every export except the listed
// ones. Example: with names {"Open"}, "OPEN" is selected when the flag is false, and with the flag
// true it is excluded while "Close" is selected. Empty slots never match.
bool TraceState::Selects(std::string_view exportName) const {
  std::lock_guard lock(mutex_);
  if (!tracingOn_) return false;
  bool listed = false;
  for (const auto& name : names_) {
    listed = listed || (!name.empty() && EqualsIgnoringCase(name, exportName));
  }
  return allFlag_ ? !listed : listed;
}

std::string TraceState::FormatLine(TraceEdge edge, std::string_view exportName,
                                   std::uint64_t elapsedMs) const {
  std::lock_guard lock(mutex_);
  // Each unit carries into the next. Example: start 23:59:50 and elapsedMs 12345 give seconds 62,
  // minutes 60 and hours 24, printed as 00:00:02.345. The millisecond field is elapsedMs % 1000
  // alone, because the reference holds whole seconds only.
  const std::uint64_t seconds = elapsedMs / 1000 + startSecond_;
  const std::uint64_t minutes = seconds / 60 + startMinute_;
  const std::uint64_t hours = minutes / 60 + startHour_;
  char time[32];
  std::snprintf(time, sizeof time, "%02u:%02u:%02u.%03u", static_cast<unsigned>(hours % 24),
                static_cast<unsigned>(minutes % 60), static_cast<unsigned>(seconds % 60),
                static_cast<unsigned>(elapsedMs % 1000));
  std::string line;
  if (!prefix_.empty()) {
    line += prefix_;
    line += " - ";
  }
  line += deviceName_;
  line += " - ";
  line += exportName;
  // Both labels are padded to eleven characters so that the time columns line up.
  line += edge == TraceEdge::Entry ? " - Entry   " : " - Exit    ";
  line += time;
  line += "\n\r";
  return line;
}

void TraceState::Trace(TraceEdge edge, std::string_view exportName) const {
  // Each step takes the lock on its own, because std::mutex is not recursive and both Selects and
  // FormatLine lock it.
  if (!Selects(exportName)) return;
  std::uint64_t startMs = 0;
  {
    std::lock_guard lock(mutex_);
    startMs = startMs_;
  }
  os::OutputDebugText(FormatLine(edge, exportName, ProcessClockMs() - startMs));
}

// The function-local static is built on the first call, with thread-safe initialization. Every
// call returns the same instance.
TraceState& LibraryTrace() {
  static TraceState state;
  return state;
}

}  // namespace vantor::interface
