// The version a program or library carries in its ELF note (owner
// "Vantor", type 1: four 32-bit words, most significant first), and the
// check of the companions that sit beside the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::corvel {

// "%02d.%02d.%02d.%02d".
std::string FormatVersionString(std::uint32_t major, std::uint32_t minor, std::uint32_t patch,
                                std::uint32_t build);

// The file's version text; nothing when it is no ELF file or carries no
// version note (or the file is damaged).
std::optional<std::string> GetFileVersionString(const std::string& path);

struct Companion {
  std::string_view file;
  std::string_view requiredVersion;
};
// Motrix, Vigilo, Probex, libLinkora.so (01.70.00.13) and libpivex.so
// (01.70.00.10).
std::span<const Companion> Companions();

// A version passes when it equals the required one but for the last digit.
bool VersionMatches(std::string_view found, std::string_view required);

struct VersionMismatch {
  std::string file;
  std::string found;
};
// The companions in `folder` whose version does not match; missing files
// and files without a version note are skipped.
std::vector<VersionMismatch> CheckCompanionVersions(const std::string& folder);

}  // namespace vantor::corvel
