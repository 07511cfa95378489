// The driver tests' side of Probex: one device handle opened by name, the
// single driver requests sent on it, and the states that drive the menu's
// check marks. Each request's outcome comes back as the text its result
// box shows; nothing here shows a window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/driver_records.h"
#include "platform/os/device/device_handle.h"
#include "testprog/port_records.h"

namespace vantor::testprog {

inline constexpr std::string_view kOpenedText = "Treiberöffnen erfolgreich!";
inline constexpr std::string_view kOpenFailedText = "Treiberöffnen nicht möglich!";
inline constexpr std::string_view kBadExtensionText = "Fehlerhafte Namenerweiterung vom Treiber!";
inline constexpr std::string_view kClosedText = "Treiber geschlossen!";
inline constexpr std::string_view kBadFrequencyText = "Falscher Wert der PC-Frequenz";
inline constexpr std::string_view kInputValuePrefix = "Eingabewert = ";

// The device name of a name as entered: upper-cased; a name with a '.'
// must end in ".SYS" from its last '.' on and is cut there. Nothing for
// any other extension.
std::optional<std::string> DriverDeviceName(std::string_view entered);

// The texts of the two timing answers (status already 0x09100000 or not).
std::string LatencyText(const common::LatencyRecord& answer);
std::string RunTimeText(const common::RunTimeRecord& answer);

// What a request brought back: the text of a failed request, or the
// driver's status word with the answer in the caller's buffer.
struct DriverAnswer {
  bool delivered = false;
  std::string failureText;  // set when not delivered
  std::uint32_t status = 0;
};

class DriverSession {
 public:
  bool IsOpen() const { return handle_.valid(); }
  bool Claimed() const { return IsOpen() && claimed_; }
  bool RunActive() const { return runActive_; }
  bool WatchdogEnabled() const { return watchdogEnabled_; }

  // Each returns the text of its result box.
  std::string Open(std::string_view enteredName);
  std::string Close();
  std::string Claim();
  std::string Release();
  std::string StartRun(const common::RunRecord& run);
  std::string StopRun();
  std::string EnableWatchdog();
  std::string DisableWatchdog();
  std::string RunTime();
  std::string Latency();
  std::string DynamicPortIn(std::uint16_t address);
  std::string DynamicPortOut(std::uint16_t address, std::uint8_t value);
  // The table as the driver kept it; the text of the status.
  std::string ReportStaticPorts(PortTable& table);
  // The table with its status, for "&Abfragen" and before an access.
  DriverAnswer StaticPortConfiguration(PortTable& table);
  DriverAnswer AccessStaticPorts(AccessSlots& access);

  // Sends one request whose output length and status offset come from the
  // request table; `output` is zeroed first.
  DriverAnswer Send(std::uint32_t controlCode, std::span<const std::uint8_t> input,
                    std::span<std::uint8_t> output);

 private:
  // A request with only a status word as answer; on 0x09100000 `onSuccess`
  // sets the state it drives.
  std::string StatusRequest(std::uint32_t controlCode, std::span<const std::uint8_t> input,
                            bool* state, bool valueOnSuccess);

  os::DeviceHandle handle_;
  bool claimed_ = false;
  bool runActive_ = false;
  bool watchdogEnabled_ = false;
};

}  // namespace vantor::testprog
