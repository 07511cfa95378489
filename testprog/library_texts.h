// Texts of the library answers that Probex shows as they are.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "interface/include/linkora.h"

namespace vantor::testprog {

// The five values of fnGetLatencyTime.
std::string LibraryLatencyText(const LinkoraTimingRecord& timing);
// "lTest1 = %d\n\r" ... "lTest8 = %d\n\r".
std::string DataRecordText(const LinkoraKernelDataRecord& data);
// An axis's last error: "Nicht benutzt." for 0, else the code's text.
std::string AxisErrorText(std::uint32_t code);

// The software limits as the dialog edits them: the on bits of the first
// eight coordinates and their limits; every other word goes back as read.
struct EditedSoftwareLimits {
  std::uint32_t onMask = 0;
  std::array<std::int32_t, 8> negative{};
  std::array<std::int32_t, 8> positive{};
};
void ApplySoftwareLimits(LinkoraSwlsRecord& record, const EditedSoftwareLimits& edited);

}  // namespace vantor::testprog
