// Dialog templates, CDialog, data exchange, property sheets, the shell's
// full-screen calls and message boxes.
#include "platform/ui/dialog.h"

#include <atomic>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cmath>
#include <functional>
#include <map>

#include "platform/ui/ctl_util.h"
#include "platform/ui/exit_answers.h"
#include "platform/ui/hooks_internal.h"

namespace {

// Built on first use and not deleted, so registration and lookup work from the constructors and
// destructors of static objects, whatever order those run in.
std::map<UINT, const DialogTemplate*>& Templates() {
  static auto* m = new std::map<UINT, const DialogTemplate*>;
  return *m;
}

// The device's dialog fonts are served by Arial (Liberation Sans) so that
// layouts in dialog units come out as they do on the device.
HFONT TemplateFont(const DialogTemplate& t) {
  LOGFONTW lf{};
  // Points become pixels at 96 dpi: 9 pt gives 9 * 96 / 72 = 12, stored as -12 because a negative
  // height asks for character height rather than cell height. A size that rounds to 0 would let
  // the font mapper choose, so the next line puts -11 in its place.
  lf.lfHeight = -static_cast<LONG>(std::lround(t.fontSize * 96.0 / 72.0));
  if (lf.lfHeight == 0) lf.lfHeight = -11;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::u16string face = t.fontFace ? t.fontFace : u"";
  for (const char16_t* generic : {u"MS Sans Serif", u"MS Shell Dlg", u"Tahoma", u"System", u""})
    if (platform::EqualsNoCase(face, generic)) face = u"Arial";
  // Copies at most LF_FACESIZE - 1 characters. The structure was zeroed above, so a longer name is
  // cut and still ends with a terminator.
  for (size_t i = 0; i < face.size() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

// Pixel size of the dialog unit grid for a font: the average letter width and the line height.
// CreateDialogWindow divides by both values, so neither may be zero, which the std::max calls
// ensure.
SIZE BaseUnits(HFONT font) {
  int w = platform::gdi::MeasureText(font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The sample has 52 letters, so w / 26 is twice the average width, and adding 1 before halving
  // rounds to nearest. A width of 338 gives 13, then 14 / 2 = 7, for a true average of 6.5.
  int cx = (w / 26 + 1) / 2;
  int cy = platform::gdi::FontLineHeight(font);
  return SIZE{std::max(1, cx), std::max(1, cy)};
}

// Default styles of each kind, as the resource compiler gives them.
DWORD DefaultStyle(const std::u16string& kind, DWORD style) {
  using platform::EqualsNoCase;
  // CreateDialogWindow ORs these bits with the template's own style, so an item can add to its
  // kind's defaults but cannot switch one of them off.
  if (EqualsNoCase(kind, kEdit)) return WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
  if (EqualsNoCase(kind, kButton)) {
    DWORD type = style & BS_TYPEMASK;
    // A group box only frames other controls and takes no input, so it must not become a tab stop.
    // Other button types get one.
    return type == BS_GROUPBOX ? 0 : WS_TABSTOP;
  }
  if (EqualsNoCase(kind, kComboBox)) return WS_TABSTOP | WS_VSCROLL;
  if (EqualsNoCase(kind, kListBox)) return WS_BORDER | WS_TABSTOP | LBS_NOTIFY;
  if (EqualsNoCase(kind, kListView) || EqualsNoCase(kind, kTreeView)) return WS_BORDER | WS_TABSTOP;
  if (EqualsNoCase(kind, kDateTime) || EqualsNoCase(kind, kTabControl)) return WS_TABSTOP;
  return 0;
}

// Height, in dialog units, of an automatically placed item of a kind.
int AutoHeight(const DialogItem& it) {
  std::u16string kind = it.kind ? it.kind : u"";
  using platform::EqualsNoCase;
  // Eight vertical units make one line height, so with a 16 pixel line a list of 60 units is 120
  // pixels high.
  if (EqualsNoCase(kind, kListBox) || EqualsNoCase(kind, kListView) || EqualsNoCase(kind, kTreeView)) return 60;
  if (EqualsNoCase(kind, kStatic)) return 10;
  if (EqualsNoCase(kind, kButton)) {
    // The type is a number held in the low style bits, not a set of flags, so it is masked out and
    // compared as a whole.
    DWORD t = it.style & BS_TYPEMASK;
    if (t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON || t == BS_3STATE ||
        t == BS_AUTO3STATE)
      return 10;
    return 14;
  }
  if (EqualsNoCase(kind, kProgress)) return 8;
  // Height for edits, combo boxes, date pickers and kinds that are not named above.
  return 13;
}

// Declared ahead because CDialog::DoModal calls it before its definition. Unnamed namespaces in
// one source file are the same namespace, so the later definition matches this declaration.
HWND TopLevel(CWnd* w);

}  // namespace

namespace {
// Set by an unattended program (platform::ui::SetUnattendedAccept).
std::atomic<bool> g_unattendedAccept{false};
// Set from the thread that heard the signal ending the run.
std::atomic<bool> g_cancelEveryDialog{false};
}  // namespace

namespace platform::ui {
// RunModal reads this flag again on each turn of its loop, so a change also affects a dialog that
// is already open. ShowMessageBox looks at it before it opens a box.
void SetUnattendedAccept(bool accept) { g_unattendedAccept = accept; }
void CancelEveryDialog(bool cancel) { g_cancelEveryDialog = cancel; }
bool EveryDialogCancelled() { return g_cancelEveryDialog; }

std::atomic<bool> g_echoMessageBoxes{false};
// Governs the lines written by EchoMessageBox and EchoScreenMessage. The notice about a kept item
// in ShowMessageBox is written regardless of it.
void SetMessageBoxEcho(bool echo) { g_echoMessageBoxes = echo; }

// Offers a message to the window it is meant for and then to each ancestor, and true means one of
// them consumed it and it must not be dispatched. The order matters: a property page sees Escape
// before its sheet and declines it, and the sheet then handles it.
bool PreTranslate(MSG& m) {
  for (HWND h = m.hwnd; h; h = GetParent(h)) {
    CWnd* w = CWnd::FromHandle(h);
    if (w && w->PreTranslateMessage(&m)) return true;
    // Stops after the first window that is not a child. GetParent gives the owner of a popup, so
    // without this test the keys of a dialog would also reach the window that owns it.
    if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
  }
  return false;
}

// Reposts the held requests in the order they arrived, leaving out those whose window has been
// destroyed meanwhile.
HeldCloseRequests::~HeldCloseRequests() {
  for (const MSG& m : held_)
    if (IsWindow(m.hwnd)) PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
}

// Takes over a close request only when it targets a window outside the modal one. Closing the
// modal window itself or a child of it returns false, and the caller handles the message as usual.
bool HeldCloseRequests::Hold(const MSG& m, HWND modal) {
  if (m.message != WM_CLOSE || !m.hwnd || m.hwnd == modal || IsChild(modal, m.hwnd)) return false;
  held_.push_back(m);
  return true;
}
}  // namespace platform::ui

namespace {
using platform::ui::PreTranslate;

// Runs messages until done; without a display a loop that runs dry is ended
// by cancel (nothing else could ever end it) and noted for the tests. An
// unattended program first accepts the dialog as it stands (OK), and
// cancels only when the dialog refuses that; so does a program with a
// display once it is unattended (a dialog already open when that happens
// included), so that no dialog waits for a person who is not there.
//
// Once a signal ends the run every dialog is cancelled instead, on a screen
// too: the dialog's own Cancel is pressed at once (what it had been told
// stays unconfirmed), and a dialog that refuses it is ended with IDCANCEL
// when the queue runs dry.
//
// A close request of another window (the main window's, which is the exit:
// a signal's, "CMD_TERMINATE") never runs inside the loop: the exit would
// free what the code that opened the dialog still holds. It is held until
// the dialog has ended and then goes back into the queue, so that the loop
// around this one holds it in turn and the main loop runs it once every
// dialog has returned.
void RunModal(HWND wnd, bool* done, const std::function<void()>& cancel, const std::string& what) {
  // Each flag lets its button press be posted once. Without them a dialog that refuses OK or
  // Cancel would be sent the same command on every turn and the queue would not run dry.
  bool accepted = false, cancelPressed = false;
  // Lives outside the loop, so its destructor puts the held messages back only once the loop is
  // over, whichever way it ends.
  platform::ui::HeldCloseRequests held;
  while (!*done && IsWindow(wnd)) {
    // Another thread can change the flag at any moment. One reading per turn keeps the decisions
    // below consistent with each other.
    const bool cancelling = g_cancelEveryDialog;
    if (cancelling && !cancelPressed) {
      cancelPressed = true;
      // Posted rather than called, so it passes through the queue like a click and the dialog's
      // own OnCancel decides what happens.
      PostMessageW(wnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    // Waiting for input makes sense only when a person can supply it. In the other cases the queue
    // is polled, and finding it empty is what triggers the accept or cancel steps below.
    const bool interactive = platform::ui::hooks::Interactive() && !g_unattendedAccept && !cancelling;
    MSG m;
    if (interactive) {
      if (!GetMessageW(&m, nullptr, 0, 0)) {
        // GetMessageW returns 0 for WM_QUIT and has removed it from the queue. It is posted again
        // with its exit code so that the loops around this one end too.
        PostQuitMessage(static_cast<int>(m.wParam));
        cancel();
        break;
      }
    } else if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (cancelling) {
        cancel();
        break;
      }
      // First time dry: press OK once and go on. If OK is refused, for example because UpdateData
      // fails, the queue runs dry again with accepted set, and the dialog is recorded and
      // cancelled.
      if (g_unattendedAccept && !accepted) {
        accepted = true;
        PostMessageW(wnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        continue;
      }
      platform::ui::hooks::RecordUnscripted(what);
      cancel();
      break;
    }
    // The polling branch gets WM_QUIT as an ordinary message, so the quit handling is needed here
    // as well.
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      cancel();
      break;
    }
    // Must come before PreTranslate and dispatch, because a close request that got through would
    // run its handler inside this loop.
    if (held.Hold(m, wnd)) continue;
    if (!PreTranslate(m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
}

// The two replacements run one after the other, so a "%2" inside the first value would be replaced
// too. The callers here pass only formatted numbers, where this cannot happen.
CString Format1(const char16_t* pattern, const CString& a, const CString& b = CString()) {
  CString s(pattern);
  s.Replace(u"%1", a);
  s.Replace(u"%2", b);
  return s;
}

// One process-wide record of what SHFullScreen, SHInitDialog and SetAppTitle last set. The dialog
// flags are keyed by window handle, and a second call for the same handle replaces the first.
struct ShellState {
  bool taskBar = true;
  bool sipButton = true;
  bool startIcon = true;
  std::map<HWND, DWORD> dialogFlags;
  CString appTitle = CString(u"Plotmark");
};

ShellState& Shell() {
  static auto* s = new ShellState;
  return *s;
}

}  // namespace

// Stores the address, not a copy, so the template must live as long as it can be looked up.
// Registering a second template with the same id replaces the first.
void RegisterDialogTemplate(const DialogTemplate& t) { Templates()[t.id] = &t; }

// The map is ordered, so the templates come out by ascending id whatever order they were
// registered in.
std::vector<const DialogTemplate*> RegisteredDialogTemplates() {
  std::vector<const DialogTemplate*> all;
  for (const auto& [id, t] : Templates()) all.push_back(t);
  return all;
}

// Returns null for an unregistered id, which CreateDialogWindow and DoModal turn into a failure
// result.
const DialogTemplate* FindDialogTemplate(UINT id) {
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : it->second;
}

// Measures with a temporary font built the same way as the dialog's own, so the units match those
// of a dialog created from this template. The font is freed again because only the numbers are
// returned.
SIZE DialogBaseUnits(const DialogTemplate& t) {
  HFONT f = TemplateFont(t);
  SIZE s = BaseUnits(f);
  DeleteObject(f);
  return s;
}

// ---- CDialog ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::~CDialog() {
  // The window goes first because its controls were given m_hFont and may use it until they are
  // destroyed. At this point the overrides of derived classes no longer run.
  if (m_hWnd) DestroyWindow();
  if (m_hFont) DeleteObject(m_hFont);
}

// A template set on the object wins over the registered one. Despite its name, m_nIDHelp holds the
// template id here, and Create stores its argument there.
const DialogTemplate* CDialog::GetTemplate() const { return m_pTemplate ? m_pTemplate : FindDialogTemplate(m_nIDHelp); }

// Gives the lowest usable y in client coordinates above the dialog's command bar. With a client
// bottom of 320 and a bar starting at 294 the result is 294. A bar that is hidden, or whose top
// lies outside the client area, leaves the client bottom unchanged.
int CDialog::GetFreeClientBottom() const {
  CRect client;
  GetClientRect(&client);
  int bottom = client.bottom;
  if (m_pWndEmptyCB && m_pWndEmptyCB->GetSafeHwnd() && m_pWndEmptyCB->IsWindowVisible()) {
    CRect bar;
    m_pWndEmptyCB->GetWindowRect(&bar);
    ScreenToClient(&bar);
    if (bar.top > 0 && bar.top < bottom) bottom = bar.top;
  }
  return bottom;
}

// Horizontal units are quarters of the base width and vertical units eighths of the base height,
// with fractions dropped. With a base of 7 by 16, x = 10 gives 70 / 4 = 17 and y = 10 gives 20.
// Each edge is converted on its own, so equal widths in units can differ by a pixel.
void CDialog::MapDialogRect(RECT* r) const {
  if (!r) return;
  r->left = r->left * m_baseUnits.cx / 4;
  r->right = r->right * m_baseUnits.cx / 4;
  r->top = r->top * m_baseUnits.cy / 8;
  r->bottom = r->bottom * m_baseUnits.cy / 8;
}

// Makes the frame and the controls but leaves the window hidden and sends no WM_INITDIALOG.
// Callers must call InitDialog next and then show the window. With child set it builds a property
// page inside owner instead of a popup owned by it.
BOOL CDialog::CreateDialogWindow(HWND owner, bool child) {
  const DialogTemplate* t = GetTemplate();
  if (!t) return FALSE;
  // An object can be opened more than once, so the font left from the previous time is released
  // before a new one is made.
  if (m_hFont) DeleteObject(m_hFont);
  m_hFont = TemplateFont(*t);
  m_baseUnits = BaseUnits(m_hFont);
  SIZE screen = platform::GetScreenSize();
  // A template size of zero or less means the size of the screen in that direction.
  int cw = t->cx > 0 ? t->cx * m_baseUnits.cx / 4 : screen.cx;
  int ch = t->cy > 0 ? t->cy * m_baseUnits.cy / 8 : screen.cy;
  // WS_VISIBLE is held back so the dialog does not appear before its controls exist and are
  // filled. Create looks at the template's own bit later.
  DWORD style = t->style & ~WS_VISIBLE;
  if (child) style = (style & ~(WS_POPUP | WS_CAPTION)) | WS_CHILD;
  else style &= ~WS_CHILD;
  // The frame thickness is needed before there is a window to ask, so a temporary state carrying
  // only the style stands in for one.
  platform::ui::WindowState probe;
  probe.style = style;
  RECT in = platform::ui::ClientInsets(&probe);
  int ww = cw + in.left + in.right, wh = ch + in.top + in.bottom;
  // In a full-screen direction the screen size is the outer size, so the frame comes out of the
  // client area instead of pushing the window past the edge.
  if (t->cx <= 0) ww = cw;
  if (t->cy <= 0) wh = ch;
  int x = 0, y = 0;
  if (!child) {
    RECT area{0, 0, screen.cx, screen.cy};
    if (owner && ::IsWindowVisible(owner)) ::GetWindowRect(owner, &area);
    // Centred on a visible owner, else on the screen, then pulled back inside. With a 240 wide
    // screen, an owner from 200 to 240 and a width of 100, 170 is limited to 140. The outer max
    // with 0 comes last, so an oversized dialog keeps its left edge visible.
    x = std::max(0, std::min<int>(area.left + (area.right - area.left - ww) / 2, screen.cx - ww));
    y = std::max(0, std::min<int>(area.top + (area.bottom - area.top - wh) / 2, screen.cy - wh));
  }
  if (!CreateEx(0, u"#32770", t->caption, style, x, y, ww, wh, owner, child ? t->id : 0)) return FALSE;
  ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
  // Controls: fixed ones where the template says, the rest stacked.
  int margin = 4, autoY = 4;
  // The client size back in dialog units, since the placement below works in units and converts to
  // pixels at the end. For instance 240 pixels at a base width of 7 are 137 units.
  int fullW = (cw * 4) / m_baseUnits.cx;
  int fullH = (ch * 8) / m_baseUnits.cy;
  std::vector<const DialogItem*> bottomRow;
  for (const DialogItem& it : t->items) {
    std::u16string kind = it.kind ? it.kind : u"STATIC";
    // A negative x asks for automatic placement, and then y is ignored as well.
    bool autoPlaced = it.x < 0;
    bool pushButton = platform::EqualsNoCase(kind, kButton) && ((it.style & BS_TYPEMASK) == BS_PUSHBUTTON ||
                                                                (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    // Automatically placed OK and Cancel buttons are set aside and laid out together along the
    // bottom edge. Other automatic items, further push buttons included, join the stack.
    if (autoPlaced && pushButton && (it.id == IDOK || it.id == IDCANCEL)) {
      bottomRow.push_back(&it);
      continue;
    }
    int dx = it.x, dy = it.y, dcx = it.cx, dcy = it.cy;
    if (autoPlaced) {
      dx = margin;
      dy = autoY;
      dcx = it.cx > 0 ? it.cx : fullW - 2 * margin;
      dcy = it.cy > 0 ? it.cy : AutoHeight(it);
      // Leaves a gap of 3 units between items: a static 10 units high at y = 4 puts the next item
      // at 17.
      autoY += dcy + 3;
    }
    RECT r{dx, dy, dx + dcx, dy + dcy};
    MapDialogRect(&r);
    DWORD cs = WS_CHILD | (it.hidden ? 0 : WS_VISIBLE) | DefaultStyle(kind, it.style) | it.style;
    HWND c = CreateWindowExW(it.exStyle, kind.c_str(), it.text, cs, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(it.id)), nullptr, nullptr);
    // A control that could not be created is passed over, and the dialog still counts as created.
    // Handlers can therefore find a control missing.
    if (c) ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
  }
  int bx = fullW - margin;
  // Laid out from the right edge leftwards, so the row is walked backwards to keep the template's
  // order on screen. At a width of 137 units, Cancel takes 93 to 133 and OK, listed before it,
  // takes 49 to 89.
  for (auto it = bottomRow.rbegin(); it != bottomRow.rend(); ++it) {
    const DialogItem& d = **it;
    int bw = d.cx > 0 ? d.cx : 40, bh = d.cy > 0 ? d.cy : 14;
    RECT r{bx - bw, fullH - margin - bh, bx, fullH - margin};
    bx -= bw + 4;
    MapDialogRect(&r);
    DWORD cs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | d.style;
    HWND c = CreateWindowExW(d.exStyle, u"BUTTON", d.text, cs, r.left, r.top, r.right - r.left, r.bottom - r.top, m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(d.id)), nullptr, nullptr);
    if (c) ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
  }
  // Property pages share their sheet's screen space and message boxes are small popups, so neither
  // gets a bar. It is created hidden, and DoModal shows it without activating it.
  if (!child && t->id != kMessageBoxTemplateId) {
    // The device's dialogs start with an empty command bar in the menu bar's place.
    HWND bar = CreateWindowExW(WS_EX_TOPMOST, u"CommandBar", u"", WS_POPUP, 0, screen.cy - GetSystemMetrics(SM_CYMENU),
                               screen.cx, GetSystemMetrics(SM_CYMENU), m_hWnd, nullptr, nullptr, nullptr);
    m_pWndEmptyCB = CWnd::FromHandle(bar);
  }
  return TRUE;
}

// Sends WM_INITDIALOG and then sets the initial focus if the handler returned nonzero. A handler
// that has placed the focus itself must return FALSE, or its choice is overwritten here.
void CDialog::InitDialog() {
  CWnd* first = GetNextDlgTabItem(nullptr);
  LRESULT focus = ::SendMessageW(m_hWnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first ? first->m_hWnd : nullptr), 0);
  // The handler may have destroyed the window, so the handle is tested again. The first tab stop
  // is looked up anew because the handler can have enabled, disabled or added controls.
  if (focus && m_hWnd) {
    CWnd* f = GetNextDlgTabItem(nullptr);
    if (f) {
      f->SetFocus();
      if (platform::EqualsNoCase(platform::ui::State(f->m_hWnd)->className, kEdit)) f->SendMessage(EM_SETSEL, 0, -1);
    }
  }
}

// Runs the dialog to its end and returns the value given to EndDialog, or -1 if there is no
// template or the window could not be made. The order is: disable the owner, create, initialise,
// show, run the loop, enable the owner, destroy.
INT_PTR CDialog::DoModal() {
  const DialogTemplate* t = GetTemplate();
  if (!t) return -1;
  CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  HWND owner = parent ? TopLevel(parent) : nullptr;
  // Remembers whether this call is the one that disabled the owner. In nested dialogs the owner
  // may already be disabled, and enabling it here would open it to input while the outer dialog
  // still runs.
  bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
  if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
  // Reset before the window exists, because OnInitDialog may already call EndDialog and that
  // result must survive.
  m_bEnded = false;
  m_bModal = true;
  m_nModalResult = -1;
  auto script = platform::ui::hooks::TakeDialogScript(t->id);
  if (!CreateDialogWindow(owner, false)) {
    if (ownerWasEnabled) ::EnableWindow(owner, TRUE);
    return -1;
  }
  if (m_pWndEmptyCB) m_pWndEmptyCB->ShowWindow(SW_SHOWNA);
  InitDialog();
  // A dialog that ended itself in OnInitDialog is not shown. The loop below then finds m_bEnded
  // set and returns at once.
  if (m_hWnd && !m_bEnded) {
    ShowWindow(SW_SHOW);
    // Supplies a focus only if the initialisation left none inside the dialog, so a choice made by
    // the handler stands.
    if (CWnd* f = CWnd::GetFocus(); !f || !IsChild(f)) {
      if (CWnd* first = GetNextDlgTabItem(nullptr)) first->SetFocus();
    }
  }
  if (m_hWnd && !m_bEnded && script) {
    platform::PaintPendingWindows();
    script(m_hWnd);
  }
  std::string what = "dialog " + std::to_string(t->id);
  // The cancel callback calls EndDialog directly rather than OnCancel, so a dialog whose OnCancel
  // refuses to close cannot keep the loop from ending.
  RunModal(m_hWnd, &m_bEnded, [this] { EndDialog(IDCANCEL); }, what);
  // Enabled before the dialog is destroyed. While the owner is disabled the system cannot activate
  // it, and destroying the dialog would bring some other window to the front.
  if (ownerWasEnabled && IsWindow(owner)) ::EnableWindow(owner, TRUE);
  if (m_hWnd) DestroyWindow();
  // The bar is a window owned by the dialog and was destroyed with it, so the pointer must not be
  // kept.
  m_pWndEmptyCB = nullptr;
  if (owner && IsWindow(owner) && ::IsWindowVisible(owner)) ::SetActiveWindow(owner);
  m_bModal = false;
  return m_nModalResult;
}

// Opens the dialog without a loop of its own and returns at once. Only a template with WS_VISIBLE
// is shown here, otherwise the caller shows it. The result is FALSE as well when OnInitDialog
// destroyed the window.
BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDHelp = templateId;
  m_pParentWnd = parent;
  HWND owner = parent ? parent->m_hWnd : nullptr;
  if (!CreateDialogWindow(owner, false)) return FALSE;
  InitDialog();
  if (m_hWnd && (GetTemplate()->style & WS_VISIBLE)) ShowWindow(SW_SHOW);
  return m_hWnd != nullptr;
}

// Records the result and sets the flag RunModal watches, but destroys nothing: DoModal does that
// once the loop has returned, so handlers can go on using the window. A modeless dialog is only
// hidden, and its window remains until it is destroyed elsewhere.
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  m_bEnded = true;
  if (!m_bModal && m_hWnd) ShowWindow(SW_HIDE);
  platform::detail::WakeQueue();
}

// Fills the controls from the members. An override that does not call this must run
// UpdateData(FALSE) itself if it relies on data exchange.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // Rejected input keeps the dialog open, as Fail has already moved the focus to the control
  // concerned.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::NextDlgCtrl() const {
  CWnd* n = GetNextDlgTabItem(CWnd::GetFocus(), FALSE);
  if (n) n->SetFocus();
}

void CDialog::PrevDlgCtrl() const {
  CWnd* n = GetNextDlgTabItem(CWnd::GetFocus(), TRUE);
  if (n) n->SetFocus();
}

// Selects an edit's whole text so that typing replaces it, as InitDialog does for the first
// control. The control must have a live window, since its class name is read straight from the
// window's state.
void CDialog::GotoDlgCtrl(CWnd* control) {
  if (!control) return;
  control->SetFocus();
  if (platform::EqualsNoCase(platform::ui::State(control->m_hWnd)->className, kEdit)) control->SendMessage(EM_SETSEL, 0, -1);
}

// The value returned for WM_INITDIALOG travels back through SendMessageW to InitDialog, which uses
// it to decide about the focus.
LRESULT CDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: return OnInitDialog();
    case DM_GETDEFID: return GetDefID();
    case DM_SETDEFID: m_nDefId = static_cast<UINT>(wParam); return TRUE;
    default: return CWnd::WindowProc(msg, wParam, lParam);
  }
}

LRESULT CDialog::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Closing becomes a Cancel command, so it takes the same path through OnCancel as the button.
  // The default handling would destroy the window without recording a result.
  if (msg == WM_CLOSE) {
    SendMessage(WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  return CWnd::DefWindowProc(msg, wParam, lParam);
}

// Cheap filter ahead of IsDialogMessage: only key-down, key-up, character and Alt key-down
// messages get through, and the others go on to normal dispatch.
BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if ((msg->message < WM_KEYDOWN || msg->message > WM_CHAR) && msg->message != WM_SYSKEYDOWN) return FALSE;
  return IsDialogMessage(msg);
}

namespace {

// The button of the dialog whose text marks the key's letter or digit with
// "&" ("&A" for A), enabled, shown or not: a hidden button is reached by its
// mnemonic alone.
HWND MnemonicButton(HWND dialog, UINT vk) {
  // Walks the direct children in z-order and returns the first match, so of two buttons sharing a
  // mnemonic only the first can be reached.
  for (HWND h = ::GetWindow(dialog, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
    CWnd* w = CWnd::FromHandle(h);
    char16_t kind[16] = {};
    if (!w || !::IsWindowEnabled(h) || GetClassNameW(h, kind, 16) <= 0 ||
        !platform::EqualsNoCase(std::u16string_view(kind), u"BUTTON"))
      continue;
    CString text;
    w->GetWindowText(text);
    for (int i = 0; i + 1 < text.GetLength(); ++i) {
      if (text[i] != u'&') continue;
      // A doubled ampersand is a literal one, so both are skipped. In "R&&D &Go" the mnemonic is
      // G, not D.
      if (text[i + 1] == u'&') {
        ++i;
        continue;
      }
      const char16_t c = text[i + 1];
      // The virtual key codes of letters and digits equal their upper-case ASCII values, so only
      // lower-case letters need converting before the comparison.
      const char16_t upper = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
      if (upper == vk) return h;
      break;
    }
  }
  return nullptr;
}

}  // namespace

// TRUE means the key was used and must not be dispatched, FALSE leaves it to the focused control.
// Mnemonics are tried first, then Tab, Enter, Escape and the arrows, each subject to what the
// focused control says it wants for itself.
BOOL CDialog::IsDialogMessage(MSG* msg) {
  if (!m_hWnd || (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd))) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  HWND focus = ::GetFocus();
  // The focused control reports which keys it needs. The answer is 0 when nothing has the focus,
  // and then none of the keys is held back.
  UINT code = focus ? static_cast<UINT>(::SendMessageW(focus, WM_GETDLGCODE, msg->wParam, 0)) : 0;
  // A letter or digit is a button's mnemonic: with Alt always, without it
  // where the focus takes no characters.
  const UINT key = static_cast<UINT>(msg->wParam);
  // Alt with a letter arrives as WM_SYSKEYDOWN. A plain key counts only if the control takes no
  // characters and has no text selection, so typing "a" into an edit does not press an "&A"
  // button.
  if (((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) &&
      (msg->message == WM_SYSKEYDOWN || !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_HASSETSEL)))) {
    if (HWND button = MnemonicButton(m_hWnd, key)) {
      const DWORD type = static_cast<DWORD>(GetWindowLongW(button, GWL_STYLE)) & BS_TYPEMASK;
      // Push buttons are reported to the dialog as a command without touching the button. Check
      // boxes and radio buttons get BM_CLICK instead, because their state has to change too.
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW)
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(::GetDlgCtrlID(button)), BN_CLICKED),
                    reinterpret_cast<LPARAM>(button));
      else
        ::SendMessageW(button, BM_CLICK, 0, 0);
      return TRUE;
    }
  }
  if (msg->message != WM_KEYDOWN) return FALSE;
  if (code & DLGC_WANTALLKEYS) return FALSE;
  switch (msg->wParam) {
    case VK_TAB: {
      if (code & DLGC_WANTTAB) return FALSE;
      // GetKeyState is negative while the key is down, so Shift+Tab walks backwards.
      CWnd* n = GetNextDlgTabItem(CWnd::FromHandle(focus), GetKeyState(VK_SHIFT) < 0);
      if (n) GotoDlgCtrl(n);
      return TRUE;
    }
    case VK_RETURN: {
      // A focused push button takes Enter for itself. For other controls, check boxes and radio
      // buttons included, Enter goes to the default button below.
      if (focus && (code & DLGC_BUTTON)) {
        DWORD type = static_cast<DWORD>(GetWindowLongW(focus, GWL_STYLE)) & BS_TYPEMASK;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW) {
          ::SendMessageW(focus, BM_CLICK, 0, 0);
          return TRUE;
        }
      }
      UINT id = LOWORD(SendMessage(DM_GETDEFID));
      HWND ctl = ::GetDlgItem(m_hWnd, static_cast<int>(id));
      // A disabled default button only beeps, so Enter cannot get round the condition that
      // disabled it. If no control has the id, the command is still sent, with a null handle.
      if (ctl && !::IsWindowEnabled(ctl)) {
        MessageBeep(0);
        return TRUE;
      }
      SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
      return TRUE;
    }
    case VK_ESCAPE: {
      // A page leaves Escape to its sheet, whose Cancel it is.
      if (auto* page = dynamic_cast<CPropertyPage*>(this); page && page->GetSheet()) return FALSE;
      // The command is sent whether or not the dialog has a Cancel button, so Escape also works in
      // dialogs without one.
      HWND ctl = ::GetDlgItem(m_hWnd, IDCANCEL);
      SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
      return TRUE;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT: {
      if (code & DLGC_WANTARROWS) return FALSE;
      CWnd* f = CWnd::FromHandle(focus);
      if (!f) return FALSE;
      // Up and Left go back, Down and Right go forward within the current group. A single-control
      // group may give the same control again, which the next line ignores.
      CWnd* n = GetNextDlgGroupItem(f, msg->wParam == VK_UP || msg->wParam == VK_LEFT);
      if (n && n != f) {
        n->SetFocus();
        DWORD type = static_cast<DWORD>(GetWindowLongW(n->m_hWnd, GWL_STYLE)) & BS_TYPEMASK;
        // Clicking moves the check mark along with the focus and lets the dialog hear of it. Other
        // types only receive the focus.
        if (type == BS_AUTORADIOBUTTON) n->SendMessage(BM_CLICK);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

namespace {
// Falls back to the window's own handle if it has no top-level parent, and gives null for a null
// window.
HWND TopLevel(CWnd* w) {
  CWnd* t = w ? w->GetTopLevelParent() : nullptr;
  return t ? t->m_hWnd : (w ? w->m_hWnd : nullptr);
}
}  // namespace

// ---- data exchange ------------------------------------------------------------------------------

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  // Runs DoDataExchange in the given direction, and FALSE means a value was refused. Fields are
  // exchanged one after another, so on failure the members before the refused one already hold
  // their new values. Only CUserException is caught, and other exceptions pass to the caller.
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const CUserException&) {
    return FALSE;
  }
  return TRUE;
}

// Works only for handles that belong to a CDialog. It goes through the virtual
// PreTranslateMessage, so overrides take part.
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  auto* d = dynamic_cast<CDialog*>(CWnd::FromHandle(dialog));
  return d && msg ? d->PreTranslateMessage(msg) : FALSE;
}

// Remembers the control so that a later Fail can focus it. A range or length check must therefore
// directly follow the exchange of the value it checks.
HWND CDataExchange::PrepareCtrl(int id) {
  HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  m_hWndLastControl = h;
  m_bEditLastControl = FALSE;
  return h;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND h = PrepareCtrl(id);
  // Set after PrepareCtrl, which clears it. It makes Fail select the text of the rejected entry.
  m_bEditLastControl = TRUE;
  return h;
}

// Does not return: the exception unwinds DoDataExchange up to UpdateData. Code after a call to it
// is skipped, which is why callers need no return of their own.
void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl && IsWindow(m_hWndLastControl)) {
    ::SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
  }
  throw CUserException();
}

namespace {

CString ControlText(HWND h) {
  CWnd* w = CWnd::FromHandle(h);
  CString s;
  if (w) w->GetWindowText(s);
  return s;
}

void ShowDataError(const CString& text) { AfxMessageBox(text, MB_ICONEXCLAMATION); }

// Strips spaces and tabs at both ends, and text made only of those gives an empty string, which
// both parsers refuse.
std::string Trimmed(const CString& s) {
  std::string t = platform::ToUtf8(s.view());
  size_t a = t.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = t.find_last_not_of(" \t");
  return t.substr(a, b - a + 1);
}

// Accepts an optional sign and decimal digits, and writes out only on success. Where signs are not
// allowed "+5" still passes and "-5" is refused.
bool ParseInteger(const CString& s, long long& out, bool allowSign) {
  std::string t = Trimmed(s);
  if (t.empty()) return false;
  const char* p = t.c_str();
  const char* end = p + t.size();
  bool neg = false;
  if (*p == '+' || *p == '-') {
    if (!allowSign && *p == '-') return false;
    neg = *p == '-';
    ++p;
  }
  unsigned long long v = 0;
  auto r = std::from_chars(p, end, v);
  // The whole text must be used up, so "12a" fails although 12 was read. Parsing into an unsigned
  // type also refuses a second sign, as in "+-5".
  if (r.ec != std::errc() || r.ptr != end) return false;
  // Refuses magnitudes above LLONG_MAX, so neither the cast nor the negation below can overflow.
  if (v > static_cast<unsigned long long>(LLONG_MAX)) return false;
  out = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
  return true;
}

bool ParseReal(const CString& s, double& out) {
  std::string t = Trimmed(s);
  if (t.empty()) return false;
  const char* p = t.c_str();
  const char* end = p + t.size();
  // std::from_chars does not accept a leading plus, so it is stepped over. It also ignores the
  // locale: "1.5" is read and "1,5" is refused at the comma.
  if (*p == '+') ++p;
  double v = 0;
  auto r = std::from_chars(p, end, v);
  // Words such as "inf" and "nan" are parsed successfully, so the finite test is needed to turn
  // them away.
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return false;
  out = v;
  return true;
}

template <typename T>
void IntegerText(CDataExchange* dx, int id, T& value, long long lo, long long hi, bool allowSign) {
  // Shared by the integer overloads of DDX_Text. Entries are read as long long and checked against
  // lo and hi before they are narrowed: 40000 for a short exceeds 32767 and is refused instead of
  // wrapping round. On refusal value keeps its old content.
  HWND h = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    CString s;
    if (allowSign) s.Format(u"%lld", static_cast<long long>(value));
    else s.Format(u"%llu", static_cast<unsigned long long>(value));
    SetWindowTextW(h, s);
    return;
  }
  long long v = 0;
  if (!ParseInteger(ControlText(h), v, allowSign) || v < lo || v > hi) {
    // Only the BYTE overload passes exactly 0 and 255, so it alone gets the message that names the
    // limits.
    if (hi == 255 && lo == 0) ShowDataError(CString(u"Please enter an integer between 0 and 255."));
    else ShowDataError(CString(u"Please enter an integer."));
    dx->Fail();
  }
  value = static_cast<T>(v);
}

// The digit count is the number of significant digits. With 15, a double of 0.1 appears as 0.1 and
// not with the tail of its binary form. Floats use 6 for the same reason.
CString Number(double v, int digits) {
  CString s;
  s.Format(u"%.*g", digits, v);
  return s;
}

CString Number(long long v) {
  CString s;
  s.Format(u"%lld", v);
  return s;
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) value = ControlText(h);
  else SetWindowTextW(h, value);
}

// Each integer overload passes the full range of its own type, so the cast at the end of
// IntegerText cannot change the value.
void DDX_Text(CDataExchange* dx, int id, int& value) { IntegerText(dx, id, value, INT_MIN, INT_MAX, true); }
void DDX_Text(CDataExchange* dx, int id, UINT& value) { IntegerText(dx, id, value, 0, UINT_MAX, false); }
void DDX_Text(CDataExchange* dx, int id, long& value) { IntegerText(dx, id, value, LONG_MIN, LONG_MAX, true); }
void DDX_Text(CDataExchange* dx, int id, short& value) { IntegerText(dx, id, value, SHRT_MIN, SHRT_MAX, true); }
void DDX_Text(CDataExchange* dx, int id, BYTE& value) { IntegerText(dx, id, value, 0, 255, false); }

void DDX_Text(CDataExchange* dx, int id, double& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    SetWindowTextW(h, Number(value, 15));
    return;
  }
  double v = 0;
  if (!ParseReal(ControlText(h), v)) {
    ShowDataError(CString(u"Please enter a number."));
    dx->Fail();
  }
  value = v;
}

void DDX_Text(CDataExchange* dx, int id, float& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    SetWindowTextW(h, Number(value, 6));
    return;
  }
  double v = 0;
  // Anything beyond the largest float, such as 1e39, is refused here, because converting it to
  // float would be undefined.
  if (!ParseReal(ControlText(h), v) || std::abs(v) > 3.402823466e38) {
    ShowDataError(CString(u"Please enter a number."));
    dx->Fail();
  }
  value = static_cast<float>(v);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
  else ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// The id must be that of the group's first button. The value is the position of the checked one:
// with the second of three checked it is 1. On the way out a value of -1 matches no position and
// clears them all.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  if (!first) return;
  // Stands if no button of the group turns out to be checked.
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
    // A WS_GROUP style on a later sibling starts the next group. Without one, radio buttons
    // further on would be counted into this group.
    if (h != first && (GetWindowLongW(h, GWL_STYLE) & WS_GROUP)) break;
    DWORD type = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK;
    // Skipped before the index is raised, so labels between the buttons do not shift the
    // numbering.
    if (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) continue;
    if (dx->m_bSaveAndValidate) {
      if (::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
}

// The control reports no selection as -1, and setting -1 clears the selection, so "none" survives
// a round trip.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
  else ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = ControlText(h);
    return;
  }
  // CB_SELECTSTRING matches the beginning of an item, so "Red" can select "Reddish" if that comes
  // first. Only when nothing matches is the text put into the control directly. DDX_CBStringExact
  // is the variant for whole texts.
  if (::SendMessageW(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) == CB_ERR)
    SetWindowTextW(h, value);
}

void DDX_CBStringExact(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = ControlText(h);
    return;
  }
  // Searches the list from its start for an item equal to the whole text, so a longer item with
  // the same beginning is not selected.
  LRESULT i = ::SendMessageW(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
  if (i == CB_ERR) SetWindowTextW(h, value);
  else ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
  else ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_LBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    int i = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
    // With no item selected the value becomes empty rather than keeping its previous text.
    if (i < 0) {
      value.Empty();
      return;
    }
    CListBox* lb = static_cast<CListBox*>(CWnd::FromHandle(h));
    lb->GetText(i, value);
    return;
  }
  ::SendMessageW(h, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
}

void DDX_Scroll(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = GetScrollPos(h, SB_CTL);
  else SetScrollPos(h, SB_CTL, value, TRUE);
}

void DDX_DateTimeCtrl(CDataExchange* dx, int id, SYSTEMTIME& value, bool* none) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    SYSTEMTIME st{};
    LRESULT r = ::SendMessageW(h, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
    if (none) *none = r == GDT_NONE;
    // If the picker holds no date, value keeps its old content and only *none tells the caller. A
    // caller that passes no flag cannot distinguish this from an unchanged date.
    if (r == GDT_VALID) value = st;
    return;
  }
  if (none && *none) ::SendMessageW(h, DTM_SETSYSTEMTIME, GDT_NONE, 0);
  else ::SendMessageW(h, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&value));
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // UpdateData runs many times in a dialog's life, but a control is attached only once, so an
  // object that already has a window is left alone.
  if (control.m_hWnd) return;
  HWND h = dx->PrepareCtrl(id);
  if (h) control.SubclassWindow(h);
}

namespace {
template <typename T>
void RangeInt(CDataExchange* dx, T value, T lo, T hi) {
  // Checks only when saving, and both limits are allowed values. It reports on the control
  // prepared last, so it must come right after the matching DDX_Text call.
  if (!dx->m_bSaveAndValidate || (value >= lo && value <= hi)) return;
  ShowDataError(Format1(u"Please enter an integer between %1 and %2.", Number(static_cast<long long>(lo)),
                        Number(static_cast<long long>(hi))));
  dx->Fail();
}
}  // namespace

void DDV_MinMaxInt(CDataExchange* dx, int value, int lo, int hi) { RangeInt(dx, value, lo, hi); }
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT lo, UINT hi) { RangeInt(dx, value, lo, hi); }
void DDV_MinMaxLong(CDataExchange* dx, long value, long lo, long hi) { RangeInt(dx, value, lo, hi); }

void DDV_MinMaxDouble(CDataExchange* dx, double value, double lo, double hi) {
  // Phrased as "inside the range" rather than "outside", so a value that compares false with
  // everything, such as NaN, is refused too.
  if (!dx->m_bSaveAndValidate || (value >= lo && value <= hi)) return;
  ShowDataError(Format1(u"Please enter a number between %1 and %2.", Number(lo, 15), Number(hi, 15)));
  dx->Fail();
}

void DDV_MinMaxFloat(CDataExchange* dx, float value, float lo, float hi) {
  if (!dx->m_bSaveAndValidate || (value >= lo && value <= hi)) return;
  ShowDataError(Format1(u"Please enter a number between %1 and %2.", Number(lo, 6), Number(hi, 6)));
  dx->Fail();
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int count) {
  // When loading, it limits what can be typed into the control prepared last, so it belongs
  // straight after that control's DDX_Text. When saving, it still checks the length, as text may
  // have been set by the program.
  if (!dx->m_bSaveAndValidate) {
    if (dx->m_hWndLastControl) ::SendMessageW(dx->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(count), 0);
    return;
  }
  if (value.GetLength() <= count) return;
  ShowDataError(Format1(u"Please enter no more than %1 characters.", Number(static_cast<long long>(count))));
  dx->Fail();
}

// ---- property sheets ---------------------------------------------------------------------------

CString CPropertyPage::GetTitle() const {
  // A title set on the page wins over its template's caption. The sheet uses the result as the
  // label of the page's tab.
  if (!m_strTitle.IsEmpty()) return m_strTitle;
  const DialogTemplate* t = GetTemplate();
  return t ? CString(t->caption) : CString();
}

CPropertySheet::CPropertySheet(LPCWSTR caption, CWnd* parent, UINT selectPage)
    : m_strCaption(caption ? caption : u""), m_pParentWnd(parent), m_nStartPage(selectPage) {}

CPropertySheet::~CPropertySheet() {
  if (m_hWnd) DestroyWindow();
}

// Keeps the pointer and does not take ownership, so the page must outlive its use by the sheet.
// Only a tab is added to an open sheet, and the page's window is made when it is first activated.
void CPropertySheet::AddPage(CPropertyPage* page) {
  if (!page) return;
  page->m_pSheet = this;
  m_pages.push_back(page);
  if (m_hWnd) m_tab.InsertItem(static_cast<int>(m_pages.size()) - 1, page->GetTitle());
}

void CPropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  CPropertyPage* page = m_pages[static_cast<size_t>(index)];
  if (index == m_active) {
    // Moves to the page before, or to the second page if the first one goes, so that the sheet has
    // an active page after the removal.
    int other = index == 0 ? 1 : index - 1;
    if (other < GetPageCount()) SetActivePage(other);
  }
  if (page->m_hWnd) page->DestroyWindow();
  m_pages.erase(m_pages.begin() + index);
  // Positions behind the removed page move down by one. Removing page 0 while it is active first
  // activates page 1, which then becomes 0 here.
  if (m_active > index) --m_active;
  if (m_hWnd) m_tab.DeleteItem(index);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

// Gives null while no page is active, because GetPage refuses the index -1.
CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(m_active); }

int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
  auto it = std::find(m_pages.begin(), m_pages.end(), page);
  return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

CTabCtrl* CPropertySheet::GetTabControl() const { return m_tab.m_hWnd ? const_cast<CTabCtrl*>(&m_tab) : nullptr; }

void CPropertySheet::SetTitle(LPCWSTR title) {
  m_strCaption = title ? title : u"";
  if (m_hWnd) SetWindowText(m_strCaption);
}

// Takes the tab control's rectangle in the sheet's coordinates, reduces it to the area inside the
// tabs and puts the page there, on top of the tab control.
void CPropertySheet::LayoutPage(CPropertyPage* page) {
  if (!page || !page->m_hWnd || !m_tab.m_hWnd) return;
  RECT r;
  m_tab.GetWindowRect(&r);
  ScreenToClient(&r);
  m_tab.AdjustRect(FALSE, &r);
  ::SetWindowPos(page->m_hWnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
}

// Switches pages, and FALSE means the old page stays: the index was bad, its OnKillActive refused,
// or the new page could not be created. Before the sheet has a window the index is only noted as
// the start page for DoModal.
BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  if (!m_hWnd) {
    m_nStartPage = static_cast<UINT>(index);
    return TRUE;
  }
  if (index == m_active) return TRUE;
  CPropertyPage* cur = GetActivePage();
  if (cur && cur->m_hWnd && !cur->OnKillActive()) return FALSE;
  CPropertyPage* next = m_pages[static_cast<size_t>(index)];
  if (!next->m_hWnd) {
    // Pages are made when they are first shown.
    if (!next->CreateDialogWindow(m_hWnd, true)) return FALSE;
    LayoutPage(next);
    // Runs after the layout, so the page's OnInitDialog sees its final size.
    next->InitDialog();
  }
  // The old page is hidden only now that the new one exists, so a failed creation leaves the sheet
  // as it was.
  if (cur && cur->m_hWnd) cur->ShowWindow(SW_HIDE);
  m_active = index;
  LayoutPage(next);
  next->ShowWindow(SW_SHOWNA);
  // Brings the tabs into line when the change came from code. After a click on a tab the selection
  // already matches.
  if (m_tab.GetCurSel() != index) m_tab.SetCurSel(index);
  next->OnSetActive();
  return TRUE;
}

void CPropertySheet::EndDialog(int result) {
  m_nModalResult = result;
  m_bEnded = true;
  platform::detail::WakeQueue();
}

// Asks the active page to validate, then applies the pages in order. It stops at the first
// refusal, and pages applied before that stay applied.
BOOL CPropertySheet::ApplyAll() {
  CPropertyPage* cur = GetActivePage();
  if (cur && cur->m_hWnd && !cur->OnKillActive()) return FALSE;
  for (size_t i = 0; i < m_pages.size(); ++i) {
    CPropertyPage* p = m_pages[i];
    // A page without a window was never shown, so there is no input of its to apply.
    if (!p->m_hWnd) continue;
    if (!p->OnApply()) {
      // Brings the refusing page forward so that the user sees what has to be corrected.
      SetActivePage(static_cast<int>(i));
      return FALSE;
    }
    p->SetModified(FALSE);
  }
  return TRUE;
}

void CPropertySheet::CancelAll() {
  for (CPropertyPage* p : m_pages)
    if (p->m_hWnd) p->OnReset();
}

BOOL CPropertySheet::OnInitDialog() { return TRUE; }

// Runs after the active page has declined Escape in PreTranslate's walk up the parents. A focused
// control that wants all keys keeps it.
BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || msg->message != WM_KEYDOWN || msg->wParam != VK_ESCAPE) return FALSE;
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
  HWND focus = ::GetFocus();
  if (focus && (::SendMessageW(focus, WM_GETDLGCODE, msg->wParam, 0) & DLGC_WANTALLKEYS)) return FALSE;
  PressButton(PSBTN_CANCEL);
  return TRUE;
}

// Initialisation and the tab control's notifications are dealt with first. The message map comes
// next, and the built-in buttons and sheet messages apply only if no handler took the message.
LRESULT CPropertySheet::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) return OnInitDialog();
  LRESULT result = 0;
  if (msg == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && hdr->idFrom == AFX_IDC_TAB_CONTROL && hdr->hwndFrom == m_tab.m_hWnd) {
      if (hdr->code == TCN_SELCHANGING) {
        CPropertyPage* cur = GetActivePage();
        // TRUE tells the tab control to stay on its current tab, so a page that fails its check is
        // not left.
        return cur && cur->m_hWnd && !cur->OnKillActive() ? TRUE : FALSE;
      }
      if (hdr->code == TCN_SELCHANGE) {
        int want = m_tab.GetCurSel();
        CPropertyPage* cur = GetActivePage();
        // The kill-active check already ran for TCN_SELCHANGING.
        if (cur && cur->m_hWnd) cur->ShowWindow(SW_HIDE);
        // With no active page recorded, SetActivePage neither returns early nor calls OnKillActive
        // a second time for the page just left.
        m_active = -1;
        SetActivePage(want);
        return 0;
      }
    }
  }
  if (OnWndMsg(msg, wParam, lParam, &result)) return result;
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
        if (ApplyAll()) EndDialog(IDOK);
        return 0;
      }
      if (LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == BN_CLICKED) {
        CancelAll();
        EndDialog(IDCANCEL);
        return 0;
      }
      break;
    case PSM_PRESSBUTTON:
      switch (static_cast<int>(wParam)) {
        case PSBTN_OK:
        case PSBTN_FINISH:
          if (ApplyAll()) EndDialog(IDOK);
          return TRUE;
        // Apply leaves the sheet open and reports whether every opened page accepted.
        case PSBTN_APPLYNOW: return ApplyAll();
        case PSBTN_CANCEL:
          CancelAll();
          EndDialog(IDCANCEL);
          return TRUE;
        default: return FALSE;
      }
    case PSM_SETCURSEL: return SetActivePage(static_cast<int>(wParam));
    case PSM_GETTABCONTROL: return reinterpret_cast<LRESULT>(m_tab.m_hWnd);
    case PSM_GETCURRENTPAGEHWND: return reinterpret_cast<LRESULT>(GetActivePage() ? GetActivePage()->m_hWnd : nullptr);
    case WM_CLOSE:
      CancelAll();
      EndDialog(IDCANCEL);
      return 0;
    default: break;
  }
  return DefWindowProc(msg, wParam, lParam);
}

// Modal run of the sheet, built like CDialog::DoModal, with -1 if it has no pages or its window
// cannot be made. The tab control must exist before a page is activated, because the page's
// position is derived from it.
INT_PTR CPropertySheet::DoModal() {
  if (m_pages.empty()) return -1;
  CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  HWND owner = parent ? TopLevel(parent) : nullptr;
  bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
  if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
  m_bEnded = false;
  m_nModalResult = -1;
  m_active = -1;
  const DialogTemplate* first = m_pages.front()->GetTemplate();
  // The sheet has no template of its own, so a script for it is registered under the id of its
  // first page's template.
  auto script = platform::ui::hooks::TakeDialogScript(first ? first->id : 0);
  SIZE screen = platform::GetScreenSize();
  if (!CreateEx(0, u"#32770", m_strCaption, WS_POPUP | WS_CAPTION, 0, 0, screen.cx, screen.cy, owner, 0)) {
    if (ownerWasEnabled) ::EnableWindow(owner, TRUE);
    return -1;
  }
  RECT cr;
  GetClientRect(&cr);
  // The tab control lies under the pages: it paints only what they leave
  // free, so a repaint of its tabs never covers the page's controls.
  m_tab.CreateEx(0, kTabControl, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | TCS_BOTTOM, cr, this,
                 AFX_IDC_TAB_CONTROL);
  for (size_t i = 0; i < m_pages.size(); ++i) m_tab.InsertItem(static_cast<int>(i), m_pages[i]->GetTitle());
  // A start page past the end falls back to the last one: 7 with three pages becomes 2.
  int start = static_cast<int>(std::min<size_t>(m_nStartPage, m_pages.size() - 1));
  m_tab.SetCurSel(start);
  SetActivePage(start);
  // Sent after the start page is in place, so an OnInitDialog override can work with the tabs and
  // the active page.
  SendMessage(WM_INITDIALOG, 0, 0);
  if (m_hWnd && !m_bEnded) ShowWindow(SW_SHOW);
  if (CPropertyPage* p = GetActivePage(); p && p->m_hWnd) {
    if (CWnd* f = p->GetNextDlgTabItem(nullptr)) f->SetFocus();
  }
  if (m_hWnd && !m_bEnded && script) {
    platform::PaintPendingWindows();
    script(m_hWnd);
  }
  // Unlike a plain dialog, the forced end first calls CancelAll, so that opened pages get their
  // OnReset.
  RunModal(m_hWnd, &m_bEnded, [this] {
    CancelAll();
    EndDialog(IDCANCEL);
  }, "property sheet");
  if (ownerWasEnabled && IsWindow(owner)) ::EnableWindow(owner, TRUE);
  if (m_hWnd) DestroyWindow();
  if (owner && IsWindow(owner) && ::IsWindowVisible(owner)) ::SetActiveWindow(owner);
  m_active = -1;
  return m_nModalResult;
}

// ---- the shell ---------------------------------------------------------------------------------

BOOL SHInitDialog(PSHINITDLGINFO info) {
  if (!info || !IsWindow(info->hDlg)) return FALSE;
  // Without this mask bit dwFlags is not meant to be read, so the call succeeds without recording
  // or resizing anything.
  if (!(info->dwMask & SHIDIM_FLAGS)) return TRUE;
  Shell().dialogFlags[info->hDlg] = info->dwFlags;
  SIZE screen = platform::GetScreenSize();
  if (info->dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR | SHIDIF_SIZEDLG)) {
    // Full screen below the task bar; with a menu bar its row stays free.
    int top = Shell().taskBar ? GetSystemMetrics(SM_CYCAPTION) : 0;
    int bottom = screen.cy;
    // With a 320 pixel high screen and 26 for both the caption and the menu height, SHIDIF_SIZEDLG
    // alone covers 26 to 294. SHIDIF_FULLSCREENNOMENUBAR takes the menu row as well, down to 320.
    if ((info->dwFlags & SHIDIF_SIZEDLG) && !(info->dwFlags & SHIDIF_FULLSCREENNOMENUBAR)) bottom -= GetSystemMetrics(SM_CYMENU);
    SetWindowPos(info->hDlg, nullptr, 0, top, screen.cx, bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

// The window argument is ignored, as the state applies to the whole screen. Parts not mentioned
// keep their state, and if both show and hide are given, hide wins because it is tested second.
BOOL SHFullScreen(HWND, DWORD state) {
  ShellState& s = Shell();
  if (state & SHFS_SHOWTASKBAR) s.taskBar = true;
  if (state & SHFS_HIDETASKBAR) s.taskBar = false;
  if (state & SHFS_SHOWSIPBUTTON) s.sipButton = true;
  if (state & SHFS_HIDESIPBUTTON) s.sipButton = false;
  if (state & SHFS_SHOWSTARTICON) s.startIcon = true;
  if (state & SHFS_HIDESTARTICON) s.startIcon = false;
  return TRUE;
}

namespace platform::shell {
bool TaskBarVisible() { return Shell().taskBar; }
bool SipButtonVisible() { return Shell().sipButton; }
bool StartIconVisible() { return Shell().startIcon; }
// Returns 0 both for a dialog that made no SHInitDialog call and for one that passed no flags.
DWORD DialogInitFlags(HWND dialog) {
  auto it = Shell().dialogFlags.find(dialog);
  return it == Shell().dialogFlags.end() ? 0 : it->second;
}
// Puts the bars and the dialog flags back to their starting values but carries the application
// title over.
void Reset() {
  CString title = Shell().appTitle;
  Shell() = ShellState();
  Shell().appTitle = title;
}
void SetAppTitle(const CString& title) { Shell().appTitle = title; }
const CString& AppTitle() { return Shell().appTitle; }
}  // namespace platform::shell

// ---- message boxes ------------------------------------------------------------------------------

namespace {

// Each pair is the answer and its label, in the order the buttons stand from left to right.
struct BoxButtons {
  std::vector<std::pair<int, const char16_t*>> buttons;
  int escape = 0;  // the answer of Escape or closing; 0: none
};

// The low four bits of the type are a number that selects the button set, and unknown numbers give
// a single OK. Abort/Retry/Ignore and Yes/No have no escape answer, so the user has to choose a
// button.
BoxButtons ButtonsOf(UINT type) {
  switch (type & 0xf) {
    case MB_OKCANCEL: return {{{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {{{IDABORT, u"Abort"}, {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"}}, 0};
    case MB_YESNOCANCEL: return {{{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}}, IDCANCEL};
    case MB_YESNO: return {{{IDYES, u"Yes"}, {IDNO, u"No"}}, 0};
    case MB_RETRYCANCEL: return {{{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}}, IDCANCEL};
    default: return {{{IDOK, u"OK"}}, IDOK};
  }
}

int DefaultAnswer(UINT type) {
  BoxButtons b = ButtonsOf(type);
  // The default button's position is held in bits 8 to 11: 0x100 means the second button. A
  // position past the end is limited to the last button, so 0x300 on a Yes/No box gives No.
  size_t def = (type >> 8) & 0xf;
  return b.buttons[std::min(def, b.buttons.size() - 1)].first;
}

// The answer that does nothing, for a run ended by a signal: the box's
// Cancel, else its No, else its first button (OK; Abort).
int DoNothingAnswer(UINT type) {
  BoxButtons b = ButtonsOf(type);
  if (b.escape) return b.escape;
  for (const auto& button : b.buttons)
    if (button.first == IDNO) return IDNO;
  return b.buttons.front().first;
}

// A dialog whose template is built in memory. The text decides the size, so OnInitDialog measures
// it, resizes the window and creates the controls there. The base class keeps a pointer to tmpl_,
// whose caption points into caption_, so both have to be members and not temporaries.
class CMessageBoxDialog : public CDialog {
 public:
  CMessageBoxDialog(const std::u16string& text, const std::u16string& caption, UINT type, HWND owner)
      : text_(text), type_(type) {
    tmpl_.id = kMessageBoxTemplateId;
    caption_ = caption;
    tmpl_.caption = caption_.c_str();
    tmpl_.style = WS_POPUP | WS_CAPTION;
    tmpl_.fontFace = u"Arial";
    tmpl_.fontSize = 9;
    SetTemplate(&tmpl_);
    owner_ = owner;
    m_pParentWnd = CWnd::FromHandle(owner);
  }

  BOOL OnInitDialog() override {
    BoxButtons b = ButtonsOf(type_);
    SIZE screen = platform::GetScreenSize();
    int maxW = screen.cx - 16;
    int icon = (type_ & 0xf0) ? 40 : 8;
    // The text may use the width left after the icon column and the margin: on a 240 pixel screen
    // with an icon that is 224 - 40 - 8 = 176 pixels. DT_CALCRECT then extends the rectangle to
    // the wrapped height without drawing.
    RECT tr{0, 0, maxW - icon - 8, 0};
    HDC dc = ::GetDC(m_hWnd);
    SelectObject(dc, m_hFont);
    DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    ::ReleaseDC(m_hWnd, dc);
    int bw = 60, bh = 22;
    // Each button takes 66 pixels including its gap, and the last gap is dropped: three buttons
    // need 3 * 66 - 6 = 192.
    int buttonsW = static_cast<int>(b.buttons.size()) * (bw + 6) - 6;
    int cw = std::min(maxW, std::max(static_cast<int>(tr.right) + icon + 16, buttonsW + 16));
    // At least 32 pixels, which leaves room for the round mark painted beside a single line of
    // text.
    int textH = std::max(static_cast<int>(tr.bottom), 32);
    int ch = textH + bh + 28;
    RECT in = platform::ui::ClientInsets(platform::ui::State(m_hWnd));
    int ww = cw + in.left + in.right, wh = ch + in.top + in.bottom;
    ::SetWindowPos(m_hWnd, nullptr, (screen.cx - ww) / 2, (screen.cy - wh) / 2, ww, wh, SWP_NOZORDER | SWP_NOACTIVATE);
    HWND t = CreateWindowExW(0, kStatic, text_.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, icon, 10, cw - icon - 8, textH,
                             m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(0xFFFF)), nullptr, nullptr);
    ::SendMessageW(t, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
    int x = (cw - buttonsW) / 2;
    size_t def = std::min<size_t>((type_ >> 8) & 0xf, b.buttons.size() - 1);
    for (size_t i = 0; i < b.buttons.size(); ++i) {
      DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      HWND btn = CreateWindowExW(0, kButton, b.buttons[i].second, style, x, ch - bh - 8, bw, bh, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(b.buttons[i].first)), nullptr, nullptr);
      ::SendMessageW(btn, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
      if (i == def) {
        SetDefID(static_cast<UINT>(b.buttons[i].first));
        ::SetFocus(btn);
      }
      x += bw + 6;
    }
    // The focus is already on the default button. TRUE would make InitDialog move it to the first
    // tab stop.
    return FALSE;
  }

  void OnOK() override { EndDialog(IDOK); }
  void OnCancel() override {
    // A box without an escape answer ignores Escape and closing, so a choice must be made. Once
    // the run is ending, it closes with the answer that does nothing.
    int esc = ButtonsOf(type_).escape;
    if (esc) EndDialog(esc);
    else if (g_cancelEveryDialog) EndDialog(DoNothingAnswer(type_));
  }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    int id = LOWORD(wParam);
    // Takes the answers from Abort to No directly, since the base class has no handlers for them.
    // OK and Cancel go on to the message map and reach OnOK and OnCancel.
    if (id != IDOK && id != IDCANCEL && id >= IDABORT && id <= IDNO) {
      EndDialog(id);
      return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
  }

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_PAINT && (type_ & 0xf0)) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(m_hWnd, &ps);
      UINT icon = type_ & 0xf0;
      COLORREF c = icon == MB_ICONSTOP ? RGB(200, 0, 0) : icon == MB_ICONEXCLAMATION ? RGB(230, 170, 0) : RGB(0, 80, 200);
      const char16_t* mark = icon == MB_ICONSTOP ? u"X" : icon == MB_ICONEXCLAMATION ? u"!" : icon == MB_ICONQUESTION ? u"?" : u"i";
      HBRUSH b = CreateSolidBrush(c);
      HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, GetStockObject(NULL_PEN));
      Ellipse(dc, 8, 10, 32, 34);
      // The brush must be deselected before it is deleted, because GDI does not delete an object
      // still selected into a device context.
      SelectObject(dc, ob);
      SelectObject(dc, op);
      DeleteObject(b);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      RECT r{8, 10, 32, 34};
      DrawTextW(dc, mark, 1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
      EndPaint(m_hWnd, &ps);
      return 0;
    }
    return CDialog::WindowProc(msg, wParam, lParam);
  }

 private:
  DialogTemplate tmpl_;
  std::u16string text_, caption_;
  UINT type_;
  HWND owner_ = nullptr;
};

}  // namespace

namespace {

void EchoMessageBox(const std::u16string& text, const std::u16string& caption, int answer) {
  if (!platform::ui::g_echoMessageBoxes.load()) return;
  std::string line = platform::ToUtf8(text);
  // Line breaks become spaces so that each box takes one line of the output.
  for (char& ch : line)
    if (ch == '\r' || ch == '\n') ch = ' ';
  std::fprintf(stderr, "plotmark: message box \"%s\": %s (answer %d)\n", platform::ToUtf8(caption).c_str(),
               line.c_str(), answer);
  std::fflush(stderr);
}

}  // namespace

void platform::ui::EchoScreenMessage(const char16_t* where, const char16_t* text) {
  // Null or empty text writes nothing, and a null place is written as an empty name.
  if (!g_echoMessageBoxes.load() || !text || !*text) return;
  std::string line = platform::ToUtf8(std::u16string(text));
  for (char& ch : line)
    if (ch == '\r' || ch == '\n') ch = ' ';
  std::fprintf(stderr, "plotmark: %s: %s\n", platform::ToUtf8(std::u16string(where ? where : u"")).c_str(), line.c_str());
  std::fflush(stderr);
}

namespace {

// The name of the button an answer stands for ("No").
const char16_t* AnswerName(UINT type, int answer) {
  for (const auto& button : ButtonsOf(type).buttons)
    if (button.first == answer) return button.second;
  return u"?";
}

// A message box; `kept` (or null) names what the question's Yes would
// destroy, which is kept when no one is there to answer.
int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, const char16_t* kept) {
  std::u16string t = text ? text : u"";
  std::u16string c = caption ? caption : u"Error";
  int answer = 0;
  // Ways to answer, in order of precedence: the end of the run, a prepared answer, the automatic
  // answer when nobody can reply, and only then a real dialog. Each path records and echoes its
  // answer.
  if (g_cancelEveryDialog) {
    answer = DoNothingAnswer(type);
    platform::ui::hooks::RecordMessageBox(t, c, type, answer);
    EchoMessageBox(t, c, answer);
    return answer;
  }
  if (platform::ui::hooks::TakeMessageBoxAnswer(&answer)) {
    platform::ui::hooks::RecordMessageBox(t, c, type, answer);
    EchoMessageBox(t, c, answer);
    return answer;
  }
  auto script = platform::ui::hooks::TakeDialogScript(kMessageBoxTemplateId);
  if ((!platform::ui::hooks::Interactive() || g_unattendedAccept) && !script) {
    // When nobody is there the default button is taken, but a question that would destroy
    // something gets the harmless answer instead: a Yes/No box with Yes as default is answered No.
    answer = kept ? DoNothingAnswer(type) : DefaultAnswer(type);
    platform::ui::hooks::RecordMessageBox(t, c, type, answer);
    EchoMessageBox(t, c, answer);
    if (kept) {
      // Said whether or not message boxes are written out: the program
      // answered for the user.
      std::string line = platform::ToUtf8(t);
      for (char& ch : line)
        if (ch == '\r' || ch == '\n') ch = ' ';
      std::fprintf(stderr, "plotmark: no one to answer \"%s\": answered %s, kept: %s\n", line.c_str(),
                   platform::ToUtf8(std::u16string(AnswerName(type, answer))).c_str(),
                   platform::ToUtf8(std::u16string(kept)).c_str());
      std::fflush(stderr);
    }
    return answer;
  }
  // The script was taken only to learn whether there is one. It is put back because DoModal
  // fetches it again under the same id.
  if (script) platform::ui::hooks::PushDialogScript(kMessageBoxTemplateId, std::move(script), true);
  // The box belongs to the window the user is working in: a dialog over the
  // owner (or over the main window) owns it, so it shows above that dialog.
  HWND base = owner ? owner : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
  CMessageBoxDialog dlg(t, c, type, base ? GetLastActivePopup(base) : nullptr);
  answer = static_cast<int>(dlg.DoModal());
  // DoModal gives -1 if the box could not be opened, which is no button's id, so the answer is
  // chosen as if nobody were there.
  if (answer <= 0) answer = kept ? DoNothingAnswer(type) : DefaultAnswer(type);
  platform::ui::hooks::RecordMessageBox(t, c, type, answer);
  EchoMessageBox(t, c, answer);
  return answer;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return ShowMessageBox(owner, text, caption, type, nullptr);
}

int platform::ui::AskBeforeDestroying(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, LPCWSTR kept) {
  // A missing name becomes "?" because ShowMessageBox tells a destructive question from a plain
  // one by whether this pointer is null.
  return ShowMessageBox(owner, text, caption, type, kept && *kept ? kept : u"?");
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
  // A null caption is replaced by the application's title here. Passed on as null it would appear
  // as "Error".
  return ::MessageBoxW(m_hWnd, text, caption ? caption : platform::shell::AppTitle().GetString(), type);
}

// The box belongs to the main window if there is one, and the unnamed third argument is ignored.
int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  CWnd* main = AfxGetMainWnd();
  return ::MessageBoxW(main ? main->m_hWnd : nullptr, text, platform::shell::AppTitle(), type);
}
