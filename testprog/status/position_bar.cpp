/*
 * Polls the library for velocities, the buffer's segment count, control timing and positions and
 * shows them as texts through ComputePositionBarTexts, then steps the override slider. A failed
 * read leaves its part of PositionBarReads unset, while the timing is always passed on from a
 * zero-initialised record. The override slider starts disabled at 0; EnableOverride and
 * DisableOverride set it and restart override_ together, and TickOverride acts only while the
 * slider is enabled.
 */
#include "testprog/status/position_bar.h"

#include <QLabel>
#include <QSlider>

#include "common/status_code.h"
#include "testprog/status/bar_widgets.h"
#include "testprog/status/status_templates.h"

namespace vantor::testprog {
namespace {

constexpr int kOverrideTickInterval = 10;

}  // namespace

PositionBar::PositionBar(QWidget* parent) : ui::Dialog(PositionBarTemplate(), parent) {
  auto* slider = ControlAs<QSlider>(position_bar::kOverrideSlider);
  // Range 0 to OverrideRule::kMaximum, with a tick mark every 10.
  slider->setRange(0, OverrideRule::kMaximum);
  slider->setTickInterval(kOverrideTickInterval);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setValue(0);
  slider->setEnabled(false);
}

void PositionBar::Poll(StatusLibrary& library, bool homingRuns) {
  PositionBarReads reads;
  LinkoraVelocityRecord velocity{};
  if (common::IsSuccess(library.GetVelocity(velocity))) {
    reads.velocity = std::array<std::int32_t, 8>{
        velocity.LinearProcessVel, velocity.RotationProcessVel, velocity.LinearFastVel,
        velocity.RotationFastVel,  velocity.LinearTeachInVel,   velocity.RotationTeachInVel,
        velocity.CurrentLinearVel, velocity.CurrentRotationVel};
  }
  LinkoraPathBufferStatus buffer{};
  // Only a successful read sets segmentCount; otherwise it keeps PositionBarReads' default.
  if (common::IsSuccess(library.GetBufferStatus(buffer))) reads.segmentCount = buffer.SegmentCount;
  // The read would hold the window's thread (and with it the wait dialog's
  // break) until the homing has ended; it answers zeros either way, and
  // they are shown only beside positions, which a homing run refuses.
  LinkoraTimingRecord times{};
  // When the read is skipped the four times stay at the zeros of the initialiser above.
  if (!homingRuns) library.GetCheckTime(times);
  reads.controlTimes = {static_cast<std::int32_t>(times.CycleMicroseconds),
                        static_cast<std::int32_t>(times.InterruptIntervalMin),
                        static_cast<std::int32_t>(times.InterruptIntervalMax),
                        static_cast<std::int32_t>(times.CompletionIntervalMin)};
  std::array<std::int32_t, 9> position{};
  if (common::IsSuccess(library.GetPosition(position))) reads.coordinates = position;
  std::array<std::int32_t, 9> axes{};
  if (common::IsSuccess(library.GetAxisPosition(axes))) reads.axisPositions = axes;
  ApplyTexts(*this, ComputePositionBarTexts(reads, counts_));
  TickOverride(library);
}

void PositionBar::TickOverride(StatusLibrary& library) {
  auto* slider = ControlAs<QSlider>(position_bar::kOverrideSlider);
  if (!slider->isEnabled()) return;
  // override_.Tick gets the slider's value and two callbacks that set and read the override, each
  // reporting only success; the position it returns is written back to the slider and shown in the
  // value label.
  const int position = override_.Tick(
      slider->value(),
      [&](std::uint32_t percent) { return common::IsSuccess(library.SetOverride(percent)); },
      [&](std::uint32_t& percent) { return common::IsSuccess(library.GetOverride(percent)); });
  slider->setValue(position);
  ControlAs<QLabel>(position_bar::kOverrideValue)->setText(QString::number(position));
}

void PositionBar::EnableOverride(int position) {
  auto* slider = ControlAs<QSlider>(position_bar::kOverrideSlider);
  slider->setEnabled(true);
  // The slider and override_ restart from the same position.
  slider->setValue(position);
  override_.Restart(position);
}

void PositionBar::DisableOverride() {
  auto* slider = ControlAs<QSlider>(position_bar::kOverrideSlider);
  // The value is reset before disabling, and override_ restarts at 0 as well.
  slider->setValue(0);
  slider->setEnabled(false);
  override_.Restart(0);
}

int PositionBar::sliderPosition() const {
  return ControlAs<QSlider>(position_bar::kOverrideSlider)->value();
}

bool PositionBar::sliderEnabled() const {
  return ControlAs<QSlider>(position_bar::kOverrideSlider)->isEnabled();
}

}  // namespace vantor::testprog
