/*
 * Fetches the kernel's complete status record over the standard channel area and reads the
 * channel's axis and coordinate counts alongside it. Once the channel is released, it writes the
 * library's own version text into the record.
 */
#include "interface/requests/complete_status_fetch.h"

#include "common/command_codes.h"
#include "interface/link/channel_access.h"
#include "interface/link/library_version.h"

namespace vantor::interface {

namespace cb = common::communication_block;
namespace cs = common::complete_status;

common::StatusCode FetchCompleteStatus(FetchedStatus& fetched) {
  fetched.record = common::CompleteStatusRecord{};
  fetched.countsKnown = false;
  ChannelGrant grant;
  const auto acquired = AcquireChannel(AreaKind::Standard, HomingCheck::Refuse, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  auto block = grant.block();
  fetched.counts =
      BoundedStatusCounts(block.Get(cb::kAxisCount), block.Get(cb::kCurrentCoordinateCount));
  // Set before the request is sent, so the counts stay known even when the kernel then fails.
  fetched.countsKnown = true;
  const auto result =
      RunStandardRequest(grant, static_cast<std::uint32_t>(common::CommandCode::GetStatus), {});
  if (result != common::kKernelSuccess) return result;
  block.CopyOut(cb::kPayloadOffset, fetched.record.MutableBytes());
  grant.Release();
  fetched.record.SetText(cs::kLibraryVersion, kLibraryVersionText);
  return common::kLibrarySuccess;
}

}  // namespace vantor::interface
