// The templates, each defined in the file of its kind; SheetTemplates()
// gathers them.
#pragma once

#include "config/sheets/templates.h"

namespace vantor::config {

// The small dialogs, whose ids in TemplateId end in Dialog; the tests open the CAN timing one from
// a button of a CAN page as well.
extern const ui::DialogTemplate kInitKindTemplate;
extern const ui::DialogTemplate kCanTimingTemplate;
extern const ui::DialogTemplate kRemarksTemplate;
extern const ui::DialogTemplate kHandwheelTemplate;
extern const ui::DialogTemplate kDongleTemplate;

// The pages of the coordinates and axes sheet, in the tests pages 0 to 2 of DUZDlg1.
extern const ui::DialogTemplate kCoordinatesTemplate;
extern const ui::DialogTemplate kAxesTemplate;
extern const ui::DialogTemplate kHandlingAxesTemplate;

// The six pages of the technological parameters sheet, whose page classes CPPDlg11 to CPPDlg16
// technology_pages.h declares.
extern const ui::DialogTemplate kCircleInterpolationTemplate;
extern const ui::DialogTemplate kPathInterpolationTemplate;
extern const ui::DialogTemplate kVelocityTemplate;
extern const ui::DialogTemplate kLookAheadTemplate;
extern const ui::DialogTemplate kFollowingTemplate;
extern const ui::DialogTemplate kMiscellaneousTemplate;

// The velocity pages, the handling-axis norms, and the CAN pages the tests open through
// MakeDUZDlg3 and MakeDUZDlg4.
extern const ui::DialogTemplate kTeachInVelocitiesTemplate;
extern const ui::DialogTemplate kFastVelocitiesTemplate;
extern const ui::DialogTemplate kProcessVelocitiesTemplate;
extern const ui::DialogTemplate kHandlingAxesNormsTemplate;
extern const ui::DialogTemplate kWaitTimesTemplate;
extern const ui::DialogTemplate kHardwareTemplate;
extern const ui::DialogTemplate kHandlingAxesWaitTimesTemplate;
extern const ui::DialogTemplate kTimerResolutionTemplate;

}  // namespace vantor::config
