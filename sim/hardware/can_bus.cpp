/*
 * Simulates a shared CAN bus in simulated time: the bus picks a winner among the frames its
 * stations offer, keeps it in flight for its bit count times the transmitter's bit time, then
 * fails or delivers it. AdvanceTo drives everything, interleaving station timers with bus events
 * up to the requested time. StartArbitration fills in_flight_, and FinishTransmission empties it
 * and sets free_at_, the earliest moment the next arbitration may start. Injected bus-off,
 * error-frame and suppressed-acknowledge faults are used up by finished transmissions. Only
 * stations at the transmitter's bit time hear or acknowledge its frame; the others are told it was
 * unreadable.
 */
#include "sim/hardware/can_bus.h"

#include <algorithm>

#include "sim/hardware/candump_log.h"
#include "sim/hardware/frame_timing.h"

namespace vantor::sim {
namespace {

// What a station hands the bus is only what fits an 11-bit frame: the wire
// has no room for more identifier bits, and a longer length code carries
// eight bytes.
CanFrame AsOnTheWire(CanFrame frame) {
  frame.identifier &= CanFrame::kMaxIdentifier;
  if (frame.length > CanFrame::kMaxLength) frame.length = CanFrame::kMaxLength;
  return frame;
}

}  // namespace

// Null and already attached stations are ignored, so a station is in stations_ at most once.
void CanBus::Attach(CanStation* station) {
  if (station != nullptr &&
      std::find(stations_.begin(), stations_.end(), station) == stations_.end()) {
    stations_.push_back(station);
  }
}

void CanBus::Detach(CanStation* station) {
  // A detached station also loses its queued bus-off injections. If it was transmitting, the frame
  // vanishes with no callback to anyone, and the bus is free from the cursor rather than after an
  // error frame.
  stations_.erase(std::remove(stations_.begin(), stations_.end(), station), stations_.end());
  bus_off_injections_.erase(
      std::remove(bus_off_injections_.begin(), bus_off_injections_.end(), station),
      bus_off_injections_.end());
  if (in_flight_ && in_flight_->transmitter == station) {
    in_flight_.reset();
    free_at_ = cursor_;
  }
}

// A new call replaces the remaining count and filter instead of adding to them. With no
// identifier, a count of 2 fails the next two finished frames, whatever their identifiers.
void CanBus::InjectErrorFrames(unsigned count, std::optional<std::uint16_t> identifier) {
  error_frame_injections_ = count;
  error_frame_identifier_ = identifier;
}

// Each entry fails one later transmission from that station, so two calls fail two of its frames.
void CanBus::InjectBusOff(const CanStation* transmitter) {
  bus_off_injections_.push_back(transmitter);
}

// Bypasses arbitration and bus occupancy: the frame is logged and heard at the cursor, and with no
// bit time passed, every other station hears it.
void CanBus::DeliverNow(const CanFrame& injected, const CanStation* from) {
  const CanFrame frame = AsOnTheWire(injected);
  if (log_ != nullptr) *log_ << FormatCandumpLine(log_start_ + cursor_, name_, frame) << '\n';
  Deliver(frame, from, cursor_);
}

bool CanBus::AnyStationPending() const {
  return std::any_of(stations_.begin(), stations_.end(),
                     [](CanStation* station) { return station->FrameToSend().has_value(); });
}

SimTime CanBus::BusEventTime() const {
  if (in_flight_) return in_flight_->end;
  if (!AnyStationPending()) return kNever;
  // An offered frame waits for the present and for the end of the last intermission or error
  // frame.
  return std::max(free_at_, cursor_);
}

SimTime CanBus::StationDeadline() const {
  SimTime next = kNever;
  for (const CanStation* station : stations_) next = std::min(next, station->NextDeadline());
  return next;
}

SimTime CanBus::NextDeadline() const { return std::min(BusEventTime(), StationDeadline()); }

void CanBus::AdvanceTo(SimTime now) {
  // Time never runs backward; a request earlier than the cursor only re-advances stations to the
  // cursor.
  now = std::max(now, cursor_);
  // The cap bounds the work per call; events not reached stay pending, while the cursor and
  // stations still move to now below.
  for (int events = 0; events < kMaxEventsPerCall; ++events) {
    const SimTime station_next = StationDeadline();
    const SimTime bus_next = BusEventTime();
    const SimTime next = std::min(station_next, bus_next);
    if (next > now) break;
    cursor_ = std::max(cursor_, next);
    if (station_next <= bus_next) {
      // Station timers first: a node that wakes at the instant the bus is
      // free gets to compete for it.
      for (std::size_t i = 0; i < stations_.size(); ++i) stations_[i]->AdvanceTo(cursor_);
      // Once the due timers are cleared, the earliest event is picked again, since the stations
      // may have offered frames or moved deadlines.
      if (StationDeadline() > cursor_) continue;
      // A station that keeps its deadline in the present would stall time:
      // let the bus event of this instant happen, then stop.
      if (bus_next > cursor_) break;
    }
    if (in_flight_) {
      FinishTransmission();
    } else {
      StartArbitration(cursor_);
      // Arbitration found no offered frame, so an empty round cannot repeat at this instant.
      if (!in_flight_) break;
    }
  }
  cursor_ = now;
  for (std::size_t i = 0; i < stations_.size(); ++i) stations_[i]->AdvanceTo(now);
}

void CanBus::StartArbitration(SimTime now) {
  CanStation* winner = nullptr;
  CanFrame winning_frame;
  for (CanStation* station : stations_) {
    std::optional<CanFrame> frame = station->FrameToSend();
    if (!frame) continue;
    frame = AsOnTheWire(*frame);
    // The lower identifier wins; on equal identifiers a data frame beats a remote one, and on a
    // full tie the earlier attached station keeps the win because the test is strict. Offers of
    // 0x181 and 0x080 give 0x080.
    const bool wins =
        winner == nullptr || frame->identifier < winning_frame.identifier ||
        (frame->identifier == winning_frame.identifier && winning_frame.remote && !frame->remote);
    if (wins) {
      winner = station;
      winning_frame = *frame;
    }
  }
  if (winner == nullptr) return;
  // A bit time of at least 1 keeps the end after the start, so no frame finishes in the instant it
  // began.
  const SimTime bit_time = std::max<SimTime>(winner->BitTime(), 1);
  in_flight_ = Transmission{
      winner, winning_frame, now + FrameBitCount(winning_frame) * bit_time, bit_time, {}};
  if (!winning_frame.remote) return;
  // Identical remote requests (same identifier and length) at the same bit time look the same on
  // the wire, so they ride on the winner's frame and share its outcome.
  for (CanStation* station : stations_) {
    if (station == winner || !BitTimesMatch(bit_time, station->BitTime())) continue;
    const std::optional<CanFrame> frame = station->FrameToSend();
    if (!frame) continue;
    const CanFrame wire = AsOnTheWire(*frame);
    if (wire.remote && wire.identifier == winning_frame.identifier &&
        wire.length == winning_frame.length) {
      in_flight_->joined.push_back(station);
    }
  }
}

void CanBus::TellJoined(const Transmission& transmission,
                        std::optional<CanTransmitError> error) {
  for (CanStation* station : transmission.joined) {
    if (std::find(stations_.begin(), stations_.end(), station) == stations_.end()) continue;
    if (error) {
      station->FrameFailed(*error, transmission.end);
    } else {
      station->FrameSent(transmission.end);
    }
  }
}

void CanBus::FinishTransmission() {
  // Copied and cleared first, so the callbacks below run with no frame in flight.
  const Transmission transmission = *in_flight_;
  in_flight_.reset();

  // Stations at another bit time never make sense of the frame, whatever
  // becomes of it: each attempt is a run of errors to them.
  TellUnreadable(transmission);

  // The checks run in a fixed order: a bus-off injection beats an error-frame injection, which
  // beats a missing acknowledge, and only the first that applies is used up.
  if (TakeBusOffInjection(transmission.transmitter)) {
    ++statistics_.bus_off_failures;
    FailTransmission(transmission, CanTransmitError::kBusOff);
    return;
  }
  if (TakeErrorFrameInjection(transmission.frame.identifier)) {
    ++statistics_.error_frames;
    FailTransmission(transmission, CanTransmitError::kErrorFrame);
    return;
  }
  bool acknowledged = AnotherStationAcknowledges(transmission);
  // A suppressed acknowledge is used up only by a frame that would otherwise have been
  // acknowledged.
  if (acknowledged && suppressed_acknowledges_ > 0) {
    --suppressed_acknowledges_;
    acknowledged = false;
  }
  if (!acknowledged) {
    ++statistics_.acknowledge_errors;
    FailTransmission(transmission, CanTransmitError::kNoAcknowledge);
    return;
  }

  ++statistics_.frames;
  // After a success the bus stays busy through the intermission; a failed frame is neither logged
  // nor delivered.
  free_at_ = transmission.end + kIntermissionBits * transmission.bit_time;
  if (log_ != nullptr)
    *log_ << FormatCandumpLine(log_start_ + transmission.end, name_, transmission.frame) << '\n';
  transmission.transmitter->FrameSent(transmission.end);
  TellJoined(transmission, std::nullopt);
  Deliver(transmission.frame, transmission.transmitter, transmission.end, transmission.bit_time);
}

void CanBus::FailTransmission(const Transmission& transmission, CanTransmitError error) {
  // The error frame follows the failed frame before the bus is free again.
  free_at_ = transmission.end + (kErrorFrameBits + kIntermissionBits) * transmission.bit_time;
  transmission.transmitter->FrameFailed(error, transmission.end);
  TellJoined(transmission, error);
}

bool CanBus::TakeErrorFrameInjection(std::uint16_t identifier) {
  if (error_frame_injections_ == 0) return false;
  // A filtered injection waits for a frame with its identifier, and other frames pass untouched.
  if (error_frame_identifier_ && *error_frame_identifier_ != identifier) return false;
  --error_frame_injections_;
  return true;
}

bool CanBus::TakeBusOffInjection(const CanStation* transmitter) {
  const auto it = std::find(bus_off_injections_.begin(), bus_off_injections_.end(), transmitter);
  if (it == bus_off_injections_.end()) return false;
  bus_off_injections_.erase(it);
  return true;
}

bool CanBus::AnotherStationAcknowledges(const Transmission& transmission) const {
  return std::any_of(stations_.begin(), stations_.end(),
                     [&transmission](const CanStation* station) {
                       // A transmitter alone, or among stations at other bit times only, gets no
                       // acknowledge.
                       return station != transmission.transmitter && station->Acknowledges() &&
                              BitTimesMatch(transmission.bit_time, station->BitTime());
                     });
}

void CanBus::TellUnreadable(const Transmission& transmission) {
  // A station may detach itself or others while it sees the errors.
  const std::vector<CanStation*> receivers = stations_;
  for (CanStation* station : receivers) {
    if (station == transmission.transmitter) continue;
    if (std::find(stations_.begin(), stations_.end(), station) == stations_.end()) continue;
    if (!BitTimesMatch(transmission.bit_time, station->BitTime()))
      station->FrameUnreadable(transmission.end);
  }
}

void CanBus::Deliver(const CanFrame& frame, const CanStation* from, SimTime time,
                     std::optional<SimTime> bit_time) {
  // A receiver may detach itself or others while hearing a frame.
  const std::vector<CanStation*> receivers = stations_;
  for (CanStation* station : receivers) {
    if (station == from) continue;
    if (std::find(stations_.begin(), stations_.end(), station) == stations_.end()) continue;
    if (bit_time && !BitTimesMatch(*bit_time, station->BitTime())) continue;
    station->FrameReceived(frame, time);
  }
}

}  // namespace vantor::sim
