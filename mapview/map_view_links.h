// What the map canvas reaches of its neighbours that are built after it: the
// guidance manager and the vehicle-location link. Each neighbour installs its
// hook when it is built (tests install fakes); while a hook is missing the
// canvas does without it, as described at each one.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/records/quantity.h"
#include "mapdoc/draw/map_dc.h"
#include "platform/cstring.h"

// ---- guidance

// What the map draws of the guidance manager. The manager fills the fields
// under the guidance engine's lock in DrawOverlay; the map reads them as last
// refreshed.
struct GuidanceMapState {
  bool active = false;
  // The guidance line in map units and the same line in the heading-up frame
  // of the guidance view (one count for both).
  std::vector<MapPoint> lineMap;
  std::vector<MapPoint> lineGuide;
  MapPoint vehicleMap{0, 0};
  MapPoint vehicleGuide{0, 0};
  // The origin of the guidance frame; (0, 0) while it is not set.
  MapPoint origin{0, 0};
  bool returnMarkSet = false;
  MapPoint returnMarkMap{0, 0};
  MapPoint returnMarkGuide{0, 0};
};

class CMapGuidance {
 public:
  virtual ~CMapGuidance() = default;
  virtual const GuidanceMapState& State() const = 0;
  // Refreshes the line, the vehicle positions and the return mark from the
  // engine; gives the pass number, the distance and the vehicle's direction
  // in the guidance frame (radians).
  virtual void DrawOverlay(int& pass, CQuantity& distance, double& direction) = 0;
  // A press of one of the map's two guidance buttons (0 or 1).
  virtual void PressButton(int button) = 0;
  // The two status texts; how many are filled (0, 1 or 2).
  virtual int GetStatusTexts(CString& first, CString& second) = 0;
  // The guidance menu window of the map page is visible.
  virtual bool IsMenuVisible() const = 0;
};
// The guidance manager, or null while none exists.
CMapGuidance* GetMapGuidance();
void SetMapGuidance(CMapGuidance* guidance);

// ---- the vehicle-location link

// The map canvas hands each fix to the vehicle-location link, which the sync
// subsystem (built after the map view) installs; while it is missing, fixes
// go nowhere else.
struct MapCanvasLinks {
  // Latitude, longitude, speed in km/h, heading.
  std::function<void(double latitude, double longitude, double speedKmh, int heading)> setLinkPosition;
};
// Tests replace them whole.
void SetMapCanvasLinks(MapCanvasLinks links);
MapCanvasLinks& GetMapCanvasLinks();
