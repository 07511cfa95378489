/*
 * The contour error of path_run: how far an actual position lies from the
 * programmed path (its lines, arcs and helix taken as one set of points),
 * and the largest such distance over a run.
 */
#ifndef VANTOR_CONTOUR_ERROR_H
#define VANTOR_CONTOUR_ERROR_H

#include <stddef.h>
#include <stdint.h>

#include "part_program.h"

/* The programmed path as short straight pieces, fine enough that the
 * pieces lie within kContourChordError of the arcs they stand for. */
enum { kContourPointCapacity = 8192 };
#define kContourChordError 0.01 /* position units */

typedef struct ContourPath {
  double points[kContourPointCapacity][kProgramAxes];
  int onArc[kContourPointCapacity]; /* the piece ending at this point lies on an arc */
  size_t count;
} ContourPath;

/* Builds the path of `moves` from `start`; 0 when it does not fit. */
int BuildContourPath(const int32_t start[kProgramAxes], const PathMove* moves, size_t count,
                     double angleToRadian, ContourPath* path);

/* The distance of `position` from the path; `*onArc` tells whether the
 * nearest piece lies on an arc or a helix. */
double ContourDistance(const ContourPath* path, const int32_t position[kProgramAxes], int* onArc);

/* The largest distances seen, overall and where the nearest piece was on
 * an arc, in position units. */
typedef struct ContourError {
  double largest;
  double largestOnArcs;
} ContourError;

void AddContourSample(ContourError* error, double distance, int onArc);

#endif
