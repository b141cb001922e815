/*
 * Shows the current job as a child window with two main views: the job's active region as a grid
 * of people, equipment, loads and conditions, or the values of the logging devices. Bus messages
 * choose the view; ShowView then fills the matching list and switches the controls, while OnPaint
 * draws the heading above them. The grid and m_rows are filled together, so a tapped row number
 * leads back to the object it stands for. The page holds plain pointers to a job it does not own,
 * which is why handlers call SyncWithJob before using them. Several dialogs are callbacks set from
 * outside and may be absent.
 */
#include "jobs/page/job_page.h"

#include <algorithm>

#include "foundation/records/units.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/decimal.h"
#include "foundation/text/time_utils.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/artwork.h"
#include "jobs/current/job.h"
#include "jobs/opfile/job_conditions.h"
#include "jobs/opfile/job_region.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/page/load_dialogs.h"
#include "jobs/page/page_helpers.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_position.h"
#include "records/record_kinds.h"
#include "foundation/text/tr.h"

namespace {

// Being local to a function, the set is constructed on first use, so it is ready however early
// SetJobPageDialogs is called.
JobPageDialogs& Dialogs() {
  static JobPageDialogs dialogs;
  return dialogs;
}

// ---- pictures -------------------------------------------------------------------------

using artwork::FillBox;
using artwork::Stroke;

constexpr std::uint32_t kGrey = 0xC0C0C0;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

// Draws the pictures in code and returns true for an id it knows. Other ids return false with out
// untouched; the two check box pictures in kIconIds are among them, so they have to come from
// another provider.
bool JobPagePicture(UINT id, RasterImage& out) {
  switch (id & 0xFFFF) {
    case IDB_KS_PEOPLE_SM:  // a head and shoulders
      out = RasterImage(16, 16, kWhite);
      FillBox(out, 6, 2, 10, 7, 0xE0A070);
      FillBox(out, 3, 8, 13, 15, 0x2060C0);
      return true;
    case IDB_KS_EQUIPMENT_SM:  // a tractor
      out = RasterImage(16, 16, kWhite);
      FillBox(out, 2, 5, 11, 10, 0x20A020);
      FillBox(out, 7, 2, 11, 5, 0x20A020);
      FillBox(out, 2, 10, 6, 14, kBlack);
      FillBox(out, 10, 11, 13, 14, kBlack);
      return true;
    case IDB_KS_SUPPLY_SM:  // a drum
      out = RasterImage(16, 16, kWhite);
      FillBox(out, 4, 2, 12, 15, 0x3070D0);
      FillBox(out, 4, 5, 12, 6, kBlack);
      FillBox(out, 4, 11, 12, 12, kBlack);
      return true;
    case IDB_KS_FIELD_COND:  // soil under a green line
      out = RasterImage(16, 16, kWhite);
      FillBox(out, 1, 9, 15, 15, 0x806030);
      FillBox(out, 1, 7, 15, 9, 0x30A030);
      return true;
    case IDB_KS_WEATHER:  // sun and cloud
      out = RasterImage(16, 16, kWhite);
      FillBox(out, 2, 2, 8, 8, 0xF0C020);
      FillBox(out, 5, 8, 15, 13, 0xA0A0A0);
      return true;
    case IDB_KS_HARVEST_SM:  // an ear of grain
      out = RasterImage(16, 16, kWhite);
      Stroke(out, 8, 15, 8, 4, 1.5, 0x808020);
      FillBox(out, 6, 2, 11, 9, 0xD0B040);
      return true;
    case IDB_KS_NOTES:
    case IDB_KS_NOTES_BUTTON:
    case IDB_KS_NOTES_BUTTON_DOWN:  // a sheet with lines
      out = RasterImage(16, 16, id == IDB_KS_NOTES ? kWhite : kGrey);
      FillBox(out, 3, 1, 13, 15, id == IDB_KS_NOTES_BUTTON_DOWN ? 0xE0E0A0 : kWhite);
      // The lines start at y = 4, 7, 10 and 13, four in all, within the sheet that spans 1 to 15.
      for (int y = 4; y < 14; y += 3) FillBox(out, 5, y, 11, y + 1, kBlack);
      return true;
    case IDB_KS_JOB_POCKET:  // a folder
      out = RasterImage(20, 20, kGrey);
      FillBox(out, 2, 5, 18, 17, 0xE0C060);
      FillBox(out, 2, 3, 9, 5, 0xE0C060);
      return true;
    case IDB_KS_PREVIOUS_REGION:
    case IDB_KS_NEXT_REGION: {  // arrows
      out = RasterImage(16, 28, kGrey);
      const bool next = (id & 0xFFFF) == IDB_KS_NEXT_REGION;
      // Two strokes meet at y = 14. For the next region they run from x = 4 to 12 and back,
      // pointing right; swapping 4 and 12 mirrors them for the previous one.
      Stroke(out, next ? 4 : 12, 6, next ? 12 : 4, 14, 2.0, kBlack);
      Stroke(out, next ? 12 : 4, 14, next ? 4 : 12, 22, 2.0, kBlack);
      return true;
    }
    case IDB_KS_CHANGE:  // two arrows round
      out = RasterImage(16, 16, kGrey);
      Stroke(out, 3, 5, 13, 5, 1.5, 0x2040C0);
      Stroke(out, 13, 11, 3, 11, 1.5, 0x2040C0);
      Stroke(out, 10, 2, 13, 5, 1.5, 0x2040C0);
      Stroke(out, 6, 14, 3, 11, 1.5, 0x2040C0);
      return true;
    case IDB_KS_FIELD_HISTORY:  // a clock
      out = RasterImage(16, 16, kGrey);
      FillBox(out, 2, 2, 14, 14, kWhite);
      Stroke(out, 8, 8, 8, 4, 1.2, kBlack);
      Stroke(out, 8, 8, 11, 8, 1.2, kBlack);
      return true;
    default:
      return false;
  }
}

// Indexes of the icons.
enum Icon { kIconPeople, kIconEquipment, kIconSupply, kIconFieldCond, kIconWeather, kIconHarvest, kIconNotes,
            kIconJob, kIconCheckOn, kIconCheckOff };
// Must stay in the order of the Icon enum: m_icons[i] is loaded from entry i and then picked by
// enum value. A new icon also means raising the count of 10 in IconIndex and Create.
constexpr UINT kIconIds[] = {IDB_KS_PEOPLE_SM, IDB_KS_EQUIPMENT_SM, IDB_KS_SUPPLY_SM, IDB_KS_FIELD_COND,
                             IDB_KS_WEATHER,   IDB_KS_HARVEST_SM,   IDB_KS_NOTES,     IDB_KS_JOB_POCKET,
                             IDB_SS_CHECK_ON,  IDB_SS_CHECK_OFF};

// An unknown id gives 0, which is the people icon and not a sign of failure, so callers that want
// no picture must not ask.
int IconIndex(UINT id) {
  for (int i = 0; i < 10; ++i)
    if (kIconIds[i] == id) return i;
  return 0;
}


constexpr int kCheckColumnWidth = 24;

}  // namespace

// Replaces the whole set, so callbacks left empty in the new one are gone. The page tests each for
// being set before calling it.
void SetJobPageDialogs(JobPageDialogs dialogs) { Dialogs() = std::move(dialogs); }
const JobPageDialogs& GetJobPageDialogs() { return Dialogs(); }

void AddJobPagePictures() {
  // The initialiser of a static local runs once, so the provider is registered a single time
  // however many pages are created.
  static const bool added = (AddBitmapResourceProvider(JobPagePicture), true);
  (void)added;
}

// ---- the page ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CJobPage, CWnd)
  ON_WM_PAINT()
  ON_WM_SIZE()
  ON_WM_LBUTTONUP()
  ON_BN_CLICKED(IDC_JOB_CHANGE, OnChange)
  ON_BN_CLICKED(IDC_JOB_FIELD_HISTORY, OnFieldHistory)
  ON_BN_CLICKED(IDC_JOB_NOTES, OnNotes)
  ON_BN_CLICKED(IDC_JOB_PREVIOUS_REGION, OnPreviousRegion)
  ON_BN_CLICKED(IDC_JOB_NEXT_REGION, OnNextRegion)
  ON_MESSAGE(kSheetCellTapped, OnGridTap)
END_MESSAGE_MAP()

CJobPage::CJobPage() { AddJobPagePictures(); }

// The window goes while the members still exist. They are destroyed after this body, and messages
// sent during the destruction may still reach handlers that use them.
CJobPage::~CJobPage() {
  if (GetSafeHwnd()) DestroyWindow();
}

// The controls are made with a placeholder size of 10 by 10 and get their real places from Layout
// at the end. FALSE comes back only if the page's own window can't be created.
BOOL CJobPage::Create(CWnd* parent, const RECT& rect) {
  CBrush* background = GetBackgroundBrush();
  const LPCWSTR wndClass = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, nullptr,
                                               background ? background->GetSafeHandle() : nullptr);
  if (!CWnd::Create(wndClass, u"", WS_CHILD | WS_VISIBLE, rect, parent, kJobPageId)) return FALSE;
  m_grid.Create(WS_CHILD | WS_BORDER, 0, 0, 10, 10, this, IDC_JOB_GRID);
  // Makes the grid report its taps to this page, where the message map passes kSheetCellTapped to
  // OnGridTap.
  m_grid.SetOwnerWindow(this);
  // The order here fixes the indexes in m_buttons that ShowView and Layout use: 0 change, 1 field
  // history, 2 notes, 3 previous region, 4 next region.
  const struct {
    UINT id;
    const char16_t* text;
    UINT image;
  } buttons[] = {
      {IDC_JOB_CHANGE, u"#10048756:Change", IDB_KS_CHANGE},
      {IDC_JOB_FIELD_HISTORY, u"#10054789:Field History", IDB_KS_FIELD_HISTORY},
      {IDC_JOB_NOTES, u"#10048887:Notes", IDB_KS_NOTES_BUTTON},
      {IDC_JOB_PREVIOUS_REGION, u"", IDB_KS_PREVIOUS_REGION},
      {IDC_JOB_NEXT_REGION, u"", IDB_KS_NEXT_REGION},
  };
  for (int i = 0; i < 5; ++i) {
    m_buttons[i].Create(Tr(buttons[i].text).GetString(), WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, this,
                        buttons[i].id);
    m_buttons[i].SetImageById(buttons[i].image, 0);
  }
  m_sensors.Create(WS_CHILD | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER, RECT{0, 0, 10, 10}, this, IDC_JOB_SENSORS);
  m_sensors.SetExtendedStyle(LVS_EX_GRIDLINES);
  m_sensors.InsertColumn(0, Tr(u"#10054790:Sensor").GetString(), LVCFMT_LEFT, 200);
  m_sensors.InsertColumn(1, Tr(u"#10001202:Value").GetString(), LVCFMT_LEFT, 200);
  CreateArialFont(m_font, 12);
  CreateArialFont(m_boldFont, 12, FW_BOLD);
  for (int i = 0; i < 10; ++i) m_icons[i].LoadById(kIconIds[i], 0);
  // Until now OnSize returned at once, as the controls did not exist yet. The size message that
  // came with the window's creation was therefore lost, and OnSize is called by hand with the
  // client size to make up for it.
  m_created = true;
  CRect client;
  GetClientRect(&client);
  OnSize(0, client.Width(), client.Height());
  ShowView(kViewNone);
  return TRUE;
}

// Turns events of the program into view changes. Where ShowView gets m_view back, the view stays
// the same but is filled again from the current data. The result is false for every message,
// including those acted on.
bool CJobPage::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  switch (message) {
    case BusCommand:
      if (code == BusCmdFile || code == BusCmdStartStop) {
        if (GetSafeHwnd()) Invalidate();
      } else if (code == BusCmdFinishJob) {
        FinishJob();
      }
      break;
    case BusLogController:
      if (code == 8 || code == 9) ShowView(kViewSensors);
      else if (code == 10) ShowView(kViewNone);
      else if (code == 12 && GetSafeHwnd()) {
        // This code redraws only the area text, not the whole page, and fills the sensor list
        // again just when it can be seen. m_areaRect is the place remembered by the last paint in
        // the job view.
        InvalidateRect(&m_areaRect);
        if (IsWindowVisible() && m_view == kViewSensors) FillSensorList();
      }
      break;
    case BusJob:
      if (code == 1 || code == 2) ShowView(kViewJob);
      else if (code == 3) ShowView(kViewNone);
      else if (code == 5) ShowView(m_view);
      break;
    case BusShowPage:
      if (code == 0) ShowView(m_view);
      break;
    default:
      break;
  }
  (void)data;
  return false;
}

// Brings m_job, m_region and m_regionNumber into line with the current job, which may have been
// replaced or deleted since the last call. Afterwards m_job is either null or the live job, and a
// non-null m_region belongs to it.
void CJobPage::SyncWithJob() {
  CJob* current = GetCurrentJob();
  if (current == nullptr) {
    m_job = nullptr;
    m_region = nullptr;
    m_regionNumber = 0;
    return;
  }
  // The id is compared as well as the address, because a new job can be allocated where a deleted
  // one was. The page then starts at the current region and numbers it as the last: with three
  // regions it shows 3 of 3.
  if (m_job != current || m_jobId != current->GetJobId()) {
    m_job = current;
    m_jobId = current->GetJobId();
    m_region = current->GetCurrentRegion();
    m_regionNumber = current->GetRegionCount();
  }
  // A region that the job no longer has is replaced by its current one.
  if (m_region == nullptr || !m_job->GetRegions().Contains(m_region)) {
    // A region the user has paged back to is kept as long as the job contains it, so this jump
    // happens only when it has gone or none was set.
    m_region = m_job->GetCurrentRegion();
    m_regionNumber = m_job->GetRegionCount();
  }
}

// Before Create has finished, the view is only noted, as there are no controls to switch.
// Otherwise the list is filled first and shown afterwards. Calling it with the current view is the
// way to refresh the page.
void CJobPage::ShowView(int view) {
  SyncWithJob();
  if (!m_created) {
    m_view = view;
    return;
  }
  if (view == kViewJob && m_job) FillJobGrid();
  if (view == kViewSensors) FillSensorList();
  // The job view without a job hides the grid and the region buttons, but m_view still records it,
  // so the heading can show the log's name.
  const bool jobView = view == kViewJob && m_job != nullptr;
  m_grid.ShowWindow(jobView ? SW_SHOW : SW_HIDE);
  m_buttons[0].ShowWindow(jobView ? SW_SHOW : SW_HIDE);
  m_buttons[3].ShowWindow(jobView ? SW_SHOW : SW_HIDE);
  m_buttons[4].ShowWindow(jobView ? SW_SHOW : SW_HIDE);
  m_sensors.ShowWindow(view == kViewSensors ? SW_SHOW : SW_HIDE);
  // Notes and Change occupy the same place in Layout, so at most one of them may be visible:
  // Change in the job view, Notes in the sensor view.
  m_buttons[2].ShowWindow(view == kViewSensors ? SW_SHOW : SW_HIDE);
  m_buttons[1].ShowWindow(SW_SHOW);
  m_buttons[1].EnableWindow(m_job ? TRUE : FALSE);
  m_buttons[2].EnableWindow(m_job ? TRUE : FALSE);
  m_view = view;
  Invalidate();
}

// The content is at most 480 by 480 and centred in a larger window. With a width of 800, left is
// (800 - 480) / 2 = 160 and right is 640; a window of 480 or less is used in full.
void CJobPage::OnSize(UINT, int cx, int cy) {
  if (!m_created) return;
  m_content = CRect(0, 0, cx, cy);
  if (cx > 480) {
    m_content.left = (cx - 480) / 2;
    m_content.right = m_content.left + 480;
  }
  if (cy > 480) {
    m_content.top = (cy - 480) / 2;
    m_content.bottom = m_content.top + 480;
  }
  Layout();
}

// Stacks the parts from m_content: four text lines at the top for what OnPaint draws, the list in
// the middle, the buttons at the bottom. A change to the line offsets here has to be made in
// OnPaint too.
void CJobPage::Layout() {
  const CRect& c = m_content;
  const int lh = m_lineHeight;
  // A tenth of the height, but no more than 30: a content height of 200 gives 20, and 480 gives
  // 30.
  const int h = std::min(30, c.Height() / 10);
  const int middle = (c.left + c.right) / 2;
  m_buttons[0].MoveWindow(c.left, c.bottom - h, middle + 2 - c.left, h);
  m_buttons[2].MoveWindow(c.left, c.bottom - h, middle + 2 - c.left, h);
  m_buttons[1].MoveWindow(middle + 1, c.bottom - h, c.right - middle - 1, h);
  m_buttons[3].MoveWindow(c.left, c.top + 2 * lh + 4, 20, 2 * lh);
  m_buttons[4].MoveWindow(c.right - 20, c.top + 2 * lh + 4, 20, 2 * lh);
  const int top = c.top + 4 * lh + 3;
  // In a very low window the buttons would begin above the list's top; the list then gets height 0
  // instead of a negative one.
  const int bottom = std::max(top, static_cast<int>(c.bottom) - h);
  m_grid.MoveWindow(c.left, top, c.Width(), bottom - top);
  m_sensors.MoveWindow(c.left, top, c.Width(), bottom - top);
  m_sensors.SetColumnWidth(0, c.Width() / 2);
  // The room for a vertical scroll bar is taken off the second column, so that its appearing
  // doesn't call for a horizontal one.
  m_sensors.SetColumnWidth(1, c.Width() / 2 - GetSystemMetrics(SM_CXVSCROLL));
  // Column widths and scroll range are worked out from the grid's size, so the grid has to be
  // filled again after it moves.
  if (m_view == kViewJob && m_job) FillJobGrid();
}

CString CJobPage::GetClientFarmText() {
  CFieldRecord* field = m_job ? m_job->GetField() : nullptr;
  return field ? field->GetClientFarmText() : CString();
}

// A job without a crop counts as field preparation. The operation is added after a dash only if
// there is one, so the text may be the first part alone.
CString CJobPage::GetCropOperationText() {
  if (m_job == nullptr) return CString();
  CCropRecord* crop = m_job->GetCrop();
  CString text = crop ? crop->GetDesc() : Tr(u"#10048779:Field Prep");
  if (COperationTypeRecord* operation = m_job->GetOperationType()) text += u" - " + operation->GetDesc();
  return text;
}

// Draws the heading and, in passing, stores m_areaRect and m_timesRect, on which tapping the
// times, partial redraws and GetShownParts rely. The paint DC is made before the early return
// because it marks the window as painted; without it Windows would keep sending WM_PAINT.
void CJobPage::OnPaint() {
  CPaintDC dc(this);
  if (m_view == kViewNone) return;
  SyncWithJob();
  const CRect& c = m_content;
  const int lh = m_lineHeight;
  const int middle = (c.left + c.right) / 2;
  CBitmapImage& icon = m_icons[kIconJob];
  if (icon.GetHandle()) {
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(icon.GetHandle());
    dc.BitBlt(c.left, c.top + lh / 2, 20, 20, &memory, 0, 0, SRCCOPY);
    // The old bitmap goes back in before the memory DC is destroyed, so that the icon is not left
    // selected in it.
    memory.SelectObject(old);
  }
  dc.SetBkMode(TRANSPARENT);
  CFont* oldFont = dc.SelectObject(&m_boldFont);
  // With no job there may still be a log running, as when only sensors are recorded. Its layer
  // name is then all the heading shows.
  if (m_job == nullptr) {
    CMapDocument* document = GetMapDocument();
    CLayer* log = document ? document->GetActiveLogLayer() : nullptr;
    CRect r(c.left + 24, c.top + 2, middle - 2, c.top + lh);
    if (log) dc.DrawText(log->GetBaseName(), &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    dc.SelectObject(oldFont);
    return;
  }
  CRect line1(c.left + 24, c.top + 2, c.right, c.top + 2 + lh);
  dc.DrawText(GetClientFarmText(), &line1, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  CRect line2(c.left + 24, c.top + 2 + lh, c.right, c.top + 2 + 2 * lh);
  dc.DrawText(GetCropOperationText(), &line2, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  dc.SelectObject(&m_font);
  CPen pen;
  pen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* oldPen = dc.SelectObject(&pen);
  // Rectangle fills its inside as well as drawing the frame, so it has to come before the region
  // texts, which it would otherwise cover.
  dc.Rectangle(c.left, c.top + 4 + 2 * lh, c.right, c.top + 4 + 4 * lh);
  dc.SelectObject(oldPen);
  if (m_region) {
    if (m_view == kViewJob) {
      CRect regionRect(c.left + 24, c.top + 4 + 2 * lh, middle, c.top + 4 + 3 * lh);
      dc.DrawText(FormatString(Tr(u"#10048881:Region %d of %d").GetString(), m_regionNumber, m_job->GetRegionCount()),
                  &regionRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
      // The right edge stays 22 pixels short of the content's, which leaves the 20-pixel next
      // button free.
      m_areaRect = CRect(middle, c.top + 4 + 2 * lh, c.right - 22, c.top + 4 + 3 * lh);
      dc.DrawText(GetRegionAreaText(), &m_areaRect, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    }
    m_timesRect = CRect(c.left + 24, c.top + 4 + 3 * lh, c.right - 20, c.top + 4 + 4 * lh);
    dc.DrawText(GetRegionTimesText(), &m_timesRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  }
  dc.SelectObject(oldFont);
}

// A stop time of 0 means the region has none yet, so only the start is shown. The date is given
// once, for the start, even if the region stops on another day.
CString CJobPage::GetRegionTimesText() const {
  if (!m_region) return CString();
  CString times = FormatDateText(m_region->GetStartTime()) + u" " + FormatTimeText(m_region->GetStartTime(), false);
  if (m_region->GetStopTime() != 0) times += u" - " + FormatTimeText(m_region->GetStopTime(), false);
  return times;
}

CString CJobPage::GetRegionAreaText() const {
  if (!m_region) return CString();
  return Tr(u"#10048927:Area: ") + m_region->GetCoveredArea().Format(GetDefaultAreaUnit(), 2);
}

// Reports the painted texts with their places. The rectangles are empty until OnPaint has set
// them, so nothing is reported before that, and the strings come from the same functions that
// OnPaint uses.
std::vector<CWnd::ShownPart> CJobPage::GetShownParts() const {
  std::vector<ShownPart> parts;
  if (!m_region) return parts;
  if (!m_timesRect.IsRectEmpty()) parts.push_back({"PageText", 0, m_timesRect, GetRegionTimesText()});
  if (m_view == kViewJob && !m_areaRect.IsRectEmpty()) parts.push_back({"PageText", 1, m_areaRect, GetRegionAreaText()});
  return parts;
}

// Appends one grid row and one m_rows entry, which keeps their indexes equal; OnRowTapped depends
// on that. Rows must therefore be added through here, and the kind given replaces the one in the
// descriptor.
void CJobPage::AddRow(int kind, UINT icon, const CString& text, int indent, const RowDescriptor& descriptor) {
  const int row = m_grid.GetRowCount();
  m_grid.InsertRow(row);
  RowDescriptor d = descriptor;
  d.kind = kind;
  m_rows.push_back(d);
  for (int column = 0; column < 2; ++column) {
    m_grid.SetCellType(row, column, kCellText, 128);
    m_grid.SetCellFont(row, column, static_cast<HFONT>(m_font.GetSafeHandle()));
    m_grid.SetCellBackColour(row, column, RGB(255, 255, 255));
    m_grid.SetCellVertAlignment(row, column, 1);
    m_grid.SetCellClipText(row, column, false);
    m_grid.SetCellReadOnly(row, column, true);
  }
  m_grid.SetRowHeight(row, m_lineHeight + 4, false);
  // Zero means no picture. It is tested here because IconIndex would turn it into the people icon.
  if (icon) m_grid.SetCellImage(row, 0, &m_icons[IconIndex(icon)]);
  if (indent) m_grid.SetCellIndent(row, 0, indent, false);
  m_grid.SetCellString(row, 0, text, false);
}

void CJobPage::SetCheck(int row, bool on) { m_grid.SetCellImage(row, 1, &m_icons[on ? kIconCheckOn : kIconCheckOff]); }

// Rebuilds the grid from scratch for the region shown. Cells and m_rows are cleared together, and
// when there is no job or region m_rows stays empty, so OnRowTapped ignores taps on the blank
// grid.
void CJobPage::FillJobGrid() {
  SyncWithJob();
  if (!m_created) return;
  m_grid.DeleteAllCells();
  m_rows.clear();
  CRect client;
  m_grid.GetClientRect(&client);
  if (m_job == nullptr || m_region == nullptr) {
    m_grid.SetSize(1, 1);
    m_grid.Layout();
    m_grid.InvalidateCells();
    return;
  }
  // Two columns but no rows, since AddRow appends and takes its row number from the current count.
  m_grid.SetSize(0, 2);
  for (const auto& person : m_region->GetPeople())
    AddRow(kPerson, IDB_KS_PEOPLE_SM, DescOf(person->GetPerson()), 0, {});
  const CString areaName = GetAreaUnitName();
  for (const auto& equipment : m_region->GetEquipment()) {
    RowDescriptor base;
    base.equipment = equipment.get();
    AddRow(kEquipment, IDB_KS_EQUIPMENT_SM, DescOf(equipment->GetEquipment()), 0, base);
    // 0x80000000 marks a load without a container. Starting from it means that the first load that
    // has one gets a heading.
    DWORD previousContainer = 0x80000000u;
    bool containerShown = false;
    // Adds a container heading when the container differs from the previous load's, then the load.
    // Containers A, A, B give heading A, two loads, heading B, one load. The state is captured by
    // reference and shared by supplies and tank mixes, so a mix in the last supply's container
    // gets no second heading.
    auto addLoad = [&](int kind, CJobLoad& load, RowDescriptor descriptor, CUnitRecord* unit) {
      const DWORD container = load.GetContainerId();
      descriptor.containerId = container;
      if (container != 0x80000000u && container != previousContainer) {
        CEquipmentContainer* found = equipment->GetEquipment() ? equipment->GetEquipment()->FindContainer(container)
                                                               : nullptr;
        AddRow(kContainer, IDB_KS_SUPPLY_SM, found ? found->desc : CString(), 10, descriptor);
        containerShown = true;
      }
      previousContainer = container;
      AddRow(kind, IDB_KS_SUPPLY_SM, DescOf(load.GetRecord()), containerShown ? 20 : 10, descriptor);
      // A load takes two rows, its name and its planned rate, both with the same kind and
      // descriptor, so tapping either opens the same dialog. A rate of 5 with unit gal and area ac
      // reads "5.00 gal/ac"; without a unit only the number is left.
      const CString unitText = unit ? unit->GetDesc() + u"/" + areaName : CString();
      AddRow(kind, 0, FormatString(u"%.2lf %s", load.m_expectedRate, unitText.GetString()), 40, descriptor);
    };
    for (const auto& supply : equipment->GetSupplies()) {
      RowDescriptor d = base;
      d.supply = supply.get();
      CSupplyRecord* record = supply->GetSupply();
      addLoad(kSupply, *supply, d, record ? record->GetUnitRecord() : nullptr);
    }
    for (const auto& mix : equipment->GetTankMixes()) {
      RowDescriptor d = base;
      d.tankMix = mix.get();
      CTankMixRecord* record = mix->GetTankMix();
      addLoad(kTankMix, *mix, d, record ? record->GetUnit() : nullptr);
    }
  }
  AddRow(kFieldCond, IDB_KS_FIELD_COND, Tr(u"#10048885:Field Cond"), 0, {});
  // The check belongs to the row just added, which is the last one, so this has to follow its
  // AddRow directly.
  SetCheck(m_grid.GetRowCount() - 1, m_job->GetFieldConditions().m_isSet);
  AddRow(kWeather, IDB_KS_WEATHER, Tr(u"#10048886:Weather"), 0, {});
  SetCheck(m_grid.GetRowCount() - 1, m_job->GetWeather().m_isSet);
  if (m_job->GetHarvest().HasHarvest())
    AddRow(kHarvest, IDB_KS_HARVEST_SM, DescOf(m_job->GetCrop()) + u" " + Tr(u"#10048829:Harvest"), 0, {});
  AddRow(kNotes, IDB_KS_NOTES, Tr(u"#10048887:Notes"), 0, {});
  SetCheck(m_grid.GetRowCount() - 1, !m_region->GetNote().m_text.IsEmpty());
  // The names take all but the check column, so they are not cut short.
  m_grid.SetColumnWidth(0, std::max(80, static_cast<int>(client.Width()) - kCheckColumnWidth), false);
  m_grid.SetColumnWidth(1, kCheckColumnWidth, false);
  m_grid.ShowHorzScrollBar(false);
  const int rowHeight = m_lineHeight + 4;
  // Whole rows that fit, at least 1 to keep the range sensible in a tiny grid. With a height of
  // 200 and rows of 20 there are 10; 14 rows then scroll from 0 to 4, and at 4 the last row is at
  // the bottom.
  const int visible = std::max(1, static_cast<int>(client.Height()) / rowHeight);
  const int rows = m_grid.GetRowCount();
  m_grid.ShowVertScrollBar(rows > visible);
  if (rows > visible) m_grid.SetVertScrollRange(0, rows - visible);
  m_grid.Layout();
  m_grid.InvalidateCells();
}

// Lists the device values, or, when no device delivers any, a single line with the number of
// objects logged so far. The list stays empty if there is no log controller.
void CJobPage::FillSensorList() {
  if (!m_created) return;
  m_sensors.DeleteAllItems();
  CLogController* controller = GetLogController();
  if (controller == nullptr) return;
  // The devices' values as the next logged position would carry them; the
  // list only looks, so nothing is added to the log.
  CLogPosition position;
  position.SetFix(controller->GetLastFix());
  controller->CollectDeviceValues(position);
  if (!position.HasValues()) {
    const char16_t* texts[] = {u"#10054791:Logged Boundaries", u"#10054792:Logged Lines", u"#10054793:Logged Points"};
    const int masks[] = {1, 2, 4};
    const int type = controller->GetLogType();
    // The type serves as an index into both arrays after subtracting 1, so anything outside 1 to 3
    // has to leave here. Type 3, for example, counts points with mask 4.
    if (type < 1 || type > 3) return;
    CMapDocument* document = GetMapDocument();
    CLayer* layer = document ? document->GetActiveLogLayer() : nullptr;
    const int count = layer ? layer->CountObjects(masks[type - 1]) : 0;
    const int item = m_sensors.InsertItem(0, Tr(texts[type - 1]).GetString());
    m_sensors.SetItemText(item, 1, FormatString(u"%d", count).GetString());
    return;
  }
  int item = 0;
  for (CNamedValueTable* table : position.m_valueTables) {
    if (table == nullptr) continue;
    for (const CString& name : table->GetKeyList()) {
      // The item number runs on across the tables, so the values of a later table follow those of
      // an earlier one.
      const int index = m_sensors.InsertItem(item++, name.GetString());
      const int kind = table->GetKind(name);
      // Kind 1 is shown as it stands and kind 2 as a number with two decimals, so "3.14159"
      // becomes 3.14. For other kinds the name appears with an empty value.
      if (kind == 1) m_sensors.SetItemText(index, 1, table->GetValue(name).GetString());
      else if (kind == 2)
        m_sensors.SetItemText(index, 1,
                              FormatString(u"%.2lf", ParseDecimal(table->GetValue(name).GetString())).GetString());
    }
  }
}

bool CJobPage::ConfirmStopLog(const char16_t* caption) {
  return ConfirmStopRunningLog(this, u"#10048884:This action will stop your current log. Do you wish to continue?",
                               caption);
}

// The question comes first, since a change of operation ends the running log. SyncWithJob follows
// it so that the job is looked up after the box has closed.
void CJobPage::OnChange() {
  if (!ConfirmStopLog(u"#10048756:Change")) return;
  SyncWithJob();
  if (m_job == nullptr) return;
  m_job->ChangeOperation();
  // The page moves to the job's current region whatever ChangeOperation did, even if the user had
  // paged back to an earlier one.
  m_region = m_job->GetCurrentRegion();
  m_regionNumber = m_job->GetRegionCount();
  FillJobGrid();
  Invalidate();
}

void CJobPage::OnPreviousRegion() {
  SyncWithJob();
  if (m_job == nullptr) return;
  // Region numbers start at 1, and paging stops there instead of wrapping round. If the job has no
  // region of that number, the one shown stays.
  m_regionNumber = std::max(1, m_regionNumber - 1);
  if (CJobRegion* region = m_job->GetRegion(m_regionNumber)) m_region = region;
  FillJobGrid();
  Invalidate();
}

void CJobPage::OnNextRegion() {
  SyncWithJob();
  if (m_job == nullptr) return;
  // Stops at the last region: with three regions, a tap at 3 stays at 3.
  m_regionNumber = std::min(m_job->GetRegionCount(), m_regionNumber + 1);
  if (CJobRegion* region = m_job->GetRegion(m_regionNumber)) m_region = region;
  FillJobGrid();
  Invalidate();
}

void CJobPage::OnFieldHistory() {
  SyncWithJob();
  if (m_job && Dialogs().fieldHistory) Dialogs().fieldHistory(this, *m_job, m_job->GetField());
}

void CJobPage::OnNotes() {
  SyncWithJob();
  // The note belongs to the region on view, which need not be the job's current one.
  if (m_job && m_region && Dialogs().notes) Dialogs().notes(this, *m_job, m_region->GetNote());
}

LRESULT CJobPage::OnGridTap(WPARAM, LPARAM lParam) {
  OnRowTapped(static_cast<int>(lParam & 0xFFFF));
  return 0;
}

// Opens the dialog for the tapped row and then rebuilds the grid, because rates, check marks or
// notes may have changed. Rows for people, equipment and containers have no dialog and return
// before that.
void CJobPage::OnRowTapped(int row) {
  SyncWithJob();
  if (m_job == nullptr || row < 0 || row >= static_cast<int>(m_rows.size())) return;
  // A copy, not a reference: refilling the grid clears m_rows, and that may happen while a dialog
  // is open.
  const RowDescriptor d = m_rows[row];
  // Supplies and tank mixes can be edited only in the job's current region. In an earlier one, a
  // tap on them opens nothing, while notes still open for the region shown.
  const bool current = m_region != nullptr && m_region == m_job->GetCurrentRegion();
  switch (d.kind) {
    case kSupply:
      if (current && d.supply) {
        CJobSupplyDlg dialog(this, *d.supply, m_region, m_job);
        dialog.DoModal();
      }
      break;
    case kTankMix:
      if (current && d.tankMix) {
        CJobTankMixDlg dialog(this, *d.tankMix, m_region, m_job);
        dialog.DoModal();
      }
      break;
    case kFieldCond:
      if (Dialogs().fieldConditions && Dialogs().fieldConditions(this, *m_job, m_job->GetFieldConditions()) == IDOK) {
        // Only OK marks the conditions as recorded, which turns on the check in the rebuilt row;
        // Cancel leaves the mark as it was.
        m_job->GetFieldConditions().m_isSet = true;
      }
      break;
    case kWeather: {
      CWeatherDlg dialog(this, m_job->GetWeather(), m_job);
      if (dialog.DoModal() == IDOK) m_job->GetWeather().m_isSet = true;
      break;
    }
    case kHarvest:
      if (Dialogs().harvest) Dialogs().harvest(this, *m_job, m_job->GetHarvest());
      break;
    case kNotes:
      if (m_region && Dialogs().notes) Dialogs().notes(this, *m_job, m_region->GetNote());
      break;
    default:
      return;
  }
  FillJobGrid();
  Invalidate();
}

// A tap on the times drawn by the last paint opens the time dialog. It works on copies, so
// cancelling leaves the region unchanged. The base class gets the message in either case.
void CJobPage::OnLButtonUp(UINT flags, CPoint point) {
  SyncWithJob();
  if (m_job && m_region && m_timesRect.PtInRect(point)) {
    TimeValue start = m_region->GetStartTime();
    TimeValue stop = m_region->GetStopTime();
    CTimeDlg dialog(this, &start, &stop);
    if (dialog.DoModal() == IDOK) {
      m_region->SetStartTime(start);
      m_region->SetStopTime(stop);
      InvalidateRect(&m_timesRect);
    }
  }
  CWnd::OnLButtonUp(flags, point);
}

// Ends the job shown, after asking through the finish callback unless the user's settings complete
// jobs automatically. If it has to ask and no callback is set, or the answer isn't OK, the job
// stays open.
void CJobPage::FinishJob() {
  SyncWithJob();
  if (m_job == nullptr) {
    // With no job there is nothing to finish, but the same file command goes out as after a
    // finished one.
    CMessageBus::Send(BusCommand, BusCmdFile, 4);
    return;
  }
  bool completed = true;
  if (!GetAppSettings()->m_userPrefs.m_AutoCompleteJobs) {
    if (!Dialogs().finish || Dialogs().finish(this, *m_job, completed) != IDOK) return;
  }
  bool finished = false;
  // The view decides how the job ends: as field work from the job view, as scouting from the
  // sensor view. With neither on show, the job is left alone.
  if (m_view == kViewJob)
    finished = m_job->Finish(completed);
  else if (m_view == kViewSensors)
    finished = m_job->FinishScouting(completed);
  else
    return;
  // If finishing fails, the job must not be deleted, and the page goes on showing it.
  if (!finished) return;
  // The job is deleted before the command goes out, so that receivers no longer find it. From here
  // until the pointers are cleared below, m_job and m_region must not be used; on this message the
  // page itself merely asks for a repaint.
  DeleteCurrentJob();
  CMessageBus::Send(BusCommand, BusCmdFile, 4);
  m_job = nullptr;
  m_jobId = 0;
  m_region = nullptr;
  m_regionNumber = 0;
}
