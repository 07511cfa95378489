/*
 * Holds the help texts in a fixed table sorted by context, with a German and an English text per
 * context. HelpTopicExplanation finds the entry by binary search and returns the text for the
 * chosen language, or an empty view for a context with no entry. The table is constexpr and its
 * order is checked at compile time, so a misplaced entry stops the build rather than making the
 * lookup miss. The returned views point into string literals and stay valid for the whole run.
 */
#include "config/help_topics.h"

#include <algorithm>
#include <array>

namespace vantor::corvel {
namespace {

// One row of the table: a context and its text in each language. Both texts are string_views over
// literals, so no copy is made on lookup.
struct HelpTopic {
  // The key that the lookup must match exactly. The 0x20080 row is the main window's topic, since
  // kFrameHelpContext has that value.
  std::uint32_t context;
  // Returned when the caller asks for German, that is when english is false.
  std::string_view german;
  // Returned when the caller asks for English. There is no fallback between the two texts, so each
  // row needs both. Two rows may carry the same text, as 0x200CD and 0x200D7 do, because only the
  // contexts must differ.
  std::string_view english;
};

// Sorted by context. The page shows each text below its topic's caption.
constexpr std::array kTopics = std::to_array<HelpTopic>({
    {0x20064,
     "Zeigt die Version des Konfigurationsprogramms und die Anschrift des Herstellers. "
     "Mit OK wird das Fenster geschlossen.",
     "Shows the version of the configuration program and the maker's address. OK closes "
     "the window."},
    {0x20080,
     "Corvel bearbeitet die Initialisierungsdatei einer CNC-Steuerung am CAN-Bus. Öffnen Sie "
     "eine Datei (Datei > Öffnen); das Menü Konfiguration öffnet die Eigenschaftsseiten und "
     "Dialoge der Datei, das Menü Test prüft die Maschine: CAN-Bus scannen, Reset, "
     "Referenzfahrt, Testfiguren, SDO-Kommunikation und die Anzeige der Diagnose-Datei. "
     "Meldungen und Ergebnisse erscheinen im Hauptfenster; F1 zeigt die Hilfe zum offenen "
     "Dialog.",
     "Corvel edits the initialisation file of a CNC controller on the CAN bus. Open a file "
     "(File > Open); the menu Configuration opens the file's property pages and dialogs, the "
     "menu Test exercises the machine: scanning the CAN bus, reset, homing, test figures, SDO "
     "communication and the display of the diagnosis file. Messages and results appear in "
     "the main window; F1 shows the help of the open dialog."},
    {0x20089,
     "Legt die Anzahl der Koordinaten und Achsen fest und für jede Koordinate, ob sie linear "
     "oder als Bahn verfahren wird. Die Software-Endschalter begrenzen jede Koordinate "
     "zwischen negativer und positiver Grenze (in µm), wenn sie eingeschaltet sind.",
     "Sets the number of coordinates and axes and, for each coordinate, whether it moves "
     "linearly or on a path. When switched on, the software limit switches keep each "
     "coordinate between its negative and positive limit (in µm)."},
    {0x2008A,
     "Ordnet jeder CNC-Achse ihre CAN-Knotennummer zu. Eine Gantry-Achse wird von einem "
     "zweiten Antrieb (Slave) mitgeführt, dessen Knotennummer hier steht; die "
     "Synchronisationsachse nennt den Knoten, der den Takt vorgibt.",
     "Assigns each CNC axis its CAN node number. A gantry axis is followed by a second "
     "drive (slave) whose node number is given here; the synchronisation axis names the "
     "node that sets the pace."},
    {0x2008B,
     "Wählt, wie die Steuerung initialisiert wird: CAN-Teil und CNC-Teil je im "
     "Deklarationsmodus oder mit gemeinsam genutztem Kernel (Kernel Sharing), dazu der "
     "Inbetriebnahmemodus. Popup-Meldung lässt die Bibliothek ihre Meldungen in einem "
     "Fenster zeigen.",
     "Chooses how the controller is initialised: the CAN part and the CNC part each in "
     "declaration mode or with a shared kernel (kernel sharing), and the commissioning mode. "
     "Popup message lets the library show its messages in a window."},
    {0x2008E,
     "Parameter der Kreisinterpolation: der Geschwindigkeitsfaktor auf dem Kreis und die "
     "zulässigen Rundungsfehler von Radius (µm) und Winkel (rad) sowie der größte "
     "Radiusfehler. Ein Kreis, dessen Anfangs- und Endpunkt diese Grenzen verletzen, wird "
     "abgewiesen.",
     "Parameters of circular interpolation: the velocity factor on the circle and the "
     "allowed rounding errors of radius (µm) and angle (rad), and the largest radius error. "
     "A circle whose start and end point break these limits is refused."},
    {0x2008F,
     "Parameter der Bahninterpolation: Geschwindigkeitsfaktor der Bahn und der "
     "Trägerachse, der zulässige Bahnfehler (µm) und die Bahnglättung, mit der Ecken "
     "zwischen Bahnvektoren ohne Halt durchfahren werden.",
     "Parameters of path interpolation: the velocity factors of the path and of the carrier "
     "axis, the allowed path error (µm) and path smoothing, with which corners between path "
     "vectors are passed without a stop."},
    {0x20090,
     "Allgemeine Geschwindigkeitswerte: der höchste Override in Prozent, die "
     "Geschwindigkeit, unter der eine Achse als stehend gilt (µm/s), und die Zeit, über die "
     "die angezeigte Geschwindigkeit gemittelt wird. Der Schreibmodus legt fest, wie neue "
     "Werte übernommen werden.",
     "General velocity values: the highest override in per cent, the velocity below which "
     "an axis counts as standing (µm/s), and the time over which the shown velocity is "
     "averaged. The write mode sets how new values are taken over."},
    {0x20091,
     "Steuert die Vorausschau der Bahn: wie viele Bahnvektoren gepuffert werden, wie viele "
     "Sollpositionen vorausberechnet werden und mit welcher Verstärkung, getrennt für den "
     "Betrieb und für Teach In, sowie die Größe des Bahnpuffers der Bibliothek.",
     "Controls the look-ahead of the path: how many path vectors are buffered, how many "
     "target positions are computed ahead and with which gain, separately for operation and "
     "for teach-in, and the size of the library's path buffer."},
    {0x20093,
     "Wenn Nachlauf berechnen eingeschaltet ist, überwacht die Steuerung den Schleppfehler "
     "der Achsen. Der Sicherheitsfaktor vergrößert die berechnete Grenze, der "
     "Sicherheitsabstand (µm) kommt fest hinzu.",
     "When compute following error is switched on, the controller watches the axes' "
     "following error. The safety factor widens the computed limit, the safety distance "
     "(µm) is added to it."},
    {0x20095,
     "Sonstige Einstellungen: die Winkelumrechnung für Drehachsen (Bogensekunden, "
     "Bogenminuten, Grad oder ein freier Umrechnungsfaktor) und die längste Wartezeit auf "
     "das Ende einer Bewegung in µs.",
     "Miscellaneous settings: the angle conversion of rotary axes (seconds of arc, minutes "
     "of arc, degrees or a free conversion factor) and the longest wait for the end of a "
     "move in µs."},
    {0x20096,
     "Die Geschwindigkeiten, mit denen Achsen im Teach-In-Betrieb verfahren: für "
     "Linearbewegungen in µm/s, für Drehbewegungen in Bogensekunden pro Sekunde.",
     "The velocities with which axes move in teach-in mode: for linear moves in µm/s, for "
     "rotary moves in seconds of arc per second."},
    {0x20097,
     "Die Eilgeschwindigkeiten für Positionierfahrten ohne Bearbeitung: für "
     "Linearbewegungen in µm/s, für Drehbewegungen in Bogensekunden pro Sekunde.",
     "The rapid velocities for positioning moves without processing: for linear moves in "
     "µm/s, for rotary moves in seconds of arc per second."},
    {0x20098,
     "Die Bearbeitungsgeschwindigkeiten, mit denen Bahnen gefahren werden: für "
     "Linearbewegungen in µm/s, für Drehbewegungen in Bogensekunden pro Sekunde.",
     "The processing velocities with which paths are driven: for linear moves in µm/s, for "
     "rotary moves in seconds of arc per second."},
    {0x20099,
     "Die Zeitgebung des CAN-Busses: die Baudrate, die Abtastzeit des Echtzeitzyklus in µs "
     "und die Periode des Synchronisationsobjekts. Alle Teilnehmer am Bus müssen dieselbe "
     "Baudrate verwenden.",
     "The timing of the CAN bus: the bit rate, the sample time of the real-time cycle in µs "
     "and the period of the synchronisation object. Every node on the bus must use the same "
     "bit rate."},
    {0x2009A,
     "Eine freie Bemerkung zur Initialisierungsdatei, etwa die Maschine oder den Stand der "
     "Inbetriebnahme. Sie wird mit der Datei gespeichert und im Hauptfenster angezeigt.",
     "A free remark on the initialisation file, for example the machine or the state of "
     "commissioning. It is saved with the file and shown in the main window."},
    {0x2009B,
     "Wartezeiten der Steuerung: wie lange auf eine CAN-Nachricht gewartet wird, wie lange "
     "nach dem Reset eines Knotens gewartet wird (µs) und die Wartezeit des "
     "Echtzeit-Threads (ms). Zu kurze Zeiten führen zu Zeitüberschreitungen langsamer "
     "Knoten.",
     "Wait times of the controller: how long to wait for a CAN message, how long to wait "
     "after a node reset (µs) and the wait time of the real-time thread (ms). Times too "
     "short make slow nodes time out."},
    {0x2009F,
     "Wählt die CAN-Hardware (Dongle am Parallelport, PC104-Karte oder PCI-Karte) und den "
     "CAN-Bus-Anschluss. Die Schaltflächen öffnen die Einstellungen der CAN-Zeitgebung und "
     "des Parallelports.",
     "Chooses the CAN hardware (dongle on the parallel port, PC104 card or PCI card) and the "
     "CAN bus connection. The buttons open the settings of the CAN timing and of the "
     "parallel port."},
    {0x200A6,
     "Verfährt die Achsen einer initialisierten Steuerung von Hand und fährt Testfiguren: "
     "einen Vollkreis um einen absoluten oder relativen Mittelpunkt oder ein Dreieck aus "
     "Einzelbewegungen oder als Bahn. Die Zeichenfläche zeigt die geplante Figur und die "
     "wirklich gefahrene Spur; Referenzfahrt und Reset der Antriebe sind von hier aus "
     "möglich.",
     "Moves the axes of an initialised controller by hand and drives test figures: a full "
     "circle around an absolute or relative centre, or a triangle of single moves or as one "
     "path. The drawing area shows the planned figure and the track really driven; homing "
     "and resetting the drives can be started from here."},
    {0x200B9,
     "Stellt die Baudrate eines KEB-Umrichters über seine serielle Schnittstelle ein, damit "
     "er am CAN-Bus mit der Baudrate der Steuerung arbeitet.",
     "Sets the bit rate of a KEB power converter through its serial interface, so that it "
     "works on the CAN bus at the controller's bit rate."},
    {0x200BA,
     "Liest oder schreibt ein Objekt im Objektverzeichnis eines CAN-Knotens: CAN-Knoten, Index "
     "und Subindex (hexadezimal) angeben, dann Lesen wählen; zum Schreiben zuerst den Wert "
     "(hexadezimal, bis zu 8 Stellen) eintragen. Der gelesene oder geschriebene Wert steht "
     "danach im Feld Wert; eine misslungene Übertragung meldet das Programm.",
     "Reads or writes one object in the object dictionary of a CAN node: give the CAN node, "
     "index and subindex (hexadecimal), then choose read; to write, first enter the value "
     "(hexadecimal, up to 8 digits). The value read or written then shows in the value field; "
     "a transfer that fails is reported."},
    {0x200BB,
     "Bewegt und beobachtet eine Handlingsachse, einen Antrieb außerhalb der CNC-Bahn: "
     "Achse wählen, Referenzfahrt, Tippbetrieb mit den Pfeiltasten oder Fahrt auf eine "
     "Position. Status und Istposition werden laufend angezeigt.",
     "Moves and watches one handling axis, a drive outside the CNC path: choose the axis, "
     "home it, jog it with the arrow buttons or move it to a position. Its status and actual "
     "position are shown continuously."},
    {0x200BC,
     "Die Tabelle der Handlingsachsen: für jede Achse der CAN-Knoten oder Port, die "
     "Betriebsart, der Gerätetyp, serielle Anbindung mit Baudrate und die "
     "Software-Endschalter mit positiver und negativer Grenze.",
     "The table of handling axes: for each axis its CAN node or port, operating mode, device "
     "type, serial connection with bit rate, and the software limit switches with positive "
     "and negative limit."},
    {0x200C0,
     "Wird angezeigt, während Achsen ihre Referenzfahrt ausführen. Abbrechen unterbricht "
     "die Referenzfahrt; das Fenster schließt sich selbst, wenn sie beendet ist.",
     "Shown while axes are being homed. Cancel breaks off the homing; the window closes "
     "itself when homing has ended."},
    {0x200C1,
     "Einstellungen des CAN-Dongles am Parallelport: die Nummer des LPT-Anschlusses und der "
     "Betriebsmodus des Ports (EPP, ECP, ECP+EPP oder bidirektional).",
     "Settings of the CAN dongle on the parallel port: the number of the LPT port and the "
     "port's mode (EPP, ECP, ECP+EPP or bidirectional)."},
    {0x200C4,
     "Wählt die Sprache des Programms, Deutsch oder Englisch. Die Wahl gilt nach einem "
     "Neustart des Programms auch für die Hilfe.",
     "Chooses the program's language, German or English. After a restart of the program the "
     "choice also applies to the help."},
    {0x200CB,
     "Liest oder schreibt ein Objekt eines CAN-Knotens mit vorbelegten Feldern: CAN-Knoten, "
     "Index, Subindex und Wert (hexadezimal) sind eingetragen, der Hinweis im Fenster sagt, "
     "was Schreiben bewirkt. Die Felder lassen sich vor dem Lesen oder Schreiben ändern.",
     "Reads or writes an object of a CAN node with preset fields: the CAN node, index, "
     "subindex and value (hexadecimal) are filled in, and the hint in the window says what "
     "writing does. The fields can be changed before reading or writing."},
    {0x200CC,
     "Zeigt die Einträge einer Diagnose-Datei: Datei wählen (Browse Files), dann einen "
     "datierten Statusdatensatz. Die Kästchen zeigen den Zustand der Steuerung, der Achsen, "
     "der Slave-Achse, der PDOs und des Handrads zu diesem Zeitpunkt; ein Klick auf einen "
     "Fehlercode erklärt ihn. Das Fenster liest nur, es ändert nichts an der Maschine.",
     "Shows the entries of a diagnosis file: choose the file (Browse Files), then a dated "
     "status data set. The boxes show the state of the controller, the axes, the slave axis, "
     "the PDOs and the handwheel at that time; a click on an error code explains it. The "
     "window only reads, it changes nothing on the machine."},
    {0x200CD,
     "Konfiguriert das Handrad: ob es aktiv ist, die CAN-Knotennummer seines Gateways, das "
     "Modell und die Überwachungszeiten (Inhibit Time und Guard Time in ms).",
     "Configures the handwheel: whether it is active, the CAN node number of its gateway, "
     "the model and the monitoring times (inhibit time and guard time in ms)."},
    {0x200D1,
     "Normgeschwindigkeit und Normbeschleunigung jeder Handlingsachse, auf die sich die "
     "Geschwindigkeits- und Beschleunigungsangaben der Fahrbefehle beziehen.",
     "Standard velocity and standard acceleration of each handling axis, to which the "
     "velocities and accelerations of the move commands refer."},
    {0x200D2,
     "Wie lange beim Start auf jede Handlingsachse gewartet wird, bis sie den Zustand "
     "Pre-Operational und Operational erreicht hat (in ms).",
     "How long the start waits for each handling axis to reach the states pre-operational "
     "and operational (in ms)."},
    {0x200D3,
     "Zeigt die Einträge einer Diagnose-Datei: Datei wählen (Browse Files), dann einen "
     "datierten Statusdatensatz. Die Kästchen zeigen den Zustand der Steuerung, der Achsen, "
     "der Slave-Achse, der PDOs und des Handrads zu diesem Zeitpunkt.",
     "Shows the entries of a diagnosis file: choose the file (Browse Files), then a dated "
     "status data set. The boxes show the state of the controller, the axes, the slave axis, "
     "the PDOs and the handwheel at that time."},
    {0x200D5,
     "Die Timerauflösung des CNC-Zyklus und der Bahnberechnung in ms. Ist die Begrenzung "
     "eingeschaltet, rechnet die Steuerung nicht öfter, als die Timerauflösung erlaubt, und "
     "lässt dem Rechner Zeit für andere Programme.",
     "The timer resolution of the CNC cycle and of the path computation in ms. With the "
     "limit switched on, the controller computes no more often than the timer resolution "
     "allows, leaving the computer time for other programs."},
    {0x200D7,
     "Konfiguriert das Handrad: ob es aktiv ist, die CAN-Knotennummer seines Gateways, das "
     "Modell und die Überwachungszeiten (Inhibit Time und Guard Time in ms).",
     "Configures the handwheel: whether it is active, the CAN node number of its gateway, "
     "the model and the monitoring times (inhibit time and guard time in ms)."},
});

// Checks that each context is strictly greater than the one before it. This makes both a wrong
// order and a repeated context fail. lower_bound needs ascending order, and with a repeated
// context only the first row could ever be found. For example, if 0x20093 were placed before
// 0x20091, the pair check 0x20093 >= 0x20091 would return false.
constexpr bool SortedByContext() {
  // Starts at 1 so that each step compares the pair at-1 and at. A table of zero or one row passes
  // without a comparison.
  for (std::size_t at = 1; at < kTopics.size(); ++at) {
    if (kTopics[at - 1].context >= kTopics[at].context) return false;
  }
  return true;
}
// Evaluated while compiling, so a new row added out of order, or a repeated context, stops the
// build instead of becoming a topic that silently never shows.
static_assert(SortedByContext());

}  // namespace

std::string_view HelpTopicExplanation(std::uint32_t context, bool english) {
  // Binary search over the sorted table. The comparator takes the row first and the wanted context
  // second, as lower_bound requires, and the result is the first row whose context is not below
  // the wanted one. For 0x20092 it lands on the 0x20093 row.
  const auto* topic = std::lower_bound(
      kTopics.begin(), kTopics.end(), context,
      [](const HelpTopic& entry, std::uint32_t wanted) { return entry.context < wanted; });
  // lower_bound alone would return the next larger row, so the exact match decides. 0x20092 meets
  // 0x20093 and gives an empty view. A context above the last row, 0x200D7, such as 0x200E0,
  // reaches end and gives an empty view. A context below the first row, 0x20064, such as 0x20000,
  // meets 0x20064 and also gives an empty view.
  if (topic == kTopics.end() || topic->context != context) return {};
  // The chosen view refers to a literal in static storage, so callers may keep it past this call.
  return english ? topic->english : topic->german;
}

}  // namespace vantor::corvel
