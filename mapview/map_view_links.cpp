/*
 * Keeps the program's one guidance pointer, which it does not own, and one set of canvas hooks,
 * built at first use.
 */
#include "mapview/map_view_links.h"

namespace {

CMapGuidance* g_guidance = nullptr;

MapCanvasLinks& Links() {
  static MapCanvasLinks links;
  return links;
}

}  // namespace

CMapGuidance* GetMapGuidance() { return g_guidance; }
void SetMapGuidance(CMapGuidance* guidance) { g_guidance = guidance; }

void SetMapCanvasLinks(MapCanvasLinks links) { Links() = std::move(links); }
MapCanvasLinks& GetMapCanvasLinks() { return Links(); }
