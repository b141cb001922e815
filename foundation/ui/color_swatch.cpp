/*
 * Paints a static control either as a filled rectangle with grey and white edges or, while no fill
 * is set, as a white area framed in the line colour. The setters store the colours and invalidate,
 * and OnPaint chooses between the two looks by comparing m_fill with kNone. The fill is also kept
 * in a one-pixel bitmap, which the swatch owns and deletes in its destructor.
 */
#include "foundation/ui/color_swatch.h"

BEGIN_MESSAGE_MAP(CColorSwatch, CStatic)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CColorSwatch::~CColorSwatch() {
  if (m_image) ::DeleteObject(m_image);
}

BOOL CColorSwatch::Create(LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return CStatic::Create(text, style | SS_BITMAP | SS_CENTERIMAGE, r, parent, id);
}

void CColorSwatch::PreSubclassWindow() { ModifyStyle(0, SS_BITMAP | SS_CENTERIMAGE); }

void CColorSwatch::SetColor(COLORREF colour) {
  if (colour == m_fill) return;
  m_fill = colour;
  // The bitmap is made once and then recoloured, so its handle stays the same for later colours.
  if (!m_image) {
    CClientDC dc(this);
    m_image = ::CreateCompatibleBitmap(dc.m_hDC, 1, 1);
  }
  if (m_image) {
    CDC mem;
    mem.CreateCompatibleDC(nullptr);
    HGDIOBJ old = mem.SelectObject(m_image);
    mem.SetPixel(0, 0, colour);
    // The bitmap must leave the memory context before it is handed to the control, since a bitmap
    // can be selected into only one context at a time.
    mem.SelectObject(old);
  }
  if (m_hWnd) {
    SetBitmap(m_image);
    Invalidate();
  }
}

void CColorSwatch::SetLineColor(COLORREF colour) {
  m_line = colour;
  // With a fill set, OnPaint never uses the line colour, so a repaint would change nothing.
  if (m_hWnd && m_fill == kNone) Invalidate();
}

void CColorSwatch::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  if (m_fill != kNone) {
    CPen pen(PS_SOLID, 1, m_fill);
    CBrush brush(m_fill);
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    dc.Rectangle(&r);
    CPen grey(PS_SOLID, 1, RGB(128, 128, 128));
    CPen white(PS_SOLID, 1, RGB(255, 255, 255));
    dc.SelectObject(&grey);
    dc.MoveTo(0, 0);
    dc.LineTo(r.right, 0);
    dc.MoveTo(0, 0);
    dc.LineTo(0, r.bottom);
    dc.SelectObject(&white);
    dc.MoveTo(r.right - 1, r.bottom - 1);
    // LineTo leaves out its end point, so the line runs to -1 in order to colour pixel 0 as well.
    dc.LineTo(r.right - 1, -1);
    dc.MoveTo(r.right - 1, r.bottom - 1);
    dc.LineTo(-1, r.bottom - 1);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    return;
  }
  CPen whitePen(PS_SOLID, 1, RGB(255, 255, 255));
  CBrush whiteBrush(RGB(255, 255, 255));
  CPen* oldPen = dc.SelectObject(&whitePen);
  CBrush* oldBrush = dc.SelectObject(&whiteBrush);
  dc.Rectangle(&r);
  CPen linePen(PS_SOLID, 2, m_line);
  dc.SelectObject(&linePen);
  dc.Rectangle(r.left + 2, r.top + 2, r.right - 1, r.bottom - 1);
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
}
