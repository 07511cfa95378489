/*
 * Connects the CNC status bar dialog to the complete status record. Poll reads the record from the
 * library, falling back to an empty record when the read fails, and Show turns the record, its
 * validity and the three pick-list selections into a CncStatusView, then writes its indicators,
 * mode radios, texts and list sizes into the controls. The master-axis list and the version texts
 * are rewritten only while refillRequested_ is set, which construction, SetAxisCount,
 * RequestRefill and ResetMasterFields do and Show clears at its end. A selection change in any of
 * the three lists redraws at once through OnNotify.
 */
#include "testprog/status/cnc_status_bar.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QSignalBlocker>
#include <algorithm>

#include "common/status_code.h"
#include "testprog/status/bar_widgets.h"
#include "testprog/status/status_templates.h"

namespace vantor::testprog {
namespace {

constexpr const char* kAxisStem = "Axis";
constexpr const char* kPdoStem = "PDO";

int CurrentIndex(const ui::Dialog& dialog, int controlId) {
  const auto* list = dialog.ControlAs<QComboBox>(controlId);
  // A missing list and a list with no selection (-1) both count as entry 0.
  return list == nullptr ? 0 : std::max(list->currentIndex(), 0);
}

}  // namespace

CncStatusBar::CncStatusBar(QWidget* parent) : ui::Dialog(CncStatusBarTemplate(), parent) {
  MakeIndicatorsReadOnly(*this);
  if (QButtonGroup* modes = RadioButtonGroup(cnc_status_bar::kMasterAxisGroup))
    modes->setExclusive(false);
  FillAxisList(*this, cnc_status_bar::kMasterAxisList, 0, kMostMasterAxes, kAxisStem);
}

void CncStatusBar::SetAxisCount(int axes) {
  axisCount_ = axes;
  refillRequested_ = true;
}

void CncStatusBar::ResetMasterFields() {
  axisCount_ = 0;
  ApplyTexts(*this, IdleMasterTexts());
  FillAxisList(*this, cnc_status_bar::kMasterAxisList, 0, kMostMasterAxes, kAxisStem);
  refillRequested_ = true;
}

CncStatusSelection CncStatusBar::Selection() const {
  return {CurrentIndex(*this, cnc_status_bar::kMasterAxisList),
          CurrentIndex(*this, cnc_status_bar::kSlaveList),
          CurrentIndex(*this, cnc_status_bar::kPdoList)};
}

void CncStatusBar::Poll(StatusLibrary& library) {
  valid_ = common::IsSuccess(library.GetCompleteStatus(record_));
  if (!valid_) record_ = common::CompleteStatusRecord{};
  Show();
}

void CncStatusBar::Show() {
  if (refillRequested_) {
    FillAxisList(*this, cnc_status_bar::kMasterAxisList, axisCount_, kMostMasterAxes, kAxisStem);
  }
  const CncStatusView view = ComputeCncStatusView(record_, valid_, Selection());
  ApplyIndicators(*this, view.indicators);
  for (const int radio : {1010, 1011, 1012})
    SetChecked(*this, radio, radio == view.masterModeRadio);
  ApplyTexts(*this, view.texts);

  FillAxisList(*this, cnc_status_bar::kSlaveList, view.slaveEntries, kMostSlavesPerAxis, kAxisStem);
  Control(cnc_status_bar::kSlaveList)->setEnabled(view.slaveEntries > 0);
  FillAxisList(*this, cnc_status_bar::kPdoList, view.pdoEntries, kMostPdoEntries, kPdoStem);
  Control(cnc_status_bar::kPdoList)->setEnabled(view.pdoEntries > 0);
  if (view.pdoEntries > 0) {
    auto* pdoList = ControlAs<QComboBox>(cnc_status_bar::kPdoList);
    // Blocked so that setting the view's clamped entry raises no selection signal of its own.
    const QSignalBlocker quiet(pdoList);
    pdoList->setCurrentIndex(view.shownPdo);
  }

  // versionsShownFor_ starts empty, so the first Show always writes the versions; afterwards they
  // are rewritten when validity flips or a refill was requested.
  if (refillRequested_ || versionsShownFor_ != valid_) {
    ApplyTexts(*this, ComputeVersionTexts(record_, valid_));
    versionsShownFor_ = valid_;
  }
  refillRequested_ = false;
}

bool CncStatusBar::OnNotify(const ui::ControlNotification& notification) {
  if (notification.kind == ui::NotificationKind::kSelectionChanged &&
      (notification.controlId == cnc_status_bar::kMasterAxisList ||
       notification.controlId == cnc_status_bar::kSlaveList ||
       notification.controlId == cnc_status_bar::kPdoList)) {
    Show();
    return true;
  }
  return ui::Dialog::OnNotify(notification);
}

}  // namespace vantor::testprog
