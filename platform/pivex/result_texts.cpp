// The error texts of the result codes in pivex.h, row = low 16 bits.
#include <cstdint>

#include "platform/pivex/include/pivex.h"

namespace {

// The table has one row per result code index, with row 0 holding the success text.
constexpr std::uint32_t kTextRows = 0x16;

// Compilation fails if the index of the last result code no longer matches the final row, so
// adding a code forces the tables to grow.
static_assert(PIVEX_TEXT_INDEX(PIVEX_E_SELF_SYNCHRONISATION) == kTextRows - 1,
              "every result code has a row in both text arrays");

}  // namespace

extern "C" {

// Exported so that C callers can bound a row index taken from PIVEX_TEXT_INDEX.
const std::uint32_t pivex_global_errorTextCount = kTextRows;

// These are the German texts, with fixed-width rows. A literal longer than PIVEX_ERROR_TEXT_LENGTH
// including its terminator is ill-formed in C++. Each row index equals the low 16 bits of its
// code.
const char pivex_global_strError[kTextRows][PIVEX_ERROR_TEXT_LENGTH] = {
    "Kein Fehler.",
    "pivex ist nicht initialisiert.",
    "Ungültige Achsnummer.",
    "Die Parameterdatei kann nicht gelesen werden oder enthält unbrauchbare Werte der "
    "Handlingachsen.",
    "pivex ist bereits initialisiert.",
    "Ungültiger Wert.",
    "Die Achse ist in Bewegung.",
    "Die Achse ist nicht referenziert.",
    "Das Ziel liegt außerhalb der Softwareendschalter.",
    "Ein Hardwareendschalter ist aktiv. Bitte Endschalter freifahren.",
    "Die Achse hat einen Hardwareendschalter erreicht.",
    "Die Achse ist im Fehlerzustand. Bitte Reset ausführen.",
    "Die Achse ist im Stoppzustand. Bitte Start ausführen.",
    "Die Bewegung wurde abgebrochen.",
    "Die Bewegung wurde durch Schnellhalt beendet.",
    "pivex wurde beendet.",
    "Zeitüberschreitung beim Warten auf die Achse.",
    "Unbekanntes Ereignis.",
    "Die Achse dreht und hat kein Ziel.",
    "Kein Hardwareendschalter ist aktiv.",
    "Die Überwachung läuft bereits.",
    "Eine Achse kann nicht mit sich selbst synchronisiert werden.",
};

// These are the English texts, in the same row order as the German ones.
// PivexCEverySeverityHasARow checks that both tables are terminated and non-empty, and spot-checks
// one English row.
const char pivex_global_strError_eng[kTextRows][PIVEX_ERROR_TEXT_LENGTH] = {
    "No error.",
    "pivex is not initialised.",
    "Invalid axis number.",
    "The parameter file cannot be read or holds unusable handling-axis values.",
    "pivex is already initialised.",
    "Invalid value.",
    "The axis is moving.",
    "The axis is not homed.",
    "The target lies beyond the software limits.",
    "A hardware limit switch is active. Please leave the limit switch.",
    "The axis has reached a hardware limit switch.",
    "The axis is in fault. Please reset it.",
    "The axis is in stop mode. Please start it.",
    "The motion was aborted.",
    "The motion was ended by a quick stop.",
    "pivex has been exited.",
    "Time-out while waiting for the axis.",
    "Unknown event.",
    "The axis is turning and has no target.",
    "No hardware limit switch is active.",
    "Supervision is already running.",
    "An axis cannot be synchronised with itself.",
};

}  // extern "C"
