// One logged position with its fix data, and the linked vertex list that
// boundaries, paths and as-applied swaths keep their vertices in.
#pragma once

#include <cstdint>

#include "foundation/containers/linked_list.h"
#include "positioning/coords/map_projection.h"

// Values of CMapVertex::offsetSide.
constexpr std::int32_t kOffsetNone = 0;
constexpr std::int32_t kOffsetLeft = 1;
constexpr std::int32_t kOffsetRight = 2;
constexpr std::int32_t kOffsetBearing = 3;

struct CMapVertex {
  std::int32_t pointNumber = 0;  // the point's row in the layer's channel-value table (0 none)
  std::int32_t partNumber = 0;   // the object (part) within the layer
  std::int32_t recordId = 0;     // attribute row of the owning object; < 1 none
  std::uint32_t fixTime = 0;     // whole seconds since 1970 (good to 2106)
  MapPoint position{0, 0};       // the logged position
  MapPoint offsetPosition{0, 0}; // moved by the offset; (0,0) not set
  double altitude = 0.0;
  std::int32_t quality = 0;
  double offsetDistance = 0.0;   // the user's distance unit
  std::int32_t offsetSide = kOffsetNone;
  double offsetBearing = 0.0;    // degrees clockwise from north, for kOffsetBearing
  double speed = 0.0;
  double heading = 0.0;          // whole degrees
  std::int32_t markers = 0;      // non-zero: a marker point
  std::int32_t switchState = 0;  // boom section bits; -1 all on
  double hdop = 0.0;
  std::int32_t satellites = 0;
  double legendValue = 0.0;

  // Zeroes everything but quality, speed and heading, which callers set.
  void Reset();
  // offsetPosition when both its coordinates are above 0, else position.
  MapPoint GetPosition() const {
    return offsetPosition.X > 0 && offsetPosition.Y > 0 ? offsetPosition : position;
  }
  bool SamePosition(const CMapVertex& other) const { return position == other.position; }
};

// Vertex nodes: the vertex, then the next and previous links.
using CVertexNode = CLinkedList<CMapVertex>::Node;

// A counted, doubly linked list of vertex nodes; it owns its nodes.
class CVertexList : public CLinkedList<CMapVertex> {
 public:
  // A new node holding a copy, linked at the tail; the stored vertex.
  CMapVertex* AddTail(const CMapVertex& vertex) { return &CLinkedList<CMapVertex>::AddTail(vertex)->value; }
  CVertexNode* GetHead() const { return head(); }
  CVertexNode* GetTail() const { return tail(); }
  int GetCount() const { return count(); }
};
