// A scripted stand-in for the exports the status bars read.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "testprog/status/status_library.h"

namespace vantor::testprog::testing {

// Scripted StatusLibrary for tests: public fields choose what each call returns and record what it
// was asked. The override read answers from kernelOverride, SetOverride from overrideAnswers in
// order, and the axis status read with axisAnswer; every other read returns `answer`.
class FakeStatusLibrary : public StatusLibrary {
 public:
  LinkoraStatus answer = 0x09140000;          // every read
  std::deque<LinkoraStatus> overrideAnswers;  // success when empty
  std::vector<std::uint32_t> overrides;
  // The kernel's override as read back; empty: the read is refused (as
  // before homing).
  std::optional<std::uint32_t> kernelOverride;
  // The ninth word is 0; the bar shows the first eight, 10 to 80.
  std::array<std::int32_t, 9> position{10, 20, 30, 40, 50, 60, 70, 80, 0};
  common::CompleteStatusRecord record;
  LinkoraMotionControlStatus status{};
  // Indexed by axis number; a read of an axis outside it leaves the record untouched but still
  // counts and returns axisAnswer.
  std::vector<LinkoraAxisStatus> axes;
  LinkoraStatus axisAnswer = 0x09140000;
  int axisReads = 0;
  // Lets a test see that a poll made, or left out, the check-time read that waits while homing
  // runs.
  int checkTimeReads = 0;

  // Sets only the current linear velocity; every other field keeps what the caller passed in.
  LinkoraStatus GetVelocity(LinkoraVelocityRecord& r) override {
    r.CurrentLinearVel = 123;
    return answer;
  }
  LinkoraStatus GetBufferStatus(LinkoraPathBufferStatus& r) override {
    r.SegmentCount = 7;
    return answer;
  }
  LinkoraStatus GetCheckTime(LinkoraTimingRecord& r) override {
    ++checkTimeReads;
    r.CycleMicroseconds = 1;
    return answer;
  }
  LinkoraStatus GetPosition(std::array<std::int32_t, 9>& p) override {
    p = position;
    return answer;
  }
  LinkoraStatus GetAxisPosition(std::array<std::int32_t, 9>& p) override {
    p = position;
    return answer;
  }
  LinkoraStatus SetOverride(std::uint32_t percent) override {
    // Each asked percent is recorded, even when the answer refuses it.
    overrides.push_back(percent);
    if (overrideAnswers.empty()) return 0x09130000;
    const LinkoraStatus code = overrideAnswers.front();
    overrideAnswers.pop_front();
    return code;
  }
  LinkoraStatus GetOverride(std::uint32_t& percent) override {
    // When refused, percent is left untouched, so OverrideRule keeps its last known value.
    if (!kernelOverride) return 0xC9130019;
    percent = *kernelOverride;
    return 0x09130000;
  }
  LinkoraStatus GetCompleteStatus(common::CompleteStatusRecord& r) override {
    r = record;
    return answer;
  }
  LinkoraStatus GetStatus(LinkoraMotionControlStatus& r) override {
    r = status;
    return answer;
  }
  LinkoraStatus GetAxisStatus(std::int32_t axis, LinkoraAxisStatus& r) override {
    ++axisReads;
    // A negative axis is tested first, so the cast to size_t never turns it into a large index.
    if (axis >= 0 && static_cast<std::size_t>(axis) < axes.size())
      r = axes[static_cast<std::size_t>(axis)];
    return axisAnswer;
  }
};

}  // namespace vantor::testprog::testing
