// The frame and the view's commands: update rules, the compatibility mode,
// the close refused during a bus scan, help, the input/output module test
// and the commands the view runs itself.
#include <gtest/gtest.h>

#include <QAction>

#include "config/command_ids.h"
#include "config/controller/controller_templates.h"
#include "config/controller_flags.h"
#include "config/current_ini_file.h"
#include "config/language.h"
#include "config/tests/app_fixture.h"
#include "config/view_commands.h"
#include "paramfile/defaults.h"
#include "paramfile/schema.h"
#include "paramfile/typed_access.h"
#include "platform/ui/help_call.h"
#include "platform/ui/log_view.h"
#include "platform/ui/window_placement.h"

namespace vantor::corvel::testing {
namespace {

namespace fs = std::filesystem;

// These are the flags a rule case sets. handlingOnly is not a flag; it selects a published list
// whose Axis count is 0.
struct FlagState {
  bool initialised;
  bool resetDone;
  bool homed;
  bool scanning;
  bool handlingOnly;
};

struct RuleCase {
  int commandId;
  FlagState flags;
  bool enabled;
};

// The controller is initialised, reset and homed, with no scan and the full file: the state in
// which the figure test is allowed.
constexpr FlagState kReady{true, true, true, false, false};

// Read from the cases: the figure test needs initialisation, reset and homing. Homing needs
// initialisation and reset. Leaving the limit switches needs only initialisation. Reset is refused
// for a handling-only file. A running scan disables the bus, converter, diagnosis, correction and
// reset commands, while the CAN sheet, status log and compatibility mode stay enabled.
const RuleCase kRuleCases[] = {
    {kCommandTestFigures, kReady, true},
    {kCommandTestFigures, {true, true, false, false, false}, false},  // reset, not homed
    {kCommandTestFigures, {true, false, true, false, false}, false},
    {kCommandTestFigures, {false, true, true, false, false}, false},
    {kCommandHomingAll, {true, true, false, false, false}, true},
    {kCommandHomingC, {true, false, false, false, false}, false},
    {kCommandHomingAll + 3, {false, true, false, false, false}, false},
    {kCommandLeaveLimitSwitches, {true, false, false, false, false}, true},
    {kCommandLeaveLimitSwitches, {false, false, false, false, false}, false},
    {kCommandReset, {false, false, false, false, false}, true},
    {kCommandReset, {false, false, false, false, true}, false},
    {kCommandBusOptimisation, {false, false, false, false, true}, false},
    {kCommandBusOptimisation, {false, false, false, true, false}, false},
    {kCommandBusScan, {false, false, false, true, false}, false},
    {kCommandSdo, {false, false, false, true, false}, false},
    {kCommandConverterAddress, {false, false, false, true, false}, false},
    {kCommandConverterBaudRate, {false, false, false, true, false}, false},
    {kCommandTestHandlingAxes, {false, false, false, true, false}, false},
    {kCommandDiagnosis, {false, false, false, true, false}, false},
    {kCommandAxisCorrection, {false, false, false, true, false}, false},
    {kCommandReset, {false, false, false, true, false}, false},
    {kCommandBusScan, {false, false, false, false, false}, true},
    {kCommandCanSheet, {false, false, false, true, true}, true},
    {kCommandStatusLog, {false, false, false, true, false}, true},
    {kCommandCompatibilityMode, {false, false, false, true, false}, true},
};

// handlingOnly is not stored here; the test publishes the matching list itself.
void SetFlags(const FlagState& state) {
  Flags().controllerInitialised.store(state.initialised);
  Flags().controllerResetDone.store(state.resetDone);
  Flags().Homed(HomedAxis::kAll).store(state.homed);
  Flags().busScanRunning.store(state.scanning);
}

TEST_F(AppTest, UpdateRulesFollowTheFlagsInTheMenu) {
  ASSERT_TRUE(Start());
  paramfile::ParameterList handlingOnly =
      paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
  ASSERT_EQ(paramfile::SetParameterLong(handlingOnly, "Axis", "AxisNo", 0),
            paramfile::AccessResult::Ok);
  for (const RuleCase& c : kRuleCases) {
    SetFlags(c.flags);
    // Publishing a list other than the document's lets the rules see a file without axes without
    // opening one.
    PublishIniFile(c.flags.handlingOnly ? &handlingOnly : app_->Document().IniFile());
    Frame().Commands().UpdateAll();
    // The menu action and the plain ViewCommandEnabled function are checked against the same
    // expectation, so both must follow one rule.
    EXPECT_EQ(Frame().Commands().Action(c.commandId)->isEnabled(), c.enabled) << c.commandId;
    EXPECT_EQ(ViewCommandEnabled(c.commandId, Flags(), CurrentIniFile()), c.enabled);
  }
  // The flags and the published list are process-wide, so restoring them keeps the last case's
  // state from reaching later tests; SetFlags({}) sets all four stored flags false.
  PublishIniFile(app_->Document().IniFile());
  SetFlags({});
}

TEST_F(AppTest, TheCompatibilityModeToggledTwiceRestoresTheFirstMenu) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(Frame().MenuId(), kStandardMenu);
  // The menu id and the check mark change only after UpdateAll refreshes the commands; a second
  // toggle brings back the standard menu and clears the check.
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandCompatibilityMode));
  Frame().Commands().UpdateAll();
  EXPECT_EQ(Frame().MenuId(), kFullMenu);
  EXPECT_TRUE(Frame().Commands().Action(kCommandCompatibilityMode)->isChecked());
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandCompatibilityMode));
  Frame().Commands().UpdateAll();
  EXPECT_EQ(Frame().MenuId(), kStandardMenu);
  EXPECT_FALSE(Frame().Commands().Action(kCommandCompatibilityMode)->isChecked());
}

TEST_F(AppTest, TheProgramDoesNotCloseDuringABusScan) {
  ASSERT_TRUE(Start());
  Flags().busScanRunning.store(true);
  // While busScanRunning is set, close returns false and the window stays visible; the refusal
  // text is the last box.
  EXPECT_FALSE(Frame().close());
  EXPECT_TRUE(Frame().isVisible());
  EXPECT_EQ(BoxTexts().last(), QStringLiteral("Exit not allow during bus-scanning"));
  Flags().busScanRunning.store(false);
  EXPECT_TRUE(Frame().close());
}

TEST_F(AppTest, ClosingKeepsThePlacementAndRemovesTheHelpPageCopy) {
  ProvideHelpAndTexts();
  ASSERT_TRUE(Start());
  // After the start, the help page sits in the program folder as corvel.html; closing removes it.
  ASSERT_TRUE(fs::exists(programFolder_ / "corvel.html"));
  Frame().showNormal();
  Frame().setGeometry(120, 80, 700, 500);
  EXPECT_TRUE(Frame().close());
  EXPECT_FALSE(fs::exists(programFolder_ / "corvel.html"));
  auto key = os::SettingsKey::Open(os::SettingsRoot::CurrentUser,
                                   "vantor-automation\\CAN-CNC-Steuerung\\Corvel\\WINDOWPLACEMENT",
                                   os::SettingsAccess::Read);
  ASSERT_TRUE(key);
  // The stored width, right minus left, must equal the 700 given to setGeometry; a missing word
  // reads as 0 and fails the check.
  EXPECT_EQ(key->ReadWord("RCNORMALPOSITIONRIGHT").value_or(0) -
                key->ReadWord("RCNORMALPOSITIONLEFT").value_or(0),
            700u);
}

// An installation the user may not write (read-only here; owned by root or
// shared by several users in the field): the page is copied into the
// user's own folder, opens from there, and goes with the window; the
// program's folder stays untouched.
TEST_F(AppTest, FromAProgramFolderNotTheUsersToWriteTheHelpOpensFromTheUsersCopy) {
  ProvideHelpAndTexts();
  const fs::path cache = Folder() / "cache";
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  // Only read and execute are left for the owner, so the start cannot write the page copy into the
  // folder. Write access comes back right after Start, so the folder can still be removed later.
  fs::permissions(programFolder_, fs::perms::owner_read | fs::perms::owner_exec);
  const bool started = Start();
  fs::permissions(programFolder_, fs::perms::owner_all);
  ASSERT_TRUE(started);
  EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
  // With XDG_CACHE_HOME set, the user's copy goes under cache/vantor/Corvel and must equal the
  // German page.
  const fs::path copy = cache / "vantor" / "Corvel" / "corvel.html";
  EXPECT_EQ(ReadFileText(copy), ReadFileText(programFolder_ / "corvel_ger.html"));
  EXPECT_FALSE(fs::exists(programFolder_ / "corvel.html"));

  ui::CallHelp(0x200C4, os::kHelpContext);
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandHelpTopics));
  const std::string page = "file://" + copy.string();
  // The context call opens the page at the topic's anchor, and the topics command opens the page
  // itself.
  EXPECT_EQ(helpAddresses_, (std::vector<std::string>{page + "#0x200C4", page}));
  EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();

  EXPECT_TRUE(Frame().close());
  // Closing removes the user's copy, just as it removes the copy in a writable program folder.
  EXPECT_FALSE(fs::exists(copy));
  ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(AppTest, HelpOpensTheTopicOfAContextAndTheStartForTheRest) {
  ASSERT_TRUE(Start());
  const std::string page = "file://" + (programFolder_ / "corvel.html").string();
  ui::CallHelp(0x200C4, os::kHelpContext);
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandHelpTopics));
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandHelpContents));
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandContextHelp));
  // There are five help requests: the context call, three commands and this call. Each shows a
  // notice because corvel.html is missing.
  EXPECT_EQ(ui::CallHelp(0, 2), 0u);
  // The page itself is missing here: nothing is opened and the notice shows.
  EXPECT_TRUE(helpAddresses_.empty());
  EXPECT_EQ(BoxTexts().size(), 5);

  // Once corvel.html exists, the same four requests open it: the context request at its anchor,
  // the rest at the page's start, and none of them shows a box.
  Provide("corvel_ger.html", "corvel.html");
  ForgetBoxes();
  ui::CallHelp(0x200C4, os::kHelpContext);
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandHelpTopics));
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandHelpContents));
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandContextHelp));
  EXPECT_EQ(helpAddresses_, (std::vector<std::string>{page + "#0x200C4", page, page, page}));
  EXPECT_TRUE(NewBoxTexts().isEmpty());
}

TEST_F(AppTest, HelpUnavailableIsAskedOnceAndShowsTheNotice) {
  ProvideHelpAndTexts();
  helpAvailable_ = false;
  ASSERT_TRUE(Start());
  EXPECT_EQ(ui::CallHelp(0x200C4, os::kHelpContext), 0u);
  EXPECT_EQ(ui::CallHelp(0, os::kHelpFinder), 0u);
  // Two help calls probe availability only once, and each shows the notice that names the page's
  // file.
  EXPECT_EQ(helpProbes_, 1);
  // The page is there, no browser comes up: the box names the page's file.
  const QString named = QStringLiteral(
                            "Es konnte kein Browser gestartet werden. Die Hilfe steht in der "
                            "Datei:\n") +
                        QString::fromStdString((programFolder_ / "corvel.html").string());
  EXPECT_EQ(BoxTexts(), (QStringList{named, named}));
}

TEST_F(AppTest, TheInputOutputModuleTestLoadsTheLibraryBesideTheProgram) {
  ASSERT_TRUE(Start());
  ForgetBoxes();
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandIoModuleTest));
  // With no libulmex.so beside the program, loading fails with this text.
  EXPECT_EQ(NewBoxTexts(), QStringList{QStringLiteral("Fehler beim LADEN DER lIB29")});

  // A library without its initialise entry fails with a different, shorter text; the complete
  // library then runs the test without any box.
  fs::copy_file(VANTOR_ULMEX_WITHOUT_INITIALIZE, programFolder_ / "libulmex.so");
  ForgetBoxes();
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandIoModuleTest));
  EXPECT_EQ(NewBoxTexts(), QStringList{QStringLiteral("Fehler beim Laden")});

  fs::copy_file(VANTOR_ULMEX_LIBRARY, programFolder_ / "libulmex.so",
                fs::copy_options::overwrite_existing);
  ForgetBoxes();
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandIoModuleTest));
  EXPECT_TRUE(NewBoxTexts().isEmpty());

  ASSERT_TRUE(Frame().Commands().Invoke(kCommandRefInterrupt));
  EXPECT_EQ(NewBoxTexts(), QStringList{QStringLiteral("Ref Interrupt")});
}

TEST_F(AppTest, RecentFilesAreListedKeptAndOpened) {
  const auto first = WriteFile("first.ini", DefaultIniText());
  const auto second = WriteFile("second.ini", DefaultIniText());
  ASSERT_TRUE(Start({QString::fromStdString(first.string())}));
  ASSERT_TRUE(Frame().Lifecycle().OpenPath(QString::fromStdString(second.string())));
  Frame().Commands().UpdateAll();
  // The most recent open comes first: after second.ini is opened, slot 1 shows it with a &1
  // mnemonic, and slot 2 holds first.ini.
  EXPECT_EQ(Frame().Commands().Action(kCommandRecentFile1)->text(),
            QStringLiteral("&1 ") + QString::fromStdString(second.string()));
  EXPECT_TRUE(Frame().Commands().Action(kCommandRecentFile1 + 1)->isEnabled());
  // The third slot has no file, so it is disabled and hidden.
  EXPECT_FALSE(Frame().Commands().Action(kCommandRecentFile1 + 2)->isEnabled());
  EXPECT_FALSE(Frame().Commands().Action(kCommandRecentFile1 + 2)->isVisible());
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandRecentFile1 + 1));
  EXPECT_EQ(app_->Document().FilePath().toStdString(), first.string());

  // Kept when the program closes, listed again at the next start.
  EXPECT_TRUE(Frame().close());
  // The list survives a full exit and restart, and first.ini, opened last through slot 2, now
  // heads it.
  app_->ExitInstance();
  ASSERT_TRUE(Start());
  EXPECT_EQ(Frame().Recent().Paths().size(), 2);
  EXPECT_EQ(Frame().Recent().Paths().front().toStdString(), first.string());
}

TEST_F(AppTest, TheStoredPlacementPlacesTheWindowAndExitEndsTheLink) {
  ASSERT_EQ(ui::WriteWindowPlacement("vantor-automation\\CAN-CNC-Steuerung\\Corvel\\WINDOWPLACEMENT",
                                     {.showCommand = ui::kShowNormal,
                                      .left = 40,
                                      .top = 30,
                                      .right = 640,
                                      .bottom = 430}),
            os::OsError::Ok);
  ASSERT_TRUE(Start());
  // The stored normal rectangle is 640 - 40 = 600 wide, and its show command is normal, so the
  // window is 600 wide and not maximised.
  EXPECT_EQ(Frame().geometry().width(), 600);
  EXPECT_FALSE(Frame().isMaximized());
  ASSERT_TRUE(Link().InitCncControl(&app_->Document()));
  // ExitInstance returns 0 and ends the link: one mctl exit and one pivex exit reach the fakes.
  EXPECT_EQ(app_->ExitInstance(), 0);
  EXPECT_EQ(library_.mctlExits, 1);
  EXPECT_EQ(library_.pivexExits, 1);
}

TEST_F(AppTest, TheViewsOwnCommands) {
  ASSERT_TRUE(Start());
  ForgetBoxes();
  for (const int id : {kCommandMachineCorrection, kCommandAxisCorrection}) {
    ASSERT_TRUE(Frame().Commands().Invoke(id));
  }
  // Both correction commands only report that they are not finished.
  EXPECT_EQ(NewBoxTexts(),
            (QStringList{QStringLiteral("Funktion ist noch nicht fertig implementiert!"),
                         QStringLiteral("Funktion ist noch nicht fertig implementiert!")}));

  ASSERT_TRUE(Frame().Commands().Invoke(kCommandHandlingVersion));
  // The handling version command calls the library's version function once.
  EXPECT_EQ(library_.pivexVersions, 1);

  const std::size_t before = harness_->Boxes().size();
  // After its hint each opens its sheet.
  harness_->ExpectModalNamed(QStringLiteral("DUZDlg4"), {ui::testing::Click(ui::kIdCancel)});
  harness_->ExpectModalNamed(QStringLiteral("DUZDlg2"), {ui::testing::Click(ui::kIdCancel)});
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandCanSheet));
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandTechnologySheet));
  ASSERT_EQ(harness_->Boxes().size(), before + 2);
  EXPECT_EQ(harness_->Boxes()[before].request.caption, QStringLiteral("Hinweis"));
  EXPECT_EQ(harness_->Boxes()[before].request.icon, ui::BoxIcon::kExclamation);

  Frame().View().Write(QStringLiteral("Zeile\r\n"));
  // Clearing removes the written lines but keeps the leading file header.
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandClearView));
  EXPECT_TRUE(Frame().View().Log().Text().startsWith(QStringLiteral("Datei ")));
  EXPECT_FALSE(Frame().View().Log().Text().contains(QStringLiteral("Zeile")));

  // The handling-axis test ends by itself for a file without handling axes.
  harness_->ExpectModal(kHandlingAxisTestTemplate, {});
  // The handling-axis dialog is expected with no actions because it closes by itself. Running it
  // initialises the controller once, through one mctl initialise.
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandTestHandlingAxes));
  EXPECT_EQ(library_.mctlInitializePaths.size(), 1u);
  EXPECT_TRUE(Flags().controllerInitialised.load());

  // File New ends the link: one mctl exit, and the initialised flag is cleared.
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandFileNew));
  EXPECT_EQ(library_.mctlExits, 1);
  EXPECT_FALSE(Flags().controllerInitialised.load());
}

}  // namespace
}  // namespace vantor::corvel::testing
