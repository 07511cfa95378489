// A read-only message log in a fixed-pitch font: text is appended at the
// end as it comes (line breaks included), and the last line can be
// replaced, as a progress line is.
#pragma once

#include <QPlainTextEdit>

namespace vantor::ui {

class LogView final : public QPlainTextEdit {
 public:
  explicit LogView(QWidget* parent = nullptr);

  // Appends the text as it stands; "\r\n" is a line break.
  void Append(const QString& text);
  // Replaces what follows the last line break.
  void ReplaceLastLine(const QString& text);
  QString Text() const { return toPlainText(); }
};

}  // namespace vantor::ui
