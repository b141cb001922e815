// The date and time picker (SysDateTimePick32).
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/locale.h"
#include "platform/ui/ctl_util.h"

namespace platform::ui {
namespace {

// Keeps one date and time in st_ and shows it as a row of text fields cut from a format picture.
// Layout rebuilds the fields from st_ and the format whenever they are needed, so painting, taps,
// keys and Parts agree on their positions. Taps and left or right keys choose a field; the spin
// buttons and up or down keys change it through Step, which ends in Changed to repaint and tell
// the parent. Values set by message repaint without notifying.
class DateTimeProc : public ClassProc {
 public:
  // The fields a tap chooses ("PickerField", in the order shown, id 1 marks
  // the chosen one), each with the text it shows.
  std::vector<ShownPart> Parts(HWND w) const override {
    std::vector<ShownPart> parts;
    const RECT r = Client(w);
    const auto fields = Layout(w);
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].kind)
        parts.push_back({"PickerField", static_cast<int>(i) == field_ ? 1u : 0u,
                         RECT{fields[i].x0, 1, fields[i].x1, r.bottom - 1}, fields[i].text});
    return parts;
  }
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    WindowState* s = State(w);
    switch (msg) {
      case WM_CREATE: GetLocalTime(&st_); return 0;
      case DTM_GETSYSTEMTIME: {
        // With no date chosen the caller's structure is left unwritten, so the return value has to
        // be checked first.
        if ((s->style & DTS_SHOWNONE) && none_) return GDT_NONE;
        if (lp) *reinterpret_cast<SYSTEMTIME*>(lp) = st_;
        return GDT_VALID;
      }
      case DTM_SETSYSTEMTIME: {
        if (wp == GDT_NONE) {
          // Only a picker with the check box can be without a date. st_ is kept, so ticking the
          // box again brings back the earlier value.
          if (!(s->style & DTS_SHOWNONE)) return FALSE;
          none_ = true;
        } else {
          auto* t = reinterpret_cast<const SYSTEMTIME*>(lp);
          // Everything is checked before st_ is touched, so a refused value leaves the picker as
          // it was. The weekday is not checked; Fields reduces it modulo 7 before indexing.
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
        // PaintPicker uses this same width for the spin buttons; the two must change together.
        int bw = GetSystemMetrics(SM_CXVSCROLL) + 2;
        // The box is painted from x 3 to 15 and the fields start at 18, so this strip belongs to
        // the check box alone.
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
        // Each range excludes its right edge, which is the next field's left edge, so a tap
        // matches one field at most. A tap on literal text keeps the earlier choice.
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
            // Adding n before the second remainder keeps the index from going negative: from field
            // 0 of 5, left gives (-1 + 5) % 5 = 4. In M/d/yyyy, right from the month passes the
            // slash at 1 and stops at the day, 2.
            int i = ((field_ + (wp == VK_RIGHT ? k : -k)) % n + n) % n;
            if (fields[static_cast<size_t>(i)].kind) {
              field_ = i;
              break;
            }
          }
          InvalidateRect(w, nullptr, TRUE);
        }
        return 0;
      // Without this a dialog would take the arrow keys to move between its controls.
      case WM_GETDLGCODE: return DLGC_WANTARROWS;
      case WM_SETFOCUS:
      case WM_KILLFOCUS: InvalidateRect(w, nullptr, FALSE); return 0;
      case WM_ENABLE: InvalidateRect(w, nullptr, TRUE); return 0;
      // PaintPicker fills the whole client area, so a separate erase would only add flicker.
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

  // The set format, else the user's locale's time or short date picture.
  std::u16string Format(WindowState* s) const {
    if (!format_.empty()) return format_;
    // DTS_TIMEFORMAT has more than one bit and shares one with DTS_UPDOWN, so all its bits are
    // compared.
    const bool time = (s->style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
    if (!time && (s->style & DTS_LONGDATEFORMAT)) return u"dddd, MMMM dd, yyyy";
    const LCTYPE kind = time ? LOCALE_STIMEFORMAT : LOCALE_SSHORTDATE;
    char16_t picture[100] = {};
    // If the lookup fails the format is empty, and the picker shows no fields.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, kind, picture, 100) <= 0) return u"";
    return picture;
  }

  // Walks the format in runs of one repeated character and turns each run into an entry, literal
  // text included. field_ counts these entries, so literals take up indexes too.
  std::vector<Field> Fields(WindowState* s) const {
    static const char16_t* months[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                       u"July",    u"August",   u"September", u"October", u"November", u"December"};
    static const char16_t* days[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
    std::u16string f = Format(s);
    std::vector<Field> out;
    // Pads with zeros but does not shorten: 7 at width 2 gives 07, and 12 at width 1 stays 12.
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
          // Month 1 gives 12 % 12 = 0, January, and month 12 gives 23 % 12 = 11, December.
          if (n >= 4) fl.text = months[(st_.wMonth + 11) % 12];
          else if (n == 3) fl.text = std::u16string(months[(st_.wMonth + 11) % 12]).substr(0, 3);
          else fl.text = num(st_.wMonth, static_cast<int>(n));
          break;
        case u'y': fl.kind = 'y'; fl.text = n >= 3 ? num(st_.wYear, 4) : num(st_.wYear % 100, 2); break;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        case u'h': fl.kind = 'h'; fl.text = num(st_.wHour % 12 == 0 ? 12 : st_.wHour % 12, static_cast<int>(std::min<size_t>(n, 2))); break;
        case u'H': fl.kind = 'h'; fl.text = num(st_.wHour, static_cast<int>(std::min<size_t>(n, 2))); break;
        case u'm': fl.kind = 'm'; fl.text = num(st_.wMinute, static_cast<int>(std::min<size_t>(n, 2))); break;
        case u's': fl.kind = 's'; fl.text = num(st_.wSecond, static_cast<int>(std::min<size_t>(n, 2))); break;
        case u't': fl.kind = 't'; fl.text = st_.wHour < 12 ? (n >= 2 ? u"AM" : u"A") : (n >= 2 ? u"PM" : u"P"); break;
        case u'\'': {
          size_t end = f.find(u'\'', i + 1);
          if (end == std::u16string::npos) end = f.size();
          fl.text = f.substr(i + 1, end - i - 1);
          // The run covers both quotes: for 'de' at 0, end is 3, the text is de and n is 4.
          // Without a closing quote the rest of the format is literal and i passes the end, which
          // stops the loop.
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

  // Converts to a count of seconds and back, so that st_ holds fields derived from one point in
  // time. The count has no milliseconds, so they are carried over by hand.
  void Normalize() {
    std::int64_t t = platform::FieldsToUtc(st_);
    WORD ms = st_.wMilliseconds;
    platform::UtcToFields(t, st_);
    st_.wMilliseconds = ms;
  }

  void Step(HWND w, int dir) {
    auto fields = Layout(w);
    // field_ can be -1, or point at literal text after a format change; the first real field is
    // then taken.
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
      // By this rule 2000 and 2024 are leap years and 1900 is not.
      bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
      return m == 2 && leap ? 29 : d[m - 1];
    };
    switch (k) {
      // Adding seconds lets a step carry into the larger fields: one minute after 23:59 is 00:00
      // on the next day.
      case 'd': t += 86400LL * dir; break;
      case 'h': t += 3600LL * dir; break;
      case 'm': t += 60LL * dir; break;
      case 's': t += dir; break;
      // Both directions switch between morning and afternoon on the same date: 9 becomes 21, and
      // 21 becomes 9.
      case 't': t += 43200LL * (st_.wHour < 12 ? 1 : -1); break;
      case 'M': {
        int m = st_.wMonth + dir, y = st_.wYear;
        if (m < 1) { m = 12; --y; }
        if (m > 12) { m = 1; ++y; }
        st_.wMonth = static_cast<WORD>(m);
        st_.wYear = static_cast<WORD>(y);
        // The day is cut to the new month's length before converting: 31 January 2024 steps to 29
        // February.
        st_.wDay = static_cast<WORD>(std::min<int>(st_.wDay, monthLen(y, m)));
        t = platform::FieldsToUtc(st_);
        break;
      }
      case 'y': {
        int y = st_.wYear + dir;
        // 1601 is the first year of Windows file time, so stepping down stops there. 29 February
        // 2024 stepped up becomes 28 February 2025.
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
    // st is filled in even with GDT_NONE, so the parent must look at dwFlags first.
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
        // The old pen goes back first, because GDI does not delete a pen that is still selected.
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
      // The chosen field is highlighted only while the picker has the focus, hence the repaint on
      // each focus change.
      if (focus && static_cast<int>(i) == field_ && f.kind && !greyed) {
        Fill(p.dc, fr, GetSysColor(COLOR_HIGHLIGHT));
        c = GetSysColor(COLOR_HIGHLIGHTTEXT);
      }
      Text(p.dc, f.text, fr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP, c);
    }
    int bw = GetSystemMetrics(SM_CXVSCROLL) + 2;
    // The buttons meet at half the height, the same line that decides between up and down in
    // WM_LBUTTONDOWN.
    RECT up{r.right - bw, 1, r.right - 1, r.bottom / 2}, down{r.right - bw, r.bottom / 2, r.right - 1, r.bottom - 1};
    ButtonFace(p.dc, up, false);
    ButtonFace(p.dc, down, false);
    Arrow(p.dc, up, 0, greyed ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT));
    Arrow(p.dc, down, 1, greyed ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT));
  }

  SYSTEMTIME st_{};
  bool none_ = false;
  // Index into the result of Fields, or -1 until a field is chosen.
  int field_ = -1;
  // Empty means that the style and the locale decide.
  std::u16string format_;
};

}  // namespace

void RegisterDateTimePicker() { RegisterWindowClass(u"SysDateTimePick32", Make<DateTimeProc>()); }

}  // namespace platform::ui
