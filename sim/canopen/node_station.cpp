/*
 * Wraps a CanopenNode as a bus station. Frames the node sends go into a bounded transmit queue,
 * the bus takes them one at a time from its front, and received frames go straight to the node. A
 * bit-time change can wait until the queue has drained.
 */
#include "sim/canopen/node_station.h"

#include <utility>

namespace vantor::sim::canopen {

// The node's sink calls Enqueue on this station.
NodeStation::NodeStation(const NodeOptions& options, SimTime bitTime)
    : bitTime_(bitTime), node_(options, [this](const CanFrame& frame) { Enqueue(frame); }) {}

void NodeStation::AdoptApplication(std::unique_ptr<NodeApplication> application) {
  // The node gets the raw pointer before the move; the station then owns the object and the
  // pointer stays the same.
  node_.SetApplication(application.get());
  application_ = std::move(application);
}

// A copy of the front frame; it stays queued until FrameSent.
std::optional<CanFrame> NodeStation::FrameToSend() {
  if (queue_.empty()) return std::nullopt;
  return queue_.front();
}

void NodeStation::FrameSent(SimTime /*now*/) {
  if (!queue_.empty()) queue_.pop_front();
  TakePendingBitTime();
}

void NodeStation::FrameFailed(CanTransmitError error, SimTime /*now*/) {
  // The controller retries on its own after a missing acknowledge or an
  // error frame; bus-off throws away what it held.
  if (error == CanTransmitError::kBusOff) {
    queue_.clear();
    TakePendingBitTime();
  }
}

// Takes effect only in TakePendingBitTime, after a later FrameSent or bus-off finds the queue
// empty.
void NodeStation::ChangeBitTimeAfterQueuedFrames(SimTime bitTime) { pendingBitTime_ = bitTime; }

// Applies at once and cancels any pending change.
void NodeStation::ChangeBitTime(SimTime bitTime) {
  pendingBitTime_.reset();
  bitTime_ = bitTime;
}

void NodeStation::TakePendingBitTime() {
  if (!pendingBitTime_ || !queue_.empty()) return;
  bitTime_ = *pendingBitTime_;
  pendingBitTime_.reset();
}

void NodeStation::FrameReceived(const CanFrame& frame, SimTime now) { node_.Receive(frame, now); }

void NodeStation::MeetBusStations(std::span<CanStation* const> stations) {
  if (application_ == nullptr) return;
  // Looks the id up linearly; stations that are not NodeStations are skipped.
  application_->MeetNodes([stations](NodeId id) -> NodeApplication* {
    for (CanStation* station : stations) {
      auto* node = dynamic_cast<NodeStation*>(station);
      if (node != nullptr && node->Node().Id() == id) return node->Application();
    }
    return nullptr;
  });
}

void NodeStation::Enqueue(const CanFrame& frame) {
  // A full queue drops the new frame and counts it; the frames already queued are kept.
  if (queue_.size() >= kTransmitQueueCapacity) {
    ++dropped_;
    return;
  }
  queue_.push_back(frame);
}

}  // namespace vantor::sim::canopen
