// What the commissioning commands need of the program around them: the
// loaded configuration, the controller link of the document, the view's
// log and the frame's boxes. The view implements it once and hands it to
// each command's entry point; tests give a stand-in.
#pragma once

#include <cstdint>

#include "config/commissioning/scan_texts.h"
#include "config/commissioning/sdo_client.h"
#include "interface/include/linkora.h"
#include "paramfile/parameter_line.h"

class QWidget;

namespace vantor::config {

// Where the scan writes: the view's message log.
class ScanLog {
 public:
  virtual ~ScanLog() = default;
  virtual void Append(std::string_view text) = 0;
  // Replaces the log's last line (after its last line break).
  virtual void ReplaceLastLine(std::string_view text) = 0;
};

class CommissioningHost {
 public:
  virtual ~CommissioningHost() = default;

  // The loaded configuration (the document's line list).
  virtual paramfile::ParameterList& Configuration() = 0;
  // A command changed a key of it: the document becomes modified.
  virtual void ConfigurationModified() = 0;
  virtual bool English() const = 0;
  // The parent of the commands' dialogs.
  virtual QWidget* Window() = 0;

  // The controller link: the full initialisation (true when the controller
  // is ready), its end, and the CAN-only initialisation with the baud-rate
  // code (a library result) and its end.
  virtual bool InitCncControl() = 0;
  virtual void ExitControl() = 0;
  virtual std::uint32_t InitCanBus(std::uint8_t baudRate) = 0;
  virtual void ExitCanBus() = 0;

  virtual void SetBusScanRunning(bool running) = 0;
  // Replaces the log's text by as many empty lines as it had, then writes
  // the file information block.
  virtual void ClearLogForScan() = 0;
  virtual ScanLog& Log() = 0;
  // Handles what is pending; true once Escape was pressed during the scan.
  virtual bool EscapePressed() = 0;

  // The frame's error box for a library failure (the code with its top four
  // bits cleared), and a German/English message.
  virtual void ShowCanError(std::uint32_t code) = 0;
  virtual void ShowMessage(const BilingualText& text) = 0;
  // The optimisation's question (string 62461, "No" preselected): true for
  // Yes; and its closing note (string 62462).
  virtual bool ConfirmLatencyMeasurement() = 0;
  virtual void ShowOptimisationDone() = 0;

  // The library calls, replaced in tests.
  virtual SdoExchange Exchange() { return &cpctl_ComViaSdo; }
  virtual std::uint32_t GetLatencyTime(LinkoraTimingRecord& record) {
    return fnGetLatencyTime(&record);
  }
};

}  // namespace vantor::config
