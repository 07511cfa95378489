/*
 * Carries out the handling-axis test's actions through the host's PivexCalls table, always on the
 * selected axis axis_, which is numbered from 1. Every library result passes through Report, which
 * shows the library's text for error results. Most actions therefore go on past a failed step.
 * Open must run first: it reads the axis count from the configuration and enables supervision on
 * each axis. Close ends the system watch thread, which Synchronise starts. The position and status
 * texts are built on demand for the dialog's timer.
 */
#include "config/controller/handling_axis_actions.h"

#include <array>
#include <string_view>

#include "config/controller/controller_templates.h"
#include "config/controller_link.h"
#include "paramfile/typed_access.h"

namespace vantor::corvel {
namespace {

// Pairs a status field with its printed name so that StatusText can walk every flag in one loop.
struct StatusFlag {
  std::int32_t PivexAxisStatus::*field;
  const char* name;
};

// The order of these rows is the order of the status display. The static_assert below ties the 19
// rows to the size of PivexAxisStatus, so adding a field without adding a row fails to compile.
constexpr std::array<StatusFlag, 19> kStatusFlags{{
    {&PivexAxisStatus::IsBusy, "IsBusy"},
    {&PivexAxisStatus::HardwareFail, "HardwareFail"},
    {&PivexAxisStatus::CommunicationFail, "CommunicationFail"},
    {&PivexAxisStatus::PowerFail, "PowerFail"},
    {&PivexAxisStatus::CurrentLimiter, "CurrentLimiter"},
    {&PivexAxisStatus::HWLSNegActive, "HWLSNegActive"},
    {&PivexAxisStatus::HWLSPosActive, "HWLSPosActive"},
    {&PivexAxisStatus::HWLSDuringMotion, "HWLSDuringMotion"},
    {&PivexAxisStatus::SwitchOnDisabled, "SwitchOnDisabled"},
    {&PivexAxisStatus::ReadyToSwitchOn, "ReadyToSwitchOn"},
    {&PivexAxisStatus::SwitchedOn, "SwitchedOn"},
    {&PivexAxisStatus::OperationEnable, "OperationEnable"},
    {&PivexAxisStatus::Fault, "Fault"},
    {&PivexAxisStatus::FaultReactionActive, "FaultReactionActive"},
    {&PivexAxisStatus::NeedReferenceRun, "NeedReferenceRun"},
    {&PivexAxisStatus::InMotion, "InMotion"},
    {&PivexAxisStatus::InStopMode, "InStopMode"},
    {&PivexAxisStatus::IsMoving, "IsMoving"},
    {&PivexAxisStatus::AfterRunError, "AfterRunError"},
}};
// The buttons that make one call with the axis alone.
struct SingleCallButton {
  int id;
  PivexCalls::AxisOnly PivexCalls::*call;
};
// Abort and End rotation both map to abort. Press looks in this list only after its switch, so an
// id handled in the switch is never matched here.
const std::array<SingleCallButton, 7> kSingleCallButtons{{
    {kBreakButton, &PivexCalls::breakMotion},
    {kResetButton, &PivexCalls::reset},
    {kStartButton, &PivexCalls::start},
    {kStopButton, &PivexCalls::stop},
    {kAbortButton, &PivexCalls::abort},
    {kEndRotationButton, &PivexCalls::abort},
    {kLeaveLimitSwitchButton, &PivexCalls::leaveHwls},
}};

static_assert(sizeof(PivexAxisStatus) == kStatusFlags.size() * sizeof(std::int32_t));

}  // namespace

// When there is no configuration or AxisNo cannot be read, Open returns nullopt. The dialog then
// stays open with empty combos, and axis_ keeps its value, 1 by default.
std::optional<QStringList> HandlingAxisActions::Open() {
  const paramfile::ParameterList* list = host_.Configuration();
  std::int32_t count = 0;
  if (list == nullptr || paramfile::GetParameterInt(*list, "HandlingAxis", "AxisNo", count) !=
                             paramfile::AccessResult::Ok) {
    return std::nullopt;
  }
  QStringList names;
  // A count of zero or less shows the message once and returns an empty list, which makes the
  // dialog end.
  if (count <= 0) {
    host_.ShowMessage("Keine Handlingachsen in Corvel definiert.", "No handling axes defined");
    return names;
  }
  // Axes are numbered from 1. For example, AxisNo 3 gives entries for axes 1 to 3 at combo indices
  // 0 to 2, and SelectAxis maps an index back by adding 1. A failed supervision enable is
  // reported, but the loop continues.
  for (std::int32_t axis = 1; axis <= count; ++axis) {
    Report(host_.Pivex().enableSupervision(static_cast<std::uint32_t>(axis)));
    names.append(host_.English() ? QStringLiteral("Axis %1").arg(axis)
                                 : QStringLiteral("Achse %1").arg(axis));
  }
  // Both selections are reset to axis 1, to match the combos' first entry.
  axis_ = 1;
  partner_ = 1;
  return names;
}

// A result that neither succeeds nor counts as a library error returns false without showing
// anything. Only the low 16 bits pick the error row, and a row outside the library's table shows
// nothing.
bool HandlingAxisActions::Report(std::uint32_t result) {
  if (Succeeded(result)) return true;
  if (IsPivexError(result)) {
    if (const auto row = host_.Pivex().errorText(result & 0xFFFFu, host_.English())) {
      host_.ShowText(QString::fromLatin1(row->c_str()));
    }
  }
  return false;
}

// The velocity or acceleration call is made before the move, and the move is still issued when
// that first call fails.
bool HandlingAxisActions::Press(int controlId, const HandlingAxisValues& values) {
  PivexCalls& pivex = host_.Pivex();
  switch (controlId) {
    case kMoveAbsButton:
      Report(pivex.setVelocity(axis_, values.velocity));
      Report(pivex.moveAbs(axis_, values.position));
      return true;
    case kMoveRelButton:
      Report(pivex.setVelocity(axis_, values.velocity));
      Report(pivex.moveRel(axis_, values.position));
      return true;
    case kRotateButton:
      Report(pivex.setAcceleration(axis_, values.rotationAcceleration));
      Report(pivex.rotate(axis_, values.rotationVelocity));
      return true;
    default:
      break;
  }
  // Any other id gets a single library call with only the axis from the table. True means the id
  // was handled; false lets the caller fall back.
  for (const SingleCallButton& button : kSingleCallButtons) {
    if (button.id != controlId) continue;
    Report((pivex.*button.call)(axis_));
    return true;
  }
  return false;
}

// Codes other than the two jog directions are ignored. A press starts a relative move of
// kJogDistance (2500000) in that direction, and JogRelease aborts it, so the axis moves only while
// the button is held, and at most that distance.
void HandlingAxisActions::JogPress(int code, const HandlingAxisValues& values) {
  if (code != kJogMinusCode && code != kJogPlusCode) return;
  Report(host_.Pivex().setVelocity(axis_, values.velocity));
  Report(host_.Pivex().moveRel(axis_, code == kJogMinusCode ? -kJogDistance : kJogDistance));
}

void HandlingAxisActions::JogRelease() { Report(host_.Pivex().abort(axis_)); }

// Synchronising an axis with itself is refused before any call is made. After that, the controller
// reset must succeed (its failure is shown as a CAN error), then the axis reset, then the
// synchronize call; any failure ends the sequence. If the watch thread fails to start, the error
// is reported, but the finished message is still shown.
void HandlingAxisActions::Synchronise() {
  if (partner_ == axis_) {
    host_.ShowMessage("Achse kann nicht mit sich selbst synchronisiert werden.",
                      "Axis cannot sychronized with itself.");
    return;
  }
  const std::uint32_t reset = host_.Calls().reset();
  if (!Succeeded(reset)) {
    host_.ShowCanError(ShownCanErrorCode(reset));
    return;
  }
  if (!Report(host_.Pivex().reset(axis_))) return;
  if (!Report(host_.Pivex().synchronize(axis_, partner_))) return;
  Report(host_.Pivex().initSystemWatchThread());
  host_.ShowMessage("Synchronisation der Achsen abgeschlossen.",
                    "Synchronisation of the axes finished.");
}

// waitForEvent has no time limit, so the calling thread waits until the position is reached. The
// after-run flag is checked only when the status read succeeded.
void HandlingAxisActions::MoveAndCheck(std::int32_t position) {
  PivexCalls& pivex = host_.Pivex();
  Report(pivex.moveAbs(axis_, position));
  Report(pivex.waitForEvent(axis_, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME));
  PivexAxisStatus status{};
  if (Report(pivex.getStatus(axis_, status)) && status.AfterRunError != 0) {
    host_.ShowText(QStringLiteral("Nachlauffehler !"));
  }
}

// Runs ten rounds of moving to the position and back to 0. With the default of 50000, that makes
// twenty absolute moves at the velocity set once beforehand.
void HandlingAxisActions::BackAndForth(const HandlingAxisValues& values) {
  Report(host_.Pivex().setVelocity(axis_, values.velocity));
  for (int round = 0; round < kBackAndForthRounds; ++round) {
    MoveAndCheck(values.position);
    MoveAndCheck(0);
  }
}

// Called on every close, whether or not Synchronise ran.
void HandlingAxisActions::Close() { host_.Pivex().exitSystemWatchThread(); }

// A failed read is reported, and its value stays 0, so the text is still built.
QString HandlingAxisActions::PositionText() {
  std::int32_t position = 0;
  std::int32_t positionNc = 0;
  std::int32_t velocity = 0;
  Report(host_.Pivex().getPosition(axis_, &position));
  Report(host_.Pivex().getPositionNc(axis_, &positionNc));
  Report(host_.Pivex().getActVelocity(axis_, &velocity));
  const char* format = host_.English() ? "Position: %d\nPosition NC: %d\nVelocity: %d"
                                       : "Position: %d\nPosition NC: %d\nGeschwindigkeit: %d";
  return QString::asprintf(format, position, positionNc, velocity);
}

// Produces one line per flag, for example "[x] IsBusy" when the field is nonzero. A failed read
// leaves every field zero, so every box shows empty.
QString HandlingAxisActions::StatusText() {
  PivexAxisStatus status{};
  Report(host_.Pivex().getStatus(axis_, status));
  QString text;
  for (const StatusFlag& flag : kStatusFlags) {
    text += QLatin1String(status.*flag.field != 0 ? "[x] " : "[ ] ") + QLatin1String(flag.name) +
            QLatin1Char('\n');
  }
  return text;
}

}  // namespace vantor::corvel
