/*
 * Brings the controller libraries up and down through the injected LinkCalls, always passing paths
 * of temporary copies written to disk. InitCanBus builds a default list with no axes for the
 * CANopen side alone. InitCncControl copies the document's list with latency measuring forced on,
 * starts the motion library unless the list has only serial handling axes, and starts the handling
 * library when it is not yet up. ExitControl ends whichever links are up and clears the shared
 * flags; InitCncControl calls it first when the list has unsaved changes.
 */
#include "config/controller_link.h"

#include <string>

#include "config/can_error.h"
#include "config/controller_flags.h"
#include "config/current_ini_file.h"
#include "config/document.h"
#include "config/language.h"
#include "config/shown_can_error_code.h"
#include "paramfile/defaults.h"
#include "paramfile/parameter_file.h"
#include "paramfile/typed_access.h"

namespace vantor::corvel {
namespace {

using paramfile::AccessResult;

constexpr std::string_view kCanHardware = "CAN-Hardware";

// Writes `list` with `MeasureLatenzTime` forced to "true" and puts the key
// back as it was, so the document itself does not change.
bool WriteControlCopy(paramfile::ParameterList& list, const std::string& path) {
  // Receives the key's 1-based line number; 0 means no line was found, and that is treated as a
  // read failure.
  std::string oldValue;
  std::size_t line = 0;
  if (!paramfile::GetParameterValue(list, kCanHardware, "MeasureLatenzTime", oldValue, &line) ||
      line == 0) {
    ShowBilingualMessage("Fehler beim Lesen von MeasureLatenzTime.",
                         "Error reading MeasureLatenzTime.");
    return false;
  }
  paramfile::ParameterLine& entry = list[line - 1];
  // The whole line is copied, so putting it back after the write undoes whatever the set changed
  // in it.
  const paramfile::ParameterLine kept = entry;
  const bool forced =
      paramfile::SetParameterValue(list, kCanHardware, "MeasureLatenzTime", "true") ==
      AccessResult::Ok;
  const bool written = forced && paramfile::WriteParameterFile(path, list) ==
                                     paramfile::WriteError::None;
  // Restored whether or not the write succeeded, so the document's list never keeps the forced
  // value.
  entry = kept;
  if (!written) {
    ShowBilingualMessage("Fehler beim Schreiben der temporären INI-Datei.",
                         "Error writing temporary INI file");
    return false;
  }
  return true;
}

}  // namespace

// An Axis/AxisNo above zero returns false at once, and an unreadable handling count returns true.
// Otherwise every Serial1..SerialN must read true. Example: AxisNo 0, handling count 2, Serial1
// true, Serial2 false gives false.
bool UsesOnlySerialHandlingAxes(const paramfile::ParameterList& list) {
  std::int32_t axes = 0;
  if (paramfile::GetParameterInt(list, "Axis", "AxisNo", axes) == AccessResult::Ok && axes > 0) {
    return false;
  }
  std::int32_t handlingAxes = 0;
  if (paramfile::GetParameterInt(list, "HandlingAxis", "AxisNo", handlingAxes) != AccessResult::Ok) {
    return true;
  }
  for (std::int32_t axis = 1; axis <= handlingAxes; ++axis) {
    bool serial = false;
    if (paramfile::GetParameterBool(list, "HandlingAxis", "Serial" + std::to_string(axis),
                                    serial) != AccessResult::Ok ||
        !serial) {
      return false;
    }
  }
  return true;
}

bool ControllerLink::InitCanBus(std::int32_t bitRateCode) {
  // Reset first, so a failure before the library call leaves 0 as the last result.
  lastCanOpenResult_ = 0;
  const auto path = paramfile::MakeTempIniPath(kCanBusCopyName);
  if (!path) return false;
  paramfile::ParameterList list =
      paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
  if (list.empty()) return false;
  bool set = paramfile::SetParameterLong(list, "Axis", "AxisNo", 0) == AccessResult::Ok &&
             paramfile::SetParameterLong(list, "Coordinates", "CoorNo", 0) == AccessResult::Ok &&
             paramfile::SetParameterLong(list, "TechPara", "InterAxisNo", 0) == AccessResult::Ok;
  // The rate is stored as a byte, so codes outside 0..255 return false before anything is written.
  if (bitRateCode < 0 || bitRateCode > 0xFF) return false;
  set = set && paramfile::SetParameterByte(list, kCanHardware, "BaudRateForCan",
                                           static_cast<std::uint8_t>(bitRateCode)) ==
                   AccessResult::Ok;
  // KernelModus and CanInterface are copied from the open file only when one is published and the
  // key reads; otherwise the defaults stay.
  if (const paramfile::ParameterList* open = CurrentIniFile()) {
    for (const char* key : {"KernelModus", "CanInterface"}) {
      std::uint8_t value = 0;
      if (paramfile::GetParameterByte(*open, kCanHardware, key, value) == AccessResult::Ok) {
        set = set && paramfile::SetParameterByte(list, kCanHardware, key, value) ==
                         AccessResult::Ok;
      }
    }
  }
  if (!set || paramfile::WriteParameterFile(*path, list) != paramfile::WriteError::None) {
    return false;
  }
  // Kept for LastCanOpenResult; success is judged by the low 16 bits only.
  lastCanOpenResult_ = calls_.cpctlInitialize(path->c_str());
  return Succeeded(lastCanOpenResult_);
}

bool ControllerLink::ExitCanBus() { return Succeeded(calls_.cpctlExit()); }

bool ControllerLink::InitCncControl(CorvelDocument* document) {
  if (document == nullptr) {
    ShowBilingualMessage("Fehler: pDoc == NULL", "Error: pDoc == NULL");
    return false;
  }
  paramfile::ParameterList* list = document->IniFile();
  if (list == nullptr) {
    ShowBilingualMessage("Fehler: pDoc->m_pinifile == NULL", "Error: pDoc->m_pinifile == NULL");
    return false;
  }
  // The modified mark moves to ConfigChangedFlag, so IsModified still reports the document as
  // changed after the mark is cleared. The link is then ended, so the libraries below start with
  // the new settings.
  if (paramfile::IsParameterListModified(*list)) {
    paramfile::SetParameterListModified(*list, false);
    ConfigChangedFlag().store(true);
    if (ExitControl() != 1) {
      ShowBilingualMessage("Fehler beim Beenden der CAN-Steuerung.", "Error quitting CAN-Control.");
    }
  }
  const auto path = paramfile::MakeTempIniPath(kControlCopyName);
  if (!path) {
    ShowBilingualMessage("Fehler beim Bestimmen der temporären INI-Datei.",
                         "Error determining temporary INI file.");
    return false;
  }
  if (!WriteControlCopy(*list, path->string())) return false;

  // Skipped when the motion link is already up. A failed start shows the error and returns before
  // the handling library is tried.
  if (!UsesOnlySerialHandlingAxes(*list) && !motionLinkUp_) {
    const std::uint32_t result = calls_.mctlInitialize(path->c_str());
    if (!Succeeded(result)) {
      ShowCanError(ShownCanErrorCode(result));
      return false;
    }
    motionLinkUp_ = true;
  }
  // A failed handling start is silent: the call still succeeds and the flag below is still set.
  if (!handlingLinkUp_ && Succeeded(calls_.pivexInitialize(path->c_str()))) {
    handlingLinkUp_ = true;
  }
  Flags().controllerInitialised.store(true);
  return true;
}

// Each library is ended only when its link is up, so a second call makes no library call; only the
// flags are cleared again.
int ControllerLink::ExitControl() {
  if (handlingLinkUp_) {
    calls_.pivexExit();
    handlingLinkUp_ = false;
  }
  if (motionLinkUp_) {
    calls_.mctlExit();
    motionLinkUp_ = false;
  }
  ControllerFlags& flags = Flags();
  flags.ClearHoming();
  flags.controllerResetDone.store(false);
  flags.controllerInitialised.store(false);
  return 1;
}

ControllerLink& Link() {
  // Built on first use over the real exports; later calls return the same link.
  static ControllerLink link(LibraryLinkCalls());
  return link;
}

}  // namespace vantor::corvel
