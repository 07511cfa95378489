/*
 * Turns one poll's reads into every text the position and velocity bar writes. The two current
 * velocities and the segment count come first, then the coordinates with the four control times,
 * then the axis positions. That always makes 23 entries, each field once. A failed read gives
 * empty texts. The counts bound how many of the eight coordinate and axis fields get a value; the
 * rest are written empty. The control times have no success flag of their own, so they follow the
 * position read.
 */
#include "testprog/status/position_bar_view.h"

#include <algorithm>
#include <cstdio>

#include "testprog/input_helpers.h"

namespace vantor::testprog {
namespace {

// Index i of the read array goes to field i, so the ninth word of the nine-word read is never
// shown.
constexpr std::array<int, kPositionBarFields> kAxisPositionIds = {1065, 1066, 1067, 1068,
                                                                  1069, 1070, 1072, 1073};
constexpr std::array<int, kPositionBarFields> kCoordinateIds = {1055, 1058, 1059, 1061,
                                                                1062, 1063, 1071, 1074};
// The control times' fields by the word they show.
constexpr std::array<int, 4> kControlTimeIds = {1219, 1221, 1220, 1222};
constexpr int kLinearVelocityId = 1064;
constexpr int kRotationVelocityId = 1076;
constexpr int kSegmentCountId = 1075;
// The velocity record's current linear and rotation velocity.
constexpr std::size_t kCurrentLinearWord = 6;
// Both word indices must stay below 8, the size of the velocity array.
constexpr std::size_t kCurrentRotationWord = 7;

// The bar tests expect 13 characters, for example 60 as eleven spaces and "60".
std::string Wide(std::int32_t value) { return FormatBarNumber(value); }

// "%6ld" right-aligns in at least six characters, so 11 becomes "    11"; wider values lengthen
// the text rather than being cut.
std::string Narrow(long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%6ld", value);
  return text;
}

// Always appends eight entries. With count 2 only fields 0 and 1 get values, with 50 all eight do,
// and with -4 none do.
void AddValues(const std::optional<std::array<std::int32_t, 9>>& values, int count,
               const std::array<int, kPositionBarFields>& ids, std::vector<FieldText>& texts) {
  const int shown = std::clamp(count, 0, kPositionBarFields);
  for (int i = 0; i < kPositionBarFields; ++i) {
    const auto index = static_cast<std::size_t>(i);
    texts.push_back({ids[index], values && i < shown ? Wide((*values)[index]) : std::string()});
  }
}

}  // namespace

std::vector<FieldText> ComputePositionBarTexts(const PositionBarReads& reads,
                                               PositionBarCounts counts) {
  std::vector<FieldText> texts;
  texts.push_back({kLinearVelocityId,
                   reads.velocity ? Wide((*reads.velocity)[kCurrentLinearWord]) : std::string()});
  texts.push_back({kRotationVelocityId,
                   reads.velocity ? Wide((*reads.velocity)[kCurrentRotationWord]) : std::string()});
  texts.push_back({kSegmentCountId, reads.segmentCount
                                        ? Wide(static_cast<std::int32_t>(*reads.segmentCount))
                                        : std::string()});
  AddValues(reads.coordinates, counts.coordinates, kCoordinateIds, texts);
  // The control times travel with the position read.
  for (std::size_t word = 0; word < kControlTimeIds.size(); ++word) {
    texts.push_back({kControlTimeIds[word],
                     reads.coordinates ? Narrow(reads.controlTimes[word]) : std::string()});
  }
  AddValues(reads.axisPositions, counts.axes, kAxisPositionIds, texts);
  return texts;
}

}  // namespace vantor::testprog
