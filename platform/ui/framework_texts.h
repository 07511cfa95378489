// The framework's own messages (data exchange), German and English.
#pragma once

#include <QString>
#include <cstdint>

namespace vantor::ui {

enum class FrameworkText : std::uint8_t {
  kEnterInteger,       // no arguments
  kEnterIntegerRange,  // %1 minimum, %2 maximum
  kEnterNumber,        // no arguments
  kEnterNumberRange,   // %1 minimum, %2 maximum
  kTextTooLong,        // %1 the longest length allowed
  kSaveChanges,        // %1 the document's title
  kUntitled,           // the title of a document without a file
};

// The text in the current language, with its %1, %2 places still open.
QString FrameworkMessage(FrameworkText text);

}  // namespace vantor::ui
