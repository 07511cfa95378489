// Every template of the sheets and small dialogs opens with each control
// found by its id, and is photographed.
#include <QAbstractButton>

#include "config/sheets/configuration_commands.h"
#include "config/sheets/sheet_texts.h"
#include "config/sheets/small_dialogs.h"
#include "config/sheets/templates.h"
#include "paramfile/paramfile.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/text_overlay.h"

namespace vantor::config {
namespace {

TEST(SheetTemplatesTest, EveryTemplateIsPhotographed) {
  ui::testing::Harness harness(QStringLiteral("corvel"),
                               QStringLiteral(VANTOR_CONFIG_SCREENSHOT_DIR));
  const ui::TemplateRegistry& registry = SheetTemplates();
  const QStringList written = harness.PhotographEveryTemplate(registry);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_EQ(written.size(), static_cast<qsizetype>(registry.templates.size()));
  EXPECT_EQ(registry.templates.size(), 22u);
}

// In English, every template with its English texts, and the dialogs and
// pages built while the set is laid show them.
TEST(SheetTemplatesTest, EveryTemplateIsPhotographedInEnglish) {
  const ui::TextOverlay english = ui::TextOverlay::Load(VANTOR_CONFIG_SHEETS_ENGLISH);
  ASSERT_EQ(english.status(), ui::TextOverlay::Status::kLoaded);
  ui::testing::Harness harness(QStringLiteral("corvel-en"),
                               QStringLiteral(VANTOR_CONFIG_SCREENSHOT_DIR));
  const ui::TemplateRegistry& registry = SheetTemplates();
  const QStringList written = harness.PhotographEveryTemplate(registry, &english);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_EQ(written.size(), static_cast<qsizetype>(registry.templates.size()));
  // Every template has its English caption.
  for (const ui::DialogTemplate* dialogTemplate : registry.templates) {
    EXPECT_TRUE(english.Find(ui::OverlayKind::kDialogCaption, dialogTemplate->id))
        << dialogTemplate->id;
  }

  SetSheetEnglishSet(&english);
  paramfile::ParameterList list =
      paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
  CHandwheelDlg handwheel(list);
  EXPECT_EQ(handwheel.windowTitle(), QStringLiteral("Handwheel"));
  EXPECT_EQ(handwheel.ControlAs<QAbstractButton>(CHandwheelDlg::kActive)->text(),
            QStringLiteral("Active"));
  auto sheet = MakeDUZDlg2(list);
  EXPECT_EQ(sheet->Page(0).windowTitle(), QStringLiteral("Circle interpolation"));
  SetSheetEnglishSet(nullptr);
}

}  // namespace
}  // namespace vantor::config
