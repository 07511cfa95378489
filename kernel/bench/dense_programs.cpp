/*
 * Builds the bench programs: a polyline that turns at random, a square run repeatedly, and a demo
 * that mixes lines and arcs. It also computes, from the geometry alone, the shortest path time the
 * rules allow. Pieces turns each move into its length, its own velocity, acceleration and jerk
 * limits, and its entry and exit unit tangents. RuleBoundTime samples the path in small steps and
 * takes the lowest velocity allowed at each sample. The limits are the piece's own, rest at both
 * program ends, the end of what the queue holds, and each junction within reach. It then sums step
 * divided by velocity.
 */
#include "kernel/bench/dense_programs.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vantor::bench {

std::vector<Move> Polyline(long lines) {
  std::vector<Move> program;
  // A fixed seed makes every run build the same polyline.
  std::mt19937_64 engine(0x5eed0058u);
  // Each line turns the heading by up to ±0.05 rad.
  std::uniform_real_distribution<double> turn(-0.05, 0.05);
  double heading = 0.0;
  Point ideal{};
  for (long i = 0; i < lines; ++i) {
    heading += turn(engine);
    // Each line is 0.05 mm long, so 20,000 lines make 1 m. Only the stored end is rounded and the
    // unrounded point keeps accumulating, so rounding errors do not add up along the line.
    ideal[0] += 0.05 * kIncrementsPerMm * std::cos(heading);
    ideal[1] += 0.05 * kIncrementsPerMm * std::sin(heading);
    // The library hands over whole increments.
    program.push_back(Move{false, {std::round(ideal[0]), std::round(ideal[1]), 0.0}});
  }
  return program;
}

std::vector<Move> Corners() {
  // The 10 mm square is run for 20 laps of 4 lines, 80 moves in all, each lap ending back at the
  // origin.
  constexpr double kSide = 10.0 * kIncrementsPerMm;
  std::vector<Move> program;
  for (int lap = 0; lap < 20; ++lap) {
    program.push_back(Move{false, {kSide, 0, 0}});
    program.push_back(Move{false, {kSide, kSide, 0}});
    program.push_back(Move{false, {0, kSide, 0}});
    program.push_back(Move{false, {0, 0, 0}});
  }
  return program;
}

std::vector<Move> Demo() {
  constexpr double k = 20.0 * kIncrementsPerMm;
  std::vector<Move> program;
  program.push_back(Move{false, {2 * k, 0, 0}});
  // The end equals the start (2k, 0, 0) and no sweep is given. ArcPiece's angle difference is
  // therefore 0, which it grows to one full turn about the centre (2k, k).
  program.push_back(Move{true, {2 * k, 0, 0}, 0, 1, true, 2 * k, k});
  program.push_back(Move{false, {2 * k, 0, k}});
  program.push_back(Move{true, {3 * k, 0, 2 * k}, 0, 2, false, 3 * k, k});
  // An explicit sweep of 2π, one full turn, taken directly by ArcPiece.
  program.push_back(Move{true, {3 * k, 0, k}, 0, 1, true, 3 * k, k, 2 * kPi});
  program.push_back(Move{false, {0, 0, 0}});
  return program;
}

Point Sub(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Norm(const Point& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// ---------------------------------------------------------------------------
// The rule bound, computed from the geometry alone.

namespace {

Piece LinePiece(const Point& from, const Point& to) {
  Piece piece;
  const Point d = Sub(to, from);
  piece.length = Norm(d);
  piece.velocity = piece.acceleration = piece.jerk = INFINITY;
  for (int i = 0; i < 3; ++i) {
    // f is the axis's share of the direction, and the path limit is the axis limit divided by it.
    // Example: a 45° line in XY has f ≈ 0.707, so its path velocity may reach about 1.41 ×
    // kVelocity.
    const double f = std::fabs(d[static_cast<std::size_t>(i)]) / piece.length;
    piece.entry[static_cast<std::size_t>(i)] = d[static_cast<std::size_t>(i)] / piece.length;
    // An axis that does not move sets no limit.
    if (f < 1e-8) continue;
    piece.velocity = std::min(piece.velocity, kVelocity / f);
    piece.acceleration = std::min(piece.acceleration, kAcceleration / f);
    piece.jerk = std::min(piece.jerk, kJerk / f);
  }
  piece.exit = piece.entry;
  return piece;
}

Piece ArcPiece(const Point& from, const Move& move) {
  const auto a = static_cast<std::size_t>(move.first);
  const auto b = static_cast<std::size_t>(move.second);
  std::size_t lead = 0;
  while (lead == a || lead == b) ++lead;
  const double radius = std::hypot(from[a] - move.centreA, from[b] - move.centreB);
  const double start = std::atan2(from[b] - move.centreB, from[a] - move.centreA);
  double sweep = move.sweep;
  if (sweep == 0.0) {
    const double end = std::atan2(move.end[b] - move.centreB, move.end[a] - move.centreA);
    double d = move.rising ? end - start : start - end;
    while (d <= 1e-9) d += 2 * kPi;
    sweep = d;
  }
  // A helix's length combines the arc length with the rise along the lead axis.
  const double arcLength = radius * sweep;
  const double rise = move.end[lead] - from[lead];
  Piece piece;
  piece.length = std::hypot(arcLength, rise);
  const double sign = move.rising ? 1.0 : -1.0;
  const auto tangent = [&](double angle) {
    Point t{};
    t[a] = -std::sin(angle) * sign * arcLength / piece.length;
    t[b] = std::cos(angle) * sign * arcLength / piece.length;
    t[lead] = rise / piece.length;
    return t;
  };
  piece.entry = tangent(start);
  piece.exit = tangent(start + sign * sweep);
  // The chord limit is the velocity whose step per cycle keeps the chord within kRadiusError of
  // the circle. A radius below the error allows one full circle per cycle.
  const double chord = kRadiusError < radius
                           ? 2 * radius * std::acos(1 - kRadiusError / radius) / kCycleTime
                           : 2 * kPi * radius / kCycleTime;
  piece.velocity =
      std::min({kGain * std::sqrt(2 * radius * kRadiusError), chord, kVelocity,
                std::sqrt(radius * kAcceleration / 2), std::cbrt(radius * radius * kJerk / 3)});
  piece.acceleration =
      std::min(kAcceleration / 2, (kJerk / 3) / (3 * std::cbrt(kJerk / (3 * radius))));
  piece.jerk = kJerk / 3;
  if (std::fabs(rise) > 1e-8) {
    const double f = std::fabs(rise) / piece.length;
    piece.velocity = std::min(piece.velocity, kVelocity / f);
    piece.acceleration = std::min(piece.acceleration, kAcceleration / f);
    piece.jerk = std::min(piece.jerk, kJerk / f);
  }
  return piece;
}

// The corner velocity and the axis-jump velocity of a junction.
double JunctionVelocity(const Piece& before, const Piece& after) {
  double dot = 0.0;
  double jump = INFINITY;
  for (std::size_t i = 0; i < 3; ++i) {
    dot += before.exit[i] * after.entry[i];
    const double change = std::fabs(after.entry[i] - before.exit[i]);
    // The velocity at which this axis's jump in direction, taken within one cycle, stays within
    // kAcceleration, scaled by kPathVelFac.
    if (change > 1e-8) jump = std::min(jump, kAcceleration * kCycleTime / change * kPathVelFac);
  }
  const double c = 1.0 - dot;
  // c is 1 − cos of the turn angle, so a straight continuation (c ≈ 0) gives no corner limit.
  const double corner = c > 1e-8 ? kGain * std::sqrt(2.0 / c) * kPathError * kPathVelFac : INFINITY;
  const double v = std::min(corner, jump);
  // If neither limit binds, the junction is held to the slower of the two pieces.
  return std::isfinite(v) ? v : std::min(before.velocity, after.velocity);
}

// The highest velocity a distance `d` away from a point passed at `v`
// without acceleration: jerk J until the acceleration reaches A, then A.
// A velocity limit is passed at its lowest, where the acceleration is 0;
// the same holds backward, toward a point the path must slow down to.
double Reach(double v, double d, double A, double J) {
  // Jerk J for A/J seconds raises the velocity by A·T/2. Past that ramp, the remaining distance is
  // covered at constant A, giving v² = top² + 2A·d.
  const double rampTime = A / J;
  const double rampDistance = v * rampTime + J * rampTime * rampTime * rampTime / 6.0;
  if (d >= rampDistance) {
    const double top = v + A * rampTime / 2.0;
    return std::sqrt(top * top + 2.0 * A * (d - rampDistance));
  }
  // Inside the ramp, 60 bisection steps find the time whose distance v·t + J·t³/6 equals d.
  double low = 0.0, high = rampTime;
  for (int i = 0; i < 60; ++i) {
    const double t = 0.5 * (low + high);
    (v * t + J * t * t * t / 6.0 <= d ? low : high) = t;
  }
  return v + J * low * low / 2.0;
}

}  // namespace

std::vector<Piece> Pieces(const std::vector<Move>& program) {
  std::vector<Piece> pieces;
  Point at{};
  for (const Move& move : program) {
    pieces.push_back(move.arc ? ArcPiece(at, move) : LinePiece(at, move.end));
    at = move.end;
  }
  return pieces;
}

double RuleBoundTime(const std::vector<Piece>& pieces, std::size_t queueSize) {
  const std::size_t n = pieces.size();
  // start[i] is the path distance at which piece i begins, and start[n] is the whole length.
  std::vector<double> start(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) start[i + 1] = start[i] + pieces[i].length;
  // Point limits: rest at both ends, each junction's velocity.
  std::vector<double> limit(n + 1, 0.0);
  // limit[0] and limit[n] stay 0: the path starts and ends at rest.
  for (std::size_t i = 1; i < n; ++i) limit[i] = JunctionVelocity(pieces[i - 1], pieces[i]);
  double shortest = INFINITY;
  for (const Piece& p : pieces) shortest = std::min(shortest, p.length);
  // The step is a quarter of the shortest piece, but at most 25 units, and samples are taken at
  // step midpoints.
  const double step = std::min(shortest / 4.0, 25.0);
  double time = 0.0;
  std::size_t piece = 0;
  for (double s = step / 2; s < start[n]; s += step) {
    while (piece + 1 < n && s >= start[piece + 1]) ++piece;
    const Piece& here = pieces[piece];
    const double A = here.acceleration, J = here.jerk;
    double v = std::min(kVelocity, here.velocity);
    // The queue holds the rest of this piece and the next queueSize - 1.
    const std::size_t last = std::min(n, piece + queueSize);
    v = std::min(v, Reach(0.0, start[last] - s, A, J));
    v = std::min(v, Reach(0.0, s, A, J));
    // Junctions before and after, outward until none can bind any more.
    for (std::size_t j = piece + 1; j <= n; ++j) {
      const double d = start[j] - s;
      // Reach grows with distance, so once a junction cannot bind even from rest, no farther
      // junction can either.
      if (Reach(0.0, d, A, J) >= v) break;
      v = std::min(v, Reach(limit[j], d, A, J));
    }
    // Walks back from the current piece's start down to the program's start.
    for (std::size_t j = piece + 1; j-- > 0;) {
      const double d = s - start[j];
      if (Reach(0.0, d, A, J) >= v) break;
      v = std::min(v, Reach(limit[j], d, A, J));
    }
    // The floor keeps a zero velocity from dividing by zero.
    time += step / std::max(v, 1e-9);
  }
  return time;
}

}  // namespace vantor::bench
