// The test-figures dialog: jogs the CNC axes, drives circles and triangles
// in one plane through the interface library, and draws the figure and the
// track the machine drove into its plot.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "config/figures/diagram_scale.h"
#include "config/figures/figure_library.h"
#include "config/figures/plot_dialog.h"
#include "config/jog_button.h"
#include "platform/ui/window_timers.h"

namespace vantor::corvel {
struct ControllerFlags;
}

namespace vantor::corvel::figures {

inline constexpr int kLegEnded = 0x403;
inline constexpr int kPositionTimer = 0;

enum class Figure { kCircleAbsolute = 0, kCircleRelative = 1, kTriangle = 2, kPathTriangle = 3 };

// What the dialog needs of the program besides the library.
struct FigureServices {
  // Shows a failed call's code in a box owned by `owner`, the dialog, so
  // that a window manager keeps the box above the dialog it blocks.
  std::function<void(QWidget* owner, std::uint32_t code)> showCanError;
  // Runs the homing dialog for all axes; returns its break flag.
  std::function<bool(QWidget* parent)> runHoming;
};

class TestFiguresDialog final : public PlotDialog {
  Q_OBJECT

 public:
  TestFiguresDialog(FigureLibrary& library, ControllerFlags& flags, FigureServices services,
                    QWidget* parent = nullptr);

  // What tests read back.
  const std::vector<Position>& Track() const { return track_; }
  int TriangleStep() const { return triangleStep_; }
  bool FigureRunning() const { return figureRunning_; }
  bool Recording() const { return recording_; }
  const Position& Destination() const { return destination_; }
  std::int32_t PreviewRadius() const { return radius_; }

 protected:
  void OnInit() override;
  bool FilterCommand(int id) override;
  bool OnNotify(const ui::ControlNotification& notification) override;
  void OnPosted(const ui::PostedNotification& notification) override;
  void DrawData(ui::DrawingArea& area) override;

 private:
  void SetEditNumber(int controlId, double value);
  QString EditText(int controlId) const;
  // The edit's number times 1000 as an int32; none for no number or one
  // beyond the int32 range.
  std::optional<std::int32_t> EditThousandths(int controlId) const;

  bool Check(std::uint32_t code);  // false (and the error shown) on a failure
  void ReadDestination();

  void FigureChanged();
  void SetPointLabels();
  void PointEditChanged(int controlId);
  void PlaneChosen(Plane plane);
  void ApplyDiagramLimits();

  void JogPressed(int code);
  void JogReleased(int code);
  void Start();
  void StartFigure(Figure figure);
  void LegEnded();
  void Stop();
  void Reset();
  void ResetAndLeaveLimitSwitches();
  void Homing();
  void ShiftPlot(double horizontal, double vertical);
  void PositionTick();

  // A move to (u, v) in the plane with the third coordinate from the
  // destination position.
  Position PlaneTarget(std::int32_t u, std::int32_t v) const;
  Figure SelectedFigure() const;

  FigureLibrary& library_;
  ControllerFlags& flags_;
  FigureServices services_;
  ui::WindowTimers timers_;
  JogPoster jogs_;
  bool ready_ = false;

  std::int32_t centreX_ = 50000;
  std::int32_t centreY_ = 50000;
  std::int32_t secondX_ = 25000;
  std::int32_t secondY_ = 70000;
  std::int32_t triangleStartX_ = 0;
  std::int32_t triangleStartY_ = 0;
  std::int32_t radius_ = 0;
  Position destination_{};
  Plane plane_ = Plane::kXY;
  DiagramLimits limits_;
  bool recording_ = false;
  bool figureRunning_ = false;
  bool jogMinus_ = false;
  bool jogPlus_ = false;
  int triangleStep_ = 0;
  std::vector<Position> track_;
  std::optional<QPoint> lastPixel_;
};

}  // namespace vantor::corvel::figures
