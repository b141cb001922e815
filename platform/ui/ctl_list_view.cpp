// The list view control (SysListView32) and CListCtrl.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/ui/ctl_util.h"

namespace platform::ui {
namespace {

// Handles the messages of a list view window and gives CListCtrl methods that pack their arguments
// into LVM_ messages for it. Proc edits the columns and rows held in memory and invalidates the
// window, and PaintList later redraws from that same data. Painting, hit testing and paging share
// one geometry: the header height, the row height and top_, the index of the first row shown.
// Selection changes go through SetState, which asks the parent first and tells it afterwards.
// Since the parent's handler may delete rows or destroy the window, code that runs after a
// notification checks the window and the index again.
class ListViewProc : public ClassProc {
 public:
  // The defaults hold when the inserting caller leaves the matching LVCF_ bit out of the mask: 60
  // pixels wide and left aligned.
  struct Column {
    std::u16string text;
    int width = 60;
    int fmt = LVCFMT_LEFT;
  };
  // One row. texts[c] belongs to cols_[c], but a row may hold fewer texts than there are columns,
  // so reads by column go through Sub, which gives an empty string for the rest. An image of -1
  // means no icon, and state holds the LVIS_ bits.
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
        // Clamped, so a negative index inserts in front and one that is too large appends. The
        // index returned is the one used, which can differ from the one asked for.
        int at = std::max(0, std::min(static_cast<int>(wp), static_cast<int>(cols_.size())));
        Column col;
        if (c->mask & LVCF_TEXT) col.text = TextOf(c->pszText);
        if (c->mask & LVCF_WIDTH) col.width = c->cx;
        if (c->mask & LVCF_FMT) col.fmt = c->fmt;
        cols_.insert(cols_.begin() + at, col);
        // Shifts the texts of the rows along with the columns. A row with no text at this position
        // or beyond needs no gap, as Sub already reads it as empty there.
        for (auto& it : items_)
          if (static_cast<int>(it.texts.size()) > at) it.texts.insert(it.texts.begin() + at, std::u16string());
        InvalidateRect(w, nullptr, TRUE);
        return at;
      }
      case LVM_DELETECOLUMN: {
        int c = static_cast<int>(wp);
        if (c < 0 || c >= static_cast<int>(cols_.size())) return FALSE;
        cols_.erase(cols_.begin() + c);
        // Without this the texts to the right of the deleted column would show up one column too
        // far right.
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
          // The caller provides the buffer, with its size in cchTextMax. Only the fields named in
          // the mask are written.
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
        // A negative width is a request to measure. LVSCW_AUTOSIZE_USEHEADER starts from the
        // heading, other negative values from 0, and the widest cell can then raise it. With a
        // heading of 50 pixels and a widest cell of 80, the result is max(62, 92) = 92, the 12
        // being padding.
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
        // At least one text is made even when no column exists yet, because the sort below and the
        // search in LVM_FINDITEM read texts[0] directly.
        item.texts.resize(std::max<size_t>(1, cols_.size()));
        if (it->mask & LVIF_TEXT) item.texts[0] = TextOf(it->pszText);
        if (it->mask & LVIF_IMAGE) item.image = it->iImage;
        if (it->mask & LVIF_PARAM) item.param = it->lParam;
        // Only the bits that stateMask names are taken. The state is set directly here, so a row
        // inserted as selected causes no LVN_ITEMCHANGING or LVN_ITEMCHANGED.
        if (it->mask & LVIF_STATE) item.state = it->state & it->stateMask;
        int at = std::max(0, std::min(it->iItem, static_cast<int>(items_.size())));
        // A sorted list ignores iItem and looks for the place itself. The <= puts a new row behind
        // those with equal text: "b" inserted into "a", "b", "c" gets index 2. Callers need the
        // returned index to find their row.
        if (s->style & LVS_SORTASCENDING) {
          at = 0;
          while (at < static_cast<int>(items_.size()) && CompareText(items_[static_cast<size_t>(at)].texts[0], item.texts[0]) <= 0) ++at;
        }
        items_.insert(items_.begin() + at, item);
        // Sent once the row is in items_, so the handler can already query it by this index.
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
          // Text is the only field that depends on iSubItem. Image, lParam and state belong to the
          // whole row.
          if (it->mask & LVIF_TEXT) CopyOut(Sub(item, it->iSubItem), it->pszText, it->cchTextMax);
          if (it->mask & LVIF_IMAGE) it->iImage = item.image;
          if (it->mask & LVIF_PARAM) it->lParam = item.param;
          if (it->mask & LVIF_STATE) it->state = item.state & it->stateMask;
          return TRUE;
        }
        if (it->mask & LVIF_TEXT) SetSub(item, it->iSubItem, TextOf(it->pszText));
        if (it->mask & LVIF_IMAGE) item.image = it->iImage;
        if (it->mask & LVIF_PARAM) item.param = it->lParam;
        // State comes last because SetState notifies the parent, whose handler may change items_
        // and leave the reference item dangling. Nothing below uses item again.
        if (it->mask & LVIF_STATE) SetState(w, it->iItem, it->state, it->stateMask);
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case LVM_GETITEMTEXT: {
        auto* it = reinterpret_cast<LVITEMW*>(lp);
        if (!it || !Valid(static_cast<int>(wp))) return 0;
        const std::u16string& t = Sub(items_[wp], it->iSubItem);
        CopyOut(t, it->pszText, it->cchTextMax);
        // Counts the characters without the terminator, limited to what the buffer can hold: with
        // cchTextMax 1024 a text of 2000 characters gives 1023, and with cchTextMax 0 the result
        // is 0. CListCtrl::GetItemText cuts its buffer to this length.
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
        // Index -1 addresses the whole list. The size is read again on each pass because SetState
        // notifies the parent, which may remove rows meanwhile.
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
        // The parent hears of the deletion while the row still exists, so it can look the row up
        // or free what lParam refers to.
        NMLISTVIEW nm{};
        nm.iItem = i;
        nm.lParam = items_[static_cast<size_t>(i)].param;
        NotifyParent(w, &nm.hdr, LVN_DELETEITEM);
        if (!IsWindow(w)) return TRUE;
        items_.erase(items_.begin() + i);
        // Keeps top_ on an existing row, or at 0 when the list is empty. With 5 rows and top_ 4,
        // deleting one leaves 4 rows and moves top_ to 3.
        top_ = std::min(top_, std::max(0, static_cast<int>(items_.size()) - 1));
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case LVM_DELETEALLITEMS: {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        // A nonzero answer to LVN_DELETEALLITEMS spares the parent the LVN_DELETEITEM for single
        // rows. It doesn't stop the deletion: the rows are cleared either way.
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
        // The search begins after the given row, so -1 starts at row 0, and passing the last
        // result back in walks through the matches. A row must meet both conditions when both
        // flags are set; with neither flag the next row is returned.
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
        // Indexes above 2 share the last slot. The handle is stored as it is and the previous one
        // is returned, without either being destroyed here.
        HIMAGELIST old = lists_[std::min<size_t>(wp, 2)];
        lists_[std::min<size_t>(wp, 2)] = reinterpret_cast<HIMAGELIST>(lp);
        InvalidateRect(w, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
      }
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = ex_;
        // With a nonzero wp only the bits in that mask change; with 0 the whole value is replaced.
        // For example, ex_ 0x21 with mask 0x20 and value 0 becomes 0x01.
        ex_ = wp ? (ex_ & ~static_cast<DWORD>(wp)) | (static_cast<DWORD>(lp) & static_cast<DWORD>(wp)) : static_cast<DWORD>(lp);
        InvalidateRect(w, nullptr, TRUE);
        return old;
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE: return ex_;
      case LVM_ENSUREVISIBLE: {
        int i = static_cast<int>(wp);
        if (!Valid(i)) return FALSE;
        // Scrolls no further than needed. With 10 rows to a page and top_ 0, asking for row 12
        // sets top_ to 12 - 10 + 1 = 3, which makes it the lowest full row. A row already in view
        // leaves top_ alone.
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
        // Starts after the row in wp, so -1 searches from the top. When both flags are given, a
        // match on either lParam or the text of the first column is enough.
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
        // The callback receives the lParam values of two rows, not their indexes, so rows need
        // distinct lParams to be told apart. Rows that compare equal keep their order. Whole items
        // move, so selection and focus stay with their rows.
        std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) { return fn(a.param, b.param, data) < 0; });
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN: OnClick(w, msg, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}); return 0;
      case WM_MOUSEMOVE:
        // A move without the left button held ends the sweep, which covers a button released
        // outside the window, where no WM_LBUTTONUP arrived.
        if (sweeping_ && (wp & MK_LBUTTON)) Sweep(w, GET_Y_LPARAM(lp));
        else sweeping_ = false;
        return 0;
      case WM_LBUTTONUP:
        if (sweeping_) {
          sweeping_ = false;
          // The press already sent NM_CLICK for the anchor row from OnClick. A second one follows
          // only when the drag ended on another row, so that the parent learns of the final
          // selection.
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
        // Focused gives -1 when no row is focused or selected. Down then goes to row 0, and so
        // does Up, because max(0, -2) is 0.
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
        // ENSUREVISIBLE checks the index itself, so it does nothing for this row if a handler
        // called from SelectOnly has removed it.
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
      // PaintList fills the whole client area, so erasing first would only add flicker.
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: PaintList(w, s); return 0;
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

 private:
  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(items_.size()); }
  // Returns a reference into the row, or to a shared empty string when the row has no such text.
  // The reference holds only until the row's texts change.
  static const std::u16string& Sub(const Item& it, int sub) {
    static const std::u16string empty;
    return sub >= 0 && sub < static_cast<int>(it.texts.size()) ? it.texts[static_cast<size_t>(sub)] : empty;
  }
  // Grows the row when needed, filling the gap with empty strings: setting sub-item 3 on a row
  // with one text leaves 1 and 2 empty. A negative index is ignored.
  static void SetSub(Item& it, int sub, std::u16string t) {
    if (sub < 0) return;
    if (static_cast<int>(it.texts.size()) <= sub) it.texts.resize(static_cast<size_t>(sub) + 1);
    it.texts[static_cast<size_t>(sub)] = std::move(t);
  }
  bool Report(WindowState* s) const { return (s->style & LVS_TYPEMASK) == LVS_REPORT; }
  // Zero outside the report view or with LVS_NOCOLUMNHEADER. Rows then start at y 0, and PaintList
  // skips the header.
  int HeaderHeight(HWND w) const {
    WindowState* s = State(w);
    return Report(s) && !(s->style & LVS_NOCOLUMNHEADER) ? LineHeight(w) + 6 : 0;
  }
  // The taller of a text line plus 4 and a small icon plus 2. A 12 pixel line with 16 pixel icons
  // gives max(16, 18) = 18.
  int RowHeight(HWND w) const {
    int h = LineHeight(w) + 4;
    HIMAGELIST l = lists_[LVSIL_SMALL];
    if (l) h = std::max(h, l->cy + 2);
    return h;
  }
  // Counts whole rows below the header: (200 - 20) / 18 = 10. The minimum of 1 keeps paging moving
  // and gives the scrolling sums a usable page in a very low window.
  int PerPage(HWND w) const {
    RECT r = Client(w);
    return std::max(1, (r.bottom - HeaderHeight(w)) / RowHeight(w));
  }
  // Rows above top_ get a position above the first visible one. With a header of 20, rows of 18
  // and top_ 5, row 3 starts at 20 - 36 = -16.
  RECT RowRect(HWND w, int i) const {
    RECT r = Client(w);
    int y = HeaderHeight(w) + (i - top_) * RowHeight(w);
    return RECT{0, y, r.right, y + RowHeight(w)};
  }
  int HitRow(HWND w, POINT p) const {
    int hh = HeaderHeight(w);
    // Points above the rows are turned away before the division, which rounds toward zero and
    // would otherwise count them as the top row.
    if (p.y < hh) return -1;
    int i = top_ + (p.y - hh) / RowHeight(w);
    return Valid(i) ? i : -1;
  }
  // Gives the row that keyboard movement starts from. A focused row wins over a selected one, the
  // first of either kind counts, and -1 means neither exists.
  int Focused() const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].state & LVIS_FOCUSED) return static_cast<int>(i);
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].state & LVIS_SELECTED) return static_cast<int>(i);
    return -1;
  }
  // Changes only the bits in mask: state 3 (focused and selected) with mask LVIS_SELECTED and
  // value 0 becomes 1. An unchanged result sends no notification, so callers may apply a state to
  // many rows without flooding the parent. The caller must pass a valid index.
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
    // A nonzero answer vetoes the change, and the row keeps its old state.
    if (NotifyParent(w, &nm.hdr, LVN_ITEMCHANGING)) return;
    if (!IsWindow(w) || !Valid(i)) return;
    // Indexes items_ afresh instead of using it, because rows added or removed by the handler can
    // invalidate that reference.
    items_[static_cast<size_t>(i)].state = next;
    NMLISTVIEW done = nm;
    NotifyParent(w, &done.hdr, LVN_ITEMCHANGED);
  }
  // A tap selects one item (and clears the others), in single and multiple selection alike.
  void SelectOnly(HWND w, int i) {
    // The other rows are cleared before row i is set, so the parent sees the deselections first.
    // With i -1, as after a click below the last row, this clears the selection and sets none.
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
        // Column ranges exclude their right edge. With widths 60 and 100, x 59 belongs to column 0
        // and x 60 to column 1.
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
    // The strip exists only when there are more rows than fit on a page, by the same test as in
    // PaintList, so clicks match what is drawn.
    int sw = static_cast<int>(items_.size()) > PerPage(w) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    if (sw && p.x >= r.right - sw) {
      int page = PerPage(w);
      // The strip has no thumb to drag: its upper half pages back and its lower half forward. The
      // forward limit keeps the last page full, so 25 rows with a page of 10 stop at top_ 15. As
      // there are more rows than the page holds, the limit is above 0.
      if (p.y < (hh + r.bottom) / 2) top_ = std::max(0, top_ - page);
      else top_ = std::min(static_cast<int>(items_.size()) - page, top_ + page);
      InvalidateRect(w, nullptr, TRUE);
      return;
    }
    int i = HitRow(w, p);
    // The first press of a double click has already selected the row, so the second one only
    // reports NM_DBLCLK.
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
    // Set after the notification, with the window's state fetched again and the row checked again,
    // as the handler may have destroyed the window or removed rows. A click on no row can't start
    // a sweep.
    sweeping_ = msg == WM_LBUTTONDOWN && s && !(s->style & LVS_SINGLESEL) && Valid(i);
    anchor_ = sweepEnd_ = i;
  }
  // Selects the rows from the anchor to the row at y (the first or last
  // row beyond the list's ends), scrolling that row into view.
  void Sweep(HWND w, int y) {
    const int n = static_cast<int>(items_.size());
    if (n == 0) return;
    const int rows = y - HeaderHeight(w);
    // The -1 for a point above the rows is needed because a small negative offset divided by the
    // row height gives 0. With top_ 5 and the pointer in the header, j is 4, so the list scrolls
    // up by one row.
    const int j = std::clamp(top_ + (rows < 0 ? -1 : rows / RowHeight(w)), 0, n - 1);
    // Mouse moves arrive far more often than the row changes, and passing over the rows again
    // would gain nothing.
    if (j == sweepEnd_) return;
    sweepEnd_ = j;
    const int page = PerPage(w);
    if (j < top_) top_ = j;
    if (j >= top_ + page) top_ = j - page + 1;
    const int lo = std::min(anchor_, j), hi = std::max(anchor_, j);
    // Rows outside the range are deselected, so drawing back shrinks the selection: from anchor 4
    // to row 7 selects 4 to 7, and going back to 5 drops 6 and 7. Only LVIS_SELECTED is in the
    // mask, so the focus stays where the press put it.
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
    // Works on a copy, since outside the report view, or with no columns, a single column as wide
    // as the window less the scroll strip stands in. The stored columns must not change for that.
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
      // Fills the header to the right of the last column, so that it spans the window.
      if (x < r.right) {
        RECT rest{x, 0, r.right, hh};
        ButtonFace(p.dc, rest, false);
      }
    }
    bool focus = HasFocus(w);
    HIMAGELIST small = lists_[LVSIL_SMALL] ? lists_[LVSIL_SMALL] : lists_[LVSIL_NORMAL];
    for (int i = top_; i < static_cast<int>(items_.size()); ++i) {
      int y = hh + (i - top_) * rh;
      // A last row that fits only in part is still painted, though PerPage doesn't count it.
      if (y >= r.bottom) break;
      const Item& it = items_[static_cast<size_t>(i)];
      bool sel = (it.state & LVIS_SELECTED) && (focus || (s->style & LVS_SHOWSELALWAYS) || true);
      int x = 0;
      for (size_t c = 0; c < cols.size(); ++c) {
        int cw = cols[c].width;
        RECT cell{x, y, x + cw, y + rh};
        int tx = x + 3;
        // Only the first column carries the icon, and its text moves right to make room: a 16
        // pixel icon at x 0 puts the text at 3 + 16 + 2 = 21.
        if (c == 0 && small && it.image >= 0) {
          ImageList_Draw(small, it.image, p.dc, x + 2, y + (rh - small->cy) / 2, ILD_TRANSPARENT);
          tx += small->cx + 2;
        }
        RECT tr{tx, y, x + cw - 3, y + rh};
        COLORREF tc = GetSysColor(COLOR_WINDOWTEXT);
        if (sel && (c == 0 || (ex_ & LVS_EX_FULLROWSELECT))) {
          int tw = TextWidth(w, Sub(it, static_cast<int>(c)));
          // With LVS_EX_FULLROWSELECT the bar covers the cells in full, except that in the first
          // column it begins after the icon. Otherwise it is only as wide as the text of the first
          // column and stops at the cell's text area.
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
    // Drawn last because report columns may reach under the strip.
    if (sw) DrawScrollStrip(p.dc, RECT{r.right - sw, hh, r.right, r.bottom});
  }

  std::vector<Column> cols_;
  std::vector<Item> items_;
  HIMAGELIST lists_[3] = {nullptr, nullptr, nullptr};
  DWORD ex_ = 0;
  // Index of the first row shown. Code that scrolls or removes rows has to keep it within the
  // list, as painting and hit testing count from it.
  int top_ = 0;
  // A drag that selects rows: the row it began on and the row it is over.
  bool sweeping_ = false;
  int anchor_ = -1, sweepEnd_ = -1;
};

}  // namespace

void RegisterListView() { RegisterWindowClass(u"SysListView32", Make<ListViewProc>()); }

}  // namespace platform::ui

// ---- wrappers ----

int CListCtrl::InsertColumn(int col, LPCWSTR heading, int format, int width, int subItem) {
  LVCOLUMNW c{LVCF_TEXT | LVCF_FMT, format, width, const_cast<LPWSTR>(heading), 0, subItem, 0, 0};
  // A negative width means the heading sets it: the text's width plus 16, or 60 without a heading.
  // LVCF_WIDTH is set in both cases, so the control's own default isn't used.
  if (width >= 0) c.mask |= LVCF_WIDTH;
  else {
    c.mask |= LVCF_WIDTH;
    c.cx = heading ? platform::ui::TextWidth(m_hWnd, heading) + 16 : 60;
  }
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int i, LPCWSTR text, int image) {
  LVITEMW it{LVIF_TEXT, i, 0, 0, 0, const_cast<LPWSTR>(text), 0, image, 0, 0};
  // Without the bit the new row keeps the control's default of -1 and shows no icon.
  if (image >= 0) it.mask |= LVIF_IMAGE;
  return InsertItem(&it);
}

BOOL CListCtrl::SetItemText(int i, int sub, LPCWSTR text) {
  // The mask can stay 0 because LVM_SETITEMTEXT reads just the sub-item and the text from the
  // struct and takes the row from wParam.
  LVITEMW it{0, i, sub, 0, 0, const_cast<LPWSTR>(text), 0, 0, 0, 0};
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}

CString CListCtrl::GetItemText(int i, int sub) const {
  // Texts longer than 1023 characters come back cut, as one place is kept for the terminator. An
  // invalid row returns 0, which gives an empty string.
  std::u16string buf(1024, u'\0');
  LVITEMW it{0, i, sub, 0, 0, buf.data(), static_cast<int>(buf.size()), 0, 0, 0};
  int n = static_cast<int>(Send(LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
  buf.resize(static_cast<size_t>(std::max(0, n)));
  return CString(buf);
}

BOOL CListCtrl::SetItemData(int i, DWORD_PTR data) {
  // Only LVIF_PARAM is set, so the row's text, image and state stay as they are.
  LVITEMW it{LVIF_PARAM, i, 0, 0, 0, nullptr, 0, 0, static_cast<LPARAM>(data), 0};
  return SetItem(&it);
}

DWORD_PTR CListCtrl::GetItemData(int i) const {
  // lParam starts at 0, and the control writes nothing for an invalid row, so the result is then
  // 0, the same as for a row whose data is 0.
  LVITEMW it{LVIF_PARAM, i, 0, 0, 0, nullptr, 0, 0, 0, 0};
  GetItem(&it);
  return static_cast<DWORD_PTR>(it.lParam);
}

BOOL CListCtrl::SetItemState(int i, UINT state, UINT mask) {
  LVITEMW it{LVIF_STATE, i, 0, state, mask, nullptr, 0, 0, 0, 0};
  // The row travels in wParam, and -1 survives the cast both ways, so SetItemState(-1, ...)
  // reaches the whole list.
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
  // A null list clears the slot. The control keeps the handle itself and reads the icon size from
  // it, so the image list has to outlive its use there.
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
