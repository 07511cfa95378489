/*
 * Converts a status code to its shown form, turns a shown form back into an explanation, and names
 * the diagnosis window by device. ShownCodeForm reduces the code's upper half to one of three
 * facilities, then joins that facility's prefix to the zero-padded number. ExplainShownCode does
 * the reverse: it matches the prefix, parses the number, checks it against the facility's text
 * table and passes a rebuilt error code to FormatStatusMessage.
 */
#include "common/diagnosis_texts.h"

#include <array>
#include <charconv>

namespace vantor::common {
namespace {

// The form ShownCodeForm gives for a number of 0, and the one form ExplainShownCode reads as
// error-free.
constexpr std::string_view kNoErrorForm = "0000-00";
constexpr std::size_t kFacilityDigits = 4;
// A code's number has 16 bits: at most five digits.
constexpr std::size_t kMaxNumberDigits = 5;

struct ShownFacility {
  std::uint32_t facility;
  std::string_view prefix;
};
constexpr std::array<ShownFacility, 3> kShownFacilities = {{
    {kFacilityDriver, "2320-"},
    {kFacilityKernel, "2323-"},
    {kFacilityLibrary, "2324-"},
}};

struct DeviceTitle {
  std::string_view device;
  std::string_view interfaceName;
};
constexpr std::array<DeviceTitle, 6> kDeviceTitles = {{
    {"Ravund", "Parallelport_CanDongle"},
    {"Pelmar104", "PC104_Can"},
    {"tarnis1", "PCI_Can_Channel_1"},
    {"tarnis2", "PCI_Can_Channel_2"},
    {"tarnis3", "PCI_Can_Channel_3"},
    {"tarnis4", "PCI_Can_Channel_4"},
}};

constexpr std::string_view kTitle = "CNC_Status";

std::uint32_t ShownFacilityOf(StatusCode code) {
  const std::uint32_t upper = code >> 16;
  // Accepts the facility alone or with the 0xC000 bits set, so both severities show alike. Any
  // other upper half, as 0x1234 in 0x12345678, counts as the library's.
  if (upper == kFacilityDriver || upper == (0xC000u | kFacilityDriver)) return kFacilityDriver;
  if (upper == kFacilityKernel || upper == (0xC000u | kFacilityKernel)) return kFacilityKernel;
  return kFacilityLibrary;
}

}  // namespace

std::string ShownCodeForm(StatusCode code) {
  const std::uint32_t number = StatusNumber(code);
  if (number == 0) return std::string(kNoErrorForm);
  const std::uint32_t facility = ShownFacilityOf(code);
  std::string shown;
  // ShownFacilityOf returns only facilities of this table, so a prefix is always set.
  for (const ShownFacility& known : kShownFacilities) {
    if (known.facility == facility) shown = known.prefix;
  }
  // Pads to two digits only: 7 gives "07", while 22136 stays "22136".
  if (number < 10) shown += '0';
  shown += std::to_string(number);
  return shown;
}

std::string ExplainShownCode(std::string_view shown, TextLanguage language,
                             std::string_view deviceName) {
  if (shown == kNoErrorForm) {
    return language == TextLanguage::German ? "Fehlerfrei!" : "Error-free!";
  }
  // Code 0 has no facility: the unknown error alone.
  const std::string unknown = FormatStatusMessage(0, language, deviceName);
  for (const ShownFacility& known : kShownFacilities) {
    if (!shown.starts_with(known.prefix)) continue;
    const std::string_view digits = shown.substr(kFacilityDigits + 1);
    std::uint32_t number = 0;
    // Rejects empty or non-decimal digits, trailing text ("0x"), a single digit ("7") and more
    // than five digits. This is the range of digit counts ShownCodeForm can produce.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.size() < 2 ||
        digits.size() > kMaxNumberDigits) {
      return unknown;
    }
    const std::size_t tableSize = StatusTextTable(known.facility, language).size();
    // A number outside the table reads as past its end: the heading and
    // the unknown error.
    const std::uint32_t shownNumber =
        number >= 1 && number < tableSize ? number : static_cast<std::uint32_t>(0xFFFF);
    // The code is rebuilt with error severity, so "2323-84" explains exactly as
    // FormatStatusMessage(0xC9130054) does.
    return FormatStatusMessage(MakeStatusCode(kSeverityError, known.facility, shownNumber),
                               language, deviceName);
  }
  return unknown;
}

std::string DiagnosisWindowTitle(std::string_view deviceName) {
  for (const DeviceTitle& known : kDeviceTitles) {
    if (known.device == deviceName) {
      std::string title(kTitle);
      title += " - ";
      title += known.interfaceName;
      return title;
    }
  }
  return std::string(kTitle);
}

}  // namespace vantor::common
