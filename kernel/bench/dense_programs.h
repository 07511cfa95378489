// The part programs the path benchmarks run, on the sample machine in
// increments (2500 per mm: 200 mm/s, 2000 mm/s^2, jerk a^2/v as the kernel
// derives it, position-loop gain 25/s, PathError and RadiusError 100
// increments, PathVelFac 0.75, cycle 3.072 ms), and the time their rules
// bound a path to, computed from the geometry alone:
//   - the polyline: lines of 0.05 mm whose heading turns by a uniform random
//     angle in +-0.05 rad per line (fixed seed);
//   - the corner program: a 10 mm square, 20 times;
//   - the demo's program (examples/part_program.c) at a 20 mm scale: a
//     line, a full circle, a line, a quarter arc, a helix turn, a line back.
// Both the in-process benchmark and the one over the whole chain use these,
// so that their figures stand on the same programs and the same bound.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace vantor::bench {

constexpr double kIncrementsPerMm = 2500.0;
constexpr double kVelocity = 200.0 * kIncrementsPerMm;
constexpr double kAcceleration = 2000.0 * kIncrementsPerMm;
constexpr double kJerk = kAcceleration * kAcceleration / kVelocity;
constexpr double kGain = 25.0;
constexpr double kPathError = 100.0;
constexpr double kRadiusError = 100.0;
constexpr double kPathVelFac = 0.75;
constexpr double kCycleTime = 0.003072;
constexpr double kPi = 3.14159265358979323846;
constexpr double kArcSecond = kPi / (180.0 * 3600.0);
constexpr long kPolylineLines = 20000;

using Point = std::array<double, 3>;

// One move of a program, absolute from the origin, in increments.
struct Move {
  bool arc = false;
  Point end{};
  // Arcs: plane axes (0 X, 1 Y, 2 Z), rising angle, centre in the plane,
  // and a sweep (radians) for a helix given by its turn, else 0.
  int first = 0, second = 1;
  bool rising = true;
  double centreA = 0.0, centreB = 0.0;
  double sweep = 0.0;
};

std::vector<Move> Polyline(long lines);
std::vector<Move> Corners();
std::vector<Move> Demo();

// One move as the bound sees it: its length, its own limits and its unit
// tangents at both ends.
struct Piece {
  double length = 0.0;
  double velocity = 0.0;      // the piece's own limit
  double acceleration = 0.0;  // path acceleration limit
  double jerk = 0.0;
  Point entry{}, exit{};
};

std::vector<Piece> Pieces(const std::vector<Move>& program);

Point Sub(const Point& a, const Point& b);
double Norm(const Point& a);

// The time the rules bound the path to with `queueSize` moves queued: at
// every point the path velocity is at most the programmed velocity, each
// move's limits, and what a jerk- and acceleration-limited ramp reaches
// from every junction's corner and axis-jump velocity, from the stop at
// the end of the queued length and from the program's ends (an optimistic
// bound: the ramps are free of one another).
double RuleBoundTime(const std::vector<Piece>& pieces, std::size_t queueSize);

}  // namespace vantor::bench
