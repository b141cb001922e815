/*
 * Drives the start page and the job dialogs with scripted taps and checks what reaches the job,
 * the record lists and the disk. JobScreensTest opens a default project, fills its lists with
 * records of fixed ids and installs the job screens; StartPageTest adds a parent window with a
 * start page on it. A script is registered for a dialog id before the dialog runs, because DoModal
 * and the taps that open a dialog return only after the script has closed it. Results are
 * therefore checked partly inside the scripts, while the dialog is up, and partly after the modal
 * call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
#include "foundation/ui/file_browser_dialog.h"
#include "foundation/ui/raster_image.h"
#include "jobs/current/job.h"
#include "jobs/current/jobs_test_env.h"
#include "jobs/opfile/job_hooks.h"
#include "jobs/screens/history_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_screen_hooks.h"
#include "jobs/screens/job_setup_dialogs.h"
#include "jobs/screens/job_start_page.h"
#include "mapdoc/dialogs/layer_setup_dlg.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/clock.h"
#include "records/record_dialogs.h"
#include "testing/dialog_taps.h"
#include "testing/layout_check.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::MessageBoxes;
using platform::test::ScriptDialog;

// The id that Press takes for a dialog's OK button. DoModal still answers IDOK, so the tests press
// kOk and compare the result with IDOK.
constexpr int kOk = static_cast<int>(kCeOkCommand);
// The unit id given with the areas in these tests, as in CQuantity(40.0, kAcres).
constexpr DWORD kAcres = 4;
// The ids differ from one another, so a check on an id also tells which record was found. Some
// tests write them out as text: the work order in
// AnOpenedWorkOrderGoesOnlyOnceTheJobsFileIsWritten and the cut points in
// OpenJobListsCutCopiesOfAJobsFileBesideTheWholeOne spell kField as 0x00003333, kCrop as
// 0x00005555 and kType as 0x00007777. A changed value must be changed there too.
constexpr DWORD kClient = 0x1111, kFarm = 0x2222, kField = 0x3333, kLoneField = 0x4444, kCrop = 0x5555,
                kCommodity = 0x6666, kType = 0x7777;

// Turns the scripted window's handle back into its dialog object. The cast gives null when the
// window is not a D, so D has to match the dialog id the script was registered for.
template <typename D>
D* DialogOf(DialogDriver& d) {
  return dynamic_cast<D*>(CWnd::FromHandle(d.Window()));
}

// Makes device text comparable with narrow string literals and readable in a failure message.
std::string U8(const CString& s) { return platform::ToUtf8(s.view()); }

// Opens the tree's branches down to the item and taps it, as a user does.
void TapTreeItem(CTreeCtrl& tree, HTREEITEM item) {
  std::string why;
  EXPECT_TRUE(touch_day::TapTreeItem(tree, item, &why)) << why;
}

// Taps the middle of a grid row's first cell, where the grid draws it on the screen.
void TapGridRow(CSpreadSheet& grid, int row) {
  // The cell's origin is in the grid's own coordinates, while Tap wants screen coordinates, so the
  // point is converted last. With an origin of (0, 40), a cell 100 wide and a row 20 high, the tap
  // lands at (50, 50) inside the grid.
  int x = 0, y = 0;
  grid.GetCellOrigin(row, 0, x, y);
  POINT p{x + grid.GetCell(row, 0)->width / 2, y + grid.GetRowHeight(row) / 2};
  grid.ClientToScreen(&p);
  platform::test::Tap(p.x, p.y);
}

// The common ground of the dialog tests: one complete chain of client Acme, farm Home and field
// North 40, a second field, Lone, that names neither farm nor client, and a crop with its
// commodity and an operation type.
class JobScreensTest : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    OpenDefaultProject();
    lists_ = GetCurrentProject()->GetResourceLists();
    lists_->GetClientList()->Add(u"Acme", kClient);
    lists_->GetFarmList()->Add(u"Home", kFarm)->SetClientId(kClient);
    // North 40 names only its farm. Its client is reached through Home, which carries the client
    // id, and tests of the tree and of deletion rely on that.
    CFieldRecord* field = lists_->GetFieldList()->Add(u"North 40", kField);
    field->SetFarmId(kFarm);
    field->SetArea(CQuantity(40.0, kAcres));
    lists_->GetFieldList()->Add(u"Lone", kLoneField);
    CCommodityRecord* corn = lists_->GetCommodityList()->Add(u"Corn grain", kCommodity);
    // The unit is borrowed from commodity 320, which the project's list must already hold. The
    // assertion below stops the set-up when that record has no unit.
    corn->SetUnit(lists_->GetCommodityList()->FindById(320)->GetUnit());
    ASSERT_TRUE(corn->GetUnit());
    // Weights become units by this figure: a gross weight of 5600 counts as 5600 / 56 = 100 units
    // in the harvest tests.
    corn->SetUnitConv(56.0);
    lists_->GetCropList()->Add(u"Corn", kCrop)->SetCommodityId(kCommodity);
    lists_->GetOperationTypeList()->Add(u"Harvesting", kType);
    // Preferences and module flags are given fixed values so that each test starts alike; a test
    // that needs others sets them in its own body.
    GetAppSettings()->m_userPrefs.m_ConfirmJobQtys = false;
    GetAppSettings()->m_userPrefs.m_UseLastJob = false;
    // With a width already set, starting a job needs no Application Width dialog. The field-record
    // test sets it to 0.0 to bring that dialog up.
    GetAppSettings()->m_pathDisplay.m_Width = 30.0;
    SetFieldRecordsModuleOn(true);
    SetMappingModuleOn(true);
    SetVraModuleOn(false);
    // The table is kept before any test can replace a hook in it. A test's own hook may capture
    // that test's local variables, so it must not stay installed once the test is over.
    screenHooks_.Keep({PM_HOOK(JobScreenServices)});
    InstallJobScreens();
    // Time now moves by AdvanceClock, so the gap between two taps does not depend on how fast the
    // test runs.
    platform::SetVirtualClock(true);
  }
  void TearDown() override {
    // The job goes while the project and the screens' hooks are still in place; the base class
    // takes its part down last.
    DeleteCurrentJob();
    screenHooks_.Restore();
    JobsTest::TearDown();
  }
  std::string LastMessage() const {
    // The empty case is split off because back() on an empty list is undefined. A test that
    // expected a message then fails on an ordinary text comparison.
    return MessageBoxes().empty() ? std::string() : U8(MessageBoxes().back().text);
  }
  // New Job: the field through the Select Field tree, the crop and type.
  void ScriptNewJob(DWORD field) {
    // Only registers the scripts; the dialog opens later, when the test taps a start button. The
    // field id is captured by value for that reason, as this function has returned by then.
    ScriptDialog(IDD_NEW_JOB, [field](DialogDriver& d) {
      auto* dlg = DialogOf<CNewJobDlg>(d);
      // Registered before button 201 is pressed: the press runs Select Field modally, and its
      // script must be waiting. When Press returns, the field has been chosen and can be checked.
      ScriptDialog(IDD_SELECT_FIELD, [field](DialogDriver& s) {
        auto* select = DialogOf<CSelectFieldDlg>(s);
        TapTreeItem(select->Tree(), select->FieldItem(field));
        s.Press(kOk);
      });
      d.Press(201);
      EXPECT_EQ(dlg->GetChosenField()->GetId(), field);
      ASSERT_TRUE(touch_day::ChooseEntry(d.Control(102), u"Corn")) << touch_day::Listing();
      ASSERT_TRUE(touch_day::ChooseEntry(d.Control(103), u"Harvesting")) << touch_day::Listing();
      d.Press(kOk);
    });
  }

  // Borrowed from the current project in SetUp and not freed here.
  CResourceLists* lists_ = nullptr;
  int logMode_ = 0;
  bool layerDialogOk_ = true;
  CString logBase_;
  HookScope screenHooks_;
};

// ---- the start page ------------------------------------------------------------------------

class StartPageTest : public JobScreensTest {
 protected:
  // Builds a page of the given size and may be called again within a test, for instance after
  // module flags have changed. The old page is destroyed before its parent, which it lives in. The
  // popup stands at the screen's origin, so the page's own coordinates equal screen coordinates in
  // the checks.
  void MakePage(int width = 240, int height = 300) {
    page_.reset();
    parent_ = std::make_unique<CWnd>();
    ASSERT_TRUE(parent_->CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, 0));
    page_ = std::make_unique<CJobStartPage>();
    ASSERT_TRUE(page_->Create(parent_.get(), RECT{0, 0, width, height}));
    page_->ShowWindow(SW_SHOW);
  }
  // Lists the visible buttons in the fixed order of the ids below, not by their place on the
  // screen. Each id is followed by a space and the check box adds "check" at the end, so a row set
  // without the check box ends in a space. The text is empty when the job page has taken over.
  std::string Visible() {
    std::string shown;
    for (int id : {IDC_JS_FIELD_RECORD, IDC_JS_NEW_MAPPING, IDC_JS_OPEN_MAPPING, IDC_JS_NEW_SENSOR, IDC_JS_OPEN_SENSOR,
                   IDC_JS_VRA, IDC_JS_REALTIME, IDC_JS_OPEN_REALTIME, IDC_JS_UNFINISHED}) {
      if (page_->Button(id).IsWindowVisible()) shown += std::to_string(id) + " ";
    }
    if (page_->AutoNamingBox().IsWindowVisible()) shown += "check";
    return shown;
  }
  void TearDown() override {
    // The page goes before its parent, and both go before the base class deletes the job and
    // restores the hooks.
    page_.reset();
    parent_.reset();
    JobScreensTest::TearDown();
  }
  std::unique_ptr<CWnd> parent_;
  std::unique_ptr<CJobStartPage> page_;
};

TEST_F(StartPageTest, RowsFollowTheModulesAndAutoNaming) {
  struct Case {
    bool records, mapping, vra, realTime, autoName;
    std::string shown;
  };
  // Auto naming takes away 201, 202 and 204, the second buttons of the split rows, which open an
  // existing file or job. The check box appears only in the cases with the mapping module on: the
  // third case has it off and its text ends after "111 ".
  const Case cases[] = {
      {false, true, false, false, false, "101 201 111 check"},
      {false, true, false, false, true, "101 111 check"},
      {true, false, true, false, false, "110 102 202 203 111 "},
      {true, true, true, true, false, "110 101 201 102 202 203 112 204 111 check"},
      {true, true, true, true, true, "110 101 102 203 112 111 check"},
  };
  for (const Case& c : cases) {
    SetFieldRecordsModuleOn(c.records);
    SetMappingModuleOn(c.mapping);
    SetVraModuleOn(c.vra);
    SetRealTimeVraModuleOn(c.realTime);
    GetAppSettings()->m_logging.m_UseAutoName = c.autoName;
    MakePage();
    EXPECT_EQ(Visible(), c.shown);
  }
  // Rows close up: with only mapping, Unfinished Jobs is the second row.
  SetFieldRecordsModuleOn(false);
  SetVraModuleOn(false);
  GetAppSettings()->m_logging.m_UseAutoName = false;
  MakePage();
  CRect mapping, open, unfinished;
  // Window rectangles are in screen coordinates. The page is at the screen's origin here, so they
  // can be compared with page positions directly.
  page_->Button(IDC_JS_NEW_MAPPING).GetWindowRect(&mapping);
  page_->Button(IDC_JS_OPEN_MAPPING).GetWindowRect(&open);
  page_->Button(IDC_JS_UNFINISHED).GetWindowRect(&unfinished);
  // Six rows with their gaps and the check box, as tall as its text (the
  // screen flags count as large until a main window sets them: 20 pixels).
  const int checkHeight = IsLargeScreen() ? 23 : 16;
  // The height is shared among six rows even though only two are showing, so hidden rows do not
  // make the others taller. With the 23-pixel check box h is (300 - 35 - 23) / 6 = 40, and
  // Unfinished Jobs starts at 5 + 40 + 5 = 50; with the 16-pixel one h is 41 and it starts at 51.
  const int h = (300 - 35 - checkHeight) / 6;
  EXPECT_EQ(mapping.left, 5);
  // The row is 230 wide between its 5-pixel margins. The left button gives up a quarter, 230 / 4 =
  // 57, which leaves 173: it runs from 5 to 178, and the open button from 180 to 235.
  EXPECT_EQ(mapping.Width(), 230 - 230 / 4);
  EXPECT_EQ(open.left, mapping.right + 2);
  EXPECT_EQ(open.right, 235);
  EXPECT_EQ(unfinished.top, 5 + h + 5);
  // The check box turns auto naming on: the split row widens at once.
  ASSERT_TRUE(touch_day::TapShownId("BUTTON", IDC_JS_AUTO_NAMING)) << touch_day::Listing();
  EXPECT_TRUE(GetAppSettings()->m_logging.m_UseAutoName);
  EXPECT_EQ(Visible(), "101 111 check");
}

TEST_F(StartPageTest, WithEveryModuleOnTheCheckBoxEndsInsideThePage) {
  SetFieldRecordsModuleOn(true);
  SetMappingModuleOn(true);
  SetVraModuleOn(true);
  SetRealTimeVraModuleOn(true);
  // With auto naming off the split rows show both of their buttons, and every module is on, so
  // this is the fullest page there is to fit.
  GetAppSettings()->m_logging.m_UseAutoName = false;
  // The page's height above the bottom bar on each screen, and a band cut to 480.
  for (const SIZE page : {SIZE{240, 263}, SIZE{320, 183}, SIZE{480, 569}, SIZE{640, 409}, SIZE{800, 409},
                          SIZE{240, 300}, SIZE{800, 600}}) {
    MakePage(page.cx, page.cy);
    // The band is in page coordinates and the button rectangles in screen coordinates, which agree
    // because MakePage puts the page at the origin. Touching edges are accepted: the check box may
    // start where the last button ends and may end on the band's lower edge.
    CRect band = page_->GetLayoutBand(), check, unfinished;
    page_->AutoNamingBox().GetWindowRect(&check);
    page_->Button(IDC_JS_UNFINISHED).GetWindowRect(&unfinished);
    ASSERT_TRUE(page_->AutoNamingBox().IsWindowVisible());
    EXPECT_LE(check.bottom, band.bottom) << page.cx << "x" << page.cy;
    EXPECT_GE(check.top, unfinished.bottom) << page.cx << "x" << page.cy;
  }
}

TEST_F(StartPageTest, ALargeScreenKeepsACentredBandAndAJobShowsTheJobPage) {
  CWnd* jobPage = nullptr;
  // Set before MakePage, because the page asks for its job page while it is being made. The
  // pointer is also kept in jobPage, so the test can look at the window the page received.
  GetJobScreenServices().makeJobPage = [&](CWnd* parent) {
    auto* wnd = new CWnd();
    wnd->Create(nullptr, u"", WS_CHILD, RECT{0, 0, 1, 1}, parent, 777);
    jobPage = wnd;
    return wnd;
  };
  MakePage(800, 600);
  // The band is 480 pixels each way and centred: (800 - 480) / 2 = 160 on the left, 160 + 480 =
  // 640 on the right and (600 - 480) / 2 = 60 at the top.
  EXPECT_EQ(page_->GetLayoutBand().left, 160);
  EXPECT_EQ(page_->GetLayoutBand().right, 640);
  EXPECT_EQ(page_->GetLayoutBand().top, 60);
  ASSERT_TRUE(jobPage);
  EXPECT_FALSE(jobPage->IsWindowVisible());
  CRect r;
  // The check box is tall enough for the large screens' 20-pixel text.
  page_->AutoNamingBox().GetWindowRect(&r);
  EXPECT_GE(r.Height(), 23);
  // The check box spans nearly the whole band: 480 less margins of 10 and 5 leaves at least 465
  // pixels.
  EXPECT_GE(r.Width(), 480 - 10 - 5);
  jobPage->GetWindowRect(&r);
  // The job page is not held to the band but takes the full width of the page.
  EXPECT_EQ(r.Width(), 800);
  // No job is made in this test: the log mode alone is enough for Layout to hide the start page's
  // buttons and show the job page.
  ASSERT_TRUE(Document().SetLogMode(1));
  page_->Layout();
  EXPECT_EQ(Visible(), "");
  EXPECT_TRUE(jobPage->IsWindowVisible());
}

TEST_F(StartPageTest, AFieldRecordJobStartsThroughTheJobScreensAndFinishes) {
  MakePage();
  // Overrides the 30.0 from SetUp so that the start has to ask for the width.
  GetAppSettings()->m_pathDisplay.m_Width = 0.0;
  // All three scripts are registered ahead, because the one tap below goes through New Job, Job
  // Setup and Application Width before it returns.
  ScriptNewJob(kField);
  ScriptDialog(IDD_JOB_SETUP, [](DialogDriver& d) { d.Press(kOk); });
  ScriptDialog(IDD_APP_WIDTH, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(103), u"ft");
    d.SetText(101, u"60");
    d.Press(kOk);
  });
  RECT button{0, 0, 0, 0};
  page_->Button(IDC_JS_FIELD_RECORD).GetWindowRect(&button);
  platform::test::AdvanceClock(1000);
  platform::test::Tap((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  CJob* job = GetCurrentJob();
  ASSERT_TRUE(job);
  EXPECT_TRUE(job->IsStarted());
  EXPECT_EQ(job->GetFieldId(), kField);
  EXPECT_EQ(job->GetCropId(), kCrop);
  EXPECT_DOUBLE_EQ(job->GetOpWidth(), 60.0);
  // Template 1 belongs to a running field-record job; the start page itself has template 0.
  EXPECT_EQ(Template(), 1);
  EXPECT_EQ(Visible(), "");  // the job page's face
  // Notes, then the finish question: FINISHED archives the job.
  ScriptDialog(IDD_JOB_NOTES, [](DialogDriver& d) {
    d.SetText(102, u"Dry and windy");
    d.Press(kOk);
  });
  CJobNotesDlg notes(nullptr, &job->GetCurrentRegion()->GetNote(), job);
  ASSERT_EQ(notes.DoModal(), IDOK);
  EXPECT_EQ(job->GetCurrentRegion()->GetNote().m_text, u"Dry and windy");
  // OK is pressed without touching the radio buttons, so this also shows that finished is the
  // choice the dialog opens with.
  ScriptDialog(IDD_JOB_FINISH, [](DialogDriver& d) { d.Press(kOk); });
  bool finished = false;
  ASSERT_TRUE(AskJobFinished(nullptr, finished));
  EXPECT_TRUE(finished);
  // The name is copied first, so the check on the archived file does not read it from the job
  // after Finish.
  const CString name = job->m_name;
  ASSERT_TRUE(job->Finish(true));
  EXPECT_TRUE(FileExists((GetCurrentProject()->GetJobsCompletedFolder() + u"\\" + name + u".vop").GetString()));
}

// The New Job road by taps at every screen: the start page's New Mapping Job,
// the field button, a field tapped in a Select Field tree too long for its
// view (the client and the farm opened on their buttons, the field brought in
// by the tree's scroll bar), the crop and the type from their lists.
TEST_F(StartPageTest, ANewJobsFieldIsTappedInALongFieldTreeAtEveryScreen) {
  constexpr DWORD kFirstPaddock = 0x5000;
  constexpr int kPaddocks = 30;
  for (int n = 1; n <= kPaddocks; ++n) {
    // Two digits are always written, "Paddock 07" and "Paddock 30", so that order by text and
    // order by number agree and number 30 comes last. The ids run from 0x5001 to 0x501E and meet
    // none of the fixed ones.
    const std::u16string name = u"Paddock " + std::u16string(1, static_cast<char16_t>(u'0' + n / 10)) +
                                std::u16string(1, static_cast<char16_t>(u'0' + n % 10));
    lists_->GetFieldList()->Add(CString(name), kFirstPaddock + static_cast<DWORD>(n))->SetFarmId(kFarm);
  }
  for (const SIZE size : testing_env::kScreenSizes) {
    SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
    // The screen gets its size before the page and the dialogs are made, since they lay themselves
    // out for the screen they find.
    ASSERT_TRUE(platform::SetScreenSize(size.cx, size.cy));
    MakePage(size.cx, size.cy);
    // Set inside the nested scripts. Checking selected after the tap fails the test if the dialogs
    // did not open at all, when no expectation inside a script would have run.
    bool selected = false, chosen = false;
    ScriptDialog(IDD_NEW_JOB, [&](DialogDriver& d) {
      ScriptDialog(IDD_SELECT_FIELD, [&](DialogDriver& s) {
        auto* select = DialogOf<CSelectFieldDlg>(s);
        // The root shows the project, and its text is read from the tree so that the paths below
        // do not depend on the project's name.
        const CString project = select->Tree().GetItemText(select->Tree().GetRootItem());
        std::string why;
        // Tapping North 40 first opens the client and the farm. Only then is the long list of
        // paddocks unfolded, so that the next check tells something about the scroll position and
        // not about closed branches.
        EXPECT_TRUE(touch_day::TapTreePath({project, u"Acme", u"Home", u"North 40"}, &why)) << why;
        // The farm's last field lies below the view.
        EXPECT_FALSE(platform::test::FindShown("TreeItem", u"Paddock 30")) << touch_day::Listing();
        EXPECT_TRUE(platform::test::FindShown("ScrollPage", u"down")) << touch_day::Listing();
        // The same branches are open already; what remains is to scroll down to the last field and
        // tap it.
        selected = touch_day::TapTreePath({project, u"Acme", u"Home", u"Paddock 30"}, &why);
        EXPECT_TRUE(selected) << why;
        EXPECT_TRUE(touch_day::TapControl(u"Ok")) << touch_day::Listing();
      });
      // The field button keeps its place and size on every screen.
      RECT button{};
      ::GetWindowRect(d.Control(201), &button);
      POINT origin{0, 0};
      ::ClientToScreen(d.Window(), &origin);
      // The place is taken relative to the dialog's client origin, so one set of numbers (left 58,
      // top 31, 168 wide, 45 high) holds wherever the dialog stands on each screen.
      EXPECT_EQ((std::vector<LONG>{button.left - origin.x, button.top - origin.y, button.right - button.left,
                                   button.bottom - button.top}),
                (std::vector<LONG>{58, 31, 168, 45}));
      d.Tap(201);
      ASSERT_TRUE(DialogOf<CNewJobDlg>(d)->GetChosenField());
      // The last paddock has id 0x5000 + 30, so a tap that landed on a neighbouring row would show
      // up here.
      EXPECT_EQ(DialogOf<CNewJobDlg>(d)->GetChosenField()->GetId(), kFirstPaddock + kPaddocks);
      chosen = touch_day::ChooseEntry(d.Control(102), u"Corn") && touch_day::ChooseEntry(d.Control(103), u"Harvesting");
      EXPECT_TRUE(chosen) << touch_day::Listing();
      EXPECT_TRUE(touch_day::TapControl(u"Ok")) << touch_day::Listing();
    });
    const std::optional<platform::test::ShownItem> start =
        touch_day::FindShownId("BUTTON", static_cast<UINT>(IDC_JS_NEW_MAPPING));
    ASSERT_TRUE(start) << touch_day::Listing();
    touch_day::TapAt(*start);
    EXPECT_TRUE(selected);
    ASSERT_TRUE(GetCurrentJob());
    EXPECT_EQ(GetCurrentJob()->GetFieldId(), kFirstPaddock + kPaddocks);
    EXPECT_EQ(GetCurrentJob()->GetCropId(), kCrop);
    DeleteCurrentJob();
    // Its log goes as the job's finish takes it away: the start page comes
    // back, and the next screen's job makes its log anew under the same name.
    ASSERT_TRUE(Document().GetActiveLogLayer());
    // The path is copied while the layer is still active; after CloseActiveLog there is no layer
    // to ask for it.
    const CString log = Document().GetActiveLogLayer()->GetFilePath();
    Document().CloseActiveLog();
    ASSERT_TRUE(Document().SetLogMode(0));
    // Cuts the extension at the last dot, so that a stem such as "\Jobs\Name" can take ".vgp" and
    // then ".gpe". Both files must go, or the next screen's job would meet an existing log of the
    // same name and bring up the overwrite question.
    const CString stem = log.Left(log.ReverseFind(u'.'));
    for (const char16_t* extension : {u".vgp", u".gpe"}) DeleteFileW((stem + extension).GetString());
  }
}

// Change Project shows its whole text inside the button's edge (the button
// draws its text 3 pixels in from each side), and the heading beside it its
// own, on every screen.
TEST_F(StartPageTest, OpenJobShowsChangeProjectWholeOnEveryScreen) {
  // Measures a control's text as one line without drawing it: DT_CALCRECT only fills in the
  // rectangle. The control's own font is selected first, as the device context would otherwise
  // measure with its default font, and the old one is put back before the context is released.
  auto textWidth = [](HWND control) {
    char16_t text[64] = {};
    const int length = ::GetWindowTextW(control, text, 64);
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT need{0, 0, 0, 0};
    ::DrawTextW(dc, text, length, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return static_cast<int>(need.right);
  };
  for (const SIZE size : testing_env::kScreenSizes) {
    SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
    ASSERT_TRUE(platform::SetScreenSize(size.cx, size.cy));
    MakePage(size.cx, size.cy);
    bool shown = false;
    ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
      shown = true;
      HWND button = d.Control(202);
      RECT client{};
      ::GetClientRect(button, &client);
      // Three pixels on each side make 6: a button with a client width of 100 has 94 for its text.
      EXPECT_LE(textWidth(button), client.right - 6);
      const std::vector<std::string> faults = testing_env::LayoutFaults(d.Window());
      EXPECT_TRUE(faults.empty()) << testing_env::JoinFaults(faults);
      EXPECT_TRUE(touch_day::TapControl(u"Cancel")) << touch_day::Listing();
    });
    const std::optional<platform::test::ShownItem> unfinished =
        touch_day::FindShownId("BUTTON", static_cast<UINT>(IDC_JS_UNFINISHED));
    ASSERT_TRUE(unfinished) << touch_day::Listing();
    touch_day::TapAt(*unfinished);
    // Proves that the tap opened the dialog, without which none of the checks in the script would
    // have run.
    EXPECT_TRUE(shown);
  }
}

TEST_F(StartPageTest, AnIdleMappingJobIsSavedBeforeAnotherStartAndACancelledAutoNamedJobGoes) {
  MakePage();
  // A started mapping job without a log: Unfinished Jobs keeps its file.
  CJob* job = CreateCurrentJob();
  job->StartScoutingJob(kField);
  ASSERT_TRUE(job->IsStarted());
  // Taken now, since the tap on Unfinished Jobs leaves no current job to ask for its name.
  const CString path = GetCurrentProject()->GetScoutingFolder() + u"\\" + job->m_name + u".vop";
  ScriptDialog(IDD_OPEN_JOB, [](DialogDriver& d) { d.Press(IDCANCEL); });
  ASSERT_TRUE(touch_day::TapShownId("BUTTON", IDC_JS_UNFINISHED)) << touch_day::Listing();
  EXPECT_TRUE(FileExists(path.GetString()));
  EXPECT_EQ(GetCurrentJob(), nullptr);
  EXPECT_EQ(Template(), 0);
  // Auto naming: the new layer is given up (its file is there already and
  // the user keeps it), so the job goes and the file stays as it was.
  GetAppSettings()->m_logging.m_UseAutoName = true;
  MakePage();
  CString log;
  {
    // A throwaway job with the field, crop and type that ScriptNewJob will choose gives the name
    // the real job is going to get. The log path is built from it, and the three ids must stay in
    // step with the script or the prepared file will not be the one in the way.
    CJob named;
    named.SetFieldId(kField);
    named.SetCropId(kCrop);
    named.SetOperationTypeId(kType);
    log = GetCurrentProject()->GetScoutingFolder() + u"\\" + named.MakeName() + u".vgp";
  }
  testing_env::WriteDeviceFile(log, "kept");
  ScriptNewJob(kField);
  // The count is taken before the tap, so the check below proves that exactly one question was
  // asked.
  const size_t boxes = MessageBoxes().size();
  // The answer is queued before the tap because the box is modal and is answered while the tap is
  // still running.
  platform::test::AnswerMessageBox(IDNO);
  ASSERT_TRUE(touch_day::TapShownId("BUTTON", IDC_JS_NEW_MAPPING)) << touch_day::Listing();
  ASSERT_EQ(MessageBoxes().size(), boxes + 1);
  EXPECT_EQ(MessageBoxes().back().caption, log);  // "... already exists. Overwrite this file?"
  EXPECT_EQ(GetCurrentJob(), nullptr);
  EXPECT_EQ(Document().GetActiveLogLayer(), nullptr);
  // The old content shows that the file was neither replaced nor emptied while the question was
  // open.
  EXPECT_EQ(testing_env::ReadDeviceFile(log), "kept");
  // With a layer the job stays and the map page comes up.
  ASSERT_TRUE(DeleteFileW(log.GetString()));
  ScriptNewJob(kField);
  ASSERT_TRUE(touch_day::TapShownId("BUTTON", IDC_JS_NEW_MAPPING)) << touch_day::Listing();
  ASSERT_TRUE(GetCurrentJob());
  EXPECT_FALSE(GetCurrentJob()->IsFieldRecordJob());
  EXPECT_EQ(ActiveLogPath(), log);
  EXPECT_EQ(Document().GetLogMode(), 1);
}

// Each start button, tapped, sets its display template and starts its own
// kind of job: a layer made or opened (its file dialog cancelled), the
// sensor's or the rate's layers, a real-time job made or opened. No log comes
// of it here, so the start page's template comes back.
TEST_F(StartPageTest, EachStartButtonStartsItsOwnKindOfJob) {
  SetFieldRecordsModuleOn(true);
  SetVraModuleOn(true);
  SetRealTimeVraModuleOn(true);
  GetAppSettings()->m_logging.m_UseAutoName = false;
  // What happened, in order, each with the template shown at that moment.
  std::string calls;
  // Template() is read at the moment of the call, so the text records both the order of events and
  // the template each event saw.
  auto note = [&calls](const std::string& what) { calls += what + " (template " + std::to_string(Template()) + "); "; };
  JobRateServices rate;
  // Answering true reports success but makes no log layer, and the start page's template is
  // expected back in this case as well.
  rate.startRealTimeJob = [&note](bool newJob) {
    note(newJob ? "new real-time job" : "open real-time job");
    return true;
  };
  SetJobRateServices(rate);
  // The rate layers' dialog is the variable-rate subsystem's.
  DocumentServices documents = GetDocumentServices();
  documents.runRateLayersDialog = [&note](CWnd*, CMapDocument&, int mode) {
    note("rate layers " + std::to_string(mode));
    return false;  // cancelled
  };
  SetDocumentServices(documents);
  // The last part of each text is written by the test after the tap and shows the template back at
  // 0. The rate layers' dialog is told 1 for a new sensor job, 2 for an open one and 3 for
  // variable rate, the last with template 4 where the sensor jobs have 3.
  const struct {
    int button;
    std::string calls;
  } cases[] = {
      {IDC_JS_NEW_MAPPING, "new file (template 2); cancelled (template 0); "},
      {IDC_JS_OPEN_MAPPING, "open file (template 2); cancelled (template 0); "},
      {IDC_JS_NEW_SENSOR, "rate layers 1 (template 3); cancelled (template 0); "},
      {IDC_JS_OPEN_SENSOR, "rate layers 2 (template 3); cancelled (template 0); "},
      {IDC_JS_VRA, "rate layers 3 (template 4); cancelled (template 0); "},
      {IDC_JS_REALTIME, "new real-time job (template 5); cancelled (template 0); "},
      {IDC_JS_OPEN_REALTIME, "open real-time job (template 5); cancelled (template 0); "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    MakePage();
    calls.clear();
    // Both file dialogs are scripted for every button, since the loop does not know which one will
    // open. The name is copied into the lambda as a string of its own, because the script runs
    // after this inner loop is done.
    for (const auto& [dialog, name] : {std::pair{IDD_FILE_NEW, "new file"}, std::pair{IDD_FILE_OPEN, "open file"}})
      ScriptDialog(dialog, [&note, name = std::string(name)](DialogDriver&) {
        note(name);
        EXPECT_TRUE(touch_day::TapControl(u"Cancel")) << touch_day::Listing();
      });
    ASSERT_TRUE(touch_day::TapShownId("BUTTON", static_cast<UINT>(c.button))) << touch_day::Listing();
    note("cancelled");
    EXPECT_EQ(calls, c.calls);
    // Scripts that were not used are dropped, so that a later case does not run one left over from
    // this button.
    platform::test::DropDialogScripts(IDD_FILE_NEW);
    platform::test::DropDialogScripts(IDD_FILE_OPEN);
    DeleteCurrentJob();
    EXPECT_EQ(Document().GetActiveLogLayer(), nullptr);
  }
}

// The job page's part of the check: a finish that goes through deletes the
// job; a cancelled one leaves it current.
class FinishAnswer : public CMessageBusListener {
 public:
  bool finishes = true;
  // Acts only on the finish command and answers false in every case. Deleting the job at once lets
  // the page see the outcome as soon as its message returns.
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) override {
    if (message == BusCommand && code == BusCmdFinishJob && finishes) DeleteCurrentJob();
    return false;
  }
};

TEST_F(StartPageTest, LoggingInAnotherFieldOffersANewJob) {
  MakePage();
  CJob* job = CreateCurrentJob();
  job->StartScoutingJob(kField);
  FinishAnswer finish;
  struct Case {
    DWORD gps;
    int answer;
    bool finishes;
    bool asked, replaced;
  };
  // A cancelled finish keeps the old job, unsaved work and all: no new job
  // takes its place.
  const Case cases[] = {{kRecordIdNone, IDYES, true, false, false},
                        {kField, IDYES, true, false, false},
                        {kLoneField, IDNO, true, true, false},
                        {kLoneField, IDYES, false, true, false},
                        {kLoneField, IDYES, true, true, true}};
  for (const Case& c : cases) {
    if (c.gps == kRecordIdNone) g_gpsFix.Reset();
    else StandInAField(c.gps);
    finish.finishes = c.finishes;
    CJob* before = GetCurrentJob();
    const size_t boxes = MessageBoxes().size();
    // An answer is queued only where a question is expected, so none is left waiting for a later
    // case.
    if (c.asked) platform::test::AnswerMessageBox(c.answer);
    page_->OnBusMessage(BusLayer, 9, 0);
    EXPECT_EQ(MessageBoxes().size() > boxes, c.asked);
    ASSERT_TRUE(GetCurrentJob());
    EXPECT_EQ(GetCurrentJob()->GetFieldId() == kLoneField, c.replaced);
    // The old pointer is compared only where the job should have survived; after a replacement it
    // points to a deleted job.
    if (!c.replaced) { EXPECT_EQ(GetCurrentJob(), before); }
  }
  EXPECT_EQ(U8(MessageBoxes().back().caption), "New Field");
}

// ---- Select Field and New Job ----------------------------------------------------------

TEST_F(JobScreensTest, TheFieldTreeGathersRecordsWithoutClientOrFarm) {
  lists_->GetFarmList()->Add(u"Orphan farm", 0x9001);                        // no client
  // Id 0x9999 is in no list. A farm that cannot be found counts as no farm, so this field is
  // expected beside Lone.
  lists_->GetFieldList()->Add(u"Gone farm", 0x9002)->SetFarmId(0x9999);      // farm missing
  CFieldRecord* client = lists_->GetFieldList()->Add(u"Client only", 0x9003);
  client->SetClientId(kClient);
  DWORD id = kRecordIdNone;
  ScriptDialog(IDD_SELECT_FIELD, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CSelectFieldDlg>(d);
    CTreeCtrl& tree = dlg->Tree();
    HTREEITEM unassignedClient = dlg->ClientItem(kRecordIdNone);
    ASSERT_TRUE(unassignedClient);
    EXPECT_EQ(U8(tree.GetItemText(unassignedClient)), "< Unassigned Client >");
    EXPECT_EQ(tree.GetParentItem(dlg->FarmItem(0x9001)), unassignedClient);
    // "Lone" and "Gone farm" share the unassigned client's unassigned farm.
    HTREEITEM lone = tree.GetParentItem(dlg->FieldItem(kLoneField));
    // The unassigned farm is looked up by its client, because each client can have one: this is
    // the one under the unassigned client, and Client only sits in another under Acme.
    EXPECT_EQ(lone, dlg->UnassignedFarmItem(kRecordIdNone));
    EXPECT_EQ(tree.GetParentItem(dlg->FieldItem(0x9002)), lone);
    // A field of a client without a farm sits under that client's unassigned farm.
    HTREEITEM clientFarm = tree.GetParentItem(dlg->FieldItem(0x9003));
    EXPECT_EQ(U8(tree.GetItemText(clientFarm)), "< Unassigned Farm >");
    EXPECT_EQ(tree.GetParentItem(clientFarm), dlg->ClientItem(kClient));
    // OK needs a field.
    TapTreeItem(tree, dlg->FarmItem(kFarm));
    d.Press(kOk);
    EXPECT_EQ(LastMessage(), "Please select a field.");
    EXPECT_EQ(U8(MessageBoxes().back().caption), "Field Select");
    TapTreeItem(tree, dlg->FieldItem(kField));
    // Edit opens the tapped field's record.
    EXPECT_TRUE(touch_day::TapOpensDialog(202, IDD_FIELD)) << touch_day::Listing();
    d.Press(kOk);
  });
  CSelectFieldDlg dlg(nullptr, &id, false);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The caller's variable receives the chosen id; it held kRecordIdNone before.
  EXPECT_EQ(id, kField);
}

// Pixels of one colour in a rectangle of the screen.
int CountPixels(const platform::Image& screen, const RECT& r, COLORREF colour) {
  // The rectangle is first clipped to the picture, so one reaching past an edge counts only what
  // exists. Pixels lie row by row: on a screen 480 wide, x 5 in row 2 is number 2 * 480 + 5 = 965.
  // The mask keeps the 24 colour bits, and only an exact match counts, so blended edge pixels are
  // left out.
  int n = 0;
  for (int y = std::max<int>(0, r.top); y < std::min<int>(screen.height, r.bottom); ++y)
    for (int x = std::max<int>(0, r.left); x < std::min<int>(screen.width, r.right); ++x)
      n += ColorrefFromPixel(screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(screen.width) +
                                           static_cast<size_t>(x)] & 0xFFFFFF) == colour;
  return n;
}

TEST_F(JobScreensTest, TheFieldTreeAndTheJobListShowTheirPictures) {
  ASSERT_TRUE(platform::SetScreenSize(480, 640));
  const COLORREF kCyan = RGB(0, 255, 255);
  // The picture beside each item: project folder (yellow), client (blue),
  // farm (red), field (green).
  ScriptDialog(IDD_SELECT_FIELD, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CSelectFieldDlg>(d);
    CTreeCtrl& tree = dlg->Tree();
    TapTreeItem(tree, dlg->FieldItem(kField));  // opens the client and the farm on their buttons
    // Captured after the tap, when the client, the farm and the field are all unfolded, so one
    // picture serves the four rows.
    const platform::Image screen = platform::test::CaptureScreen();
    const struct {
      HTREEITEM item;
      COLORREF colour;
    } rows[] = {{tree.GetRootItem(), RGB(0xF0, 0xC0, 0x00)},
                {dlg->ClientItem(kClient), RGB(0x20, 0x60, 0xC0)},
                {dlg->FarmItem(kFarm), RGB(0xD0, 0x20, 0x20)},
                {dlg->FieldItem(kField), RGB(0x10, 0xA0, 0x10)}};
    for (const auto& row : rows) {
      ASSERT_TRUE(row.item);
      RECT text{};
      ASSERT_TRUE(tree.GetItemRect(row.item, &text, TRUE));
      // The rectangle of an item covers its text only; the picture is looked for in the 24 pixels
      // to the left of it.
      RECT icon{text.left - 24, text.top, text.left, text.bottom};
      tree.ClientToScreen(&icon);
      // More than 8 pixels of the right colour are asked for, so a few stray ones do not pass for
      // the picture.
      EXPECT_GT(CountPixels(screen, icon, row.colour), 8) << U8(tree.GetItemText(row.item));
    }
    RECT whole{};
    tree.GetWindowRect(&whole);
    EXPECT_EQ(CountPixels(screen, whole, kCyan), 0);  // the mask colour never shows
    SaveScreenshot("job_select_field_tree_480x640");
    d.Press(IDCANCEL);
  });
  DWORD id = kRecordIdNone;
  CSelectFieldDlg select(nullptr, &id, false);
  select.DoModal();

  // Open Job: a scouting job listed with its picture (a page with a red pin).
  CJob* job = CreateCurrentJob();
  job->StartScoutingJob(kField);
  // Saved and then deleted as the current job: Open Job lists what is on disk.
  ASSERT_TRUE(job->Save());
  DeleteCurrentJob();
  ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
    CListCtrl* list = static_cast<CListCtrl*>(CWnd::FromHandle(d.Control(101)));
    ASSERT_EQ(list->GetItemCount(), 1);
    RECT row{};
    ASSERT_TRUE(list->GetItemRect(0, &row, 0));
    // In the list the picture stands at the start of the row, so its first 24 pixels are searched.
    RECT icon{row.left, row.top, row.left + 24, row.bottom};
    list->ClientToScreen(&icon);
    const platform::Image screen = platform::test::CaptureScreen();
    EXPECT_GT(CountPixels(screen, icon, RGB(0xD0, 0x20, 0x20)), 8);
    EXPECT_EQ(CountPixels(screen, icon, kCyan), 0);
    SaveScreenshot("job_open_job_480x640");
    d.Press(IDCANCEL);
  });
  COpenJobDlg open(nullptr);
  open.DoModal();

  // Open Job fits every screen: its title line whole, nothing cut or covered.
  std::vector<std::string> faults;
  // Faults from all sizes go into one list with the screen's name, so a single failure reports
  // every screen that does not fit.
  for (SIZE size : testing_env::kScreenSizes) {
    platform::SetScreenSize(size.cx, size.cy);
    ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
      testing_env::AddLayoutFaults(d.Window(), testing_env::ScreenName(), faults);
      d.Press(IDCANCEL);
    });
    COpenJobDlg again(nullptr);
    again.DoModal();
  }
  EXPECT_TRUE(faults.empty()) << testing_env::JoinFaults(faults);
}

// Open Job's Change Project offers the projects.
TEST_F(JobScreensTest, OpenJobsChangeProjectOffersTheProjects) {
  int offered = 0;
  // Changes one entry in a copy of the installed dialogs; the others stay usable. Returning false
  // counts as a cancelled choice, so the project does not change under the open dialog.
  CurrentJobDialogs dialogs = GetCurrentJobDialogs();
  dialogs.project = [&](CWnd*, CString&, CString&) {
    ++offered;
    return false;
  };
  SetCurrentJobDialogs(dialogs);
  ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", 202)) << touch_day::Listing();
    d.Press(IDCANCEL);
  });
  COpenJobDlg open(nullptr);
  open.DoModal();
  EXPECT_EQ(offered, 1);
}

TEST_F(JobScreensTest, NewAndDeleteInTheTreeAreSavedEvenOnCancel) {
  ScriptDialog(IDD_SELECT_FIELD, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CSelectFieldDlg>(d);
    // A new field beside the selected field: the same farm and client.
    TapTreeItem(dlg->Tree(), dlg->FieldItem(kField));
    // The command is chosen in advance: pressing 201 brings up a menu that must be answered before
    // Press returns.
    platform::test::ChooseNextMenuCommand(ID_NEW_FIELD);
    ScriptDialog(IDD_FIELD, [](DialogDriver& f) {
      f.SetText(101, u"East");
      f.Press(kOk);
    });
    d.Press(201);
    CFieldRecord* east = lists_->GetFieldList()->FindByDesc(u"East", false);
    ASSERT_TRUE(east);
    EXPECT_NE(east->GetId(), kField);  // a field of its own; North 40 stays
    EXPECT_EQ(U8(lists_->GetFieldList()->FindById(kField)->GetDesc()), "North 40");
    EXPECT_EQ(east->GetFarmId(), kFarm);
    // East was given neither farm nor client in its dialog, so both ids come from the place of the
    // selected field in the tree.
    EXPECT_EQ(east->GetClientId(), kClient);
    EXPECT_TRUE(dlg->FieldItem(east->GetId()));
    // The refilled tree shows the new field selected, its branches open.
    const std::optional<platform::test::ShownItem> row = platform::test::FindShown("TreeItem", u"East");
    // An id of 1 marks the tree item that is selected.
    EXPECT_TRUE(row && row->id == 1) << touch_day::Listing();
    // Deleting the client takes its farm and every field that resolves to it.
    TapTreeItem(dlg->Tree(), dlg->ClientItem(kClient));
    // The deletion asks first, so the answer is queued before the button is pressed.
    platform::test::AnswerMessageBox(IDYES);
    d.Press(203);
    EXPECT_EQ(U8(MessageBoxes().back().caption), "Delete Client");
    EXPECT_FALSE(dlg->FieldItem(kField));
    EXPECT_FALSE(dlg->FarmItem(kFarm));
    d.Press(IDCANCEL);
  });
  DWORD id = kRecordIdNone;
  CSelectFieldDlg dlg(nullptr, &id, false);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // Cancel concerns only the choice: the id stays untouched although the changes made in the tree
  // are kept.
  EXPECT_EQ(id, kRecordIdNone);
  // Deleted records stay in their lists with a mark, so FindById still finds them here and
  // IsDeleted tells them apart.
  EXPECT_TRUE(lists_->GetFieldList()->FindById(kField)->IsDeleted());
  EXPECT_TRUE(lists_->GetFarmList()->FindById(kFarm)->IsDeleted());
  const std::string saved = testing_env::ReadDeviceFile(GetCurrentProject()->GetResourceListFile());
  EXPECT_NE(saved.find("East"), std::string::npos);
}

TEST_F(JobScreensTest, NewJobShowsTheFieldPathAndStoresOnlyOnOk) {
  CJob* job = CreateCurrentJob();
  job->SetFieldId(kLoneField);
  ScriptDialog(IDD_NEW_JOB, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CNewJobDlg>(d);
    EXPECT_EQ(U8(dlg->FieldButton().GetText()), "- < Unassigned Client >\n  - < Unassigned Farm >\n    - Lone");
    // Mapping mode: no set-up box, no variable-rate list.
    EXPECT_FALSE(::IsWindowVisible(d.Control(301)));
    EXPECT_FALSE(::IsWindowVisible(d.Control(105)));
    ScriptDialog(IDD_SELECT_FIELD, [](DialogDriver& s) { s.Press(IDCANCEL); });
    d.Press(201);
    // Cancelling Select Field leaves the earlier choice in place instead of clearing it.
    EXPECT_EQ(dlg->GetChosenField()->GetId(), kLoneField);
    ASSERT_TRUE(touch_day::ChooseEntry(d.Control(103), u"Harvesting")) << touch_day::Listing();
    d.Press(kOk);
  });
  // False opens the dialog in mapping mode, true further down in field-record mode.
  CNewJobDlg dlg(nullptr, job, false);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(job->GetOperationTypeId(), kType);
  // No crop was chosen, and OK accepts that: the job stores kRecordIdNone for it.
  EXPECT_EQ(job->GetCropId(), kRecordIdNone);
  EXPECT_FALSE(job->m_vra);
  // Field-record mode without a field refuses OK.
  job->SetFieldId(kRecordIdNone);
  ScriptDialog(IDD_NEW_JOB, [&](DialogDriver& d) {
    EXPECT_TRUE(::IsWindowVisible(d.Control(301)));
    d.Press(kOk);
    EXPECT_EQ(LastMessage(), "Please select a field.");
    EXPECT_EQ(U8(MessageBoxes().back().caption), "New Operation");
    d.Press(IDCANCEL);
  });
  CNewJobDlg again(nullptr, job, true);
  EXPECT_EQ(again.DoModal(), IDCANCEL);
}

// ---- Open Job ------------------------------------------------------------------------------

TEST_F(JobScreensTest, OpenJobListsTheProjectsFilesAndOpensOne) {
  // A field-record job, a work order and a scouting job on disk.
  CJob* job = CreateCurrentJob();
  job->StartScoutingJob(kField);
  ASSERT_TRUE(job->Save());
  const CString scouting = job->m_name;
  // The same job object is saved a second time under another name and as a field-record job, which
  // leaves two files of different kinds on disk.
  job->SetFieldRecordJob(true);
  job->SetCropId(kCrop);
  job->SetOperationTypeId(kType);
  job->m_name = u"FieldJob";
  ASSERT_TRUE(job->Save());
  DeleteCurrentJob();
  EnsureFolder(GetCurrentProject()->GetWorkordersFolder());
  // The field's value is not a number, so the work order is listed with an empty field column
  // instead of being left out.
  testing_env::WriteDeviceFile(GetCurrentProject()->GetWorkordersFolder() + u"\\Order1.vlo",
                               "<vop><op_list><op><field>garbage</field></op></op_list></vop>");
  // The four widths belong to columns 1 to 4, as the checks on 40 and 50 below show.
  GetAppSettings()->m_userPrefs.SetOpenOpColWidths(u"40,60,60,50");
  ASSERT_TRUE(MakeLog(u"\\Logs\\field.vgp"));
  ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
    auto* dlg = DialogOf<COpenJobDlg>(d);
    CListCtrl& list = dlg->List();
    ASSERT_EQ(list.GetItemCount(), 3);
    // The Scouting folder is read last, so it comes first.
    EXPECT_EQ(list.GetItemData(0), 3u);
    EXPECT_EQ(list.GetItemText(0, 5), scouting);
    EXPECT_EQ(list.GetItemData(1), 1u);
    EXPECT_EQ(U8(list.GetItemText(1, 2)), "");  // a work order naming no field
    EXPECT_EQ(list.GetItemData(2), 2u);
    EXPECT_EQ(U8(list.GetItemText(2, 2)), "North 40");
    EXPECT_EQ(U8(list.GetItemText(2, 3)), "Harvesting");
    EXPECT_EQ(U8(list.GetItemText(2, 4)), "Corn");
    EXPECT_EQ(list.GetColumnWidth(1), 40);
    EXPECT_EQ(list.GetColumnWidth(4), 50);
    // No selection, then a job next to a work order.
    d.Press(kOk);
    EXPECT_EQ(LastMessage(), "Please select a job to open.");
    ASSERT_TRUE(touch_day::TapListViewRow(list, 1));
    EXPECT_TRUE(::IsWindowEnabled(d.Control(203)));
    // Dragging over rows 1 and 2 selects the work order and the field-record job together. Such a
    // mixed pair cannot be opened: OK gives the same message as for no selection, and button 203
    // is disabled.
    ASSERT_TRUE(touch_day::DragListViewRows(list, 1, 2));
    EXPECT_EQ(list.GetSelectedCount(), 2u);
    EXPECT_FALSE(::IsWindowEnabled(d.Control(203)));
    d.Press(kOk);
    EXPECT_EQ(LastMessage(), "Please select a job to open.");
    ASSERT_TRUE(touch_day::TapListViewRow(list, 2));
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    d.Press(kOk);
  });
  COpenJobDlg dlg(nullptr);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_TRUE(GetCurrentJob());
  EXPECT_EQ(U8(GetCurrentJob()->m_name), "FieldJob");
  EXPECT_TRUE(GetCurrentJob()->IsFieldRecordJob());
  // The widths are written back when the dialog closes and come out unchanged, as no column was
  // moved.
  EXPECT_EQ(U8(GetAppSettings()->m_userPrefs.m_OpenOpColWidths), "40,60,60,50");
}

// A job whose finish was committed but whose working files could not all be
// removed yet is finished: Open Job does not list it as unfinished. One whose
// finish never got to its commit is unfinished, and listed.
TEST_F(JobScreensTest, OpenJobLeavesOutAJobWhoseFinishIsCommitted) {
  CJob* job = CreateCurrentJob();
  job->StartScoutingJob(kField);
  // Switched to a field-record job so that both copies are saved in the Jobs folder, where the
  // commit files are written below.
  job->SetFieldRecordJob(true);
  for (const char16_t* name : {u"Finished", u"Unfinished"}) {
    job->m_name = name;
    ASSERT_TRUE(job->Save());
  }
  DeleteCurrentJob();
  const CString jobs = GetCurrentProject()->GetJobsFolder();
  // Both jobs get a file of this kind beside them, so its mere presence cannot be what decides.
  // Only the first word differs: "commit" hides the job and "prepared" leaves it in the list.
  testing_env::WriteDeviceFile(jobs + u"\\Finished.vop.commit", "commit\njob\tFinished\tFinished\n");
  testing_env::WriteDeviceFile(jobs + u"\\Unfinished.vop.commit", "prepared\njob\tUnfinished\tUnfinished\n");
  ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
    CListCtrl& list = DialogOf<COpenJobDlg>(d)->List();
    ASSERT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(U8(list.GetItemText(0, 5)), "Unfinished");
    d.Press(IDCANCEL);
  });
  COpenJobDlg dlg(nullptr);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Copies of a job's file cut at points inside its records, beside the whole
// file: each is listed under its name with what was written whole before the
// cut, as opening the job reads it (a value the cut runs through is not
// read: "0x0000" of a field's id would name another record); the whole
// job's row keeps its texts, and listing writes nothing.
TEST_F(JobScreensTest, OpenJobListsCutCopiesOfAJobsFileBesideTheWholeOne) {
  CJob* job = CreateCurrentJob();
  job->StartScoutingJob(kField);
  job->SetFieldRecordJob(true);
  job->SetCropId(kCrop);
  job->SetOperationTypeId(kType);
  job->m_name = u"FieldJob";
  ASSERT_TRUE(job->Save());
  DeleteCurrentJob();
  const CString jobs = GetCurrentProject()->GetJobsFolder();
  const std::string whole = testing_env::ReadDeviceFile(jobs + u"\\FieldJob.vop");
  const CString listsFile = GetCurrentProject()->GetResourceListFile();
  const std::string lists = testing_env::ReadDeviceFile(listsFile);
  const std::string all = "|North 40|Harvesting|Corn";
  // The cut is made at the first place where the text occurs plus the given number of characters.
  // "<field>0x00003333" with 13 ends in "<field>0x0000", seven characters of tag and six of value,
  // so the field is not read.
  const struct {
    const char* at;  // the cut falls just after this text's first few characters
    size_t into;
    std::string row;  // date|field|type|crop of the cut copy
  } cuts[] = {
      {"<desc>North 40", 10, "|||"},        {"<op>", 4, "|||"},
      {"<field>0x00003333", 13, "|||"},     {"<crop>", 3, "|North 40||"},
      {"<type>0x00007777", 10, "|North 40||Corn"}, {"</vop>", 3, "DATE" + all},
  };
  std::string date;
  ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
    CListCtrl& list = DialogOf<COpenJobDlg>(d)->List();
    ASSERT_EQ(list.GetItemCount(), 1);
    // The date is not known beforehand, so it is read from the row of the whole file and used for
    // the expectations in the loop.
    date = U8(list.GetItemText(0, 1));
    EXPECT_EQ(U8(list.GetItemText(0, 2)) + "|" + U8(list.GetItemText(0, 3)) + "|" + U8(list.GetItemText(0, 4)),
              "North 40|Harvesting|Corn");
    d.Press(IDCANCEL);
  });
  COpenJobDlg first(nullptr);
  EXPECT_EQ(first.DoModal(), IDCANCEL);
  ASSERT_FALSE(date.empty());
  for (const auto& c : cuts) {
    const size_t cut = whole.find(c.at);
    // A text that is not in the file would make the cut meaningless, so the test stops here if the
    // format has changed.
    ASSERT_NE(cut, std::string::npos) << c.at;
    const std::string copy = whole.substr(0, cut + c.into);
    SCOPED_TRACE(copy.substr(copy.size() - 20));
    testing_env::WriteDeviceFile(jobs + u"\\Cut.vop", copy);
    ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
      CListCtrl& list = DialogOf<COpenJobDlg>(d)->List();
      ASSERT_EQ(list.GetItemCount(), 2);
      // Rows are collected by job name, because the order in which the two files are listed does
      // not matter to this test.
      std::map<std::string, std::string> rows;
      for (int row = 0; row < 2; ++row) {
        rows[U8(list.GetItemText(row, 5))] = U8(list.GetItemText(row, 1)) + "|" + U8(list.GetItemText(row, 2)) + "|" +
                                             U8(list.GetItemText(row, 3)) + "|" + U8(list.GetItemText(row, 4));
      }
      EXPECT_EQ(rows["FieldJob"], date + all);
      std::string expected = c.row;
      if (expected.rfind("DATE", 0) == 0) expected.replace(0, 4, date);
      EXPECT_EQ(rows["Cut"], expected);
      d.Press(IDCANCEL);
    });
    COpenJobDlg dlg(nullptr);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The cut file and the resource lists must be byte for byte what they were: listing may not
    // repair or complete anything.
    EXPECT_EQ(testing_env::ReadDeviceFile(jobs + u"\\Cut.vop"), copy);
    EXPECT_EQ(testing_env::ReadDeviceFile(listsFile), lists);
  }
}

TEST_F(JobScreensTest, AnOpenedWorkOrderGoesOnlyOnceTheJobsFileIsWritten) {
  const CString orders = GetCurrentProject()->GetWorkordersFolder();
  const CString jobs = GetCurrentProject()->GetJobsFolder();
  auto writeOrder = [&] {
    testing_env::WriteDeviceFile(orders + u"\\Spring.vlo",
                                 "<vop id=\"0x12345678\" version=\"2012.03\"><op_list><op><field>0x00003333</field>"
                                 "<crop>0x00005555</crop><type>0x00007777</type></op></op_list></vop>");
  };
  // Opens the only job in the list and expects it to start, whether or not its file can be
  // written. The count of 1 also shows, on the second call, that the work order is still there
  // after the first.
  auto openOrder = [&] {
    ScriptDialog(IDD_OPEN_JOB, [](DialogDriver& d) {
      CListCtrl& list = DialogOf<COpenJobDlg>(d)->List();
      ASSERT_EQ(list.GetItemCount(), 1);
      ASSERT_TRUE(touch_day::TapListViewRow(list, 0));
      d.Press(kOk);
    });
    COpenJobDlg dlg(nullptr);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_TRUE(GetCurrentJob());
    EXPECT_TRUE(GetCurrentJob()->IsStarted());
  };
  ASSERT_TRUE(MakeLog(u"\\Logs\\field.vgp"));
  // A file stands where the Jobs folder goes: the job's file cannot be
  // written and the work order stays.
  ASSERT_TRUE(RemoveDirectoryW((jobs + u"\\Completed").GetString()));
  ASSERT_TRUE(RemoveDirectoryW(jobs.GetString()));
  testing_env::WriteDeviceFile(jobs, "not a folder");
  writeOrder();
  openOrder();
  EXPECT_TRUE(FileExists((orders + u"\\Spring.vlo").GetString()));
  DeleteCurrentJob();
  // With the Jobs folder in place the job's file is written and the work
  // order goes.
  ASSERT_TRUE(DeleteFileW(jobs.GetString()));
  EnsureFolder(jobs);
  // The work order is not written again: this opens the very file that survived the failed
  // attempt.
  openOrder();
  const CString name = GetCurrentJob()->m_name;
  EXPECT_TRUE(FileExists((jobs + u"\\" + name + u".vop").GetString()));
  EXPECT_FALSE(FileExists((orders + u"\\Spring.vlo").GetString()));
}

// ---- notes, conditions, finish -------------------------------------------------------------

TEST_F(JobScreensTest, NotesTakeQuickNotesAndAddNewOnesOnce) {
  lists_->GetQuickNoteList()->Add(u"Windy", 0x8001);
  // The region belongs to no job, and the dialog is given a null job below: all it needs is the
  // note to edit.
  CJobRegion region(1);
  region.GetNote().m_text = u"old";
  struct Case {
    const char16_t* typed;
    bool chooseQuick, add, cancel;
    const char* stored;
    int quickNotes;
  };
  // The cases build on each other in this order. The note and the list of quick notes carry over,
  // so the last one finds "Hail" and two quick notes from the case before it.
  const Case cases[] = {
      {u"typed", true, false, false, "Windy", 1},     // the quick note replaces what was typed
      {u"WINDY", false, true, false, "WINDY", 1},     // differs only in case: nothing added
      {u"Hail", false, true, false, "Hail", 2},       // added
      {u"Frost", true, true, true, "Hail", 2},        // Cancel keeps the region's note
  };
  for (const Case& c : cases) {
    ScriptDialog(IDD_JOB_NOTES, [&](DialogDriver& d) {
      d.SetText(102, c.typed);
      if (c.chooseQuick) {
        // Chosen after the text was typed, so that the replacement can be seen in the edit field
        // at once.
        ASSERT_TRUE(touch_day::ChooseEntry(d.Control(101), u"Windy")) << touch_day::Listing();
        EXPECT_EQ(d.Text(102), u"Windy");
      }
      if (c.add) {
        ASSERT_TRUE(touch_day::TapCheck(d, 103)) << touch_day::Listing();
      }
      d.Press(c.cancel ? IDCANCEL : kOk);
    });
    CJobNotesDlg dlg(nullptr, &region.GetNote(), nullptr);
    dlg.DoModal();
    EXPECT_EQ(U8(region.GetNote().m_text), c.stored);
    EXPECT_EQ(lists_->GetQuickNoteList()->GetCount(), c.quickNotes);
  }
}

TEST_F(JobScreensTest, FieldConditionsStoreNoneForEmptyOrStaleChoices) {
  CJob* job = CreateCurrentJob();
  CFieldConditions& conditions = job->GetFieldConditions();
  lists_->GetSoilTypeList()->Add(u"Clay", 0x8101);
  conditions.m_soilType = 0x8101;
  // An id in no list, as left behind when a record is removed. The dialog shows no selection for
  // it, and OK then stores kRecordIdNone.
  conditions.m_growthStage = 0x12345678;  // gone from its list
  ScriptDialog(IDD_FIELD_CONDITIONS, [](DialogDriver& d) {
    EXPECT_EQ(SendMessageW(d.Control(101), CB_GETCURSEL, 0, 0), -1);
    EXPECT_EQ(d.Text(104), u"Clay");
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(104), 0)) << touch_day::Listing();  // the empty entry, above "<Add/Edit>"
    d.Press(kOk);
  });
  // The conditions are edited in place: both members were set before the dialog and both are
  // expected to be kRecordIdNone after OK.
  CFieldConditionsDlg dlg(nullptr, conditions, job);
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(conditions.m_growthStage, kRecordIdNone);
  EXPECT_EQ(conditions.m_soilType, kRecordIdNone);
}

TEST_F(JobScreensTest, JobFinishAsksUnlessJobsCompleteThemselves) {
  struct Case {
    bool autoComplete;
    int pick;  // radio to check, or IDCANCEL
    bool result, finished;
  };
  // With automatic completion no dialog is scripted and the answer is finished. Radio 1235 answers
  // not finished. Cancel returns false and the variable still reads true, the value it had before
  // the call.
  const Case cases[] = {{true, 0, true, true}, {false, 1235, true, false}, {false, IDCANCEL, false, true}};
  for (const Case& c : cases) {
    GetAppSettings()->m_userPrefs.m_AutoCompleteJobs = c.autoComplete;
    if (!c.autoComplete) {
      ScriptDialog(IDD_JOB_FINISH, [&](DialogDriver& d) {
        if (c.pick == IDCANCEL) {
          d.Press(IDCANCEL);
          return;
        }
        ASSERT_TRUE(touch_day::TapCheck(d, c.pick)) << touch_day::Listing();
        d.Press(kOk);
      });
    }
    bool finished = true;
    EXPECT_EQ(AskJobFinished(nullptr, finished), c.result);
    EXPECT_EQ(finished, c.finished);
  }
  // A dialog that opened without a script would be listed here, which proves that the automatic
  // case asked nothing.
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

// ---- harvest ------------------------------------------------------------------------------

TEST_F(JobScreensTest, ScaleTicketsNumberLoadsComputeAndDelete) {
  CJob* job = CreateCurrentJob();
  CHarvestInfo& harvest = job->GetHarvest();
  // The crop leads to its commodity, and from there to the 56.0 a unit weighs, which the
  // quantities below are worked out with.
  harvest.SetCrop(true, lists_->GetCropList()->FindById(kCrop));
  harvest.m_dryMoisture = 15;
  harvest.m_shrinkAmount = 0.135;
  harvest.m_shrinkStep = 0.1;
  ScriptDialog(IDD_SCALE_TICKETS, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CScaleTicketsDlg>(d);
    EXPECT_FALSE(::IsWindowEnabled(d.Control(104)));
    // Crop Setup opens the harvested crop's set-up.
    EXPECT_TRUE(touch_day::TapOpensDialog(105, IDD_CROP_SETUP)) << touch_day::Listing();
    d.Press(101);
    EXPECT_EQ(d.Text(104), u"");  // the first load has no id
    d.SetText(104, u"L9");
    CSpreadSheet& grid = dlg->Grid();
    // The rows are gross, tare, moisture and foreign material, in column 1. Row 2 is not typed
    // into.
    for (const auto& [row, typed] : {std::pair{0, u"60000"}, {1, u"20000"}, {3, u"18"}, {4, u"2"}}) {
      ASSERT_TRUE(touch_day::TypeInGridCell(grid, row, 1, typed)) << row;
    }
    double dry = 0;
    grid.GetCellNumber(6, 1, dry, false);
    // The figure agrees with this sum: 60000 - 20000 = 40000, and 40000 / 56 = 714.29 units.
    // Moisture is 18 - 15 = 3 points over, or 30 steps of 0.1 at 0.135 each, which is 4.05
    // percent. With 2 percent foreign material 6.05 percent comes off, and 714.29 * 0.9395 =
    // 671.07.
    EXPECT_NEAR(dry, 671.07, 0.005);
    d.Press(101);
    // The new load's id counts on from the last one: the 9 of L9 turns to 0 and carries into the
    // letter, which gives M0.
    EXPECT_EQ(d.Text(104), u"M0");
    EXPECT_EQ(d.Text(103), u"2 of 2");
    // Answers the question that the delete button asks. The second load is the one showing, so L9
    // is what remains.
    platform::test::AnswerMessageBox(IDYES);
    d.Press(102);
    EXPECT_EQ(d.Text(103), u"1 of 1");
    d.Press(kOk);
  });
  CScaleTicketsDlg dlg(nullptr, harvest, job);
  dlg.DoModal();
  ASSERT_EQ(harvest.GetScaleTicketCount(), 1);
  EXPECT_EQ(harvest.GetScaleTicket(0)->m_desc, u"L9");
  // The ticket keeps weights and works out its units when asked, so a change to the commodity's
  // record shows at once.
  EXPECT_NEAR(harvest.GetQuantity(), 671.07, 0.005);
  // A unit weighing 0 gives no wet quantity (no division by 0).
  lists_->GetCommodityList()->FindById(kCommodity)->SetUnitConv(0.0);
  EXPECT_EQ(harvest.GetScaleTicket(0)->GetWetQuantity(), 0.0);
}

TEST_F(JobScreensTest, HarvestTakesTheFieldAreaAndTicketsLockTheTotal) {
  CJob* job = CreateCurrentJob();
  job->SetFieldId(kField);
  CHarvestInfo& harvest = job->GetHarvest();
  harvest.SetCrop(true, lists_->GetCropList()->FindById(kCrop));
  ScriptDialog(IDD_HARVEST, [](DialogDriver& d) {
    // The area was not entered in the harvest; it comes from the field record's 40 acres.
    EXPECT_EQ(d.Text(101), u"40.00");
    d.SetText(103, u"6000");
    // The average follows the typing without a press of OK: 6000 / 40 = 150.00. With an area of 0
    // it is left blank, as there is nothing to divide by.
    EXPECT_EQ(d.Text(102), u"150.00");
    d.SetText(101, u"0");
    EXPECT_EQ(d.Text(102), u"");
    d.SetText(101, u"40");
    d.Press(kOk);
  });
  CHarvestDlg dlg(nullptr, harvest, job);
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_DOUBLE_EQ(harvest.m_quantity, 6000);
  EXPECT_DOUBLE_EQ(harvest.m_area.GetValue(), 40);
  // With a ticket the total is the tickets' and cannot be typed.
  harvest.AddScaleTicket()->m_gross = 5600;
  ScriptDialog(IDD_HARVEST, [](DialogDriver& d) {
    // The ticket has a gross weight of 5600 and nothing to take off, so the total is 5600 / 56 =
    // 100.00 and the 6000 typed earlier no longer shows.
    EXPECT_EQ(d.Text(103), u"100.00");
    EXPECT_TRUE(GetWindowLongW(d.Control(103), GWL_STYLE) & ES_READONLY);
    d.Press(IDCANCEL);
  });
  CHarvestDlg again(nullptr, harvest, job);
  again.DoModal();
  // Crop Setup is refused without a commodity.
  harvest.SetCrop(true, lists_->GetCropList()->Add(u"Fallow", 0x8301));
  ScriptDialog(IDD_SCALE_TICKETS, [](DialogDriver& d) {
    EXPECT_FALSE(::IsWindowEnabled(d.Control(105)));
    d.Press(kOk);
  });
  CScaleTicketsDlg tickets(nullptr, harvest, job);
  tickets.DoModal();
}

// The < and > of Scale Tickets are arrow pictures, and tapped they step
// between the loads; a tapped cell of its grid takes what is typed in place of
// the old weight.
TEST_F(JobScreensTest, ScaleTicketsStepWithArrowPicturesAndATappedWeightIsReplaced) {
  GetAppSettings()->m_userPrefs.SetKeyboardType(2);  // typing goes into the cells
  CJob* job = CreateCurrentJob();
  CHarvestInfo& harvest = job->GetHarvest();
  harvest.SetCrop(true, lists_->GetCropList()->FindById(kCrop));
  ScriptDialog(IDD_SCALE_TICKETS, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CScaleTicketsDlg>(d);
    // The two arrows and the delete button are all drawn by the dialog: each needs a loaded
    // picture and the owner-draw style.
    for (int id : {201, 202, 102}) {
      auto* button = dynamic_cast<CImageButton*>(CWnd::FromHandle(d.Control(id)));
      ASSERT_NE(button, nullptr) << id;
      EXPECT_NE(button->GetImage().GetHandle(), nullptr) << id;
      EXPECT_EQ(button->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW)) << id;
    }
    d.Press(101);
    d.SetText(104, u"L1");
    CSpreadSheet& grid = dlg->Grid();
    // Weights are typed into the tapped cell (this keyboard setting types
    // into the cells); a weight tapped again is replaced by what is typed.
    auto typeAt = [&](int row, const char16_t* typed) {
      int x = 0, y = 0;
      grid.GetCellOrigin(row, 1, x, y);
      // Puts a second between taps so that two on the same cell are not taken for a double tap.
      platform::test::AdvanceClock(1000);
      // The tap lands 3 pixels inside the cell's corner, and Return then stores the typed text, so
      // the value can be read back straight away.
      platform::test::TapWindow(grid.GetSafeHwnd(), x + 3, y + 3);
      platform::test::TypeText(typed);
      platform::test::PressKey(VK_RETURN);
    };
    auto gross = [&] {
      double value = 0;
      grid.GetCellNumber(0, 1, value, false);
      return value;
    };
    typeAt(0, u"60000");
    EXPECT_EQ(gross(), 60000.0);
    typeAt(1, u"20000");
    typeAt(0, u"61000");
    // The old text is gone and not added to: 61000, not 60000 with more digits behind it.
    EXPECT_EQ(gross(), 61000.0);
    d.Press(101);
    d.SetText(104, u"L2");
    EXPECT_EQ(d.Text(103), u"2 of 2");
    // On the last load there is no next one, so its arrow is off; on the first load the same holds
    // for the other arrow.
    EXPECT_FALSE(::IsWindowEnabled(d.Control(202)));
    platform::test::TapWindow(d.Control(201), 3, 3);
    EXPECT_EQ(d.Text(103), u"1 of 2");
    EXPECT_EQ(d.Text(104), u"L1");
    EXPECT_FALSE(::IsWindowEnabled(d.Control(201)));
    platform::test::TapWindow(d.Control(202), 3, 3);
    EXPECT_EQ(d.Text(103), u"2 of 2");
    EXPECT_EQ(d.Text(104), u"L2");
    d.Press(kOk);
  });
  CScaleTicketsDlg dlg(nullptr, harvest, job);
  dlg.DoModal();
  ASSERT_EQ(harvest.GetScaleTicketCount(), 2);
  EXPECT_EQ(harvest.GetScaleTicket(0)->m_desc, u"L1");
  EXPECT_EQ(harvest.GetScaleTicket(0)->m_gross, 61000.0);
}

// ---- units charged and job setup -----------------------------------------------------------

TEST_F(JobScreensTest, UnitsChargedComputesAndRecomputesASupply) {
  CJob* job = CreateCurrentJob();
  job->SetFieldId(kField);
  CJobRegion* region = job->AddOperation(nullptr);
  CEquipmentRecord* sprayer = lists_->GetEquipmentList()->Add(u"Sprayer", 0x8401);
  CSupplyRecord* supply = lists_->GetSupplyList()->Add(u"Urea", 0x8402);
  // A conversion of 1.0 leaves quantities unscaled, so the numbers in the grid equal those stored
  // in the job.
  supply->SetUnitConversion(1.0);
  CJobEquipment* equipment = region->AddEquipment(sprayer);
  CJobSupply* load = region->AddSupply(supply, equipment, kRecordIdNone, false);
  load->m_expectedRate = 1.2;
  // The area and the expected rate give the quantity used: 10 acres at 1.2 make the 12 expected in
  // the grid.
  job->SetStopArea(CQuantity(10.0, kAcres));
  ScriptDialog(IDD_UNITS_CHARGED, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CUnitsChargedDlg>(d);
    CSpreadSheet& grid = dlg->Grid();
    EXPECT_EQ(grid.GetRowCount(), 2 + 2 + 2 + 2);
    const int row = dlg->ValueRowOf(load);
    // The columns are starting, added, ending and used quantity, in that order.
    double v[4];
    for (int c = 0; c < 4; ++c) grid.GetCellNumber(row, c, v[c], false);
    // No starting and no added quantity: what was used shows as added.
    EXPECT_DOUBLE_EQ(v[0], 0);
    EXPECT_DOUBLE_EQ(v[1], 12);
    EXPECT_DOUBLE_EQ(v[2], 0);
    EXPECT_DOUBLE_EQ(v[3], 12);
    // Starting 10, added 5, then used 30: ending 0, added 20.
    for (const auto& [column, typed] : {std::pair{0, u"10"}, {1, u"5"}, {3, u"30"}}) {
      ASSERT_TRUE(touch_day::TypeInGridCell(grid, row, column, typed)) << column;
    }
    // After the first two entries there are 10 + 5 = 15 on hand. Using 30 would leave less than
    // nothing, so ending is held at 0 and added is raised to 30 - 10 = 20.
    for (int c = 0; c < 4; ++c) grid.GetCellNumber(row, c, v[c], false);
    EXPECT_DOUBLE_EQ(v[1], 20);
    EXPECT_DOUBLE_EQ(v[2], 0);
    d.Press(kOk);
  });
  CUnitsChargedDlg dlg(nullptr, region, job);
  // The dialog shows only the entries it has been given, so they are added before DoModal.
  dlg.AddEquipment(equipment);
  dlg.AddEquipmentSupply(load, equipment);
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_DOUBLE_EQ(load->GetInitialQty(), 10);
  // The total is the starting 10 and the corrected 20. Nothing is left over, so the quantity
  // actually used is 30 as well.
  EXPECT_DOUBLE_EQ(load->GetTotalQty(), 30);
  EXPECT_NEAR(load->m_actualQty, 30, 1e-9);
}

TEST_F(JobScreensTest, JobSetupHeadsContainersAndRefusesWrongRows) {
  CJob* job = CreateCurrentJob();
  CJobRegion* region = job->AddOperation(nullptr);
  CEquipmentRecord* sprayer = lists_->GetEquipmentList()->Add(u"Sprayer", 0x8501);
  CEquipmentContainer front, rear;
  front.id = 1;
  front.desc = u"Front tank";
  rear.id = 2;
  rear.desc = u"Rear tank";
  sprayer->GetContainers().AddTail(front);
  sprayer->GetContainers().AddTail(rear);
  CJobEquipment* equipment = region->AddEquipment(sprayer);
  // The third argument is the id of the container: A and B go into the front tank and C into the
  // rear one.
  region->AddSupply(lists_->GetSupplyList()->Add(u"A", 0x8502), equipment, 1, false);
  region->AddSupply(lists_->GetSupplyList()->Add(u"B", 0x8503), equipment, 1, false);
  region->AddSupply(lists_->GetSupplyList()->Add(u"C", 0x8504), equipment, 2, false);
  region->AddPerson(lists_->GetPeopleList()->Add(u"Pat", 0x8505));
  ScriptDialog(IDD_JOB_SETUP, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CJobSetupDlg>(d);
    std::string kinds;
    for (const auto& tag : dlg->Rows()) kinds += std::to_string(tag.kind);
    // Each digit is the kind of one row: 1 a person, 2 equipment, 5 a container heading, 3 a
    // supply. The person was added last but is listed first.
    EXPECT_EQ(kinds, "1253353");  // person, equipment, heading, A, B, heading, C
    // Taps at a user's pace: a second tap on one row is a tap of its own.
    auto tapRow = [&](int row) {
      platform::test::AdvanceClock(1000);
      TapGridRow(dlg->Grid(), row);
    };
    auto tapButton = [&](int id) {
      platform::test::AdvanceClock(1000);
      d.Tap(id);
    };
    // Nothing tapped, or a container heading: Supply and Delete explain themselves.
    tapButton(IDC_JOBSETUP_DELETE);
    EXPECT_EQ(LastMessage(), "Please select the item to delete.");
    tapRow(2);
    tapButton(IDC_JOBSETUP_DELETE);
    EXPECT_EQ(LastMessage(), "Please select the item to delete.");
    tapRow(0);
    tapButton(IDC_JOBSETUP_SUPPLY);
    EXPECT_EQ(LastMessage(), "Please select the equipment or container to load the supply.");
    // Tapped again, the person is deselected and nothing goes.
    tapRow(0);
    tapButton(IDC_JOBSETUP_DELETE);
    EXPECT_EQ(LastMessage(), "Please select the item to delete.");
    EXPECT_EQ(dlg->Rows().size(), 7u);
    // Shows that the two deletions that follow bring up no message.
    const size_t boxes = MessageBoxes().size();
    tapRow(0);
    tapButton(IDC_JOBSETUP_DELETE);  // the person goes
    // With the person gone all rows move up by one, so B, formerly row 4, is row 3 for the next
    // tap.
    EXPECT_EQ(dlg->Rows().size(), 6u);
    tapRow(3);  // B, below the first heading
    tapButton(IDC_JOBSETUP_DELETE);
    EXPECT_EQ(dlg->Rows().size(), 5u);  // equipment, heading, A, heading, C
    EXPECT_EQ(MessageBoxes().size(), boxes);
    tapButton(kOk);
  });
  CJobSetupDlg dlg(nullptr, job, region, nullptr, false);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(region->GetPeople().empty());
  // The deletions reach the region itself, and the supplies that are left keep their order.
  ASSERT_EQ(equipment->GetSupplies().size(), 2u);
  EXPECT_EQ(U8(equipment->GetSupplies()[0]->GetSupply()->GetDesc()), "A");
  EXPECT_EQ(U8(equipment->GetSupplies()[1]->GetSupply()->GetDesc()), "C");
}

// People and Equipment, tapped, offer their own lists and add the one tapped
// there; Harvest makes the job's crop its harvest.
TEST_F(JobScreensTest, JobSetupsPeopleEquipmentAndHarvestAddTheirRows) {
  CJob* job = CreateCurrentJob();
  CJobRegion* region = job->AddOperation(nullptr);
  // The Harvest button takes the crop from the job, so the job needs one first.
  job->SetCrop(lists_->GetCropList()->FindById(kCrop));
  lists_->GetPeopleList()->Add(u"Pat", 0x8505);
  lists_->GetEquipmentList()->Add(u"Sprayer", 0x8501);
  ScriptDialog(IDD_JOB_SETUP, [&](DialogDriver& d) {
    // The list is opened by the tap on the button, so its script is registered first. It is
    // dropped afterwards, so that one left unused by a failed tap does not answer for the next
    // button.
    const auto pick = [](int button, const char16_t* entry) {
      ScriptDialog(IDD_ADD_EDIT, [entry](DialogDriver& a) {
        EXPECT_TRUE(platform::test::TapShown("TreeItem", entry)) << touch_day::Listing();
        a.Press(kOk);
      });
      EXPECT_TRUE(touch_day::TapShownId("BUTTON", static_cast<UINT>(button))) << touch_day::Listing();
      platform::test::DropDialogScripts(IDD_ADD_EDIT);
    };
    pick(IDC_JOBSETUP_PEOPLE, u"Pat");
    pick(IDC_JOBSETUP_EQUIPMENT, u"Sprayer");
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", IDC_JOBSETUP_HARVEST)) << touch_day::Listing();
    d.Press(kOk);
  });
  CJobSetupDlg dlg(nullptr, job, region, nullptr, false);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(region->GetPeople().size(), 1u);
  EXPECT_EQ(region->GetEquipment().size(), 1u);
  EXPECT_TRUE(job->GetHarvest().HasHarvest());
  EXPECT_EQ(job->GetHarvest().GetCrop(), job->GetCrop());
}

// ---- history -------------------------------------------------------------------------------

void WriteTable(const CString& path, std::vector<std::pair<const char*, int>> fields,
                const std::vector<std::vector<std::string>>& rows) {
  // Writes a small table for the history tests. Field widths follow the type: 8 for a date, 40 for
  // text and 12 for numbers, the last with 3 decimals. Values arrive as text and are converted by
  // the type of their column; a row shorter than the field list leaves its remaining fields blank.
  CDbfFile table(path, false);
  for (auto& [name, type] : fields) table.AddField(type, type == DBF_DATE ? 8 : type == DBF_CHARACTER ? 40 : 12, CString(platform::FromUtf8(name)), false, type == DBF_NUMERIC ? 3 : 0);
  ASSERT_TRUE(table.Create());
  for (const auto& row : rows) {
    ASSERT_TRUE(table.BlankRecord());
    for (size_t f = 0; f < row.size(); ++f) {
      // Fields are numbered from 1 in the table and from 0 in the row.
      const int field = static_cast<int>(f) + 1;
      if (fields[f].second == DBF_NUMERIC) {
        table.PutNumber(field, std::atof(row[f].c_str()));
      } else if (fields[f].second == DBF_DATE) {
        TimeValue t = 0;
        // A date such as "20240505" is cut into 2024, 05 and 05. The time is set to noon, well
        // away from midnight on either side, so the day stays what was written.
        MakeTime(t, std::atoi(row[f].substr(0, 4).c_str()), std::atoi(row[f].substr(4, 2).c_str()),
                 std::atoi(row[f].substr(6, 2).c_str()), 12, 0, 0, false);
        table.PutDate(field, t);
      } else {
        table.PutText(field, CString(platform::FromUtf8(row[f])).GetString());
      }
    }
    ASSERT_GT(table.AppendRecord(), 0);
  }
  table.Close();
}

TEST_F(JobScreensTest, FieldHistoryGroupsOperationsByCropAndShowsTheirInputs) {
  CSupplyRecord* supply = lists_->GetSupplyList()->Add(u"Urea", 0x8601);
  // The rate shown further down is multiplied by this conversion.
  supply->SetUnitConversion(8.0);
  const CString folder = GetCurrentProject()->GetProjectFolder() + u"\\History";
  EnsureFolder(folder);
  // The tables hold ids as decimal numbers, so kField, 0x3333, is written as 13107.
  const std::string field = std::to_string(static_cast<std::int32_t>(kField));
  const std::string crop = std::to_string(static_cast<std::int32_t>(kCrop));
  // Regions 1 and 2 share operation 10 and form one group. Region 4 belongs to another field and
  // region 5 has operation 0, so neither is loaded, which leaves three groups. The crop 12345 of
  // region 6 is in no list.
  WriteTable(folder + u"\\Regions.dbf",
             {{"REGION", DBF_NUMERIC}, {"OPERATION", DBF_NUMERIC}, {"FIELD", DBF_NUMERIC}, {"CROP", DBF_NUMERIC},
              {"OPTYPE", DBF_NUMERIC}, {"DATE", DBF_DATE}, {"NOTE", DBF_CHARACTER}},
             {{"1", "10", field, crop, std::to_string(kType), "20240505", "First pass"},
              {"2", "10", field, crop, std::to_string(kType), "20240502", ""},
              {"3", "11", field, crop, "0", "20230401", ""},
              {"4", "12", "99", crop, "0", "20230401", ""},
              {"5", "0", field, crop, "0", "20230401", ""},
              {"6", "13", field, "12345", "0", "20220101", ""}});
  // Input -2 is the harvest and has no supply id; it is resolved to the commodity of the region's
  // crop. Input 777 matches no supply, and the dialog shows it as "Retired Supply".
  WriteTable(folder + u"\\Inputs.dbf",
             {{"REGION", DBF_NUMERIC}, {"INPUT", DBF_NUMERIC}, {"AREA", DBF_NUMERIC}, {"QTY", DBF_NUMERIC},
              {"COST", DBF_NUMERIC}},
             {{"1", std::to_string(0x8601), "10", "20", "1.5"}, {"1", "-2", "0", "300", "0"}, {"2", "777", "5", "5", "0"}});
  const CFieldHistoryGroupList history = LoadFieldHistory(folder, kField, lists_);
  ASSERT_EQ(history.size(), 3u);
  auto it = history.begin();
  // Operations come out from 2022 to 2024, not in the order of the table.
  EXPECT_EQ(it->operation, 13);
  ++it;
  EXPECT_EQ(it->operation, 11);
  ++it;
  EXPECT_EQ(it->operation, 10);
  EXPECT_EQ(FormatDateStamp(it->date), u"20240502");  // the earlier region's date
  ASSERT_EQ(it->regions.size(), 2u);
  // The first region is the one with two inputs, region 1, although its date is the later of the
  // two: only the group's date is the earliest.
  EXPECT_EQ(it->regions[0].inputs.size(), 2u);
  EXPECT_EQ(it->regions[0].inputs[1].commodityId, kCommodity);

  ScriptDialog(IDD_FIELD_HISTORY, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CFieldHistoryDlg>(d);
    CTreeCtrl& tree = dlg->Tree();
    EXPECT_EQ(U8(dlg->CaptionButton().GetText()), "- Acme\n  - Home\n    - North 40");
    HTREEITEM unassigned = tree.GetRootItem();
    EXPECT_EQ(U8(tree.GetItemText(unassigned)), "< Unassigned Crop >");
    HTREEITEM corn = tree.GetNextSiblingItem(unassigned);
    EXPECT_EQ(U8(tree.GetItemText(corn)), "Corn");
    // The crop's first child is operation 11, from 2023. Its next sibling is operation 10, the one
    // with a type and two regions.
    HTREEITEM later = tree.GetNextSiblingItem(tree.GetChildItem(corn));
    EXPECT_NE(U8(tree.GetItemText(later)).find(" - Harvesting"), std::string::npos);
    TapTreeItem(tree, corn);
    // A crop has no job data to show; only an operation below it enables the button.
    EXPECT_FALSE(::IsWindowEnabled(d.Control(201)));
    TapTreeItem(tree, later);
    EXPECT_TRUE(::IsWindowEnabled(d.Control(201)));
    bool viewed = false;
    ScriptDialog(IDD_JOB_DATA, [&](DialogDriver& j) {
      viewed = true;
      auto* data = DialogOf<CJobDataDlg>(j);
      EXPECT_EQ(j.Text(103), u"Region 1 of 2");
      EXPECT_FALSE(::IsWindowEnabled(j.Control(101)));
      // Prev and Next are arrows, not words.
      for (int id : {101, 102}) {
        auto* button = dynamic_cast<CImageButton*>(CWnd::FromHandle(j.Control(id)));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_NE(button->GetImage().GetHandle(), nullptr) << id;
      }
      SaveScreenshot("job_data_240x320");
      CTreeCtrl& t = data->Tree();
      HTREEITEM harvest = t.GetRootItem();
      EXPECT_EQ(U8(t.GetItemText(harvest)), "Corn grain");
      // The harvest row has an area of 0, and its rate is shown as 0.0 instead of being divided.
      EXPECT_EQ(U8(t.GetItemText(t.GetChildItem(harvest))), "Rate:  0.0 bushels/ac");
      HTREEITEM urea = t.GetNextSiblingItem(harvest);
      // Urea without unit records: "unit" stands in for the missing labels.
      EXPECT_EQ(U8(t.GetItemText(t.GetChildItem(urea))), "Rate:  16.0 unit/ac");
      EXPECT_EQ(U8(t.GetItemText(t.GetNextSiblingItem(urea))), "Notes");
      EXPECT_TRUE(touch_day::TapShownId("BUTTON", 102)) << touch_day::Listing();
      EXPECT_EQ(j.Text(103), u"Region 2 of 2");
      // Stepping to region 2 fills the same tree again, so the root is asked for anew and old item
      // handles are not used.
      EXPECT_EQ(U8(t.GetItemText(t.GetRootItem())), "Retired Supply");
      EXPECT_TRUE(touch_day::TapShownId("BUTTON", 101)) << touch_day::Listing();
      EXPECT_EQ(j.Text(103), u"Region 1 of 2");
      EXPECT_EQ(U8(t.GetItemText(t.GetRootItem())), "Corn grain");
      j.Press(kOk);
    });
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", 201)) << touch_day::Listing();
    EXPECT_TRUE(viewed);
    // The field's caption button offers another field.
    EXPECT_TRUE(touch_day::TapOpensDialog(301, IDD_SELECT_FIELD)) << touch_day::Listing();
    d.Press(kOk);
  });
  CFieldHistoryDlg dlg(nullptr, kField);
  dlg.DoModal();
}

// ---- templates and text display --------------------------------------------------------------

TEST_F(JobScreensTest, ANewTemplateNeverTakesAnExistingOnesName) {
  CTemplateStore templates;
  // Declared after the store and so destroyed before it: the hook is put back while the store it
  // points to still exists.
  HookScope hooks{PM_HOOK(AttributeTemplates)};
  SetAttributeTemplates(&templates);
  CTemplateStore* store = GetAttributeTemplates();
  ASSERT_TRUE(store);
  store->AddTemplate(u"Template 1", 1)->defs.AddDefinition(u"Notes", 0, 20, CString(), false);
  CAttributeDefList defs;
  ScriptDialog(IDD_TEMPLATE_LIST, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CTemplateDlg>(d);
    // Three entries (two special), so "Template 4"; a cancelled set-up removes only it.
    EXPECT_EQ(U8(dlg->ProposeName()), "Template 4");
    ScriptDialog(IDD_TEMPLATE_SETUP, [](DialogDriver& t) { t.Press(IDCANCEL); });
    d.Press(102);
    EXPECT_TRUE(store->Find(u"Template 1"));
    EXPECT_FALSE(store->Find(u"Template 4"));
    ASSERT_TRUE(touch_day::ChooseEntry(dlg->List().GetSafeHwnd(), u"Template 1")) << touch_day::Listing();
    d.Press(kOk);
  });
  CTemplateDlg dlg(nullptr, &defs);
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // OK copies the template's single definition into the list the caller passed. A null list, as
  // further down, opens the dialog in manage mode instead.
  EXPECT_EQ(defs.GetCount(), 1);
  EXPECT_EQ(U8(GetAppSettings()->m_userPrefs.m_LastTemplateName), "Template 1");
  // Manage mode: "Template 1" exists, so New proposes "Template 2"; Edit
  // opens the tapped template's set-up and Delete takes it away.
  ScriptDialog(IDD_TEMPLATE_LIST, [&](DialogDriver& d) {
    auto* dlg = DialogOf<CTemplateDlg>(d);
    EXPECT_EQ(U8(dlg->ProposeName()), "Template 2");
    ASSERT_TRUE(touch_day::ChooseEntry(dlg->List().GetSafeHwnd(), u"Template 1")) << touch_day::Listing();
    EXPECT_TRUE(touch_day::TapOpensDialog(103, IDD_TEMPLATE_SETUP)) << touch_day::Listing();
    EXPECT_TRUE(store->Find(u"Template 1"));
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", 104)) << touch_day::Listing();
    EXPECT_FALSE(store->Find(u"Template 1"));
    d.Press(IDCANCEL);
  });
  CTemplateDlg manage(nullptr, nullptr);
  manage.DoModal();
}

TEST_F(JobScreensTest, TextDisplayTakesAtMostTenItems) {
  const CString table = u"\\KSPMData\\attrs.dbf";
  // The first field's name starts with a backslash, which the list leaves out: it is expected to
  // show "CROP".
  std::vector<std::pair<const char*, int>> fields = {{"\\CROP", DBF_CHARACTER}};
  const char* names[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
  for (const char* n : names) fields.emplace_back(n, DBF_CHARACTER);
  WriteTable(table, fields, {});
  int chosen[10] = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool opaque = false;
  // The refused choice comes first. It must leave the array alone, so that the values checked at
  // the end come from the second round.
  for (int selected : {11, 10}) {
    ScriptDialog(IDD_TEXT_DISPLAY, [&](DialogDriver& d) {
      auto* dlg = DialogOf<CTextDisplayDlg>(d);
      CListBox& list = dlg->List();
      ASSERT_EQ(list.GetCount(), 12);  // Area and eleven fields
      EXPECT_EQ(list.GetSelCount(), 0);
      CString first;
      list.GetText(1, first);
      EXPECT_EQ(U8(first), "CROP");
      // A tap on each entry adds it to the choice; the list scrolls by drags.
      for (int i = 0; i < selected; ++i) {
        CString text;
        list.GetText(i, text);
        ASSERT_TRUE(touch_day::TapListEntry(text)) << touch_day::Listing();
        EXPECT_EQ(list.GetSel(i), 1) << U8(text);
      }
      EXPECT_EQ(list.GetSelCount(), selected);
      ASSERT_TRUE(touch_day::TapCheck(d, 102)) << touch_day::Listing();
      d.Press(kOk);
      if (selected > 10) {
        EXPECT_EQ(LastMessage(), "You may only select 10 or fewer items to be displayed as text.");
        // The refusal leaves the dialog open, so the script has to close it; otherwise DoModal
        // would not return.
        d.Press(IDCANCEL);
      }
    });
    CTextDisplayDlg dlg(nullptr, table, 1u << 24, chosen, &opaque);
    dlg.DoModal();
  }
  // Entry 0 is Area and stores the value handed to the dialog, 1u << 24 = 0x1000000. The others
  // store the number of their field, so the tenth choice is field 9.
  EXPECT_EQ(chosen[0], 0x1000000);
  EXPECT_EQ(chosen[1], 1);
  EXPECT_EQ(chosen[9], 9);
  EXPECT_TRUE(opaque);
}

}  // namespace

namespace {

// Pictures of the job dialogs at 480 x 640, into PLOTMARK_GALLERY_DIR when set.
TEST_F(JobScreensTest, GalleryOfTheJobDialogs) {
  ASSERT_TRUE(platform::SetScreenSize(480, 640));
  CJob* job = CreateCurrentJob();
  job->SetFieldId(kField);
  job->SetCropId(kCrop);
  CJobRegion* region = job->AddOperation(nullptr);
  region->AddPerson(lists_->GetPeopleList()->Add(u"Pat Lee", 0x8701))->m_hours = 0;
  CJobEquipment* equipment = region->AddEquipment(lists_->GetEquipmentList()->Add(u"Sprayer 90 ft", 0x8702));
  region->AddSupply(lists_->GetSupplyList()->Add(u"Urea 46-0-0", 0x8703), equipment, kRecordIdNone, false);
  CHarvestInfo& harvest = job->GetHarvest();
  harvest.SetCrop(true, lists_->GetCropList()->FindById(kCrop));
  CScaleTicket* ticket = harvest.AddScaleTicket();
  ticket->m_desc = u"L1";
  ticket->m_gross = 60000;
  ticket->m_tare = 20000;
  ticket->m_moisture = 18;
  ticket->m_foreignMaterial = 2;
  // Registers a script that takes the picture and cancels. The name is captured by value, because
  // the dialog opens only after this lambda has returned.
  auto shoot = [this](UINT id, const std::string& name) {
    ScriptDialog(id, [this, name](DialogDriver& d) {
      SaveScreenshot(name + "_480x640");
      // The only check on each picture: a pixel near the top right corner of the 480-pixel-wide
      // screen must be pure blue.
      EXPECT_EQ(ScreenPixel(platform::test::CaptureScreen(), 475, 5), RGB(0, 0, 255));
      d.Press(IDCANCEL);
    });
  };
  shoot(IDD_JOB_SETUP, "job_setup");
  CJobSetupDlg setup(nullptr, job, region, nullptr, false);
  setup.DoModal();
  shoot(IDD_SCALE_TICKETS, "job_scale_tickets");
  CScaleTicketsDlg tickets(nullptr, harvest, job);
  tickets.DoModal();
  shoot(IDD_UNITS_CHARGED, "job_units_charged");
  CUnitsChargedDlg units(nullptr, region, job);
  // As with any use of this dialog, the entries are handed over one by one before it opens; the
  // region alone does not fill the grid.
  for (const auto& p : region->GetPeople()) units.AddPerson(p.get());
  units.AddEquipment(equipment);
  units.AddEquipmentSupply(equipment->GetSupplies().front().get(), equipment);
  units.DoModal();
}

}  // namespace
