/*
 * Runs the controller test commands through a ControllerHost, which supplies the library calls,
 * shared flags, configuration and display. Reset and diagnosis need InitCncControl first. Reset
 * clears ControllerResetDone before calling, so a failed reset leaves it false. The version
 * command leaves control, queries the CAN driver using CAN-Hardware settings, then shows the
 * driver line with the library's version record.
 */
#include "config/controller/controller_commands.h"

#include "config/controller/version_texts.h"
#include "config/controller_link.h"
#include "paramfile/typed_access.h"

namespace vantor::corvel {
namespace {

// The leave request's axis argument: X, Y and Z.
constexpr std::uint32_t kLeaveAxes = 7;

// A null list or any non-Ok access returns the fallback, so CanInterface defaults to 0 and
// KernelModus to 1.
std::uint8_t ByteOr(const paramfile::ParameterList* list, std::string_view key,
                    std::uint8_t fallback) {
  std::uint8_t value = fallback;
  if (list == nullptr || paramfile::GetParameterByte(*list, "CAN-Hardware", key, value) !=
                             paramfile::AccessResult::Ok) {
    return fallback;
  }
  return value;
}

}  // namespace

void RunReset(ControllerHost& host) {
  if (!host.InitCncControl()) return;
  ControllerFlags& flags = host.Flags();
  flags.controllerResetDone.store(false);
  const std::uint32_t result = host.Calls().reset();
  if (Succeeded(result)) {
    flags.controllerResetDone.store(true);
  } else {
    host.ShowCanError(ShownCanErrorCode(result));
  }
}

void RunLeaveLimitSwitches(ControllerHost& host) {
  const std::uint32_t result = host.Calls().leaveHwls(kLeaveAxes, 0);
  if (!Succeeded(result)) host.ShowCanError(ShownCanErrorCode(result));
}

void RunDiagnosis(ControllerHost& host) {
  if (host.InitCncControl()) host.Calls().diagnosis();
}

void RunSoftwareVersion(ControllerHost& host) {
  host.ExitControl();
  const paramfile::ParameterList* list = host.Configuration();
  const CanDriverQuery driver =
      host.QueryCanDriver(ByteOr(list, "CanInterface", 0), ByteOr(list, "KernelModus", 1));
  if (driver.closeFailed) host.ShowText(QString::fromLatin1(kDriverCloseFailedText));
  const QString driverLine = DriverVersionLine(driver.version);
  LinkoraVersionRecord record{};
  const std::uint32_t result = host.Calls().getVersion(record);
  if (!Succeeded(result)) {
    host.ShowCanError(ShownCanErrorCode(result));
    return;
  }
  host.ShowBox(QString::fromLatin1(kVersionBoxCaption), VersionBoxText(record, driverLine));
}

}  // namespace vantor::corvel
