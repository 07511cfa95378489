#include "examples/tests/set_point_frames.h"

#include <algorithm>
#include <string>

namespace vantor::examples_test {

std::vector<std::uint8_t> Bytes(const LoggedFrame& frame) {
  std::vector<std::uint8_t> bytes;
  const std::size_t hash = frame.text.find('#');
  if (hash == std::string::npos || frame.text[hash + 1] == 'R') return bytes;
  for (std::size_t i = hash + 1; i + 1 < frame.text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(frame.text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::int64_t Little(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size,
                    bool isSigned) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  if (isSigned && size < 8 && (value >> (8 * size - 1)) != 0)
    value |= ~std::uint64_t{0} << (8 * size);
  return static_cast<std::int64_t>(value);
}

DriveDictionary DictionaryOf(const std::vector<LoggedFrame>& frames, std::uint32_t node) {
  DriveDictionary d;
  std::vector<std::uint8_t> request;  // the kernel sends only the bytes in use
  std::size_t requestAt = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const LoggedFrame& f = frames[i];
    if (f.id == 0x600 + node) {
      request = Bytes(f);
      requestAt = i;
      continue;
    }
    if (f.id != 0x580 + node || request.size() < 4) continue;
    const std::vector<std::uint8_t> answer = Bytes(f);
    if (answer.size() != 8) continue;
    const std::uint32_t key =
        static_cast<std::uint32_t>(Little(answer, 1, 2, false)) << 8 | answer[3];
    const std::uint8_t command = request[0];
    if ((command & 0xE0) == 0x40 && (answer[0] & 0xE3) == 0x43) {
      d.read[key] = Little(answer, 4, 4 - ((answer[0] >> 2) & 3), false);
    } else if ((command & 0xE0) == 0x20 && answer[0] == 0x60) {
      d.written[key] = Little(request, 4, request.size() - 4, false);
      if (key == (0x6060u << 8)) d.lastModeWrite = requestAt;
    }
    request.clear();
  }
  return d;
}

std::vector<std::int64_t> SetPoints(const std::vector<LoggedFrame>& frames, std::uint32_t cobId,
                                    std::size_t from) {
  std::vector<std::int64_t> points;
  for (std::size_t i = from; i < frames.size(); ++i) {
    if (frames[i].id != cobId) continue;
    const std::vector<std::uint8_t> bytes = Bytes(frames[i]);
    if (bytes.size() < 4) continue;
    const std::int64_t first = Little(bytes, 0, 4, true);
    if (first == 0x3FFFFFFF) continue;
    points.push_back(first);
    if (bytes.size() < 8) continue;
    const std::int64_t second = first + Little(bytes, 4, 2, true);
    points.push_back(second);
    points.push_back(second + Little(bytes, 6, 2, true));
  }
  return points;
}

PathPeriods PathPeriodsOf(const std::vector<std::vector<std::int64_t>>& axes,
                          std::int64_t movingStep) {
  PathPeriods periods;
  if (axes.empty()) return periods;
  std::size_t count = axes.front().size();
  for (const auto& points : axes) count = std::min(count, points.size());
  const auto largestStep = [&](std::size_t k) {
    std::int64_t largest = 0;
    for (const auto& points : axes) {
      largest = std::max(largest, points[k] > points[k - 1] ? points[k] - points[k - 1]
                                                            : points[k - 1] - points[k]);
    }
    return largest;
  };
  for (std::size_t k = 1; k < count; ++k) {
    periods.largestStep = std::max(periods.largestStep, largestStep(k));
    if (largestStep(k) < movingStep) continue;
    if (!periods.moved) periods.first = k;
    periods.moved = true;
    periods.last = k;
  }
  for (std::size_t k = periods.first; periods.moved && k <= periods.last; ++k) {
    if (largestStep(k) == 0) ++periods.standing;
  }
  if (periods.moved) {
    const std::size_t from = periods.last >= periods.first + 2 ? periods.last - 2 : periods.first;
    for (std::size_t k = from; k <= periods.last; ++k) {
      periods.arrivalStep = std::max(periods.arrivalStep, largestStep(k));
    }
  }
  for (const auto& points : axes) {
    for (std::size_t k = 2; k < count; ++k) {
      const std::int64_t change = (points[k] - points[k - 1]) - (points[k - 1] - points[k - 2]);
      periods.largestStepChange =
          std::max(periods.largestStepChange, change < 0 ? -change : change);
    }
  }
  return periods;
}

}  // namespace vantor::examples_test
