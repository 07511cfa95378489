/*
 * Turns the dialog's fields into an SDO client for one object and runs one 32-bit upload or
 * download through it. The result is the value as eight hexadecimal digits, or nothing on failure.
 */
#include "config/commissioning/sdo_dialog_logic.h"

#include <cstdio>
#include <utility>

namespace vantor::config {

namespace {

// Does no checking of its own: each digit shifts the value four bits left, e.g. "1A" gives 0x1 and
// then 0x1A, and ORing 0x20 makes A-F lower case.
std::uint32_t ParseHex(std::string_view text) {
  std::uint32_t value = 0;
  for (const char c : text) {
    const std::uint32_t digit = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                         : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
    value = value << 4 | digit;
  }
  return value;
}

SdoClient ClientFor(const SdoDialogFields& fields, SdoExchange exchange) {
  // Index, subindex and node are narrowed by casts; the dialog's field lengths and node range keep
  // them within 16, 8 and 7 bits.
  return SdoClient(static_cast<std::uint16_t>(ParseHex(fields.index)),
                   static_cast<std::uint8_t>(ParseHex(fields.subindex)),
                   static_cast<std::int8_t>(fields.node), kSdoDialogTimeoutUs, std::move(exchange));
}

}  // namespace

bool IsHexFieldText(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!digit) return false;
  }
  return true;
}

std::string EightHexDigits(std::uint32_t value) {
  // Nine bytes hold eight digits and the terminator, e.g. 26 becomes "0000001A".
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::optional<std::string> ReadSdoObject(const SdoDialogFields& fields, SdoExchange exchange) {
  SdoClient client = ClientFor(fields, std::move(exchange));
  std::uint32_t value = 0;
  if (!client.UploadLong(value)) return std::nullopt;
  return EightHexDigits(value);
}

std::optional<std::string> WriteSdoObject(const SdoDialogFields& fields, SdoExchange exchange) {
  SdoClient client = ClientFor(fields, std::move(exchange));
  const std::uint32_t value = ParseHex(fields.value);
  if (!client.DownloadSized(value)) return std::nullopt;
  return EightHexDigits(value);
}

}  // namespace vantor::config
