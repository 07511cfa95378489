/*
 * Holds the framework's own messages in German and English. FrameworkMessage finds the row by a
 * linear search and picks the column from the current language; any language other than English
 * gets the German text. Callers fill the %1 and %2 placeholders themselves with QString::arg.
 */
#include "platform/ui/framework_texts.h"

#include <array>

#include "platform/ui/language.h"

namespace vantor::ui {
namespace {

struct TextRow {
  FrameworkText text;
  const char* german;
  const char* english;
};

constexpr std::array<TextRow, 7> kTexts = {{
    {FrameworkText::kEnterInteger, "Bitte geben Sie eine ganze Zahl ein.",
     "Please enter an integer."},
    {FrameworkText::kEnterIntegerRange, "Bitte geben Sie eine ganze Zahl von %1 bis %2 ein.",
     "Please enter an integer from %1 to %2."},
    {FrameworkText::kEnterNumber, "Bitte geben Sie eine Zahl ein.", "Please enter a number."},
    {FrameworkText::kEnterNumberRange, "Bitte geben Sie eine Zahl von %1 bis %2 ein.",
     "Please enter a number from %1 to %2."},
    {FrameworkText::kTextTooLong, "Bitte geben Sie höchstens %1 Zeichen ein.",
     "Please enter no more than %1 characters."},
    {FrameworkText::kSaveChanges, "Änderungen in %1 speichern?", "Save changes to %1?"},
    {FrameworkText::kUntitled, "Unbenannt", "Untitled"},
}};

}  // namespace

QString FrameworkMessage(FrameworkText text) {
  for (const TextRow& row : kTexts) {
    if (row.text == text) {
      return QString::fromUtf8(CurrentLanguage() == Language::kEnglish ? row.english : row.german);
    }
  }
  // A text that is not in the table gives an empty string.
  return {};
}

}  // namespace vantor::ui
