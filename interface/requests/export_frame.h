// The frame every export runs in: its own lock, the trace lines on entry
// and exit, and a barrier that keeps any exception inside the library. An
// export called back by the drilling plug-in, on a thread that already holds
// the channel, skips its own lock: another thread may hold that lock while
// it waits for the channel the callback's thread holds.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/status_code.h"
#include "interface/diagnosis/trace_output.h"
#include "interface/link/channel_access.h"

#define LINKORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace vantor::interface {

template <typename Body>
std::uint32_t RunExport(std::mutex& exportLock, const char* exportName, Body body) noexcept {
  std::uint32_t status = common::kLibraryOutOfResources;
  try {
    std::unique_lock lock(exportLock, std::defer_lock);
    if (!ChannelHeldByThisThread()) lock.lock();
    LibraryTrace().Trace(TraceEdge::Entry, exportName);
    try {
      status = body();
    } catch (...) {
      // Out of memory or a failing system call: the library's resources
      // ran out, and the caller hears it as such.
      status = common::kLibraryOutOfResources;
    }
    LibraryTrace().Trace(TraceEdge::Exit, exportName);
  } catch (...) {
    status = common::kLibraryOutOfResources;
  }
  return status;
}

}  // namespace vantor::interface
