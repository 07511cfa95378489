/*
 * Saves and shows diagnosis snapshots. PresentDiagnosis first tries a dialog registered through
 * SetDiagnosisDialog, then the status dialog behind ShowRegisteredStatusDialog, and only then
 * saves the snapshot itself and reports the outcome through ShowLibraryMessage. Every saving path
 * ends in SaveDiagnosisSnapshot, which writes into a log folder derived from the folder of the
 * library that holds this code. The UI dialog is handed SaveShownSnapshot as its save callback,
 * and that callback copies the C view back into a DiagnosisSnapshot before saving it.
 */
#include "interface/diagnosis/diagnosis.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "common/diagnosis_texts.h"
#include "interface/diagnosis/ui_hook.h"
#include "platform/os/library_path.h"

namespace vantor::interface {
namespace {

namespace status_log = common::status_log;

// Holds a plain function pointer; nullptr means no desktop dialog is registered. Being atomic, it
// can be set on one thread and read by PresentDiagnosis on another.
std::atomic<DiagnosisDialog> diagnosisDialog{nullptr};

// Takes the address of this very function, so the folder returned is the one of the module that
// contains this code, whichever program loaded it.
std::string ThisLibraryFolder() {
  return os::FolderOfAddress(reinterpret_cast<const void*>(&ThisLibraryFolder));
}

// The registered dialog's saving: the outcome numbers of linkora_ui.h.
static_assert(LINKORA_SAVE_DONE == static_cast<std::uint32_t>(status_log::SaveOutcome::Saved) &&
              LINKORA_SAVE_OLD_ENTRIES_DROPPED ==
                  static_cast<std::uint32_t>(status_log::SaveOutcome::SavedOldEntriesDropped) &&
              LINKORA_SAVE_NO_FOLDER_ACCESS ==
                  static_cast<std::uint32_t>(status_log::SaveOutcome::NoFolderAccess) &&
              LINKORA_SAVE_FOLDER_NOT_CREATED ==
                  static_cast<std::uint32_t>(status_log::SaveOutcome::FolderNotCreated) &&
              LINKORA_SAVE_WRONG_LOG_FILE ==
                  static_cast<std::uint32_t>(status_log::SaveOutcome::WrongLogFile) &&
              LINKORA_SAVE_LOG_FILE_NOT_CREATED ==
                  static_cast<std::uint32_t>(status_log::SaveOutcome::LogFileNotCreated) &&
              LINKORA_SAVE_LOG_FILE_NOT_OPENED ==
                  static_cast<std::uint32_t>(status_log::SaveOutcome::LogFileNotOpened));

// Serves as the save callback in the view handed to the UI. A null view or buffer, a size other
// than kSnapshotSize or a missing device name is refused with LOG_FILE_NOT_CREATED before anything
// is read, so copy_n never reads past the caller's buffer.
std::uint32_t SaveShownSnapshot(const LinkoraStatusSnapshot* shown) {
  if (shown == nullptr || shown->Bytes == nullptr || shown->Size != status_log::kSnapshotSize ||
      shown->DeviceName == nullptr) {
    return LINKORA_SAVE_LOG_FILE_NOT_CREATED;
  }
  DiagnosisSnapshot snapshot;
  std::copy_n(shown->Bytes, snapshot.bytes.size(), snapshot.bytes.begin());
  snapshot.deviceName = shown->DeviceName;
  return static_cast<std::uint32_t>(SaveDiagnosisSnapshot(snapshot));
}

// The view's pointers point into `snapshot` and stay valid only for this call. A false result
// makes PresentDiagnosis fall back to saving directly.
bool ShowThroughUi(const DiagnosisSnapshot& snapshot) {
  const LinkoraStatusSnapshot shown{
      snapshot.bytes.data(),       static_cast<std::uint32_t>(snapshot.bytes.size()),
      snapshot.axisCount,          snapshot.handlingAxisCount,
      snapshot.deviceName.c_str(), SaveShownSnapshot};
  return ShowRegisteredStatusDialog(shown);
}

}  // namespace

void SetDiagnosisDialog(DiagnosisDialog dialog) { diagnosisDialog.store(dialog); }

// The order is: the registered dialog, then the UI status dialog, and only then the direct save
// with a message.
void PresentDiagnosis(const DiagnosisSnapshot& snapshot) {
  if (const DiagnosisDialog dialog = diagnosisDialog.load()) {
    dialog(snapshot);
    return;
  }
  if (ShowThroughUi(snapshot)) return;
  // Without a dialog the saving's messages still reach the user, in the
  // dialog's first language.
  const auto outcome = SaveDiagnosisSnapshot(snapshot);
  const std::string_view message =
      status_log::SaveOutcomeMessage(outcome, common::TextLanguage::German);
  // An outcome with no message text shows nothing at all.
  if (!message.empty()) {
    ShowLibraryMessage(common::DiagnosisWindowTitle(snapshot.deviceName), message);
  }
}

status_log::SaveOutcome SaveDiagnosisSnapshot(const DiagnosisSnapshot& snapshot) {
  const std::string fileName = status_log::LogFileName(snapshot.deviceName);
  // An empty file name ends the save before any folder is touched.
  if (fileName.empty()) return status_log::SaveOutcome::LogFileNotCreated;
  // The log folder is resolved relative to this library's folder, not relative to the working
  // directory.
  const std::filesystem::path path = status_log::LogFolder(ThisLibraryFolder()) / fileName;
  return status_log::SaveEntry(path, status_log::CurrentDateLine(), snapshot.bytes);
}

}  // namespace vantor::interface
