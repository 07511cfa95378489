/*
 * Defines both menu bars as constant entry lists. The full list is written out, and the standard
 * list is computed from it at compile time by dropping the full-only commands and the
 * handling-axes popup. TranslateMenu later walks a built QMenuBar in step with one of those lists,
 * descending into popups, and replaces each text found in the English overlay. The walk relies on
 * the bar's actions appearing in the same order as the entries, separators included.
 */
#include "config/menus.h"

#include <array>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "config/command_ids.h"
#include "platform/ui/text_overlay.h"

namespace vantor::corvel {
namespace {

using ui::MenuEntry;
using ui::MenuEntryKind;

// A popup's id numbers its title for the English set.
constexpr MenuEntry Popup(int id, std::string_view text) {
  // The popup's own id goes into the command-id field; TranslateLevel moves it to the control id
  // for the lookup.
  return {MenuEntryKind::kPopup, id, text};
}
constexpr MenuEntry End() { return {MenuEntryKind::kEndPopup, 0, {}}; }
constexpr MenuEntry Item(int id, std::string_view text) {
  return {MenuEntryKind::kCommand, id, text};
}
constexpr MenuEntry Separator() { return {MenuEntryKind::kSeparator, 0, {}}; }

// Numbers the popups in list order, nested ones included; kPopup6 is the popup that
// StandardEntries removes.
enum PopupId : int {
  kPopup1 = 1,  // "&Datei"
  kPopup2,      // "&Bearbeiten"
  kPopup3,      // "&Konfiguration"
  kPopup4,      // "&Test"
  kPopup5,      // "Referenzfahrt"
  kPopup6,      // "Handlingachsen testen"
  kPopup7,      // "&Extras"
  kPopup8,      // "&?"
};

// Both menus in one list; the full-only items are picked out by id.
constexpr std::array kFullEntries{
    Popup(kPopup1, "&Datei"),
    Item(kCommandFileNew, "&Neu\tStrg+N"),
    Item(kCommandFileOpen, "Ö&ffnen...\tStrg+O"),
    Item(kCommandFileSave, "&Speichern\tStrg+S"),
    Item(kCommandFileSaveAs, "Speichern &unter..."),
    Separator(),
    Item(kCommandRecentFile1, "Zuletzt verwendete Datei"),
    Item(kCommandRecentFile1 + 1, "Zuletzt verwendete Datei"),
    Item(kCommandRecentFile1 + 2, "Zuletzt verwendete Datei"),
    Item(kCommandRecentFile1 + 3, "Zuletzt verwendete Datei"),
    Separator(),
    Item(kCommandAppExit, "&Beenden"),
    End(),
    Popup(kPopup2, "&Bearbeiten"),
    Item(kCommandEditCut, "&Ausschneiden\tStrg+X"),
    Item(kCommandEditCopy, "&Kopieren\tStrg+C"),
    Item(kCommandEditPaste, "E&infügen\tStrg+V"),
    Separator(),
    Item(kCommandClearView, "Ansicht löschen"),
    End(),
    Popup(kPopup3, "&Konfiguration"),
    Item(kCommandRemark, "Bemerkung"),
    Item(kCommandInitialisationKind, "Art der Initialisierung"),
    Item(kCommandCanSheet, "CAN"),
    Item(kCommandAxesSheet, "Koordinaten und Achsen"),
    Item(kCommandHandwheel, "Handrad"),
    Item(kCommandTechnologySheet, "Technologische Parameter"),
    Item(kCommandVelocitySheet, "Geschwindigkeit und Beschleunigung"),
    Item(kCommandMachineCorrection, "Maschinenkorrektur"),
    End(),
    Popup(kPopup4, "&Test"),
    Item(kCommandBusOptimisation, "CAN-Bus Optimierung"),
    Item(kCommandReset, "Reset"),
    Popup(kPopup5, "Referenzfahrt"),
    Item(kCommandHomingAll, "ZXY"),
    Item(kCommandHomingAll + 1, "X"),
    Item(kCommandHomingAll + 2, "Y"),
    Item(kCommandHomingAll + 3, "Z"),
    Item(kCommandHomingAll + 4, "A"),
    Item(kCommandHomingAll + 5, "B"),
    Item(kCommandHomingC, "C"),
    End(),
    Item(kCommandLeaveLimitSwitches, "Hardware Endschalter frei fahren"),
    Item(kCommandTestFigures, "Testfiguren fahren"),
    Item(kCommandDiagnosis, "Diagnose"),
    Popup(kPopup6, "Handlingachsen testen"),
    Item(kCommandTestHandlingAxes, "Achsen testen"),
    Item(kCommandHandlingVersion, "Version"),
    End(),
    Item(kCommandSdo, "SDO Kommunikation"),
    Separator(),
    Item(kCommandBusScan, "CAN-Bus scannen"),
    Item(kCommandStatusLog, "Diagnose-Datei anzeigen"),
    Separator(),
    Item(kCommandConverterAddress, "KEB-Umrichter Adresse einstellen"),
    Item(kCommandConverterBaudRate, "KEB-Umrichter CAN-Baudrate einstellen"),
    Item(kCommandAxisCorrection, "Achsenkorrektur"),
    Item(kCommandSoftwareVersion, "Softwareversion"),
    End(),
    Popup(kPopup7, "&Extras"),
    Item(kCommandCompatibilityMode, "Kompatibilität-Modus"),
    Item(kCommandLanguage, "Language"),
    End(),
    Popup(kPopup8, "&?"),
    Item(kCommandHelpContents, "&Inhalt"),
    Item(kCommandHelpTopics, "&Hilfethemen"),
    Separator(),
    Item(kCommandAppAbout, "&Info über Corvel..."),
    End(),
};

// Only command entries count. A popup whose small id happens to equal one of these command ids is
// therefore never dropped.
constexpr bool FullMenuOnly(const MenuEntry& entry) {
  switch (entry.commandId) {
    case kCommandMachineCorrection:
    case kCommandTestHandlingAxes:
    case kCommandHandlingVersion:
    case kCommandSdo:
    case kCommandConverterAddress:
    case kCommandConverterBaudRate:
    case kCommandAxisCorrection:
      return entry.kind == MenuEntryKind::kCommand;
    default:
      return false;
  }
}

// The standard menu: the full one without its full-only items, and without
// the handling-axes popup that holds nothing else.
constexpr auto StandardEntries() {
  // Must equal the number of command entries FullMenuOnly matches in kFullEntries, which is seven,
  // one per listed id. Fewer removals would leave default entries at the array's end, and more
  // would overflow it.
  constexpr std::size_t kFullOnly = 7;
  constexpr std::size_t kEmptyPopup = 2;  // "Handlingachsen testen" and its end
  // Example: the 69 full entries minus the 7 full-only commands minus the popup and its end leave
  // 60. The two full-only items inside that popup count among the 7, not the 2.
  std::array<MenuEntry, kFullEntries.size() - kFullOnly - kEmptyPopup> entries{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < kFullEntries.size(); ++i) {
    const MenuEntry& entry = kFullEntries[i];
    // Checked before the popup test; the full-only items inside the handling popup are skipped by
    // the inner loop anyway.
    if (FullMenuOnly(entry)) continue;
    if (entry.kind == MenuEntryKind::kPopup && entry.commandId == kPopup6) {
      while (kFullEntries[i].kind != MenuEntryKind::kEndPopup) ++i;
      continue;
    }
    entries[count++] = entry;
  }
  return entries;
}

// A constant, so writing past the array in StandardEntries would stop the build instead of failing
// at run time.
constexpr auto kStandardEntries = StandardEntries();

constexpr ui::MenuDescription kFull{kFullMenu, kFullEntries};
constexpr ui::MenuDescription kStandard{kStandardMenu, kStandardEntries};

}  // namespace

const ui::MenuDescription& FullMenu() { return kFull; }
const ui::MenuDescription& StandardMenu() { return kStandard; }
const ui::MenuDescription& MenuOf(bool fullMenu) { return fullMenu ? kFull : kStandard; }

namespace {

// Walks one menu level beside its entries; `next` moves past the level's end.
void TranslateLevel(const QList<QAction*>& actions, std::span<const MenuEntry> entries,
                    std::size_t& next, const ui::TextOverlay& english) {
  // Index into this level's actions. It advances for separators too, since Qt lists a menu's
  // separators as actions.
  qsizetype action = 0;
  while (next < entries.size()) {
    const MenuEntry& entry = entries[next++];
    // Ends this level with `next` already past the end entry, so the caller resumes with the entry
    // after its popup.
    if (entry.kind == MenuEntryKind::kEndPopup) return;
    // value() gives null past the list's end, so a bar with fewer actions than entries is not
    // indexed out of range.
    QAction* shown = actions.value(action++);
    if (entry.kind == MenuEntryKind::kSeparator || shown == nullptr) continue;
    // Example: popup kPopup3 is looked up as command text 0 with control id 3, while the item
    // kCommandRemark is looked up under its own id with control 0.
    const int textId = entry.kind == MenuEntryKind::kPopup ? 0 : entry.commandId;
    const int controlId = entry.kind == MenuEntryKind::kPopup ? entry.commandId : 0;
    if (auto text = english.Find(ui::OverlayKind::kCommandText, textId, controlId)) {
      shown->setText(*text);
    }
    // Recurses with the same `next`, so a popup's children are consumed before this level
    // continues with the entry after its end.
    if (entry.kind == MenuEntryKind::kPopup && shown->menu() != nullptr) {
      TranslateLevel(shown->menu()->actions(), entries, next, english);
    }
  }
}

}  // namespace

void TranslateMenu(QMenuBar& bar, const ui::MenuDescription& menu,
                   const ui::TextOverlay& english) {
  // The walk starts at the first entry and the bar's top-level actions.
  std::size_t next = 0;
  TranslateLevel(bar.actions(), menu.entries, next, english);
}

}  // namespace vantor::corvel
