// The input and output helpers of every parameter dialog: decimal fields,
// hexadecimal words, binary bytes, CAN identifiers, data bytes and axis
// masks. Each checks a field's text and says what it holds, or nothing
// when the text is refused; the dialog then shows the helper's message
// and keeps the focus on the field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantor::testprog {

inline constexpr std::string_view kInvalidInputText = "Ungültige Eingabe";
inline constexpr std::string_view kCanIdentifierText =
    "Bitte, Eingeben von max. 4 Hexadezimalziffer für 2 Datenbytes, deren gesamte Wert "
    "kleiner als 07FFh ist!";
inline constexpr std::string_view kDataBytesText =
    "Bitte, für jedes Datenbyte 2 Hexadezimalzahlen eingeben!";
inline constexpr std::string_view kAllDataBytesText =
    "Bitte, für alle 8 Datenbyte 2 Hexadezimalzahlen eingeben!";

// ---- Decimal fields -----------------------------------------------------------
// The standard integer conversion: leading blanks, a sign, then digits up
// to the first other character; 0 when there are none. Values past the
// 32-bit range stop at its ends.
std::int32_t DecimalFieldValue(std::string_view text);
// An unsigned field read like "%u": nothing when the text holds no number
// (the field's value then stays); a minus sign wraps as the conversion does.
std::optional<std::uint32_t> UnsignedFieldValue(std::string_view text);
// "%13ld" of the bars.
std::string FormatBarNumber(std::int32_t value);

// ---- Hexadecimal words -----------------------------------------------------------
// The characters a hexadecimal word field reads.
inline constexpr std::size_t kHexWordFieldLength = 19;
// 1 to 4 digits 0-9 or A-F after upper-casing; an empty field keeps
// `previous`; anything else is refused.
std::optional<std::uint16_t> ParseHexWord(std::string_view text, std::uint16_t previous);
// Four upper-case digits: "0346".
std::string FormatHexWord(std::uint16_t value);

// ---- Binary bytes ---------------------------------------------------------------
// Exactly eight characters '0' or '1', the first the most significant bit.
std::optional<std::uint8_t> ParseBinaryByte(std::string_view text);
std::string FormatBinaryByte(std::uint8_t value);

// ---- CAN identifiers and data bytes ------------------------------------------------
inline constexpr std::uint16_t kHighestCanIdentifier = 0x7FF;
// 1 to 4 hexadecimal digits (upper-cased, as the field types them) whose
// value is at most 0x7FF.
std::optional<std::uint16_t> ParseCanIdentifier(std::string_view text);

inline constexpr std::size_t kCanDataBytes = 8;
struct DataBytes {
  std::array<std::uint8_t, kCanDataBytes> bytes{};
  std::size_t count = 0;
  bool operator==(const DataBytes&) const = default;
};
enum class DataBytesRule : std::uint8_t {
  kUpToEight,  // an even number of at most 16 digits; empty is no byte
  kAllEight,   // exactly 16 digits
};
// The bytes of an answer whose count comes from outside: at most eight
// are taken, whatever the count says.
DataBytes DataBytesOf(std::span<const std::uint8_t, kCanDataBytes> data, std::size_t count);
// Two digits a byte, the first pair the least significant byte.
std::optional<DataBytes> ParseDataBytes(std::string_view text, DataBytesRule rule);
// The message of a refused data field.
std::string_view DataBytesRefusal(DataBytesRule rule);
// Upper-case pairs each followed by a blank ("40 41 60 00 ").
std::string FormatDataBytesSpaced(const DataBytes& data);
// Upper-case pairs without blanks ("40416000").
std::string FormatDataBytes(const DataBytes& data);

// ---- Axes -------------------------------------------------------------------------
inline constexpr std::size_t kAxisChecks = 8;
// Bit n-1 for the box "Achse n".
std::uint32_t AxisMaskFromChecks(std::span<const bool, kAxisChecks> checks);
std::array<bool, kAxisChecks> ChecksFromAxisMask(std::uint32_t mask);
// "Achse (1, 2, ...)" fields are 1-based; the export counts from 0.
constexpr std::uint32_t AxisIndexOfNumber(std::int32_t number) noexcept {
  return static_cast<std::uint32_t>(number - 1);
}

}  // namespace vantor::testprog
