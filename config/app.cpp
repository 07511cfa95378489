/*
 * Starts and ends the program. InitInstance keeps a fixed order: the language first, since it
 * picks the help page and the message texts; then the help page copy, whose folder the frame
 * needs; then the companion version check; then the frame, the document hooks, and a new or opened
 * document. ExitInstance removes help index files and leaves the controller link before destroying
 * the frame.
 */
#include "config/app.h"

#include <QApplication>
#include <QFileInfo>
#include <filesystem>

#include "config/can_error.h"
#include "config/controller_link.h"
#include "config/file_version.h"
#include "config/frame.h"
#include "config/help_page_copy.h"
#include "config/language.h"
#include "config/strings.h"
#include "interface/ui/library_boxes.h"
#include "platform/os/help_viewer.h"
#include "platform/ui/box.h"
#include "platform/ui/qt_translations.h"
#include "platform/ui/window_placement.h"

namespace vantor::corvel {
namespace {

namespace fs = std::filesystem;

}  // namespace

CorvelApp::CorvelApp() = default;

// Clearing the English set removes the pointer into `english_` before that member is destroyed
// after this body.
CorvelApp::~CorvelApp() {
  frame_.reset();
  UseEnglishSet(nullptr);
}

void CorvelApp::LoadLanguage() {
  SetLanguage(ReadStoredLanguage());
  // Qt's own dialogs follow the chosen language; without the translation
  // they stay English, which is no reason not to start.
  static_cast<void>(ui::InstallQtTranslations(ui::CurrentLanguage()));
  // The English set is loaded only for English. If it fails to load, the overlay is dropped, a
  // warning is shown, and start-up goes on.
  if (IsEnglish() != 1) return;
  english_ = ui::TextOverlay::Load(options_.programFolder + "/" + kEnglishSetName);
  if (english_->status() == ui::TextOverlay::Status::kLoaded) {
    UseEnglishSet(&*english_);
    return;
  }
  english_.reset();
  ui::ShowBox(nullptr, {.caption = QStringLiteral("Warning"),
                        .text = QStringLiteral("libcorvelEnglisch.so not found")});
}

void CorvelApp::CopyHelpPage() {
  // `helpFolder_` is taken even when the copy failed. A failure only shows a message and never
  // stops the start.
  const HelpPageCopy copy = corvel::CopyHelpPage(
      options_.programFolder, IsEnglish() == 1 ? "corvel_eng.html" : "corvel_ger.html");
  helpFolder_ = copy.folder;
  switch (copy.result) {
    case HelpPageCopyResult::kCopied:
      return;
    case HelpPageCopyResult::kSourceMissing:
      ShowBilingualMessage("Die Hilfedatei wurde nicht gefunden!", "The help file was not found!");
      return;
    case HelpPageCopyResult::kCopyFailed:
      ShowBilingualMessage("Fehler beim Öffnen der Hilfedatei!",
                           "Error while opening the help file!");
      return;
  }
}

void CorvelApp::CheckCompanions() {
  // Shows one box for each companion whose version does not match.
  for (const VersionMismatch& mismatch : CheckCompanionVersions(options_.programFolder)) {
    const QString text =
        ByLanguage("Warnung !\n\nFalsche Version von %1\n\nAktuelle Version\t: %2\nBenötigte "
                   "Version\t: %3",
                   "Warning !\n\nWrong version of %1\n\nCurrent version\t: %2\nRequired "
                   "version\t: %3")
            .arg(QString::fromStdString(mismatch.file), QString::fromStdString(mismatch.found),
                 QStringLiteral("01.70.00.1x"));
    ShowMessage(text);
  }
}

void CorvelApp::ShowTitle() {
  const QString file = document_.FilePath().isEmpty()
                           ? ByLanguage("Unbenannt", "Untitled")
                           : QFileInfo(document_.FilePath()).fileName();
  frame_->setWindowTitle(file + QStringLiteral(" - Corvel"));
}

bool CorvelApp::InitInstance(StartOptions options) {
  options_ = std::move(options);
  // A help viewer is made only when the caller gave none.
  if (!options_.helpViewer) options_.helpViewer = std::make_shared<os::HelpViewer>(0x20080);
  QApplication::setApplicationName(QStringLiteral("Corvel"));
  libraryBoxes_ = std::make_unique<interface::ui::LibraryBoxes>();
  SetErrorTextFolder(options_.programFolder);

  LoadLanguage();
  CopyHelpPage();
  CheckCompanions();

  frame_ = std::make_unique<CorvelFrame>(
      document_, FrameOptions{options_.programFolder, helpFolder_, options_.helpViewer});
  // The hooks use `frame_`, so they are set only after the frame exists.
  document_.SetHooks({.showFile =
                          [this] {
                            frame_->View().WriteFileInformation(document_);
                            ShowTitle();
                          },
                      .handlingAxesOpened = [this] { frame_->ShowFullMenuOnce(); }});
  // Without arguments a new document is made. Otherwise only the first argument is opened.
  const bool opened = options_.arguments.isEmpty()
                          ? frame_->Lifecycle().New()
                          : frame_->Lifecycle().OpenPath(options_.arguments.front());
  if (!opened) return false;

  const ui::WindowPlacement placement =
      ui::ReadWindowPlacement(ProgramSection("WINDOWPLACEMENT"));
  if (options_.show) ui::ApplyWindowPlacement(*frame_, placement);
  return true;
}

int CorvelApp::ExitInstance() {
  std::error_code ignored;
  // Errors are ignored, so missing index files are not a problem.
  for (const char* index : {"corvel.gid", "corvel_eng.gid"}) {
    fs::remove(fs::path(options_.programFolder) / index, ignored);
  }
  // The controller link is left while the frame still exists.
  Link().ExitControl();
  frame_.reset();
  libraryBoxes_.reset();
  return 0;
}

}  // namespace vantor::corvel
