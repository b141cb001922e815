// Sideways offset of a guidance polyline and its densification. A naive
// offset folds over itself on the inner side of bends tighter than the
// offset, so the offset first straightens such bends until their radius
// reaches the offset; densifying then puts one smoothed point into every
// segment longer than a spacing. Points are in the order of the line's
// direction, metres of the engine's local frame.
#pragma once

#include "guidance/engine/nav_types.h"

// Offsets `points` (count n) by `offset` metres, positive to the right of the
// line's direction, into `out` (room for n points) and sets `outCount`.
// Nothing is written when n < 3.
void OffsetPolyline(double offset, const NavPoint* points, int n, NavPoint* out, int* outCount);

// Copies `points` (count n) into `out`, adding one smoothed point into every
// segment longer than `spacing`. `count` holds the capacity of `out` on entry
// and the number of points written on return. False when n < 2 or when the
// output reached its capacity (it is then incomplete).
bool DensifyPolyline(const NavPoint* points, int n, NavPoint* out, int* count, double spacing);
