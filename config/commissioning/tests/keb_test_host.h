// A host for the converter's bit-rate change: the bus starts answer in
// order from a list (success once it is used up), the SDO exchange is
// scripted, and the log is text.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "config/commissioning/commissioning_host.h"
#include "config/commissioning/tests/fake_host.h"
#include "config/commissioning/tests/scripted_sdo.h"

namespace vantor::config::testing {

// Records each host call the bit-rate change makes as a text event in order, so tests compare
// whole sequences. Each bus start first records its controller code and runs onBusStart, then
// takes the next queued init result, or kLibraryOk once the queue is empty. SDO exchanges come
// from the scripted sdo member and the log is kept as text.
class KebTestHost final : public CommissioningHost {
 public:
  paramfile::ParameterList& Configuration() override { return configuration; }
  // Recorded so tests can see the configuration was never marked modified.
  void ConfigurationModified() override { events.push_back("modified"); }
  bool English() const override { return english; }
  QWidget* Window() override { return nullptr; }
  bool InitCncControl() override { return false; }
  void ExitControl() override { events.push_back("exit control"); }
  std::uint32_t InitCanBus(std::uint8_t baudRate) override {
    events.push_back("init " + std::to_string(baudRate));
    // Runs before the result is picked, so the hook also sees starts that then fail.
    if (onBusStart) onBusStart();
    if (initResults.empty()) return kLibraryOk;
    const std::uint32_t result = initResults.front();
    initResults.pop_front();
    return result;
  }
  void ExitCanBus() override { events.push_back("exit bus"); }
  void SetBusScanRunning(bool) override {}
  void ClearLogForScan() override {}
  ScanLog& Log() override { return log; }
  bool EscapePressed() override { return false; }
  void ShowCanError(std::uint32_t code) override {
    events.push_back("can error " + std::to_string(code));
  }
  void ShowMessage(const BilingualText& text) override {
    // Messages are recorded in the language the english flag picks.
    events.push_back(std::string(text.Pick(english)));
  }
  bool ConfirmLatencyMeasurement() override { return false; }
  void ShowOptimisationDone() override {}
  // Requests and answers go through sdo, whose requests list the tests inspect.
  SdoExchange Exchange() override { return sdo.Exchange(); }

  paramfile::ParameterList configuration = TestConfiguration("");
  std::vector<std::string> events;
  bool english = false;
  // A deque so results can be taken from the front in the order queued.
  std::deque<std::uint32_t> initResults;
  std::function<void()> onBusStart;
  TextLog log;
  ScriptedSdo sdo;
};

}  // namespace vantor::config::testing
