// What the handling-axis test does, without its window: each button's
// library calls on the selected axis, the jog, the synchronisation, the
// back-and-forth run and the texts of the position and status display.
// Every failing call with error severity shows the library's text.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "config/controller/controller_host.h"
#include "config/jog_button.h"

namespace vantor::corvel {

// The edits' values.
struct HandlingAxisValues {
  int position = 50000;  // micrometres
  int velocity = 20000;  // micrometres per second
  int rotationAcceleration = 200000;
  int rotationVelocity = 100000;
};

// How far a jog goes at most (the jog buttons' direction codes are the
// jog button's).
inline constexpr std::int32_t kJogDistance = 2500000;
inline constexpr int kBackAndForthRounds = 10;

class HandlingAxisActions {
 public:
  explicit HandlingAxisActions(ControllerHost& host) : host_(host) {}

  // Reads the handling axes' count: nothing when it cannot be read (the
  // dialog opens without set-up), else the combo entries ("Achse %d"),
  // each axis supervised. With no axes the message is shown and the list is
  // empty.
  std::optional<QStringList> Open();

  void SelectAxis(int index) { axis_ = static_cast<std::uint32_t>(index + 1); }
  void SelectPartner(int index) { partner_ = static_cast<std::uint32_t>(index + 1); }
  std::uint32_t Axis() const { return axis_; }

  // A button of the single-call or motion kind; false for any other id.
  bool Press(int controlId, const HandlingAxisValues& values);
  void JogPress(int code, const HandlingAxisValues& values);
  void JogRelease();
  void Synchronise();
  void BackAndForth(const HandlingAxisValues& values);
  void Close();

  // The timer's texts: position/NC position/velocity, and the flag list.
  QString PositionText();
  QString StatusText();

 private:
  // Shows an error-severity failure; true when the call succeeded.
  bool Report(std::uint32_t result);
  void MoveAndCheck(std::int32_t position);

  ControllerHost& host_;
  std::uint32_t axis_ = 1;
  std::uint32_t partner_ = 1;
};

}  // namespace vantor::corvel
