/*
 * Offers the ways of starting or reopening a job and gives way to the job page once a field-record
 * job is current or a log is running. The start handlers share one path: put away an idle job,
 * choose a display template, create or reopen the job and its layers, then lay the page out again.
 * Whether a start succeeded is judged from the map document's log mode, where 0 means that nothing
 * is being logged. With automatic naming the job is created before its layers, so a start that
 * ends without a log has to delete that job again. Layout decides what is visible, and does
 * nothing until Create has made the controls.
 */
#include "jobs/screens/job_start_page.h"

#include <algorithm>

#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/ui_font.h"
#include "jobs/current/job.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_screen_hooks.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "foundation/text/tr.h"

namespace {

// A row's place in kButtons is also its button's place in m_buttons. Create and Button() both rely
// on this, so the table and the array must keep the same length and order.
struct ButtonRow {
  int id;
  const char16_t* text;
  UINT bitmap;  // 0: an "Open" button with its caption
};
// In the order of creation.
const ButtonRow kButtons[9] = {
    {IDC_JS_FIELD_RECORD, u"#10054843:Field Record Job", 2314},
    {IDC_JS_NEW_MAPPING, u"#10054429:New Mapping Job", 28011},
    {IDC_JS_OPEN_MAPPING, u"#10049055:Open", 0},
    {IDC_JS_NEW_SENSOR, u"#10049056:New Sensor Job", 1271},
    {IDC_JS_OPEN_SENSOR, u"#10049055:Open", 0},
    {IDC_JS_VRA, u"#10049057:VRA Job", 1271},
    {IDC_JS_REALTIME, u"#10054430:Real-Time VRA Job", 1271},
    {IDC_JS_OPEN_REALTIME, u"#10049055:Open", 0},
    {IDC_JS_UNFINISHED, u"#10048789:Unfinished Jobs / Workorders", 2313},
};

JobScreenServices& Services() { return GetJobScreenServices(); }
void SelectTemplate(int index) { job_map::SelectDisplayTemplate(index); }

// The map document's New or Open Layer dialogs.
void NewOrOpenLayer(bool newLayer) {
  // Without a map document nothing happens, the log mode reads as 0, and the callers treat the
  // start as cancelled.
  if (CMapDocument* doc = GetMapDocument()) doc->NewOrOpenLayer(newLayer);
}

// The map document's sensor and rate layers, set up for the job.
void SetupSensorLayers(bool newLayers) {
  if (CMapDocument* document = GetMapDocument()) document->SetupSensorLayers(newLayers);
}
void SetupRateLayers() {
  if (CMapDocument* document = GetMapDocument()) document->SetupRateLayers();
}

}  // namespace

BEGIN_MESSAGE_MAP(CJobStartPage, CWnd)
  ON_BN_CLICKED(IDC_JS_FIELD_RECORD, OnFieldRecordJob)
  ON_BN_CLICKED(IDC_JS_UNFINISHED, OnUnfinishedJobs)
  ON_BN_CLICKED(IDC_JS_REALTIME, OnRealTimeVraJob)
  ON_BN_CLICKED(IDC_JS_NEW_MAPPING, OnNewMappingJob)
  ON_BN_CLICKED(IDC_JS_NEW_SENSOR, OnNewSensorJob)
  ON_BN_CLICKED(IDC_JS_OPEN_MAPPING, OnOpenMappingJob)
  ON_BN_CLICKED(IDC_JS_OPEN_SENSOR, OnOpenSensorJob)
  ON_BN_CLICKED(IDC_JS_VRA, OnVraJob)
  ON_BN_CLICKED(IDC_JS_OPEN_REALTIME, OnOpenRealTimeVraJob)
  ON_BN_CLICKED(IDC_JS_AUTO_NAMING, OnAutoNaming)
  ON_WM_SIZE()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {
// Used for the font and again in Layout for the check box height, so that the two stay in step.
int StartPageFontHeight() { return IsLargeScreen() ? 20 : 13; }
}  // namespace

CJobStartPage::CJobStartPage() {
  CreateArialFont(m_font, StartPageFontHeight(), FW_BOLD);
}

// The child windows go before the page window that is their parent. Each handle is tested first
// because the page may be destroyed without Create ever having run.
CJobStartPage::~CJobStartPage() {
  m_jobPage.reset();
  if (m_check.GetSafeHwnd()) m_check.DestroyWindow();
  for (CImageButton& b : m_buttons) {
    if (b.GetSafeHwnd()) b.DestroyWindow();
  }
  if (GetSafeHwnd()) DestroyWindow();
}

// Finds the button through the id's place in kButtons. An id that is not in the table yields the
// first button, so a new button needs its table row before it is placed.
CImageButton& CJobStartPage::Button(int id) {
  for (int i = 0; i < 9; ++i) {
    if (kButtons[i].id == id) return m_buttons[i];
  }
  return m_buttons[0];
}

// The rectangles given to the controls here are placeholders, as the closing OnSize call works out
// the real ones.
BOOL CJobStartPage::Create(CWnd* parent, const RECT& rect) {
  LPCWSTR cls = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, nullptr, GetBackgroundBrush(), nullptr);
  if (!CWnd::Create(cls, u"", WS_CHILD, rect, parent, kJobStartPageId)) return FALSE;
  for (int i = 0; i < 9; ++i) {
    const ButtonRow& row = kButtons[i];
    CImageButton& b = m_buttons[i];
    const CString text = Tr(row.text);
    // A button without a bitmap carries its text as the window caption. One with a bitmap starts
    // with an empty caption and gets its text through SetText, next to the picture.
    b.Create(row.bitmap ? u"" : text.GetString(), WS_CHILD | BS_PUSHBUTTON, RECT{5, 5, 100, 30}, this,
             static_cast<UINT>(row.id));
    b.SetFont(&m_font);
    if (row.bitmap) {
      // A button whose picture the program lacks shows its text alone.
      if (!b.SetImageById(row.bitmap, 0)) b.SetWindowText(text.GetString());
      b.SetText(text.GetString());
    }
  }
  // The job page comes from a hook that may not be set. m_jobPage then stays null, which is why
  // each use of it tests the pointer first.
  if (Services().makeJobPage) m_jobPage.reset(Services().makeJobPage(this));
  m_autoNaming = GetAppSettings()->m_logging.m_UseAutoName;
  m_check.Create(Tr(u"#10054431:Use automatic file naming").GetString(), WS_CHILD, RECT{5, 5, 10, 10}, this,
                 IDC_JS_AUTO_NAMING);
  m_check.SetFont(&m_font);
  m_check.ShowWindow(SW_HIDE);
  // BS_CHECKBOX does not toggle itself on a click, so the tick changes only through SetCheck, here
  // and in OnAutoNaming.
  m_check.SendMessage(BM_SETSTYLE, BS_CHECKBOX, FALSE);
  m_check.SetCheck(m_autoNaming ? BST_CHECKED : BST_UNCHECKED);
  // Must be set before OnSize is called by hand, since OnSize and Layout return at once while it
  // is false.
  m_created = true;
  CRect client;
  GetClientRect(&client);
  OnSize(0, client.Width(), client.Height());
  return TRUE;
}

BOOL CJobStartPage::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, GetBackgroundColour());
  return TRUE;
}

int CJobStartPage::LogMode() const {
  CMapDocument* doc = GetMapDocument();
  return doc ? doc->GetLogMode() : 0;
}

// Until the page has a window, messages are ignored. Code 1 of the modules and layer messages
// leads to a new layout, and layer code 9 to the check for a different field.
bool CJobStartPage::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) {
  if (!GetSafeHwnd()) return false;
  if (message == BusShowPage) {
    ShowWindow(code == BusShowJobPage ? SW_SHOW : SW_HIDE);
    EnableWindow(code == BusShowJobPage);
  } else if (message == BusModulesChanged && code == 1) {
    Layout();
  } else if (message == BusLayer && code == 1) {
    Layout();
  } else if (message == BusLayer && code == 9) {
    DifferentFieldCheck();
  }
  return false;
}

// The job page gets the whole client area, while the start buttons are kept in a centred band of
// at most 480 by 480 pixels. With a width of 800 the band runs from 160 to 640.
void CJobStartPage::OnSize(UINT, int cx, int cy) {
  if (!m_created) return;
  if (m_jobPage && m_jobPage->GetSafeHwnd())
    m_jobPage->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  m_band = RECT{0, 0, cx, cy};
  if (cx > 480) {
    m_band.left += (cx - 480) / 2;
    m_band.right = m_band.left + 480;
  }
  if (cy > 480) {
    m_band.top += (cy - 480) / 2;
    m_band.bottom = m_band.top + 480;
  }
  Layout();
}

// Hides every start control first and then shows those that apply, so a button whose module was
// switched off does not linger.
void CJobStartPage::Layout() {
  if (!m_created) return;
  for (CImageButton& b : m_buttons) b.ShowWindow(SW_HIDE);
  m_check.ShowWindow(SW_HIDE);
  CJob* job = GetCurrentJob();
  if ((job && job->IsFieldRecordJob()) || LogMode() != 0) {
    if (m_jobPage && m_jobPage->GetSafeHwnd()) m_jobPage->ShowWindow(SW_SHOW);
    return;
  }
  if (m_jobPage && m_jobPage->GetSafeHwnd()) m_jobPage->ShowWindow(SW_HIDE);
  const int W = m_band.right - m_band.left;
  const int H = m_band.bottom - m_band.top;
  const int w = W - 10;
  const int x = m_band.left + (W / 2 - w / 2);
  // The check box is as tall as its text needs (16 pixels at least), so the
  // large screens' bigger font is not cut off; six rows share the rest, with
  // the margin above the first and a gap below each, so that the check box
  // ends inside the band, above the bar below the page.
  const int checkHeight = std::max(16, StartPageFontHeight() + 3);
  // The 35 is the top margin of 5 and six gaps of 5. With a band height of 480 and a check box of
  // 16, each row is 429 / 6 = 71 pixels high; six rows end at 461 and the check box at 477.
  const int h = (H - 35 - checkHeight) / 6;
  int top = m_band.top + 5;
  auto place = [](CWnd& wnd, int l, int t, int r, int b) {
    wnd.MoveWindow(l, t, r - l, b - t, TRUE);
    wnd.ShowWindow(SW_SHOW);
  };
  auto full = [&](int id) {
    place(Button(id), x, top, x + w, top + h);
    top += h + 5;
  };
  // With automatic naming the Open button stays hidden and the big one takes the full width.
  // Otherwise Open gets the last quarter: with x = 5 and w = 470 the edge is 358, so the big
  // button spans 5 to 358 and Open 360 to 475.
  auto split = [&](int big, int open) {
    if (m_autoNaming) {
      place(Button(big), x, top, x + w, top + h);
    } else {
      const int edge = x + w - w / 4;
      place(Button(big), x, top, edge, top + h);
      place(Button(open), edge + 2, top, x + w, top + h);
    }
    top += h + 5;
  };
  // With all modules on, these calls fill exactly the six rows that h was divided for. A seventh
  // row would push the check box out of the band.
  if (IsFieldRecordsModuleOn()) full(IDC_JS_FIELD_RECORD);
  if (IsMappingModuleOn()) split(IDC_JS_NEW_MAPPING, IDC_JS_OPEN_MAPPING);
  if (IsVraModuleOn()) {
    split(IDC_JS_NEW_SENSOR, IDC_JS_OPEN_SENSOR);
    full(IDC_JS_VRA);
  }
  if (IsVraModuleOn() && IsRealTimeVraModuleOn()) split(IDC_JS_REALTIME, IDC_JS_OPEN_REALTIME);
  if (IsFieldRecordsModuleOn() || IsMappingModuleOn()) full(IDC_JS_UNFINISHED);
  if (IsMappingModuleOn()) place(m_check, x + 5, top, x + w, top + checkHeight);
}

// Returns the new current job, or null when no project is open or the job cannot be made. A job
// that fails in NewMappingJob is deleted here, so callers need no clean-up for it.
CJob* CJobStartPage::StartAutoNamedJob() {
  if (!EnsureProjectOpen()) return nullptr;
  CJob* job = CreateCurrentJob();
  if (job == nullptr) return nullptr;
  if (!job->NewMappingJob()) {
    DeleteCurrentJob();
    return nullptr;
  }
  return job;
}

// While a log is running the current job is left alone. Otherwise no job is current afterwards,
// and the handler can create its own.
void CJobStartPage::PutAwayIdleJob() {
  CJob* job = GetCurrentJob();
  if (job == nullptr || LogMode() != 0) return;
  if (job->IsStarted()) {
    if (job->IsFieldRecordJob())
      job->Finish(false);
    else
      job->FinishScouting(false);
  }
  DeleteCurrentJob();
}

// The log mode is passed in rather than read here, because the Open handlers take it before they
// reopen the job. A running log switches to the map page; without one the display template goes
// back to 0.
void CJobStartPage::Finishing(int logMode, bool pathLogType) {
  if (logMode != 0) {
    if (pathLogType) CMessageBus::Send(BusCommand, BusCmdLogType, 2);
    CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  } else {
    SelectTemplate(0);
  }
  Layout();
}

// Looks for a job file with the log's base name: a log with base "A" belongs to "A.vop". If there
// is no active log, or no such file, the log stays open without a job.
void CJobStartPage::ReopenJobOfLog() {
  CMapDocument* doc = GetMapDocument();
  CLayer* log = doc ? doc->GetActiveLogLayer() : nullptr;
  const CString base = log ? CString(log->GetBaseName()) : CString();
  if (base.IsEmpty()) return;
  const CString path = base + u".vop";
  if (!FileExists(path.GetString())) return;
  CJob* job = CreateCurrentJob();
  if (job == nullptr || !job->OpenFile(path)) DeleteCurrentJob();
}

// Ends with Layout rather than Finishing: a field-record job needs no log, and Layout shows the
// job page as soon as such a job is current.
void CJobStartPage::OnFieldRecordJob() {
  PutAwayIdleJob();
  SelectTemplate(1);
  CJob* job = CreateCurrentJob();
  if (job == nullptr || !job->NewJob(CString())) {
    DeleteCurrentJob();
    SelectTemplate(0);
  }
  Layout();
}

void CJobStartPage::OnUnfinishedJobs() {
  PutAwayIdleJob();
  SelectTemplate(1);
  COpenJobDlg dlg(this);
  if (dlg.DoModal() != IDOK) {
    // The dialog also ends with a cancel when loading fails after it has created the job, so a
    // half-made job may be current here.
    if (GetCurrentJob()) DeleteCurrentJob();
    SelectTemplate(0);
  }
  Layout();
}

void CJobStartPage::OnNewMappingJob() {
  PutAwayIdleJob();
  SelectTemplate(2);
  if (!m_autoNaming) {
    NewOrOpenLayer(true);
  } else if (StartAutoNamedJob()) {
    NewOrOpenLayer(true);
    // The layer dialog was cancelled: the job has no log and goes. Kept, it
    // would stay current unseen behind the start buttons and leave a job
    // file without a log behind when the next start puts it away.
    if (LogMode() == 0) DeleteCurrentJob();
  }
  Finishing(LogMode(), false);
}

void CJobStartPage::OnOpenMappingJob() {
  PutAwayIdleJob();
  SelectTemplate(2);
  NewOrOpenLayer(false);
  // Taken before the job is reopened, so that opening the log alone decides which page follows.
  const int mode = LogMode();
  ReopenJobOfLog();
  Finishing(mode, false);
}

void CJobStartPage::OnNewSensorJob() {
  PutAwayIdleJob();
  SelectTemplate(3);
  if (!m_autoNaming) {
    SetupSensorLayers(true);
  } else if (CJob* job = StartAutoNamedJob()) {
    // The job is marked as VRA, with its type, before the layers are set up. The three VRA starts
    // use types 1, 2 and 3.
    job->m_vra = true;
    job->m_vrtType = 1;
    SetupSensorLayers(true);
    if (LogMode() == 0) DeleteCurrentJob();
  }
  Finishing(LogMode(), true);
}

void CJobStartPage::OnOpenSensorJob() {
  PutAwayIdleJob();
  SelectTemplate(3);
  SetupSensorLayers(false);
  const int mode = LogMode();
  ReopenJobOfLog();
  Finishing(mode, true);
}

void CJobStartPage::OnVraJob() {
  PutAwayIdleJob();
  SelectTemplate(4);
  if (!m_autoNaming) {
    SetupRateLayers();
  } else if (CJob* job = StartAutoNamedJob()) {
    job->m_vra = true;
    job->m_vrtType = 2;
    SetupRateLayers();
    if (LogMode() == 0) DeleteCurrentJob();
  }
  Finishing(LogMode(), true);
}

void CJobStartPage::OnRealTimeVraJob() {
  PutAwayIdleJob();
  SelectTemplate(5);
  // Turns false only when automatic naming is on and its job could not be made; the real-time
  // start is then skipped.
  bool go = true;
  if (m_autoNaming) {
    if (CJob* job = StartAutoNamedJob()) {
      job->m_vra = true;
      job->m_vrtType = 3;
    } else {
      DeleteCurrentJob();
      go = false;
    }
  }
  if (go) {
    const JobRateServices& rate = GetJobRateServices();
    // A start hook that is not set counts as a failed start. A job is deleted only under automatic
    // naming, because without it this handler has created none.
    if (!(rate.startRealTimeJob && rate.startRealTimeJob(true))) {
      if (rate.closeRealTimeJob) rate.closeRealTimeJob();
      if (m_autoNaming && LogMode() == 0) DeleteCurrentJob();
    }
  }
  Finishing(LogMode(), true);
}

void CJobStartPage::OnOpenRealTimeVraJob() {
  PutAwayIdleJob();
  SelectTemplate(5);
  const JobRateServices& rate = GetJobRateServices();
  if (!(rate.startRealTimeJob && rate.startRealTimeJob(false))) {
    if (rate.closeRealTimeJob) rate.closeRealTimeJob();
  }
  Finishing(LogMode(), true);
}

void CJobStartPage::OnAutoNaming() {
  m_autoNaming = !m_autoNaming;
  m_check.SetCheck(m_autoNaming ? BST_CHECKED : BST_UNCHECKED);
  GetAppSettings()->m_logging.m_UseAutoName = m_autoNaming;
  Layout();
}

// Compares the field at the GPS position with the job's own and, if the user agrees, finishes the
// job and starts one of the same kind in the new field.
void CJobStartPage::DifferentFieldCheck() {
  CJob* job = GetCurrentJob();
  if (job == nullptr || !job_map::HasBoundaryLayer()) return;
  const DWORD field = job_map::FieldAtGpsPosition();
  if (field == kRecordIdNone || field == job->GetFieldId()) return;
  if (MessageBox(Tr(u"#10054432:You are located in a different field. Do you want to start a new job?").GetString(),
                 Tr(u"#10054433:New Field").GetString(), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // What the new job takes over is read before the finish command, since that may delete the job
  // and leave the pointer dangling. A VRA job without a prescription layer counts as a sensor job.
  const bool fieldRecord = job->IsFieldRecordJob();
  const bool vra = job->m_vra;
  const bool sensor = vra && !(GetMapDocument() && GetMapDocument()->GetPrescriptionLayer());
  CMessageBus::Send(BusCommand, BusCmdFinishJob, 0);
  // A finish that was cancelled or failed leaves the old job current: it
  // stays, unsaved work and all, and no new job replaces it.
  if (GetCurrentJob() != nullptr) return;
  CJob* next = CreateCurrentJob();
  if (next == nullptr) return;
  int templateIndex;
  if (fieldRecord) {
    next->NewJobForField(field, vra);
    templateIndex = 1;
  } else {
    next->StartScoutingJob(field);
    // The current job is fetched again because the start may have ended without one; the template
    // then falls back to 0.
    if (CJob* again = GetCurrentJob()) {
      again->m_vra = vra;
      if (vra && sensor) {
        SetupSensorLayers(true);
        templateIndex = 3;
      } else if (vra) {
        SetupRateLayers();
        templateIndex = 4;
      } else {
        NewOrOpenLayer(true);
        templateIndex = 2;
      }
    } else {
      templateIndex = 0;
    }
  }
  SelectTemplate(templateIndex);
}
