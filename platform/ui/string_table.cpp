#include "platform/ui/string_table.h"

namespace vantor::ui {

std::string_view LookUpString(std::span<const StringEntry> table, int id) {
  for (const StringEntry& entry : table) {
    if (entry.id == id) return entry.text;
  }
  return {};
}

}  // namespace vantor::ui
