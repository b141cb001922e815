// The boom-section tables that as-applied coverage objects draw and measure
// with: for every combination of sections switched on, which strips between
// the distinct section edges are covered and how wide they are together.
// Built by BuildSectionTables whenever the boom geometry is set; read on the
// user-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "positioning/coords/map_projection.h"

constexpr int kMaxBoomSections = 15;

struct CBoomSectionTables {
  std::int32_t sectionCount = 0;
  double implementWidth = 0.0;            // largest minus smallest edge, cm
  std::vector<std::int32_t> edgePositions;  // distinct edges ascending, cm (right of travel positive)
  std::vector<std::int32_t> edgeOffsets;    // the same in map units, at one map position
  bool edgesStale = true;
  std::vector<std::uint32_t> runs;   // per mask: bit k when the strip edge k .. k+1 is covered
  std::vector<std::int32_t> widths;  // per mask: covered width in cm, overlaps once
};

extern CBoomSectionTables g_sectionTables;
// The as-applied display type: 0 rate points, 2 boom-section polygons, any
// other value the coverage path (1 at start).
extern std::int32_t g_logDisplayType;

// n sections, edges = n pairs (left, right) in centimetres, in either order.
// Counts outside 0 to 15 are clamped.
void BuildSectionTables(int n, const std::int32_t* edges);
void SetLogDisplayType(int type);
// Converts stale edges to map units at p (east offsets along its parallel).
void UpdateSectionOffsets(MapPoint p);
// Index of the lowest set bit, -1 for 0.
int LowestSetBit(std::uint32_t x);
// The mask reduced to the sections in use.
std::uint32_t SectionMask(std::int32_t switchState);
// The covered width in cm of a switch state.
std::int32_t SectionWidth(std::int32_t switchState);
