// The program's box callbacks, through the library's C interface: who gets
// the library's boxes, and when a withdrawn registration is handed back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "interface/include/linkora.h"
#include "interface/include/linkora_ui.h"

namespace {

struct ShownBox {
  std::string caption;
  std::string text;
  std::uint32_t icon;
  std::uint32_t buttons;
};

// A program's side: records the boxes, answers with `answer` and counts
// its release.
struct RecordingUi {
  std::vector<ShownBox> boxes;
  std::uint32_t answer = LINKORA_BOX_ANSWER_OK;
  int releases = 0;

  static std::uint32_t Show(void* context, const LinkoraBox* box) {
    auto& self = *static_cast<RecordingUi*>(context);
    self.boxes.push_back({box->Caption, box->Text, box->Icon, box->Buttons});
    return self.answer;
  }
  static void Release(void* context) { ++static_cast<RecordingUi*>(context)->releases; }
  LinkoraUiCallbacks Callbacks() { return {this, Show, Release, nullptr}; }
};

class UiRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    tracePath_ = ::testing::TempDir() + "linkora-ui-trace-" + std::to_string(::getpid());
    std::remove(tracePath_.c_str());
    ::setenv("VANTOR_DEBUG_OUTPUT", tracePath_.c_str(), 1);
  }
  void TearDown() override {
    linkora_RegisterUi(nullptr, 0);
    ::unsetenv("VANTOR_DEBUG_OUTPUT");
    std::remove(tracePath_.c_str());
  }
  std::string Trace() const {
    std::ifstream in(tracePath_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The Info box: shown by the library at every call, linked or not.
  static void ShowInfo() { ASSERT_EQ(mctl_GetVersion(nullptr, 0), LINKORA_SUCCESS); }

  std::string tracePath_;
};

TEST_F(UiRegistration, HeadlessTheBoxGoesToTheTrace) {
  ShowInfo();
  EXPECT_NE(Trace().find("Info: Vantor CAN-CNC-Control"), std::string::npos) << Trace();
}

TEST_F(UiRegistration, ARegisteredProgramGetsTheBoxAndNullRestoresTheTrace) {
  RecordingUi ui;
  const LinkoraUiCallbacks callbacks = ui.Callbacks();
  ASSERT_EQ(linkora_RegisterUi(&callbacks, sizeof callbacks), LINKORA_SUCCESS);
  ShowInfo();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "Info");
  EXPECT_EQ(ui.boxes[0].text.rfind("Vantor CAN-CNC-Control\n01.70.00.13", 0), 0u)
      << ui.boxes[0].text;
  EXPECT_EQ(ui.boxes[0].icon, LINKORA_BOX_ICON_INFORMATION);
  EXPECT_EQ(ui.boxes[0].buttons, LINKORA_BOX_BUTTONS_OK);
  EXPECT_EQ(Trace().find("Info:"), std::string::npos) << "shown, so not traced";

  ASSERT_EQ(linkora_RegisterUi(nullptr, 0), LINKORA_SUCCESS);
  EXPECT_EQ(ui.releases, 1);
  ShowInfo();
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(Trace().find("Info: Vantor"), std::string::npos);
}

TEST_F(UiRegistration, AWrongSizeKeepsTheRegistrationAsItWas) {
  RecordingUi ui;
  const LinkoraUiCallbacks callbacks = ui.Callbacks();
  ASSERT_EQ(linkora_RegisterUi(&callbacks, sizeof callbacks), LINKORA_SUCCESS);
  RecordingUi other;
  const LinkoraUiCallbacks otherCallbacks = other.Callbacks();
  EXPECT_EQ(linkora_RegisterUi(&otherCallbacks, sizeof otherCallbacks - 1), 0xC914000Eu);
  ShowInfo();
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_TRUE(other.boxes.empty());
  // Replacing one registration by another hands the first back.
  ASSERT_EQ(linkora_RegisterUi(&otherCallbacks, sizeof otherCallbacks), LINKORA_SUCCESS);
  EXPECT_EQ(ui.releases, 1);
  EXPECT_EQ(other.releases, 0);
  // Withdrawn while `other` lives: its release must not reach a gone object.
  ASSERT_EQ(linkora_RegisterUi(nullptr, 0), LINKORA_SUCCESS);
  EXPECT_EQ(other.releases, 1);
}

TEST_F(UiRegistration, ABoxTheProgramCannotShowEndsHeadless) {
  RecordingUi ui;
  ui.answer = LINKORA_BOX_NOT_SHOWN;
  const LinkoraUiCallbacks callbacks = ui.Callbacks();
  ASSERT_EQ(linkora_RegisterUi(&callbacks, sizeof callbacks), LINKORA_SUCCESS);
  ShowInfo();
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(Trace().find("Info: Vantor"), std::string::npos);
  // Withdrawn while `ui` lives: its release must not reach a gone object.
  ASSERT_EQ(linkora_RegisterUi(nullptr, 0), LINKORA_SUCCESS);
}

// A box still open when the program withdraws its registration keeps its
// callbacks; they are handed back only once it has been answered.
std::promise<void> boxOpen;
std::promise<void> answerBox;
std::atomic<int> heldReleases{0};

std::uint32_t HoldBox(void*, const LinkoraBox*) {
  boxOpen.set_value();
  answerBox.get_future().wait_for(std::chrono::seconds(30));
  return LINKORA_BOX_ANSWER_OK;
}
void CountRelease(void*) { ++heldReleases; }

TEST_F(UiRegistration, AWithdrawnRegistrationIsReleasedAfterTheOpenBox) {
  boxOpen = {};
  answerBox = {};
  const LinkoraUiCallbacks callbacks{nullptr, HoldBox, CountRelease, nullptr};
  ASSERT_EQ(linkora_RegisterUi(&callbacks, sizeof callbacks), LINKORA_SUCCESS);
  auto worker = std::async(std::launch::async, [] { return mctl_GetVersion(nullptr, 0); });
  ASSERT_EQ(boxOpen.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(linkora_RegisterUi(nullptr, 0), LINKORA_SUCCESS);
  EXPECT_EQ(heldReleases.load(), 0) << "released while its box was open";
  answerBox.set_value();
  ASSERT_EQ(worker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(worker.get(), LINKORA_SUCCESS);
  EXPECT_EQ(heldReleases.load(), 1);
}

}  // namespace
