/*
 * Measures how far actual positions lie from a programmed path and keeps the largest such
 * distances. BuildContourPath turns lines, circle moves and swept arcs into a chain of points,
 * each carrying its path length from the start. Arcs are cut into chords short enough to stay
 * within kContourChordError of the curve. It also records the path lengths where consecutive moves
 * meet at a turn larger than kContourCornerAngle. ContourDistance then finds the nearest point on
 * the chain and classifies it as corner, arc or line, and AddContourSample folds each result into
 * running maxima.
 */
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

/* An arc or helix about `centre` from `from` turning by `sweep` radians
 * (positive from the first plane axis towards the second), the axis
 * outside the plane going linearly to `outEnd`. */
typedef struct ArcMove {
  int a, b, out;
  double centre[2];
  double radius;
  double startAngle;
  double sweep;
  double outStart;
  double outEnd;
} ArcMove;

static ArcMove ArcOf(const double from[kProgramAxes], int32_t plane, const double centre[2],
                     double sweep, double outEnd) {
  ArcMove arc;
  PlaneAxes(plane, &arc.a, &arc.b, &arc.out);
  arc.centre[0] = centre[0];
  arc.centre[1] = centre[1];
  /* The radius and start angle come from `from`, so the arc begins exactly where the path already
     is; its end in the plane follows only from `sweep`. */
  arc.radius = hypot(from[arc.a] - centre[0], from[arc.b] - centre[1]);
  arc.startAngle = atan2(from[arc.b] - centre[1], from[arc.a] - centre[0]);
  arc.sweep = sweep;
  arc.outStart = from[arc.out];
  arc.outEnd = outEnd;
  return arc;
}

/* The point at `share` (0 at the start, 1 at the end) of the arc. */
static void ArcPoint(const ArcMove* arc, double share, double point[kProgramAxes]) {
  const double angle = arc->startAngle + arc->sweep * share;
  point[arc->a] = arc->centre[0] + arc->radius * cos(angle);
  point[arc->b] = arc->centre[1] + arc->radius * sin(angle);
  point[arc->out] = arc->outStart + (arc->outEnd - arc->outStart) * share;
}

/* The direction of travel at `share` of the arc (not of unit length). */
static void ArcDirection(const ArcMove* arc, double share, double direction[kProgramAxes]) {
  const double angle = arc->startAngle + arc->sweep * share;
  /* These are the derivatives of ArcPoint with respect to `share`, e.g. d/dshare of r·cos(θ0 +
     sweep·share) is −r·sweep·sin(angle); the axis outside the plane moves at a constant rate. */
  direction[arc->a] = -arc->radius * arc->sweep * sin(angle);
  direction[arc->b] = arc->radius * arc->sweep * cos(angle);
  direction[arc->out] = arc->outEnd - arc->outStart;
}

/* Appends a point with its running path length and returns 0, leaving the path unchanged, once
   kContourPointCapacity is reached; e.g. going from (0,0,0) to (3,4,0) adds 5 to the previous
   length. */
static int AddPoint(ContourPath* path, const double point[kProgramAxes], int onArc) {
  if (path->count >= kContourPointCapacity) return 0;
  double along = 0.0;
  if (path->count > 0) {
    const double* last = path->points[path->count - 1];
    double squared = 0.0;
    for (int i = 0; i < kProgramAxes; ++i) squared += (point[i] - last[i]) * (point[i] - last[i]);
    along = path->along[path->count - 1] + sqrt(squared);
  }
  memcpy(path->points[path->count], point, sizeof path->points[0]);
  path->onArc[path->count] = onArc;
  path->along[path->count] = along;
  ++path->count;
  return 1;
}

static int AddArc(ContourPath* path, const ArcMove* arc) {
  const double radius = arc->radius;
  /* A chord spanning angle `step` bulges r·(1 − cos(step/2)) from the arc, so this step makes that
     bulge equal the chord error; radius 100 with error 0.01 gives acos(0.9999)·2 ≈ 0.028 rad. */
  double step = radius > kContourChordError ? 2.0 * acos(1.0 - kContourChordError / radius) : kPi;
  /* Caps the step at π/8 so small arcs still get several pieces, and the negated test also catches
     a NaN or zero step. */
  if (!(step > 0.0) || step > kPi / 8.0) step = kPi / 8.0;
  /* A zero sweep gives no pieces and adds no points; the loop starts at 1 because the arc's start
     point is already the path's last point. */
  const size_t pieces = (size_t)ceil(fabs(arc->sweep) / step);
  for (size_t i = 1; i <= pieces; ++i) {
    double point[kProgramAxes];
    ArcPoint(arc, (double)i / (double)pieces, point);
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
  /* Forces the sweep into (0, 2π] when increasing or [−2π, 0) otherwise, so equal start and end
     angles give a whole turn; start 0 and end −π/2 increasing gives 3π/2. */
  if (move->increasing) {
    while (sweep <= 1e-12) sweep += 2.0 * kPi;
  } else {
    while (sweep >= -1e-12) sweep -= 2.0 * kPi;
  }
  return sweep;
}

/* The angle between two directions; 0 when either has no length. */
static double TurnAngle(const double u[kProgramAxes], const double v[kProgramAxes]) {
  double dot = 0.0, uu = 0.0, vv = 0.0;
  for (int i = 0; i < kProgramAxes; ++i) {
    dot += u[i] * v[i];
    uu += u[i] * u[i];
    vv += v[i] * v[i];
  }
  if (!(uu > 0.0) || !(vv > 0.0)) return 0.0;
  /* Clamps against rounding slightly past ±1, which would make acos return NaN. */
  double cosine = dot / sqrt(uu * vv);
  if (cosine > 1.0) cosine = 1.0;
  if (cosine < -1.0) cosine = -1.0;
  return acos(cosine);
}

static int HasLength(const double direction[kProgramAxes]) {
  for (int i = 0; i < kProgramAxes; ++i) {
    if (direction[i] != 0.0) return 1;
  }
  return 0;
}

int BuildContourPath(const int32_t start[kProgramAxes], const PathMove* moves, size_t count,
                     double angleToRadian, double cornerReach, ContourPath* path) {
  path->count = 0;
  path->cornerCount = 0;
  /* A negative reach is treated as 0. */
  path->cornerReach = cornerReach > 0.0 ? cornerReach : 0.0;
  double at[kProgramAxes];
  for (int i = 0; i < kProgramAxes; ++i) at[i] = start[i];
  if (!AddPoint(path, at, 0)) return 0;
  /* The direction in which the path last moved; a move of no length
   * leaves it as it was, so a corner behind one is still seen. */
  double lastExit[kProgramAxes] = {0.0, 0.0, 0.0};
  for (size_t m = 0; m < count; ++m) {
    const PathMove* move = &moves[m];
    /* The path length where this move begins, which is where any corner it makes is recorded. */
    const double junction = path->along[path->count - 1];
    const double centre[2] = {move->centre[0], move->centre[1]};
    int a, b, out;
    PlaneAxes(move->plane, &a, &b, &out);
    double entry[kProgramAxes];
    double exit[kProgramAxes];
    int good = 1;
    if (move->kind == kMoveLine) {
      double end[kProgramAxes];
      for (int i = 0; i < kProgramAxes; ++i) {
        end[i] = move->end[i];
        entry[i] = exit[i] = end[i] - at[i];
      }
      good = AddPoint(path, end, 0);
    } else {
      double sweep = 0.0;
      if (move->kind == kMoveCircle) {
        sweep = CircleSweep(at, move);
      } else {
        /* Only the magnitude of the move's sweep is used, scaled to radians; the direction comes
           from `increasing`. */
        sweep = fabs((double)move->sweep * angleToRadian);
        if (!move->increasing) sweep = -sweep;
      }
      const ArcMove arc = ArcOf(at, move->plane, centre, sweep, move->end[out]);
      ArcDirection(&arc, 0.0, entry);
      ArcDirection(&arc, 1.0, exit);
      good = AddArc(path, &arc);
    }
    if (!good) return 0;
    if (HasLength(entry) && TurnAngle(lastExit, entry) > kContourCornerAngle) {
      if (path->cornerCount >= kProgramCapacity) return 0;
      path->corners[path->cornerCount++] = junction;
    }
    if (HasLength(exit)) memcpy(lastExit, exit, sizeof lastExit);
    /* Continues from the last point actually added, which for an arc is its computed end rather
       than move->end. */
    memcpy(at, path->points[path->count - 1], sizeof at);
  }
  return 1;
}

/* Whether the path length `along` lies within the reach of a corner. */
static int NearCorner(const ContourPath* path, double along) {
  for (size_t i = 0; i < path->cornerCount; ++i) {
    if (fabs(along - path->corners[i]) <= path->cornerReach) return 1;
  }
  return 0;
}

double ContourDistance(const ContourPath* path, const int32_t position[kProgramAxes],
                       ContourPlace* place) {
  double p[kProgramAxes];
  for (int i = 0; i < kProgramAxes; ++i) p[i] = position[i];
  double best = INFINITY;
  size_t nearest = 0;
  double nearestAlong = 0.0;
  /* Projects the position onto each piece, clamping to its ends, and keeps the piece with the
     smallest squared distance. */
  for (size_t k = 1; k < path->count; ++k) {
    const double* from = path->points[k - 1];
    const double* to = path->points[k];
    double along = 0.0;
    double length = 0.0;
    for (int i = 0; i < kProgramAxes; ++i) {
      along += (p[i] - from[i]) * (to[i] - from[i]);
      length += (to[i] - from[i]) * (to[i] - from[i]);
    }
    /* A piece of zero length is measured from its start point. */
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
      nearest = k;
      /* The nearest point's path length is interpolated from the lengths at the piece's ends, for
         the corner test below. */
      nearestAlong = path->along[k - 1] + share * (path->along[k] - path->along[k - 1]);
    }
  }
  /* With a single point the path has no piece, and the distance is reported as 0 on a line. */
  if (nearest == 0) {
    *place = kOnLine;
    return 0.0;
  }
  /* The corner test takes precedence over the kind of piece; onArc[nearest] describes the piece
     ending at point `nearest`. */
  if (NearCorner(path, nearestAlong)) {
    *place = kAtCorner;
  } else {
    *place = path->onArc[nearest] ? kOnArc : kOnLine;
  }
  return sqrt(best);
}

/* Only raises maxima, so the caller sets the starting values; samples on lines count toward
   `largest` alone. */
void AddContourSample(ContourError* error, double distance, ContourPlace place) {
  if (distance > error->largest) error->largest = distance;
  if (place == kOnArc && distance > error->largestOnArcs) error->largestOnArcs = distance;
  if (place == kAtCorner && distance > error->largestAtCorners) {
    error->largestAtCorners = distance;
  }
}
