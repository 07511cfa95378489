// What the SDO dialog checks and sends, without its window: the field rule
// (hexadecimal digits only, and at least one) and the read and the write of
// one object by the SDO client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/commissioning/sdo_client.h"

namespace vantor::config {

// The dialog's fields as the user typed them.
struct SdoDialogFields {
  int node = 1;
  std::string index = "1000";
  std::string subindex = "00";
  std::string value = "00000000";
};

// The transfers of the dialog wait this long (microseconds).
inline constexpr std::uint32_t kSdoDialogTimeoutUs = 25000;

// Only 0-9, A-F and a-f, and not empty: an empty field has no number to send.
bool IsHexFieldText(std::string_view text);

// The value as the value field shows it: eight upper-case hexadecimal
// digits with leading zeros.
std::string EightHexDigits(std::uint32_t value);

// Uploads the object's 32-bit value; its text for the value field, or none
// when the upload failed. The fields must have passed IsHexFieldText.
std::optional<std::string> ReadSdoObject(const SdoDialogFields& fields, SdoExchange exchange);
// Downloads the value (sized, four bytes); the value field's new text, or
// none when the download failed.
std::optional<std::string> WriteSdoObject(const SdoDialogFields& fields, SdoExchange exchange);

}  // namespace vantor::config
