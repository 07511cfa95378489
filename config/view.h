// The program's single view: a read-only message log in which the file
// information, the bus-scan results and the test messages are written.
#pragma once

#include <QString>

namespace vantor::ui {
class LogView;
}

class QWidget;

namespace vantor::corvel {

class CorvelDocument;

class CorvelView {
 public:
  explicit CorvelView(QWidget* parent);
  ~CorvelView();
  CorvelView(const CorvelView&) = delete;
  CorvelView& operator=(const CorvelView&) = delete;

  ui::LogView& Log() { return *log_; }

  // Lines end with "\r\n".
  void Write(const QString& text);
  void ReplaceLastLine(const QString& text);
  // Clears the log and writes the file information block.
  void Clear(const CorvelDocument& document);
  // File, version, remark, last change and a rule, by the language.
  void WriteFileInformation(const CorvelDocument& document);

 private:
  ui::LogView* log_;
};

// The view's log as every part of the program writes into it; null while
// there is no view.
ui::LogView* OutputEdit();

// The file information block's text.
QString FileInformationText(const CorvelDocument& document, bool english);

}  // namespace vantor::corvel
