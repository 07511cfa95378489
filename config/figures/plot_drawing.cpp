/*
 * Draws the plot's furniture into a ui::DrawingArea in a fixed order. First it clears the area and
 * draws the outer frame. When the frame and scaling can map, it adds the dotted grid, the inner
 * frame, the corner texts, and the axes with the origin mark, these last clipped to the inner
 * rectangle. World values are micrometres mapped by ToScreenX and ToScreenY, and the corner texts
 * show them in millimetres. Arrow heads are two strokes at angles measured with the screen's
 * downward y, and DrawArrowLine derives those angles from a line's slope.
 */
#include "config/figures/plot_drawing.h"

#include <QFontMetrics>
#include <QRect>
#include <cmath>
#include <numbers>

#include "platform/ui/drawing_area.h"

namespace vantor::corvel::figures {
namespace {

// The default pen, which DrawGrid restores after the grid.
const ui::Pen kBlackPen{};
// A light grey, dotted, one-pixel pen for the grid lines.
const ui::Pen kGridPen{.style = ui::PenStyle::kDotted, .color = QColor(192, 192, 192), .width = 1};

// A text whose top left lies at the point.
void LeftText(ui::DrawingArea& area, QPoint topLeft, const QString& text) {
  const QFontMetrics metrics(area.font());
  // The area places text by its right end on the baseline, so the text's width and ascent are
  // added to the top left.
  area.RightAlignedText(QPoint(topLeft.x() + metrics.horizontalAdvance(text),
                               topLeft.y() + metrics.ascent()),
                        text);
}

// A text whose top right lies at the point.
void RightText(ui::DrawingArea& area, QPoint topRight, const QString& text) {
  area.RightAlignedText(QPoint(topRight.x(), topRight.y() + QFontMetrics(area.font()).ascent()),
                        text);
}

QRect InnerRect(const PlotFrame& frame) {
  // Inset by kPlotMargin on every side. A QRect built from two points includes both corners, so
  // its width is frame.width - 2 * kPlotMargin + 1.
  return QRect(QPoint(frame.left + kPlotMargin, frame.top + kPlotMargin),
               QPoint(frame.left + frame.width - kPlotMargin, frame.top + frame.height - kPlotMargin));
}

void DrawGrid(ui::DrawingArea& area, const PlotFrame& frame, const PlotScale& scale,
              const VisibleRange& range) {
  const QRect inner = InnerRect(frame);
  area.SetPen(kGridPen);
  // Lines fall at GridValues within the visible range, with the step taken from the span, and each
  // runs across the whole inner rectangle.
  for (double x : GridValues(range.xMin, range.xMax, GridStep(scale.xSpan))) {
    const int px = ToScreenX(frame, scale, x);
    area.Line(QPoint(px, inner.top()), QPoint(px, inner.bottom()));
  }
  for (double y : GridValues(range.yMin, range.yMax, GridStep(scale.ySpan))) {
    const int py = ToScreenY(frame, scale, y);
    area.Line(QPoint(inner.left(), py), QPoint(inner.right(), py));
  }
  // Restores the black pen so later strokes are solid.
  area.SetPen(kBlackPen);
}

void DrawCornerTexts(ui::DrawingArea& area, const PlotFrame& frame, const PlotScale& scale,
                     const VisibleRange& range, const QString& xLabel, const QString& yLabel) {
  const int x0 = frame.left;
  const int y0 = frame.top;
  const int w = frame.width;
  const int h = frame.height;
  // The minimum corner goes bottom left and the maximum top right, in millimetres; an xMin of
  // -200000 prints as -200.000.
  LeftText(area, QPoint(x0 + 1, y0 + h - 19),
           QString::asprintf("(%0.3f, %0.3f)", range.xMin / 1000.0, range.yMin / 1000.0));
  RightText(area, QPoint(x0 + w - 1, y0 + 2),
            QString::asprintf("(%0.3f, %0.3f)", range.xMax / 1000.0, range.yMax / 1000.0));
  // The grid step prints in scientific notation after the axis label; a step of 10000 prints as
  // 1.0e+04.
  RightText(area, QPoint(x0 + w - 20, y0 + h - 19),
            QString::asprintf("%s Raster: %3.1e", xLabel.toUtf8().constData(), GridStep(scale.xSpan)));
  LeftText(area, QPoint(x0 + 10, y0 + 2),
           QString::asprintf("%s Raster: %3.1e", yLabel.toUtf8().constData(), GridStep(scale.ySpan)));
}

void DrawAxes(ui::DrawingArea& area, const PlotFrame& frame, const PlotScale& scale,
              const VisibleRange& range) {
  constexpr double kPi = std::numbers::pi;
  const QRect inner = InnerRect(frame);
  const int originX = ToScreenX(frame, scale, 0.0);
  const int originY = ToScreenY(frame, scale, 0.0);
  // The origin mark is drawn even when the origin lies outside the view, where the inner clip cuts
  // it away.
  area.Ellipse(QRect(QPoint(originX - 3, originY - 5), QPoint(originX + 3, originY + 5)));
  area.Line(QPoint(inner.left(), originY), QPoint(inner.right(), originY));
  // An axis end gets a head only when its side of zero is visible. When xMin is below 0, the left
  // end gets a head pointing left (direction 0).
  if (range.xMin < 0.0) {
    DrawArrowHead(area, inner.left(), originY, kAxisHeadLength, 0.0, kAxisHeadOpening);
  }
  if (range.xMax > 0.0) {
    DrawArrowHead(area, inner.right(), originY, kAxisHeadLength, kPi, kAxisHeadOpening);
  }
  area.Line(QPoint(originX, inner.top()), QPoint(originX, inner.bottom()));
  if (range.yMax > 0.0) {
    // Direction 3 pi / 2 points up the screen, at the top end.
    DrawArrowHead(area, originX, inner.top(), kAxisHeadLength, 3.0 * kPi / 2.0, kAxisHeadOpening);
  }
  if (range.yMin < 0.0) {
    DrawArrowHead(area, originX, inner.bottom(), kAxisHeadLength, kPi / 2.0, kAxisHeadOpening);
  }
}

}  // namespace

void DrawPlot(ui::DrawingArea& area, const PlotFrame& frame, const PlotScale& scale,
              const QString& xLabel, const QString& yLabel) {
  area.Clear();
  area.SetPen(kBlackPen);
  const QRect outer(frame.left, frame.top, frame.width, frame.height);
  area.SetClip(outer);
  area.Rectangle(outer);
  // A plot that cannot map keeps only the cleared area and the outer frame.
  if (!CanMap(frame, scale)) return;
  const VisibleRange range = Visible(scale);
  DrawGrid(area, frame, scale, range);
  area.Rectangle(InnerRect(frame));
  DrawCornerTexts(area, frame, scale, range, xLabel, yLabel);
  // The clip stays set after return, so the axes and the caller's data stay inside the inner
  // rectangle.
  area.SetClip(InnerRect(frame));
  DrawAxes(area, frame, scale, range);
}

void DrawArrowHead(ui::DrawingArea& area, int tipX, int tipY, int length, double direction,
                   double opening) {
  // Negating the direction turns the strokes back from the tip. With length 10, direction 0 and
  // opening pi / 4, the angles are ±pi/8, and the strokes end at (tipX + 9, tipY ± 3) after
  // truncation toward zero.
  for (const double angle : {-direction - opening / 2.0, -direction + opening / 2.0}) {
    area.Line(QPoint(tipX, tipY),
              QPoint(tipX + static_cast<int>(std::trunc(length * std::cos(angle))),
                     tipY + static_cast<int>(std::trunc(length * std::sin(angle)))));
  }
}

void DrawArrowLine(ui::DrawingArea& area, int fromX, int fromY, int toX, int toY, int headLength,
                   double opening) {
  constexpr double kPi = std::numbers::pi;
  area.Line(QPoint(fromX, fromY), QPoint(toX, toY));
  const int dx = toX - fromX;
  const int dy = toY - fromY;
  // Vertical lines are handled here because the slope below would divide by zero. A line of no
  // length gets no head.
  if (dx == 0) {
    // A vertical line's head points along it, up or down the screen.
    if (dy != 0) DrawArrowHead(area, toX, toY, headLength, dy > 0 ? kPi / 2.0 : 3.0 * kPi / 2.0, opening);
    return;
  }
  const double slope = static_cast<double>(dy) / dx;
  // For dx > 0, pi - atan(slope) gives pi for a horizontal line, pointing right. A line going
  // right and down at slope 1 gives 3 pi / 4, whose strokes run back up and left along the line.
  DrawArrowHead(area, toX, toY, headLength, dx > 0 ? kPi - std::atan(slope) : -std::atan(slope),
                opening);
}

}  // namespace vantor::corvel::figures
