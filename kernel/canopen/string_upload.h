// The upload of a visible string (a device name, a software version) on a
// node's request slot, one cycle at a time: expedited or in segments, kept
// to at most 49 characters. A longer text is cut there, the server told by
// an abort frame that the transfer ends, and the upload still succeeds
// with the 49 characters it kept.
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/canopen/node_object.h"
#include "kernel/canopen/request_record.h"
#include "kernel/canopen/sdo_client.h"

namespace vantor::canopen {

// The request record of a string upload.
namespace string_upload_request {
inline constexpr common::Field<std::uint16_t, 0> kIndex{};
inline constexpr common::Field<std::uint8_t, 2> kSubindex{};
inline constexpr common::Field<std::uint8_t, 3> kToggle{};
inline constexpr common::Field<std::uint32_t, 4> kRemaining{};
inline constexpr common::Field<std::uint32_t, 8> kReceived{};
inline constexpr std::size_t kMaxText = 49;
inline constexpr common::BytesField<12, kMaxText + 1> kText{};  // zero-terminated
static_assert(kText.kEnd <= kRequestRecordSize);
}  // namespace string_upload_request

// The steps of an upload; a step function that goes on after the text
// numbers its own steps from `kStringUploadSteps + 1`.
inline constexpr std::int32_t kStringUploadFirstStep = 1;
inline constexpr std::int32_t kStringUploadSteps = 4;

// Fills the record for the upload of `index`/`subindex`, the text empty.
void PrepareStringUpload(RequestRecord& record, std::uint16_t index,
                         std::uint8_t subindex) noexcept;

// One cycle of the upload at the slot's step (1 to 4). Done: the slot's
// request result holds the outcome, the record the terminated text; the
// slot itself is not finished, so that the caller may go on.
CheckState StepStringUpload(CycleContext& cycle, NodeObject& node) noexcept;

// Step function of a bare string upload on node `nodeNumber` (1-based).
void StringUploadStep(CycleContext& cycle, std::uint32_t nodeNumber) noexcept;

// The text the upload left in the record.
std::string_view UploadedText(const RequestRecord& record) noexcept;

}  // namespace vantor::canopen
