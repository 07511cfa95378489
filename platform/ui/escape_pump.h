// Lets the UI thread handle what is pending while it runs a long operation
// itself (a bus scan), and tells whether the Escape key was pressed
// meanwhile. The key is still delivered as usual.
#pragma once

#include <QObject>

namespace vantor::ui {

class EscapePump final : public QObject {
 public:
  EscapePump();
  ~EscapePump() override;

  // Handles the events pending now; true once Escape has been pressed since
  // the pump was made.
  bool Pump();
  bool EscapePressed() const { return escapePressed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool escapePressed_ = false;
};

}  // namespace vantor::ui
