/*
 * Tests a two-page property sheet whose pages share one SheetValues. AxesPage binds the axis count
 * with a range of 1 to 8 and counts its apply and cancel hooks. BusPage binds the bus name with a
 * limit of 8 characters. SampleSheet builds the sheet and adds both pages. Each test creates a
 * Harness, then the values, then the sheet. It then drives the sheet directly through its controls
 * or through a scripted run, and checks the values, the hook counters, the result code and how
 * many boxes the harness has recorded.
 */
#include "platform/ui/property_sheet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <array>
#include <string>

#include "platform/ui/data_exchange.h"
#include "platform/ui/property_page.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/sample_templates.h"

namespace vantor::ui::sample {
namespace {

using ui::testing::Click;
using ui::testing::Harness;
using ui::testing::SetText;

// Both pages write into these values, and the tests treat the defaults 3 and "CAN1" as proof that
// nothing was saved.
struct SheetValues {
  int axisCount = 3;
  std::string busName = "CAN1";
};

class AxesPage final : public PropertyPage {
 public:
  // values_ is a reference, so the SheetValues must outlive the page; every test declares it
  // before the sheet for that reason.
  explicit AxesPage(SheetValues& values) : PropertyPage(AxesPageTemplate()), values_(values) {}
  int applied = 0;
  int cancelled = 0;

 protected:
  // The range 1..8 is why a typed 9 is refused when the page is left or OK is pressed.
  void Exchange(DataExchange& exchange) override {
    exchange.Int(kAxisCountEdit, values_.axisCount, 1, 8);
  }
  // Any text change marks the page modified, and that is what enables the sheet's Apply button
  // once the sheet is shown.
  bool OnNotify(const ControlNotification& notification) override {
    if (notification.kind == NotificationKind::kTextChanged) SetModified(true);
    return false;
  }
  // These counters are read by the tests to see how often the sheet called each hook.
  void OnApply() override { ++applied; }
  void OnSheetCancel() override { ++cancelled; }

 private:
  SheetValues& values_;
};

class BusPage final : public PropertyPage {
 public:
  explicit BusPage(SheetValues& values) : PropertyPage(BusPageTemplate()), values_(values) {}

 protected:
  void Exchange(DataExchange& exchange) override {
    // The bus name is limited to 8 characters.
    exchange.Text(kBusNameEdit, values_.busName, 8);
  }

 private:
  SheetValues& values_;
};

// Members are built in declaration order: sheet first, then axes and bus, so AddPage in the body
// sees finished pages. Destruction runs in reverse, so both pages go before the sheet.
struct SampleSheet {
  explicit SampleSheet(SheetValues& values)
      : sheet(QStringLiteral("sampleSheet"), QStringLiteral("Konfiguration CAN")),
        axes(values),
        bus(values) {
    // The order of adding gives the indices: axes is 0 and bus is 1, which SetActiveIndex uses.
    sheet.AddPage(axes, QStringLiteral("Achsen"));
    sheet.AddPage(bus, QStringLiteral("Bus"));
  }
  // Shown on its first page, as a run shows it.
  void Show() {
    sheet.show();
    sheet.SetActiveIndex(0);
    // The first test expects the count edit to read "3" straight after Show, so the page must be
    // active with its values loaded by then.
    axes.Activate();
  }
  PropertySheet sheet;
  AxesPage axes;
  BusPage bus;
};

// A page whose save fails holds the sheet on it: neither another page nor
// OK can be reached, and Cancel runs no save but the pages' cancel hooks.
TEST(PropertySheet, FailingPageHoldsTheSheet) {
  Harness harness(QStringLiteral("sample"), QString());
  SheetValues values;
  SampleSheet sample(values);
  sample.Show();
  EXPECT_EQ(sample.axes.ControlAs<QLineEdit>(kAxisCountEdit)->text(), QStringLiteral("3"));

  // A 9 breaks the range, so leaving the page fails: SetActiveIndex(1) returns false, the index
  // stays 0, one box is recorded and focus is back on the edit.
  sample.axes.ControlAs<QLineEdit>(kAxisCountEdit)->setText(QStringLiteral("9"));
  EXPECT_FALSE(sample.sheet.SetActiveIndex(1));
  EXPECT_EQ(sample.sheet.ActiveIndex(), 0);
  ASSERT_EQ(harness.Boxes().size(), 1u);
  EXPECT_EQ(sample.axes.focusWidget(), sample.axes.Control(kAxisCountEdit));

  // OK tries the same save and fails, so the sheet stays visible and a second box is recorded.
  sample.sheet.Control(kIdOk)->setFocus();
  qobject_cast<QPushButton*>(sample.sheet.Control(kIdOk))->click();
  EXPECT_TRUE(sample.sheet.isVisible());
  EXPECT_EQ(harness.Boxes().size(), 2u);

  // Cancel closes the sheet without saving: axisCount keeps its default of 3, and the axes page's
  // cancel hook runs once.
  qobject_cast<QPushButton*>(sample.sheet.Control(kIdCancel))->click();
  EXPECT_FALSE(sample.sheet.isVisible());
  EXPECT_EQ(sample.sheet.result(), kIdCancel);
  EXPECT_EQ(values.axisCount, 3);
  EXPECT_EQ(sample.axes.cancelled, 1);
}

// Apply saves the page and calls its apply hook; Cancel after it saves
// nothing more.
TEST(PropertySheet, ApplyTakesThePageAndCancelKeepsIt) {
  Harness harness(QStringLiteral("sample"), QString());
  SheetValues values;
  SampleSheet sample(values);
  // Trace: 5 then Apply saves 5 and calls the apply hook once; 6 then Cancel closes the sheet with
  // kIdCancel, leaving 5 stored.
  const int code = harness.RunScripted(
      sample.sheet, {SetText(kAxisCountEdit, QStringLiteral("5")), Click(kIdApply),
                     SetText(kAxisCountEdit, QStringLiteral("6")), Click(kIdCancel)});
  EXPECT_EQ(code, kIdCancel);
  // On failure this prints every harness failure, one per line.
  EXPECT_TRUE(harness.Failures().isEmpty()) << harness.Failures().join(u'\n').toStdString();
  EXPECT_EQ(values.axisCount, 5);
  EXPECT_EQ(sample.axes.applied, 1);
  EXPECT_EQ(sample.axes.cancelled, 1);
}

// "Modified" enables Apply, which goes off again once applied; a page
// change saves the page left; OK saves the active page.
TEST(PropertySheet, ModifiedEnablesApplyAndPageChangeSaves) {
  Harness harness(QStringLiteral("sample"), QString());
  SheetValues values;
  SampleSheet sample(values);
  auto* apply = qobject_cast<QPushButton*>(sample.sheet.Control(kIdApply));
  ASSERT_NE(apply, nullptr);
  // Before the sheet is shown, the Apply button follows the page's modified flag directly.
  EXPECT_FALSE(apply->isEnabled());
  sample.axes.SetModified(true);
  EXPECT_TRUE(apply->isEnabled());
  sample.axes.SetModified(false);
  EXPECT_FALSE(apply->isEnabled());

  sample.Show();
  // Typing raises a text-changed notification, and AxesPage::OnNotify turns it into the modified
  // flag, enabling Apply.
  sample.axes.ControlAs<QLineEdit>(kAxisCountEdit)->setText(QStringLiteral("7"));
  EXPECT_TRUE(apply->isEnabled());
  // Leaving the axes page saves it, so 7 is stored before the bus page appears.
  EXPECT_TRUE(sample.sheet.SetActiveIndex(1));
  EXPECT_EQ(values.axisCount, 7);  // saved by the page change
  // The sheet's Control looks up ids on the active page, so it returns the bus page's edit.
  EXPECT_EQ(sample.sheet.Control(kBusNameEdit), sample.bus.Control(kBusNameEdit));
  EXPECT_EQ(sample.bus.ControlAs<QLineEdit>(kBusNameEdit)->text(), QStringLiteral("CAN1"));
  sample.bus.ControlAs<QLineEdit>(kBusNameEdit)->setText(QStringLiteral("CAN2"));
  // OK saves the active bus page, giving "CAN2". The axes apply hook runs once and Apply ends
  // disabled.
  qobject_cast<QPushButton*>(sample.sheet.Control(kIdOk))->click();
  EXPECT_EQ(sample.sheet.result(), kIdOk);
  EXPECT_EQ(values.busName, "CAN2");
  EXPECT_EQ(sample.axes.applied, 1);
  EXPECT_FALSE(apply->isEnabled());
}

// Return and keypad Enter in a page's field press the sheet's default
// button (OK) and type nothing into the field; a page that refuses to be
// left keeps the sheet open.
TEST(PropertySheet, ReturnAndEnterPressTheDefaultButton) {
  // typed is the text put in the field first; ends says whether the key should close the sheet.
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* typed;
    bool ends;
  };
  // A 9 is out of the 1..8 range, so the third case's Return is refused and the sheet stays open.
  for (const Case& c : {Case{"Return", Qt::Key_Return, Qt::NoModifier, "5", true},
                        Case{"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "6", true},
                        Case{"Return on a refused value", Qt::Key_Return, Qt::NoModifier, "9", false}}) {
    SCOPED_TRACE(c.name);
    Harness harness(QStringLiteral("sample"), QString());
    SheetValues values;
    SampleSheet sample(values);
    sample.Show();
    auto& edit = *sample.axes.ControlAs<QLineEdit>(kAxisCountEdit);
    edit.setText(QString::fromLatin1(c.typed));
    edit.setFocus();
    // The event carries "\r" as text; the field text is checked afterwards to show the key typed
    // nothing into it.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QStringLiteral("\r"));
    QCoreApplication::sendEvent(&edit, &press);
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.typed));
    EXPECT_EQ(sample.sheet.isVisible(), !c.ends);
    // Only the refused case records a box, which is the range complaint.
    EXPECT_EQ(harness.Boxes().size(), c.ends ? 0u : 1u);
    if (c.ends) {
      EXPECT_EQ(sample.sheet.result(), kIdOk);
      // A successful close stores the typed number, 5 or 6.
      EXPECT_EQ(values.axisCount, std::stoi(c.typed));
    }
  }
}

// However long the pages' titles, every tab shows its whole title.
TEST(PropertySheet, TabsShowTheirWholeTitles) {
  SheetValues values;
  PropertySheet sheet(QStringLiteral("wideSheet"), QStringLiteral("Standard"));
  AxesPage first(values);
  BusPage second(values);
  AxesPage third(values);
  BusPage fourth(values);
  // Four long titles are used to test whether the tab bar truncates a title.
  const QStringList titles{QStringLiteral("Teach In Geschwindigkeiten"), QStringLiteral("Eil-Geschwindigkeiten"),
                           QStringLiteral("Bearbeitungs-Geschwindigkeiten"), QStringLiteral("Handlingsachsen")};
  const std::array<PropertyPage*, 4> pages{&first, &second, &third, &fourth};
  for (std::size_t i = 0; i < pages.size(); ++i) sheet.AddPage(*pages[i], titles[static_cast<int>(i)]);
  sheet.show();
  auto* tabs = sheet.findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  for (int i = 0; i < tabs->count(); ++i) {
    SCOPED_TRACE(titles[i].toStdString());
    // Each tab must be at least as wide as its title's advance width and must lie fully inside the
    // bar, so no title is elided or scrolled out of view.
    EXPECT_GE(tabs->tabRect(i).width(), tabs->fontMetrics().horizontalAdvance(titles[i]));
    EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i)));
  }
  sheet.hide();
}

}  // namespace
}  // namespace vantor::ui::sample
