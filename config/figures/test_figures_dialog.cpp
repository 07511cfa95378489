/*
 * Runs the controller's jogs and test figures through FigureLibrary and draws them in the plot.
 * Each library call goes through Check, which shows a failure and returns false. The jog buttons
 * post kJogPressed and kJogReleased: a press starts a long relative move in teach mode, and the
 * release aborts it. Start sets the figure velocity and starts a circle, a point-by-point triangle
 * or a path triangle. A timer runs PositionTick, which polls position and status, records the
 * track, and posts kLegEnded when motion stops. LegEnded then drives the remaining triangle legs.
 * Coordinates are in thousandths of a millimetre, and the edits show millimetres.
 */
#include "config/figures/test_figures_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QGroupBox>
#include <array>
#include <cmath>

#include "config/controller_flags.h"
#include "config/jog_button.h"
#include "config/figures/arrow_buttons.h"
#include "config/figures/figure_texts.h"
#include "config/figures/test_figures_template.h"
#include "config/language.h"
#include "config/shown_can_error_code.h"
#include "config/strings.h"
#include "paramfile/text_syntax.h"
#include "config/figures/plot_drawing.h"
#include "platform/os/help_viewer.h"
#include "platform/ui/box.h"
#include "platform/ui/drawing_area.h"
#include "platform/ui/help_call.h"

namespace vantor::corvel::figures {
namespace {

constexpr int kPlotSide = 400;
// That is 1000 mm as a relative move, so a jog runs until the button's release aborts it.
constexpr std::int32_t kJogDistance = 1000000;
constexpr double kArrowHeadAngle = 0.5235987755982967;
constexpr int kArrowHeadLength = 13;
constexpr std::uint32_t kAbort = 3;

const ui::Pen kRedPen{.style = ui::PenStyle::kSolid, .color = QColor(255, 0, 0), .width = 1};
const ui::Pen kGreenPen{.style = ui::PenStyle::kSolid, .color = QColor(0, 255, 0), .width = 1};
const ui::Pen kBluePen{.style = ui::PenStyle::kSolid, .color = QColor(0, 0, 255), .width = 1};

// The controls that forward keys as jogs: the jog-button class, the edits
// and the figure list.
constexpr std::array kKeyForwarding{kClose,           kJogMinus,       kJogPlus,        kStart,
                                    kStop,            kHelp,           kResetScale,     kResetAndLeave,
                                    kReset,           kMeasure,        kClockwise,      kAxisX,
                                    kAxisY,           kAxisZ,          kPlaneXY,        kPlaneXZ,
                                    kPlaneYZ,         kJogVelocity,    kPointX,         kPointY,
                                    kFigureVelocity,  kLimitXNegative, kLimitXPositive, kSecondX,
                                    kSecondY,         kLimitYNegative, kLimitYPositive, kLimitZNegative,
                                    kLimitZPositive,  kFigureList};
constexpr std::array kLimitEdits{kLimitXNegative, kLimitXPositive, kLimitYNegative,
                                 kLimitYPositive, kLimitZNegative, kLimitZPositive};
constexpr std::array kSecondCornerControls{kSecondX, kSecondY, kSecondLabelX, kSecondLabelY, kSecondUnitX,
                                           kSecondUnitY};

// A linear search, taking any array of control ids.
bool Contains(auto& ids, int id) {
  for (const int each : ids) {
    if (each == id) return true;
  }
  return false;
}

QString Pick(const TextPair& pair) { return ByLanguage(pair.german, pair.english); }
void Say(const TextPair& pair) { ShowBilingualMessage(pair.german, pair.english); }

// A number from the parameter files' parser.
std::optional<double> ParsedNumber(const QString& text) {
  // The parser takes bytes. The QByteArray outlives the string_view, which points into it.
  const QByteArray bytes = text.toUtf8();
  const paramfile::DoubleText parsed = paramfile::ParseDoubleText(std::string_view(bytes.data(), bytes.size()));
  if (parsed.status != paramfile::DoubleParse::Ok) return std::nullopt;
  return parsed.value;
}

// value × 1000, truncated; none when that leaves the int32 range.
std::optional<std::int32_t> Thousandths(double value) {
  // Truncates toward zero: 12.3456 gives 12345. NaN and infinities fail the negated range test.
  const double scaled = std::trunc(value * 1000.0);
  if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(scaled);
}

}  // namespace

TestFiguresDialog::TestFiguresDialog(FigureLibrary& library, ControllerFlags& flags,
                                     FigureServices services, QWidget* parent)
    : PlotDialog(TestFiguresTemplate(), kPlot, parent),
      library_(library),
      flags_(flags),
      services_(std::move(services)),
      jogs_(*this) {}

void TestFiguresDialog::SetEditNumber(int controlId, double value) {
  // Fifteen significant digits. 50000 thousandths shows as "50".
  ControlAs<QLineEdit>(controlId)->setText(QString::number(value, 'g', 15));
}

QString TestFiguresDialog::EditText(int controlId) const { return ControlAs<QLineEdit>(controlId)->text(); }

std::optional<std::int32_t> TestFiguresDialog::EditThousandths(int controlId) const {
  const auto value = ParsedNumber(EditText(controlId));
  if (!value) return std::nullopt;
  return Thousandths(*value);
}

bool TestFiguresDialog::Check(std::uint32_t code) {
  // When no showCanError is set, a failure still returns false, but nothing is shown.
  if (!Failed(code)) return true;
  if (services_.showCanError) services_.showCanError(this, ShownCanErrorCode(code));
  return false;
}

// The result is ignored. A failure only shows its error.
void TestFiguresDialog::ReadDestination() { Check(library_.GetDestinationPos(destination_)); }

void TestFiguresDialog::OnInit() {
  // The edits are filled before ready_ is set. Any text-change notifications this raises reach
  // OnNotify while ready_ is false and are dropped.
  SetEditNumber(kJogVelocity, 20.0);
  // millimetres[i] pairs with kLimitEdits[i], the same order ApplyDiagramLimits hands to
  // ReadLimits.
  for (std::size_t i = 0; i < kLimitEdits.size(); ++i) SetEditNumber(kLimitEdits[i], limits_.millimetres[i]);
  SetEditNumber(kPointX, centreX_ / 1000.0);
  SetEditNumber(kPointY, centreY_ / 1000.0);
  SetEditNumber(kSecondX, secondX_ / 1000.0);
  SetEditNumber(kSecondY, secondY_ / 1000.0);
  SetEditNumber(kFigureVelocity, 20.0);
  jogs_.AttachMouse(std::array<int, 2>{kJogMinus, kJogPlus});
  DrawArrowButtons(*this);

  // The fixed 400-pixel square matches the frame, leaving a 360-pixel inner area.
  Area().setFixedSize(kPlotSide, kPlotSide);
  SetFrame({.left = 0, .top = 0, .width = kPlotSide, .height = kPlotSide}, LimitsScale(limits_, Plane::kXY),
           QStringLiteral("X (mm)"), QStringLiteral("Y (mm)"));
  ControlAs<QAbstractButton>(kAxisX)->setChecked(true);
  ControlAs<QAbstractButton>(kPlaneXY)->setChecked(true);
  ControlAs<QComboBox>(kFigureList)->setCurrentIndex(0);
  ready_ = true;
  // Called only once ready_ is true, so the titles, labels and clockwise state match the first
  // list entry.
  FigureChanged();
  timers_.Set(kPositionTimer, 1, [this](int) { PositionTick(); });
  // Reads the position the start marker is drawn at.
  ReadDestination();
  InvalidatePlot();
}

bool TestFiguresDialog::FilterCommand(int id) {
  switch (id) {
    case kStart: Start(); return true;
    case kStop: Stop(); return true;
    case kReset: Reset(); return true;
    case kResetAndLeave: ResetAndLeaveLimitSwitches(); return true;
    case kHoming: Homing(); return true;
    case kPlaneXY: PlaneChosen(Plane::kXY); return true;
    case kPlaneXZ: PlaneChosen(Plane::kXZ); return true;
    case kPlaneYZ: PlaneChosen(Plane::kYZ); return true;
    case kMeasure:
      Plot().SetMode(ControlAs<QAbstractButton>(kMeasure)->isChecked() ? PlotMode::kMeasure : PlotMode::kZoom);
      return true;
    // Raising xOffset by a tenth moves the world content right, so the view reveals more on the
    // left. kShiftUp lowers yOffset for the same effect upwards.
    case kShiftLeft: ShiftPlot(0.1, 0.0); return true;
    case kShiftRight: ShiftPlot(-0.1, 0.0); return true;
    case kShiftUp: ShiftPlot(0.0, -0.1); return true;
    case kShiftDown: ShiftPlot(0.0, 0.1); return true;
    case kZoomIn:
      // A false return from ZoomIn or ZoomOut beeps and leaves the plot as it was.
      if (ZoomIn(Plot())) InvalidatePlot(); else ui::Beep();
      return true;
    case kZoomOut:
      if (ZoomOut(Plot())) InvalidatePlot(); else ui::Beep();
      return true;
    case kResetScale:
      ResetZoom();
      InvalidatePlot();
      return true;
    case kHelp: ui::CallHelp(0x20000u + kTestFiguresTemplate, os::kHelpContext); return true;
    // Any other id goes to the base dialog.
    default: return ui::Dialog::FilterCommand(id);
  }
}

bool TestFiguresDialog::OnNotify(const ui::ControlNotification& notification) {
  // Plot mouse drags are handled before anything else.
  if (OnPlotMouse(notification)) return true;
  const int id = notification.controlId;
  // The control still handles the key (the space bar draws a button pressed).
  if (Contains(kKeyForwarding, id) && jogs_.Forward(notification)) return false;
  // Until OnInit has finished, no edit or selection change is acted on.
  if (!ready_) return false;
  if (notification.kind == ui::NotificationKind::kSelectionChanged && id == kFigureList) {
    FigureChanged();
  } else if (notification.kind == ui::NotificationKind::kTextChanged) {
    // Each keystroke re-reads the edit. A value that does not parse shows kInvalidValue and moves
    // focus back there.
    if (id == kPointX || id == kPointY || id == kSecondX || id == kSecondY) PointEditChanged(id);
    // Every change re-reads all six limit edits, so a half-typed number shows the invalid-number
    // message.
    if (Contains(kLimitEdits, id)) ApplyDiagramLimits();
  }
  return false;
}

void TestFiguresDialog::OnPosted(const ui::PostedNotification& notification) {
  // first carries the jog code; number tells the posted messages apart.
  const int code = static_cast<int>(notification.first);
  if (notification.number == kJogPressed) JogPressed(code);
  if (notification.number == kJogReleased) JogReleased(code);
  if (notification.number == kLegEnded) LegEnded();
}

Figure TestFiguresDialog::SelectedFigure() const {
  // currentIndex is −1 when nothing is selected, and max turns that into the absolute circle.
  return static_cast<Figure>(std::max(0, ControlAs<QComboBox>(kFigureList)->currentIndex()));
}

void TestFiguresDialog::FigureChanged() {
  const int index = static_cast<int>(SelectedFigure());
  // Indices 0 and 1 are the two circle figures.
  const bool circle = index < 2;
  ControlAs<QWidget>(kClockwise)->setEnabled(circle);
  for (const int id : kSecondCornerControls) ControlAs<QWidget>(id)->setVisible(!circle);
  ControlAs<QGroupBox>(kPointGroup)->setTitle(circle ? Pick(kCircleCaptions[index]) : Pick(kTriangleCorners));
  ControlAs<QGroupBox>(kRunGroup)->setTitle(circle ? Pick(kCircleRun) : Pick(kTriangleRun));
  InvalidatePlot();
  SetPointLabels();
}

void TestFiguresDialog::SetPointLabels() {
  static constexpr std::array<std::array<const char*, 2>, 3> kNames{{{"X", "Y"}, {"X", "Z"}, {"Y", "Z"}}};
  const auto& names = kNames[static_cast<std::size_t>(plane_)];
  const bool circle = static_cast<int>(SelectedFigure()) < 2;
  // A circle's centre is labelled plainly, for example "X" and "Y". A triangle's corners read
  // "X1"/"Y1" and "X2"/"Y2".
  const QString first = circle ? QString() : QStringLiteral("1");
  ControlAs<QLabel>(kPointLabelX)->setText(QString::fromLatin1(names[0]) + first);
  ControlAs<QLabel>(kPointLabelY)->setText(QString::fromLatin1(names[1]) + first);
  ControlAs<QLabel>(kSecondLabelX)->setText(QString::fromLatin1(names[0]) + QStringLiteral("2"));
  ControlAs<QLabel>(kSecondLabelY)->setText(QString::fromLatin1(names[1]) + QStringLiteral("2"));
}

void TestFiguresDialog::PointEditChanged(int controlId) {
  // On a bad value the stored point is unchanged, so the plot keeps the last valid one.
  const auto value = EditThousandths(controlId);
  if (!value) {
    Say(kInvalidValue);
    Control(controlId)->setFocus();
    return;
  }
  switch (controlId) {
    case kPointX: centreX_ = *value; break;
    case kPointY: centreY_ = *value; break;
    case kSecondX: secondX_ = *value; break;
    // Only the four point edits reach here from OnNotify, so the default is kSecondY.
    default: secondY_ = *value; break;
  }
  InvalidatePlot();
}

void TestFiguresDialog::PlaneChosen(Plane plane) {
  plane_ = plane;
  static constexpr std::array<std::array<const char*, 2>, 3> kCaptions{
      {{"X (mm)", "Y (mm)"}, {"X (mm)", "Z (mm)"}, {"Y (mm)", "Z (mm)"}}};
  const auto& captions = kCaptions[static_cast<std::size_t>(plane)];
  SetLabels(QString::fromLatin1(captions[0]), QString::fromLatin1(captions[1]));
  // Re-applies the limits so the plot scales to the new plane's two axes.
  ApplyDiagramLimits();
  SetPointLabels();
}

void TestFiguresDialog::ApplyDiagramLimits() {
  // The UTF-8 arrays keep the bytes alive for the string_views until ReadLimits returns.
  std::array<QByteArray, 6> bytes;
  std::array<std::string_view, 6> texts;
  for (std::size_t i = 0; i < kLimitEdits.size(); ++i) {
    bytes[i] = EditText(kLimitEdits[i]).toUtf8();
    texts[i] = std::string_view(bytes[i].data(), bytes[i].size());
  }
  // On either error a message is shown and the plot scaling is left as it was.
  switch (ReadLimits(texts, limits_)) {
    case LimitsCheck::kNotANumber: ShowMessage(ProgramString(kStringInvalidFloat)); return;
    case LimitsCheck::kEmptyRange: ShowMessage(ProgramString(kStringInvalidLimits)); return;
    case LimitsCheck::kOk: break;
  }
  ApplyLimits(Plot(), limits_, plane_);
  InvalidatePlot();
}

void TestFiguresDialog::ShiftPlot(double horizontal, double vertical) {
  PlotScale scale = Plot().Scale();
  scale.xOffset += horizontal;
  scale.yOffset += vertical;
  Plot().SetScale(scale);
  InvalidatePlot();
}

Position TestFiguresDialog::PlaneTarget(std::int32_t u, std::int32_t v) const {
  // The plane's axes are indices 0 to 2 summing to 3, so the third is whatever is left. XZ gives 0
  // and 2, leaving 1.
  const auto [first, second] = PlaneAxes(plane_);
  const int third = 3 - first - second;
  Position target{};
  target[static_cast<std::size_t>(first)] = u;
  target[static_cast<std::size_t>(second)] = v;
  // The third coordinate stays at the last read destination, so the move keeps within the plane at
  // that depth.
  target[static_cast<std::size_t>(third)] = destination_[static_cast<std::size_t>(third)];
  return target;
}

void TestFiguresDialog::JogPressed(int code) {
  if (code != kJogMinusCode && code != kJogPlusCode) return;
  if (!flags_.AxesHomed()) {
    Say(kNoHomingYet);
    return;
  }
  const bool minus = code == kJogMinusCode;
  // Ignored while the opposite button's jog or a figure is running.
  if ((minus ? jogPlus_ : jogMinus_) || figureRunning_) return;
  if (!Check(library_.GetDestinationPos(destination_))) return;
  Position move{};
  const std::array axes{kAxisX, kAxisY, kAxisZ};
  for (std::size_t axis = 0; axis < axes.size(); ++axis) {
    // Each checked axis gets ±kJogDistance; unchecked axes stay 0.
    if (ControlAs<QAbstractButton>(axes[axis])->isChecked()) move[axis] = minus ? -kJogDistance : kJogDistance;
  }
  LinkoraVelocityRecord velocity{};
  if (!Check(library_.GetVelocity(velocity))) return;
  const auto value = EditThousandths(kJogVelocity);
  // An unparsable jog velocity ends the press without a message.
  if (!value) return;
  velocity.LinearProcessVel = *value;
  if (!Check(library_.SetVelocity(velocity))) return;
  // Teach mode 1 precedes the relative move. Start returns the controller to mode 0.
  if (!Check(library_.SetTeachMode(1))) return;
  if (!Check(library_.MoveRel(move))) return;
  (minus ? jogMinus_ : jogPlus_) = true;
}

void TestFiguresDialog::JogReleased(int code) {
  if (code != kJogMinusCode && code != kJogPlusCode) return;
  if (jogMinus_ || jogPlus_) {
    // Aborts only a jog that was actually started.
    Check(library_.SetMotionState(kAbort));
    ReadDestination();
    jogMinus_ = false;
    jogPlus_ = false;
  }
  InvalidatePlot();
}

void TestFiguresDialog::Start() {
  // One figure at a time. The flag is cleared by PositionTick once motion stops.
  if (figureRunning_) return;
  if (!Check(library_.SetTeachMode(0))) return;
  if (!Check(library_.GetDestinationPos(destination_))) return;
  InvalidatePlot();
  const auto value = EditThousandths(kFigureVelocity);
  if (!value) {
    Say(kBadFigureVelocity);
    return;
  }
  LinkoraVelocityRecord velocity{};
  if (!Check(library_.GetVelocity(velocity))) return;
  velocity.LinearProcessVel = *value;
  if (!Check(library_.SetVelocity(velocity))) return;
  StartFigure(SelectedFigure());
}

void TestFiguresDialog::StartFigure(Figure figure) {
  const auto [first, second] = PlaneAxes(plane_);
  // The start point is the plane's two coordinates of the destination Start just read.
  const std::int32_t startU = destination_[static_cast<std::size_t>(first)];
  const std::int32_t startV = destination_[static_cast<std::size_t>(second)];
  // Marks a run, restarts recording, and forgets the last painted pixel so the next tick paints
  // again.
  const auto running = [this] {
    figureRunning_ = true;
    recording_ = true;
    lastPixel_.reset();
  };
  switch (figure) {
    case Figure::kCircleAbsolute:
    case Figure::kCircleRelative: {
      LinkoraCircleRecord circle{};
      circle.Plane = static_cast<std::int32_t>(plane_);
      // Checked clockwise sends Direction 0; unchecked sends 1.
      circle.Direction = ControlAs<QAbstractButton>(kClockwise)->isChecked() ? 0 : 1;
      const bool relative = figure == Figure::kCircleRelative;
      // A relative centre is offset from the start point. Start U 10000 with centreX_ 50000 gives
      // 60000.
      circle.CircleValue[0] = relative ? startU + centreX_ : centreX_;
      circle.CircleValue[1] = relative ? startV + centreY_ : centreY_;
      // Ending at the current destination makes the circle a full turn back to the start.
      for (std::size_t i = 0; i < destination_.size(); ++i) circle.EndPosition[i] = destination_[i];
      if (!Check(library_.CircleAbs(circle))) return;
      track_.clear();
      running();
      // Step 0 means LegEnded does nothing further once the circle stops.
      triangleStep_ = 0;
      return;
    }
    case Figure::kTriangle:
      // The start is kept so the third leg returns there.
      triangleStartX_ = startU;
      triangleStartY_ = startV;
      track_.clear();
      if (!Check(library_.MoveAbs(PlaneTarget(centreX_, centreY_)))) return;
      // Step 1 means the first leg, to the first corner, is under way. LegEnded drives the other
      // two.
      triangleStep_ = 1;
      running();
      return;
    case Figure::kPathTriangle: {
      track_.clear();
      // All three moves are buffered in path mode, then run by StartPath.
      if (!Check(library_.SetPathBufferSize(3))) return;
      if (!Check(library_.EnablePath())) return;
      if (!Check(library_.MoveAbs(PlaneTarget(centreX_, centreY_)))) return;
      if (!Check(library_.MoveAbs(PlaneTarget(secondX_, secondY_)))) return;
      Position back{};
      // Returns to the exact start, including the third coordinate.
      for (std::size_t i = 0; i < 3; ++i) back[i] = destination_[i];
      if (!Check(library_.MoveAbs(back))) return;
      // Step 3 tells LegEnded and Stop to close path mode.
      triangleStep_ = 3;
      running();
      Check(library_.StartPath());
      return;
    }
  }
}

// Reached through kLegEnded, which PositionTick posts once motion stops while recording.
void TestFiguresDialog::LegEnded() {
  // The finished leg's track joins the drawing (the timer's pixels only
  // mark where the machine was).
  InvalidatePlot();
  switch (triangleStep_) {
    // Leg 1 done: go to the second corner. Leg 2 done: go back to the start.
    case 1:
      triangleStep_ = 2;
      // If the move fails, figureRunning_ stays false, as PositionTick left it, so Start can run
      // again.
      if (Check(library_.MoveAbs(PlaneTarget(secondX_, secondY_)))) {
        figureRunning_ = true;
        recording_ = true;
      }
      return;
    case 2:
      triangleStep_ = 0;
      if (Check(library_.MoveAbs(PlaneTarget(triangleStartX_, triangleStartY_)))) {
        figureRunning_ = true;
        recording_ = true;
      }
      return;
    case 3:
      // DisablePath runs only when EndPath succeeds.
      if (Check(library_.EndPath())) Check(library_.DisablePath());
      triangleStep_ = 0;
      return;
    default:
      triangleStep_ = 0;
      return;
  }
}

void TestFiguresDialog::Stop() {
  Check(library_.SetMotionState(kAbort));
  ReadDestination();
  // A stopped path triangle also leaves path mode.
  if (triangleStep_ == 3) {
    Check(library_.EndPath());
    Check(library_.DisablePath());
  }
  triangleStep_ = 0;
  InvalidatePlot();
}

void TestFiguresDialog::Reset() {
  // Cleared first, so a failed reset leaves the flag false.
  flags_.controllerResetDone = false;
  if (Check(library_.Reset())) flags_.controllerResetDone = true;
}

void TestFiguresDialog::ResetAndLeaveLimitSwitches() {
  // When LeaveHwls fails, neither the reset nor the flag is touched.
  if (!Check(library_.LeaveHwls(7))) return;
  flags_.controllerResetDone = false;
  if (Check(library_.Reset())) flags_.controllerResetDone = true;
}

void TestFiguresDialog::Homing() {
  // No runner counts as broken, so nothing is re-read.
  const bool broken = services_.runHoming ? services_.runHoming(this) : true;
  if (broken) return;
  ReadDestination();
  InvalidatePlot();
}

void TestFiguresDialog::PositionTick() {
  Position position{};
  // When the position read fails, the status is still polled below.
  if (!Failed(library_.GetPosition(position))) {
    // Every tick while recording appends one sample, so the track grows for as long as a leg runs.
    if (recording_) track_.push_back(position);
    ControlAs<QLabel>(kPositionText)
        ->setText(QString::asprintf("X = %4.3f mm; Y = %4.3f mm; Z = %4.3f mm", position[0] / 1000.0,
                                    position[1] / 1000.0, position[2] / 1000.0));
    const auto [first, second] = PlaneAxes(plane_);
    if (CanMap(Plot().Frame(), Plot().Scale())) {
      const QPoint pixel(ToScreenX(position[static_cast<std::size_t>(first)]),
                         ToScreenY(position[static_cast<std::size_t>(second)]));
      // The area keeps what it was given: a pixel already set is not added again.
      if (!lastPixel_ || *lastPixel_ != pixel) {
        Area().Pixel(pixel, kRedPen.color);
        lastPixel_ = pixel;
      }
    }
  }
  LinkoraMotionControlStatus status{};
  // A failed status read stops recording without posting kLegEnded, so a triangle stays at its
  // current step.
  if (Failed(library_.GetStatus(status))) {
    recording_ = false;
    figureRunning_ = false;
    return;
  }
  if (status.InMotion == 0) {
    // Posted once per leg, because recording_ is cleared right after. LegEnded runs later, from
    // the message queue.
    if (recording_) Address().Post(kLegEnded, 0, 0);
    recording_ = false;
    figureRunning_ = false;
  }
}

void TestFiguresDialog::DrawData(ui::DrawingArea& area) {
  // After a redraw, the next tick paints its pixel again.
  lastPixel_.reset();
  const auto [first, second] = PlaneAxes(plane_);
  const auto u = [first](const Position& p) { return static_cast<double>(p[static_cast<std::size_t>(first)]); };
  const auto v = [second](const Position& p) { return static_cast<double>(p[static_cast<std::size_t>(second)]); };
  const auto marker = [&](double x, double y) {
    const int px = ToScreenX(x);
    const int py = ToScreenY(y);
    area.Ellipse(QRect(QPoint(px - 2, py - 2), QPoint(px + 2, py + 2)));
  };
  const double startU = u(destination_);
  const double startV = v(destination_);
  area.SetPen(kRedPen);
  marker(startU, startV);
  const Figure figure = SelectedFigure();
  if (figure == Figure::kCircleAbsolute || figure == Figure::kCircleRelative) {
    const bool relative = figure == Figure::kCircleRelative;
    const double centreU = relative ? startU + centreX_ : centreX_;
    const double centreV = relative ? startV + centreY_ : centreY_;
    area.SetPen(kGreenPen);
    marker(centreU, centreV);
    // A relative radius is the length of the typed offset: 30000 and 40000 give 50000. An absolute
    // radius is the distance from the start to the centre.
    const double radius = relative ? std::hypot(double(centreX_), double(centreY_))
                                   : std::hypot(startU - centreU, startV - centreV);
    // Clamped to the int32 maximum. PreviewRadius reads this value.
    radius_ = radius < 2147483647.0 ? static_cast<std::int32_t>(radius) : 2147483647;
    area.SetPen(kBluePen);
    // The top-left corner uses centreV + radius, because screen y grows downwards.
    area.Ellipse(QRect(QPoint(ToScreenX(centreU - radius_), ToScreenY(centreV + radius_)),
                       QPoint(ToScreenX(centreU + radius_), ToScreenY(centreV - radius_))));
  } else {
    area.SetPen(kGreenPen);
    marker(centreX_, centreY_);
    marker(secondX_, secondY_);
    area.SetPen(kBluePen);
    // Start, first corner, second corner and start again, giving three arrowed lines back to the
    // start.
    const std::array<QPoint, 4> corners{QPoint(ToScreenX(startU), ToScreenY(startV)),
                                        QPoint(ToScreenX(centreX_), ToScreenY(centreY_)),
                                        QPoint(ToScreenX(secondX_), ToScreenY(secondY_)),
                                        QPoint(ToScreenX(startU), ToScreenY(startV))};
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
      DrawArrowLine(area, corners[i].x(), corners[i].y(), corners[i + 1].x(), corners[i + 1].y(),
                    kArrowHeadLength, kArrowHeadAngle);
    }
  }
  if (!track_.empty()) {
    QVector<QPoint> points;
    points.reserve(static_cast<qsizetype>(track_.size()));
    // The recorded track is drawn in the chosen plane's two axes.
    for (const Position& p : track_) points.append(QPoint(ToScreenX(u(p)), ToScreenY(v(p))));
    area.SetPen(kRedPen);
    area.Polyline(points);
  }
}

}  // namespace vantor::corvel::figures
