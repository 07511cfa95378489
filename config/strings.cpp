/*
 * Holds the program's German strings in one table keyed by id and answers lookups by id. While an
 * English overlay is set, lookups lay the overlay's text over the German. UseEnglishSet stores the
 * overlay in a file-level pointer that ProgramString reads on each call, and also hands it to the
 * sheets, so strings and sheet texts switch language together. The pointer does not own the
 * overlay, so the overlay must outlive its use. Until the first call, or after a call with null,
 * every lookup gives the German text.
 */
#include "config/strings.h"

#include <array>

#include "config/sheets/sheet_texts.h"
#include "platform/ui/text_overlay.h"

namespace vantor::corvel {
namespace {

// The table is not sorted by id: kStringProgramName (57344) comes last, after ids from 62446 up.
// Each id appears once.
constexpr std::array kStrings{
    ui::StringEntry{kStringOf, " von "},
    ui::StringEntry{kStringErrorCode, "Fehlercode "},
    ui::StringEntry{kStringNoErrorTexts,
                    "Um die Erklärung für diesen Fehlercode zu bekommen, müssen die "
                    "Fehlertextdateien installiert sein! "},
    ui::StringEntry{kStringNoExplanation, "Nicht vorhanden!\n\r"},
    ui::StringEntry{kStringTechnologyHint,
                    "Die technologischen Parameter bestimmen das Verhalten der Steuerung "
                    "an der Maschine. Ändern Sie sie nur, wenn Sie ihre Bedeutung kennen."},
    ui::StringEntry{kStringCanHint,
                    "Die CAN-Einstellungen müssen zur eingebauten Hardware und zu allen "
                    "Teilnehmern am Bus passen. Ändern Sie sie nur, wenn Sie ihre Bedeutung "
                    "kennen."},
    ui::StringEntry{kStringFileCompleted,
                    "Die Version der von Ihnen geöffneten Initialisierungsdatei ist veraltet. "
                    "Der Konfiguration wurden neue Variablen mit Defaultwerten hinzugefügt. Die "
                    "Änderungen werden mit Sicherung der Initialisierungsdatei wirksam."},
    ui::StringEntry{kStringInvalidFloat, "Ungültige Fließkommazahl"},
    ui::StringEntry{kStringInvalidLimits,
                    "Diagrammgrenzen ungültig !\n\nÜberprüfen Sie die Diagrammgrenzen im Hinblick "
                    "darauf, dass die untere Grenze kleiner als die obere Grenze ist."},
    ui::StringEntry{kStringMeasureLatency,
                    "Die Latenzzeit des Rechners wird jetzt gemessen.\n\nStarten Sie "
                    "rechenintensive Arbeiten (zum Beispiel das Kopieren von einer CD-ROM auf die "
                    "Festplatte), solange diese Meldung angezeigt wird, und bestätigen Sie mit "
                    "\"Ja\", wenn sie beendet sind."},
    ui::StringEntry{kStringOptimisationDone,
                    "Die CAN-Bus Optimierung ist beendet. Die Werte wurden in die geladene "
                    "Konfiguration eingetragen und werden mit dem Speichern der "
                    "Initialisierungsdatei übernommen."},
    ui::StringEntry{kStringNoHelpFile, "Die Hilfedatei wurde nicht gefunden!"},
    ui::StringEntry{kStringProgramName, "Corvel"},
};

// Null until UseEnglishSet gives an overlay.
const ui::TextOverlay* englishSet = nullptr;

}  // namespace

// A span over static storage, valid for the whole run.
std::span<const ui::StringEntry> ProgramStrings() { return kStrings; }

QString ProgramString(int id) {
  // With an overlay set, OverlaidString chooses between the overlay and this table for the id; the
  // overlay is dereferenced, so it must still be alive.
  if (englishSet != nullptr) return ui::OverlaidString(kStrings, *englishSet, id);
  // Without an overlay, the German entry is converted to a QString as it stands.
  return ui::ToQString(ui::LookUpString(kStrings, id));
}

void UseEnglishSet(const ui::TextOverlay* overlay) {
  // Setting the program's pointer and the sheets' set in one call keeps both in the same language;
  // null returns both to German.
  englishSet = overlay;
  config::SetSheetEnglishSet(overlay);
}
const ui::TextOverlay* EnglishSet() { return englishSet; }

}  // namespace vantor::corvel
