// Opening, saving and new documents: what is refused, what only warns, and
// that a refused file leaves the open document as it was.
#include "config/document.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "config/current_ini_file.h"
#include "config/language.h"
#include "config/tests/corvel_fixture.h"
#include "paramfile/defaults.h"
#include "paramfile/parameter_file.h"
#include "paramfile/schema.h"
#include "paramfile/typed_access.h"

namespace vantor::corvel {
namespace {

using testing::CorvelTest;
using testing::DefaultIniText;

// The text with the line of `key` replaced by `line` (removed when empty).
std::string WithLine(const std::string& text, const std::string& key, const std::string& line) {
  std::istringstream in(text);
  std::string result;
  for (std::string current; std::getline(in, current);) {
    const bool match = current.rfind(key, 0) == 0 &&
                       current.find_first_not_of(' ', key.size()) == current.find('=');
    // getline drops the newline, so each kept or replaced line gets one back; an empty line
    // argument drops the matched line altogether.
    if (!match) {
      result += current + "\n";
    } else if (!line.empty()) {
      result += line + "\n";
    }
  }
  return result;
}

// Only the Version line of a default file is replaced, so a current file and the result differ in
// nothing but their version.
std::string WithVersion(const std::string& version) {
  return WithLine(DefaultIniText(), "Version", "Version = " + version);
}

// The fixture sets language 0, and these German texts are expected in it; each is matched as a
// part of a box's text, not as the whole text.
constexpr const char* kEmpty = "Die Datei ist leer !";
constexpr const char* kNotIni = "Die Datei ist keine vantor CAN Initialisierungssdatei !";
constexpr const char* kCompleted = "Die Version der von Ihnen geöffneten";
constexpr const char* kPathFactor = "älter als die Version 1.20.1.1";
constexpr const char* kSmoothing = "älter als die Version 01.41.00.01";
constexpr const char* kFault = "In der Datei ist folgender Fehler aufgetreten:\nZeile";

struct OpeningCase {
  const char* name;
  std::function<std::string()> text;
  bool opens;
  std::vector<const char*> boxes;  // a part of each box's text, in order
};

class OpeningTest : public CorvelTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningTest, ShowsItsMessagesAndKeepsThePreviousDocumentOnFailure) {
  const OpeningCase& c = GetParam();
  CorvelDocument document;
  int shown = 0;
  document.SetHooks({.showFile = [&] { ++shown; }, .handlingAxesOpened = {}});
  // A good file is opened first, so a refused second file has an open document and a published
  // list that it must leave unchanged.
  const auto previous = WriteFile("previous.ini", DefaultIniText());
  ASSERT_TRUE(document.OnOpenDocument(QString::fromStdString(previous.string())));
  const paramfile::ParameterList* previousList = document.IniFile();
  // The boxes and show calls from the first open are set aside, so only those from the second open
  // are checked.
  ForgetBoxes();
  shown = 0;

  const auto path = WriteFile("opened.ini", c.text());
  EXPECT_EQ(document.OnOpenDocument(QString::fromStdString(path.string())), c.opens);

  const QStringList boxes = NewBoxTexts();
  ASSERT_EQ(boxes.size(), static_cast<int>(c.boxes.size())) << boxes.join("|").toStdString();
  for (std::size_t i = 0; i < c.boxes.size(); ++i) {
    EXPECT_TRUE(boxes[static_cast<int>(i)].contains(QString::fromUtf8(c.boxes[i])))
        << boxes[static_cast<int>(i)].toStdString();
  }
  // A refusal must keep the very same list object as document and published list, compared by
  // pointer. It must also keep the path, and the file must not be shown.
  if (!c.opens) {
    EXPECT_EQ(document.IniFile(), previousList);
    EXPECT_EQ(CurrentIniFile(), previousList);
    EXPECT_EQ(document.FilePath().toStdString(), previous.string());
    EXPECT_EQ(shown, 0);
    return;
  }
  // An accepted file is published and shown exactly once. In every accepted case its stored
  // version ends up as the current one, whatever version the file had.
  EXPECT_EQ(CurrentIniFile(), document.IniFile());
  EXPECT_EQ(shown, 1);
  std::string version;
  ASSERT_TRUE(paramfile::GetParameterValue(*document.IniFile(), "Version", "Version", version));
  EXPECT_EQ(version, kCurrentFileVersion);
}

const OpeningCase kOpeningCases[] = {
    {"Empty", [] { return std::string(); }, false, {kEmpty}},
    {"NoIdentifier", [] { return WithLine(DefaultIniText(), "ID", ""); }, false, {kEmpty}},
    {"MachineCorrectionFile",
     [] {
       // A default file of the machine-correction schema is well formed but of another kind, so it
       // is refused as not an initialisation file.
       return paramfile::FormatParameterText(
           paramfile::CreateDefaultParameterList(paramfile::MachineCorrectionSchema()));
     },
     false,
     {kNotIni}},
    {"FaultyLine", [] { return WithLine(DefaultIniText(), "CoorNo", "CoorNo = 99"); },
     false,
     {kFault}},
    {"MissingKeys", [] { return WithLine(DefaultIniText(), "MeasureLatenzTime", ""); }, true,
     {kCompleted}},
    {"Version01_20_00_05", [] { return WithVersion("01.20.00.05"); }, true,
     {kPathFactor, kSmoothing}},
    {"Version01_30_00_00", [] { return WithVersion("01.30.00.00"); }, true, {kSmoothing}},
    {"Version01_41_00_01", [] { return WithVersion("01.41.00.01"); }, true, {}},
    {"Version01_50_00_00", [] { return WithVersion("01.50.00.00"); }, true, {}},
    // A version that is not four numbers gives no notice: nothing is known of it.
    {"VersionNotFourNumbers", [] { return WithVersion("01.20"); }, true, {}},
    // Completion puts a missing version back with the current one before
    // the version is looked at, so its warning cannot come.
    {"NoVersion", [] { return WithLine(DefaultIniText(), "Version", ""); }, true,
     {kCompleted}},
    {"Current", [] { return DefaultIniText(); }, true, {}},
};

// The case names become the names of the instantiated tests.
INSTANTIATE_TEST_SUITE_P(Files, OpeningTest, ::testing::ValuesIn(kOpeningCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CorvelTest, AnOlderVersionIsRewrittenAndCountsAsAChange) {
  CorvelDocument document;
  const auto path = WriteFile("old.ini", WithVersion("01.41.00.01"));
  ASSERT_TRUE(document.OnOpenDocument(QString::fromStdString(path.string())));
  // Rewriting an older version to the current one marks the document modified on open. Saving
  // writes the new version and clears the flag, and a current file then opens unmodified.
  EXPECT_TRUE(document.IsModified());
  ASSERT_TRUE(document.OnSaveDocument(QString::fromStdString(path.string())));
  EXPECT_FALSE(document.IsModified());
  EXPECT_NE(testing::ReadFileText(path).find("01.70.00.13"), std::string::npos);

  const auto current = WriteFile("current.ini", DefaultIniText());
  ASSERT_TRUE(document.OnOpenDocument(QString::fromStdString(current.string())));
  EXPECT_FALSE(document.IsModified());
}

TEST_F(CorvelTest, InEnglishTheRefusalsAreEnglish) {
  // The fixture's TearDown sets language 0 again, so this switch does not reach later tests.
  SetLanguage(1);
  CorvelDocument document;
  const auto path = WriteFile("empty.ini", "");
  EXPECT_FALSE(document.OnOpenDocument(QString::fromStdString(path.string())));
  ASSERT_EQ(BoxTexts().size(), 1);
  EXPECT_EQ(BoxTexts()[0], QStringLiteral("The file is empty !"));
}

TEST_F(CorvelTest, HandlingAxesCallForTheFullMenu) {
  CorvelDocument document;
  int calls = 0;
  // Only the hook under test is set; the other hook is left empty.
  document.SetHooks({.showFile = {}, .handlingAxesOpened = [&] { ++calls; }});
  const auto plain = WriteFile("plain.ini", DefaultIniText());
  ASSERT_TRUE(document.OnOpenDocument(QString::fromStdString(plain.string())));
  EXPECT_EQ(calls, 0);
  paramfile::ParameterList list =
      paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
  // An AxisNo of 2 in the HandlingAxis section, among otherwise default values, is what calls the
  // hook; the plain default file does not.
  ASSERT_EQ(paramfile::SetParameterLong(list, "HandlingAxis", "AxisNo", 2),
            paramfile::AccessResult::Ok);
  const auto handling = WriteFile("handling.ini", paramfile::FormatParameterText(list));
  ASSERT_TRUE(document.OnOpenDocument(QString::fromStdString(handling.string())));
  EXPECT_EQ(calls, 1);
}

TEST_F(CorvelTest, NewAndOpenEndTheLink) {
  CorvelDocument document;
  // A new document is published as the current list and has no path.
  ASSERT_TRUE(document.OnNewDocument());
  EXPECT_EQ(CurrentIniFile(), document.IniFile());
  EXPECT_TRUE(document.FilePath().isEmpty());
  ASSERT_TRUE(Link().InitCncControl(&document));
  ASSERT_TRUE(Link().MotionLinkUp());
  ASSERT_TRUE(document.OnNewDocument());
  // A new document while the link is up ends the link, and the fake counts one mctl exit; opening
  // a file below does the same and brings the count to two.
  EXPECT_EQ(library_.mctlExits, 1);
  EXPECT_FALSE(Link().MotionLinkUp());

  ASSERT_TRUE(Link().InitCncControl(&document));
  const auto path = WriteFile("any.ini", DefaultIniText());
  ASSERT_TRUE(document.OnOpenDocument(QString::fromStdString(path.string())));
  EXPECT_EQ(library_.mctlExits, 2);
}

TEST_F(CorvelTest, ASaveThatCannotWriteFailsAndKeepsTheChanges) {
  CorvelDocument document;
  ASSERT_TRUE(document.OnNewDocument());
  ASSERT_EQ(paramfile::SetParameterString(*document.IniFile(), "Remarks", "Remark", "x"),
            paramfile::AccessResult::Ok);
  // The folder no does not exist, so the write fails; the document stays modified, so the change
  // is not lost.
  EXPECT_FALSE(document.OnSaveDocument(QString::fromStdString((Folder() / "no" / "such.ini").string())));
  EXPECT_TRUE(document.IsModified());
}

}  // namespace
}  // namespace vantor::corvel
