/*
 * Checks a snapshot of the axis pages: it collects bus node numbers or serial ports from the rows
 * in use and reports the first rule broken. Counts are clamped to 0..6 before the fixed arrays are
 * indexed, so a stray count never reads past them. A duplicate node is reported before a clash
 * with the handwheel's node.
 */
#include "config/sheets/axis_checks.h"

#include <algorithm>
#include <vector>

namespace vantor::config {
namespace {

int Clamped(int count) { return std::clamp(count, 0, kAxisRows); }

// Takes a copy, so sorting leaves the caller's vector alone. After sorting any duplicate sits next
// to its twin. Example: nodes 3, 7, 3 sort to 3, 3, 7, and `repeated` is returned.
NodeCheck CheckUnique(std::vector<int> nodes, NodeCheck repeated) {
  std::sort(nodes.begin(), nodes.end());
  if (std::adjacent_find(nodes.begin(), nodes.end()) != nodes.end()) return repeated;
  return NodeCheck::kOk;
}

}  // namespace

NodeCheck CheckBusNodes(const AxisSet& axes) {
  std::vector<int> nodes;
  for (int n = 0; n < Clamped(axes.cncCount); ++n) {
    const CncAxisRow& row = axes.cnc[static_cast<std::size_t>(n)];
    // Zero means no node and is never collected, so several unset rows do not count as duplicates.
    if (row.node != 0) nodes.push_back(row.node);
    if (row.gantry && row.slaveNode != 0) nodes.push_back(row.slaveNode);
  }
  for (int n = 0; n < Clamped(axes.handlingCount); ++n) {
    const HandlingAxisRow& row = axes.handling[static_cast<std::size_t>(n)];
    // Serial handling axes hold a port number in `node`, so they stay out of the bus check and go
    // to CheckSerialPorts.
    if (!row.serial && row.node != 0) nodes.push_back(row.node);
  }
  const NodeCheck unique = CheckUnique(nodes, NodeCheck::kSameNode);
  if (unique != NodeCheck::kOk) return unique;
  if (std::find(nodes.begin(), nodes.end(), kHandwheelNode) != nodes.end()) {
    return NodeCheck::kHandwheelNode;
  }
  return NodeCheck::kOk;
}

NodeCheck CheckSerialPorts(const AxisSet& axes) {
  std::vector<int> ports;
  for (int n = 0; n < Clamped(axes.handlingCount); ++n) {
    const HandlingAxisRow& row = axes.handling[static_cast<std::size_t>(n)];
    if (row.serial && row.node != 0) ports.push_back(row.node);
  }
  return CheckUnique(ports, NodeCheck::kSameSerialPort);
}

int GantryCount(const AxisSet& axes) {
  int count = 0;
  for (int n = 0; n < Clamped(axes.cncCount); ++n) {
    if (axes.cnc[static_cast<std::size_t>(n)].gantry) ++count;
  }
  return count;
}

bool IsSyncNodeOfAxis(const AxisSet& axes, int syncNode) {
  // With no CNC axes any sync node passes.
  if (Clamped(axes.cncCount) == 0) return true;
  for (int n = 0; n < Clamped(axes.cncCount); ++n) {
    if (axes.cnc[static_cast<std::size_t>(n)].node == syncNode) return true;
  }
  return false;
}

}  // namespace vantor::config
