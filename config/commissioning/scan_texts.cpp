/*
 * Chooses the bus scan's failure texts by failure code, interface and language. Each text is a
 * BilingualText pair, German first and English second, and Pick(english) returns one of the pair
 * as a string_view. The texts are fixed objects local to this file, so the views stay valid for
 * the whole run. They are written with "\r\n" line ends. Some open with "\n\r", whose carriage
 * return is a lone one that ScanLogOnView leaves out.
 */
#include "config/commissioning/scan_texts.h"

namespace vantor::config {

namespace {

// Failure codes compared in BusInitialisationFailureText. Any code not listed falls through to the
// general initialisation text.
constexpr std::uint32_t kHardwareDefect = 0xC9100008;
constexpr std::uint32_t kInterruptNotConnected = 0xC9100007;
constexpr std::uint32_t kHardwareConflictCode = 0xC9100004;
constexpr std::uint32_t kDriverNotStarted = 0xC9130003;

// Short defect text for the PCI card, chosen when pciCard is set.
const BilingualText kPciCardDefect = {"\n\rHardware der PCI-Karte defekt !\r\n\r\n",
                                      "\n\rHardware of PCI card is damaged !\r\n\r\n"};
// The fallback for every code not matched in the switch, including 0.
const BilingualText kOtherFailure = {"\r\nFehler beim Initialisieren des CAN-Bus\r\n",
                                     "\r\nError initializing CAB bus\r\n"};

// Defect text for the parallel-port adapter: checks of port mode, cables and 24 V supply, much
// longer in German than in English.
const BilingualText kAdapterDefect = {
      "\n"
      "\rHardware vom Can-Dongle defekt!\r\n"
      "\r\n"
      "Überprüfen Sie, ob für Ihren Parallelport\r\n"
      "der richtige Betriebsmodus eingestellt ist. \r\n"
      "(Siehe im BIOS Ihres Rechners) In Corvel unter \r\n"
      "Extras->Anschlusseinstellungen CAN-Dongle müssen\r\n"
      "die gleichen Einstellungen vorgenommen werden wie \r\n"
      "im BIOS des Rechners. Der grosse CAN-Dongle unterstützt\r\n"
      "nur die Betriebsmodi EPP und ECP+EPP. \r\n"
      "Überprüfen Sie, ob das Parallelverbindungskabel\r\n"
      "vom CAN-Dongle zum Computer richtig eingesteckt ist.\r\n"
      "\r\n"
      "Überprüfen Sie das CAN-Kabel vom Controller zum\r\n"
      "CAN-Dongle.\r\n"
      "\r\n"
      "Überprüfen Sie die 24 V-Versorgung des\r\n"
      "CAN-Dongle (Controller muss eingeschaltet sein).\r\n"
      "\r\n"
      "Überprüfen Sie, ob die 24 V-Versorgung nicht verpolt ist.\r\n"
      "Sollte dieser Fehler zufällig auftreten, so beachten Sie den\r\n"
      "Hinweis zur Verbindung des CAN-Dongles mit dem Parallelport\r\n"
      "des Computers in Start->Programme->vantor CAN-CNC-Steuerung->Wichtige Hinweise\r\n",
      "\n"
      "\rThe CAN-interface-hardware is damaged!\r\n"
      "\r\n"
      "Check, if the correct mode is set\r\n"
      "(See in BIOS of your computer) In Corvel at \r\n"
      "Extras->Connection Settings CAN-Dongle\r\n"
      "the same settings have to be set like in the bios\r\n"
      "of your computer.\r\n"
      "Check, if the parallel port cable is inserted correctly\r\n"
      "Check the CAN cable\r\n"
      "Check the power supply of the CAN-Dongle\r\n"};
// Interrupt text for the parallel-port adapter. Its body matches kHardwareConflict; only the
// opening line differs.
const BilingualText kPortInterrupt = {
      "\r\n"
      "Verbinden mit dem Parallelportinterrupt nicht möglich!\r\n"
      "\r\n"
      "Stellen Sie sicher, dass Ihr verwendeter Parallelport\r\n"
      "eine Interruptquelle besitzt. Im allgemeinen hat der\r\n"
      "erste Parallelport den Interrupt IRQ7. Andere Parallelports\r\n"
      "müssen im Gerätemanager entsprechend konfiguriert werden. \r\n"
      "D.h. es muss ihnen ein Interrupt zugewiesen werden. \r\n"
      "\r\n"
      "Stellen Sie weiterhin sicher, das im Gerätemanager für die \r\n"
      "Anschlusseinstellungen des Druckerport \r\n"
      "\r\n"
      "Jedem dem Anschluss zugewiesenen Interrupt verwenden\r\n"
      "aktiviert ist. \r\n"
      "\r\n"
      "Stellen Sie sicher, das im Gerätemanager der Parallelport\r\n"
      "(Druckeranschluss) eine Interruptquelle angegeben ist.\r\n"
      "(Registerkarte Resourcen) und das diese auch Hardwaremässig\r\n"
      "vorhanden ist.\r\n",
      "\r\n"
      "An error occured while connecting to the pc-interrupt!\r\n"
      "\r\n"
      "Check if the used parallel port has an interrupt source.\r\n"
      "Generally the parallel port has the interrupt IRQ7.\r\n"
      "Other parallel ports have to be configured in the device manager,\r\n"
      "that means the parallel port has to be assigned an interrupt.\r\n"
      "\r\n"
      "The connection setting in the device manager must be \r\n"
      "Use each interrupt that is connected to the parallel port.\r\n"
      "Make sure that a interrupt source is declared for the parallel port\r\n"
      "and that the interrupt source hardware exists.\r\n"};
// Interrupt text for the PCI card: it checks that an interrupt is assigned and not shared in
// conflict.
const BilingualText kPciInterrupt = {
      "\r\n"
      "Verbinden mit dem Interrupt der PCI-Karte nicht möglich!\r\n"
      "\r\n"
      "Überprüfen Sie, ob für die PCI-Karte ein Interrupt \r\n"
      "zugeteilt worden ist. Dies können Sie im Gerätemanager \r\n"
      "überprüfen. Überprüfen Sie weiterhin, ob ein Konflikt mit \r\n"
      "mit einem Interrupt eines anderen Gerätes besteht.\r\n",
      "\r\n"
      "An error occured while connecting to the interrupt of the pci card!\r\n"
      "\r\n"
      "Check in the device manager if an interrupt is assigned to the pci card.\r\n"
      "Check if a conflict exists with an interrupt of another device\r\n"};
// Same advice as kPortInterrupt under a hardware-conflict heading. It is given whatever the
// interface, because the switch does not test pciCard for this code.
const BilingualText kHardwareConflict = {
      "\r\n"
      "Hardwarekonflikt!\r\n"
      "\r\n"
      "Stellen Sie sicher, dass Ihr verwendeter Parallelport\r\n"
      "eine Interruptquelle besitzt. Im allgemeinen hat der\r\n"
      "erste Parallelport den Interrupt IRQ7. Andere Parallelports\r\n"
      "müssen im Gerätemanager entsprechend konfiguriert werden. \r\n"
      "D.h. es muss ihnen ein Interrupt zugewiesen werden. \r\n"
      "\r\n"
      "Stellen Sie weiterhin sicher, das im Gerätemanager für die \r\n"
      "Anschlusseinstellungen des Druckerport \r\n"
      "\r\n"
      "Jedem dem Anschluss zugewiesenen Interrupt verwenden\r\n"
      "aktiviert ist. \r\n"
      "\r\n"
      "Stellen Sie sicher, das im Gerätemanager der Parallelport\r\n"
      "(Druckeranschluss) eine Interruptquelle angegeben ist.\r\n"
      "(Registerkarte Resourcen) und das diese auch Hardwaremässig\r\n"
      "vorhanden ist.\r\n",
      "\r\n"
      "A hardware conflict occured!\r\n"
      "\r\n"
      "Check if the used parallel port has an interrupt source.\r\n"
      "Generally the parallel port has the interrupt IRQ7.\r\n"
      "Other parallel ports have to be configured in the device manager,\r\n"
      "that means the parallel port has to be assigned an interrupt.\r\n"
      "\r\n"
      "The connection setting in the device manager must be \r\n"
      "Use each interrupt that is connected to the parallel port.\r\n"
      "Make sure that a interrupt source is declared for the parallel port\r\n"
      "and that the interrupt source hardware exists.\r\n"};
// Chosen for a driver that is not started or not installed; it names both interface choices, so it
// is the same for either.
const BilingualText kDriverMissing = {
      "\r\n"
      "WDM-Treiber nicht gestartet bzw. installiert !\r\n"
      "\r\n"
      "Überprüfen Sie, \r\n"
      "   - ob die Auswahl des CAN-Interfaces (CAN-Dongle oder PCI-Karte) korrekt ist oder nicht und\r\n"
      "   - ob der Treiber für das ausgewählte CAN-Interface schon installiert ist oder nicht.\r\n"
      "Nach einer Installation ist ein Neustart des Rechners erforderlich.\r\n",
      "\r\n"
      "The WDM-driver is not available! !\r\n"
      "\r\n"
      "Check, \r\n"
      "   - whether the selection of the CAN interface (CAN-dongle or PCI-card) is correct or not and\r\n"
      "   - whether the driver for the selected CAN interface is already installed or not.\r\n"
      "A reboot of the computer is needed after the installation. \r\n"};

}  // namespace

// Only the defect and interrupt codes depend on pciCard; the conflict, driver and fallback texts
// ignore it.
std::string_view BusInitialisationFailureText(std::uint32_t code, bool pciCard, bool english) {
  switch (code) {
    case kHardwareDefect:
      // Delegates so that a bus that will not start and a node upload that fails with the same
      // code show identical text.
      return ScanHardwareDefectText(pciCard, english);
    case kInterruptNotConnected:
      return (pciCard ? kPciInterrupt : kPortInterrupt).Pick(english);
    case kHardwareConflictCode:
      return kHardwareConflict.Pick(english);
    case kDriverNotStarted:
      return kDriverMissing.Pick(english);
    default:
      return kOtherFailure.Pick(english);
  }
}

std::string_view ScanHardwareDefectText(bool pciCard, bool english) {
  // The adapter text is the long checklist; the PCI card text is a single line.
  return (pciCard ? kPciCardDefect : kAdapterDefect).Pick(english);
}

}  // namespace vantor::config
