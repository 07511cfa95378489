/*
 * Turns result codes and device failures into German texts and shows them in the result box.
 * ErrorCodeText picks a facility's table from a code's high word, and TableText bounds the lookup.
 * ShowErrorCode feeds ErrorCodeText into ShowResultText.
 */
#include "testprog/result_display.h"

#include <cstdio>

#include "common/status_texts.h"
#include "platform/ui/box.h"
#include "platform/ui/string_table.h"

namespace vantor::testprog {
namespace {

// The highest number of each facility that the result box looks up.
constexpr std::uint32_t kHighestDriverNumber = 16;
constexpr std::uint32_t kHighestKernelNumber = 84;
constexpr std::uint32_t kHighestLibraryNumber = 15;

// Example: driver number 17 is above 16 and gives the unknown-error text; number 5 in a four-entry
// table does too.
std::string TableText(std::uint32_t facility, std::uint32_t number, std::uint32_t highest) {
  const auto table = common::StatusTextTable(facility, common::TextLanguage::German);
  // The bound of the box and the table's own length: whichever is shorter.
  if (number > highest || number >= table.size()) return std::string(kUnknownErrorText);
  return std::string(table[number]);
}

}  // namespace

std::string ErrorCodeText(common::StatusCode code) {
  const std::uint32_t number = common::StatusNumber(code);
  // The high 16 bits choose the facility; each facility accepts two high-word values, both read
  // from the same table.
  switch (code >> 16) {
    case 0x0910:
    case 0xC910:
      return TableText(common::kFacilityDriver, number, kHighestDriverNumber);
    case 0x0913:
    case 0xC913:
      return TableText(common::kFacilityKernel, number, kHighestKernelNumber);
    case 0x0914:
    case 0xC914:
      return TableText(common::kFacilityLibrary, number, kHighestLibraryNumber);
    default:
      return std::string(kUnknownErrorText);
  }
}

// Any status word is read as a driver number, whatever its high word holds.
std::string DriverStatusText(std::uint32_t status) {
  return TableText(common::kFacilityDriver, common::StatusNumber(status), kHighestDriverNumber);
}

std::string DeviceFailureText(DeviceFailure failure, std::uint32_t requestStatus) {
  switch (failure) {
    case DeviceFailure::kNoDevice:
      return "Das Gerät existiert nicht, oder kein Treiberdienst bedient es.";
    case DeviceFailure::kHandleRefused:
      return "Der Treiber hat das Öffnen des Gerätes abgelehnt.";
    case DeviceFailure::kNoneOpen:
      return "Das Handle ist ungültig: es ist kein Treiber geöffnet.";
    case DeviceFailure::kRequestFailed: {
      // The fixed text plus eight hex digits fits in 96 bytes, so the status is never cut off.
      char text[96];
      std::snprintf(text, sizeof(text),
                    "Die Anforderung an den Treiber ist fehlgeschlagen (Status 0x%08X).",
                    static_cast<unsigned>(requestStatus));
      return text;
    }
    case DeviceFailure::kShortAnswer:
      return "Die Antwort des Treibers ist kürzer als erwartet.";
  }
  // Reached only for a value outside the five enumerators, since every case returns.
  return "Unbekannter Fehler des Gerätezugriffs.";
}

void ShowResultText(QWidget* parent, std::string_view text) {
  ui::BoxRequest request;
  request.caption = ui::ToQString(kResultCaption);
  request.text = ui::ToQString(text);
  request.buttons = ui::BoxButtons::kOk;
  ui::ShowBox(parent, request);
}

void ShowErrorCode(QWidget* parent, common::StatusCode code) {
  ShowResultText(parent, ErrorCodeText(code));
}

}  // namespace vantor::testprog
