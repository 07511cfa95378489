// What the drives received, read from the driver host's frame log: the
// bytes of a frame, little-endian values, the SDO values the kernel read
// from and wrote to a drive, and the set-points of a receive PDO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "examples/tests/chain_processes.h"

namespace vantor::examples_test {

std::vector<std::uint8_t> Bytes(const LoggedFrame& frame);

std::int64_t Little(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size,
                    bool isSigned);

// What a drive's SDO traffic says: the values the kernel read from it and
// wrote to it (expedited transfers), and where its last write of the mode
// of operation stands in the log.
struct DriveDictionary {
  std::map<std::uint32_t, std::int64_t> read;     // index << 8 | subindex
  std::map<std::uint32_t, std::int64_t> written;  // index << 8 | subindex
  std::size_t lastModeWrite = 0;
};

DriveDictionary DictionaryOf(const std::vector<LoggedFrame>& frames, std::uint32_t node);

// The set-points of a receive PDO after frame `from`: each frame carries a
// position and two differences (three set-points); a header record
// (0x3FFFFFFF) carries none.
std::vector<std::int64_t> SetPoints(const std::vector<LoggedFrame>& frames, std::uint32_t cobId,
                                    std::size_t from);

// Where a path ran in the set-points of its axes, one list per axis, one
// set-point per interpolation period: the first and the last period in
// which an axis stepped by `movingStep` or more, and how many periods
// between them no axis moved. The ramps from and to rest round their
// slowest periods to a step of one increment or none (the last step of a
// stop may follow a period without one): they lie outside those bounds.
struct PathPeriods {
  bool moved = false;
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t standing = 0;
  // The largest change of one axis's step from a period to the next
  // (increments per period, squared), anywhere in the set-points: the
  // axes' largest acceleration as the drives see it.
  std::int64_t largestStepChange = 0;
  // The largest step of one axis (increments per period) anywhere in the
  // set-points: the axes' largest velocity.
  std::int64_t largestStep = 0;
  // The largest step of an axis in the last three periods up to `last`: how
  // fast the path came to its end (a braking ramp comes to rest over many
  // periods, its last ones a few increments each).
  std::int64_t arrivalStep = 0;
};

PathPeriods PathPeriodsOf(const std::vector<std::vector<std::int64_t>>& axes,
                          std::int64_t movingStep);

}  // namespace vantor::examples_test
