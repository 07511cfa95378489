// Built by the test suite, never linked: a node service that writes node
// data after taking the kernel data lock without reading the answer must
// not build. With READ_THE_ANSWER defined, the same scope reads it and
// builds, which shows that the refusal is for the unread answer alone.
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/service_host.h"

namespace vantor::canopen {

common::StatusCode ClearLastResult(ServiceContext& context, NodeObject& node) noexcept {
  CanObjectsLock objects(context.host);
  if (!objects.held()) return kernel::kCycleNotRunning;
  HostLock lock(context.host);
#ifdef READ_THE_ANSWER
  if (!lock.held()) return kernel::kCycleNotRunning;
#endif
  node.request.lastResult = common::kKernelSuccess;
  return common::kKernelSuccess;
}

}  // namespace vantor::canopen
