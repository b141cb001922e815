/*
 * Builds pop-up menu entries that draw their own picture and text on low-resolution displays, and
 * plain text entries elsewhere. The menu holds only a raw pointer to each item as its item data;
 * the measure, draw and menu-character handlers cast that data back. Items must therefore stay
 * alive while the menu can still be measured, drawn or searched. The host window forwards its menu
 * requests to the same free functions that other windows can call, and a small etched bar stands
 * apart from all this.
 */
#include "foundation/ui/owner_draw_menu.h"

#include "foundation/settings/app_settings.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/menu_pictures.h"
#include "foundation/ui/toolkit_layout.h"

COwnerDrawMenuItem::COwnerDrawMenuItem(LPCWSTR text, HBITMAP picture, UINT mnemonic)
    : m_text(text), m_picture(picture), m_mnemonic(NormalizeMnemonic(mnemonic)) {}

// Both sides are normalised, so an item made with 'b' answers to 'b' and 'B' alike.
bool COwnerDrawMenuItem::IsMnemonic(UINT ch) const { return NormalizeMnemonic(ch) == m_mnemonic; }

void COwnerDrawMenuItem::Measure(LPMEASUREITEMSTRUCT mis) const {
  CDC screen;
  screen.Attach(::GetDC(nullptr));
  CDC mem;
  mem.CreateCompatibleDC(&screen);
  CRect r(0, 0, 0, 0);
  mem.DrawText(m_text, &r, DT_CALCRECT);
  ::ReleaseDC(nullptr, screen.Detach());
  // Detach comes before the release because a CDC that still held the handle would delete it in
  // its destructor, and a DC from GetDC must be released instead.
  int w = 0, h = 0;
  MenuItemSize(r.Width(), r.Height(), w, h);
  mis->itemWidth = static_cast<UINT>(w);
  mis->itemHeight = static_cast<UINT>(h);
}

void COwnerDrawMenuItem::Draw(LPDRAWITEMSTRUCT dis) const {
  CDC* dc = CDC::FromHandle(dis->hDC);
  const int saved = dc->SaveDC();
  const CRect item(dis->rcItem);
  // An exact comparison, not a bit test: a selected entry with a further state bit, such as
  // ODS_CHECKED, gets the normal menu colours.
  const bool selected = dis->itemState == ODS_SELECTED;
  const COLORREF fill = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
  const COLORREF text = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
  dc->FillSolidRect(&item, fill);
  if (m_picture) {
    CDC mem;
    mem.CreateCompatibleDC(dc);
    HGDIOBJ old = mem.SelectObject(m_picture);
    // The mask is ANDed first: its black pixels clear the fill to 0 and its white ones keep it.
    // ORing the image then colours the cleared pixels, while image pixels that are black under
    // white mask leave the fill as it was.
    dc->BitBlt(item.left + 2, item.top + 2, 12, 15, &mem, 12, 0, SRCAND);
    dc->BitBlt(item.left + 2, item.top + 2, 12, 15, &mem, 0, 0, SRCPAINT);
    mem.SelectObject(old);
  }
  // The text starts 4 pixels after the picture (2 + 12 + 4 = 18), also when there is no picture,
  // so the texts line up.
  CRect r(item.left + 18, item.top, item.right, item.bottom);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(text);
  dc->DrawText(m_text, &r, DT_LEFT | DT_TOP);
  dc->RestoreDC(saved);
}

void AppendPictureMenuItem(HMENU menu, UINT id, const CString& text, UINT pictureId, UINT mnemonic,
                           OwnerDrawMenuItems& keep) {
  if (!IsLowResDisplay()) {
    ::AppendMenuW(menu, MF_STRING, id, text.GetString());
    return;
  }
  // The vector stores pointers, so an item's address in the menu stays valid when the vector
  // grows.
  keep.push_back(std::make_unique<COwnerDrawMenuItem>(text.GetString(), SharedMenuPicture(pictureId), mnemonic));
  ::AppendMenuW(menu, MF_OWNERDRAW, id, reinterpret_cast<LPCWSTR>(keep.back().get()));
}

LRESULT AnswerOwnerDrawMenuChar(UINT ch, HMENU menu) {
  const int count = ::GetMenuItemCount(menu);
  for (int pos = 0; pos < count; ++pos) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    // Plain text entries carry no data and are skipped, yet they still count in the position
    // returned. Any data that is present is taken to be a COwnerDrawMenuItem.
    if (!::GetMenuItemInfoW(menu, static_cast<UINT>(pos), TRUE, &info) || !info.dwItemData) continue;
    const auto* item = reinterpret_cast<const COwnerDrawMenuItem*>(info.dwItemData);
    if (item->IsMnemonic(ch)) return MAKELRESULT(static_cast<WORD>(pos), MNC_EXECUTE);
  }
  return 0;
}

BEGIN_MESSAGE_MAP(CPopupMenuWnd, CWnd)
  ON_WM_ERASEBKGND()
  ON_WM_MEASUREITEM()
  ON_WM_DRAWITEM()
END_MESSAGE_MAP()

BOOL CPopupMenuWnd::OnEraseBkgnd(CDC* dc) {
  RECT box{};
  dc->GetClipBox(&box);
  dc->FillSolidRect(&box, GetBackgroundColour());
  return TRUE;
}

bool MeasureOwnerDrawMenuEntry(LPMEASUREITEMSTRUCT mis) {
  if (!IsLowResDisplay() || mis->CtlType != ODT_MENU || !mis->itemData) return false;
  reinterpret_cast<const COwnerDrawMenuItem*>(mis->itemData)->Measure(mis);
  return true;
}

bool DrawOwnerDrawMenuEntry(LPDRAWITEMSTRUCT dis) {
  if (!IsLowResDisplay() || dis->CtlType != ODT_MENU || !dis->itemData) return false;
  reinterpret_cast<const COwnerDrawMenuItem*>(dis->itemData)->Draw(dis);
  return true;
}

void CPopupMenuWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT mis) { MeasureOwnerDrawMenuEntry(mis); }

// The base class handler runs afterwards whether or not the entry was drawn here.
void CPopupMenuWnd::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
  DrawOwnerDrawMenuEntry(dis);
  CWnd::OnDrawItem(id, dis);
}

BEGIN_MESSAGE_MAP(CSeparatorBar, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

void CSeparatorBar::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  CPen highlight(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  CPen* old = dc.SelectObject(&shadow);
  dc.MoveTo(r.left, r.top);
  // LineTo leaves out its end point, so ending past the right edge makes sure the last column is
  // drawn.
  dc.LineTo(r.right + 1, r.top);
  dc.SelectObject(&highlight);
  dc.MoveTo(r.left, r.top + 1);
  dc.LineTo(r.right + 1, r.top + 1);
  // The pens are destroyed before the DC, so neither may still be selected in it.
  dc.SelectObject(old);
}
