// The branding library's splash window (see pm_logo.cpp).
#pragma once

#include "platform/cstring.h"
#include "platform/window.h"

namespace branding {

// The pictures of an edition: the small splash and About picture, the large splash.
inline constexpr int kSmallBitmap = 102;
inline constexpr int kLargeBitmap = 103;
HBITMAP LoadEditionBitmap(int id);
void SetMissingBitmapForTests(int id);
HWND SplashWindowForTests();

class CSplashWnd : public CWnd {
 public:
  explicit CSplashWnd(const CString& version);
  ~CSplashWnd() override;
  // Creates the hidden owner and the splash window, starts the timer and shows it.
  using CWnd::Create;
  BOOL Create();
  bool IsLarge() const { return m_large; }

 protected:
  void OnPaint();
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id) override;
  DECLARE_MESSAGE_MAP()

 private:
  // Brings the host program's window to the front and closes the splash.
  void Dismiss();
  CWnd m_owner;
  CBitmap m_bitmap;
  bool m_large = false;
  CString m_version;
};

}  // namespace branding
