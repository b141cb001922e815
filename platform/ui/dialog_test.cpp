/*
 * Scripts stand in for the user here: a test registers one under a template id, then calls
 * DoModal, and the script reads and changes the controls from inside the dialog's loop and ends
 * it. Once DoModal has returned, the test compares the dialog's members with what was typed.
 * Message boxes without a script get a queued answer or a default one and are recorded in a list
 * the tests read. Screen size, main window, unattended accepting and the cancelling of dialogs are
 * global state, so a test that changes one of them has to put it back or rely on a UI reset.
 */
#include "platform/ui/dialog.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/exit_answers.h"
#include "platform/ui/testhooks.h"
#include "testing/layout_check.h"
#include "testing/test_env.h"

namespace {

using platform::test::DialogDriver;
using platform::test::MessageBoxes;
using platform::test::ScriptDialog;

constexpr UINT kRateDialog = 4100;
// Buttons 105 to 107 form one radio group: WS_GROUP on 105 starts it and WS_GROUP on 108 ends it.
// Moving either flag changes which buttons exclude each other and what index the exchange of 105
// yields.
const DialogTemplate kRateTemplate{
    kRateDialog,
    u"Rate",
    DS_MODALFRAME | WS_POPUP | WS_CAPTION,
    150,
    120,
    u"MS Sans Serif",
    8,
    {
        {-1, kStatic, SS_LEFT, u"Name:", 5, 5, 40, 10},
        {101, kEdit, 0, u"", 50, 4, 95, 12},
        {102, kEdit, 0, u"", 50, 20, 95, 12},
        {103, kEdit, 0, u"", 50, 36, 95, 12},
        {104, kButton, BS_AUTOCHECKBOX, u"Metric", 5, 52, 60, 10},
        {105, kButton, BS_AUTORADIOBUTTON | WS_GROUP, u"Point", 5, 64, 40, 10},
        {106, kButton, BS_AUTORADIOBUTTON, u"Path", 50, 64, 40, 10},
        {107, kButton, BS_AUTORADIOBUTTON, u"Area", 95, 64, 40, 10},
        {108, kComboBox, CBS_DROPDOWNLIST | WS_GROUP, u"", 5, 78, 80, 60},
        {IDOK, kButton, BS_DEFPUSHBUTTON, u"OK", 60, 100, 40, 14},
        {IDCANCEL, kButton, BS_PUSHBUTTON, u"Cancel", 105, 100, 40, 14},
    }};
// Registers the template during static initialisation, before a test runs, so that CRateDialog can
// name it by id alone. It has to stay below kRateTemplate, because objects in one source file are
// initialised in the order they are written.
DialogTemplateRegistrar g_rateReg(kRateTemplate);

// The dialog most tests open. Its members start with values that can be told apart from empty
// controls, so a test sees both that they reach the controls on opening and whether a close wrote
// them back.
class CRateDialog : public CDialog {
 public:
  CRateDialog() : CDialog(kRateDialog) {}
  CString name = CString(u"North");
  double rate = 12.5;
  int count = 3;
  int metric = 1;
  // Zero-based position in the radio group that starts at 105, not a control id: 1 means control
  // 106, "Path".
  int kind = 1;
  // Zero-based index into the combo box's list: 2 means "Wheat" among the three strings added in
  // OnInitDialog.
  int crop = 2;
  int inits = 0;

 protected:
  // Runs in both directions: members to controls on opening, controls to members on OK. Each range
  // check directly follows the exchange of the same control, because in MFC a failed check sends
  // the focus to the control exchanged last; putting another exchange between them would point the
  // user at the wrong field.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 101, name);
    DDV_MaxChars(dx, name, 8);
    DDX_Text(dx, 102, rate);
    DDV_MinMaxDouble(dx, rate, 0.0, 100.0);
    DDX_Text(dx, 103, count);
    DDV_MinMaxInt(dx, count, 1, 9);
    DDX_Check(dx, 104, metric);
    DDX_Radio(dx, 105, kind);
    DDX_CBIndex(dx, 108, crop);
  }
  BOOL OnInitDialog() override {
    ++inits;
    CComboBox* c = static_cast<CComboBox*>(GetDlgItem(108));
    for (auto s : {u"Barley", u"Canola", u"Wheat"}) c->AddString(s);
    // The base call loads the members into the controls, so it comes after the strings are added.
    // With an empty list, index 2 would have nothing to select.
    return CDialog::OnInitDialog();
  }
};

using DialogTest = DeviceTest;

TEST_F(DialogTest, ScriptedDialogExchangesItsDataOnOk) {
  CRateDialog dlg;
  ScriptDialog(kRateDialog, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(101), u"North");
    EXPECT_EQ(d.Text(102), u"12.5");
    EXPECT_EQ(d.Text(103), u"3");
    EXPECT_EQ(SendMessageW(d.Control(106), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(d.Text(108), u"Wheat");
    d.SetText(101, CString(u"South"));
    // The blanks around the number must be accepted: the member ends up as 7.25.
    d.SetText(102, CString(u" 7.25 "));
    // This value is outside 1 to 9 but is replaced by "4" before OK is pressed. As no message box
    // is expected at the end, it also shows that a field is checked on OK and not at each change.
    d.SetText(103, CString(u"-0"));
    d.Check(104, false);
    // Control 107 is the third button of its group, hence kind is 2 afterwards.
    d.Check(107);
    d.Select(108, 0);
    d.SetText(103, CString(u"4"));
    d.Press(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.inits, 1);
  EXPECT_EQ(dlg.name, u"South");
  EXPECT_DOUBLE_EQ(dlg.rate, 7.25);
  EXPECT_EQ(dlg.count, 4);
  EXPECT_EQ(dlg.metric, 0);
  EXPECT_EQ(dlg.kind, 2);
  EXPECT_EQ(dlg.crop, 0);
  EXPECT_TRUE(MessageBoxes().empty());
  // The object outlives its window: after DoModal the members can still be read, but the handle is
  // gone.
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, BadNumbersAskForANumberAndKeepTheDialogOpen) {
  struct Case {
    int control;
    const char16_t* text;
    const char16_t* message;
  };
  // Each row spoils a single control and leaves the others valid, so exactly one message can
  // result. "1,5" fails because a comma is no decimal point, "99999999999" because it does not fit
  // a 32-bit int, and "10" is a good integer but above the limit of 9. "Far too long" has 12
  // characters where 8 are allowed.
  const Case cases[] = {
      {102, u"abc", u"Please enter a number."},
      {102, u"1,5", u"Please enter a number."},
      {102, u"nan", u"Please enter a number."},
      {102, u"", u"Please enter a number."},
      {102, u"100.001", u"Please enter a number between 0 and 100."},
      {103, u"12x", u"Please enter an integer."},
      {103, u"2.5", u"Please enter an integer."},
      {103, u"99999999999", u"Please enter an integer."},
      {103, u"10", u"Please enter an integer between 1 and 9."},
      {101, u"Far too long", u"Please enter no more than 8 characters."},
  };
  for (const Case& c : cases) {
    // Drops the records of the previous row; without it the count of one message box below would
    // fail from the second row on.
    platform::test::ResetUi();
    CRateDialog dlg;
    bool stayedOpen = false;
    HWND focusAfter = nullptr;
    ScriptDialog(kRateDialog, [&](DialogDriver& d) {
      d.SetText(c.control, CString(c.text));
      d.Press(IDOK);
      stayedOpen = d.IsOpen();
      focusAfter = GetFocus();
      // EM_GETSEL writes the start and end of the selection through the two pointers. For "12x"
      // the expected pair is 0 and 3; for the empty text both are 0.
      DWORD a = 0, b = 0;
      SendMessageW(d.Control(c.control), EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
      EXPECT_EQ(a, 0u);
      EXPECT_EQ(static_cast<int>(b), CString(c.text).GetLength()) << "the bad text is selected";
      // Repairs the three edits whichever one the row spoilt, so the second OK closes the dialog
      // and adds no further message.
      d.SetText(101, CString(u"Ok"));
      d.SetText(102, CString(u"50"));
      d.SetText(103, CString(u"5"));
      d.Press(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK) << platform::ToUtf8(c.text);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(MessageBoxes().size(), 1u) << platform::ToUtf8(c.text);
    EXPECT_EQ(MessageBoxes()[0].text, c.message);
    // The mask keeps only the icon bits of the box's type, so the buttons it was opened with do
    // not matter here.
    EXPECT_EQ(MessageBoxes()[0].type & 0xf0, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_NE(focusAfter, nullptr);
    EXPECT_DOUBLE_EQ(dlg.rate, 50.0);
  }
}

TEST_F(DialogTest, CancelLeavesTheDataAndUnscriptedDialogsEndThemselves) {
  CRateDialog dlg;
  ScriptDialog(kRateDialog, [](DialogDriver& d) {
    d.SetText(101, CString(u"Changed"));
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.name, u"North");
  // No script is waiting for this second dialog, as the first one used it up. Such a dialog ends
  // with IDCANCEL instead of blocking the test run, and its id is recorded.
  CRateDialog again;
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  ASSERT_EQ(platform::test::UnscriptedModals().size(), 1u);
  EXPECT_EQ(platform::test::UnscriptedModals()[0], "dialog 4100");
  CDialog none(9999);
  EXPECT_EQ(none.DoModal(), -1) << "no template";
}

TEST_F(DialogTest, AnUnattendedProgramAcceptsDialogsAsTheyOpen) {
  platform::ui::SetUnattendedAccept(true);
  CRateDialog dlg;
  // The result is stored first so that the global flag is cleared before anything is checked.
  const INT_PTR result = dlg.DoModal();
  platform::ui::SetUnattendedAccept(false);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.name, u"North");  // accepted as it stood
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

TEST_F(DialogTest, EnterAndEscapeAndNestedModalDialogs) {
  CRateDialog dlg;
  ScriptDialog(kRateDialog, [](DialogDriver&) { platform::test::PressKey(VK_ESCAPE); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // A dialog that opens another: the inner one runs its own loop and the owner
  // is disabled meanwhile.
  CRateDialog outer;
  int innerResult = 0;
  bool ownerDisabled = false;
  ScriptDialog(kRateDialog, [&](DialogDriver& d) {
    CRateDialog inner;
    // The outer dialog is made the parent, which is what gets it disabled while the inner one is
    // open.
    inner.m_pParentWnd = CWnd::FromHandle(d.Window());
    // Registered only now, when the outer dialog has already taken its own script. Both dialogs
    // use the same id, so the next one to open, the inner one, gets this script.
    ScriptDialog(kRateDialog, [&](DialogDriver&) {
      ownerDisabled = !IsWindowEnabled(d.Window());
      platform::test::PressKey(VK_RETURN);
    });
    innerResult = static_cast<int>(inner.DoModal());
    // By the time the inner DoModal returns the owner must accept input again, or the press of OK
    // that follows would go to a disabled dialog.
    EXPECT_TRUE(IsWindowEnabled(d.Window()));
    d.Press(IDOK);
  });
  EXPECT_EQ(outer.DoModal(), IDOK);
  EXPECT_EQ(innerResult, IDOK);
  EXPECT_TRUE(ownerDisabled);
}

// A window that counts its close requests, as the main window runs the exit.
class CClosingWindow : public CWnd {
 public:
  int closes = 0;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Counts the request and stops it here. The default handling of WM_CLOSE would destroy the
    // window, which the test still needs and destroys itself.
    if (msg == WM_CLOSE) return ++closes, 0;
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

// The signal's cancelling of every dialog lasts for the test only.
struct EveryDialogCancelled {
  EveryDialogCancelled() { platform::ui::CancelEveryDialog(true); }
  // Runs on each way out of the scope, including the early return of a failed ASSERT, so the flag
  // does not leak into the next test.
  ~EveryDialogCancelled() { platform::ui::CancelEveryDialog(false); }
};

// The main window's close request (a signal's exit) posted while dialogs are
// open, one inside another, never runs inside their loops, where the exit
// would free what the code that opened them still holds: the dialogs are
// cancelled, and the request runs once they have all returned.
TEST_F(DialogTest, TheMainWindowsCloseRequestWaitsUntilEveryDialogHasReturned) {
  CClosingWindow main;
  ASSERT_TRUE(main.CreateEx(0, u"#32770", u"Main", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, 0));
  CRateDialog outer;
  outer.m_pParentWnd = &main;
  // Starting closesInside at -1 keeps a script that never ran from passing as "no close requests
  // seen".
  int innerResult = 0, closesInside = -1;
  // Optional, because the cancelling has to begin in the middle of the script, with the outer
  // dialog open, yet last until the outer DoModal has returned.
  std::optional<EveryDialogCancelled> signalled;
  ScriptDialog(kRateDialog, [&](DialogDriver& d) {
    signalled.emplace();
    PostMessageW(main.m_hWnd, WM_CLOSE, 0, 0);
    // Opened after the signal and without a script, so it has to end by the cancelling alone.
    CRateDialog inner;
    inner.m_pParentWnd = CWnd::FromHandle(d.Window());
    innerResult = static_cast<int>(inner.DoModal());
    // Read after the inner loop has ended but still inside the outer one, the moment at which an
    // early delivery would show.
    closesInside = main.closes;
  });
  const INT_PTR outerResult = outer.DoModal();
  signalled.reset();
  EXPECT_EQ(innerResult, IDCANCEL);
  EXPECT_EQ(outerResult, IDCANCEL);
  EXPECT_EQ(closesInside, 0);
  EXPECT_EQ(main.closes, 0);
  // The request is still waiting in the queue after both dialogs have returned; pumping the queue
  // delivers it, and the count goes from 0 to 1.
  platform::PumpQueue();
  EXPECT_EQ(main.closes, 1);
  main.DestroyWindow();
}

// A dialog whose Cancel does nothing (one that must be answered).
class CAnswerFirstDialog : public CRateDialog {
 protected:
  // Nothing here calls EndDialog, so pressing Cancel leaves the dialog open.
  void OnCancel() override {}
};

// Once a signal ends the run, a dialog open then ends through its own Cancel,
// what was typed into it unkept, and so does one that opens later, without a
// script; one that refuses Cancel is ended with IDCANCEL all the same.
// Message boxes, open or still to come, take the answer that does nothing.
TEST_F(DialogTest, AfterASignalEveryDialogEndsAsCancelAndMessageBoxesDoNothing) {
  CRateDialog open;
  ScriptDialog(kRateDialog, [](DialogDriver& d) {
    d.SetText(101, CString(u"Changed"));
    platform::ui::CancelEveryDialog(true);
  });
  int openBox = 0;
  {
    EveryDialogCancelled signalled;
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    EXPECT_EQ(open.name, u"North");
    CAnswerFirstDialog stubborn;
    EXPECT_EQ(stubborn.DoModal(), IDCANCEL);
    // Queues a Yes that must not be used: the Yes/No box in the table below is expected to return
    // No.
    platform::test::AnswerMessageBox(IDYES);  // no one can answer any more
    // The expected answer is Cancel where the box has that button, No for Yes/No, Abort for
    // Abort/Retry/Ignore, and OK where it is the only button.
    const struct {
      UINT type;
      int answer;
    } boxes[] = {{MB_OK, IDOK},          {MB_OKCANCEL, IDCANCEL},     {MB_YESNO, IDNO},
                 {MB_YESNOCANCEL, IDCANCEL}, {MB_RETRYCANCEL, IDCANCEL}, {MB_ABORTRETRYIGNORE, IDABORT}};
    for (const auto& box : boxes) EXPECT_EQ(MessageBoxW(nullptr, u"Go on?", u"Ask", box.type), box.answer) << box.type;
  }
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
  // A Yes/No box open when the signal comes: No.
  ScriptDialog(kMessageBoxTemplateId, [](DialogDriver&) { platform::ui::CancelEveryDialog(true); });
  {
    EveryDialogCancelled signalled;
    openBox = MessageBoxW(nullptr, u"Close the boundary?", u"Close Boundary", MB_YESNO | MB_ICONQUESTION);
  }
  EXPECT_EQ(openBox, IDNO);
}

// A dialog with a timer: the script advances the virtual clock.
class CProgressDialog : public CRateDialog {
 public:
  int ticks = 0;

 protected:
  BOOL OnInitDialog() override {
    SetTimer(1, 100, nullptr);
    return CRateDialog::OnInitDialog();
  }
  void OnTimer(UINT_PTR) override {
    // Ends the dialog on exactly the fifth tick; the script itself presses no button, so IDOK can
    // only come from here.
    if (++ticks == 5) EndDialog(IDOK);
  }
};

TEST_F(DialogTest, TimersRunWhileADialogIsOpen) {
  CProgressDialog dlg;
  ScriptDialog(kRateDialog, [&](DialogDriver& d) {
    // With a period of 100 ms, ticks fall at 100 and 200, which makes 2. The later step of 300
    // reaches 550, adding those at 300, 400 and 500, and the fifth closes the dialog while the
    // clock is being advanced.
    platform::test::AdvanceClock(250);
    EXPECT_EQ(dlg.ticks, 2);
    EXPECT_TRUE(d.IsOpen());
    platform::test::AdvanceClock(300);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.ticks, 5);
}

TEST_F(DialogTest, TemplatesUseDialogUnitsAndAnAutomaticLayout) {
  // The controls carry no positions, which leaves their placing to the automatic layout. The
  // template is not registered but handed to the dialog through SetTemplate.
  const DialogTemplate t{4101,
                         u"Auto",
                         WS_POPUP | WS_CAPTION,
                         140,
                         140,
                         u"MS Sans Serif",
                         8,
                         {{201, kStatic, SS_LEFT, u"First"},
                          {202, kEdit, 0, u""},
                          {203, kListBox, 0, u""},
                          {IDOK, kButton, BS_DEFPUSHBUTTON, u"OK"},
                          {IDCANCEL, kButton, BS_PUSHBUTTON, u"Cancel"}}};
  CDialog dlg(4101);
  dlg.SetTemplate(&t);
  ScriptDialog(4101, [&](DialogDriver& d) {
    // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
    // base height. With a base width of 6, for example, 140 units make 210 pixels. The base
    // depends on the font, so the test allows a range.
    SIZE base = DialogBaseUnits(t);
    EXPECT_GE(base.cx, 5);
    EXPECT_LE(base.cx, 8);
    RECT client;
    GetClientRect(d.Window(), &client);
    EXPECT_EQ(client.right, 140 * base.cx / 4);
    EXPECT_EQ(client.bottom, 140 * base.cy / 8);
    RECT a, b, c, ok, cancel;
    GetWindowRect(d.Control(201), &a);
    GetWindowRect(d.Control(202), &b);
    GetWindowRect(d.Control(203), &c);
    GetWindowRect(d.Control(IDOK), &ok);
    GetWindowRect(d.Control(IDCANCEL), &cancel);
    // Only the bottoms are compared, so the label may stand beside the edit or above it; the list
    // must start below the edit.
    EXPECT_LT(a.bottom, b.bottom);
    EXPECT_LE(b.bottom, c.top);
    EXPECT_GT(c.bottom - c.top, b.bottom - b.top) << "lists are taller than edits";
    EXPECT_LT(ok.right, cancel.left) << "OK and Cancel at the bottom right";
    EXPECT_EQ(ok.top, cancel.top);
    EXPECT_GT(ok.top, c.bottom);
    // The template gives this edit a style of 0, so both the tab stop and the border have to be
    // added when the control is made.
    EXPECT_TRUE(GetWindowLongW(d.Control(202), GWL_STYLE) & WS_TABSTOP);
    EXPECT_TRUE(GetWindowLongW(d.Control(202), GWL_STYLE) & WS_BORDER);
    d.Press(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

// A group box that frames only its top and left, as a faulty drawing would.
class CHalfFramedBox : public CButton {
 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg != WM_PAINT) return CButton::WindowProc(msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT r;
    ::GetClientRect(m_hWnd, &r);
    // The dialog's face first, over whatever was drawn there before.
    auto face = reinterpret_cast<HBRUSH>(
        ::SendMessageW(::GetParent(m_hWnd), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(m_hWnd)));
    FillRect(dc, &r, face ? face : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Two strips one pixel thick, along the top at y = 6 and down the left edge. The right and
    // bottom sides stay bare, which is what the layout check must report.
    const RECT top{0, 6, r.right, 7}, left{0, 6, 1, r.bottom};
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &top, grey);
    FillRect(dc, &left, grey);
    DeleteObject(grey);
    ::EndPaint(m_hWnd, &ps);
    return 0;
  }
};

// The layout check sees what a user would miss on the screen: a radio button
// too narrow for its text, a group box framed on two sides only, and a
// full-screen dialog that keeps a narrow screen's layout on a wide one.
TEST_F(DialogTest, TheLayoutCheckFindsCutTextsUnframedGroupBoxesAndNarrowLayouts) {
  const DialogTemplate t{4102,
                         u"Check",
                         WS_POPUP | WS_CAPTION,
                         0,
                         0,
                         u"MS Sans Serif",
                         8,
                         {{201, kButton, BS_GROUPBOX, u"Framed", 4, 4, 140, 30},
                          {202, kButton, BS_GROUPBOX, u"Half", 4, 40, 140, 30},
                          {203, kButton, BS_AUTORADIOBUTTON, u"A radio button with a long text", 8, 80, 50, 10},
                          {204, kButton, BS_AUTOCHECKBOX, u"Fits", 8, 94, 60, 10}}};
  // The same fixed positions are tried on both screens: they fill enough of the 240 pixel one but
  // leave much of the 480 pixel one empty.
  for (const SIZE s : {SIZE{240, 320}, SIZE{480, 640}}) {
    platform::SetScreenSize(s.cx, s.cy);
    CDialog dlg(4102);
    dlg.SetTemplate(&t);
    CHalfFramedBox half;
    std::string faults;
    ScriptDialog(4102, [&](DialogDriver& d) {
      ASSERT_TRUE(half.SubclassDlgItem(202, CWnd::FromHandle(d.Window())));
      // The box may already have been drawn by the normal button code, so it is marked for
      // painting again through the replaced procedure.
      half.Invalidate();
      faults = testing_env::JoinFaults(testing_env::LayoutFaults(d.Window()));
      // Detached while the control still exists, because the dialog destroys its controls on
      // closing and this object lives on outside the script.
      half.UnsubclassWindow();
      SendMessageW(d.Window(), WM_COMMAND, IDCANCEL, 0);
    });
    dlg.DoModal();
    // Adds the screen and the full fault list to any failure reported in the rest of the loop
    // body.
    SCOPED_TRACE(testing_env::ScreenName() + "\n" + faults);
    EXPECT_NE(faults.find("BUTTON 202 \"Half\""), std::string::npos);
    EXPECT_NE(faults.find("has no frame on its bottom, right"), std::string::npos);
    EXPECT_EQ(faults.find("BUTTON 201"), std::string::npos) << "the framed group box passes";
    EXPECT_NE(faults.find("BUTTON 203 \"A radio button with a long text\""), std::string::npos);
    EXPECT_EQ(faults.find("BUTTON 204"), std::string::npos) << "a text that fits passes";
    // Compares two truth values: the fault must appear on the wide screen and must be absent on
    // the narrow one.
    EXPECT_EQ(faults.find("the controls reach only") != std::string::npos, s.cx > 320);
  }
  platform::SetScreenSize(240, 320);
}

TEST_F(DialogTest, MessageBoxesAreAnsweredAndRecorded) {
  // A queued answer serves one box only. The next box gets its default button, which MB_DEFBUTTON2
  // makes No.
  platform::test::AnswerMessageBox(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Delete the file?", u"Delete", MB_YESNO | MB_ICONQUESTION), IDNO);
  // Unanswered: the default button.
  EXPECT_EQ(MessageBoxW(nullptr, u"Really?", u"Ask", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Saved", nullptr, MB_OK), IDOK);
  EXPECT_EQ(AfxMessageBox(u"Hello"), IDOK);
  ASSERT_EQ(MessageBoxes().size(), 4u);
  EXPECT_EQ(MessageBoxes()[0].caption, u"Delete");
  EXPECT_EQ(MessageBoxes()[0].answer, IDNO);
  // The third box was opened with a null caption, and the record shows the text that takes its
  // place.
  EXPECT_EQ(MessageBoxes()[2].caption, u"Error");
  EXPECT_EQ(MessageBoxes()[3].caption, u"Plotmark");
  // A script shows the real box, which its buttons end.
  ScriptDialog(kMessageBoxTemplateId, [](DialogDriver& d) {
    EXPECT_NE(d.Control(IDRETRY), nullptr);
    d.Press(IDRETRY);
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"No card", u"Card", MB_RETRYCANCEL | MB_ICONSTOP), IDRETRY);
}

TEST_F(DialogTest, TheCheapResetDropsRecordsAndResetsFullyWhatIsLeftOpen) {
  // Only records: they go, nothing else is touched.
  EXPECT_EQ(MessageBoxW(nullptr, u"Bad file", u"Legend", MB_OK), IDOK);
  ASSERT_EQ(MessageBoxes().size(), 1u);
  platform::test::ResetUiCheaply();
  EXPECT_TRUE(MessageBoxes().empty());
  // A window left open, a queued answer and another screen size: all reset.
  CWnd left;
  ASSERT_TRUE(left.CreateEx(0, AfxRegisterWndClass(0), u"Left", WS_VISIBLE, 0, 0, 100, 100, nullptr, 0));
  // The raw handle is kept because the window must be looked up after the reset has destroyed it.
  const HWND leftWindow = left.GetSafeHwnd();
  platform::test::AnswerMessageBox(IDNO);
  ASSERT_TRUE(platform::SetScreenSize(480, 640));
  platform::test::ResetUiCheaply();
  EXPECT_FALSE(IsWindow(leftWindow));
  EXPECT_EQ(platform::GetScreenSize().cx, 240);
  EXPECT_EQ(platform::GetScreenSize().cy, 320);
  // Yes is the default here and the queued answer was No, so the result tells the two apart.
  EXPECT_EQ(MessageBoxW(nullptr, u"Again?", u"Ask", MB_YESNO), IDYES) << "the queued answer was dropped";
}

TEST_F(DialogTest, AMessageBoxComesAboveTheTopmostDialogItBelongsTo) {
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(0), u"Main", WS_VISIBLE, 0, 0, 240, 320, nullptr, 0));
  // Gives AfxMessageBox a main window to belong to. It points at a local object, so it is set back
  // to null before that window is destroyed.
  AfxSetMainWnd(&main);
  // Counts the boxes examined; without the final check for 2, a script that never ran would go
  // unnoticed.
  int seen = 0;
  HWND dialog = nullptr;
  // Finds the window at the centre of the box. A child counts as well, since the centre may lie on
  // the box's text or a button. The owner is compared with the dialog's handle, which the outer
  // script fills in before it opens a box.
  auto boxOnTop = [&](DialogDriver& box) {
    RECT r{};
    GetWindowRect(box.Window(), &r);
    const HWND hit = WindowFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    EXPECT_TRUE(hit == box.Window() || IsChild(box.Window(), hit));
    EXPECT_EQ(GetWindow(box.Window(), GW_OWNER), dialog);
    ++seen;
    box.Press(IDOK);
  };
  CRateDialog dlg;
  ScriptDialog(kRateDialog, [&](DialogDriver& d) {
    // A full-screen dialog stays above everything else.
    dialog = d.Window();
    // Covers the whole 240 by 320 screen as a topmost window, so a box placed lower in the order
    // would be hidden entirely.
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 240, 320, SWP_NOACTIVATE);
    ScriptDialog(kMessageBoxTemplateId, boxOnTop);
    MessageBoxW(dialog, u"Please select a job to open.", u"Open Job", MB_ICONEXCLAMATION);
    // A box for the main window shows over the dialog the user works in.
    ScriptDialog(kMessageBoxTemplateId, boxOnTop);
    AfxMessageBox(u"Nothing selected");
    d.Press(IDCANCEL);
  });
  dlg.DoModal();
  EXPECT_EQ(seen, 2);
  AfxSetMainWnd(nullptr);
  main.DestroyWindow();
}

TEST_F(DialogTest, ShellCallsKeepTheirState) {
  EXPECT_TRUE(platform::shell::TaskBarVisible());
  // Hides two of the three parts; the start icon, not named in the flags, must stay visible.
  SHFullScreen(nullptr, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
  EXPECT_FALSE(platform::shell::TaskBarVisible());
  EXPECT_FALSE(platform::shell::SipButtonVisible());
  EXPECT_TRUE(platform::shell::StartIconVisible());
  SHFullScreen(nullptr, SHFS_SHOWSIPBUTTON);
  EXPECT_TRUE(platform::shell::SipButtonVisible());
  CRateDialog dlg;
  ScriptDialog(kRateDialog, [](DialogDriver& d) {
    SHINITDLGINFO info{SHIDIM_FLAGS, d.Window(), SHIDIF_FULLSCREENNOMENUBAR};
    EXPECT_TRUE(SHInitDialog(&info));
    EXPECT_EQ(platform::shell::DialogInitFlags(d.Window()), SHIDIF_FULLSCREENNOMENUBAR);
    RECT r;
    GetWindowRect(d.Window(), &r);
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_EQ(r.bottom, 320);
    // The handle belongs to the CRateDialog being run, so FromHandle gives back that object and
    // the cast down to CDialog holds.
    CDialog* self = static_cast<CDialog*>(CWnd::FromHandle(d.Window()));
    ASSERT_NE(self->m_pWndEmptyCB, nullptr);
    EXPECT_TRUE(CommandBar_IsVisible(*self->m_pWndEmptyCB));
    CommandBar_Show(*self->m_pWndEmptyCB, FALSE);
    EXPECT_FALSE(CommandBar_IsVisible(*self->m_pWndEmptyCB));
    d.Press(IDCANCEL);
  });
  dlg.DoModal();
}

// ---- property sheets ---------------------------------------------------------------------

const DialogTemplate kPageA{5001, u"General", WS_CHILD, 0, 0, u"MS Sans Serif", 8,
                            {{301, kEdit, 0, u"", 5, 5, 60, 12}, {302, kButton, BS_AUTOCHECKBOX, u"On", 5, 20, 50, 10}}};
const DialogTemplate kPageB{5002, u"Units", WS_CHILD, 0, 0, u"MS Sans Serif", 8, {{311, kEdit, 0, u"", 5, 5, 60, 12}}};
const DialogTemplate kPageC{5003, u"Display", WS_CHILD, 0, 0, u"MS Sans Serif", 8, {{321, kEdit, 0, u"", 5, 5, 60, 12}}};
DialogTemplateRegistrar g_a(kPageA), g_b(kPageB), g_c(kPageC);

class CCountPage : public CPropertyPage {
 public:
  // Takes the id of the edit along with that of the template, so one class can serve all three
  // pages.
  explicit CCountPage(UINT id, int edit) : CPropertyPage(id), edit_(edit) {}
  int inits = 0, applies = 0, resets = 0, actives = 0;
  int value = 1;

 protected:
  BOOL OnInitDialog() override {
    ++inits;
    return CPropertyPage::OnInitDialog();
  }
  BOOL OnSetActive() override {
    ++actives;
    return TRUE;
  }
  BOOL OnApply() override {
    ++applies;
    return TRUE;
  }
  void OnReset() override { ++resets; }
  // Also runs when the user leaves the page, which is how a value outside 0 to 10 can stop a
  // change of page.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, edit_, value);
    DDV_MinMaxInt(dx, value, 0, 10);
  }

 private:
  int edit_;
};

TEST_F(DialogTest, PropertySheetsMakePagesOnFirstUseAndApplyOnOk) {
  CCountPage a(5001, 301), b(5002, 311), c(5003, 321);
  CPropertySheet sheet(u"Options");
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  sheet.AddPage(&c);
  // The script is registered under the first page's id, but the window it is given is the sheet,
  // which holds the tab control.
  ScriptDialog(5001, [&](DialogDriver& d) {
    CWnd* tab = CWnd::FromHandle(d.Window())->GetDlgItem(AFX_IDC_TAB_CONTROL);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(static_cast<CTabCtrl*>(tab)->GetItemCount(), 3);
    EXPECT_EQ(a.inits, 1);
    EXPECT_EQ(b.inits, 0) << "not made before it is shown";
    EXPECT_EQ(b.m_hWnd, nullptr);
    d.SelectPage(1);
    EXPECT_EQ(b.inits, 1);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    // A page whose data do not validate keeps the focus.
    d.SetText(311, CString(u"55"));
    // 55 is above 10, so the change of page is refused and the one message counted at the end
    // appears.
    d.SelectPage(0);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    d.SetText(311, CString(u"5"));
    d.SelectPage(0);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    d.SetText(301, CString(u"7"));
    // Pages 0 and 1 have both been shown by now, so both are applied. The 7 typed just before is
    // stored by this press, without leaving the page.
    d.PressSheetButton(PSBTN_OK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(a.applies, 1);
  EXPECT_EQ(b.applies, 1);
  EXPECT_EQ(c.applies, 0) << "a page never shown is not applied";
  EXPECT_EQ(c.inits, 0);
  EXPECT_EQ(a.value, 7);
  EXPECT_EQ(b.value, 5);
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].text, u"Please enter an integer between 0 and 10.");
}

TEST_F(DialogTest, PressButtonCancelAndTabTaps) {
  CCountPage a(5001, 301), b(5002, 311);
  CPropertySheet sheet(u"Options", nullptr, 1);
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  // The sheet opens on its second page, yet the script is still found under 5001, the id of the
  // page added first.
  ScriptDialog(5001, [&](DialogDriver& d) {
    EXPECT_EQ(sheet.GetActiveIndex(), 1) << "the start page";
    CTabCtrl* tab = sheet.GetTabControl();
    RECT r;
    tab->GetItemRect(0, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The tab's rectangle is in the control's own coordinates, while the tap is given in screen
    // coordinates.
    tab->ClientToScreen(&p);
    platform::test::Tap(p.x, p.y);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(a.actives, 1);
    // A page's own Cancel (command 65534 in the device's pages) presses the sheet's.
    SendMessageW(d.Window(), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  // Both pages were shown, the second at the start and the first after the tap, so each gets its
  // reset and neither is applied.
  EXPECT_EQ(a.resets, 1);
  EXPECT_EQ(b.resets, 1);
  EXPECT_EQ(a.applies + b.applies, 0);
}

}  // namespace
