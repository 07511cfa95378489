// The status log viewer driven by control id: log files of every kind the
// disk may hold, the entry shown field by field, the explanations, and the
// display boxes that a click cannot change.
#include "config/status_log/status_log_viewer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/status_log.h"
#include "common/status_texts.h"
#include "interface/ui/tests/display_probe.h"
#include "interface/ui/tests/snapshot_bytes.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::config::status_log {
namespace {

namespace fs = std::filesystem;
namespace log = common::status_log;
using common::TextLanguage;
using interface::ui::testing::SnapshotBytes;
using namespace interface::ui::testing;
using vantor::ui::testing::Click;
using vantor::ui::testing::Harness;
using vantor::ui::testing::ScriptStep;
using vantor::ui::testing::Select;

// Each log the tests write begins with this header, kept byte for byte with its carriage returns;
// a header with one character changed, or a file that ends inside it, makes the viewer report an
// incorrect format.
constexpr std::string_view kHeaderLine = "### log file for cnc_status ###\r\n\r\n";

// Builds an entry's date line through the library's own formatter, so the viewer parses exactly
// what the log writer produces; tm_year counts from 1900 and tm_mon from zero. Callers vary only
// the second, so DateLine(49) appears in the entry list with a time ending in 14:07:49.
std::string DateLine(int second) {
  std::tm time{};
  time.tm_year = 126;
  time.tm_mon = 2;
  time.tm_mday = 5;
  time.tm_hour = 14;
  time.tm_min = 7;
  time.tm_sec = second;
  return log::FormatDateLine(time);
}

// An entry is its date line followed by the body that the library formats from the snapshot's raw
// bytes; entries follow one another with no separator.
std::string Entry(const std::string& dateLine, const SnapshotBytes& bytes) {
  return dateLine + log::FormatEntryBody(bytes.Bytes());
}

// A snapshot of one CNC axis with node `node` on device `device`.
SnapshotBytes OneAxis(std::uint32_t node, std::string_view device = "tarnis1") {
  // AllOk starts from a snapshot with no error set. The text written at 2400 is the device name,
  // and both the caption and the driver label are taken from it.
  SnapshotBytes bytes;
  bytes.AllOk().Axis(0, node).Text(2400, device).Text(2463, "01.70.00.13");
  return bytes;
}

// Each test gets a fresh folder and points the diagnosis directory variable at it, so the file
// dialog opens there; the single harness collects every message box and file dialog from all
// viewers that a test creates.
class StatusLogViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs, and the tests within one run, apart;
    // removing the folder first clears anything an earlier run left behind.
    folder_ = fs::temp_directory_path() /
              ("vantor-log-viewer-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ::setenv("VANTOR_DIAGNOSIS_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    // Failures that the harness gathered while playing scripts fail the test here, so every test
    // checks them without repeating this line.
    EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
    ::unsetenv("VANTOR_DIAGNOSIS_DIR");
    fs::remove_all(folder_);
  }

  QString Write(const std::string& name, const std::string& content) {
    const fs::path path = folder_ / name;
    // Binary mode keeps the \r\n of the header and the date lines intact; the returned path is
    // what the file dialog is told to answer.
    std::ofstream(path, std::ios::binary) << content;
    return QString::fromStdString(path.string());
  }
  QString WriteLog(const std::string& name, const std::vector<std::string>& entries) {
    // Only the header is fixed; an empty entry list gives a file that holds the header alone.
    std::string content(kHeaderLine);
    for (const std::string& entry : entries) content += entry;
    return Write(name, content);
  }

  // Opens each file in turn through Browse, then plays `steps` and quits.
  void Run(StatusLogViewer& viewer, const std::vector<QString>& files,
           std::vector<ScriptStep> steps = {}) {
    // Each file's answer is queued before the Browse click that consumes it, in the same order.
    // Quit is appended last, so the modal loop ends after the caller's steps, and RunScripted must
    // give back kQuit.
    std::vector<ScriptStep> script;
    for (const QString& file : files) {
      harness_.AnswerNextFileDialog(file);
      script.push_back(Click(kBrowse));
    }
    script.insert(script.end(), steps.begin(), steps.end());
    script.push_back(Click(kQuit));
    EXPECT_EQ(harness_.RunScripted(viewer, std::move(script)), kQuit);
  }

  // Returns the text of every message box shown so far, in order, from all viewers of the current
  // test.
  std::vector<QString> BoxTexts() const {
    std::vector<QString> texts;
    for (const auto& box : harness_.Boxes()) texts.push_back(box.request.text);
    return texts;
  }

  fs::path folder_;
  Harness harness_{QStringLiteral("corvel"), QStringLiteral(VANTOR_UI_SCREENSHOT_DIR)};
};

// A good file loaded first must survive a bad second one: after the one new box, the entry list,
// the path field, the master node and the caption all still come from good.log.
TEST_F(StatusLogViewerTest, AFileThatCannotBeShownKeepsThePreviousState) {
  const QString good = WriteLog("good.log", {Entry(DateLine(1), OneAxis(5))});
  struct Case {
    const char* name;
    QString file;
    const char* english;
    const char* german;
  };
  // The failures stay apart. A file with a correct header but no complete entry has no valid data.
  // A wrong or cut header is a wrong format. A path that does not exist fails on opening.
  const Case cases[] = {
      {"only the header", Write("header.log", std::string(kHeaderLine)),
       "No valid data in the file !", "Keine gültigen Daten in der Datei!"},
      {"a date line cut by the end", Write("cut.log", std::string(kHeaderLine) + "[Date: 05-Mar"),
       "No valid data in the file !", "Keine gültigen Daten in der Datei!"},
      {"a wrong header",
       Write("wrong.log",
             "### log file for cnc_statu$ ###\r\n\r\n" + Entry(DateLine(1), OneAxis(6))),
       "Incorrect file format!", "Falsches Dateiformat!"},
      {"a short file", Write("short.log", "### log"), "Incorrect file format!",
       "Falsches Dateiformat!"},
      {"a file that cannot be opened", QString::fromStdString((folder_ / "missing.log").string()),
       "Not possible to open the file!", "Öffnen der Datei nicht möglich!"},
  };
  // All ten runs share the harness, so the box count is taken before each run, and exactly one new
  // box is expected.
  for (const TextLanguage language : {TextLanguage::English, TextLanguage::German}) {
    for (const Case& c : cases) {
      const std::size_t before = harness_.Boxes().size();
      StatusLogViewer viewer(language);
      Run(viewer, {good, c.file});
      ASSERT_EQ(harness_.Boxes().size(), before + 1) << c.name;
      EXPECT_EQ(harness_.Boxes().back().request.text,
                QString::fromUtf8(language == TextLanguage::English ? c.english : c.german))
          << c.name;
      // The list still holds the single entry of good.log, shown as the date, three spaces and the
      // time.
      EXPECT_EQ(Items(viewer, kEntryList), QStringList{QStringLiteral("05-Mar-2026   14:07:01")})
          << c.name;
      EXPECT_EQ(Text(viewer, kLogPath), good) << c.name;
      EXPECT_EQ(Text(viewer, kMasterNode), QStringLiteral("5")) << c.name;
      // The caption still names the interface of tarnis1, the device written into good.log.
      EXPECT_EQ(viewer.windowTitle(), QStringLiteral("CNC_Status - PCI_Can_Channel_1")) << c.name;
    }
  }
}

// A log deep in the folders does not widen the viewer past a small screen:
// its path shows whole on hover.
TEST_F(StatusLogViewerTest, ALongLogPathKeepsTheViewerWithinTheScreen) {
  // A 200-character file name makes the path longer than any screen. The field still holds the
  // whole path and repeats it as its tooltip, while the viewer's preferred width stays within 1024
  // pixels.
  const QString path = WriteLog(std::string(200, 'd') + ".log", {Entry(DateLine(1), OneAxis(5))});
  StatusLogViewer viewer(TextLanguage::German);
  Run(viewer, {path});
  EXPECT_EQ(Text(viewer, kLogPath), path);
  EXPECT_EQ(viewer.Control(kLogPath)->toolTip(), path);
  EXPECT_LE(viewer.sizeHint().expandedTo(viewer.minimumSizeHint()).width(), 1024);
}

TEST_F(StatusLogViewerTest, TheFileDialogStartsInTheDiagnosisFolder) {
  StatusLogViewer viewer(TextLanguage::English);
  // nullopt answers the dialog as cancelled; the request itself is still recorded and checked
  // below.
  harness_.AnswerNextFileDialog(std::nullopt);
  EXPECT_EQ(harness_.RunScripted(viewer, {Click(kBrowse), Click(kQuit)}), kQuit);
  ASSERT_EQ(harness_.FileDialogs().size(), 1u);
  const auto& request = harness_.FileDialogs()[0];
  EXPECT_FALSE(request.save);
  // The dialog starts in the folder that SetUp put into the environment variable.
  EXPECT_EQ(request.initialPath, QString::fromStdString(folder_.string()));
  EXPECT_EQ(request.defaultExtension, QStringLiteral(".log"));
  EXPECT_EQ(request.filter,
            QStringLiteral("can_cnc_log_file (*.log) | *.log| All Files (*.*) | *.*||"));
  EXPECT_TRUE(Items(viewer, kEntryList).isEmpty()) << "cancel changes nothing";
}

// Fifty-one entries with seconds 0 to 50 and nodes 1 to 51. The list holds the first fifty in file
// order, from second 0 to second 49, and the fifty-first never appears. Selecting index 49 shows
// node 50, the node n+1 written for second n.
TEST_F(StatusLogViewerTest, FiftyOneEntriesListFiftyNewestFirst) {
  std::vector<std::string> entries;
  for (int n = 0; n < 51; ++n) entries.push_back(Entry(DateLine(n), OneAxis(1 + n)));
  StatusLogViewer viewer(TextLanguage::English);
  Run(viewer, {WriteLog("many.log", entries)}, {Select(kEntryList, 49)});
  const QStringList items = Items(viewer, kEntryList);
  ASSERT_EQ(items.size(), 50);
  EXPECT_EQ(items.front(), QStringLiteral("05-Mar-2026   14:07:00"));
  EXPECT_EQ(items.back(), QStringLiteral("05-Mar-2026   14:07:49"));
  EXPECT_EQ(Text(viewer, kMasterNode), QStringLiteral("50"));
  // Neither the overflow nor the selection raises a message box.
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(StatusLogViewerTest, EntriesThatAreNotValidSayNoValidData) {
  // Replaces one byte after the date line with 'x'; the entry stays in the list but fails when
  // selected.
  std::string badDigit = Entry(DateLine(2), OneAxis(7));
  badDigit[32 + 100] = 'x';
  // Cuts the third entry short, so its body ends early at the end of the file.
  const std::string truncated = Entry(DateLine(3), OneAxis(8)).substr(0, 7069);
  const QString file = WriteLog("mixed.log", {Entry(DateLine(1), OneAxis(6)), badDigit, truncated});
  StatusLogViewer viewer(TextLanguage::English);
  // Index 2 is the cut entry and index 1 the altered one; each selection gives one "No valid
  // data!" box.
  Run(viewer, {file}, {Select(kEntryList, 2), Select(kEntryList, 1)});
  EXPECT_EQ(Items(viewer, kEntryList).size(), 3);
  EXPECT_EQ(BoxTexts(), (std::vector<QString>{QStringLiteral("No valid data!"),
                                              QStringLiteral("No valid data!")}));
  // The display was reset; the copies keep the entry shown before.
  EXPECT_TRUE(Items(viewer, kAxisList).isEmpty());
  // A failed entry clears the display: an empty, disabled axis list and a node shown as 00.
  // Copies() still holds node 6 from the first entry, which was decoded when the file loaded,
  // because neither failed entry replaced it.
  EXPECT_FALSE(Enabled(viewer, kAxisList));
  EXPECT_EQ(Text(viewer, kMasterNode), QStringLiteral("00"));
  EXPECT_EQ(viewer.Copies().CncAxis(0).nodeId, 6u);

  StatusLogViewer again(TextLanguage::English);
  // Going back to index 0 after a failure redraws that entry in full.
  Run(again, {file}, {Select(kEntryList, 2), Select(kEntryList, 0)});
  EXPECT_EQ(Text(again, kMasterNode), QStringLiteral("6")) << "the earlier entry still shows";
}

// Two entries with identical date text are told apart by their position: index 1 shows node 12 and
// index 0 node 11, so a selection cannot be resolved by matching the date.
TEST_F(StatusLogViewerTest, TwoEntriesOfOneSecondEachShowTheirOwnBytes) {
  const QString file =
      WriteLog("same.log", {Entry(DateLine(9), OneAxis(11)), Entry(DateLine(9), OneAxis(12))});
  StatusLogViewer viewer(TextLanguage::English);
  Run(viewer, {file}, {Select(kEntryList, 1)});
  EXPECT_EQ(Items(viewer, kEntryList), (QStringList{QStringLiteral("05-Mar-2026   14:07:09"),
                                                    QStringLiteral("05-Mar-2026   14:07:09")}));
  EXPECT_EQ(Text(viewer, kMasterNode), QStringLiteral("12"));
  StatusLogViewer first(TextLanguage::English);
  Run(first, {file}, {Select(kEntryList, 1), Select(kEntryList, 0)});
  EXPECT_EQ(Text(first, kMasterNode), QStringLiteral("11"));
}

TEST_F(StatusLogViewerTest, AxisListsFromTheNodeIdTables) {
  SnapshotBytes gap = OneAxis(1);
  // The CNC table fills slots 0, 1 and 3, and the handling table fills slots 0 and 2. Each list
  // stops at the first empty slot, so only Axis 1, Axis 2 and EH_Axis 1 appear.
  gap.Axis(1, 2).Axis(3, 4).HandlingAxis(0, 30, 1).HandlingAxis(2, 32, 1);
  SnapshotBytes slaves = OneAxis(3);
  // Gives axis 1 the extra values 200 and 20. The slave list still holds only 8 items, and the
  // last one, index 7, reads node 27, seven past the 20.
  slaves.Axis(0, 3, 200, 20);
  StatusLogViewer viewer(TextLanguage::English);
  Run(viewer, {WriteLog("axes.log", {Entry(DateLine(1), gap), Entry(DateLine(2), slaves)})});
  EXPECT_EQ(Items(viewer, kAxisList),
            (QStringList{QStringLiteral("Axis 1"), QStringLiteral("Axis 2"),
                         QStringLiteral("EH_Axis 1")}));

  StatusLogViewer slaveViewer(TextLanguage::English);
  Run(slaveViewer, {WriteLog("slaves.log", {Entry(DateLine(2), slaves)})}, {Select(kSlaveList, 7)});
  EXPECT_EQ(Items(slaveViewer, kSlaveList).size(), 8) << "axis 1 and its slaves stay below 8";
  EXPECT_EQ(Text(slaveViewer, kSlaveNode), QStringLiteral("27"));
}

TEST_F(StatusLogViewerTest, AHandlingAxisWithoutValidStatusShowsNodeAndVersionAlone) {
  SnapshotBytes bytes = OneAxis(1);
  // The handling axis gets 0 as its last value. The words written at 2484 onward for it, an
  // operation code and an amplifier number of 12, must not reach the display.
  bytes.Axis(0, 1, 1, 2)
      .HandlingAxis(0, 7, 0)
      .Text(2484 + 792, "Handling drive version")
      .Word(2484 + 768, 0xC9130005)
      .Short(2484 + 288 + 64, 12);
  StatusLogViewer viewer(TextLanguage::English);
  // The amplifier box is ticked while axis 1 is shown. Switching to the handling axis must untick
  // it and return the explanation to its prompt.
  Run(viewer, {WriteLog("handling.log", {Entry(DateLine(1), bytes)})},
      {Click(kMasterAmplifierBox), Select(kAxisList, 1)});
  // Only the node and the version text come through. Amplifier and operation read as zeros, and
  // their boxes, the NMT boxes and the slave controls are disabled.
  EXPECT_EQ(Text(viewer, kMasterNode), QStringLiteral("7"));
  EXPECT_EQ(Text(viewer, kMasterVersion), QStringLiteral("Handling drive version"));
  EXPECT_EQ(Text(viewer, kMasterAmplifier), QStringLiteral("00"));
  EXPECT_EQ(Text(viewer, kMasterOperation), QStringLiteral("0000-00"));
  for (const int id : {kMasterAmplifierBox, kMasterOperationBox, kMasterAmplifier, kMasterOperation,
                       kCurrentNmtError, kPastNmtError, kSlaveList, kSlaveNode}) {
    EXPECT_FALSE(Enabled(viewer, id)) << id;
  }
  EXPECT_FALSE(Ticked(viewer, kMasterAmplifierBox));
  EXPECT_TRUE(Enabled(viewer, kMasterNode));
  EXPECT_EQ(
      Text(viewer, kExplanation),
      QStringLiteral("Click on the checkbox left of the error to get the error-explanation! "));
}

TEST_F(StatusLogViewerTest, OperationErrorsInShortFormAndExplained) {
  struct Case {
    common::StatusCode code;
    const char* shown;
    std::string english;
  };
  const auto entry = [](common::StatusCode code) {
    return std::string(common::StatusTableEntry(code, TextLanguage::English));
  };
  // The shown form takes the upper word without its top four bits in decimal, then the lower word
  // as two decimal digits. For example, 0xC9130054 gives 0x913 = 2323 and 0x54 = 84, so 2323-84. A
  // zero lower word shows 0000-00 and "Error-free!" whatever the upper word holds. 0xC9130055 has
  // no table text and reads "Unknown Error!".
  const Case cases[] = {
      {0x09140000, "0000-00", "Error-free!"},
      {0xC9100003, "2320-03", "tarnis2-Message\n\r\n\r" + entry(0xC9100003)},
      {0xC9130054, "2323-84", "Motrix-Message\n\r\n\r" + entry(0xC9130054)},
      {0xC9130055, "2323-85", "Motrix-Message\n\r\n\rUnknown Error!"},
      {0xC914000F, "2324-15", "Linkora-Message\n\r\n\r" + entry(0xC914000F)},
      {0xC9100000, "0000-00", "Error-free!"},
  };
  for (const Case& c : cases) {
    SnapshotBytes bytes = OneAxis(1, "tarnis2");
    // The word at 0x748 is what the master operation field shows for this axis.
    bytes.Word(0x748, c.code);
    StatusLogViewer viewer(TextLanguage::English);
    Run(viewer, {WriteLog("codes.log", {Entry(DateLine(1), bytes)})}, {Click(kMasterOperationBox)});
    EXPECT_EQ(Text(viewer, kMasterOperation), QString::fromUtf8(c.shown)) << c.shown;
    EXPECT_EQ(Text(viewer, kExplanationGroup), QStringLiteral("Communication with Amplify"));
    EXPECT_EQ(Text(viewer, kExplanation), QString::fromStdString(c.english)) << c.shown;
  }
  // Guards that the table gives 0xC9130054 a text of its own, so the expected explanation is more
  // than the prefix.
  EXPECT_NE(std::string(common::StatusTableEntry(0xC9130054, TextLanguage::English)), "");
}

TEST_F(StatusLogViewerTest, AmplifierNumbersExplained) {
  struct Case {
    std::int16_t number;
    bool slaveError;
    std::string english;
  };
  const auto table = [](int n) {
    return std::string(common::DriveErrorText(n, TextLanguage::English));
  };
  // 0, -1 and -2 have fixed texts. 12 and 28 come from the drive table, and only 28 also ticks the
  // current slave error box. 10, 20, 30, 40 and 47 have no text.
  const Case cases[] = {
      {0, false, "Error-free!"},
      {-1, false, "Unknown Error from Amplify!"},
      {-2, false, "It's not possible to read error-code from amplify."},
      {12, false, table(12)},
      {28, true, table(28)},
      {10, false, "Unknown Error!"},
      {20, false, "Unknown Error!"},
      {30, false, "Unknown Error!"},
      {40, false, "Unknown Error!"},
      {47, false, "Unknown Error!"},
  };
  for (const Case& c : cases) {
    SnapshotBytes bytes = OneAxis(1);
    // The amplifier number is a signed 16-bit value at 0x428 + 56; the field shows it in decimal
    // with its sign, so -2 reads as -2.
    bytes.Short(0x428 + 56, c.number);
    StatusLogViewer viewer(TextLanguage::English);
    Run(viewer, {WriteLog("amplifier.log", {Entry(DateLine(1), bytes)})},
        {Click(kMasterAmplifierBox)});
    EXPECT_EQ(Text(viewer, kMasterAmplifier), QString::number(c.number));
    EXPECT_EQ(Ticked(viewer, kCurrentSlaveError), c.slaveError) << c.number;
    EXPECT_EQ(Text(viewer, kExplanationGroup), QStringLiteral("Amplify"));
    EXPECT_EQ(Text(viewer, kExplanation), QString::fromStdString(c.english)) << c.number;
  }
  // Both table numbers must have texts of their own, or their cases would prove nothing beyond the
  // unknown ones.
  EXPECT_NE(table(12), "Unknown Error!");
  EXPECT_NE(table(28), "Unknown Error!");
}

TEST_F(StatusLogViewerTest, TheCaptionNamesTheInterfaceOfTheDevice) {
  // The caption follows the device name and is case-sensitive: Ravund maps, but ravund, like
  // tarnis5, falls back to Cnc_Status. In every case, the driver label is the name followed by a
  // colon.
  const std::pair<const char*, const char*> cases[] = {
      {"Ravund", "CNC_Status - Parallelport_CanDongle"},
      {"Pelmar104", "CNC_Status - PC104_Can"},
      {"tarnis1", "CNC_Status - PCI_Can_Channel_1"},
      {"tarnis2", "CNC_Status - PCI_Can_Channel_2"},
      {"tarnis3", "CNC_Status - PCI_Can_Channel_3"},
      {"tarnis4", "CNC_Status - PCI_Can_Channel_4"},
      {"tarnis5", "Cnc_Status"},
      {"ravund", "Cnc_Status"},
  };
  for (const auto& [device, caption] : cases) {
    StatusLogViewer viewer(TextLanguage::English);
    Run(viewer, {WriteLog("caption.log", {Entry(DateLine(1), OneAxis(1, device))})});
    EXPECT_EQ(viewer.windowTitle(), QString::fromUtf8(caption)) << device;
    EXPECT_EQ(Text(viewer, kDriverLabel), QString::fromUtf8(device) + QLatin1Char(':'));
  }
}

TEST_F(StatusLogViewerTest, PdoEntriesShownAndExplained) {
  SnapshotBytes bytes = OneAxis(1, "tarnis1");
  // Two PDO entries 12 bytes apart, starting at 0xAC, each with a type word, a node byte, an
  // object short and an operation code. Type 0 shows as Receive and 1 as Transmit. The object
  // shows as 0x with three hex digits, so 0x7 reads 0x007.
  bytes.Word(0xAC, 0).Byte(0xB0, 33).Short(0xB2, 0x1A2).Word(0xB4, 0xC9130054);
  bytes.Word(0xB8, 1).Byte(0xBC, 34).Short(0xBE, 0x7);
  StatusLogViewer viewer(TextLanguage::German);
  Run(viewer, {WriteLog("pdo.log", {Entry(DateLine(1), bytes)})}, {Click(kPdoOperationBox)});
  EXPECT_EQ(Items(viewer, kPdoList),
            (QStringList{QStringLiteral("PDO 1"), QStringLiteral("PDO 2")}));
  EXPECT_EQ(Text(viewer, kPdoNode), QStringLiteral("33"));
  EXPECT_EQ(Text(viewer, kPdoObject), QStringLiteral("0x1A2"));
  EXPECT_EQ(Text(viewer, kPdoType), QStringLiteral("Receive"));
  EXPECT_EQ(Text(viewer, kPdoOperation), QStringLiteral("2323-84"));
  // In German, both the group title and the message prefix change with the language.
  EXPECT_EQ(Text(viewer, kExplanationGroup), QStringLiteral("PDO-Kommunikation"));
  EXPECT_EQ(
      Text(viewer, kExplanation),
      QString::fromStdString("Motrix-Meldung\n\r\n\r" + std::string(common::StatusTableEntry(
                                                            0xC9130054, TextLanguage::German))));
  StatusLogViewer second(TextLanguage::English);
  Run(second, {WriteLog("pdo.log", {Entry(DateLine(1), bytes)})}, {Select(kPdoList, 1)});
  EXPECT_EQ(Text(second, kPdoObject), QStringLiteral("0x007"));
  EXPECT_EQ(Text(second, kPdoType), QStringLiteral("Transmit"));
}

// Ticking the operation box after the amplifier box unticks the amplifier box, so one explanation
// shows at a time. Ticking the same box twice clears the group title and restores the prompt.
TEST_F(StatusLogViewerTest, ExplanationBoxesTickOneAtATime) {
  SnapshotBytes bytes = OneAxis(1);
  bytes.Word(0x748, 0xC9130005);
  StatusLogViewer viewer(TextLanguage::English);
  Run(viewer, {WriteLog("group.log", {Entry(DateLine(1), bytes)})},
      {Click(kMasterAmplifierBox), Click(kMasterOperationBox)});
  EXPECT_FALSE(Ticked(viewer, kMasterAmplifierBox));
  EXPECT_TRUE(Ticked(viewer, kMasterOperationBox));
  EXPECT_TRUE(Text(viewer, kExplanation).startsWith(QStringLiteral("Motrix-Message")));
  StatusLogViewer off(TextLanguage::English);
  Run(off, {WriteLog("group.log", {Entry(DateLine(1), bytes)})},
      {Click(kMasterOperationBox), Click(kMasterOperationBox)});
  EXPECT_FALSE(Ticked(off, kMasterOperationBox));
  EXPECT_EQ(Text(off, kExplanationGroup), QString());
  EXPECT_TRUE(Text(off, kExplanation).startsWith(QStringLiteral("Click on the checkbox")));
}

// The status boxes only report the snapshot. Clicking them, and Help, leaves each tick as the
// entry set it.
TEST_F(StatusLogViewerTest, AClickOnAStatusBoxChangesNothing) {
  SnapshotBytes bytes = OneAxis(1);
  bytes.Word(0, 1).Word(0x428, 0);  // CanInterfaceOK set, current NmtError present
  StatusLogViewer viewer(TextLanguage::English);
  Run(viewer, {WriteLog("click.log", {Entry(DateLine(1), bytes)})},
      {Click(kCanInterfaceOK), Click(kCanBusOK), Click(kCurrentNmtError), Click(kPastNmtError),
       Click(kHelp)});
  EXPECT_TRUE(Ticked(viewer, kCanInterfaceOK));
  EXPECT_FALSE(Ticked(viewer, kCanBusOK));
  EXPECT_TRUE(Ticked(viewer, kCurrentNmtError));
  EXPECT_FALSE(Ticked(viewer, kPastNmtError));

  StatusLogViewer empty(TextLanguage::English);
  // With no entry loaded, a click still cannot tick a box.
  EXPECT_EQ(harness_.RunScripted(empty, {Click(kCanBusOK), Click(kQuit)}), kQuit);
  EXPECT_FALSE(Ticked(empty, kCanBusOK)) << "nothing shown: the box stays unticked";
}

// Photographed with its own harness per language ("corvel" and
// "corvel-en"), one after the other.
TEST(StatusLogViewerPictures, PhotographedWithAnEntryInGermanAndEnglish) {
  // This test has no fixture, so it makes and removes its own folder.
  const fs::path folder =
      fs::temp_directory_path() / ("vantor-log-viewer-photo-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  SnapshotBytes bytes = OneAxis(3, "tarnis1");
  // Fills the snapshot with values and texts, so that most display areas have something to show in
  // the picture.
  bytes.Axis(0, 3, 1, 4)
      .Word(0, 1)
      .Word(4, 1)
      .Word(0x748, 0xC9130005)
      .Short(0x428 + 56, 28)
      .Text(0x788, "Drive 3 FW 1.4")
      .Text(0x858, "Drive 4 FW 1.4")
      .Text(2421, "01.00.00.02")
      .Text(2442, "01.70.00.13")
      .Text(2463, "01.70.00.13")
      .HandlingAxis(0, 9, 1)
      .Byte(0xB0, 3)
      .Word(0x928, 1)
      .Byte(0x92C, 64)
      .Text(0x92D, "HG 210");
  const fs::path path = folder / "photo.log";
  std::ofstream(path, std::ios::binary) << std::string(kHeaderLine) + Entry(DateLine(1), bytes);
  for (const TextLanguage language : {TextLanguage::German, TextLanguage::English}) {
    Harness photographer(
        language == TextLanguage::German ? QStringLiteral("corvel") : QStringLiteral("corvel-en"),
        QStringLiteral(VANTOR_UI_SCREENSHOT_DIR));
    StatusLogViewer viewer(language);
    photographer.AnswerNextFileDialog(QString::fromStdString(path.string()));
    QString written;
    // These steps are played once the dialog with the viewer template id opens: Browse loads
    // photo.log, then control 1023 is clicked.
    photographer.ExpectModal(kViewerTemplateId, {Click(kBrowse), Click(1023)});
    // Half a second after the modal loop starts, the window is photographed, and End(kQuit) ends
    // RunModal.
    QTimer::singleShot(500, &viewer, [&] {
      written = photographer.PhotographWindow(viewer, QStringLiteral("211-Cnc_Status-entry"));
      viewer.End(kQuit);
    });
    viewer.RunModal();
    // A non-empty path means the picture was written.
    EXPECT_FALSE(written.isEmpty());
    EXPECT_TRUE(photographer.Failures().isEmpty())
        << photographer.Failures().join(u'\n').toStdString();
    EXPECT_EQ(Text(viewer, kLibraryVersion), QStringLiteral("01.70.00.13"));
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vantor::config::status_log
