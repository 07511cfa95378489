// Every template of the sheets and small dialogs opens with each control
// found by its id, and is photographed.
#include "config/sheets/templates.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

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

}  // namespace
}  // namespace vantor::config
