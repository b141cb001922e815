// A static control that shows a chosen colour as a filled, sunken rectangle,
// or a line colour as a frame on white.
#pragma once

#include "platform/ui/controls.h"

class CColorSwatch : public CStatic {
 public:
  static constexpr COLORREF kNone = 0xFFFFFFFFu;

  CColorSwatch() = default;
  ~CColorSwatch() override;

  // Makes the window with the bitmap and centred-image styles added.
  BOOL Create(LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id = 0xffff);

  void SetColor(COLORREF colour);
  void SetLineColor(COLORREF colour);
  COLORREF GetColor() const { return m_fill; }
  COLORREF GetLineColor() const { return m_line; }
  HBITMAP GetImage() const { return m_image; }

 protected:
  void PreSubclassWindow() override;
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  HBITMAP m_image = nullptr;  // 1 x 1, the fill colour
  COLORREF m_fill = kNone;
  COLORREF m_line = kNone;
};
