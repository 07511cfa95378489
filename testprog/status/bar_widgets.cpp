/*
 * Writes view results into a dialog's controls by id: texts into labels, check states into
 * buttons, and entry counts into combo boxes. Each writer looks its control up with ControlAs and
 * skips an id whose control is missing or of another type, so one list of ids can mix kinds.
 * MakeIndicatorsReadOnly works from the dialog template's control list instead and touches check
 * boxes and radios only.
 */
#include "testprog/status/bar_widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>

namespace vantor::testprog {

void ApplyTexts(ui::Dialog& dialog, const std::vector<FieldText>& texts) {
  for (const FieldText& text : texts) {
    if (auto* label = dialog.ControlAs<QLabel>(text.controlId)) {
      label->setText(QString::fromStdString(text.text));
    }
  }
}

void SetChecked(ui::Dialog& dialog, int controlId, bool checked) {
  if (auto* button = dialog.ControlAs<QAbstractButton>(controlId)) button->setChecked(checked);
}

void ApplyIndicators(ui::Dialog& dialog, const std::vector<IndicatorState>& indicators) {
  for (const IndicatorState& indicator : indicators) {
    SetChecked(dialog, indicator.controlId, indicator.checked);
  }
}

void MakeIndicatorsReadOnly(ui::Dialog& dialog) {
  for (const ui::ControlEntry& entry : dialog.Template().controls) {
    if (entry.kind != ui::ControlKind::kCheckBox && entry.kind != ui::ControlKind::kRadio) continue;
    QWidget* control = dialog.Control(entry.id);
    // Clicks pass through the control and it takes no focus, so the user cannot change the state,
    // while setChecked from code still changes it.
    control->setAttribute(Qt::WA_TransparentForMouseEvents);
    control->setFocusPolicy(Qt::NoFocus);
  }
}

void FillAxisList(ui::Dialog& dialog, int controlId, int count, int most, const char* stem) {
  auto* list = dialog.ControlAs<QComboBox>(controlId);
  if (list == nullptr) return;
  const int wanted = std::clamp(count, 0, most);
  // Held until the function returns, so removing, adding and reselecting entries emit no change
  // signals.
  const QSignalBlocker quiet(list);
  while (list->count() > wanted) list->removeItem(list->count() - 1);
  // Existing entries are kept and only the difference is added or removed; new entries are named
  // from the stem and a 1-based number, e.g. stem "Axis" growing to 3 adds "Axis 1", "Axis 2",
  // "Axis 3", and a list of 5 cut to 3 loses its last two, with a selection of 4 moved back to 0.
  while (list->count() < wanted) {
    list->addItem(QStringLiteral("%1 %2").arg(QString::fromUtf8(stem)).arg(list->count() + 1));
  }
  if (wanted == 0) {
    list->setCurrentIndex(-1);
  } else if (list->currentIndex() < 0 || list->currentIndex() >= wanted) {
    list->setCurrentIndex(0);
  }
}

}  // namespace vantor::testprog
