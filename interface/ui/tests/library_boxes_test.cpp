// The library's boxes in a Qt program: a library call on a worker thread
// shows its box on the UI thread through the framework, the answer goes
// back to the worker, and without a UI thread to show it the box ends the
// headless way instead of waiting.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>

#include "interface/include/linkora.h"
#include "interface/include/linkora_ui.h"
#include "interface/ui/library_boxes.h"
#include "platform/ui/box.h"
#include "platform/ui/testing/harness.h"

namespace vantor::interface::ui {
namespace {

using namespace std::chrono_literals;
using vantor::ui::BoxButtons;
using vantor::ui::BoxIcon;

class QtOffscreen : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "libraryboxes";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtOffscreen);

// Runs the UI thread's events until the worker's call has returned.
template <typename Result>
bool PumpUntilReady(std::future<Result>& worker) {
  QElapsedTimer timer;
  timer.start();
  while (worker.wait_for(0ms) != std::future_status::ready) {
    if (timer.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class LibraryBoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tracePath_ = ::testing::TempDir() + "library-boxes-trace-" + std::to_string(::getpid());
    std::remove(tracePath_.c_str());
    ::setenv("VANTOR_DEBUG_OUTPUT", tracePath_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VANTOR_DEBUG_OUTPUT");
    std::remove(tracePath_.c_str());
  }
  std::string Trace() const {
    std::ifstream in(tracePath_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The library's Info box, asked for on a worker thread.
  static std::future<LinkoraStatus> InfoOnWorker() {
    return std::async(std::launch::async, [] { return mctl_GetVersion(nullptr, 0); });
  }

  vantor::ui::testing::Harness harness_{QStringLiteral("linkora-ui"), QString()};
  std::string tracePath_;
};

TEST_F(LibraryBoxesTest, AWorkersBoxShowsOnTheUiThread) {
  LibraryBoxes boxes;
  ASSERT_TRUE(boxes.Registered());
  auto worker = InfoOnWorker();
  ASSERT_TRUE(PumpUntilReady(worker)) << "the worker's box was never answered";
  EXPECT_EQ(worker.get(), LINKORA_SUCCESS);
  ASSERT_EQ(harness_.Boxes().size(), 1u);
  const auto& box = harness_.Boxes()[0].request;
  EXPECT_EQ(box.caption, QStringLiteral("Info"));
  EXPECT_TRUE(box.text.startsWith(QStringLiteral("Vantor CAN-CNC-Control\n01.70.00.13")))
      << box.text.toStdString();
  EXPECT_EQ(box.icon, BoxIcon::kInformation);
  EXPECT_EQ(box.buttons, BoxButtons::kOk);
  EXPECT_EQ(Trace().find("Info:"), std::string::npos) << "shown, so not traced";
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join('\n').toStdString();
}

// What the library gets back: the user's answer, from whichever thread.
TEST_F(LibraryBoxesTest, TheAnswerReturnsToTheCallingThread) {
  LibraryBoxes boxes;
  const LinkoraUiCallbacks callbacks = boxes.Callbacks();
  const LinkoraBox question{"Linkora", "Weiter?", LINKORA_BOX_ICON_QUESTION,
                            LINKORA_BOX_BUTTONS_YES_NO};
  harness_.AnswerNextBox(vantor::ui::kAnswerNo);
  harness_.AnswerNextBox(vantor::ui::kAnswerYes);
  auto worker = std::async(std::launch::async,
                           [&] { return callbacks.ShowBox(callbacks.Context, &question); });
  ASSERT_TRUE(PumpUntilReady(worker));
  EXPECT_EQ(worker.get(), LINKORA_BOX_ANSWER_NO);
  // On the UI thread itself the box shows at once.
  EXPECT_EQ(callbacks.ShowBox(callbacks.Context, &question), LINKORA_BOX_ANSWER_YES);
  ASSERT_EQ(harness_.Boxes().size(), 2u);
  EXPECT_EQ(harness_.Boxes()[0].request.icon, BoxIcon::kQuestion);
  EXPECT_EQ(harness_.Boxes()[0].request.buttons, BoxButtons::kYesNo);
  EXPECT_EQ(harness_.Boxes()[0].request.text, QStringLiteral("Weiter?"));
}

TEST_F(LibraryBoxesTest, WithoutARegistrationTheBoxGoesToTheTrace) {
  { LibraryBoxes boxes; }
  auto worker = InfoOnWorker();
  ASSERT_EQ(worker.wait_for(30s), std::future_status::ready) << "headless needs no UI thread";
  EXPECT_EQ(worker.get(), LINKORA_SUCCESS);
  EXPECT_TRUE(harness_.Boxes().empty());
  EXPECT_NE(Trace().find("Info: Vantor CAN-CNC-Control"), std::string::npos) << Trace();
}

// A UI thread that does not take the box up (here: it waits for the worker
// itself) must not hold the worker for ever; the box it takes up late is
// not shown any more.
TEST_F(LibraryBoxesTest, ABlockedUiThreadLetsTheWorkerGoOnHeadless) {
  LibraryBoxes boxes(200ms);
  auto worker = InfoOnWorker();
  ASSERT_EQ(worker.wait_for(30s), std::future_status::ready) << "the worker hangs";
  EXPECT_EQ(worker.get(), LINKORA_SUCCESS);
  EXPECT_NE(Trace().find("Info: Vantor"), std::string::npos);
  QCoreApplication::processEvents();
  EXPECT_TRUE(harness_.Boxes().empty()) << "a given-up box was shown after all";
}

// Last in this program: the application's loop ends here.
TEST_F(LibraryBoxesTest, ACallAfterTheApplicationQuitEndsHeadless) {
  LibraryBoxes boxes(60s);
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  auto worker = InfoOnWorker();
  ASSERT_EQ(worker.wait_for(30s), std::future_status::ready)
      << "the worker waits for a UI thread that has quit";
  EXPECT_EQ(worker.get(), LINKORA_SUCCESS);
  EXPECT_NE(Trace().find("Info: Vantor"), std::string::npos);
  QCoreApplication::processEvents();
  EXPECT_TRUE(harness_.Boxes().empty());
}

}  // namespace
}  // namespace vantor::interface::ui
