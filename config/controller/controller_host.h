// What the controller tests, the homing dialog and the handling-axis test
// need of the program around them: the loaded configuration, the controller
// link, the flag record, the boxes and the libraries. The view's handlers
// hand over the program's own (ProgramControllerHost); tests a stand-in.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/driver_records.h"
#include "config/controller/controller_calls.h"
#include "config/controller/pivex_calls.h"
#include "config/controller_flags.h"
#include "config/driver_access.h"
#include "config/shown_can_error_code.h"
#include "paramfile/parameter_line.h"

class QWidget;

namespace vantor::corvel {

class ControllerHost {
 public:
  virtual ~ControllerHost() = default;

  // The loaded configuration; null while no file is open.
  virtual const paramfile::ParameterList* Configuration() = 0;
  virtual bool English() const = 0;
  // The parent of the dialogs.
  virtual QWidget* Window() = 0;
  virtual ControllerFlags& Flags() = 0;

  // The controller link: true when the controller is ready.
  virtual bool InitCncControl() = 0;
  virtual void ExitControl() = 0;
  // The driver's version record through the program's own handle on the
  // device of that interface and kernel mode, and whether that handle
  // failed to close.
  virtual CanDriverQuery QueryCanDriver(std::uint32_t interfaceKind, std::uint32_t kernelMode) = 0;

  // The frame's error box (the code with its top four bits cleared), a
  // German/English message, a message in one language, and a box with a
  // caption.
  virtual void ShowCanError(std::uint32_t code) = 0;
  virtual void ShowMessage(std::string_view german, std::string_view english) = 0;
  virtual void ShowText(const QString& text) = 0;
  virtual void ShowBox(const QString& caption, const QString& text) = 0;

  virtual ControllerCalls& Calls() = 0;
  virtual PivexCalls& Pivex() = 0;
};

}  // namespace vantor::corvel
