/*
 * Draws a push button from a picture, a caption or both, and keeps its own record of whether the
 * pointer is pressing it. The pointer handlers set the tracking fields and invalidate the window,
 * and DrawItem reads those fields together with the capture and the system's item state to choose
 * the look. Loading a picture empties the caption, so text meant to stand beside a picture has to
 * be set afterwards. Fitting the window to the picture needs both a window and a loaded picture,
 * and it changes how later paints place the content.
 */
#include "foundation/ui/image_button.h"

#include "foundation/text/ui_colours.h"
#include "foundation/ui/image_effects.h"

BEGIN_MESSAGE_MAP(CImageButton, CButton)
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_RBUTTONDBLCLK()
  ON_WM_LBUTTONUP()
  ON_WM_RBUTTONUP()
  ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CImageButton::CImageButton() : m_face(GetButtonFaceColour()) {
  // A negative height asks for characters 12 units high, without the internal leading that a
  // positive height would include.
  m_font.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
}

BOOL CImageButton::Create(LPCWSTR caption, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  style |= WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
  // BS_CENTER is the BS_LEFT and BS_RIGHT bits together, so either one alone passes this test
  // unchanged. BS_VCENTER is made of BS_TOP and BS_BOTTOM in the same way.
  if (!(style & BS_CENTER)) style |= BS_CENTER;    // neither left nor right
  if (!(style & BS_VCENTER)) style |= BS_VCENTER;  // neither top nor bottom
  if (id == 1) id = kCeOkCommand;
  if (!CButton::Create(caption, style, r, parent, id)) return FALSE;
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_font)), TRUE);
  return TRUE;
}

void CImageButton::PreSubclassWindow() {
  // A template's button bound to this object draws with the same font.
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_font)), FALSE);
}

BOOL CImageButton::SetImage(UINT id, LPCWSTR name, UINT drawingFlags) {
  // The id and name are kept because DrawItem may need them later to load the disabled form of the
  // same picture.
  m_resourceId = id;
  m_resourceName = name ? name : u"";
  m_flags = drawingFlags;
  m_caption.Empty();
  m_image.Load(id, m_resourceName, kImageRecoloured);
  if (m_hWnd) Invalidate();
  return m_image.GetHandle() != nullptr;
}

BOOL CImageButton::SetStateImage(UINT id, LPCWSTR name) {
  m_disabledImage.Load(id, name, kImageRecoloured);
  if (m_hWnd) Invalidate();
  return m_disabledImage.GetHandle() != nullptr;
}

// The frame's pixels are added to the scaled picture size, so a 24 x 24 picture with flags 0 gives
// a 26 x 26 window, and the one-pixel inset in DrawItem leaves exactly 24 x 24.
void CImageButton::SizeToImage() {
  if (!m_hWnd || !m_image.GetHandle()) return;
  int w = 0, h = 0;
  ImageButtonSizeForImage(m_image.GetSize().cx * m_scale, m_image.GetSize().cy * m_scale, m_flags, w, h);
  SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // From now on DrawItem skips alignment and puts the picture at the inner top left corner. The
  // flag stays set, so a later picture of another size needs a new call to fit the window.
  m_sizedToImage = true;
}

BOOL CImageButton::AttachPicture(CWnd* dialog, UINT controlId, UINT imageId, LPCWSTR imageName) {
  if (!dialog || !SubclassDlgItem(controlId, dialog)) return FALSE;
  // Button types are numbers within the mask, not separate bits, so the old type is cleared before
  // the new one is set.
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
  const BOOL loaded = SetImage(imageId, imageName, 0);
  // Does nothing if the load left no picture, so the control then keeps its template size although
  // it is already bound to this object.
  SizeToImage();
  return loaded;
}

// ---- pressed tracking -------------------------------------------------------------

void CImageButton::BeginTracking() {
  // With the capture held, moves and the release still arrive when the pointer leaves the window.
  // The area is stored in client coordinates, the same as the points that OnMouseMove tests
  // against it.
  SetCapture();
  GetClientRect(&m_pressedArea);
  m_tracking = true;
  m_inside = true;
  Invalidate(FALSE);
}

void CImageButton::EndTracking() {
  m_tracking = false;
  Invalidate(FALSE);
}

void CImageButton::OnLButtonDown(UINT, CPoint) {
  BeginTracking();
  Default();
}
void CImageButton::OnRButtonDown(UINT, CPoint) {
  BeginTracking();
  Default();
}
// The second press of a quick pair can arrive as a double click instead of a button-down, so it
// must start tracking too or that press would lack the pressed look.
void CImageButton::OnLButtonDblClk(UINT, CPoint) {
  BeginTracking();
  Default();
}
void CImageButton::OnRButtonDblClk(UINT, CPoint) {
  BeginTracking();
  Default();
}

void CImageButton::OnLButtonUp(UINT, CPoint) {
  EndTracking();
  Default();
  // Default processing may already have released the capture, or a click handler may have moved it
  // to another window, so it is released here only if this button still holds it.
  if (GetCapture() == this) ReleaseCapture();
}
void CImageButton::OnRButtonUp(UINT, CPoint) {
  EndTracking();
  Default();
  if (GetCapture() == this) ReleaseCapture();
}

void CImageButton::OnMouseMove(UINT, CPoint point) {
  if (GetCapture() == this) {
    // PtInRect leaves out the right and bottom edges: in an area 80 wide, x = 79 is inside and x =
    // 80 is outside. Repainting only on a change avoids needless drawing during a drag.
    const bool inside = m_pressedArea.PtInRect(point);
    if (inside != m_inside) {
      m_inside = inside;
      Invalidate(FALSE);
    }
  } else if (m_inside) {
    // EndTracking leaves this flag as it was, so the first move without the capture clears it.
    m_inside = false;
    Invalidate(FALSE);
  }
  Default();
}

// ---- drawing ----------------------------------------------------------------------

namespace {

// Copies w x h pixels of the picture shown at the scale (the source is
// w / scale x h / scale).
void Blit(CDC* dc, HBITMAP bitmap, int x, int y, int w, int h, int scale) {
  if (!bitmap || w <= 0 || h <= 0) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  HGDIOBJ old = mem.SelectObject(bitmap);
  // At scale 2 a width of 48 reads 24 source pixels.
  if (scale <= 1) dc->BitBlt(x, y, w, h, &mem, 0, 0, SRCCOPY);
  else dc->StretchBlt(x, y, w, h, &mem, 0, 0, w / scale, h / scale, SRCCOPY);
  mem.SelectObject(old);
}

// GDI does not draw the last point of a polyline, so callers give an end point one step beyond the
// last pixel they want.
void Polyline3(CDC* dc, COLORREF colour, POINT a, POINT b, POINT c) {
  CPen pen(PS_SOLID, 1, colour);
  CPen* old = dc->SelectObject(&pen);
  const POINT pts[3] = {a, b, c};
  dc->Polyline(pts, 3);
  dc->SelectObject(old);
}

}  // namespace

void CImageButton::DrawCaption(CDC* dc, const CString& text, RECT r, UINT format, bool disabled) {
  dc->SetBkMode(TRANSPARENT);
  if (disabled) {
    RECT shifted = r;
    ::OffsetRect(&shifted, 1, 1);
    // The highlight copy goes down first, one pixel right and down, so that the shadow copy covers
    // it where they overlap and the text looks engraved.
    dc->SetTextColor(GetButtonHighlightColour());
    dc->DrawText(text, &shifted, format);
    dc->SetTextColor(GetButtonShadowColour());
    dc->DrawText(text, &r, format);
  } else {
    dc->SetTextColor(GetButtonTextColour());
    dc->DrawText(text, &r, format);
  }
}

void CImageButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  // The matching RestoreDC undoes the font, text colour and background mode set below, which are
  // not put back one by one.
  const int saved = dc->SaveDC();
  const CRect item(dis->rcItem);
  const bool raised = ImageButtonIsRaised(m_flags);
  const bool disabled = (dis->itemState & ODS_DISABLED) != 0;
  const bool hasImage = m_image.GetHandle() != nullptr;
  const bool both = hasImage && !m_caption.IsEmpty();
  // Requiring the capture drops the tracked pressed look if another window takes it before the
  // button-up arrives.
  const bool pressed = (dis->itemState & ODS_SELECTED) || (m_tracking && m_inside && GetCapture() == this);

  dc->FillSolidRect(&item, m_face);

  CRect inner(item.left + 1, item.top + 1, item.right - 1, item.bottom - 1);
  if (raised) inner = CRect(item.left + 1, item.top + 1, item.right - 2, item.bottom - 2);

  const DWORD style = GetStyle();
  HAlign h = HAlign::kCenter;
  if ((style & BS_CENTER) == BS_LEFT) h = HAlign::kLeft;
  else if ((style & BS_CENTER) == BS_RIGHT) h = HAlign::kRight;
  VAlign v = VAlign::kCenter;
  if ((style & BS_VCENTER) == BS_TOP) v = VAlign::kTop;
  else if ((style & BS_VCENTER) == BS_BOTTOM) v = VAlign::kBottom;
  const UINT format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;

  dc->SelectObject(&m_font);
  CString windowText;
  GetWindowText(windowText);
  int contentW = 0, contentH = 0, textHeight = 0;
  const CSize imageSize(m_image.GetSize().cx * m_scale, m_image.GetSize().cy * m_scale);
  if (both) {
    // The 10 pixels are the gaps of 5 on each side of the picture used when drawing below; both
    // places must agree or the text would wrap at a different width from the one measured.
    CRect r(inner.left + imageSize.cx + 10, inner.top, inner.right, inner.bottom);
    dc->DrawText(m_caption, &r, format | DT_CALCRECT);
    textHeight = r.Height();
  } else if (hasImage) {
    contentW = imageSize.cx;
    contentH = imageSize.cy;
  } else if (!windowText.IsEmpty()) {
    CRect r = inner;
    dc->DrawText(windowText, &r, format | DT_CALCRECT);
    contentW = r.Width();
    contentH = r.Height();
  }

  if (!m_sizedToImage && !both) {
    LayoutRect aligned = AlignContent(LayoutRect{inner.left, inner.top, inner.right, inner.bottom}, contentW, contentH, h, v);
    inner = CRect(aligned.left, aligned.top, aligned.right, aligned.bottom);
  }
  // Shifting after alignment moves picture and text together by one pixel, as if the face had
  // sunk.
  if (pressed && raised) inner.OffsetRect(1, 1);

  if (!hasImage) {
    if (!windowText.IsEmpty()) DrawCaption(dc, windowText, inner, format, disabled);
  } else {
    HBITMAP picture = m_image.GetHandle();
    CSize size = imageSize;
    if (disabled) {
      // Made on the first disabled paint and kept for later ones. It is loaded afresh with the
      // disabled flag alone, so the embossing works on the original colours and not on the
      // recoloured picture.
      if (!m_disabledImage.GetHandle()) m_disabledImage.Load(m_resourceId, m_resourceName, kImageDisabled);
      picture = m_disabledImage.GetHandle();
      size = CSize(m_disabledImage.GetSize().cx * m_scale, m_disabledImage.GetSize().cy * m_scale);
    }
    if (!both) {
      // Cutting the size to the inner area keeps a large picture off the frame.
      Blit(dc, picture, inner.left, inner.top, std::min<int>(inner.Width(), size.cx), std::min<int>(inner.Height(), size.cy),
           m_scale);
    } else {
      const int x = inner.left + 5;
      const int y = inner.top + (inner.Height() - size.cy) / 2;
      Blit(dc, picture, x, y, size.cx, size.cy, m_scale);
      CRect text(x + size.cx + 5, inner.top + (inner.Height() - (textHeight + 1)) / 2, inner.right, 0);
      text.bottom = text.top + textHeight + 1;
      UINT textFormat = format;
      if (h == HAlign::kCenter) textFormat |= DT_CENTER;
      else if (h == HAlign::kRight) textFormat |= DT_RIGHT;
      DrawCaption(dc, m_caption, text, textFormat, disabled);
    }
  }

  const LONG l = item.left, t = item.top, r = item.right, b = item.bottom;
  if (raised && !pressed) {
    Polyline3(dc, GetButtonHighlightColour(), {r, t}, {l, t}, {l, b});
    Polyline3(dc, GetButtonTextColour(), {l, b}, {r, b}, {r, t - 1});
    Polyline3(dc, GetButtonShadowColour(), {l + 1, b - 1}, {r - 1, b - 1}, {r - 1, t});
  } else if (raised && pressed) {
    Polyline3(dc, GetButtonHighlightColour(), {l, b}, {r, b}, {r, t});
    Polyline3(dc, GetButtonTextColour(), {r, t}, {l, t}, {l, b + 1});
    Polyline3(dc, GetButtonShadowColour(), {r - 1, t + 1}, {l + 1, t + 1}, {l + 1, b});
  } else if (!(m_flags & kImageButtonNoFrame)) {
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* oldPen = dc->SelectObject(&pen);
    HGDIOBJ oldBrush = dc->SelectObject(::GetStockObject(NULL_BRUSH));
    dc->Rectangle(&item);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
    // Runs after the content is drawn, so picture and text are inverted with the face, while the
    // one-pixel outline stays black.
    if (pressed) dc->PatBlt(l + 1, t + 1, item.Width() - 2, item.Height() - 2, DSTINVERT);
  }
  dc->RestoreDC(saved);
}
