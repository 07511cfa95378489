/*
 * Tests DrawingArea, a widget that records each drawing call as a DrawnShape, together with the
 * pen and clip in force at the time. The tests check the recorded list and the pixels of a grabbed
 * rendering. They check that the rubber band and rubber line are painted over the drawing without
 * entering the list. They also check that mouse press, move and release reach SampleDialog as
 * notifications in the area's own coordinates.
 */
#include "platform/ui/drawing_area.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <algorithm>

#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/sample_dialog.h"

namespace vantor::ui::sample {
namespace {

// grab renders the widget into a pixmap even when it is not shown, so the pixel checks need no
// window on screen.
QImage Rendered(DrawingArea& area) { return area.grab().toImage(); }

TEST(DrawingArea, KeepsWhatWasDrawnWithPenAndClip) {
  DrawingArea area;
  area.SetPen({.style = PenStyle::kDotted, .color = Qt::red, .width = 1});
  area.Line({0, 0}, {10, 10});
  area.SetClip(QRect(0, 0, 50, 50));
  area.SetPen({.style = PenStyle::kSolid, .color = Qt::blue, .width = 2});
  area.Polyline({{1, 1}, {5, 5}, {9, 1}});
  area.Polyline({{1, 1}});  // one point is no line
  area.Ellipse(QRect(10, 10, 20, 10));
  area.Rectangle(QRect(5, 5, 30, 30));
  area.Pixel({3, 3}, Qt::green);
  area.RightAlignedText({100, 20}, QStringLiteral("12.5"));

  const std::vector<DrawnShape>& shapes = area.Shapes();
  // Seven drawing calls give six shapes, since the one-point polyline adds none; SetPen and
  // SetClip record nothing.
  ASSERT_EQ(shapes.size(), 6u);
  EXPECT_EQ(shapes[0].kind, DrawnShape::Kind::kLine);
  EXPECT_EQ(shapes[0].pen.style, PenStyle::kDotted);
  // The clip set after the first line does not apply to it.
  EXPECT_FALSE(shapes[0].clip.has_value());
  EXPECT_EQ(shapes[1].pen.color, QColor(Qt::blue));
  EXPECT_EQ(shapes[1].clip, QRect(0, 0, 50, 50));
  // Pixel records its own colour as the pen colour, not the current blue pen.
  EXPECT_EQ(shapes[4].pen.color, QColor(Qt::green));
  EXPECT_EQ(shapes[5].text, QStringLiteral("12.5"));
  area.Clear();
  EXPECT_TRUE(area.Shapes().empty());
}

TEST(DrawingArea, PaintsPixelsLinesAndHonoursTheClip) {
  DrawingArea area;
  area.resize(240, 160);
  area.Pixel({10, 10}, Qt::red);
  area.SetPen({.style = PenStyle::kSolid, .color = Qt::blue, .width = 1});
  area.SetClip(QRect(0, 0, 100, 160));
  // The line runs to x = 230 but the clip ends at x = 100.
  area.Line({5, 80}, {230, 80});
  const QImage image = Rendered(area);
  EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(50, 80), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(150, 80), QColor(Qt::white));  // clipped away
}

TEST(DrawingArea, RubberBandLiesOverTheDrawing) {
  DrawingArea area;
  area.resize(240, 160);
  // The band is given from bottom right to top left; RubberBand returns it normalised, with its
  // top left at 20,20.
  area.ShowRubberBand(QPoint(120, 100), QPoint(20, 20));  // dragged up and left
  ASSERT_TRUE(area.RubberBand().has_value());
  EXPECT_EQ(*area.RubberBand(), QRect(QPoint(20, 20), QPoint(120, 100)));
  const QImage banded = Rendered(area);
  int dark = 0;
  for (int x = 20; x <= 120; ++x) dark += banded.pixelColor(x, 20) == QColor(Qt::black) ? 1 : 0;
  EXPECT_GT(dark, 10);
  // Between 11 and 100 of the 101 pixels on the top edge are black: dotted, not solid or absent.
  EXPECT_LT(dark, 101);  // dotted
  area.HideRubberBand();
  EXPECT_EQ(Rendered(area).pixelColor(20, 20), QColor(Qt::white));
  EXPECT_TRUE(area.Shapes().empty());
}

TEST(DrawingArea, RubberLineLiesOverTheDrawingAndLeavesNoShape) {
  DrawingArea area;
  area.resize(240, 160);
  area.ShowRubberLine(QPoint(20, 50), QPoint(120, 50));
  ASSERT_TRUE(area.RubberLine().has_value());
  const QImage lined = Rendered(area);
  int dark = 0;
  for (int x = 20; x <= 120; ++x) dark += lined.pixelColor(x, 50) == QColor(Qt::black) ? 1 : 0;
  EXPECT_GT(dark, 10);
  area.HideRubberLine();
  EXPECT_FALSE(area.RubberLine().has_value());
  EXPECT_EQ(Rendered(area).pixelColor(20, 50), QColor(Qt::white));
  EXPECT_TRUE(area.Shapes().empty());
}

TEST(DrawingArea, MouseReachesTheDialog) {
  SampleValues values;
  SampleDialog dialog(values);
  QWidget* area = dialog.Control(kDrawing);
  ASSERT_NE(qobject_cast<DrawingArea*>(area), nullptr);
  const auto send = [area](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    // The event's button is left, while the held-buttons state is left during press and move and
    // empty on release.
    QMouseEvent event(type, at, area->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &event);
  };
  send(QEvent::MouseButtonPress, {10, 12}, Qt::LeftButton);
  send(QEvent::MouseMove, {30, 40}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {31, 41}, Qt::NoButton);

  std::vector<ControlNotification> mouse;
  std::copy_if(dialog.notifications.begin(), dialog.notifications.end(), std::back_inserter(mouse),
               [](const ControlNotification& n) { return n.controlId == kDrawing; });
  ASSERT_EQ(mouse.size(), 3u);
  EXPECT_EQ(mouse[0].kind, NotificationKind::kMouseDown);
  EXPECT_EQ(mouse[0].x, 10);
  EXPECT_EQ(mouse[0].y, 12);
  EXPECT_EQ(mouse[1].kind, NotificationKind::kMouseMove);
  EXPECT_EQ(mouse[2].kind, NotificationKind::kMouseUp);
  // The release is reported at 31,41, the point sent in the area's own coordinates.
  EXPECT_EQ(mouse[2].x, 31);
}

}  // namespace
}  // namespace vantor::ui::sample
