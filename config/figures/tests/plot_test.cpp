// The plot's mapping, grid, furniture and drags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/figures/plot_drawing.h"
#include "config/figures/plot_interaction.h"
#include "config/figures/plot_mapping.h"
#include "platform/ui/drawing_area.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::corvel::figures {
namespace {

// The inner area lies 20 pixels in from each side, as the cases show. X runs from 30 to 430 (400
// px). Y runs from 240 at the bottom up to 40 (200 px).
constexpr PlotFrame kFrame{.left = 10, .top = 20, .width = 440, .height = 240};

TEST(PlotMapping, MapsWorldToPixelsAndBack) {
  struct Case {
    PlotScale scale;
    double x, y;
    int px, py;
  };
  // With spans 400 and 200, one world unit is one pixel in each direction.
  const Case cases[] = {
      // Offset 0: the origin at the inner area's lower left.
      {{.xSpan = 400.0, .ySpan = 200.0, .xOffset = 0.0, .yOffset = 0.0}, 0.0, 0.0, 30, 240},
      {{.xSpan = 400.0, .ySpan = 200.0, .xOffset = 0.0, .yOffset = 0.0}, 400.0, 200.0, 430, 40},
      // Offset 0.5 centres it.
      {{.xSpan = 400.0, .ySpan = 200.0, .xOffset = 0.5, .yOffset = 0.5}, 0.0, 0.0, 230, 140},
      {{.xSpan = 400.0, .ySpan = 200.0, .xOffset = 0.5, .yOffset = 0.5}, -100.0, 50.0, 130, 90},
      // Truncation towards zero.
      {{.xSpan = 3000.0, .ySpan = 3000.0, .xOffset = 0.0, .yOffset = 0.0}, 10.0, 10.0, 31, 240},
  };
  // In the last case, 10 units are 10*400/3000 = 1.33 px across and 10*200/3000 = 0.67 px up.
  // These truncate to 1 and 0, giving pixels 31 and 240.
  for (const Case& c : cases) {
    EXPECT_EQ(ToScreenX(kFrame, c.scale, c.x), c.px) << c.x;
    EXPECT_EQ(ToScreenY(kFrame, c.scale, c.y), c.py) << c.y;
  }
  // The inverse of the fourth case: pixel 130 is 100 px left of the centre 230, so -100.
  const PlotScale scale{.xSpan = 400.0, .ySpan = 200.0, .xOffset = 0.5, .yOffset = 0.5};
  EXPECT_DOUBLE_EQ(ToWorldX(kFrame, scale, 130), -100.0);
  EXPECT_DOUBLE_EQ(ToWorldY(kFrame, scale, 90), 50.0);
  // xMin is -xOffset*xSpan = -200, and yMax is (1-yOffset)*ySpan = 100.
  const VisibleRange range = Visible(scale);
  EXPECT_DOUBLE_EQ(range.xMin, -200.0);
  EXPECT_DOUBLE_EQ(range.yMax, 100.0);
}

// Every case is the largest of 1, 2 or 5 times a power of ten that is not above a tenth of the
// span. For example, 3000 gives 300, so 200; 120 gives 12, so 10.
TEST(PlotMapping, GridStepIsOneTwoOrFiveTimesAPowerOfTen) {
  const std::pair<double, double> cases[] = {
      {500000.0, 50000.0}, {120.0, 10.0}, {3000.0, 200.0}, {1000.0, 100.0}, {14.0, 1.0}, {0.5, 0.05}};
  for (const auto& [span, step] : cases) EXPECT_NEAR(GridStep(span), step, step * 1e-9) << span;
  // Grid values are the multiples of the step strictly between the bounds, so the bounds -100, 100
  // and, in the second call, 0 are left out.
  const std::vector<double> values = GridValues(-100.0, 100.0, 50.0);
  EXPECT_EQ(values, (std::vector<double>{-50.0, 0.0, 50.0}));
  EXPECT_EQ(GridValues(0.0, 100.0, 50.0), (std::vector<double>{50.0}));
}

int CountShapes(const ui::DrawingArea& area, ui::DrawnShape::Kind kind) {
  int count = 0;
  for (const auto& shape : area.Shapes()) count += shape.kind == kind ? 1 : 0;
  return count;
}

bool HasText(const ui::DrawingArea& area, const QString& text) {
  for (const auto& shape : area.Shapes()) {
    if (shape.text == text) return true;
  }
  return false;
}

TEST(PlotDrawing, CornerTextsShowTheRangeInMillimetresAndTheGridSteps) {
  ui::DrawingArea area;
  const PlotFrame frame{.left = 0, .top = 0, .width = 400, .height = 400};
  // X spans ±250000 units and Y ±60. The corner texts print these divided by 1000 with three
  // decimals. They also print the grid steps of the two spans, 50000 and 10, in exponent form.
  DrawPlot(area, frame, {.xSpan = 500000.0, .ySpan = 120.0, .xOffset = 0.5, .yOffset = 0.5},
           QStringLiteral("X (mm)"), QStringLiteral("Y (mm)"));
  EXPECT_TRUE(HasText(area, QStringLiteral("X (mm) Raster: 5.0e+04")));
  EXPECT_TRUE(HasText(area, QStringLiteral("Y (mm) Raster: 1.0e+01")));
  EXPECT_TRUE(HasText(area, QStringLiteral("(-250.000, -0.060)")));
  EXPECT_TRUE(HasText(area, QStringLiteral("(250.000, 0.060)")));
  // What the caller draws next is clipped to the inner area.
  area.Line(QPoint(0, 0), QPoint(1, 1));
  // The clip is the 400-pixel frame less its 20-pixel margin on each side.
  EXPECT_EQ(area.Shapes().back().clip, QRect(QPoint(20, 20), QPoint(380, 380)));
}

TEST(PlotDrawing, CentredOriginGetsHeadsAtBothEndsOfBothAxes) {
  ui::DrawingArea area;
  const PlotFrame frame{.left = 0, .top = 0, .width = 400, .height = 400};
  // Spans whose grid lines all fall on the axes' lines would hide nothing:
  // count the solid black lines (axes and heads).
  DrawPlot(area, frame, {.xSpan = 1000.0, .ySpan = 1000.0, .xOffset = 0.5, .yOffset = 0.5}, "X", "Y");
  int solid = 0;
  for (const auto& shape : area.Shapes()) {
    solid += shape.kind == ui::DrawnShape::Kind::kLine && shape.pen.style == ui::PenStyle::kSolid ? 1 : 0;
  }
  // Two axis lines, plus two strokes for each of four arrow heads.
  EXPECT_EQ(solid, 2 + 4 * 2);
  area.Clear();
  // Offset 0 puts the origin at the inner area's lower left corner.
  DrawPlot(area, frame, {.xSpan = 1000.0, .ySpan = 1000.0, .xOffset = 0.0, .yOffset = 0.0}, "X", "Y");
  solid = 0;
  for (const auto& shape : area.Shapes()) {
    solid += shape.kind == ui::DrawnShape::Kind::kLine && shape.pen.style == ui::PenStyle::kSolid ? 1 : 0;
  }
  EXPECT_EQ(solid, 2 + 2 * 2);  // heads only at the positive ends
}

TEST(PlotDrawing, AreaWithoutRoomOrSpanNotPositiveAndFiniteDrawsTheFrameOnly) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    PlotFrame frame;
    PlotScale scale;
  };
  const PlotFrame room{.left = 0, .top = 0, .width = 400, .height = 400};
  // A width of 40 leaves no inner width after the two 20-pixel margins, and a height of 30 leaves
  // less than none. The other cases have a zero, negative, NaN or infinite span, or a NaN offset.
  const Case cases[] = {
      {{.left = 0, .top = 0, .width = 40, .height = 400}, {1000.0, 1000.0, 0.0, 0.0}},
      {{.left = 0, .top = 0, .width = 400, .height = 30}, {1000.0, 1000.0, 0.0, 0.0}},
      {room, {0.0, 1000.0, 0.0, 0.0}},
      {room, {1000.0, -5.0, 0.0, 0.0}},
      {room, {kNaN, 1000.0, 0.0, 0.0}},
      {room, {1000.0, kInf, 0.0, 0.0}},
      {room, {1000.0, 1000.0, kNaN, 0.0}},
  };
  for (const Case& c : cases) {
    ui::DrawingArea area;
    DrawPlot(area, c.frame, c.scale, "X", "Y");
    // Only the frame's rectangle is recorded: no grid, axes or texts.
    ASSERT_EQ(area.Shapes().size(), 1u);
    EXPECT_EQ(area.Shapes()[0].kind, ui::DrawnShape::Kind::kRectangle);
  }
}

TEST(PlotDrawing, ArrowLinesGetTheirHeadPointingAlongThem) {
  struct Case {
    QPoint from, to;
    int lines;
    bool strokesBehindTip;
  };
  const Case cases[] = {
      {{10, 50}, {100, 50}, 3, true},   // right
      {{100, 50}, {10, 50}, 3, true},   // left
      {{50, 10}, {50, 100}, 3, true},   // down: vertical lines get a head too
      {{50, 100}, {50, 10}, 3, true},   // up
      {{10, 10}, {100, 100}, 3, true},  // diagonal
      {{50, 50}, {50, 50}, 1, false},   // no length, no head
  };
  for (const Case& c : cases) {
    ui::DrawingArea area;
    DrawArrowLine(area, c.from.x(), c.from.y(), c.to.x(), c.to.y(), 13, 0.5235987755982967);
    ASSERT_EQ(CountShapes(area, ui::DrawnShape::Kind::kLine), c.lines);
    if (!c.strokesBehindTip) continue;
    // Each stroke's end lies back towards the line's start.
    const QPoint back = c.from - c.to;
    // Shapes 1 and 2 are the head strokes, recorded after the shaft.
    for (std::size_t i = 1; i < 3; ++i) {
      const QPoint stroke = area.Shapes()[i].points[1] - area.Shapes()[i].points[0];
      // The dot product with from-minus-to is positive only when the stroke runs back along the
      // shaft.
      EXPECT_GT(stroke.x() * back.x() + stroke.y() * back.y(), 0) << c.to.x() << "," << c.to.y();
    }
  }
}

TEST(PlotInteraction, DragsZoomMeasureOrBeep) {
  const PlotFrame frame{.left = 0, .top = 0, .width = 440, .height = 440};
  // The inner area is 400 pixels square, from 20 to 420. This scale is therefore 1000 units per
  // pixel, with the origin at pixel 220.
  const PlotScale start{.xSpan = 400000.0, .ySpan = 400000.0, .xOffset = 0.5, .yOffset = 0.5};
  PlotInteraction plot;
  plot.SetFrame(frame, start);
  // A press outside the plot rectangle starts nothing.
  EXPECT_FALSE(plot.Press(QPoint(500, 10)));
  EXPECT_FALSE(plot.Move(QPoint(20, 10)));
  EXPECT_EQ(plot.Release(QPoint(30, 30)).kind, DragOutcome::Kind::kNone);
  // A drag below one world unit beeps and keeps the scaling.
  PlotInteraction tiny;
  // Span 100 over 400 pixels is 0.25 units per pixel. The 2-pixel-wide drag below is therefore 0.5
  // units wide, though 25 units tall.
  tiny.SetFrame(frame, {.xSpan = 100.0, .ySpan = 100.0, .xOffset = 0.0, .yOffset = 0.0});
  ASSERT_TRUE(tiny.Press(QPoint(100, 100)));
  EXPECT_EQ(tiny.Release(QPoint(102, 200)).kind, DragOutcome::Kind::kBeep);  // 0.5 wide
  EXPECT_DOUBLE_EQ(tiny.Scale().xSpan, 100.0);
  // A real drag zooms onto the rectangle, whichever way it was drawn.
  ASSERT_TRUE(plot.Press(QPoint(320, 120)));
  EXPECT_TRUE(plot.Move(QPoint(200, 200)));
  EXPECT_EQ(plot.Release(QPoint(120, 220)).kind, DragOutcome::Kind::kZoomed);
  EXPECT_DOUBLE_EQ(plot.Scale().xSpan, 200000.0);
  EXPECT_DOUBLE_EQ(plot.Scale().ySpan, 100000.0);
  EXPECT_DOUBLE_EQ(Visible(plot.Scale()).xMin, -100000.0);
  EXPECT_DOUBLE_EQ(Visible(plot.Scale()).yMax, 100000.0);
  // ResetZoom returns to the scale SetFrame was given.
  plot.ResetZoom();
  EXPECT_DOUBLE_EQ(plot.Scale().xSpan, 400000.0);
  // Measuring gives the world distance.
  plot.SetMode(PlotMode::kMeasure);
  ASSERT_TRUE(plot.Press(QPoint(220, 220)));
  // A 3-4-5 triangle of pixels: 5 px at 1000 units each.
  const DragOutcome measured = plot.Release(QPoint(220 + 3, 220 - 4));
  EXPECT_EQ(measured.kind, DragOutcome::Kind::kMeasured);
  EXPECT_NEAR(measured.length, 5000.0, 1e-6);
  // A measure leaves the scale as it was.
  EXPECT_DOUBLE_EQ(plot.Scale().xSpan, 400000.0);
}

}  // namespace
}  // namespace vantor::corvel::figures
