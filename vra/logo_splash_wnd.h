// CLogoSplashWnd: the crop-sensor maker's logo, shown centred and topmost for
// a moment while a real-time job for the crop sensor system is made. Once
// marked done, its timer removes it when 2000 ms have passed since it was
// created; destroying the object removes it at once.
#pragma once

#include <cstdint>

#include "foundation/timers/timer_service.h"
#include "foundation/ui/bitmap_image.h"
#include "platform/window.h"

constexpr UINT IDB_VD_LOGO = 2337;

class CLogoSplashWnd : public CWnd, public CTimerClient {
 public:
  static constexpr DWORD kShowMs = 2000;
  static constexpr std::uint32_t kTimerMs = 200;

  // Loads the logo; no window yet.
  CLogoSplashWnd();
  ~CLogoSplashWnd() override;

  using CWnd::Create;
  BOOL Create();
  void MarkDone() { m_done = true; }
  using CWnd::OnTimer;
  void OnTimer(std::uint32_t timerId) override;

  const CBitmapImage& GetLogo() const { return m_logo; }
  bool IsDone() const { return m_done; }
  int GetTimerId() const { return m_timerId; }

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  CBitmapImage m_logo;
  CString m_text;
  DWORD m_createdAt = 0;
  int m_timerId = -1;
  bool m_done = false;
};

// Shows the logo for 2000 ms while the user interface waits (the real-time
// job's creation).
void ShowCropSensorLogo();
