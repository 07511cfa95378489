/*
 * Runs the document's life cycle over one owned parameter list that is published to the whole
 * program. Opening loads the file, checks its identifier and contents and adds missing parameters.
 * Only then does it replace the list, warn about an older version and update it, record the file's
 * status, refresh the view and take the link down; a new document does the same from defaults.
 * Saving writes the list and clears both its modified mark and ConfigChangedFlag, the two things
 * IsModified combines.
 */
#include "config/document.h"

#include <QFileInfo>
#include <cstdio>
#include <string>

#include "config/controller_link.h"
#include "config/current_ini_file.h"
#include "config/language.h"
#include "config/strings.h"
#include "paramfile/binding.h"
#include "paramfile/defaults.h"
#include "paramfile/parameter_file.h"
#include "paramfile/schema.h"
#include "paramfile/typed_access.h"
#include "platform/ui/string_table.h"

namespace vantor::corvel {
namespace {

using paramfile::ParameterList;

constexpr std::array<int, 4> kPathFactorVersion{1, 20, 1, 1};
constexpr std::array<int, 4> kPathSmoothingVersion{1, 41, 0, 1};

constexpr std::string_view kPathFactorNotice =
    "Dies ist Version der Initialisierungsdatei, die älter als die Version 1.20.1.1 ist.\n"
    "Überprüfen Sie daher die Einstellung des Geschwindigkeitsfaktors für Interpolation Bahn.\n"
    "Ab der Version 1.20.1.1 der Initialisierungsdatei wird jetzt\n"
    "richtigerweise der Kehrwert der aktuellen Einstellung verwendet, \n"
    "d.h. Faktor_neu = 1/Faktor_alt.\n"
    "Sie müssen demnach den Kehrwert der aktuellen Einstellung eintragen.\n"
    "Ist 2 eingetragen, so müssen Sie den Wert auf 1/2 = 0.5 einstellen.\n"
    "Der Defaultwert von 2 muss demnach auf 0.5 eingestellt werden.\n";
constexpr std::string_view kPathSmoothingNotice =
    "Dies ist Version der Initialisierungsdatei, die älter als die Version 01.41.00.01 ist.\n"
    "Ab dieser Version ist die Option 'Bahnglätte' eingeführt.\n"
    "Diese Option ist standardmäßig aktiviert, kann aber jederzeit deaktiviert werden\n";

// Warns about what changed since an older file's version and brings the
// version up to date (which marks the line changed).
void UpdateFileVersion(ParameterList& list) {
  std::string version;
  if (!paramfile::GetParameterValue(list, "Version", "Version", version)) {
    ShowBilingualMessage("Warnung: Version der Initialisierungsdatei kann nicht festgestellt werden.",
                         "Warning: The version of initialisation file cannot be found out");
    return;
  }
  if (version == kCurrentFileVersion) return;
  // A version that does not parse shows no notice but is overwritten all the same.
  if (const auto parts = ParseFileVersion(version)) {
    if (*parts < kPathFactorVersion) ShowMessage(ui::ToQString(kPathFactorNotice));
    if (*parts < kPathSmoothingVersion) ShowMessage(ui::ToQString(kPathSmoothingNotice));
  }
  paramfile::SetParameterValue(list, "Version", "Version", kCurrentFileVersion);
}

}  // namespace

std::optional<std::array<int, 4>> ParseFileVersion(std::string_view text) {
  // Copied so sscanf gets a NUL-terminated string, which a string_view need not be.
  const std::string copy(text);
  std::array<int, 4> parts{};
  int consumed = 0;
  if (std::sscanf(copy.c_str(), "%d.%d.%d.%d%n", &parts[0], &parts[1], &parts[2], &parts[3],
                  &consumed) != 4 ||
      static_cast<std::size_t>(consumed) != copy.size()) {
    return std::nullopt;
  }
  return parts;
}

CorvelDocument::CorvelDocument() = default;

CorvelDocument::~CorvelDocument() {
  // Unpublishes only when this document's list is the one published, so another document's list is
  // left alone.
  if (CurrentIniFile() == list_.get()) PublishIniFile(nullptr);
}

void CorvelDocument::Replace(std::unique_ptr<ParameterList> list) {
  list_ = std::move(list);
  // Replace(nullptr) publishes null, so no page reaches a freed list.
  PublishIniFile(list_.get());
  // The flag told of the previous list's changes; the new list has none yet.
  ConfigChangedFlag().store(false);
}

void CorvelDocument::TakeStatus(const QString& path) {
  const QFileInfo info(path);
  // Without an existing file the status is cleared, but the path is still kept.
  if (info.exists()) {
    status_ = FileStatus{info.absoluteFilePath(), info.lastModified()};
  } else {
    status_.reset();
  }
  filePath_ = path;
}

void CorvelDocument::ShowFile() {
  if (hooks_.showFile) hooks_.showFile();
}

bool CorvelDocument::OnNewDocument() {
  status_.reset();
  filePath_.clear();
  auto list = std::make_unique<ParameterList>(
      paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema(), true));
  // A schema that yields no lines leaves no document: a null list is published and false is
  // returned.
  if (list->empty()) {
    Replace(nullptr);
    return false;
  }
  Replace(std::move(list));
  ShowFile();
  Link().ExitControl();
  return true;
}

bool CorvelDocument::OnOpenDocument(const QString& path) {
  // Every failure before Replace leaves the previous list published and unchanged.
  auto list = std::make_unique<ParameterList>();
  {
    auto loaded = paramfile::LoadParameterFile(path.toStdString());
    if (!loaded || loaded->empty()) {
      ShowBilingualMessage("Die Datei ist leer !", "The file is empty !");
      return false;
    }
    *list = std::move(*loaded);
  }
  std::string identifier;
  // ID is read from the empty section name and must match the identifier exactly.
  if (!paramfile::GetParameterValue(*list, "", "ID", identifier) ||
      identifier != paramfile::kInitialisationFileIdentifier) {
    ShowBilingualMessage("Die Datei ist keine vantor CAN Initialisierungssdatei !",
                         "The file is no vantor CAN initialisation file");
    return false;
  }
  if (const paramfile::CheckResult check = paramfile::CheckParameterFile(*list);
      check.faultFound) {
    ShowMessage(ByLanguage("In der Datei ist folgender Fehler aufgetreten:\n%1\nDie Datei wird "
                           "nicht geladen.",
                           "In the file the following error is appeared:\n%1\nThe file is not "
                           "loaded.")
                    .arg(QString::fromStdString(check.message)));
    return false;
  }
  const paramfile::CompletionResult completion = paramfile::AddMissingParameters(*list);
  if (!completion.ok) {
    ShowBilingualMessage(
        "Die Synchronisation der Datei mit der neuen Version war nicht erfolgreich !",
        "The synchronisation of the file with the new version was not successful !");
    return false;
  }
  if (completion.added) ShowMessage(ProgramString(kStringFileCompleted));

  Replace(std::move(list));
  // Runs after Replace, so the version update and its notices apply to the published list.
  UpdateFileVersion(*list_);
  TakeStatus(path);
  ShowFile();
  Link().ExitControl();

  // The hook fires only for a readable, nonzero count; a negative count triggers it too.
  std::int32_t handlingAxes = 0;
  if (paramfile::GetParameterInt(*list_, "HandlingAxis", "AxisNo", handlingAxes) ==
          paramfile::AccessResult::Ok &&
      handlingAxes != 0 && hooks_.handlingAxesOpened) {
    hooks_.handlingAxesOpened();
  }
  return true;
}

bool CorvelDocument::OnSaveDocument(const QString& path) {
  if (!list_) return false;
  // A failed write leaves the modified marks as they were, so the document stays modified.
  if (paramfile::WriteParameterFile(path.toStdString(), *list_) != paramfile::WriteError::None) {
    return false;
  }
  paramfile::SetParameterListModified(*list_, false);
  ConfigChangedFlag().store(false);
  TakeStatus(path);
  ShowFile();
  return true;
}

bool CorvelDocument::IsModified() const {
  return (list_ && paramfile::IsParameterListModified(*list_)) || ConfigChangedFlag().load();
}

}  // namespace vantor::corvel
