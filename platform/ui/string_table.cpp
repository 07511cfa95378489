/*
 * Converts table text to QString and finds an entry by linear search, where the first entry with
 * the id wins.
 */
#include "platform/ui/string_table.h"

namespace vantor::ui {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string_view LookUpString(std::span<const StringEntry> table, int id) {
  for (const StringEntry& entry : table) {
    if (entry.id == id) return entry.text;
  }
  return {};
}

}  // namespace vantor::ui
