/*
 * Releases what the CNC initialisation set up, in a fixed order. The velocity output and the
 * handwheel objects go first, then each node record and the node configuration's mutexes, events
 * and read flags, then the path buffer, the global request slot and the reset mutex, and last the
 * CAN object list and its mutex. The read flags and the refresh stamp go back to zero and empty.
 */
#include "kernel/server/free_node_objects.h"

#include "kernel/commands/handwheel_objects.h"
#include "kernel/path/path_buffer_link.h"
#include "kernel/velocity_output/velocity_output_control.h"

namespace vantor::kernel {

namespace {

// Drops the node's CAN object and completion and returns its settings and slave state to their
// defaults.
void FreeNode(NodeObject& node) noexcept {
  node.accessMutex.Close();
  node.can.reset();
  node.completion.reset();
  node.requestMutex.Close();
  node.settings = {};
  node.slave = {};
}

}  // namespace

void FreeNodeObjects(Kernel& kernel) noexcept {
  KernelData& data = kernel.data;
  // The nodes' CAN objects go with the whole list below; the velocity
  // output gives back the fill level it changed.
  StopVelPropOutput(data, kernel.canObjects);
  data.state.velocityOutputActive = 0;
  RemoveHandwheelObjects(data, kernel.canObjects);

  NodeConfiguration& nodes = data.nodeConfiguration;
  // Every record is freed, used or not.
  for (NodeObject& node : nodes.records) FreeNode(node);
  nodes.table = {};
  nodes.interpolatedNodeCount = 0;
  nodes.driveErrorsRead = 0;
  nodes.slaveDriveErrorsRead = 0;
  nodes.slaveInputsRead = 0;
  nodes.lastSlaveRefreshMs.reset();
  nodes.mutex.Close();
  nodes.homingActiveEvent.Close();
  nodes.homingBreakEvent.Close();
  nodes.motionDoneEvent.Close();
  nodes.stopDoneEvent.Close();
  data.motionMutex.Close();

  ClosePathBuffer(kernel);

  data.globalRequestMutex.Close();
  data.globalSlot.request = {};
  data.globalSlot.completion.reset();
  data.resetMutex.Close();

  canopen::FreeCanObjects(kernel.canObjects);
  data.canObjectListMutex.Close();
}

}  // namespace vantor::kernel
