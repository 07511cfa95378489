/*
 * Joins a controller to a parallel port. Register accesses arrive either as EPP address and data
 * cycles or as strobed control-line changes, and both go through the latched address_ to the
 * controller's Read and Write. A clock-out divider, added to the simulation, turns tick edges into
 * acknowledge pulses on the port while the tick pin is low. While stuck_not_ready_ is set, every
 * access is refused or ignored. The destructor disconnects from the port and then takes the
 * divider out of the simulation.
 */
#include "sim/hardware/parallel_can_adapter.h"

namespace vantor::sim {

ParallelCanAdapter::ParallelCanAdapter(Simulation& simulation, ParallelPort& port,
                                       I82527::Config controller)
    : simulation_(simulation),
      port_(port),
      controller_(std::make_unique<I82527>(simulation, std::move(controller))) {
  // The divider is built in the body because it needs *controller_, which the member initializers
  // have created by this point.
  tick_ = std::make_unique<ClockOutDivider>(
      *controller_, ClockOutDivider::kTickDivisor, [this](SimTime) { OnTickEdge(); },
      [this] { return TickEdgeMatters(); });
  simulation_.Add(tick_.get());
  port_.Connect(this);
}

ParallelCanAdapter::~ParallelCanAdapter() {
  port_.Connect(nullptr);
  simulation_.Remove(tick_.get());
}

void ParallelCanAdapter::ControlChanged(std::uint8_t before, std::uint8_t after,
                                        std::uint8_t data) {
  const auto rose = [before, after](std::uint8_t bit) {
    return (before & bit) == 0 && (after & bit) != 0;
  };
  const bool input = (after & ParallelPort::kControlInput) != 0;

  // The adapter drives the data lines only during a read strobe.
  if (!input || (after & ParallelPort::kControlAutoFeed) == 0) driven_.reset();
  if (stuck_not_ready_) return;

  // With input off and strobe high, a rising select-in latches the data byte as the address, and a
  // rising auto-feed writes the data byte to that address.
  if (!input && (after & ParallelPort::kControlStrobe) != 0) {
    if (rose(ParallelPort::kControlSelectIn)) address_ = data;
    if (rose(ParallelPort::kControlAutoFeed)) controller_->Write(address_, data);
    return;
  }
  // With input on, a rising auto-feed reads the addressed register once and holds the value on the
  // lines until the drive ends.
  if (input && rose(ParallelPort::kControlAutoFeed)) driven_ = controller_->Read(address_);
}

bool ParallelCanAdapter::EppAddressWrite(std::uint8_t value) {
  if (stuck_not_ready_) return false;
  address_ = value;
  return true;
}

bool ParallelCanAdapter::EppAddressRead(std::uint8_t& value) {
  if (stuck_not_ready_) return false;
  value = address_;
  return true;
}

bool ParallelCanAdapter::EppDataWrite(std::uint8_t value) {
  if (stuck_not_ready_) return false;
  controller_->Write(address_, value);
  return true;
}

bool ParallelCanAdapter::EppDataRead(std::uint8_t& value) {
  if (stuck_not_ready_) return false;
  value = controller_->Read(address_);
  return true;
}

bool ParallelCanAdapter::TickEdgeMatters() const {
  // An edge matters only while the tick pin is low and the port has interrupts enabled; otherwise
  // the divider asks for no deadline.
  return !controller_->Port2PinHigh(kTickLineBit) &&
         (port_.ControlRegister() & ParallelPort::kControlInterruptEnable) != 0;
}

void ParallelCanAdapter::OnTickEdge() {
  if (tick_line_cut_) return;
  if (!controller_->Port2PinHigh(kTickLineBit)) port_.AcknowledgePulse();
}

}  // namespace vantor::sim
