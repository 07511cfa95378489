/*
 * Tests how pipe-separated filter strings become Qt's ";;"-separated filters, how a default
 * extension is added to bare file names, and how the test harness scripts file dialogs and counts
 * beeps. The harness hands out queued answers in order, and each AskForFile call takes the next
 * one. A call with no answer left records a failure and returns no path rather than waiting.
 */
#include "platform/ui/file_dialog.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::ui {
namespace {

// One case pairs the filter text as the programs write it with the Qt filter string expected from
// it.
struct FilterCase {
  const char* programs;
  const char* qt;
};

// The filters the programs keep, and one with a pair whose text has no
// patterns of its own.
const FilterCase kFilters[] = {
    {"Programme (*.exe ; *.com)|*.exe;*.com|Alle Dateien (*.*)|*.*||",
     "Programme (*.exe *.com);;Alle Dateien (*)"},
    {"Initialisierungsdateien (*.ini)|*.ini|Alle Dateien (*.*)|*.*||",
     "Initialisierungsdateien (*.ini);;Alle Dateien (*)"},
    {"can_cnc_log_file (*.log) | *.log| All Files (*.*) | *.*||",
     "can_cnc_log_file (*.log);;All Files (*)"},
    {"Plot|*.plt||", "Plot (*.plt)"},
    {"", ""},
};

// Traced cases: "Plot|*.plt||" has no parenthesised pattern list of its own, so the patterns are
// appended to give "Plot (*.plt)". "(*.*)" turns into "(*)", and an empty input gives an empty
// filter.
TEST(FileDialog, FiltersBecomeQtFilters) {
  for (const FilterCase& c : kFilters) {
    // The source filter is streamed into the failure message so a failing case can be identified.
    EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.programs)), QString::fromUtf8(c.qt)) << c.programs;
  }
}

TEST(FileDialog, DefaultExtensionOnlyForNamesWithoutOne) {
  EXPECT_EQ(WithDefaultExtension(QStringLiteral("/tmp/a"), QStringLiteral(".ini")),
            QStringLiteral("/tmp/a.ini"));
  EXPECT_EQ(WithDefaultExtension(QStringLiteral("/tmp/a.txt"), QStringLiteral(".ini")),
            QStringLiteral("/tmp/a.txt"));
  // The dot in the directory "/tmp.d" does not count as an extension, because only the file name
  // is checked. An extension given without its dot still gets one.
  EXPECT_EQ(WithDefaultExtension(QStringLiteral("/tmp.d/a"), QStringLiteral("ini")),
            QStringLiteral("/tmp.d/a.ini"));
}

TEST(FileDialog, HarnessAnswersWithAPathAndRecords) {
  testing::Harness harness(QStringLiteral("sample"), QString());
  // Answers are queued in order: a path for the first dialog, then nullopt, which plays a dialog
  // the user cancelled.
  harness.AnswerNextFileDialog(QStringLiteral("/work/neu"));
  harness.AnswerNextFileDialog(std::nullopt);
  const FileDialogRequest save{.save = true,
                               .caption = QStringLiteral("Speichern unter"),
                               .filter = QStringLiteral("Initialisierungsdateien (*.ini)|*.ini||"),
                               .defaultExtension = QStringLiteral(".ini"),
                               .initialPath = QString()};
  // The scripted name has no extension, so the request's defaultExtension ".ini" is appended.
  EXPECT_EQ(AskForFile(nullptr, save), QStringLiteral("/work/neu.ini"));
  EXPECT_EQ(AskForFile(nullptr, save), std::nullopt);
  EXPECT_TRUE(harness.Failures().isEmpty());
  // Nobody answers the third: a failure, not a wait.
  EXPECT_EQ(AskForFile(nullptr, save), std::nullopt);
  // All three requests are recorded, including the unanswered one.
  ASSERT_EQ(harness.FileDialogs().size(), 3u);
  EXPECT_EQ(harness.FileDialogs()[0].caption, QStringLiteral("Speichern unter"));
  EXPECT_EQ(harness.Failures(), QStringList{QStringLiteral("unscripted file dialog \"Speichern unter\"")});

  // While the harness exists it counts each Beep call.
  Beep();
  Beep();
  EXPECT_EQ(harness.Beeps(), 2);
}

}  // namespace
}  // namespace vantor::ui
