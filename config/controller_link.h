// The program's link to the controller: it never hands its open list to the
// interface library but writes temporary copies and passes their paths.
// The link goes up through InitCncControl (and InitCanBus for the CANopen
// side) and down through ExitControl, which new, open and exit call, so a
// newly opened file is never exercised with the settings of the previous
// one.
#pragma once

#include <cstdint>
#include <functional>

#include "paramfile/parameter_line.h"

namespace vantor::corvel {

class CorvelDocument;

// The library calls the link makes; the program uses the real exports,
// tests put fakes in their place.
struct LinkCalls {
  std::function<std::uint32_t(const char* path)> mctlInitialize;
  std::function<std::uint32_t()> mctlExit;
  std::function<std::uint32_t(const char* path)> cpctlInitialize;
  std::function<std::uint32_t()> cpctlExit;
  std::function<std::uint32_t(const char* path)> pivexInitialize;
  std::function<std::uint32_t()> pivexExit;
  std::function<std::uint32_t()> pivexVersion;
};
// libLinkora.so's and libpivex.so's exports.
LinkCalls LibraryLinkCalls();

// A library result counts as success when its low 16 bits are 0.
constexpr bool Succeeded(std::uint32_t result) { return (result & 0xFFFFu) == 0; }

// Names of the temporary copies.
inline constexpr const char* kCanBusCopyName = "zzzCANBus";
inline constexpr const char* kControlCopyName = "zzzcancontrol";

class ControllerLink {
 public:
  explicit ControllerLink(LinkCalls calls) : calls_(std::move(calls)) {}

  // The CANopen side alone, on a default file with no axes at `bitRateCode`.
  bool InitCanBus(std::int32_t bitRateCode);
  bool ExitCanBus();
  std::uint32_t LastCanOpenResult() const { return lastCanOpenResult_; }

  // Brings the controller up from a copy of the document's list; a list
  // with changes first ends the link, so the controller restarts with them.
  bool InitCncControl(CorvelDocument* document);
  // Ends both links and clears the homing and reset flags; always 1.
  int ExitControl();

  bool MotionLinkUp() const { return motionLinkUp_; }
  bool HandlingLinkUp() const { return handlingLinkUp_; }

  LinkCalls& Calls() { return calls_; }

 private:
  LinkCalls calls_;
  bool motionLinkUp_ = false;
  bool handlingLinkUp_ = false;
  std::uint32_t lastCanOpenResult_ = 0;
};

// The program's one link (over the real exports until replaced).
ControllerLink& Link();

// True when the list has no motion axes (`Axis`/`AxisNo` <= 0) and every
// handling axis 1..`HandlingAxis`/`AxisNo` is serial (none counts too).
bool UsesOnlySerialHandlingAxes(const paramfile::ParameterList& list);

}  // namespace vantor::corvel
