/*
 * Tests RecentFiles and DocumentLifecycle, which wraps a Document with the close check, save, open
 * and recent-file steps. RecordingDocument logs each hook call and fails for any path containing
 * "bad". The Fixture's Harness answers message boxes and file dialogs in the order they are set
 * and records each one. Each test queues answers, calls one lifecycle step and checks the log, the
 * path and the modified flag.
 */
#include "platform/ui/document.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/recent_files.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/user_settings_file.h"

namespace vantor::ui {
namespace {

// The settings key under which the recent list is saved and loaded.
constexpr std::string_view kRecentKey = "Software\\Vantor\\Corvel\\Recent File List";

// Records the steps; files named "*bad*" fail to open or save.
class RecordingDocument final : public Document {
 public:
  std::vector<QString> steps;
  bool OnNewDocument() override {
    steps.push_back(QStringLiteral("new"));
    return true;
  }
  bool OnOpenDocument(const QString& path) override {
    steps.push_back(QStringLiteral("open ") + path);
    return !path.contains(QStringLiteral("bad"));
  }
  bool OnSaveDocument(const QString& path) override {
    steps.push_back(QStringLiteral("save ") + path);
    return !path.contains(QStringLiteral("bad"));
  }
};

// The filter uses | between parts and ends in ||. The default extension .ini is what turns the
// dialog answer /work/maschine into /work/maschine.ini.
const FileDialogRequest kIniFiles{
    .save = false,
    .caption = QString(),
    .filter = QStringLiteral("vantor CAN Initialisierungsdatei (*.ini)|*.ini||"),
    .defaultExtension = QStringLiteral(".ini"),
    .initialPath = QString()};

// Members are initialised in declaration order, so harness, document and recent exist before
// lifecycle takes them.
struct Fixture {
  testing::Harness harness{QStringLiteral("sample"), QString()};
  RecordingDocument document;
  RecentFiles recent;
  DocumentLifecycle lifecycle{document, recent, kIniFiles, nullptr};
};

TEST(RecentFiles, FourMostRecentFirstAndKeptInTheSettings) {
  testing::UserSettingsFile settings;
  RecentFiles recent;
  // Six adds with /c.ini twice: the repeat moves /c.ini to the front instead of adding a second
  // entry. The list keeps four, so the oldest, /a.ini, falls out.
  for (const char* path : {"/a.ini", "/b.ini", "/c.ini", "/d.ini", "/e.ini", "/c.ini"}) {
    recent.Add(QString::fromUtf8(path));
  }
  const QStringList expected{QStringLiteral("/c.ini"), QStringLiteral("/e.ini"),
                             QStringLiteral("/d.ini"), QStringLiteral("/b.ini")};
  EXPECT_EQ(recent.Paths(), expected);
  ASSERT_EQ(recent.Save(kRecentKey), os::OsError::Ok);
  RecentFiles loaded;
  loaded.Load(kRecentKey);
  EXPECT_EQ(loaded.Paths(), expected);

  // A shorter list leaves no stale entries behind.
  recent.Remove(QStringLiteral("/e.ini"));
  recent.Remove(QStringLiteral("/d.ini"));
  ASSERT_EQ(recent.Save(kRecentKey), os::OsError::Ok);
  loaded.Load(kRecentKey);
  EXPECT_EQ(loaded.Paths(), recent.Paths());
}

// A modified document asks first: Cancel keeps it, No drops the changes,
// Yes saves (through Save As while it has no file).
TEST(DocumentLifecycle, CloseCheckOffersToSave) {
  Fixture f;
  // An unmodified document closes without asking.
  EXPECT_TRUE(f.lifecycle.CanClose());
  EXPECT_TRUE(f.harness.Boxes().empty());

  f.document.SetModified(true);
  f.harness.AnswerNextBox(kAnswerCancel);
  // Cancel on the question makes New return false, with no hook called.
  EXPECT_FALSE(f.lifecycle.New());
  ASSERT_EQ(f.harness.Boxes().size(), 1u);
  EXPECT_EQ(f.harness.Boxes()[0].request.text, QStringLiteral("Änderungen in Unbenannt speichern?"));
  EXPECT_EQ(f.harness.Boxes()[0].request.buttons, BoxButtons::kYesNoCancel);
  EXPECT_TRUE(f.document.steps.empty());

  f.harness.AnswerNextBox(kAnswerYes);
  f.harness.AnswerNextFileDialog(QStringLiteral("/work/maschine"));
  // Yes with no file path opens a save dialog; the answer gets .ini appended, and the document
  // takes that path and is no longer modified.
  EXPECT_TRUE(f.lifecycle.CanClose());
  EXPECT_EQ(f.document.steps, std::vector<QString>{QStringLiteral("save /work/maschine.ini")});
  EXPECT_EQ(f.document.Path(), QStringLiteral("/work/maschine.ini"));
  EXPECT_FALSE(f.document.IsModified());
  EXPECT_TRUE(f.harness.FileDialogs()[0].save);

  f.document.SetModified(true);
  f.harness.AnswerNextBox(kAnswerNo);
  // No drops the changes: New runs and the path is cleared.
  EXPECT_TRUE(f.lifecycle.New());
  EXPECT_EQ(f.document.Path(), QString());
  EXPECT_TRUE(f.harness.Failures().isEmpty()) << f.harness.Failures().join(u'\n').toStdString();
}

// A save that fails keeps the document open and modified.
TEST(DocumentLifecycle, FailedSaveHoldsTheClose) {
  Fixture f;
  f.document.SetModified(true);
  f.harness.AnswerNextBox(kAnswerYes);
  f.harness.AnswerNextFileDialog(QStringLiteral("/work/bad"));
  // The bad path makes OnSaveDocument fail, so the close is refused, the document stays modified
  // and the path is not taken.
  EXPECT_FALSE(f.lifecycle.CanClose());
  EXPECT_TRUE(f.document.IsModified());
  EXPECT_EQ(f.document.Path(), QString());
}

TEST(DocumentLifecycle, OpenByDialogByPathAndFromTheRecentFiles) {
  Fixture f;
  f.harness.AnswerNextFileDialog(QStringLiteral("/work/a.ini"));
  EXPECT_TRUE(f.lifecycle.Open());
  EXPECT_EQ(f.document.Path(), QStringLiteral("/work/a.ini"));
  EXPECT_FALSE(f.harness.FileDialogs()[0].save);
  EXPECT_EQ(f.harness.FileDialogs()[0].filter, kIniFiles.filter);

  // A file that fails to open leaves the open one in place.
  EXPECT_FALSE(f.lifecycle.OpenPath(QStringLiteral("/work/bad.ini")));
  EXPECT_EQ(f.document.Path(), QStringLiteral("/work/a.ini"));
  EXPECT_EQ(f.recent.Paths(), QStringList{QStringLiteral("/work/a.ini")});

  f.recent.Add(QStringLiteral("/work/bad2.ini"));
  // Index 0 is the most recent entry, /work/bad2.ini; its failed open removes it from the list.
  EXPECT_FALSE(f.lifecycle.OpenRecent(0));
  EXPECT_EQ(f.recent.Paths(), QStringList{QStringLiteral("/work/a.ini")});
  // Index 3 lies beyond the single remaining entry, so OpenRecent returns false.
  EXPECT_FALSE(f.lifecycle.OpenRecent(3));

  // Cancelling the file dialog opens nothing.
  f.harness.AnswerNextFileDialog(std::nullopt);
  EXPECT_FALSE(f.lifecycle.Open());
  EXPECT_TRUE(f.harness.Failures().isEmpty()) << f.harness.Failures().join(u'\n').toStdString();
}

}  // namespace
}  // namespace vantor::ui
