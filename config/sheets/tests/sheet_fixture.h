// A default initialisation file's line list, the harness that answers the
// boxes, and a sheet driven page by page as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <memory>
#include <string>
#include <vector>

#include "config/sheets/configuration_commands.h"
#include "paramfile/paramfile.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::config::testing {

// A value a test puts into the parameter file before the sheet opens.
struct Preset {
  const char* group;
  const char* key;
  const char* value;
};

// One action on a control, as the harness's script steps name them.
struct ControlAction {
  enum Kind { kText, kClick, kSelect } kind;
  int controlId;
  const char* text = "";
  int index = 0;
};

inline void Perform(QWidget* control, const ControlAction& action) {
  ASSERT_NE(control, nullptr) << "control " << action.controlId;
  switch (action.kind) {
    case ControlAction::kText:
      if (auto* combo = qobject_cast<QComboBox*>(control)) {
        combo->setEditText(QString::fromUtf8(action.text));
      } else {
        ASSERT_NE(qobject_cast<QLineEdit*>(control), nullptr) << action.controlId;
        qobject_cast<QLineEdit*>(control)->setText(QString::fromUtf8(action.text));
      }
      break;
    case ControlAction::kClick:
      ASSERT_NE(qobject_cast<QAbstractButton*>(control), nullptr) << action.controlId;
      qobject_cast<QAbstractButton*>(control)->click();
      break;
    case ControlAction::kSelect:
      ASSERT_NE(qobject_cast<QComboBox*>(control), nullptr) << action.controlId;
      qobject_cast<QComboBox*>(control)->setCurrentIndex(action.index);
      break;
  }
}

class SheetTest : public ::testing::Test {
 protected:
  SheetTest() : harness_(QStringLiteral("corvel"), QString()) {}

  // The file's text as saving would write it.
  std::string Text() const { return paramfile::FormatParameterText(list_); }

  // The lines of `after` that differ from `before` (same line count expected).
  static std::vector<std::string> ChangedLines(const std::string& before, const std::string& after);

  std::string Value(const char* group, const std::string& key) const {
    std::string value;
    paramfile::GetParameterValue(list_, group, key, value);
    return value;
  }
  void Set(const char* group, const std::string& key, const std::string& value) {
    ASSERT_EQ(paramfile::SetParameterValue(list_, group, key, value), paramfile::AccessResult::Ok)
        << group << "/" << key;
    paramfile::SetParameterListModified(list_, false);
  }

  // Shows the sheet with its first page filled, as running it would.
  static void Open(KeySheet& sheet) {
    sheet.Sheet().show();
    sheet.Page(0).Activate();
  }
  static void Act(KeySheet& sheet, const ControlAction& action) {
    Perform(sheet.Sheet().Control(action.controlId), action);
  }

  QStringList BoxTexts() const {
    QStringList texts;
    for (const auto& box : harness_.Boxes()) texts.append(box.request.text);
    return texts;
  }

  paramfile::ParameterList list_ =
      paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
  ui::testing::Harness harness_;
};

inline std::vector<std::string> SheetTest::ChangedLines(const std::string& before,
                                                        const std::string& after) {
  const auto split = [](const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  };
  const auto a = split(before);
  const auto b = split(after);
  std::vector<std::string> changed;
  if (a.size() != b.size())
    return {"line count " + std::to_string(a.size()) + " -> " + std::to_string(b.size())};
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) changed.push_back(b[i]);
  }
  return changed;
}

}  // namespace vantor::config::testing
