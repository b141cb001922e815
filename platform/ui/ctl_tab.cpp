// The tab control (SysTabControl32).
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/ui/ctl_util.h"

namespace platform::ui {
namespace {

// Handles the messages of a tab control: it keeps the row of tabs, tracks which one is chosen, and
// scrolls the row with two arrows when it is wider than the window. cur_ is the chosen tab and
// first_ the leftmost one shown; the two move independently until ShowTab brings a chosen tab into
// view. Positions aren't stored but summed from the tab widths starting at first_, so painting,
// clicks and Parts agree after a change of text or size. A click asks the parent before switching
// and tells it afterwards, while TCM_SETCURSEL switches without notifying.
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
      // A tab partly under the arrows is listed with its visible piece only, and the first one
      // with nothing visible ends the loop. If the arrows begin at 160, a tab from 140 to 200 is
      // listed as 140 to 160, and the next, starting at 200, is dropped.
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
        // The first tab added becomes the chosen one. Later insertions at or before the chosen tab
        // shift cur_ so that it stays on the same tab: with cur_ 2, inserting at 1 makes it 3.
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
        // Keeps the choice on the same tab when an earlier one goes. If the chosen tab itself
        // goes, the next one takes its index, or the new last one if there is no next. Deleting
        // the only tab gives -1.
        if (cur_ >= static_cast<int>(tabs_.size())) cur_ = static_cast<int>(tabs_.size()) - 1;
        else if (i < cur_) --cur_;
        // Fewer tabs may fit with less scrolling, and a first_ left too high would show a gap at
        // the end of the row.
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
        // Returns the tab chosen before. An index out of range returns -1 and changes nothing.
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
        // A nonzero wp turns a page area into the control's rectangle, and 0 does the reverse.
        // With tabs 20 high at the top, {0, 0, 200, 100} becomes the page {2, 22, 198, 98}, and
        // converting that back gives the first rectangle again.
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
        // A wider window may need less scrolling, so first_ is pulled back to fill the freed room.
        first_ = std::min(first_, MaxFirst(w, s));
        return DefaultProc(w, msg, wp, lp);
      case WM_LBUTTONDOWN: {
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // The arrows are tested before the tabs because they lie over the end of the row. Each
        // press moves by one tab, and a press at either end of the range is still consumed, so it
        // can't reach a tab beneath.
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
          // Clicking the chosen tab sends no notifications.
          if (i == cur_) return 0;
          NMHDR h{};
          // cur_ still holds the old tab here, so the handler can ask which page is being left. A
          // nonzero answer keeps that tab chosen.
          if (NotifyParent(w, &h, TCN_SELCHANGING)) return 0;
          if (!IsWindow(w)) return 0;
          // Set before TCN_SELCHANGE, whose handlers usually read the new tab with TCM_GETCURSEL.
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
          // Tabs partly under the arrows are painted too; the strip drawn afterwards covers them.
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
          // An arrow is grey when first_ is already at that end and a press would do nothing.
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
    // Only one of the two loops runs. Tabs before first_ get negative positions: with widths 50
    // and 60 and first_ 1, tab 0 spans -50 to 0 and tab 1 spans 0 to 60.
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
  // Compares the width of the whole row, whatever first_ is, so scrolling can't make the arrows
  // come and go. A row exactly as wide as the window still fits.
  bool Overflows(HWND w, WindowState* s) const { return TotalWidth(w, s) > Client(w).right; }
  int ArrowWidth(HWND w) const { return std::max(GetSystemMetrics(SM_CXVSCROLL), TabHeight(w)); }
  // The right end of the tabs: the arrows' left edge when they show.
  int TabsRight(HWND w, WindowState* s) const {
    RECT r = Client(w);
    // With a window 200 wide and arrows of 20 the tabs end at 160. The max keeps the result from
    // going negative in a window narrower than its arrows.
    return Overflows(w, s) ? std::max(0, static_cast<int>(r.right) - 2 * ArrowWidth(w)) : static_cast<int>(r.right);
  }
  // The rectangles are worked out even when the tabs fit, so callers check Overflows first.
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
    // Walks back from the last tab while the widths fit. Four tabs of 70 in a room of 160 give 2,
    // as 140 fits and 210 doesn't. If even the last tab is too wide, f stays at the tab count, and
    // the min below turns it into the last index.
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
    // A tab to the left becomes the first shown. For one to the right, first_ rises until its
    // right edge fits: with tabs of 70 and a room of 160, showing tab 3 from first_ 0 ends at 2.
    // The loop stops at i, so a tab wider than the room is at least shown from its left edge.
    if (i < first_) first_ = i;
    const int room = TabsRight(w, s);
    while (first_ < i && TabRect(w, s, i).right > room) ++first_;
    first_ = std::min(first_, MaxFirst(w, s));
    if (i < first_) first_ = i;
  }
  // 60 for each tab with TCS_FIXEDWIDTH, otherwise the text plus 14 of padding, so a 40 pixel text
  // makes a 54 pixel tab.
  int TabWidth(HWND w, WindowState* s, int i) const {
    if (s->style & TCS_FIXEDWIDTH) return 60;
    return TextWidth(w, tabs_[static_cast<size_t>(i)].text) + 14;
  }
  std::vector<Tab> tabs_;
  // -1 only while there are no tabs; otherwise a valid index into tabs_.
  int cur_ = -1;
  int first_ = 0;  // the first tab shown when they do not all fit
  HIMAGELIST list_ = nullptr;
};

}  // namespace

void RegisterTabControl() { RegisterWindowClass(u"SysTabControl32", Make<TabProc>()); }

}  // namespace platform::ui
