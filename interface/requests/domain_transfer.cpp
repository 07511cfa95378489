/*
 * Runs one SDO transfer of a whole object as a series of request/answer exchanges. Uploads start
 * with an initiate request, and its answer picks the expedited or segmented path; downloads of up
 * to four bytes go expedited, longer ones segmented. TransferSession ties the job to the
 * exchanger, so each exchange adds its time to the job and keeps any abort code. The segmented
 * paths flip the toggle bit per segment and send an abort frame when they leave on a wrong or
 * failed answer, but not in reply to the node's own abort.
 */
#include "interface/requests/domain_transfer.h"

#include <algorithm>
#include <cstring>

namespace vantor::interface {
namespace {

// Command specifiers and answer kinds (byte 0 of a frame).
constexpr std::uint8_t kKindMask = 0xE0;
constexpr std::uint8_t kAbortKind = 0x80;
constexpr std::uint8_t kDownloadInitiateAnswer = 0x60;
constexpr std::uint8_t kDownloadSegmentAnswer = 0x20;
constexpr std::uint8_t kUploadInitiateAnswer = 0x40;
constexpr std::uint8_t kUploadSegmentAnswer = 0x00;
constexpr std::uint8_t kExpeditedDownload = 0x23;
constexpr std::uint8_t kSegmentedDownload = 0x21;
constexpr std::uint8_t kUploadInitiate = 0x40;
constexpr std::uint8_t kUploadSegment = 0x60;
constexpr std::uint8_t kAbort = 0x80;
constexpr std::uint8_t kToggleBit = 0x10;
constexpr std::uint8_t kExpeditedBit = 0x02;
constexpr std::uint8_t kSizeIndicatedBit = 0x01;
constexpr std::uint8_t kLastSegmentBit = 0x01;

constexpr std::size_t kExpeditedCapacity = 4;
constexpr std::size_t kSegmentCapacity = 7;
constexpr std::size_t kHeaderBytes = 4;

// Little-endian, as SDO frames carry their size and abort code, whatever the host's byte order.
std::uint32_t LoadU32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void StoreU32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One transfer's exchanges: each answer's time is added, an abort answer's
// code is kept.
class TransferSession {
 public:
  TransferSession(DomainTransferJob& job, SdoExchanger& exchanger)
      : job_(job), exchanger_(exchanger) {}

  // A request naming the job's object in bytes 1..3.
  SdoFrameBytes ObjectRequest(std::uint8_t specifier) const {
    SdoFrameBytes request{};
    request[0] = specifier;
    request[1] = static_cast<std::uint8_t>(job_.index & 0xFF);
    request[2] = static_cast<std::uint8_t>(job_.index >> 8);
    request[3] = job_.subIndex;
    return request;
  }

  // Only the first `length` bytes of the request are sent. The abort code is read from bytes 4..7
  // of an abort answer, and only when the exchange itself succeeded.
  SdoExchangeOutcome Exchange(const SdoFrameBytes& request, std::size_t length) {
    SdoExchangeOutcome outcome =
        exchanger_.Exchange(std::span<const std::uint8_t>(request.data(), length));
    job_.timeUsed += outcome.timeUsed;
    if (outcome.result == common::kKernelSuccess && IsAbort(outcome.answer)) {
      job_.abortCode = LoadU32(&outcome.answer[kHeaderBytes]);
    }
    return outcome;
  }

  // Tells the node that the transfer ends here (abort code 0). No answer
  // is expected: a time-out is the usual outcome and no failure.
  void SendAbort() {
    const SdoFrameBytes request = ObjectRequest(kAbort);
    job_.timeUsed +=
        exchanger_.Exchange(std::span<const std::uint8_t>(request.data(), request.size())).timeUsed;
  }

  static bool IsAbort(const SdoFrameBytes& answer) {
    return (answer[0] & kKindMask) == kAbortKind;
  }

  // Checks the kind and that bytes 1..3 echo the job's index (low byte first) and sub-index, so an
  // answer for another object is refused.
  bool AnswersObject(const SdoFrameBytes& answer, std::uint8_t kind) const {
    return (answer[0] & kKindMask) == kind && answer[1] == (job_.index & 0xFF) &&
           answer[2] == (job_.index >> 8) && answer[3] == job_.subIndex;
  }

  // An initiate step that failed: the exchange's own code, or 0xC9130007
  // for an abort or a wrong answer. An abort is not answered by one.
  common::StatusCode InitiateFailure(const SdoExchangeOutcome& outcome) {
    if (outcome.result != common::kKernelSuccess) {
      SendAbort();
      return outcome.result;
    }
    if (!IsAbort(outcome.answer)) SendAbort();
    return common::kKernelCanMessageInvalid;
  }

  DomainTransferJob& job() { return job_; }

 private:
  DomainTransferJob& job_;
  SdoExchanger& exchanger_;
};

[[nodiscard]] common::StatusCode ExpeditedDownload(TransferSession& session) {
  DomainTransferJob& job = session.job();
  const std::size_t count = job.data.size();
  // The two n bits (bits 2..3) count the unused data bytes: for three bytes, 0x23 | (1 << 2) gives
  // 0x27.
  SdoFrameBytes request = session.ObjectRequest(
      static_cast<std::uint8_t>(kExpeditedDownload | ((kExpeditedCapacity - count) << 2)));
  std::copy_n(job.data.begin(), count, request.begin() + kHeaderBytes);
  const SdoExchangeOutcome outcome = session.Exchange(request, kHeaderBytes + count);
  if (outcome.result != common::kKernelSuccess) return outcome.result;
  // An abort answer fails this check too, its code already kept by Exchange; no abort frame
  // follows an expedited download.
  if (!session.AnswersObject(outcome.answer, kDownloadInitiateAnswer)) {
    return common::kKernelCanMessageInvalid;
  }
  job.transferred = static_cast<std::uint32_t>(count);
  return common::kLibrarySuccess;
}

[[nodiscard]] common::StatusCode SegmentedDownload(TransferSession& session) {
  DomainTransferJob& job = session.job();
  SdoFrameBytes initiate = session.ObjectRequest(kSegmentedDownload);
  // Bytes 4..7 announce the total size; the specifier has the size-indicated bit set.
  StoreU32(&initiate[kHeaderBytes], static_cast<std::uint32_t>(job.data.size()));
  const SdoExchangeOutcome started = session.Exchange(initiate, initiate.size());
  if (started.result != common::kKernelSuccess ||
      !session.AnswersObject(started.answer, kDownloadInitiateAnswer)) {
    return session.InitiateFailure(started);
  }

  // Starts at 0 and flips after each acknowledged segment; the node's answer must carry the same
  // toggle as the segment it acknowledges.
  std::uint8_t toggle = 0;
  std::size_t position = 0;
  while (true) {
    const std::size_t remaining = job.data.size() - position;
    const std::size_t count = std::min(remaining, kSegmentCapacity);
    // A segment is last when the rest fits in it, so a 14-byte object ends on a full second
    // segment with n = 0.
    const bool last = remaining <= kSegmentCapacity;
    SdoFrameBytes segment{};
    segment[0] = toggle;
    // Bits 1..3 count unused bytes and bit 0 ends the transfer: for 10 bytes, the second segment
    // carries 3 bytes with the toggle set, 0x10 | (4 << 1) | 1 = 0x19.
    if (last) segment[0] |= static_cast<std::uint8_t>(((kSegmentCapacity - count) << 1) | 1);
    std::copy_n(job.data.begin() + static_cast<std::ptrdiff_t>(position), count,
                segment.begin() + 1);
    const SdoExchangeOutcome outcome = session.Exchange(segment, count + 1);
    if (outcome.result != common::kKernelSuccess) {
      session.SendAbort();
      return outcome.result;
    }
    // The node has already ended the transfer, so no abort frame is sent back.
    if (TransferSession::IsAbort(outcome.answer)) return common::kKernelCanMessageInvalid;
    const bool answered = (outcome.answer[0] & kKindMask) == kDownloadSegmentAnswer &&
                          (outcome.answer[0] & kToggleBit) == toggle;
    if (!answered) {
      session.SendAbort();
      return common::kKernelCanMessageInvalid;
    }
    position += count;
    // Updated per acknowledged segment, so after a failure it holds the bytes the node confirmed.
    job.transferred = static_cast<std::uint32_t>(position);
    if (last) return common::kLibrarySuccess;
    toggle ^= kToggleBit;
  }
}

[[nodiscard]] common::StatusCode ExpeditedUpload(TransferSession& session,
                                                 const SdoFrameBytes& answer) {
  DomainTransferJob& job = session.job();
  // With the size-indicated bit set, bits 2..3 count unused bytes: byte 0 of 0x4F gives 4 - 3 = 1
  // byte; without it all four bytes are taken.
  const std::size_t size = (answer[0] & kSizeIndicatedBit) != 0
                               ? kExpeditedCapacity - ((answer[0] >> 2) & 0x3)
                               : kExpeditedCapacity;
  const std::size_t count = std::min(size, job.data.size());
  std::copy_n(answer.begin() + kHeaderBytes, count, job.data.begin());
  job.transferred = static_cast<std::uint32_t>(count);
  return count < size ? common::kLibraryBufferTooSmall : common::kLibrarySuccess;
}

[[nodiscard]] common::StatusCode SegmentedUpload(TransferSession& session,
                                                 const SdoFrameBytes& answer) {
  DomainTransferJob& job = session.job();
  const bool sizeIndicated = (answer[0] & kSizeIndicatedBit) != 0;
  const std::uint64_t announced = LoadU32(&answer[kHeaderBytes]);
  common::StatusCode result = common::kLibrarySuccess;
  // What the node sent, also the bytes that did not fit.
  std::uint64_t received = 0;
  std::uint8_t toggle = 0;
  while (true) {
    SdoFrameBytes request{};
    request[0] = static_cast<std::uint8_t>(kUploadSegment | toggle);
    const SdoExchangeOutcome outcome = session.Exchange(request, 1);
    if (outcome.result != common::kKernelSuccess) {
      session.SendAbort();
      return outcome.result;
    }
    const SdoFrameBytes& segment = outcome.answer;
    if (TransferSession::IsAbort(segment)) return common::kKernelCanMessageInvalid;
    const bool last = (segment[0] & kLastSegmentBit) != 0;
    // Bits 1..3 count unused bytes: 0x0B (toggle 0, n = 5, last) carries 7 - 5 = 2 bytes.
    const std::size_t sent = kSegmentCapacity - ((segment[0] >> 1) & 0x7);
    received += sent;
    // A segment that carries nothing and is not the last would let a
    // node run the transfer without end; more than it announced is no
    // answer to this transfer either.
    const bool wrong = (segment[0] & kKindMask) != kUploadSegmentAnswer ||
                       (segment[0] & kToggleBit) != toggle || (!last && sent == 0) ||
                       (sizeIndicated && received > announced);
    if (wrong) {
      session.SendAbort();
      return common::kKernelCanMessageInvalid;
    }
    // Bytes beyond the buffer are dropped. The shortfall is reported when this segment is the
    // last; otherwise the full-buffer check below ends the transfer.
    const std::size_t room = job.data.size() - job.transferred;
    std::size_t count = sent;
    if (count > room) {
      count = room;
      result = common::kLibraryBufferTooSmall;
    }
    std::copy_n(segment.begin() + 1, count, job.data.begin() + job.transferred);
    job.transferred += static_cast<std::uint32_t>(count);
    if (last) {
      // The total can be compared only at the end; the node has already finished, so no abort
      // frame follows.
      if (sizeIndicated && received != announced) return common::kKernelCanMessageInvalid;
      return result;
    }
    // A full buffer with more segments to come aborts the transfer rather than draining it. An
    // empty buffer ends here on its first segment that is not the last.
    if (job.transferred == job.data.size()) {
      session.SendAbort();
      return common::kLibraryBufferTooSmall;
    }
    toggle ^= kToggleBit;
  }
}

[[nodiscard]] common::StatusCode Upload(TransferSession& session) {
  const SdoFrameBytes initiate = session.ObjectRequest(kUploadInitiate);
  const SdoExchangeOutcome started = session.Exchange(initiate, kHeaderBytes);
  if (started.result != common::kKernelSuccess ||
      !session.AnswersObject(started.answer, kUploadInitiateAnswer)) {
    return session.InitiateFailure(started);
  }
  if ((started.answer[0] & kExpeditedBit) != 0) return ExpeditedUpload(session, started.answer);
  return SegmentedUpload(session, started.answer);
}

}  // namespace

common::StatusCode RunDomainTransfer(DomainTransferJob& job, SdoExchanger& exchanger) {
  job.transferred = 0;
  job.abortCode = 0;
  job.timeUsed = 0;
  TransferSession session(job, exchanger);
  if (job.direction == TransferDirection::Upload) return Upload(session);
  // A download of nothing would announce an empty object.
  if (job.data.empty()) return common::kLibraryCallParameterInvalid;
  if (job.data.size() <= kExpeditedCapacity) return ExpeditedDownload(session);
  return SegmentedDownload(session);
}

}  // namespace vantor::interface
