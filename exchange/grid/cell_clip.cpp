/*
 * Clips a closed ring of map points to a four-cornered cell, one edge after another, each stage
 * reading the list the previous one wrote. A stage sorts points by the side test, inserts a
 * computed crossing where the ring changes sides, closes the result and strips vertices that add
 * no shape. The functions keep no state between calls. The corners must come in the order that
 * puts the cell's interior on the inner side of each edge, or the clip keeps the wrong part.
 */
#include "exchange/grid/cell_clip.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kOneDegree = 0.017453292519943295;
constexpr double kAlmostHalfTurn = 3.12413936106985;  // 179 degrees

// The difference of two map coordinates, taken in 64 bits: coordinates far
// apart on the map plane would overflow a 32-bit difference.
double Diff(std::int32_t a, std::int32_t b) { return static_cast<double>(static_cast<std::int64_t>(a) - b); }

// Adds 0.5 and truncates towards zero to 32 bits.
std::int32_t RoundHalfUp(double v) { return static_cast<std::int32_t>(v + 0.5); }

}  // namespace

bool IsInsideEdge(MapPoint p, MapPoint a, MapPoint b) {
  // The sign of the cross product tells the side: p (1500, 1500) against (1000, 1000) -> (2000,
  // 1000) gives 500 * 1000 - 0 = 500000, inside. Zero counts as inside, so points on the edge
  // survive.
  return Diff(p.Y, a.Y) * Diff(b.X, a.X) - Diff(b.Y, a.Y) * Diff(p.X, a.X) >= 0.0;
}

MapPoint IntersectEdge(MapPoint s1, MapPoint s2, MapPoint a, MapPoint b) {
  MapPoint r{0, 0};
  const bool segmentVertical = s1.X == s2.X;
  const bool edgeVertical = a.X == b.X;
  if (segmentVertical && !edgeVertical) {
    r.X = s1.X;
    r.Y = a.Y + RoundHalfUp(Diff(b.Y, a.Y) / Diff(b.X, a.X) * Diff(r.X, a.X));
  } else if (edgeVertical && !segmentVertical) {
    r.X = a.X;
    r.Y = s1.Y + RoundHalfUp(Diff(s2.Y, s1.Y) / Diff(s2.X, s1.X) * Diff(r.X, s1.X));
  } else if (segmentVertical && edgeVertical) {
    r = s2;
  } else {
    const double mS = Diff(s2.Y, s1.Y) / Diff(s2.X, s1.X);
    const double mE = Diff(b.Y, a.Y) / Diff(b.X, a.X);
    if (mS == mE) {
      r = s2;
    } else {
      const double xd = (a.Y - mE * a.X - s1.Y + mS * s1.X) / (mS - mE);
      const double yd = (xd - s1.X) * mS + s1.Y;
      // Lines that are almost parallel can cross very far away. The range check keeps the cast
      // within 32 bits, and an X outside it becomes -1.
      r.X = xd > 0.0 && xd <= 2100000000.0 ? RoundHalfUp(xd) : -1;
      r.Y = RoundHalfUp(yd);
    }
  }
  if (std::llabs(static_cast<long long>(r.X) - a.X) < 3 && std::llabs(static_cast<long long>(r.Y) - a.Y) < 3) r = a;
  if (std::llabs(static_cast<long long>(r.X) - b.X) < 3 && std::llabs(static_cast<long long>(r.Y) - b.Y) < 3) r = b;
  return r;
}

void AddPointUnlessRepeat(CPointList& list, MapPoint point) {
  if (list.GetCount() > 0 && list.GetTail()->value == point) return;
  list.AddTail(point);
}

double DirectionAngle(MapPoint p, MapPoint q) {
  const double squared = PointDistanceSquared(p, q);
  if (squared == 0.0) return 0.0;
  const double s = std::asin(static_cast<double>(p.Y - q.Y) / std::sqrt(squared));
  // Arcsine covers only half a turn, so points with the smaller X are mirrored by pi - s, and
  // negative angles on the other side go up by a full turn: -pi/4 becomes 7 pi/4.
  if (p.X < q.X) return kPi - s;
  return s >= 0.0 ? s : s + 2.0 * kPi;
}

bool IsNearlyStraight(MapPoint p1, MapPoint p2, MapPoint p3) {
  if (p1 == p2 || p2 == p3 || p1 == p3) return true;
  // Folded into 0 to pi, the difference ends near 0 or near pi for a straight run, and near either
  // end for a spike. For (0, 0), (500, 3), (1000, 0) it is about 0.012, below the 0.0175 of one
  // degree.
  double d = DirectionAngle(p2, p1) - DirectionAngle(p2, p3);
  while (d < 0.0) d += kPi;
  while (d > kPi) d -= kPi;
  return d < kOneDegree || d > kAlmostHalfTurn;
}

void SimplifyRing(CPointList& ring) {
  if (ring.GetCount() <= 3) return;
  // The closing copy goes first, or it would coincide with its neighbour, the head, and count as a
  // vertex to remove.
  ring.RemoveTail();
  bool removed = true;
  while (removed && ring.GetCount() >= 3) {
    removed = false;
    // Starting with the tail as the middle point makes the walk cyclic, so the vertices at the
    // seam are tested too. After a removal the walk restarts, because the neighbours have changed.
    MapPoint cur = ring.GetTail()->value;
    MapPoint prev = ring.GetTail()->prev->value;
    for (CPointNode* n = ring.GetHead(); n; n = n->next) {
      const MapPoint next = n->value;
      if (IsNearlyStraight(prev, cur, next)) {
        ring.Remove(cur);
        removed = true;
        break;
      }
      prev = cur;
      cur = next;
    }
  }
  if (ring.GetCount() > 2) ring.AddTail(ring.GetHead()->value);
}

void ClipRingToEdge(const CPointList& input, CPointList& output, MapPoint a, MapPoint b) {
  output.RemoveAll();
  if (input.GetCount() < 3) return;
  MapPoint prev = input.GetHead()->value;
  bool prevInside = IsInsideEdge(prev, a, b);
  // The walk begins at the second point; the first is emitted only when its closing copy comes
  // round.
  for (CPointNode* n = input.GetHead()->next; n; n = n->next) {
    const MapPoint cur = n->value;
    const bool curInside = IsInsideEdge(cur, a, b);
    if (curInside) {
      if (!prevInside) AddPointUnlessRepeat(output, IntersectEdge(prev, cur, a, b));
      AddPointUnlessRepeat(output, cur);
    } else if (prevInside) {
      AddPointUnlessRepeat(output, IntersectEdge(prev, cur, a, b));
    }
    prev = cur;
    prevInside = curInside;
  }
  if (output.GetCount() > 2) output.AddTail(output.GetHead()->value);
  SimplifyRing(output);
}

void ClipRingToCell(const CPointList& ring, const MapPoint corners[4], CPointList& out) {
  // Two scratch lists alternate, so no stage reads the list it clears: the results go to stage 0,
  // stage 1, stage 0 and then out.
  CPointList stage[2];
  const CPointList* in = &ring;
  for (int k = 0; k < 4; ++k) {
    CPointList& next = k == 3 ? out : stage[k % 2];
    ClipRingToEdge(*in, next, corners[k], corners[(k + 1) % 4]);
    in = &next;
  }
}
