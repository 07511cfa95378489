/*
 * Converts between field text and values for decimal and unsigned numbers, hexadecimal words,
 * binary bytes, CAN identifiers, CAN data bytes and axis masks. Each parser returns nothing on
 * refusal, and each formatter writes through snprintf into a fixed buffer. Three private helpers
 * carry the shared work: a case-insensitive hexadecimal digit value, a 1-to-4-digit word parser
 * used by both hex words and CAN identifiers, and a scanner for blanks, sign and digits used by
 * both decimal readers.
 */
#include "testprog/input_helpers.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace vantor::testprog {
namespace {

std::optional<unsigned> HexDigitValue(char c) {
  // Casting to unsigned char before toupper keeps negative char values in range; for example, 'b'
  // becomes 'B' and yields 11.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper >= '0' && upper <= '9') return static_cast<unsigned>(upper - '0');
  if (upper >= 'A' && upper <= 'F') return static_cast<unsigned>(upper - 'A' + 10);
  return std::nullopt;
}

// 1 to 4 hexadecimal digits as one word.
std::optional<std::uint16_t> ParseHexDigits(std::string_view text) {
  // At most four digits keep the value within 16 bits ("FFFF" is 65535), so the final cast loses
  // nothing.
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    const auto digit = HexDigitValue(c);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  return static_cast<std::uint16_t>(value);
}

// Leading blanks, a sign, digits: the magnitude (saturated) and the sign;
// nothing when no digit follows.
struct ScannedNumber {
  bool negative = false;
  std::uint64_t magnitude = 0;
};
std::optional<ScannedNumber> ScanNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  ScannedNumber number;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    number.negative = text[at] == '-';
    ++at;
  }
  const std::size_t firstDigit = at;
  // Once the magnitude reaches 2^40, further digits are consumed but no longer added. This keeps
  // the 64-bit value from overflowing while staying past both 32-bit ranges, so callers still
  // clamp correctly.
  constexpr std::uint64_t kCeiling = std::uint64_t{1} << 40;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    if (number.magnitude < kCeiling) {
      number.magnitude = number.magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    ++at;
  }
  // A lone sign or blanks with no digit, such as "-" or "  x", count as no number even though the
  // sign was consumed.
  if (at == firstDigit) return std::nullopt;
  return number;
}

}  // namespace

std::int32_t DecimalFieldValue(std::string_view text) {
  const auto number = ScanNumber(text);
  if (!number) return 0;
  // Example: "-3000000000" scans to magnitude 3000000000 with the sign set, and is clamped to the
  // int32 minimum below.
  const auto signedValue = number->negative ? -static_cast<std::int64_t>(number->magnitude)
                                            : static_cast<std::int64_t>(number->magnitude);
  if (signedValue > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (signedValue < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(signedValue);
}

std::optional<std::uint32_t> UnsignedFieldValue(std::string_view text) {
  const auto number = ScanNumber(text);
  if (!number) return std::nullopt;
  const std::uint64_t magnitude = number->magnitude > std::numeric_limits<std::uint32_t>::max()
                                      ? std::numeric_limits<std::uint32_t>::max()
                                      : number->magnitude;
  const auto value = static_cast<std::uint32_t>(magnitude);
  // The magnitude is clamped to the 32-bit maximum first, then negated modulo 2^32: "-1" gives
  // 4294967295 and "-5" gives 4294967291.
  return number->negative ? static_cast<std::uint32_t>(0u - value) : value;
}

std::string FormatBarNumber(std::int32_t value) {
  // An int32 prints in at most 11 characters, so 24 bytes hold the 13-wide padded form and its
  // terminator.
  char text[24];
  std::snprintf(text, sizeof(text), "%13ld", static_cast<long>(value));
  return text;
}

std::optional<std::uint16_t> ParseHexWord(std::string_view text, std::uint16_t previous) {
  // After truncation, an empty field keeps the previous value. Blanks are not empty and are
  // refused, because they are not hex digits.
  text = text.substr(0, kHexWordFieldLength);
  if (text.empty()) return previous;
  return ParseHexDigits(text);
}

std::string FormatHexWord(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04X", static_cast<unsigned>(value));
  return text;
}

std::optional<std::uint8_t> ParseBinaryByte(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c != '0' && c != '1') return std::nullopt;
    // Each character shifts in from the right, so "00000101" yields 5.
    value = (value << 1) | static_cast<unsigned>(c - '0');
  }
  return static_cast<std::uint8_t>(value);
}

std::string FormatBinaryByte(std::uint8_t value) {
  std::string text(8, '0');
  for (int bit = 0; bit < 8; ++bit) {
    // Bit 7 goes to position 0, matching the parser's order.
    if ((value >> (7 - bit)) & 1u) text[static_cast<std::size_t>(bit)] = '1';
  }
  return text;
}

std::optional<std::uint16_t> ParseCanIdentifier(std::string_view text) {
  const auto value = ParseHexDigits(text);
  // "7FF" is accepted and "800" is refused. Lower-case digits pass, because HexDigitValue
  // upper-cases them.
  if (!value || *value > kHighestCanIdentifier) return std::nullopt;
  return value;
}

DataBytes DataBytesOf(std::span<const std::uint8_t, kCanDataBytes> data, std::size_t count) {
  DataBytes bytes;
  // A count from outside is capped: 12 gives 8.
  bytes.count = count < kCanDataBytes ? count : kCanDataBytes;
  for (std::size_t i = 0; i < bytes.count; ++i) bytes.bytes[i] = data[i];
  return bytes;
}

std::optional<DataBytes> ParseDataBytes(std::string_view text, DataBytesRule rule) {
  const std::size_t digits = text.size();
  // Under kAllEight exactly 16 characters are required. Otherwise the length must be even and at
  // most 16, so an empty text gives count 0. The even length also guarantees text[at + 1] exists.
  if (rule == DataBytesRule::kAllEight ? digits != 2 * kCanDataBytes
                                       : (digits % 2 != 0 || digits > 2 * kCanDataBytes)) {
    return std::nullopt;
  }
  DataBytes data;
  for (std::size_t at = 0; at < digits; at += 2) {
    const auto high = HexDigitValue(text[at]);
    const auto low = HexDigitValue(text[at + 1]);
    if (!high || !low) return std::nullopt;
    // Bytes are stored in text order: "4041" sets bytes[0] to 0x40 and bytes[1] to 0x41.
    data.bytes[data.count++] = static_cast<std::uint8_t>(*high * 16 + *low);
  }
  return data;
}

std::string_view DataBytesRefusal(DataBytesRule rule) {
  return rule == DataBytesRule::kAllEight ? kAllDataBytesText : kDataBytesText;
}

std::string FormatDataBytesSpaced(const DataBytes& data) {
  std::string text;
  char pair[4];
  // Bounding by kCanDataBytes as well keeps a count above eight from reading past the array. The
  // 4-byte buffer holds "XX " plus the terminator.
  for (std::size_t i = 0; i < data.count && i < kCanDataBytes; ++i) {
    std::snprintf(pair, sizeof(pair), "%02X ", static_cast<unsigned>(data.bytes[i]));
    text += pair;
  }
  return text;
}

std::string FormatDataBytes(const DataBytes& data) {
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < data.count && i < kCanDataBytes; ++i) {
    std::snprintf(pair, sizeof(pair), "%02X", static_cast<unsigned>(data.bytes[i]));
    text += pair;
  }
  return text;
}

std::uint32_t AxisMaskFromChecks(std::span<const bool, kAxisChecks> checks) {
  std::uint32_t mask = 0;
  for (std::size_t axis = 0; axis < kAxisChecks; ++axis) {
    // Box n of the span (0-based) sets bit n.
    if (checks[axis]) mask |= 1u << axis;
  }
  return mask;
}

std::array<bool, kAxisChecks> ChecksFromAxisMask(std::uint32_t mask) {
  std::array<bool, kAxisChecks> checks{};
  // Only the low eight bits of the mask are consulted.
  for (std::size_t axis = 0; axis < kAxisChecks; ++axis) checks[axis] = ((mask >> axis) & 1u) != 0;
  return checks;
}

}  // namespace vantor::testprog
