/*
 * Moves values between a Dialog's controls and caller-owned members, in one direction per
 * instance. Loading writes text, check state or selection into the controls at once. Saving parses
 * and checks each control and queues the member write as a closure, which Commit runs only if no
 * binding failed. After Fail, every binding returns at once and Defer drops further writes. The
 * closures hold members by reference, so the members must outlive Commit.
 */
#include "platform/ui/data_exchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>

#include "platform/ui/box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/framework_texts.h"

namespace vantor::ui {

DataExchange::DataExchange(Dialog& dialog, Direction direction)
    : dialog_(dialog), direction_(direction) {}

// Picks the text source by widget type. Other widgets give their window title, and an unknown id
// gives an empty string.
QString DataExchange::ControlText(int controlId) const {
  QWidget* widget = dialog_.Control(controlId);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
  if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) return text->toPlainText();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  if (widget != nullptr) return widget->windowTitle();
  return {};
}

// Widgets other than these three types are left unchanged, so loading text into a label does
// nothing.
void DataExchange::SetControlText(int controlId, const QString& text) {
  QWidget* widget = dialog_.Control(controlId);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    plain->setPlainText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    // On a combo that cannot be edited, this only selects a matching item.
    combo->setCurrentText(text);
  }
}

// Drops the write after a failure, so a failed exchange queues nothing further.
void DataExchange::Defer(std::function<void()> write) {
  if (Active()) pendingWrites_.push_back(std::move(write));
}

// Runs the writes in binding order and empties the queue, so a second Commit does nothing.
void DataExchange::Commit() {
  if (failed_) return;
  for (const std::function<void()>& write : pendingWrites_) write();
  pendingWrites_.clear();
}

// An empty message fails without a box. Focus still moves to the control, and a line edit's text
// is selected for retyping.
void DataExchange::Fail(int controlId, const QString& message) {
  failed_ = true;
  if (!message.isEmpty()) {
    ShowBox(&dialog_, {.caption = QCoreApplication::applicationName(),
                       .text = message,
                       .icon = BoxIcon::kExclamation,
                       .buttons = BoxButtons::kOk});
  }
  QWidget* widget = dialog_.Control(controlId);
  if (widget == nullptr) return;
  widget->setFocus(Qt::OtherFocusReason);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) line->selectAll();
}

// Trims blanks and parses base 10 only. A bad parse and an out-of-range value fail with different
// messages. Example: " 300" with bounds 0 to 255 parses to 300 and fails with the range message;
// value is set even then.
bool DataExchange::ReadInt(int controlId, int minimum, int maximum, int& value) {
  bool parsed = false;
  value = ControlText(controlId).trimmed().toInt(&parsed, 10);
  if (!parsed) {
    Fail(controlId, FrameworkMessage(FrameworkText::kEnterInteger));
    return false;
  }
  if (value < minimum || value > maximum) {
    Fail(controlId, FrameworkMessage(FrameworkText::kEnterIntegerRange).arg(minimum).arg(maximum));
    return false;
  }
  return true;
}

void DataExchange::Int(int controlId, int& member, int minimum, int maximum) {
  if (!Active()) return;
  if (!Saving()) {
    SetControlText(controlId, QString::number(member));
    return;
  }
  int value = 0;
  if (ReadInt(controlId, minimum, maximum, value)) Defer([&member, value] { member = value; });
}

// Reuses the integer path with bounds 0 to 255, so the narrowing cast in the write cannot wrap.
void DataExchange::Byte(int controlId, std::uint8_t& member) {
  if (!Active()) return;
  if (!Saving()) {
    SetControlText(controlId, QString::number(member));
    return;
  }
  int value = 0;
  if (ReadInt(controlId, 0, 255, value)) {
    Defer([&member, value] { member = static_cast<std::uint8_t>(value); });
  }
}

void DataExchange::Double(int controlId, double& member, double minimum, double maximum) {
  if (!Active()) return;
  if (!Saving()) {
    // Uses 'g' with fifteen significant digits, so 0.1 shows as 0.1 and not as its full binary
    // expansion.
    SetControlText(controlId, QString::number(member, 'g', 15));
    return;
  }
  bool parsed = false;
  // The C locale makes the decimal separator a dot whatever the user's locale.
  const double value = QLocale::c().toDouble(ControlText(controlId).trimmed(), &parsed);
  if (!parsed) return Fail(controlId, FrameworkMessage(FrameworkText::kEnterNumber));
  // Written as a negated conjunction so that NaN, which fails every comparison, is refused.
  if (!(value >= minimum && value <= maximum)) {
    return Fail(controlId, FrameworkMessage(FrameworkText::kEnterNumberRange)
                               .arg(minimum, 0, 'g', 15)
                               .arg(maximum, 0, 'g', 15));
  }
  Defer([&member, value] { member = value; });
}

void DataExchange::Text(int controlId, std::string& member, int maxLength) {
  if (!Active()) return;
  if (!Saving()) {
    SetControlText(controlId, QString::fromStdString(member));
    return;
  }
  const QString text = ControlText(controlId);
  // Length counts QString UTF-16 units.
  if (text.size() > maxLength) {
    return Fail(controlId, FrameworkMessage(FrameworkText::kTextTooLong).arg(maxLength));
  }
  // The text is converted to UTF-8 when the write is queued, not at Commit.
  Defer([&member, value = text.toStdString()] { member = value; });
}

void DataExchange::Check(int controlId, bool& member) {
  if (!Active()) return;
  auto* box = dialog_.ControlAs<QAbstractButton>(controlId);
  // A missing control, or one that is not a button, is skipped in both directions.
  if (box == nullptr) return;
  if (Saving()) {
    Defer([&member, value = box->isChecked()] { member = value; });
  } else {
    box->setChecked(member);
  }
}

void DataExchange::Radio(int group, int& index) {
  if (!Active()) return;
  const QList<QAbstractButton*> radios = dialog_.RadioGroup(group);
  if (Saving()) {
    int checked = -1;
    for (qsizetype i = 0; i < radios.size(); ++i) {
      // If several radios are checked the last one wins; if none is, -1 is stored.
      if (radios[i]->isChecked()) checked = static_cast<int>(i);
    }
    Defer([&index, checked] { index = checked; });
    return;
  }
  // An exclusive group cannot be left with none checked by unchecking one.
  QButtonGroup* exclusive = dialog_.RadioButtonGroup(group);
  if (exclusive != nullptr) exclusive->setExclusive(false);
  // An index outside the group unchecks every radio; for example, -1 clears the group.
  for (qsizetype i = 0; i < radios.size(); ++i) radios[i]->setChecked(i == index);
  if (exclusive != nullptr) exclusive->setExclusive(true);
}

void DataExchange::ComboIndex(int controlId, int& index) {
  if (!Active()) return;
  auto* combo = dialog_.ControlAs<QComboBox>(controlId);
  if (combo == nullptr) return;
  if (Saving()) {
    Defer([&index, selected = combo->currentIndex()] { index = selected; });
  } else {
    // Out-of-range indexes load as no selection instead of being clamped.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  }
}

}  // namespace vantor::ui
