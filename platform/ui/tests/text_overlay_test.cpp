/*
 * Tests TextOverlay against libraries whose paths come from build-defined macros. It covers a real
 * English overlay applied to the sample dialog and a string table, and a screenshot run over every
 * sample template with that overlay. It also checks each way Load reports that there is no
 * overlay.
 */
#include "platform/ui/text_overlay.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <array>

#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/sample_dialog.h"

namespace vantor::ui::sample {
namespace {

// This is the German fallback table: the English overlay covers 62452 ("Hint") but not 62453.
constexpr std::array<StringEntry, 2> kStrings = {{{62452, "Hinweis"}, {62453, "Achtung"}}};

TEST(TextOverlay, EnglishLibraryOverlaysTheGermanTexts) {
  const TextOverlay overlay = TextOverlay::Load(VANTOR_UI_ENGLISH_OVERLAY);
  ASSERT_EQ(overlay.status(), TextOverlay::Status::kLoaded);
  // The English library is expected to supply exactly 6 rows.
  EXPECT_EQ(overlay.size(), 6u);

  SampleValues values;
  // A rate of 2 selects the third combo item. UpdateData(false) puts it in place first, and
  // ApplyOverlay's refill keeps index 2, so the combo shows the English third item.
  values.rate = 2;
  SampleDialog dialog(values);
  dialog.UpdateData(false);
  ApplyOverlay(dialog, overlay);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("All controls"));
  EXPECT_EQ(dialog.ControlAs<QLabel>(kLabel)->text(), QStringLiteral("Axis:"));
  EXPECT_EQ(dialog.ControlAs<QPushButton>(kIdCancel)->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(dialog.ControlAs<QGroupBox>(kGroup)->title(), QStringLiteral("Direction"));
  EXPECT_EQ(dialog.ControlAs<QComboBox>(kCombo)->currentText(), QStringLiteral("50 kbit/s"));
  // What the library leaves out stays German.
  EXPECT_EQ(dialog.ControlAs<QAbstractButton>(kCheck)->text(), QStringLiteral("&Aktiv"));

  EXPECT_EQ(OverlaidString(kStrings, overlay, 62452), QStringLiteral("Hint"));
  EXPECT_EQ(OverlaidString(kStrings, overlay, 62453), QStringLiteral("Achtung"));
  // An id found in neither the overlay nor the table gives an empty QString.
  EXPECT_EQ(OverlaidString(kStrings, overlay, 1), QString());
}

TEST(TextOverlay, EnglishScreenshots) {
  const TextOverlay overlay = TextOverlay::Load(VANTOR_UI_ENGLISH_OVERLAY);
  ui::testing::Harness harness(QStringLiteral("sample-en"),
                               QStringLiteral(VANTOR_UI_SCREENSHOT_DIR));
  // Screenshots go into a "sample-en" subfolder of the screenshot directory, and the overlay is
  // applied before each one is taken.
  const QStringList written = harness.PhotographEveryTemplate(SampleRegistry(), &overlay);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  ASSERT_FALSE(written.isEmpty());
  EXPECT_TRUE(written[0].endsWith(QStringLiteral("/sample-en/140-every-kind.png")));
}

struct AbsentCase {
  const char* path;
  TextOverlay::Status status;
};

// Each way of having no overlay is told apart, and no texts come of it.
TEST(TextOverlay, AbsenceIsReported) {
  // The four paths cover four distinct statuses: no file, a file that is not a library, a library
  // without the rows export, and bad rows.
  const AbsentCase cases[] = {
      {"/nonexistent/english.so", TextOverlay::Status::kLibraryMissing},
      {VANTOR_UI_NOT_A_LIBRARY, TextOverlay::Status::kLibraryBroken},
      {VANTOR_UI_OVERLAY_WITHOUT_ENTRY, TextOverlay::Status::kEntryMissing},
      {VANTOR_UI_OVERLAY_WITH_BAD_ROWS, TextOverlay::Status::kRowsInvalid},
  };
  for (const AbsentCase& c : cases) {
    const TextOverlay overlay = TextOverlay::Load(c.path);
    EXPECT_EQ(overlay.status(), c.status) << c.path;
    EXPECT_EQ(overlay.size(), 0u) << c.path;
    // Without an overlay, lookups fall back to the German table.
    EXPECT_EQ(OverlaidString(kStrings, overlay, 62452), QStringLiteral("Hinweis"));
  }
}

}  // namespace
}  // namespace vantor::ui::sample
