// A dialog over template 140 whose members are bound to every exchange
// kind, and which records what its controls tell it.
#pragma once

#include <QLineEdit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/tests/sample_templates.h"

namespace vantor::ui::sample {

// These are the values the sample dialog binds, one for each exchange kind. The defaulted
// operator== lets a test compare a whole set at once.
struct SampleValues {
  int axis = 1;
  std::uint8_t node = 8;
  std::string name = "X";
  double feed = 1.5;
  bool active = false;
  int direction = 0;
  int rate = 1;
  // Every field is compared member by member, including the double feed, so a test must expect
  // exact values.
  bool operator==(const SampleValues&) const = default;
};

inline constexpr int kAxisMinimum = 1;
inline constexpr int kAxisMaximum = 8;
inline constexpr double kFeedMinimum = 0.0;
inline constexpr double kFeedMaximum = 100.0;

// The sample dialog records which commands passed its filter and which notifications and key
// presses arrived. The switches below let a test choose a command or key to consume and whether
// Cancel is refused.
class SampleDialog : public Dialog {
 public:
  explicit SampleDialog(SampleValues& values, QWidget* parent = nullptr)
      : Dialog(EveryKindTemplate(), parent), values_(values) {}

  std::vector<ControlNotification> notifications;
  std::vector<QString> textsAtKeyDown;  // the control's text as each key press arrived
  // Each command id that reached FilterCommand is stored here, in order.
  std::vector<int> filtered;
  int consumedCommand = 0;  // a command the filter consumes
  int consumedKey = 0;      // a key press the dialog handles itself
  // When this is set, OnCancel skips Dialog::OnCancel, so Cancel leaves the dialog open.
  bool cancelRefused = false;

 protected:
  void Exchange(DataExchange& exchange) override {
    exchange.Int(kIntEdit, values_.axis, kAxisMinimum, kAxisMaximum);
    exchange.Byte(kByteEdit, values_.node);
    exchange.Text(kTextEdit, values_.name, kTextMaxLength);
    exchange.Double(kDoubleEdit, values_.feed, kFeedMinimum, kFeedMaximum);
    exchange.Check(kCheck, values_.active);
    // direction is the index of the chosen radio within the direction group.
    exchange.Radio(kRadioGroup, values_.direction);
    exchange.ComboIndex(kCombo, values_.rate);
  }
  // The id is recorded first, so consumed commands are listed too; only consumedCommand is
  // reported as consumed.
  bool FilterCommand(int id) override {
    filtered.push_back(id);
    return id == consumedCommand;
  }
  // Each notification is recorded. A key-down also records the control's text at that moment, or
  // an empty string when the control is not a QLineEdit. Only a key-down whose key equals
  // consumedKey is claimed.
  bool OnNotify(const ControlNotification& notification) override {
    notifications.push_back(notification);
    if (notification.kind == NotificationKind::kKeyDown) {
      auto* edit = ControlAs<QLineEdit>(notification.controlId);
      textsAtKeyDown.push_back(edit != nullptr ? edit->text() : QString());
    }
    return notification.kind == NotificationKind::kKeyDown && notification.key == consumedKey;
  }
  void OnCancel() override {
    if (!cancelRefused) Dialog::OnCancel();
  }

 private:
  SampleValues& values_;
};

}  // namespace vantor::ui::sample
