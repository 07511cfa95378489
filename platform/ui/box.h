// Message boxes: a request as data, shown through the current box sink.
// Programs show their boxes by ShowBox, ask for files by AskForFile and beep
// by Beep; the harness installs a sink that records and answers all three
// instead of showing a window or making a sound.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class QWidget;

namespace vantor::ui {

struct FileDialogRequest;

enum class BoxIcon : std::uint8_t { kNone, kInformation, kExclamation, kStop, kQuestion };

enum class BoxButtons : std::uint8_t { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel };

// Answers, numbered like the dialog command ids.
enum BoxAnswer : int {
  kAnswerOk = 1,
  kAnswerCancel = 2,
  kAnswerRetry = 4,
  kAnswerYes = 6,
  kAnswerNo = 7,
};

struct BoxRequest {
  QString caption;
  QString text;
  BoxIcon icon = BoxIcon::kNone;
  BoxButtons buttons = BoxButtons::kOk;
  int defaultAnswer = 0;  // 0: the first button of the set
};

// The first button of a set: the default when the request names none.
int FirstAnswer(BoxButtons buttons);
bool OffersAnswer(BoxButtons buttons, int answer);

class BoxSink {
 public:
  virtual ~BoxSink() = default;
  // Returns the answer chosen (one of the set's buttons).
  virtual int Show(QWidget* parent, const BoxRequest& request) = 0;
  // The chosen path, or nothing when cancelled.
  virtual std::optional<QString> AskForFile(QWidget* parent, const FileDialogRequest& request) = 0;
  virtual void Beep() = 0;
};

BoxSink& CurrentBoxSink();

// Shows the box through the installed sink (Qt's message box by default).
int ShowBox(QWidget* parent, const BoxRequest& request);

// The simple beep (a warning that needs no words).
void Beep();

// Installs a sink while it lives and puts the previous one back after.
class ScopedBoxSink {
 public:
  explicit ScopedBoxSink(BoxSink& sink);
  ~ScopedBoxSink();
  ScopedBoxSink(const ScopedBoxSink&) = delete;
  ScopedBoxSink& operator=(const ScopedBoxSink&) = delete;

 private:
  BoxSink* previous_;
};

}  // namespace vantor::ui
