/*
 * Tests the transfer and checking of values between SampleDialog's controls and a SampleValues
 * struct. A parameterised test types one text into one edit and presses OK. It expects either
 * every value taken and the dialog closed, or exactly one exclamation box with the row's message,
 * focus on the faulty control and SampleValues unchanged. Further tests drive the dialog through
 * Harness scripts. They check radio and combo indices, that a failed OK followed by Cancel writes
 * nothing, that a reused dialog shows its last accepted values, and that messages follow
 * SetLanguage.
 */
#include "platform/ui/data_exchange.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <optional>

#include "platform/ui/language.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/sample_dialog.h"

namespace vantor::ui::sample {
namespace {

using ui::testing::Harness;

// One row of the table: which control gets which text, and the message box text expected. Expected
// is the whole SampleValues after OK, compared with operator==.
struct ExchangeCase {
  const char* title;
  int controlId;
  const char* text;
  const char* message;  // null: accepted
  SampleValues expected;
};

// Lets gtest print a case by its title instead of dumping the struct's bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.title; }

// Builds a default SampleValues and applies one change, so each row states only the member it
// expects to differ.
SampleValues With(void (*change)(SampleValues&)) {
  SampleValues values;
  change(values);
  return values;
}

const SampleValues kUnchanged{};

// The rows set these bounds: axis 1 to 8, node 0 to 255, name at most 8 characters, feed 0 to 100.
// Typing 1 into the axis edit leaves kUnchanged, so the default axis is 1. "nan" gets the range
// message, not the not-a-number one.
const ExchangeCase kCases[] = {
    {"lowest axis", kIntEdit, "1", nullptr, kUnchanged},
    {"highest axis, blanks around", kIntEdit, " 8 ", nullptr,
     With([](SampleValues& v) { v.axis = 8; })},
    {"below the range", kIntEdit, "0", "Bitte geben Sie eine ganze Zahl von 1 bis 8 ein.",
     kUnchanged},
    {"above the range", kIntEdit, "9", "Bitte geben Sie eine ganze Zahl von 1 bis 8 ein.",
     kUnchanged},
    {"no integer", kIntEdit, "abc", "Bitte geben Sie eine ganze Zahl ein.", kUnchanged},
    {"empty integer", kIntEdit, "", "Bitte geben Sie eine ganze Zahl ein.", kUnchanged},
    {"byte 255", kByteEdit, "255", nullptr, With([](SampleValues& v) { v.node = 255; })},
    {"byte 256", kByteEdit, "256", "Bitte geben Sie eine ganze Zahl von 0 bis 255 ein.",
     kUnchanged},
    {"byte -1", kByteEdit, "-1", "Bitte geben Sie eine ganze Zahl von 0 bis 255 ein.",
     kUnchanged},
    {"longest text", kTextEdit, "ABCDEFGH", nullptr,
     With([](SampleValues& v) { v.name = "ABCDEFGH"; })},
    {"over-long text", kTextEdit, "ABCDEFGHI", "Bitte geben Sie höchstens 8 Zeichen ein.",
     kUnchanged},
    {"double at the top", kDoubleEdit, "100", nullptr,
     With([](SampleValues& v) { v.feed = 100.0; })},
    {"double with exponent", kDoubleEdit, "2.5e1", nullptr,
     With([](SampleValues& v) { v.feed = 25.0; })},
    {"double abc", kDoubleEdit, "abc", "Bitte geben Sie eine Zahl ein.", kUnchanged},
    {"double above", kDoubleEdit, "100.5", "Bitte geben Sie eine Zahl von 0 bis 100 ein.",
     kUnchanged},
    {"double nan", kDoubleEdit, "nan", "Bitte geben Sie eine Zahl von 0 bis 100 ein.", kUnchanged},
};

class DataExchangeTest : public ::testing::TestWithParam<ExchangeCase> {};

// OK either takes every value or stays open on the faulty control with our
// message and changes no member.
TEST_P(DataExchangeTest, OkTakesTheValueOrHoldsTheDialog) {
  const ExchangeCase& c = GetParam();
  Harness harness(QStringLiteral("sample"), QString());
  SampleValues values;
  SampleDialog dialog(values);
  // Loads the members into the controls first, so every other control holds a valid value and only
  // the row's control can make OK fail.
  dialog.UpdateData(false);
  dialog.show();
  dialog.ControlAs<QLineEdit>(c.controlId)->setText(QString::fromUtf8(c.text));
  // Runs the OK command directly rather than clicking the button.
  dialog.Command(kIdOk);

  EXPECT_EQ(values, c.expected);
  if (c.message == nullptr) {
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), kIdOk);
    EXPECT_TRUE(harness.Boxes().empty());
    return;
  }
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(harness.Boxes().size(), 1u);
  EXPECT_EQ(harness.Boxes()[0].request.text, QString::fromUtf8(c.message));
  EXPECT_EQ(harness.Boxes()[0].request.icon, BoxIcon::kExclamation);
  ASSERT_NE(dialog.focusWidget(), nullptr);
  // A control's object name is its id as decimal text, so focus is checked against
  // QString::number.
  EXPECT_EQ(dialog.focusWidget()->objectName(), QString::number(c.controlId));
}

INSTANTIATE_TEST_SUITE_P(Cases, DataExchangeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExchangeCase>& info) {
                           // Names cases by index, e.g. case0, because the titles contain blanks
                           // and commas that gtest does not accept in test names.
                           return "case" + std::to_string(info.index);
                         });

TEST(DataExchange, RadioAndComboGiveTheirIndexAndLoadShowsThem) {
  Harness harness(QStringLiteral("sample"), QString());
  SampleValues values;
  // Starting from direction 2, rate 0 and active true, the script picks the second radio, combo
  // index 2 and toggles the check box. Afterwards direction is 1, rate 2 and active false.
  values.direction = 2;
  values.rate = 0;
  values.active = true;
  SampleDialog dialog(values);
  const int code = harness.RunScripted(
      dialog, {ui::testing::Click(kRadioSecond), ui::testing::Select(kCombo, 2),
               ui::testing::Click(kCheck), ui::testing::Click(kIdOk)});
  EXPECT_EQ(code, kIdOk);
  EXPECT_EQ(values.direction, 1);
  EXPECT_EQ(values.rate, 2);
  EXPECT_FALSE(values.active);
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();

  // None checked and none selected read as -1.
  values.direction = -1;
  values.rate = -1;
  // The same dialog object runs again: the -1 values load as no radio checked and no combo
  // selection, and OK reads them back as -1.
  harness.RunScripted(dialog, {ui::testing::Click(kIdOk)});
  EXPECT_EQ(values.direction, -1);
  EXPECT_EQ(values.rate, -1);
}

// A failing OK followed by Cancel leaves even the members whose controls
// were valid as they were.
TEST(DataExchange, FailedOkThenCancelChangesNoMember) {
  Harness harness(QStringLiteral("sample"), QString());
  SampleValues values;
  SampleDialog dialog(values);
  // Three controls get valid values before the byte edit gets 256. OK fails on that edit, and the
  // test expects none of the other members to be written either.
  const int code = harness.RunScripted(
      dialog, {ui::testing::SetText(kIntEdit, QStringLiteral("5")),
               ui::testing::SetText(kTextEdit, QStringLiteral("Y")),
               ui::testing::Click(kCheck), ui::testing::SetText(kByteEdit, QStringLiteral("256")),
               ui::testing::Click(kIdOk), ui::testing::Click(kIdCancel)});
  EXPECT_EQ(code, kIdCancel);
  EXPECT_EQ(values, SampleValues{});
  // Only the failed OK shows a box; Cancel shows none.
  EXPECT_EQ(harness.Boxes().size(), 1u);
}

// The dialog object lives on: each run offers the members, so a value left
// by Cancel is not shown again, and one taken by OK is.
TEST(DataExchange, PersistentDialogOffersItsLastValues) {
  Harness harness(QStringLiteral("sample"), QString());
  SampleValues values;
  SampleDialog dialog(values);
  // The first run commits 5 with OK; the second types 7 but cancels, so axis stays 5.
  harness.RunScripted(dialog, {ui::testing::SetText(kIntEdit, QStringLiteral("5")),
                               ui::testing::Click(kIdOk)});
  harness.RunScripted(dialog, {ui::testing::SetText(kIntEdit, QStringLiteral("7")),
                               ui::testing::Click(kIdCancel)});
  EXPECT_EQ(values.axis, 5);
  harness.RunScripted(dialog, {ui::testing::Click(kIdCancel)});
  // A third run with nothing typed shows 5 again, so each run loads the edit from the members, not
  // from the text left by the cancelled run.
  EXPECT_EQ(dialog.ControlAs<QLineEdit>(kIntEdit)->text(), QStringLiteral("5"));
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
}

TEST(DataExchange, MessagesFollowTheLanguage) {
  Harness harness(QStringLiteral("sample"), QString());
  SampleValues values;
  SampleDialog dialog(values);
  SetLanguage(Language::kEnglish);
  harness.RunScripted(dialog, {ui::testing::SetText(kByteEdit, QStringLiteral("256")),
                               ui::testing::Click(kIdOk), ui::testing::Click(kIdCancel)});
  // The language is reset before the assertions so that a failing check still leaves German in
  // place for the other tests, which compare German texts.
  SetLanguage(Language::kGerman);
  ASSERT_EQ(harness.Boxes().size(), 1u);
  EXPECT_EQ(harness.Boxes()[0].request.text, QStringLiteral("Please enter an integer from 0 to 255."));
}

}  // namespace
}  // namespace vantor::ui::sample
