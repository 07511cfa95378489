/*
 * Keeps everything drawn as a list of shapes and repaints from it. Each drawing call goes through
 * Add, which stamps the current pen and clip on the shape, appends it and schedules a repaint.
 * paintEvent draws the frame, replays the shapes in order and then draws the rubber band and
 * rubber line on top. The two overlays are never stored in the list, so Clear leaves them alone
 * and Hide removes them.
 */
#include "platform/ui/drawing_area.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace vantor::ui {
namespace {

// The minimum size in pixels; a layout may make the control larger.
constexpr int kDrawingAreaWidth = 240;
constexpr int kDrawingAreaHeight = 160;

QPen QtPen(const Pen& pen) {
  // A cosmetic pen keeps its width in device pixels whatever transform the painter has.
  QPen qtPen(pen.color, pen.width, pen.style == PenStyle::kDotted ? Qt::DotLine : Qt::SolidLine);
  qtPen.setCosmetic(true);
  return qtPen;
}

void PaintShape(QPainter& painter, const DrawnShape& shape) {
  // Saving and restoring keeps one shape's clip and pen from reaching the next shape or the
  // overlays.
  painter.save();
  if (shape.clip) painter.setClipRect(*shape.clip);
  painter.setPen(QtPen(shape.pen));
  // Shapes are outlines only; ellipses and rectangles are never filled.
  painter.setBrush(Qt::NoBrush);
  switch (shape.kind) {
    case DrawnShape::Kind::kLine: painter.drawLine(shape.points[0], shape.points[1]); break;
    case DrawnShape::Kind::kPolyline: painter.drawPolyline(shape.points.data(), shape.points.size()); break;
    case DrawnShape::Kind::kEllipse: painter.drawEllipse(shape.rect); break;
    case DrawnShape::Kind::kRectangle: painter.drawRect(shape.rect); break;
    case DrawnShape::Kind::kPixel: painter.drawPoint(shape.points[0]); break;
    case DrawnShape::Kind::kRightAlignedText: {
      // The start is moved left by the text's advance width in the painter's font. For example, a
      // width of 30 at (100, 50) starts the text at (70, 50), so it ends at the given point.
      const int width = painter.fontMetrics().horizontalAdvance(shape.text);
      painter.drawText(shape.points[0] - QPoint(width, 0), shape.text);
      break;
    }
  }
  painter.restore();
}

}  // namespace

DrawingArea::DrawingArea(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  setMinimumSize(kDrawingAreaWidth, kDrawingAreaHeight);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);  // moves reach the dialog without a button held too
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
}

void DrawingArea::Clear() {
  shapes_.clear();
  update();
}

void DrawingArea::Add(DrawnShape shape) {
  // A pixel keeps the pen made from its own colour; every other shape takes the current pen. Later
  // SetPen or SetClip calls do not change shapes already added.
  shape.pen = shape.kind == DrawnShape::Kind::kPixel ? shape.pen : pen_;
  shape.clip = clip_;
  shapes_.push_back(std::move(shape));
  update();
}

void DrawingArea::Line(QPoint from, QPoint to) {
  Add({.kind = DrawnShape::Kind::kLine, .pen = {}, .points = {from, to}, .rect = {}, .text = {}, .clip = {}});
}

void DrawingArea::Polyline(const QVector<QPoint>& points) {
  // Fewer than two points add nothing.
  if (points.size() < 2) return;
  Add({.kind = DrawnShape::Kind::kPolyline, .pen = {}, .points = points, .rect = {}, .text = {}, .clip = {}});
}

void DrawingArea::Ellipse(const QRect& bounds) {
  Add({.kind = DrawnShape::Kind::kEllipse, .pen = {}, .points = {}, .rect = bounds, .text = {}, .clip = {}});
}

void DrawingArea::Rectangle(const QRect& bounds) {
  Add({.kind = DrawnShape::Kind::kRectangle, .pen = {}, .points = {}, .rect = bounds, .text = {}, .clip = {}});
}

void DrawingArea::Pixel(QPoint at, const QColor& color) {
  Add({.kind = DrawnShape::Kind::kPixel,
       .pen = {.style = PenStyle::kSolid, .color = color, .width = 1},
       .points = {at},
       .rect = {},
       .text = {},
       .clip = {}});
}

void DrawingArea::RightAlignedText(QPoint rightBaseline, const QString& text) {
  Add({.kind = DrawnShape::Kind::kRightAlignedText,
       .pen = {},
       .points = {rightBaseline},
       .rect = {},
       .text = text,
       .clip = {}});
}

void DrawingArea::ShowRubberBand(QPoint anchor, QPoint corner) {
  // The corners are normalised so a drag in any direction gives a proper rectangle. For example,
  // anchor (50, 40) and corner (10, 90) give the rectangle from (10, 40) to (50, 90).
  rubberBand_ = QRect(QPoint(std::min(anchor.x(), corner.x()), std::min(anchor.y(), corner.y())),
                      QPoint(std::max(anchor.x(), corner.x()), std::max(anchor.y(), corner.y())));
  update();
}

void DrawingArea::HideRubberBand() {
  rubberBand_.reset();
  update();
}

void DrawingArea::ShowRubberLine(QPoint anchor, QPoint end) {
  rubberLine_ = QLine(anchor, end);
  update();
}

void DrawingArea::HideRubberLine() {
  rubberLine_.reset();
  update();
}

void DrawingArea::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  for (const DrawnShape& shape : shapes_) PaintShape(painter, shape);
  if (rubberBand_) {
    // Overlays are drawn after all shapes, without a clip, in a fixed black dotted one-pixel pen,
    // whatever pen the program has set.
    painter.setPen(QtPen({.style = PenStyle::kDotted, .color = Qt::black, .width = 1}));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(*rubberBand_);
  }
  if (rubberLine_) {
    painter.setPen(QtPen({.style = PenStyle::kDotted, .color = Qt::black, .width = 1}));
    painter.drawLine(*rubberLine_);
  }
}

}  // namespace vantor::ui
