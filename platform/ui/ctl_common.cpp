// The common controls: image lists, list view, tree view, tab control and the
// date and time picker.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/ui/ctl_util.h"

// ---- image lists -------------------------------------------------------------------------

struct HIMAGELIST__ {
  int cx = 0, cy = 0;
  UINT flags = 0;
  COLORREF bk = CLR_NONE;
  std::vector<HBITMAP> images;
  std::vector<HBITMAP> masks;  // null where an image has none
};

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto* l = new HIMAGELIST__;
  l->cx = cx;
  l->cy = cy;
  l->flags = flags;
  return l;
}

BOOL ImageList_Destroy(HIMAGELIST l) {
  if (!l) return FALSE;
  for (auto b : l->images) DeleteObject(b);
  for (auto b : l->masks) DeleteObject(b);
  delete l;
  return TRUE;
}

int ImageList_Add(HIMAGELIST l, HBITMAP image, HBITMAP mask) {
  if (!l || !image) return -1;
  int first = static_cast<int>(l->images.size());
  int n = std::max(1, image->width / l->cx);
  for (int i = 0; i < n; ++i) {
    RECT r{i * l->cx, 0, (i + 1) * l->cx, l->cy};
    l->images.push_back(platform::CopyBitmapRect(image, r));
    l->masks.push_back(mask && (l->flags & ILC_MASK) ? platform::CopyBitmapRect(mask, r) : nullptr);
  }
  return first;
}

int ImageList_AddMasked(HIMAGELIST l, HBITMAP image, COLORREF key) {
  if (!l || !image) return -1;
  HBITMAP img = platform::CopyBitmap(image);
  HBITMAP mask = CreateBitmap(image->width, image->height, 1, 1, nullptr);
  std::uint32_t k = platform::gdi::ToPixel(key);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      bool transparent = img->Row(y)[x] == k;
      mask->Row(y)[x] = transparent ? 0xffffff : 0;
      if (transparent) img->Row(y)[x] = 0;
    }
  UINT flags = l->flags;
  l->flags |= ILC_MASK;
  int r = ImageList_Add(l, img, mask);
  l->flags = flags | ILC_MASK;
  DeleteObject(img);
  DeleteObject(mask);
  return r;
}

int ImageList_AddIcon(HIMAGELIST l, HICON icon) {
  if (!l || !icon) return -1;
  UINT flags = l->flags;
  if (icon->mask) l->flags |= ILC_MASK;
  int r = ImageList_Add(l, icon->color, icon->mask);
  l->flags = flags | (icon->mask ? ILC_MASK : 0);
  return r;
}

BOOL ImageList_Replace(HIMAGELIST l, int i, HBITMAP image, HBITMAP mask) {
  if (!l || i < 0 || i >= static_cast<int>(l->images.size()) || !image) return FALSE;
  DeleteObject(l->images[static_cast<size_t>(i)]);
  DeleteObject(l->masks[static_cast<size_t>(i)]);
  RECT r{0, 0, l->cx, l->cy};
  l->images[static_cast<size_t>(i)] = platform::CopyBitmapRect(image, r);
  l->masks[static_cast<size_t>(i)] = mask ? platform::CopyBitmapRect(mask, r) : nullptr;
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST l, int i) {
  if (!l) return FALSE;
  if (i == -1) {
    for (auto b : l->images) DeleteObject(b);
    for (auto b : l->masks) DeleteObject(b);
    l->images.clear();
    l->masks.clear();
    return TRUE;
  }
  if (i < 0 || i >= static_cast<int>(l->images.size())) return FALSE;
  DeleteObject(l->images[static_cast<size_t>(i)]);
  DeleteObject(l->masks[static_cast<size_t>(i)]);
  l->images.erase(l->images.begin() + i);
  l->masks.erase(l->masks.begin() + i);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST l) { return l ? static_cast<int>(l->images.size()) : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST l, int* cx, int* cy) {
  if (!l) return FALSE;
  if (cx) *cx = l->cx;
  if (cy) *cy = l->cy;
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST l, int i, HDC dc, int x, int y, UINT style) {
  if (!l || !dc || i < 0 || i >= static_cast<int>(l->images.size())) return FALSE;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP mask = l->masks[static_cast<size_t>(i)];
  if (mask && (style & ILD_MASK)) {
    SelectObject(mem, mask);
    BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCCOPY);
  } else if (mask && (l->bk == CLR_NONE || (style & ILD_TRANSPARENT))) {
    SelectObject(mem, mask);
    BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCAND);
    SelectObject(mem, l->images[static_cast<size_t>(i)]);
    BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCPAINT);
  } else {
    if (mask && l->bk != CLR_NONE) {
      RECT r{x, y, x + l->cx, y + l->cy};
      platform::ui::Fill(dc, r, l->bk);
      SelectObject(mem, mask);
      BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCAND);
      SelectObject(mem, l->images[static_cast<size_t>(i)]);
      BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCPAINT);
    } else {
      SelectObject(mem, l->images[static_cast<size_t>(i)]);
      BitBlt(dc, x, y, l->cx, l->cy, mem, 0, 0, SRCCOPY);
    }
  }
  DeleteDC(mem);
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST l, COLORREF c) {
  if (!l) return CLR_NONE;
  COLORREF old = l->bk;
  l->bk = c;
  return old;
}

namespace platform::ui {
namespace {

std::u16string TextOf(LPCWSTR p) { return p ? std::u16string(p) : std::u16string(); }

void CopyOut(const std::u16string& s, LPWSTR buf, int max) {
  if (!buf || max <= 0) return;
  size_t n = std::min(s.size(), static_cast<size_t>(max - 1));
  std::memcpy(buf, s.data(), n * sizeof(char16_t));
  buf[n] = 0;
}

void DrawScrollStrip(HDC dc, RECT r) {
  Fill(dc, r, GetSysColor(COLOR_3DLIGHT));
  int w = r.right - r.left;
  RECT a{r.left, r.top, r.right, r.top + w}, b{r.left, r.bottom - w, r.right, r.bottom};
  ButtonFace(dc, a, false);
  ButtonFace(dc, b, false);
  Arrow(dc, a, 0, GetSysColor(COLOR_BTNTEXT));
  Arrow(dc, b, 1, GetSysColor(COLOR_BTNTEXT));
}

// ---- list view -----------------------------------------------------------------------------

class ListViewProc : public ClassProc {
 public:
  struct Column {
    std::u16string text;
    int width = 60;
    int fmt = LVCFMT_LEFT;
  };
  struct Item {
    std::vector<std::u16string> texts;
    int image = -1;
    LPARAM param = 0;
    UINT state = 0;
  };

  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    switch (msg) {
      case LVM_INSERTCOLUMN: {
        auto* c = reinterpret_cast<const LVCOLUMNW*>(lp);
        if (!c) return -1;
        int at = std::max(0, std::min(static_cast<int>(wp), static_cast<int>(cols_.size())));
        Column col;
        if (c->mask & LVCF_TEXT) col.text = TextOf(c->pszText);
        if (c->mask & LVCF_WIDTH) col.width = c->cx;
        if (c->mask & LVCF_FMT) col.fmt = c->fmt;
        cols_.insert(cols_.begin() + at, col);
        for (auto& it : items_)
          if (static_cast<int>(it.texts.size()) > at) it.texts.insert(it.texts.begin() + at, std::u16string());
        InvalidateRect(w, nullptr, TRUE);
        return at;
      }
      case LVM_DELETECOLUMN: {
        int c = static_cast<int>(wp);
        if (c < 0 || c >= static_cast<int>(cols_.size())) return FALSE;
        cols_.erase(cols_.begin() + c);
        for (auto& it : items_)
          if (static_cast<int>(it.texts.size()) > c) it.texts.erase(it.texts.begin() + c);
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case LVM_GETCOLUMN:
      case LVM_SETCOLUMN: {
        int c = static_cast<int>(wp);
        auto* col = reinterpret_cast<LVCOLUMNW*>(lp);
        if (!col || c < 0 || c >= static_cast<int>(cols_.size())) return FALSE;
        Column& cc = cols_[static_cast<size_t>(c)];
        if (msg == LVM_SETCOLUMN) {
          if (col->mask & LVCF_TEXT) cc.text = TextOf(col->pszText);
          if (col->mask & LVCF_WIDTH) cc.width = col->cx;
          if (col->mask & LVCF_FMT) cc.fmt = col->fmt;
          InvalidateRect(w, nullptr, TRUE);
        } else {
          if (col->mask & LVCF_TEXT) CopyOut(cc.text, col->pszText, col->cchTextMax);
          if (col->mask & LVCF_WIDTH) col->cx = cc.width;
          if (col->mask & LVCF_FMT) col->fmt = cc.fmt;
        }
        return TRUE;
      }
      case LVM_GETCOLUMNWIDTH: {
        int c = static_cast<int>(wp);
        return c >= 0 && c < static_cast<int>(cols_.size()) ? cols_[static_cast<size_t>(c)].width : 0;
      }
      case LVM_SETCOLUMNWIDTH: {
        int c = static_cast<int>(wp);
        if (c < 0 || c >= static_cast<int>(cols_.size())) return FALSE;
        int cx = static_cast<int>(lp);
        if (cx < 0) {
          cx = cx == LVSCW_AUTOSIZE_USEHEADER ? TextWidth(w, cols_[static_cast<size_t>(c)].text) + 12 : 0;
          for (auto& it : items_)
            if (static_cast<int>(it.texts.size()) > c) cx = std::max(cx, TextWidth(w, it.texts[static_cast<size_t>(c)]) + 12);
        }
        cols_[static_cast<size_t>(c)].width = cx;
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case LVM_INSERTITEM: {
        auto* it = reinterpret_cast<const LVITEMW*>(lp);
        if (!it) return -1;
        Item item;
        item.texts.resize(std::max<size_t>(1, cols_.size()));
        if (it->mask & LVIF_TEXT) item.texts[0] = TextOf(it->pszText);
        if (it->mask & LVIF_IMAGE) item.image = it->iImage;
        if (it->mask & LVIF_PARAM) item.param = it->lParam;
        if (it->mask & LVIF_STATE) item.state = it->state & it->stateMask;
        int at = std::max(0, std::min(it->iItem, static_cast<int>(items_.size())));
        if (s->style & LVS_SORTASCENDING) {
          at = 0;
          while (at < static_cast<int>(items_.size()) && CompareText(items_[static_cast<size_t>(at)].texts[0], item.texts[0]) <= 0) ++at;
        }
        items_.insert(items_.begin() + at, item);
        NMLISTVIEW nm{};
        nm.iItem = at;
        NotifyParent(w, &nm.hdr, LVN_INSERTITEM);
        InvalidateRect(w, nullptr, TRUE);
        return at;
      }
      case LVM_SETITEM:
      case LVM_GETITEM: {
        auto* it = reinterpret_cast<LVITEMW*>(lp);
        if (!it || !Valid(it->iItem)) return FALSE;
        Item& item = items_[static_cast<size_t>(it->iItem)];
        if (msg == LVM_GETITEM) {
          if (it->mask & LVIF_TEXT) CopyOut(Sub(item, it->iSubItem), it->pszText, it->cchTextMax);
          if (it->mask & LVIF_IMAGE) it->iImage = item.image;
          if (it->mask & LVIF_PARAM) it->lParam = item.param;
          if (it->mask & LVIF_STATE) it->state = item.state & it->stateMask;
          return TRUE;
        }
        if (it->mask & LVIF_TEXT) SetSub(item, it->iSubItem, TextOf(it->pszText));
        if (it->mask & LVIF_IMAGE) item.image = it->iImage;
        if (it->mask & LVIF_PARAM) item.param = it->lParam;
        if (it->mask & LVIF_STATE) SetState(w, it->iItem, it->state, it->stateMask);
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case LVM_GETITEMTEXT: {
        auto* it = reinterpret_cast<LVITEMW*>(lp);
        if (!it || !Valid(static_cast<int>(wp))) return 0;
        const std::u16string& t = Sub(items_[wp], it->iSubItem);
        CopyOut(t, it->pszText, it->cchTextMax);
        return static_cast<LRESULT>(std::min(t.size(), static_cast<size_t>(std::max(0, it->cchTextMax - 1))));
      }
      case LVM_SETITEMTEXT: {
        auto* it = reinterpret_cast<LVITEMW*>(lp);
        if (!it || !Valid(static_cast<int>(wp))) return FALSE;
        SetSub(items_[wp], it->iSubItem, TextOf(it->pszText));
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case LVM_SETITEMSTATE: {
        auto* it = reinterpret_cast<LVITEMW*>(lp);
        if (!it) return FALSE;
        int i = static_cast<int>(static_cast<INT_PTR>(wp));
        if (i == -1) {
          for (int k = 0; k < static_cast<int>(items_.size()); ++k) SetState(w, k, it->state, it->stateMask);
        } else if (Valid(i)) {
          SetState(w, i, it->state, it->stateMask);
        } else {
          return FALSE;
        }
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case LVM_GETITEMSTATE: return Valid(static_cast<int>(wp)) ? items_[wp].state & static_cast<UINT>(lp) : 0;
      case LVM_DELETEITEM: {
        int i = static_cast<int>(wp);
        if (!Valid(i)) return FALSE;
        NMLISTVIEW nm{};
        nm.iItem = i;
        nm.lParam = items_[static_cast<size_t>(i)].param;
        NotifyParent(w, &nm.hdr, LVN_DELETEITEM);
        if (!IsWindow(w)) return TRUE;
        items_.erase(items_.begin() + i);
        top_ = std::min(top_, std::max(0, static_cast<int>(items_.size()) - 1));
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case LVM_DELETEALLITEMS: {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        bool skip = NotifyParent(w, &nm.hdr, LVN_DELETEALLITEMS) != 0;
        for (int i = 0; !skip && i < static_cast<int>(items_.size()); ++i) {
          NMLISTVIEW d{};
          d.iItem = i;
          d.lParam = items_[static_cast<size_t>(i)].param;
          NotifyParent(w, &d.hdr, LVN_DELETEITEM);
        }
        items_.clear();
        top_ = 0;
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case LVM_GETITEMCOUNT: return static_cast<LRESULT>(items_.size());
      case LVM_GETNEXTITEM: {
        int start = static_cast<int>(static_cast<INT_PTR>(wp));
        UINT flags = static_cast<UINT>(lp);
        for (int i = start + 1; i < static_cast<int>(items_.size()); ++i) {
          UINT st = items_[static_cast<size_t>(i)].state;
          if ((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED)) continue;
          if ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED)) continue;
          return i;
        }
        return -1;
      }
      case LVM_GETSELECTEDCOUNT:
        return static_cast<LRESULT>(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return (i.state & LVIS_SELECTED) != 0; }));
      case LVM_SETIMAGELIST: {
        HIMAGELIST old = lists_[std::min<size_t>(wp, 2)];
        lists_[std::min<size_t>(wp, 2)] = reinterpret_cast<HIMAGELIST>(lp);
        InvalidateRect(w, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
      }
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = ex_;
        ex_ = wp ? (ex_ & ~static_cast<DWORD>(wp)) | (static_cast<DWORD>(lp) & static_cast<DWORD>(wp)) : static_cast<DWORD>(lp);
        InvalidateRect(w, nullptr, TRUE);
        return old;
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE: return ex_;
      case LVM_ENSUREVISIBLE: {
        int i = static_cast<int>(wp);
        if (!Valid(i)) return FALSE;
        int page = PerPage(w);
        if (i < top_) top_ = i;
        if (i >= top_ + page) top_ = i - page + 1;
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case LVM_GETTOPINDEX: return top_;
      case LVM_GETCOUNTPERPAGE: return PerPage(w);
      case LVM_GETITEMRECT: {
        int i = static_cast<int>(wp);
        auto* r = reinterpret_cast<RECT*>(lp);
        if (!Valid(i) || !r) return FALSE;
        *r = RowRect(w, i);
        return TRUE;
      }
      case LVM_HITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
        if (!info) return -1;
        info->iItem = HitRow(w, info->pt);
        info->iSubItem = 0;
        info->flags = info->iItem >= 0 ? LVHT_ONITEM : LVHT_NOWHERE;
        return info->iItem;
      }
      case LVM_FINDITEM: {
        auto* f = reinterpret_cast<const LVFINDINFOW*>(lp);
        if (!f) return -1;
        for (int i = static_cast<int>(static_cast<INT_PTR>(wp)) + 1; i < static_cast<int>(items_.size()); ++i) {
          const Item& it = items_[static_cast<size_t>(i)];
          if ((f->flags & LVFI_PARAM) && it.param == f->lParam) return i;
          if ((f->flags & LVFI_STRING) && f->psz && platform::EqualsNoCase(it.texts[0], f->psz)) return i;
        }
        return -1;
      }
      case LVM_SORTITEMS: {
        auto fn = reinterpret_cast<PFNLVCOMPARE>(lp);
        if (!fn) return FALSE;
        LPARAM data = static_cast<LPARAM>(wp);
        std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) { return fn(a.param, b.param, data) < 0; });
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN: OnClick(w, msg, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}); return 0;
      case WM_MOUSEMOVE:
        if (sweeping_ && (wp & MK_LBUTTON)) Sweep(w, GET_Y_LPARAM(lp));
        else sweeping_ = false;
        return 0;
      case WM_LBUTTONUP:
        if (sweeping_) {
          sweeping_ = false;
          if (sweepEnd_ != anchor_) {
            NMITEMACTIVATE nm{};
            nm.iItem = sweepEnd_;
            nm.ptAction = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            NotifyParent(w, &nm.hdr, NM_CLICK);
          }
        }
        return 0;
      case WM_KEYDOWN: {
        int n = static_cast<int>(items_.size());
        if (!n) return 0;
        int cur = Focused();
        int next = cur;
        if (wp == VK_DOWN) next = std::min(n - 1, cur + 1);
        else if (wp == VK_UP) next = std::max(0, cur - 1);
        else if (wp == VK_RETURN) {
          NMHDR h{};
          NotifyParent(w, &h, NM_RETURN);
          return 0;
        } else return 0;
        SelectOnly(w, next);
        Proc(w, LVM_ENSUREVISIBLE, static_cast<WPARAM>(next), FALSE);
        return 0;
      }
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_SETFOCUS:
      case WM_KILLFOCUS: {
        InvalidateRect(w, nullptr, FALSE);
        NMHDR h{};
        NotifyParent(w, &h, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
      }
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: PaintList(w, s); return 0;
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

 private:
  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(items_.size()); }
  static const std::u16string& Sub(const Item& it, int sub) {
    static const std::u16string empty;
    return sub >= 0 && sub < static_cast<int>(it.texts.size()) ? it.texts[static_cast<size_t>(sub)] : empty;
  }
  static void SetSub(Item& it, int sub, std::u16string t) {
    if (sub < 0) return;
    if (static_cast<int>(it.texts.size()) <= sub) it.texts.resize(static_cast<size_t>(sub) + 1);
    it.texts[static_cast<size_t>(sub)] = std::move(t);
  }
  bool Report(WindowState* s) const { return (s->style & LVS_TYPEMASK) == LVS_REPORT; }
  int HeaderHeight(HWND w) const {
    WindowState* s = State(w);
    return Report(s) && !(s->style & LVS_NOCOLUMNHEADER) ? LineHeight(w) + 6 : 0;
  }
  int RowHeight(HWND w) const {
    int h = LineHeight(w) + 4;
    HIMAGELIST l = lists_[LVSIL_SMALL];
    if (l) h = std::max(h, l->cy + 2);
    return h;
  }
  int PerPage(HWND w) const {
    RECT r = Client(w);
    return std::max(1, (r.bottom - HeaderHeight(w)) / RowHeight(w));
  }
  RECT RowRect(HWND w, int i) const {
    RECT r = Client(w);
    int y = HeaderHeight(w) + (i - top_) * RowHeight(w);
    return RECT{0, y, r.right, y + RowHeight(w)};
  }
  int HitRow(HWND w, POINT p) const {
    int hh = HeaderHeight(w);
    if (p.y < hh) return -1;
    int i = top_ + (p.y - hh) / RowHeight(w);
    return Valid(i) ? i : -1;
  }
  int Focused() const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].state & LVIS_FOCUSED) return static_cast<int>(i);
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].state & LVIS_SELECTED) return static_cast<int>(i);
    return -1;
  }
  void SetState(HWND w, int i, UINT state, UINT mask) {
    Item& it = items_[static_cast<size_t>(i)];
    UINT next = (it.state & ~mask) | (state & mask);
    if (next == it.state) return;
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uNewState = next;
    nm.uOldState = it.state;
    nm.uChanged = LVIF_STATE;
    nm.lParam = it.param;
    if (NotifyParent(w, &nm.hdr, LVN_ITEMCHANGING)) return;
    if (!IsWindow(w) || !Valid(i)) return;
    items_[static_cast<size_t>(i)].state = next;
    NMLISTVIEW done = nm;
    NotifyParent(w, &done.hdr, LVN_ITEMCHANGED);
  }
  // A tap selects one item (and clears the others), in single and multiple selection alike.
  void SelectOnly(HWND w, int i) {
    for (int k = 0; k < static_cast<int>(items_.size()); ++k) {
      if (k == i) continue;
      SetState(w, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
      if (!IsWindow(w)) return;
    }
    if (Valid(i)) SetState(w, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if (IsWindow(w)) InvalidateRect(w, nullptr, TRUE);
  }
  void OnClick(HWND w, UINT msg, POINT p) {
    SetFocus(w);
    RECT r = Client(w);
    int hh = HeaderHeight(w);
    if (p.y < hh) {
      int x = 0;
      for (size_t c = 0; c < cols_.size(); ++c) {
        if (p.x >= x && p.x < x + cols_[c].width) {
          NMLISTVIEW nm{};
          nm.iItem = -1;
          nm.iSubItem = static_cast<int>(c);
          NotifyParent(w, &nm.hdr, LVN_COLUMNCLICK);
          return;
        }
        x += cols_[c].width;
      }
      return;
    }
    int sw = static_cast<int>(items_.size()) > PerPage(w) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    if (sw && p.x >= r.right - sw) {
      int page = PerPage(w);
      if (p.y < (hh + r.bottom) / 2) top_ = std::max(0, top_ - page);
      else top_ = std::min(static_cast<int>(items_.size()) - page, top_ + page);
      InvalidateRect(w, nullptr, TRUE);
      return;
    }
    int i = HitRow(w, p);
    if (msg != WM_LBUTTONDBLCLK) SelectOnly(w, i);
    if (!IsWindow(w)) return;
    NMITEMACTIVATE nm{};
    nm.iItem = i;
    nm.ptAction = p;
    nm.uKeyFlags = 0;
    NotifyParent(w, &nm.hdr, msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : msg == WM_RBUTTONDOWN ? NM_RCLICK : NM_CLICK);
    // Where several rows may be selected, the stylus dragged from this row
    // over others selects them all (a touch screen has no Ctrl or Shift).
    WindowState* s = State(w);
    sweeping_ = msg == WM_LBUTTONDOWN && s && !(s->style & LVS_SINGLESEL) && Valid(i);
    anchor_ = sweepEnd_ = i;
  }
  // Selects the rows from the anchor to the row at y (the first or last
  // row beyond the list's ends), scrolling that row into view.
  void Sweep(HWND w, int y) {
    const int n = static_cast<int>(items_.size());
    if (n == 0) return;
    const int rows = y - HeaderHeight(w);
    const int j = std::clamp(top_ + (rows < 0 ? -1 : rows / RowHeight(w)), 0, n - 1);
    if (j == sweepEnd_) return;
    sweepEnd_ = j;
    const int page = PerPage(w);
    if (j < top_) top_ = j;
    if (j >= top_ + page) top_ = j - page + 1;
    const int lo = std::min(anchor_, j), hi = std::max(anchor_, j);
    for (int k = 0; k < n && IsWindow(w) && k < static_cast<int>(items_.size()); ++k)
      SetState(w, k, k >= lo && k <= hi ? LVIS_SELECTED : 0u, LVIS_SELECTED);
    if (IsWindow(w)) InvalidateRect(w, nullptr, TRUE);
  }
  void PaintList(HWND w, WindowState* s) {
    Paint p(w);
    RECT r = Client(w);
    HBRUSH bk = ControlColors(w, p.dc, WM_CTLCOLORLISTBOX);
    FillRect(p.dc, &r, bk);
    int hh = HeaderHeight(w);
    int rh = RowHeight(w);
    bool report = Report(s);
    int sw = static_cast<int>(items_.size()) > PerPage(w) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    std::vector<Column> cols = cols_;
    if (!report || cols.empty()) cols = {Column{u"", r.right - sw, LVCFMT_LEFT}};
    if (hh) {
      int x = 0;
      for (auto& c : cols) {
        RECT hr{x, 0, x + c.width, hh};
        ButtonFace(p.dc, hr, false);
        RECT tr{x + 4, 0, x + c.width - 4, hh};
        Text(p.dc, c.text, tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX |
                                   (c.fmt == LVCFMT_RIGHT ? DT_RIGHT : c.fmt == LVCFMT_CENTER ? DT_CENTER : 0),
             GetSysColor(COLOR_BTNTEXT));
        x += c.width;
      }
      if (x < r.right) {
        RECT rest{x, 0, r.right, hh};
        ButtonFace(p.dc, rest, false);
      }
    }
    bool focus = HasFocus(w);
    HIMAGELIST small = lists_[LVSIL_SMALL] ? lists_[LVSIL_SMALL] : lists_[LVSIL_NORMAL];
    for (int i = top_; i < static_cast<int>(items_.size()); ++i) {
      int y = hh + (i - top_) * rh;
      if (y >= r.bottom) break;
      const Item& it = items_[static_cast<size_t>(i)];
      bool sel = (it.state & LVIS_SELECTED) && (focus || (s->style & LVS_SHOWSELALWAYS) || true);
      int x = 0;
      for (size_t c = 0; c < cols.size(); ++c) {
        int cw = cols[c].width;
        RECT cell{x, y, x + cw, y + rh};
        int tx = x + 3;
        if (c == 0 && small && it.image >= 0) {
          ImageList_Draw(small, it.image, p.dc, x + 2, y + (rh - small->cy) / 2, ILD_TRANSPARENT);
          tx += small->cx + 2;
        }
        RECT tr{tx, y, x + cw - 3, y + rh};
        COLORREF tc = GetSysColor(COLOR_WINDOWTEXT);
        if (sel && (c == 0 || (ex_ & LVS_EX_FULLROWSELECT))) {
          int tw = TextWidth(w, Sub(it, static_cast<int>(c)));
          RECT hr = (ex_ & LVS_EX_FULLROWSELECT) ? RECT{c == 0 ? tx - 1 : x, y, x + cw, y + rh}
                                                 : RECT{tx - 1, y + 1, std::min(static_cast<int>(tr.right), tx + tw + 2), y + rh - 1};
          Fill(p.dc, hr, focus ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
          if (focus) tc = GetSysColor(COLOR_HIGHLIGHTTEXT);
        }
        int fmt = cols[c].fmt;
        Text(p.dc, Sub(it, static_cast<int>(c)), tr,
             DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (fmt == LVCFMT_RIGHT ? DT_RIGHT : fmt == LVCFMT_CENTER ? DT_CENTER : 0), tc);
        if (ex_ & LVS_EX_GRIDLINES) Frame(p.dc, cell, GetSysColor(COLOR_3DLIGHT));
        x += cw;
      }
    }
    if (sw) DrawScrollStrip(p.dc, RECT{r.right - sw, hh, r.right, r.bottom});
  }

  std::vector<Column> cols_;
  std::vector<Item> items_;
  HIMAGELIST lists_[3] = {nullptr, nullptr, nullptr};
  DWORD ex_ = 0;
  int top_ = 0;
  // A drag that selects rows: the row it began on and the row it is over.
  bool sweeping_ = false;
  int anchor_ = -1, sweepEnd_ = -1;
};

// ---- tree view ----------------------------------------------------------------------------------

struct TreeNode {
  std::u16string text;
  int image = 0, selImage = 0;
  LPARAM param = 0;
  UINT state = 0;
  int cChildren = 0;  // the item says it has children (I_CHILDRENCALLBACK not used)
  TreeNode* parent = nullptr;
  std::vector<TreeNode*> children;
};

class LabelEditWnd;

class TreeViewProc : public ClassProc {
 public:
  TreeViewProc() { root_.state = TVIS_EXPANDED; }
  ~TreeViewProc() override { Free(&root_); }

  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override;
  void EndEdit(HWND w, bool cancel);
  // The labels of the rows in view, as far as they show left of the scroll
  // bar (id 1 marks the selected one), and the scroll bar's halves that turn
  // a page up and down ("ScrollPage", "up" and "down") when it is shown.
  std::vector<ShownPart> Parts(HWND w) const override {
    std::vector<ShownPart> parts;
    const std::vector<TreeNode*> rows = Rows();
    const RECT client = Client(w);
    const int page = client.bottom / RowH(w);
    const int sw = static_cast<int>(rows.size()) > std::max(1, page) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    for (int i = std::max(0, top_); i < static_cast<int>(rows.size()) && i < top_ + page; ++i) {
      TreeNode* n = rows[static_cast<size_t>(i)];
      RECT label = ItemRect(w, n, true);
      label.right = std::min(label.right, client.right - sw);
      if (label.right <= label.left) continue;  // the row's label lies beyond the view
      parts.push_back({"TreeItem", n == sel_ ? 1u : 0u, label, n->text});
      // The button that opens or closes a row with children (id 1: open).
      if ((State(w) && (State(w)->style & TVS_HASBUTTONS)) && (!n->children.empty() || n->cChildren)) {
        const int x0 = Indent(w, n);
        parts.push_back({"TreeButton", (n->state & TVIS_EXPANDED) ? 1u : 0u, RECT{x0, label.top, x0 + 16, label.bottom},
                         n->text});
      }
    }
    if (sw) {
      parts.push_back({"ScrollPage", 0, RECT{client.right - sw, 0, client.right, client.bottom / 2}, u"up"});
      parts.push_back({"ScrollPage", 0, RECT{client.right - sw, client.bottom / 2, client.right, client.bottom}, u"down"});
    }
    return parts;
  }

 private:
  static HTREEITEM H(TreeNode* n) { return reinterpret_cast<HTREEITEM>(n); }
  TreeNode* N(HTREEITEM h) {
    if (!h || h == TVI_ROOT) return nullptr;
    auto* n = reinterpret_cast<TreeNode*>(h);
    return Known(&root_, n) ? n : nullptr;
  }
  static bool Known(TreeNode* at, TreeNode* n) {
    for (TreeNode* c : at->children)
      if (c == n || Known(c, n)) return true;
    return false;
  }
  static void Free(TreeNode* n) {
    for (TreeNode* c : n->children) {
      Free(c);
      delete c;
    }
    n->children.clear();
  }
  void Visible(TreeNode* n, std::vector<TreeNode*>& out) const {
    for (TreeNode* c : n->children) {
      out.push_back(c);
      if (c->state & TVIS_EXPANDED) Visible(c, out);
    }
  }
  std::vector<TreeNode*> Rows() const {
    std::vector<TreeNode*> out;
    Visible(const_cast<TreeNode*>(&root_), out);
    return out;
  }
  static int Level(TreeNode* n) {
    int l = 0;
    for (TreeNode* p = n->parent; p && p->parent; p = p->parent) ++l;
    return l;
  }
  int RowH(HWND w) const {
    int h = LineHeight(w) + 2;
    if (list_) h = std::max(h, list_->cy + 2);
    return h;
  }
  int Indent(HWND w, TreeNode* n) const {
    WindowState* s = State(w);
    int x = Level(n) * 16;
    if (s->style & TVS_LINESATROOT) x += 16;
    return x;
  }
  void FillItem(TreeNode* n, TVITEMW& it) const {
    it.hItem = H(n);
    it.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE | TVIF_HANDLE | TVIF_CHILDREN;
    it.pszText = const_cast<LPWSTR>(n->text.c_str());
    it.cchTextMax = static_cast<int>(n->text.size());
    it.iImage = n->image;
    it.iSelectedImage = n->selImage;
    it.lParam = n->param;
    it.state = n->state;
    it.stateMask = 0xffff;
    it.cChildren = n->children.empty() ? n->cChildren : 1;
  }
  bool Expand(HWND w, TreeNode* n, UINT code, UINT action) {
    if (!n) return false;
    bool expanded = (n->state & TVIS_EXPANDED) != 0;
    bool want = code == TVE_EXPAND ? true : code == TVE_COLLAPSE ? false : !expanded;
    if (want == expanded) return true;
    NMTREEVIEW nm{};
    nm.action = want ? TVE_EXPAND : TVE_COLLAPSE;
    (void)action;
    FillItem(n, nm.itemNew);
    if (NotifyParent(w, &nm.hdr, TVN_ITEMEXPANDING)) return false;
    if (!IsWindow(w) || !N(H(n))) return false;
    if (want) n->state |= TVIS_EXPANDED;
    else n->state &= ~TVIS_EXPANDED;
    ClampTop(w);
    // A collapsed branch cannot hold the selection.
    if (!want && sel_ && sel_ != n) {
      for (TreeNode* p = sel_->parent; p; p = p->parent)
        if (p == n) {
          Select(w, n, TVC_UNKNOWN);
          break;
        }
    }
    NMTREEVIEW done{};
    done.action = nm.action;
    FillItem(n, done.itemNew);
    NotifyParent(w, &done.hdr, TVN_ITEMEXPANDED);
    if (IsWindow(w)) InvalidateRect(w, nullptr, TRUE);
    return true;
  }
  bool Select(HWND w, TreeNode* n, UINT action) {
    if (n == sel_) return true;
    NMTREEVIEW nm{};
    nm.action = action;
    if (sel_) FillItem(sel_, nm.itemOld);
    if (n) FillItem(n, nm.itemNew);
    if (NotifyParent(w, &nm.hdr, TVN_SELCHANGING)) return false;
    if (!IsWindow(w)) return false;
    if (sel_) sel_->state &= ~TVIS_SELECTED;
    TreeNode* old = sel_;
    sel_ = n;
    if (n) n->state |= TVIS_SELECTED;
    NMTREEVIEW done{};
    done.action = action;
    if (old && N(H(old))) FillItem(old, done.itemOld);
    if (n) FillItem(n, done.itemNew);
    NotifyParent(w, &done.hdr, TVN_SELCHANGED);
    if (IsWindow(w)) InvalidateRect(w, nullptr, TRUE);
    return true;
  }
  void EnsureVisible(HWND w, TreeNode* n) {
    std::vector<TreeNode*> chain;
    for (TreeNode* p = n->parent; p && p->parent; p = p->parent) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) Expand(w, *it, TVE_EXPAND, TVC_UNKNOWN);
    auto rows = Rows();
    auto at = std::find(rows.begin(), rows.end(), n);
    if (at == rows.end()) return;
    int i = static_cast<int>(at - rows.begin());
    int page = std::max(1, Client(w).bottom / RowH(w));
    if (i < top_) top_ = i;
    if (i >= top_ + page) top_ = i - page + 1;
    InvalidateRect(w, nullptr, TRUE);
  }
  // The view starts no lower than where its last row fills it: no rows are
  // hidden above a view that has room for them, out of the scroll bar's reach
  // (the bar shows only when the rows do not all fit).
  void ClampTop(HWND w) {
    const int page = std::max(1, Client(w).bottom / RowH(w));
    top_ = std::max(0, std::min(top_, static_cast<int>(Rows().size()) - page));
  }
  RECT ItemRect(HWND w, TreeNode* n, bool textOnly) const {
    auto rows = Rows();
    auto at = std::find(rows.begin(), rows.end(), n);
    if (at == rows.end()) return RECT{0, 0, 0, 0};
    int row = static_cast<int>(at - rows.begin()) - top_;
    int h = RowH(w);
    RECT r{0, row * h, Client(w).right, (row + 1) * h};
    if (textOnly) {
      int x = Indent(w, n) + 16 + (list_ ? list_->cx + 2 : 0);
      r.left = x;
      r.right = x + TextWidth(w, n->text) + 4;
    }
    return r;
  }
  TreeNode* Hit(HWND w, POINT p, UINT* flags) const {
    auto rows = Rows();
    int i = top_ + p.y / RowH(w);
    if (p.y < 0 || i < 0 || i >= static_cast<int>(rows.size())) {
      if (flags) *flags = TVHT_NOWHERE;
      return nullptr;
    }
    TreeNode* n = rows[static_cast<size_t>(i)];
    int x0 = Indent(w, n);
    if (flags) {
      if (p.x >= x0 && p.x < x0 + 16) *flags = TVHT_ONITEMBUTTON;
      else if (list_ && p.x >= x0 + 16 && p.x < x0 + 16 + list_->cx) *flags = TVHT_ONITEMICON;
      else if (p.x >= x0 + 16) *flags = TVHT_ONITEMLABEL;
      else *flags = TVHT_NOWHERE;
    }
    return n;
  }
  void Delete(HWND w, TreeNode* n) {
    for (TreeNode* c : std::vector<TreeNode*>(n->children)) Delete(w, c);
    if (n == &root_) return;
    NMTREEVIEW nm{};
    FillItem(n, nm.itemOld);
    NotifyParent(w, &nm.hdr, TVN_DELETEITEM);
    if (sel_ == n) sel_ = nullptr;
    if (editing_ == n) editing_ = nullptr;
    std::erase(n->parent->children, n);
    delete n;
  }
  void Paint(HWND w, WindowState* s);

  TreeNode root_;
  TreeNode* sel_ = nullptr;
  TreeNode* editing_ = nullptr;
  HWND edit_ = nullptr;
  HIMAGELIST list_ = nullptr;
  int top_ = 0;
};

// The label editor: an edit control that ends the edit on Enter, Escape or focus loss.
class LabelEditWnd : public CEdit {
 public:
  HWND tree = nullptr;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
    if (msg == WM_CHAR && (wp == 13 || wp == 27)) {
      End(wp == 27);
      return 0;
    }
    if (msg == WM_KILLFOCUS) {
      LRESULT r = CWnd::WindowProc(msg, wp, lp);
      End(false);
      return r;
    }
    return CWnd::WindowProc(msg, wp, lp);
  }
  void End(bool cancel) {
    WindowState* ts = State(tree);
    if (!ts) return;
    if (auto* p = dynamic_cast<TreeViewProc*>(ts->proc.get())) p->EndEdit(tree, cancel);
  }

 protected:
  void PostNcDestroy() override { delete this; }
};

LRESULT TreeViewProc::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  WindowState* s = State(w);
  switch (msg) {
    case TVM_INSERTITEM: {
      auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lp);
      if (!ins) return 0;
      TreeNode* parent = ins->hParent == TVI_ROOT || !ins->hParent ? &root_ : N(ins->hParent);
      if (!parent) return 0;
      auto* n = new TreeNode;
      const TVITEMW& it = ins->item;
      if (it.mask & TVIF_TEXT) n->text = TextOf(it.pszText);
      if (it.mask & TVIF_IMAGE) n->image = it.iImage;
      n->selImage = (it.mask & TVIF_SELECTEDIMAGE) ? it.iSelectedImage : n->image;
      if (it.mask & TVIF_PARAM) n->param = it.lParam;
      if (it.mask & TVIF_STATE) n->state = it.state & it.stateMask & ~TVIS_SELECTED;
      if (it.mask & TVIF_CHILDREN) n->cChildren = it.cChildren;
      n->parent = parent;
      auto& kids = parent->children;
      if (ins->hInsertAfter == TVI_FIRST) {
        kids.insert(kids.begin(), n);
      } else if (ins->hInsertAfter == TVI_SORT) {
        auto at = std::find_if(kids.begin(), kids.end(), [&](TreeNode* c) { return CompareText(c->text, n->text) > 0; });
        kids.insert(at, n);
      } else {
        auto at = std::find(kids.begin(), kids.end(), reinterpret_cast<TreeNode*>(ins->hInsertAfter));
        kids.insert(at == kids.end() ? kids.end() : at + 1, n);
      }
      InvalidateRect(w, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(H(n));
    }
    case TVM_DELETEITEM: {
      auto h = reinterpret_cast<HTREEITEM>(lp);
      if (h == TVI_ROOT || !h) {
        Delete(w, &root_);
        top_ = 0;
      } else if (TreeNode* n = N(h)) {
        Delete(w, n);
        ClampTop(w);
      } else {
        return FALSE;
      }
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    }
    case TVM_EXPAND: return Expand(w, N(reinterpret_cast<HTREEITEM>(lp)), static_cast<UINT>(wp) & 3, TVC_UNKNOWN) ? TRUE : FALSE;
    case TVM_GETNEXTITEM: {
      TreeNode* n = N(reinterpret_cast<HTREEITEM>(lp));
      TreeNode* r = nullptr;
      switch (wp) {
        case TVGN_ROOT: r = root_.children.empty() ? nullptr : root_.children.front(); break;
        case TVGN_CHILD: {
          TreeNode* p = n ? n : &root_;
          r = p->children.empty() ? nullptr : p->children.front();
          break;
        }
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
          if (!n) break;
          auto& sib = n->parent->children;
          auto at = std::find(sib.begin(), sib.end(), n);
          if (wp == TVGN_NEXT && at + 1 != sib.end()) r = *(at + 1);
          if (wp == TVGN_PREVIOUS && at != sib.begin()) r = *(at - 1);
          break;
        }
        case TVGN_PARENT: r = n && n->parent != &root_ ? n->parent : nullptr; break;
        case TVGN_CARET: r = sel_; break;
        case TVGN_FIRSTVISIBLE: {
          auto rows = Rows();
          r = top_ < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(top_)] : nullptr;
          break;
        }
        case TVGN_NEXTVISIBLE:
        case TVGN_PREVIOUSVISIBLE: {
          auto rows = Rows();
          auto at = std::find(rows.begin(), rows.end(), n);
          if (at == rows.end()) break;
          if (wp == TVGN_NEXTVISIBLE && at + 1 != rows.end()) r = *(at + 1);
          if (wp == TVGN_PREVIOUSVISIBLE && at != rows.begin()) r = *(at - 1);
          break;
        }
        default: break;
      }
      return reinterpret_cast<LRESULT>(r ? H(r) : nullptr);
    }
    case TVM_SELECTITEM: {
      TreeNode* n = N(reinterpret_cast<HTREEITEM>(lp));
      if (wp == TVGN_FIRSTVISIBLE) {
        if (!n) return FALSE;
        EnsureVisible(w, n);
        auto rows = Rows();
        auto at = std::find(rows.begin(), rows.end(), n);
        if (at != rows.end()) top_ = static_cast<int>(at - rows.begin());
        ClampTop(w);
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      if (lp && !n) return FALSE;
      // The item the program selects is shown: the branches above it open
      // and the view scrolls to it, as the system's tree does.
      if (n) {
        EnsureVisible(w, n);
        if (!IsWindow(w) || !N(H(n))) return FALSE;
      }
      return Select(w, n, TVC_UNKNOWN) ? TRUE : FALSE;
    }
    case TVM_GETITEM:
    case TVM_SETITEM: {
      auto* it = reinterpret_cast<TVITEMW*>(lp);
      if (!it) return FALSE;
      TreeNode* n = N(it->hItem);
      if (!n) return FALSE;
      if (msg == TVM_GETITEM) {
        if (it->mask & TVIF_TEXT) CopyOut(n->text, it->pszText, it->cchTextMax);
        if (it->mask & TVIF_IMAGE) it->iImage = n->image;
        if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n->selImage;
        if (it->mask & TVIF_PARAM) it->lParam = n->param;
        if (it->mask & TVIF_STATE) it->state = n->state & (it->stateMask ? it->stateMask : 0xffff);
        if (it->mask & TVIF_CHILDREN) it->cChildren = n->children.empty() ? n->cChildren : 1;
        return TRUE;
      }
      if (it->mask & TVIF_TEXT) n->text = TextOf(it->pszText);
      if (it->mask & TVIF_IMAGE) n->image = it->iImage;
      if (it->mask & TVIF_SELECTEDIMAGE) n->selImage = it->iSelectedImage;
      if (it->mask & TVIF_PARAM) n->param = it->lParam;
      if (it->mask & TVIF_CHILDREN) n->cChildren = it->cChildren;
      if (it->mask & TVIF_STATE) {
        UINT keep = TVIS_SELECTED;
        n->state = (n->state & (~it->stateMask | keep)) | (it->state & it->stateMask & ~keep);
      }
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    }
    case TVM_GETCOUNT: {
      std::function<int(TreeNode*)> count = [&](TreeNode* n) {
        int c = 0;
        for (TreeNode* k : n->children) c += 1 + count(k);
        return c;
      };
      return count(&root_);
    }
    case TVM_SETIMAGELIST: {
      HIMAGELIST old = list_;
      if (wp == TVSIL_NORMAL) list_ = reinterpret_cast<HIMAGELIST>(lp);
      InvalidateRect(w, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_ENSUREVISIBLE: {
      TreeNode* n = N(reinterpret_cast<HTREEITEM>(lp));
      if (!n) return FALSE;
      EnsureVisible(w, n);
      return TRUE;
    }
    case TVM_SORTCHILDREN:
    case TVM_SORTCHILDRENCB: {
      TreeNode* p = &root_;
      std::function<bool(TreeNode*, TreeNode*)> less;
      if (msg == TVM_SORTCHILDREN) {
        HTREEITEM h = reinterpret_cast<HTREEITEM>(lp);
        if (h && h != TVI_ROOT) p = N(h);
        less = [](TreeNode* a, TreeNode* b) { return CompareText(a->text, b->text) < 0; };
      } else {
        auto* sc = reinterpret_cast<TVSORTCB*>(lp);
        if (!sc || !sc->lpfnCompare) return FALSE;
        if (sc->hParent && sc->hParent != TVI_ROOT) p = N(sc->hParent);
        PFNTVCOMPARE fn = sc->lpfnCompare;
        LPARAM data = sc->lParam;
        less = [fn, data](TreeNode* a, TreeNode* b) { return fn(a->param, b->param, data) < 0; };
      }
      if (!p) return FALSE;
      std::stable_sort(p->children.begin(), p->children.end(), less);
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    }
    case TVM_EDITLABEL: {
      TreeNode* n = N(reinterpret_cast<HTREEITEM>(lp));
      if (!n) return 0;
      if (edit_) EndEdit(w, false);
      NMTVDISPINFO di{};
      FillItem(n, di.item);
      if (NotifyParent(w, &di.hdr, TVN_BEGINLABELEDIT)) return 0;
      if (!IsWindow(w) || !N(H(n))) return 0;
      EnsureVisible(w, n);
      RECT r = ItemRect(w, n, true);
      r.right = std::max(r.right + 20, r.left + 60);
      auto* e = new LabelEditWnd;
      e->tree = w;
      if (!e->CreateEx(0, u"EDIT", n->text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r.left,
                       r.top, r.right - r.left, r.bottom - r.top, w, 1)) {
        delete e;
        return 0;
      }
      SendMessageW(e->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont(w)), 0);
      editing_ = n;
      edit_ = e->m_hWnd;
      SetFocus(edit_);
      SendMessageW(edit_, EM_SETSEL, 0, -1);
      return reinterpret_cast<LRESULT>(edit_);
    }
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(edit_);
    case TVM_ENDEDITLABELNOW:
      if (!edit_) return FALSE;
      EndEdit(w, wp != 0);
      return TRUE;
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lp);
      if (!info) return 0;
      TreeNode* n = Hit(w, info->pt, &info->flags);
      info->hItem = n ? H(n) : nullptr;
      return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return FALSE;
      TreeNode* n = N(*reinterpret_cast<HTREEITEM*>(lp));
      if (!n) return FALSE;
      RECT ir = ItemRect(w, n, wp != 0);
      if (IsRectEmpty(&ir)) return FALSE;
      *r = ir;
      return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(w);
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT cr = Client(w);
      int page = std::max(1, cr.bottom / RowH(w));
      int total = static_cast<int>(Rows().size());
      int sw = total > page ? GetSystemMetrics(SM_CXVSCROLL) : 0;
      if (sw && p.x >= cr.right - sw) {
        top_ = p.y < cr.bottom / 2 ? std::max(0, top_ - page) : std::min(total - page, top_ + page);
        InvalidateRect(w, nullptr, TRUE);
        return 0;
      }
      UINT flags = 0;
      TreeNode* n = Hit(w, p, &flags);
      if (msg == WM_LBUTTONDBLCLK) {
        NMHDR h{};
        if (!NotifyParent(w, &h, NM_DBLCLK) && n && IsWindow(w) && N(H(n))) Expand(w, n, TVE_TOGGLE, TVC_BYMOUSE);
        return 0;
      }
      if (n && flags == TVHT_ONITEMBUTTON && (!n->children.empty() || n->cChildren)) {
        Expand(w, n, TVE_TOGGLE, TVC_BYMOUSE);
        return 0;
      }
      if (n) Select(w, n, TVC_BYMOUSE);
      if (!IsWindow(w)) return 0;
      NMHDR h{};
      NotifyParent(w, &h, NM_CLICK);
      return 0;
    }
    case WM_KEYDOWN: {
      auto rows = Rows();
      if (rows.empty()) return 0;
      auto at = std::find(rows.begin(), rows.end(), sel_);
      int i = at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
      if (wp == VK_DOWN) i = std::min(static_cast<int>(rows.size()) - 1, i + 1);
      else if (wp == VK_UP) i = std::max(0, i - 1);
      else if (wp == VK_RIGHT && sel_) return Expand(w, sel_, TVE_EXPAND, TVC_BYKEYBOARD), 0;
      else if (wp == VK_LEFT && sel_) return Expand(w, sel_, TVE_COLLAPSE, TVC_BYKEYBOARD), 0;
      else return 0;
      Select(w, rows[static_cast<size_t>(std::max(0, i))], TVC_BYKEYBOARD);
      if (IsWindow(w) && sel_) EnsureVisible(w, sel_);
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(w, nullptr, FALSE); return 0;
    case WM_SIZE: ClampTop(w); return DefaultProc(w, msg, wp, lp);
    case WM_DESTROY:
      if (edit_) {
        HWND e = edit_;
        edit_ = nullptr;
        editing_ = nullptr;
        DestroyWindow(e);
      }
      Delete(w, &root_);
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(w, s); return 0;
    default: return DefaultProc(w, msg, wp, lp);
  }
}

void TreeViewProc::EndEdit(HWND w, bool cancel) {
  if (!edit_) return;
  HWND e = edit_;
  TreeNode* n = editing_;
  edit_ = nullptr;
  editing_ = nullptr;
  std::u16string text = WindowText(e);
  if (GetFocus() == e) SetFocus(w);
  DestroyWindow(e);
  if (!n || !N(H(n))) return;
  NMTVDISPINFO di{};
  FillItem(n, di.item);
  di.item.mask = TVIF_TEXT | TVIF_HANDLE | TVIF_PARAM;
  di.item.pszText = cancel ? nullptr : text.data();
  di.item.cchTextMax = static_cast<int>(text.size());
  LRESULT accept = NotifyParent(w, &di.hdr, TVN_ENDLABELEDIT);
  if (!cancel && accept && IsWindow(w) && N(H(n))) {
    n->text = text;
    InvalidateRect(w, nullptr, TRUE);
  }
}

void TreeViewProc::Paint(HWND w, WindowState* s) {
  platform::ui::Paint p(w);
  RECT r = Client(w);
  HBRUSH bk = ControlColors(w, p.dc, WM_CTLCOLOREDIT);
  FillRect(p.dc, &r, bk);
  auto rows = Rows();
  int h = RowH(w);
  int page = std::max(1, r.bottom / h);
  int sw = static_cast<int>(rows.size()) > page ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  bool focus = HasFocus(w);
  HPEN dotted = CreatePen(PS_DOT, 1, GetSysColor(COLOR_BTNSHADOW));
  for (int i = top_; i < static_cast<int>(rows.size()); ++i) {
    int y = (i - top_) * h;
    if (y >= r.bottom) break;
    TreeNode* n = rows[static_cast<size_t>(i)];
    int x = Indent(w, n);
    int cy = y + h / 2;
    bool hasKids = !n->children.empty() || n->cChildren;
    if (s->style & TVS_HASLINES) {
      HGDIOBJ old = SelectObject(p.dc, dotted);
      if (n->parent != &root_ || (s->style & TVS_LINESATROOT)) {
        MoveToEx(p.dc, x + 8, cy, nullptr);
        LineTo(p.dc, x + 16, cy);
        MoveToEx(p.dc, x + 8, y, nullptr);
        bool last = n->parent->children.back() == n;
        LineTo(p.dc, x + 8, last ? cy : y + h);
      }
      SelectObject(p.dc, old);
    }
    if ((s->style & TVS_HASBUTTONS) && hasKids && (n->parent != &root_ || (s->style & TVS_LINESATROOT))) {
      RECT b{x + 4, cy - 4, x + 13, cy + 5};
      Fill(p.dc, b, RGB(255, 255, 255));
      Frame(p.dc, b, GetSysColor(COLOR_BTNSHADOW));
      RECT hl{x + 6, cy, x + 11, cy + 1};
      Fill(p.dc, hl, 0);
      if (!(n->state & TVIS_EXPANDED)) {
        RECT vl{x + 8, cy - 2, x + 9, cy + 3};
        Fill(p.dc, vl, 0);
      }
    }
    int tx = x + 16;
    if (list_) {
      int img = n == sel_ ? n->selImage : n->image;
      ImageList_Draw(list_, img, p.dc, tx, y + (h - list_->cy) / 2, ILD_TRANSPARENT);
      tx += list_->cx + 2;
    }
    int tw = TextWidth(w, n->text);
    RECT tr{tx, y, tx + tw + 4, y + h};
    COLORREF tc = GetSysColor(COLOR_WINDOWTEXT);
    if (n == sel_ && (focus || (s->style & TVS_SHOWSELALWAYS))) {
      Fill(p.dc, tr, focus ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
      if (focus) tc = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    RECT ttr{tx + 2, y, tx + tw + 4, y + h};
    Text(p.dc, n->text, ttr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP, tc);
  }
  DeleteObject(dotted);
  if (sw) DrawScrollStrip(p.dc, RECT{r.right - sw, 0, r.right, r.bottom});
}

// ---- tab control -------------------------------------------------------------------------------

class TabProc : public ClassProc {
 public:
  struct Tab {
    std::u16string text;
    int image = -1;
    LPARAM param = 0;
  };
  // The tabs in view, as far as they show beside the arrows (id 1 marks the
  // chosen one), and the arrows "<" and ">" that bring the others into view.
  std::vector<ShownPart> Parts(HWND w) const override {
    std::vector<ShownPart> parts;
    WindowState* s = State(w);
    if (!s) return parts;
    for (int i = first_; i < static_cast<int>(tabs_.size()); ++i) {
      RECT r = TabRect(w, s, i);
      r.right = std::min(r.right, static_cast<LONG>(TabsRight(w, s)));
      if (r.right <= r.left) break;
      parts.push_back({"TabItem", i == cur_ ? 1u : 0u, r, tabs_[static_cast<size_t>(i)].text});
    }
    if (Overflows(w, s)) {
      RECT left, right;
      ArrowRects(w, s, left, right);
      parts.push_back({"TabArrow", 0, left, u"<"});
      parts.push_back({"TabArrow", 0, right, u">"});
    }
    return parts;
  }
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    switch (msg) {
      case TCM_INSERTITEM: {
        auto* it = reinterpret_cast<const TCITEMW*>(lp);
        if (!it) return -1;
        Tab t;
        if (it->mask & TCIF_TEXT) t.text = TextOf(it->pszText);
        if (it->mask & TCIF_IMAGE) t.image = it->iImage;
        if (it->mask & TCIF_PARAM) t.param = it->lParam;
        int at = std::max(0, std::min(static_cast<int>(wp), static_cast<int>(tabs_.size())));
        tabs_.insert(tabs_.begin() + at, t);
        if (cur_ < 0) cur_ = 0;
        else if (at <= cur_ && tabs_.size() > 1) ++cur_;
        InvalidateRect(w, nullptr, TRUE);
        return at;
      }
      case TCM_GETITEM:
      case TCM_SETITEM: {
        auto* it = reinterpret_cast<TCITEMW*>(lp);
        int i = static_cast<int>(wp);
        if (!it || i < 0 || i >= static_cast<int>(tabs_.size())) return FALSE;
        Tab& t = tabs_[static_cast<size_t>(i)];
        if (msg == TCM_GETITEM) {
          if (it->mask & TCIF_TEXT) CopyOut(t.text, it->pszText, it->cchTextMax);
          if (it->mask & TCIF_IMAGE) it->iImage = t.image;
          if (it->mask & TCIF_PARAM) it->lParam = t.param;
        } else {
          if (it->mask & TCIF_TEXT) t.text = TextOf(it->pszText);
          if (it->mask & TCIF_IMAGE) t.image = it->iImage;
          if (it->mask & TCIF_PARAM) t.param = it->lParam;
          InvalidateRect(w, nullptr, TRUE);
        }
        return TRUE;
      }
      case TCM_DELETEITEM: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= static_cast<int>(tabs_.size())) return FALSE;
        tabs_.erase(tabs_.begin() + i);
        if (cur_ >= static_cast<int>(tabs_.size())) cur_ = static_cast<int>(tabs_.size()) - 1;
        else if (i < cur_) --cur_;
        first_ = std::min(first_, MaxFirst(w, s));
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case TCM_DELETEALLITEMS:
        tabs_.clear();
        cur_ = -1;
        first_ = 0;
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      case TCM_GETITEMCOUNT: return static_cast<LRESULT>(tabs_.size());
      case TCM_GETCURSEL: return cur_;
      case TCM_SETCURSEL: {
        int i = static_cast<int>(static_cast<INT_PTR>(wp));
        if (i < 0 || i >= static_cast<int>(tabs_.size())) return -1;
        int old = cur_;
        cur_ = i;
        ShowTab(w, s, i);
        InvalidateRect(w, nullptr, TRUE);
        return old;
      }
      case TCM_SETIMAGELIST: {
        HIMAGELIST old = list_;
        list_ = reinterpret_cast<HIMAGELIST>(lp);
        return reinterpret_cast<LRESULT>(old);
      }
      case TCM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lp);
        int i = static_cast<int>(wp);
        if (!r || i < 0 || i >= static_cast<int>(tabs_.size())) return FALSE;
        *r = TabRect(w, s, i);
        return TRUE;
      }
      case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lp);
        if (!r) return 0;
        int th = TabHeight(w);
        bool bottom = (s->style & TCS_BOTTOM) != 0;
        if (wp) {
          InflateRect(r, 2, 2);
          if (bottom) r->bottom += th;
          else r->top -= th;
        } else {
          InflateRect(r, -2, -2);
          if (bottom) r->bottom -= th;
          else r->top += th;
        }
        return 0;
      }
      case WM_SIZE:
        first_ = std::min(first_, MaxFirst(w, s));
        return DefaultProc(w, msg, wp, lp);
      case WM_LBUTTONDOWN: {
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        if (Overflows(w, s)) {
          RECT left, right;
          ArrowRects(w, s, left, right);
          if (PtInRect(&left, p) || PtInRect(&right, p)) {
            int next = PtInRect(&left, p) ? first_ - 1 : first_ + 1;
            next = std::max(0, std::min(next, MaxFirst(w, s)));
            if (next != first_) {
              first_ = next;
              InvalidateRect(w, nullptr, TRUE);
            }
            return 0;
          }
        }
        for (int i = first_; i < static_cast<int>(tabs_.size()); ++i) {
          RECT tr = TabRect(w, s, i);
          tr.right = std::min(tr.right, TabsRight(w, s));
          if (!PtInRect(&tr, p)) continue;
          if (i == cur_) return 0;
          NMHDR h{};
          if (NotifyParent(w, &h, TCN_SELCHANGING)) return 0;
          if (!IsWindow(w)) return 0;
          cur_ = i;
          ShowTab(w, s, i);
          InvalidateRect(w, nullptr, TRUE);
          NMHDR d{};
          NotifyParent(w, &d, TCN_SELCHANGE);
          return 0;
        }
        return 0;
      }
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: {
        Paint p(w);
        RECT r = Client(w);
        HBRUSH bk = ControlColors(w, p.dc, WM_CTLCOLORDLG);
        FillRect(p.dc, &r, bk);
        int th = TabHeight(w);
        bool bottom = (s->style & TCS_BOTTOM) != 0;
        RECT body = bottom ? RECT{0, 0, r.right, r.bottom - th} : RECT{0, th, r.right, r.bottom};
        DrawEdge(p.dc, &body, EDGE_RAISED, BF_RECT);
        for (int i = first_; i < static_cast<int>(tabs_.size()); ++i) {
          RECT tr = TabRect(w, s, i);
          if (tr.left >= r.right) break;
          bool sel = i == cur_;
          Fill(p.dc, tr, sel ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE));
          DrawEdge(p.dc, &tr, EDGE_RAISED, bottom ? (BF_LEFT | BF_RIGHT | BF_BOTTOM) : (BF_LEFT | BF_RIGHT | BF_TOP));
          Text(p.dc, tabs_[static_cast<size_t>(i)].text, tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER,
               GetSysColor(COLOR_BTNTEXT));
        }
        // Tabs wider than the control scroll with two arrow buttons at the
        // end of the row; they cover what lies beyond the last tab shown.
        if (Overflows(w, s)) {
          RECT left, right;
          ArrowRects(w, s, left, right);
          RECT strip{left.left, left.top, r.right, left.bottom};
          FillRect(p.dc, &strip, bk);
          ButtonFace(p.dc, left, false);
          ButtonFace(p.dc, right, false);
          const int maxFirst = MaxFirst(w, s);
          Arrow(p.dc, left, 2, GetSysColor(first_ > 0 ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
          Arrow(p.dc, right, 3, GetSysColor(first_ < maxFirst ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        }
        return 0;
      }
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

 private:
  int TabHeight(HWND w) const { return LineHeight(w) + 8; }
  // The tab i, counted from the first tab shown.
  RECT TabRect(HWND w, WindowState* s, int i) const {
    RECT r = Client(w);
    int th = TabHeight(w);
    int x = 0;
    for (int k = first_; k < i; ++k) x += TabWidth(w, s, k);
    for (int k = i; k < first_; ++k) x -= TabWidth(w, s, k);
    bool bottom = (s->style & TCS_BOTTOM) != 0;
    int y = bottom ? r.bottom - th : 0;
    return RECT{x, y, x + TabWidth(w, s, i), y + th};
  }
  int TotalWidth(HWND w, WindowState* s) const {
    int x = 0;
    for (int k = 0; k < static_cast<int>(tabs_.size()); ++k) x += TabWidth(w, s, k);
    return x;
  }
  bool Overflows(HWND w, WindowState* s) const { return TotalWidth(w, s) > Client(w).right; }
  int ArrowWidth(HWND w) const { return std::max(GetSystemMetrics(SM_CXVSCROLL), TabHeight(w)); }
  // The right end of the tabs: the arrows' left edge when they show.
  int TabsRight(HWND w, WindowState* s) const {
    RECT r = Client(w);
    return Overflows(w, s) ? std::max(0, static_cast<int>(r.right) - 2 * ArrowWidth(w)) : static_cast<int>(r.right);
  }
  void ArrowRects(HWND w, WindowState* s, RECT& left, RECT& right) const {
    RECT r = Client(w);
    int th = TabHeight(w), aw = ArrowWidth(w);
    bool bottom = (s->style & TCS_BOTTOM) != 0;
    int y = bottom ? r.bottom - th : 0;
    left = RECT{r.right - 2 * aw, y, r.right - aw, y + th};
    right = RECT{r.right - aw, y, r.right, y + th};
  }
  // The first tab shown at most: the one from which the last tab fits.
  int MaxFirst(HWND w, WindowState* s) const {
    if (!Overflows(w, s)) return 0;
    const int room = TabsRight(w, s);
    int width = 0, f = static_cast<int>(tabs_.size());
    while (f > 0 && width + TabWidth(w, s, f - 1) <= room) width += TabWidth(w, s, --f);
    return std::min(f, std::max(0, static_cast<int>(tabs_.size()) - 1));
  }
  // Scrolls the row so that tab i is shown whole (as far as it fits).
  void ShowTab(HWND w, WindowState* s, int i) {
    if (i < 0) return;
    if (!Overflows(w, s)) {
      first_ = 0;
      return;
    }
    if (i < first_) first_ = i;
    const int room = TabsRight(w, s);
    while (first_ < i && TabRect(w, s, i).right > room) ++first_;
    first_ = std::min(first_, MaxFirst(w, s));
    if (i < first_) first_ = i;
  }
  int TabWidth(HWND w, WindowState* s, int i) const {
    if (s->style & TCS_FIXEDWIDTH) return 60;
    return TextWidth(w, tabs_[static_cast<size_t>(i)].text) + 14;
  }
  std::vector<Tab> tabs_;
  int cur_ = -1;
  int first_ = 0;  // the first tab shown when they do not all fit
  HIMAGELIST list_ = nullptr;
};

// ---- date and time picker ------------------------------------------------------------------------

class DateTimeProc : public ClassProc {
 public:
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    switch (msg) {
      case WM_CREATE: GetLocalTime(&st_); return 0;
      case DTM_GETSYSTEMTIME: {
        if ((s->style & DTS_SHOWNONE) && none_) return GDT_NONE;
        if (lp) *reinterpret_cast<SYSTEMTIME*>(lp) = st_;
        return GDT_VALID;
      }
      case DTM_SETSYSTEMTIME: {
        if (wp == GDT_NONE) {
          if (!(s->style & DTS_SHOWNONE)) return FALSE;
          none_ = true;
        } else {
          auto* t = reinterpret_cast<const SYSTEMTIME*>(lp);
          if (!t || t->wMonth < 1 || t->wMonth > 12 || t->wDay < 1 || t->wDay > 31 || t->wHour > 23 || t->wMinute > 59 ||
              t->wSecond > 59)
            return FALSE;
          st_ = *t;
          Normalize();
          none_ = false;
        }
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case DTM_SETFORMAT:
        format_ = TextOf(reinterpret_cast<LPCWSTR>(lp));
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      case WM_LBUTTONDOWN: {
        SetFocus(w);
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        RECT r = Client(w);
        int bw = GetSystemMetrics(SM_CXVSCROLL) + 2;
        if ((s->style & DTS_SHOWNONE) && p.x < 16) {
          none_ = !none_;
          Changed(w);
          return 0;
        }
        if (none_ && (s->style & DTS_SHOWNONE)) return 0;
        if (p.x >= r.right - bw) {
          Step(w, p.y < r.bottom / 2 ? 1 : -1);
          return 0;
        }
        // Choose the field under the stylus.
        auto fields = Layout(w);
        for (size_t i = 0; i < fields.size(); ++i)
          if (p.x >= fields[i].x0 && p.x < fields[i].x1 && fields[i].kind) field_ = static_cast<int>(i);
        InvalidateRect(w, nullptr, TRUE);
        return 0;
      }
      case WM_KEYDOWN:
        if (wp == VK_UP) Step(w, 1);
        else if (wp == VK_DOWN) Step(w, -1);
        else if (wp == VK_RIGHT || wp == VK_LEFT) {
          auto fields = Layout(w);
          int n = static_cast<int>(fields.size());
          for (int k = 1; k <= n; ++k) {
            int i = ((field_ + (wp == VK_RIGHT ? k : -k)) % n + n) % n;
            if (fields[static_cast<size_t>(i)].kind) {
              field_ = i;
              break;
            }
          }
          InvalidateRect(w, nullptr, TRUE);
        }
        return 0;
      case WM_GETDLGCODE: return DLGC_WANTARROWS;
      case WM_SETFOCUS:
      case WM_KILLFOCUS: InvalidateRect(w, nullptr, FALSE); return 0;
      case WM_ENABLE: InvalidateRect(w, nullptr, TRUE); return 0;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: PaintPicker(w, s); return 0;
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

 private:
  struct Field {
    std::u16string text;
    char kind = 0;  // 'y', 'M', 'd', 'h', 'm', 's', 't', or 0 for literal text
    int x0 = 0, x1 = 0;
  };

  std::u16string Format(WindowState* s) const {
    if (!format_.empty()) return format_;
    if ((s->style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) return u"h:mm:ss tt";
    if (s->style & DTS_LONGDATEFORMAT) return u"dddd, MMMM dd, yyyy";
    return u"M/d/yyyy";
  }

  std::vector<Field> Fields(WindowState* s) const {
    static const char16_t* months[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                       u"July",    u"August",   u"September", u"October", u"November", u"December"};
    static const char16_t* days[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
    std::u16string f = Format(s);
    std::vector<Field> out;
    auto num = [](int v, int width) {
      std::string t = std::to_string(v);
      while (static_cast<int>(t.size()) < width) t = "0" + t;
      return platform::FromUtf8(t).str();
    };
    for (size_t i = 0; i < f.size();) {
      char16_t c = f[i];
      size_t n = 1;
      while (i + n < f.size() && f[i + n] == c) ++n;
      Field fl;
      switch (c) {
        case u'd':
          fl.kind = 'd';
          if (n >= 4) fl.text = days[st_.wDayOfWeek % 7];
          else if (n == 3) fl.text = std::u16string(days[st_.wDayOfWeek % 7]).substr(0, 3);
          else fl.text = num(st_.wDay, static_cast<int>(n));
          break;
        case u'M':
          fl.kind = 'M';
          if (n >= 4) fl.text = months[(st_.wMonth + 11) % 12];
          else if (n == 3) fl.text = std::u16string(months[(st_.wMonth + 11) % 12]).substr(0, 3);
          else fl.text = num(st_.wMonth, static_cast<int>(n));
          break;
        case u'y': fl.kind = 'y'; fl.text = n >= 3 ? num(st_.wYear, 4) : num(st_.wYear % 100, 2); break;
        case u'h': fl.kind = 'h'; fl.text = num(st_.wHour % 12 == 0 ? 12 : st_.wHour % 12, static_cast<int>(std::min<size_t>(n, 2))); break;
        case u'H': fl.kind = 'h'; fl.text = num(st_.wHour, static_cast<int>(std::min<size_t>(n, 2))); break;
        case u'm': fl.kind = 'm'; fl.text = num(st_.wMinute, static_cast<int>(std::min<size_t>(n, 2))); break;
        case u's': fl.kind = 's'; fl.text = num(st_.wSecond, static_cast<int>(std::min<size_t>(n, 2))); break;
        case u't': fl.kind = 't'; fl.text = st_.wHour < 12 ? (n >= 2 ? u"AM" : u"A") : (n >= 2 ? u"PM" : u"P"); break;
        case u'\'': {
          size_t end = f.find(u'\'', i + 1);
          if (end == std::u16string::npos) end = f.size();
          fl.text = f.substr(i + 1, end - i - 1);
          n = end - i + 1;
          break;
        }
        default: fl.text = f.substr(i, n); break;
      }
      out.push_back(fl);
      i += n;
    }
    return out;
  }

  std::vector<Field> Layout(HWND w) const {
    WindowState* s = State(w);
    auto fields = Fields(s);
    int x = (s->style & DTS_SHOWNONE) ? 18 : 3;
    for (auto& f : fields) {
      f.x0 = x;
      x += TextWidth(w, f.text);
      f.x1 = x;
    }
    return fields;
  }

  void Normalize() {
    std::int64_t t = platform::FieldsToUtc(st_);
    WORD ms = st_.wMilliseconds;
    platform::UtcToFields(t, st_);
    st_.wMilliseconds = ms;
  }

  void Step(HWND w, int dir) {
    auto fields = Layout(w);
    if (field_ < 0 || field_ >= static_cast<int>(fields.size()) || !fields[static_cast<size_t>(field_)].kind) {
      for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].kind) {
          field_ = static_cast<int>(i);
          break;
        }
    }
    if (field_ < 0) return;
    char k = fields[static_cast<size_t>(field_)].kind;
    std::int64_t t = platform::FieldsToUtc(st_);
    auto monthLen = [](int y, int m) {
      static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
      return m == 2 && leap ? 29 : d[m - 1];
    };
    switch (k) {
      case 'd': t += 86400LL * dir; break;
      case 'h': t += 3600LL * dir; break;
      case 'm': t += 60LL * dir; break;
      case 's': t += dir; break;
      case 't': t += 43200LL * (st_.wHour < 12 ? 1 : -1); break;
      case 'M': {
        int m = st_.wMonth + dir, y = st_.wYear;
        if (m < 1) { m = 12; --y; }
        if (m > 12) { m = 1; ++y; }
        st_.wMonth = static_cast<WORD>(m);
        st_.wYear = static_cast<WORD>(y);
        st_.wDay = static_cast<WORD>(std::min<int>(st_.wDay, monthLen(y, m)));
        t = platform::FieldsToUtc(st_);
        break;
      }
      case 'y': {
        int y = st_.wYear + dir;
        st_.wYear = static_cast<WORD>(std::max(1601, y));
        st_.wDay = static_cast<WORD>(std::min<int>(st_.wDay, monthLen(st_.wYear, st_.wMonth)));
        t = platform::FieldsToUtc(st_);
        break;
      }
      default: return;
    }
    WORD ms = st_.wMilliseconds;
    platform::UtcToFields(t, st_);
    st_.wMilliseconds = ms;
    Changed(w);
  }

  void Changed(HWND w) {
    InvalidateRect(w, nullptr, TRUE);
    NMDATETIMECHANGE nm{};
    nm.dwFlags = none_ && (State(w)->style & DTS_SHOWNONE) ? GDT_NONE : GDT_VALID;
    nm.st = st_;
    NotifyParent(w, &nm.hdr, DTN_DATETIMECHANGE);
  }

  void PaintPicker(HWND w, WindowState* s) {
    Paint p(w);
    RECT r = Client(w);
    bool disabled = (s->style & WS_DISABLED) != 0;
    HBRUSH bk = ControlColors(w, p.dc, WM_CTLCOLOREDIT);
    FillRect(p.dc, &r, bk);
    Frame(p.dc, r, GetSysColor(COLOR_WINDOWFRAME));
    bool greyed = disabled || ((s->style & DTS_SHOWNONE) && none_);
    COLORREF tc = greyed ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_WINDOWTEXT);
    if (s->style & DTS_SHOWNONE) {
      int cy = r.bottom / 2;
      RECT box{3, cy - 6, 15, cy + 6};
      Fill(p.dc, box, RGB(255, 255, 255));
      Frame(p.dc, box, GetSysColor(COLOR_BTNSHADOW));
      if (!none_) {
        HPEN mark = CreatePen(PS_SOLID, 2, 0);
        HGDIOBJ o = SelectObject(p.dc, mark);
        POINT pts[3] = {{box.left + 2, cy}, {box.left + 5, cy + 3}, {box.left + 10, cy - 3}};
        Polyline(p.dc, pts, 3);
        SelectObject(p.dc, o);
        DeleteObject(mark);
      }
    }
    auto fields = Layout(w);
    bool focus = HasFocus(w);
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      RECT fr{f.x0, 1, f.x1, r.bottom - 1};
      COLORREF c = tc;
      if (focus && static_cast<int>(i) == field_ && f.kind && !greyed) {
        Fill(p.dc, fr, GetSysColor(COLOR_HIGHLIGHT));
        c = GetSysColor(COLOR_HIGHLIGHTTEXT);
      }
      Text(p.dc, f.text, fr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP, c);
    }
    int bw = GetSystemMetrics(SM_CXVSCROLL) + 2;
    RECT up{r.right - bw, 1, r.right - 1, r.bottom / 2}, down{r.right - bw, r.bottom / 2, r.right - 1, r.bottom - 1};
    ButtonFace(p.dc, up, false);
    ButtonFace(p.dc, down, false);
    Arrow(p.dc, up, 0, greyed ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT));
    Arrow(p.dc, down, 1, greyed ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT));
  }

  SYSTEMTIME st_{};
  bool none_ = false;
  int field_ = -1;
  std::u16string format_;
};

}  // namespace

void RegisterCommonControls() {
  RegisterWindowClass(u"SysListView32", Make<ListViewProc>());
  RegisterWindowClass(u"SysTreeView32", Make<TreeViewProc>());
  RegisterWindowClass(u"SysTabControl32", Make<TabProc>());
  RegisterWindowClass(u"SysDateTimePick32", Make<DateTimeProc>());
}

}  // namespace platform::ui

// ---- wrappers ------------------------------------------------------------------------------------

int CListCtrl::InsertColumn(int col, LPCWSTR heading, int format, int width, int subItem) {
  LVCOLUMNW c{LVCF_TEXT | LVCF_FMT, format, width, const_cast<LPWSTR>(heading), 0, subItem, 0, 0};
  if (width >= 0) c.mask |= LVCF_WIDTH;
  else {
    c.mask |= LVCF_WIDTH;
    c.cx = heading ? platform::ui::TextWidth(m_hWnd, heading) + 16 : 60;
  }
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int i, LPCWSTR text, int image) {
  LVITEMW it{LVIF_TEXT, i, 0, 0, 0, const_cast<LPWSTR>(text), 0, image, 0, 0};
  if (image >= 0) it.mask |= LVIF_IMAGE;
  return InsertItem(&it);
}

BOOL CListCtrl::SetItemText(int i, int sub, LPCWSTR text) {
  LVITEMW it{0, i, sub, 0, 0, const_cast<LPWSTR>(text), 0, 0, 0, 0};
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}

CString CListCtrl::GetItemText(int i, int sub) const {
  std::u16string buf(1024, u'\0');
  LVITEMW it{0, i, sub, 0, 0, buf.data(), static_cast<int>(buf.size()), 0, 0, 0};
  int n = static_cast<int>(Send(LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
  buf.resize(static_cast<size_t>(std::max(0, n)));
  return CString(buf);
}

BOOL CListCtrl::SetItemData(int i, DWORD_PTR data) {
  LVITEMW it{LVIF_PARAM, i, 0, 0, 0, nullptr, 0, 0, static_cast<LPARAM>(data), 0};
  return SetItem(&it);
}

DWORD_PTR CListCtrl::GetItemData(int i) const {
  LVITEMW it{LVIF_PARAM, i, 0, 0, 0, nullptr, 0, 0, 0, 0};
  GetItem(&it);
  return static_cast<DWORD_PTR>(it.lParam);
}

BOOL CListCtrl::SetItemState(int i, UINT state, UINT mask) {
  LVITEMW it{LVIF_STATE, i, 0, state, mask, nullptr, 0, 0, 0, 0};
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
  SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
  return nullptr;
}

BOOL CListCtrl::GetItemRect(int i, RECT* r, UINT) const {
  return static_cast<BOOL>(Send(LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r)));
}

int CListCtrl::HitTest(POINT p, UINT* flags) const {
  LVHITTESTINFO info{p, 0, -1, 0};
  int i = HitTest(&info);
  if (flags) *flags = info.flags;
  return i;
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCTW ins{parent, after, TVITEMW{TVIF_TEXT, nullptr, 0, 0, const_cast<LPWSTR>(text), 0, 0, 0, 0, 0}};
  return InsertItem(&ins);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCTW ins{parent, after,
                      TVITEMW{TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, 0, 0, const_cast<LPWSTR>(text), 0,
                              image, selectedImage, 0, 0}};
  return InsertItem(&ins);
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  std::u16string buf(1024, u'\0');
  TVITEMW it{TVIF_TEXT | TVIF_HANDLE, item, 0, 0, buf.data(), static_cast<int>(buf.size()), 0, 0, 0, 0};
  if (!GetItem(&it)) return CString();
  return CString(buf.c_str());
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text) {
  TVITEMW it{TVIF_TEXT | TVIF_HANDLE, item, 0, 0, const_cast<LPWSTR>(text), 0, 0, 0, 0, 0};
  return SetItem(&it);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEMW it{TVIF_PARAM | TVIF_HANDLE, item, 0, 0, nullptr, 0, 0, 0, 0, 0};
  GetItem(&it);
  return static_cast<DWORD_PTR>(it.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEMW it{TVIF_PARAM | TVIF_HANDLE, item, 0, 0, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(data)};
  return SetItem(&it);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  TVITEMW it{TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE, item, 0, 0, nullptr, 0, 0, 0, 0, 0};
  if (!GetItem(&it)) return FALSE;
  image = it.iImage;
  selectedImage = it.iSelectedImage;
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  TVITEMW it{TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE, item, 0, 0, nullptr, 0, image, selectedImage, 0, 0};
  return SetItem(&it);
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  TVITEMW it{TVIF_STATE | TVIF_HANDLE, item, 0, mask, nullptr, 0, 0, 0, 0, 0};
  GetItem(&it);
  return it.state & mask;
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
  SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
  return nullptr;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* r, BOOL textOnly) const {
  if (!r) return FALSE;
  *reinterpret_cast<HTREEITEM*>(r) = item;
  return static_cast<BOOL>(Send(TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), reinterpret_cast<LPARAM>(r)));
}

HTREEITEM CTreeCtrl::HitTest(POINT p, UINT* flags) const {
  TVHITTESTINFO info{p, 0, nullptr};
  HTREEITEM h = reinterpret_cast<HTREEITEM>(Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  if (flags) *flags = info.flags;
  return h;
}
