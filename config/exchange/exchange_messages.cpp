/*
 * Builds the German and English message for each exchange fault, naming the variable as "group,
 * key" where the fault concerns it. Range faults print the bounds carried in the ExchangeResult.
 * Integer bounds are printed as whole numbers, and number bounds in scientific notation with six
 * digits after the point.
 */
#include "config/exchange/exchange_messages.h"

#include <locale>
#include <sstream>
#include <utility>

namespace vantor::config {
namespace {

// printf's "%e" in the C locale whatever the program's locale.
std::string Scientific(double value) {
  std::ostringstream text;
  // The classic locale keeps the decimal point a '.', so 1.5 prints as "1.500000e+00" whatever the
  // user's locale is.
  text.imbue(std::locale::classic());
  text.setf(std::ios::scientific, std::ios::floatfield);
  text.precision(6);
  text << value;
  return text.str();
}

// The cast truncates toward zero. The integer range bounds are converted from integer limits, so
// no fraction is lost there.
std::string Integer(double value) { return std::to_string(static_cast<long long>(value)); }

BilingualText Same(std::string german, std::string english) {
  return {std::move(german), std::move(english)};
}

// "Could not be written", with the reason on a line of its own when there
// is one.
BilingualText NotWritten(std::string_view germanReason, std::string_view englishReason) {
  BilingualText text = Same("Variable konnte nicht geschrieben werden !", "Variable could not be written!");
  // Appended piece by piece: GCC 12's Release inlining of a literal + string
  // temporary reports a false overlap (-Wrestrict).
  for (auto [line, reason] : {std::pair{&text.german, germanReason}, std::pair{&text.english, englishReason}}) {
    // An empty reason adds nothing, so NotWritten("", "") gives the bare "could not be written"
    // text in both languages.
    if (reason.empty()) continue;
    *line += '\n';
    *line += reason;
  }
  return text;
}

}  // namespace

std::optional<BilingualText> ExchangeFaultText(const ExchangeResult& result, std::string_view group,
                                               std::string_view key) {
  // For example, group "Axis1" and key "Speed" give "Axis1, Speed".
  const std::string variable = std::string(group) + ", " + std::string(key);
  switch (result.fault) {
    case ExchangeFault::kNotFound:
      return Same("Variable " + variable + " nicht gefunden.",
                  "Variable " + variable + " not found.");
    case ExchangeFault::kNotInteger:
      return Same("Variable " + variable + " ist kein Integer Typ.",
                  "Variable " + variable + " is no integer.");
    case ExchangeFault::kNotWritten:
      return NotWritten("", "");
    case ExchangeFault::kCommentMark:
      return NotWritten("Ein Text darf kein \";\" enthalten: In der Datei beginnt damit ein Kommentar.",
                        "A text cannot hold a \";\": in the file it begins a comment.");
    case ExchangeFault::kLineBreak:
      return NotWritten("Ein Text darf keinen Zeilenumbruch enthalten.", "A text cannot hold a line break.");
    case ExchangeFault::kLineTooLong:
      return NotWritten("Der Text ist zu lang für seine Zeile in der Datei (höchstens 255 Zeichen je Zeile).",
                        "The text is too long for its line in the file (at most 255 characters a line).");
    case ExchangeFault::kSyntax:
      return Same("Syntaxfehler bei der Eingabe", "Syntax error");
    case ExchangeFault::kIntegerRange: {
      // The English text builds its bounds separately because "bis" is German. Minimum 0 and
      // maximum 255 read "0 bis 255" in German and "from 0 to 255" in English.
      const std::string bounds = Integer(result.minimum) + " bis " + Integer(result.maximum);
      return Same("Geben Sie eine ganze Zahl von " + bounds + " ein.",
                  "Input a integer from " + Integer(result.minimum) + " to " +
                      Integer(result.maximum) + ".");
    }
    case ExchangeFault::kNumberRange:
      return Same("Geben Sie eine Zahl von " + Scientific(result.minimum) + " bis " +
                      Scientific(result.maximum) + " ein.",
                  "Input a number from " + Scientific(result.minimum) + " to " +
                      Scientific(result.maximum) + ".");
    case ExchangeFault::kShortWidth:
      return Same("Bereichsgrenze für Short überschritten", "Range for short exceeded");
    case ExchangeFault::kWordWidth:
      return Same("Bereichsgrenze für Word überschritten", "Range for word exceeded");
    case ExchangeFault::kByteWidth:
      return Same("Bereichsgrenze für Byte überschritten", "Range for byte exceeded");
    // These faults get no message here. kSilent ends the exchange without one, and the two Enter
    // faults use the framework's own texts, so the function returns nothing for them.
    case ExchangeFault::kNone:
    case ExchangeFault::kSilent:
    case ExchangeFault::kEnterInteger:
    case ExchangeFault::kEnterNumber:
      break;
  }
  return std::nullopt;
}

}  // namespace vantor::config
