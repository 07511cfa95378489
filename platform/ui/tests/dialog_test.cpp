/*
 * Tests Dialog, which builds widgets from a DialogTemplate and reports what the user does.
 * Controls are found by numeric id within one dialog and carry object names derived from their
 * ids. Clicks, selections, text, focus, key and mouse events arrive as ControlNotification
 * records, which SampleDialog collects in notifications; commands also pass a filter that
 * SampleDialog records in filtered. The tests cover layout as a user sees it, radio group
 * exclusivity and button images. They also cover key routing before and after the control, holding
 * OK through the filter, refusable cancel, and a handler ending the modal run with its own code.
 */
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QPixmap>
#include <algorithm>
#include <array>

#include "platform/ui/control_factory.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/sample_dialog.h"

namespace vantor::ui::sample {
namespace {

using ui::testing::ProcessEventsUntil;

// True when any recorded notification matches both id and kind; order and count are ignored.
bool Has(const std::vector<ControlNotification>& seen, int id, NotificationKind kind) {
  return std::any_of(seen.begin(), seen.end(), [&](const ControlNotification& n) {
    return n.controlId == id && n.kind == kind;
  });
}

// sendEvent delivers synchronously, so the event is handled before the call returns and the next
// line can check the outcome without running the event loop.
void SendKey(QWidget& target, QEvent::Type type, int key, const QString& text, bool autoRepeat) {
  QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
  QCoreApplication::sendEvent(&target, &event);
}

// For every sample template, each control must be found by id, must match a child found by its
// derived object name, and must be enabled exactly when kDisabled is not set.
TEST(Dialog, EveryControlOfTheTemplateIsFoundByItsId) {
  for (const DialogTemplate* dialogTemplate : SampleRegistry().templates) {
    Dialog dialog(*dialogTemplate);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("tpl%1").arg(dialogTemplate->id));
    for (const ControlEntry& entry : dialogTemplate->controls) {
      QWidget* control = dialog.Control(entry.id);
      ASSERT_NE(control, nullptr) << entry.id;
      EXPECT_EQ(control, dialog.findChild<QWidget*>(ControlObjectName(entry.id)));
      EXPECT_EQ(control->isEnabled(), (entry.flags & kDisabled) == 0) << entry.id;
    }
    EXPECT_EQ(dialog.Control(4711), nullptr);
  }
}

// Radio groups are exclusive each on its own; a group box holds the
// controls of its group.
// A dialog as users meet it: mnemonics shown as mnemonics, a lone row as
// wide as the dialog, a long text on hover, a caption-less check box with
// its text right beside it, and a dialog kept below the screen's top edge.
constexpr std::array<ControlEntry, 11> kLayoutControls = {{
    {10, ControlKind::kLabel, "&Name:", 0, 0, 0, kNoFlags},
    {11, ControlKind::kEdit, "", 0, 0, 1, kNoFlags},
    {12, ControlKind::kLabel, "&Nur Text", 0, 0, 2, kNoFlags},
    {13, ControlKind::kGroupBox, "Programme", 0, 1, 0, kNoFlags},
    {14, ControlKind::kLabel, "Datei:", 13, 0, 0, kNoFlags},
    {15, ControlKind::kEdit, "", 13, 0, 1, kNoFlags},
    {16, ControlKind::kCheckBox, "", 0, 2, 0, kNoFlags},
    {17, ControlKind::kLabel, "Interpolation", 0, 2, 1, kNoFlags},
    {18, ControlKind::kLabel, "Ganz && gar", 0, 3, 0, kNoFlags},
    {kIdOk, ControlKind::kButton, "OK", 0, 4, 1, kDefaultButton},
    {kIdCancel, ControlKind::kButton, "Abbrechen", 0, 4, 2, kNoFlags},
}};
// Entries 14 and 15 carry 13, the group box's id, where all others carry 0; 16 and 17 share the
// value 2 in the next field, the caption-less check box and its text.
constexpr DialogTemplate kLayout{990, "layout", "Layout", kLayoutControls};

TEST(Dialog, LabelsFieldsAndPlacementAsAUserMeetsThem) {
  ui::testing::Harness harness(QStringLiteral("UiTest"), QString());
  Dialog dialog(kLayout);
  auto* name = dialog.ControlAs<QLabel>(10);
  EXPECT_EQ(name->buddy(), dialog.Control(11)) << "the mnemonic moves the focus to the field";
  // A label with no field after it keeps its text but not the & marker.
  EXPECT_EQ(dialog.ControlAs<QLabel>(12)->text(), QStringLiteral("Nur Text"));
  // A doubled ampersand stays doubled in the label text, which QLabel shows as one literal
  // ampersand.
  EXPECT_EQ(dialog.ControlAs<QLabel>(18)->text(), QStringLiteral("Ganz && gar"));
  dialog.show();
  QCoreApplication::processEvents();
  // Labels are checked only after show and one round of events, so they are laid out and visible.
  harness.CheckLabels(dialog);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();

  // The group alone in its row spans the dialog, and its field is wide.
  auto* group = dialog.Control(13);
  // The group's width is at least that of the first row's label plus field, so it spans the dialog
  // rather than a single column.
  EXPECT_GE(group->width(), dialog.Control(11)->width() + name->width());
  auto* file = dialog.ControlAs<QLineEdit>(15);
  const QString path = QStringLiteral("/home/anwender/maschinen/fraese-halle-2/machine.ini");
  file->setText(path);
  // The edit's tooltip carries its whole text, so a path too long for the field can still be read
  // on hover.
  EXPECT_EQ(file->toolTip(), path);

  // The caption-less box and its text side by side.
  const QWidget* box = dialog.Control(16);
  const QWidget* text = dialog.Control(17);
  const QPoint boxRight = box->mapTo(&dialog, QPoint(box->width(), 0));
  const QPoint textLeft = text->mapTo(&dialog, QPoint(0, 0));
  // Both edges are mapped into dialog coordinates, so parent offsets cancel. The text must start 0
  // to 11 pixels right of the box's right edge.
  EXPECT_LT(textLeft.x() - boxRight.x(), 12);
  EXPECT_GE(textLeft.x(), boxRight.x());
  dialog.hide();

  // Centred on a frame above the screen's top, it still opens on screen.
  QWidget frame;
  // The frame starts 600 pixels above y = 0, so centring the dialog on it would put the dialog's
  // top off screen unless the dialog is moved down.
  frame.setGeometry(0, -600, 800, 2000);
  frame.show();
  Dialog child(kLayout, &frame);
  child.show();
  QCoreApplication::processEvents();
  const QRect screen = child.screen()->availableGeometry();
  EXPECT_GE(child.frameGeometry().top(), screen.top());
  EXPECT_GE(child.frameGeometry().left(), screen.left());
}

// After clicking second, then kModeFirst, then third, the second radio is unchecked, because only
// its own group resets. kModeFirst, outside the group box, stays checked.
TEST(Dialog, RadioGroupsAreExclusiveEachOnItsOwn) {
  SampleValues values;
  SampleDialog dialog(values);
  dialog.ControlAs<QAbstractButton>(kRadioSecond)->click();
  dialog.ControlAs<QAbstractButton>(kModeFirst)->click();
  dialog.ControlAs<QAbstractButton>(kRadioThird)->click();
  EXPECT_FALSE(dialog.ControlAs<QAbstractButton>(kRadioSecond)->isChecked());
  EXPECT_TRUE(dialog.ControlAs<QAbstractButton>(kRadioThird)->isChecked());
  EXPECT_TRUE(dialog.ControlAs<QAbstractButton>(kModeFirst)->isChecked());
  EXPECT_EQ(dialog.Control(kRadioFirst)->parentWidget(), dialog.Control(kGroup));
  EXPECT_EQ(dialog.Control(kModeFirst)->parentWidget(), &dialog);
}

TEST(Dialog, ButtonsTakeImages) {
  SampleValues values;
  SampleDialog dialog(values);
  QPixmap arrow(16, 16);
  arrow.fill(Qt::darkGreen);
  EXPECT_TRUE(dialog.SetButtonImage(kApplyButton, arrow));
  auto* button = dialog.ControlAs<QAbstractButton>(kApplyButton);
  EXPECT_FALSE(button->icon().isNull());
  // Once an image is set the button shows no text. An edit's id or an unknown id returns false.
  EXPECT_EQ(button->text(), QString());
  EXPECT_FALSE(dialog.SetButtonImage(kIntEdit, arrow));
  EXPECT_FALSE(dialog.SetButtonImage(4711, arrow));
}

// The same id in two templates names two controls, each in its own dialog.
TEST(Dialog, IdsAreLookedUpThroughOneDialog) {
  const TemplateRegistry& registry = SampleRegistry();
  Dialog first(*FindTemplate(registry, kFirstBarTemplate));
  Dialog second(*FindTemplate(registry, kSecondBarTemplate));
  ASSERT_NE(first.Control(kSharedControlId), nullptr);
  ASSERT_NE(second.Control(kSharedControlId), nullptr);
  // The shared id resolves to two different widgets, each inside its own dialog window.
  EXPECT_NE(first.Control(kSharedControlId), second.Control(kSharedControlId));
  EXPECT_EQ(first.Control(kSharedControlId)->window(), &first);
  EXPECT_EQ(FindTemplate(registry, 4711), nullptr);
}

TEST(Dialog, ControlsNotifyClickSelectionTextAndValue) {
  SampleValues values;
  SampleDialog dialog(values);
  dialog.ControlAs<QAbstractButton>(kCheck)->click();
  // These changes are made in code, not by the user, yet the test expects notifications for them
  // as for the click.
  dialog.ControlAs<QComboBox>(kCombo)->setCurrentIndex(2);
  dialog.ControlAs<QLineEdit>(kIntEdit)->setText(QStringLiteral("3"));
  dialog.ControlAs<QComboBox>(kEditableCombo)->setEditText(QStringLiteral("57600"));

  EXPECT_TRUE(Has(dialog.notifications, kCheck, NotificationKind::kClicked));
  EXPECT_TRUE(Has(dialog.notifications, kIntEdit, NotificationKind::kTextChanged));
  EXPECT_TRUE(Has(dialog.notifications, kEditableCombo, NotificationKind::kTextChanged));
  const auto selection = std::find_if(
      dialog.notifications.begin(), dialog.notifications.end(), [](const ControlNotification& n) {
        return n.controlId == kCombo && n.kind == NotificationKind::kSelectionChanged;
      });
  ASSERT_NE(selection, dialog.notifications.end());
  EXPECT_EQ(selection->index, 2);
  // A click passes the command filter before it is a notification.
  EXPECT_EQ(dialog.filtered, std::vector<int>{kCheck});
}

TEST(Dialog, FocusChangesAreNotified) {
  SampleValues values;
  SampleDialog dialog(values);
  dialog.show();
  dialog.activateWindow();
  // Focus only moves within an active window, so the test waits for activation and fails if it
  // never comes.
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.isActiveWindow(); }));
  dialog.Control(kIntEdit)->setFocus();
  dialog.Control(kByteEdit)->setFocus();
  EXPECT_TRUE(Has(dialog.notifications, kIntEdit, NotificationKind::kFocusIn));
  EXPECT_TRUE(Has(dialog.notifications, kIntEdit, NotificationKind::kFocusOut));
  EXPECT_TRUE(Has(dialog.notifications, kByteEdit, NotificationKind::kFocusIn));
}

// A key press reaches the dialog with its code and repeat flag; one the
// dialog handles never reaches the control.
TEST(Dialog, KeysReachTheDialogBeforeTheControl) {
  SampleValues values;
  SampleDialog dialog(values);
  // The dialog consumes A, so A never reaches the edit while B does. The F3 press and release
  // become notifications 0 and 1, carrying the repeat flag as sent.
  dialog.consumedKey = Qt::Key_A;
  auto& edit = *dialog.ControlAs<QLineEdit>(kTextEdit);
  edit.clear();
  SendKey(edit, QEvent::KeyPress, Qt::Key_F3, QString(), true);
  SendKey(edit, QEvent::KeyRelease, Qt::Key_F3, QString(), false);
  SendKey(edit, QEvent::KeyPress, Qt::Key_A, QStringLiteral("a"), false);
  SendKey(edit, QEvent::KeyPress, Qt::Key_B, QStringLiteral("b"), false);

  ASSERT_GE(dialog.notifications.size(), 2u);
  const ControlNotification& press = dialog.notifications[0];
  EXPECT_EQ(press.kind, NotificationKind::kKeyDown);
  EXPECT_EQ(press.key, 0x72);  // the system's code of F3
  EXPECT_TRUE(press.autoRepeat);
  EXPECT_EQ(dialog.notifications[1].kind, NotificationKind::kKeyUp);
  EXPECT_FALSE(dialog.notifications[1].autoRepeat);
  // Only "b" remains, because the dialog consumed "a".
  EXPECT_EQ(edit.text(), QStringLiteral("b"));
}

// A control flagged so hands its keys to the dialog after handling them:
// the dialog sees the text with the key typed.
TEST(Dialog, KeysAfterTheControlsOwnHandling) {
  SampleValues values;
  SampleDialog dialog(values);
  dialog.ControlAs<QLineEdit>(kTextEdit)->clear();
  dialog.ControlAs<QLineEdit>(kDoubleEdit)->clear();
  SendKey(*dialog.Control(kTextEdit), QEvent::KeyPress, Qt::Key_B, QStringLiteral("b"), false);
  SendKey(*dialog.Control(kDoubleEdit), QEvent::KeyPress, Qt::Key_7, QStringLiteral("7"), false);
  // The text edit reports empty text at key down, while the double edit reports "7", so only the
  // double edit passes its keys on after typing them.
  EXPECT_EQ(dialog.textsAtKeyDown, (std::vector<QString>{QString(), QStringLiteral("7")}));
  EXPECT_EQ(dialog.ControlAs<QLineEdit>(kDoubleEdit)->text(), QStringLiteral("7"));
}

TEST(Dialog, CommandFilterCanHoldOk) {
  SampleValues values;
  SampleDialog dialog(values);
  // The filter swallows OK: the dialog stays open and axis keeps its default of 1. Once the filter
  // is cleared, the same click takes 4 and closes the dialog.
  dialog.consumedCommand = kIdOk;
  dialog.UpdateData(false);
  dialog.show();
  dialog.ControlAs<QLineEdit>(kIntEdit)->setText(QStringLiteral("4"));
  dialog.ControlAs<QAbstractButton>(kIdOk)->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(values.axis, 1);
  dialog.consumedCommand = 0;
  dialog.ControlAs<QAbstractButton>(kIdOk)->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(values.axis, 4);
}

// Escape, the Cancel button and closing the window all ask OnCancel, which
// may refuse.
TEST(Dialog, CancelCanBeRefused) {
  SampleValues values;
  SampleDialog dialog(values);
  dialog.cancelRefused = true;
  dialog.show();
  SendKey(dialog, QEvent::KeyPress, Qt::Key_Escape, QString(), false);
  dialog.ControlAs<QAbstractButton>(kIdCancel)->click();
  dialog.close();
  EXPECT_TRUE(dialog.isVisible());
  // Each of the three routes passes kIdCancel through the command filter once, three entries in
  // all, yet the dialog stays open.
  EXPECT_EQ(std::count(dialog.filtered.begin(), dialog.filtered.end(), kIdCancel), 3);

  dialog.cancelRefused = false;
  SendKey(dialog, QEvent::KeyPress, Qt::Key_Escape, QString(), false);
  EXPECT_FALSE(dialog.isVisible());
  // With refusal lifted, Escape alone ends the dialog, and its result is kIdCancel.
  EXPECT_EQ(dialog.result(), kIdCancel);
}

// A handler may end the dialog with a code of its own.
class EndingDialog : public Dialog {
 public:
  // Built from EveryKindTemplate, which holds the kCheck control the handler watches.
  EndingDialog() : Dialog(EveryKindTemplate()) {}

 protected:
  // Returns false for every notification, including the click that calls End.
  bool OnNotify(const ControlNotification& notification) override {
    if (notification.kind == NotificationKind::kClicked && notification.controlId == kCheck) {
      End(kCheck);
    }
    return false;
  }
};

TEST(Dialog, HandlerEndsTheModalRunWithItsCode) {
  ui::testing::Harness harness(QStringLiteral("sample"), QString());
  EndingDialog dialog;
  // The run returns the code given to End, kCheck, rather than kIdOk or kIdCancel.
  EXPECT_EQ(harness.RunScripted(dialog, {ui::testing::Click(kCheck)}), kCheck);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

}  // namespace
}  // namespace vantor::ui::sample
