/*
 * Reads a version from the note sections of a little-endian ELF file and checks the companion
 * files in a folder against their required versions. GetFileVersionString checks the ELF identity
 * bytes, picks the 32- or 64-bit header types and hands the open stream to FindVersion.
 * FindVersion walks the section headers and passes each note section that lies inside the file to
 * VersionInNotes. The first note of type kVersionNoteType owned by kNoteOwner yields four words,
 * which FormatVersionString turns into text. CheckCompanionVersions runs this for each entry of
 * kCompanions and compares the result with VersionMatches.
 */
#include "config/file_version.h"

#include <elf.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vantor::corvel {
namespace {

constexpr std::string_view kNoteOwner = "Vantor";
constexpr std::uint32_t kVersionNoteType = 1;
// More section headers than this mark a damaged file.
constexpr std::uint32_t kMostSections = 65535;
// Caps the buffer allocated for one note section at 1 << 20 bytes; larger note sections are
// skipped, not read.
constexpr std::uint64_t kLongestNoteSection = 1 << 20;

constexpr std::array<Companion, 5> kCompanions{{
    {"Motrix", "01.70.00.13"},
    {"Vigilo", "01.70.00.13"},
    {"Probex", "01.70.00.13"},
    {"libLinkora.so", "01.70.00.13"},
    {"libpivex.so", "01.70.00.10"},
}};

// Clears the stream state first because an earlier short read leaves eofbit or failbit set, which
// would make this seek and every later read fail. Returns true only when all size bytes arrived.
bool ReadAt(std::ifstream& file, std::uint64_t offset, void* data, std::size_t size) {
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(file.gcount()) == size;
}

// Reads four bytes in host byte order; every caller keeps offset + 4 within bytes.
std::uint32_t Word(const std::vector<char>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The version in one note section's bytes.
std::optional<std::string> VersionInNotes(const std::vector<char>& notes) {
  std::size_t at = 0;
  // Note names and descriptions are padded to 4 bytes: with at = 0 and a name size of 7, align4
  // gives 8, so the description starts at 20.
  const auto align4 = [](std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; };
  while (at + 12 <= notes.size()) {
    const std::uint64_t nameSize = Word(notes, at);
    const std::uint64_t descriptionSize = Word(notes, at + 4);
    const std::uint32_t type = Word(notes, at + 8);
    const std::uint64_t name = at + 12;
    const std::uint64_t description = name + align4(nameSize);
    const std::uint64_t next = description + align4(descriptionSize);
    // A note running past the section end stops the scan, since the record boundaries after it are
    // unknown.
    if (next > notes.size()) return std::nullopt;
    // The name size counts the owner's terminating NUL, hence the + 1, while memcmp compares only
    // the name bytes. The description must be exactly four 32-bit words.
    if (type == kVersionNoteType && nameSize == kNoteOwner.size() + 1 &&
        std::memcmp(notes.data() + name, kNoteOwner.data(), kNoteOwner.size()) == 0 &&
        descriptionSize == 16) {
      return FormatVersionString(Word(notes, description), Word(notes, description + 4),
                                 Word(notes, description + 8), Word(notes, description + 12));
    }
    at = next;
  }
  return std::nullopt;
}

template <class Header, class SectionHeader>
std::optional<std::string> FindVersion(std::ifstream& file, std::uint64_t fileSize) {
  Header header{};
  if (!ReadAt(file, 0, &header, sizeof header)) return std::nullopt;
  // Rejects a header whose section entry size differs from the struct being read, or whose section
  // table would reach past the file end; the subtraction avoids overflow in e_shoff plus table
  // size.
  if (header.e_shentsize != sizeof(SectionHeader) || header.e_shnum > kMostSections ||
      header.e_shoff > fileSize ||
      header.e_shnum * sizeof(SectionHeader) > fileSize - header.e_shoff) {
    return std::nullopt;
  }
  for (std::uint32_t i = 0; i < header.e_shnum; ++i) {
    SectionHeader section{};
    if (!ReadAt(file, header.e_shoff + i * sizeof section, &section, sizeof section)) {
      return std::nullopt;
    }
    // Other section types, and note sections that are too large or lie partly outside the file,
    // are skipped rather than ending the search.
    if (section.sh_type != SHT_NOTE || section.sh_size > kLongestNoteSection ||
        section.sh_offset > fileSize || section.sh_size > fileSize - section.sh_offset) {
      continue;
    }
    std::vector<char> notes(section.sh_size);
    if (!ReadAt(file, section.sh_offset, notes.data(), notes.size())) continue;
    if (auto version = VersionInNotes(notes)) return version;
  }
  return std::nullopt;
}

}  // namespace

std::string FormatVersionString(std::uint32_t major, std::uint32_t minor, std::uint32_t patch,
                                std::uint32_t build) {
  char text[48];
  std::snprintf(text, sizeof text, "%02u.%02u.%02u.%02u", major, minor, patch, build);
  return text;
}

std::optional<std::string> GetFileVersionString(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // The end position gives the file size used for all later bounds checks; an empty file or a
  // failed tellg yields nothing.
  file.seekg(0, std::ios::end);
  const auto end = file.tellg();
  if (end <= 0) return std::nullopt;
  const auto fileSize = static_cast<std::uint64_t>(end);
  unsigned char identity[EI_NIDENT];
  if (!ReadAt(file, 0, identity, sizeof identity) ||
      std::memcmp(identity, ELFMAG, SELFMAG) != 0 || identity[EI_DATA] != ELFDATA2LSB) {
    return std::nullopt;
  }
  if (identity[EI_CLASS] == ELFCLASS64) return FindVersion<Elf64_Ehdr, Elf64_Shdr>(file, fileSize);
  if (identity[EI_CLASS] == ELFCLASS32) return FindVersion<Elf32_Ehdr, Elf32_Shdr>(file, fileSize);
  return std::nullopt;
}

std::span<const Companion> Companions() { return kCompanions; }

bool VersionMatches(std::string_view found, std::string_view required) {
  if (found.empty() || required.empty()) return false;
  return found.substr(0, found.size() - 1) == required.substr(0, required.size() - 1);
}

std::vector<VersionMismatch> CheckCompanionVersions(const std::string& folder) {
  std::vector<VersionMismatch> mismatches;
  for (const Companion& companion : kCompanions) {
    const std::string file(companion.file);
    // A missing file or one without a version note gives nothing and is left out of the result.
    const auto found = GetFileVersionString(folder + "/" + file);
    if (found && !VersionMatches(*found, companion.requiredVersion)) {
      mismatches.push_back({file, *found});
    }
  }
  return mismatches;
}

}  // namespace vantor::corvel
