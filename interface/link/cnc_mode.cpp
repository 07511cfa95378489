/*
 * Enters and leaves CNC mode for the channel this process is linked to, counting the channel's CNC
 * users in the link's CNC semaphore. Entry and exit both take the standard request area through
 * AcquireChannel and then the SDO area's mutex, so no request of either area runs while the count
 * and the path buffer change. The first user creates the path buffer mapping and sends command 12.
 * Later users check their record against what the first user left in the block and open its
 * mapping. The last user to leave sends command 13.
 */
#include "interface/link/cnc_mode.h"

#include "common/path_buffer.h"
#include "interface/link/channel_access.h"
#include "interface/link/dll_path_buffer.h"
#include "platform/os/wait.h"

namespace vantor::interface {

namespace cb = common::communication_block;
namespace cir = common::cnc_init_record;
namespace pb = common::path_buffer;

namespace {

std::string_view PathBufferName(common::Channel channel) {
  return common::ChannelObjectName(channel, common::ChannelObject::PathBufferMapping);
}

// Holds the SDO area's mutex beside the standard one.
class SdoMutexHold {
 public:
  explicit SdoMutexHold(RequestArea& sdo) : sdo_(sdo), held_(AcquireMutex(sdo.mutex)) {}
  // Releases only a mutex this object took, so a failed acquire releases nothing; callers check
  // held() before going on.
  ~SdoMutexHold() {
    if (held_) sdo_.mutex.Release();
  }
  SdoMutexHold(const SdoMutexHold&) = delete;
  SdoMutexHold& operator=(const SdoMutexHold&) = delete;
  bool held() const { return held_; }

 private:
  RequestArea& sdo_;
  bool held_;
};

// Entered with the semaphore count at 0, and it becomes 1 only on success; any refusal leaves 0,
// so the next caller is again taken as first user.
[[nodiscard]] common::StatusCode InitializeAsFirstUser(LinkState& link, ChannelGrant& grant,
                                                       CncInitImage& image) {
  const auto& record = image.record;
  // A record with kDeclareMode set is accepted only from a later user; as first user it ends with
  // kLibraryCncNotInitialized.
  if (record.Get(cir::kDeclareMode) != 0) return common::kLibraryCncNotInitialized;
  const auto payload = PackCncInitPayload(image);
  if (!payload) return common::kLibraryCallParameterInvalid;

  const std::uint32_t capacity = record.Get(cir::kDllPathPufVecMaxNo);
  // The NoCan channel gets no path buffer mapping, so the header helpers report nothing for it.
  if (link.channel != common::Channel::NoCan) {
    const auto size = pb::MappingSize(capacity);
    if (!size) return common::kLibraryCallParameterInvalid;
    auto mapping = os::Mapping::CreateOrOpen(PathBufferName(link.channel), *size);
    if (!mapping) return common::kLibraryOutOfResources;
    link.pathBuffer = mapping.take();
    // The header is set off and empty before the kernel is asked, since CreateOrOpen may open an
    // existing mapping; the capacity is written only after success.
    if (auto header = PathBufferHeader(link.pathBuffer)) {
      header->Set(pb::kEnabled, 0);
      header->Set(pb::kCount, 0);
    }
  }

  const auto result = RunStandardRequest(grant, 12, *payload);
  // On failure the mapping is closed again and the count stays at 0; the kernel's not-initialised
  // answer is reported as already initialised.
  if (result != common::kKernelSuccess) {
    link.pathBuffer.Close();
    return result == common::kKernelCncNotInitialized ? common::kLibraryCncAlreadyInitialized
                                                      : result;
  }
  link.cncSemaphore.Release();
  link.cncMode = true;
  auto block = grant.block();
  // JoinAsLaterUser compares later users' records with these block values.
  block.Set(cb::kConfiguredCoordinateCount, static_cast<std::uint32_t>(record.Get(cir::kCoorNo)));
  block.Set(cb::kCurrentCoordinateCount, static_cast<std::uint32_t>(record.Get(cir::kCoorNo)));
  block.Set(cb::kAxisCount, static_cast<std::uint32_t>(record.Get(cir::kAxisNo)));
  block.Set(cb::kHandlingAxisCount, static_cast<std::uint32_t>(record.Get(cir::kHandlingAxisNo)));
  block.Set(cb::kCoor32BitFormat, record.Get(cir::kCoor32BitFormat));
  if (auto header = PathBufferHeader(link.pathBuffer)) {
    header->Set(pb::kEnabled, 0);
    header->Set(pb::kCapacity, capacity);
    header->Set(pb::kCount, 0);
  }
  return common::kLibrarySuccess;
}

// Entered with one count already taken by InitCncMode's second wait. With two users before, the
// count goes 3, 2, 1 during the check; success gives back two, leaving 3, and a refusal gives back
// one, leaving 2.
[[nodiscard]] common::StatusCode JoinAsLaterUser(LinkState& link, ChannelGrant& grant,
                                                 CncInitImage& image) {
  auto& record = image.record;
  // The count taken from the other user goes back on every refusal.
  const auto refuse = [&](common::StatusCode code) {
    link.cncSemaphore.Release();
    return code;
  };
  // Without kDeclareMode the kernel must be marked shared and the record must repeat the first
  // user's coordinate, axis and format values; with it, only the path buffer is matched.
  if (record.Get(cir::kDeclareMode) == 0) {
    if (record.Get(cir::kCncKernelShared) == 0)
      return refuse(common::kLibraryCncAlreadyInitialized);
    const auto block = grant.block();
    const bool sameConfiguration =
        block.Get(cb::kConfiguredCoordinateCount) ==
            static_cast<std::uint32_t>(record.Get(cir::kCoorNo)) &&
        block.Get(cb::kAxisCount) == static_cast<std::uint32_t>(record.Get(cir::kAxisNo)) &&
        block.Get(cb::kHandlingAxisCount) ==
            static_cast<std::uint32_t>(record.Get(cir::kHandlingAxisNo)) &&
        block.Get(cb::kCoor32BitFormat) == record.Get(cir::kCoor32BitFormat);
    if (!sameConfiguration) return refuse(common::kKernelInitParameterInvalid);
  }
  if (link.channel != common::Channel::NoCan) {
    auto mapping = os::Mapping::Open(PathBufferName(link.channel));
    if (!mapping) return refuse(common::kLibraryOutOfResources);
    const auto header = PathBufferHeader(*mapping);
    if (!header) return refuse(common::kLibraryOutOfResources);
    // The capacity comes from another process: never beyond what the
    // mapping holds.
    const std::uint32_t capacity = static_cast<std::uint32_t>(
        std::min<std::size_t>(header->Get(pb::kCapacity), pb::RecordsThatFit(mapping->size())));
    // A differing capacity is written into the record, which is how the caller's image receives
    // it, unless kAmplifyMaxNoBufferedDesCoor is set. For example, a header saying 500 over a
    // mapping with room for 100 gives 100.
    if (capacity != record.Get(cir::kDllPathPufVecMaxNo)) {
      if (record.Get(cir::kAmplifyMaxNoBufferedDesCoor) != 0) {
        return refuse(common::kKernelInitParameterInvalid);
      }
      record.Set(cir::kDllPathPufVecMaxNo, capacity);
    }
    link.pathBuffer = mapping.take();
  }
  link.cncSemaphore.Release(2);
  link.cncMode = true;
  return common::kLibrarySuccess;
}

}  // namespace

bool InCncMode() { return Link().cncMode; }

// False when no path buffer is mapped or its header does not fit, as on the NoCan channel.
bool DllPathBufferOn() {
  const auto header = PathBufferHeader(Link().pathBuffer);
  return header && header->Get(pb::kEnabled) != 0;
}

void EmptyDllPathBuffer() {
  if (auto header = PathBufferHeader(Link().pathBuffer)) {
    header->Set(pb::kEnabled, 0);
    header->Set(pb::kCount, 0);
  }
}

common::StatusCode InitCncMode(CncInitImage& image) {
  LinkState& link = Link();
  ChannelGrant grant;
  // The grant keeps the standard area until return; the SDO hold, made later, is released before
  // it.
  const auto acquired = AcquireChannel(AreaKind::Standard, HomingCheck::Refuse, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  if (link.cncMode) return common::kLibraryCncAlreadyInitialized;
  SdoMutexHold sdo(link.channelBlock->Sdo());
  if (!sdo.held()) return common::kLibraryOutOfResources;

  // Release followed by a zero-time wait leaves the count unchanged, and the second wait succeeds
  // only when another user already counted. With count 0 it goes 1, 0, then times out, making this
  // the first user; with count 2 it goes 3, 2, 1, making this a later user.
  if (link.cncSemaphore.Release() != os::OsError::Ok) return common::kLibraryCncNotInitialized;
  os::WaitForOne(link.cncSemaphore, 0);
  const bool laterUser = os::WaitForOne(link.cncSemaphore, 0).kind == os::WaitKind::Signalled;
  const auto status =
      laterUser ? JoinAsLaterUser(link, grant, image) : InitializeAsFirstUser(link, grant, image);
  if (status == common::kLibrarySuccess) {
    // Kept only when this process entered CNC mode.
    link.measureCncCheckTime = image.record.Get(cir::kMeasureCncCheckTime);
  }
  return status;
}

common::StatusCode ExitCncMode() {
  LinkState& link = Link();
  ChannelGrant grant;
  const auto acquired = AcquireChannel(AreaKind::Standard, HomingCheck::Refuse, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  if (!link.cncMode) return common::kLibraryCncNotInitialized;
  SdoMutexHold sdo(link.channelBlock->Sdo());
  if (!sdo.held()) return common::kLibraryOutOfResources;

  // With count 1 the second wait times out and the kernel is told to leave; with count 3 it goes
  // 2, 1, and one is given back, leaving 2 users.
  os::WaitForOne(link.cncSemaphore, 0);
  common::StatusCode status = common::kLibrarySuccess;
  if (os::WaitForOne(link.cncSemaphore, 0).kind == os::WaitKind::Signalled) {
    link.cncSemaphore.Release();
  } else {
    // The kernel leaves CNC mode whatever its drive services answered; a
    // drive that it could not take out is still reported, never hidden
    // behind a success.
    const auto result = RunStandardRequest(grant, 13, {});
    if (result != common::kKernelSuccess) status = result;
  }
  // Whatever the kernel answered, this process drops its path buffer and leaves CNC mode.
  link.pathBuffer.Close();
  link.cncMode = false;
  return status;
}

}  // namespace vantor::interface
