/*
 * Maps a status code's facility to its error text group, picks one of the group's file names by
 * language, and builds a file's text from the library's status text table. ErrorTextGroupOf and
 * ErrorTextFileName together name the file, and ErrorTextFileContent produces what goes into it.
 */
#include "config/error_text_files.h"

#include <array>

#include "common/status_code.h"
#include "common/status_texts.h"

namespace vantor::corvel {
namespace {

constexpr ErrorTextGroup kDriverGroup{"3-2320-", "Err2320.txt", "Err2320_Eng.txt"};
constexpr ErrorTextGroup kKernelGroup{"3-2323-", "Err2323.txt", "Err2323_Eng.txt"};
constexpr ErrorTextGroup kLibraryGroup{"3-2324-", "Err2324.txt", "Err2324_Eng.txt"};

}  // namespace

const ErrorTextGroup& ErrorTextGroupOf(std::uint32_t code) {
  switch (common::StatusFacility(code)) {
    case common::kFacilityDriver:
      return kDriverGroup;
    case common::kFacilityKernel:
      return kKernelGroup;
    // Any facility other than the driver's and the kernel's, including an unknown one, falls to
    // the library group.
    default:
      return kLibraryGroup;
  }
}

std::string_view ErrorTextFileName(const ErrorTextGroup& group, bool english) {
  return english ? group.englishFile : group.germanFile;
}

std::string ErrorTextFileContent(std::uint32_t facility, bool english) {
  const auto table = common::StatusTextTable(
      facility, english ? common::TextLanguage::English : common::TextLanguage::German);
  std::string content;
  // Entry 0 is the success text; an entry reads "0xC9130011 (3-2323-17): text".
  for (std::size_t number = 1; number < table.size(); ++number) {
    const std::string_view entry = table[number];
    const std::size_t open = entry.find('(');
    const std::size_t close = entry.find("):", open);
    // An entry without "(", or without "):" after it, yields no line.
    if (open == std::string_view::npos || close == std::string_view::npos) continue;
    content.append(entry.substr(open + 1, close - open - 1));
    // Starting at close + 1 keeps the ":" and the text after it, so "(3-2323-17): text" becomes
    // "3-2323-17: text".
    content.append(entry.substr(close + 1));
    content.push_back('\n');
  }
  return content;
}

}  // namespace vantor::corvel
