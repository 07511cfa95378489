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

#include "config/commissioning/commissioning_host.h"
#include "config/commissioning/sdo_client.h"
#include "paramfile/parameter_line.h"

namespace vantor::config {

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

// The command "CAN-Bus scannen" (32813).
void RunBusScan(CommissioningHost& host);

}  // namespace vantor::config
