// The grid as a window: its children, the editors over the current cell, the
// keys and the stylus, scrolling and what it repaints.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "foundation/ui/grid/cell_editors.h"
#include "foundation/ui/grid/sheet_test_util.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testhooks.h"
#include "platform/ui/window_list.h"
#include "foundation/settings/app_settings.h"
#include "foundation/ui/ui_test_env.h"

namespace {

using platform::test::PressKey;
using platform::test::TypeText;

// The implicit conversion to the base pointer lets the text editor be compared with
// CWnd::GetFocus() and handed to Visible() as a plain CWnd.
CWnd* AsWnd(CCellEdit* w) { return w; }

// Typing goes straight into the editors (the keyboard preference is not the
// pop-up keyboard) unless a test asks for the keyboard.
class SheetWindowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Tests that want the pop-up keyboard set type 1 themselves, after this has run and before
    // they tap a cell.
    GetAppSettings()->m_userPrefs.SetKeyboardType(2);
    // The owner has to exist before Make() and AddSibling(), which create their windows as its
    // children. It records the messages it gets, and Heard() picks out those of one kind.
    owner_ = std::make_unique<RecordingOwner>(240, 320);
  }
  // Windows go in the reverse of their dependence: the grid and the edit box are children of the
  // owner, so they are destroyed while it still exists, and the UI environment is taken down last.
  void TearDown() override {
    grid_.reset();
    sibling_.reset();
    owner_.reset();
    UiTest::TearDown();
  }
  // A visible grid of rows x columns cells (40 x 20) at (0, 0), 200 x 150 pixels.
  void Make(int rows, int columns) {
    // A second call in one test destroys the previous grid at this assignment, before the new
    // window is created. Pointers taken from the old grid, such as its editors or a choice list,
    // must not be used afterwards.
    grid_ = std::make_unique<CountingSheet>();
    ASSERT_TRUE(grid_->Create(WS_VISIBLE, 0, 0, 200, 150, owner_.get(), 0));
    ASSERT_TRUE(grid_->SetSize(rows, columns));
    // At 20 pixels a row, 150 pixels hold 7 whole rows, not counting what the horizontal bar
    // takes. So 40 rows give a range of 0 to 33, and 5 rows give 0 to 0 instead of a negative end.
    grid_->SetVertScrollRange(0, std::max(0, rows - 7));
  }
  // An edit box placed after the grid in the owner's window order.
  void AddSibling(DWORD style) {
    // Call this after Make(), since tab order follows the order in which siblings are created. The
    // box lies at y 200, below the grid's 150 pixels, so it never covers a cell. Passing
    // WS_TABSTOP or 0 decides whether Tab can reach it.
    sibling_ = std::make_unique<CEdit>();
    ASSERT_TRUE(sibling_->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | style, RECT{0, 200, 100, 220}, owner_.get(), 77));
  }
  // The grid is asked for the origin, so the tap follows scrolling and column widths. Three pixels
  // in from the corner is inside the cell: cell (1, 1) starts at (40, 20) and is tapped at (43,
  // 23). If an editor already lies over the cell, the tap lands on that editor.
  void TapCell(int row, int column) {
    int x = 0, y = 0;
    grid_->GetCellOrigin(row, column, x, y);
    platform::test::TapWindow(grid_->GetSafeHwnd(), x + 3, y + 3);
  }
  // The child's rectangle in the grid's client coordinates.
  RECT ChildRect(CWnd* child) {
    RECT r{};
    child->GetWindowRect(&r);
    grid_->ScreenToClient(&r);
    return r;
  }
  // Reads the editor's window, not the cell, so it shows typed text that has not been stored yet.
  CString EditorText() {
    CString text;
    grid_->GetTextEditor()->GetWindowText(text);
    return text;
  }
  // A null pointer and a control without a window both count as hidden. IsWindowVisible also
  // requires the parents to be visible, so this can only hold while the grid and its owner are
  // shown.
  bool Visible(CWnd* w) { return w && w->GetSafeHwnd() && w->IsWindowVisible(); }
  void Expect(int row, int column) {
    EXPECT_EQ(grid_->GetCurrentRow(), row);
    EXPECT_EQ(grid_->GetCurrentColumn(), column);
  }

  std::unique_ptr<RecordingOwner> owner_;
  std::unique_ptr<CountingSheet> grid_;
  std::unique_ptr<CEdit> sibling_;
};

TEST_F(SheetWindowTest, CreateMakesTheChildrenAndPlacesTheBars) {
  Make(10, 4);
  const HWND h = grid_->GetSafeHwnd();
  // GetDlgItem finds hidden children too, so this checks that the editors exist from the start,
  // although they are shown only when a cell needs them.
  for (UINT id : {kSheetVertBarId, kSheetHorzBarId, kSheetTextEditorId, kSheetEditableChoiceId, kSheetListChoiceId,
                  kSheetCornerBoxId, kSheetDatePickerId}) {
    EXPECT_NE(GetDlgItem(h, static_cast<int>(id)), nullptr) << id;
  }
  EXPECT_EQ(grid_->GetOwnerWindow(), owner_.get());
  EXPECT_FALSE(grid_->GetCornerBox()->IsWindowEnabled());
  CString name;
  grid_->GetWindowText(name);
  EXPECT_EQ(name, u"TQRXSpreadSheet");
  EXPECT_FALSE(Visible(AsWnd(grid_->GetTextEditor())));
  EXPECT_FALSE(Visible(grid_->GetDatePicker()));

  RECT client{};
  grid_->GetClientRect(&client);
  const int vsw = GetSystemMetrics(SM_CXVSCROLL), hsh = GetSystemMetrics(SM_CYHSCROLL);
  // The expected places come from the layout function, fed with the real client size and system
  // bar sizes, so the test holds for whatever bar widths the platform reports.
  const SheetBarLayout l = ComputeSheetBarLayout(client.right, client.bottom, vsw, hsh, true, true);
  const RECT v = ChildRect(grid_->GetVertBar());
  EXPECT_EQ((SheetArea{v.left, v.top, v.right, v.bottom}), l.vertical);
  const RECT hb = ChildRect(grid_->GetHorzBar());
  EXPECT_EQ((SheetArea{hb.left, hb.top, hb.right, hb.bottom}), l.horizontal);
  const RECT c = ChildRect(grid_->GetCornerBox());
  EXPECT_EQ((SheetArea{c.left, c.top, c.right, c.bottom}), l.corner);
  // The cells' area ends one pixel above the horizontal bar's height, while at the right it gives
  // up exactly the width of the vertical bar.
  EXPECT_EQ(grid_->GetScrollArea(), (SheetArea{0, 0, client.right - vsw, client.bottom - hsh - 1}));

  // With both bars hidden the cells get the whole client area back, including that extra pixel.
  // The corner box belongs to the pair: bringing back the vertical bar alone leaves it hidden.
  grid_->ShowVertScrollBar(false);
  grid_->ShowHorzScrollBar(false);
  EXPECT_FALSE(Visible(grid_->GetCornerBox()));
  EXPECT_FALSE(Visible(grid_->GetVertBar()));
  EXPECT_EQ(grid_->GetScrollArea(), (SheetArea{0, 0, client.right, client.bottom}));
  grid_->ShowVertScrollBar(true);
  EXPECT_TRUE(Visible(grid_->GetVertBar()));
  EXPECT_FALSE(Visible(grid_->GetCornerBox()));
  EXPECT_EQ(grid_->GetScrollArea().right, client.right - vsw);
}

// Create is asked for a 5 x 5 window at (0, 0), but the owner already has a child with id 4000,
// and that child's rectangle wins: 100 x 100 at (10, 20).
TEST_F(SheetWindowTest, APlaceholderControlFixesThePlace) {
  CStatic placeholder;
  ASSERT_TRUE(placeholder.Create(u"", WS_CHILD, RECT{10, 20, 110, 120}, owner_.get(), 4000));
  grid_ = std::make_unique<CountingSheet>();
  ASSERT_TRUE(grid_->Create(WS_VISIBLE, 0, 0, 5, 5, owner_.get(), 4000));
  RECT r{};
  grid_->GetWindowRect(&r);
  // The placeholder's rectangle was given in the owner's client coordinates, while GetWindowRect
  // answers in screen coordinates.
  owner_->ScreenToClient(&r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 120);
  EXPECT_EQ(grid_->GetDlgCtrlID(), 4000);
}

TEST_F(SheetWindowTest, ATappedNumberCellOpensTheTextEditorOverIt) {
  Make(5, 3);
  grid_->SetCellNumber(1, 1, 3.5, false);
  TapCell(1, 1);
  Expect(1, 1);
  CWnd* editor = AsWnd(grid_->GetTextEditor());
  ASSERT_TRUE(Visible(editor));
  // Cell (1, 1) covers x 40 to 80 and y 20 to 40. The editor starts one pixel further left and up
  // and ends on the cell's right and bottom edges: 39 + 41 = 80 and 19 + 21 = 40.
  const RECT r = ChildRect(editor);
  EXPECT_EQ(r.left, 39);
  EXPECT_EQ(r.top, 19);
  EXPECT_EQ(r.right - r.left, 41);
  EXPECT_EQ(r.bottom - r.top, 21);
  EXPECT_EQ(CWnd::GetFocus(), editor);
  // A number cell shows two decimals unless SetCellDecimals says otherwise, so 3.5 opens as 3.50.
  EXPECT_EQ(EditorText(), u"3.50");
  EXPECT_TRUE(grid_->GetTextEditor()->IsNumeric());
  int row = -1, column = -1;
  EXPECT_TRUE(grid_->GetEditCell(row, column));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 1);
}

TEST_F(SheetWindowTest, TypingIntoANumberCellStoresTheNumberRead) {
  Make(5, 3);
  // Column 1 rounds to whole numbers and the other columns keep the default of two decimals. That
  // is why 2.5 is stored as 3 in column 1, while 0.125 in column 0 becomes 0.13. Text that is no
  // number is stored as 0.
  grid_->SetCellDecimals(0, 1, 0);
  struct Case {
    int column;
    const char16_t* typed;
    double stored;
  };
  const Case cases[] = {
      {0, u"12,5", 12.0},   // reading stops at the comma
      {0, u"0.125", 0.13},  // an exact half rounds away from zero
      {1, u"2.5", 3.0},
      {1, u"-2.5", -3.0},
      {2, u"abc", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.typed));
    TapCell(0, c.column);
    // Cleared after the tap, because moving to another cell can itself store the one left behind.
    // What remains is the single store caused by Enter.
    owner_->heard.clear();
    TypeText(c.typed);
    PressKey(VK_RETURN);  // stores and leaves the editor open
    // None of the cases stores -1, so a getter that left the value untouched would be noticed.
    double value = -1;
    EXPECT_TRUE(grid_->GetCellNumber(0, c.column, value, false));
    EXPECT_EQ(value, c.stored);
    Expect(0, c.column);
    EXPECT_TRUE(Visible(AsWnd(grid_->GetTextEditor())));
    const auto stored = owner_->Heard(kSheetValueStored);
    ASSERT_EQ(stored.size(), 1u);
    // A store from the text editor carries 1 in wParam, where the pick in a list choice cell
    // carries 0. In both, lParam packs the row and column.
    EXPECT_EQ(stored[0].wParam, 1u);
    EXPECT_EQ(stored[0].lParam, PackCell(0, c.column));
  }
}

// A dialog whose body is a grid, with OK as its default button.
constexpr UINT kGridDialogId = 4190;
const DialogTemplate kGridDialogTemplate{kGridDialogId, u"Grid", DS_MODALFRAME | WS_POPUP | WS_CAPTION, 150, 120,
                                         u"MS Sans Serif", 8,
                                         {{IDOK, kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, u"OK", 60, 100, 40, 14},
                                          {IDCANCEL, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"Cancel", 105, 100, 40, 14}}};
// Registers the template during static initialization, before any test runs, so that CGridDialog
// can be built from its id alone. It must stay below the template, as objects in one source file
// are initialized in the order they are defined.
DialogTemplateRegistrar g_gridDialog(kGridDialogTemplate);

class CGridDialog : public CDialog {
 public:
  CGridDialog() : CDialog(kGridDialogId) {}
  // The grid can only be created here, once the dialog has a window to be its parent. Returning
  // TRUE leaves the first focus to the dialog manager.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    grid.Create(WS_VISIBLE | WS_TABSTOP, 0, 0, 200, 120, this, 0);
    grid.SetSize(3, 2);
    grid.SetCellType(0, 0, kCellText, 32);
    return TRUE;
  }
  // A member of the dialog object, not just a child window, so its cells can still be read after
  // DoModal has returned.
  CountingSheet grid;
};

// Enter in a cell of a dialog stores the cell and leaves its editor open:
// it does not press the dialog's default button (which closed the dialog
// with OK over a half-edited table); OK still closes it.
TEST_F(SheetWindowTest, EnterInADialogsCellStoresTheCellAndKeepsTheDialogOpen) {
  for (int type : {kCellText, kCellNumber, kCellChoiceOrText}) {
    SCOPED_TRACE(type);
    CGridDialog dialog;
    bool openAfterEnter = false, stillCurrent = false, editorShown = false;
    CString stored;
    // The script has to be in place before DoModal, which blocks until the dialog closes. It runs
    // while the dialog is open and writes to the locals above by reference; the checks follow once
    // the dialog is gone.
    platform::test::ScriptDialog(kGridDialogId, [&](platform::test::DialogDriver& d) {
      CSpreadSheet& grid = dialog.grid;
      grid.SetCellType(0, 0, type, 32);
      grid.SetCurrentCell(0, 0);
      if (type != kCellChoiceOrText) TypeText(u"42");
      PressKey(VK_RETURN);
      // This must be noted before OK is pressed below, because that press closes the dialog in any
      // case and would hide an Enter that had closed it early.
      openAfterEnter = d.IsOpen();
      stillCurrent = grid.GetCurrentRow() == 0 && grid.GetCurrentColumn() == 0;
      CWnd* editor = type == kCellChoiceOrText ? static_cast<CWnd*>(grid.GetChoiceEditor())
                                               : static_cast<CWnd*>(grid.GetTextEditor());
      editorShown = editor && editor->GetSafeHwnd() && editor->IsWindowVisible();
      grid.GetCellString(0, 0, stored, false);
      d.Press(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(openAfterEnter);
    EXPECT_TRUE(stillCurrent);
    EXPECT_TRUE(editorShown);
    if (type == kCellText) {
      EXPECT_EQ(stored, u"42");
    }
    if (type == kCellNumber) {
      double value = 0;
      dialog.grid.GetCellNumber(0, 0, value, false);
      EXPECT_EQ(value, 42.0);
    }
  }
}

// A tap opens a cell's editor with its whole text selected, so what is typed
// replaces the old value; a tap inside the open editor places the caret
// where it was tapped, also in a right-aligned editor whose text is drawn at
// its right end.
TEST_F(SheetWindowTest, ATappedCellsTypingReplacesItsValueAndACaretTapAddsToIt) {
  struct Case {
    int column;
    // 0 is left, 1 is centred and 2 is right, as the calculation of the tap position below uses
    // them.
    int alignment;
    int caretTap;  // 0 none, 1 at the right end, 2 at the left end of the editor
    const char16_t* typed;
    const char16_t* stored;
  };
  // Column 0 is the text cell holding "old" and column 1 the number cell holding 7.55. Typing 1 at
  // the right end makes 7.551, which two decimals turn back into 7.55; typing it at the left end
  // makes 17.55. Without a caret tap the old value is replaced outright.
  const Case cases[] = {
      {0, 0, 0, u"new", u"new"},  {1, 2, 0, u"12.5", u"12.5"}, {0, 0, 1, u"Z", u"oldZ"},
      {1, 0, 1, u"1", u"7.55"},   {1, 2, 1, u"1", u"7.55"},   {1, 2, 2, u"1", u"17.55"},
      {0, 1, 2, u"Z", u"Zold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.typed));
    CGridDialog dialog;
    CString stored, selected;
    double number = -1;
    platform::test::ScriptDialog(kGridDialogId, [&](platform::test::DialogDriver& d) {
      CSpreadSheet& grid = dialog.grid;
      grid.SetCellType(1, 0, kCellText, 32);
      grid.SetCellString(1, 0, u"old", false);
      grid.SetCellType(1, 1, kCellNumber, 0);
      grid.SetCellDecimals(1, 1, 2);
      grid.SetCellNumber(1, 1, 7.55, false);
      // At 90 pixels the column is much wider than these short texts, so left, centred and right
      // alignment put the text in clearly different places.
      grid.SetColumnWidth(c.column, 90, false);
      grid.SetCellAlignment(1, c.column, c.alignment);
      // Another cell is open first, as when the user goes from cell to cell.
      auto tap = [&](int row, int column) {
        int x = 0, y = 0;
        grid.GetCellOrigin(row, column, x, y);
        platform::test::TapWindow(grid.GetSafeHwnd(), x + 3, y + 3);
      };
      tap(0, 0);
      tap(1, c.column);
      CCellEdit* editor = grid.GetTextEditor();
      int start = -1, end = -1;
      editor->GetSel(start, end);
      CString text;
      editor->GetWindowText(text);
      // Filled in only when the selection spans the whole text. A partial or missing selection
      // leaves it empty, and the check after DoModal fails.
      if (start == 0 && end == text.GetLength()) selected = text;
      if (c.caretTap) {
        RECT r{};
        editor->GetClientRect(&r);
        // At the right end, or just right of where the text starts.
        int x = r.right - 2;
        if (c.caretTap == 2) {
          CClientDC dc(editor);
          // A new device context starts with the system font. Without the editor's own font the
          // measured width would be wrong and the tap could miss the first character.
          if (CFont* font = editor->GetFont()) dc.SelectObject(font);
          const int width = dc.GetTextExtent(text).cx;
          // The text has a margin of 2 pixels on each side. For example, in a client 89 wide with
          // text 25 wide, 85 are available: right-aligned text starts at 2 + 85 - 25 = 62, centred
          // text at 2 + 30 = 32 and left-aligned text at 2. One more pixel puts the tap on the
          // first character's left half, so the caret goes before it.
          const int avail = r.right - 4;
          x = c.alignment == 2 ? 2 + avail - width : c.alignment == 1 ? 2 + (avail - width) / 2 : 2;
          x += 1;
        }
        platform::test::TapWindow(editor->GetSafeHwnd(), x, r.bottom / 2);
      }
      TypeText(c.typed);
      PressKey(VK_RETURN);
      if (c.column == 0) {
        grid.GetCellString(1, 0, stored, false);
      } else {
        grid.GetCellNumber(1, 1, number, false);
      }
      d.Press(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(selected, c.column == 0 ? u"old" : u"7.55") << "the editor opens with its whole text selected";
    if (c.column == 0) {
      EXPECT_EQ(stored, c.stored);
    } else {
      EXPECT_DOUBLE_EQ(number, std::stod(platform::ToUtf8(c.stored)));
    }
  }
}

TEST_F(SheetWindowTest, TextCellsKeepTheirCapacity) {
  Make(3, 2);
  // A capacity of 6 keeps five characters, so the eight typed below are cut to "abcde".
  grid_->SetCellType(0, 0, kCellText, 6);
  TapCell(0, 0);
  TypeText(u"abcdefgh");
  TapCell(1, 0);  // stores and moves on
  CString text;
  grid_->GetCellString(0, 0, text, false);
  EXPECT_EQ(text, u"abcde");
  EXPECT_EQ(owner_->Heard(kSheetValueStored).size(), 1u);
  EXPECT_EQ(grid_->updates.front(), (CountingSheet::Cell{0, 0}));
}

TEST_F(SheetWindowTest, ReadingWithCommitStoresTheOpenEditorFirst) {
  Make(3, 2);
  grid_->SetCellType(1, 1, kCellText, 64);
  TapCell(1, 1);
  TypeText(u"Field 7");
  CString text;
  // The last argument decides whether an open editor is stored before the read. With false the
  // cell still has its old, empty text; with true the typed text is stored first and the editor
  // stays open. CommitCurrentEdit(true) stores as well, but closes the editor.
  EXPECT_TRUE(grid_->GetCellString(1, 1, text, false));
  EXPECT_EQ(text, u"");
  EXPECT_TRUE(grid_->GetCellString(1, 1, text, true));
  EXPECT_EQ(text, u"Field 7");
  EXPECT_TRUE(Visible(AsWnd(grid_->GetTextEditor())));
  EXPECT_TRUE(grid_->CommitCurrentEdit(true));
  EXPECT_FALSE(Visible(AsWnd(grid_->GetTextEditor())));
  EXPECT_FALSE(grid_->CommitCurrentEdit(true)) << "nothing open";
}

TEST_F(SheetWindowTest, ControlWithAnArrowMovesBetweenCells) {
  Make(4, 3);
  TapCell(1, 1);
  // keybd_event holds Ctrl down across both arrows, which PressKey alone would not do. The current
  // cell goes from (1, 1) to (2, 1) and then to (2, 2).
  keybd_event(VK_CONTROL, 0, 0, 0);
  PressKey(VK_DOWN);
  PressKey(VK_RIGHT);
  keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
  // The release of Ctrl has to be handled before the next key, or the plain Down below would still
  // count as Ctrl with Down and move the cell.
  platform::PumpQueue();
  Expect(2, 2);
  PressKey(VK_DOWN);  // without Ctrl the editor keeps the key
  Expect(2, 2);
}

class SheetChoiceTest : public SheetWindowTest {
 protected:
  // The entries are added out of alphabetical order on purpose of the checks on sorting: the boxes
  // show Barley, Oats, Wheat. Cell (1, 0) starts on Barley, value 12, so an arrow key has an entry
  // to move to. Each call builds a new grid and list, and list_ then points to the new list.
  void MakeChoices(int type) {
    Make(4, 2);
    list_ = grid_->NewChoiceList();
    list_->AddEntry(u"Wheat", 11);
    list_->AddEntry(u"Barley", 12);
    list_->AddEntry(u"Oats", 13);
    grid_->SetCellType(1, 0, type, 64);
    grid_->SetCellChoiceList(1, 0, list_);
    grid_->SelectCellChoice(1, 0, 12);
  }
  CCellChoiceList* list_ = nullptr;
};

TEST_F(SheetChoiceTest, AListChoiceCellOffersItsEntriesAndStoresThePick) {
  MakeChoices(kCellChoice);
  TapCell(1, 0);
  CCellComboBox* box = grid_->GetChoiceEditor();
  ASSERT_EQ(box, grid_->GetListChoiceBox());
  ASSERT_TRUE(Visible(box));
  const RECT r = ChildRect(box);
  EXPECT_EQ(r.left, -1);
  EXPECT_EQ(r.top, 19);
  EXPECT_EQ(r.right - r.left, 41);
  // The box is given the cell's height and 100 pixels for its list; its
  // selection field lies over the cell, the list opens below it.
  EXPECT_EQ(box->SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 15);
  EXPECT_EQ(r.bottom - r.top, 21);
  ASSERT_EQ(box->GetCount(), 3);
  CString item;
  box->GetLBText(0, item);
  EXPECT_EQ(item, u"Barley") << "sorted";
  EXPECT_EQ(box->GetCurSel(), 0);
  // The values travel with their entries through the sort: Wheat was added first but is now at
  // index 2, and still has 11.
  EXPECT_EQ(box->GetItemData(2), 11u);

  // Down moves from Barley to Oats. The cell's value changes with the pick, before any commit; the
  // commit then closes the box, and the owner's message waits in the queue until it is pumped.
  PressKey(VK_DOWN);  // within the box's list
  Expect(1, 0);
  EXPECT_EQ(grid_->GetCellChoiceValue(1, 0), 13) << "the pick's value at once";
  EXPECT_TRUE(grid_->CommitCurrentEdit(true));
  EXPECT_FALSE(Visible(box));
  CString text;
  grid_->GetCellString(1, 0, text, false);
  EXPECT_EQ(text, u"Oats");
  EXPECT_EQ(grid_->GetCellChoiceValue(1, 0), 13);
  EXPECT_TRUE(owner_->Heard(kSheetValueStored).empty()) << "posted, not sent";
  platform::PumpQueue();
  const auto stored = owner_->Heard(kSheetValueStored);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].wParam, 0u);
  EXPECT_EQ(stored[0].lParam, PackCell(1, 0));
}

// A tap on the arrow of a choice cell's box drops a list 100 pixels high
// (as many whole rows as fit) below the cell, for a list and an editable
// choice alike, however many entries it has beyond that.
TEST_F(SheetChoiceTest, TheDropDownListOfAChoiceCellIsAHundredPixelsHigh) {
  for (int type : {kCellChoice, kCellChoiceOrText}) {
    SCOPED_TRACE(type);
    MakeChoices(type);
    // Seven more crops bring the list to ten, so that its full length would exceed 100 pixels and
    // the limit takes effect.
    for (const char16_t* crop : {u"Rye", u"Canola", u"Flax", u"Peas", u"Beans", u"Maize", u"Sorghum"})
      list_->AddEntry(crop, 20);
    TapCell(1, 0);
    CCellComboBox* box = grid_->GetChoiceEditor();
    ASSERT_TRUE(Visible(box));
    RECT field{};
    box->GetWindowRect(&field);
    // Lets time pass after the tap that opened the cell, so the next one is not taken for the
    // second half of a double tap.
    platform::test::AdvanceClock(1000);
    // Four pixels in from the right edge is on the drop arrow. The rectangle is in screen
    // coordinates, hence Tap rather than TapWindow.
    platform::test::Tap(field.right - 4, (field.top + field.bottom) / 2);
    ASSERT_TRUE(box->GetDroppedState());
    std::optional<platform::test::ShownItem> list;
    // The dropped list is a window of its own, outside the box's rectangle, so it has to be looked
    // up among the shown windows.
    for (const platform::test::ShownItem& item : platform::test::ShownWindows())
      if (item.kind == "ComboLBox") list = item;
    ASSERT_TRUE(list);
    const int row = static_cast<int>(box->SendMessage(CB_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(list->rect.top, field.bottom);
    // Only whole rows are shown, so less than one row of the 100 pixels may be left over. With
    // rows of 15 pixels, for example, six fit: 90 is above 85 and not above 100.
    EXPECT_GT(list->rect.bottom - list->rect.top, 100 - row) << "rows of " << row << " pixels";
    EXPECT_LE(list->rect.bottom - list->rect.top, 100);
    PressKey(VK_ESCAPE);
    grid_->CommitCurrentEdit(false);
  }
}

TEST_F(SheetChoiceTest, FreeTextInAnEditableChoiceHasNoValue) {
  MakeChoices(kCellChoiceOrText);
  TapCell(1, 0);
  CCellComboBox* box = grid_->GetChoiceEditor();
  ASSERT_EQ(box, grid_->GetEditableChoiceBox());
  // The editable box puts its add entry ahead of the three crops. Rye matches none of them, so the
  // cell keeps the text but gets kNoChoice in place of Barley's 12.
  ASSERT_EQ(box->GetCount(), 4);
  CString item;
  box->GetLBText(0, item);
  EXPECT_EQ(item, kAddChoiceText);
  box->SetWindowText(u"Rye");
  EXPECT_TRUE(grid_->CommitCurrentEdit(true));
  CString text;
  grid_->GetCellString(1, 0, text, false);
  EXPECT_EQ(text, u"Rye");
  EXPECT_EQ(grid_->GetCellChoiceValue(1, 0), kNoChoice);
}

// The cell is changed from code while its box is open. The box has to follow from Barley to Wheat,
// or it would show a choice the cell no longer has.
TEST_F(SheetChoiceTest, SelectCellChoiceReloadsAnOpenBox) {
  MakeChoices(kCellChoice);
  TapCell(1, 0);
  CCellComboBox* box = grid_->GetChoiceEditor();
  EXPECT_TRUE(grid_->SelectCellChoice(1, 0, 11));
  CString shown;
  box->GetWindowText(shown);
  EXPECT_EQ(shown, u"Wheat");
}

TEST_F(SheetChoiceTest, AnAddedChoiceKeepsItsOwnValue) {
  MakeChoices(kCellChoiceOrText);
  TapCell(1, 0);
  CCellComboBox* box = grid_->GetChoiceEditor();
  ASSERT_EQ(box->GetCurSel(), 1) << "Barley, below the add entry";
  // The script must be ready before the Up key, because moving onto the add entry opens the
  // keyboard dialog at once, without waiting for a commit.
  platform::test::ScriptDialog(IDD_KEYBOARD, [](platform::test::DialogDriver& d) {
    d.SetText(IDC_KEYBOARD_TEXT, u"Rye");
    d.Press(IDOK);
  });
  PressKey(VK_UP);  // onto " <Add>"
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
  ASSERT_EQ(list_->GetCount(), 4);
  // The new entry goes to the front of the list with the value 0. The cell must take that value
  // from the entry itself, not from its position in the box.
  EXPECT_EQ(list_->GetFirst()->value.GetText(), u"Rye");
  EXPECT_EQ(list_->GetFirst()->value.GetValue(), 0);
  CString text;
  grid_->GetCellString(1, 0, text, false);
  EXPECT_EQ(text, u"Rye");
  EXPECT_EQ(grid_->GetCellChoiceValue(1, 0), 0) << "not the value of the list's first entry (Barley, 12)";
  CString shown;
  box->GetWindowText(shown);
  EXPECT_EQ(shown, u"Rye");
  // Committing reads the choice back from the box, so this checks that a second pass still gives
  // Rye and 0.
  EXPECT_TRUE(grid_->CommitCurrentEdit(true));
  EXPECT_EQ(grid_->GetCellChoiceValue(1, 0), 0);
  grid_->GetCellString(1, 0, text, false);
  EXPECT_EQ(text, u"Rye");
}

TEST_F(SheetChoiceTest, ACancelledAddChangesNothing) {
  MakeChoices(kCellChoiceOrText);
  TapCell(1, 0);
  CCellComboBox* box = grid_->GetChoiceEditor();
  platform::test::ScriptDialog(IDD_KEYBOARD, [](platform::test::DialogDriver& d) { d.Press(IDCANCEL); });
  // Up lands on the add entry, and cancelling the keyboard has to undo that move: the box returns
  // to Barley, so the commit below stores Barley and 12 again.
  PressKey(VK_UP);
  EXPECT_EQ(list_->GetCount(), 3);
  EXPECT_EQ(grid_->GetCellChoiceValue(1, 0), 12);
  CString shown;
  box->GetWindowText(shown);
  EXPECT_EQ(shown, u"Barley");
  EXPECT_TRUE(grid_->CommitCurrentEdit(true));
  CString text;
  grid_->GetCellString(1, 0, text, false);
  EXPECT_EQ(text, u"Barley") << "never the add entry's own text";
  EXPECT_EQ(grid_->GetCellChoiceValue(1, 0), 12);
}

TEST_F(SheetWindowTest, ATapOnTheEditorOpensTheKeyboardAndStoresWhatWasTyped) {
  GetAppSettings()->m_userPrefs.SetKeyboardType(1);
  Make(3, 2);
  TapCell(1, 1);  // opens the editor; the keyboard is cancelled (no script)
  platform::test::UnscriptedModals();
  int page = 0;
  platform::test::ScriptDialog(IDD_KEYBOARD, [&](platform::test::DialogDriver& d) {
    // The page is read before OK closes the dialog. If the window were not a CKeyboardDialog, page
    // would stay 0 and the check for 4 would fail.
    if (auto* keyboard = dynamic_cast<CKeyboardDialog*>(CWnd::FromHandle(d.Window()))) page = keyboard->GetPage();
    d.SetText(IDC_KEYBOARD_TEXT, u"42.5");
    d.Press(IDOK);
  });
  owner_->heard.clear();
  platform::test::TapWindow(grid_->GetTextEditor()->GetSafeHwnd(), 5, 5);
  EXPECT_EQ(page, 4) << "numbers first for a number cell";
  double value = 0;
  EXPECT_TRUE(grid_->GetCellNumber(1, 1, value, false));
  EXPECT_EQ(value, 42.5);
  EXPECT_EQ(owner_->Heard(kSheetValueStored).size(), 1u);
  Expect(1, 1);
  EXPECT_TRUE(Visible(AsWnd(grid_->GetTextEditor())));
  // The editor keeps the text as it was entered, 42.5, and is not rewritten with two decimals as
  // it is when a cell is opened.
  EXPECT_EQ(EditorText(), u"42.5");
  EXPECT_EQ(grid_->GetTextEditor()->GetCaption(), u" ");
}

// After the pop-up keyboard, confirmed or cancelled, the editor holds the
// cell's value wholly selected: keys typed next replace it.
TEST_F(SheetWindowTest, AfterThePopUpKeyboardTypingReplacesTheValue) {
  GetAppSettings()->m_userPrefs.SetKeyboardType(1);
  for (bool confirmed : {true, false}) {
    SCOPED_TRACE(confirmed);
    Make(3, 2);
    grid_->SetCellNumber(1, 1, 3.5, false);
    platform::test::ScriptDialog(IDD_KEYBOARD, [&](platform::test::DialogDriver& d) {
      d.SetText(IDC_KEYBOARD_TEXT, u"42.5");
      d.Press(confirmed ? IDOK : IDCANCEL);
    });
    TapCell(1, 1);  // the stylus lifts from the editor just opened: the keyboard
    int start = -1, end = -1;
    grid_->GetTextEditor()->GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, EditorText().GetLength());
    // A 7 added at the end of the old text would not give 7.0, so this value proves that the
    // selection was replaced, after OK and after Cancel alike.
    TypeText(u"7");
    PressKey(VK_RETURN);
    double value = 0;
    EXPECT_TRUE(grid_->GetCellNumber(1, 1, value, false));
    EXPECT_EQ(value, 7.0);
    grid_.reset();
    platform::test::UnscriptedModals();
  }
}

// Cell (2, 1) is the last one in either tab direction, so Tab has no further cell to go to. Since
// the edit box is a tab stop, the focus passes to it, and the typed 4 is stored on the way out.
TEST_F(SheetWindowTest, TabLeavesTheLastCellForTheNextTabStop) {
  Make(3, 2);
  grid_->SetFixedRows(1);
  grid_->SetTabAcross(false);
  AddSibling(WS_TABSTOP);
  TapCell(2, 1);
  TypeText(u"4");
  PressKey(VK_TAB);
  EXPECT_EQ(CWnd::GetFocus(), sibling_.get());
  EXPECT_FALSE(Visible(AsWnd(grid_->GetTextEditor())));
  double value = 0;
  grid_->GetCellNumber(2, 1, value, false);
  EXPECT_EQ(value, 4.0);
}

TEST_F(SheetWindowTest, TabWrapsWhenNoOtherControlTakesTheFocus) {
  Make(3, 2);
  grid_->SetFixedRows(1);
  AddSibling(0);  // not a tab stop
  TapCell(2, 1);
  PressKey(VK_TAB);
  // Row 0 is fixed and cannot be entered, so the round starts again at (1, 0), not at (0, 0).
  Expect(1, 0);
  EXPECT_EQ(CWnd::GetFocus(), AsWnd(grid_->GetTextEditor()));
  // Shift with Tab goes back round.
  keybd_event(VK_SHIFT, 0, 0, 0);
  PressKey(VK_TAB);
  keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
  platform::PumpQueue();
  Expect(2, 1);
}

TEST_F(SheetWindowTest, TheTabCharacterActsOnceOnly) {
  Make(3, 3);
  TapCell(0, 0);
  // One press of Tab yields a key message and then this character. The key has already moved the
  // cell when the editor has the focus, so the character is swallowed without a second move.
  // Returning TRUE from PreTranslateMessage keeps it from being dispatched, while an ordinary
  // letter is let through.
  MSG msg{grid_->GetTextEditor()->GetSafeHwnd(), WM_CHAR, VK_TAB, 1, 0, {0, 0}};
  EXPECT_TRUE(grid_->PreTranslateMessage(&msg)) << "spent: the key already moved";
  Expect(0, 0);
  // On the grid itself the character moves across.
  msg.hwnd = grid_->GetSafeHwnd();
  EXPECT_TRUE(grid_->PreTranslateMessage(&msg));
  Expect(0, 1);
  msg.wParam = u'a';
  EXPECT_FALSE(grid_->PreTranslateMessage(&msg));
}

TEST_F(SheetWindowTest, FocusFromAnotherControlEntersTheFirstOrLastCell) {
  Make(3, 3);
  // Column -1 stands for the whole row. With row 0 read-only, the first cell that can be entered
  // is (1, 0).
  grid_->SetCellReadOnly(0, -1, true);
  grid_->SetCellType(2, 2, kCellImageButton, 8);
  AddSibling(WS_TABSTOP);
  sibling_->SetFocus();
  grid_->SetFocus();
  Expect(1, 0);
  EXPECT_EQ(CWnd::GetFocus(), AsWnd(grid_->GetTextEditor()));
  sibling_->SetFocus();
  keybd_event(VK_SHIFT, 0, 0, 0);
  // Shift has to be registered as down before the focus moves, because the grid chooses between
  // first and last cell by the key's state at that moment.
  platform::PumpQueue();
  grid_->SetFocus();
  keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
  platform::PumpQueue();
  Expect(2, 1);  // backwards, past the image button
}

TEST_F(SheetWindowTest, DateCellsAreEditedWithThePicker) {
  Make(3, 2);
  grid_->SetCellType(1, 1, kCellDate, 0);
  TimeValue start = 0;
  ASSERT_TRUE(MakeTime(start, 2023, 5, 1, 12, 0, 0, false));
  grid_->SetCellDate(1, 1, &start, false);
  TapCell(1, 1);
  CDateTimeCtrl* picker = grid_->GetDatePicker();
  ASSERT_TRUE(Visible(picker));
  const RECT r = ChildRect(picker);
  EXPECT_EQ(r.right - r.left, 41);
  // The picker is 20 pixels high, the cell's own height, one less than the text editor.
  EXPECT_EQ(r.bottom - r.top, 20);
  SYSTEMTIME st{};
  ASSERT_EQ(picker->GetTime(&st), GDT_VALID);
  EXPECT_EQ(st.wYear, 2023);
  EXPECT_EQ(st.wMonth, 5);
  st.wDay = 9;
  picker->SetTime(&st);
  owner_->heard.clear();
  // Setting the picker's time does not store anything by itself here; the tap on another cell
  // commits the date. Only the day was changed, so noon is expected back with 9 May.
  TapCell(0, 0);
  TimeValue stored = 0;
  EXPECT_TRUE(grid_->GetCellDate(1, 1, stored, false));
  TimeValue expected = 0;
  MakeTime(expected, 2023, 5, 9, 12, 0, 0, false);
  EXPECT_EQ(stored, expected);
  platform::PumpQueue();
  EXPECT_TRUE(owner_->Heard(kSheetValueStored).empty()) << "dates are stored without telling the owner";
}

TEST_F(SheetWindowTest, AReadOnlyTapStoresTheOpenEditorAndOpensNothing) {
  Make(3, 2);
  grid_->SetCellReadOnly(2, 0, true);
  TapCell(0, 0);
  TypeText(u"8");
  // The tap closes the editor on (0, 0) after storing its 8, but the read-only cell does not
  // become current. Only this tap is reported to the owner as a cell tap; the one that opened the
  // editor is not.
  TapCell(2, 0);
  EXPECT_FALSE(Visible(AsWnd(grid_->GetTextEditor())));
  Expect(0, 0);
  double value = 0;
  grid_->GetCellNumber(0, 0, value, false);
  EXPECT_EQ(value, 8.0);
  const auto taps = owner_->Heard(kSheetCellTapped);
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0].lParam, PackCell(2, 0));
}

TEST_F(SheetWindowTest, AnImageButtonSlidOffSendsNothing) {
  Make(3, 2);
  grid_->SetCellType(1, 1, kCellImageButton, 8);
  int x = 0, y = 0;
  grid_->GetCellOrigin(1, 1, x, y);
  // The stylus helpers take screen coordinates. Moving by (60, 40) from the client point (45, 25)
  // leads to (105, 65), beyond the two columns and three rows, which end at (80, 60).
  POINT p{x + 5, y + 5};
  grid_->ClientToScreen(&p);
  platform::test::StylusDown(p.x, p.y);
  EXPECT_EQ(grid_->GetCell(1, 1)->pressState, 1);
  platform::test::StylusMove(p.x + 60, p.y + 40);
  EXPECT_EQ(grid_->GetCell(1, 1)->pressState, 0);
  platform::test::StylusMove(p.x, p.y);
  EXPECT_EQ(grid_->GetCell(1, 1)->pressState, 1) << "back over it";
  platform::test::StylusMove(p.x + 60, p.y + 40);
  platform::test::StylusUp(p.x + 60, p.y + 40);
  // The stylus was lifted outside the button, so neither the button nor a cell tap is reported,
  // even though it had been pressed twice on the way.
  EXPECT_TRUE(owner_->heard.empty());
  // A full tap on it, a moment later, reports the button and the tap.
  platform::test::AdvanceClock(1000);
  platform::test::Tap(p.x, p.y);
  ASSERT_EQ(owner_->heard.size(), 2u);
  EXPECT_EQ(owner_->heard[0].msg, kSheetImageButton);
  EXPECT_EQ(owner_->heard[1].msg, kSheetCellTapped);
  platform::test::AdvanceClock(1000);
  platform::test::DoubleTap(p.x, p.y);
  EXPECT_EQ(owner_->Heard(kSheetCellDoubleTapped).size(), 1u);
}

TEST_F(SheetWindowTest, ScrollBarMessagesMoveTheRows) {
  Make(40, 2);
  grid_->SetVertScrollRange(0, 32);
  grid_->SetVertPageSize(5);
  const LPARAM bar = reinterpret_cast<LPARAM>(grid_->GetVertBar()->GetSafeHwnd());
  // Sends what a real scroll bar sends: the code in the low word, the position in the high word
  // and the bar's handle in lParam. The position matters only for the two thumb codes.
  auto scroll = [&](UINT code, int position) {
    grid_->SendMessage(WM_VSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(position)), bar);
  };
  scroll(SB_THUMBTRACK, 12);
  EXPECT_EQ(grid_->GetTopRow(), 12);
  EXPECT_EQ(grid_->GetVertBar()->GetScrollPos(), 0) << "the bar moves when the thumb is let go";
  scroll(SB_THUMBPOSITION, 12);
  EXPECT_EQ(grid_->GetVertBar()->GetScrollPos(), 12);
  scroll(SB_PAGEDOWN, 0);
  EXPECT_EQ(grid_->GetTopRow(), 17);
  EXPECT_EQ(grid_->GetVertBar()->GetScrollPos(), 17);
  // From 17 the pages lead to 22, 27 and 32; the fourth would be 37 and is held at 32.
  for (int i = 0; i < 4; ++i) scroll(SB_PAGEDOWN, 0);
  EXPECT_EQ(grid_->GetTopRow(), 32) << "never past the maximum";
  scroll(SB_TOP, 0);
  EXPECT_EQ(grid_->GetTopRow(), 0);

  // Scrolling stores and closes an open text editor.
  TapCell(0, 0);
  TypeText(u"6");
  scroll(SB_LINEDOWN, 0);
  EXPECT_FALSE(Visible(AsWnd(grid_->GetTextEditor())));
  double value = 0;
  grid_->GetCellNumber(0, 0, value, false);
  EXPECT_EQ(value, 6.0);
}

TEST_F(SheetWindowTest, HorizontalScrollingStaysInTheBarsRange) {
  Make(5, 8);
  grid_->SetHorzScrollRange(0, 4);
  grid_->SetHorzPageSize(2);
  const LPARAM bar = reinterpret_cast<LPARAM>(grid_->GetHorzBar()->GetSafeHwnd());
  auto scroll = [&](UINT code, int position) {
    grid_->SendMessage(WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(position)), bar);
  };
  // With pages of 2 columns in a range of 0 to 4, the line goes from 0 to 2. After the thumb is at
  // 3, a page right would be 5 and stops at 4, and a page left gives 2.
  scroll(SB_LINERIGHT, 0);
  EXPECT_EQ(grid_->GetLeftColumn(), 2) << "a line moves by the page of columns";
  scroll(SB_THUMBTRACK, 3);
  EXPECT_EQ(grid_->GetLeftColumn(), 3);
  scroll(SB_PAGERIGHT, 0);
  EXPECT_EQ(grid_->GetLeftColumn(), 4) << "the bar keeps the position in its range";
  scroll(SB_PAGELEFT, 0);
  EXPECT_EQ(grid_->GetLeftColumn(), 2);
  scroll(SB_BOTTOM, 0);  // the right end
  EXPECT_EQ(grid_->GetLeftColumn(), 4);
  int x = 0, y = 0;
  // Column 4 is now leftmost, so column 5 starts one column width, 40 pixels, from the left.
  grid_->GetCellOrigin(0, 5, x, y);
  EXPECT_EQ(x, 40);
  grid_->DeleteAllCells();
  EXPECT_EQ(grid_->GetHorzBar()->GetScrollPos(), 0);
}

TEST_F(SheetWindowTest, LosingTheFocusStoresAndClosesTheEditor) {
  Make(3, 2);
  AddSibling(WS_TABSTOP);
  TapCell(1, 0);
  TypeText(u"9.5");
  // Leaving the grid for another control stores the typed number once and closes the editor, with
  // no Enter or Tab needed.
  sibling_->SetFocus();
  EXPECT_FALSE(Visible(AsWnd(grid_->GetTextEditor())));
  double value = 0;
  grid_->GetCellNumber(1, 0, value, false);
  EXPECT_EQ(value, 9.5);
  EXPECT_EQ(owner_->Heard(kSheetValueStored).size(), 1u);
  // Focus from the parent activates the current cell again and passes on.
  owner_->SetFocus();
  owner_->heard.clear();
  grid_->SetFocus();
  EXPECT_EQ(CWnd::GetFocus(), sibling_.get());
  Expect(1, 0);
  EXPECT_FALSE(Visible(AsWnd(grid_->GetTextEditor())));
}

TEST_F(SheetChoiceTest, ControlWithDownLeavesAChoiceBox) {
  MakeChoices(kCellChoice);
  TapCell(1, 0);
  // Without Ctrl, Down would move the box from Barley to Oats. With it the grid takes the key: the
  // box closes with its choice unchanged and the number cell below opens in the text editor.
  keybd_event(VK_CONTROL, 0, 0, 0);
  PressKey(VK_DOWN);
  keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
  platform::PumpQueue();
  Expect(2, 0);
  EXPECT_FALSE(Visible(grid_->GetListChoiceBox()));
  EXPECT_EQ(grid_->GetCellChoiceValue(1, 0), 12) << "the choice was kept";
  EXPECT_TRUE(Visible(AsWnd(grid_->GetTextEditor())));
}

TEST_F(SheetWindowTest, DeletingTheCurrentRowDropsItsEditor) {
  Make(5, 2);
  // Row -1 stands for the whole column, so the cells stay text cells whichever row moves into
  // their place.
  grid_->SetCellType(-1, 0, kCellText, 32);
  TapCell(2, 0);
  TypeText(u"gone");
  // The text is dropped, not stored. Row 3 moves up to index 2, so a late store would put "gone"
  // into the wrong row; the loop looks through all remaining rows for it. No cell is current
  // afterwards, which reads as (-1, -1).
  EXPECT_TRUE(grid_->DeleteRow(2));
  EXPECT_FALSE(Visible(AsWnd(grid_->GetTextEditor())));
  Expect(-1, -1);
  for (int r = 0; r < grid_->GetRowCount(); ++r) {
    CString text;
    grid_->GetCellString(r, 0, text, false);
    EXPECT_NE(text, u"gone");
  }
  // An editor on another row is stored before the rows move.
  TapCell(3, 0);
  TypeText(u"kept");
  // Four rows are left, so (3, 0) is in the last one. Inserting above it moves the stored text and
  // the current cell together to row 4.
  EXPECT_TRUE(grid_->InsertRow(0));
  CString text;
  grid_->GetCellString(4, 0, text, false);
  EXPECT_EQ(text, u"kept");
  Expect(4, 0);
}

// ---- what is repainted --------------------------------------------------------------

class SheetRepaintTest : public SheetWindowTest {
 protected:
  void SetUp() override {
    SheetWindowTest::SetUp();
    Make(20, 4);
    grid_->SetCellType(3, 1, kCellText, 16);
    // Creating and filling the grid leaves it waiting to be painted. Painting now, and checking
    // that nothing is left, ensures that Update() sees only what the test itself causes.
    platform::PaintPendingWindows();
    RECT none{};
    ASSERT_FALSE(GetUpdateRect(grid_->GetSafeHwnd(), &none, FALSE));
  }
  // Returns the bounding rectangle of all that waits to be painted, then paints it, so the next
  // call starts clean. Calling it twice for one change would give an empty rectangle the second
  // time.
  SheetArea Update() {
    RECT r{};
    GetUpdateRect(grid_->GetSafeHwnd(), &r, FALSE);
    platform::PaintPendingWindows();
    return SheetArea{r.left, r.top, r.right, r.bottom};
  }
  int W() {
    RECT c{};
    grid_->GetClientRect(&c);
    return c.right;
  }
  int H() {
    RECT c{};
    grid_->GetClientRect(&c);
    return c.bottom;
  }
};

TEST_F(SheetRepaintTest, ANumberRepaintsAllCellsAndATextOnlyItsCell) {
  const int vsw = GetSystemMetrics(SM_CXVSCROLL), hsh = GetSystemMetrics(SM_CYHSCROLL);
  grid_->SetCellNumber(2, 2, 5.0, false);
  // The full client size less the bars, so it reaches one pixel lower than GetScrollArea(), whose
  // bottom is H() - hsh - 1.
  EXPECT_EQ(Update(), (SheetArea{0, 0, W() - vsw, H() - hsh}));
  grid_->SetCellString(3, 1, u"abc", false);
  // Cell (3, 1) alone: column 1 covers x 40 to 80 and row 3 covers y 60 to 80.
  EXPECT_EQ(Update(), (SheetArea{40, 60, 80, 80}));
  grid_->SetCellString(3, 1, u"abc", false);  // unchanged: nothing
  RECT r{};
  EXPECT_FALSE(GetUpdateRect(grid_->GetSafeHwnd(), &r, FALSE));
}

TEST_F(SheetRepaintTest, ScrollingRepaintsTheBandThatMoved) {
  const int vsw = GetSystemMetrics(SM_CXVSCROLL), hsh = GetSystemMetrics(SM_CYHSCROLL);
  grid_->SetFixedRows(1);
  // Clears anything still pending, so that only the scrolling below is measured.
  platform::PaintPendingWindows();
  EXPECT_TRUE(grid_->EnsureCellVisible(15, 0));
  const SheetArea& area = grid_->GetScrollArea();
  // Scrolling down leaves the fixed row alone: the band starts at the top of the scroll area but
  // runs from x 0.
  EXPECT_EQ(Update(), (SheetArea{0, area.top, W() - vsw, area.bottom}));
  // Columns 0 to 2 take 120 pixels, so at 150 wide column 3 ends at 270, past the 200 of the
  // window, and showing it needs a sideways scroll. That repaints from the top of the window,
  // fixed row included, since the row moves sideways with the rest.
  grid_->SetColumnWidth(3, 150, false);
  EXPECT_TRUE(grid_->EnsureCellVisible(15, 3));
  EXPECT_EQ(Update(), (SheetArea{area.left, 0, area.right, H() - hsh}));
}

}  // namespace
