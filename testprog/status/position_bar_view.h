// What the position and velocity bar shows after one poll: the values read
// (each only when its read succeeded) turned into the bar's texts, and the
// override slider's rule.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testprog/status/cnc_status_view.h"

namespace vantor::testprog {

// The reads of one poll; an empty optional is a read that failed.
struct PositionBarReads {
  std::optional<std::array<std::int32_t, 8>> velocity;     // the velocity record's eight words
  std::optional<std::uint32_t> segmentCount;               // fourth word of the buffer status
  std::array<std::int32_t, 4> controlTimes{};              // as the check-time call left them
  std::optional<std::array<std::int32_t, 9>> coordinates;  // the position record
  std::optional<std::array<std::int32_t, 9>> axisPositions;
};

// The counts the bar shows; each is bounded to the bar's eight fields.
struct PositionBarCounts {
  int coordinates = 0;
  int axes = 0;
};

inline constexpr int kPositionBarFields = 8;

// Every text field of the bar, in a fixed order: each field comes once,
// empty unless its read succeeded (and its index is within the count).
std::vector<FieldText> ComputePositionBarTexts(const PositionBarReads& reads,
                                               PositionBarCounts counts);

// The override slider: the override the kernel has, as far as the program
// knows it, and the rule of one tick.
class OverrideRule {
 public:
  static constexpr int kMaximum = 140;
  static constexpr int kAfterReset = 100;

  int lastSet() const { return lastSet_; }

  // What a reset or an exit left in the kernel (a reset sets 100 %).
  void Restart(int percent) { lastSet_ = percent; }

  // One tick with the slider at `position`: a position the user moved to is
  // asked of the library with `setOverride`; `readOverride` then reads the
  // kernel's override where it can (false when refused, as before homing).
  // Returns where the slider must stand: at the kernel's override, or at
  // the value last known when it cannot be read.
  template <class SetOverride, class ReadOverride>
  int Tick(int position, SetOverride&& setOverride, ReadOverride&& readOverride) {
    if (position != lastSet_ && setOverride(static_cast<std::uint32_t>(position))) {
      lastSet_ = position;
    }
    std::uint32_t kernel = 0;
    if (readOverride(kernel)) lastSet_ = static_cast<int>(std::min<std::uint32_t>(kernel, kMaximum));
    return lastSet_;
  }

 private:
  int lastSet_ = 0;
};

}  // namespace vantor::testprog
