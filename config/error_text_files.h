// The error text files beside the program, one per code group and language,
// in which ShowCanError looks up a code's explanation. They are made from
// the library's own text tables, so they cannot drift from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::corvel {

struct ErrorTextGroup {
  std::string_view prefix;       // "3-2323-"
  std::string_view germanFile;   // "Err2323.txt"
  std::string_view englishFile;  // "Err2323_Eng.txt"
};

// The group of a code by bits 16..27: the driver's, the kernel's, or the
// library's for every other value.
const ErrorTextGroup& ErrorTextGroupOf(std::uint32_t code);
std::string_view ErrorTextFileName(const ErrorTextGroup& group, bool english);

// The file's text: one line "3-2323-17: <text>" per error code of the
// facility (0x910, 0x913 or 0x914).
std::string ErrorTextFileContent(std::uint32_t facility, bool english);

}  // namespace vantor::corvel
