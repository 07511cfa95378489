// One QApplication for the test program, on no screen.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <memory>

namespace vantor::testprog::testing {

class QtOffscreen : public ::testing::Environment {
 public:
  // Must precede the QApplication, which picks its platform plugin when it is built; the 1
  // overwrites any value already set.
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
    // Closing a test's last window must not end the loop.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "probex-test";
  // These are members because QApplication keeps using argc and argv while it lives.
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

inline ::testing::Environment* const kQtOffscreen =
    ::testing::AddGlobalTestEnvironment(new QtOffscreen);

}  // namespace vantor::testprog::testing
