// The path test's fill loop: it sends the editor's slots 3 to 14 round and
// round into the path (directly or through the library's DLL path buffer)
// until the kernel's queue is full, then starts the path; the timer goes on
// filling from where it stopped. The first fill also registers the test's
// two events with the path on its steps 20 and 22.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "interface/include/linkora.h"
#include "testprog/runs/runs_library.h"
#include "testprog/runs/segment_slots.h"

namespace vantor::testprog {

inline constexpr std::array<std::string_view, 2> kPathTestEventNames = {
    "Vantor Automation Test Event 1", "Vantor Automation Test Event 2"};

// The slots the path test cycles through (1-based, as the editor numbers
// them); slots 1 and 2 are single moves only.
inline constexpr int kFirstPathSlot = 3;
inline constexpr int kLastPathSlot = kSegmentSlotCount;

// True when some slot of 3 to 14 is used: without one the loop would never
// fill the queue.
bool HasPathSegment(const SegmentSlots& slots);

class PathFillLoop {
 public:
  enum class Outcome : std::uint8_t {
    kPathStarted,  // the queue was full and the path started (code: the start's result)
    kQueueFull,    // the timer's fill stopped at a full queue
    kEnded,        // a step failed (code: its result); the test must end
  };
  struct Result {
    Outcome outcome;
    LinkoraStatus code;
  };

  // The slots must hold a path segment (HasPathSegment): the loop ends
  // only on a full queue or a failure. `setEvent` sets test event 0 or 1 directly, when its
  // registration with the path fails.
  PathFillLoop(RunsLibrary& library, const SegmentSlots& slots, bool dllBuffer,
               std::function<void(int)> setEvent);

  // The first fill, from slot 3, with the step counter and the events.
  Result FirstFill();
  // The timer's fill, from the slot where the last fill stopped.
  Result Continue();

  // The slot the next fill sends first (1-based).
  int nextSlot() const { return slot_; }
  // How often the loop went past slot 14 back to slot 3.
  int roundsSent() const { return rounds_; }

  // Steps at which the first fill registers the two events.
  static constexpr int kFirstEventStep = 20;
  static constexpr int kSecondEventStep = 22;

 private:
  enum class StepEnd : std::uint8_t { kNext, kSame, kQueueFull, kFailed };
  Result Fill(bool first);
  // One step of the loop; `advances` tells whether a success moves on.
  LinkoraStatus Step(bool first, bool& advances);
  StepEnd Judge(LinkoraStatus result, bool advances, LinkoraStatus& failure);
  void Advance();

  RunsLibrary& library_;
  // A copy taken at the start: edits in the editor while the test runs
  // cannot leave the loop without a segment to send.
  const SegmentSlots slots_;
  bool dllBuffer_;
  std::function<void(int)> setEvent_;
  int slot_ = kFirstPathSlot;
  // The empty step that comes before each send of slot 3 has been made.
  bool emptyStepMade_ = false;
  int step_ = 0;
  int rounds_ = 0;
};

}  // namespace vantor::testprog
