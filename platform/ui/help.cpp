/*
 * Turns HTML-like help text into topics made of blocks and shows them in a modal dialog.
 * ShowHelpFile reads the bytes, ParseHelpText cuts them at block tags and passes the pieces
 * through CleanText, and the result moves into the dialog, which owns it while the viewer is open.
 * The dialog lists the topic titles and hands the chosen topic by pointer to the text window,
 * which measures, draws and scrolls it. The scroll position lives in the text window; the scroll
 * bar only mirrors it. While requests are recorded, neither the file nor the dialog is opened.
 */
#include "platform/ui/help.h"

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/gdi/afxgdi.h"
#include "platform/ui/dialog.h"

namespace platform {

namespace {

bool g_record = false;
std::vector<CString> g_requests;

// ---- reading the file -----------------------------------------------------------------

// Entities, and runs of white space as one space.
std::u16string CleanText(std::u16string_view raw, bool keepLines) {
  std::u16string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    char16_t c = raw[i];
    // Entities are decoded in one pass, so "&amp;lt;" yields the text "&lt;" and not "<". An
    // ampersand that starts no listed entity stays as it is.
    if (c == u'&') {
      static const struct {
        std::u16string_view name;
        char16_t c;
      } kEntities[] = {{u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}, {u"&quot;", u'"'}, {u"&nbsp;", u' '}};
      bool found = false;
      for (const auto& e : kEntities)
        if (raw.substr(i, e.name.size()) == e.name) {
          out += e.c;
          // One less than the name's length, because the loop's own ++i takes the last step: for
          // "&lt;" i moves by 3 and then by 1.
          i += e.name.size() - 1;
          found = true;
          break;
        }
      if (!found) out += c;
      continue;
    }
    // A carriage return goes with its line feed; a zero would end the text
    // where the viewer takes it.
    if (c == u'\r' || c == u'\0') continue;
    if (keepLines) {
      out += c;
    } else if (c == u' ' || c == u'\t' || c == u'\n') {
      if (!out.empty() && out.back() != u' ') out += u' ';
    } else {
      out += c;
    }
  }
  // For a block of nothing but line feeds the search gives npos, and std::min turns that into the
  // full size, so the block ends up empty. Blanks at the start stay, since they are the first
  // line's indentation.
  if (keepLines) {
    // The leading line feeds go in one erase: one at a time costs a copy of
    // the rest of the block for each.
    out.erase(0, std::min(out.find_first_not_of(u'\n'), out.size()));
    while (!out.empty() && (out.back() == u'\n' || out.back() == u' ')) out.pop_back();
  } else {
    while (!out.empty() && out.back() == u' ') out.pop_back();
    // Plain white space is never added to an empty string, so a blank in front can only come from
    // &nbsp;.
    if (!out.empty() && out.front() == u' ') out.erase(out.begin());
  }
  return out;
}

// Folds ASCII letters only, which is enough to compare tag names.
std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

}  // namespace

// Raw text gathers in pending until a known block tag, opening or closing, flushes it as the
// element in open. Closing tags are therefore optional: in "<p>Use<li>first" the <li> stores "Use"
// as a paragraph and opens a bullet. Entities are decoded only at the flush, after the tags have
// been split off, so "&lt;path&gt;" is never taken for a tag.
HelpFile ParseHelpText(std::string_view utf8) {
  const CString whole = FromUtf8(utf8);
  const std::u16string_view text = whole.view();
  HelpFile file;
  // What the text that follows belongs to: the open element, or none.
  std::u16string open;
  std::u16string pending;
  // Gives the topic that blocks go to, making one if text comes before any <h1>. It takes the
  // title as read so far; a <title> that follows later does not rename it.
  auto topic = [&]() -> HelpTopic& {
    if (file.topics.empty()) file.topics.push_back(HelpTopic{file.title, {}});
    return file.topics.back();
  };
  auto flush = [&](const std::u16string& element) {
    const bool pre = element == u"pre";
    const std::u16string clean = CleanText(pending, pre);
    pending.clear();
    // Nothing is stored for an empty element, so the white space between tags makes no paragraphs
    // and an empty <h1> starts no topic.
    if (clean.empty()) return;
    const CString value(clean.c_str());
    if (element == u"title") {
      file.title = value;
    } else if (element == u"h1") {
      file.topics.push_back(HelpTopic{value, {}});
    } else {
      const HelpBlock::Kind kind = element == u"h2"  ? HelpBlock::kHeading
                                   : element == u"li" ? HelpBlock::kBullet
                                   : pre              ? HelpBlock::kPreformatted
                                                      : HelpBlock::kParagraph;
      topic().blocks.push_back(HelpBlock{kind, value});
    }
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'<') {
      pending += text[i++];
      continue;
    }
    const size_t end = text.find(u'>', i);
    // With no ">" left, the rest is kept as text: "plain < text" comes out whole.
    if (end == std::u16string_view::npos) {
      pending += text.substr(i);
      break;
    }
    std::u16string tag = Lower(text.substr(i + 1, end - i - 1));
    i = end + 1;
    if (tag.rfind(u"!--", 0) == 0) {  // a comment: up to its end
      const size_t close = text.find(u"-->", i - 1);
      i = close == std::u16string_view::npos ? text.size() : close + 3;
      continue;
    }
    const bool closing = !tag.empty() && tag[0] == u'/';
    // The slash has to go before the cut below, which stops at a slash and would leave "/p" as an
    // empty name. The cut drops attributes and the slash of "br/".
    if (closing) tag.erase(0, 1);
    tag = tag.substr(0, tag.find_first_of(u" \t\r\n/"));
    // A break stays inside its element: a line feed in preformatted text, elsewhere a blank that
    // may merge with its neighbours.
    if (tag == u"br") {
      pending += open == u"pre" ? u"\n" : u" ";
      continue;
    }
    static const std::u16string_view kKnown[] = {u"title", u"h1", u"h2", u"h3", u"p", u"li", u"pre", u"ul", u"ol"};
    // An unknown tag leaves pending and open untouched, so the text on both sides of it runs on in
    // the same block.
    if (std::find(std::begin(kKnown), std::end(kKnown), tag) == std::end(kKnown)) continue;  // b, i, a ...
    // Every block element ends the text before it.
    flush(open.empty() ? std::u16string(u"p") : open);
    // After a closing tag or a list tag no element is open, and text that follows counts as a
    // paragraph: "<li>second</ul>tail" gives a bullet and then a paragraph. h3 is stored as h2, as
    // there is one kind of heading.
    open = closing || tag == u"ul" || tag == u"ol" ? std::u16string() : (tag == u"h3" ? u"h2" : tag);
  }
  // The last element may have no closing tag, so what is still pending is stored here.
  flush(open.empty() ? std::u16string(u"p") : open);
  return file;
}

CString HelpTopicText(const HelpTopic& topic) {
  CString text;
  for (const HelpBlock& block : topic.blocks) {
    if (!text.IsEmpty()) text += u"\r\n";
    if (block.kind == HelpBlock::kBullet) text += u"\x2022 ";
    CString value = block.text;
    // Preformatted text holds bare line feeds after parsing; they become the same CR LF pairs that
    // separate the blocks.
    if (block.kind == HelpBlock::kPreformatted) value.Replace(u"\n", u"\r\n");
    text += value;
  }
  return text;
}

namespace {

// ---- the viewer -----------------------------------------------------------------------

// The text of one topic, laid out for the window's width and drawn from the
// scroll position down.
class CHelpTextWnd : public CWnd {
 public:
  // Keeps the pointers without copying, so the topic and the fonts must outlive their use here.
  // Painting works from the blocks; the window text is a plain copy of the same content. The
  // parent is not told of the reset to the top, so the caller updates the scroll bar.
  void SetTopic(const HelpTopic* topic, CFont* normal, CFont* bold, CFont* fixed) {
    m_topic = topic;
    m_normal = normal;
    m_bold = bold;
    m_fixed = fixed;
    SetWindowText(topic ? HelpTopicText(*topic) : CString());
    Layout();
    m_scroll = 0;
    Invalidate();
  }
  int ContentHeight() const { return m_height; }
  int PageHeight() const {
    CRect client;
    GetClientRect(&client);
    return client.Height();
  }
  int ScrollPosition() const { return m_scroll; }
  // Clamps to the last full page: with content 900 high and a page of 200, pos ends up within 0 to
  // 700. The parent is told by WM_APP only when the position really changes, which keeps the
  // scroll bar in step during a drag.
  void ScrollTo(int pos) {
    pos = std::max(0, std::min(pos, std::max(0, m_height - PageHeight())));
    if (pos == m_scroll) return;
    m_scroll = pos;
    Invalidate();
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_APP, 0, 0);
  }

 protected:
  void OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    for (const Placed& p : m_placed) {
      CRect r = p.rect;
      // Placed rectangles are in content coordinates; only this copy is shifted, so scrolling
      // needs no new layout.
      r.OffsetRect(0, -m_scroll);
      if (r.bottom < 0 || r.top > client.bottom) continue;
      CFont* old = dc.SelectObject(FontOf(p.block->kind));
      if (p.block->kind == HelpBlock::kBullet) {
        CRect dot(kMargin, r.top, r.left, r.bottom);
        dc.DrawText(CString(u"\x2022"), &dot, DT_LEFT | DT_NOPREFIX | DT_SINGLELINE);
      }
      dc.DrawText(p.block->text, &r, Format(p.block->kind));
      dc.SelectObject(old);
    }
  }
  // A new width wraps the text anew and changes its height, so the old position is clamped again
  // after the layout.
  void OnSize(UINT, int, int) {
    Layout();
    ScrollTo(m_scroll);
  }
  void OnLButtonDown(UINT, CPoint point) {
    m_dragY = point.y;
    m_dragFrom = m_scroll;
    SetCapture();
  }
  void OnMouseMove(UINT, CPoint point) {
    // Measured from where the drag began, not from the last move: pressed at y 200 with scroll 50
    // and moved to y 120, it asks for 50 + 80 = 130.
    if (GetCapture() == this) ScrollTo(m_dragFrom + (m_dragY - point.y));
  }
  void OnLButtonUp(UINT, CPoint) {
    if (GetCapture() == this) ReleaseCapture();
  }
  DECLARE_MESSAGE_MAP()

 private:
  static constexpr int kMargin = 6;
  struct Placed {
    const HelpBlock* block;
    CRect rect;
  };
  CFont* FontOf(HelpBlock::Kind kind) const {
    return kind == HelpBlock::kHeading ? m_bold : kind == HelpBlock::kPreformatted ? m_fixed : m_normal;
  }
  // Shared by layout and painting, so that text is drawn with the line breaks it was measured
  // with. Preformatted lines are not wrapped.
  static UINT Format(HelpBlock::Kind kind) {
    return DT_LEFT | DT_NOPREFIX | (kind == HelpBlock::kPreformatted ? 0u : static_cast<UINT>(DT_WORDBREAK));
  }
  // Stacks the blocks from the top and records where each one goes. The entries point into the
  // topic's block vector, so that vector must not change while they are in use.
  void Layout() {
    m_placed.clear();
    m_height = 0;
    if (!m_topic || !GetSafeHwnd()) return;
    CRect client;
    GetClientRect(&client);
    CClientDC dc(this);
    int y = kMargin;
    for (const HelpBlock& block : m_topic->blocks) {
      CFont* old = dc.SelectObject(FontOf(block.kind));
      const int indent = block.kind == HelpBlock::kBullet ? 3 * kMargin : block.kind == HelpBlock::kPreformatted ? 2 * kMargin : kMargin;
      if (block.kind == HelpBlock::kHeading) y += kMargin;
      // At least 20 wide, so a very narrow window still leaves a usable rectangle. DT_CALCRECT
      // then sets the bottom from the wrapped text.
      CRect r(indent, y, std::max(indent + 20, static_cast<int>(client.right) - kMargin), y);
      dc.DrawText(block.text, &r, Format(block.kind) | DT_CALCRECT);
      dc.SelectObject(old);
      m_placed.push_back(Placed{&block, r});
      y = r.bottom + (block.kind == HelpBlock::kBullet ? kMargin / 2 : kMargin);
    }
    m_height = y;
  }

  const HelpTopic* m_topic = nullptr;
  CFont* m_normal = nullptr;
  CFont* m_bold = nullptr;
  CFont* m_fixed = nullptr;
  std::vector<Placed> m_placed;
  int m_height = 0;
  int m_scroll = 0;
  int m_dragY = 0;
  int m_dragFrom = 0;
};

BEGIN_MESSAGE_MAP(CHelpTextWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_SIZE()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

const DialogTemplate kHelpViewerTemplate{
    kHelpViewerTemplateId, u"Help", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, u"Tahoma", 8,
    {
        {kHelpContentsId, kListBox, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, u"", 0, 0, 10, 10},
        {kHelpScrollId, kScrollBar, SBS_VERT, u"", 0, 0, 10, 10},
        {IDOK, kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, u"Close", 0, 0, 10, 10},
    }};

class CHelpViewerDlg : public CDialog {
 public:
  explicit CHelpViewerDlg(HelpFile file) : CDialog(kHelpViewerTemplateId), m_file(std::move(file)) {
    SetTemplate(&kHelpViewerTemplate);
  }

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The viewer has no menu: the empty command bar would only cover its
    // bottom with a grey band, so it goes and the Close button takes its row.
    if (m_pWndEmptyCB) m_pWndEmptyCB->ShowWindow(SW_HIDE);
    SetWindowText(m_file.title.IsEmpty() ? CString(u"Help") : m_file.title);
    LOGFONTW lf{};
    if (CFont* font = GetFont()) font->GetLogFont(&lf);
    // Without a dialog font the height is still 0, so a fixed one is used; a negative value asks
    // for character height rather than cell height.
    if (lf.lfHeight == 0) lf.lfHeight = -13;
    m_normal.CreateFontIndirect(&lf);
    lf.lfWeight = FW_BOLD;
    m_bold.CreateFontIndirect(&lf);
    lf.lfWeight = FW_NORMAL;
    // Eleven characters and the terminating zero.
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Courier New", 12);
    m_fixed.CreateFontIndirect(&lf);
    // Must exist before PlaceControls and ShowTopic use it. The redraw styles repaint the whole
    // window on a size change, as wrapped lines may move anywhere.
    m_text.CreateEx(WS_EX_CLIENTEDGE, AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW), u"", WS_CHILD | WS_VISIBLE,
                    CRect(0, 0, 10, 10), this, kHelpTextId);
    CListBox* contents = Contents();
    // The list is not sorted, so a list index is also the index into m_file.topics, which
    // ShowTopic relies on.
    for (const HelpTopic& topic : m_file.topics) contents->AddString(topic.title.GetString());
    PlaceControls();
    contents->SetCurSel(0);
    // SetCurSel sends no selection notice, so the first topic is shown explicitly.
    ShowTopic(0);
    return TRUE;
  }

 protected:
  CListBox* Contents() { return static_cast<CListBox*>(GetDlgItem(kHelpContentsId)); }
  CScrollBar* Scroll() { return static_cast<CScrollBar*>(GetDlgItem(kHelpScrollId)); }

  // Stacks list, text and button. With a client area 240 by 300, free to its bottom, the list is
  // 100 high, the text runs from 108 to 268 and the button from 272 to 296.
  void PlaceControls() {
    CRect client;
    GetClientRect(&client);
    const int pad = 4, button = 24, bar = 16;
    const int listHeight = std::max(48, client.Height() / 3);
    const int w = client.Width(), h = GetFreeClientBottom();
    if (CWnd* c = Contents()) c->MoveWindow(pad, pad, w - 2 * pad, listHeight);
    const int top = 2 * pad + listHeight, bottom = h - 2 * pad - button;
    m_text.MoveWindow(pad, top, w - 2 * pad - bar, std::max(10, bottom - top));
    if (CWnd* s = Scroll()) s->MoveWindow(w - pad - bar, top, bar, std::max(10, bottom - top));
    if (CWnd* ok = GetDlgItem(IDOK)) ok->MoveWindow(w - pad - 80, h - pad - button, 80, button);
  }

  // An index out of range, such as the -1 of a list with no selection, clears the text.
  void ShowTopic(int index) {
    const HelpTopic* topic =
        index >= 0 && index < static_cast<int>(m_file.topics.size()) ? &m_file.topics[static_cast<size_t>(index)] : nullptr;
    m_text.SetTopic(topic, &m_normal, &m_bold, &m_fixed);
    UpdateScrollBar();
  }
  // The highest position a scroll bar reaches is nMax - nPage + 1: for content 900 and page 200
  // that is 899 - 200 + 1 = 700, the limit ScrollTo uses.
  void UpdateScrollBar() {
    SCROLLINFO si{sizeof si, SIF_ALL, 0, std::max(0, m_text.ContentHeight() - 1),
                  static_cast<UINT>(m_text.PageHeight()), m_text.ScrollPosition(), 0};
    if (CScrollBar* s = Scroll()) s->SetScrollInfo(&si);
  }
  void OnContentsChanged() { ShowTopic(Contents()->GetCurSel()); }
  void OnVScroll(UINT code, UINT pos, CScrollBar*) {
    // A page is one line short of the window, so a strip of 16 pixels stays in view: 184 for a
    // window 200 high.
    const int line = 16, page = std::max(line, m_text.PageHeight() - line);
    int at = m_text.ScrollPosition();
    switch (code) {
      case SB_LINEUP: at -= line; break;
      case SB_LINEDOWN: at += line; break;
      case SB_PAGEUP: at -= page; break;
      case SB_PAGEDOWN: at += page; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: at = static_cast<int>(pos); break;
      case SB_TOP: at = 0; break;
      // Past the last page on purpose; ScrollTo clamps it.
      case SB_BOTTOM: at = m_text.ContentHeight(); break;
      default: return;
    }
    m_text.ScrollTo(at);
    UpdateScrollBar();
  }
  LRESULT OnTextScrolled(WPARAM, LPARAM) {
    UpdateScrollBar();
    return 0;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    // Page keys scroll the text wherever the focus is.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_NEXT || msg->wParam == VK_PRIOR)) {
      OnVScroll(msg->wParam == VK_NEXT ? SB_PAGEDOWN : SB_PAGEUP, 0, nullptr);
      // The key is used up here, so a focused contents list does not move its selection as well.
      return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
  }
  DECLARE_MESSAGE_MAP()

 private:
  HelpFile m_file;
  CHelpTextWnd m_text;
  CFont m_normal, m_bold, m_fixed;
};

BEGIN_MESSAGE_MAP(CHelpViewerDlg, CDialog)
  ON_LBN_SELCHANGE(kHelpContentsId, OnContentsChanged)
  ON_WM_VSCROLL()
  ON_MESSAGE(WM_APP, OnTextScrolled)
END_MESSAGE_MAP()

}  // namespace

bool ShowHelpFile(const CString& devicePath) {
  // Comes before the read, so a recorded request succeeds even if the file does not exist.
  if (g_record) {
    g_requests.push_back(devicePath);
    return true;
  }
  std::string bytes;
  if (!ReadWholeFile(devicePath, bytes)) return false;
  HelpFile file = ParseHelpText(bytes);
  // A file with only a title has no topics and opens nothing.
  if (file.topics.empty()) return false;
  CHelpViewerDlg viewer(std::move(file));
  viewer.DoModal();
  return true;
}

namespace test {
void RecordHelpRequests(bool record) {
  g_record = record;
  // Clears on switching off too, so requests must be looked at before that.
  g_requests.clear();
}
const std::vector<CString>& HelpRequests() { return g_requests; }
}  // namespace test

}  // namespace platform
