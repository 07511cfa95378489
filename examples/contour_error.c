#include "contour_error.h"

#include <math.h>
#include <string.h>

static const double kPi = 3.14159265358979323846;

/* The plane axes of a move's plane (0 XY, 1 XZ, 2 YZ) and the one outside. */
static void PlaneAxes(int32_t plane, int* a, int* b, int* out) {
  *a = plane == 2 ? 1 : 0;
  *b = plane == 0 ? 1 : 2;
  *out = 3 - *a - *b;
}

static int AddPoint(ContourPath* path, const double point[kProgramAxes], int onArc) {
  if (path->count >= kContourPointCapacity) return 0;
  memcpy(path->points[path->count], point, sizeof path->points[0]);
  path->onArc[path->count] = onArc;
  ++path->count;
  return 1;
}

/* An arc or helix about `centre` from `from` turning by `sweep` radians
 * (positive from the first plane axis towards the second), the axis
 * outside the plane going linearly to `outEnd`. */
static int AddArc(ContourPath* path, const double from[kProgramAxes], int32_t plane,
                  const double centre[2], double sweep, double outEnd) {
  int a, b, out;
  PlaneAxes(plane, &a, &b, &out);
  const double radius = hypot(from[a] - centre[0], from[b] - centre[1]);
  const double startAngle = atan2(from[b] - centre[1], from[a] - centre[0]);
  double step = radius > kContourChordError ? 2.0 * acos(1.0 - kContourChordError / radius) : kPi;
  if (!(step > 0.0) || step > kPi / 8.0) step = kPi / 8.0;
  const size_t pieces = (size_t)ceil(fabs(sweep) / step);
  for (size_t i = 1; i <= pieces; ++i) {
    const double share = (double)i / (double)pieces;
    const double angle = startAngle + sweep * share;
    double point[kProgramAxes];
    memcpy(point, from, sizeof point);
    point[a] = centre[0] + radius * cos(angle);
    point[b] = centre[1] + radius * sin(angle);
    point[out] = from[out] + (outEnd - from[out]) * share;
    if (!AddPoint(path, point, 1)) return 0;
  }
  return 1;
}

/* The signed sweep of a circle move from `from` to its end: a whole turn
 * when it ends where it began. */
static double CircleSweep(const double from[kProgramAxes], const PathMove* move) {
  int a, b, out;
  PlaneAxes(move->plane, &a, &b, &out);
  const double startAngle = atan2(from[b] - move->centre[1], from[a] - move->centre[0]);
  const double endAngle = atan2(move->end[b] - move->centre[1], move->end[a] - move->centre[0]);
  double sweep = endAngle - startAngle;
  if (move->increasing) {
    while (sweep <= 1e-12) sweep += 2.0 * kPi;
  } else {
    while (sweep >= -1e-12) sweep -= 2.0 * kPi;
  }
  return sweep;
}

int BuildContourPath(const int32_t start[kProgramAxes], const PathMove* moves, size_t count,
                     double angleToRadian, ContourPath* path) {
  path->count = 0;
  double at[kProgramAxes];
  for (int i = 0; i < kProgramAxes; ++i) at[i] = start[i];
  if (!AddPoint(path, at, 0)) return 0;
  for (size_t m = 0; m < count; ++m) {
    const PathMove* move = &moves[m];
    const double centre[2] = {move->centre[0], move->centre[1]};
    int a, b, out;
    PlaneAxes(move->plane, &a, &b, &out);
    int good = 1;
    switch (move->kind) {
      case kMoveLine: {
        double end[kProgramAxes];
        for (int i = 0; i < kProgramAxes; ++i) end[i] = move->end[i];
        good = AddPoint(path, end, 0);
        break;
      }
      case kMoveCircle:
        good = AddArc(path, at, move->plane, centre, CircleSweep(at, move), move->end[out]);
        break;
      case kMoveHelix: {
        const double sweep = fabs((double)move->sweep * angleToRadian);
        good = AddArc(path, at, move->plane, centre, move->increasing ? sweep : -sweep,
                      move->end[out]);
        break;
      }
    }
    if (!good) return 0;
    memcpy(at, path->points[path->count - 1], sizeof at);
  }
  return 1;
}

double ContourDistance(const ContourPath* path, const int32_t position[kProgramAxes],
                       int* onArc) {
  double p[kProgramAxes];
  for (int i = 0; i < kProgramAxes; ++i) p[i] = position[i];
  double best = INFINITY;
  *onArc = 0;
  for (size_t k = 1; k < path->count; ++k) {
    const double* from = path->points[k - 1];
    const double* to = path->points[k];
    double along = 0.0;
    double length = 0.0;
    for (int i = 0; i < kProgramAxes; ++i) {
      along += (p[i] - from[i]) * (to[i] - from[i]);
      length += (to[i] - from[i]) * (to[i] - from[i]);
    }
    double share = length > 0.0 ? along / length : 0.0;
    if (share < 0.0) share = 0.0;
    if (share > 1.0) share = 1.0;
    double squared = 0.0;
    for (int i = 0; i < kProgramAxes; ++i) {
      const double d = p[i] - (from[i] + share * (to[i] - from[i]));
      squared += d * d;
    }
    if (squared < best) {
      best = squared;
      *onArc = path->onArc[k];
    }
  }
  return path->count < 2 ? 0.0 : sqrt(best);
}

void AddContourSample(ContourError* error, double distance, int onArc) {
  if (distance > error->largest) error->largest = distance;
  if (onArc && distance > error->largestOnArcs) error->largestOnArcs = distance;
}
