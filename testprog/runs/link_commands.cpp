/*
 * Turns the confirmed initialise, exit and reset choices into library calls. RunInitialise picks
 * one helper by the choice's method and, for a manual setup, by its part. Each helper or command
 * calls the library, updates the frame's counts and initialised flag on success, and on every path
 * ends by showing the call's status through the frame.
 */
#include "testprog/runs/link_commands.h"

#include "common/status_code.h"

namespace vantor::testprog {
namespace {

// Only shows the CAN-level result: the frame's counts and initialised flag are left as they were.
void InitialiseManualCan(const InitialiseChoice& choice, const std::string& programFolder,
                         RunsLibrary& library, FrameLink& frame) {
  // The holder builds the record from the choice and the program folder, from which kernel and
  // watching program given by bare names are taken.
  CanInitHolder holder(choice, programFolder);
  frame.ShowErrorCode(library.CanInitialize(holder.record()));
}

void InitialiseManualCnc(const InitialiseChoice& choice, RunsLibrary& library, FrameLink& frame) {
  CncInitHolder holder(choice);
  const LinkoraStatus result = library.CncInitialize(holder.record());
  // On success the bars take their counts from the CoorNo and AxisNo of the record that was sent.
  if (common::IsSuccess(result)) {
    frame.SetCounts(holder.record().CoorNo, holder.record().AxisNo);
    frame.SetInitialised(true);
  }
  frame.ShowErrorCode(result);
}

void InitialiseFromFile(const InitialiseChoice& choice, RunsLibrary& library, FrameLink& frame) {
  // The whole setup comes from the chosen file; a failure ends here without reading the
  // configuration.
  const LinkoraStatus result = library.Initialize(choice.initialisationFile);
  if (!common::IsSuccess(result)) {
    frame.ShowErrorCode(result);
    return;
  }
  LinkoraConfigurationRecord configuration{};
  const LinkoraStatus read = library.GetConfiguration(configuration);
  if (!common::IsSuccess(read)) {
    frame.ShowErrorCode(read);
    return;
  }
  // An entry count above kMostConfiguredEntries leaves the bars' counts unchanged while the frame
  // is still marked initialised; for example, 4 sets both counts to 4, and 9 sets neither.
  if (configuration.EntryCount <= kMostConfiguredEntries) {
    const auto count = static_cast<int>(configuration.EntryCount);
    frame.SetCounts(count, count);
  }
  frame.SetInitialised(true);
  // Shows the initialise result, since the configuration read must have succeeded to get here.
  frame.ShowErrorCode(result);
}

void InitialiseByDeclare(const InitialiseChoice& choice, RunsLibrary& library, FrameLink& frame) {
  const LinkoraDeclareChannel channel{choice.interfaceType, choice.channel};
  const LinkoraStatus result = library.Declare(channel);
  if (common::IsSuccess(result)) {
    // A declared channel brings no counts here, so both are set to zero.
    frame.SetCounts(0, 0);
    frame.SetInitialised(true);
  }
  frame.ShowErrorCode(result);
}

}  // namespace

void RunInitialise(const InitialiseChoice& choice, const std::string& programFolder,
                   RunsLibrary& library, FrameLink& frame) {
  // A method outside the three cases returns without a library call or a message.
  switch (choice.method) {
    case InitialiseChoice::Method::kManual:
      // Any part other than kCanLevel takes the CNC route.
      if (choice.part == InitialiseChoice::Part::kCanLevel) {
        InitialiseManualCan(choice, programFolder, library, frame);
      } else {
        InitialiseManualCnc(choice, library, frame);
      }
      return;
    case InitialiseChoice::Method::kFile:
      InitialiseFromFile(choice, library, frame);
      return;
    case InitialiseChoice::Method::kDeclare:
      InitialiseByDeclare(choice, library, frame);
      return;
  }
}

LinkoraStatus RunExit(ExitLevel level, RunsLibrary& library, FrameLink& frame) {
  // Starts as success, so a level outside the three cases leads to AfterExit and a success display
  // without a library call.
  LinkoraStatus result = common::kLibrarySuccess;
  switch (level) {
    case ExitLevel::kCanLevel:
      result = library.CanExit();
      // The CAN-level exit clears the initialised flag even when the exit fails.
      frame.SetInitialised(false);
      break;
    case ExitLevel::kCncLevel:
      result = library.CncExit();
      // The CNC-level exit leaves the initialised flag as it is.
      break;
    case ExitLevel::kComplete:
      result = library.Exit();
      if (common::IsSuccess(result)) frame.SetInitialised(false);
      break;
  }
  // AfterExit follows only a successful exit; the result is shown and returned either way.
  if (common::IsSuccess(result)) frame.AfterExit();
  frame.ShowErrorCode(result);
  return result;
}

void RunReset(RunsLibrary& library, FrameLink& frame) {
  const LinkoraStatus result = library.Reset();
  // AfterReset follows only a successful reset; the result is shown either way.
  if (common::IsSuccess(result)) frame.AfterReset();
  frame.ShowErrorCode(result);
}

}  // namespace vantor::testprog
