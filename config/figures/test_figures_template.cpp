/*
 * Describes the test-figures dialog as one constant table of control entries, each giving an id
 * from the header, a control kind, its text, the id of the container it sits in (or 0), a pair of
 * numbers distinct among the entries of one container, and flags. Radio buttons name their group
 * box as their container. The combo list carries its four figures as newline-separated items, and
 * the second-point controls start with kHidden. kTemplate joins the table with the template id
 * 166, a name and a title, and TestFiguresTemplate hands out that one constant.
 */
#include "config/figures/test_figures_template.h"

#include <array>

namespace vantor::corvel::figures {
namespace {

using K = ui::ControlKind;
using ui::kHidden;
using ui::kNoFlags;

// Each radio group is the group box it sits in.
constexpr int kAxisRadios = kAxisGroup;
constexpr int kPlaneRadios = kPlaneGroup;

// std::to_array sizes the array from the list, so adding an entry needs no count. Each container
// appears before the controls inside it. An & in a text marks the next letter as the mnemonic, and
// the tests find "&l" as Alt+L. The tests select the combo items by index: 0 and 1 are the
// circles, 2 the triangle driven leg by leg, 3 the path triangle.
constexpr auto kControls = std::to_array<ui::ControlEntry>({
    {kSettingsColumn, K::kGroupBox, "", 0, 0, 0, kNoFlags},
    {kAxisGroup, K::kGroupBox, "&Achse zum Anfangspunkt bewegen", kSettingsColumn, 0, 0, kNoFlags},
    {kAxisX, K::kRadio, "&X", kAxisRadios, 0, 0, kNoFlags},
    {kAxisY, K::kRadio, "&Y", kAxisRadios, 0, 1, kNoFlags},
    {kAxisZ, K::kRadio, "&Z", kAxisRadios, 0, 2, kNoFlags},
    {kJogMinus, K::kButton, "&-", kAxisGroup, 1, 0, kNoFlags},
    {kJogPlus, K::kButton, "&+", kAxisGroup, 1, 1, kNoFlags},
    {kJogVelocity, K::kEdit, "", kAxisGroup, 1, 2, kNoFlags},
    {kPlaneGroup, K::kGroupBox, "&Ebene", kSettingsColumn, 1, 0, kNoFlags},
    {kPlaneXY, K::kRadio, "XY", kPlaneRadios, 0, 0, kNoFlags},
    {kPlaneXZ, K::kRadio, "XZ", kPlaneRadios, 0, 1, kNoFlags},
    {kPlaneYZ, K::kRadio, "YZ", kPlaneRadios, 0, 2, kNoFlags},
    {kFigureList, K::kComboList, "Kreis absolut\nKreis relativ\nDreieck\nDreieck Bahn", kSettingsColumn,
     2, 0, ui::kKeysAfterDefault},
    {kPointGroup, K::kGroupBox, "&Mittelpunkt Kreis", kSettingsColumn, 3, 0, kNoFlags},
    {kPointLabelX, K::kLabel, "X", kPointGroup, 0, 0, kNoFlags},
    {kPointX, K::kEdit, "", kPointGroup, 0, 1, kNoFlags},
    {kPointLabelY, K::kLabel, "Y", kPointGroup, 0, 3, kNoFlags},
    {kPointY, K::kEdit, "", kPointGroup, 0, 4, kNoFlags},
    {kSecondLabelX, K::kLabel, "X2", kPointGroup, 1, 0, kHidden},
    {kSecondX, K::kEdit, "", kPointGroup, 1, 1, kHidden},
    {kSecondUnitX, K::kLabel, "mm", kPointGroup, 1, 2, kHidden},
    {kSecondLabelY, K::kLabel, "Y2", kPointGroup, 1, 3, kHidden},
    {kSecondY, K::kEdit, "", kPointGroup, 1, 4, kHidden},
    {kSecondUnitY, K::kLabel, "mm", kPointGroup, 1, 5, kHidden},
    {kRunGroup, K::kGroupBox, "Kreis &fahren", kSettingsColumn, 4, 0, kNoFlags},
    {kFigureVelocity, K::kEdit, "", kRunGroup, 0, 0, kNoFlags},
    {kClockwise, K::kCheckBox, "Im Uhrzeigersinn", kRunGroup, 0, 1, kNoFlags},
    {kStart, K::kButton, "&Start", kRunGroup, 1, 0, kNoFlags},
    {kStop, K::kButton, "Sto&p", kRunGroup, 1, 1, kNoFlags},
    {kLimitsGroup, K::kGroupBox, "Diagrammgrenzen (mm)", kSettingsColumn, 5, 0, kNoFlags},
    {kLimitXNegative, K::kEdit, "", kLimitsGroup, 0, 0, kNoFlags},
    {kLimitXPositive, K::kEdit, "", kLimitsGroup, 0, 1, kNoFlags},
    {kLimitYNegative, K::kEdit, "", kLimitsGroup, 1, 0, kNoFlags},
    {kLimitYPositive, K::kEdit, "", kLimitsGroup, 1, 1, kNoFlags},
    {kLimitZNegative, K::kEdit, "", kLimitsGroup, 2, 0, kNoFlags},
    {kLimitZPositive, K::kEdit, "", kLimitsGroup, 2, 1, kNoFlags},
    {kHoming, K::kButton, "Referenzfahrt", kSettingsColumn, 6, 0, kNoFlags},
    {kReset, K::kButton, "Rese&t", kSettingsColumn, 7, 0, kNoFlags},
    {kResetAndLeave, K::kButton, "Reset und Endschalter frei fahren", kSettingsColumn, 8, 0, kNoFlags},
    {kDiagramGroup, K::kGroupBox, "Diagramm", 0, 0, 1, kNoFlags},
    {kPlot, K::kDrawingArea, "", kDiagramGroup, 0, 0, kNoFlags},
    {kShiftLeft, K::kButton, "&l", kDiagramGroup, 1, 0, kNoFlags},
    {kShiftRight, K::kButton, "&r", kDiagramGroup, 1, 1, kNoFlags},
    {kShiftUp, K::kButton, "&o", kDiagramGroup, 1, 2, kNoFlags},
    {kShiftDown, K::kButton, "&u", kDiagramGroup, 1, 3, kNoFlags},
    {kZoomIn, K::kButton, "&v", kDiagramGroup, 2, 0, kNoFlags},
    {kZoomOut, K::kButton, "&k", kDiagramGroup, 2, 1, kNoFlags},
    {kResetScale, K::kButton, "Auf Ursprungs&größe zurücksetzen", kDiagramGroup, 2, 2, kNoFlags},
    {kMeasure, K::kCheckBox, "Messe&n", kDiagramGroup, 2, 3, kNoFlags},
    {kPositionLabel, K::kLabel, "Istpositionen", 0, 1, 0, kNoFlags},
    {kPositionText, K::kLabel, "Aktuelle Koordinaten", 0, 1, 1, kNoFlags},
    {kHelp, K::kButton, "Hilfe", 0, 2, 0, kNoFlags},
    {kClose, K::kButton, "Schliessen", 0, 2, 1, kNoFlags},
});

// Binds the table to id 166 from the header, a name and a title; the tests' screenshot names begin
// with that id and name.
constexpr ui::DialogTemplate kTemplate{kTestFiguresTemplate, "test-figures", "Testfiguren fahren",
                                       kControls};

}  // namespace

// Returns the namespace-scope constant itself, so every caller gets the same object, valid for the
// whole run.
const ui::DialogTemplate& TestFiguresTemplate() { return kTemplate; }

}  // namespace vantor::corvel::figures
