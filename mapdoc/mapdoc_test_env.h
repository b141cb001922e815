// Helpers of the map document's tests: a clean device (fresh device root,
// empty registry, settings at their defaults, the data folder ".", no windows
// and no recorded message boxes), vertices and shapes built from map points,
// and the recorded drawing calls of one kind.
#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/map_object.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"

// The map objects' factory of one kind, as a slot a HookScope keeps.
inline HookSlot ObjectKindSlot(int typeCode) {
  return MakeHookSlot<ObjectKindFactory>(
      [typeCode] { return GetObjectKindFactory(typeCode); },
      [typeCode](ObjectKindFactory factory) { SetObjectKindFactory(typeCode, std::move(factory)); });
}

// Field objects installed for one test, and taken away again at its end so
// that no later test finds the field kind.
struct ScopedFieldObjects {
  ScopedFieldObjects() { InstallFieldObjects(); }
  HookScope hooks{ObjectKindSlot(kObjectField)};
};

class MapDocTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetApplicationFolders();
    DeleteAppSettings();
    platform::test::ResetUi();
  }
  void TearDown() override {
    g_pixelSize = 0;  // hit tests set it as a drawing would
    platform::test::ResetUi();
    DeleteAppSettings();
    ResetApplicationFolders();
    DeviceTest::TearDown();
  }

  static CAppSettings& Settings() { return *GetAppSettings(); }
  static const std::vector<platform::test::MessageBoxRecord>& Boxes() { return platform::test::MessageBoxes(); }

  // Little-endian bytes of a legend file.
  static std::string LegendBytes(std::initializer_list<std::pair<double, uint32_t>> breaks,
                                 const char* tag = "LEGEND0001") {
    std::string bytes(tag, std::strlen(tag));
    for (auto [value, colour] : breaks) {
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(bits >> (8 * i)));
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(colour >> (8 * i)));
    }
    return bytes;
  }
};

namespace mapdoc_test {

inline CMapVertex Vertex(MapPoint p, double offset = 0.0, int side = kOffsetNone) {
  CMapVertex v;
  v.position = p;
  v.offsetDistance = offset;
  v.offsetSide = side;
  return v;
}

// An object of the kind with one vertex per point, each with the offset.
template <class Kind>
std::unique_ptr<Kind> Make(const std::vector<MapPoint>& points, double offset = 0.0, int side = kOffsetNone) {
  auto object = std::make_unique<Kind>(0);
  for (MapPoint p : points) object->AddVertex(Vertex(p, offset, side));
  return object;
}

// The recorded calls of one name, in order. Polyline and Polygon record their
// point count first; it stays as args[0].
inline std::vector<platform::GdiCall> CallsNamed(HDC hdc, const std::string& name) {
  std::vector<platform::GdiCall> out;
  for (const platform::GdiCall& c : platform::RecordedCalls(hdc))
    if (c.name == name) out.push_back(c);
  return out;
}

}  // namespace mapdoc_test
