// The bus scan: initialises the CAN bus alone, asks every node 1 ... 127
// for its identity, names the modules it recognises and writes one line
// per answering node into the view's log. It runs on the user-interface
// thread and drains the queue between nodes, so Escape ends it before the
// next node.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "config/commissioning/sdo_client.h"
#include "paramfile/parameter_line.h"

namespace vantor::config {

// Where the scan writes: the view's message log.
class ScanLog {
 public:
  virtual ~ScanLog() = default;
  virtual void Append(std::string_view text) = 0;
  // Replaces the log's last line (after its last line break).
  virtual void ReplaceLastLine(std::string_view text) = 0;
};

struct ScanSettings {
  std::uint8_t baudRate = 0;   // BaudRateForCan
  std::uint32_t timeoutUs = 0;  // CanMsgMaxWaitTime as an integer
  bool pciCard = false;         // CanInterface other than 0
};

// BaudRateForCan and CanMsgMaxWaitTime must read (a wait time that is not
// a number of microseconds a transfer can wait counts as unreadable);
// CanInterface is 0 when missing.
std::optional<ScanSettings> ReadScanSettings(const paramfile::ParameterList& configuration);

// Nodes 1 ... 127 over the client, each after `escapePressed` (which drains
// the queue) said no; ends with the abort or the completion line. True when
// Escape ended it.
bool ScanNodes(SdoClient& client, ScanLog& log, const std::function<bool()>& escapePressed,
               bool pciCard, bool english);

// What the scan needs of the program around it.
class BusScanHost {
 public:
  virtual ~BusScanHost() = default;
  virtual void SetBusScanRunning(bool running) = 0;
  virtual void ExitControl() = 0;
  // Replaces the log's text by as many empty lines as it had, then writes
  // the file information block.
  virtual void ClearLogForScan() = 0;
  virtual const paramfile::ParameterList& Configuration() = 0;
  // The CAN-only initialisation with the baud-rate code, and its end.
  virtual std::uint32_t InitCanBus(std::uint8_t baudRate) = 0;
  virtual void ExitCanBus() = 0;
  // Handles what is pending; true once Escape was pressed during the scan.
  virtual bool EscapePressed() = 0;
  virtual bool English() const = 0;
  virtual ScanLog& Log() = 0;
  virtual SdoExchange Exchange() { return &cpctl_ComViaSdo; }
};

// The command "CAN-Bus scannen" (32813).
void RunBusScan(BusScanHost& host);

}  // namespace vantor::config
