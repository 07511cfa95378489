/*
 * Clears the last result of every configured node's request and then the axis results, holding the
 * kernel data lock while it does so.
 */
#include "kernel/commands/node_results.h"

#include "kernel/canopen/node_services.h"
#include "kernel/data/kernel_locks.h"

namespace vantor::kernel {

void ResetNodeResults(KernelData& data, canopen::ServiceContext& context) {
  KernelDataLock lock(data);
  NodeConfiguration& nodes = data.nodeConfiguration;
  for (std::uint32_t i = 0; i < nodes.BoundedNodeCount(); ++i) {
    if (NodeObject* node = nodes.Node(i)) node->can->request.lastResult = common::kKernelSuccess;
  }
  canopen::ClearAxisResults(context, false);
}

}  // namespace vantor::kernel
