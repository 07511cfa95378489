// The diagnosis status log: a text file of dated snapshots of the whole
// controller, newest first, written by the library's diagnosis and read by
// the configuration program's log viewer.
//
// Layout: the header line, a blank line, then at most 50 entries. An entry
// is its 32-byte date line "[Date: DD-Mon-YYYY   HH:MM:SS]\r\n" and a body
// of the 3432 snapshot bytes as upper-case hexadecimal pairs, 40 bytes to a
// line, closed by an empty line (always 7038 characters).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status_texts.h"

namespace vantor::common::status_log {

inline constexpr std::string_view kHeader = "### log file for cnc_status ###";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kDateMark = "[Date: ";
inline constexpr std::size_t kDateLineSize = 32;
inline constexpr std::size_t kBytesPerLine = 40;
inline constexpr std::size_t kSnapshotSize = 3432;  // complete status and error list
inline constexpr std::size_t kBodySize = 7038;
inline constexpr std::size_t kEntrySize = kDateLineSize + kBodySize;
inline constexpr std::size_t kMaxEntries = 50;
static_assert(kSnapshotSize * 2 + (kSnapshotSize / kBytesPerLine) * 2 + 4 == kBodySize);

using Snapshot = std::span<const std::uint8_t, kSnapshotSize>;

// The date line of a broken-down local time, with the C locale's month
// abbreviations whatever the process's locale: the entry check and the
// viewer rely on its 32 bytes. A year outside 0..9999 is held at the
// nearer end so the line keeps its length.
std::string FormatDateLine(const std::tm& time);
// The date line of the present local time.
std::string CurrentDateLine();

// The body of a snapshot (7038 characters).
std::string FormatEntryBody(Snapshot snapshot);

// A log's entries as far as they are valid: an entry is valid when the
// distance from its date mark to the next one (or to the end of the text)
// is exactly one entry. The walk stops at the first invalid entry or after
// `limit` entries.
struct LogEntries {
  bool headerMatches = false;
  std::vector<std::string_view> entries;  // newest first, each kEntrySize bytes
  bool stoppedAtInvalid = false;
};
LogEntries ReadEntries(std::string_view text, std::size_t limit = kMaxEntries);

// The viewer's walk: every date mark's stretch up to the next mark (or the
// end of the text), whatever its length, at most `limit` of them; a date
// line cut by the end of the text is not listed. A stretch of another
// length than kEntrySize is an entry the viewer shows as invalid.
std::vector<std::string_view> ListEntryStretches(std::string_view text,
                                                 std::size_t limit = kMaxEntries);

// The most of a log file the viewer reads: the header line and one entry
// past the listed ones, so that the last listed entry's end is seen.
inline constexpr std::size_t kMostViewedBytes =
    kHeader.size() + 2 * kLineEnd.size() + (kMaxEntries + 1) * kEntrySize;

// The date as a list shows it ("05-Mar-2026   14:07:09"): the date line
// without its mark and its closing "]\r\n"; empty for a stretch shorter than
// a date line.
std::string_view EntryDate(std::string_view stretch);

// The snapshot of an entry; nothing when the stretch is not one entry long
// or a byte is not two hexadecimal digits.
using SnapshotBytes = std::array<std::uint8_t, kSnapshotSize>;
std::optional<SnapshotBytes> DecodeEntry(std::string_view stretch);

// What a save ends with; every outcome but Saved and SavedOldEntriesDropped
// leaves the file as it was.
enum class SaveOutcome {
  Saved,
  // Saved, but an invalid entry stopped the copy of the older ones.
  SavedOldEntriesDropped,
  NoFolderAccess,
  FolderNotCreated,
  WrongLogFile,
  LogFileNotCreated,
  LogFileNotOpened,
};

// The message a save shows for its outcome (empty for Saved).
std::string_view SaveOutcomeMessage(SaveOutcome outcome, TextLanguage language);

// The folder of the logs: VANTOR_DIAGNOSIS_DIR when set, else
// "<libraryFolder>/Diagnosis".
std::filesystem::path LogFolder(const std::filesystem::path& libraryFolder);

// The log's file name for a device ("tarnis1" -> "tarnis1_cnc_status.log");
// empty for a name that is no device of the system.
std::string LogFileName(std::string_view deviceName);

// Puts a new entry (date line and snapshot) in front of the log's valid
// entries, 50 at most, creating folder and file as needed. Saves of other
// processes wait for each other on an exclusive lock of a file beside the
// log, and the new log replaces the old one whole, so no save is lost and no
// reader sees half a file.
SaveOutcome SaveEntry(const std::filesystem::path& logPath, std::string_view dateLine,
                      Snapshot snapshot);

}  // namespace vantor::common::status_log
