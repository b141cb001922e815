#include "testing/layout_check.h"

#include <algorithm>
#include <sstream>

#include "platform/cstring.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/testhooks.h"

namespace testing_env {

namespace {

struct Control {
  HWND wnd = nullptr;
  RECT rect{};        // screen
  RECT container{};   // the screen rectangle it must lie in
  std::u16string kind;
  DWORD style = 0;
  std::string name;
  bool groupBox = false;
  bool tab = false;   // one tab of a tab control
};

std::u16string ClassOf(HWND w) {
  char16_t buffer[64] = {};
  GetClassNameW(w, buffer, 64);
  return buffer;
}

std::string Describe(HWND w, const std::u16string& kind, const char* what = nullptr) {
  char16_t text[128] = {};
  GetWindowTextW(w, text, 128);
  std::ostringstream os;
  os << platform::ToUtf8(kind) << " " << GetDlgCtrlID(w);
  if (what) os << " " << what;
  if (text[0]) os << " \"" << platform::ToUtf8(text) << "\"";
  return os.str();
}

std::string Rect(const RECT& r) {
  std::ostringstream os;
  os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
  return os.str();
}

bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

bool IsDescendantOrSelf(HWND ancestor, HWND w) {
  for (HWND h = w; h; h = GetParent(h))
    if (h == ancestor) return true;
  return false;
}

void Collect(HWND parent, const RECT& container, std::vector<Control>& out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    const std::u16string kind = ClassOf(c);
    RECT r;
    GetWindowRect(c, &r);
    if (kind == u"#32770") {  // a property page: its controls lie inside it
      Collect(c, r, out);
      continue;
    }
    Control ctl;
    ctl.wnd = c;
    ctl.rect = r;
    ctl.container = container;
    ctl.kind = kind;
    ctl.style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
    ctl.groupBox = platform::EqualsNoCase(kind, u"BUTTON") && (ctl.style & 0xF) == 0x7;
    if (platform::EqualsNoCase(kind, u"SysTabControl32")) {
      // The tab control is the pages' frame; its tabs are controls of their own.
      const int n = static_cast<int>(SendMessageW(c, TCM_GETITEMCOUNT, 0, 0));
      RECT client;
      GetClientRect(c, &client);
      for (int i = 0; i < n; ++i) {
        RECT t{};
        if (!SendMessageW(c, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&t))) continue;
        if (t.right <= 0 || t.left >= client.right) continue;  // scrolled out of view
        t.left = std::max<LONG>(t.left, 0);
        t.right = std::min<LONG>(t.right, client.right);
        POINT a{t.left, t.top}, b{t.right, t.bottom};
        ClientToScreen(c, &a);
        ClientToScreen(c, &b);
        Control tab = ctl;
        tab.rect = RECT{a.x, a.y, b.x, b.y};
        tab.tab = true;
        std::ostringstream os;
        os << "tab " << i;
        tab.name = os.str();
        out.push_back(tab);
      }
      continue;
    }
    ctl.name = Describe(c, kind);
    out.push_back(ctl);
  }
}

// Whether the label's text needs more room than it has.
bool LabelClipped(const Control& c) {
  if (!platform::EqualsNoCase(c.kind, u"STATIC")) return false;
  const DWORD type = c.style & 0x1F;
  if (type > 2) return false;  // pictures, frames, simple texts that do not wrap
  char16_t text[512] = {};
  const int length = GetWindowTextW(c.wnd, text, 512);
  if (length == 0) return false;
  RECT client;
  GetClientRect(c.wnd, &client);
  HDC dc = GetDC(c.wnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(c.wnd, WM_GETFONT, 0, 0)));
  RECT need{0, 0, client.right, 0};
  DrawTextW(dc, text, length, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(c.wnd, dc);
  return need.bottom > client.bottom + 1 || need.right > client.right + 1;
}

bool TakesInput(const Control& c) {
  if (c.tab) return true;
  if (platform::EqualsNoCase(c.kind, u"EDIT") || platform::EqualsNoCase(c.kind, u"COMBOBOX") ||
      platform::EqualsNoCase(c.kind, u"LISTBOX") || platform::EqualsNoCase(c.kind, u"SysListView32") ||
      platform::EqualsNoCase(c.kind, u"SysTreeView32"))
    return true;
  return platform::EqualsNoCase(c.kind, u"BUTTON") && !c.groupBox;
}

}  // namespace

std::vector<std::string> LayoutFaults(HWND dialog) {
  std::vector<std::string> faults;
  if (!IsWindow(dialog)) return {"no dialog"};
  RECT frame;
  GetWindowRect(dialog, &frame);
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (!Contains(screen, frame)) faults.push_back("the dialog " + Rect(frame) + " lies outside the screen");
  RECT client;
  GetClientRect(dialog, &client);
  POINT a{0, 0}, b{client.right, client.bottom};
  ClientToScreen(dialog, &a);
  ClientToScreen(dialog, &b);
  std::vector<Control> controls;
  Collect(dialog, RECT{a.x, a.y, b.x, b.y}, controls);

  for (const Control& c : controls) {
    if (IsRectEmpty(&c.rect)) continue;
    if (!Contains(c.container, c.rect) || !Contains(screen, c.rect))
      faults.push_back(c.name + " " + Rect(c.rect) + " lies outside its dialog " + Rect(c.container));
    if (LabelClipped(c)) faults.push_back(c.name + " " + Rect(c.rect) + " is too small for its text");
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const Control& p = controls[i];
      const Control& q = controls[j];
      if (p.tab && q.tab && p.wnd == q.wnd) continue;
      RECT x;
      if (!IntersectRect(&x, &p.rect, &q.rect)) continue;
      if (p.groupBox && Contains(p.rect, q.rect)) continue;
      if (q.groupBox && Contains(q.rect, p.rect)) continue;
      // An up-down control rides on its buddy's edge.
      if (platform::EqualsNoCase(p.kind, u"msctls_updown32") || platform::EqualsNoCase(q.kind, u"msctls_updown32"))
        continue;
      faults.push_back(p.name + " " + Rect(p.rect) + " and " + q.name + " " + Rect(q.rect) +
                       ((p.groupBox || q.groupBox) ? ": the group box cuts the control" : " overlap"));
    }
  }
  for (const Control& c : controls) {
    if (!TakesInput(c) || IsRectEmpty(&c.rect)) continue;
    POINT centre{(c.rect.left + c.rect.right) / 2, (c.rect.top + c.rect.bottom) / 2};
    HWND hit = WindowFromPoint(centre);
    if (!IsDescendantOrSelf(c.wnd, hit))
      faults.push_back(c.name + " " + Rect(c.rect) + " is covered at its centre by " + Describe(hit, ClassOf(hit)));
  }
  return faults;
}

void AddLayoutFaults(HWND dialog, const std::string& where, std::vector<std::string>& faults) {
  for (const std::string& f : LayoutFaults(dialog)) faults.push_back(where + ": " + f);
}

std::string JoinFaults(const std::vector<std::string>& faults) {
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  return all;
}

std::string ScreenName() {
  return std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN));
}

std::vector<std::string> CheckAtEveryScreen(const std::vector<LayoutCase>& cases) {
  std::vector<std::string> faults;
  for (const SIZE& s : kScreenSizes) {
    platform::SetScreenSize(s.cx, s.cy);
    for (const LayoutCase& c : cases) {
      bool opened = false;
      platform::test::ScriptDialog(c.templateId, [&](platform::test::DialogDriver& d) {
        opened = true;
        const HWND tabs = GetDlgItem(d.Window(), AFX_IDC_TAB_CONTROL);
        const int pages = tabs ? static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)) : 1;
        for (int page = 0; page < pages; ++page) {
          if (tabs) d.SelectPage(page);
          if (tabs && SendMessageW(tabs, TCM_GETCURSEL, 0, 0) != page) {
            faults.push_back(c.name + " at " + ScreenName() + ": page " + std::to_string(page) + " did not show");
            continue;
          }
          platform::PaintPendingWindows();
          const std::string where = c.name + (tabs ? " page " + std::to_string(page) : std::string());
          AddLayoutFaults(d.Window(), where + " at " + ScreenName(), faults);
        }
        if (tabs)
          d.PressSheetButton(PSBTN_CANCEL);
        else
          SendMessageW(d.Window(), WM_COMMAND, IDCANCEL, 0);
      });
      c.open();
      if (!opened) faults.push_back(c.name + " at " + ScreenName() + ": did not open");
    }
  }
  platform::SetScreenSize(240, 320);
  return faults;
}

}  // namespace testing_env
