/*
 * The contour error of path_run: how far an actual position lies from the
 * programmed path (its lines, arcs and helix taken as one set of points),
 * and the largest such distance over a run, overall, on the arcs and at the
 * corners.
 */
#ifndef VANTOR_CONTOUR_ERROR_H
#define VANTOR_CONTOUR_ERROR_H

#include <stddef.h>
#include <stdint.h>

#include "part_program.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The programmed path as short straight pieces, fine enough that the
 * pieces lie within kContourChordError of the arcs they stand for. */
enum { kContourPointCapacity = 8192 };
#define kContourChordError 0.01 /* position units */
/* Where two moves meet at a larger angle between their directions, the
 * path turns a corner; smaller turns are the rounding of integer end
 * points and centres. */
#define kContourCornerAngle 0.01 /* radians */

/* Where a position counts: on a line, on an arc or helix, or at a corner. */
typedef enum ContourPlace { kOnLine, kOnArc, kAtCorner } ContourPlace;

typedef struct ContourPath {
  double points[kContourPointCapacity][kProgramAxes];
  int onArc[kContourPointCapacity]; /* the piece ending at this point lies on an arc */
  double along[kContourPointCapacity]; /* path length from the start to this point */
  size_t count;
  double corners[kProgramCapacity]; /* path lengths at which the path turns a corner */
  size_t cornerCount;
  /* How far along the path on either side of a corner a position counts
   * to it: the drives lag their demand by about velocity / kv, so while
   * the demand has left a corner the actual position is still rounding it. */
  double cornerReach;
} ContourPath;

/* Builds the path of `moves` from `start`, with corners reaching
 * `cornerReach` along the path; 0 when it does not fit. */
int BuildContourPath(const int32_t start[kProgramAxes], const PathMove* moves, size_t count,
                     double angleToRadian, double cornerReach, ContourPath* path);

/* The distance of `position` from the path; `*place` tells where it counts:
 * at a corner when the nearest point of the path lies within the corner
 * reach of one, else on the kind of the nearest piece. */
double ContourDistance(const ContourPath* path, const int32_t position[kProgramAxes],
                       ContourPlace* place);

/* The largest distances seen, overall, on the arcs and at the corners, in
 * position units. */
typedef struct ContourError {
  double largest;
  double largestOnArcs;
  double largestAtCorners;
} ContourError;

void AddContourSample(ContourError* error, double distance, ContourPlace place);

#ifdef __cplusplus
}
#endif

#endif
