/*
 * Keeps the drilling plug-in in one process-wide record: its library, five entry points looked up
 * by name and a count of calls in progress, all under one mutex. LoadDrillPlugin fills the record
 * once and hands the plug-in the motion-export table. CallDrillEntry and AbortDrillCycle copy an
 * entry point under the lock and call it outside it. UnloadDrillPlugin aborts, waits for the count
 * to reach zero, and clears the entry points before letting go of the library.
 */
#include "interface/requests/drill_plugin.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/os/library_path.h"

// The motion exports live in the shared library's export files; where the
// core is linked without them (its unit tests) the table hands the plug-in
// null entries. The references keep the default visibility so that they
// never narrow the exports' own.
extern "C" {
__attribute__((weak, visibility("default"))) void mctl_SetVelocity();
__attribute__((weak, visibility("default"))) void mctl_GetVelocity();
__attribute__((weak, visibility("default"))) void mctl_MoveAbs();
__attribute__((weak, visibility("default"))) void mctl_MoveRel();
__attribute__((weak, visibility("default"))) void mctl_FastAbs();
__attribute__((weak, visibility("default"))) void mctl_FastRel();
__attribute__((weak, visibility("default"))) void mctl_SetMotionState();
__attribute__((weak, visibility("default"))) void mctl_GetStatus();
}

namespace vantor::interface {
namespace {

struct DrillPlugin {
  std::mutex mutex;
  // Entry points running on some thread: the library is not let go of
  // while one of them runs in it.
  std::condition_variable callsEnded;
  unsigned callsRunning = 0;
  std::optional<os::Plugin> library;
  LinkoraDrillRecordFn setDrillParam = nullptr;
  LinkoraDrillRecordFn getDrillParam = nullptr;
  LinkoraDrillRecordFn drill = nullptr;
  LinkoraDrillRecordFn getStatus = nullptr;
  LinkoraDrillAbortFn abort = nullptr;
};

DrillPlugin& Plugin() {
  // Allocated once and never deleted, so the record stays usable for calls made while static
  // objects are being destroyed.
  static DrillPlugin* plugin = new DrillPlugin;
  return *plugin;
}

template <typename Function>
Function EntryPoint(const os::Plugin& library, const char* name) {
  // The result is stored as it comes; every caller checks an entry for null before calling it.
  return reinterpret_cast<Function>(library.Symbol(name));
}

}  // namespace

LinkoraDrillMotionTable DrillMotionTable() {
  LinkoraDrillMotionTable table{};
  table.SetVelocity = &mctl_SetVelocity;
  table.GetVelocity = &mctl_GetVelocity;
  table.MoveAbs = &mctl_MoveAbs;
  table.MoveRel = &mctl_MoveRel;
  table.FastAbs = &mctl_FastAbs;
  table.FastRel = &mctl_FastRel;
  table.SetMotionState = &mctl_SetMotionState;
  table.GetStatus = &mctl_GetStatus;
  return table;
}

bool LoadDrillPlugin(const std::string& path) {
  DrillPlugin& plugin = Plugin();
  LinkoraDrillSetMctlFn setMotionFunctions = nullptr;
  {
    std::lock_guard lock(plugin.mutex);
    // A second load keeps the first library and does not hand over the table again.
    if (plugin.library) return true;
    auto library = os::Plugin::Load(path);
    if (!library) return false;
    plugin.library = library.take();
    plugin.setDrillParam = EntryPoint<LinkoraDrillRecordFn>(*plugin.library, "drill_SetDrillParam");
    plugin.getDrillParam = EntryPoint<LinkoraDrillRecordFn>(*plugin.library, "drill_GetDrillParam");
    plugin.drill = EntryPoint<LinkoraDrillRecordFn>(*plugin.library, "drill_Drill");
    plugin.getStatus = EntryPoint<LinkoraDrillRecordFn>(*plugin.library, "drill_GetStatus");
    plugin.abort = EntryPoint<LinkoraDrillAbortFn>(*plugin.library, "drill_Abort");
    setMotionFunctions = EntryPoint<LinkoraDrillSetMctlFn>(*plugin.library, "drill_SetMctlFn");
  }
  if (setMotionFunctions != nullptr) {
    const LinkoraDrillMotionTable table = DrillMotionTable();
    // Called after the lock is let go, so the plug-in may call back into functions of this file
    // that take the same mutex.
    setMotionFunctions(&table, sizeof table);
  }
  return true;
}

void AbortDrillCycle() {
  DrillPlugin& plugin = Plugin();
  LinkoraDrillAbortFn abort = nullptr;
  {
    std::lock_guard lock(plugin.mutex);
    // The abort runs outside the lock, so other threads can still look up entry points and end
    // their calls while it runs.
    abort = plugin.abort;
  }
  if (abort != nullptr) abort();
}

void UnloadDrillPlugin() {
  AbortDrillCycle();
  DrillPlugin& plugin = Plugin();
  std::unique_lock lock(plugin.mutex);
  // A drilling cycle of another thread ends after the abort (or by itself).
  plugin.callsEnded.wait(lock, [&] { return plugin.callsRunning == 0; });
  // Cleared before the library goes, so a later CallDrillEntry finds null and reports the feature
  // unavailable instead of calling into unloaded code.
  plugin.setDrillParam = nullptr;
  plugin.getDrillParam = nullptr;
  plugin.drill = nullptr;
  plugin.getStatus = nullptr;
  plugin.abort = nullptr;
  plugin.library.reset();
}

bool DrillPluginLoaded() {
  DrillPlugin& plugin = Plugin();
  std::lock_guard lock(plugin.mutex);
  return plugin.library.has_value();
}

common::StatusCode CallDrillEntry(DrillEntry entry, void* record, std::uint32_t size) {
  DrillPlugin& plugin = Plugin();
  LinkoraDrillRecordFn function = nullptr;
  {
    std::lock_guard lock(plugin.mutex);
    switch (entry) {
      case DrillEntry::SetDrillParam:
        function = plugin.setDrillParam;
        break;
      case DrillEntry::GetDrillParam:
        function = plugin.getDrillParam;
        break;
      case DrillEntry::Drill:
        function = plugin.drill;
        break;
      case DrillEntry::GetStatus:
        function = plugin.getStatus;
        break;
    }
    // Counted under the same lock as the lookup, so an unload cannot let go of the library between
    // the lookup and the call.
    if (function != nullptr) ++plugin.callsRunning;
  }
  if (function == nullptr) return common::kLibraryFeatureUnavailable;
  const auto result = function(record, size);
  {
    std::lock_guard lock(plugin.mutex);
    --plugin.callsRunning;
  }
  // Wakes an unload waiting for the count to reach zero.
  plugin.callsEnded.notify_all();
  return result;
}

}  // namespace vantor::interface
