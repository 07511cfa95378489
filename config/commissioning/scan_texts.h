// The bus scan's texts for a bus that cannot be initialised or a node
// upload that meets broken interface hardware, in German and English, for
// the parallel-port adapter and the PCI card.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/exchange/bilingual_text.h"

namespace vantor::config {

// Why the bus could not be initialised, by the failure code.
std::string_view BusInitialisationFailureText(std::uint32_t code, bool pciCard, bool english);
// A node's upload ended with 0xC9100008.
std::string_view ScanHardwareDefectText(bool pciCard, bool english);

inline const BilingualText kScanSettingsUnreadable = {
    "\r\nAllgemeiner Fehler beim Lesen der Baudrate\r\n",
    "\r\nGeneral error reading the baud rate\r\n"};
inline constexpr std::string_view kScanStartLine = "Scanning CAN bus (Abort with ESCAPE)...\r\n\r\n";
inline constexpr std::string_view kScanAbortedLine = "\r\n\r\nScanning arborted by user !\r\n";
inline constexpr std::string_view kScanCompletedLine = "\r\nScanning completed !\r\n";

}  // namespace vantor::config
