// A stand-in for the program around the commissioning commands: it records
// what the commands ask of it, in order, keeps the log as text and serves
// the SDO exchange from a fake bus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/commissioning/commissioning_host.h"
#include "config/commissioning/tests/fake_bus.h"
#include "paramfile/parameter_file.h"
#include "paramfile/schema.h"

namespace vantor::config::testing {

// The view's log as text: the last line is what follows the last "\n".
class TextLog final : public ScanLog {
 public:
  void Append(std::string_view text) override { text_ += text; }
  // Drops everything after the last '\n', or all the text when there is none, then appends: "a\nb"
  // with "c" becomes "a\nc", so a progress line ending only in '\r' is overwritten.
  void ReplaceLastLine(std::string_view text) override {
    const std::size_t lineStart = text_.rfind('\n');
    text_.resize(lineStart == std::string::npos ? 0 : lineStart + 1);
    text_ += text;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// A configuration of the configuration program with these lines.
inline paramfile::ParameterList TestConfiguration(const std::string& lines) {
  // Dereferences the read result, so the lines must form a readable configuration.
  return *paramfile::ReadParameterText(
      "; test\n[Version]\nID = " + std::string(paramfile::kInitialisationFileIdentifier) + "\n" +
          lines,
      paramfile::SchemaEdition::ConfigurationProgram);
}

// Each call the commands make is appended to events, and its answers come from the public fields,
// which a test sets before running a command.
class FakeHost final : public CommissioningHost {
 public:
  explicit FakeHost(const std::string& lines) : configuration(TestConfiguration(lines)) {}

  paramfile::ParameterList& Configuration() override { return configuration; }
  void ConfigurationModified() override { events.push_back("modified"); }
  bool English() const override { return english; }
  QWidget* Window() override { return nullptr; }
  bool InitCncControl() override {
    events.push_back("init control");
    return controllerReady;
  }
  void ExitControl() override { events.push_back("exit control"); }
  // The baud rate goes into the event as a number, e.g. "init 5".
  std::uint32_t InitCanBus(std::uint8_t baudRate) override {
    events.push_back("init " + std::to_string(baudRate));
    return initResult;
  }
  void ExitCanBus() override { events.push_back("exit bus"); }
  void SetBusScanRunning(bool running) override { events.push_back(running ? "running" : "idle"); }
  void ClearLogForScan() override { events.push_back("clear"); }
  ScanLog& Log() override { return log; }
  // Escape is never pressed, so scans run to their end.
  bool EscapePressed() override { return false; }
  void ShowCanError(std::uint32_t code) override {
    events.push_back("can error " + std::to_string(code));
  }
  void ShowMessage(const BilingualText& text) override {
    // Messages are recorded as their text, in English or German according to english.
    events.push_back(std::string(text.Pick(english)));
  }
  bool ConfirmLatencyMeasurement() override {
    events.push_back("ask");
    return confirm;
  }
  void ShowOptimisationDone() override { events.push_back("done"); }
  SdoExchange Exchange() override { return bus.Exchange(); }
  // The record is filled even when latencyResult reports a failure.
  std::uint32_t GetLatencyTime(LinkoraTimingRecord& record) override {
    events.push_back("latency");
    record = latency;
    return latencyResult;
  }

  paramfile::ParameterList configuration;
  std::vector<std::string> events;
  bool english = true;
  bool controllerReady = true;
  bool confirm = true;
  // Both results default to 0x09140000, the code FakeBus returns for each answered request.
  std::uint32_t initResult = 0x09140000;
  std::uint32_t latencyResult = 0x09140000;
  LinkoraTimingRecord latency{};
  TextLog log;
  FakeBus bus;
};

}  // namespace vantor::config::testing
