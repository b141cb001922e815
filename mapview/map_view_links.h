// What the map canvas reaches of its neighbours that are built after it or
// beside it: the guidance manager, the logging controller and the log layer,
// the data-item catalog, the map page, the map tools and the vehicle-location
// link. Each neighbour installs its hook when it is built (tests install
// fakes); while a hook is missing the canvas does without it, as described at
// each one.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/records/quantity.h"
#include "mapdoc/draw/map_dc.h"
#include "platform/cstring.h"

class CLayer;
class CMapCanvas;
class CMapTool;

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

// ---- the map's other neighbours

struct MapCanvasLinks {
  // The logging controller of the map document (GetLogController): whether
  // one exists, its mode (1 automatic, 2 manual), its state (0 idle,
  // 1 logging, 2 paused, 3 waiting), its log type (1 boundary, 2 path,
  // 3 points, 4 as-applied), the marker mode and the photo point.
  std::function<bool()> hasLogController;
  std::function<int()> logMode;
  std::function<int()> logState;
  std::function<int()> logType;
  std::function<void(int mode)> setMarkerMode;
  std::function<void()> logPhotoPoint;

  // The active log layer: the extent of the object being logged (false, or
  // left = 0x7FFFFFFF, when there is none) and whether it has an image
  // attribute.
  std::function<bool(CLayer& log, RECT& extent)> loggedObjectExtent;
  std::function<bool(CLayer& log)> hasImageAttribute;

  // The data-item catalog: published values and the current display
  // template's six slots (item id, 0 or less for an empty slot), with the
  // label and the value text of an item.
  std::function<void(int id, const CString& text)> setItemText;
  std::function<void(int id, double value)> setItemNumber;
  std::function<void(int id, long value)> setItemInteger;
  std::function<int(int slot)> slotItem;
  std::function<CString(int id)> itemLabel;
  std::function<CString(int id)> itemText;

  // The map page: its zoom buttons and whether it shows its swapped layout.
  std::function<void(bool show)> showZoomButtons;
  std::function<bool()> isSwappedLayout;

  // The map tools: a new tool for a tool code, owned by the caller (null for
  // an unknown code).
  std::function<CMapTool*(int code, CMapCanvas& canvas, CMapDC& dc)> makeTool;

  // The vehicle-location link: latitude, longitude, speed in km/h, heading.
  std::function<void(double latitude, double longitude, double speedKmh, int heading)> setLinkPosition;
};
// The links start wired to the neighbours that exist (whether the map
// document has a logging controller, the log layer, the data-item catalog);
// the rest are
// installed by their subsystems. Tests replace them whole.
void SetMapCanvasLinks(MapCanvasLinks links);
MapCanvasLinks& GetMapCanvasLinks();
MapCanvasLinks GetBuiltInMapCanvasLinks();
