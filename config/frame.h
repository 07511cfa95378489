// The program's main window: the menu (full or standard), the toolbar, the
// status bar, the view, the help routine over the help page, the close
// refused during a bus scan, the window placement kept in the settings and
// the input/output module test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/view.h"
#include "config/view_commands.h"
#include "platform/ui/document.h"
#include "platform/ui/main_frame.h"
#include "platform/ui/recent_files.h"

namespace vantor::os {
class HelpViewer;
}

namespace vantor::corvel {

class CorvelDocument;

inline constexpr std::uint32_t kFrameHelpContext = 0x20080;

struct FrameOptions {
  std::string programFolder;  // the error texts, ulmex
  std::string helpFolder;     // the help page's copy
  std::shared_ptr<os::HelpViewer> helpViewer;
};

class CorvelFrame final : public ui::MainFrame {
 public:
  CorvelFrame(CorvelDocument& document, FrameOptions options);
  ~CorvelFrame() override;

  CorvelView& View() { return view_; }
  ui::DocumentLifecycle& Lifecycle() { return lifecycle_; }
  ui::RecentFiles& Recent() { return recent_; }

  bool FullMenu() const { return fullMenu_; }
  // A file with handling axes was opened: the full menu, once.
  void ShowFullMenuOnce();
  void ToggleFullMenu();

  // The help routine: context help, the finder and the contents.
  std::uintptr_t Help(std::uint32_t context, std::uint32_t command);
  // Placement and the help page copy, as the window goes.
  void SaveOnClose();

 private:
  bool MayClose();
  // The menu of the full-menu flag, in the program's language.
  void ApplyMenu();
  void InstallFrameCommands();
  // The recent file's entry: its path, or hidden when the list is shorter.
  void ShowRecentFile(int commandId, int index);

  CorvelDocument& document_;
  FrameOptions options_;
  CorvelView view_;
  ViewContext context_;
  ui::RecentFiles recent_;
  ui::DocumentLifecycle lifecycle_;
  bool fullMenu_ = false;
};

// The program's frame while it exists.
CorvelFrame* MainFrame();

// The settings key of a section below the program's key.
std::string ProgramSection(std::string_view section);

}  // namespace vantor::corvel
