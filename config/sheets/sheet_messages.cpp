/*
 * Holds the German and English text of each sheet message as constant pairs. Only the
 * handling-axis reset notice is built at call time, with the axis number put into both languages.
 */
#include "config/sheets/sheet_messages.h"

namespace vantor::config::messages {

// The German text is the same as in the next message; the English differs only in ending with
// "settings" instead of "setting".
const BilingualText kMoreCoordinatesThanAxesCoordinates{
    "Die Anzahl der Koordinaten ist größer als die Anzahl der Achsen.\nÜberprüfen Sie Ihre "
    "Einstellung.",
    "The number of coordinates is greater than the number of axes.\nCheck your settings."};
const BilingualText kMoreCoordinatesThanAxes{
    "Die Anzahl der Koordinaten ist größer als die Anzahl der Achsen.\nÜberprüfen Sie Ihre "
    "Einstellung.",
    "The number of coordinates is greater than the number of axes.\nCheck your setting."};
const BilingualText kTooManyPathCoordinates{
    "Es können maximal drei Koordinaten als Bahnkoordinaten definiert werden.\nÜberprüfen Sie "
    "Ihre Einstellung.",
    "Maximal three coordinates as path coordinates can be defined.\nCheck your setting."};
const BilingualText kNegativeAbovePositiveLimit{
    "Negative Grenze ist größer als positive Grenze !",
    "Negative limit is greater than the positive limit !"};
const BilingualText kSameCanNode{
    "Es wurde die selbe CAN-Knotennummer für mindestens zwei Achsen vergeben!",
    "The same CAN node number was given to at least two axes!"};
const BilingualText kWrongSyncNode{
    "Falsche CAN-Knoten-Nummer für Synchronisationsachse. Geben Sie für die CAN-Knoten-Nummer der "
    "Synnchronisationsachse die CAN-Knoten-Nummer einer aktiven CNC-Achse an.",
    "Wrong CAN node number for the synchronisation axis. Give the CAN node number of an active "
    "CNC axis as the synchronisation axis's CAN node number."};
const BilingualText kTooManyGantryAxes{"Es darf maximal nur 2 Gantry-Achsen geben.",
                                       "There may be at most 2 gantry axes."};
const BilingualText kSameSerialPort{
    "Es wurde die selbe Serialportnummer für mindestens zwei Achsen vergeben. Überprüfen Sie Ihre "
    "Einstellung!",
    "The same serial port number was given to at least two axes. Check your setting!"};
// The reserved node number 65 is written into the text of both languages, not taken from a
// constant.
const BilingualText kHandwheelNodeReserved{
    "Die reservierte CAN-Knoten-Nummer 65 für das Handrad darf nicht benutzt werden. Überprüfen "
    "Sie Ihre Einstellung!",
    "The CAN node number 65 is reserved for the handwheel and must not be used. Check your "
    "setting!"};
// The look-ahead page shows this as a Yes/No box with No as the default, and any answer but Yes
// unticks the write mode again.
const BilingualText kLookAheadWriteMode{
    "Warnung !\n\nDas ändern der Parameter in diesem Dialog kann dazu führen, dass Ihre Anlage "
    "nicht mehr lauffähig ist oder Schaden nimmt. Wollen Sie wirklich in den Schreibmodus des "
    "Dialoges umschalten, um die Parameter ändern zu können ?",
    "Warning !\n\nChanging the parameters of this dialog may stop your machine from running or "
    "damage it. Do you really want to switch the dialog to its write mode to change the "
    "parameters ?"};
// The path page shows this when the user ticks its smoothing box; it is not shown while the
// controls are filled or when the box is unticked.
const BilingualText kPathSmoothing{
    "Mit dieser Option erreichen Sie zwar eine glattere Oberfläche, aber auf Kosten der "
    "Genauigkeit!",
    "Mit this option, you can get a smoother surface, but at the expense of accuracy!"};
const BilingualText kHandlingAxisCountUnreadable{"Fehler beim Lesen von lAxisNo",
                                                 "Fehler beim Lesen von lAxisNo"};
// The parallel-port settings show this when the driver key cannot be opened for writing, and also
// when a write fails.
const BilingualText kRegistryEntryMissing{
    "Registry-Eintrag ist nicht vorhanden. Datei Ravund.reg muß importiert werden!",
    "Registry entry does not exist. File Ravund.reg must be imported!"};
// Shown when the port number or mode value cannot be read; the German text is the same as in the
// previous message.
const BilingualText kRegistryValueMissing{
    "Registry-Eintrag ist nicht vorhanden. Datei Ravund.reg muß importiert werden!",
    "Registry entry does not exist. File Ravund.reg must be imported!!"};
// Shown after each successful write of a port value, once for each changed value.
const BilingualText kRestartComputer{
    "Damit die Änderungen wirksam werden, müssen Sie Ihren Computer neu starten.",
    "Restart the computer to make the changing valid."};

// The number is written in decimal into both texts: axis 3 gives "Handlingachse 3" and "axis 3".
// The value is not checked against 1 to 6 here.
BilingualText WaitTimesReset(int axis) {
  const std::string number = std::to_string(axis);
  return {"Warnung !\n\nDie Wartezeiten für die Handlingachse " + number +
              " wurde\nfür das entsprechende Fabrikat auf Defaultwerte gesetzt !\n\nÜberprüfen "
              "Sie gegebenenfalls die Einstellungen. (siehe Steuerung konfigurieren->CAN)",
          "Warning !\n\nThe wait times for axis " + number +
              " are set to default values\nfor the corresponding product !\n\nCheck the "
              "corresponding settings if needed (see Configure CNC Control->CAN)."};
}

}  // namespace vantor::config::messages
