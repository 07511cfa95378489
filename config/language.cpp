/*
 * Keeps the program's language as an atomic flag, where only 1 means English, that the text
 * pickers read at each call. It stores and reads that flag as a word under the user's settings
 * key. It also routes message boxes to a guarded owner widget. SetLanguage must run for the flag
 * and the framework's texts to agree; reading the stored value alone changes neither.
 */
#include "config/language.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <string>

#include "config/exchange/control_exchange.h"
#include "platform/os/settings.h"
#include "platform/ui/language.h"
#include "platform/ui/string_table.h"

namespace vantor::corvel {
namespace {

// Zero until SetLanguage runs, so texts are German by default; only the value 1 is treated as
// English anywhere here.
std::atomic<std::uint32_t> languageFlag{0};
// A QPointer, so once the owner widget is destroyed this reads as null rather than dangling.
QPointer<QWidget> messageOwner;

std::string LanguageKeyPath() {
  return std::string(kSettingsKey) + "\\" + std::string(kLanguageSection);
}

}  // namespace

std::uint32_t IsEnglish() { return languageFlag.load(); }

void SetLanguage(std::uint32_t flag) {
  languageFlag.store(flag);
  // Any flag other than 1 switches the framework's texts to German.
  ui::SetLanguage(flag == 1 ? ui::Language::kEnglish : ui::Language::kGerman);
}

std::uint32_t ReadStoredLanguage() {
  auto key = os::SettingsKey::Open(os::SettingsRoot::CurrentUser, LanguageKeyPath(),
                                   os::SettingsAccess::Read);
  // A missing key counts as German (0), and so does a missing or unreadable value below.
  if (!key) return 0;
  return key->ReadWord(kLanguageValue).value_or(0);
}

bool WriteStoredLanguage(std::uint32_t flag) {
  auto key = os::SettingsKey::Create(os::SettingsRoot::CurrentUser, LanguageKeyPath());
  return key && key->WriteWord(kLanguageValue, flag) == os::OsError::Ok;
}

QString ByLanguage(std::string_view german, std::string_view english) {
  return ui::ToQString(IsEnglish() == 1 ? english : german);
}

void ShowMessage(const QString& text) { config::ShowProgramBox(messageOwner, text); }

void ShowBilingualMessage(std::string_view german, std::string_view english) {
  ShowMessage(ByLanguage(german, english));
}

void SetMessageOwner(QWidget* owner) { messageOwner = owner; }
QWidget* MessageOwner() { return messageOwner; }

}  // namespace vantor::corvel
