/*
 * Opens a CAN driver device at the path that an interface type and a channel select, asks it for
 * its fixed-size version record, and closes it again. QueryCanDriverVersion runs these three steps
 * in that order on one handle. A failed open leaves the result empty and skips both the request
 * and the close.
 */
#include "config/driver_access.h"

#include <string>

#include "common/driver_requests.h"

namespace vantor::corvel {

std::optional<os::DeviceHandle> OpenCanDriver(std::uint32_t interfaceType, std::uint32_t channel) {
  std::string path;
  // Only type 0, whatever the channel, and type 2 with channel 1..4 map to a path; for example
  // type 2 with channel 3 appends "3".
  if (interfaceType == 0) {
    path = "\\\\.\\Ravund";
  } else if (interfaceType == 2 && channel >= 1 && channel <= 4) {
    path = "\\\\.\\tarnis" + std::to_string(channel);
  } else {
    return std::nullopt;
  }
  os::DeviceHandle::OpenResult opened = os::DeviceHandle::Open(path);
  if (opened.error != os::DeviceOpenError::kNone || !opened.handle.valid()) return std::nullopt;
  return std::move(opened.handle);
}

std::optional<common::DriverVersion> QueryDriverVersion(os::DeviceHandle& handle) {
  common::DriverVersionRecord record;
  const os::DeviceRequestResult result = handle.Control(
      common::IOCTL_CAN_GET_VERSION, {},
      std::span<std::uint8_t>(record.WriteData(), common::kDriverVersionRecordSize));
  // A short answer counts as a failure, so a partly filled record is never read.
  if (result.status != os::kStatusSuccess ||
      result.bytesReturned != common::kDriverVersionRecordSize) {
    return std::nullopt;
  }
  namespace field = common::driver_version_record;
  return common::DriverVersion{record.Get(field::kInterfaceKind), record.Get(field::kMajor),
                               record.Get(field::kMinor), record.Get(field::kZero),
                               record.Get(field::kBuild)};
}

bool CloseCanDriver(os::DeviceHandle& handle) { return handle.Close(); }

CanDriverQuery QueryCanDriverVersion(std::uint32_t interfaceType, std::uint32_t channel) {
  std::optional<os::DeviceHandle> driver = OpenCanDriver(interfaceType, channel);
  if (!driver) return {};
  CanDriverQuery query{.version = QueryDriverVersion(*driver)};
  // The close runs even when the version request failed, and its outcome is reported separately
  // from the version.
  query.closeFailed = !CloseCanDriver(*driver);
  return query;
}

}  // namespace vantor::corvel
