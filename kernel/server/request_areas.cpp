/*
 * Answers the communication block's two request areas, each through a pair of events. The
 * application sets applicationReady, and a reply resets it and sets kernelReady. StartSdoRequest
 * checks the SDO request, copies it into kernel.sdo and hands it to the driver link, leaving
 * completion reset while the cycle owns the record. FinishSdoRequest writes the elapsed time, the
 * result and the answer back. FailSdoRequest and AnswerUnservedRequests answer what can no longer
 * be served with kCycleNotRunning.
 */
#include "kernel/server/request_areas.h"

#include <algorithm>
#include <cstdint>

#include "kernel/canopen/kernel_status.h"
#include "kernel/link/sdo_area_request.h"
#include "platform/os/wait.h"

namespace vantor::kernel {

namespace cb = common::communication_block;

void ReplyToApplication(Kernel& kernel) {
  // applicationReady is cleared before kernelReady is set, so once the application sees
  // kernelReady the request no longer reads as pending.
  kernel.standard.applicationReady.Reset();
  kernel.standard.kernelReady.Set();
}

void ReplySdoRequest(Kernel& kernel) {
  kernel.sdo.applicationReady.Reset();
  kernel.sdo.kernelReady.Set();
}

bool IsCycleThreadRunning(const Kernel& kernel) {
  const os::Waitable* cycle = kernel.driverLink->CycleThread();
  // The cycle counts as running when its thread exists and a zero wait on it times out, that is,
  // when it has not ended.
  return cycle != nullptr && os::WaitForOne(*cycle, 0).kind == os::WaitKind::Timeout;
}

namespace {

bool IsSet(const os::Event& event) { return os::WaitForOne(event, 0).acquired(); }

void AnswerAtOnce(Kernel& kernel, common::StatusCode result) {
  WriteSdoAreaRefusal(kernel.Block(), result);
  ReplySdoRequest(kernel);
}

}  // namespace

bool StartSdoRequest(Kernel& kernel) {
  const SdoAreaRequest request = ReadSdoAreaRequest(kernel.Block());
  const auto check =
      CheckSdoAreaRequest(kernel.instance.channel, IsCycleThreadRunning(kernel), request);
  if (check != common::kKernelSuccess) {
    AnswerAtOnce(kernel, check);
    return false;
  }

  // The cycle leaves the record alone while the completion event is set.
  ApplicationCanRequest& sdo = kernel.sdo;
  // Completion is set before the record is rewritten, so the cycle does not touch it halfway.
  sdo.completion.Set();
  sdo.ClearRequest();
  sdo.cobId = request.cobId;
  sdo.length = request.length;
  std::copy_n(request.data.begin(), request.length, sdo.data.begin());
  // A frame of length 0 is a remote request for its own identifier; only a
  // data frame names the answer's identifier.
  sdo.answerCobId = (request.cobId != 0 && request.length != 0) ? request.answerCobId : 0;
  // The cycle counts the time down in a signed 32-bit word; a longer
  // time-out is cut to the longest it can count.
  sdo.timeoutMicroseconds =
      std::min<std::uint32_t>(request.timeoutMicroseconds, static_cast<std::uint32_t>(INT32_MAX));
  const auto admitted = kernel.driverLink->AdmitApplicationCanRequest(sdo);
  // A refused admission is answered at once, and completion stays set.
  if (admitted != common::kKernelSuccess) {
    AnswerAtOnce(kernel, admitted);
    return false;
  }
  // The countdown starts from the time-out as it stands after admission, bounded to the signed
  // range.
  sdo.microsecondsLeft = static_cast<std::int32_t>(
      std::min<std::uint32_t>(sdo.timeoutMicroseconds, static_cast<std::uint32_t>(INT32_MAX)));
  // Resetting completion last hands the finished record to the cycle.
  sdo.completion.Reset();
  return true;
}

void FinishSdoRequest(Kernel& kernel) {
  auto block = kernel.Block();
  const ApplicationCanRequest& sdo = kernel.sdo;
  // The count left can go negative after the time-out, so elapsed can exceed it: a time-out of
  // 5000 with -300 left gives 5300. The result is clamped to 0..UINT32_MAX.
  const std::int64_t elapsed =
      static_cast<std::int64_t>(sdo.timeoutMicroseconds) - sdo.microsecondsLeft;
  block.Set(cb::kSdoElapsedMicroseconds,
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(elapsed, 0, UINT32_MAX)));
  // On failure, only the result is written; the answer length and data keep what the block held.
  if (sdo.result != common::kKernelSuccess) {
    block.Set(cb::kSdoResult, sdo.result);
  } else {
    const bool nmt = sdo.cobId == cb::kNmtCobId;
    // An NMT request answers with no bytes, and any other answer length is capped at
    // kSdoFrameDataSize.
    const std::uint8_t length =
        nmt ? 0 : std::min<std::uint8_t>(sdo.answerLength, cb::kSdoFrameDataSize);
    block.Set(cb::kSdoAnswerLength, length);
    auto answer = block.MutableBytes(cb::kSdoAnswerData);
    std::copy_n(sdo.answerData.begin(), length, answer.begin());
    block.Set(cb::kSdoResult, common::kKernelSuccess);
  }
  ReplySdoRequest(kernel);
}

void FailSdoRequest(Kernel& kernel) {
  kernel.Block().Set(cb::kSdoResult, kCycleNotRunning);
  kernel.sdo.completion.Set();
  // The record goes back to the kernel: completion is set and busy is cleared.
  kernel.sdo.busy = 0;
  ReplySdoRequest(kernel);
}

void AnswerUnservedRequests(Kernel& kernel) {
  // Without a mapped block there is nothing to answer.
  if (kernel.link.communicationMapping.data() == nullptr) return;
  if (IsSet(kernel.standard.applicationReady)) {
    kernel.Block().Set(cb::kResult, kCycleNotRunning);
    ReplyToApplication(kernel);
  }
  if (IsSet(kernel.sdo.applicationReady)) FailSdoRequest(kernel);
}

}  // namespace vantor::kernel
