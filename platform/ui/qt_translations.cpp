/*
 * Keeps at most one Qt translator of this program in the application: each call removes and
 * deletes the one installed before, then for any language but English loads Qt's "qt_de" catalogue
 * from Qt's translations folder and installs it.
 */
#include "platform/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace vantor::ui {
namespace {

// The one installed by this program; the application owns it.
QPointer<QTranslator>& Installed() {
  // A QPointer turns null when the translator is deleted, such as with the application that owns
  // it.
  static QPointer<QTranslator> installed;
  return installed;
}

}  // namespace

bool InstallQtTranslations(Language language) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return false;
  if (Installed() != nullptr) {
    QCoreApplication::removeTranslator(Installed());
    delete Installed();
  }
  if (language == Language::kEnglish) return true;
  auto* translator = new QTranslator(application);
  if (!translator->load(QStringLiteral("qt_de"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  Installed() = translator;
  return true;
}

}  // namespace vantor::ui
