// The program's start and end: language and its English set, the help
// page, the companions' versions, the document with its frame and view,
// the window placement; at the end the controller link is left.
#pragma once

#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "config/document.h"
#include "platform/ui/text_overlay.h"

namespace vantor::os {
class HelpViewer;
}
namespace vantor::interface::ui {
class LibraryBoxes;
}

namespace vantor::corvel {

class CorvelFrame;

inline constexpr const char* kEnglishSetName = "libcorvelEnglisch.so";

struct StartOptions {
  std::string programFolder;                    // where the program's files sit
  std::shared_ptr<os::HelpViewer> helpViewer;   // null: the desktop's browser
  QStringList arguments;                        // without the program's name
  bool show = true;                             // show the main window
};

class CorvelApp {
 public:
  CorvelApp();
  ~CorvelApp();
  CorvelApp(const CorvelApp&) = delete;
  CorvelApp& operator=(const CorvelApp&) = delete;

  // False when the document could not be made or opened: the program ends.
  bool InitInstance(StartOptions options);
  // Removes the help index files, leaves the controller link; gives 0.
  int ExitInstance();

  CorvelDocument& Document() { return document_; }
  CorvelFrame* Frame() { return frame_.get(); }

 private:
  void LoadLanguage();
  void CopyHelpPage();
  void CheckCompanions();
  // "<file> - Corvel" in the frame's title bar.
  void ShowTitle();

  StartOptions options_;
  std::string helpFolder_;  // where the help page's copy is
  std::optional<ui::TextOverlay> english_;
  std::unique_ptr<interface::ui::LibraryBoxes> libraryBoxes_;
  CorvelDocument document_;
  std::unique_ptr<CorvelFrame> frame_;
};

}  // namespace vantor::corvel
