// The gallery: a dialog with every kind of control, a property sheet with
// three pages, a pop-up menu and a map-like drawing, driven through the test
// hooks and saved as PNG pictures that a person can look at. Set
// PLOTMARK_GALLERY_DIR to keep them (docs/ has a few).
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/gdi/image.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testhooks.h"
#include "platform/ui/window_list.h"
#include "testing/test_env.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// Drives dialogs, a property sheet, a menu and a drawn map through the test hooks, saves each as a
// PNG and reads the file back. A script is handed over before the modal call it serves, because
// that call returns only when the script ends it. Out() names each picture and records its path in
// saved_, and ExpectPicture() later decodes the paths found there, once the windows are gone. The
// dialog templates come into play by number: the registrars take them in at start-up, and the
// dialog classes and scripts name the same numbers.
class GalleryTest : public DeviceTest {
 protected:
  std::string Out(const std::string& name) {
    const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
    // An empty variable counts as unset, so the pictures then go to root_ instead of to a path
    // that begins at "/".
    std::string base = dir && *dir ? std::string(dir) : root_;
    std::filesystem::create_directories(base);
    std::string path = base + "/" + name;
    // The path is recorded before anything is written to it; callers use saved_.back() for the
    // newest picture or walk the whole list.
    saved_.push_back(path);
    return path;
  }
  // The ASSERT lines leave only this helper when they fail; the calling test goes on and is still
  // marked as failed.
  void ExpectPicture(const std::string& path, int w, int h) {
    platform::Image img;
    std::string bytes, err;
    {
      FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr) << path;
      char buf[65536];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
      std::fclose(f);
    }
    ASSERT_TRUE(platform::DecodePng(bytes, img, &err)) << err;
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    // Not a blank picture: many colours.
    std::set<std::uint32_t> colours(img.pixels.begin(), img.pixels.end());
    // Size alone would pass an evenly filled picture; at least nine different pixel values are
    // required.
    EXPECT_GT(colours.size(), 8u) << path;
  }
  std::vector<std::string> saved_;
};

// Small pictures made in code for the image lists and the static bitmap.
HBITMAP Icon(COLORREF fill, int kind) {
  // Returns a 16 by 16 bitmap that the caller must free. The magenta laid down first is the colour
  // the image list is later told to treat as transparent, so no fill passed in may be that same
  // magenta.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP b = CreateBitmap(16, 16, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  RECT all{0, 0, 16, 16};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(dc, &all, magenta);
  HBRUSH br = CreateSolidBrush(fill);
  SelectObject(dc, br);
  if (kind == 0) {
    Rectangle(dc, 1, 4, 15, 14);
    Rectangle(dc, 1, 2, 7, 5);
  } else if (kind == 1) {
    POINT p[] = {{3, 1}, {11, 1}, {14, 4}, {14, 15}, {3, 15}};
    Polygon(dc, p, 5);
  } else {
    Ellipse(dc, 1, 1, 15, 15);
  }
  // A GDI object must not be deleted while it is selected. The stock brush pushes br out, and the
  // next line takes b out of the DC so that it outlives DeleteDC.
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, old);
  DeleteObject(br);
  DeleteObject(magenta);
  DeleteDC(dc);
  return b;
}

constexpr UINT kGallery = 7000;
// Positions and sizes are in dialog units, and the order of the entries matters. WS_GROUP on 104
// starts the radio group and WS_GROUP on 107 ends it, so 104 to 106 exclude each other. The
// up-down 116 has UDS_AUTOBUDDY and so pairs with the control just before it, the edit 115; an
// entry put between them would take its place. Labels that no code looks up share the number -1.
const DialogTemplate kGalleryTemplate{
    kGallery,
    u"Every control",
    WS_POPUP | WS_CAPTION,
    310,
    376,
    u"MS Sans Serif",
    8,
    {
        {-1, kStatic, SS_LEFT, u"Field name:", 5, 6, 50, 10},
        {101, kEdit, 0, u"", 58, 4, 90, 12},
        {-1, kStatic, SS_LEFT, u"Password:", 155, 6, 45, 10},
        {102, kEdit, ES_PASSWORD, u"", 200, 4, 105, 12},
        {103, kButton, BS_GROUPBOX, u"Log type", 5, 20, 145, 52},
        {104, kButton, BS_AUTORADIOBUTTON | WS_GROUP, u"Point", 12, 31, 60, 10},
        {105, kButton, BS_AUTORADIOBUTTON, u"Path", 12, 43, 60, 10},
        {106, kButton, BS_AUTORADIOBUTTON, u"Boundary", 12, 55, 60, 10},
        {107, kButton, BS_AUTOCHECKBOX | WS_GROUP, u"Metric units", 80, 31, 66, 10},
        {108, kButton, BS_AUTOCHECKBOX, u"Show grid", 80, 43, 66, 10},
        {109, kComboBox, CBS_DROPDOWNLIST | CBS_SORT, u"", 155, 22, 80, 60},
        {110, kComboBox, CBS_DROPDOWN, u"", 240, 22, 65, 60},
        {111, kListBox, LBS_SORT, u"", 155, 38, 150, 34},
        {112, kListView, LVS_REPORT | LVS_SINGLESEL, u"", 5, 78, 145, 70},
        {113, kTreeView, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, u"", 155, 78, 150, 70},
        {114, kTabControl, 0, u"", 5, 154, 145, 40},
        {-1, kStatic, SS_LEFT, u"Swath:", 155, 156, 30, 10},
        {115, kEdit, ES_NUMBER, u"", 188, 154, 40, 12},
        {116, kUpDown, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY, u"", 0, 0, 10, 12},
        {117, kDateTime, DTS_SHOWNONE, u"", 155, 172, 150, 14},
        {118, kProgress, 0, u"", 5, 200, 145, 10},
        {119, kScrollBar, SBS_HORZ, u"", 155, 200, 150, 10},
        {120, kStatic, SS_BITMAP | SS_CENTERIMAGE | SS_SUNKEN, u"", 5, 216, 40, 30},
        {-1, kStatic, SS_CENTER, u"Text in a static control, centred and wrapped over lines.", 50, 216, 100, 30},
        {121, kButton, BS_OWNERDRAW, u"", 155, 216, 70, 30},
        {122, kEdit, ES_MULTILINE | ES_WANTRETURN, u"Notes:\r\nwet soil, no spray", 230, 216, 75, 30},
        {IDOK, kButton, BS_DEFPUSHBUTTON, u"OK", 200, 356, 50, 16},
        {IDCANCEL, kButton, BS_PUSHBUTTON, u"Cancel", 255, 356, 50, 16},
    }};
// Must stay below the template: objects in one source file are initialised in the order they are
// defined.
DialogTemplateRegistrar g_gallery(kGalleryTemplate);

// The members hold the values exchanged with the controls and the drawing objects the controls use
// while the dialog is open. The static control does not own the bitmap it shows, so the destructor
// frees it.
class CGalleryDialog : public CDialog {
 public:
  CGalleryDialog() : CDialog(kGallery) {}
  CString name = CString(u"North 40");
  int kind = 1;
  int grid = 1;
  CImageList images;
  HBITMAP picture = nullptr;
  ~CGalleryDialog() override {
    if (picture) DeleteObject(picture);
  }

 protected:
  // Runs in both directions: members to controls when the dialog starts, controls to members on
  // OK. DDX_Radio takes the first button of the group and gives an index, so 104, 105 and 106 are
  // 0, 1 and 2. The check box 107 is not exchanged; its state shows only in the picture.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 101, name);
    DDX_Radio(dx, 104, kind);
    DDX_Check(dx, 108, grid);
  }
  BOOL OnInitDialog() override {
    images.Create(16, 16, ILC_COLOR | ILC_MASK, 3, 0);
    for (int i = 0; i < 3; ++i) {
      CBitmap b;
      // The CBitmap takes over the handle from Icon() and frees it at the end of each pass. The
      // list ends up with image 0 yellow, 1 white and 2 green, the numbers used for the rows and
      // tree items below.
      b.Attach(Icon(i == 0 ? RGB(240, 200, 40) : i == 1 ? RGB(255, 255, 255) : RGB(40, 160, 40), i));
      images.Add(&b, RGB(255, 0, 255));
    }
    auto* crop = static_cast<CComboBox*>(GetDlgItem(109));
    for (auto s : {u"Wheat", u"Barley", u"Canola", u"Oats"}) crop->AddString(s);
    // The box sorts its entries, so index 0 is "Barley", not "Wheat", which was added first.
    crop->SetCurSel(0);
    auto* op = static_cast<CComboBox*>(GetDlgItem(110));
    op->AddString(u"Spray");
    op->AddString(u"Seed");
    op->SetWindowText(u"Spray");
    auto* list = static_cast<CListBox*>(GetDlgItem(111));
    for (auto s : {u"Tractor 7R", u"Sprayer 4730", u"Combine S780", u"Planter 1775"}) list->AddString(s);
    // This list sorts too: index 1 is the second entry by alphabet, which is the one added last.
    list->SetCurSel(1);
    auto* lv = static_cast<CListCtrl*>(GetDlgItem(112));
    lv->SetImageList(&images, LVSIL_SMALL);
    lv->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    lv->InsertColumn(0, u"Field", LVCFMT_LEFT, 110);
    lv->InsertColumn(1, u"ha", LVCFMT_RIGHT, 55);
    const char16_t* fields[] = {u"North 40", u"River flat", u"Home paddock", u"East block"};
    const char16_t* areas[] = {u"16.2", u"8.7", u"22.0", u"11.4"};
    for (int i = 0; i < 4; ++i) {
      // The row must exist before its second column can be given text. The images repeat after
      // three rows: 0, 1, 2, 0.
      lv->InsertItem(i, fields[i], i % 3);
      lv->SetItemText(i, 1, areas[i]);
    }
    auto* tree = static_cast<CTreeCtrl*>(GetDlgItem(113));
    tree->SetImageList(&images, TVSIL_NORMAL);
    // The test walks this tree by position: the first root item, its first child and that item's
    // first child must remain KSPMData, Jobs and north.vgp.
    HTREEITEM data = tree->InsertItem(u"KSPMData", 0, 0);
    HTREEITEM jobs = tree->InsertItem(u"Jobs", 0, 0, data);
    tree->InsertItem(u"north.vgp", 1, 1, jobs);
    tree->InsertItem(u"river.vgp", 1, 1, jobs);
    tree->InsertItem(u"Backgrounds", 0, 0, data);
    tree->InsertItem(u"Storage Card", 2, 2);
    // Expanding comes after the children are in, and both levels are opened so that north.vgp is
    // on show when the test taps it.
    tree->Expand(data, TVE_EXPAND);
    tree->Expand(jobs, TVE_EXPAND);
    auto* tab = static_cast<CTabCtrl*>(GetDlgItem(114));
    tab->InsertItem(0, u"Map");
    tab->InsertItem(1, u"Job");
    tab->InsertItem(2, u"GPS");
    // The range is set before the position, so 18 is judged against 1 to 60. UDS_SETBUDDYINT then
    // writes "18" into the edit 115, where the test reads it.
    static_cast<CSpinButtonCtrl*>(GetDlgItem(116))->SetRange32(1, 60);
    static_cast<CSpinButtonCtrl*>(GetDlgItem(116))->SetPos(18);
    // The third field is the day of the week, so 17 is the day of the month, and 9 and 30 are the
    // hour and minute.
    SYSTEMTIME st{2024, 5, 0, 17, 9, 30, 0, 0};
    static_cast<CDateTimeCtrl*>(GetDlgItem(117))->SetTime(&st);
    static_cast<CProgressCtrl*>(GetDlgItem(118))->SetPos(65);
    if (m_pWndEmptyCB) m_pWndEmptyCB->ShowWindow(SW_HIDE);
    // The fields after the mask are minimum 0, maximum 100, page 20 and position 30. With a page
    // of 20 the thumb can reach 100 - 20 + 1 = 81 at most.
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 20, 30, 0};
    ::SetScrollInfo(GetDlgItem(119)->m_hWnd, SB_CTL, &si, TRUE);
    picture = Icon(RGB(200, 60, 60), 2);
    static_cast<CStatic*>(GetDlgItem(120))->SetBitmap(picture);
    // Called last: the base class moves the members into the controls, so "North 40", the Path
    // button and the grid check appear here.
    return CDialog::OnInitDialog();
  }
  // An owner-drawn button has no look of its own. Its parent is sent WM_DRAWITEM with the
  // control's number in w, paints the face darker while it is held down, and returns TRUE to say
  // it has drawn it.
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_DRAWITEM && w == 121) {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      CDC* dc = CDC::FromHandle(dis->hDC);
      bool down = dis->itemState & ODS_SELECTED;
      dc->FillSolidRect(&dis->rcItem, down ? RGB(0, 90, 0) : RGB(0, 150, 60));
      RECT r = dis->rcItem;
      dc->SetBkMode(TRANSPARENT);
      dc->SetTextColor(RGB(255, 255, 255));
      dc->DrawText(CString(u"Start log"), &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
      return TRUE;
    }
    return CDialog::WindowProc(msg, w, l);
  }
};

TEST_F(GalleryTest, EveryControlInOneDialog) {
  // The dialog is 310 by 376 dialog units, which is 77.5 average characters wide and 47 character
  // heights tall. A screen 240 pixels wide would leave about 3 pixels for each character.
  platform::SetScreenSize(480, 640);
  CGalleryDialog dlg;
  // Filled in by the script while the window exists, and compared with the picture after DoModal()
  // has returned.
  CSize size;
  ScriptDialog(kGallery, [&](DialogDriver& d) {
    // Drive it as a user would: type, tap, choose.
    d.Tap(101);
    // Selects all of the text, so that the typing replaces "North 40" instead of adding to it.
    SendMessageW(d.Control(101), EM_SETSEL, 0, -1);
    platform::test::TypeText(CString(u"South paddock"));
    d.Tap(102);
    platform::test::TypeText(CString(u"secret"));
    d.Tap(106);
    d.Tap(107);
    d.Select(109, 2);
    auto* lv = static_cast<CListCtrl*>(CWnd::FromHandle(d.Control(112)));
    RECT r;
    lv->GetItemRect(2, &r, 0);
    // Row 2 is the third row. The point is halfway down it and 20 pixels from the left edge, then
    // turned into screen coordinates because Tap() is given a place on the screen.
    POINT p{20, (r.top + r.bottom) / 2};
    lv->ClientToScreen(&p);
    platform::test::Tap(p.x, p.y);
    EXPECT_EQ(lv->GetNextItem(-1, LVNI_SELECTED), 2);
    auto* tree = static_cast<CTreeCtrl*>(CWnd::FromHandle(d.Control(113)));
    // Found by position: the first child of the root KSPMData is Jobs.
    HTREEITEM jobs = tree->GetChildItem(tree->GetRootItem());
    EXPECT_TRUE(platform::test::TapShown("TreeItem", u"north.vgp"));
    EXPECT_EQ(tree->GetSelectedItem(), tree->GetChildItem(jobs));
    d.Tap(115);
    EXPECT_EQ(d.Text(115), u"18");
    EXPECT_EQ(d.Text(102), u"secret");
    ASSERT_TRUE(platform::test::SaveWindowPng(d.Window(), Out("gallery-controls.png")));
    // Measured before OK is pressed, since the press closes the window.
    GetWindowRect(d.Window(), &r);
    size = CSize(r.right - r.left, r.bottom - r.top);
    d.Press(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.name, u"South paddock");
  // Button 106 is the third of its group, hence index 2; the dialog started with 1.
  EXPECT_EQ(dlg.kind, 2);
  ExpectPicture(saved_.back(), size.cx, size.cy);
}

// ---- a property sheet of three pages ------------------------------------------------------------

const DialogTemplate kGpsPage{7101, u"GPS", WS_CHILD, 0, 0, u"MS Sans Serif", 8,
                              {{-1, kStatic, SS_LEFT, u"Port:", 6, 8, 40, 10},
                               {201, kComboBox, CBS_DROPDOWNLIST, u"", 50, 6, 90, 60},
                               {-1, kStatic, SS_LEFT, u"Baud:", 6, 26, 40, 10},
                               {202, kComboBox, CBS_DROPDOWNLIST, u"", 50, 24, 90, 60},
                               {203, kButton, BS_AUTOCHECKBOX, u"Log raw NMEA", 6, 44, 100, 10},
                               {204, kButton, BS_AUTOCHECKBOX, u"Simulate position", 6, 58, 100, 10}}};
// Only 207 is exchanged with a member, by CValuePage. The radio pair starts with neither button
// set, until the test checks 205.
const DialogTemplate kUnitsPage{7102, u"Units", WS_CHILD, 0, 0, u"MS Sans Serif", 8,
                                {{205, kButton, BS_AUTORADIOBUTTON | WS_GROUP, u"Metric", 6, 8, 80, 10},
                                 {206, kButton, BS_AUTORADIOBUTTON, u"Imperial", 6, 22, 80, 10},
                                 {-1, kStatic, SS_LEFT, u"Swath width:", 6, 42, 60, 10},
                                 {207, kEdit, 0, u"", 70, 40, 50, 12}}};
const DialogTemplate kDisplayPage{7103, u"Display", WS_CHILD, 0, 0, u"MS Sans Serif", 8,
                                  {{208, kButton, BS_AUTOCHECKBOX, u"Show grid", 6, 8, 80, 10},
                                   {209, kButton, BS_AUTOCHECKBOX, u"North up", 6, 22, 80, 10},
                                   {-1, kStatic, SS_LEFT, u"Marker size:", 6, 42, 60, 10},
                                   {210, kEdit, 0, u"", 70, 40, 50, 12}}};
DialogTemplateRegistrar g_p1(kGpsPage), g_p2(kUnitsPage), g_p3(kDisplayPage);

// Fills its lists and reads nothing back. Neither box sorts, so index 1 is the second entry added:
// "COM2:" and "9600".
class CGpsPage : public CPropertyPage {
 public:
  CGpsPage() : CPropertyPage(7101) {}
  BOOL OnInitDialog() override {
    auto* port = static_cast<CComboBox*>(GetDlgItem(201));
    for (auto s : {u"COM1:", u"COM2:", u"GPS1:"}) port->AddString(s);
    port->SetCurSel(1);
    auto* baud = static_cast<CComboBox*>(GetDlgItem(202));
    for (auto s : {u"4800", u"9600", u"19200", u"38400"}) baud->AddString(s);
    baud->SetCurSel(1);
    CheckDlgButton(203, BST_CHECKED);
    return CPropertyPage::OnInitDialog();
  }
};

// A page with one number edit, used for both Units and Display. It counts how often it is applied,
// so the test can tell that OK reached it exactly once.
class CValuePage : public CPropertyPage {
 public:
  CValuePage(UINT id, int edit, double v) : CPropertyPage(id), edit_(edit), value(v) {}
  int applied = 0;
  // TRUE accepts the change; FALSE would keep the sheet open.
  BOOL OnApply() override {
    ++applied;
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, edit_, value);
    // The range check must directly follow the exchange of the same control, because a failed
    // check sends the user back to the control exchanged last. It matters when values are read
    // back: 24.5 passes, while 60.5 would be refused.
    DDV_MinMaxDouble(dx, value, 0.5, 60.0);
  }

 private:
  int edit_;

 public:
  double value;
};

TEST_F(GalleryTest, PropertySheetWithThreePages) {
  CGpsPage gps;
  CValuePage units(7102, 207, 18.0), display(7103, 210, 30.0);
  CPropertySheet sheet(u"Settings");
  sheet.AddPage(&gps);
  sheet.AddPage(&units);
  sheet.AddPage(&display);
  // The script is tied to the number of the first page, 7101, as the sheet itself has no template
  // here.
  ScriptDialog(7101, [&](DialogDriver& d) {
    ASSERT_TRUE(platform::test::SaveScreenPng(Out("gallery-sheet-gps.png")));
    // A page's controls exist only once the page has been shown, so it is selected before they are
    // touched.
    d.SelectPage(1);
    d.Check(205);
    d.SetText(207, CString(u"24.5"));
    ASSERT_TRUE(platform::test::SaveScreenPng(Out("gallery-sheet-units.png")));
    d.SelectPage(2);
    d.Check(208);
    ASSERT_TRUE(platform::test::SaveScreenPng(Out("gallery-sheet-display.png")));
    d.PressSheetButton(PSBTN_OK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_DOUBLE_EQ(units.value, 24.5);
  EXPECT_EQ(units.applied, 1);
  EXPECT_EQ(display.applied, 1);
  // These are pictures of the whole screen, so each has the screen's size, not that of the sheet.
  for (auto& p : saved_) ExpectPicture(p, 240, 320);
}

TEST_F(GalleryTest, PopupMenuAndMessageBox) {
  CWnd frame;
  frame.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, 0);
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING | MF_CHECKED, 1, u"&Pointer Tool");
  menu.AppendMenu(MF_STRING, 2, u"&Zoom In");
  menu.AppendMenu(MF_STRING, 3, u"Zoom &Out");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | MF_GRAYED, 4, u"&Measure");
  menu.AppendMenu(MF_STRING, 5, u"&Navigate to Point");
  // Handed over first, because TrackPopupMenu() blocks until a choice is made. With TPM_RETURNCMD
  // that call returns the chosen command, here 3, instead of sending it to the frame; 0 would mean
  // that nothing was chosen.
  platform::test::ScriptPopupMenu([&](HWND popup, HMENU m) {
    RECT r;
    platform::test::StylusMove(60, 80);
    GetWindowRect(popup, &r);
    // Taken from the popup's real rectangle, since a menu may be moved from the requested point to
    // fit on the screen.
    platform::test::StylusMove(r.left + 20, r.top + 30);
    ASSERT_TRUE(platform::test::SaveScreenPng(Out("gallery-menu.png")));
    platform::test::ChooseMenuCommand(popup, m, 3);
  });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 40, 60, &frame), 3);
  ScriptDialog(kMessageBoxTemplateId, [&](DialogDriver& d) {
    ASSERT_TRUE(platform::test::SaveScreenPng(Out("gallery-messagebox.png")));
    d.Press(IDYES);
  });
  EXPECT_EQ(MessageBoxW(frame, u"Delete the file:\n\\KSPMData\\Jobs\\north.vgp", u"Delete File or Folder",
                        MB_YESNO | MB_ICONQUESTION),
            IDYES);
  for (auto& p : saved_) ExpectPicture(p, 240, 320);
}

// ---- a map-like drawing -------------------------------------------------------------------------

void DrawMap(HDC dc, int w, int h) {
  RECT all{0, 0, w, h};
  HBRUSH white = CreateSolidBrush(RGB(250, 250, 245));
  FillRect(dc, &all, white);
  DeleteObject(white);
  // Grid.
  HPEN grid = CreatePen(PS_DOT, 1, RGB(180, 180, 180));
  // The first pen is kept so that it can be put back at the end; each pen made here must be out of
  // the DC before it is deleted.
  HGDIOBJ oldPen = SelectObject(dc, grid);
  // For a width of 800 this gives 16 lines, at 0 to 750. The fields are painted later and cover
  // the grid beneath them.
  for (int x = 0; x < w; x += 50) {
    MoveToEx(dc, x, 0, nullptr);
    LineTo(dc, x, h);
  }
  for (int y = 0; y < h; y += 50) {
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, w, y);
  }
  // Fields: polygons, one with a hole (a pond), one with a pattern brush.
  HPEN edge = CreatePen(PS_SOLID, 2, RGB(90, 60, 20));
  SelectObject(dc, edge);
  HBRUSH wheat = CreateSolidBrush(RGB(238, 214, 120));
  HGDIOBJ oldBrush = SelectObject(dc, wheat);
  // Eight points in one array, split by rings into two outlines of four. With the default
  // alternate fill mode, a point inside both outlines, such as (205, 205), is left unpainted.
  POINT field[] = {{40, 40}, {360, 60}, {380, 300}, {60, 330}, {140, 170}, {250, 160}, {270, 240}, {150, 250}};
  INT rings[] = {4, 4};
  PolyPolygon(dc, field, rings, 2);
  // A tile of slanting stripes: a pixel is dark where x + y is a multiple of 4, so two in each row
  // of eight. As 8 is a multiple of 4, the stripes meet at the tile edges.
  HBITMAP pat = CreateBitmap(8, 8, 1, 32, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pat->Row(y)[x] = ((x + y) % 4 == 0) ? 0x3c8c3cu : 0xb4dcb4u;
  HBRUSH hatch = CreatePatternBrush(pat);
  SelectObject(dc, hatch);
  POINT field2[] = {{420, 50}, {760, 40}, {770, 220}, {600, 260}, {430, 230}};
  Polygon(dc, field2, 5);
  // Coverage swaths in translucent-looking colours, and a logged path.
  HPEN swath = CreatePen(PS_SOLID, 14, RGB(120, 170, 240));
  SelectObject(dc, swath);
  POINT pass[] = {{440, 300}, {600, 290}, {740, 320}, {760, 420}, {520, 440}, {440, 380}};
  Polyline(dc, pass, 6);
  HPEN path = CreatePen(PS_SOLID, 3, RGB(200, 30, 30));
  SelectObject(dc, path);
  std::vector<POINT> track;
  // Gives 61 points, 6 pixels apart, from x = 60 to x = 420, with y swinging up to 40 either side
  // of 380. Dividing by 6.0 keeps the fraction; the sine takes radians, so one full wave lasts
  // about 38 steps.
  for (int i = 0; i <= 60; ++i)
    track.push_back(POINT{60 + i * 6, 380 + static_cast<int>(40 * std::sin(i / 6.0))});
  Polyline(dc, track.data(), static_cast<int>(track.size()));
  // Points with labels, one label along the path at 30 degrees.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  HBRUSH blue = CreateSolidBrush(RGB(30, 60, 200));
  SelectObject(dc, blue);
  LOGFONTW lf{};
  // A negative height asks for characters 12 pixels high, not for a line cell of that height.
  lf.lfHeight = -12;
  std::u16string face = u"Arial";
  // Copies the letters without an ending zero; the zeroed structure supplies it. The name must
  // stay shorter than the 32 places of lfFaceName.
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  // Escapement is in tenths of a degree, counter-clockwise. The first font already exists, so
  // changing lf affects only the second.
  lf.lfEscapement = 300;
  lf.lfWeight = FW_BOLD;
  HFONT slanted = CreateFontIndirectW(&lf);
  SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  const char16_t* names[] = {u"Sample 1", u"Sample 2", u"Gate", u"Trough"};
  POINT where[] = {{100, 90}, {300, 120}, {500, 160}, {650, 120}};
  for (int i = 0; i < 4; ++i) {
    // The right and bottom edges are exclusive, hence 6 against 5: a dot at x = 100 covers 95 to
    // 105, with the point in its middle.
    Ellipse(dc, where[i].x - 5, where[i].y - 5, where[i].x + 6, where[i].y + 6);
    TextOutW(dc, where[i].x + 8, where[i].y - 7, names[i], -1);
  }
  SelectObject(dc, slanted);
  SetTextColor(dc, RGB(150, 20, 20));
  TextOutW(dc, 120, 420, u"Logged path 12.4 ha", -1);
  SelectObject(dc, font);
  // Data items in the corner, white shadow then blue text, and a message line.
  SetTextColor(dc, RGB(255, 255, 255));
  RECT di{0, 10, w - 9, 30};
  DrawTextW(dc, u"Speed 11.8 km/h", -1, &di, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
  // The blue text goes up and left by one pixel, which leaves the white showing below and to the
  // right. The white must be drawn first or it would cover the blue.
  OffsetRect(&di, -1, -1);
  SetTextColor(dc, RGB(0, 0, 255));
  DrawTextW(dc, u"Speed 11.8 km/h", -1, &di, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
  RECT msg{0, h - 16, w, h};
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  FillRect(dc, &msg, yellow);
  SetTextColor(dc, RGB(0, 0, 0));
  DrawTextW(dc, u"GPS: differential fix, 9 satellites", -1, &msg, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  // The position marker, drawn inverted as the map's cursor is.
  SetROP2(dc, R2_NOTXORPEN);
  // With this raster mode a black pen turns each pixel it touches into its opposite. The pen
  // colour matters: a white one would change nothing.
  HPEN marker = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  SelectObject(dc, marker);
  // Without the empty brush the circle would also combine its inside with what lies below.
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  int cx = 420, cy = 400, hh = 15;
  MoveToEx(dc, cx - hh, cy, nullptr);
  // LineTo() leaves out its end point, so the extra 1 makes both arms equal: 405 to 435 around
  // 420. The centre pixel is crossed by both lines and so is inverted twice, back to what it was.
  LineTo(dc, cx + hh + 1, cy);
  MoveToEx(dc, cx, cy - hh, nullptr);
  LineTo(dc, cx, cy + hh + 1);
  Ellipse(dc, cx - hh, cy - hh, cx + hh + 1, cy + hh + 1);
  SetROP2(dc, R2_COPYPEN);
  // The DC must let go of the last pen, brush and font before the loop deletes them. The DC's
  // first font was not kept, so a stock font takes its place.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  for (HGDIOBJ o : std::initializer_list<HGDIOBJ>{grid, edge, wheat, hatch, swath, path, blue, font, slanted, yellow, marker})
    DeleteObject(o);
  // Deleted after the pattern brush that was made from it.
  DeleteObject(pat);
}

TEST_F(GalleryTest, MapLikeDrawing) {
  platform::SetScreenSize(800, 480);
  class CMapWnd : public CWnd {
   protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
      if (msg == WM_PAINT) {
        // Drawn off screen, then copied, as the map canvas does.
        CPaintDC dc(this);
        RECT r;
        GetClientRect(&r);
        CDC mem;
        mem.CreateCompatibleDC(&dc);
        CBitmap frame;
        // Made to match the window's DC, not mem: a new memory DC holds a one-colour bitmap, and a
        // bitmap matched to that would lose the colours.
        frame.CreateCompatibleBitmap(&dc, r.right, r.bottom);
        CBitmap* old = mem.SelectObject(&frame);
        DrawMap(mem, r.right, r.bottom);
        dc.BitBlt(0, 0, r.right, r.bottom, &mem, 0, 0, SRCCOPY);
        // Locals are destroyed in reverse order, so the bitmap goes before mem; it must be out of
        // the DC by then.
        mem.SelectObject(old);
        return 0;
      }
      return CWnd::WindowProc(msg, w, l);
    }
  } map;
  map.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr, 0);
  // A rubber band dragged over it with the inverting pen, then removed again.
  platform::PaintPendingWindows();
  // Taken after the pending paint has run, so it holds the finished map. It serves both the rubber
  // band check and the pixel checks at the end.
  platform::Image before = platform::test::CaptureScreen();
  {
    CClientDC dc(&map);
    dc.SetROP2(R2_NOTXORPEN);
    dc.SelectStockObject(NULL_BRUSH);
    dc.Rectangle(100, 100, 300, 200);
    // The same outline again: inverting a pixel twice gives it back, so the two calls must match
    // exactly. The empty brush keeps the inside out of it.
    dc.Rectangle(100, 100, 300, 200);
  }
  EXPECT_EQ(platform::test::CaptureScreen().pixels, before.pixels);
  ASSERT_TRUE(platform::test::SaveWindowPng(map, Out("gallery-map.png")));
  ExpectPicture(saved_.back(), 800, 480);
  // Labels and the hole: the pond inside the field is not filled.
  EXPECT_EQ(before.pixels[static_cast<size_t>(205) * 800 + 205], 0xfafaf5u);
  // Inside the outer outline only, so it has the field's colour, RGB(238, 214, 120) written as
  // hex. The grid lines that cross at (100, 100) lie under the fill.
  EXPECT_EQ(before.pixels[static_cast<size_t>(100) * 800 + 100], 0xeed678u);
}

}  // namespace
