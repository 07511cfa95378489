// How Probex shows an answer: every command ends in a box titled
// "Ergebniss" with only an OK button, holding either a given text or the
// German text of a result code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/status_code.h"

class QWidget;

namespace vantor::testprog {

inline constexpr std::string_view kResultCaption = "Ergebniss";
inline constexpr std::string_view kUnknownErrorText = "Unbekannter Fehler!";

// The German text of a result code as the result box shows it: the table
// entry of the driver (numbers up to 16), kernel (up to 84) or library (up
// to 15) facility for either severity, "Unbekannter Fehler!" for any other
// code.
std::string ErrorCodeText(common::StatusCode code);

// The German text of a driver status word from a driver's answer: the
// driver table's entry of its low word when that is at most 16, else
// "Unbekannter Fehler!".
std::string DriverStatusText(std::uint32_t status);

// Why a driver request or opening a device went wrong on the device
// client's side: the "system text" of the failure.
enum class DeviceFailure : std::uint8_t {
  kNoDevice,       // no such device, or no driver host serving it
  kHandleRefused,  // the driver refused the handle
  kNoneOpen,       // no device is open
  kRequestFailed,  // the request itself failed
  kShortAnswer,    // the answer is shorter than the request's record
};

// Our own German text of a failure; `requestStatus` (the request's
// completion word) is named in the text of kRequestFailed.
std::string DeviceFailureText(DeviceFailure failure, std::uint32_t requestStatus = 0);

// The result box with a text.
void ShowResultText(QWidget* parent, std::string_view text);
// The result box with the text of a result code (ErrorCodeText).
void ShowErrorCode(QWidget* parent, common::StatusCode code);

}  // namespace vantor::testprog
