// Program strings by numeric id, as tables tests can walk.
#pragma once

#include <QString>
#include <span>
#include <string_view>

namespace vantor::ui {

struct StringEntry {
  int id;
  std::string_view text;
};

// A table's UTF-8 text as Qt's string.
QString ToQString(std::string_view text);

// Empty when the table has no entry of that id.
std::string_view LookUpString(std::span<const StringEntry> table, int id);

}  // namespace vantor::ui
