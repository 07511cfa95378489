/*
 * Scans CAN nodes 1 to 127 over SDO uploads and writes one line into the log for each answering
 * node. RunBusScan reads the baud rate and wait time, initialises the bus, builds one SdoClient
 * and passes it to ScanNodes. For each node, ScanNodes writes a progress line, polls Escape and
 * calls ScanNode. ScanNode reads the device type and asks IdentifyModule for further objects until
 * it asks for none, then uploads the software version of a recognised module. The SDO error boxes
 * stay off for the whole scan.
 */
#include "config/commissioning/bus_scan.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/status_code.h"
#include "config/commissioning/module_identification.h"
#include "config/commissioning/scan_texts.h"
#include "paramfile/typed_access.h"

namespace vantor::config {

namespace {

constexpr int kFirstNode = 1;
constexpr int kLastNode = 127;
constexpr std::uint16_t kDeviceTypeIndex = 0x1000;
constexpr std::uint16_t kSoftwareVersionIndex = 0x100A;

std::string NodeText(const char* format, int node) {
  // 48 characters hold the progress text for any node up to 127; snprintf truncates anything
  // longer.
  char text[48];
  std::snprintf(text, sizeof text, format, node);
  return text;
}

// One upload of what identification asks for.
UploadedObject Upload(SdoClient& client, int node, const ObjectRequest& object) {
  // Each result keeps its request and stays failed, with value 0 and empty text, until an upload
  // succeeds.
  UploadedObject upload{object, false, 0, {}};
  client.SetupRequest(object.index, object.subindex, static_cast<std::int8_t>(node));
  switch (object.width) {
    case UploadWidth::kByte: {
      std::uint8_t byte = 0;
      upload.ok = client.UploadByte(byte);
      // The byte is widened into the same value field that a long upload fills.
      upload.value = byte;
      break;
    }
    case UploadWidth::kLong:
      upload.ok = client.UploadLong(upload.value);
      break;
    case UploadWidth::kText:
      upload.ok = client.UploadString(upload.text);
      break;
  }
  return upload;
}

bool HardwareDefect(const SdoClient& client) {
  return client.GetLastSdoResult() == common::kDriverNoController;
}

enum class NodeOutcome { kNext, kHardwareDefect };

NodeOutcome ScanNode(SdoClient& client, ScanLog& log, int node, bool pciCard, bool english) {
  std::uint32_t deviceType = 0;
  client.SetupRequest(kDeviceTypeIndex, 0, static_cast<std::int8_t>(node));
  if (!client.UploadLong(deviceType)) {
    // Clears this node's progress line, so a silent node leaves no trace in the log.
    log.ReplaceLastLine("");
    // A timeout means nothing answered at this id, so the scan moves on.
    if (client.GetLastSdoResult() == common::kKernelCanMessageTimeout) return NodeOutcome::kNext;
    // Only a missing controller stops the whole scan; any other failure prints an unknown-module
    // line.
    if (HardwareDefect(client)) {
      log.Append(ScanHardwareDefectText(pciCard, english));
      return NodeOutcome::kHardwareDefect;
    }
    // A line of its own: the next progress line must not overwrite it.
    log.Append(ScanLine(node, kUnknownModule, std::nullopt) + "\r\n");
    return NodeOutcome::kNext;
  }
  std::vector<UploadedObject> uploads;
  IdentificationStep step = IdentifyModule(node, deviceType, uploads);
  // Each pass hands IdentifyModule every upload so far, failed ones included. A hardware defect
  // during the loop ends the whole scan.
  while (step.next) {
    uploads.push_back(Upload(client, node, *step.next));
    if (!uploads.back().ok && HardwareDefect(client)) {
      log.ReplaceLastLine("");
      log.Append(ScanHardwareDefectText(pciCard, english));
      return NodeOutcome::kHardwareDefect;
    }
    step = IdentifyModule(node, deviceType, uploads);
  }
  std::optional<std::string> version;
  // The version is read only for a named module; a failed read leaves it out of the line.
  if (step.kind != kUnknownModule) {
    const UploadedObject read =
        Upload(client, node, {kSoftwareVersionIndex, 0, UploadWidth::kText});
    if (read.ok) version = read.text;
  }
  log.ReplaceLastLine(ScanLine(node, step.kind, version) + "\r\n");
  return NodeOutcome::kNext;
}

}  // namespace

std::optional<ScanSettings> ReadScanSettings(const paramfile::ParameterList& configuration) {
  ScanSettings settings;
  double wait = 0;
  if (paramfile::GetParameterByte(configuration, "CAN-Hardware", "BaudRateForCan",
                                  settings.baudRate) != paramfile::AccessResult::Ok ||
      paramfile::GetParameterDouble(configuration, "CAN-Software", "CanMsgMaxWaitTime", wait) !=
          paramfile::AccessResult::Ok) {
    return std::nullopt;
  }
  // The conversion to an integer is defined only for what fits.
  if (!std::isfinite(wait) || wait < 0 ||
      wait > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::nullopt;
  }
  // Truncates toward zero: 2500.9 becomes 2500.
  settings.timeoutUs = static_cast<std::uint32_t>(wait);
  std::uint8_t interface = 0;
  if (paramfile::GetParameterByte(configuration, "CAN-Hardware", "CanInterface", interface) !=
      paramfile::AccessResult::Ok) {
    // A missing CanInterface counts as 0 rather than as a failure.
    interface = 0;
  }
  settings.pciCard = interface != 0;
  return settings;
}

bool ScanNodes(SdoClient& client, ScanLog& log, const std::function<bool()>& escapePressed,
               bool pciCard, bool english) {
  bool aborted = false;
  for (int node = kFirstNode; node <= kLastNode; ++node) {
    // The carriage return without a line feed lets the node's result or the next progress text
    // replace this line.
    log.Append(NodeText("Node_CanID = %3d\r", node));
    if (escapePressed && escapePressed()) {
      aborted = true;
      break;
    }
    // A hardware defect ends the loop without setting aborted, so the completion line follows it.
    if (ScanNode(client, log, node, pciCard, english) == NodeOutcome::kHardwareDefect) break;
  }
  log.Append(aborted ? kScanAbortedLine : kScanCompletedLine);
  return aborted;
}

void RunBusScan(CommissioningHost& host) {
  host.SetBusScanRunning(true);
  // The controller's initialisation ends before the CAN-only one starts.
  host.ExitControl();
  host.ClearLogForScan();
  ScanLog& log = host.Log();
  const bool english = host.English();
  const std::optional<ScanSettings> settings = ReadScanSettings(host.Configuration());
  if (!settings) {
    log.Append(kScanSettingsUnreadable.Pick(english));
    host.SetBusScanRunning(false);
    return;
  }
  const std::uint32_t initialised = host.InitCanBus(settings->baudRate);
  if (IsCorvelFailure(initialised)) {
    log.Append(BusInitialisationFailureText(initialised, settings->pciCard, english));
    host.SetBusScanRunning(false);
    return;
  }
  // The device-type index and node 1 are only the starting request; ScanNode sets up each request
  // itself.
  SdoClient client(kDeviceTypeIndex, 0, 1, settings->timeoutUs, host.Exchange());
  ResetSdoErrorBox(false);
  log.Append(kScanStartLine);
  ScanNodes(client, log, [&host] { return host.EscapePressed(); }, settings->pciCard, english);
  host.ExitCanBus();
  ResetSdoErrorBox(true);
  host.SetBusScanRunning(false);
}

}  // namespace vantor::config
