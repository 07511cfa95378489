// The templates of the configuration sheets' pages and of the small
// configuration dialogs, with the control ids the code refers to.
#pragma once

#include "platform/ui/dialog_template.h"

namespace vantor::config {

enum TemplateId : int {
  kCoordinatesPage = 137,
  kAxesPage = 138,
  kInitKindDialog = 139,
  kCircleInterpolationPage = 142,
  kPathInterpolationPage = 143,
  kVelocityPage = 144,
  kLookAheadPage = 145,
  kFollowingPage = 147,
  kMiscellaneousPage = 149,
  kTeachInVelocitiesPage = 150,
  kFastVelocitiesPage = 151,
  kProcessVelocitiesPage = 152,
  kCanTimingDialog = 153,
  kRemarksDialog = 154,
  kWaitTimesPage = 155,
  kHardwarePage = 159,
  kHandlingAxesPage = 188,
  kDongleSettingsDialog = 193,
  kHandlingAxesNormsPage = 209,
  kHandlingAxesWaitTimesPage = 210,
  kTimerResolutionPage = 213,
  kHandwheelDialog = 215,
};

// The radio groups: the group boxes that hold them.
inline constexpr int kCanInterfaceRadios = 1510;
inline constexpr int kPortModeRadios = 1510;
// The handwheel dialog's help button.
inline constexpr int kHandwheelHelpButton = 1223;

const ui::DialogTemplate& SheetTemplate(int templateId);
// Every template of the sheets and small dialogs, as the harness opens them.
const ui::TemplateRegistry& SheetTemplates();

}  // namespace vantor::config
