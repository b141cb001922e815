/*
 * Runs the map window: it turns bus messages, GPS fixes, stylus input and timer ticks into changes
 * of the visible map area, the on-map buttons and the message line. The visible area is the window
 * origin and extent of m_dc, in map units; zooming, panning and following change those and then
 * invalidate the window. A fix passes through OnFix, which follows the vehicle, publishes values
 * to the item catalog and moves the marker. The constructor enters the canvas in g_mapCanvas and
 * installs hooks for other subsystems, Create then makes the windows, and the destructor undoes
 * both.
 */
#include "mapview/map_canvas.h"

#include "foundation/hooks/hook_slot.h"
#include "mapdoc/logging/log_controller.h"

#include <algorithm>
#include <cmath>

#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/objects/object_services.h"
#include "mapview/items/data_item_catalog.h"
#include "mapview/map_button_art.h"
#include "mapview/map_view_links.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/gps_neighbours.h"
#include "platform/ui/dialog.h"
#include "positioning/gps/implement_switch.h"

namespace {

// The current canvas, or null. The hooks look it up at every call and do not hold a canvas of
// their own, so they do nothing or answer null once it is gone.
CMapCanvas* g_mapCanvas = nullptr;

constexpr UINT kBeepSimple = 0xFFFFFFFF;
constexpr std::uint32_t kStatusInterval = 3000;
constexpr std::uint32_t kFlashInterval = 100;
// The message goes on the first tick above this number, the 60th. With 100 between ticks that is
// 6000, twice the status interval.
constexpr int kFlashTicks = 59;

// The pointer is used without a test, so the settings have to exist before a canvas is built or a
// message is shown.
CAppSettings& Settings() { return *GetAppSettings(); }

// The caller owns the bitmap and has to delete it. Null means that no provider knew the id.
HBITMAP LoadButtonBitmap(UINT id) {
  RasterImage image;
  if (!LoadBitmapResource(id, image)) return nullptr;
  return BitmapFromRaster(image);
}

// The left and top edges belong to the rectangle, the right and bottom ones do not. An empty
// rectangle, such as that of a button not yet placed, contains no point.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Map arithmetic is done in 64 bits and brought back here, so that a position beyond the plane
// stops at its edge and does not wrap to the other side.
std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The hooks that the subsystems below the map view left for the canvas.
void ShowMessageHook(const char16_t* text) { ShowMapCanvasMessage(CString(text)); }
void ImplementSwitchMessage(const char16_t* text, const char16_t* caption) {
  HWND owner = g_mapCanvas ? g_mapCanvas->GetSafeHwnd() : nullptr;
  MessageBoxW(owner, text, caption, MB_OK | MB_ICONSTOP);
}
void ImplementSwitchBeep() { MessageBeep(0); }
CWnd* MessageOwner() { return g_mapCanvas; }

void InstallHooks(CMapCanvas* canvas) {
  InstallScope scope("InstallHooks");
  SetMapMessageHook(ShowMessageHook);
  SetImplementSwitchHooks(ImplementSwitchMessage, ImplementSwitchBeep);
  SetMessageOwnerSource(MessageOwner);
  // The platform's raster is true colour: no colour table.
  SetDisplayColorQuery([] { return -1; });
  // The services are copied, changed and set again as a whole, so that entries filled by others
  // survive.
  MapViewServices services = GetMapViewServices();
  services.canvasWindow = [] { return g_mapCanvas ? g_mapCanvas->GetSafeHwnd() : nullptr; };
  services.mapDC = [] { return g_mapCanvas ? &g_mapCanvas->GetDC() : nullptr; };
  services.updateCameraButton = [] {
    if (g_mapCanvas) g_mapCanvas->UpdateCameraButton();
  };
  // Filled in when nobody else has done so. It works on the catalog and not on the canvas, which
  // is why RemoveHooks can leave it in place.
  if (!services.selectDisplayTemplate)
    services.selectDisplayTemplate = [](int index) {
      if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SelectTemplate(index);
    };
  SetMapViewServices(std::move(services));
  // The logging controller's flag and photo buttons are the canvas's.
  LogControllerServices logging = GetLogControllerServices();
  logging.updateFlagButton = [] {
    if (g_mapCanvas) g_mapCanvas->UpdateFlagButton();
  };
  // The argument is ignored: UpdateCameraButton works out from the camera and the active log
  // whether the button is on.
  logging.showPhotoButton = [](bool) {
    if (g_mapCanvas) g_mapCanvas->UpdateCameraButton();
  };
  SetLogControllerServices(std::move(logging));
  (void)canvas;
}

// Takes back the entries that lead to the canvas and leaves the rest of both service sets as they
// are.
void RemoveHooks() {
  SetMapMessageHook(nullptr);
  SetImplementSwitchHooks(nullptr, nullptr);
  SetMessageOwnerSource(nullptr);
  SetDisplayColorQuery(nullptr);
  MapViewServices services = GetMapViewServices();
  services.canvasWindow = nullptr;
  services.mapDC = nullptr;
  services.updateCameraButton = nullptr;
  SetMapViewServices(std::move(services));
  LogControllerServices logging = GetLogControllerServices();
  logging.updateFlagButton = nullptr;
  logging.showPhotoButton = nullptr;
  SetLogControllerServices(std::move(logging));
}

}  // namespace

// The character set follows the user interface language setting through GetUiCharset. The caller
// owns the font.
HFONT MakeArialFont(int height, int weight) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = GetUiCharset();
  const char16_t face[] = u"Arial";
  std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

CMapCanvas* GetMapCanvas() { return g_mapCanvas; }
CMapDC* GetMapDC() { return g_mapCanvas ? &g_mapCanvas->GetDC() : nullptr; }

void ShowMapCanvasMessage(const CString& text) {
  // An empty text is ignored, so this call cannot clear the line; SetMessage with an empty text
  // does that.
  if (text.IsEmpty()) return;
  // Without a window the message line is written out, as message boxes are.
  platform::ui::EchoScreenMessage(u"map message", text.GetString());
  if (Settings().m_userPrefs.BeepOnWarning()) MessageBeep(0);
  if (g_mapCanvas) g_mapCanvas->SetMessage(text);
}

BEGIN_MESSAGE_MAP(CMapCanvas, CWnd)
  ON_WM_PAINT()
  ON_WM_SIZE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDBLCLK()
  ON_COMMAND(kGuidanceButton1Id, OnGuidanceButton1)
  ON_COMMAND(kGuidanceButton2Id, OnGuidanceButton2)
END_MESSAGE_MAP()

CMapCanvas::CMapCanvas(CMapCanvasHost* host) : m_host(host) {
  // There is no window yet, so the view starts as a square of map units. The first OnSize fits its
  // height to the client area.
  m_dc.ResetClip();
  m_dc.SetWindowOrg(MapPoint{kMapStartOrigin, kMapStartOrigin});
  m_dc.SetWindowExt(MapPoint{kMapStartWidth, kMapStartWidth});
  m_followMode = Settings().m_logging.m_ScrollStyle;
  m_lastFix.Reset();
  // The marker is given the address of m_dc, so the destructor lets it go explicitly while m_dc
  // still exists.
  m_marker = std::make_unique<CGpsCursor>(&m_dc, -1);

  RegisterMapButtonArt();
  // A button's state is 0 when it is off and takes no taps, 1 when it is ready and 2 while it is
  // pressed. The view button is ready from the start; the other two are switched by their update
  // methods.
  m_buttons[kViewButton].state = 1;

  m_fontSmall = MakeArialFont(12, FW_NORMAL);
  m_fontBold = MakeArialFont(18, FW_BOLD);
  m_fontMessage = MakeArialFont(16, FW_NORMAL);
  m_greenPen = CreatePen(PS_SOLID, 4, RGB(0, 128, 0));
  m_redPen = CreatePen(PS_SOLID, 4, RGB(255, 0, 0));
  m_bluePen = CreatePen(PS_SOLID, 4, RGB(0, 0, 255));
  m_magentaPen = CreatePen(PS_SOLID, 4, RGB(255, 0, 255));

  // Set before the hooks are installed, so that a hook called from then on finds the canvas.
  g_mapCanvas = this;
  InstallHooks(this);
  m_statusTimer = SetClientTimer(this, kStatusInterval);
}

void CMapCanvas::LoadButtonArt() {
  // The pictures (labelled in the map's font) are drawn when the map is
  // first drawn, not while the program starts.
  if (m_buttonArtLoaded) return;
  // Set before loading, so a picture that could not be loaded is not tried again at every frame.
  m_buttonArtLoaded = true;
  m_buttons[kViewButton].mask = LoadButtonBitmap(IDB_VIEWMODE_MASK);
  m_buttons[kViewButton].images[0] = LoadButtonBitmap(IDB_VIEWMODE_2D);
  m_buttons[kViewButton].images[1] = LoadButtonBitmap(IDB_VIEWMODE_3D);
  m_buttons[kViewButton].images[2] = LoadButtonBitmap(IDB_VIEWMODE_GUIDANCE);
  m_buttons[kFlagButton].mask = LoadButtonBitmap(IDB_FLAG_MASK);
  m_buttons[kFlagButton].images[0] = LoadButtonBitmap(IDB_FLAG);
  m_buttons[kCameraButton].mask = LoadButtonBitmap(IDB_CAMERA_MASK);
  m_buttons[kCameraButton].images[0] = LoadButtonBitmap(IDB_CAMERA);
}

CMapCanvas::~CMapCanvas() {
  // The markers and tools were created with m_dc, and the tools with the canvas too, so they go
  // first, while everything they use is still there.
  m_marker.reset();
  m_target.reset();
  m_tempTool.reset();
  m_tool.reset();
  if (m_statusTimer) KillClientTimer(this, m_statusTimer);
  if (m_flashTimer) KillClientTimer(this, m_flashTimer);
  // If another canvas has taken over in the meantime, the hooks serve that one and must stay.
  if (g_mapCanvas == this) {
    g_mapCanvas = nullptr;
    RemoveHooks();
  }
  for (CButton& button : m_guidanceButtons)
    if (button.GetSafeHwnd()) button.DestroyWindow();
  for (HPEN pen : {m_greenPen, m_redPen, m_bluePen, m_magentaPen})
    if (pen) DeleteObject(pen);
  for (HFONT font : {m_fontSmall, m_fontBold, m_fontMessage})
    if (font) DeleteObject(font);
  for (OnMapButton& button : m_buttons) {
    if (button.mask) DeleteObject(button.mask);
    for (HBITMAP image : button.images)
      if (image) DeleteObject(image);
  }
  DeleteBitmaps();
  if (GetSafeHwnd()) DestroyWindow();
}

BOOL CMapCanvas::Create(CWnd* parent, const RECT& rect) {
  LPCWSTR windowClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS);
  if (!CreateEx(0, windowClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_BORDER, rect, parent,
                kMapCanvasId))
    return FALSE;
  // The program never starts in the guidance view.
  if (Settings().m_display.m_MapMode == 2) Settings().m_display.m_MapMode = 0;
  // The buttons are created without WS_VISIBLE and one pixel large; UpdateGuidanceStatus gives
  // them their place, text and visibility.
  const RECT tiny{0, 0, 1, 1};
  m_guidanceButtons[0].Create(u"", WS_CHILD | BS_MULTILINE, tiny, this, kGuidanceButton1Id);
  m_guidanceButtons[1].Create(u"", WS_CHILD | BS_MULTILINE, tiny, this, kGuidanceButton2Id);
  // UpdateGuidanceStatus returns at once until this is set, which protects it from calls that come
  // before both buttons exist. It is therefore set just before the first call that should work.
  m_created = true;
  UpdateGuidanceStatus();
  return TRUE;
}

// ---- the view window

void CMapCanvas::ClientSize(int& w, int& h) const {
  // Without a window both sizes are 0. The zoom methods take that as a sign to leave the view
  // alone, which also avoids a division by zero.
  w = h = 0;
  if (!GetSafeHwnd()) return;
  RECT client;
  GetClientRect(&client);
  w = client.right - client.left;
  h = client.bottom - client.top;
}

void CMapCanvas::InvalidateRectangle(const RECT& r) {
  if (GetSafeHwnd()) InvalidateRect(&r, TRUE);
}

void CMapCanvas::InvalidateMessage() {
  if (!GetSafeHwnd()) return;
  RECT r = m_messageRect;
  if (r.bottom <= r.top) {
    // Not drawn yet: the one-line strip at the bottom.
    GetClientRect(&r);
    r.top = r.bottom - kMessageLineHeight;
  }
  InvalidateRect(&r, TRUE);
}

// Sets the visible width in map units and derives the height from the client's shape: 2000 units
// in a client of 400 x 300 pixels give a height of 1500. The origin stays, so the top left corner
// keeps its place.
void CMapCanvas::SetScale(std::int32_t width) {
  int w, h;
  ClientSize(w, h);
  if (w <= 0 || h <= 0) return;
  m_dc.SetWindowExt(MapPoint{width, ClampToInt32(static_cast<std::int64_t>(static_cast<double>(width) / w * h))});
  if (GetSafeHwnd()) Invalidate(TRUE);
}

void CMapCanvas::ZoomTo(std::int32_t width, const MapPoint* anchor) {
  int w, h;
  ClientSize(w, h);
  if (w <= 0 || h <= 0) return;
  const MapPoint e = m_dc.GetWindowExt();
  MapPoint o = m_dc.GetWindowOrg();
  const MapPoint n{width, ClampToInt32(static_cast<std::int64_t>(static_cast<double>(width) / w * h))};
  // The anchor keeps its relative place in the window. With origin 1000, extent 400 and anchor
  // 1100, a new width of 200 gives 1100 - 100 * 200 / 400 = 1050; the anchor is a quarter of the
  // way across before and after.
  if (anchor && e.X != 0 && e.Y != 0) {
    o.X = ClampToInt32(static_cast<std::int64_t>(anchor->X - (static_cast<double>(anchor->X) - o.X) * n.X / e.X));
    o.Y = ClampToInt32(static_cast<std::int64_t>(anchor->Y - (static_cast<double>(anchor->Y) - o.Y) * n.Y / e.Y));
  } else {
    // Without an anchor the centre stays: origin 1000 and extent 400 narrowed to 200 give origin
    // 1100, and the centre is 1200 both times.
    o.X = ClampToInt32(static_cast<std::int64_t>(o.X) + (static_cast<std::int64_t>(e.X) - n.X) / 2);
    o.Y = ClampToInt32(static_cast<std::int64_t>(o.Y) + (static_cast<std::int64_t>(e.Y) - n.Y) / 2);
  }
  m_dc.SetWindowOrg(o);
  m_dc.SetWindowExt(n);
  if (GetSafeHwnd()) Invalidate(TRUE);
}

void CMapCanvas::ZoomIn(const MapPoint* anchor) {
  int w, h;
  ClientSize(w, h);
  const MapPoint e = m_dc.GetWindowExt();
  // Half the extent must stay above the client size in pixels, so zooming in stops before one map
  // unit per pixel. At 400 pixels an extent of 802 may become 401, but 800 is refused with a beep.
  if (e.X * 0.5 > w && e.Y * 0.5 > h) {
    ZoomTo(static_cast<std::int32_t>(e.X * 0.5), anchor);
  } else {
    MessageBeep(kBeepSimple);
  }
}

void CMapCanvas::ZoomOut(const MapPoint* anchor) {
  const MapPoint e = m_dc.GetWindowExt();
  // The limit keeps the doubled extent below 0x3FFFFFFF, well inside 32 bits.
  if (e.X < 0x1FFFFFFF && e.Y < 0x1FFFFFFF) {
    ZoomTo(static_cast<std::int32_t>(e.X * 2.0), anchor);
  } else {
    MessageBeep(kBeepSimple);
  }
}

void CMapCanvas::Pan(std::int32_t dx, std::int32_t dy) {
  const MapPoint o = m_dc.GetWindowOrg();
  m_dc.SetWindowOrg(MapPoint{ClampToInt32(static_cast<std::int64_t>(o.X) + dx),
                             ClampToInt32(static_cast<std::int64_t>(o.Y) + dy)});
  if (GetSafeHwnd()) Invalidate(TRUE);
}

void CMapCanvas::CenterOn(MapPoint p) {
  // Negative coordinates mean that there is no position: OnFix stores -1, -1 when the signal is
  // lost. The view then stays where it is.
  if (p.X < 0 || p.Y < 0) return;
  const MapPoint e = m_dc.GetWindowExt();
  m_dc.SetWindowOrg(MapPoint{p.X - e.X / 2, p.Y - e.Y / 2});
  if (GetSafeHwnd()) Invalidate(TRUE);
}

// Fits the view to a rectangle. The argument is also a result: it comes back as the area really
// shown, after margin, smallest size and aspect ratio have been applied.
void CMapCanvas::ZoomToRect(RECT& rect, bool margin) {
  int w, h;
  ClientSize(w, h);
  if (w <= 0 || h <= 0) return;
  // 64 bits throughout: a margin on a rectangle near the plane's edge must
  // not wrap around.
  std::int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
  std::int64_t rw = right - left, rh = bottom - top;
  if (margin) {
    // A twentieth is added on each side: a width of 1000 gains 50 left and 50 right and becomes
    // 1100.
    std::int64_t d = rw / 20;
    left -= d, right += d;
    d = rh / 20;
    top -= d, bottom += d;
    rw = right - left, rh = bottom - top;
  }
  // Never finer than one map unit per pixel.
  if (rw < w) {
    const std::int64_t d = w - rw;
    left -= d / 2, right += d / 2;
  }
  if (rh < h) {
    const std::int64_t d = h - rh;
    top -= d / 2, bottom += d / 2;
  }
  rw = right - left, rh = bottom - top;
  // The client's aspect ratio.
  const auto needW = static_cast<std::int64_t>(static_cast<double>(rh) / h * w);
  const auto needH = static_cast<std::int64_t>(static_cast<double>(rw) / w * h);
  if (rw < needW) {
    const std::int64_t d = needW - rw;
    left -= d / 2, right += d / 2;
  }
  if (rh < needH) {
    const std::int64_t d = needH - rh;
    top -= d / 2, bottom += d / 2;
  }
  rect = RECT{ClampToInt32(left), ClampToInt32(top), ClampToInt32(right), ClampToInt32(bottom)};
  m_dc.SetWindowOrg(MapPoint{rect.left, rect.top});
  m_dc.SetWindowExt(MapPoint{ClampToInt32(right - left), ClampToInt32(bottom - top)});
  if (GetSafeHwnd()) Invalidate(TRUE);
}

void CMapCanvas::ZoomAll() {
  // Left and top start at the largest value. If either comes back unchanged, no extent was
  // reported, and the view falls back to the start width around the vehicle.
  RECT r{0x7FFFFFFF, 0x7FFFFFFF, 0, 0};
  CMessageBus::Send(BusLayer, 5, &r);
  if (r.left == 0x7FFFFFFF || r.top == 0x7FFFFFFF) {
    // The scale comes first because CenterOn works out the origin from the current extent.
    SetScale(kMapStartWidth);
    CenterOn(m_vehicle);
  } else {
    ZoomToRect(r, true);
  }
}

void CMapCanvas::OnSize(UINT, int cx, int cy) {
  Default();
  m_dc.SetViewportOrg(0, 0);
  m_dc.SetViewportExt(cx, cy);
  DeleteBitmaps();
  // Zooming to the width already shown recalculates the height for the new client shape and keeps
  // the centre. For a client size of zero it changes nothing.
  ZoomTo(m_dc.GetWindowExt().X);
  FitGuidanceView();
}

// ---- fixes

void CMapCanvas::DrawMarkerOnWindow(const CGpsCursor& marker) {
  if (!GetSafeHwnd()) return;
  HDC hdc = ::GetDC(m_hWnd);
  if (!hdc) return;
  marker.Draw(hdc);
  ::ReleaseDC(m_hWnd, hdc);
}

// Takes a new fix, or null when the signal is lost. The guidance overlay and the marker's new
// position at the end apply to both cases.
void CMapCanvas::OnFix(const CGpsFix* fix) {
  MapCanvasLinks& links = GetMapCanvasLinks();
  CDataItemCatalog* catalog = GetDataItemCatalog();
  if (!fix) {
    m_vehicle = MapPoint{-1, -1};
    // An inverted marker disappears by drawing it once more; a coloured one
    // stays until the next repaint.
    DrawMarkerOnWindow(*m_marker);
  } else {
    m_lastFix = *fix;
    m_vehicle = fix->m_mapPos;
    m_heading = fix->m_headingUsed;
    // Until a reference point is known, the vehicle's position serves as one. The bus can replace
    // it later through BusMapReferencePoint.
    if (m_reference.X < 0 || m_reference.Y < 0) {
      m_reference = m_vehicle;
      if (GetSafeHwnd()) Invalidate(TRUE);
    }
    // The first fix sets the scale before centring, since the centre depends on the extent. Later
    // fixes leave the scale to Follow.
    if (m_firstFixPending) {
      SetScale(kMapStartWidth);
      CenterOn(m_vehicle);
      m_firstFixPending = false;
    }
    if (Settings().m_logging.m_UseAVL && links.setLinkPosition) {
      // The fix's own latitude and longitude, as the receiver gave them: the
      // map point is rounded to the map plane's units (and moved by the
      // antenna offsets).
      const double speed = fix->m_speed * (IsMetric() ? 1.0 : 1.609344);
      links.setLinkPosition(fix->m_latitude, fix->m_longitude, speed, static_cast<int>(fix->m_headingUsed));
    }
    // Follow runs before the marker moves at the end of this method, so the marker rectangle it
    // reads still belongs to the previous position.
    Follow();
    if (catalog) {
      // A missing coordinate text is passed on as an empty one, which the catalog shows as dashes.
      catalog->SetText(101, CString(fix->m_coordText1 ? fix->m_coordText1 : u""));
      catalog->SetText(102, CString(fix->m_coordText2 ? fix->m_coordText2 : u""));
      catalog->SetNumber(105, fix->m_heading);
      catalog->SetInteger(103, fix->m_satellites);
      catalog->SetInteger(104, fix->m_quality);
      catalog->SetNumber(100, fix->m_speed);
      catalog->SetNumber(106, fix->m_altitude);
    }
  }
  CMapGuidance* guidance = GetMapGuidance();
  if (guidance && guidance->State().active && !guidance->IsMenuVisible()) {
    int pass = 0;
    CQuantity distance;
    double direction = 0.0;
    // Draws the overlay and returns the pass through its first argument. The pass is published;
    // distance and direction are not used here.
    guidance->DrawOverlay(pass, distance, direction);
    if (catalog) catalog->SetInteger(206, pass);
  }
  m_marker->SetPosition(m_vehicle.X, m_vehicle.Y);
}

void CMapCanvas::Follow() {
  const MapPoint o = m_dc.GetWindowOrg();
  const MapPoint e = m_dc.GetWindowExt();
  // The far edges are added in 64 bits, because origin plus extent can exceed the 32-bit range.
  const std::int64_t right = static_cast<std::int64_t>(o.X) + e.X;
  const std::int64_t bottom = static_cast<std::int64_t>(o.Y) + e.Y;
  const MapPoint v = m_vehicle;
  if (m_followMode == kFollowScrollZoom) {
    CMapDocument* document = GetMapDocument();
    CLayer* log = document ? document->GetActiveLogLayer() : nullptr;
    // Left keeps its starting value when the log has no extent, or when the active layer is not a
    // CLogLayer; the view then follows the vehicle alone.
    RECT extent{0x7FFFFFFF, 0, 0, 0};
    if (auto* logLayer = dynamic_cast<CLogLayer*>(log)) logLayer->GetLogExtent(extent);
    if (log && extent.left != 0x7FFFFFFF) {
      RECT u = extent;
      const RECT marker = m_marker->GetRect();
      // A rectangle of four zeros is a marker without a place. Joining it would pull the left and
      // top edges to 0 and stretch the view to the corner of the plane.
      if (marker.left || marker.top || marker.right || marker.bottom) {
        u.left = std::min(u.left, marker.left);
        u.top = std::min(u.top, marker.top);
        u.right = std::max(u.right, marker.right);
        u.bottom = std::max(u.bottom, marker.bottom);
      }
      // The view changes when the log and marker together leave it, not at every fix. The margin
      // leaves room before the next change.
      if (u.left < o.X || u.right > right || u.top < o.Y || u.bottom > bottom) ZoomToRect(u, true);
    } else if (v.X < o.X || v.X > right || v.Y < o.Y || v.Y > bottom) {
      CenterOn(v);
    }
  } else if (m_followMode == kFollowScroll) {
    // The map is centred again once the vehicle enters the outer tenth. With origin 0 and extent
    // 1000 that is below 100 or above 900.
    const std::int32_t mx = e.X / 10, my = e.Y / 10;
    if (v.X < o.X + mx || v.X > right - mx || v.Y < o.Y + my || v.Y > bottom - my) CenterOn(v);
  }
}

// ---- the bus

void CMapCanvas::NavigationTarget(const MapPoint* point) {
  if (point) {
    if (!m_target) {
      m_target = std::make_unique<CGpsCursor>(&m_dc, 6);
      m_target->SetShape(6);
    } else {
      // An existing target is drawn once more at its old place before it moves; that takes an
      // inverted marker off the window.
      DrawMarkerOnWindow(*m_target);
    }
    m_target->SetPosition(point->X, point->Y);
    DrawMarkerOnWindow(*m_target);
    return;
  }
  if (!m_target) return;
  // The rectangle is read before the target is deleted, because it tells which part of the map has
  // to be repainted.
  const RECT r = m_target->GetRect();
  m_target.reset();
  if (GetSafeHwnd()) m_dc.InvalidateMapRect(m_hWnd, r, TRUE, 0);
  if (CWnd* main = AfxGetMainWnd()) main->SetFocus();
}

// The meaning of data depends on the message: a number, or a pointer that the sender must supply
// in the type cast here. The result is mostly whether the message was known, but for
// BusQueryViewMode it is the answer itself, and a page change or tool code 15 is acted on and
// still returns false.
bool CMapCanvas::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  switch (message) {
    case BusCommand:
      switch (code) {
        case BusCmdSelectTool: return SetTool(static_cast<int>(data));
        case BusCmdZoom:
          if (data == 1 && m_shown) ZoomIn();
          if (data == 2 && m_shown) ZoomOut();
          if (data == 3) ZoomAll();
          // The code counts as handled even when the map page is hidden and nothing was zoomed.
          // Zooming to everything works on a hidden page as well.
          return data >= 1 && data <= 3;
        case BusCmdView: {
          if (data < 1 || data > 6) return false;
          if (!m_shown) return false;
          if (data >= 5) {
            // Choosing the mode that is already on switches following off: 5 sent twice gives 5
            // and then kFollowNone. The choice goes into the settings, where the constructor reads
            // it back.
            m_followMode = m_followMode == data ? kFollowNone : static_cast<int>(data);
            Settings().m_logging.m_ScrollStyle = m_followMode;
            return true;
          }
          CDisplaySettings& display = Settings().m_display;
          if (display.m_MapMode == 0) {
            const MapPoint e = m_dc.GetWindowExt();
            // The plan view moves by a quarter of what is visible: 500 units at an extent of 2000.
            const auto qx = static_cast<std::int32_t>(e.X * 0.25), qy = static_cast<std::int32_t>(e.Y * 0.25);
            switch (data) {
              case 1: Pan(-qx, 0); break;
              case 2: Pan(qx, 0); break;
              case 3: Pan(0, -qy); break;
              default: Pan(0, qy); break;
            }
          } else {
            switch (data) {
              case 1: display.m_3DOffset += 2.0; break;
              case 2: display.m_3DOffset -= 2.0; break;
              case 3: display.m_3DMaxDist += 5.0; break;
              default: display.m_3DMaxDist -= 5.0; break;
            }
            // The steps above may leave the allowed range, so the settings are limited before the
            // view is painted with them.
            ClampPerspectiveSettings(display);
            if (GetSafeHwnd()) Invalidate(TRUE);
          }
          return true;
        }
        case BusQueryViewMode: return m_followMode == data;
        default: return false;
      }
    case BusGps:
      if (code == BusGpsLost) {
        OnFix(nullptr);
        return true;
      }
      if (code == BusGpsFix) {
        OnFix(reinterpret_cast<const CGpsFix*>(data));
        return true;
      }
      return false;
    case BusLayer:
      if (code == 2) {
        m_fileBusy = true;
        return true;
      }
      if (code == 3) {
        m_fileBusy = false;
        return true;
      }
      return false;
    case BusMapRedraw:
      if (!GetSafeHwnd()) return true;
      if (!data) {
        Invalidate(TRUE);
      } else {
        // Works on a copy, so that putting reversed corners in order does not change the sender's
        // rectangle.
        RECT r = *reinterpret_cast<const RECT*>(data);
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        m_dc.InvalidateMapRect(m_hWnd, r, TRUE, code);
      }
      return true;
    case BusSampleGrid:
      // The sender's own rectangle is passed on, so it comes back holding the area really shown. A
      // code other than 0 asks for the margin.
      if (data) ZoomToRect(*reinterpret_cast<RECT*>(data), code != 0);
      return true;
    case BusMapTool:
      switch (code) {
        case 6: NavigationTarget(reinterpret_cast<const MapPoint*>(data)); return true;
        case 10:
          if (data)
            if (CMapDocument* document = GetMapDocument())
              document->ShiftLayers(m_vehicle, *reinterpret_cast<const MapPoint*>(data));
          return true;
        case 15:
          if (GetSafeHwnd()) Invalidate(TRUE);
          return false;
        default: return false;
      }
    case BusPositionUpdated: RefreshPosition(reinterpret_cast<CMapObject*>(data)); return true;
    case BusMapReferencePoint:
      if (data) {
        const MapPoint p = *reinterpret_cast<const MapPoint*>(data);
        // A coordinate of 0x7FFFFFFF stands for no point; the old reference is then kept.
        if (p.X <= 0x7FFFFFFE && p.Y <= 0x7FFFFFFE) m_reference = p;
      }
      return true;
    case BusGuidance:
      if (code == 4) {
        if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SetInteger(206, static_cast<long>(data));
        return true;
      }
      if (code == 5) {
        UpdateGuidanceStatus();
        return true;
      }
      return false;
    case BusMeasurementSystem:
      if (CMapDocument* document = GetMapDocument()) document->ReloadAllAttributes();
      return true;
    case BusShowPage:
      if (code == BusShowMapPage) {
        // While this is false, zooming by steps and the view commands are ignored.
        m_shown = true;
        if (GetSafeHwnd()) Invalidate(TRUE);
        UpdateGuidanceStatus();
      } else {
        m_shown = false;
      }
      return false;
    default: return false;
  }
}

// ---- tools and the stylus

bool CMapCanvas::SetTool(int code) {
  // Code 3 makes a temporary tool that exists beside the main one; any other code replaces the
  // main tool. The temporary tool is dropped first in every case, even when the change is then
  // refused.
  m_tempTool.reset();
  if (code != 3) {
    // A tool that is not replaceable blocks the change, except for code 1, which removes it
    // regardless.
    if (m_tool && !m_tool->IsReplaceable() && code != 1) return false;
    m_tool.reset();
  }
  // The canvas becomes the owner of the new tool. Without a host, or if the host makes none, the
  // place stays empty.
  CMapTool* tool = m_host ? m_host->MakeTool(code, *this, m_dc) : nullptr;
  if (code == 3) {
    m_tempTool.reset(tool);
  } else {
    m_tool.reset(tool);
    if (code == 10) CMessageBus::Send(BusMapTool, 12, 0);
  }
  return true;
}

void CMapCanvas::OnLButtonDown(UINT flags, CPoint point) {
  Default();
  const POINT p{point.x, point.y};
  // On-map buttons come before tools: a press on one is not passed on, and the matching release
  // acts in OnLButtonUp.
  for (int button : {kFlagButton, kCameraButton, kViewButton}) {
    OnMapButton& b = m_buttons[button];
    if (b.state != 0 && Contains(b.rect, p)) {
      b.state = 2;
      InvalidateRectangle(b.rect);
      return;
    }
  }
  if (Settings().m_display.m_MapMode == 0)
    if (CMapTool* tool = ActiveTool()) tool->OnStylusDown(flags, p);
}

// A pressed button acts when the stylus is lifted over it; lifting it elsewhere cancels the press.
// Either way the state returns to 1. The release goes to a tool when no button was pressed and the
// plan view is on.
void CMapCanvas::OnLButtonUp(UINT flags, CPoint point) {
  Default();
  const POINT p{point.x, point.y};
  CLogController* controller = DocumentLogController();
  OnMapButton& flag = m_buttons[kFlagButton];
  OnMapButton& camera = m_buttons[kCameraButton];
  OnMapButton& view = m_buttons[kViewButton];
  if (flag.state == 2) {
    if (Contains(flag.rect, p) && controller) controller->SetMarkerMode(1);
    flag.state = 1;
    InvalidateRectangle(flag.rect);
  } else if (camera.state == 2) {
    if (Contains(camera.rect, p) && controller) controller->LogPhotoPoint();
    camera.state = 1;
    InvalidateRectangle(camera.rect);
  } else if (view.state == 2) {
    if (Contains(view.rect, p)) {
      int& mode = Settings().m_display.m_MapMode;
      CMapGuidance* guidance = GetMapGuidance();
      // The views go round from 0 to 1 to 2 and back to 0. View 2 needs active guidance; without
      // it, 1 leads straight back to 0.
      if (mode == 0)
        mode = 1;
      else if (mode == 1)
        mode = guidance && guidance->State().active ? 2 : 0;
      else
        mode = 0;
      // The kept plan background is out of date once another view was shown;
      // the next frame of the plan view draws it in full.
      if (m_planBackground) DeleteObject(m_planBackground);
      m_planBackground = nullptr;
    }
    view.state = 1;
    InvalidateRectangle(view.rect);
  } else if (Settings().m_display.m_MapMode == 0) {
    if (CMapTool* tool = ActiveTool()) tool->OnStylusUp(flags, p);
  }
}

void CMapCanvas::OnMouseMove(UINT flags, CPoint point) {
  Default();
  if (Settings().m_display.m_MapMode == 0)
    if (CMapTool* tool = ActiveTool()) tool->OnStylusMove(flags, POINT{point.x, point.y});
}

void CMapCanvas::OnLButtonDblClk(UINT flags, CPoint point) {
  // A quick second tap on an on-map button presses it again.
  const POINT p{point.x, point.y};
  for (int button : {kFlagButton, kCameraButton, kViewButton}) {
    const OnMapButton& b = m_buttons[button];
    if (b.state != 0 && Contains(b.rect, p)) {
      // Windows sends the double click in place of the second press, so without this the second
      // tap would be lost. OnLButtonDown calls Default itself.
      OnLButtonDown(flags, point);
      return;
    }
  }
  Default();
  if (Settings().m_display.m_MapMode == 0)
    if (CMapTool* tool = ActiveTool()) tool->OnDoubleTap(flags, POINT{point.x, point.y});
}

// ---- on-map and guidance buttons

CLogController* CMapCanvas::DocumentLogController() {
  CMapDocument* document = GetMapDocument();
  return document ? document->GetLogController() : nullptr;
}

void CMapCanvas::UpdateFlagButton() {
  CLogController* controller = DocumentLogController();
  // Without a controller the button is off, and so it is when flags are switched off in the
  // preferences.
  const bool on = controller && controller->GetLoggingMode() == 1 && controller->GetState() == 1 &&
                  Settings().m_userPrefs.m_UseFlags;
  m_buttons[kFlagButton].state = on ? 1 : 0;
  InvalidateRectangle(m_buttons[kFlagButton].rect);
}

void CMapCanvas::UpdateCameraButton() {
  CMapDocument* document = GetMapDocument();
  auto* log = document ? dynamic_cast<CLogLayer*>(document->GetActiveLogLayer()) : nullptr;
  // The camera button needs both a camera and an active log layer with an image attribute. No
  // document or another kind of layer gives a null log and switches it off.
  const bool on = IsCameraPresent() && log && log->HasImageAttribute();
  m_buttons[kCameraButton].state = on ? 1 : 0;
  InvalidateRectangle(m_buttons[kCameraButton].rect);
}

void CMapCanvas::UpdateGuidanceStatus() {
  CMapGuidance* guidance = GetMapGuidance();
  // The status timer runs from the constructor on and may call this before Create has made the
  // buttons.
  if (!m_created || !guidance) return;
  CButton& first = m_guidanceButtons[0];
  CButton& second = m_guidanceButtons[1];
  if (!guidance->State().active || guidance->State().returnMarkSet) {
    first.ShowWindow(SW_HIDE);
    second.ShowWindow(SW_HIDE);
    return;
  }
  RECT client;
  GetClientRect(&client);
  // At the map's lower left, or to the right of a window floating over that
  // corner (the navigation indicator, the measure window), so that it leaves
  // both buttons whole to read and tap.
  int left = client.left + 5;
  if (m_host) {
    // The rectangle comes in screen coordinates and is converted before it is compared with the
    // client area. An empty one means that no window floats there.
    RECT floating = m_host->FloatingWindowRect();
    if (floating.right > floating.left) {
      POINT corners[2] = {{floating.left, floating.top}, {floating.right, floating.bottom}};
      ScreenToClient(&corners[0]);
      ScreenToClient(&corners[1]);
      // The column covers both buttons with the gap between them. If the floating window overlaps
      // it, the buttons start 5 pixels to its right: a right edge at 200 puts them at 205.
      const RECT column{left, client.bottom - 90, left + 80, client.bottom - 5};
      if (corners[0].x < column.right && corners[1].x > column.left && corners[0].y < column.bottom &&
          corners[1].y > column.top)
        left = corners[1].x + 5;
    }
  }
  first.MoveWindow(left, client.bottom - 45, 80, 40);
  second.MoveWindow(left, client.bottom - 90, 80, 40);
  Invalidate(TRUE);
  CString texts[2];
  const int n = guidance->GetStatusTexts(texts[0], texts[1]);
  for (int i = 0; i < 2; ++i) {
    CButton& button = m_guidanceButtons[i];
    // A button is shown when the returned count includes it and its text is not empty; otherwise
    // it is hidden and disabled.
    if (n > i && !texts[i].IsEmpty()) {
      button.SetWindowText(texts[i]);
      button.ShowWindow(SW_SHOW);
      button.EnableWindow(TRUE);
    } else {
      button.ShowWindow(SW_HIDE);
      button.EnableWindow(FALSE);
    }
  }
}

void CMapCanvas::PressGuidanceButton(int button) {
  if (CMapGuidance* guidance = GetMapGuidance()) guidance->PressButton(button);
  // The press may have changed the guidance state, so the texts are refreshed at once and not at
  // the next status tick. The focus then returns from the button to the main window.
  UpdateGuidanceStatus();
  if (CWnd* main = AfxGetMainWnd()) main->SetFocus();
}

void CMapCanvas::OnGuidanceButton1() { PressGuidanceButton(0); }
void CMapCanvas::OnGuidanceButton2() { PressGuidanceButton(1); }

// ---- the message line

void CMapCanvas::SetMessage(const CString& text) {
  if (text.IsEmpty()) {
    if (m_flashTimer) KillClientTimer(this, m_flashTimer);
    m_flashTimer = 0;
    m_flashPhase = false;
  } else {
    // A new message starts the count over, so it gets its full time even if it replaces another
    // one. A timer that is already running is kept.
    m_flashCount = 0;
    if (!m_flashTimer) m_flashTimer = SetClientTimer(this, kFlashInterval);
  }
  m_message = text;
  InvalidateMessage();
}

void CMapCanvas::OnTimer(std::uint32_t timerId) {
  if (timerId == m_statusTimer) {
    UpdateGuidanceStatus();
    return;
  }
  // A zero m_flashTimer means that no message is running, so a tick that arrives then is ignored.
  if (timerId != m_flashTimer || !m_flashTimer) return;
  ++m_flashCount;
  const CUserPrefs& prefs = Settings().m_userPrefs;
  if (prefs.FlashOnWarning()) {
    // The phase is on during ticks 3 to 5 and 9 to 11, which gives two flashes. The beep below
    // follows its own preference and sounds at all four changes.
    if (m_flashCount == 3 || m_flashCount == 9) m_flashPhase = true;
    if (m_flashCount == 6 || m_flashCount == 12) m_flashPhase = false;
  }
  if ((m_flashCount == 3 || m_flashCount == 6 || m_flashCount == 9 || m_flashCount == 12) && prefs.BeepOnWarning())
    MessageBeep(0);
  if (m_flashCount > kFlashTicks) {
    m_message.Empty();
    m_flashPhase = false;
    KillClientTimer(this, m_flashTimer);
    m_flashTimer = 0;
  }
  InvalidateMessage();
}
