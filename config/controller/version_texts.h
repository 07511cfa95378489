// The texts of the version box: the CAN driver's line and the whole box.
#pragma once

#include <QString>
#include <optional>

#include "common/driver_records.h"
#include "interface/include/linkora.h"

namespace vantor::corvel {

inline constexpr const char* kVersionBoxCaption = "Version information";
// Shown when the handle opened for the driver's version failed to close.
inline constexpr const char* kDriverCloseFailedText = "Impossibly to close Can Driver!";

// "LPT ..." for interface kind 0, "PCI ..." for kind 2, else (no answer
// included) "Unidentified Can Driver Version!".
QString DriverVersionLine(const std::optional<common::DriverVersion>& version);

// The box's text from the library's version record (words 1-4 are the
// version; its texts are read up to their field's end) and the driver line.
QString VersionBoxText(const LinkoraVersionRecord& record, const QString& driverLine);

}  // namespace vantor::corvel
