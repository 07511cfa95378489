/*
 * Presents a diagnosis snapshot through the dialog the application registered, if one is set;
 * otherwise it saves the snapshot as a log entry next to this library and shows a message about
 * how the save went. The dialog pointer is an atomic that the setter and the presenter share.
 */
#include "interface/diagnosis.h"

#include <atomic>
#include <filesystem>

#include "common/diagnosis_texts.h"
#include "interface/ui_hook.h"
#include "platform/os/library_path.h"

namespace vantor::interface {
namespace {

namespace status_log = common::status_log;

std::atomic<DiagnosisDialog> diagnosisDialog{nullptr};

// Finds the folder by passing FolderOfAddress the address of a function inside this library.
std::string ThisLibraryFolder() {
  return os::FolderOfAddress(reinterpret_cast<const void*>(&ThisLibraryFolder));
}

}  // namespace

void SetDiagnosisDialog(DiagnosisDialog dialog) { diagnosisDialog.store(dialog); }

void PresentDiagnosis(const DiagnosisSnapshot& snapshot) {
  if (const DiagnosisDialog dialog = diagnosisDialog.load()) {
    dialog(snapshot);
    return;
  }
  // Without a dialog the saving's messages still reach the user, in the
  // dialog's first language.
  const auto outcome = SaveDiagnosisSnapshot(snapshot);
  const std::string_view message =
      status_log::SaveOutcomeMessage(outcome, common::TextLanguage::German);
  if (!message.empty()) {
    ShowLibraryMessage(common::DiagnosisWindowTitle(snapshot.deviceName), message);
  }
}

status_log::SaveOutcome SaveDiagnosisSnapshot(const DiagnosisSnapshot& snapshot) {
  const std::string fileName = status_log::LogFileName(snapshot.deviceName);
  // An empty file name stops the save before any path is built.
  if (fileName.empty()) return status_log::SaveOutcome::LogFileNotCreated;
  const std::filesystem::path path = status_log::LogFolder(ThisLibraryFolder()) / fileName;
  return status_log::SaveEntry(path, status_log::CurrentDateLine(), snapshot.bytes);
}

}  // namespace vantor::interface
