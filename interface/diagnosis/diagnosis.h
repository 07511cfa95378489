// The diagnosis snapshot of mctl_Diagnosis: what it holds, where a
// registered status dialog receives it, and its saving to the status log.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/status_code.h"
#include "common/status_log.h"

namespace vantor::interface {

struct DiagnosisSnapshot {
  // The complete status, then the handling axes' error list.
  std::array<std::uint8_t, common::status_log::kSnapshotSize> bytes{};
  std::uint32_t axisCount = 0;
  std::uint32_t handlingAxisCount = 0;
  std::string deviceName;
};

// Shows a snapshot modally; the dialog offers the saving itself.
using DiagnosisDialog = void (*)(const DiagnosisSnapshot& snapshot);

// A desktop program's status dialog; without one the snapshot is saved at
// once when it would be shown.
void SetDiagnosisDialog(DiagnosisDialog dialog);

// The snapshot as the newest entry of the device's status log.
common::status_log::SaveOutcome SaveDiagnosisSnapshot(const DiagnosisSnapshot& snapshot);

// Shows the snapshot in the registered dialog, or saves it at once when
// there is none (the saving's message goes to the message hook).
void PresentDiagnosis(const DiagnosisSnapshot& snapshot);

}  // namespace vantor::interface
