// The open file's line list as the whole program reaches it: every page,
// dialog and command reads and writes this one list; the document owns it.
#pragma once

#include <atomic>

#include "paramfile/parameter_line.h"

namespace vantor::corvel {

// Null while no list is open.
paramfile::ParameterList* CurrentIniFile();
void PublishIniFile(paramfile::ParameterList* list);

// Set when the link was restarted for changed settings; cleared on saving.
std::atomic<bool>& ConfigChangedFlag();

}  // namespace vantor::corvel
