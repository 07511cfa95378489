// A stand-in for the program around the controller tests: it records what
// they ask of it, in order, and answers the library calls from scripts.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/controller/controller_host.h"
#include "paramfile/parameter_file.h"
#include "paramfile/schema.h"

namespace vantor::corvel::testing {

// The scripted controller results default to this value, and the commands take it as success: a
// reset answered with it sets controllerResetDone.
inline constexpr std::uint32_t kOk = 0x09140000;

// Puts a comment and a [Version] section with the program's file identifier before the given
// lines, so any section text reads as an initialisation file. The lines must parse, because the
// optional result is dereferenced directly.
inline paramfile::ParameterList TestConfiguration(const std::string& lines) {
  return *paramfile::ReadParameterText(
      "; test\n[Version]\nID = " + std::string(paramfile::kInitialisationFileIdentifier) + "\n" +
          lines,
      paramfile::SchemaEdition::ConfigurationProgram);
}

class FakeControllerHost : public ControllerHost {
 public:
  // Each scripted controller call records its event and returns the matching public field as it
  // stands at call time. A test may therefore change a result after construction, up to the moment
  // it runs a command.
  explicit FakeControllerHost(const std::string& lines = "")
      : configuration_(TestConfiguration(lines)) {
    calls_.reset = [this] { return Record("mctl_Reset", resetResult); };
    calls_.leaveHwls = [this](std::uint32_t mask, std::uint32_t unused) {
      return Record("mctl_LeaveHWLS " + std::to_string(mask) + " " + std::to_string(unused),
                    leaveResult);
    };
    // The diagnosis always returns an error code, which lets the tests show that the diagnosis
    // command never checks its result.
    calls_.diagnosis = [this] { return Record("mctl_Diagnosis", 0xC9130006u); };
    // Copies versionRecord into the caller's record before returning versionResult, so the record
    // is filled even when the result is a failure.
    calls_.getVersion = [this](LinkoraVersionRecord& record) {
      record = versionRecord;
      return Record("mctl_GetVersion", versionResult);
    };
    // A mask with no entry in referenceResults succeeds with kOk.
    calls_.reference = [this](std::uint32_t mask) {
      const auto found = referenceResults.find(mask);
      return Record("mctl_Reference " + std::to_string(mask),
                    found == referenceResults.end() ? kOk : found->second);
    };
    calls_.referenceBreak = [this] { return Record("mctl_ReferenceBreak", kOk); };
    ScriptPivex();
  }

  const paramfile::ParameterList* Configuration() override { return &configuration_; }
  bool English() const override { return english; }
  QWidget* Window() override { return nullptr; }
  ControllerFlags& Flags() override { return flags; }
  // Records the request and answers with controllerReady, without touching controllerInitialised
  // or any other flag.
  bool InitCncControl() override {
    events.push_back("init control");
    return controllerReady;
  }
  void ExitControl() override { events.push_back("exit control"); }
  // Interface kind 1 gets an empty answer whatever driverVersion holds, which is why the PC/104
  // case shows an unidentified driver. Every other kind returns the scripted version and close
  // result.
  CanDriverQuery QueryCanDriver(std::uint32_t interfaceKind, std::uint32_t kernelMode) override {
    events.push_back("driver " + std::to_string(interfaceKind) + " " + std::to_string(kernelMode));
    if (interfaceKind == 1) return {};
    return {.version = driverVersion, .closeFailed = driverCloseFails};
  }
  void ShowCanError(std::uint32_t code) override {
    events.push_back("can error " + std::to_string(code));
  }
  // Records only the text for the host's current language, so a test chooses German or English
  // through the english field.
  void ShowMessage(std::string_view german, std::string_view english) override {
    events.push_back("message " + std::string(this->english ? english : german));
  }
  void ShowText(const QString& text) override { events.push_back("text " + text.toStdString()); }
  void ShowBox(const QString& caption, const QString& text) override {
    events.push_back("box " + caption.toStdString());
    boxText = text;
  }
  ControllerCalls& Calls() override { return calls_; }
  PivexCalls& Pivex() override { return pivex_; }

  // Results the scripted calls give.
  bool controllerReady = true;
  bool english = false;
  std::uint32_t resetResult = kOk;
  std::uint32_t leaveResult = kOk;
  std::uint32_t versionResult = kOk;
  LinkoraVersionRecord versionRecord{};
  std::optional<common::DriverVersion> driverVersion;
  bool driverCloseFails = false;
  std::map<std::uint32_t, std::uint32_t> referenceResults;
  // pivex results by function name (success unless named).
  std::map<std::string, std::uint32_t> pivexResults;
  PivexAxisStatus status{};

  // The flag record the commands set; the tests read it after each command.
  ControllerFlags flags;
  std::vector<std::string> events;
  QString boxText;

 private:
  std::uint32_t Record(std::string event, std::uint32_t result) {
    events.push_back(std::move(event));
    return result;
  }
  // " 1 2": each number after a space, appended piece by piece: GCC 12's
  // Release inlining of a literal + string temporary reports a false overlap
  // (-Wrestrict).
  static std::string Numbers(std::initializer_list<std::int64_t> numbers) {
    std::string text;
    for (const std::int64_t number : numbers) {
      text += ' ';
      text += std::to_string(number);
    }
    return text;
  }
  // The result is looked up by the bare function name, not by its arguments. One entry in
  // pivexResults therefore makes every call of that function fail, on any axis.
  std::uint32_t RecordPivex(const std::string& name, std::string arguments) {
    events.push_back(name + arguments);
    const auto found = pivexResults.find(name);
    return found == pivexResults.end() ? PIVEX_OK : found->second;
  }
  void ScriptPivex() {
    auto value = [this](const char* name) {
      return [this, name](std::uint32_t axis, std::int32_t value) {
        return RecordPivex(name, Numbers({axis, value}));
      };
    };
    auto only = [this](const char* name) {
      return [this, name](std::uint32_t axis) {
        return RecordPivex(name, Numbers({axis}));
      };
    };
    // The display's reads are not recorded: the timer makes them at will.
    auto read = [](std::int32_t number) {
      // Each read writes its fixed number: 1234 for the position, 1200 for the NC position and 56
      // for the velocity. The position label test expects exactly these three.
      return [number](std::uint32_t, std::int32_t* out) {
        *out = number;
        return PIVEX_OK;
      };
    };
    pivex_.setVelocity = value("SetVelocity");
    pivex_.setAcceleration = value("SetAcceleration");
    pivex_.moveAbs = value("MoveAbs");
    pivex_.moveRel = value("MoveRel");
    pivex_.rotate = value("Rotate");
    pivex_.breakMotion = only("Break");
    pivex_.reset = only("Reset");
    pivex_.start = only("Start");
    pivex_.stop = only("Stop");
    pivex_.abort = only("Abort");
    pivex_.leaveHwls = only("LeaveHWLS");
    pivex_.reference = only("Reference");
    pivex_.referenceActPos = only("ReferenceActPos");
    pivex_.enableSupervision = only("EnableSupervision");
    pivex_.synchronize = [this](std::uint32_t axis, std::uint32_t partner) {
      return RecordPivex("Synchronize", Numbers({axis, partner}));
    };
    pivex_.getPosition = read(1234);
    pivex_.getPositionNc = read(1200);
    pivex_.getActVelocity = read(56);
    // Copies the public status record on every call, so a test sets the status fields before the
    // dialog opens.
    pivex_.getStatus = [this](std::uint32_t, PivexAxisStatus& out) {
      out = status;
      return PIVEX_OK;
    };
    pivex_.waitForEvent = [this](std::uint32_t axis, std::uint32_t event, std::int32_t timeout,
                                 std::uint32_t sleep) {
      // All four arguments are recorded as given, so a wait on axis 2 for event 1 with timeout -1
      // and sleep 50 appears as "WaitForEvent 2 1 -1 50".
      return RecordPivex("WaitForEvent", Numbers({axis, event, timeout, sleep}));
    };
    pivex_.initSystemWatchThread = [this] { return RecordPivex("InitSystemWatchThread", ""); };
    pivex_.exitSystemWatchThread = [this] { return RecordPivex("ExitSystemWatchThread", ""); };
    // Rows below 0x20 give "Zeile n" or "row n", so a test can see which row a result picked; for
    // example, PIVEX_E_AXIS_FAULT shows row 11. Rows at 0x20 or above give nothing.
    pivex_.errorText = [](std::uint32_t row, bool english) -> std::optional<std::string> {
      if (row >= 0x20) return std::nullopt;
      return (english ? "row " : "Zeile ") + std::to_string(row);
    };
  }

  paramfile::ParameterList configuration_;
  ControllerCalls calls_;
  PivexCalls pivex_;
};

}  // namespace vantor::corvel::testing
