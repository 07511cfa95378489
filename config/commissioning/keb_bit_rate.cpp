/*
 * Changes the converter's bit rate over SDO in two bus sessions and logs each step.
 * ChangeConverterBitRate maps both list entries to controller and converter codes. It starts the
 * bus at the old rate to write the new code and ends that session. It then restarts the bus at the
 * new rate to send the store command.
 */
#include "config/commissioning/keb_bit_rate.h"

#include <cstdio>
#include <string>

#include "config/commissioning/sdo_client.h"

namespace vantor::config {

namespace {

// Indexed by list entry as {controller, converter}. Entries 3 to 5 differ: 125 kBit, for example,
// is controller code 3 and converter code 4.
constexpr std::array<BaudRateCodes, 7> kCodesByEntry = {{
    {0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 6}, {7, 7}}};

// Each call writes one whole line; snprintf truncates text longer than 79 characters.
void LogLine(ScanLog& log, const char* format, int value) {
  char line[80];
  std::snprintf(line, sizeof line, format, value);
  log.Append(line);
  log.Append("\r\n");
}

bool Write(CommissioningHost& host, int node, std::uint16_t index, std::uint32_t value) {
  // A fresh client per write, at subindex 0, with the converter's own wait time instead of the
  // configured one.
  SdoClient client(index, 0, static_cast<std::int8_t>(node), kKebSdoTimeoutUs, host.Exchange());
  return client.DownloadUnsized(value);
}

bool StartBus(CommissioningHost& host, std::uint8_t controllerCode) {
  return !IsCorvelFailure(host.InitCanBus(controllerCode));
}

}  // namespace

std::optional<BaudRateCodes> MapBaudRateCodes(int entry) {
  // Negative and too-large entries are rejected before indexing.
  if (entry < 0 || entry >= static_cast<int>(kCodesByEntry.size())) return std::nullopt;
  return kCodesByEntry[static_cast<std::size_t>(entry)];
}

KebBitRateOutcome ChangeConverterBitRate(CommissioningHost& host,
                                         const KebBitRateChoice& choice) {
  const std::optional<BaudRateCodes> current = MapBaudRateCodes(choice.currentEntry);
  const std::optional<BaudRateCodes> chosen = MapBaudRateCodes(choice.newEntry);
  // The node comes from the page's range check; nothing else reaches the bus.
  if (!current || !chosen || choice.node < 1 || choice.node > 127) {
    return KebBitRateOutcome::kNoEntry;
  }

  ScanLog& log = host.Log();
  LogLine(log, "CAN-Knoten        = %d", choice.node);
  LogLine(log, "Baudrate alt      = %d", choice.currentEntry);
  LogLine(log, "Baudrate neu      = %d", choice.newEntry);
  LogLine(log, "Baudrate vantor alt = %d", current->controller);
  LogLine(log, "Baudrate vantor neu = %d", chosen->controller);
  LogLine(log, "Baudrate keb alt  = %d", current->converter);
  LogLine(log, "Baudrate keb neu  = %d", chosen->converter);
  // Compared by entry: nothing is sent, but the lines above are already in the log.
  if (choice.currentEntry == choice.newEntry) {
    log.Append("Es wurden keine Änderungen vorgenommen.\r\n");
    return KebBitRateOutcome::kUnchanged;
  }

  // The first session runs at the rate the converter uses now, so the write can reach it.
  if (!StartBus(host, current->controller)) {
    log.Append("Fehler beim Initialisieren des CAN-Bus mit alter Baudrate\r\n");
    return KebBitRateOutcome::kOldBusFailed;
  }
  if (!Write(host, choice.node, kKebBitRateObject, chosen->converter)) {
    log.Append("Fehler beim Schreiben der neuen Baudrate\r\n");
    // Every failure after a successful start ends the bus before it returns.
    host.ExitCanBus();
    return KebBitRateOutcome::kWriteFailed;
  }
  LogLine(log, "Neue Baudrate für KEB = %d", chosen->converter);
  // The old-rate session ends here; the store command goes out at the new rate.
  host.ExitCanBus();

  if (!StartBus(host, chosen->controller)) {
    log.Append("Fehler beim Initialisieren des CAN-Bus mit neuer Baudrate\r\n");
    return KebBitRateOutcome::kNewBusFailed;
  }
  // Sent at the new rate, after a successful restart only.
  const bool stored = Write(host, choice.node, kKebStoreObject, kKebStoreCommand);
  log.Append(stored ? "Baudrate erfolgreich neu eingestellt.\r\n"
                    : "Fehler beim permanenten Sichern der Baudrate\r\n");
  host.ExitCanBus();
  return stored ? KebBitRateOutcome::kStored : KebBitRateOutcome::kStoreFailed;
}

}  // namespace vantor::config
