/*
 * Small checks and conversions on plain values. One maps a baud-rate selection to a pair of codes
 * from a fixed table. One tests that a text holds only hex digits and blanks. One turns blanks
 * into zeros in the leading part of a text.
 */
#include "config/value_helpers.h"

#include <algorithm>
#include <array>

namespace vantor::corvel {

std::optional<std::pair<std::int32_t, std::int32_t>> MapBaudRateCodes(std::int32_t selection) {
  // Indexed by selection: for example, selection 3 reads entry {3, 4}. A selection of 7 is out of
  // range, because the table has only seven entries (0..6).
  constexpr std::array<std::pair<std::int32_t, std::int32_t>, 7> kCodes{
      {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 6}, {7, 7}}};
  if (selection < 0 || selection >= static_cast<std::int32_t>(kCodes.size())) return std::nullopt;
  return kCodes[static_cast<std::size_t>(selection)];
}

bool IsHexByteText(std::string_view text) {
  constexpr std::string_view kAllowed = "0123456789ABCDEFabcdef ";
  // Empty text passes, since all_of is true over no characters.
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return kAllowed.find(c) != std::string_view::npos; });
}

std::string FillBlanksWithZeros(std::string text, std::size_t count) {
  // Clamped, so a count past the end stops at the text's length. For example, "1 2 " with count 2
  // gives "102 ".
  const std::size_t end = std::min(count, text.size());
  std::replace(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), ' ', '0');
  return text;
}

}  // namespace vantor::corvel
