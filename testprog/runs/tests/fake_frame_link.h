// Records what the commands tell the frame, in order.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "testprog/runs/frame_link.h"

namespace vantor::testprog::testing {

// Test double that stores the last value of each setter and keeps a text log of the calls that
// report something. Tests compare the whole log to check both content and order.
class FakeFrameLink : public FrameLink {
 public:
  bool initialised = false;
  // Stays -1 until SetCounts is called, so a test can tell that no counts were sent.
  int coordinates = -1;
  int axes = -1;
  // Not logged: it brackets a run rather than telling its outcome.
  bool homingRuns = false;
  // Counts only the calls that switch to true.
  int homingRunsSet = 0;
  std::vector<std::string> log;

  void SetInitialised(bool value) override {
    initialised = value;
    log.push_back(value ? "initialised" : "not initialised");
  }
  void SetCounts(int c, int a) override {
    coordinates = c;
    axes = a;
    log.push_back("counts " + std::to_string(c) + " " + std::to_string(a));
  }
  void AfterExit() override { log.push_back("after exit"); }
  void AfterReset() override { log.push_back("after reset"); }
  void SetHomingRuns(bool runs) override {
    homingRuns = runs;
    if (runs) ++homingRunsSet;
  }
  void ShowErrorCode(LinkoraStatus code) override {
    char text[32];
    // Prints eight upper-case hex digits, so 0xC914000B logs as "code C914000B", the form the
    // tests compare against.
    std::snprintf(text, sizeof text, "code %08X", code);
    log.push_back(text);
  }
  void ShowResultText(const std::string& text) override { log.push_back("text " + text); }
  void ShowBox(const std::string& caption, const std::string& text) override {
    log.push_back("box " + caption + ": " + text);
  }
};

}  // namespace vantor::testprog::testing
