// The guidance strip of the map page. While guidance is idle it shows the
// "Start Guidance" and "Load Guidance" buttons; while guidance runs it shows
// the on-screen lightbar (fourteen round lights, the cross-track distance with
// the side to steer, a centre marker) or, with a return mark set, a "Return"
// button. A tap on the running lightbar opens the guidance actions page. The
// strip also drives the Beamrow LED lightbar with the same lights and shows
// the headland countdown on the map's message line.
//
// The window contains the one guidance manager.
#pragma once

#include <cstdint>

#include "foundation/bus/message_bus.h"
#include "foundation/records/quantity.h"
#include "guidance/manager/guidance_manager.h"
#include "platform/gdi/afxgdi.h"
#include "platform/ui/controls.h"
#include "platform/window.h"

constexpr UINT kGuidanceMenuWindowId = 905;
constexpr UINT ID_START_GUIDANCE = 32831;
constexpr UINT ID_LOAD_GUIDANCE = 32832;
constexpr UINT ID_RETURN_GUIDANCE = 32834;

// One byte per light, non-zero when lit: 0 to 6 right of the centre from the
// inside out, 7 to 13 left of it from the inside out (the Beamrow mask too).
extern std::uint8_t g_onScreenLights[14];

class CGuidanceMenuWnd : public CWnd, public CMessageBusListener {
 public:
  CGuidanceMenuWnd();
  ~CGuidanceMenuWnd() override;

  bool OnBusMessage(std::int32_t, std::int32_t, std::intptr_t) override { return false; }

  BOOL CreateButtons(CWnd* parent, const RECT& rect);
  void RefreshButtons();
  static int Tenth(int value) { return value / 10; }
  int DrawOnScreenLightbar(HDC dc, bool force, RECT r, CQuantity crossTrack);

  CGuidanceManager& Manager() { return m_manager; }
  CButton& StartButton() { return m_startButton; }
  CButton& LoadButton() { return m_loadButton; }
  CButton& ReturnButton() { return m_returnButton; }
  int GetBeepCount() const { return m_beepCount; }

  void OnStartGuidance();
  void OnLoadGuidance();
  void OnReturn();

 protected:
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void HeadlandCountdown();
  void FreeImages();
  static void FocusMainWindow();

  CGuidanceManager m_manager;
  bool m_buttonsCreated = false;
  CFont m_font;
  RECT m_clientRect{0, 0, 0, 0};
  HBITMAP m_offscreen = nullptr;
  SIZE m_offscreenSize{0, 0};
  int m_lightImageWidth = 0;
  HBITMAP m_litImage = nullptr;
  HBITMAP m_unlitImage = nullptr;
  HBITMAP m_maskImage = nullptr;
  CButton m_startButton;
  CButton m_loadButton;
  CButton m_returnButton;
  int m_beepCount = 0;
};
