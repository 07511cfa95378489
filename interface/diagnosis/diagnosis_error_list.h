// The drive errors of the external handling axes, gathered by SDO for the
// diagnosis snapshot.
#pragma once

#include <cstdint>
#include <functional>

#include "common/status_code.h"
#include "interface/include/linkora.h"

namespace vantor::interface {

// What the diagnosis reads of one drive.
struct DriveReadings {
  std::uint16_t statusword = 0;
  std::int8_t modesOfOperation = 0;
  std::int32_t positionDemand = 0;
  std::int32_t minPositionLimit = 0;
  std::int32_t maxPositionLimit = 0;
  std::uint32_t digitalInputs = 0;
  std::uint8_t handOperation = 0;
  std::uint32_t errorField = 0;
};

// One expedited upload of an object, each answer awaited at most
// `timeoutMicroseconds`: its four data bytes as a little-endian word, or
// the failure (0xC9130007 for an answer that is no expedited upload of
// that object).
using ObjectUpload =
    std::function<common::StatusCode(std::uint8_t node, std::uint16_t index, std::uint8_t subindex,
                                     std::uint32_t timeoutMicroseconds, std::uint32_t& value)>;

// Reads the drive's objects in order; the first failure ends the reads.
[[nodiscard]] common::StatusCode ReadDrive(std::uint8_t node, std::uint32_t timeoutMicroseconds,
                                           const ObjectUpload& upload, DriveReadings& readings);

// The entry of handling axis `axis` from a drive that answered.
void FillAnsweredAxis(LinkoraDiagnosisErrorList& list, std::size_t axis,
                      const DriveReadings& readings);
// The entry of a drive whose read failed with `result`: every word set,
// drive error index 0, status not valid.
void FillFailedAxis(LinkoraDiagnosisErrorList& list, std::size_t axis, common::StatusCode result);

// The whole list: every axis of the handling-axis list with a CAN node id
// (1..127) is read; a failing drive is marked and the others still read.
void CollectDiagnosisErrors(const LinkoraExtHandlingAxisList& axes, const ObjectUpload& upload,
                            LinkoraDiagnosisErrorList& list);

}  // namespace vantor::interface
