/*
 * Builds the language dialog and the About box from their templates, laying the English text set
 * over each when one exists. The dialog preselects the stored choice. On OK it sets the flag,
 * stores it and shows a bilingual restart note before closing. The About box fills its version
 * line in the current language.
 */
#include "config/language_dialog.h"

#include <QLabel>

#include "config/file_version.h"
#include "config/language.h"
#include "config/strings.h"
#include "config/templates.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/text_overlay.h"

namespace vantor::corvel {
namespace {

class LanguageDialog final : public ui::Dialog {
 public:
  explicit LanguageDialog(QWidget* parent) : Dialog(LanguageTemplate(), parent) {
    // Any stored value other than 1 preselects the German button.
    choice_ = ReadStoredLanguage() == 1 ? 1 : 0;
  }

 protected:
  void Exchange(ui::DataExchange& exchange) override {
    exchange.Radio(kLanguageRadioGroup, choice_);
  }
  void OnOk() override {
    // A failed exchange keeps the dialog open and leaves both the language flag and the settings
    // untouched.
    if (!UpdateData(true)) return;
    const std::uint32_t flag = choice_ == 1 ? 1 : 0;
    SetLanguage(flag);
    WriteStoredLanguage(flag);
    ShowMessage(QStringLiteral("Starten Sie Corvel neu, damit die neue Sprache angezeigt wird.\n"
                               "Start Corvel new to show the new language."));
    // Closes with the OK code only after the choice was applied and stored.
    End(ui::kIdOk);
  }

 private:
  int choice_ = 0;
};

void ApplyEnglishSet(ui::Dialog& dialog) {
  // Without an English set the dialog keeps its template's German texts.
  if (const ui::TextOverlay* english = EnglishSet()) ui::ApplyOverlay(dialog, *english);
}

}  // namespace

QString AboutVersionLine(bool english) {
  return QStringLiteral("Version ") + QString::fromStdString(FormatVersionString(1, 70, 0, 13)) +
         (english ? QStringLiteral(" of the 02/06/2020") : QStringLiteral(" vom 06.02.2020"));
}

int RunLanguageDialog(QWidget* parent) {
  LanguageDialog dialog(parent);
  ApplyEnglishSet(dialog);
  return dialog.RunModal();
}

int RunAboutBox(QWidget* parent) {
  ui::Dialog dialog(AboutTemplate(), parent);
  ApplyEnglishSet(dialog);
  // Skipped when the template has no label with that id.
  if (auto* line = dialog.ControlAs<QLabel>(kAboutVersionLine)) {
    line->setText(AboutVersionLine(IsEnglish() == 1));
  }
  return dialog.RunModal();
}

}  // namespace vantor::corvel
