// The program's strings by id, German; the English set lays its texts over
// them when the program runs in English.
#pragma once

#include <QString>
#include <span>

#include "platform/ui/string_table.h"

namespace vantor::ui {
class TextOverlay;
}

namespace vantor::corvel {

inline constexpr int kStringErrorCode = 62447;       // "Fehlercode "
inline constexpr int kStringOf = 62446;              // " von "
inline constexpr int kStringNoErrorTexts = 62449;    // the error text files are missing
inline constexpr int kStringNoExplanation = 62450;   // the file lacks the code
inline constexpr int kStringTechnologyHint = 62452;  // before the technological sheet
inline constexpr int kStringCanHint = 62453;         // before the CAN sheet
inline constexpr int kStringFileCompleted = 62454;   // keys were added on opening
inline constexpr int kStringInvalidFloat = 62456;    // a diagram limit is no number
inline constexpr int kStringInvalidLimits = 62459;   // a diagram's lower limit is not below
inline constexpr int kStringMeasureLatency = 62461;  // the bus optimisation's question
inline constexpr int kStringOptimisationDone = 62462;
inline constexpr int kStringNoHelpFile = 62467;
inline constexpr int kStringProgramName = 57344;

std::span<const ui::StringEntry> ProgramStrings();

// The string in the program's language: the English set's text when it is
// loaded and has one, else the German.
QString ProgramString(int id);

// The English set laid over the strings and dialogs; null while none is
// loaded. The program keeps the set it is given.
// The sheets and small dialogs lay the same set over their texts.
void UseEnglishSet(const ui::TextOverlay* overlay);
const ui::TextOverlay* EnglishSet();

}  // namespace vantor::corvel
