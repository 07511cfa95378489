#include "platform/ui/qt_translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/ui/tests/qt_test_application.h"

namespace vantor::ui {
namespace {

QString QtCancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }
QString FileDialogName() { return QCoreApplication::translate("QFileDialog", "File &name:"); }

// Qt's own texts follow the program's language, and English again takes
// the German translation away.
TEST(QtTranslations, GermanForQtsOwnDialogsAndBackToEnglish) {
  ASSERT_TRUE(InstallQtTranslations(Language::kGerman));
  EXPECT_EQ(QtCancel(), QStringLiteral("Abbrechen"));
  EXPECT_EQ(FileDialogName(), QStringLiteral("Datei&name:"));
  ASSERT_TRUE(InstallQtTranslations(Language::kGerman)) << "a second install replaces the first";
  EXPECT_EQ(QtCancel(), QStringLiteral("Abbrechen"));
  ASSERT_TRUE(InstallQtTranslations(Language::kEnglish));
  EXPECT_EQ(QtCancel(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace vantor::ui
