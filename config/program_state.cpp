// The program-wide state: one instance each.
#include "config/controller_flags.h"
#include "config/current_ini_file.h"

namespace vantor::corvel {
namespace {
// Atomic, so the published pointer can be read from any thread. Only the pointer is stored; the
// list is not owned here.
std::atomic<paramfile::ParameterList*> currentIniFile{nullptr};
std::atomic<bool> configChanged{false};
ControllerFlags flags;
}  // namespace

paramfile::ParameterList* CurrentIniFile() { return currentIniFile.load(); }
void PublishIniFile(paramfile::ParameterList* list) { currentIniFile.store(list); }
// Returns the flag itself, so callers can set, clear or exchange it atomically.
std::atomic<bool>& ConfigChangedFlag() { return configChanged; }
ControllerFlags& Flags() { return flags; }

}  // namespace vantor::corvel
