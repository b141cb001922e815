// A logged field for the map view's pictures and benchmarks: a field
// boundary with soil-zone polygons in a background layer, a path logged pass
// by pass across it in the active log layer, a few points, and an aerial
// picture layer under them. Everything is placed on the ground in metres
// east and north of the field's south-west corner.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/objects/map_features.h"
#include "platform/files.h"
#include "positioning/coords/map_projection.h"

namespace field_scene {

struct Ground {
  MapPoint corner;       // the south-west corner
  double unitsPerMetre;  // map units per metre at the corner

  explicit Ground(double latitude = 44.95, double longitude = -93.25) {
    GetMapProjection()->LatLongToMap(latitude, longitude, corner);
    unitsPerMetre = 50.0 / std::cos(latitude * 3.141592653589793 / 180.0);
  }
  MapPoint At(double east, double north) const {
    return MapPoint{corner.X + static_cast<std::int32_t>(std::lround(east * unitsPerMetre)),
                    corner.Y - static_cast<std::int32_t>(std::lround(north * unitsPerMetre))};
  }
};

inline CMapVertex Vertex(MapPoint p) {
  CMapVertex v;
  v.position = p;
  return v;
}

inline void AddRing(CLayer& layer, const Ground& g, std::initializer_list<std::pair<double, double>> ring) {
  CMapObject* area = layer.CreateObject(kObjectBoundary, -1, true);
  for (auto [e, n] : ring) area->AddVertex(Vertex(g.At(e, n)));
  area->Close();
}

// Soil zones: a columns x rows checkerboard of small quadrilaterals inside
// width x height metres.
inline void AddZones(CLayer& layer, const Ground& g, int columns, int rows, double width, double height) {
  const double w = width / columns, h = height / rows;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const double e = c * w, n = r * h;
      // A little skew so that the zones look surveyed rather than drawn.
      const double s = ((r * 7 + c * 3) % 5) * 0.04 * w;
      AddRing(layer, g, {{e + s, n}, {e + w, n + s}, {e + w - s, n + h}, {e, n + h - s}});
    }
}

// Passes back and forth, swath metres apart, points per pass vertices each,
// up to total vertices in all; one path object per pass.
inline int AddPasses(CLayer& layer, const Ground& g, double length, double swath, int passes, int pointsPerPass,
                     double startEast = 10.0, double startNorth = 10.0) {
  int count = 0;
  for (int p = 0; p < passes; ++p) {
    CMapObject* path = layer.CreateObject(kObjectPath, -1, true);
    const double north = startNorth + p * swath;
    for (int i = 0; i < pointsPerPass; ++i) {
      const double t = static_cast<double>(i) / (pointsPerPass - 1);
      const double east = startEast + ((p % 2) ? (1.0 - t) : t) * length;
      // The driver wanders a little off the line.
      const double wobble = 0.4 * std::sin(east * 0.05 + p);
      path->AddVertex(Vertex(g.At(east, north + wobble)));
      ++count;
    }
  }
  return count;
}

// A 24-bit BMP of an aerial-looking picture (fields of green and brown).
inline std::string AerialBmp(int w, int h) {
  const int row = (w * 3 + 3) & ~3;
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
  std::string b(size, '\0');
  auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  put32(34, static_cast<std::uint32_t>(row * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool stripe = ((x / 24) + (y / 40)) % 2 == 0;
      const int noise = ((x * 31 + y * 17) % 13);
      const int r = stripe ? 150 + noise : 110 + noise, gr = stripe ? 170 + noise : 140 + noise,
                bl = stripe ? 110 : 80;
      const size_t at = 54 + static_cast<size_t>(y * row + x * 3);
      b[at] = static_cast<char>(bl);
      b[at + 1] = static_cast<char>(gr);
      b[at + 2] = static_cast<char>(r);
    }
  return b;
}

// A picture layer from a BMP of w x h pixels placed over width x height
// metres from the corner; the file and its placement file are written under
// the device root at the device path (ending ".bmp").
inline CLayer* MakePictureLayer(const Ground& g, const CString& devicePath, int w, int h, double width,
                                double height, void (*write)(const CString&, const std::string&)) {
  write(devicePath, AerialBmp(w, h));
  const MapPoint topLeft = g.At(0.0, height), bottomRight = g.At(width, 0.0);
  const CString name = devicePath.Mid(devicePath.ReverseFind(u'\\') + 1);
  const CString ini = devicePath.Left(devicePath.ReverseFind(u'.')) + u".ini";
  std::string text = "[" + platform::ToUtf8(name.view()) + "]\r\nRWPOSX=" + std::to_string(topLeft.X) +
                     "\r\nRWPOSY=" + std::to_string(topLeft.Y) + "\r\nRWScaleX=" +
                     std::to_string(bottomRight.X - topLeft.X) + "\r\nRWScaleY=" +
                     std::to_string(bottomRight.Y - topLeft.Y) + "\r\n";
  write(ini, text);
  auto* layer = new CLayer(nullptr, kLayerReadOnly);
  layer->SetFilePath(devicePath);
  layer->Open(nullptr, true);
  layer->Load(nullptr, false);
  return layer;
}

}  // namespace field_scene
