/*
 * Builds the program's main window. The constructor makes the log view the central widget, adds
 * toolbar, menu and command handlers, installs the close check and the help routine, and loads the
 * recent-file list. File commands go to lifecycle_, which shares document_ and recent_, while the
 * recent-file entries read recent_ lazily through their update handlers. Closing passes through
 * MayClose, which stores window placement and recent files only when the close goes ahead. The
 * frame registers itself in mainFrame for MainFrame, and the destructor removes the help routine
 * that points back at it.
 */
#include "config/frame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QPointer>
#include <filesystem>

#include "config/command_ids.h"
#include "config/controller_flags.h"
#include "config/document.h"
#include "config/help_page_copy.h"
#include "config/language.h"
#include "config/language_dialog.h"
#include "config/menus.h"
#include "config/strings.h"
#include "platform/os/help_viewer.h"
#include "platform/ui/box.h"
#include "platform/ui/help_call.h"
#include "platform/ui/log_view.h"
#include "platform/ui/text_overlay.h"
#include "platform/ui/window_placement.h"
#include "platform/ulmex/io_module_test.h"

namespace vantor::corvel {
namespace {

// As a QPointer this becomes null when the frame is deleted, so MainFrame returns null once no
// frame exists.
QPointer<CorvelFrame> mainFrame;

constexpr std::array<int, 11> kToolbar{kCommandFileNew,  kCommandFileOpen, kCommandFileSave, 0,
                                       kCommandEditCut,  kCommandEditCopy, kCommandEditPaste, 0,
                                       kCommandAppAbout, 0,                kCommandContextHelp};

constexpr std::array<ui::AcceleratorEntry, 5> kAccelerators{{
    {kCommandFileNew, "Ctrl+N"},
    {kCommandFileOpen, "Ctrl+O"},
    {kCommandFileSave, "Ctrl+S"},
    {kCommandRefInterrupt, "Ctrl+M"},
    {kCommandContextHelp, "Shift+F1"},
}};

// Open-file request for .ini files with no caption or initial path; lifecycle_ receives it for its
// open and save dialogs.
ui::FileDialogRequest IniFiles() {
  return {.save = false,
          .caption = {},
          .filter = QStringLiteral("vantor CAN Initialisierungsdatei(*.ini)|*.ini|Alle Dateien (*.*)|*.*||"),
          .defaultExtension = QStringLiteral(".ini"),
          .initialPath = {}};
}

}  // namespace

// Joins the settings key and a section with a backslash, so "WINDOWPLACEMENT" gives kSettingsKey
// followed by "\WINDOWPLACEMENT".
std::string ProgramSection(std::string_view section) {
  return std::string(kSettingsKey) + "\\" + std::string(section);
}

CorvelFrame::CorvelFrame(CorvelDocument& document, FrameOptions options)
    : document_(document),
      options_(std::move(options)),
      view_(this),
      context_{view_, document_, this},
      lifecycle_(document_, recent_, IniFiles(), this) {
  setObjectName(QStringLiteral("CorvelFrame"));
  setCentralWidget(&view_.Log());
  AddToolbar(128, kToolbar);
  SetHelpContext(kFrameHelpContext);
  ApplyMenu();
  InstallFrameCommands();
  // The view commands read and flip fullMenu_ through these callbacks instead of holding their own
  // copy, so menu state stays in the frame.
  InstallViewCommands(Commands(), context_,
                      {.fullMenu = [this] { return fullMenu_; },
                       .toggleFullMenu = [this] { ToggleFullMenu(); }});
  SetCloseCheck([this] { return MayClose(); });
  // The routine captures this; the destructor resets it so no help call reaches a destroyed frame.
  ui::SetHelpRoutine(
      [this](std::uint32_t context, std::uint32_t command) { return Help(context, command); });
  recent_.Load(kSettingsKey);
  mainFrame = this;
  SetMessageOwner(this);
}

CorvelFrame::~CorvelFrame() {
  ui::SetHelpRoutine({});
  if (mainFrame == this) mainFrame = nullptr;
}

void CorvelFrame::InstallFrameCommands() {
  ui::CommandTable& commands = Commands();
  commands.AddAccelerators(kAccelerators);
  commands.OnCommand(kCommandFileNew, [this] { lifecycle_.New(); });
  commands.OnCommand(kCommandFileOpen, [this] { lifecycle_.Open(); });
  commands.OnCommand(kCommandFileSave, [this] { lifecycle_.Save(); });
  commands.OnCommand(kCommandFileSaveAs, [this] { lifecycle_.SaveAs(); });
  commands.OnCommand(kCommandAppExit, [this] { close(); });
  // Recent-file command ids are consecutive from kCommandRecentFile1. With two stored paths,
  // indexes 0 and 1 are enabled and labelled with their paths, and the rest are disabled.
  for (int index = 0; index < ui::RecentFiles::kCount; ++index) {
    const int id = kCommandRecentFile1 + index;
    commands.OnCommand(id, [this, index] { lifecycle_.OpenRecent(index); });
    commands.OnUpdate(id, [this, index, id](ui::CommandState& state) {
      ShowRecentFile(id, index);
      state.enabled = index < recent_.Paths().size();
    });
  }
  commands.OnCommand(kCommandAppAbout, [this] { RunAboutBox(this); });
  commands.OnCommand(kCommandEditCopy, [this] {
    const QString selected = view_.Log().textCursor().selectedText();
    // Copies the selection, or the whole log when nothing is selected.
    QApplication::clipboard()->setText(selected.isEmpty() ? view_.Log().Text() : selected);
  });
  commands.OnCommand(kCommandHelpContents, [] { ui::CallHelp(0, os::kHelpContents); });
  commands.OnCommand(kCommandHelpTopics, [] { ui::CallHelp(0, os::kHelpFinder); });
  commands.Action(kCommandContextHelp)->setText(QStringLiteral("Hilfe"));
  commands.OnCommand(kCommandContextHelp,
                     [] { ui::CallHelp(kFrameHelpContext, os::kHelpContext); });
  commands.OnCommand(kCommandRefInterrupt, [this] {
    ui::ShowBox(this, {.caption = QStringLiteral("Corvel"), .text = QStringLiteral("Ref Interrupt")});
  });
  // Library and settings file are looked up in the program folder; only the two failure results
  // show a message.
  commands.OnCommand(kCommandIoModuleTest, [this] {
    const std::string library = options_.programFolder + "/" + ulmex::kIoModuleLibraryName;
    const std::string settings = options_.programFolder + "/" + ulmex::kIoModuleSettingsName;
    switch (ulmex::RunIoModuleTest(library, settings)) {
      case ulmex::IoModuleTestResult::NotLoadable:
        ShowMessage(QStringLiteral("Fehler beim LADEN DER lIB29"));
        break;
      case ulmex::IoModuleTestResult::MissingEntry:
        ShowMessage(QStringLiteral("Fehler beim Laden"));
        break;
      case ulmex::IoModuleTestResult::Ran:
        break;
    }
  });
}

// Only switches the full menu on; later calls do nothing, unlike ToggleFullMenu.
void CorvelFrame::ShowFullMenuOnce() {
  if (fullMenu_) return;
  fullMenu_ = true;
  ApplyMenu();
}

void CorvelFrame::ToggleFullMenu() {
  fullMenu_ = !fullMenu_;
  ApplyMenu();
}

// Must run after every change of fullMenu_; the English overlay is applied on top of the freshly
// set menu when one is loaded.
void CorvelFrame::ApplyMenu() {
  SetMenu(MenuOf(fullMenu_));
  if (const ui::TextOverlay* english = EnglishSet()) {
    TranslateMenu(*menuBar(), MenuOf(fullMenu_), *english);
  }
}

// Context requests for any topic but the frame's own open that topic; the frame's context, the
// finder and the contents open the start page. Other commands return 0 without a message. When no
// viewer is set or it returns 0, a message follows and 0 is returned.
std::uintptr_t CorvelFrame::Help(std::uint32_t context, std::uint32_t command) {
  const std::string helpFile = options_.helpFolder + "/corvel.chm";
  std::uintptr_t shown = 0;
  if (command == os::kHelpContext && context != kFrameHelpContext) {
    if (options_.helpViewer) shown = options_.helpViewer->Show(helpFile, os::kHelpContext, context);
  } else if (command == os::kHelpFinder || command == os::kHelpContents ||
             command == os::kHelpContext) {
    // The contents open the start page, like the finder.
    if (options_.helpViewer) shown = options_.helpViewer->Show(helpFile, os::kHelpFinder, 0);
  } else {
    return 0;
  }
  if (shown != 0) return shown;
  std::error_code error;
  const std::string page = os::HelpPagePath(helpFile);
  if (std::filesystem::is_regular_file(page, error)) {
    // The page is there but no browser came up: the user can still open it.
    ShowMessage(ByLanguage("Es konnte kein Browser gestartet werden. Die Hilfe steht in der "
                           "Datei:\n%1",
                           "No browser could be started. The help is in the file:\n%1")
                    .arg(QString::fromStdString(page)));
  } else {
    ShowMessage(ProgramString(kStringNoHelpFile));
  }
  return shown;
}

// Refuses while a bus scan runs, then asks lifecycle_; window state is saved only once both allow
// the close.
bool CorvelFrame::MayClose() {
  if (Flags().busScanRunning.load()) {
    ShowMessage(QStringLiteral("Exit not allow during bus-scanning"));
    return false;
  }
  if (!lifecycle_.CanClose()) return false;
  SaveOnClose();
  return true;
}

void CorvelFrame::SaveOnClose() {
  // The stored placement is read first and handed to WindowPlacementOf together with the frame.
  const ui::WindowPlacement kept = ui::ReadWindowPlacement(ProgramSection("WINDOWPLACEMENT"));
  ui::WriteWindowPlacement(ProgramSection("WINDOWPLACEMENT"), ui::WindowPlacementOf(*this, kept));
  recent_.Save(kSettingsKey);
  std::error_code ignored;
  // Errors are ignored, so a help page copy that does not exist does not disturb closing.
  std::filesystem::remove(std::filesystem::path(options_.helpFolder) / kHelpPageCopyName, ignored);
}

void CorvelFrame::ShowRecentFile(int commandId, int index) {
  QAction* action = Commands().Action(commandId);
  const QStringList& paths = recent_.Paths();
  if (index < paths.size()) {
    // Numbers entries from 1 with an ampersand mnemonic, so index 0 shows "&1" and its path.
    action->setText(QStringLiteral("&%1 %2").arg(index + 1).arg(paths[index]));
    action->setVisible(true);
  } else {
    // Without recent files the first entry says so; the others are hidden.
    action->setText(ByLanguage("Zuletzt verwendete Datei", "Recent file"));
    action->setVisible(index == 0);
  }
}

// Null before the first frame is built and after it is destroyed.
CorvelFrame* MainFrame() { return mainFrame; }

}  // namespace vantor::corvel
