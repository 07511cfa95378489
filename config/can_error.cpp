/*
 * Builds and shows the text for a CAN result code. The low 16 bits give the number, and the code's
 * group gives the prefix and the error text file. The facility gives the component, and for the
 * driver facility the name comes from the open file's CAN-Hardware settings. The error text file
 * is searched for "<prefix><number>:", and the rest of that line is appended; a missing file or
 * key appends a fixed program string instead.
 */
#include "config/can_error.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "common/status_code.h"
#include "config/current_ini_file.h"
#include "config/error_text_files.h"
#include "config/language.h"
#include "config/strings.h"
#include "paramfile/typed_access.h"
#include "platform/os/library_path.h"
#include "platform/ui/box.h"

namespace vantor::corvel {
namespace {

// Lines of the error text files are read in pieces of at most this many
// characters, as they were written.
constexpr int kLongestErrorLine = 254;

// Empty means the program's folder is used.
std::string errorTextFolder;

std::uint8_t HardwareByte(const paramfile::ParameterList* list, const char* key,
                          std::uint8_t fallback) {
  // With no list, the fallback is returned.
  std::uint8_t value = fallback;
  if (list != nullptr) paramfile::GetParameterByte(*list, "CAN-Hardware", key, value);
  return value;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The rest of the first line holding `key`, after the blanks that follow
// it, line end included; nothing when no line holds it.
std::optional<std::string> FindExplanation(std::FILE* file, const std::string& key) {
  // fgets reads at most 254 characters, so a longer line comes in pieces. The explanation then
  // ends with the piece that holds the key.
  char line[kLongestErrorLine + 1];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const char* found = std::strstr(line, key.c_str());
    if (found == nullptr) continue;
    const char* rest = found + key.size();
    while (*rest == ' ') ++rest;
    return std::string(rest);
  }
  return std::nullopt;
}

}  // namespace

std::string DriverComponentName(const paramfile::ParameterList* list) {
  // A null list gives "TARNIS1.SYS", since CanInterface falls back to 2 and KernelModus to 1. A
  // KernelModus outside 1 to 3, such as 0 or 4, gives "TARNIS4.SYS".
  if (HardwareByte(list, "CanInterface", 2) == 0) return "RAVUND.SYS";
  switch (HardwareByte(list, "KernelModus", 1)) {
    case 1:
      return "TARNIS1.SYS";
    case 2:
      return "TARNIS2.SYS";
    case 3:
      return "TARNIS3.SYS";
    default:
      return "TARNIS4.SYS";
  }
}

QString CanErrorMessage(std::uint32_t code, bool english, const std::string& folder,
                        const paramfile::ParameterList* list) {
  // For example, code 0x0001002A gives number 42. A number of 0 means no error and gives an empty
  // text.
  const std::uint32_t number = code & 0xFFFFu;
  if (number == 0) return {};
  const ErrorTextGroup& group = ErrorTextGroupOf(code);
  std::string component;
  switch (common::StatusFacility(code)) {
    case common::kFacilityDriver:
      component = DriverComponentName(list);
      break;
    case common::kFacilityKernel:
      component = "MOTRIX.EXE";
      break;
    default:
      component = "LINKORA.DLL";
  }
  // The colon keeps key 4 from matching a line for 42.
  const std::string key = std::string(group.prefix) + std::to_string(number) + ":";
  QString message = ProgramString(kStringErrorCode) + QString::fromUtf8(group.prefix) +
                    QString::number(number) + ProgramString(kStringOf) +
                    QString::fromStdString(component) + QStringLiteral("\n\r\n\r");

  const std::string path = folder + "/" + std::string(ErrorTextFileName(group, english));
  // The FileCloser closes the file on every return.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
  if (!file) return message + ProgramString(kStringNoErrorTexts);
  if (const auto explanation = FindExplanation(file.get(), key)) {
    return message + QString::fromStdString(*explanation);
  }
  return message + ProgramString(kStringNoExplanation);
}

void SetErrorTextFolder(std::string folder) { errorTextFolder = std::move(folder); }

std::string ErrorTextFolder() {
  return errorTextFolder.empty() ? os::ExecutableFolder() : errorTextFolder;
}

void ShowCanError(std::uint32_t code, QWidget* owner) {
  const QString text =
      CanErrorMessage(code, IsEnglish() == 1, ErrorTextFolder(), CurrentIniFile());
  // No box is shown for a code whose number is 0.
  if (text.isEmpty()) return;
  ui::ShowBox(owner != nullptr ? owner : MessageOwner(),
              {.caption = QStringLiteral("Can-Error"), .text = text, .icon = ui::BoxIcon::kStop});
}

}  // namespace vantor::corvel
