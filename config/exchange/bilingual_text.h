// A text of the program in German and in English; the program's language
// picks one.
#pragma once

#include <string>
#include <string_view>

namespace vantor::config {

struct BilingualText {
  std::string german;
  std::string english;
  std::string_view Pick(bool inEnglish) const { return inEnglish ? english : german; }
};

}  // namespace vantor::config
