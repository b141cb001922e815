#include "testing/layout_check.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "platform/cstring.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/image.h"
#include "platform/ui/controls.h"
#include "platform/ui/testhooks.h"
#include "platform/ui/window_list.h"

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

// The part of the control the screen shows.
RECT VisiblePart(const Control& c, const RECT& screen) {
  RECT v;
  if (!IntersectRect(&v, &c.rect, &screen)) return RECT{};
  return v;
}

int ButtonType(const Control& c) {
  if (!platform::EqualsNoCase(c.kind, u"BUTTON")) return -1;
  return static_cast<int>(c.style & 0xF);
}

bool IsCheckOrRadio(const Control& c) {
  const int type = ButtonType(c);
  return (type >= 2 && type <= 6) || type == 9;  // check boxes, three-state, radio buttons
}

// Whether the text of a label, check box or radio button is wider than the
// part of the control the screen shows (a control that runs off the screen's
// edge cuts its text there).
bool TextCutAtEdge(const Control& c, const RECT& screen) {
  const bool label = platform::EqualsNoCase(c.kind, u"STATIC") && (c.style & 0x1F) <= 2;
  const bool button = IsCheckOrRadio(c) && !(c.style & 0x1000);  // not push-like
  if (!label && !button) return false;
  char16_t text[512] = {};
  const int length = GetWindowTextW(c.wnd, text, 512);
  if (length == 0) return false;
  const RECT v = VisiblePart(c, screen);
  int width = v.right - v.left;
  const int height = c.rect.bottom - c.rect.top;
  if (button) width -= 13 + 4;  // the box and the gap before the text
  if (width <= 0) return true;
  HDC dc = GetDC(c.wnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(c.wnd, WM_GETFONT, 0, 0)));
  const bool wraps = label || (c.style & 0x2000);  // BS_MULTILINE
  RECT need{0, 0, width, 0};
  DrawTextW(dc, text, length, &need, DT_CALCRECT | DT_NOPREFIX | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(c.wnd, dc);
  return need.right > width + 1 || (wraps && need.bottom > height + 1);
}

// The colour most of the pixels in `r` have (every third pixel of every
// third row is enough to tell a dialog's face).
std::uint32_t MostCommonColour(const platform::Image& image, const RECT& r) {
  std::unordered_map<std::uint32_t, int> counts;
  for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, image.height); y += 3)
    for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, image.width); x += 3)
      ++counts[image.pixels[static_cast<size_t>(y) * image.width + x]];
  std::uint32_t best = 0;
  int most = 0;
  for (const auto& [colour, n] : counts)
    if (n > most || (n == most && colour < best)) {
      most = n;
      best = colour;
    }
  return best;
}

// The sides of a group box whose frame line the screen does not show: a side
// is drawn when one line of the three pixels inside it (the top: of the
// upper half, where the frame runs through the caption's middle) differs
// from the dialog's face along most of the side's middle half.
std::vector<std::string> MissingGroupBoxSides(const Control& c, const platform::Image& image, std::uint32_t face) {
  std::vector<std::string> missing;
  const RECT& r = c.rect;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w < 16 || h < 16) return missing;
  auto at = [&](int x, int y) -> std::uint32_t {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return face;
    return image.pixels[static_cast<size_t>(y) * image.width + x];
  };
  auto onScreen = [&](int x, int y) { return x >= 0 && y >= 0 && x < image.width && y < image.height; };
  // A row (horizontal) or column of the frame at `line`, sampled over [from, to).
  auto drawn = [&](bool horizontal, int line, int from, int to) {
    int differ = 0, n = 0;
    for (int i = from; i < to; ++i) {
      const int x = horizontal ? i : line, y = horizontal ? line : i;
      if (!onScreen(x, y)) continue;
      ++n;
      if (at(x, y) != face) ++differ;
    }
    return n > 0 && differ * 4 >= n * 3;
  };
  auto side = [&](const char* name, bool horizontal, int first, int last, int from, int to) {
    bool any = false, seen = false;
    for (int line = first; line <= last; ++line) {
      const int x = horizontal ? (from + to) / 2 : line, y = horizontal ? line : (from + to) / 2;
      if (!onScreen(x, y)) continue;
      seen = true;
      if (drawn(horizontal, line, from, to)) any = true;
    }
    if (seen && !any) missing.push_back(name);
  };
  // The caption sits on the top line's left part: sample its right half.
  side("top", true, r.top, r.top + h / 2, r.left + w / 2, r.right - w / 8);
  side("bottom", true, r.bottom - 3, r.bottom - 1, r.left + w / 4, r.right - w / 4);
  side("left", false, r.left, r.left + 2, r.top + h / 2 - h / 4, r.bottom - h / 4);
  side("right", false, r.right - 3, r.right - 1, r.top + h / 2 - h / 4, r.bottom - h / 4);
  return missing;
}

bool TakesInput(const Control& c) {
  if (c.tab) return true;
  if (platform::EqualsNoCase(c.kind, u"EDIT") || platform::EqualsNoCase(c.kind, u"COMBOBOX") ||
      platform::EqualsNoCase(c.kind, u"LISTBOX") || platform::EqualsNoCase(c.kind, u"SysListView32") ||
      platform::EqualsNoCase(c.kind, u"SysTreeView32") || platform::EqualsNoCase(c.kind, u"SysDateTimePick32"))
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

  // The screen's picture, taken only when a group box's frame is to be seen.
  const bool anyGroupBox = std::any_of(controls.begin(), controls.end(), [](const Control& c) { return c.groupBox; });
  const platform::Image image = anyGroupBox ? platform::test::CaptureScreen() : platform::Image{};
  const std::uint32_t face = anyGroupBox ? MostCommonColour(image, RECT{a.x, a.y, b.x, b.y}) : 0;
  for (const Control& c : controls) {
    if (IsRectEmpty(&c.rect)) continue;
    if (!Contains(c.container, c.rect) || !Contains(screen, c.rect))
      faults.push_back(c.name + " " + Rect(c.rect) + " lies outside its dialog " + Rect(c.container));
    if (LabelClipped(c))
      faults.push_back(c.name + " " + Rect(c.rect) + " is too small for its text");
    else if (TextCutAtEdge(c, screen))
      faults.push_back(c.name + " " + Rect(c.rect) + " shows less of its text than the text needs");
    if (c.groupBox) {
      const std::vector<std::string> missing = MissingGroupBoxSides(c, image, face);
      if (!missing.empty()) {
        std::string sides;
        for (const std::string& m : missing) sides += (sides.empty() ? "" : ", ") + m;
        faults.push_back(c.name + " " + Rect(c.rect) + " has no frame on its " + sides);
      }
    }
  }
  // A full-screen dialog on a wide screen spreads its controls across it,
  // rather than keeping the narrow screen's layout in its left part.
  const int clientWidth = b.x - a.x;
  if (EqualRect(&frame, &screen) && clientWidth > 320) {
    LONG reach = a.x;
    for (const Control& c : controls) {
      const int id = GetDlgCtrlID(c.wnd);
      const bool imageButton = ButtonType(c) == 0xB;  // owner-drawn
      if (imageButton && (id == IDOK || id == IDCANCEL || id == 9901)) continue;  // the corner's OK and Cancel
      if (IsRectEmpty(&c.rect)) continue;
      reach = std::max(reach, c.rect.right);
    }
    if (reach > a.x && (reach - a.x) * 5 < clientWidth * 3)
      faults.push_back("the controls reach only " + std::to_string(reach - a.x) + " of the dialog's " +
                       std::to_string(clientWidth) + " pixels' width");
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
    if (!PtInRect(&screen, centre)) {
      faults.push_back(c.name + " " + Rect(c.rect) + " has its centre off the screen, where no tap reaches it");
      continue;
    }
    HWND hit = WindowFromPoint(centre);
    if (!IsDescendantOrSelf(c.wnd, hit))
      faults.push_back(c.name + " " + Rect(c.rect) + " is covered at its centre by " + Describe(hit, ClassOf(hit)));
  }
  return faults;
}

namespace {

bool Enabled(HWND w) {
  for (HWND h = w; h; h = GetParent(h))
    if (!IsWindowEnabled(h)) return false;
  return true;
}

// Whether the control is a box a user writes in: an edit box or an editable
// combo box, shown, enabled and not read-only.
bool Writable(const Control& c) {
  if (IsRectEmpty(&c.rect) || !Enabled(c.wnd)) return false;
  if (platform::EqualsNoCase(c.kind, u"EDIT")) return !(c.style & ES_READONLY);
  return platform::EqualsNoCase(c.kind, u"COMBOBOX") && (c.style & 3) == CBS_DROPDOWN;
}

// Whether a dialog with a keyboard of its own is on top (its keys are shown).
bool KeyboardShown() {
  for (const platform::test::ShownItem& item : platform::test::ShownWindows())
    if (item.topLevel == 0 && item.kind == "KeyboardKey") return true;
  return false;
}

std::u16string TextOf(HWND w) {
  char16_t text[1024] = {};
  GetWindowTextW(w, text, 1024);
  return text;
}

// A label as the screen shows it: a static text that shows words.
bool IsTextLabel(const Control& c) {
  return platform::EqualsNoCase(c.kind, u"STATIC") && (c.style & 0x1F) <= 2 && !IsRectEmpty(&c.rect) &&
         !TextOf(c.wnd).empty();
}

// A text as it is drawn with prefixes: a "&" marks the next letter (drawn
// underlined).
std::u16string WithoutPrefixes(const std::u16string& text) {
  std::u16string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// The text a label shows (with prefixes, unless it draws its text as it is).
std::u16string ShownLabelText(const Control& label) {
  const std::u16string text = TextOf(label.wnd);
  const bool asIs = platform::EqualsNoCase(label.kind, u"STATIC") && (label.style & SS_NOPREFIX);
  return asIs ? text : WithoutPrefixes(text);
}

bool OverlapsVertically(const RECT& a, const RECT& b) { return a.top < b.bottom && b.top < a.bottom; }
bool OverlapsHorizontally(const RECT& a, const RECT& b) { return a.left < b.right && b.left < a.right; }

// The label the user reads for a box, from where the screen shows it: the
// nearest label (or check box) on its row to its left, else the nearest
// label above it over its width; with no other box between the two and
// within the same group box. Null when the box has none.
const Control* LabelSeenFor(const Control& box, const std::vector<Control>& controls) {
  const RECT& e = box.rect;
  const auto between = [&](const RECT& gap) {
    for (const Control& c : controls) {
      RECT x;
      if (c.wnd != box.wnd && TakesInput(c) && !IsRectEmpty(&c.rect) && IntersectRect(&x, &c.rect, &gap)) return true;
    }
    return false;
  };
  // A group box's frame parts what lies inside it from what lies outside.
  const auto group = [&](const RECT& r) {
    const Control* inner = nullptr;
    for (const Control& g : controls)
      if (g.groupBox && Contains(g.rect, r) && (!inner || Contains(inner->rect, g.rect))) inner = &g;
    return inner;
  };
  const Control* left = nullptr;
  const Control* above = nullptr;
  for (const Control& c : controls) {
    // A check box or radio button names the box on its right too ("[x]
    // Auto-close within [ 5 ] m").
    const bool choice = IsCheckOrRadio(c) && !TextOf(c.wnd).empty();
    if (!(IsTextLabel(c) || choice) || group(c.rect) != group(e)) continue;
    const RECT& l = c.rect;
    if (l.right <= e.left + 1 && OverlapsVertically(l, e)) {
      if (between(RECT{l.right, std::max(l.top, e.top), e.left, std::min(l.bottom, e.bottom)})) continue;
      if (!left || l.right > left->rect.right) left = &c;
    } else if (!choice && l.bottom <= e.top + 1 && OverlapsHorizontally(l, e)) {
      if (between(RECT{std::max(l.left, e.left), l.bottom, std::min(l.right, e.right), e.top})) continue;
      if (!above || l.bottom > above->rect.bottom ||
          (l.bottom == above->rect.bottom && std::abs(l.left - e.left) < std::abs(above->rect.left - e.left)))
        above = &c;
    }
  }
  return left ? left : above;
}

}  // namespace

void AddTouchFaults(HWND dialog, const std::string& where, std::vector<std::string>& faults) {
  if (!IsWindow(dialog) || KeyboardShown()) return;
  RECT client;
  GetClientRect(dialog, &client);
  POINT a{0, 0}, b{client.right, client.bottom};
  ClientToScreen(dialog, &a);
  ClientToScreen(dialog, &b);
  std::vector<Control> controls;
  Collect(dialog, RECT{a.x, a.y, b.x, b.y}, controls);
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  for (const Control& c : controls) {
    if (!Writable(c)) continue;
    // The edit part of a combo box lies left of its arrow.
    RECT box = c.rect;
    if (!platform::EqualsNoCase(c.kind, u"EDIT")) box.right -= GetSystemMetrics(SM_CXVSCROLL) + 2;
    const POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    if (!PtInRect(&screen, centre) || !IsDescendantOrSelf(c.wnd, WindowFromPoint(centre))) continue;  // a layout fault
    const Control* label = LabelSeenFor(c, controls);
    const std::u16string labelText = label ? ShownLabelText(*label) : std::u16string();
    const std::u16string before = TextOf(c.wnd);
    // A small digit, which number boxes with a range take too; not the text
    // the box shows already, so that its arrival shows.
    const std::u16string digit = before == u"1" ? u"2" : u"1";
    bool opened = false;
    std::u16string typedInKeyboard;
    std::optional<std::u16string> caption;
    bool captionIsLabel = false;
    std::string problem;
    platform::test::ScriptDialog(kKeyboardTemplateId, [&](platform::test::DialogDriver& k) {
      opened = true;
      platform::PaintPendingWindows();
      for (const platform::test::ShownItem& item : platform::test::ShownWindows())
        if (item.topLevel == 0 && item.kind == "KeyboardCaption") {
          caption = std::u16string(platform::FromUtf8(item.text).view());
          captionIsLabel = item.id == 1;
        }
      if (!platform::test::TapShown("KeyboardKey", CString(digit.c_str()))) problem = "shows no key \"" + platform::ToUtf8(digit) + "\"";
      typedInKeyboard = TextOf(k.Control(101));
      if (!platform::test::TapShown("BUTTON", u"Ok")) {
        problem = "shows no Ok";
        SendMessageW(k.Window(), WM_COMMAND, IDCANCEL, 0);
      }
    });
    platform::test::AdvanceClock(1000);
    platform::test::Tap(centre.x, centre.y);
    platform::test::DropDialogScripts(kKeyboardTemplateId);
    const std::u16string after = TextOf(c.wnd);
    const std::string named = where + ": " + c.name + " " + Rect(c.rect);
    if (!opened) {
      faults.push_back(named + " opens no keyboard when tapped");
    } else if (!problem.empty()) {
      faults.push_back(named + ": the keyboard it opens " + problem);
    } else {
      if (after != digit)
        faults.push_back(named + ": the \"" + platform::ToUtf8(digit) + "\" typed on its keyboard (which shows \"" +
                         platform::ToUtf8(typedInKeyboard) + "\") reached it as \"" + platform::ToUtf8(after) + "\"");
      // The keyboard names the box by the label the user reads for it,
      // unless the box's dialog gives it a caption of its own.
      if (!caption)
        faults.push_back(named + ": the keyboard it opens shows no caption");
      else if (captionIsLabel && label && WithoutPrefixes(*caption) != labelText)  // drawn with prefixes
        faults.push_back(named + ": its keyboard's caption is \"" + platform::ToUtf8(*caption) + "\", its label " +
                         Describe(label->wnd, label->kind));
      else if (captionIsLabel && !label)
        faults.push_back(named + ": its keyboard's caption is \"" + platform::ToUtf8(*caption) +
                         "\", and it shows no label");
    }
    if (IsWindow(c.wnd) && after != before) SetWindowTextW(c.wnd, before.c_str());
  }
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
        if (c.taps) c.taps();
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
          AddTouchFaults(d.Window(), where + " at " + ScreenName(), faults);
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
