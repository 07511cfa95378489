// The exchange routines on real controls: a faulty bool leaves its check
// box alone, the first fault stops the exchange on its control, and a radio
// group with none checked writes nothing.
#include "config/exchange/control_exchange.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <array>

#include "paramfile/paramfile.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::config {
namespace {

using ui::testing::Click;
using ui::testing::SetText;

// Control ids for the template. kRadios is also the id of the group box, and the three radios name
// it as their parent, so that one id stands for the whole radio group.
constexpr int kTime = 1101;
constexpr int kActive = 1201;
constexpr int kRadios = 1500;

// The radios carry kRadios where the other entries carry 0, and they hold positions 0, 1 and 2.
// Those positions match the indices that ExchangeParameterRadio stores in CanInterface, so 1402
// stands for the default "2".
constexpr std::array<ui::ControlEntry, 8> kControls = {{
    {kTime, ui::ControlKind::kEdit, "", 0, 0, 0, ui::kNoFlags},
    {kActive, ui::ControlKind::kCheckBox, "Aktiv", 0, 1, 0, ui::kNoFlags},
    {kRadios, ui::ControlKind::kGroupBox, "Schnittstelle", 0, 2, 0, ui::kNoFlags},
    {1400, ui::ControlKind::kRadio, "Dongle", kRadios, 0, 0, ui::kNoFlags},
    {1401, ui::ControlKind::kRadio, "PC104", kRadios, 1, 0, ui::kNoFlags},
    {1402, ui::ControlKind::kRadio, "PCI", kRadios, 2, 0, ui::kNoFlags},
    {ui::kIdOk, ui::ControlKind::kButton, "OK", 0, 3, 0, ui::kDefaultButton},
    {ui::kIdCancel, ui::ControlKind::kButton, "Abbrechen", 0, 3, 1, ui::kNoFlags},
}};
constexpr ui::DialogTemplate kTemplate{300, "exchange", "Austausch", kControls};

// Binds three initialisation-file keys to an edit, a check box and a radio group. All three go
// through one KeyExchange over the test's list.
class BoundDialog final : public ui::Dialog {
 public:
  explicit BoundDialog(paramfile::ParameterList& list) : ui::Dialog(kTemplate), keys_(list) {}

 protected:
  // The order of these calls is what the first test relies on. Once the time edit faults, the
  // check box and the radios after it write nothing.
  void Exchange(ui::DataExchange& exchange) override {
    KeyBinding binding{exchange, *this, keys_};
    ExchangeParameterControl(binding, kTime, "Handwheel", "HandwheelInhibitTime");
    ExchangeParameterControl(binding, kActive, "Handwheel", "HandwheelActive");
    ExchangeParameterRadio(binding, kRadios, "CAN-Hardware", "CanInterface");
  }

 private:
  KeyExchange keys_;
};

class ControlExchangeTest : public ::testing::Test {
 protected:
  // The result of GetParameterValue is not checked, so a missing key does not fail the test here.
  std::string Value(const char* group, const char* key) {
    std::string value;
    paramfile::GetParameterValue(list_, group, key, value);
    return value;
  }
  // Holds the initialisation file's defaults: HandwheelActive "false" and CanInterface "2". This
  // is why 1402 starts checked.
  paramfile::ParameterList list_ =
      paramfile::CreateDefaultParameterList(paramfile::InitialisationFileSchema());
  ui::testing::Harness harness_{QStringLiteral("corvel"), QString()};
};

// "500" lies outside the row's range of 25 to 100. OK therefore fails with one message box and
// keeps the dialog open, and Cancel then ends it. The check box and the first radio were clicked,
// yet their keys keep their defaults.
TEST_F(ControlExchangeTest, TheFirstFaultStopsTheExchangeOnItsControl) {
  BoundDialog dialog(list_);
  EXPECT_EQ(harness_.RunScripted(dialog, {SetText(kTime, "500"), Click(kActive), Click(1400),
                                          Click(ui::kIdOk), Click(ui::kIdCancel)}),
            ui::kIdCancel);
  ASSERT_EQ(harness_.Boxes().size(), 1u);
  EXPECT_EQ(harness_.Boxes()[0].request.text,
            QStringLiteral("Geben Sie eine ganze Zahl von 25 bis 100 ein."));
  // The check box and the radios after the faulty edit wrote nothing.
  EXPECT_EQ(Value("Handwheel", "HandwheelActive"), "false");
  EXPECT_EQ(Value("CAN-Hardware", "CanInterface"), "2");
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
}

// Writes a non-bool text and an index no radio stands for straight into the lines. Each raw change
// is rebound so the lines' parsed values follow it. OK must still succeed.
TEST_F(ControlExchangeTest, AFaultyBoolLeavesItsCheckBoxAndNoRadioWritesNothing) {
  const auto line = paramfile::FindParameterLine(list_, "Handwheel", "HandwheelActive");
  ASSERT_TRUE(line);
  list_[*line].raw = "HandwheelActive = vielleicht";
  paramfile::BindParameterLines(&paramfile::InitialisationFileSchema(), list_);
  const auto interface = paramfile::FindParameterLine(list_, "CAN-Hardware", "CanInterface");
  ASSERT_TRUE(interface);
  list_[*interface].raw = "CanInterface = 7";  // held out of range: no radio is checked
  paramfile::BindParameterLines(&paramfile::InitialisationFileSchema(), list_);
  BoundDialog dialog(list_);
  EXPECT_EQ(harness_.RunScripted(dialog, {Click(ui::kIdOk)}), ui::kIdOk);
  auto* active = dialog.ControlAs<QAbstractButton>(kActive);
  // The load left the box's label and state as the template set them; the faulty text was not put
  // into the control.
  EXPECT_EQ(active->text(), QStringLiteral("Aktiv"));
  EXPECT_FALSE(active->isChecked());
  // Loading the radios refused the faulty value with the integer message.
  ASSERT_FALSE(harness_.Boxes().empty());
  EXPECT_EQ(harness_.Boxes()[0].request.text,
            QStringLiteral("Variable CAN-Hardware, CanInterface ist kein Integer Typ."));
  // Saving writes the box's state over the faulty text and leaves the
  // value no radio stands for.
  EXPECT_EQ(Value("Handwheel", "HandwheelActive"), "false");
  // The stored 7 stays because no radio was checked to replace it.
  EXPECT_EQ(list_[*interface].value, "7");
}

// With the default "2", loading checks 1402. Unchecking it leaves none checked, and saving must
// then leave the list's text as it was.
TEST_F(ControlExchangeTest, ARadioGroupWithNoneCheckedWritesNothing) {
  BoundDialog dialog(list_);
  const std::string before = paramfile::FormatParameterText(list_);
  ASSERT_TRUE(dialog.UpdateData(false));
  ASSERT_TRUE(dialog.ControlAs<QAbstractButton>(1402)->isChecked());
  // An exclusive QButtonGroup ignores unchecking its checked button, so exclusivity is turned off
  // first.
  dialog.RadioButtonGroup(kRadios)->setExclusive(false);
  dialog.ControlAs<QAbstractButton>(1402)->setChecked(false);
  EXPECT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(paramfile::FormatParameterText(list_), before);
}

}  // namespace
}  // namespace vantor::config
