// Entry points of the view's commissioning menu commands. Each runs on the
// user-interface thread and returns when the command is done; the view's
// handler of the command id calls it with its host.
#pragma once

#include "config/commissioning/bus_scan.h"
#include "config/commissioning/commissioning_host.h"
#include "config/commissioning/sdo_dialog_logic.h"

#include <optional>

namespace vantor::config {

inline constexpr int kCommandBusOptimisation = 32803;  // "CAN-Bus Optimierung"
inline constexpr int kCommandBusScan = 32813;          // "CAN-Bus scannen": RunBusScan
inline constexpr int kCommandSdoCommunication = 32815; // "SDO Kommunikation"
inline constexpr int kCommandKebAddress = 32844;       // "KEB-Umrichter Adresse einstellen"

inline const BilingualText kCanOnlyKeysUnreadable = {
    "Fehler beim Lesen der Baudrate bzw. des Wertes für den Timeout.",
    "Error reading baud rate or value for timeout"};
inline const BilingualText kCanOnlyBusFailed = {"Fehler beim Initialisieren des CAN-Bus.",
                                                "Error initializing CAN bus."};
inline const BilingualText kSdoCommunicationHint = {
    "Drücken Sie Lesen, um Daten aus dem SDO-Objekt zu lesen.\nDrücken Sie Schreiben, um Daten "
    "in das SDO-Objekt zu schreiben.",
    "Press read to read data from the SDO object.\nPress write to write data into the SDO object"};
inline const BilingualText kKebAddressHint = {
    "Drücken Sie Schreiben, um die Umrichteradresse z. B. auf 9 zu stellen.\nDies entspricht "
    "CAN-Knotennummer 10,\nwie Sie für den CAN-Bus-Betrieb benötigt wird",
    "Press write to set the power converter address for example to 9.\nThis corresponds to CAN "
    "node number 10."};
inline const BilingualText kKebAddressDone = {
    "Beenden Sie Corvel und schalten Sie den KEB-Umrichter aus,\ndamit die neue Adresse bzw. "
    "CAN-Knoten-Nummer aktiv wird.\n",
    "To activate the new CAN node number,\nexit Corvel and switch off the KEB power converter\n"};

// The CAN-only initialisation: ends the controller's, reads the baud rate
// and the wait time and initialises the bus; shows why when it cannot.
// True when the bus is up (ExitCanBus ends it).
bool StartCanOnly(CommissioningHost& host);

// Both give the dialog's fields as it closed, none when the bus could not
// be started.
std::optional<SdoDialogFields> OnSdoCommunication(CommissioningHost& host);
std::optional<SdoDialogFields> OnKebAddress(CommissioningHost& host);
void OnBusOptimisation(CommissioningHost& host);

}  // namespace vantor::config
