// The texts of the diagnosis snapshot's display: result codes in their
// shown form ("2323-07"), the explanation of a shown form, and the window
// title by device. Shared by the library's status dialog and the
// configuration program's log viewer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/status_code.h"
#include "common/status_texts.h"

namespace vantor::common {

// "2320-", "2323-" or "2324-" by the code's upper half (the driver's and
// the kernel's codes of either severity, everything else the library's),
// then the number as at least two digits; "0000-00" for a number of 0.
std::string ShownCodeForm(StatusCode code);

// The explanation of a shown form: "Fehlerfrei!"/"Error-free!" for
// "0000-00"; the facility's heading and text for a number of its table
// (driver 1-16, kernel 1-84, library 1-15), the heading and the unknown
// error for any other number; the unknown error alone for any other form.
std::string ExplainShownCode(std::string_view shown, TextLanguage language,
                             std::string_view deviceName);

// "CNC_Status - " and the interface of the device ("tarnis2" ->
// "CNC_Status - PCI_Can_Channel_2"); "CNC_Status" alone for a name that is
// no device of the system.
std::string DiagnosisWindowTitle(std::string_view deviceName);

}  // namespace vantor::common
