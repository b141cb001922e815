// The small layer kinds: background layers (shapefiles and pictures), the
// prescription (rate) layer and the waypoint layer. Log layers and the
// project's field-boundary layer are kinds of their own.
#pragma once

#include "mapdoc/layers/layer.h"

// A background shapefile or picture shown under the log; never reports a change.
class CReadOnlyLayer : public CLayer {
 public:
  explicit CReadOnlyLayer(CWnd* owner) : CLayer(owner, kLayerReadOnly) {}
  bool IsModified() override { return false; }
};

// The prescription map of a variable-rate run: polygons carrying target
// rates, coloured by the default rate legend; never saved or exported.
class CVrtLayer : public CLayer {
 public:
  explicit CVrtLayer(CWnd* owner) : CLayer(owner, kLayerRate) {}
  void ApplyStyles() override;
  bool IsModified() override { return false; }
};

// Waypoints and the sample points of a sample grid.
class CWaypointLayer : public CLayer {
 public:
  explicit CWaypointLayer(CWnd* owner);
};
