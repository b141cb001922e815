// The small windows of the map page that float over the map or sit beside
// it: the measure window (the measured distance, Sum and Reset), the
// navigation indicator (a dial towards the target, the bearing and the
// distance) and the offset window (the horizontal offset and its side).
#pragma once

#include <cstdint>

#include "foundation/bus/message_bus.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/image_button.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/gps_fix.h"
#include "platform/ui/controls.h"
#include "platform/window.h"

// An off-screen picture of a window's client area, kept while its size stays.
class COffscreenFrame {
 public:
  ~COffscreenFrame();
  // A memory device context over a picture of w × h (made anew on a change of size).
  HDC Begin(HDC target, int w, int h);
  // Copies the picture to the target and ends the drawing.
  void End(HDC target);

 private:
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_old = nullptr;
  HDC m_dc = nullptr;
  int m_w = 0, m_h = 0;
};

class CMeasureWnd : public CWnd, public CMessageBusListener {
 public:
  static constexpr UINT kResetId = 101;
  static constexpr UINT kSumId = 102;

  CMeasureWnd();
  ~CMeasureWnd() override;
  // A bordered pop-up "MeasureWin" on the page at a screen rectangle.
  using CWnd::Create;
  BOOL Create(CWnd* page, const RECT& screenRect);
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;

  const CString& GetText() const { return m_text; }
  bool IsSumMode() const { return m_sum; }
  CButton& ResetButton() { return m_reset; }
  CButton& SumButton() { return m_sumBox; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnSum();
  void OnReset();
  DECLARE_MESSAGE_MAP()

 private:
  void PlaceButtons();

  CWnd* m_page = nullptr;
  COffscreenFrame m_frame;
  CButton m_reset;
  CButton m_sumBox;
  HFONT m_font = nullptr;
  HBRUSH m_brush = nullptr;
  HPEN m_pen = nullptr;
  CString m_text;
  bool m_sum = false;
};

class CNavIndicatorWnd : public CWnd, public CMessageBusListener {
 public:
  static constexpr UINT kCloseId = 127;

  CNavIndicatorWnd(std::int32_t targetX, std::int32_t targetY);
  ~CNavIndicatorWnd() override;
  using CWnd::Create;
  BOOL Create(CWnd* page, const RECT& screenRect);
  // Angle, distance and bearing for this fix; the fix itself is not changed.
  void Update(const CGpsFix& fix);
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  // Destroys the window, then tells everybody that the target is gone
  // (10, 6, 0); the page deletes this object on that message.
  void Close();

  MapPoint GetTarget() const { return m_target; }
  double GetRelativeAngle() const { return m_angle; }
  double GetDistance() const { return m_distance; }
  double GetBearing() const { return m_bearing; }
  // The two texts as painted last.
  const CString& GetBearingText() const { return m_bearingText; }
  const CString& GetDistanceText() const { return m_distanceText; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnSize(UINT type, int cx, int cy);
  void OnCloseButton();
  DECLARE_MESSAGE_MAP()

 private:
  void Paint(HDC dc, int w, int h);

  CWnd* m_page = nullptr;
  MapPoint m_target;
  double m_angle = 0.0, m_distance = 0.0, m_bearing = 0.0;
  COffscreenFrame m_frame;
  HFONT m_small = nullptr, m_smallBold = nullptr, m_big = nullptr, m_bigBold = nullptr;
  CImageButton m_close;
  POINT m_pageOrigin{0, 0};
  POINT m_last{0, 0};
  CString m_bearingText, m_distanceText;
};

class COffsetButtonsWnd : public CWnd {
 public:
  COffsetButtonsWnd();
  ~COffsetButtonsWnd() override;
  using CWnd::Create;
  BOOL Create(CWnd* parent, const RECT& r);
  // The offset text as painted last.
  const CString& GetText() const { return m_text; }
  // The arrow pictures painted last: left and right (resource ids).
  UINT GetLeftImage() const { return m_leftShown; }
  UINT GetRightImage() const { return m_rightShown; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  CBitmapImage m_rightOn, m_rightOff, m_leftOn, m_leftOff;
  HFONT m_font = nullptr;
  CString m_text;
  UINT m_leftShown = 0, m_rightShown = 0;
};

// Picture ids of the offset window.
constexpr UINT IDB_OFFSET_LEFT_OFF_POCKET = 1426;
constexpr UINT IDB_OFFSET_LEFT_ON_POCKET = 1427;
constexpr UINT IDB_OFFSET_RIGHT_OFF_POCKET = 1428;
constexpr UINT IDB_OFFSET_RIGHT_ON_POCKET = 1429;
constexpr UINT IDB_CLOSE_SMALL = 1051;
