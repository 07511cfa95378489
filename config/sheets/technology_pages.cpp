/*
 * Builds the technological-parameter pages: each constructor binds control ids of its template to
 * keys, mostly in TechPara, and three pages add logic through KeyPage's hooks. OnFilled sets
 * control states once the stored values are loaded. OnControlChanged reacts to the user and checks
 * Filling() where loading must not set off a warning or overwrite a value.
 */
#include "config/sheets/technology_pages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QString>
#include <array>

#include "config/exchange/control_exchange.h"
#include "config/sheets/sheet_messages.h"
#include "config/sheets/template_parts.h"
#include "platform/ui/box.h"

namespace vantor::config {
namespace {

constexpr const char* kTechPara = "TechPara";

// Used for checkboxes, such as 1201, as well as for edits.
BoundKey Edit(int controlId, const char* group, const char* key) {
  return {controlId, BindKind::kControl, group, key};
}

// Radians of an arc second, an arc minute and a degree.
constexpr std::array<double, 3> kAngleFactors = {4.84813681109536e-06, 0.0002908882086657216,
                                                 0.017453292519943295};

}  // namespace

CPPDlg11::CPPDlg11(SheetContext context)
    : KeyPage(kCircleInterpolationTemplate, context,
              {Edit(1101, kTechPara, "CircleVelFac"), Edit(1102, kTechPara, "RadiusRoundingError"),
               Edit(1103, kTechPara, "AngleRoundingError"), Edit(1104, kTechPara, "RadiusError")}) {
}

CPPDlg12::CPPDlg12(SheetContext context)
    : KeyPage(kPathInterpolationTemplate, context,
              {Edit(1101, kTechPara, "PathVelFac"), Edit(1102, kTechPara, "PathError"),
               Edit(1103, kTechPara, "CarryAxisVelFac"), Edit(1201, kTechPara, "PathSmooth")}) {}

void CPPDlg12::OnControlChanged(const ui::ControlNotification& notification) {
  // Warns only when the user ticks the smoothing box; unticking it or filling the controls shows
  // nothing.
  if (notification.controlId == 1201 && Checked(1201) && !Filling()) {
    ShowBilingualBox(this, messages::kPathSmoothing);
  }
}

CPPDlg13::CPPDlg13(SheetContext context)
    : KeyPage(kVelocityTemplate, context,
              {Edit(1101, kTechPara, "MaxOverride"), Edit(1102, kTechPara, "NoMoveVel"),
               Edit(1103, kTechPara, "MaxTimeForCalAverageVel")}) {}

// Two of the look-ahead keys are in the CAN-Hardware group, the others in TechPara.
CPPDlg14::CPPDlg14(SheetContext context)
    : KeyPage(kLookAheadTemplate, context,
              {Edit(1101, kTechPara, "MaxNoBufferedPathVec"),
               Edit(1102, "CAN-Hardware", "LookAheadDesPosiMaxNo"),
               Edit(1103, kTechPara, "AmplifyMaxNoBufferedDesCoor"),
               Edit(1104, "CAN-Hardware", "TeachInLookAheadDesPosiMaxNo"),
               Edit(1105, kTechPara, "TeachInAmplifyMaxNoBufferedDesCoor"),
               Edit(1106, kTechPara, "DllPathPufVecMaxNo")}) {}

void CPPDlg14::ShowWriteMode() {
  // All six edits stay read-only unless the write-mode box is ticked.
  for (int id = 1101; id <= 1106; ++id) SetReadOnly(id, !Checked(kWriteMode));
}

// Applies the stored write mode to the edits once the controls are filled.
void CPPDlg14::OnFilled() { ShowWriteMode(); }

void CPPDlg14::OnControlChanged(const ui::ControlNotification& notification) {
  if (notification.controlId != kWriteMode) return;
  // Ticking the box needs a Yes, while unticking it needs no confirmation.
  if (Checked(kWriteMode)) {
    const int answer = ui::ShowBox(this, {.caption = QCoreApplication::applicationName(),
                                          .text = InProgramLanguage(messages::kLookAheadWriteMode),
                                          .icon = ui::BoxIcon::kExclamation,
                                          .buttons = ui::BoxButtons::kYesNo,
                                          .defaultAnswer = ui::kAnswerNo});
    // A refusal unticks the box again, so the following ShowWriteMode leaves the edits read-only.
    if (answer != ui::kAnswerYes) {
      if (auto* box = ControlAs<QAbstractButton>(kWriteMode)) box->setChecked(false);
    }
  }
  ShowWriteMode();
}

CPPDlg15::CPPDlg15(SheetContext context)
    : KeyPage(
          kFollowingTemplate, context,
          {Edit(1201, kTechPara, "CalFollowError"), Edit(1101, kTechPara, "FollowErrorSafetyFac"),
           Edit(1102, kTechPara, "SafetyDistance")}) {}

// The kind is stored as the combo's index, which ShowFactorOfKind maps to a factor.
CPPDlg16::CPPDlg16(SheetContext context)
    : KeyPage(kMiscellaneousTemplate, context,
              {{kFactorKind, BindKind::kComboIndex, kTechPara, "AngleToRadianFacTyp"},
               Edit(kFactor, kTechPara, "AngleToRadianFac"),
               Edit(1102, kTechPara, "MoveEndMaxWaitTime")}) {}

// Kinds 0 to 2 write their fixed factor in exponent form with 16 digits after the point and lock
// the edit. Any other kind, such as 3 or -1, unlocks the edit and leaves its text as it is.
void CPPDlg16::ShowFactorOfKind(int kind) {
  if (kind >= 0 && kind < static_cast<int>(kAngleFactors.size())) {
    SetText(kFactor, QString::asprintf("%0.16e", kAngleFactors[static_cast<std::size_t>(kind)]));
    SetReadOnly(kFactor, true);
  } else {
    SetReadOnly(kFactor, false);
  }
}

void CPPDlg16::OnFilled() {
  // Uses the loaded kind, so a stored fixed kind locks the factor edit; a missing combo counts as
  // -1 and leaves the edit editable.
  const auto* combo = ControlAs<QComboBox>(kFactorKind);
  ShowFactorOfKind(combo != nullptr ? combo->currentIndex() : -1);
}

void CPPDlg16::OnControlChanged(const ui::ControlNotification& notification) {
  // The factor is loaded after the kind, so the kind's factor is set once
  // the controls are filled.
  if (notification.controlId == kFactorKind && !Filling()) ShowFactorOfKind(notification.index);
}

}  // namespace vantor::config
