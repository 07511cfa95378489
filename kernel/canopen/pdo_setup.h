// One PDO's set-up as the kernel's functions write it onto a set of nodes
// through `PdoConfigStep`: direction and number, transmission type, inhibit
// time and up to four mapping entries, the identifier chosen per node.
#pragma once

#include <array>
#include <cstdint>

#include "common/status_code.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_services.h"
#include "kernel/canopen/node_status.h"
#include "kernel/canopen/pdo_config_step.h"
#include "kernel/canopen/request_record.h"

namespace vantor::canopen {

struct PdoSetup {
  bool transmit = false;
  std::uint16_t pdoNumber = 0;
  std::uint8_t transmissionType = 0;
  std::uint16_t inhibitTime = 0;
  std::uint8_t entryCount = 0;
  std::array<std::uint32_t, 4> entries{};
};

// The record zeroed and filled for `setup` on identifier `cobId`.
void PutPdoSetup(RequestRecord& record, const PdoSetup& setup, std::uint16_t cobId) noexcept;

// Configures `setup` on the nodes of `mask` (the identifier per node from
// `cobIdOf`, which runs under the kernel data lock); every node's last
// result takes its request result, and with `markFailures` a failed node
// loses its run enable. kKernelOperationFailed when a node failed.
template <typename CobIdOf>
[[nodiscard]] common::StatusCode ConfigurePdoOnNodes(ServiceContext& context, NodeMask mask,
                                                     const PdoSetup& setup, CobIdOf cobIdOf,
                                                     bool markFailures) noexcept {
  if (mask == 0) return common::kKernelSuccess;
  const common::StatusCode run = RunOnNodes(
      context, mask, PdoConfigStep,
      [&](NodeObject& node, std::uint32_t) {
        PutPdoSetup(*node.request.requestRecord, setup, cobIdOf(node));
      },
      pdo_config_entry::kIdentifierFirst);
  if (run != common::kKernelSuccess) return run;
  HostLock lock(context.host);
  if (!lock.held()) return kernel::kCycleNotRunning;
  common::StatusCode result = common::kKernelSuccess;
  for (std::uint32_t k = 0; k < context.nodes.Count(); ++k) {
    NodeObject* node = context.nodes.nodes[k];
    if (node == nullptr || (mask & (NodeMask{1} << k)) == 0) continue;
    node->request.lastResult = node->request.requestResult;
    if (node->request.requestResult == common::kKernelSuccess) continue;
    if (markFailures) node->SetFlagInBothRows(kernel::StatusFlag::RunEnabled, false);
    result = common::kKernelOperationFailed;
  }
  return result;
}

}  // namespace vantor::canopen
