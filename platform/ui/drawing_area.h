// A control the program draws on: it keeps what was drawn as a list of
// shapes (tests walk it) and paints the list, clipped where asked, with a
// rubber-band rectangle over it while one is shown. Mouse presses, moves
// and releases reach the dialog as notifications; a press holds the mouse
// until the release.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantor::ui {

enum class PenStyle : std::uint8_t { kSolid, kDotted };

struct Pen {
  PenStyle style = PenStyle::kSolid;
  QColor color = Qt::black;
  int width = 1;
};

struct DrawnShape {
  enum class Kind : std::uint8_t { kLine, kPolyline, kEllipse, kRectangle, kPixel, kRightAlignedText };
  Kind kind;
  Pen pen;
  QVector<QPoint> points;  // line: 2, polyline: any, pixel and text: 1 (text: right end of base line)
  QRect rect;              // ellipse and rectangle
  QString text;
  std::optional<QRect> clip;
};

class DrawingArea final : public QFrame {
  Q_OBJECT

 public:
  explicit DrawingArea(QWidget* parent = nullptr);

  void Clear();
  void SetPen(const Pen& pen) { pen_ = pen; }
  // Shapes drawn from now on are clipped to the rectangle; none: no clip.
  void SetClip(std::optional<QRect> clip) { clip_ = clip; }

  void Line(QPoint from, QPoint to);
  void Polyline(const QVector<QPoint>& points);
  void Ellipse(const QRect& bounds);
  void Rectangle(const QRect& bounds);
  void Pixel(QPoint at, const QColor& color);
  void RightAlignedText(QPoint rightBaseline, const QString& text);

  // The band between the point the drag began at and where it is now.
  void ShowRubberBand(QPoint anchor, QPoint corner);
  void HideRubberBand();
  std::optional<QRect> RubberBand() const { return rubberBand_; }
  // The same for a line from the anchor to where the drag is now.
  void ShowRubberLine(QPoint anchor, QPoint end);
  void HideRubberLine();
  std::optional<QLine> RubberLine() const { return rubberLine_; }

  const std::vector<DrawnShape>& Shapes() const { return shapes_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Add(DrawnShape shape);

  Pen pen_;
  std::optional<QRect> clip_;
  std::vector<DrawnShape> shapes_;
  std::optional<QRect> rubberBand_;
  std::optional<QLine> rubberLine_;
};

}  // namespace vantor::ui
