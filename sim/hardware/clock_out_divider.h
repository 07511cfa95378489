#pragma once

#include <cstdint>
#include <functional>

#include "sim/hardware/i82527.h"
#include "sim/hardware/timed_model.h"

namespace vantor::sim {

// A counter on the board that divides a controller's clock output and gives
// one edge per `divisor` clock-out cycles: the tick interrupt of the card
// and of the parallel-port adapter (divisor 2048). It follows the
// controller's divider and enable, restarting its count when they change.
//
// While its edges would change nothing (the board keeps the tick off its
// line, or the line's latch is set already and interrupts nobody), the
// divider asks for no deadline: it keeps its count and phase as time
// passes, but an idle card costs its host no wake-up per edge. Whatever makes the edges matter again
// is a register access, after which the simulation asks for the next
// deadline anew, and the edge then falls on the same phase as ever.
class ClockOutDivider : public TimedModel {
 public:
  static constexpr std::uint32_t kTickDivisor = 2048;

  using EdgeHandler = std::function<void(SimTime now)>;
  // Whether an edge now would change anything on the board.
  using EdgeMatters = std::function<bool()>;

  ClockOutDivider(const I82527& controller, std::uint32_t divisor, EdgeHandler on_edge,
                  EdgeMatters edge_matters = nullptr)
      : controller_(controller),
        divisor_(divisor),
        on_edge_(std::move(on_edge)),
        edge_matters_(std::move(edge_matters)) {}

  // Time between two edges as the controller is set now; 0 while stopped.
  SimTime Period() const { return controller_.ClockOutPeriodTimes(divisor_); }

  std::uint64_t Edges() const { return edges_; }

  SimTime NextDeadline() const override;
  void AdvanceTo(SimTime now) override;

 private:
  // Stops a jump over a long stretch of time from firing without end.
  static constexpr std::uint64_t kMaxEdgesPerAdvance = 10'000'000;

  const I82527& controller_;
  std::uint32_t divisor_;
  bool EdgeWouldMatter() const { return !edge_matters_ || edge_matters_(); }

  EdgeHandler on_edge_;
  EdgeMatters edge_matters_;
  std::uint64_t generation_seen_ = ~std::uint64_t{0};
  SimTime next_edge_ = 0;
  std::uint64_t edges_ = 0;
};

}  // namespace vantor::sim
