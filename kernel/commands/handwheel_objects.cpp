/*
 * Builds and maintains the handwheel's two entries in the CAN object list. One is a six-byte data
 * entry addressed to the connecting drive, and the other is a one-byte guarding entry addressed to
 * the gateway; both take their timing from settings given in milliseconds. SetHandwheelObjects
 * adds or removes both and records, in the list's kernel-owner block, which node and identifiers
 * the kernel holds. EnableHandwheelObjects only flips their active word, while
 * RemoveHandwheelObjects and HandwheelDataObject consult the state flags first. Entries are found
 * by COB-ID, so adding again with the same identifiers reuses an existing entry instead of
 * duplicating it.
 */
#include "kernel/commands/handwheel_objects.h"

namespace vantor::kernel {

namespace {

constexpr std::uint8_t kDataLength = 6;
constexpr std::int32_t kMicrosecondsPerMillisecond = 1000;

canopen::CanObjectParameters DataObject(const HandwheelSettings& settings) {
  canopen::CanObjectParameters p;
  p.nodeId = settings.gateway.connectingNodeId;
  p.cobId = settings.gateway.dataCobId;
  p.length = kDataLength;
  // The answer timeout and the period both equal the inhibit time in microseconds: an inhibitTime
  // of 10 ms gives 10000.
  p.answerTimeout = p.period = settings.inhibitTime * kMicrosecondsPerMillisecond;
  return p;
}

canopen::CanObjectParameters GuardingObject(const HandwheelSettings& settings) {
  canopen::CanObjectParameters p;
  p.guarding = 1;
  p.nodeId = settings.gateway.nodeId;
  p.cobId = settings.gateway.heartbeatCobId;
  p.length = 1;
  // The timing follows the guard time in the same way: a guardTime of 100 ms gives 100000 µs for
  // both the period and the timeout.
  p.answerTimeout = p.period = settings.guardTime * kMicrosecondsPerMillisecond;
  return p;
}

}  // namespace

bool SetHandwheelObjects(KernelData& data, canopen::CanObjectList& list, bool on) {
  const HandwheelSettings& settings = data.handwheel;
  canopen::KernelCanObjects& owners = list.kernelObjects;
  if (!on) {
    canopen::RemoveCanObject(canopen::KeepEntry::No, settings.gateway.dataCobId, list);
    canopen::RemoveCanObject(canopen::KeepEntry::No, settings.gateway.heartbeatCobId, list);
    owners.handwheelLinked = 0;
    owners.handwheelNodeId = 0;
    owners.handwheelCobIds = {};
    return true;
  }
  const bool dataExists = canopen::FindCanObject(settings.gateway.dataCobId, list) != nullptr;
  const bool guardingExists =
      canopen::FindCanObject(settings.gateway.heartbeatCobId, list) != nullptr;
  // Only missing entries need a pool slot. If the data entry exists but guarding does not, one
  // free slot is enough.
  const std::size_t needed = (dataExists ? 0 : 1) + (guardingExists ? 0 : 1);
  // The free count is tested before anything is appended, so a false return leaves the list
  // exactly as it was.
  if (list.pool.FreeCount() < needed) return false;
  if (!dataExists) canopen::AppendCanObject(list, DataObject(settings));
  if (!guardingExists) canopen::AppendCanObject(list, GuardingObject(settings));
  owners.handwheelLinked = 1;
  owners.handwheelNodeId = settings.gateway.nodeId;
  // The reservation names the gateway's TPDO, RPDO and heartbeat identifiers and the gateway's
  // node id.
  owners.handwheelCobIds = {settings.gateway.tpdoCobId, settings.gateway.rpdoCobId,
                            settings.gateway.heartbeatCobId};
  return true;
}

void EnableHandwheelObjects(const KernelData& data, canopen::CanObjectList& list, bool on) {
  for (const std::uint16_t cobId :
       {data.handwheel.gateway.dataCobId, data.handwheel.gateway.heartbeatCobId}) {
    if (canopen::CanObjectEntry* entry = canopen::FindCanObject(cobId, list)) {
      entry->active = on ? 1 : 0;
    }
  }
}

void RemoveHandwheelObjects(KernelData& data, canopen::CanObjectList& list) {
  // While a reset is pending, or once the handwheel is no longer initialised, this call does
  // nothing.
  if (data.state.resetPending != 0 || data.state.handwheelInitialised == 0) return;
  SetHandwheelObjects(data, list, false);
}

const canopen::CanObjectEntry* HandwheelDataObject(const KernelData& data,
                                                   const canopen::CanObjectList& list) {
  if (data.state.handwheelInitialised == 0) return nullptr;
  return canopen::FindCanObject(data.handwheel.gateway.dataCobId, list);
}

}  // namespace vantor::kernel
