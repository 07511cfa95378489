// The stop-on-input record the chain tests arm on the machine of
// machine.ini.
#pragma once

#include "interface/include/linkora.h"

namespace vantor::examples_test {

// Stop-on-input on X's own drive: its inputs 4 and 5 are watched, and
// input 4 high with input 5 low stops the machine.
inline LinkoraStopOnInputRecord StopOnXsOwnInput() {
  LinkoraStopOnInputRecord record{};
  record.Mode = 2;
  record.DriveAxis = 0;
  record.DriveSlave = -1;
  record.DriveInputMask = 0x30;
  record.DriveInputLevels = 0x10;
  record.DriveKeepStopValue = 1;
  return record;
}

}  // namespace vantor::examples_test
