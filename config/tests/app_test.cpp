// Start-up and exit: language and its English set, the help page copy, the
// companions' versions, the document from the command line, and the
// language dialog.
#include <gtest/gtest.h>

#include <QAction>

#include "config/command_ids.h"
#include "config/language.h"
#include "config/strings.h"
#include "config/templates.h"
#include "interface/include/linkora.h"
#include "config/tests/app_fixture.h"
#include "platform/ui/log_view.h"
#include "platform/ui/testing/script_step.h"
#include "platform/ui/text_overlay.h"

namespace vantor::corvel::testing {

// The frame view's log, which holds the document summary lines the tests check.
QString AppTest::ViewText() { return Frame().View().Log().Text(); }

namespace {

namespace fs = std::filesystem;
using ui::testing::Click;

TEST_F(AppTest, StartsInGermanWithANewDocumentAndTheGermanHelpPage) {
  ProvideHelpAndTexts();
  ASSERT_TRUE(Start());
  // With the help pages and error texts provided, a German start raises no box.
  EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
  // A new document has no file, so the summary names it "unbekannt".
  EXPECT_TRUE(ViewText().startsWith(QStringLiteral("Datei              : unbekannt\n"
                                                   "Version            :  01.70.00.13\n")))
      << ViewText().toStdString();
  EXPECT_EQ(Frame().MenuId(), kStandardMenu);
  EXPECT_EQ(MenuTitles().front(), QStringLiteral("&Datei"));
  // Start-up copies the help page of the chosen language to the fixed help page name.
  EXPECT_EQ(ReadFileText(programFolder_ / "corvel.html"),
            ReadFileText(programFolder_ / "corvel_ger.html"));
  // The test writes the help index file itself; ExitInstance must delete it. app_ is then reset,
  // so TearDown does not exit a second time.
  WriteFileText(programFolder_ / "corvel.gid", "index");
  app_->ExitInstance();
  EXPECT_FALSE(fs::exists(programFolder_ / "corvel.gid"));
  app_.reset();
}

TEST_F(AppTest, InEnglishTheEnglishSetGivesTheTextsAndTheEnglishHelpPage) {
  ProvideHelpAndTexts();
  // The English set's library in the program folder, together with flag 1, switches the menus,
  // commands, summary and ProgramString to English.
  Provide("libcorvelEnglisch.so");
  StoreLanguage(1);
  ASSERT_TRUE(Start());
  EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
  EXPECT_EQ(IsEnglish(), 1u);
  EXPECT_EQ(MenuTitles().front(), QStringLiteral("&File"));
  EXPECT_EQ(Frame().Commands().Action(kCommandCompatibilityMode)->text(),
            QStringLiteral("Compatibility mode"));
  EXPECT_TRUE(ViewText().startsWith(QStringLiteral("File               : unknown")));
  // The table holds "Fehlercode " for this id; the overlay supplies the English text.
  EXPECT_EQ(ProgramString(kStringErrorCode), QStringLiteral("Error code "));
  EXPECT_EQ(ReadFileText(programFolder_ / "corvel.html"),
            ReadFileText(programFolder_ / "corvel_eng.html"));
}

TEST_F(AppTest, WithoutTheEnglishSetItWarnsAndStartsWithTheGermanTexts) {
  ProvideHelpAndTexts();
  StoreLanguage(1);
  ASSERT_TRUE(Start());
  // Flag 1 without the library raises a warning box that names the missing file, and the German
  // texts stay.
  ASSERT_FALSE(harness_->Boxes().empty());
  EXPECT_EQ(harness_->Boxes()[0].request.caption, QStringLiteral("Warning"));
  EXPECT_EQ(harness_->Boxes()[0].request.text, QStringLiteral("libcorvelEnglisch.so not found"));
  EXPECT_EQ(MenuTitles().front(), QStringLiteral("&Datei"));
  EXPECT_EQ(ProgramString(kStringErrorCode), QStringLiteral("Fehlercode "));
}

TEST_F(AppTest, AMissingHelpPageOnlyWarns) {
  // No help pages were provided, yet the start still succeeds; the only box is kStringNoHelpFile's
  // text, and no copy is made.
  ASSERT_TRUE(Start());
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Die Hilfedatei wurde nicht gefunden!")});
  EXPECT_FALSE(fs::exists(programFolder_ / "corvel.html"));
}

TEST_F(AppTest, ACompanionOfAnotherVersionIsNamedInAWarning) {
  ProvideHelpAndTexts();
  fs::copy_file(VANTOR_CORVEL_VERSION_19, programFolder_ / "Motrix");
  fs::copy_file(VANTOR_CORVEL_VERSION_01_13, programFolder_ / "libpivex.so");
  ASSERT_TRUE(Start());
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral(
                            "Warnung !\n\nFalsche Version von libpivex.so\n\nAktuelle "
                            "Version\t: 01.70.01.13\nBenötigte Version\t: 01.70.00.1x")});
}

TEST_F(AppTest, AFileOnTheCommandLineOpensAndHandlingAxesShowTheFullMenu) {
  ProvideHelpAndTexts();
  std::string text = DefaultIniText();
  const std::string from = "AxisNo = 0";
  ASSERT_NE(text.find(from), std::string::npos);
  // Replaces the first "AxisNo = 0" of the default text with 2; opening that file from the command
  // line must select kFullMenu.
  text.replace(text.find(from), from.size(), "AxisNo = 2");
  const auto path = WriteFile("handling.ini", text);
  ASSERT_TRUE(Start({QString::fromStdString(path.string())}));
  EXPECT_EQ(Frame().MenuId(), kFullMenu);
  // The title is the file's name followed by the program's name.
  EXPECT_EQ(Frame().windowTitle(), QStringLiteral("handling.ini - Corvel"));
  EXPECT_TRUE(ViewText().startsWith(QStringLiteral("Datei              : ") +
                                    QString::fromStdString(path.string())));
  EXPECT_TRUE(ViewText().contains(QStringLiteral("Letzte Bearbeitung : ")));
  // With a file open, the summary shows its path and last edit instead of "unbekannt".
  EXPECT_FALSE(ViewText().contains(QStringLiteral("unbekannt")));
}

TEST_F(AppTest, AFileThatCannotBeOpenedEndsTheStart) {
  ProvideHelpAndTexts();
  const auto path = WriteFile("empty.ini", "");
  // An empty file makes InitInstance return false after exactly one box.
  EXPECT_FALSE(Start({QString::fromStdString(path.string())}));
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Die Datei ist leer !")});
}

TEST(HelpPages, CarryAnAnchorAndACaptionPerHelpContext) {
  const std::string german = ReadFileText(VANTOR_CORVEL_BIN "/corvel_ger.html");
  EXPECT_NE(german.find("<h2 id=\"0x20080\">Corvel Konfigurationsprogramm</h2>"), std::string::npos);
  EXPECT_NE(german.find("<h2 id=\"0x20064\">Info über Corvel</h2>"), std::string::npos);
  EXPECT_NE(german.find("<h2 id=\"0x200C4\">Language</h2>"), std::string::npos);
  // The parts' dialogs, also those whose help context is not their template's.
  for (const char* topic : {"<h2 id=\"0x2008B\">", "<h2 id=\"0x200BA\">", "<h2 id=\"0x200CB\">",
                            "<h2 id=\"0x200CC\">", "<h2 id=\"0x200CD\">", "<h2 id=\"0x200A6\">"}) {
    EXPECT_NE(german.find(topic), std::string::npos) << topic;
  }
  const std::string english = ReadFileText(VANTOR_CORVEL_BIN "/corvel_eng.html");
  EXPECT_NE(english.find("<h2 id=\"0x20064\">About Corvel</h2>"), std::string::npos);
  EXPECT_NE(english.find("<h2 id=\"0x200BA\">SDO communication</h2>"), std::string::npos);
  EXPECT_NE(english.find("<h2 id=\"0x200CB\">SDO communication</h2>"), std::string::npos);
  EXPECT_NE(english.find("<h2 id=\"0x200CD\">Handwheel</h2>"), std::string::npos);
}

// Every topic explains its window in a few sentences of its page's
// language: a heading alone tells the user nothing.
TEST(HelpPages, ExplainEveryHelpContextInBothLanguages) {
  const std::string pages[] = {ReadFileText(VANTOR_CORVEL_BIN "/corvel_ger.html"),
                               ReadFileText(VANTOR_CORVEL_BIN "/corvel_eng.html")};
  for (const std::string& page : pages) {
    std::size_t topics = 0;
    // Visits each heading in turn; the next search starts one character past the current heading.
    for (std::size_t heading = page.find("<h2 id="); heading != std::string::npos;
         heading = page.find("<h2 id=", heading + 1)) {
      ++topics;
      // Each heading must close with "</h2>" and a newline; its body starts six characters later,
      // just after that tag and newline.
      const std::size_t end = page.find("</h2>\n", heading);
      ASSERT_NE(end, std::string::npos);
      // The text from the heading's start to just before its first '>', used only to name the
      // topic in failure messages.
      const std::string anchor = page.substr(heading, page.find('>', heading) - heading);
      const std::size_t next = page.find("<h2 id=", end);
      // The body runs to the next heading, or to the end of the page for the last topic.
      const std::string body = page.substr(end + 6, next == std::string::npos ? std::string::npos
                                                                              : next - end - 6);
      EXPECT_TRUE(body.starts_with("<p>")) << anchor;
      // More than 80 characters, so a heading followed by only a short line fails.
      EXPECT_GT(body.size(), 80u) << anchor << " has only: " << body;
    }
    // Each page must have at least 34 topics.
    EXPECT_GE(topics, 34u);
  }
  // Each in its own language.
  EXPECT_NE(pages[0].find("Diagnose-Datei"), std::string::npos);
  // The German term must not appear in the English page, which must carry its English counterpart
  // instead.
  EXPECT_EQ(pages[1].find("Diagnose-Datei"), std::string::npos);
  EXPECT_NE(pages[1].find("diagnosis file"), std::string::npos);
}

TEST_F(AppTest, TheLibrarysBoxesShowAsTheProgramsBoxes) {
  ProvideHelpAndTexts();
  ASSERT_TRUE(Start());
  const std::size_t before = harness_->Boxes().size();
  // The library's version call, made while the program runs, shows exactly one "Info" box through
  // the harness.
  EXPECT_EQ(mctl_GetVersion(nullptr, 0), LINKORA_SUCCESS);
  ASSERT_EQ(harness_->Boxes().size(), before + 1);
  EXPECT_EQ(harness_->Boxes()[before].request.caption, QStringLiteral("Info"));
  app_->ExitInstance();
  app_.reset();
  // Withdrawn with the program: the library is headless again.
  EXPECT_EQ(mctl_GetVersion(nullptr, 0), LINKORA_SUCCESS);
  EXPECT_EQ(harness_->Boxes().size(), before + 1);
}

TEST_F(AppTest, TheLanguageDialogStoresTheChoiceForTheNextStart) {
  ProvideHelpAndTexts();
  ASSERT_TRUE(Start());
  // Cancel discards the click on German: the stored flag is 0 and no box appears.
  harness_->ExpectModal(kLanguageTemplate, {Click(kGermanRadio), Click(ui::kIdCancel)});
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandLanguage));
  EXPECT_EQ(ReadStoredLanguage(), 0u);
  EXPECT_TRUE(BoxTexts().isEmpty());

  // OK with English stores 1 and shows the restart notice in both languages.
  harness_->ExpectModal(kLanguageTemplate, {Click(kEnglishRadio), Click(ui::kIdOk)});
  ASSERT_TRUE(Frame().Commands().Invoke(kCommandLanguage));
  EXPECT_EQ(ReadStoredLanguage(), 1u);
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral(
                            "Starten Sie Corvel neu, damit die neue Sprache angezeigt wird.\nStart "
                            "Corvel new to show the new language.")});
  // The menus keep their texts until the program starts again.
  EXPECT_EQ(MenuTitles().front(), QStringLiteral("&Datei"));
}

TEST_F(AppTest, TheMainWindowWithTheExamplesFileAndEveryTemplateArePhotographed) {
  ProvideHelpAndTexts();
  // The example from the source tree must open without a completion notice and stay unmodified.
  ASSERT_TRUE(Start({QStringLiteral(VANTOR_CORVEL_SOURCE "/examples/machine.ini")}));
  // The project's own example follows the current schema: no notice that
  // the program had to complete it, nothing to save.
  EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'\n').toStdString();
  EXPECT_FALSE(app_->Document().IsModified());
  // A fixed size keeps the main-window photo comparable between runs.
  Frame().resize(900, 600);
  EXPECT_FALSE(harness_->PhotographWindow(Frame(), QStringLiteral("main-window")).isEmpty());
  // The core's two and those of every part.
  const auto templateCount = static_cast<qsizetype>(CorvelTemplates().templates.size());
  EXPECT_GT(templateCount, 2);
  // One photo per registered template, and there must be more templates than the core's two.
  EXPECT_EQ(harness_->PhotographEveryTemplate(CorvelTemplates()).size(), templateCount);
  // Each fits a screen of 1024 x 768.
  EXPECT_EQ(ui::testing::Harness::TemplatesLargerThan(CorvelTemplates(), QSize(1024, 768)),
            QStringList());
  const auto english = ui::TextOverlay::Load(VANTOR_CORVEL_BIN "/libcorvelEnglisch.so");
  ASSERT_EQ(english.status(), ui::TextOverlay::Status::kLoaded);
  ui::testing::Harness inEnglish(QStringLiteral("corvel-en"),
                                 QStringLiteral(VANTOR_CORVEL_SCREENSHOT_DIR));
  // A second harness photographs every template again with the English set laid over; it must
  // record no failures.
  EXPECT_EQ(inEnglish.PhotographEveryTemplate(CorvelTemplates(), &english).size(), templateCount);
  EXPECT_TRUE(inEnglish.Failures().isEmpty()) << inEnglish.Failures().join(u'\n').toStdString();
}

}  // namespace
}  // namespace vantor::corvel::testing
