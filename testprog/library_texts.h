// Texts of the library answers that Probex shows as they are.
#pragma once

#include <string>

#include "interface/include/linkora.h"

namespace vantor::testprog {

// The five values of fnGetLatencyTime.
std::string LibraryLatencyText(const LinkoraTimingRecord& timing);
// "lTest1 = %d\n\r" ... "lTest8 = %d\n\r".
std::string DataRecordText(const LinkoraKernelDataRecord& data);

}  // namespace vantor::testprog
