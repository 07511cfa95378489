// The messages of the sheets, pages and small dialogs, German and English.
// Numbered ones are the program's string resources of those numbers.
#pragma once

#include <string>

#include "config/exchange/exchange_messages.h"

namespace vantor::config::messages {

extern const BilingualText kMoreCoordinatesThanAxesCoordinates;  // the coordinates page's wording
extern const BilingualText kMoreCoordinatesThanAxes;             // the axes page's wording
extern const BilingualText kTooManyPathCoordinates;
extern const BilingualText kNegativeAbovePositiveLimit;
extern const BilingualText kSameCanNode;            // 62463
extern const BilingualText kWrongSyncNode;          // 62464
extern const BilingualText kTooManyGantryAxes;      // 62465
extern const BilingualText kSameSerialPort;         // 62466
extern const BilingualText kHandwheelNodeReserved;  // 62468
extern const BilingualText kLookAheadWriteMode;     // 62458
extern const BilingualText kPathSmoothing;
extern const BilingualText kHandlingAxisCountUnreadable;
extern const BilingualText kRegistryEntryMissing;  // the key cannot be opened
extern const BilingualText kRegistryValueMissing;  // a value is missing
extern const BilingualText kRestartComputer;

// The notice that the wait times of a handling axis were reset (axis 1..6).
BilingualText WaitTimesReset(int axis);

}  // namespace vantor::config::messages
