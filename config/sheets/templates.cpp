/*
 * Gathers the 22 dialog templates declared in template_parts.h into one registry and looks a
 * template up by its id. The registry is built on the first call to SheetTemplates(), and
 * SheetTemplate() searches that same registry.
 */
#include "config/sheets/templates.h"

#include <array>

#include "config/sheets/template_parts.h"

namespace vantor::config {
namespace {

const std::array<const ui::DialogTemplate*, 22> kTemplates = {
    &kCoordinatesTemplate,       &kAxesTemplate,
    &kInitKindTemplate,          &kCircleInterpolationTemplate,
    &kPathInterpolationTemplate, &kVelocityTemplate,
    &kLookAheadTemplate,         &kFollowingTemplate,
    &kMiscellaneousTemplate,     &kTeachInVelocitiesTemplate,
    &kFastVelocitiesTemplate,    &kProcessVelocitiesTemplate,
    &kCanTimingTemplate,         &kRemarksTemplate,
    &kWaitTimesTemplate,         &kHardwareTemplate,
    &kHandlingAxesTemplate,      &kDongleTemplate,
    &kHandlingAxesNormsTemplate, &kHandlingAxesWaitTimesTemplate,
    &kTimerResolutionTemplate,   &kHandwheelTemplate,
};

}  // namespace

const ui::TemplateRegistry& SheetTemplates() {
  // A function-local static, so the registry is built once, on the first call, and later calls
  // share it.
  static const ui::TemplateRegistry registry{"corvel", kTemplates};
  return registry;
}

// Goes through SheetTemplates(), so the registry is built before the first lookup.
const ui::DialogTemplate& SheetTemplate(int templateId) {
  return *ui::FindTemplate(SheetTemplates(), templateId);
}

}  // namespace vantor::config
