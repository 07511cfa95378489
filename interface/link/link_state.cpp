#include "interface/link/link_state.h"

#include <pthread.h>

namespace vantor::interface {

namespace {

std::atomic<LinkState*> gLink{nullptr};
// In a forked child: the parent's state, kept but never used.
LinkState* gParentsLink = nullptr;

// A forked child is no user of the channel its parent opened: it starts
// with no link, so that neither its exports nor its end (exit handlers and
// the library's unload run in the child too) touch the parent's channel.
// The parent's handles stay unclosed in the child on purpose: closing them
// would be a leave of the channel.
void ForgetLinkInChild() {
  gParentsLink = gLink.load();
  gLink.store(new LinkState);
}

}  // namespace

LinkState& Link() {
  // Never destroyed: exports may still run while the process ends, and the
  // unload path closes the handles itself.
  static const bool made = [] {
    gLink.store(new LinkState);
    return ::pthread_atfork(nullptr, nullptr, ForgetLinkInChild) == 0;
  }();
  (void)made;
  return *gLink.load();
}

void ClearChannelState(LinkState& link) {
  link.channelBlock.reset();
  link.initSemaphore.Close();
  link.cncSemaphore.Close();
  link.homingBreakEvent.Close();
  link.homingBreakMutex.Close();
  link.homingActiveEvent.Close();
  link.pathBuffer.Close();
  link.kernelProcess.Close();
  link.startedWatch.Close();
  link.aliveEvent.Close();
  link.requestsEndEvent.Close();
  link.initialised = false;
  link.cncMode = false;
  link.linkBroken = false;
  link.deviceName.clear();
  link.popupMenuActive = 0;
  link.measureCncCheckTime = 0;
}

}  // namespace vantor::interface
