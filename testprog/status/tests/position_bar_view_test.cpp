// The position and velocity bar's texts and its override slider.
#include "testprog/status/position_bar_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantor::testprog {
namespace {

std::string BarText(const std::vector<FieldText>& texts, int id) {
  int seen = 0;
  std::string found = "<none>";
  for (const FieldText& text : texts) {
    if (text.controlId != id) continue;
    ++seen;
    found = text.text;
  }
  EXPECT_EQ(seen, 1) << "field " << id;
  return found;
}

PositionBarReads AllRead() {
  PositionBarReads reads;
  reads.velocity = std::array<std::int32_t, 8>{1, 2, 3, 4, 5, 6, 700, -800};
  reads.segmentCount = 12;
  reads.controlTimes = {11, 22, 33, 44};
  reads.coordinates = std::array<std::int32_t, 9>{10, 20, 30, 40, 50, 60, 70, 80, 90};
  reads.axisPositions = std::array<std::int32_t, 9>{-1, -2, -3, -4, -5, -6, -7, -8, -9};
  return reads;
}

TEST(PositionBarView, CountsSayHowManyFieldsAreWritten) {
  struct Case {
    PositionBarCounts counts;
    int id;
    std::string text;
  };
  const Case cases[] = {
      // Coordinate count 8: C7 and C8 show coordinates 7 and 8, C6 keeps 6.
      {{8, 0}, 1063, "           60"},
      {{8, 0}, 1071, "           70"},
      {{8, 0}, 1074, "           80"},
      {{2, 0}, 1058, "           20"},
      {{2, 0}, 1059, ""},
      {{0, 3}, 1067, "           -3"},
      {{0, 3}, 1068, ""},
      {{0, 8}, 1073, "           -8"},
      // A count past the bar's fields writes the eight and no more.
      {{50, 50}, 1074, "           80"},
      {{-4, -4}, 1055, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BarText(ComputePositionBarTexts(AllRead(), c.counts), c.id), c.text) << c.id;
  }
}

TEST(PositionBarView, ControlTimesGoToTheirFieldsWithThePositionRead) {
  const auto texts = ComputePositionBarTexts(AllRead(), {1, 1});
  EXPECT_EQ(BarText(texts, 1219), "    11");
  EXPECT_EQ(BarText(texts, 1221), "    22");
  EXPECT_EQ(BarText(texts, 1220), "    33");
  EXPECT_EQ(BarText(texts, 1222), "    44");
  EXPECT_EQ(BarText(texts, 1064), "          700");
  EXPECT_EQ(BarText(texts, 1076), "         -800");
  EXPECT_EQ(BarText(texts, 1075), "           12");

  PositionBarReads failed = AllRead();
  failed.coordinates.reset();
  failed.velocity.reset();
  failed.segmentCount.reset();
  const auto empty = ComputePositionBarTexts(failed, {1, 1});
  for (const int id : {1219, 1220, 1221, 1222, 1055, 1064, 1076, 1075}) {
    EXPECT_EQ(BarText(empty, id), "") << id;
  }
  EXPECT_EQ(BarText(empty, 1065), "           -1");
}

TEST(OverrideRule, ARefusedOverridePutsTheSliderBackAndAReadableOneLeads) {
  OverrideRule rule;
  std::vector<std::uint32_t> asked;
  bool accept = true;
  std::optional<std::uint32_t> kernel;  // empty: the read is refused
  auto set = [&](std::uint32_t percent) {
    asked.push_back(percent);
    return accept;
  };
  auto read = [&](std::uint32_t& percent) {
    if (kernel) percent = *kernel;
    return kernel.has_value();
  };
  // The slider stands where the last set value is: nothing is asked.
  EXPECT_EQ(rule.Tick(0, set, read), 0);
  EXPECT_TRUE(asked.empty());
  // A reset leaves the kernel at 100: nothing to ask either.
  rule.Restart(OverrideRule::kAfterReset);
  EXPECT_EQ(rule.Tick(100, set, read), 100);
  EXPECT_TRUE(asked.empty());
  // The user moves it to 120 and the library refuses: back to 100.
  accept = false;
  EXPECT_EQ(rule.Tick(120, set, read), 100);
  EXPECT_EQ(rule.lastSet(), 100);
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{120}));
  // The next tick sees the slider back at 100 and asks nothing.
  EXPECT_EQ(rule.Tick(100, set, read), 100);
  EXPECT_EQ(asked.size(), 1u);
  // Once readable, the kernel's value leads, bounded to the slider's range.
  kernel = 80;
  EXPECT_EQ(rule.Tick(100, set, read), 80);
  kernel = 500;
  EXPECT_EQ(rule.Tick(80, set, read), OverrideRule::kMaximum);
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace vantor::testprog
