// Helpers of the map view's tests: a clean device with a canvas of a chosen
// client size on a host window, a guidance manager and map tools that record
// what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapview/items/data_item_catalog.h"
#include "mapview/items/data_item_catalog_test_env.h"
#include "mapview/map_canvas.h"
#include "mapview/map_view_links.h"
#include "platform/ui/sound.h"

namespace mapview_test {

class Host : public CWnd {
 public:
  Host(int w, int h) { CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, 0); }
};

class FakeGuidance : public CMapGuidance {
 public:
  const GuidanceMapState& State() const override { return state; }
  void DrawOverlay(int& pass, CQuantity&, double& direction) override {
    ++overlays;
    pass = passNumber;
    direction = heading;
  }
  void PressButton(int button) override { presses.push_back(button); }
  int GetStatusTexts(CString& first, CString& second) override {
    first = texts[0];
    second = texts[1];
    return textCount;
  }
  bool IsMenuVisible() const override { return menuVisible; }

  GuidanceMapState state;
  int overlays = 0;
  int passNumber = 7;
  double heading = 0.0;
  std::vector<int> presses;
  CString texts[2];
  int textCount = 0;
  bool menuVisible = false;
};

// What a canvas on a bare window asks of its host: no page around it to
// tell; the tools are the test's own.
class BareHost : public CMapCanvasHost {
 public:
  CMapTool* MakeTool(int, CMapCanvas&, CMapDC&) override { return nullptr; }
  void ShowZoomButtons(bool) override {}
  bool IsSwappedLayout() const override { return false; }
  void ShowNavigationIndicator(const MapPoint*) override {}
  void RemoveNavigationIndicator() override {}
  void ShowMeasureWindow() override {}
  void RemoveMeasureWindow() override {}
};

// The map document's logging controller for the tests of what the map shows
// of it: in the state, mode and log type a test gives, and deaf to the bus,
// so that the test's fixes log nothing and its scene stays as drawn.
class HeldController : public CLogController {
 public:
  HeldController(CLogLayer* layer, std::int32_t state, std::int32_t mode, std::int32_t type) : CLogController(layer) {
    m_state = state;
    m_mode = mode;
    m_logType = type;
  }
  bool OnBusMessage(std::int32_t, std::int32_t, std::intptr_t) override { return false; }
};

// A tool that notes its code and the events it receives.
class FakeTool : public CMapTool {
 public:
  FakeTool(int code, bool replaceable, std::vector<std::string>* log)
      : CMapTool(nullptr, nullptr), code_(code), log_(log) {
    m_replaceable = replaceable;
  }
  ~FakeTool() override {
    if (log_) log_->push_back("delete " + std::to_string(code_));
  }
  void OnStylusDown(UINT, POINT p) override {
    if (log_) log_->push_back("down " + std::to_string(code_) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void OnStylusUp(UINT, POINT) override {
    if (log_) log_->push_back("up " + std::to_string(code_));
  }
  int code_;
  std::vector<std::string>* log_;
};

}  // namespace mapview_test

class MapViewTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    hooks_.Clear(PM_HOOK(MapCanvasLinks));
    hooks_.Clear(PM_HOOK(MapGuidance));
    // No data-item catalog unless the test makes one (UseCatalog).
    hooks_.Clear(PM_HOOK(DataItemCatalogFactory));
    catalogs_ = std::make_unique<DataItemCatalogScope>();
  }
  void TearDown() override {
    canvas_.reset();
    host_.reset();
    catalogs_.reset();
    hooks_.Restore();
    ResetClientTimers();
    platform::SetScreenSize(240, 320);
    MapDocTest::TearDown();
  }

  // A created canvas whose client area is w x h pixels (its border outside),
  // held by the given host (none: it makes no tools).
  CMapCanvas& MakeCanvas(int w, int h, CMapCanvasHost* host = nullptr) {
    canvas_.reset();
    host_ = std::make_unique<mapview_test::Host>(w + 2, h + 2);
    canvas_ = std::make_unique<CMapCanvas>(host);
    canvas_->Create(host_.get(), RECT{0, 0, w + 2, h + 2});
    RECT client;
    canvas_->GetClientRect(&client);
    const int dw = w - (client.right - client.left), dh = h - (client.bottom - client.top);
    if (dw || dh) canvas_->MoveWindow(0, 0, w + 2 + dw, h + 2 + dh);
    return *canvas_;
  }

  // The program's data-item catalog, made afresh, showing these six items.
  // What it installs is kept in the given scope (the fixture's by default):
  // a derived fixture that keeps the same hooks passes its own, restored first.
  CDataItemCatalog& UseCatalog(const DisplayTemplate& shown, HookScope* scope = nullptr) {
    (scope ? *scope : hooks_).Keep({PM_HOOK(DataItemCatalogFactory), PM_HOOK(LogLayerServices)});
    catalogs_ = std::make_unique<DataItemCatalogScope>();
    RegisterDataItemCatalog();
    CDataItemCatalog* catalog = GetDataItemCatalog();
    catalog->m_templates[0] = shown;
    catalog->SelectTemplate(0);
    return *catalog;
  }

  // From now on the map document makes a HeldController in this state for
  // each active log it is given (before the document is made); kept as
  // UseCatalog keeps.
  void HoldLogging(std::int32_t state, std::int32_t mode, std::int32_t type, HookScope* scope = nullptr) {
    (scope ? *scope : hooks_).Keep(PM_HOOK(LoggingServices));
    LoggingServices services = GetLoggingServices();
    services.createMapController = [=](CLayer& log) -> CLogController* {
      return new mapview_test::HeldController(dynamic_cast<CLogLayer*>(&log), state, mode, type);
    };
    services.deleteController = [](CLogController* controller) { delete controller; };
    SetLoggingServices(services);
  }

  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) TickClientTimers(100);
  }

  static CGpsFix FixAt(MapPoint p, double heading = 90.0) {
    CGpsFix fix;
    fix.Reset();
    fix.m_latitude = 45.0;
    fix.m_longitude = -93.0;
    fix.m_mapPos = p;
    fix.m_headingUsed = heading;
    fix.m_heading = heading;
    fix.m_speed = 10.0;
    fix.m_satellites = 9;
    fix.m_quality = 2;
    return fix;
  }

  std::unique_ptr<mapview_test::Host> host_;
  std::unique_ptr<CMapCanvas> canvas_;
  std::unique_ptr<DataItemCatalogScope> catalogs_;
  HookScope hooks_;
};
