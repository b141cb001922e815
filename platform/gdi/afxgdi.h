// The framework's drawing classes over the GDI handles: CDC, CPaintDC,
// CClientDC, CWindowDC, CGdiObject, CPen, CBrush, CFont, CBitmap, CRgn.
//
// A wrapper made by its constructor or Create* owns its handle and deletes it
// when destroyed; FromHandle gives a temporary wrapper for a foreign handle
// (valid until that handle is deleted).
#pragma once

#include "platform/gdi/gdi.h"

using HWND = struct HWND__*;
class CWnd;

// Holds one handle. The derived classes add the Create calls and a conversion to their own handle
// type, while ownership and lookup are handled here for all of them.
class CGdiObject {
 public:
  CGdiObject() = default;
  // Virtual because temporary wrappers are destroyed through a pointer to this base. After Detach
  // there is no handle left, so the object itself survives its wrapper.
  virtual ~CGdiObject() { DeleteObject(); }
  // A copy would hold the same handle, and both destructors would try to delete it.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL DeleteObject();
  BOOL Attach(HGDIOBJ h);
  // The caller owns the returned handle and has to delete it; the result is null when the wrapper
  // was empty.
  HGDIOBJ Detach();
  // size is the room at out in bytes and has to fit the structure for the kind of object held, as
  // GetLogFont and GetBitmap show.
  int GetObject(int size, void* out) const { return ::GetObjectW(m_hObject, size, out); }
  static CGdiObject* FromHandle(HGDIOBJ h);
  // Null means that nothing is held. Use Attach and Detach to change it from outside: a direct
  // assignment would bypass the lookup table and the deletion of the old handle.
  HGDIOBJ m_hObject = nullptr;
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  // A constructor cannot return the result, so a failure shows only as a null handle afterwards.
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  // May be called again on the same object: Attach deletes the former pen once the new one exists.
  BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
  // The cast is unchecked, and Attach accepts any kind of handle, so attaching the right kind is
  // up to the caller.
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  static CPen* FromHandle(HPEN h) { return static_cast<CPen*>(CGdiObject::FromHandle(h)); }
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // Explicit, because a COLORREF is a plain integer and would otherwise turn into a brush
  // unnoticed wherever a CBrush is expected.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
  BOOL CreatePatternBrush(class CBitmap* bitmap);
  // The index has to name a stock brush, as nothing here checks the kind before the handle is used
  // as an HBRUSH.
  BOOL CreateStockObject(int index) { return Attach(::GetStockObject(index)); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  static CBrush* FromHandle(HBRUSH h) { return static_cast<CBrush*>(CGdiObject::FromHandle(h)); }
};

class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
  // Face name, height (negative: character height), weight, italic.
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, LPCWSTR faceName);
  // The size is in tenths of a point: 90 means 9 points and gives a height of -12.
  BOOL CreatePointFont(int pointSizeTenths, LPCWSTR faceName);
  int GetLogFont(LOGFONTW* lf) const { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), lf); }
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  static CFont* FromHandle(HFONT h) { return static_cast<CFont*>(CGdiObject::FromHandle(h)); }
};

class CBitmap : public CGdiObject {
 public:
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
    return Attach(::CreateBitmap(width, height, planes, bpp, bits));
  }
  int GetBitmap(BITMAP* bm) const { return ::GetObjectW(m_hObject, sizeof(BITMAP), bm); }
  CSize GetBitmapDimension() const;
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  static CBitmap* FromHandle(HBITMAP h) { return static_cast<CBitmap*>(CGdiObject::FromHandle(h)); }
};

// Has no FromHandle of its own; the inherited one returns a CGdiObject pointer, which the caller
// has to cast.
class CRgn : public CGdiObject {
 public:
  BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
  BOOL CreateRectRgnIndirect(const RECT* r) { return Attach(::CreateRectRgnIndirect(r)); }
  // The result is written into the region this object already holds, so one must have been created
  // first. A source may be null for modes that use only one, such as RGN_COPY.
  int CombineRgn(CRgn* a, CRgn* b, int mode) {
    return ::CombineRgn(static_cast<HRGN>(m_hObject), a ? static_cast<HRGN>(a->m_hObject) : nullptr,
                        b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
  }
  int GetRgnBox(RECT* r) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), r); }
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};

// Wraps one device context and passes the drawing calls on to it. Whether the destructor deletes
// the context depends on m_owned, so the same class serves for created, borrowed and temporary
// contexts.
class CDC {
 public:
  CDC() = default;
  virtual ~CDC();
  // Two copies would both unregister the context, and both would delete it if it were owned.
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  // The wrapper belongs to the lookup table and not to the caller, and it does not own the
  // context.
  static CDC* FromHandle(HDC dc);
  BOOL Attach(HDC dc);
  HDC Detach();
  BOOL CreateCompatibleDC(CDC* dc);
  // Deletes the context even if this wrapper does not own it, and leaves the wrapper empty.
  BOOL DeleteDC();

  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  CGdiObject* SelectStockObject(int index);
  // Works on raw handles: the previous object comes back as a handle, with no wrapper looked up or
  // made for it.
  HGDIOBJ SelectObject(HGDIOBJ obj) { return ::SelectObject(m_hDC, obj); }
  CFont* GetCurrentFont() const;
  // Keep the returned number and pass it to RestoreDC to come back to this state.
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

  int SetROP2(int rop) { return ::SetROP2(m_hDC, rop); }
  int GetROP2() const { return ::GetROP2(m_hDC); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  int SetPolyFillMode(int mode) { return ::SetPolyFillMode(m_hDC, mode); }
  // Returns the former origin, so that a caller can shift the drawing and put the origin back
  // afterwards.
  CPoint SetViewportOrg(int x, int y) {
    POINT old{0, 0};
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint GetViewportOrg() const {
    POINT p{0, 0};
    ::GetViewportOrgEx(m_hDC, &p);
    return p;
  }

  int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
  int IntersectClipRect(const RECT* r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
  int ExcludeClipRect(const RECT* r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
  // A null region becomes a null handle, which removes the clip region so that drawing is no
  // longer limited by it.
  int SelectClipRgn(CRgn* rgn) { return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr); }
  int GetClipBox(RECT* r) const { return ::GetClipBox(m_hDC, r); }
  BOOL RectVisible(const RECT* r) const { return ::RectVisible(m_hDC, r); }
  BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }

  // Returns the position held before the move; LineTo then starts from the new one.
  CPoint MoveTo(int x, int y) {
    POINT old{0, 0};
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return ::LineTo(m_hDC, p.x, p.y); }
  CPoint GetCurrentPosition() const {
    POINT p{0, 0};
    ::GetCurrentPositionEx(m_hDC, &p);
    return p;
  }
  BOOL Polyline(const POINT* pts, int n) { return ::Polyline(m_hDC, pts, n); }
  BOOL Polygon(const POINT* pts, int n) { return ::Polygon(m_hDC, pts, n); }
  // The points of all rings follow one another in pts, and counts gives the length of each ring:
  // counts of 4 and 3 need 7 points and rings = 2.
  BOOL PolyPolygon(const POINT* pts, const INT* counts, int rings) { return ::PolyPolygon(m_hDC, pts, counts, rings); }
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(const RECT* r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  BOOL Ellipse(const RECT* r) { return ::Ellipse(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
  // The test comes first because converting the brush to its handle would read through a null
  // pointer.
  void FillRect(const RECT* r, CBrush* brush) { ::FillRect(m_hDC, r, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
  void FillSolidRect(const RECT* r, COLORREF c);
  void FillSolidRect(int x, int y, int w, int h, COLORREF c);
  void FrameRect(const RECT* r, CBrush* brush) { ::FrameRect(m_hDC, r, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
  void InvertRect(const RECT* r) { ::InvertRect(m_hDC, r); }
  void DrawFocusRect(const RECT* r) { ::DrawFocusRect(m_hDC, r); }
  // The rectangle is not const because the BF_ADJUST flag makes the call shrink it to the area
  // inside the edge.
  BOOL DrawEdge(RECT* r, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, r, edge, flags); }
  void Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight);
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  // The source may be null for raster operations that read none, such as BLACKNESS.
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
  }
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
  }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

  // With DT_CALCRECT the call writes the measured size into r and draws nothing, so r has to be
  // writable.
  int DrawText(const CString& text, RECT* r, UINT format) {
    return ::DrawTextW(m_hDC, text.GetString(), text.GetLength(), r, format);
  }
  int DrawText(LPCWSTR text, int count, RECT* r, UINT format) { return ::DrawTextW(m_hDC, text, count, r, format); }
  BOOL TextOut(int x, int y, const CString& text) { return ::TextOutW(m_hDC, x, y, text.GetString(), text.GetLength()); }
  BOOL TextOut(int x, int y, LPCWSTR text, int count) { return ::TextOutW(m_hDC, x, y, text, count); }
  // dx gives one advance per character, so it needs as many entries as the text has characters;
  // null uses the font's own spacing.
  BOOL ExtTextOut(int x, int y, UINT options, const RECT* r, const CString& text, const INT* dx) {
    return ::ExtTextOutW(m_hDC, x, y, options, r, text.GetString(), static_cast<UINT>(text.GetLength()), dx);
  }
  CSize GetTextExtent(const CString& text) const;
  CSize GetTextExtent(LPCWSTR text, int count) const;
  BOOL GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }

  // Null until a context is attached and again after Detach.
  HDC m_hDC = nullptr;

 protected:
  // Set by CreateCompatibleDC and cleared by Detach. The paint, client and window classes leave it
  // false, since their destructors give the context back to the window.
  bool m_owned = false;  // delete the context with the wrapper
};

// The context of a paint: BeginPaint in the constructor, EndPaint in the destructor.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};
HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND wnd);
HDC GetWindowDC(HWND wnd);
// Takes back contexts from both GetDC and GetWindowDC; those from BeginPaint go back through
// EndPaint.
int ReleaseDC(HWND wnd, HDC dc);

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  // Filled by BeginPaint, so rcPaint is ready to read once the constructor is done.
  PAINTSTRUCT m_ps{};
  // A copy of the handle taken at construction, so the destructor does not need the CWnd any more.
  HWND m_hWnd = nullptr;
};

// Meant for a short scope: the context is fetched in the constructor and released in the
// destructor.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;
  HWND m_hWnd = nullptr;
};

// Follows the same pattern with GetWindowDC, whose context covers the whole window including its
// frame.
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;
  HWND m_hWnd = nullptr;
};
