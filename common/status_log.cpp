/*
 * Writes and reads the diagnosis status log. FormatDateLine and FormatEntryBody build an entry,
 * ReadEntries and ListEntryStretches cut a log's text into entries, and DecodeEntry turns one back
 * into snapshot bytes. SaveEntry prepares the folder, takes an exclusive flock on "<log>.lock",
 * and calls MergeUnderLock. That reads the old log, checks its header, keeps its first valid
 * entries behind the new one, and lets ReplaceLog write "<log>.new", fsync it and rename it over
 * the log. The lock is released when SaveEntry's descriptor closes on return.
 */
#include "common/status_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace vantor::common::status_log {
namespace {

// The C locale's abbreviations: the log's format does not follow the user's
// language.
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Upper-case digits indexed by nibble value; DecodeEntry also looks digits up here to read them
// back.
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kLockSuffix = ".lock";
// Appended to the whole log path ("x.log.new"). The name is fixed; saves through SaveEntry write
// it only while holding the lock.
constexpr std::string_view kTemporarySuffix = ".new";

struct DeviceLogName {
  std::string_view device;
  std::string_view file;
};
constexpr std::array<DeviceLogName, 6> kDeviceLogNames = {{
    {"Ravund", "ravund_cnc_status.log"},
    {"Pelmar104", "pelmar104_cnc_status.log"},
    {"tarnis1", "tarnis1_cnc_status.log"},
    {"tarnis2", "tarnis2_cnc_status.log"},
    {"tarnis3", "tarnis3_cnc_status.log"},
    {"tarnis4", "tarnis4_cnc_status.log"},
}};

// Keeps each date field inside the width its printf field gives it, so the date line stays 32
// bytes; a day of 0 becomes 1.
int Held(int value, int low, int high) { return std::clamp(value, low, high); }

// A descriptor closed on every path out.
class FileDescriptor {
 public:
  // Takes ownership of `fd`; a negative value means no file, and the destructor then closes
  // nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and tells whether the close reported the data written.
  bool Close() {
    // fd_ is cleared before the close, so the destructor does not close the number a second time.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin without progress.
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The whole file; false when it cannot be read.
bool ReadAll(int fd, std::string& text) {
  text.clear();
  // Reads in 64 KiB chunks until read returns 0 at end of file; an interrupted read is retried.
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

SaveOutcome PrepareFolder(const std::filesystem::path& folder) {
  std::error_code error;
  const auto state = std::filesystem::status(folder, error);
  // A missing folder is created together with any missing parents.
  if (state.type() == std::filesystem::file_type::not_found) {
    std::filesystem::create_directories(folder, error);
    return error ? SaveOutcome::FolderNotCreated : SaveOutcome::Saved;
  }
  // An existing path must be a directory this process may read, write and search.
  if (error || !std::filesystem::is_directory(state) ||
      ::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
    return SaveOutcome::NoFolderAccess;
  }
  return SaveOutcome::Saved;
}

// Writes `content` to a new file beside the log and renames it over the
// log: the old log stays whole until the new one is complete on disk.
SaveOutcome ReplaceLog(const std::filesystem::path& logPath, std::string_view content) {
  std::filesystem::path temporary = logPath;
  temporary += kTemporarySuffix;
  // O_TRUNC overwrites a ".new" left by an earlier save that failed before its rename.
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) return SaveOutcome::LogFileNotCreated;
  // Synced before the rename, so the log's name never points at content not yet on disk.
  const bool written = WriteAll(file.get(), content) && ::fsync(file.get()) == 0;
  // close is checked because it can report a failed write. On any failure the temporary is removed
  // and the old log stays untouched.
  if (!file.Close() || !written || ::rename(temporary.c_str(), logPath.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return SaveOutcome::LogFileNotCreated;
  }
  return SaveOutcome::Saved;
}

// Under the lock: the new log from the old one (or from nothing).
SaveOutcome MergeUnderLock(const std::filesystem::path& logPath, std::string_view newEntry) {
  std::string old;
  // A missing log (ENOENT) leaves `old` empty, so the save starts a new log; any other open error
  // stops it.
  FileDescriptor existing(::open(logPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (existing.valid()) {
    if (!ReadAll(existing.get(), old)) return SaveOutcome::LogFileNotOpened;
    // An existing file without the header, an empty one included, gives WrongLogFile and is never
    // overwritten.
    if (!old.starts_with(kHeader)) return SaveOutcome::WrongLogFile;
  } else if (errno != ENOENT) {
    return SaveOutcome::LogFileNotOpened;
  }

  // 49 old entries at most, so with the new one the log holds kMaxEntries (50).
  const LogEntries kept = ReadEntries(old, kMaxEntries - 1);
  std::string content;
  // Header, two line ends and 7070 bytes per entry: with 49 kept that is 31 + 4 + 50 × 7070 =
  // 353535.
  content.reserve(kHeader.size() + 2 * kLineEnd.size() + kEntrySize * (kept.entries.size() + 1));
  // The first line end closes the header and the second makes the blank line. The new entry goes
  // first, then the old ones in order, so the log stays newest first.
  content.append(kHeader).append(kLineEnd).append(kLineEnd).append(newEntry);
  for (const std::string_view entry : kept.entries) content.append(entry);
  const SaveOutcome replaced = ReplaceLog(logPath, content);
  if (replaced != SaveOutcome::Saved) return replaced;
  // Only an invalid entry is reported. Valid entries beyond the 49 kept are dropped and the save
  // still counts as Saved.
  return kept.stoppedAtInvalid ? SaveOutcome::SavedOldEntriesDropped : SaveOutcome::Saved;
}

}  // namespace

std::string FormatDateLine(const std::tm& time) {
  // The month is clamped before it indexes kMonthNames, so any tm_mon stays inside the array.
  const auto month = static_cast<std::size_t>(Held(time.tm_mon, 0, 11));
  std::array<char, kDateLineSize + 1> line{};
  // 5 March 2026, 14:07:09 gives "[Date: 05-Mar-2026   14:07:09]\r\n". The held fields make the
  // printed line exactly 32 bytes, and 33 with the terminator fits the buffer.
  const int length = std::snprintf(
      line.data(), line.size(), "[Date: %02d-%.3s-%04d   %02d:%02d:%02d]\r\n",
      Held(time.tm_mday, 1, 31), kMonthNames[month].data(), Held(time.tm_year + 1900, 0, 9999),
      Held(time.tm_hour, 0, 23), Held(time.tm_min, 0, 59), Held(time.tm_sec, 0, 60));
  // snprintf returns a negative length on an encoding error; that yields an empty line.
  return std::string(line.data(), static_cast<std::size_t>(std::max(length, 0)));
}

std::string CurrentDateLine() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the conversion fails, a zeroed tm prints as "[Date: 01-Jan-1900   00:00:00]": day 0 is held
  // at 1, month 0 is Jan, and year 0 is 1900.
  if (::localtime_r(&now, &local) == nullptr) local = std::tm{};
  return FormatDateLine(local);
}

std::string FormatEntryBody(Snapshot snapshot) {
  std::string body;
  body.reserve(kBodySize);
  // 3432 bytes make 85 full lines of 40, each closed by a line end, plus a last line of 32 bytes.
  // The two line ends after the loop close that line and add the empty one: 6864 + 170 + 4 = 7038.
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    body.push_back(kHexDigits[snapshot[i] >> 4]);
    body.push_back(kHexDigits[snapshot[i] & 0x0F]);
    if ((i + 1) % kBytesPerLine == 0) body.append(kLineEnd);
  }
  body.append(kLineEnd).append(kLineEnd);
  return body;
}

// The entries are views into `text` and last only as long as it does. The header is only reported,
// not required.
LogEntries ReadEntries(std::string_view text, std::size_t limit) {
  LogEntries read;
  read.headerMatches = text.starts_with(kHeader);
  // The search starts past the current mark, and a hex body cannot contain a mark, so each step
  // finds the next entry. A cut last entry fails the length test and sets stoppedAtInvalid.
  std::size_t at = text.find(kDateMark);
  while (at != std::string_view::npos && read.entries.size() < limit) {
    const std::size_t next = text.find(kDateMark, at + kDateMark.size());
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    if (end - at != kEntrySize) {
      read.stoppedAtInvalid = true;
      break;
    }
    read.entries.push_back(text.substr(at, kEntrySize));
    at = next;
  }
  return read;
}

// Unlike ReadEntries, a stretch of the wrong length does not stop the walk. Only a final stretch
// too short to hold a date line is left out.
std::vector<std::string_view> ListEntryStretches(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> stretches;
  std::size_t at = text.find(kDateMark);
  while (at != std::string_view::npos && stretches.size() < limit) {
    const std::size_t next = text.find(kDateMark, at + kDateMark.size());
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    // The last mark's date line may be cut by the end of the text.
    if (next == std::string_view::npos && end - at < kDateLineSize) break;
    stretches.push_back(text.substr(at, end - at));
    at = next;
  }
  return stretches;
}

std::string_view EntryDate(std::string_view stretch) {
  constexpr std::size_t kClosing = 3;  // "]\r\n"
  if (stretch.size() < kDateLineSize || !stretch.starts_with(kDateMark)) return {};
  // Skips the 7-byte mark and stops before the 3-byte closing: 32 − 7 − 3 = 22 characters, as in
  // "05-Mar-2026   14:07:09". The date's own characters are not checked.
  return stretch.substr(kDateMark.size(), kDateLineSize - kDateMark.size() - kClosing);
}

std::optional<SnapshotBytes> DecodeEntry(std::string_view stretch) {
  if (stretch.size() != kEntrySize) return std::nullopt;
  // Upper-case digits come from kHexDigits; lower-case ones are accepted as well.
  const auto digit = [](char c) -> int {
    const std::size_t found = kHexDigits.find(c);
    if (found != std::string_view::npos) return static_cast<int>(found);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  SnapshotBytes bytes{};
  // The body starts right after the 32-byte date line. After every 40th byte the read skips the
  // line end, whose characters are not checked.
  std::size_t at = kDateLineSize;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = digit(stretch[at]);
    const int low = digit(stretch[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    at += 2;
    if ((i + 1) % kBytesPerLine == 0) at += kLineEnd.size();
  }
  return bytes;
}

std::string_view SaveOutcomeMessage(SaveOutcome outcome, TextLanguage language) {
  const bool german = language == TextLanguage::German;
  switch (outcome) {
    case SaveOutcome::Saved:
      // Saved has no message. Every other text is a string literal, so the returned view stays
      // valid.
      return {};
    case SaveOutcome::SavedOldEntriesDropped:
      return german ? "Falsches oder altes Datenformat. Entfernen Daten aus Logfile!"
                    : "Wrong or old data-format, remove datas from logfile!";
    case SaveOutcome::NoFolderAccess:
      return german ? "Keinen Zugriff auf Dateiordner!" : "No access to file-folder!";
    case SaveOutcome::FolderNotCreated:
      return german ? "Erstellen von Dateiordner nicht möglich!"
                    : "Not possible to create file-folder!";
    case SaveOutcome::WrongLogFile:
      return german ? "Falsche Logdatei!" : "Wrong logfile!";
    case SaveOutcome::LogFileNotCreated:
      return german ? "Erstellen von Logdatei nicht möglich!" : "Not possible to create logfile!";
    case SaveOutcome::LogFileNotOpened:
      return german ? "Öffnen von Logdatei nicht möglich!" : "Cann't open logfile!";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

std::filesystem::path LogFolder(const std::filesystem::path& libraryFolder) {
  const char* chosen = std::getenv("VANTOR_DIAGNOSIS_DIR");
  // A set but empty variable counts as unset.
  if (chosen != nullptr && chosen[0] != '\0') return std::filesystem::path(chosen);
  return libraryFolder / "Diagnosis";
}

std::string LogFileName(std::string_view deviceName) {
  for (const DeviceLogName& known : kDeviceLogNames) {
    if (known.device == deviceName) return std::string(known.file);
  }
  return {};
}

SaveOutcome SaveEntry(const std::filesystem::path& logPath, std::string_view dateLine,
                      Snapshot snapshot) {
  const SaveOutcome folder = PrepareFolder(logPath.parent_path());
  if (folder != SaveOutcome::Saved) return folder;

  std::filesystem::path lockPath = logPath;
  lockPath += kLockSuffix;
  // The lock file is created on first use and left in place; only its flock matters, not its
  // content.
  FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock.valid()) return SaveOutcome::LogFileNotOpened;
  int locked = -1;
  // flock interrupted by a signal is retried; any other failure ends the save before the log is
  // touched.
  do {
    locked = ::flock(lock.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return SaveOutcome::LogFileNotOpened;

  // The date line is used as given. If it is not 32 bytes long, the next save's ReadEntries stops
  // at this entry and drops it together with the entries after it.
  std::string entry(dateLine);
  entry += FormatEntryBody(snapshot);
  // The lock goes with the descriptor's close.
  return MergeUnderLock(logPath, entry);
}

}  // namespace vantor::common::status_log
