// The program's language (0 German, 1 English), kept in the user's
// settings and switched only by the language dialog, and the messages that
// come as German/English pairs.
#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

class QWidget;

namespace vantor::corvel {

// The program's settings key below the user's root.
inline constexpr std::string_view kSettingsKey = "vantor-automation\\CAN-CNC-Steuerung\\Corvel";
inline constexpr std::string_view kLanguageSection = "SPRACHE";
inline constexpr std::string_view kLanguageValue = "SPRACHE";

std::uint32_t IsEnglish();
// Also switches the framework's own texts.
void SetLanguage(std::uint32_t flag);

// The stored choice (0 when missing).
std::uint32_t ReadStoredLanguage();
bool WriteStoredLanguage(std::uint32_t flag);

// The text of the pair that the language picks.
QString ByLanguage(std::string_view german, std::string_view english);

// An OK box with the text of the pair that the language picks.
void ShowBilingualMessage(std::string_view german, std::string_view english);
// A text that exists in one language only.
void ShowMessage(const QString& text);

// The owner of the program's boxes (the main frame, once it exists).
void SetMessageOwner(QWidget* owner);
QWidget* MessageOwner();

}  // namespace vantor::corvel
