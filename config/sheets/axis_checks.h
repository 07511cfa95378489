// The checks the axis pages make before they save: the CAN node numbers of
// the CNC axes, their gantry slaves and the handling axes on the bus must be
// unique and keep clear of the handwheel's node.
#pragma once

#include <array>

#include "config/sheets/axis_controls.h"

namespace vantor::config {

inline constexpr int kHandwheelNode = 65;
inline constexpr int kMostGantryAxes = 2;

struct CncAxisRow {
  int node = 0;
  bool gantry = false;
  int slaveNode = 0;
};

struct HandlingAxisRow {
  int node = 0;  // the serial port number for a serial axis
  bool serial = false;
};

struct AxisSet {
  int cncCount = 0;
  std::array<CncAxisRow, kAxisRows> cnc{};
  int handlingCount = 0;
  std::array<HandlingAxisRow, kAxisRows> handling{};
};

enum class NodeCheck {
  kOk,
  kSameNode,        // a bus node number twice
  kHandwheelNode,   // the handwheel's node among them
  kSameSerialPort,  // two serial handling axes on one port
};

// The bus nodes: the first `cncCount` axes' non-zero nodes, the non-zero
// slaves of those with a gantry, and the non-zero nodes of the first
// `handlingCount` handling axes that are not serial. Counts outside 0..6
// count as the nearest bound.
NodeCheck CheckBusNodes(const AxisSet& axes);
// The serial ports of the first `handlingCount` handling axes that are serial.
NodeCheck CheckSerialPorts(const AxisSet& axes);
// Gantry boxes checked among the first `cncCount` axes.
int GantryCount(const AxisSet& axes);
// The synchronisation node is one of the first `cncCount` axes' nodes (any
// passes without axes).
bool IsSyncNodeOfAxis(const AxisSet& axes, int syncNode);

}  // namespace vantor::config
