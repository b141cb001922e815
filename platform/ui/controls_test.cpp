#include "platform/ui/controls.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/testhooks.h"
#include "platform/ui/wnd_internal.h"
#include "testing/test_env.h"

namespace {

std::uint32_t Pixel(const platform::Image& image, int x, int y) {
  return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] & 0xFFFFFF;
}

// A parent that records the notifications of its controls.
class Host : public CWnd {
 public:
  struct Note {
    UINT id;
    UINT code;
    int item = -1;
  };
  std::vector<Note> notes;
  LRESULT veto = 0;  // answer to WM_NOTIFY
  int drawItems = 0;
  UINT lastDrawState = 0;

  Host() { CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, 0); }
  int Count(UINT id, UINT code) const {
    int n = 0;
    for (auto& x : notes) n += x.id == id && x.code == code;
    return n;
  }

 protected:
  BOOL OnCommand(WPARAM w, LPARAM) override {
    notes.push_back({LOWORD(w), HIWORD(w)});
    return TRUE;
  }
  BOOL OnNotify(WPARAM, LPARAM l, LRESULT* r) override {
    auto* h = reinterpret_cast<NMHDR*>(l);
    Note n{static_cast<UINT>(h->idFrom), h->code};
    bool listView = dynamic_cast<CListCtrl*>(CWnd::FromHandle(h->hwndFrom)) != nullptr;
    if (listView && (h->code == NM_CLICK || h->code == NM_DBLCLK)) n.item = reinterpret_cast<NMITEMACTIVATE*>(l)->iItem;
    if (h->code == LVN_ITEMCHANGED) n.item = reinterpret_cast<NMLISTVIEW*>(l)->iItem;
    if (h->code == UDN_DELTAPOS) n.item = reinterpret_cast<NMUPDOWN*>(l)->iDelta;
    notes.push_back(n);
    *r = veto;
    return TRUE;
  }
};

using ControlsTest = DeviceTest;

TEST_F(ControlsTest, EditLimitSelectionPasswordAndChange) {
  Host host;
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 200, 30), &host, 101));
  edit.SetLimitText(5);
  edit.SetFocus();
  platform::test::TypeText(CString(u"abcdefg"));
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"abcde");
  EXPECT_EQ(host.Count(101, EN_CHANGE), 5);
  EXPECT_GE(host.Count(101, EN_MAXTEXT), 1);
  edit.SetSel(1, 3);
  int a, b;
  edit.GetSel(a, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
  platform::test::TypeText(CString(u"X"));
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"aXde");
  platform::test::PressKey(VK_END);
  platform::test::TypeText(CString(u"\b"));
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"aXd");
  // The password character hides the text on the screen, not in the control.
  edit.SetPasswordChar(u'*');
  EXPECT_EQ(edit.GetStyle() & ES_PASSWORD, static_cast<DWORD>(ES_PASSWORD));
  EXPECT_EQ(edit.GetPasswordChar(), u'*');
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"aXd");
  // Read-only and number-only edits refuse typing.
  edit.SetReadOnly(TRUE);
  platform::test::TypeText(CString(u"z"));
  edit.SetReadOnly(FALSE);
  edit.ModifyStyle(0, ES_NUMBER);
  platform::test::TypeText(CString(u"q7"));
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"aXd7");
}

TEST_F(ControlsTest, ButtonsCheckBoxesAndRadioGroups) {
  Host host;
  CButton push, check, r1, r2, r3, other;
  push.Create(u"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 60, 20), &host, 1);
  check.Create(u"Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 30, 100, 45), &host, 2);
  r1.Create(u"One", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 50, 100, 65), &host, 3);
  r2.Create(u"Two", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 70, 100, 85), &host, 4);
  r3.Create(u"Three", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 90, 100, 105), &host, 5);
  other.Create(u"Next group", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 110, 100, 125), &host, 6);
  platform::test::Tap(20, 10);
  EXPECT_EQ(host.Count(1, BN_CLICKED), 1);
  // A stylus that slides off the button before lifting does not click.
  platform::test::Drag(20, 10, 150, 200);
  EXPECT_EQ(host.Count(1, BN_CLICKED), 1);
  platform::test::Tap(10, 37);
  EXPECT_EQ(check.GetCheck(), BST_CHECKED);
  platform::test::Tap(10, 37);
  EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
  other.SetCheck(BST_CHECKED);
  platform::test::Tap(10, 77);
  EXPECT_EQ(r2.GetCheck(), BST_CHECKED);
  platform::test::Tap(10, 97);
  EXPECT_EQ(r2.GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(r3.GetCheck(), BST_CHECKED);
  EXPECT_EQ(other.GetCheck(), BST_CHECKED) << "another group is left alone";
  EXPECT_EQ(host.GetCheckedRadioButton(3, 5), 5);
  // A disabled button ignores taps.
  push.EnableWindow(FALSE);
  platform::test::Tap(20, 10);
  EXPECT_EQ(host.Count(1, BN_CLICKED), 1);
}

// A check box whose text wraps to two lines: the lines stand in the box's
// height and the focus rectangle goes round both, never through them.
TEST_F(ControlsTest, TheFocusRectangleOfATwoLineCheckBoxGoesRoundItsText) {
  Host host;
  CButton other, check;
  other.Create(u"Other", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(0, 0, 100, 15), &host, 1);
  check.Create(u"Keep the last rate where the map ends", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE,
               CRect(0, 40, 130, 80), &host, 2);
  platform::test::Tap(10, 7);
  const platform::Image plain = platform::test::CaptureWindow(check.m_hWnd);
  platform::test::Tap(10, 60);
  platform::test::Tap(10, 60);
  ASSERT_EQ(::GetFocus(), check.m_hWnd);
  ASSERT_EQ(check.GetCheck(), BST_UNCHECKED);
  const platform::Image focused = platform::test::CaptureWindow(check.m_hWnd);
  ASSERT_EQ(plain.width, focused.width);
  const std::uint32_t face = Pixel(plain, plain.width - 1, 0);
  int textTop = plain.height, textBottom = -1, focusTop = plain.height, focusBottom = -1;
  for (int y = 0; y < plain.height; ++y)
    for (int x = 17; x < plain.width; ++x) {
      if (Pixel(plain, x, y) != face) {
        textTop = std::min(textTop, y);
        textBottom = std::max(textBottom, y);
      }
      if (Pixel(plain, x, y) != Pixel(focused, x, y)) {
        focusTop = std::min(focusTop, y);
        focusBottom = std::max(focusBottom, y);
      }
    }
  ASSERT_GE(textBottom, 0);
  EXPECT_GT(textBottom - textTop, 16) << "two lines of text";
  ASSERT_GE(focusBottom, 0) << "a focus rectangle";
  EXPECT_LT(focusTop, textTop);
  EXPECT_GT(focusBottom, textBottom);
}

class CDrawnButton : public CButton {
 public:
  std::vector<UINT> states;
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    states.push_back(dis->itemState);
    CDC* dc = CDC::FromHandle(dis->hDC);
    dc->FillSolidRect(&dis->rcItem, (dis->itemState & ODS_SELECTED) ? RGB(255, 0, 0) : RGB(0, 0, 255));
  }
};

TEST_F(ControlsTest, OwnerDrawnButtonsDrawThemselvesThroughTheirParent) {
  Host host;
  CDrawnButton b;
  b.Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 50, 40), &host, 9);
  platform::PumpQueue();
  ASSERT_FALSE(b.states.empty());
  EXPECT_EQ(b.states.back() & ODS_SELECTED, 0u);
  EXPECT_EQ(platform::GetScreenBitmap()->Row(20)[20], 0x0000ffu);
  platform::test::StylusDown(20, 20);
  platform::PaintPendingWindows();
  EXPECT_EQ(b.states.back() & ODS_SELECTED, static_cast<UINT>(ODS_SELECTED));
  EXPECT_EQ(platform::GetScreenBitmap()->Row(20)[20], 0xff0000u);
  platform::test::StylusUp(20, 20);
  EXPECT_EQ(host.Count(9, BN_CLICKED), 1);
}

TEST_F(ControlsTest, StaticTextAndBitmap) {
  Host host;
  CStatic text, pic;
  text.Create(u"Label", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(0, 0, 100, 20), &host);
  pic.Create(u"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, CRect(0, 30, 40, 70), &host);
  HBITMAP bmp = CreateBitmap(4, 4, 1, 32, nullptr);
  std::fill(bmp->pixels.begin(), bmp->pixels.end(), 0x123456u);
  EXPECT_EQ(pic.SetBitmap(bmp), nullptr);
  EXPECT_EQ(pic.GetBitmap(), bmp);
  platform::PaintPendingWindows();
  EXPECT_EQ(platform::GetScreenBitmap()->Row(50)[20], 0x123456u);
  pic.SetBitmap(nullptr);
  DeleteObject(bmp);
}

TEST_F(ControlsTest, ComboBoxSortedItemDataAndDropDownList) {
  Host host;
  CComboBox combo;
  combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, CRect(10, 10, 150, 30), &host, 20);
  for (auto s : {u"Wheat", u"barley", u"Canola", u"Oats"}) combo.SetItemData(combo.AddString(s), static_cast<DWORD_PTR>(s[0]));
  CString t;
  combo.GetLBText(0, t);
  EXPECT_EQ(t, u"barley");
  combo.GetLBText(3, t);
  EXPECT_EQ(t, u"Wheat");
  EXPECT_EQ(combo.GetItemData(1), static_cast<DWORD_PTR>(u'C'));
  EXPECT_EQ(combo.FindStringExact(-1, u"oats"), 2);
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);
  // Drop the list with a tap and choose the third entry.
  platform::test::Tap(100, 20);
  EXPECT_TRUE(combo.GetDroppedState());
  int rowH = static_cast<int>(combo.SendMessage(CB_GETITEMHEIGHT));
  platform::test::Tap(50, 30 + rowH * 2 + rowH / 2);
  EXPECT_FALSE(combo.GetDroppedState());
  EXPECT_EQ(combo.GetCurSel(), 2);
  combo.GetWindowText(t);
  EXPECT_EQ(t, u"Oats");
  EXPECT_EQ(host.Count(20, CBN_SELCHANGE), 1);
  EXPECT_EQ(host.Count(20, CBN_DROPDOWN), 1);
  EXPECT_EQ(host.Count(20, CBN_CLOSEUP), 1);
  // A tap outside the list closes it without a change.
  platform::test::Tap(100, 20);
  platform::test::Tap(200, 300);
  EXPECT_FALSE(combo.GetDroppedState());
  EXPECT_EQ(host.Count(20, CBN_SELCHANGE), 1);
  // A drop-down combo box has edit text of its own.
  CComboBox edit;
  edit.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(10, 100, 150, 120), &host, 21);
  edit.AddString(u"Field 1");
  edit.SetFocus();
  platform::test::TypeText(CString(u"North"));
  edit.GetWindowText(t);
  EXPECT_EQ(t, u"North");
  EXPECT_EQ(edit.GetCurSel(), CB_ERR);
  EXPECT_EQ(host.Count(21, CBN_EDITCHANGE), 5);
}

// A list longer than its box scrolls: it opens with the current entry in
// view, and the stylus (a drag on the entries, the scroll bar's arrows, track
// and thumb), the wheel and the keys move it; a drag never chooses.
TEST_F(ControlsTest, ComboBoxListsLongerThanTheirBoxScroll) {
  Host host;
  CComboBox combo;
  const int row = 14;  // an estimate only for the made height: rows are measured below
  combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 150, 10 + 25 + 6 * row), &host, 50);
  for (int i = 0; i < 20; ++i) {
    CString t;
    t.Format(u"Entry %d", i);
    combo.AddString(t);
  }
  const int h = static_cast<int>(combo.SendMessage(CB_GETITEMHEIGHT));
  CRect box;
  combo.GetWindowRect(&box);
  // The screen point of row k of the open list (its client starts below the border).
  auto rowY = [&](int k) { return box.bottom + 1 + k * h + h / 2; };
  auto dropped = [&] { return combo.GetDroppedState() != FALSE; };

  // Opens with the current entry in view, however far down it is.
  combo.SetCurSel(15);
  platform::test::Tap(60, 20);
  ASSERT_TRUE(dropped());
  CRect list;
  HWND drop = ::WindowFromPoint(POINT{60, rowY(0)});
  ASSERT_NE(drop, combo.m_hWnd);
  ::GetWindowRect(drop, &list);
  const int shown = (list.Height() - 2) / h;
  ASSERT_GE(shown, 3);
  ASSERT_LT(shown, 20);
  // The scroll bar stands at the right of the list.
  const int barX = list.right - 1 - GetSystemMetrics(SM_CXVSCROLL) / 2;
  platform::test::Tap(60, rowY(shown - 1));
  EXPECT_FALSE(dropped());
  EXPECT_EQ(combo.GetCurSel(), 15) << "the current entry is the last row shown";

  struct Case {
    const char* what;
    std::function<void()> move;
    int firstRow;  // the entry in the top row afterwards
  };
  const int top15 = 15 - shown + 1;
  const Case cases[] = {
      {"three notches of the wheel up", [&] { platform::test::Wheel(60, rowY(1), 3); }, std::max(0, top15 - 9)},
      {"a notch of the wheel down", [&] { platform::test::Wheel(60, rowY(1), -1); }, std::min(top15 + 3, 20 - shown)},
      {"the up arrow", [&] { platform::test::Tap(barX, box.bottom + 3); }, top15 - 1},
      {"the track below the thumb", [&] { platform::test::Tap(barX, list.bottom - GetSystemMetrics(SM_CXVSCROLL) - 2); },
       std::min(20 - shown, top15 + shown - 1)},
      {"a drag of the entries down by three rows", [&] { platform::test::Drag(60, rowY(0), 60, rowY(3), 6); }, top15 - 3},
      {"the thumb dragged to the top", [&] {
         CRect l;
         ::GetWindowRect(::WindowFromPoint(POINT{60, rowY(0)}), &l);
         const int sw = GetSystemMetrics(SM_CXVSCROLL);
         const int length = l.Height() - 2 - 2 * sw;
         const int thumb = std::max(sw, length * shown / 20);
         const int thumbTop = l.top + 1 + sw + (length - thumb) * top15 / (20 - shown);
         platform::test::Drag(barX, thumbTop + 2, barX, l.top - 40, 6);
       }, 0},
      {"the Home key", [&] { platform::test::PressKey(VK_HOME); }, 0},
      {"the Up key from the current entry", [&] { platform::test::TypeKeys({VK_UP, VK_UP}); }, std::min(13, top15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    combo.SetCurSel(15);
    platform::test::Tap(60, 20);
    ASSERT_TRUE(dropped());
    c.move();
    ASSERT_TRUE(dropped()) << "moving the list closes nothing";
    platform::test::Tap(60, rowY(0));
    EXPECT_FALSE(dropped());
    EXPECT_EQ(combo.GetCurSel(), c.firstRow);
  }
}

// Escape closes an open list and puts back the entry it opened with; Enter
// takes the entry the keys moved to. Neither reaches the dialog: it stays open.
TEST_F(ControlsTest, EscapeAndEnterInAnOpenListAreTheLists) {
  static const DialogTemplate kTemplate{7301, u"Keys", WS_POPUP, 120, 150, u"MS Sans Serif", 8,
                                        {{101, kComboBox, CBS_DROPDOWNLIST, u"", 5, 5, 100, 80}}};
  RegisterDialogTemplate(kTemplate);
  struct Counting : CDialog {
    Counting() : CDialog(7301) {}
    void OnOK() override {
      ++oks;
      CDialog::OnOK();
    }
    void OnCancel() override {
      ++cancels;
      CDialog::OnCancel();
    }
    int oks = 0, cancels = 0;
  } dlg;
  platform::test::ScriptDialog(7301, [&dlg](platform::test::DialogDriver& d) {
    HWND box = d.Control(101);
    for (auto t : {u"Red", u"Green", u"Blue"}) ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    ::SendMessageW(box, CB_SETCURSEL, 1, 0);
    ::SetFocus(box);
    ::SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
    platform::test::PressKey(VK_DOWN);
    EXPECT_EQ(::SendMessageW(box, CB_GETCURSEL, 0, 0), 2);
    platform::test::PressKey(VK_ESCAPE);
    EXPECT_FALSE(::SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(dlg.cancels, 0);
    EXPECT_EQ(d.Text(101), CString(u"Green"));
    ::SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
    platform::test::PressKey(VK_UP);
    platform::test::PressKey(VK_RETURN);
    EXPECT_FALSE(::SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(dlg.oks + dlg.cancels, 0);
    EXPECT_EQ(d.Text(101), CString(u"Red"));
    // With the list closed, Escape is the dialog's Cancel again.
    platform::test::PressKey(VK_ESCAPE);
    EXPECT_EQ(dlg.cancels, 1);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

// A combo box is as high as its selection field: one made visible at once,
// one made hidden once it is shown, and one made hidden but given a size
// before it is shown keeps that size (the size it was made with is the
// dropped list's in every case).
TEST_F(ControlsTest, ComboBoxesFitTheirFieldWhenShown) {
  Host host;
  CComboBox shown, hidden, sized;
  shown.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 100, 200), &host, 40);
  hidden.Create(WS_CHILD | CBS_DROPDOWNLIST, CRect(0, 0, 100, 200), &host, 41);
  sized.Create(WS_CHILD | CBS_DROPDOWN, CRect(0, 0, 100, 200), &host, 42);
  const int field = static_cast<int>(shown.SendMessage(CB_GETITEMHEIGHT)) + 6;
  CRect r;
  shown.GetWindowRect(&r);
  EXPECT_EQ(r.Height(), field);
  sized.MoveWindow(0, 0, 100, 130, FALSE);
  hidden.ShowWindow(SW_SHOW);
  sized.ShowWindow(SW_SHOW);
  hidden.GetWindowRect(&r);
  EXPECT_EQ(r.Height(), field);
  sized.GetWindowRect(&r);
  EXPECT_EQ(r.Height(), 130);
}

TEST_F(ControlsTest, ListBoxSortedWithItemData) {
  Host host;
  CListBox list;
  list.Create(WS_CHILD | WS_VISIBLE | LBS_SORT | LBS_NOTIFY, CRect(0, 0, 100, 100), &host, 30);
  list.AddString(u"b");
  list.AddString(u"a");
  list.SetItemData(list.AddString(u"c"), 42);
  CString t;
  list.GetText(0, t);
  EXPECT_EQ(t, u"a");
  EXPECT_EQ(list.GetItemData(2), 42u);
  int h = static_cast<int>(list.SendMessage(LB_GETITEMHEIGHT));
  platform::test::Tap(20, h + h / 2);
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_EQ(host.Count(30, LBN_SELCHANGE), 1);
  EXPECT_EQ(list.DeleteString(0), 2);
  EXPECT_EQ(list.GetCurSel(), 0);
}

// A drag over the entries of a list box longer than its view scrolls it by
// the rows the stylus moved, past the box's edge too, as a drop-down list
// scrolls; the drag chooses nothing, single or multiple selection. A tap
// afterwards chooses the row it lands on.
TEST_F(ControlsTest, ListBoxesScrollWhenDraggedAndChooseOnlyOnATap) {
  Host host;
  for (const DWORD kind : {DWORD{0}, DWORD{LBS_MULTIPLESEL}}) {
    SCOPED_TRACE(kind ? "multiple selection" : "single selection");
    CListBox list;
    list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | kind, CRect(10, 10, 150, 100), &host, 52);
    for (int i = 0; i < 20; ++i) {
      CString t;
      t.Format(u"Entry %d", i);
      list.AddString(t);
    }
    const int h = static_cast<int>(list.SendMessage(LB_GETITEMHEIGHT));
    CRect client;
    list.GetClientRect(&client);
    const int page = client.Height() / h;
    ASSERT_GE(page, 3);
    ASSERT_LT(page, 20);
    CRect box;
    list.GetWindowRect(&box);
    const int x = box.left + 40;
    auto rowY = [&](int k) { return box.top + k * h + h / 2; };

    struct Case {
      const char* what;
      int fromRow, toY;
      int top;  // the top index afterwards
    };
    const Case cases[] = {
        {"up by three rows", page - 1, rowY(page - 4), 3},
        {"down by two rows", 3, rowY(5), 1},
        {"far below the box", 0, box.bottom + 30 * h, 0},
        {"far above the box", page - 1, box.top - 30 * h, 20 - page},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      platform::test::AdvanceClock(1000);
      platform::test::Drag(x, rowY(c.fromRow), x, c.toY, 6);
      EXPECT_EQ(list.GetTopIndex(), c.top);
      EXPECT_EQ(kind ? list.GetSelCount() : list.GetCurSel(), kind ? 0 : -1) << "a drag chooses nothing";
      EXPECT_EQ(host.Count(52, LBN_SELCHANGE), 0) << "a drag changes nothing";
    }
    platform::test::AdvanceClock(1000);
    platform::test::Tap(x, rowY(1));
    const int tapped = 20 - page + 1;
    if (kind) {
      EXPECT_EQ(list.GetSel(tapped), 1);
      EXPECT_EQ(list.GetSelCount(), 1);
    } else {
      EXPECT_EQ(list.GetCurSel(), tapped);
    }
    EXPECT_EQ(host.Count(52, LBN_SELCHANGE), 1);
    EXPECT_EQ(list.GetTopIndex(), 20 - page) << "a tap scrolls nothing";
    list.DestroyWindow();
    host.notes.clear();
  }
}

TEST_F(ControlsTest, ListViewReportClicksAndSelection) {
  Host host;
  CListCtrl lv;
  lv.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 240, 200), &host, 40);
  EXPECT_EQ(lv.InsertColumn(0, u"Name", LVCFMT_LEFT, 100), 0);
  EXPECT_EQ(lv.InsertColumn(1, u"Area", LVCFMT_RIGHT, 60), 1);
  for (int i = 0; i < 3; ++i) {
    CString name;
    name.Format(u"Field %d", i + 1);
    int at = lv.InsertItem(i, name);
    lv.SetItemText(at, 1, u"12.5");
    lv.SetItemData(at, static_cast<DWORD_PTR>(100 + i));
  }
  EXPECT_EQ(lv.GetItemCount(), 3);
  EXPECT_EQ(lv.GetItemText(1, 0), u"Field 2");
  EXPECT_EQ(lv.GetItemText(1, 1), u"12.5");
  EXPECT_EQ(lv.GetItemData(2), 102u);
  RECT r;
  ASSERT_TRUE(lv.GetItemRect(1, &r, 0));
  platform::test::Tap(20, (r.top + r.bottom) / 2);
  EXPECT_EQ(lv.GetNextItem(-1, LVNI_SELECTED), 1);
  ASSERT_FALSE(host.notes.empty());
  EXPECT_EQ(host.notes.back().code, NM_CLICK);
  EXPECT_EQ(host.notes.back().item, 1);
  EXPECT_GE(host.Count(40, LVN_ITEMCHANGED), 1);
  platform::test::AdvanceClock(1000);  // a pause: the next two taps are a double tap of their own
  platform::test::DoubleTap(20, (r.top + r.bottom) / 2);
  EXPECT_EQ(host.notes.back().code, NM_DBLCLK);
  EXPECT_EQ(host.notes.back().item, 1);
  lv.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(lv.GetSelectedCount(), 2u);
  LVFINDINFOW f{LVFI_PARAM, nullptr, 101};
  EXPECT_EQ(lv.FindItem(&f), 1);
  lv.DeleteItem(0);
  EXPECT_EQ(lv.GetItemText(0, 0), u"Field 2");
}

// In a list view that takes several rows, the stylus dragged over rows
// selects the rows from where it went down to where it is, and the list
// hears a click when it lifts; a tap selects its row alone again. A list of
// one row at a time keeps the row the stylus went down on.
TEST_F(ControlsTest, ADragOverAListViewsRowsSelectsThemWhereSeveralMayBeSelected) {
  Host host;
  for (const DWORD single : {DWORD{0}, DWORD{LVS_SINGLESEL}}) {
    SCOPED_TRACE(single ? "one row at a time" : "several rows");
    CListCtrl lv;
    lv.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | single, CRect(0, 0, 240, 200), &host, 41);
    lv.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    for (int i = 0; i < 6; ++i) {
      CString name;
      name.Format(u"Layer %d", i);
      lv.InsertItem(i, name);
    }
    auto rowY = [&](int i) {
      RECT r{0, 0, 0, 0};
      lv.GetItemRect(i, &r, 0);
      return (r.top + r.bottom) / 2;
    };
    auto selected = [&] {
      std::vector<int> rows;
      for (int i = lv.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = lv.GetNextItem(i, LVNI_SELECTED)) rows.push_back(i);
      return rows;
    };
    struct Case {
      const char* what;
      int from, to;
      std::vector<int> several, one;  // the rows selected afterwards
    };
    const Case cases[] = {
        {"down over three rows", 1, 3, {1, 2, 3}, {1}},
        {"up from the fifth row", 4, 2, {2, 3, 4}, {4}},
        {"past the last row", 3, 5, {3, 4, 5}, {3}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      host.notes.clear();
      platform::test::AdvanceClock(1000);
      platform::test::Drag(20, rowY(c.from), 20, c.to == 5 ? 195 : rowY(c.to), 6);
      EXPECT_EQ(selected(), single ? c.one : c.several);
      ASSERT_FALSE(host.notes.empty());
      EXPECT_EQ(host.notes.back().code, NM_CLICK) << "the dialog hears of the choice";
    }
    platform::test::AdvanceClock(1000);
    platform::test::Tap(20, rowY(0));
    EXPECT_EQ(selected(), std::vector<int>{0});
    lv.DestroyWindow();
  }
}

// A tree filled lazily: a "<>" placeholder child until the item opens.
class TreeHost : public Host {
 public:
  CTreeCtrl tree;
  int expanding = 0;
  bool refuse = false;
  CString lastLabel;
  bool labelAccepted = true;

 protected:
  BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* r) override {
    auto* h = reinterpret_cast<NMHDR*>(l);
    if (h->code == TVN_ITEMEXPANDING) {
      ++expanding;
      auto* nm = reinterpret_cast<NMTREEVIEW*>(l);
      HTREEITEM item = nm->itemNew.hItem;
      HTREEITEM first = tree.GetChildItem(item);
      if (first && tree.GetItemText(first) == u"<>") {
        tree.DeleteItem(first);
        tree.InsertItem(u"Jobs", item);
        tree.InsertItem(u"Maps", item);
      }
      *r = refuse;
      return TRUE;
    }
    if (h->code == TVN_ENDLABELEDIT) {
      auto* di = reinterpret_cast<NMTVDISPINFO*>(l);
      lastLabel = di->item.pszText ? CString(di->item.pszText) : CString(u"(cancelled)");
      *r = labelAccepted;
      return TRUE;
    }
    return Host::OnNotify(w, l, r);
  }
};

TEST_F(ControlsTest, TreeViewExpandNotificationsImagesDataAndLabelEdit) {
  TreeHost host;
  host.tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS,
                   CRect(0, 0, 240, 300), &host, 50);
  HTREEITEM root = host.tree.InsertItem(u"\\", 1, 2);
  host.tree.InsertItem(u"<>", root);
  host.tree.SetItemData(root, 77);
  EXPECT_EQ(host.tree.GetItemData(root), 77u);
  int img = -1, sel = -1;
  host.tree.GetItemImage(root, img, sel);
  EXPECT_EQ(img, 1);
  EXPECT_EQ(sel, 2);
  host.refuse = true;
  EXPECT_FALSE(host.tree.Expand(root, TVE_EXPAND));
  EXPECT_EQ(host.tree.GetItemState(root, TVIS_EXPANDED), 0u);
  host.refuse = false;
  EXPECT_TRUE(host.tree.Expand(root, TVE_EXPAND));
  EXPECT_EQ(host.expanding, 2);
  HTREEITEM jobs = host.tree.GetChildItem(root);
  ASSERT_NE(jobs, nullptr);
  EXPECT_EQ(host.tree.GetItemText(jobs), u"Jobs");
  EXPECT_EQ(host.tree.GetItemText(host.tree.GetNextSiblingItem(jobs)), u"Maps");
  EXPECT_EQ(host.tree.GetParentItem(jobs), root);
  EXPECT_EQ(host.tree.GetCount(), 3u);
  // A tap on an item selects it.
  RECT r;
  ASSERT_TRUE(host.tree.GetItemRect(jobs, &r, TRUE));
  platform::test::Tap(r.left + 2, (r.top + r.bottom) / 2);
  EXPECT_EQ(host.tree.GetSelectedItem(), jobs);
  // Label editing: the parent sees the new text and accepts it.
  CEdit* e = host.tree.EditLabel(jobs);
  ASSERT_NE(e, nullptr);
  e->SetWindowText(u"Jobs 2024");
  platform::test::PressKey(VK_RETURN);
  EXPECT_EQ(host.lastLabel, u"Jobs 2024");
  EXPECT_EQ(host.tree.GetItemText(jobs), u"Jobs 2024");
  host.labelAccepted = false;
  e = host.tree.EditLabel(jobs);
  ASSERT_NE(e, nullptr);
  e->SetWindowText(u"Refused");
  platform::test::PressKey(VK_RETURN);
  EXPECT_EQ(host.tree.GetItemText(jobs), u"Jobs 2024");
  e = host.tree.EditLabel(jobs);
  platform::test::PressKey(VK_ESCAPE);
  EXPECT_EQ(host.lastLabel, u"(cancelled)");
  EXPECT_EQ(host.tree.GetEditControl(), nullptr);
}

// Tabs wider than their control scroll with two arrow buttons at the end of
// the row: every tab can be reached, a tab is never hit under the arrows,
// and the chosen tab is scrolled into view.
TEST_F(ControlsTest, TabsThatDoNotFitScrollWithArrowButtons) {
  Host host;
  CTabCtrl tab;
  tab.Create(WS_CHILD | WS_VISIBLE | TCS_BOTTOM, CRect(0, 100, 150, 200), &host, 64);
  const char16_t* titles[] = {u"General", u"Map", u"Applicator", u"Device", u"Notes"};
  for (int i = 0; i < 5; ++i) tab.InsertItem(i, titles[i]);
  RECT first;
  tab.GetItemRect(0, &first);
  const int y = 100 + (first.top + first.bottom) / 2;
  const int arrow = first.bottom - first.top;  // the arrows are square, as high as a tab
  auto tapLeftArrow = [&] { platform::test::Tap(150 - arrow - arrow / 2, y); };
  auto tapRightArrow = [&] { platform::test::Tap(150 - arrow / 2, y); };
  auto tapFirstShown = [&] { platform::test::Tap(4, y); };
  // Only the arrows take a tap at the end of the row.
  tapRightArrow();
  EXPECT_EQ(tab.GetCurSel(), 0);
  tapFirstShown();
  EXPECT_EQ(tab.GetCurSel(), 1);
  for (int i = 0; i < 10; ++i) tapRightArrow();  // stops once the last tab shows
  RECT last;
  tab.GetItemRect(4, &last);
  EXPECT_LE(last.right, 150 - 2 * arrow);
  EXPECT_GE(last.left, 0);
  platform::test::Tap((last.left + last.right) / 2, y);
  EXPECT_EQ(tab.GetCurSel(), 4);
  for (int i = 0; i < 10; ++i) tapLeftArrow();
  tapFirstShown();
  EXPECT_EQ(tab.GetCurSel(), 0);
  // Choosing a tab in code shows it.
  tab.SetCurSel(3);
  RECT shown;
  tab.GetItemRect(3, &shown);
  EXPECT_GE(shown.left, 0);
  EXPECT_LE(shown.right, 150 - 2 * arrow);
}

// An up-down control whose range was never set runs from 100 down to 0: a
// tap on its upper arrow proposes -1 (the program's handlers subtract the
// proposed step, so the value they show goes up), on its lower arrow +1. A
// range set from low to high turns the steps round.
TEST_F(ControlsTest, AnUpDownWithoutARangeRunsFromAHundredDownToZero) {
  Host host;
  CSpinButtonCtrl spin;
  spin.Create(WS_CHILD | WS_VISIBLE, CRect(100, 100, 112, 124), &host, 70);
  int low = -1, high = -1;
  spin.SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 100);
  EXPECT_EQ(high, 0);
  const auto deltas = [&] {
    std::vector<int> out;
    for (const Host::Note& n : host.notes)
      if (n.id == 70 && n.code == UDN_DELTAPOS) out.push_back(n.item);
    host.notes.clear();
    return out;
  };
  platform::test::Tap(106, 103);  // the upper arrow
  platform::test::Tap(106, 121);  // the lower arrow
  EXPECT_EQ(deltas(), (std::vector<int>{-1, 1}));
  spin.SetRange32(0, 10);
  platform::test::Tap(106, 103);
  platform::test::Tap(106, 121);
  EXPECT_EQ(deltas(), (std::vector<int>{1, -1}));
}

TEST_F(ControlsTest, TabProgressUpDownAndDatePicker) {
  Host host;
  CTabCtrl tab;
  tab.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 100), &host, 60);
  tab.InsertItem(0, u"One");
  tab.InsertItem(1, u"Two");
  EXPECT_EQ(tab.GetCurSel(), 0);
  RECT r;
  tab.GetItemRect(1, &r);
  host.veto = TRUE;
  platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  EXPECT_EQ(tab.GetCurSel(), 0) << "TCN_SELCHANGING refused";
  host.veto = FALSE;
  platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  EXPECT_EQ(tab.GetCurSel(), 1);
  EXPECT_EQ(host.Count(60, TCN_SELCHANGE), 1);

  CProgressCtrl progress;
  progress.Create(WS_CHILD | WS_VISIBLE, CRect(0, 110, 200, 120), &host, 61);
  progress.SetRange32(0, 50);
  EXPECT_EQ(progress.SetPos(70), 0);
  EXPECT_EQ(progress.GetPos(), 50);
  progress.SetPos(10);
  progress.SetStep(5);
  progress.StepIt();
  EXPECT_EQ(progress.GetPos(), 15);

  CEdit buddy;
  buddy.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 130, 80, 150), &host, 62);
  CSpinButtonCtrl spin;
  spin.Create(WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY, CRect(0, 0, 16, 20), &host, 63);
  EXPECT_EQ(spin.GetBuddy(), &buddy);
  spin.SetRange32(1, 3);
  spin.SetPos(2);
  CString t;
  buddy.GetWindowText(t);
  EXPECT_EQ(t, u"2");
  RECT sr;
  spin.GetWindowRect(&sr);
  platform::test::Tap(sr.left + 3, sr.top + 2);  // the upper half steps up
  platform::test::Tap(sr.left + 3, sr.top + 2);
  EXPECT_EQ(spin.GetPos(), 3);
  buddy.GetWindowText(t);
  EXPECT_EQ(t, u"3");
  buddy.SetWindowText(u"1");
  EXPECT_EQ(spin.GetPos(), 1) << "the position follows the buddy's text";

  CDateTimeCtrl date;
  date.Create(WS_CHILD | WS_VISIBLE | DTS_SHOWNONE, CRect(0, 160, 200, 180), &host, 64);
  SYSTEMTIME st{2024, 5, 0, 17, 0, 0, 0, 0};
  EXPECT_TRUE(date.SetTime(&st));
  SYSTEMTIME got{};
  EXPECT_EQ(date.GetTime(&got), GDT_VALID);
  EXPECT_EQ(got.wDay, 17);
  EXPECT_EQ(got.wDayOfWeek, 5) << "17 May 2024 was a Friday";
  EXPECT_TRUE(date.SetTime(nullptr));
  EXPECT_EQ(date.GetTime(&got), GDT_NONE);
  platform::test::Tap(8, 170);  // the check box brings the date back
  EXPECT_EQ(date.GetTime(&got), GDT_VALID);
  EXPECT_EQ(host.Count(64, DTN_DATETIMECHANGE), 1);
  SYSTEMTIME bad{2024, 13, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(date.SetTime(&bad));
}

TEST_F(ControlsTest, ImageListsSplitStripsAndDrawThroughMasks) {
  CImageList list;
  ASSERT_TRUE(list.Create(4, 4, ILC_COLOR | ILC_MASK, 2, 2));
  CBitmap strip;
  strip.CreateBitmap(8, 4, 1, 32, nullptr);
  HBITMAP s = strip;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) s->Row(y)[x] = x < 4 ? 0xff00ffu : 0x00ff00u;
  s->Row(1)[1] = 0x0000ffu;
  EXPECT_EQ(list.Add(&strip, RGB(255, 0, 255)), 0);
  EXPECT_EQ(list.GetImageCount(), 2);
  HDC dc = platform::CreateRecordingDC(8, 8);
  ImageList_Draw(list, 0, dc, 2, 2, ILD_TRANSPARENT);
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 255, 255)) << "the mask colour shows the background";
  EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 0, 255));
  ImageList_Draw(list, 1, dc, 0, 0, ILD_NORMAL);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0));
  DeleteDC(dc);
}

// ---- menus ----------------------------------------------------------------------------------

struct MenuEntry {
  CString text;
  char16_t mnemonic;
};

class MenuOwner : public Host {
 public:
  int measured = 0, drawn = 0, closes = 0;
  std::vector<UINT> commands;

 protected:
  BOOL OnCommand(WPARAM w, LPARAM l) override {
    commands.push_back(LOWORD(w));
    return Host::OnCommand(w, l);
  }
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_CLOSE) return ++closes, 0;
    if (msg == WM_MEASUREITEM) {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      if (mis->CtlType == ODT_MENU) {
        ++measured;
        mis->itemWidth = 80;
        mis->itemHeight = 18;
        return TRUE;
      }
    }
    if (msg == WM_DRAWITEM) {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      if (dis->CtlType == ODT_MENU) {
        ++drawn;
        auto* e = reinterpret_cast<MenuEntry*>(dis->itemData);
        CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem, (dis->itemState & ODS_SELECTED) ? RGB(0, 0, 128) : RGB(255, 255, 255));
        RECT r = dis->rcItem;
        ::DrawTextW(dis->hDC, e->text, -1, &r, DT_SINGLELINE | DT_VCENTER);
        return TRUE;
      }
    }
    if (msg == WM_MENUCHAR) {
      auto* menu = reinterpret_cast<HMENU>(l);
      char16_t ch = platform::ToUpperChar(static_cast<char16_t>(LOWORD(w)));
      for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        MENUITEMINFOW mi{sizeof(MENUITEMINFOW), MIIM_DATA, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, 0};
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi);
        auto* e = reinterpret_cast<MenuEntry*>(mi.dwItemData);
        if (e && e->mnemonic == ch) return MAKELRESULT(static_cast<WORD>(i), MNC_EXECUTE);
      }
      return 0;
    }
    return Host::WindowProc(msg, w, l);
  }
};

TEST_F(ControlsTest, PopupMenusReturnTheChosenCommand) {
  MenuOwner owner;
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, 500, u"&Pointer Tool");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | MF_GRAYED, 501, u"&Zoom");
  menu.AppendMenu(MF_STRING, 502, u"&Measure");
  menu.CheckMenuItem(500, MF_CHECKED);
  EXPECT_EQ(menu.GetMenuState(500, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(menu.GetMenuItemCount(), 4u);
  platform::test::ChooseNextMenuCommand(502);
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 50, 50, &owner), 502);
  platform::test::ChooseNextMenuCommand(501);  // greyed: nothing is chosen
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 50, 50, &owner), 0);
  ASSERT_EQ(platform::test::UnscriptedModals().size(), 1u);
  // Keys: the "&" letter chooses; without TPM_RETURNCMD the command is posted.
  platform::test::ScriptPopupMenu([](HWND, HMENU) { platform::test::TypeText(CString(u"m")); });
  EXPECT_TRUE(menu.TrackPopupMenu(0, 10, 10, &owner));
  platform::PumpQueue();
  ASSERT_FALSE(owner.commands.empty());
  EXPECT_EQ(owner.commands.back(), 502u);
  // A tap outside dismisses it.
  platform::test::ScriptPopupMenu([](HWND, HMENU) { platform::test::Tap(230, 310); });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner), 0);
}

// The owner's close request (the exit, a signal's) posted while a menu is
// open closes the menu, nothing chosen, and runs once the menu is gone.
TEST_F(ControlsTest, ACloseRequestWhileAMenuIsOpenRunsOnceTheMenuIsGone) {
  MenuOwner owner;
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, 502, u"&Measure");
  platform::test::ScriptPopupMenu([&](HWND, HMENU) { PostMessageW(owner.m_hWnd, WM_CLOSE, 0, 0); });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner), 0);
  EXPECT_EQ(owner.closes, 0);
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());  // ended by the request, not by running dry
  platform::PumpQueue();
  EXPECT_EQ(owner.closes, 1);
}

TEST_F(ControlsTest, OwnerDrawnMenuEntriesAskTheirOwner) {
  MenuOwner owner;
  MenuEntry log{CString(u"Log point"), u'L'}, path{CString(u"Log path"), u'P'};
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_OWNERDRAW, 600, reinterpret_cast<LPCWSTR>(&log));
  menu.AppendMenu(MF_OWNERDRAW, 601, reinterpret_cast<LPCWSTR>(&path));
  platform::test::ScriptPopupMenu([&](HWND popup, HMENU) {
    EXPECT_EQ(owner.measured, 2);
    EXPECT_GE(owner.drawn, 2);
    RECT r;
    GetWindowRect(popup, &r);
    EXPECT_EQ(r.right - r.left, 80 + 2 + 2);
    platform::test::TypeText(CString(u"p"));  // WM_MENUCHAR answers MNC_EXECUTE
  });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 601);
}

TEST_F(ControlsTest, CommandBarShowsMenuTitlesAndRoutesCommands) {
  MenuOwner owner;
  HWND bar = CommandBar_Create(nullptr, owner, 1);
  ASSERT_NE(bar, nullptr);
  HMENU top = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 700, u"Exit");
  AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"File");
  CommandBar_InsertMenubarEx(bar, nullptr, top, 0);
  EXPECT_EQ(CommandBar_GetMenu(bar, 0), top);
  EXPECT_TRUE(CommandBar_IsVisible(bar));
  EXPECT_EQ(CommandBar_Height(bar), GetSystemMetrics(SM_CYMENU));
  platform::test::ChooseNextMenuCommand(700);
  platform::test::Tap(10, 10);
  platform::PumpQueue();
  ASSERT_FALSE(owner.commands.empty());
  EXPECT_EQ(owner.commands.back(), 700u);
  CommandBar_Show(bar, FALSE);
  EXPECT_FALSE(CommandBar_IsVisible(bar));
  DestroyMenu(top);
}

TEST_F(ControlsTest, CommandBarButtonsStandAfterTheTitlesWithLazyPicturesAndTooltips) {
  MenuOwner owner;
  HWND bar = CommandBar_Create(nullptr, owner, 1);
  HMENU top = CreateMenu();
  AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"File");
  CommandBar_InsertMenubarEx(bar, nullptr, top, 0);
  // Two pictures: red, then blue, each 16 x 16 on the grey that shows the bar.
  int loads = 0;
  auto strip = [&loads]() -> HBITMAP {
    ++loads;
    HBITMAP b = CreateBitmap(32, 16, 1, 32, nullptr);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) b->Row(y)[x] = (x % 16 < 4) ? 0xC0C0C0 : x < 16 ? 0xFF0000 : 0x0000FF;
    return b;
  };
  ASSERT_EQ(CommandBar_AddBitmap(bar, strip, 2, 16, 16), 0);
  const TBBUTTON buttons[3] = {{0, 801, TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0},
                               {1, 802, 0, TBSTYLE_BUTTON, 0, 0},  // disabled
                               {1, 803, TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0}};
  ASSERT_TRUE(CommandBar_AddButtons(bar, 3, buttons));
  const LPCWSTR tips[4] = {u"", u"Layers", u"Data", u"Sync"};
  ASSERT_TRUE(CommandBar_AddToolTips(bar, 4, tips));
  EXPECT_EQ(CommandBar_ButtonCount(bar), 4);
  EXPECT_EQ(loads, 0);  // nothing drawn yet

  RECT first{}, last{}, screen{};
  ASSERT_TRUE(CommandBar_GetButtonRect(bar, 1, &first));
  ASSERT_TRUE(CommandBar_GetButtonRect(bar, 3, &last));
  EXPECT_FALSE(CommandBar_GetButtonRect(bar, 4, &last));
  GetWindowRect(bar, &screen);
  EXPECT_GT(first.left, 2 + 12);  // after the title "File" and its margins
  platform::Image shot = platform::test::CaptureWindow(bar);
  EXPECT_EQ(loads, 1);
  const int cy = (first.top + first.bottom) / 2;
  EXPECT_EQ(Pixel(shot, (first.left + first.right) / 2 + 2, cy) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(shot, (last.left + last.right) / 2 + 2, cy) & 0xFFFFFF, 0x0000FFu);

  // A held button shows its tooltip; the command comes when it is let go on it.
  auto centre = [&](const RECT& r) { return POINT{screen.left + (r.left + r.right) / 2, screen.top + cy}; };
  POINT p = centre(last);
  platform::test::StylusDown(p.x, p.y);
  auto tipText = [&] {
    char16_t text[16] = {};
    GetWindowTextW(WindowFromPoint(POINT{screen.left + last.left + 3, screen.bottom + 3}), text, 16);
    return std::u16string(text);
  };
  EXPECT_EQ(tipText(), u"Sync");
  platform::test::StylusUp(p.x, p.y);
  platform::PumpQueue();
  EXPECT_NE(tipText(), u"Sync");
  ASSERT_FALSE(owner.commands.empty());
  EXPECT_EQ(owner.commands.back(), 803u);
  // Let go elsewhere, or on a disabled button: no command.
  owner.commands.clear();
  platform::test::StylusDown(p.x, p.y);
  platform::test::StylusUp(p.x + 100, p.y);
  POINT off = centre(RECT{(first.right + last.left) / 2 - 1, 0, (first.right + last.left) / 2 + 1, 0});
  platform::test::Tap(off.x, off.y);
  platform::PumpQueue();
  EXPECT_TRUE(owner.commands.empty());

  // Another picture for a button (the sync state).
  EXPECT_TRUE(CommandBar_ChangeBitmap(bar, 803, 0));
  EXPECT_EQ(CommandBar_GetBitmapIndex(bar, 803), 0);
  shot = platform::test::CaptureWindow(bar);
  EXPECT_EQ(Pixel(shot, (last.left + last.right) / 2 + 2, cy) & 0xFFFFFF, 0xFF0000u);
  EXPECT_FALSE(CommandBar_ChangeBitmap(bar, 999, 0));
  EXPECT_EQ(CommandBar_GetBitmapIndex(bar, 999), -1);
  EXPECT_EQ(loads, 1);  // loaded once
  DestroyMenu(top);
}

// The centre of the first part of the kind and text in the list of shown
// windows, and its id; none when it is not listed.
std::optional<POINT> ListedPart(const std::string& kind, const std::string& text, UINT* id = nullptr) {
  std::istringstream lines(platform::ui::DescribeShownWindows());
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string k, rest;
    UINT n = 0;
    RECT r{};
    char comma = 0;
    in >> k >> n >> r.left >> comma >> r.top >> comma >> r.right >> comma >> r.bottom;
    std::getline(in >> std::ws, rest);
    if (k == kind && rest == text) {
      if (id) *id = n;
      return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
  }
  return std::nullopt;
}

// The list of shown windows gives the command bar's titles and buttons, the
// open menu's entries and a tree's rows where a tap takes them, with the
// texts shown.
TEST_F(ControlsTest, TheShownWindowListGivesMenuEntriesBarButtonsAndTreeRowsWhereTapsTakeThem) {
  MenuOwner owner;
  HWND bar = CommandBar_Create(nullptr, owner, 1);
  HMENU top = CreateMenu();
  HMENU log = CreatePopupMenu();
  AppendMenuW(log, MF_STRING, 701, u"Auto Scroll && &Zoom");
  AppendMenuW(log, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(log, MF_STRING, 702, u"Setup &VRT");
  AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"&File");
  AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(log), u"&Log");
  CommandBar_InsertMenubarEx(bar, nullptr, top, 0);
  ASSERT_EQ(CommandBar_AddBitmap(bar, [] { return CreateBitmap(16, 16, 1, 32, nullptr); }, 1, 16, 16), 0);
  const TBBUTTON button{0, 803, TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0};
  ASSERT_TRUE(CommandBar_AddButtons(bar, 1, &button));
  const LPCWSTR tips[2] = {u"", u"Sync"};
  ASSERT_TRUE(CommandBar_AddToolTips(bar, 2, tips));
  UINT id = 0;
  const std::optional<POINT> sync = ListedPart("BarButton", "Sync", &id);
  ASSERT_TRUE(sync);
  EXPECT_EQ(id, 803u);
  EXPECT_TRUE(ListedPart("MenuTitle", "File"));
  EXPECT_FALSE(ListedPart("MenuItem", "Setup VRT"));  // no menu open
  platform::test::Tap(sync->x, sync->y);
  platform::PumpQueue();
  ASSERT_FALSE(owner.commands.empty());
  EXPECT_EQ(owner.commands.back(), 803u);

  const std::optional<POINT> title = ListedPart("MenuTitle", "Log");
  ASSERT_TRUE(title);
  std::string listed;
  platform::test::ScriptPopupMenu([&](HWND, HMENU) {
    listed = platform::ui::DescribeShownWindows();
    EXPECT_TRUE(ListedPart("MenuItem", "Auto Scroll & Zoom"));
    const std::optional<POINT> setup = ListedPart("MenuItem", "Setup VRT", &id);
    EXPECT_EQ(id, 702u);
    if (setup) platform::test::Tap(setup->x, setup->y);
  });
  platform::test::Tap(title->x, title->y);
  platform::PumpQueue();
  EXPECT_EQ(owner.commands.back(), 702u) << listed;
  size_t entries = 0;
  for (size_t at = listed.find("MenuItem "); at != std::string::npos; at = listed.find("MenuItem ", at + 1)) ++entries;
  EXPECT_EQ(entries, 2u) << listed;  // the separator is left out
  DestroyMenu(top);

  TreeHost host;
  host.tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, CRect(0, 0, 240, 300), &host, 50);
  host.tree.InsertItem(u"My Documents");
  HTREEITEM maps = host.tree.InsertItem(u"Maps");
  const std::optional<POINT> row = ListedPart("TreeItem", "Maps", &id);
  ASSERT_TRUE(row);
  EXPECT_EQ(id, 0u);
  platform::test::Tap(row->x, row->y);
  EXPECT_EQ(host.tree.GetSelectedItem(), maps);
  ListedPart("TreeItem", "Maps", &id);
  EXPECT_EQ(id, 1u);  // now the selected row

  // A list box's rows in view, where a tap takes them; a row below the view
  // is not listed until the list scrolls to it.
  host.tree.ShowWindow(SW_HIDE);
  CListBox list;
  list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, CRect(0, 0, 240, 60), &host, 51);
  for (const char16_t* text : {u"Alpha", u"Bravo", u"Charlie", u"Delta", u"Echo", u"Foxtrot", u"Golf"})
    list.AddString(text);
  EXPECT_FALSE(ListedPart("ListItem", "Golf"));
  const std::optional<POINT> bravo = ListedPart("ListItem", "Bravo", &id);
  ASSERT_TRUE(bravo);
  EXPECT_EQ(id, 0u);
  platform::test::AdvanceClock(1000);
  platform::test::Tap(bravo->x, bravo->y);
  EXPECT_EQ(list.GetCurSel(), 1);
  ListedPart("ListItem", "Bravo", &id);
  EXPECT_EQ(id, 1u);
}

// A tree's rows are listed as far as they show left of its scroll bar, so a
// tap at a long label's listed centre selects it, and the scroll bar's
// halves are listed to bring the rows below the view into it.
TEST_F(ControlsTest, ATreeListsItsRowsLeftOfItsScrollBarAndItsPageHalves) {
  TreeHost host;
  host.tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT, CRect(0, 0, 120, 70), &host, 50);
  EXPECT_FALSE(ListedPart("ScrollPage", "down"));  // an empty tree has no scroll bar
  HTREEITEM fields = host.tree.InsertItem(u"Fields");
  HTREEITEM wide = host.tree.InsertItem(u"North of the river by the old barn", fields);
  for (const char16_t* name : {u"East", u"South", u"West", u"Hill", u"Creek", u"Last"})
    host.tree.InsertItem(name, fields);
  host.tree.Expand(fields, TVE_EXPAND);
  // The wide label runs past the scroll bar: its listed centre is a place
  // on the label, and a tap there selects it.
  UINT id = 0;
  const std::optional<POINT> label = ListedPart("TreeItem", "North of the river by the old barn", &id);
  ASSERT_TRUE(label);
  RECT tree{};
  host.tree.GetWindowRect(&tree);
  EXPECT_LT(label->x, tree.right - GetSystemMetrics(SM_CXVSCROLL) - 1);
  platform::test::AdvanceClock(1000);
  platform::test::Tap(label->x, label->y);
  EXPECT_EQ(host.tree.GetSelectedItem(), wide);
  // "Last" is below the view until a tap on the lower half turns a page.
  EXPECT_FALSE(ListedPart("TreeItem", "Last"));
  const std::optional<POINT> down = ListedPart("ScrollPage", "down");
  ASSERT_TRUE(down);
  platform::test::AdvanceClock(1000);
  platform::test::Tap(down->x, down->y);
  EXPECT_TRUE(ListedPart("TreeItem", "Last"));
  EXPECT_EQ(host.tree.GetSelectedItem(), wide);  // turning a page selects nothing
  const std::optional<POINT> up = ListedPart("ScrollPage", "up");
  ASSERT_TRUE(up);
  platform::test::AdvanceClock(1000);
  platform::test::Tap(up->x, up->y);
  EXPECT_TRUE(ListedPart("TreeItem", "Fields"));
}

// Rows are never left above a view that has room for them, where the scroll
// bar (shown only when the rows do not fit) could not bring them back: not
// when a row is made the first in view, nor when a branch below closes.
TEST_F(ControlsTest, ATreeNeverHidesRowsAboveAViewWithRoomForThem) {
  TreeHost host;
  host.tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT, CRect(0, 0, 160, 120), &host, 50);
  HTREEITEM card = host.tree.InsertItem(u"Storage Card");
  HTREEITEM maps = host.tree.InsertItem(u"Maps", card);
  host.tree.InsertItem(u"field.lgd", maps);
  host.tree.Expand(card, TVE_EXPAND);
  host.tree.Expand(maps, TVE_EXPAND);
  host.tree.SelectSetFirstVisible(maps);
  EXPECT_TRUE(ListedPart("TreeItem", "Storage Card"));
  EXPECT_FALSE(ListedPart("ScrollPage", "up"));

  // A long branch scrolled to its end, then closed: the rows fill the view again from the top.
  HTREEITEM seeds = host.tree.InsertItem(u"Seeds");
  for (int n = 0; n < 20; ++n) host.tree.InsertItem(CString(std::u16string(u"Seed ") + static_cast<char16_t>(u'A' + n)), seeds);
  host.tree.Expand(seeds, TVE_EXPAND);
  host.tree.SelectSetFirstVisible(host.tree.GetChildItem(seeds));
  EXPECT_FALSE(ListedPart("TreeItem", "Storage Card"));
  host.tree.Expand(seeds, TVE_COLLAPSE);
  EXPECT_TRUE(ListedPart("TreeItem", "Storage Card"));
  EXPECT_TRUE(ListedPart("TreeItem", "Seeds"));
}

// An item the program selects is shown selected: the closed branches above it
// open and the view scrolls to it.
TEST_F(ControlsTest, AnItemSelectedByTheProgramIsBroughtIntoView) {
  TreeHost host;
  host.tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT, CRect(0, 0, 160, 80), &host, 50);
  HTREEITEM client = host.tree.InsertItem(u"Acme");
  HTREEITEM farm = host.tree.InsertItem(u"Home", client);
  HTREEITEM field = nullptr;
  for (int n = 0; n < 12; ++n) field = host.tree.InsertItem(CString(std::u16string(u"Field ") + static_cast<char16_t>(u'A' + n)), farm);
  ASSERT_TRUE(host.tree.SelectItem(field));
  UINT id = 0;
  ASSERT_TRUE(ListedPart("TreeItem", "Field L", &id)) << platform::ui::DescribeShownWindows();
  EXPECT_EQ(id, 1u);
  EXPECT_TRUE(host.tree.GetItemState(farm, TVIS_EXPANDED) & TVIS_EXPANDED);
}

}  // namespace
