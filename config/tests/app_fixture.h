// The program started in the test's process, in a program folder of the
// test's own, with the help requests going to a recorder.
#pragma once

#include <QMenuBar>
#include <filesystem>
#include <memory>

#include "config/app.h"
#include "config/frame.h"
#include "config/tests/corvel_fixture.h"
#include "platform/os/help_viewer.h"
#include "platform/os/settings.h"

namespace vantor::corvel::testing {

// Extends CorvelTest with a program instance started in a per-test program folder. SetUp must run
// before Start. TearDown exits the instance when a test did not.
class AppTest : public CorvelTest {
 protected:
  void SetUp() override {
    CorvelTest::SetUp();
    programFolder_ = Folder() / "program";
    std::filesystem::create_directories(programFolder_);
    // The availability probe counts its calls in helpProbes_ and answers helpAvailable_. Each
    // requested address is recorded in helpAddresses_ rather than opened, and the callback always
    // reports success.
    helpViewer_ = std::make_shared<os::HelpViewer>(
        kFrameHelpContext, [this] { ++helpProbes_; return helpAvailable_; },
        [this](const std::string& address) {
          helpAddresses_.push_back(address);
          return true;
        });
  }
  void TearDown() override {
    // The instance exits before it is destroyed and before the base fixture tears down. A test
    // that exits on its own resets app_, so no second exit happens here.
    if (app_) app_->ExitInstance();
    app_.reset();
    CorvelTest::TearDown();
  }

  // Copies a file of the build's program folder into the test's.
  void Provide(const std::string& name, const std::string& as = {}) {
    // An empty `as` keeps the file's name; an existing copy is overwritten, so a file may be
    // provided twice.
    std::filesystem::copy_file(std::filesystem::path(VANTOR_CORVEL_BIN) / name,
                               programFolder_ / (as.empty() ? name : as),
                               std::filesystem::copy_options::overwrite_existing);
  }
  void ProvideHelpAndTexts() {
    // The German and English help pages, and the German and English text files for three error
    // text groups.
    for (const char* name : {"corvel_ger.html", "corvel_eng.html", "Err2320.txt", "Err2320_Eng.txt",
                             "Err2323.txt", "Err2323_Eng.txt", "Err2324.txt", "Err2324_Eng.txt"}) {
      Provide(name);
    }
  }
  void StoreLanguage(std::uint32_t flag) {
    // Writes the language flag where the program reads it at start-up, so it must run before
    // Start; 1 selects English in the tests.
    auto key = os::SettingsKey::Create(os::SettingsRoot::CurrentUser,
                                       "vantor-automation\\CAN-CNC-Steuerung\\Corvel\\SPRACHE");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->WriteWord("SPRACHE", flag), os::OsError::Ok);
  }
  bool Start(QStringList arguments = {}) {
    // Each call replaces app_ with a new instance. The function returns InitInstance's result,
    // which is false, for example, when the command-line file cannot be opened.
    app_ = std::make_unique<CorvelApp>();
    return app_->InitInstance({.programFolder = programFolder_.string(),
                               .helpViewer = helpViewer_,
                               .arguments = std::move(arguments),
                               .show = true});
  }
  // Dereferences the frame pointer, so it is only usable after a successful Start.
  CorvelFrame& Frame() { return *app_->Frame(); }
  QStringList MenuTitles() {
    QStringList titles;
    for (QAction* action : Frame().menuBar()->actions()) titles.append(action->text());
    return titles;
  }
  QString ViewText();

  std::filesystem::path programFolder_;
  std::shared_ptr<os::HelpViewer> helpViewer_;
  bool helpAvailable_ = true;
  int helpProbes_ = 0;
  std::vector<std::string> helpAddresses_;
  std::unique_ptr<CorvelApp> app_;
};

}  // namespace vantor::corvel::testing
