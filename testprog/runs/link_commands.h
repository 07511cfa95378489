// The commands that bring the library up and down: initialisation by one
// of its three ways, exit by one of its three levels, and the reset of the
// drives. Each calls the exports, updates the frame and shows the result.
#pragma once

#include <cstdint>
#include <string>

#include "testprog/runs/frame_link.h"
#include "testprog/runs/init_records.h"
#include "testprog/runs/runs_library.h"

namespace vantor::testprog {

// The configuration's entry counts the bars take as their counts.
inline constexpr std::uint32_t kMostConfiguredEntries = 6;

// "&Initialisieren" once the dialog was confirmed. Kernel and watching
// program given by bare names are taken from `programFolder`.
void RunInitialise(const InitialiseChoice& choice, const std::string& programFolder,
                   RunsLibrary& library, FrameLink& frame);

enum class ExitLevel : std::uint8_t { kCanLevel, kCncLevel, kComplete };

// "&Freilassen" once the dialog was confirmed; returns the exit's result.
LinkoraStatus RunExit(ExitLevel level, RunsLibrary& library, FrameLink& frame);

// "&Reset": the caller has ended a running path test first.
void RunReset(RunsLibrary& library, FrameLink& frame);

}  // namespace vantor::testprog
