// The frame's central area for a program that shows nothing there: an
// empty window in the background colour. It takes the keyboard focus and
// handles no key itself, so keys go on to the frame.
#pragma once

#include <QWidget>

namespace vantor::ui {

class PlainView final : public QWidget {
 public:
  explicit PlainView(QWidget* parent = nullptr);
};

}  // namespace vantor::ui
