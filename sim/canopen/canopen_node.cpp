/*
 * Simulates one CANopen node: its object dictionary, NMT states, life guarding, SYNC and
 * emergencies, with the SDO server and the PDOs in member objects that share the dictionary, the
 * log and the fault settings. A frame enters through Receive, which runs the node's timers up to
 * the frame's time, dispatches it by identifier and state, then runs the timers again; AdvanceTo
 * runs the timers alone. Every outgoing frame passes through Send, which applies its service's
 * faults and either hands it to the sink at once or queues it by due time. An optional application
 * model hears of resets, state changes, SYNC, applied PDOs and lost guarding, and its deadline
 * joins the node's own.
 */
#include "sim/canopen/canopen_node.h"

#include <algorithm>
#include <utility>

#include "sim/canopen/canopen_frames.h"

namespace vantor::sim::canopen {

namespace {

// A device model whose deadline does not move when it is advanced must not
// hang the simulation; this many steps per call is far beyond any real need.
constexpr int kMaxTimerStepsPerAdvance = 100000;

// In other states an emergency is still set in the error register and logged, but not sent.
bool MaySendEmergency(NmtState state) {
  return state == NmtState::kPreOperational || state == NmtState::kOperational;
}

}  // namespace

// The node is passed to the PDO object, which frames and reports back through SendPdo, RpdoApplied
// and PdoLengthError; ending with PowerOn(0) leaves a new node initialising until
// options.bootTime.
CanopenNode::CanopenNode(const NodeOptions& options, FrameSink sink)
    : options_(options),
      sink_(std::move(sink)),
      sdo_(dictionary_, log_, faults_,
           SdoServerOptions{SdoRequestCobId(options.nodeId), SdoResponseCobId(options.nodeId),
                            options.shortExpeditedUpload, options.shortSdoRequests}),
      pdos_(dictionary_, log_, *this, options.nodeId,
            options.pdoChangesWhileValid ? PdoWriteOrder::kChangesWhileValid
                                         : PdoWriteOrder::kInvalidFirst) {
  answerTime_ = options_.answerTime;
  AddCommunicationObjects(dictionary_, options_.nodeId, options_.identity, options_.guarding);
  // A guard time or life time factor of 0 switches life guarding off at
  // once; a master that does so sends no more guard requests.
  for (const std::uint16_t index : {object::kGuardTime, object::kLifeTimeFactor}) {
    // A nonzero write changes nothing here; the next guard request recomputes the deadline from
    // the new values.
    dictionary_.OnWritten(index, 0, [this](const ObjectEntry& entry, WriteOrigin) {
      if (entry.Unsigned() != 0) return;
      lifeGuardingArmed_ = false;
      lifeGuardingDeadline_ = kNever;
    });
  }
  pdos_.AddObjects();
  PowerOn(0);
}

void CanopenNode::PowerOn(SimTime now) {
  // A power-on is a full reset, application area included.
  now_ = std::max(now_, now);
  StartReset(true);
}

void CanopenNode::Receive(const CanFrame& frame, SimTime now) {
  // Timers first, so a boot or guard timeout due before the frame takes effect before the frame is
  // judged.
  RunTimersTo(now);
  Dispatch(frame);
  // Work that falls due at once (a boot time of 0, a change-driven PDO).
  RunTimersTo(now);
}

void CanopenNode::AdvanceTo(SimTime now) { RunTimersTo(now); }

void CanopenNode::RefreshReadings() {
  if (application_ != nullptr) application_->RefreshReadings(now_);
}

SimTime CanopenNode::NextDeadline() const {
  SimTime next = kNever;
  if (state_ == NmtState::kInitialising) next = bootDone_;
  if (lifeGuardingArmed_) next = std::min(next, lifeGuardingDeadline_);
  // delayed_ is kept sorted by due time, so its front is the earliest.
  if (!delayed_.empty()) next = std::min(next, delayed_.front().due);
  next = std::min(next, pdos_.NextDeadline(now_));
  if (application_ != nullptr) next = std::min(next, application_->NextDeadline());
  return next;
}

void CanopenNode::RunTimersTo(SimTime now) {
  now = std::max(now, now_);  // simulated time never runs backwards
  // Each pass handles what is due at the earliest deadline and then asks again, so events fire in
  // time order.
  for (int step = 0; step < kMaxTimerStepsPerAdvance; ++step) {
    const SimTime next = NextDeadline();
    if (next > now) break;
    // now_ moves to the deadline, not to the target, so each handler sees the time it fell due.
    now_ = std::max(now_, next);
    if (state_ == NmtState::kInitialising && now_ >= bootDone_) CompleteBoot();
    if (lifeGuardingArmed_ && now_ >= lifeGuardingDeadline_) LoseLifeGuarding();
    ReleaseDelayedFrames();
    pdos_.Service(now_);
    if (application_ != nullptr) application_->AdvanceTo(now_);
  }
  // Set to the target even where the step cap ended the loop early.
  now_ = now;
  if (application_ != nullptr) application_->AdvanceTo(now_);
}

void CanopenNode::Dispatch(const CanFrame& frame) {
  // A booting node has not joined the bus yet.
  if (state_ == NmtState::kInitialising) return;

  // Checked in this order: NMT, guard request, SYNC, SDO, and last PDOs, which only an operational
  // node handles.
  if (!frame.remote && frame.identifier == cob::kNmt) {
    HandleNmt(frame);
    return;
  }
  if (frame.remote && frame.identifier == ErrorControlCobId(Id())) {
    // answering_ holds a drawn delay only while this request is handled, so Send adds it to the
    // answer alone.
    answering_ = DrawAnswerTime();
    HandleGuardRequest();
    answering_ = 0;
    return;
  }
  // Read from the dictionary on every frame, so a new SYNC COB-ID takes effect at once.
  const auto syncId = static_cast<std::uint16_t>(dictionary_.Unsigned(object::kSyncCobId, 0) &
                                                 cob::kIdentifierMask);
  if (!frame.remote && frame.identifier == syncId) {
    HandleSync();
    return;
  }
  if (!frame.remote && frame.identifier == sdo_.RequestCobId()) {
    // A stopped node offers no SDO service (unless it keeps it); a silenced
    // one hears nothing.
    if (state_ == NmtState::kStopped && !sdoWhenStopped_) return;
    if (faults_.For(NodeService::kSdo).silent) return;
    RefreshReadings();
    answering_ = DrawAnswerTime();
    if (const auto answer = sdo_.HandleRequest(frame, now_)) Send(*answer, NodeService::kSdo);
    answering_ = 0;
    return;
  }
  if (state_ != NmtState::kOperational) return;
  // Only a remote request, which a TPDO answers, gets an answer delay.
  if (frame.remote) answering_ = DrawAnswerTime();
  pdos_.HandleFrame(frame, now_);
  answering_ = 0;
}

void CanopenNode::HandleNmt(const CanFrame& frame) {
  constexpr std::uint8_t kNmtLength = 2;  // command, node id
  if (frame.length < kNmtLength) {
    log_.Record(now_, ShortFrame{frame.identifier, frame.length, kNmtLength});
    return;
  }
  const std::uint8_t target = frame.data[1];
  // Target 0 addresses every node; any other id but this node's is ignored.
  if (target != 0 && target != Id()) return;

  NmtEvent event;
  event.command = static_cast<NmtCommand>(frame.data[0]);
  event.from = state_;
  switch (event.command) {
    case NmtCommand::kStart:
      event.to = NmtState::kOperational;
      break;
    case NmtCommand::kStop:
      event.to = NmtState::kStopped;
      break;
    case NmtCommand::kEnterPreOperational:
      event.to = NmtState::kPreOperational;
      break;
    case NmtCommand::kResetNode:
    case NmtCommand::kResetCommunication:
      event.to = NmtState::kInitialising;
      break;
    default:
      return;  // not an NMT command: ignored, as on a real node
  }
  log_.Record(now_, event);

  // A reset always ends the connection; a stop only when the node was not already stopped.
  const bool endsConnection = event.command == NmtCommand::kResetNode ||
                              event.command == NmtCommand::kResetCommunication ||
                              (event.to == NmtState::kStopped && state_ != NmtState::kStopped);
  if (endsConnection && application_ != nullptr) {
    application_->OnMasterConnectionEnded(event.command, now_);
  }

  if (event.command == NmtCommand::kResetNode) {
    StartReset(true);
  } else if (event.command == NmtCommand::kResetCommunication) {
    StartReset(false);
  } else if (event.to != state_) {
    ChangeState(event.to);
  }
}

void CanopenNode::HandleGuardRequest() {
  const ServiceFaults& faults = faults_.For(NodeService::kGuarding);
  if (faults.silent) return;
  Send(MakeGuardAnswerFrame(Id(), state_, guardToggle_), NodeService::kGuarding);
  // The wrong-toggle fault keeps the bit, so the master sees the same toggle twice.
  if (!faults.wrongToggle) guardToggle_ = !guardToggle_;

  const auto guardTimeMs = dictionary_.Unsigned(object::kGuardTime, 0);
  const auto lifeTimeFactor = dictionary_.Unsigned(object::kLifeTimeFactor, 0);
  lifeGuardingArmed_ = guardTimeMs != 0 && lifeTimeFactor != 0;
  // Each request rearms the deadline: guard time 100 ms with factor 3 gives now + 300 ms.
  lifeGuardingDeadline_ = lifeGuardingArmed_
                              ? now_ + guardTimeMs * lifeTimeFactor * kNanosecondsPerMillisecond
                              : kNever;
}

void CanopenNode::LoseLifeGuarding() {
  // Disarmed first, so the timer loop does not fire it again.
  lifeGuardingArmed_ = false;
  RaiseEmergency(emergency::kLifeGuardError, emergency::kCommunicationErrorBit);
  if (application_ != nullptr) application_->OnLifeGuardingLost(now_);
  // The error behaviour for a communication error says what becomes of
  // the node itself.
  const auto behaviour = static_cast<std::uint8_t>(
      dictionary_.Unsigned(object::kErrorBehaviour, error_behaviour::kCommunicationError));
  // Pre-operational applies only to an operational node; stopped applies to any node not yet
  // stopped; other behaviours leave the state.
  if (behaviour == error_behaviour::kToPreOperational && state_ == NmtState::kOperational) {
    ChangeState(NmtState::kPreOperational);
  } else if (behaviour == error_behaviour::kToStopped && state_ != NmtState::kStopped) {
    ChangeState(NmtState::kStopped);
  }
}

void CanopenNode::HandleSync() {
  // Received PDOs are applied, then the application sees the SYNC, then synchronous TPDOs go out
  // carrying what it set.
  if (state_ != NmtState::kOperational) return;
  pdos_.ApplySynchronousRpdos(now_);
  if (application_ != nullptr) application_->OnSync(now_);
  pdos_.TransmitSynchronousTpdos(now_);
}

void CanopenNode::StartReset(bool application) {
  const NmtState from = state_;
  if (application) {
    // A node reset restores the whole dictionary; a communication reset only the communication
    // area.
    dictionary_.RestoreDefaults(0x0000, 0xFFFF);
  } else {
    dictionary_.RestoreDefaults(object::kCommunicationAreaFirst, object::kCommunicationAreaLast);
  }
  sdo_.Reset();
  pdos_.ResetRuntime();
  guardToggle_ = false;
  lifeGuardingArmed_ = false;
  lifeGuardingDeadline_ = kNever;
  // The controller restarts: nothing it still held back goes out.
  delayed_.clear();
  state_ = NmtState::kInitialising;
  bootDone_ = now_ + options_.bootTime;
  if (application_ != nullptr) {
    if (application) application_->OnResetApplication(now_);
    // The application hears of a state change only when the node was not already initialising.
    if (from != state_) application_->OnNmtStateChanged(from, state_, now_);
  }
}

void CanopenNode::CompleteBoot() {
  // The boot-up frame is sent before the state becomes pre-operational.
  Send(MakeBootUpFrame(Id()), NodeService::kManagement);
  guardToggle_ = false;
  NmtEvent event;
  event.fromBoot = true;
  event.from = state_;
  event.to = NmtState::kPreOperational;
  log_.Record(now_, event);
  ChangeState(NmtState::kPreOperational);
}

void CanopenNode::ChangeState(NmtState to) {
  const NmtState from = state_;
  state_ = to;
  // Entering operational starts the PDOs; leaving it clears their runtime state.
  if (to == NmtState::kOperational && from != NmtState::kOperational) {
    pdos_.EnterOperational(now_);
  } else if (from == NmtState::kOperational && to != NmtState::kOperational) {
    pdos_.ResetRuntime();
  }
  if (application_ != nullptr) application_->OnNmtStateChanged(from, to, now_);
}

void CanopenNode::RaiseEmergency(std::uint16_t errorCode, std::uint8_t errorRegisterBits,
                                 const std::array<std::uint8_t, 5>& manufacturer) {
  // Bits accumulate: the new bits and the generic bit are ORed into the stored register.
  const auto errorRegister =
      static_cast<std::uint8_t>(dictionary_.Unsigned(object::kErrorRegister, 0) |
                                errorRegisterBits | emergency::kGenericErrorBit);
  dictionary_.SetUnsigned(object::kErrorRegister, 0, errorRegister);
  PushErrorHistory(errorCode);

  const auto cobId = static_cast<std::uint32_t>(dictionary_.Unsigned(object::kEmergencyCobId, 0));
  // Sent only when the state allows and the emergency COB-ID lacks the invalid bit; logged either
  // way, noting whether it went out.
  const bool sent = MaySendEmergency(state_) && (cobId & cob::kInvalidBit) == 0;
  if (sent) {
    Send(MakeEmergencyFrame(static_cast<std::uint16_t>(cobId & cob::kIdentifierMask), errorCode,
                            errorRegister, manufacturer),
         NodeService::kManagement);
  }
  log_.Record(now_, EmergencyEvent{errorCode, errorRegister, sent});
}

void CanopenNode::RequestRemotePdo(std::uint16_t cobId, std::uint8_t length) {
  if (state_ != NmtState::kOperational) return;
  CanFrame frame;
  frame.identifier = cobId;
  frame.remote = true;
  frame.length = std::min(length, CanFrame::kMaxLength);
  Send(frame, NodeService::kPdo);
}

void CanopenNode::ClearEmergencies() {
  // Only the register is cleared; the error history stays.
  dictionary_.SetUnsigned(object::kErrorRegister, 0, 0);
  const auto cobId = static_cast<std::uint32_t>(dictionary_.Unsigned(object::kEmergencyCobId, 0));
  const bool sent = MaySendEmergency(state_) && (cobId & cob::kInvalidBit) == 0;
  if (sent) {
    Send(MakeEmergencyFrame(static_cast<std::uint16_t>(cobId & cob::kIdentifierMask),
                            emergency::kErrorReset, 0, {}),
         NodeService::kManagement);
  }
  log_.Record(now_, EmergencyEvent{emergency::kErrorReset, 0, sent});
}

void CanopenNode::PushErrorHistory(std::uint16_t errorCode) {
  const auto count = dictionary_.Unsigned(object::kPredefinedErrorField, 0);
  // Shifts each entry up one subindex, dropping the one at kErrorHistoryDepth, so subindex 1 holds
  // the newest; subindex 0 counts errors up to that depth.
  for (std::uint8_t sub = kErrorHistoryDepth; sub >= 2; --sub) {
    dictionary_.SetUnsigned(object::kPredefinedErrorField, sub,
                            dictionary_.Unsigned(object::kPredefinedErrorField, sub - 1));
  }
  dictionary_.SetUnsigned(object::kPredefinedErrorField, 1, errorCode);
  dictionary_.SetUnsigned(object::kPredefinedErrorField, 0,
                          std::min<std::uint64_t>(count + 1, kErrorHistoryDepth));
}

void CanopenNode::SendPdo(const CanFrame& frame, NodeService service) { Send(frame, service); }

void CanopenNode::RpdoApplied(int pdo, SimTime now) {
  if (application_ != nullptr) application_->OnRpdoApplied(pdo, now);
}

void CanopenNode::PdoLengthError(int /*pdo*/, SimTime /*now*/) {
  RaiseEmergency(emergency::kPdoLengthError, emergency::kCommunicationErrorBit);
}

bool CanopenNode::SetAnswerTime(SimTime minimum, SimTime maximum) {
  // An inverted range is refused and the old one kept; equal bounds give a fixed time.
  if (minimum > maximum) return false;
  answerTime_.minimum = minimum;
  answerTime_.maximum = maximum;
  return true;
}

SimTime CanopenNode::DrawAnswerTime() {
  if (answerTime_.maximum <= answerTime_.minimum) return answerTime_.minimum;
  // SplitMix64 over the seed and the count of draws: the same node answers
  // the same sequence of requests in the same times on every run.
  std::uint64_t z = answerTime_.seed + 0x9E3779B97F4A7C15ull * ++answerTimeDraws_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The span includes both bounds: minimum 2 and maximum 5 give span 4 and results 2 to 5.
  const SimTime span = answerTime_.maximum - answerTime_.minimum + 1;
  return answerTime_.minimum + static_cast<SimTime>(z % span);
}

void CanopenNode::Send(const CanFrame& frame, NodeService service) {
  const ServiceFaults& faults = faults_.For(service);
  if (faults.silent) return;
  // The service's fault delay plus the drawn answer time of the request being served, if any.
  const SimTime delay = faults.answerDelay + answering_;
  // Both copies share one due time.
  const int copies = faults.duplicate ? 2 : 1;
  for (int copy = 0; copy < copies; ++copy) {
    // An undelayed frame skips the queue; without a sink it is dropped.
    if (delay == 0) {
      if (sink_) sink_(frame);
      continue;
    }
    const SimTime due = now_ + delay;
    // upper_bound places the frame after those due at the same time, so equal due times leave in
    // sending order.
    const auto after = std::upper_bound(
        delayed_.begin(), delayed_.end(), due,
        [](SimTime value, const DelayedFrame& delayed) { return value < delayed.due; });
    delayed_.insert(after, DelayedFrame{due, frame});
  }
}

void CanopenNode::ReleaseDelayedFrames() {
  // Sends, in due order, every queued frame due by now_.
  while (!delayed_.empty() && delayed_.front().due <= now_) {
    const CanFrame frame = delayed_.front().frame;
    delayed_.erase(delayed_.begin());
    if (sink_) sink_(frame);
  }
}

}  // namespace vantor::sim::canopen
