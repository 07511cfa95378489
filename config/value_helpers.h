// Small value helpers of the link's pages and of the SDO dialog's byte
// fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantor::corvel {

// The two codes of a baud-rate selection 0..6: (0, 0), (1, 1), (2, 2),
// (3, 4), (4, 5), (5, 6), (7, 7); nothing for any other selection.
std::optional<std::pair<std::int32_t, std::int32_t>> MapBaudRateCodes(std::int32_t selection);

// Every character a hexadecimal digit or a blank.
bool IsHexByteText(std::string_view text);

// Blanks among the first `count` characters become "0".
std::string FillBlanksWithZeros(std::string text, std::size_t count);

}  // namespace vantor::corvel
