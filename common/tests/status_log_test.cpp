/*
 * Checks the status log module through its public functions: date lines, hexadecimal entry bodies,
 * reading and listing entries, folder and file names, saving with its outcomes, and outcome
 * messages. Snapshots come from a seed, and entries are built as a date line plus a formatted
 * body, so the expected text can be compared byte for byte. The StatusLogFolder fixture gives each
 * test its own temporary folder, named by process id and test name and cleared before and after.
 * The saving tests call SaveEntry on `log_` and read the file back. The last test forks two
 * writers onto one log.
 */
#include "common/status_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vantor::common::status_log {
namespace {

namespace fs = std::filesystem;

// Converts calendar values to std::tm's bases (years since 1900, months from 0) and leaves all
// other fields zero. For example, Time(2026, 12, 11, ...) gives tm_year 126 and tm_mon 11.
std::tm Time(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

// Byte i is i * 7 + seed, truncated to 8 bits, so seed 3 starts 03, 0A, 11. The body test checks
// this as "030A11". Different seeds give different snapshots, which lets the tests tell entries
// apart.
std::array<std::uint8_t, kSnapshotSize> Snapshot(std::uint8_t seed) {
  std::array<std::uint8_t, kSnapshotSize> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  }
  return bytes;
}

// Reads hexadecimal pairs back, skipping line ends: independent of the
// writer's loop.
std::vector<std::uint8_t> DecodeBody(const std::string& body) {
  // Characters gather into pairs, and each full pair is parsed as base 16. A pair that is not
  // hexadecimal makes std::stoul throw, which fails the test instead of yielding a wrong byte.
  std::vector<std::uint8_t> bytes;
  std::string pair;
  for (const char c : body) {
    if (c == '\r' || c == '\n') continue;
    pair += c;
    if (pair.size() == 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
      pair.clear();
    }
  }
  return bytes;
}

// Binary mode keeps the "\r\n" line ends as written. A file that does not exist reads as an empty
// string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode writes the text without newline translation. The temporary stream closes at the end
// of the statement, so the file is complete before the next call.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Entry(std::string_view dateLine, std::uint8_t seed) {
  return std::string(dateLine) + FormatEntryBody(Snapshot(seed));
}

// Gives a different date line for each save number within a test. The day is kept at 28 or less so
// every month is valid. For example, n = 13 gives 14-Feb-2026 13:13:00. For n from 0 to 50 the
// minute n % 60 alone tells them apart.
std::string DateLineOfSave(int n) {
  return FormatDateLine(Time(2026, 1 + n % 12, 1 + n % 28, n % 24, n % 60, 0));
}

class StatusLogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs and tests from sharing a folder. The Diagnosis
    // subfolder is not created here, so the first save must create it.
    folder_ = fs::temp_directory_path() /
              ("vantor-status-log-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    log_ = folder_ / "Diagnosis" / "tarnis1_cnc_status.log";
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  fs::path log_;
};

// ---- The date line ------------------------------------------------------------------------

// The German locale, generated into a folder of the test when the machine
// has its sources but not the compiled locale.
bool SwitchToGermanTimeLocale(const fs::path& folder) {
  // An installed German locale is used as it is. Otherwise localedef compiles one into the test's
  // folder; its exit status is ignored, and only whether the output exists decides. LOCPATH is set
  // just for the setlocale call and then removed, so no later test looks for locales there.
  if (std::setlocale(LC_TIME, "de_DE.UTF-8") != nullptr) return true;
  fs::create_directories(folder);
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  static_cast<void>(std::system(command.c_str()));
  if (!fs::exists(folder / "de_DE.UTF-8")) return false;
  ::setenv("LOCPATH", folder.c_str(), 1);
  const bool switched = std::setlocale(LC_TIME, "de_DE.UTF-8") != nullptr;
  ::unsetenv("LOCPATH");
  return switched;
}

// The cases cover single-digit fields and a leap second (60). The out-of-range case shows each
// field held to its largest value, so the line still has kDateLineSize bytes.
TEST(StatusLogDateLine, AlwaysThirtyTwoBytesWithTheCLocaleMonths) {
  struct Case {
    std::tm time;
    const char* line;
  };
  const Case cases[] = {
      {Time(2026, 12, 11, 19, 5, 7), "[Date: 11-Dec-2026   19:05:07]\r\n"},
      {Time(2001, 1, 1, 0, 0, 0), "[Date: 01-Jan-2001   00:00:00]\r\n"},
      {Time(1999, 3, 31, 23, 59, 60), "[Date: 31-Mar-1999   23:59:60]\r\n"},
      {Time(2026, 5, 9, 9, 9, 9), "[Date: 09-May-2026   09:09:09]\r\n"},
      {Time(2026, 10, 3, 12, 0, 0), "[Date: 03-Oct-2026   12:00:00]\r\n"},
      // Out-of-range fields are held so the line keeps its length.
      {Time(12026, 13, 40, 25, 61, 99), "[Date: 31-Dec-9999   23:59:60]\r\n"},
  };
  for (const Case& c : cases) {
    const std::string line = FormatDateLine(c.time);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(line.size(), kDateLineSize);
  }
  EXPECT_EQ(CurrentDateLine().size(), kDateLineSize);
  EXPECT_TRUE(CurrentDateLine().starts_with(kDateMark));
}

TEST(StatusLogDateLine, GermanLocaleKeepsTheCLocaleMonths) {
  const fs::path folder =
      fs::temp_directory_path() / ("vantor-locale-" + std::to_string(::getpid()));
  // The name is copied into a std::string because the pointer setlocale returns can be overwritten
  // by the next setlocale call.
  const std::string previous = std::setlocale(LC_TIME, nullptr);
  const bool switched = SwitchToGermanTimeLocale(folder);
  std::string germanMonth;
  if (switched) {
    std::array<char, 16> month{};
    const std::tm december = Time(2026, 12, 11, 8, 0, 0);
    // strftime's return value, the number of characters written, is the month's length. "Dez" then
    // proves the German LC_TIME is really in force.
    germanMonth.assign(month.data(), std::strftime(month.data(), month.size(), "%b", &december));
  }
  const std::string line = FormatDateLine(Time(2026, 12, 11, 8, 0, 0));
  const std::string mayLine = FormatDateLine(Time(2026, 3, 2, 8, 0, 0));
  // The locale is restored and the folder removed before any skip or assertion, so a skipped or
  // failing run leaves neither the German locale nor the folder for later tests.
  std::setlocale(LC_TIME, previous.c_str());
  fs::remove_all(folder);
  if (!switched) GTEST_SKIP() << "no German locale on this machine and none could be generated";
  ASSERT_EQ(germanMonth, "Dez") << "the German locale is in force";
  EXPECT_EQ(line, "[Date: 11-Dec-2026   08:00:00]\r\n");
  EXPECT_EQ(mayLine, "[Date: 02-Mar-2026   08:00:00]\r\n");
}

// ---- Body and entries ------------------------------------------------------------------------

TEST(StatusLogBody, HexPairsFortyToALineAndAnEmptyLine) {
  // The body is 40 bytes per line, which is 80 characters, so the first "\r\n" sits at offset 80.
  // It ends with an empty line. Round-tripping through DecodeBody checks the content without
  // reusing the writer's loop.
  const auto snapshot = Snapshot(3);
  const std::string body = FormatEntryBody(snapshot);
  ASSERT_EQ(body.size(), kBodySize);
  EXPECT_EQ(DecodeBody(body), std::vector<std::uint8_t>(snapshot.begin(), snapshot.end()));
  EXPECT_EQ(body.substr(0, 6), "030A11");
  EXPECT_EQ(body.substr(80, 2), "\r\n") << "a line break after the 40th byte";
  EXPECT_TRUE(body.ends_with("\r\n\r\n"));
  std::size_t breaks = 0;
  // Each search restarts 2 past the last match, so the closing "\r\n\r\n" counts as two breaks.
  for (std::size_t at = body.find("\r\n"); at != std::string::npos;
       at = body.find("\r\n", at + 2)) {
    ++breaks;
  }
  EXPECT_EQ(breaks, kSnapshotSize / kBytesPerLine + 2);
  EXPECT_EQ(body.find_first_not_of("0123456789ABCDEF\r\n"), std::string::npos);
}

TEST(StatusLogEntries, ValidWhileTheDistanceToTheNextDateIsOneEntry) {
  // shortEntry lacks one byte and longEntry has one extra, so the distance from one date mark to
  // the next is off by exactly one.
  const std::string header = std::string(kHeader) + "\r\n\r\n";
  const std::string a = Entry(DateLineOfSave(1), 1);
  const std::string b = Entry(DateLineOfSave(2), 2);
  const std::string shortEntry = a.substr(0, a.size() - 1);
  const std::string longEntry = a + "0";
  struct Case {
    const char* name;
    std::string text;
    bool header;
    std::size_t entries;
    bool stopped;
  };
  // Reading keeps the entries before the first one of the wrong length and then reports
  // stoppedAtInvalid. A long first entry therefore yields none. A foreign header only clears
  // headerMatches, and the entry behind it is still read.
  const Case cases[] = {
      {"empty", "", false, 0, false},
      {"header alone", header, true, 0, false},
      {"one entry", header + a, true, 1, false},
      {"two entries", header + a + b, true, 2, false},
      {"second short", header + a + shortEntry + b, true, 1, true},
      {"first long", header + longEntry + b, true, 0, true},
      {"last long", header + a + longEntry, true, 1, true},
      {"last short", header + a + shortEntry, true, 1, true},
      {"foreign header", "### another file ###\r\n\r\n" + a, false, 1, false},
  };
  for (const Case& c : cases) {
    const LogEntries read = ReadEntries(c.text);
    EXPECT_EQ(read.headerMatches, c.header) << c.name;
    EXPECT_EQ(read.entries.size(), c.entries) << c.name;
    EXPECT_EQ(read.stoppedAtInvalid, c.stopped) << c.name;
    for (const std::string_view entry : read.entries) {
      EXPECT_EQ(entry.size(), kEntrySize) << c.name;
      EXPECT_TRUE(entry.starts_with(kDateMark)) << c.name;
    }
  }
  // The second argument caps the count: three valid entries, limited to 2.
  EXPECT_EQ(ReadEntries(header + a + b + a, 2).entries.size(), 2u) << "the limit holds";
}

// The viewer lists every date mark's stretch, valid or not, and decodes
// only a stretch of one entry made of hexadecimal pairs.
TEST(StatusLogViewing, StretchesByDateMarkAndTheirSnapshots) {
  const std::string header = std::string(kHeader) + "\r\n\r\n";
  const std::string a = Entry(DateLineOfSave(1), 1);
  const std::string b = Entry(DateLineOfSave(2), 2);
  std::string badDigit = a;
  // The body's first line is 80 hexadecimal characters plus "\r\n", 82 in all, so this index is
  // the second line's first character. The entry keeps its length, so it is listed but not
  // decoded.
  badDigit[kDateLineSize + 82] = 'G';  // the second line's first byte
  std::string lowerCase = a;
  // Starts after the date line so only the body's A to F become a to f. The case expects
  // lower-case digits to decode.
  for (std::size_t i = kDateLineSize; i < lowerCase.size(); ++i) {
    if (lowerCase[i] >= 'A' && lowerCase[i] <= 'F')
      lowerCase[i] = static_cast<char>(lowerCase[i] + 32);
  }
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> sizes;
    std::vector<bool> decoded;
  };
  // Listing goes by date marks, not by size. A stretch cut short is listed but not decoded. A date
  // line cut by the end is not listed at all, while a whole date line alone becomes its own
  // stretch.
  const Case cases[] = {
      {"header alone", header, {}, {}},
      {"two entries", header + a + b, {kEntrySize, kEntrySize}, {true, true}},
      {"truncated last", header + a + b.substr(0, 5000), {kEntrySize, 5000}, {true, false}},
      {"date line cut by the end",
       header + a + b.substr(0, kDateLineSize - 1),
       {kEntrySize},
       {true}},
      {"date line whole at the end",
       header + a + b.substr(0, kDateLineSize),
       {kEntrySize, kDateLineSize},
       {true, false}},
      {"long first", header + a + "00" + b, {kEntrySize + 2, kEntrySize}, {false, true}},
      {"non-hexadecimal byte", header + badDigit + b, {kEntrySize, kEntrySize}, {false, true}},
      {"lower-case digits", header + lowerCase, {kEntrySize}, {true}},
  };
  for (const Case& c : cases) {
    const auto stretches = ListEntryStretches(c.text);
    ASSERT_EQ(stretches.size(), c.sizes.size()) << c.name;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
      EXPECT_EQ(stretches[i].size(), c.sizes[i]) << c.name << " " << i;
      const auto snapshot = DecodeEntry(stretches[i]);
      EXPECT_EQ(snapshot.has_value(), c.decoded[i]) << c.name << " " << i;
      if (snapshot) {
        // Every case is built only from entries a (seed 1) and b (seed 2), so the date line tells
        // which snapshot to expect.
        const std::uint8_t seed = stretches[i].starts_with(DateLineOfSave(1)) ? 1 : 2;
        EXPECT_EQ(*snapshot, Snapshot(seed)) << c.name << " " << i;
      }
    }
  }
}

TEST(StatusLogViewing, AtMostFiftyListedAndTheDateAsTheListShowsIt) {
  std::string text = std::string(kHeader) + "\r\n\r\n";
  // With 51 entries, the ASSERT_LE ensures the whole text is within kMostViewedBytes, so the cap
  // of kMaxEntries comes from the listing and not from a cut.
  for (int n = 0; n < 51; ++n) text += Entry(DateLineOfSave(n), static_cast<std::uint8_t>(n));
  ASSERT_LE(text.size(), kMostViewedBytes);
  const auto stretches = ListEntryStretches(text);
  ASSERT_EQ(stretches.size(), kMaxEntries);
  EXPECT_EQ(stretches.back().size(), kEntrySize) << "the 51st mark ends the 50th entry";
  // EntryDate gives the text between "[Date: " and "]". A line too short for it gives an empty
  // string.
  EXPECT_EQ(EntryDate(FormatDateLine(Time(2026, 3, 5, 14, 7, 9))), "05-Mar-2026   14:07:09");
  EXPECT_EQ(EntryDate("[Date: 05-Mar"), "");
}

TEST(StatusLogNames, FolderAndFileByDevice) {
  ::unsetenv("VANTOR_DIAGNOSIS_DIR");
  EXPECT_EQ(LogFolder("/opt/vantor/bin"), fs::path("/opt/vantor/bin/Diagnosis"));
  ::setenv("VANTOR_DIAGNOSIS_DIR", "/var/tmp/diagnosis", 1);
  EXPECT_EQ(LogFolder("/opt/vantor/bin"), fs::path("/var/tmp/diagnosis"));
  ::setenv("VANTOR_DIAGNOSIS_DIR", "", 1);
  EXPECT_EQ(LogFolder("/opt/vantor/bin"), fs::path("/opt/vantor/bin/Diagnosis"));
  ::unsetenv("VANTOR_DIAGNOSIS_DIR");
  const std::pair<const char*, const char*> names[] = {
      {"Ravund", "ravund_cnc_status.log"},
      {"Pelmar104", "pelmar104_cnc_status.log"},
      {"tarnis1", "tarnis1_cnc_status.log"},
      {"tarnis4", "tarnis4_cnc_status.log"},
      {"tarnis5", ""},
      {"", ""},
  };
  // A known device's name is lower-cased and followed by "_cnc_status.log". "tarnis5" and the
  // empty name give an empty file name.
  for (const auto& [device, file] : names) EXPECT_EQ(LogFileName(device), file) << device;
}

// ---- Saving ------------------------------------------------------------------------------

TEST_F(StatusLogFolder, FirstSaveCreatesFolderAndLog) {
  const auto snapshot = Snapshot(9);
  // The first save writes the header, an empty line and the entry; the 4 in the size is the two
  // "\r\n". No ".new" file may remain beside the log.
  ASSERT_EQ(SaveEntry(log_, DateLineOfSave(0), snapshot), SaveOutcome::Saved);
  const std::string text = ReadFile(log_);
  EXPECT_EQ(text, std::string(kHeader) + "\r\n\r\n" + Entry(DateLineOfSave(0), 9));
  EXPECT_EQ(text.size(), kHeader.size() + 4 + kDateLineSize + kBodySize);
  EXPECT_FALSE(fs::exists(fs::path(log_) += ".new")) << "no temporary file left";
}

TEST_F(StatusLogFolder, FiftyNewestKeptNewestFirst) {
  // After 51 saves only 50 entries remain, newest first. Entry i comes from save 50 - i, so save 0
  // is dropped.
  for (int n = 0; n < 51; ++n) {
    ASSERT_EQ(SaveEntry(log_, DateLineOfSave(n), Snapshot(static_cast<std::uint8_t>(n))),
              SaveOutcome::Saved)
        << n;
  }
  const std::string text = ReadFile(log_);
  const LogEntries read = ReadEntries(text);
  ASSERT_EQ(read.entries.size(), kMaxEntries);
  EXPECT_FALSE(read.stoppedAtInvalid);
  EXPECT_EQ(text.size(), kHeader.size() + 4 + kMaxEntries * kEntrySize) << "nothing else kept";
  for (std::size_t i = 0; i < read.entries.size(); ++i) {
    const int n = 50 - static_cast<int>(i);
    EXPECT_EQ(read.entries[i], Entry(DateLineOfSave(n), static_cast<std::uint8_t>(n))) << i;
  }
}

TEST_F(StatusLogFolder, ForeignHeaderLeftUntouched) {
  fs::create_directories(log_.parent_path());
  // Another header, an empty file and a header cut after 20 characters are each refused with
  // WrongLogFile. The file's content stays exactly as written.
  const std::string foreign[] = {"### log file for something else ###\r\n", "",
                                 std::string(kHeader.substr(0, 20))};
  for (const std::string& text : foreign) {
    WriteFile(log_, text);
    EXPECT_EQ(SaveEntry(log_, DateLineOfSave(1), Snapshot(1)), SaveOutcome::WrongLogFile);
    EXPECT_EQ(ReadFile(log_), text);
  }
}

TEST_F(StatusLogFolder, EntryOfAnotherLengthStopsTheCopy) {
  fs::create_directories(log_.parent_path());
  // The new entry goes first, followed by the newer valid entry. The longer entry and everything
  // after it, including the valid older entry, are dropped, and SavedOldEntriesDropped is
  // reported.
  const std::string newer = Entry(DateLineOfSave(3), 3);
  // An older writer's entry with a body one line longer.
  const std::string other = Entry(DateLineOfSave(2), 2) + "00\r\n";
  const std::string older = Entry(DateLineOfSave(1), 1);
  WriteFile(log_, std::string(kHeader) + "\r\n\r\n" + newer + other + older);
  EXPECT_EQ(SaveEntry(log_, DateLineOfSave(4), Snapshot(4)), SaveOutcome::SavedOldEntriesDropped);
  EXPECT_EQ(ReadFile(log_),
            std::string(kHeader) + "\r\n\r\n" + Entry(DateLineOfSave(4), 4) + newer);
}

TEST_F(StatusLogFolder, FolderProblemsStopTheSave) {
  // A file where the folder should be.
  fs::create_directories(folder_);
  WriteFile(folder_ / "Diagnosis", "x");
  EXPECT_EQ(SaveEntry(log_, DateLineOfSave(1), Snapshot(1)), SaveOutcome::NoFolderAccess);
  // A file where a parent of the folder should be.
  const fs::path below = folder_ / "Diagnosis" / "deeper" / "tarnis1_cnc_status.log";
  EXPECT_EQ(SaveEntry(below, DateLineOfSave(1), Snapshot(1)), SaveOutcome::FolderNotCreated);
  EXPECT_EQ(ReadFile(folder_ / "Diagnosis"), "x");
}

TEST(StatusLogMessages, EachFailureHasItsText) {
  // Saved has no message. The failures have German and English texts.
  EXPECT_EQ(SaveOutcomeMessage(SaveOutcome::Saved, TextLanguage::German), "");
  EXPECT_EQ(SaveOutcomeMessage(SaveOutcome::WrongLogFile, TextLanguage::German),
            "Falsche Logdatei!");
  EXPECT_EQ(SaveOutcomeMessage(SaveOutcome::WrongLogFile, TextLanguage::English), "Wrong logfile!");
  EXPECT_EQ(SaveOutcomeMessage(SaveOutcome::SavedOldEntriesDropped, TextLanguage::English),
            "Wrong or old data-format, remove datas from logfile!");
  EXPECT_EQ(SaveOutcomeMessage(SaveOutcome::LogFileNotOpened, TextLanguage::German),
            "Öffnen von Logdatei nicht möglich!");
}

TEST_F(StatusLogFolder, TwoProcessesSavingTogetherKeepBoth) {
  // Each child saves 15 entries and ends with _exit, so it never returns into the test framework
  // or runs the fixture's TearDown. The parent then requires all 30 entries, fewer than the 50
  // kept, so no save was lost to the other process's rewrite. Seeds writer * 100 + n tell apart
  // entries that share a date line.
  constexpr int kSavesEach = 15;
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool ok = true;
      for (int n = 0; n < kSavesEach; ++n) {
        const auto seed = static_cast<std::uint8_t>(writer * 100 + n);
        ok = ok && SaveEntry(log_, DateLineOfSave(n), Snapshot(seed)) == SaveOutcome::Saved;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = ReadFile(log_);
  const LogEntries read = ReadEntries(text);
  EXPECT_FALSE(read.stoppedAtInvalid);
  ASSERT_EQ(read.entries.size(), 2u * kSavesEach);
  for (int writer = 0; writer < 2; ++writer) {
    for (int n = 0; n < kSavesEach; ++n) {
      const auto seed = static_cast<std::uint8_t>(writer * 100 + n);
      EXPECT_NE(text.find(Entry(DateLineOfSave(n), seed)), std::string::npos)
          << "writer " << writer << " save " << n;
    }
  }
}

}  // namespace
}  // namespace vantor::common::status_log
