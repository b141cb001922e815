// The basic controls: edit, button, static, scroll bar, progress bar, up-down,
// list box and combo box.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/ui/ctl_util.h"

namespace platform::ui {

int CompareText(const std::u16string& a, const std::u16string& b) { return platform::CompareNoCase(a, b); }

namespace {

std::u16string g_clipboard;

// ---- edit ------------------------------------------------------------------------

class EditProc : public ClassProc {
 public:
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    switch (msg) {
      case WM_CREATE:
        if (s->style & ES_PASSWORD) password_ = u'*';
        caret_ = selStart_ = selEnd_ = 0;
        return 0;
      case WM_SETTEXT: {
        auto* t = reinterpret_cast<LPCWSTR>(lp);
        s->text = t ? t : u"";
        selStart_ = selEnd_ = caret_ = 0;
        modified_ = false;
        InvalidateRect(w, nullptr, TRUE);
        NotifyParent(w, EN_UPDATE);
        NotifyParent(w, EN_CHANGE);
        return TRUE;
      }
      case WM_CHAR: OnChar(w, static_cast<char16_t>(wp)); return 0;
      case WM_KEYDOWN: OnKey(w, static_cast<UINT>(wp)); return 0;
      case EM_SETSEL: {
        int len = static_cast<int>(s->text.size());
        int a = static_cast<int>(static_cast<INT_PTR>(wp)), b = static_cast<int>(lp);
        if (a < 0) {
          a = b = caret_;
        } else {
          if (b < 0 || b > len) b = len;
          a = std::min(a, len);
        }
        selStart_ = std::min(a, b);
        selEnd_ = std::max(a, b);
        caret_ = b;
        InvalidateRect(w, nullptr, FALSE);
        return 0;
      }
      case EM_GETSEL:
        if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(selStart_);
        if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(selEnd_);
        return MAKELONG(static_cast<WORD>(selStart_), static_cast<WORD>(selEnd_));
      case EM_REPLACESEL: {
        auto* t = reinterpret_cast<LPCWSTR>(lp);
        Insert(w, t ? t : u"");
        return 0;
      }
      case EM_LIMITTEXT: limit_ = wp == 0 ? 0x7FFFFFFE : static_cast<size_t>(wp); return 0;
      case EM_GETLIMITTEXT: return static_cast<LRESULT>(limit_);
      case EM_SETPASSWORDCHAR:
        password_ = static_cast<char16_t>(wp);
        if (password_) s->style |= ES_PASSWORD;
        else s->style &= ~ES_PASSWORD;
        InvalidateRect(w, nullptr, TRUE);
        return 0;
      case EM_GETPASSWORDCHAR: return password_;
      case EM_SETREADONLY:
        if (wp) s->style |= ES_READONLY;
        else s->style &= ~ES_READONLY;
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      case EM_GETMODIFY: return modified_ ? TRUE : FALSE;
      case EM_SETMODIFY: modified_ = wp != 0; return 0;
      case EM_GETLINECOUNT: return 1 + static_cast<LRESULT>(std::count(s->text.begin(), s->text.end(), u'\n'));
      case EM_SCROLLCARET: return TRUE;
      case EM_CANUNDO:
      case EM_UNDO: return FALSE;
      case WM_CLEAR:
      case WM_CUT:
        if (msg == WM_CUT) g_clipboard = s->text.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selEnd_ - selStart_));
        if (!(s->style & ES_READONLY) && selEnd_ > selStart_) Insert(w, u"");
        return 0;
      case WM_COPY:
        g_clipboard = s->text.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selEnd_ - selStart_));
        return 0;
      case WM_PASTE:
        if (!(s->style & ES_READONLY)) Insert(w, g_clipboard);
        return 0;
      case WM_SETFOCUS:
        InvalidateRect(w, nullptr, FALSE);
        NotifyParent(w, EN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        InvalidateRect(w, nullptr, FALSE);
        NotifyParent(w, EN_KILLFOCUS);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        SetFocus(w);
        std::u16string shown = Shown(s);
        // Measured from where the text is drawn: a centred or right-aligned
        // line that fits starts further right (as painted below).
        int x = GET_X_LPARAM(lp) - TextOrigin(w, s, shown);
        int pos = 0;
        for (int i = 1; i <= static_cast<int>(shown.size()); ++i) {
          if (TextWidth(w, std::u16string_view(shown).substr(0, static_cast<size_t>(i))) > x) break;
          pos = i;
        }
        caret_ = selStart_ = selEnd_ = pos;
        InvalidateRect(w, nullptr, FALSE);
        return 0;
      }
      case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
               (((s->style & ES_MULTILINE) && (s->style & ES_WANTRETURN)) ? DLGC_WANTALLKEYS : 0);
      case WM_ENABLE: InvalidateRect(w, nullptr, TRUE); return 0;
      case WM_PAINT: PaintEdit(w, s); return 0;
      case WM_ERASEBKGND: return 1;
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

 private:
  // The x of the first character of a single line: left after the 2-pixel
  // margin and the scroll, centred or right-aligned when the line fits.
  int TextOrigin(HWND w, WindowState* s, const std::u16string& shown) const {
    const int avail = Client(w).right - 4;
    const int align = static_cast<int>(s->style & 3);
    const int tw = TextWidth(w, shown);
    if ((s->style & ES_MULTILINE) || tw >= avail) return 2 - scroll_;
    if (align == ES_CENTER) return 2 + (avail - tw) / 2;
    if (align == ES_RIGHT) return 2 + avail - tw;
    return 2 - scroll_;
  }

  std::u16string Shown(WindowState* s) const {
    if ((s->style & ES_PASSWORD) && password_) return std::u16string(s->text.size(), password_);
    return s->text;
  }

  void Insert(HWND w, std::u16string_view in) {
    WindowState* s = State(w);
    std::u16string t(in);
    if (s->style & ES_UPPERCASE)
      for (auto& c : t) c = platform::ToUpperChar(c);
    if (s->style & ES_LOWERCASE)
      for (auto& c : t) c = platform::ToLowerChar(c);
    size_t keep = s->text.size() - static_cast<size_t>(selEnd_ - selStart_);
    if (keep + t.size() > limit_) {
      size_t room = limit_ > keep ? limit_ - keep : 0;
      t.resize(std::min(t.size(), room));
      NotifyParent(w, EN_MAXTEXT);
      if (t.empty() && !in.empty()) {
        MessageBeep(0);
        return;
      }
    }
    s->text.replace(static_cast<size_t>(selStart_), static_cast<size_t>(selEnd_ - selStart_), t);
    caret_ = selStart_ + static_cast<int>(t.size());
    selStart_ = selEnd_ = caret_;
    modified_ = true;
    InvalidateRect(w, nullptr, TRUE);
    NotifyParent(w, EN_UPDATE);
    NotifyParent(w, EN_CHANGE);
  }

  void OnChar(HWND w, char16_t ch) {
    WindowState* s = State(w);
    if (ch == 27 || ch == 9) return;
    if (s->style & ES_READONLY) {
      MessageBeep(0);
      return;
    }
    if (ch == 8) {
      if (selEnd_ == selStart_) {
        if (selStart_ == 0) return;
        --selStart_;
      }
      Insert(w, u"");
      return;
    }
    if (ch == 13) {
      if (s->style & ES_MULTILINE) Insert(w, u"\r\n");
      return;
    }
    if (ch < 32) return;
    if ((s->style & ES_NUMBER) && !(ch >= u'0' && ch <= u'9')) {
      MessageBeep(0);
      return;
    }
    Insert(w, std::u16string(1, ch));
  }

  void OnKey(HWND w, UINT vk) {
    WindowState* s = State(w);
    int len = static_cast<int>(s->text.size());
    bool shift = GetKeyState(VK_SHIFT) < 0;
    int anchor = caret_ == selEnd_ ? selStart_ : selEnd_;
    int c = caret_;
    switch (vk) {
      case VK_LEFT: c = std::max(0, c - 1); break;
      case VK_RIGHT: c = std::min(len, c + 1); break;
      case VK_HOME: c = 0; break;
      case VK_END: c = len; break;
      case VK_DELETE:
        if (s->style & ES_READONLY) return;
        if (selEnd_ == selStart_ && selEnd_ < len) ++selEnd_;
        Insert(w, u"");
        return;
      default: return;
    }
    caret_ = c;
    if (!shift) anchor = c;
    selStart_ = std::min(anchor, c);
    selEnd_ = std::max(anchor, c);
    InvalidateRect(w, nullptr, FALSE);
  }

  void PaintEdit(HWND w, WindowState* s) {
    Paint p(w);
    RECT r = Client(w);
    bool disabled = (s->style & WS_DISABLED) != 0;
    HBRUSH bk = ControlColors(w, p.dc, (disabled || (s->style & ES_READONLY)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    COLORREF textColor = disabled ? GetSysColor(COLOR_GRAYTEXT) : GetTextColor(p.dc);
    FillRect(p.dc, &r, bk);
    std::u16string shown = Shown(s);
    int lh = LineHeight(w);
    if (s->style & ES_MULTILINE) {
      RECT tr{2, 1, r.right - 2, r.bottom};
      Text(p.dc, shown, tr, DT_WORDBREAK | DT_NOPREFIX, textColor);
      return;
    }
    int y = std::max(0, (r.bottom - lh) / 2);
    bool focus = HasFocus(w);
    int caretX = TextWidth(w, std::u16string_view(shown).substr(0, static_cast<size_t>(caret_)));
    int avail = r.right - 4;
    if (caretX - scroll_ > avail) scroll_ = caretX - avail;
    if (caretX - scroll_ < 0) scroll_ = caretX;
    int x0 = TextOrigin(w, s, shown);
    int tw = TextWidth(w, shown);
    RECT tr{x0, y, x0 + tw + 4, y + lh};
    Text(p.dc, shown, tr, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP, textColor);
    if ((focus || (s->style & ES_NOHIDESEL)) && selEnd_ > selStart_) {
      int a = TextWidth(w, std::u16string_view(shown).substr(0, static_cast<size_t>(selStart_)));
      int b = TextWidth(w, std::u16string_view(shown).substr(0, static_cast<size_t>(selEnd_)));
      RECT sr{x0 + a, y, x0 + b, y + lh};
      Fill(p.dc, sr, GetSysColor(COLOR_HIGHLIGHT));
      RECT st{x0 + a, y, x0 + b + 4, y + lh};
      Text(p.dc, shown.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selEnd_ - selStart_)), st,
           DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else if (focus) {
      RECT cr{x0 + caretX, y, x0 + caretX + 1, y + lh};
      Fill(p.dc, cr, textColor);
    }
  }

  size_t limit_ = 30000;
  char16_t password_ = 0;
  int selStart_ = 0, selEnd_ = 0, caret_ = 0, scroll_ = 0;
  bool modified_ = false;
};

// ---- button -------------------------------------------------------------------------

class ButtonProc : public ClassProc {
 public:
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    UINT type = s->style & BS_TYPEMASK;
    switch (msg) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX) return 0;
        SetFocus(w);
        SetCapture(w);
        tracking_ = true;
        SetPushed(w, true);
        return 0;
      case WM_MOUSEMOVE:
        if (tracking_ && GetCapture() == w) {
          RECT r = Client(w);
          SetPushed(w, PtInRect(&r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) != 0);
        }
        return 0;
      case WM_LBUTTONUP: {
        if (!tracking_) return 0;
        tracking_ = false;
        bool wasPushed = pushed_;
        SetPushed(w, false);
        if (GetCapture() == w) ReleaseCapture();
        RECT r = Client(w);
        if (wasPushed && PtInRect(&r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) Click(w);
        return 0;
      }
      case WM_CAPTURECHANGED:
        if (tracking_ && reinterpret_cast<HWND>(lp) != w) {
          tracking_ = false;
          SetPushed(w, false);
        }
        return 0;
      case WM_KEYDOWN:
        if (wp == VK_SPACE) SetPushed(w, true);
        return 0;
      case WM_KEYUP:
        if (wp == VK_SPACE && pushed_) {
          SetPushed(w, false);
          Click(w);
        }
        return 0;
      case BM_CLICK:
        Click(w);
        return 0;
      case BM_GETCHECK: return check_;
      case BM_SETCHECK:
        if (check_ != static_cast<UINT>(wp)) {
          check_ = static_cast<UINT>(wp);
          InvalidateRect(w, nullptr, TRUE);
        }
        return 0;
      case BM_GETSTATE: return check_ | (pushed_ ? BST_PUSHED : 0) | (HasFocus(w) ? BST_FOCUS : 0);
      case BM_SETSTATE: SetPushed(w, wp != 0); return 0;
      case BM_SETSTYLE:
        s->style = (s->style & ~0xffffu) | (static_cast<DWORD>(wp) & 0xffff);
        if (lp) InvalidateRect(w, nullptr, TRUE);
        return 0;
      case BM_SETIMAGE: {
        HBITMAP old = image_;
        image_ = reinterpret_cast<HBITMAP>(lp);
        InvalidateRect(w, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
      }
      case BM_GETIMAGE: return reinterpret_cast<LRESULT>(image_);
      case WM_GETDLGCODE: {
        UINT code = DLGC_BUTTON;
        if (type == BS_DEFPUSHBUTTON) code |= DLGC_DEFPUSHBUTTON;
        if (type == BS_GROUPBOX) code = DLGC_STATIC;
        return code;
      }
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        InvalidateRect(w, nullptr, TRUE);
        if (s->style & BS_NOTIFY) NotifyParent(w, msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
        return 0;
      case WM_ENABLE: InvalidateRect(w, nullptr, TRUE); return 0;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: PaintButton(w, s, type); return 0;
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

 private:
  void SetPushed(HWND w, bool p) {
    if (pushed_ == p) return;
    pushed_ = p;
    InvalidateRect(w, nullptr, TRUE);
  }

  void Click(HWND w) {
    WindowState* s = State(w);
    UINT type = s->style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX) {
      check_ = check_ ? BST_UNCHECKED : BST_CHECKED;
      InvalidateRect(w, nullptr, TRUE);
    } else if (type == BS_AUTO3STATE) {
      check_ = (check_ + 1) % 3;
      InvalidateRect(w, nullptr, TRUE);
    } else if (type == BS_AUTORADIOBUTTON) {
      // Check this one and clear the other automatic radio buttons of its group.
      CWnd* parent = CWnd::FromHandle(GetParent(w));
      CWnd* self = CWnd::FromHandle(w);
      if (parent && self) {
        CWnd* c = self;
        for (int guard = 0; guard < 1000; ++guard) {
          c = parent->GetNextDlgGroupItem(c);
          if (!c || c == self) break;
          WindowState* cs = State(c->m_hWnd);
          if (cs && cs->className.size() && platform::EqualsNoCase(cs->className, u"BUTTON") &&
              (cs->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SendMessageW(c->m_hWnd, BM_SETCHECK, BST_UNCHECKED, 0);
        }
      }
      check_ = BST_CHECKED;
      InvalidateRect(w, nullptr, TRUE);
    }
    NotifyParent(w, BN_CLICKED);
  }

  void PaintButton(HWND w, WindowState* s, UINT type) {
    Paint p(w);
    RECT r = Client(w);
    bool disabled = (s->style & WS_DISABLED) != 0;
    bool focus = HasFocus(w);
    if (type == BS_OWNERDRAW) {
      DRAWITEMSTRUCT dis{ODT_BUTTON, s->id, 0, ODA_DRAWENTIRE,
                         (pushed_ ? ODS_SELECTED : 0u) | (focus ? ODS_FOCUS : 0u) | (disabled ? ODS_DISABLED : 0u),
                         w, p.dc, r, 0};
      if (s->parent) SendMessageW(s->parent, WM_DRAWITEM, s->id, reinterpret_cast<LPARAM>(&dis));
      return;
    }
    bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (s->style & BS_PUSHLIKE);
    COLORREF textColor = disabled ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT);
    UINT h = s->style & BS_CENTER, v = s->style & BS_VCENTER;
    if (push) {
      bool down = pushed_ || ((s->style & BS_PUSHLIKE) && check_);
      ButtonFace(p.dc, r, down);
      if (type == BS_DEFPUSHBUTTON) Frame(p.dc, r, 0);
      RECT tr = r;
      if (down) OffsetRect(&tr, 1, 1);
      if (image_) {
        HDC mem = CreateCompatibleDC(p.dc);
        HGDIOBJ old = SelectObject(mem, image_);
        int x = tr.left + (tr.right - tr.left - image_->width) / 2;
        int y = tr.top + (tr.bottom - tr.top - image_->height) / 2;
        BitBlt(p.dc, x, y, image_->width, image_->height, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
      } else {
        UINT fmt = (s->style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
        fmt |= h == BS_LEFT ? DT_LEFT : h == BS_RIGHT ? DT_RIGHT : DT_CENTER;
        fmt |= DT_VCENTER;
        InflateRect(&tr, -3, -2);
        Text(p.dc, s->text, tr, fmt, textColor);
      }
      if (focus) {
        RECT fr = r;
        InflateRect(&fr, -3, -3);
        DrawFocusRect(p.dc, &fr);
      }
      return;
    }
    HBRUSH bk = ControlColors(w, p.dc, WM_CTLCOLORSTATIC);
    int lh = LineHeight(w);
    if (type != BS_GROUPBOX) FillRect(p.dc, &r, bk);
    if (type == BS_GROUPBOX) {
      RECT fr{r.left, r.top + lh / 2, r.right, r.bottom};
      DrawEdge(p.dc, &fr, EDGE_ETCHED, BF_RECT);
      int tw = TextWidth(w, s->text);
      RECT tr{r.left + 6, r.top, r.left + 10 + tw, r.top + lh};
      FillRect(p.dc, &tr, bk);
      tr.left += 2;
      Text(p.dc, s->text, tr, DT_SINGLELINE, textColor);
      return;
    }
    bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    int box = 13;
    int by = v == BS_TOP ? r.top : v == BS_BOTTOM ? r.bottom - box : (r.top + r.bottom - box) / 2;
    bool right = (s->style & BS_RIGHT) == BS_RIGHT && (s->style & BS_LEFT) == 0;
    int bx = right ? r.right - box : r.left;
    RECT br{bx, by, bx + box, by + box};
    HBRUSH white = CreateSolidBrush(disabled || pushed_ ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255));
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ ob = SelectObject(p.dc, white), op = SelectObject(p.dc, pen);
    if (radio) Ellipse(p.dc, br.left, br.top, br.right, br.bottom);
    else Rectangle(p.dc, br.left, br.top, br.right, br.bottom);
    SelectObject(p.dc, ob);
    SelectObject(p.dc, op);
    DeleteObject(white);
    DeleteObject(pen);
    if (check_) {
      if (radio) {
        HBRUSH dot = CreateSolidBrush(textColor);
        HGDIOBJ o2 = SelectObject(p.dc, dot), p2 = SelectObject(p.dc, GetStockObject(NULL_PEN));
        Ellipse(p.dc, br.left + 4, br.top + 4, br.right - 4, br.bottom - 4);
        SelectObject(p.dc, o2);
        SelectObject(p.dc, p2);
        DeleteObject(dot);
      } else {
        HPEN mark = CreatePen(PS_SOLID, 2, check_ == BST_INDETERMINATE ? GetSysColor(COLOR_GRAYTEXT) : textColor);
        HGDIOBJ o2 = SelectObject(p.dc, mark);
        POINT pts[3] = {{br.left + 3, br.top + 6}, {br.left + 5, br.top + 9}, {br.left + 10, br.top + 3}};
        Polyline(p.dc, pts, 3);
        SelectObject(p.dc, o2);
        DeleteObject(mark);
      }
    }
    RECT tr = right ? RECT{r.left, r.top, r.right - box - 4, r.bottom} : RECT{r.left + box + 4, r.top, r.right, r.bottom};
    if (s->style & BS_MULTILINE) {
      // The wrapped lines stand centred in the button's height, and the focus
      // rectangle goes round all of them.
      RECT need{0, 0, tr.right - tr.left, 0};
      DrawTextW(p.dc, s->text.c_str(), static_cast<int>(s->text.size()), &need, DT_CALCRECT | DT_WORDBREAK);
      const int th = std::min<LONG>(need.bottom, r.bottom - r.top);
      RECT lines{tr.left, r.top + (r.bottom - r.top - th) / 2, tr.right, 0};
      lines.bottom = lines.top + th;
      Text(p.dc, s->text, lines, DT_WORDBREAK, textColor);
      if (focus) {
        RECT fr{lines.left - 1, lines.top - 1, lines.left + std::min<LONG>(need.right, tr.right - tr.left) + 1, lines.bottom + 1};
        DrawFocusRect(p.dc, &fr);
      }
      return;
    }
    Text(p.dc, s->text, tr, DT_SINGLELINE | DT_VCENTER, textColor);
    if (focus) {
      int tw = TextWidth(w, s->text);
      RECT fr{tr.left - 1, (r.top + r.bottom - lh) / 2 - 1, tr.left + tw + 1, (r.top + r.bottom + lh) / 2 + 1};
      DrawFocusRect(p.dc, &fr);
    }
  }

  UINT check_ = BST_UNCHECKED;
  bool pushed_ = false;
  bool tracking_ = false;
  HBITMAP image_ = nullptr;
};

// ---- static ---------------------------------------------------------------------------

class StaticProc : public ClassProc {
 public:
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    switch (msg) {
      case STM_SETIMAGE: {
        if (wp == IMAGE_ICON) {
          HICON old = icon_;
          icon_ = reinterpret_cast<HICON>(lp);
          InvalidateRect(w, nullptr, TRUE);
          return reinterpret_cast<LRESULT>(old);
        }
        HBITMAP old = image_;
        image_ = reinterpret_cast<HBITMAP>(lp);
        InvalidateRect(w, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
      }
      case STM_GETIMAGE: return wp == IMAGE_ICON ? reinterpret_cast<LRESULT>(icon_) : reinterpret_cast<LRESULT>(image_);
      case STM_SETICON: {
        HICON old = icon_;
        icon_ = reinterpret_cast<HICON>(wp);
        InvalidateRect(w, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
      }
      case STM_GETICON: return reinterpret_cast<LRESULT>(icon_);
      case WM_LBUTTONUP:
        if (s->style & SS_NOTIFY) NotifyParent(w, STN_CLICKED);
        return 0;
      case WM_LBUTTONDBLCLK:
        if (s->style & SS_NOTIFY) NotifyParent(w, STN_DBLCLK);
        return 0;
      case WM_GETDLGCODE: return DLGC_STATIC;
      case WM_ENABLE: InvalidateRect(w, nullptr, TRUE); return 0;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: PaintStatic(w, s); return 0;
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

 private:
  void PaintStatic(HWND w, WindowState* s) {
    Paint p(w);
    RECT r = Client(w);
    UINT type = s->style & SS_TYPEMASK;
    if (type == SS_OWNERDRAW) {
      DRAWITEMSTRUCT dis{ODT_STATIC, s->id, 0, ODA_DRAWENTIRE, 0, w, p.dc, r, 0};
      if (s->parent) SendMessageW(s->parent, WM_DRAWITEM, s->id, reinterpret_cast<LPARAM>(&dis));
      return;
    }
    HBRUSH bk = ControlColors(w, p.dc, WM_CTLCOLORSTATIC);
    COLORREF textColor = (s->style & WS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : GetTextColor(p.dc);
    switch (type) {
      case SS_BLACKRECT: Fill(p.dc, r, 0); return;
      case SS_GRAYRECT: Fill(p.dc, r, GetSysColor(COLOR_BTNSHADOW)); return;
      case SS_WHITERECT: Fill(p.dc, r, RGB(255, 255, 255)); return;
      case SS_BLACKFRAME:
        FillRect(p.dc, &r, bk);
        Frame(p.dc, r, 0);
        return;
      default: break;
    }
    FillRect(p.dc, &r, bk);
    if (type == SS_BITMAP && image_) {
      HDC mem = CreateCompatibleDC(p.dc);
      HGDIOBJ old = SelectObject(mem, image_);
      int x = 0, y = 0;
      if (s->style & SS_CENTERIMAGE) {
        x = (r.right - image_->width) / 2;
        y = (r.bottom - image_->height) / 2;
      }
      BitBlt(p.dc, x, y, image_->width, image_->height, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    } else if (type == SS_ICON && icon_) {
      DrawIcon(p.dc, 0, 0, icon_);
    } else if (type != SS_BITMAP && type != SS_ICON) {
      UINT fmt = type == SS_CENTER ? DT_CENTER | DT_WORDBREAK
                 : type == SS_RIGHT ? DT_RIGHT | DT_WORDBREAK
                 : type == SS_LEFTNOWORDWRAP ? DT_LEFT | DT_SINGLELINE
                                             : DT_LEFT | DT_WORDBREAK;
      if (s->style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
      if (s->style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
      Text(p.dc, s->text, r, fmt, textColor);
    }
    if (s->style & SS_SUNKEN) DrawEdge(p.dc, &r, EDGE_SUNKEN, BF_RECT);
  }

  HBITMAP image_ = nullptr;
  HICON icon_ = nullptr;
};

// ---- scroll bar -------------------------------------------------------------------------

struct ScrollData {
  int min = 0, max = 100, pos = 0;
  UINT page = 0;
  int trackPos = 0;
};
std::map<std::pair<HWND, int>, ScrollData>& WindowScrolls() {
  static auto* m = new std::map<std::pair<HWND, int>, ScrollData>;
  return *m;
}

class ScrollBarProc : public ClassProc {
 public:
  ScrollData d;
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    bool vert = (s->style & SBS_VERT) != 0;
    switch (msg) {
      case SBM_SETPOS: {
        int old = d.pos;
        d.pos = Clamp(static_cast<int>(wp));
        if (lp) InvalidateRect(w, nullptr, TRUE);
        return old;
      }
      case SBM_GETPOS: return d.pos;
      case SBM_SETRANGE:
        d.min = static_cast<int>(wp);
        d.max = static_cast<int>(lp);
        d.pos = Clamp(d.pos);
        InvalidateRect(w, nullptr, TRUE);
        return 0;
      case SBM_GETRANGE:
        if (wp) *reinterpret_cast<int*>(wp) = d.min;
        if (lp) *reinterpret_cast<int*>(lp) = d.max;
        return 0;
      case SBM_SETSCROLLINFO: {
        auto* si = reinterpret_cast<SCROLLINFO*>(lp);
        if (!si) return d.pos;
        if (si->fMask & SIF_RANGE) {
          d.min = si->nMin;
          d.max = si->nMax;
        }
        if (si->fMask & SIF_PAGE) d.page = si->nPage;
        if (si->fMask & SIF_POS) d.pos = si->nPos;
        d.pos = Clamp(d.pos);
        if (wp) InvalidateRect(w, nullptr, TRUE);
        return d.pos;
      }
      case SBM_GETSCROLLINFO: {
        auto* si = reinterpret_cast<SCROLLINFO*>(lp);
        if (!si) return FALSE;
        if (si->fMask & SIF_RANGE) {
          si->nMin = d.min;
          si->nMax = d.max;
        }
        if (si->fMask & SIF_PAGE) si->nPage = d.page;
        if (si->fMask & SIF_POS) si->nPos = d.pos;
        if (si->fMask & SIF_TRACKPOS) si->nTrackPos = d.trackPos;
        return TRUE;
      }
      case WM_LBUTTONDOWN: {
        RECT r = Client(w);
        int len = vert ? r.bottom : r.right;
        int thick = vert ? r.right : r.bottom;
        int at = vert ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp);
        UINT code;
        RECT thumb = Thumb(r, vert);
        int t0 = vert ? thumb.top : thumb.left, t1 = vert ? thumb.bottom : thumb.right;
        if (at < thick) code = SB_LINEUP;
        else if (at >= len - thick) code = SB_LINEDOWN;
        else if (at < t0) code = SB_PAGEUP;
        else if (at >= t1) code = SB_PAGEDOWN;
        else {
          dragging_ = true;
          dragOffset_ = at - t0;
          SetCapture(w);
          return 0;
        }
        Send(w, vert, code, 0);
        Send(w, vert, SB_ENDSCROLL, 0);
        return 0;
      }
      case WM_MOUSEMOVE:
        if (dragging_) {
          d.trackPos = PosAt(w, vert, (vert ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp)) - dragOffset_);
          Send(w, vert, SB_THUMBTRACK, d.trackPos);
        }
        return 0;
      case WM_LBUTTONUP:
        if (dragging_) {
          dragging_ = false;
          ReleaseCapture();
          d.trackPos = PosAt(w, vert, (vert ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp)) - dragOffset_);
          Send(w, vert, SB_THUMBPOSITION, d.trackPos);
          Send(w, vert, SB_ENDSCROLL, 0);
        }
        return 0;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: {
        Paint p(w);
        RECT r = Client(w);
        Fill(p.dc, r, GetSysColor(COLOR_3DLIGHT));
        int thick = vert ? r.right : r.bottom;
        RECT a = vert ? RECT{0, 0, r.right, thick} : RECT{0, 0, thick, r.bottom};
        RECT b = vert ? RECT{0, r.bottom - thick, r.right, r.bottom} : RECT{r.right - thick, 0, r.right, r.bottom};
        ButtonFace(p.dc, a, false);
        ButtonFace(p.dc, b, false);
        Arrow(p.dc, a, vert ? 0 : 2, GetSysColor(COLOR_BTNTEXT));
        Arrow(p.dc, b, vert ? 1 : 3, GetSysColor(COLOR_BTNTEXT));
        if (d.max > d.min) {
          RECT t = Thumb(r, vert);
          ButtonFace(p.dc, t, false);
        }
        return 0;
      }
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

 private:
  int Clamp(int v) const {
    int hi = d.max - std::max(0, static_cast<int>(d.page) - 1);
    return std::max(d.min, std::min(v, std::max(d.min, hi)));
  }
  RECT Thumb(RECT r, bool vert) const {
    int len = vert ? r.bottom : r.right, thick = vert ? r.right : r.bottom;
    int track = std::max(1, len - 2 * thick);
    int range = std::max(1, d.max - d.min + 1);
    int size = d.page ? std::max(8, static_cast<int>(track * static_cast<long long>(d.page) / range)) : thick;
    size = std::min(size, track);
    int span = std::max(1, range - std::max(1, static_cast<int>(d.page)));
    int off = static_cast<int>((track - size) * static_cast<long long>(d.pos - d.min) / span);
    int a = thick + std::max(0, std::min(off, track - size));
    return vert ? RECT{0, a, r.right, a + size} : RECT{a, 0, a + size, r.bottom};
  }
  int PosAt(HWND w, bool vert, int at) const {
    RECT r = Client(w);
    int len = vert ? r.bottom : r.right, thick = vert ? r.right : r.bottom;
    RECT t = Thumb(r, vert);
    int size = vert ? t.bottom - t.top : t.right - t.left;
    int track = std::max(1, len - 2 * thick - size);
    int span = std::max(0, d.max - d.min - std::max(0, static_cast<int>(d.page) - 1));
    return Clamp(d.min + static_cast<int>(static_cast<long long>(at - thick) * span / track));
  }
  void Send(HWND w, bool vert, UINT code, int pos) {
    WindowState* s = State(w);
    if (s && s->parent)
      SendMessageW(s->parent, vert ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)),
                   reinterpret_cast<LPARAM>(w));
  }
  bool dragging_ = false;
  int dragOffset_ = 0;
};

// ---- progress bar -------------------------------------------------------------------------

class ProgressProc : public ClassProc {
 public:
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case PBM_SETRANGE:
      case PBM_SETRANGE32: {
        LRESULT old = MAKELONG(static_cast<WORD>(lo_), static_cast<WORD>(hi_));
        if (msg == PBM_SETRANGE) {
          lo_ = LOWORD(lp);
          hi_ = HIWORD(lp);
        } else {
          lo_ = static_cast<int>(static_cast<INT_PTR>(wp));
          hi_ = static_cast<int>(lp);
        }
        pos_ = Clamp(pos_);
        InvalidateRect(w, nullptr, TRUE);
        return old;
      }
      case PBM_GETRANGE: return wp ? lo_ : hi_;
      case PBM_SETPOS: return SetPos(w, static_cast<int>(static_cast<INT_PTR>(wp)));
      case PBM_DELTAPOS: return SetPos(w, pos_ + static_cast<int>(static_cast<INT_PTR>(wp)));
      case PBM_SETSTEP: {
        int old = step_;
        step_ = static_cast<int>(static_cast<INT_PTR>(wp));
        return old;
      }
      case PBM_STEPIT: {
        int next = pos_ + step_;
        if (next > hi_) next = lo_ + (next - hi_);
        return SetPos(w, next);
      }
      case PBM_GETPOS: return pos_;
      case PBM_SETBARCOLOR: {
        COLORREF old = bar_;
        bar_ = static_cast<COLORREF>(lp);
        InvalidateRect(w, nullptr, TRUE);
        return static_cast<LRESULT>(old);
      }
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: {
        Paint p(w);
        RECT r = Client(w);
        Fill(p.dc, r, GetSysColor(COLOR_BTNFACE));
        DrawEdge(p.dc, &r, EDGE_SUNKEN, BF_RECT);
        bool vert = (State(w)->style & PBS_VERTICAL) != 0;
        int span = std::max(1, hi_ - lo_);
        RECT in{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        RECT bar = in;
        if (vert) bar.top = in.bottom - static_cast<int>(static_cast<long long>(in.bottom - in.top) * (pos_ - lo_) / span);
        else bar.right = in.left + static_cast<int>(static_cast<long long>(in.right - in.left) * (pos_ - lo_) / span);
        Fill(p.dc, bar, bar_ == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : bar_);
        return 0;
      }
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

 private:
  int Clamp(int v) const { return std::max(lo_, std::min(v, hi_)); }
  LRESULT SetPos(HWND w, int v) {
    int old = pos_;
    pos_ = Clamp(v);
    if (pos_ != old) InvalidateRect(w, nullptr, TRUE);
    return old;
  }
  int lo_ = 0, hi_ = 100, pos_ = 0, step_ = 10;
  COLORREF bar_ = CLR_DEFAULT;
};

// ---- up-down -------------------------------------------------------------------------------

class UpDownProc : public ClassProc {
 public:
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    switch (msg) {
      case WM_CREATE:
        if (s->style & UDS_AUTOBUDDY) {
          HWND prev = GetWindow(w, GW_HWNDPREV);
          if (prev) SetBuddy(w, prev);
        }
        return 0;
      case UDM_SETRANGE:
        hi_ = static_cast<SHORT>(LOWORD(lp));
        lo_ = static_cast<SHORT>(HIWORD(lp));
        return 0;
      case UDM_SETRANGE32:
        lo_ = static_cast<int>(static_cast<INT_PTR>(wp));
        hi_ = static_cast<int>(lp);
        return 0;
      case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(hi_), static_cast<WORD>(lo_));
      case UDM_GETRANGE32:
        if (wp) *reinterpret_cast<int*>(wp) = lo_;
        if (lp) *reinterpret_cast<int*>(lp) = hi_;
        return 0;
      case UDM_SETPOS:
      case UDM_SETPOS32: {
        int old = pos_;
        int v = msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(lp)) : static_cast<int>(lp);
        pos_ = Clamp(v);
        UpdateBuddy(w);
        return old;
      }
      case UDM_GETPOS:
      case UDM_GETPOS32: {
        ReadBuddy();
        return msg == UDM_GETPOS ? MAKELONG(static_cast<WORD>(pos_), 0) : pos_;
      }
      case UDM_SETBUDDY: {
        HWND old = buddy_;
        SetBuddy(w, reinterpret_cast<HWND>(wp));
        return reinterpret_cast<LRESULT>(old);
      }
      case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(buddy_);
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        RECT r = Client(w);
        bool horz = (s->style & UDS_HORZ) != 0;
        bool up = horz ? GET_X_LPARAM(lp) >= r.right / 2 : GET_Y_LPARAM(lp) < r.bottom / 2;
        Step(w, up ? 1 : -1);
        return 0;
      }
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: {
        Paint p(w);
        RECT r = Client(w);
        bool horz = (s->style & UDS_HORZ) != 0;
        RECT a = horz ? RECT{0, 0, r.right / 2, r.bottom} : RECT{0, 0, r.right, r.bottom / 2};
        RECT b = horz ? RECT{r.right / 2, 0, r.right, r.bottom} : RECT{0, r.bottom / 2, r.right, r.bottom};
        ButtonFace(p.dc, a, false);
        ButtonFace(p.dc, b, false);
        Arrow(p.dc, a, horz ? 2 : 0, GetSysColor(COLOR_BTNTEXT));
        Arrow(p.dc, b, horz ? 3 : 1, GetSysColor(COLOR_BTNTEXT));
        return 0;
      }
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

 private:
  int Clamp(int v) const {
    int a = std::min(lo_, hi_), b = std::max(lo_, hi_);
    return std::max(a, std::min(v, b));
  }
  void SetBuddy(HWND w, HWND b) {
    buddy_ = b;
    WindowState* s = State(w);
    WindowState* bs = State(b);
    if (!bs || !s) return;
    if (s->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
      int width = s->rect.right - s->rect.left;
      RECT br = bs->rect;
      if (s->style & UDS_ALIGNRIGHT) {
        SetWindowPos(b, nullptr, br.left, br.top, br.right - br.left - width, br.bottom - br.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(w, nullptr, br.right - width, br.top, width, br.bottom - br.top, SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        SetWindowPos(b, nullptr, br.left + width, br.top, br.right - br.left - width, br.bottom - br.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(w, nullptr, br.left, br.top, width, br.bottom - br.top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    UpdateBuddy(w);
  }
  void UpdateBuddy(HWND w) {
    if (!buddy_ || !(State(w)->style & UDS_SETBUDDYINT) || !IsWindow(buddy_)) return;
    std::u16string t = platform::FromUtf8(std::to_string(pos_)).str();
    SetWindowTextW(buddy_, t.c_str());
  }
  void ReadBuddy() {
    if (!buddy_ || !IsWindow(buddy_)) return;
    WindowState* bs = State(buddy_);
    if (!bs) return;
    std::string t = platform::ToUtf8(bs->text);
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    if (!t.empty() && end && *end == 0) pos_ = Clamp(static_cast<int>(v));
  }
  void Step(HWND w, int dir) {
    ReadBuddy();
    int delta = lo_ <= hi_ ? dir : -dir;
    NMUPDOWN nm{{}, pos_, delta};
    if (NotifyParent(w, &nm.hdr, UDN_DELTAPOS)) return;
    if (!IsWindow(w)) return;
    int next = pos_ + nm.iDelta;
    int a = std::min(lo_, hi_), b = std::max(lo_, hi_);
    if (next < a || next > b) {
      if (State(w)->style & UDS_WRAP) next = next < a ? b : a;
      else next = Clamp(next);
    }
    pos_ = next;
    UpdateBuddy(w);
    WindowState* s = State(w);
    if (s && s->parent)
      SendMessageW(s->parent, (s->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                   MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(pos_)), reinterpret_cast<LPARAM>(w));
  }
  // A control whose range was never set runs from 100 down to 0, as on the
  // device: its up arrow proposes a step of -1, which the program's handlers
  // subtract from their values.
  int lo_ = 100, hi_ = 0, pos_ = 0;
  HWND buddy_ = nullptr;
};

// ---- list box and combo box -------------------------------------------------------------------

// The items of a list box or a combo box's list, with their message handling.
struct ListModel {
  std::vector<ListItem> items;
  bool sorted = false;
  int Insert(int at, const std::u16string& text) {
    if (sorted) {
      at = 0;
      while (at < static_cast<int>(items.size()) && CompareText(items[static_cast<size_t>(at)].text, text) <= 0) ++at;
    } else if (at < 0 || at > static_cast<int>(items.size())) {
      at = static_cast<int>(items.size());
    }
    items.insert(items.begin() + at, ListItem{text, 0, false});
    return at;
  }
  bool Valid(int i) const { return i >= 0 && i < static_cast<int>(items.size()); }
  int Find(int start, const std::u16string& text, bool exact) const {
    int n = static_cast<int>(items.size());
    for (int k = 1; k <= n; ++k) {
      int i = (start + k) % n;
      if (start < 0) i = k - 1;
      const auto& t = items[static_cast<size_t>(i)].text;
      bool match = exact ? platform::EqualsNoCase(t, text)
                         : t.size() >= text.size() && platform::EqualsNoCase(std::u16string_view(t).substr(0, text.size()), text);
      if (match) return i;
    }
    return -1;
  }

  // The item messages that list boxes and combo boxes share; err is LB_ERR or CB_ERR.
  LRESULT GetText(WPARAM wp, LPARAM lp, LRESULT err) const {
    int i = static_cast<int>(wp);
    if (!Valid(i)) return err;
    const auto& t = items[static_cast<size_t>(i)].text;
    if (lp) std::memcpy(reinterpret_cast<LPWSTR>(lp), t.c_str(), (t.size() + 1) * sizeof(char16_t));
    return static_cast<LRESULT>(t.size());
  }
  LRESULT GetTextLength(WPARAM wp, LRESULT err) const {
    return Valid(static_cast<int>(wp)) ? static_cast<LRESULT>(items[wp].text.size()) : err;
  }
  LRESULT GetData(WPARAM wp, LRESULT err) const {
    return Valid(static_cast<int>(wp)) ? static_cast<LRESULT>(items[wp].data) : err;
  }
  LRESULT SetData(WPARAM wp, LPARAM lp, LRESULT err) {
    if (!Valid(static_cast<int>(wp))) return err;
    items[wp].data = static_cast<DWORD_PTR>(lp);
    return 0;
  }
  // Searches from after the item wp (-1: from the start) for the text in lp.
  int FindText(WPARAM wp, LPARAM lp, bool exact) const {
    auto* t = reinterpret_cast<LPCWSTR>(lp);
    return Find(static_cast<int>(static_cast<INT_PTR>(wp)), t ? t : u"", exact);
  }
};

class ListBoxProc : public ClassProc {
 public:
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    bool multi = (s->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
    switch (msg) {
      case WM_CREATE: m_.sorted = (s->style & LBS_SORT) != 0; return 0;
      case LB_ADDSTRING:
      case LB_INSERTSTRING: {
        auto* t = reinterpret_cast<LPCWSTR>(lp);
        bool sortedAdd = msg == LB_ADDSTRING;
        bool keep = m_.sorted;
        if (!sortedAdd) m_.sorted = false;
        int at = m_.Insert(msg == LB_ADDSTRING ? -1 : static_cast<int>(static_cast<INT_PTR>(wp)), t ? t : u"");
        m_.sorted = keep;
        if (cur_ >= at) ++cur_;
        InvalidateRect(w, nullptr, TRUE);
        return at;
      }
      case LB_DELETESTRING: {
        int i = static_cast<int>(wp);
        if (!m_.Valid(i)) return LB_ERR;
        m_.items.erase(m_.items.begin() + i);
        if (cur_ == i) cur_ = -1;
        else if (cur_ > i) --cur_;
        InvalidateRect(w, nullptr, TRUE);
        return static_cast<LRESULT>(m_.items.size());
      }
      case LB_RESETCONTENT:
        m_.items.clear();
        cur_ = -1;
        top_ = 0;
        InvalidateRect(w, nullptr, TRUE);
        return 0;
      case LB_GETCOUNT: return static_cast<LRESULT>(m_.items.size());
      case LB_GETCURSEL: return cur_;
      case LB_SETCURSEL: {
        int i = static_cast<int>(static_cast<INT_PTR>(wp));
        if (multi) return LB_ERR;
        cur_ = m_.Valid(i) ? i : -1;
        for (size_t k = 0; k < m_.items.size(); ++k) m_.items[k].selected = static_cast<int>(k) == cur_;
        EnsureVisible(w, cur_);
        InvalidateRect(w, nullptr, TRUE);
        return m_.Valid(i) ? i : LB_ERR;
      }
      case LB_GETSEL: return m_.Valid(static_cast<int>(wp)) ? m_.items[wp].selected : LB_ERR;
      case LB_SETSEL: {
        int i = static_cast<int>(lp);
        if (i == -1) {
          for (auto& it : m_.items) it.selected = wp != 0;
        } else if (m_.Valid(i)) {
          m_.items[static_cast<size_t>(i)].selected = wp != 0;
          cur_ = i;
        } else {
          return LB_ERR;
        }
        InvalidateRect(w, nullptr, TRUE);
        return 0;
      }
      case LB_GETSELCOUNT:
        return static_cast<LRESULT>(std::count_if(m_.items.begin(), m_.items.end(), [](const ListItem& i) { return i.selected; }));
      case LB_GETTEXT: return m_.GetText(wp, lp, LB_ERR);
      case LB_GETTEXTLEN: return m_.GetTextLength(wp, LB_ERR);
      case LB_GETITEMDATA: return m_.GetData(wp, LB_ERR);
      case LB_SETITEMDATA: return m_.SetData(wp, lp, LB_ERR);
      case LB_FINDSTRING:
      case LB_FINDSTRINGEXACT: return m_.FindText(wp, lp, msg == LB_FINDSTRINGEXACT);
      case LB_SELECTSTRING: {
        int i = m_.FindText(wp, lp, false);
        if (i >= 0) Proc(w, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
        return i;
      }
      case LB_GETTOPINDEX: return top_;
      case LB_SETTOPINDEX:
        top_ = std::max(0, std::min(static_cast<int>(wp), static_cast<int>(m_.items.size()) - 1));
        InvalidateRect(w, nullptr, TRUE);
        return 0;
      case LB_SETITEMHEIGHT: itemHeight_ = static_cast<int>(LOWORD(lp)); InvalidateRect(w, nullptr, TRUE); return 0;
      case LB_GETITEMHEIGHT: return ItemHeight(w);
      case LB_GETITEMRECT: {
        int i = static_cast<int>(wp);
        if (!m_.Valid(i) || !lp) return LB_ERR;
        RECT r = Client(w);
        int h = ItemHeight(w);
        *reinterpret_cast<RECT*>(lp) = RECT{0, (i - top_) * h, r.right - ScrollWidth(w), (i - top_ + 1) * h};
        return 0;
      }
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        SetFocus(w);
        RECT r = Client(w);
        int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
        if (ScrollWidth(w) && x >= r.right - ScrollWidth(w)) {
          int page = std::max(1, r.bottom / ItemHeight(w));
          top_ = y < r.bottom / 2 ? std::max(0, top_ - page) : std::min(std::max(0, static_cast<int>(m_.items.size()) - page), top_ + page);
          InvalidateRect(w, nullptr, TRUE);
          return 0;
        }
        int i = top_ + y / ItemHeight(w);
        if (msg == WM_LBUTTONDBLCLK) {
          if (m_.Valid(i) && (s->style & LBS_NOTIFY)) NotifyParent(w, LBN_DBLCLK);
          return 0;
        }
        // The entry is chosen when the stylus lifts without having dragged:
        // a drag scrolls the list instead, as a drop-down list does.
        pressed_ = true;
        dragged_ = false;
        downY_ = y;
        downTop_ = top_;
        SetCapture(w);
        return 0;
      }
      case WM_MOUSEMOVE: {
        if (!pressed_ || !(wp & MK_LBUTTON)) return 0;
        // The list follows the stylus once it has moved by half a row.
        const int h = ItemHeight(w);
        const int y = GET_Y_LPARAM(lp);
        if (!dragged_ && std::abs(y - downY_) < std::max(4, h / 2)) return 0;
        dragged_ = true;
        const int page = std::max(1, static_cast<int>(Client(w).bottom) / h);
        const int maxTop = std::max(0, static_cast<int>(m_.items.size()) - page);
        const int top = std::clamp(downTop_ + (downY_ - y) / h, 0, maxTop);
        if (top != top_) {
          top_ = top;
          InvalidateRect(w, nullptr, TRUE);
        }
        return 0;
      }
      case WM_CAPTURECHANGED: pressed_ = false; return 0;
      case WM_LBUTTONUP: {
        if (!pressed_) return 0;
        pressed_ = false;
        if (GetCapture() == w) ReleaseCapture();
        if (dragged_) return 0;
        int i = top_ + downY_ / ItemHeight(w);
        if (!m_.Valid(i)) return 0;
        if (multi) {
          m_.items[static_cast<size_t>(i)].selected = !m_.items[static_cast<size_t>(i)].selected;
          cur_ = i;
        } else {
          if (cur_ == i) return 0;
          cur_ = i;
          for (size_t k = 0; k < m_.items.size(); ++k) m_.items[k].selected = static_cast<int>(k) == i;
        }
        InvalidateRect(w, nullptr, TRUE);
        if (s->style & LBS_NOTIFY) NotifyParent(w, LBN_SELCHANGE);
        return 0;
      }
      case WM_KEYDOWN: {
        int n = static_cast<int>(m_.items.size());
        if (n == 0 || multi) return 0;
        int i = cur_;
        if (wp == VK_DOWN) i = std::min(n - 1, cur_ + 1);
        else if (wp == VK_UP) i = std::max(0, cur_ - 1);
        else if (wp == VK_HOME) i = 0;
        else if (wp == VK_END) i = n - 1;
        else return 0;
        if (i != cur_) {
          Proc(w, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
          if (s->style & LBS_NOTIFY) NotifyParent(w, LBN_SELCHANGE);
        }
        return 0;
      }
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        InvalidateRect(w, nullptr, FALSE);
        if (s->style & LBS_NOTIFY) NotifyParent(w, msg == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: PaintList(w, s); return 0;
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

  // The rows in view with their texts (id 1 marks a selected one), so that
  // a test taps an entry where the list shows it.
  std::vector<ShownPart> Parts(HWND w) const override {
    std::vector<ShownPart> parts;
    WindowState* s = State(w);
    const bool multi = s && (s->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
    const RECT r = Client(w);
    const int h = ItemHeight(w);
    for (int i = std::max(0, top_); i < static_cast<int>(m_.items.size()) && (i - top_) * h < r.bottom; ++i) {
      const ListItem& it = m_.items[static_cast<size_t>(i)];
      const int y = (i - top_) * h;
      const bool selected = multi ? it.selected : i == cur_;
      parts.push_back({"ListItem", selected ? 1u : 0u,
                       RECT{0, y, r.right - ScrollWidth(w), std::min(y + h, static_cast<int>(r.bottom))}, it.text});
    }
    return parts;
  }

  ListModel m_;
  int cur_ = -1;

 private:
  int ItemHeight(HWND w) const { return itemHeight_ > 0 ? itemHeight_ : LineHeight(w) + 2; }
  int ScrollWidth(HWND w) const {
    RECT r = Client(w);
    return static_cast<int>(m_.items.size()) * ItemHeight(w) > r.bottom ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  }
  void EnsureVisible(HWND w, int i) {
    if (i < 0) return;
    RECT r = Client(w);
    int page = std::max(1, r.bottom / ItemHeight(w));
    if (i < top_) top_ = i;
    if (i >= top_ + page) top_ = i - page + 1;
  }
  void PaintList(HWND w, WindowState* s) {
    Paint p(w);
    RECT r = Client(w);
    HBRUSH bk = ControlColors(w, p.dc, WM_CTLCOLORLISTBOX);
    COLORREF textColor = GetTextColor(p.dc);
    FillRect(p.dc, &r, bk);
    int h = ItemHeight(w);
    int sw = ScrollWidth(w);
    bool owner = (s->style & LBS_OWNERDRAWFIXED) != 0;
    for (int i = top_; i < static_cast<int>(m_.items.size()); ++i) {
      int y = (i - top_) * h;
      if (y >= r.bottom) break;
      RECT ir{0, y, r.right - sw, y + h};
      const ListItem& it = m_.items[static_cast<size_t>(i)];
      if (owner) {
        DRAWITEMSTRUCT dis{ODT_LISTBOX, s->id, static_cast<UINT>(i), ODA_DRAWENTIRE,
                           (it.selected ? ODS_SELECTED : 0u) | (HasFocus(w) && i == cur_ ? ODS_FOCUS : 0u), w, p.dc, ir,
                           it.data};
        if (s->parent) SendMessageW(s->parent, WM_DRAWITEM, s->id, reinterpret_cast<LPARAM>(&dis));
        continue;
      }
      if (it.selected) Fill(p.dc, ir, GetSysColor(COLOR_HIGHLIGHT));
      RECT tr = ir;
      tr.left += 2;
      Text(p.dc, it.text, tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
           it.selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColor);
    }
    if (sw) {
      RECT sr{r.right - sw, 0, r.right, r.bottom};
      Fill(p.dc, sr, GetSysColor(COLOR_3DLIGHT));
      RECT a{sr.left, 0, sr.right, sw}, b{sr.left, r.bottom - sw, sr.right, r.bottom};
      ButtonFace(p.dc, a, false);
      ButtonFace(p.dc, b, false);
      Arrow(p.dc, a, 0, GetSysColor(COLOR_BTNTEXT));
      Arrow(p.dc, b, 1, GetSysColor(COLOR_BTNTEXT));
    }
  }
  int top_ = 0;
  int itemHeight_ = 0;
  // A press on the entries: where it went down, and whether it has dragged.
  bool pressed_ = false, dragged_ = false;
  int downY_ = 0, downTop_ = 0;
};

class ComboProc;

// The drop-down list of a combo box: a pop-up window over the screen.
struct DropScrollBar;
class DropListProc : public ClassProc {
 public:
  HWND combo = nullptr;
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override;
  // The entries in view with their texts (id 1 marks the chosen one), so
  // that a test taps an entry where the open list shows it.
  std::vector<ShownPart> Parts(HWND w) const override;

 private:
  ComboProc* Combo() const;
  DropScrollBar Bar(HWND w) const;
  // What the stylus went down on: an entry (a tap chooses it, a drag
  // scrolls the list) or the scroll bar's thumb.
  enum class Press { kNone, kList, kThumb };
  Press press_ = Press::kNone;
  int downY_ = 0, downTop_ = 0, grab_ = 0;
  bool dragged_ = false;
};

class ComboProc : public ClassProc {
 public:
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    UINT type = s->style & 3;
    switch (msg) {
      case WM_CREATE:
        m_.sorted = (s->style & CBS_SORT) != 0;
        dropHeight_ = s->rect.bottom - s->rect.top;
        // A box made hidden is fitted when it is shown, unless it is given a
        // size before: no font is loaded for a box that may never appear.
        if (s->style & WS_VISIBLE) {
          FitHeight(w);
        } else {
          fitPending_ = true;
          creationSize_ = (s->style & WS_CHILD) != 0;  // the size a child is told right after its creation
        }
        return 0;
      case WM_SHOWWINDOW:
        if (wp && fitPending_) FitHeight(w);
        return DefaultProc(w, msg, wp, lp);
      case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
        if (creationSize_) creationSize_ = false;
        else if (pos && !(pos->flags & SWP_NOSIZE)) fitPending_ = false;
        // A box whose selection field was given its height is sized as on
        // the device: the height given holds the field and its list below.
        if (fieldHeight_ > 0 && pos && !(pos->flags & SWP_NOSIZE) && s->rect.bottom - s->rect.top != fieldHeight_) {
          dropHeight_ = s->rect.bottom - s->rect.top;
          SetWindowPos(w, nullptr, 0, 0, s->rect.right - s->rect.left, fieldHeight_,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return DefaultProc(w, msg, wp, lp);
      }
      case WM_SETFONT: {
        LRESULT r = DefaultProc(w, msg, wp, lp);
        FitHeight(w);
        return r;
      }
      case CB_ADDSTRING:
      case CB_INSERTSTRING: {
        auto* t = reinterpret_cast<LPCWSTR>(lp);
        bool keep = m_.sorted;
        if (msg == CB_INSERTSTRING) m_.sorted = false;
        int at = m_.Insert(msg == CB_ADDSTRING ? -1 : static_cast<int>(static_cast<INT_PTR>(wp)), t ? t : u"");
        m_.sorted = keep;
        if (cur_ >= at) ++cur_;
        return at;
      }
      case CB_DELETESTRING: {
        int i = static_cast<int>(wp);
        if (!m_.Valid(i)) return CB_ERR;
        m_.items.erase(m_.items.begin() + i);
        if (cur_ == i) {
          cur_ = -1;
          if (type == CBS_DROPDOWNLIST) s->text.clear();
        } else if (cur_ > i) {
          --cur_;
        }
        InvalidateRect(w, nullptr, TRUE);
        return static_cast<LRESULT>(m_.items.size());
      }
      case CB_RESETCONTENT:
        m_.items.clear();
        cur_ = -1;
        if (type == CBS_DROPDOWNLIST) s->text.clear();
        InvalidateRect(w, nullptr, TRUE);
        return 0;
      case CB_GETCOUNT: return static_cast<LRESULT>(m_.items.size());
      case CB_GETCURSEL: return cur_;
      case CB_SETCURSEL: {
        int i = static_cast<int>(static_cast<INT_PTR>(wp));
        cur_ = m_.Valid(i) ? i : -1;
        s->text = cur_ >= 0 ? m_.items[static_cast<size_t>(cur_)].text : std::u16string();
        InvalidateRect(w, nullptr, TRUE);
        return m_.Valid(i) ? i : CB_ERR;
      }
      case CB_GETLBTEXT: return m_.GetText(wp, lp, CB_ERR);
      case CB_GETLBTEXTLEN: return m_.GetTextLength(wp, CB_ERR);
      case CB_GETITEMDATA: return m_.GetData(wp, CB_ERR);
      case CB_SETITEMDATA: return m_.SetData(wp, lp, CB_ERR);
      case CB_FINDSTRING:
      case CB_FINDSTRINGEXACT: return m_.FindText(wp, lp, msg == CB_FINDSTRINGEXACT);
      case CB_SELECTSTRING: {
        int i = m_.FindText(wp, lp, false);
        if (i >= 0) Proc(w, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        return i;
      }
      case CB_LIMITTEXT: limit_ = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE; return TRUE;
      case CB_SHOWDROPDOWN:
        if (wp) Drop(w);
        else Close(w, false);
        return TRUE;
      case CB_GETDROPPEDSTATE: return drop_ ? TRUE : FALSE;
      case CB_SETITEMHEIGHT:
        // The selection field's height (index -1): the field is that and its
        // frame, and from then on a height given to the box takes in its
        // list. The list's rows keep the font's height.
        if (static_cast<int>(static_cast<INT_PTR>(wp)) != -1 || static_cast<int>(lp) <= 0) return 0;
        fieldHeight_ = static_cast<int>(lp) + 2 * kFieldFrame;
        if (s->rect.bottom - s->rect.top != fieldHeight_)
          SetWindowPos(w, nullptr, 0, 0, s->rect.right - s->rect.left, fieldHeight_,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      case CB_GETITEMHEIGHT:
        if (static_cast<int>(static_cast<INT_PTR>(wp)) == -1 && fieldHeight_ > 0) return fieldHeight_ - 2 * kFieldFrame;
        return LineHeight(w) + 2;
      case CB_GETEDITSEL: return MAKELONG(0, static_cast<WORD>(s->text.size()));
      case CB_SETEDITSEL: return TRUE;
      case WM_SETTEXT: {
        auto* t = reinterpret_cast<LPCWSTR>(lp);
        std::u16string text = t ? t : u"";
        if (type == CBS_DROPDOWNLIST) {
          int i = m_.Find(-1, text, true);
          if (i < 0) return CB_ERR;
          cur_ = i;
          s->text = m_.items[static_cast<size_t>(i)].text;
        } else {
          s->text = text;
          cur_ = m_.Find(-1, text, true);
        }
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
      }
      case WM_CHAR:
        if (drop_ && (wp == 27 || wp == 13)) return 0;  // the keys that close the list
        OnChar(w, s, type, static_cast<char16_t>(wp));
        if (drop_) EnsureDropVisible(cur_);
        return 0;
      case WM_KEYDOWN: {
        // An open list: Escape closes it unchanged, Enter closes it with the
        // entry chosen; neither reaches the dialog.
        if (drop_ && wp == VK_ESCAPE) {
          const int start = dropStart_;
          Close(w, false);
          if (IsWindow(w) && start != cur_) {
            if (start >= 0) Choose(w, start);
            else Proc(w, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
          }
          return 0;
        }
        if (drop_ && wp == VK_RETURN) {
          Close(w, true);
          return 0;
        }
        if (wp == VK_F4) {
          if (drop_) Close(w, true);
          else Drop(w);
          return 0;
        }
        int n = static_cast<int>(m_.items.size());
        if (!n) return 0;
        int page = drop_ ? std::max(1, dropRows_ - 1) : 1;
        int i = cur_;
        if (wp == VK_DOWN) i = std::min(n - 1, cur_ + 1);
        else if (wp == VK_UP) i = std::max(0, cur_ - 1);
        else if (wp == VK_NEXT) i = std::min(n - 1, std::max(0, cur_) + page);
        else if (wp == VK_PRIOR) i = std::max(0, cur_ - page);
        else if (wp == VK_HOME) i = 0;
        else if (wp == VK_END) i = n - 1;
        else return 0;
        if (i != cur_) Choose(w, i);
        if (drop_) EnsureDropVisible(cur_);
        return 0;
      }
      case WM_MOUSEWHEEL:
        if (drop_) return SendMessageW(drop_, msg, wp, lp);
        return DefaultProc(w, msg, wp, lp);
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        SetFocus(w);
        RECT r = Client(w);
        int arrowW = GetSystemMetrics(SM_CXVSCROLL) + 2;
        if (type == CBS_DROPDOWNLIST || GET_X_LPARAM(lp) >= r.right - arrowW) {
          if (drop_) Close(w, false);
          else Drop(w);
        }
        return 0;
      }
      // While the list is open every key is the list's (Escape and Enter
      // included), not the dialog's.
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (drop_ ? DLGC_WANTALLKEYS : 0u);
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        if (msg == WM_KILLFOCUS && drop_) Close(w, false);
        InvalidateRect(w, nullptr, FALSE);
        NotifyParent(w, msg == WM_SETFOCUS ? CBN_SETFOCUS : CBN_KILLFOCUS);
        return 0;
      case WM_DESTROY:
        if (drop_) {
          HWND d = drop_;
          drop_ = nullptr;
          DestroyWindow(d);
        }
        return 0;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: PaintCombo(w, s, type); return 0;
      default: return DefaultProc(w, msg, wp, lp);
    }
  }

  void Choose(HWND w, int i) {
    if (!m_.Valid(i)) return;
    cur_ = i;
    State(w)->text = m_.items[static_cast<size_t>(i)].text;
    InvalidateRect(w, nullptr, TRUE);
    NotifyParent(w, CBN_SELCHANGE);
  }

  int RowHeight(HWND w) const { return LineHeight(w) + 2; }
  int Count() const { return static_cast<int>(m_.items.size()); }
  // The first row the open list may show at most.
  int MaxDropTop() const { return std::max(0, Count() - dropRows_); }
  bool DropScrolls() const { return Count() > dropRows_; }

  // The list opens below the box (above it when there is more room there),
  // as many rows high as the box was made for (at least 3) and as the screen
  // has room for; a longer list scrolls, and it opens with the current entry
  // in view.
  void Drop(HWND w) {
    if (drop_) return;
    NotifyParent(w, CBN_DROPDOWN);
    if (!IsWindow(w)) return;
    RECT wr;
    GetWindowRect(w, &wr);
    const int h = RowHeight(w);
    const int n = Count();
    const int fit = std::max(1, (dropHeight_ - (wr.bottom - wr.top)) / h);
    int rows = std::max(1, std::min(std::max(fit, 3), n));
    SIZE screen = platform::GetScreenSize();
    const int below = std::max(0, static_cast<int>(screen.cy - wr.bottom) - 2) / h;
    const int above = std::max(0, static_cast<int>(wr.top) - 2) / h;
    const bool up = rows > below && above > below;
    rows = std::max(1, std::min(rows, up ? above : below));
    const int height = rows * h + 2;
    const int y = up ? std::max(0, static_cast<int>(wr.top) - height) : static_cast<int>(wr.bottom);
    dropRows_ = rows;
    HWND d = CreateWindowExW(WS_EX_TOPMOST, u"ComboLBox", u"", WS_POPUP | WS_BORDER, wr.left, y, wr.right - wr.left,
                             height, w, nullptr, nullptr, nullptr);
    if (!d) return;
    static_cast<DropListProc*>(State(d)->proc.get())->combo = w;
    drop_ = d;
    dropStart_ = cur_;
    dropTop_ = 0;
    EnsureDropVisible(cur_);
    InvalidateRect(w, nullptr, FALSE);
    ShowWindow(d, SW_SHOWNA);
    SetCapture(d);
  }

  void ScrollDropTo(int top) {
    top = std::max(0, std::min(top, MaxDropTop()));
    if (top == dropTop_) return;
    dropTop_ = top;
    if (drop_) InvalidateRect(drop_, nullptr, TRUE);
  }
  void EnsureDropVisible(int i) {
    if (i < 0) return;
    if (i < dropTop_) ScrollDropTo(i);
    else if (i >= dropTop_ + dropRows_) ScrollDropTo(i - dropRows_ + 1);
    if (drop_) InvalidateRect(drop_, nullptr, TRUE);
  }

  void Close(HWND w, bool chosen) {
    if (!drop_) return;
    HWND d = drop_;
    drop_ = nullptr;
    if (GetCapture() == d) ReleaseCapture();
    DestroyWindow(d);
    InvalidateRect(w, nullptr, FALSE);
    NotifyParent(w, chosen ? CBN_SELENDOK : CBN_SELENDCANCEL);
    if (IsWindow(w)) NotifyParent(w, CBN_CLOSEUP);
  }

  // The window is as high as its selection field; the height it was made with
  // is the height of the dropped list (as on the device).
  void FitHeight(HWND w) {
    fitPending_ = false;
    WindowState* s = State(w);
    int h = fieldHeight_ > 0 ? fieldHeight_ : LineHeight(w) + 8;
    if (s->rect.bottom - s->rect.top != h)
      SetWindowPos(w, nullptr, 0, 0, s->rect.right - s->rect.left, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  ListModel m_;
  int cur_ = -1;
  int dropTop_ = 0;
  int dropRows_ = 1;
  int dropStart_ = -1;  // the entry the open list began with
  int dropHeight_ = 0;
  static constexpr int kFieldFrame = 3;  // around the selection field's item, each side
  int fieldHeight_ = 0;                  // set through CB_SETITEMHEIGHT -1; 0: fitted to the font
  HWND drop_ = nullptr;
  bool fitPending_ = false;
  bool creationSize_ = false;

 private:
  void OnChar(HWND w, WindowState* s, UINT type, char16_t ch) {
    if (type == CBS_DROPDOWNLIST) {
      if (ch < 32) return;
      int i = m_.Find(cur_, std::u16string(1, ch), false);
      if (i >= 0 && i != cur_) Choose(w, i);
      return;
    }
    if (ch == 8) {
      if (!s->text.empty()) s->text.pop_back();
    } else if (ch >= 32) {
      if (s->text.size() >= limit_) {
        MessageBeep(0);
        return;
      }
      s->text += ch;
    } else {
      return;
    }
    cur_ = m_.Find(-1, s->text, true);
    InvalidateRect(w, nullptr, TRUE);
    NotifyParent(w, CBN_EDITUPDATE);
    NotifyParent(w, CBN_EDITCHANGE);
  }

  void PaintCombo(HWND w, WindowState* s, UINT type) {
    Paint p(w);
    RECT r = Client(w);
    bool disabled = (s->style & WS_DISABLED) != 0;
    HBRUSH bk = ControlColors(w, p.dc, type == CBS_DROPDOWNLIST ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    COLORREF textColor = disabled ? GetSysColor(COLOR_GRAYTEXT) : GetTextColor(p.dc);
    FillRect(p.dc, &r, bk);
    Frame(p.dc, r, GetSysColor(COLOR_WINDOWFRAME));
    int aw = GetSystemMetrics(SM_CXVSCROLL) + 2;
    RECT ar{r.right - aw, r.top + 1, r.right - 1, r.bottom - 1};
    ButtonFace(p.dc, ar, drop_ != nullptr);
    Arrow(p.dc, ar, 1, disabled ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT));
    RECT tr{r.left + 3, r.top + 1, r.right - aw - 1, r.bottom - 1};
    bool focus = HasFocus(w);
    if (focus && type == CBS_DROPDOWNLIST) {
      Fill(p.dc, tr, GetSysColor(COLOR_HIGHLIGHT));
      textColor = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    if ((s->style & CBS_OWNERDRAWFIXED) && cur_ >= 0) {
      DRAWITEMSTRUCT dis{ODT_COMBOBOX, s->id, static_cast<UINT>(cur_), ODA_DRAWENTIRE, focus ? ODS_SELECTED : 0u,
                         w, p.dc, tr, m_.items[static_cast<size_t>(cur_)].data};
      if (s->parent) SendMessageW(s->parent, WM_DRAWITEM, s->id, reinterpret_cast<LPARAM>(&dis));
      return;
    }
    Text(p.dc, s->text, tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, textColor);
  }

  size_t limit_ = 0x7FFFFFFE;
};

// The scroll bar of an open list: arrows at both ends, a thumb as long as
// the share of the list in view, placed by the first row shown.
struct DropScrollBar {
  RECT bar{}, up{}, down{}, thumb{};
  int track = 0;  // the length the thumb may travel
};

DropScrollBar DropListProc::Bar(HWND w) const {
  DropScrollBar b;
  auto* cp = Combo();
  if (!cp || !cp->DropScrolls()) return b;
  RECT r = Client(w);
  int sw = GetSystemMetrics(SM_CXVSCROLL);
  b.bar = RECT{r.right - sw, 0, r.right, r.bottom};
  b.up = RECT{b.bar.left, 0, b.bar.right, sw};
  b.down = RECT{b.bar.left, r.bottom - sw, b.bar.right, r.bottom};
  int length = std::max(0, static_cast<int>(r.bottom) - 2 * sw);
  int n = cp->Count();
  int thumb = std::min(length, std::max(sw, length * cp->dropRows_ / std::max(1, n)));
  b.track = length - thumb;
  int maxTop = cp->MaxDropTop();
  int y = sw + (maxTop > 0 ? b.track * cp->dropTop_ / maxTop : 0);
  b.thumb = RECT{b.bar.left, y, b.bar.right, y + thumb};
  return b;
}

ComboProc* DropListProc::Combo() const {
  WindowState* cs = State(combo);
  return cs ? dynamic_cast<ComboProc*>(cs->proc.get()) : nullptr;
}

std::vector<ShownPart> DropListProc::Parts(HWND w) const {
  std::vector<ShownPart> parts;
  auto* cp = Combo();
  if (!cp) return parts;
  const RECT r = Client(w);
  const int h = cp->RowHeight(combo);
  const int right = cp->DropScrolls() ? Bar(w).bar.left : r.right;
  for (int i = std::max(0, cp->dropTop_); i < static_cast<int>(cp->m_.items.size()) && (i - cp->dropTop_) * h < r.bottom; ++i) {
    const int y = (i - cp->dropTop_) * h;
    parts.push_back({"ListItem", i == cp->cur_ ? 1u : 0u, RECT{0, y, right, std::min(y + h, static_cast<int>(r.bottom))},
                     cp->m_.items[static_cast<size_t>(i)].text});
  }
  return parts;
}

LRESULT DropListProc::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  ComboProc* cp = Combo();
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!cp) return 0;
      RECT r = Client(w);
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (!PtInRect(&r, pt)) {
        cp->Close(combo, false);
        return 0;
      }
      press_ = Press::kNone;
      DropScrollBar b = Bar(w);
      if (PtInRect(&b.bar, pt)) {
        if (PtInRect(&b.up, pt)) cp->ScrollDropTo(cp->dropTop_ - 1);
        else if (PtInRect(&b.down, pt)) cp->ScrollDropTo(cp->dropTop_ + 1);
        else if (pt.y < b.thumb.top) cp->ScrollDropTo(cp->dropTop_ - std::max(1, cp->dropRows_ - 1));
        else if (pt.y >= b.thumb.bottom) cp->ScrollDropTo(cp->dropTop_ + std::max(1, cp->dropRows_ - 1));
        else {
          press_ = Press::kThumb;
          grab_ = pt.y - b.thumb.top;
        }
        return 0;
      }
      press_ = Press::kList;
      downY_ = pt.y;
      downTop_ = cp->dropTop_;
      dragged_ = false;
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!cp || press_ == Press::kNone || !(wp & MK_LBUTTON)) return 0;
      int y = GET_Y_LPARAM(lp);
      if (press_ == Press::kThumb) {
        DropScrollBar b = Bar(w);
        int sw = GetSystemMetrics(SM_CXVSCROLL);
        int pos = y - grab_ - sw;
        int maxTop = cp->MaxDropTop();
        if (b.track > 0) cp->ScrollDropTo((pos * maxTop + b.track / 2) / b.track);
        return 0;
      }
      // The list follows the stylus once it has moved by half a row.
      int h = cp->RowHeight(combo);
      if (!dragged_ && std::abs(y - downY_) < std::max(4, h / 2)) return 0;
      dragged_ = true;
      int rows = (downY_ - y) / h;
      cp->ScrollDropTo(downTop_ + rows);
      return 0;
    }
    case WM_LBUTTONUP: {
      Press was = press_;
      press_ = Press::kNone;
      if (!cp || was != Press::kList || dragged_) return 0;
      RECT r = Client(w);
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      DropScrollBar b = Bar(w);
      if (cp->DropScrolls()) r.right = b.bar.left;
      if (!PtInRect(&r, pt)) return 0;
      int i = cp->dropTop_ + pt.y / cp->RowHeight(combo);
      HWND cb = combo;
      bool valid = cp->m_.Valid(i);
      cp->Close(cb, valid);
      if (valid && IsWindow(cb)) {
        if (auto* p2 = dynamic_cast<ComboProc*>(State(cb)->proc.get())) p2->Choose(cb, i);
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      if (!cp) return 0;
      int turn = static_cast<short>(HIWORD(wp));
      int rows = turn / WHEEL_DELTA * 3;
      if (rows == 0 && turn != 0) rows = turn > 0 ? 1 : -1;
      cp->ScrollDropTo(cp->dropTop_ - rows);
      return 0;
    }
    case WM_KEYDOWN:
      // Keys go to the box, which has the focus; these come only when sent.
      if (cp) return SendMessageW(combo, msg, wp, lp);
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      Paint p(w);
      RECT r = Client(w);
      Fill(p.dc, r, GetSysColor(COLOR_WINDOW));
      if (!cp) return 0;
      int h = cp->RowHeight(combo);
      DropScrollBar b = Bar(w);
      int right = cp->DropScrolls() ? b.bar.left : r.right;
      SelectObject(p.dc, WindowFont(combo));
      WindowState* s = State(combo);
      for (int i = std::max(0, cp->dropTop_); i < static_cast<int>(cp->m_.items.size()); ++i) {
        int y = (i - cp->dropTop_) * h;
        if (y >= r.bottom) break;
        RECT ir{0, y, right, y + h};
        bool sel = i == cp->cur_;
        if (s && (s->style & CBS_OWNERDRAWFIXED)) {
          DRAWITEMSTRUCT dis{ODT_COMBOBOX, s->id, static_cast<UINT>(i), ODA_DRAWENTIRE, sel ? ODS_SELECTED : 0u,
                             combo, p.dc, ir, cp->m_.items[static_cast<size_t>(i)].data};
          if (s->parent) SendMessageW(s->parent, WM_DRAWITEM, s->id, reinterpret_cast<LPARAM>(&dis));
          continue;
        }
        if (sel) Fill(p.dc, ir, GetSysColor(COLOR_HIGHLIGHT));
        ir.left += 3;
        Text(p.dc, cp->m_.items[static_cast<size_t>(i)].text, ir, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
             sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
      }
      if (cp->DropScrolls()) {
        Fill(p.dc, b.bar, GetSysColor(COLOR_3DLIGHT));
        ButtonFace(p.dc, b.up, false);
        ButtonFace(p.dc, b.down, false);
        Arrow(p.dc, b.up, 0, GetSysColor(COLOR_BTNTEXT));
        Arrow(p.dc, b.down, 1, GetSysColor(COLOR_BTNTEXT));
        ButtonFace(p.dc, b.thumb, press_ == Press::kThumb);
      }
      return 0;
    }
    default: return DefaultProc(w, msg, wp, lp);
  }
}

}  // namespace

void RegisterStandardControls() {
  RegisterWindowClass(u"EDIT", Make<EditProc>());
  RegisterWindowClass(u"BUTTON", Make<ButtonProc>());
  RegisterWindowClass(u"STATIC", Make<StaticProc>());
  RegisterWindowClass(u"SCROLLBAR", Make<ScrollBarProc>());
  RegisterWindowClass(u"msctls_progress32", Make<ProgressProc>());
  RegisterWindowClass(u"msctls_updown32", Make<UpDownProc>());
  RegisterWindowClass(u"LISTBOX", Make<ListBoxProc>());
  RegisterWindowClass(u"COMBOBOX", Make<ComboProc>());
  RegisterWindowClass(u"ComboLBox", Make<DropListProc>());
  RegisterCommonControls();
  RegisterMenuClasses();
  RegisterWrapperClass(u"EDIT", [] { return static_cast<CWnd*>(new CEdit); });
  RegisterWrapperClass(u"BUTTON", [] { return static_cast<CWnd*>(new CButton); });
  RegisterWrapperClass(u"STATIC", [] { return static_cast<CWnd*>(new CStatic); });
  RegisterWrapperClass(u"SCROLLBAR", [] { return static_cast<CWnd*>(new CScrollBar); });
  RegisterWrapperClass(u"msctls_progress32", [] { return static_cast<CWnd*>(new CProgressCtrl); });
  RegisterWrapperClass(u"msctls_updown32", [] { return static_cast<CWnd*>(new CSpinButtonCtrl); });
  RegisterWrapperClass(u"LISTBOX", [] { return static_cast<CWnd*>(new CListBox); });
  RegisterWrapperClass(u"COMBOBOX", [] { return static_cast<CWnd*>(new CComboBox); });
  RegisterWrapperClass(u"SysListView32", [] { return static_cast<CWnd*>(new CListCtrl); });
  RegisterWrapperClass(u"SysTreeView32", [] { return static_cast<CWnd*>(new CTreeCtrl); });
  RegisterWrapperClass(u"SysTabControl32", [] { return static_cast<CWnd*>(new CTabCtrl); });
  RegisterWrapperClass(u"SysDateTimePick32", [] { return static_cast<CWnd*>(new CDateTimeCtrl); });
}

// Window scroll bars (SB_HORZ, SB_VERT) are kept per window; SB_CTL goes to the control.
ScrollData& WindowScroll(HWND w, int bar) { return WindowScrolls()[{w, bar}]; }

}  // namespace platform::ui

using namespace platform::ui;

int SetScrollInfo(HWND wnd, int bar, const SCROLLINFO* si, BOOL redraw) {
  if (!si) return 0;
  if (bar == SB_CTL) return static_cast<int>(SendMessageW(wnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(si)));
  auto& d = WindowScroll(wnd, bar);
  if (si->fMask & SIF_RANGE) {
    d.min = si->nMin;
    d.max = si->nMax;
  }
  if (si->fMask & SIF_PAGE) d.page = si->nPage;
  if (si->fMask & SIF_POS) d.pos = si->nPos;
  int hi = d.max - std::max(0, static_cast<int>(d.page) - 1);
  d.pos = std::max(d.min, std::min(d.pos, std::max(d.min, hi)));
  return d.pos;
}

BOOL GetScrollInfo(HWND wnd, int bar, SCROLLINFO* si) {
  if (!si) return FALSE;
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(wnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(si)));
  auto& d = WindowScroll(wnd, bar);
  if (si->fMask & SIF_RANGE) {
    si->nMin = d.min;
    si->nMax = d.max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = d.page;
  if (si->fMask & SIF_POS) si->nPos = d.pos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = d.trackPos;
  return TRUE;
}

int SetScrollPos(HWND wnd, int bar, int pos, BOOL redraw) {
  SCROLLINFO old{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(wnd, bar, &old);
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(wnd, bar, &si, redraw);
  return old.nPos;
}

int GetScrollPos(HWND wnd, int bar) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(wnd, bar, &si);
  return si.nPos;
}

BOOL SetScrollRange(HWND wnd, int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
  SetScrollInfo(wnd, bar, &si, redraw);
  return TRUE;
}

// ---- wrappers ---------------------------------------------------------------------------------

BOOL CButton::OnChildNotify(UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  if (msg != WM_DRAWITEM) return FALSE;
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CListBox::OnChildNotify(UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  if (msg == WM_DRAWITEM) DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  else if (msg == WM_MEASUREITEM) MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
  else return FALSE;
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CComboBox::OnChildNotify(UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  if (msg == WM_DRAWITEM) DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  else if (msg == WM_MEASUREITEM) MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
  else return FALSE;
  if (result) *result = TRUE;
  return TRUE;
}

void CListBox::GetText(int i, CString& out) const {
  int n = GetTextLen(i);
  if (n < 0) {
    out.Empty();
    return;
  }
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  Send(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<size_t>(n));
  out = CString(buf);
}

void CComboBox::GetLBText(int i, CString& out) const {
  int n = GetLBTextLen(i);
  if (n < 0) {
    out.Empty();
    return;
  }
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  Send(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<size_t>(n));
  out = CString(buf);
}

void CScrollBar::GetScrollRange(int* lo, int* hi) const {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
  ::GetScrollInfo(m_hWnd, SB_CTL, &si);
  if (lo) *lo = si.nMin;
  if (hi) *hi = si.nMax;
}

void CProgressCtrl::GetRange(int& lo, int& hi) const {
  lo = static_cast<int>(const_cast<CProgressCtrl*>(this)->SendMessage(PBM_GETRANGE, TRUE));
  hi = static_cast<int>(const_cast<CProgressCtrl*>(this)->SendMessage(PBM_GETRANGE, FALSE));
}

void CSpinButtonCtrl::GetRange32(int& lo, int& hi) const {
  const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
}
