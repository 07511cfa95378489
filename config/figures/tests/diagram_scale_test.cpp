// The test figures' diagram limits and zoom steps.
#include <gtest/gtest.h>

#include "config/figures/diagram_scale.h"

namespace vantor::corvel::figures {
namespace {

constexpr PlotFrame kSquare{.left = 0, .top = 0, .width = 400, .height = 400};

TEST(DiagramLimits, ValidLimitsSetAndSaveThePlaneScale) {
  struct Case {
    std::array<std::string_view, 6> texts;
    LimitsCheck check;
  };
  // Texts run X-, X+, Y-, Y+, Z-, Z+ in millimetres. An empty or non-numeric text fails, and so do
  // equal bounds. A Z range of 0.0005 mm also fails: it is half a world unit at the 1000 units per
  // millimetre the spans below show.
  const Case cases[] = {
      {{"-100", "300", "-50", "50", "0", "10"}, LimitsCheck::kOk},
      {{"-100", "x", "-50", "50", "0", "10"}, LimitsCheck::kNotANumber},
      {{"-100", "", "-50", "50", "0", "10"}, LimitsCheck::kNotANumber},
      {{"-200", "-200", "-50", "50", "0", "10"}, LimitsCheck::kEmptyRange},
      {{"-100", "300", "-50", "50", "10", "10.0005"}, LimitsCheck::kEmptyRange},
  };
  for (const Case& c : cases) {
    DiagramLimits limits;
    EXPECT_EQ(ReadLimits(c.texts, limits), c.check) << c.texts[1] << c.texts[3];
    if (c.check != LimitsCheck::kOk) {
      EXPECT_EQ(limits.millimetres[0], -200.0);  // nothing stored
      continue;
    }
    PlotInteraction plot;
    plot.SetFrame(kSquare, {});
    // XZ puts X across and Z up. X runs -100 to 300 mm, giving span 400000 with the origin a
    // quarter in (offset 0.25). Z runs 0 to 10 mm, giving span 10000 and offset 0.
    ASSERT_TRUE(ApplyLimits(plot, limits, Plane::kXZ));
    EXPECT_DOUBLE_EQ(plot.Scale().xSpan, 400000.0);
    EXPECT_DOUBLE_EQ(plot.Scale().ySpan, 10000.0);
    EXPECT_DOUBLE_EQ(plot.Scale().xOffset, 0.25);
    EXPECT_DOUBLE_EQ(plot.Scale().yOffset, 0.0);
    // The applied scale is also the saved one, which bounds later zoom-outs.
    EXPECT_DOUBLE_EQ(plot.SavedScale().xSpan, 400000.0);
    // YZ puts Y across: -50 to 50 mm gives span 100000 with the origin centred.
    const PlotScale yz = LimitsScale(limits, Plane::kYZ);
    EXPECT_DOUBLE_EQ(yz.xSpan, 100000.0);
    EXPECT_DOUBLE_EQ(yz.xOffset, 0.5);
  }
}

TEST(DiagramZoom, HalvesAndDoublesAroundTheCentreWithinItsBounds) {
  PlotInteraction plot;
  // The visible X range is -2 to 6 (xMin is -xOffset times xSpan), centred on 2; this is also the
  // saved scale.
  plot.SetFrame(kSquare, {.xSpan = 8.0, .ySpan = 400000.0, .xOffset = 0.25, .yOffset = 0.5});
  // Zoom out beyond the saved scale beeps.
  EXPECT_FALSE(ZoomOut(plot));
  ASSERT_TRUE(ZoomIn(plot));
  EXPECT_DOUBLE_EQ(plot.Scale().xSpan, 4.0);
  // Halving around the centre 2 gives the range 0 to 4, so offset 0; Y is left as it was.
  EXPECT_DOUBLE_EQ(plot.Scale().xOffset, 0.0);
  EXPECT_DOUBLE_EQ(plot.Scale().yOffset, 0.5);
  ASSERT_TRUE(ZoomIn(plot));
  ASSERT_TRUE(ZoomIn(plot));
  // Spans 8, 4, 2, 1: three zoom-ins reach the smallest X extent of 1.
  EXPECT_DOUBLE_EQ(plot.Scale().xSpan, 1.0);
  // At the minimum extent: no change.
  EXPECT_FALSE(ZoomIn(plot));
  EXPECT_DOUBLE_EQ(plot.Scale().xSpan, 1.0);
  ASSERT_TRUE(ZoomOut(plot));
  ASSERT_TRUE(ZoomOut(plot));
  ASSERT_TRUE(ZoomOut(plot));
  EXPECT_DOUBLE_EQ(plot.Scale().xSpan, 8.0);
  // Zooming out around the same centre retraces 1, 2, 4, 8 and lands on the saved offset again.
  EXPECT_DOUBLE_EQ(plot.Scale().xOffset, 0.25);
  EXPECT_FALSE(ZoomOut(plot));
}

}  // namespace
}  // namespace vantor::corvel::figures
