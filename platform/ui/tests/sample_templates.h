// A sample set of templates holding every control kind, for the tests.
#pragma once

#include "platform/ui/dialog_template.h"

namespace vantor::ui::sample {

// Template 140: one control of each kind plus OK and Cancel.
inline constexpr int kEveryKindTemplate = 140;
// Templates 145 and 146 both hold control 1071.
inline constexpr int kFirstBarTemplate = 145;
inline constexpr int kSecondBarTemplate = 146;
inline constexpr int kSharedControlId = 1071;

// Control ids of template 140.
enum SampleControl : int {
  kLabel = 1000,
  kIntEdit = 1001,
  kByteEdit = 1002,
  kTextEdit = 1003,
  kDoubleEdit = 1004,
  kCheck = 1005,
  kRadioFirst = 1006,
  kRadioSecond = 1007,
  kRadioThird = 1008,
  kCombo = 1009,
  kEditableCombo = 1010,
  kList = 1011,
  kGroup = 1012,
  kSlider = 1013,
  kProgress = 1014,
  kDrawing = 1015,
  kApplyButton = 1016,
  kLogEdit = 1017,
  kModeFirst = 1018,
  kModeSecond = 1019,
};
// The direction radios sit in group box 1012; the mode radios in none.
inline constexpr int kRadioGroup = kGroup;
inline constexpr int kModeGroup = 2;

// Two property pages.
inline constexpr int kAxesPageTemplate = 200;
inline constexpr int kBusPageTemplate = 201;
inline constexpr int kAxisCountEdit = 1101;
inline constexpr int kBusNameEdit = 1201;
inline constexpr int kTextMaxLength = 8;

const DialogTemplate& EveryKindTemplate();
const DialogTemplate& AxesPageTemplate();
const DialogTemplate& BusPageTemplate();
const TemplateRegistry& SampleRegistry();

}  // namespace vantor::ui::sample
