/*
 * Keeps the framework's wrapper objects in step with the GDI handles beneath them. Two maps for
 * objects and two for contexts link a handle to its wrapper: the permanent ones list wrappers that
 * callers hold, the temporary ones own wrappers made on demand by FromHandle. FromHandle searches
 * permanent, then temporary, and only then makes a new wrapper, which is how SelectObject can
 * return the previously selected handle as an object. Attach and Detach enter and remove wrappers,
 * and the Forget functions drop entries for handles that go away elsewhere.
 */
#include "platform/gdi/afxgdi.h"

#include <memory>
#include <unordered_map>

#include "platform/gdi/gdi_internal.h"
#include "platform/window.h"

namespace {

// Wrappers that own their handle, and temporary wrappers of foreign handles.
std::unordered_map<HGDIOBJ, CGdiObject*>& Permanent() {
  // Allocated once and never destroyed, so wrappers with static lifetime can still remove their
  // entries while the program exits.
  static auto* m = new std::unordered_map<HGDIOBJ, CGdiObject*>;
  return *m;
}
std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>>& Temporary() {
  static auto* m = new std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>>;
  return *m;
}
std::unordered_map<HDC, CDC*>& PermanentDC() {
  static auto* m = new std::unordered_map<HDC, CDC*>;
  return *m;
}
std::unordered_map<HDC, std::unique_ptr<CDC>>& TemporaryDC() {
  static auto* m = new std::unordered_map<HDC, std::unique_ptr<CDC>>;
  return *m;
}

// A temporary wrapper never deletes its handle.
template <typename T>
class TempWrapper : public T {
 public:
  // Runs before the base destructor, whose DeleteObject then finds a null handle and returns
  // without deleting anything.
  ~TempWrapper() override { this->m_hObject = nullptr; }
};

}  // namespace

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  Permanent().erase(m_hObject);
  Temporary().erase(m_hObject);
  HGDIOBJ h = m_hObject;
  // Cleared before the handle is deleted, so the destructor that runs later finds nothing left to
  // do.
  m_hObject = nullptr;
  return ::DeleteObject(h);
}

// Takes ownership and deletes the object held before, so h must not be the handle this wrapper
// already holds. On null nothing changes, which means that a failed Create call keeps the old
// object.
BOOL CGdiObject::Attach(HGDIOBJ h) {
  if (!h) return FALSE;
  DeleteObject();
  m_hObject = h;
  // A stock object is shared and can sit in several wrappers at once, so no single one is recorded
  // as its wrapper.
  if (!h->stock) Permanent()[h] = this;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  if (h) Permanent().erase(h);
  m_hObject = nullptr;
  return h;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) {
  if (!h) return nullptr;
  auto it = Permanent().find(h);
  if (it != Permanent().end()) return it->second;
  auto& tmp = Temporary();
  auto t = tmp.find(h);
  if (t != tmp.end()) return t->second.get();
  std::unique_ptr<CGdiObject> w;
  // The class is chosen by the kind of the handle, and the casts in CPen::FromHandle and its
  // siblings depend on that.
  switch (h->kind) {
    case GdiKind::Pen: w = std::make_unique<TempWrapper<CPen>>(); break;
    case GdiKind::Brush: w = std::make_unique<TempWrapper<CBrush>>(); break;
    case GdiKind::Font: w = std::make_unique<TempWrapper<CFont>>(); break;
    case GdiKind::Bitmap: w = std::make_unique<TempWrapper<CBitmap>>(); break;
    case GdiKind::Region: w = std::make_unique<TempWrapper<CRgn>>(); break;
  }
  w->m_hObject = h;
  // The plain pointer is taken before the move, which leaves w empty. The map owns the wrapper
  // from then on, so callers must not delete it.
  CGdiObject* raw = w.get();
  tmp[h] = std::move(w);
  return raw;
}

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
  return bitmap ? Attach(::CreatePatternBrush(static_cast<HBITMAP>(bitmap->m_hObject))) : FALSE;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCWSTR faceName) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  // Copies at most LF_FACESIZE - 1 characters. The structure was zeroed, so a longer name is cut
  // and still ends in a null, and a null faceName leaves the field empty.
  for (int i = 0; faceName && faceName[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = faceName[i];
  return CreateFontIndirect(&lf);
}

// A point is 1/72 inch, so 720 tenths make an inch. For 12 points, 120 * 96 / 720 gives 16 and a
// height of -16; for 10 points, 13.33 is cut to 13. Multiplying first keeps the integer division
// from losing more.
BOOL CFont::CreatePointFont(int pointSizeTenths, LPCWSTR faceName) {
  // 96 pixels per inch.
  return CreateFont(-(pointSizeTenths * 96 / 720), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                    faceName);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

CSize CBitmap::GetBitmapDimension() const {
  // Zeroed first, so a query that writes nothing yields a size of 0 by 0.
  BITMAP bm{};
  GetBitmap(&bm);
  return CSize(bm.bmWidth, bm.bmHeight);
}

// ---- CDC ------------------------------------------------------------------------

CDC::~CDC() {
  if (m_hDC) {
    PermanentDC().erase(m_hDC);
    if (m_owned) ::DeleteDC(m_hDC);
  }
}

CDC* CDC::FromHandle(HDC dc) {
  if (!dc) return nullptr;
  auto it = PermanentDC().find(dc);
  if (it != PermanentDC().end()) return it->second;
  auto& tmp = TemporaryDC();
  auto t = tmp.find(dc);
  if (t != tmp.end()) return t->second.get();
  auto w = std::make_unique<CDC>();
  w->m_hDC = dc;
  CDC* raw = w.get();
  tmp[dc] = std::move(w);
  return raw;
}

// Unlike CGdiObject::Attach, this neither deletes a context held before nor makes the wrapper an
// owner.
BOOL CDC::Attach(HDC dc) {
  if (!dc) return FALSE;
  m_hDC = dc;
  PermanentDC()[dc] = this;
  TemporaryDC().erase(dc);
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  if (dc) PermanentDC().erase(dc);
  m_hDC = nullptr;
  // The caller is now responsible for the context, so a handle attached later must not inherit the
  // duty to delete.
  m_owned = false;
  return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  if (!Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr))) return FALSE;
  // Set only after Attach has succeeded: a context created here is deleted by the destructor, one
  // merely attached is not.
  m_owned = true;
  return TRUE;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  HDC dc = Detach();
  // When this object is itself a temporary wrapper, the erase destroys it. That is why dc is a
  // local copy and no member is touched afterwards.
  TemporaryDC().erase(dc);
  return ::DeleteDC(dc);
}

// Returns the pen selected before, so the caller can select it again when done. The cast holds
// because selecting a pen replaces a pen; the overloads below follow the same pattern.
CPen* CDC::SelectObject(CPen* pen) {
  return static_cast<CPen*>(CGdiObject::FromHandle(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return static_cast<CBrush*>(CGdiObject::FromHandle(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr)));
}
CFont* CDC::SelectObject(CFont* font) {
  return static_cast<CFont*>(CGdiObject::FromHandle(::SelectObject(m_hDC, font ? font->m_hObject : nullptr)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return static_cast<CBitmap*>(CGdiObject::FromHandle(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr)));
}
CGdiObject* CDC::SelectStockObject(int index) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}
CFont* CDC::GetCurrentFont() const {
  return static_cast<CFont*>(CGdiObject::FromHandle(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

void CDC::FillSolidRect(const RECT* r, COLORREF c) {
  HBRUSH b = ::CreateSolidBrush(c);
  ::FillRect(m_hDC, r, b);
  ::DeleteObject(b);
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF c) {
  // The right and bottom edges are exclusive: x = 10 and w = 5 give right = 15 and fill columns 10
  // to 14.
  RECT r{x, y, x + w, y + h};
  FillSolidRect(&r, c);
}

void CDC::Draw3dRect(const RECT* r, COLORREF tl, COLORREF br) {
  // The top and left lines stop one pixel short, so the top right and bottom left corners take the
  // second colour. For a rectangle from 0,0 to 10,6 the top covers columns 0 to 8, and the right
  // line is column 9 over all six rows.
  FillSolidRect(r->left, r->top, r->right - r->left - 1, 1, tl);
  FillSolidRect(r->left, r->top, 1, r->bottom - r->top - 1, tl);
  FillSolidRect(r->right - 1, r->top, 1, r->bottom - r->top, br);
  FillSolidRect(r->left, r->bottom - 1, r->right - r->left, 1, br);
}

CSize CDC::GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }

CSize CDC::GetTextExtent(LPCWSTR text, int count) const {
  SIZE s{0, 0};
  ::GetTextExtentPoint32W(m_hDC, text, count, &s);
  return s;
}

namespace platform::gdi {
// Forgets the temporary wrapper of a context that goes away.
void ForgetTemporaryDC(HDC dc) { TemporaryDC().erase(dc); }
// Drops the permanent entry too, despite the name. Erasing the temporary entry destroys that
// wrapper, so pointers to it from FromHandle end here.
void ForgetTemporaryObject(HGDIOBJ obj) {
  Temporary().erase(obj);
  Permanent().erase(obj);
}
}  // namespace platform::gdi

// m_ps is filled here and needed again by EndPaint, so it stays a member for the whole life of the
// object.
CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC() {
  // Detached first, so the entry in the map is gone before the paint ends and the base destructor
  // finds no context.
  HDC dc = Detach();
  ::EndPaint(m_hWnd, &m_ps);
  (void)dc;
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }

// Detach runs as part of the argument, so the context is unregistered before it is released.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
