// Small helpers the bars and the status dialog share: writing texts and
// check states into controls by id, and making indicators read-only.
#pragma once

#include <vector>

#include "platform/ui/dialog.h"
#include "testprog/status/cnc_status_view.h"

namespace vantor::testprog {

void ApplyTexts(ui::Dialog& dialog, const std::vector<FieldText>& texts);
void ApplyIndicators(ui::Dialog& dialog, const std::vector<IndicatorState>& indicators);
void SetChecked(ui::Dialog& dialog, int controlId, bool checked);
// Check boxes and radios that only show a state: the user cannot change them.
void MakeIndicatorsReadOnly(ui::Dialog& dialog);
// A pick list of "Axis 1" .. "Axis n" (n at most `most`), the selection
// kept within range; signals are held back while it changes.
void FillAxisList(ui::Dialog& dialog, int controlId, int count, int most, const char* stem);

}  // namespace vantor::testprog
