// Exports of CAN-level access: following a channel another application
// started (declare mode), and SDO transfers of objects of any size.
#include <algorithm>
#include <cstddef>

#include "interface/include/linkora.h"
#include "interface/init_file/init_records.h"
#include "interface/link/channel_access.h"
#include "interface/link/cnc_mode.h"
#include "interface/link/kernel_link.h"
#include "interface/requests/domain_transfer.h"
#include "interface/requests/export_frame.h"

namespace vantor::interface {
namespace {

namespace cb = common::communication_block;
namespace cir = common::cnc_init_record;
namespace hw = common::can_hardware_parameters;

// Exports the entry points that let an application follow a channel another application started,
// and move objects of any size by SDO. Each export checks the caller's record and then runs it
// through RunExport. A domain transfer acquires the channel's SDO area and builds a
// DomainTransferJob from the caller's record. It then hands RunDomainTransfer an SdoAreaExchanger,
// which writes each request frame into the shared communication block, runs it and reads the
// answer back; the job's results are copied into the record afterwards. Declaring starts the CAN
// link in declare mode, and the full variant also joins CNC mode.
static_assert(sizeof(LinkoraDeclareChannel) == 2);
// The record layout is pinned because callers hand it over by address and size; a changed field
// order fails to compile here instead of misreading their bytes.
static_assert(offsetof(LinkoraDomainTransfer, Index) == 4);
static_assert(offsetof(LinkoraDomainTransfer, SubIndex) == 6);
static_assert(offsetof(LinkoraDomainTransfer, RequestCobId) == 8);
static_assert(offsetof(LinkoraDomainTransfer, ResponseCobId) == 10);
// The data pointer follows at its natural alignment: 12 in 32-bit builds.
static_assert(offsetof(LinkoraDomainTransfer, Data) == (sizeof(void*) == 4 ? 12 : 16));
static_assert(offsetof(LinkoraDomainTransfer, Length) == offsetof(LinkoraDomainTransfer, Data) +
                                                             sizeof(void*));
static_assert(offsetof(LinkoraDomainTransfer, TimeUsed) ==
              offsetof(LinkoraDomainTransfer, Length) + 16);
// With Data at 12 in 32-bit builds, Length sits at 16 and TimeUsed at 32, giving 36 bytes; in
// 64-bit builds Data at 16 puts Length at 24 and TimeUsed at 40, and the record pads to 48.
static_assert(sizeof(LinkoraDomainTransfer) == (sizeof(void*) == 4 ? 36 : 48));

// Declare rejects this interface value only when it comes together with kNoChannel.
constexpr std::uint8_t kPciCard = 2;
constexpr std::uint8_t kNoChannel = 0;

// One exchange on the channel's SDO area: the request with its COB-ids and
// time-out in, the answer cleared before and read back after.
class SdoAreaExchanger final : public SdoExchanger {
 public:
  // Both references are kept, so the grant and the record must outlive the exchanger;
  // DomainTransfer keeps all three as locals of one call, with the exchanger declared last.
  SdoAreaExchanger(ChannelGrant& grant, const LinkoraDomainTransfer& transfer)
      : grant_(grant), transfer_(transfer) {}

  // Each call sends one frame, and a request longer than kSdoFrameDataSize is cut to that size; a
  // 3-byte request goes out with length 3 and the remaining data bytes zero.
  SdoExchangeOutcome Exchange(std::span<const std::uint8_t> request) override {
    SdoExchangeOutcome outcome;
    // Once the kernel has ended, nothing more is sent.
    if (kernelGone_) {
      outcome.result = common::kLibraryKernelNotFound;
      return outcome;
    }
    auto block = grant_.block();
    const std::size_t length = std::min(request.size(), cb::kSdoFrameDataSize);
    block.Set(cb::kSdoRequestCobId, transfer_.RequestCobId);
    // Zeroing the whole request area first keeps bytes of a longer earlier frame from trailing a
    // shorter one.
    block.Fill(cb::kSdoRequestData.kOffset, cb::kSdoFrameDataSize, 0);
    block.CopyIn(cb::kSdoRequestData.kOffset, request.first(length));
    block.Set(cb::kSdoRequestLength, static_cast<std::uint8_t>(length));
    block.Set(cb::kSdoAnswerCobId, transfer_.ResponseCobId);
    // The answer area and length are cleared, so an answer the kernel does not write reads back as
    // zeros rather than as the previous frame's.
    block.Fill(cb::kSdoAnswerData.kOffset, cb::kSdoFrameDataSize, 0);
    block.Set(cb::kSdoAnswerLength, std::uint8_t{0});
    block.Set(cb::kSdoTimeoutMicroseconds, transfer_.Timeout);
    // Any non-success from RunSdoRequest is returned as it is, and the flag then makes every later
    // exchange of this transfer return kLibraryKernelNotFound without touching the block.
    const auto answered = RunSdoRequest(grant_);
    if (answered != common::kLibrarySuccess) {
      kernelGone_ = true;
      outcome.result = answered;
      return outcome;
    }
    // From here the outcome carries the kernel's own SDO result, so a failed SDO still returns its
    // elapsed time and answer bytes.
    outcome.timeUsed = block.Get(cb::kSdoElapsedMicroseconds);
    outcome.result = block.Get(cb::kSdoResult);
    const auto answer = block.GetBytes(cb::kSdoAnswerData);
    std::copy(answer.begin(), answer.end(), outcome.answer.begin());
    return outcome;
  }

 private:
  ChannelGrant& grant_;
  const LinkoraDomainTransfer& transfer_;
  // Once set it stays set, because one exchanger serves one transfer.
  bool kernelGone_ = false;
};

// Size is checked before pointers, so a wrong size reports a mismatch even with a null record;
// Data must be non-null even when Length is zero.
[[nodiscard]] common::StatusCode DomainTransfer(LinkoraDomainTransfer* transfer,
                                                std::uint32_t size) {
  if (size != sizeof(LinkoraDomainTransfer)) return common::kLibraryRecordSizeMismatch;
  if (transfer == nullptr || transfer->Data == nullptr) {
    return common::kLibraryCallParameterInvalid;
  }
  // The SDO mutex keeps the frames of one transfer together.
  ChannelGrant grant;
  // Acquisition waits for homing and comes before the COB-id check, so a zero request COB-id is
  // reported only once the channel is held.
  const auto acquired = AcquireChannel(AreaKind::Sdo, HomingCheck::Wait, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  if (transfer->RequestCobId == 0) return common::kKernelCanMessageInvalid;

  DomainTransferJob job;
  // Any nonzero Direction, not just 1, selects a download.
  job.direction =
      transfer->Direction != 0 ? TransferDirection::Download : TransferDirection::Upload;
  job.index = transfer->Index;
  job.subIndex = transfer->SubIndex;
  job.data = std::span<std::uint8_t>(static_cast<std::uint8_t*>(transfer->Data), transfer->Length);
  SdoAreaExchanger exchanger(grant, *transfer);
  const auto result = RunDomainTransfer(job, exchanger);
  // Transferred, AbortCode and TimeUsed are written back whatever RunDomainTransfer returned, so a
  // failed transfer still reports how far it got.
  transfer->Transferred = job.transferred;
  transfer->AbortCode = job.abortCode;
  transfer->TimeUsed = job.timeUsed;
  return result;
}

// Shared by both declare exports: size first, then null, so callers dereference the record only
// after success.
[[nodiscard]] common::StatusCode CheckDeclareChannel(const LinkoraDeclareChannel* channel,
                                                     std::uint32_t size) {
  if (size != sizeof(LinkoraDeclareChannel)) return common::kLibraryRecordSizeMismatch;
  if (channel == nullptr) return common::kLibraryCallParameterInvalid;
  return common::kLibrarySuccess;
}

// The CAN-level start of a follower: the interface and channel, nothing else.
[[nodiscard]] common::StatusCode CanDeclare(const LinkoraDeclareChannel& channel) {
  // All other settings keep their defaults; the interface number goes into kCanInterface and the
  // channel into kKernelModus.
  CanInitSettings settings;
  settings.declareMode = 1;
  settings.hardware.Set(hw::kCanInterface, channel.CanInterface);
  settings.hardware.Set(hw::kKernelModus, channel.Channel);
  return InitKernelLink(settings);
}

// Joins in two steps, CAN link then CNC mode with kDeclareMode set; interface 2 with channel 0
// fails before either step, while interface 2 with channel 1 goes on.
[[nodiscard]] common::StatusCode Declare(const LinkoraDeclareChannel& channel) {
  // A PCI card has no channel 0.
  if (channel.CanInterface == kPciCard && channel.Channel == kNoChannel) {
    return common::kLibraryCallParameterInvalid;
  }
  const auto linked = CanDeclare(channel);
  if (linked != common::kLibrarySuccess) return linked;
  CncInitImage image;
  image.record.Set(cir::kDeclareMode, 1);
  const auto cnc = InitCncMode(image);
  // A follower that could not join leaves the channel again, so that the
  // application can simply try later.
  if (cnc != common::kLibrarySuccess) ExitKernelLink();
  return cnc;
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;

LINKORA_EXPORT LinkoraStatus cpctl_CanDeclare(const LinkoraDeclareChannel* channel,
                                              uint32_t size) {
  // Each export has its own static mutex, so overlapping calls of one export run one at a time,
  // while different exports do not wait on this lock.
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_CanDeclare", [&] {
    const auto checked = interface::CheckDeclareChannel(channel, size);
    // The record is dereferenced only after the check succeeded.
    return checked != common::kLibrarySuccess ? checked : interface::CanDeclare(*channel);
  });
}

// Unlike cpctl_CanDeclare, this also enters CNC mode and leaves the link again if that fails.
LINKORA_EXPORT LinkoraStatus cpctl_Declare(const LinkoraDeclareChannel* channel, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_Declare", [&] {
    const auto checked = interface::CheckDeclareChannel(channel, size);
    return checked != common::kLibrarySuccess ? checked : interface::Declare(*channel);
  });
}

LINKORA_EXPORT LinkoraStatus cpctl_DomainTransfer(LinkoraDomainTransfer* transfer, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_DomainTransfer",
                              [&] { return interface::DomainTransfer(transfer, size); });
}
