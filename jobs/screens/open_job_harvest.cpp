// The Open Job list, and the Harvest, Scale Tickets and Crop Setup dialogs.
#include <algorithm>
#include <cmath>

#include "foundation/formats/xml_document.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/time_utils.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/dialog_controls.h"
#include "foundation/ui/ui_font.h"
#include "jobs/current/finish_commit.h"
#include "jobs/current/job.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "jobs/opfile/job_conditions.h"
#include "jobs/opfile/job_xml.h"
#include "jobs/page/load_dialogs.h"
#include "jobs/page/page_helpers.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/record_pictures.h"
#include "jobs/screens/job_screen_hooks.h"
#include "platform/files.h"
#include "records/resource_lists.h"
#include "foundation/text/tr.h"
#include "foundation/ui/dialog_styles.h"

using jobxml::Child;
using jobxml::GetId;
using jobxml::GetReal;

namespace {


// These ids are repeated in the message map and in the GetDlgItem calls, so they have to change
// together. The id -1 marks texts that no code addresses.
const DialogTemplate kOpenJobTemplate{
    IDD_OPEN_JOB, u"#18039:Open Job", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
    {
        // The heading may take two lines, so that Change Project shows whole
        // on the narrowest screen.
        {-1, kStatic, SS_LEFT, u"#18040:Unfinished Jobs / Workorders", 4, 2, 90, 20},
        {202, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#17989:Change Project", 97, 5, 55, 13},
        {101, kListView, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, u"", 4, 24, 148, 88},
        {203, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10054597:Supply Summary", 4, 116, 60, 14},
        {201, kButton, BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP,
         u"#10054598:If not already a VRA job, use sensor logging", 68, 114, 84, 20},
    }};
// Each edit from 101 to 103 has its unit label at 201 to 203. The edits must stay consecutive,
// because OnInitDialog subclasses them as 101 + i.
const DialogTemplate kHarvestTemplate{IDD_HARVEST, u"#18144:Harvest", WS_POPUP, 156, 110, u"MS Sans Serif", 8,
                                      {
                                          {-1, kStatic, SS_LEFT, u"#18145:Area", 4, 6, 50, 10},
                                          {101, kEdit, kEditStyle, u"", 56, 4, 50, 13},
                                          {201, kStatic, SS_LEFT, u"", 110, 6, 42, 10},
                                          {-1, kStatic, SS_LEFT, u"#18146:Average", 4, 24, 50, 10},
                                          {102, kEdit, kEditStyle, u"", 56, 22, 50, 13},
                                          {202, kStatic, SS_LEFT, u"", 110, 24, 42, 10},
                                          {-1, kStatic, SS_LEFT, u"#18147:Total", 4, 42, 50, 10},
                                          {103, kEdit, kEditStyle, u"", 56, 40, 50, 13},
                                          {203, kStatic, SS_LEFT, u"", 110, 42, 42, 10},
                                          {301, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18148:Scale Tickets", 4, 62,
                                           80, 16},
                                      }};
// Control 4000 only reserves the place where OnInitDialog puts the grid, which gets the id 4001.
const DialogTemplate kTicketsTemplate{IDD_SCALE_TICKETS, u"#18137:Scale Tickets", WS_POPUP, 156, 150,
                                      u"MS Sans Serif", 8,
                                      {
                                          {101, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18138:New", 4, 4, 30, 14},
                                          {201, kButton, BS_OWNERDRAW | WS_TABSTOP, u"<", 38, 4, 16, 14},
                                          {103, kStatic, SS_CENTER, u"Load 1 of 1", 56, 6, 56, 10},
                                          {202, kButton, BS_OWNERDRAW | WS_TABSTOP, u">", 114, 4, 16, 14},
                                          {102, kButton, BS_OWNERDRAW | WS_TABSTOP, u"X", 134, 4, 18, 14},
                                          {-1, kStatic, SS_LEFT, u"#18142:Load ID:", 4, 24, 40, 10},
                                          {104, kEdit, kEditStyle, u"", 46, 22, 106, 13},
                                          {4000, kStatic, SS_LEFT, u"", 4, 40, 148, 86},
                                          {105, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18143:Crop Setup", 4, 130, 60,
                                           14},
                                      }};
// The edits 102 to 105 are read in a loop, so their order is fixed: unit conversion, dry moisture,
// shrink amount, shrink step.
const DialogTemplate kCropSetupTemplate{
    IDD_CROP_SETUP, u"#18149:Crop Setup", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18150:Commodity", 4, 6, 50, 10},
        {101, kEdit, kEditStyle | ES_READONLY, u"", 56, 4, 96, 13},
        {202, kStatic, SS_LEFT, u"Lbs per bushel:", 4, 24, 90, 10},
        {102, kEdit, kEditStyle, u"", 96, 22, 56, 13},
        {-1, kStatic, SS_LEFT, u"#18151:Dry Moisture", 4, 42, 60, 10},
        {103, kEdit, kEditStyle, u"", 66, 40, 50, 13},
        {-1, kStatic, SS_LEFT, u"%", 120, 42, 20, 10},
        {-1, kStatic, SS_LEFT, u"#18152:Shrink", 4, 60, 60, 10},
        {104, kEdit, kEditStyle, u"", 66, 58, 50, 13},
        {-1, kStatic, SS_LEFT, u"%", 120, 60, 20, 10},
        {-1, kStatic, SS_LEFT, u"#18153:per", 4, 78, 60, 10},
        {105, kEdit, kEditStyle, u"", 66, 76, 50, 13},
        {-1, kStatic, SS_LEFT, u"#18154:% of moisture reduced", 4, 94, 148, 10},
    }};
// Must stay below the templates: objects at file level are constructed in the order of their
// definition, and these take the templates as arguments.
DialogTemplateRegistrar g_harvestDialogTemplates[] = {
    DialogTemplateRegistrar(kOpenJobTemplate), DialogTemplateRegistrar(kHarvestTemplate),
    DialogTemplateRegistrar(kTicketsTemplate), DialogTemplateRegistrar(kCropSetupTemplate)};

// Null when the harvest has no crop or the crop has no commodity. The ticket grid and Crop Setup
// both depend on it, so callers test the result.
CCommodityRecord* CommodityOf(CHarvestInfo& harvest) {
  CCropRecord* crop = harvest.GetCrop();
  return crop ? crop->GetCommodity() : nullptr;
}

CString WeightUnit() { return Tr(IsMetric() ? u"#10048569:kg" : u"#10048577:lbs"); }

// Set while DefWindowProc of the ticket dialog rewrites the grid, so that values stored by that
// rewrite do not start another round.
bool s_ticketGuard = false;

}  // namespace

// ---- Open Job ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COpenJobDlg, CCeDialog)
  ON_NOTIFY(NM_DBLCLK, 101, OnDblClick)
  ON_NOTIFY(NM_CLICK, 101, OnClick)
  ON_BN_CLICKED(201, OnSensorCheck)
  ON_BN_CLICKED(202, OnChangeProject)
  ON_BN_CLICKED(203, OnSupplySummary)
END_MESSAGE_MAP()

COpenJobDlg::COpenJobDlg(CWnd* parent) : CCeDialog(IDD_OPEN_JOB, parent) {
  SetTemplate(&kOpenJobTemplate);
  m_sensor = GetAppSettings()->m_userPrefs.m_SensorJob ? 1 : 0;
}

void COpenJobDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_list);
  DDX_Check(dx, 201, m_sensor);
}

BOOL COpenJobDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kOpenJobTemplate, 0, false);
  GetDlgItem(203)->ShowWindow(IsFieldRecordsModuleOn() ? SW_SHOW : SW_HIDE);
  // Nothing is selected yet. OnClick enables the summary button and shows the sensor box once the
  // selection allows it.
  GetDlgItem(203)->EnableWindow(FALSE);
  GetDlgItem(201)->ShowWindow(SW_HIDE);
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  if (LoadImageMap(m_images)) m_list.SetImageList(&m_images, LVSIL_SMALL);
  // Has to come before the columns are inserted, as they take their widths from m_widths. Entries
  // 0 to 3 belong to columns 1 to 4; the icon column has a fixed width and is not saved.
  LoadColumnWidths();
  m_list.InsertColumn(0, u"", LVCFMT_LEFT, 20);
  m_list.InsertColumn(1, Tr(u"#10007904:Date").GetString(), LVCFMT_LEFT, m_widths[0]);
  m_list.InsertColumn(2, Tr(u"#10054736:Field").GetString(), LVCFMT_LEFT, m_widths[1]);
  m_list.InsertColumn(3, Tr(u"#10054737:Job Type").GetString(), LVCFMT_LEFT, m_widths[2]);
  m_list.InsertColumn(4, Tr(u"#10054738:Crop").GetString(), LVCFMT_LEFT, m_widths[3]);
  // A column of zero width that keeps the file name without its extension. OnOK and
  // OnSupplySummary read the name back from it.
  m_list.InsertColumn(5, u"Filename", LVCFMT_LEFT, 0);
  FillList();
  UpdateData(FALSE);
  return TRUE;
}

// Splits the saved text from the right. From "60,70,80,90" the loop takes 90, 80 and 70 for
// entries 3, 2 and 1, and the remaining 60 becomes entry 0.
void COpenJobDlg::LoadColumnWidths() {
  const CString text = GetAppSettings()->m_userPrefs.m_OpenOpColWidths;
  if (!text.IsEmpty()) {
    CString rest = text;
    for (int i = 3; i >= 1; --i) {
      const int comma = rest.ReverseFind(u',');
      m_widths[i] = ParseIntegerPart(comma >= 0 ? rest.Mid(comma + 1).GetString() : u"");
      rest = comma >= 0 ? rest.Left(comma) : CString();
    }
    m_widths[0] = ParseIntegerPart(rest.GetString());
    return;
  }
  CRect client;
  m_list.GetClientRect(&client);
  // Without saved widths the columns share the list equally, and the last one takes the remainder:
  // a width of 150 gives 37, 37, 37 and 39.
  const int q = client.Width() / 4;
  m_widths[0] = m_widths[1] = m_widths[2] = q;
  m_widths[3] = client.Width() - 3 * q;
}

void COpenJobDlg::SaveColumnWidths() {
  // If the list window no longer exists, the widths already in m_widths are saved again.
  if (m_list.GetSafeHwnd()) {
    for (int c = 1; c <= 4; ++c) m_widths[c - 1] = m_list.GetColumnWidth(c);
  }
  GetAppSettings()->m_userPrefs.SetOpenOpColWidths(
      FormatString(u"%d,%d,%d,%d", m_widths[0], m_widths[1], m_widths[2], m_widths[3]));
  SaveAppSettings();
}

// Also runs after a change of project, so it empties the list first. The modules decide which
// folders are searched; with no loaded project the list stays empty.
void COpenJobDlg::FillList() {
  m_list.DeleteAllItems();
  CProject* project = GetCurrentProject();
  if (project == nullptr || !project->IsLoaded()) return;
  if (IsFieldRecordsModuleOn()) {
    AddFiles(project->GetJobsFolder(), u".vop", kJob);
    AddFiles(project->GetWorkordersFolder(), u".vlo", kWorkOrder);
  }
  if (IsMappingModuleOn()) AddFiles(project->GetScoutingFolder(), u".vop", kScoutingJob);
}

// Adds one row for each matching file, reading its field, crop, type and date from the file
// itself. The kind is kept with the row and later decides how it is opened.
void COpenJobDlg::AddFiles(const CString& folder, const char16_t* extension, int kind) {
  CResourceLists* lists = GetCurrentProjectLists();
  WIN32_FIND_DATAW data{};
  const CString pattern = folder + u"\\*" + extension;
  HANDLE find = FindFirstFileW(pattern.GetString(), &data);
  // A missing folder or one without matching files ends up here and adds no rows.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const CString file = data.cFileName;
    const CString path = folder + u"\\" + file;
    // Both extensions in use have four characters with the dot, so "A1.vop" becomes "A1". A file
    // name of four characters or fewer gives an empty name.
    const CString name = file.GetLength() > 4 ? file.Left(file.GetLength() - 4) : CString();
    // A job whose finish is committed is finished, whatever of it stays here.
    if (kind != kWorkOrder && IsFinishCommitted(folder, name)) continue;
    CString fieldText, cropText, typeText, dateText;
    CXmlDocument document;
    // A file cut short (or broken) is listed with what was written whole
    // before the cut, as opening the job reads it: a record or value the cut
    // runs through is not read, for its text may be shortened.
    const bool whole = document.Load(path, false);
    if (document.GetRoot()) {
      if (CXmlNode* vop = document.GetRoot()->FindChild(u"vop")) {
        if (lists) {
          // The lists are attached to the records stored in this very file, so that the ids below
          // are looked up among the job's own fields, crops and types. Records damaged by a cut
          // are dropped before the lists read them.
          if (CXmlNode* vls = Child(vop, u"vls")) {
            if (!whole) DropCutRecords(document, *vls);
            lists->Attach(vls);
            lists->LoadAll();
          }
        }
        CXmlNode* op = Child(Child(vop, u"op_list"), u"op");
        // A value that is missing or cut yields kRecordIdNone, so a shortened id cannot match the
        // wrong record.
        auto id = [&](const char16_t* name) {
          CXmlNode* value = Child(op, name);
          return value && !document.IsCut(value) ? GetId(op, name) : kRecordIdNone;
        };
        if (op && lists) {
          if (CFieldRecord* f = lists->GetFieldList()->FindById(id(u"field"))) fieldText = f->GetDesc();
          if (CCropRecord* c = lists->GetCropList()->FindById(id(u"crop"))) cropText = c->GetDesc();
          if (auto* t = lists->GetOperationTypeList()->FindById(id(u"type"))) typeText = t->GetDesc();
          CXmlNode* date = Child(op, u"date");
          if (date && !document.IsCut(date)) {
            // A missing date reads as 0 and leaves the column blank. Fractions of a second are
            // dropped before formatting.
            const double utc = GetReal(date, u"utc", 0.0);
            if (utc > 0) dateText = FormatDateText(static_cast<TimeValue>(std::floor(utc)));
          }
        }
      }
    }
    // The row is added even if the file could not be read, with its text columns blank but the
    // name still there. The picture index follows the kind: 38 for a work order, 40 for a job and
    // 52 for a scouting job.
    const int item = m_list.InsertItem(0, u"", kind == kWorkOrder ? 38 : kind == kJob ? 40 : 52);
    m_list.SetItemText(item, 1, dateText.GetString());
    m_list.SetItemText(item, 2, fieldText.GetString());
    m_list.SetItemText(item, 3, typeText.GetString());
    m_list.SetItemText(item, 4, cropText.GetString());
    m_list.SetItemText(item, 5, name.GetString());
    m_list.SetItemData(item, static_cast<DWORD_PTR>(kind));
    // Must happen before this pass of the loop ends: the document is local to it, and the lists
    // would otherwise keep pointing at nodes that are gone.
    if (lists) lists->Attach(nullptr);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// The supply summary and the sensor box apply to work orders, so a single selected row of another
// kind turns both off. The sensor box also needs the VRA module.
void COpenJobDlg::OnClick(NMHDR*, LRESULT* result) {
  bool allWorkOrders = true;
  for (int i = m_list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_list.GetNextItem(i, LVNI_SELECTED)) {
    if (m_list.GetItemData(i) != static_cast<DWORD_PTR>(kWorkOrder)) allWorkOrders = false;
  }
  GetDlgItem(203)->EnableWindow(allWorkOrders);
  GetDlgItem(201)->ShowWindow(allWorkOrders && IsVraModuleOn() ? SW_SHOW : SW_HIDE);
  if (result) *result = 1;
}

void COpenJobDlg::OnDblClick(NMHDR*, LRESULT* result) {
  OnOK();
  if (result) *result = 1;
}

void COpenJobDlg::OnSensorCheck() {
  UpdateData(TRUE);
  m_list.SetFocus();
}

void COpenJobDlg::OnChangeProject() {
  CProject* project = GetCurrentProject();
  if (project == nullptr) return;
  // The project dialog starts from the current root and name, and both are passed on once it
  // reports a choice.
  CString root = project->GetRootFolder();
  CString name = project->GetProjectName();
  const CurrentJobDialogs& dialogs = GetCurrentJobDialogs();
  // Over this dialog, which stays open and lists the new project's jobs.
  if (!(dialogs.project && dialogs.project(this, root, name))) return;
  OpenChosenProject(*project, root, name);
  FillList();
}

void COpenJobDlg::OnSupplySummary() {
  std::vector<CString> names;
  for (int i = m_list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_list.GetNextItem(i, LVNI_SELECTED)) {
    // Rows of other kinds are skipped, so the summary receives names of work orders alone.
    if (m_list.GetItemData(i) == static_cast<DWORD_PTR>(kWorkOrder)) names.push_back(m_list.GetItemText(i, 5));
  }
  if (GetJobScreenServices().supplySummary) GetJobScreenServices().supplySummary(this, names);
  m_list.SetFocus();
}

// Opens the selected row in the way its kind asks for. The list allows several selected rows for
// the supply summary, but here exactly one is required, and otherwise the dialog stays open.
void COpenJobDlg::OnOK() {
  const int first = m_list.GetNextItem(-1, LVNI_SELECTED);
  if (first < 0 || m_list.GetSelectedCount() > 1) {
    MessageBox(u"Please select a job to open.", u"Open Job", MB_ICONEXCLAMATION);
    return;
  }
  const CString name = m_list.GetItemText(first, 5);
  const int kind = static_cast<int>(m_list.GetItemData(first));
  // The job becomes current before anything is loaded into it. If loading fails it is still
  // current when the dialog closes, and the start page deletes it on seeing the cancel result.
  CJob* job = CreateCurrentJob();
  bool ok = false;
  if (kind == kWorkOrder) {
    // The sensor choice is stored in the settings before NewJob runs, and becomes the starting
    // value the next time this dialog opens.
    if (UpdateData(TRUE)) {
      GetAppSettings()->m_userPrefs.m_SensorJob = m_sensor != 0;
      SaveAppSettings();
    }
    ok = job && job->NewJob(name);
    // The work order goes only once the job's own file holds it: a job file
    // that could not be written leaves the work order to open again.
    CProject* project = GetCurrentProject();
    if (ok && project && FileExists((job->GetJobFolder() + u"\\" + job->m_name + u".vop").GetString())) {
      const CString path = project->GetWorkordersFolder() + u"\\" + name + u".vlo";
      DeleteFileW(path.GetString());
    }
  } else if (kind == kJob) {
    ok = job && job->OpenJob(name);
  } else {
    ok = job && job->OpenScoutingJob(name);
  }
  // Done before the result is looked at, so the widths are kept whether or not the job could be
  // loaded.
  SaveColumnWidths();
  if (!ok) {
    MessageBox(u"Error loading job.", u"Open Job", MB_ICONEXCLAMATION);
    EndDialog(IDCANCEL);
    return;
  }
  EndDialog(IDOK);
}

void COpenJobDlg::OnCancel() {
  SaveColumnWidths();
  EndDialog(IDCANCEL);
}

// ---- Harvest -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CHarvestDlg, CCeDialog)
  ON_EN_CHANGE(101, OnAreaChange)
  ON_EN_CHANGE(102, OnAverageChange)
  ON_EN_CHANGE(103, OnTotalChange)
  ON_BN_CLICKED(301, OnScaleTickets)
END_MESSAGE_MAP()

CHarvestDlg::CHarvestDlg(CWnd* parent, CHarvestInfo& harvest, CJob* job)
    : CCeDialog(IDD_HARVEST, parent), m_harvest(harvest), m_job(job) {
  SetTemplate(&kHarvestTemplate);
}

// Area and total are edited as copies in m_area and m_total, and reach the harvest in OnOK. The
// average is not stored; it follows from the other two.
BOOL CHarvestDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kHarvestTemplate, 0, false);
  for (int i = 0; i < 3; ++i) {
    m_edits[i].SubclassDlgItem(101 + i, this);
    m_edits[i].SetNumbersFirst(true);
  }
  CCommodityRecord* commodity = CommodityOf(m_harvest);
  m_yieldUnit = commodity ? commodity->GetUnit() : nullptr;
  m_area = m_harvest.m_area;
  // A harvest without an area starts with the area of the job's field. This is a proposal that the
  // harvest takes over only on OK.
  if (m_area.IsZero() && m_job) {
    if (CFieldRecord* field = m_job->GetField()) m_area = field->GetArea();
  }
  m_total = m_harvest.GetQuantity();
  WriteTexts();
  SetReadOnlyState();
  return TRUE;
}

void CHarvestDlg::SetTextQuietly(int id, const CString& text) {
  // Setting an edit's text raises EN_CHANGE even when the text is the same, so equal text is not
  // written again.
  if (ui_controls::GetText(this, id) != text) SetDlgItemText(id, text);
}

void CHarvestDlg::WriteTexts() {
  // The change handlers run while the texts are being set. The flag makes them return at once, so
  // they do not read fields that are only half updated.
  m_writing = true;
  const double area = jobxml::AreaValue(m_area);
  SetTextQuietly(101, FormatString(u"%.2lf", area));
  SetTextQuietly(201, GetAreaUnitName());
  SetTextQuietly(103, FormatString(u"%.2lf", m_total));
  if (m_yieldUnit) SetTextQuietly(203, GetUnitLabel(m_yieldUnit));
  // The average is total divided by area: 1500 over 10 shows 150.00. With no area it is left blank
  // instead of dividing by zero.
  SetTextQuietly(102, area > 0 ? FormatString(u"%.2lf", m_total / area) : CString());
  SetTextQuietly(202, (m_yieldUnit ? GetUnitLabel(m_yieldUnit) : CString()) + u"\\" + GetAreaUnitName());
  m_writing = false;
}

// Once there are scale tickets the total comes from them, so total and average are locked. The
// area remains editable.
void CHarvestDlg::SetReadOnlyState() {
  const bool tickets = m_harvest.GetScaleTicketCount() > 0;
  m_edits[1].SetReadOnly(tickets);
  m_edits[2].SetReadOnly(tickets);
}

// A new area keeps the total and changes the average: with a total of 200, going from 40 to 50
// takes the average from 5.00 to 4.00. The typed number is taken in the default area unit.
void CHarvestDlg::OnAreaChange() {
  if (m_writing) return;
  m_area = CQuantity(ReadDialogNumber(this, 101), GetDefaultAreaUnit());
  const double area = m_area.GetValue();
  m_writing = true;
  SetTextQuietly(102, area > 0 ? FormatString(u"%.2lf", m_total / area) : CString());
  m_writing = false;
}

void CHarvestDlg::OnAverageChange() {
  if (m_writing) return;
  const double area = jobxml::AreaValue(m_area);
  // Here the average leads and the total follows: an area of 40 with an average of 5.5 gives
  // 220.00. An area of 0 makes the total 0.
  m_total = area * ReadDialogNumber(this, 102);
  m_writing = true;
  SetTextQuietly(103, FormatString(u"%.2lf", m_total));
  m_writing = false;
}

// The typed total is kept as it is and the average is worked out from it, the reverse of
// OnAverageChange.
void CHarvestDlg::OnTotalChange() {
  if (m_writing) return;
  m_total = ReadDialogNumber(this, 103);
  const double area = jobxml::AreaValue(m_area);
  m_writing = true;
  SetTextQuietly(102, area > 0 ? FormatString(u"%.2lf", m_total / area) : CString());
  m_writing = false;
}

void CHarvestDlg::OnScaleTickets() {
  CScaleTicketsDlg dlg(this, m_harvest, m_job);
  dlg.DoModal();
  // The ticket dialog changes the harvest directly, so the lock is renewed whatever way it was
  // closed. If no tickets are left, the total shown before stays and can be edited again.
  SetReadOnlyState();
  if (m_harvest.GetScaleTicketCount() > 0) {
    m_total = m_harvest.GetQuantity();
    WriteTexts();
  }
}

void CHarvestDlg::OnOK() {
  m_harvest.m_area = m_area;
  m_harvest.m_quantity = m_total;
  EndDialog(IDOK);
}

// ---- Scale Tickets -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CScaleTicketsDlg, CCeDialog)
  ON_BN_CLICKED(101, OnNew)
  ON_BN_CLICKED(201, OnPrev)
  ON_BN_CLICKED(202, OnNext)
  ON_BN_CLICKED(102, OnDelete)
  ON_BN_CLICKED(105, OnCropSetup)
END_MESSAGE_MAP()

CScaleTicketsDlg::CScaleTicketsDlg(CWnd* parent, CHarvestInfo& harvest, CJob* job)
    : CCeDialog(IDD_SCALE_TICKETS, parent), m_harvest(harvest), m_job(job) {
  SetTemplate(&kTicketsTemplate);
  // The grid cells are given this font's handle, so the font is a member and lasts as long as the
  // dialog.
  CreateArialFont(m_gridFont, 16);
}

BOOL CScaleTicketsDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kTicketsTemplate, 0, false);
  m_loadId.SubclassDlgItem(104, this);
  m_del.AttachPicture(this, 102, IDB_FOLDER_DEL_BTN, u"IDB_FOLDER_DEL_BTN");
  m_prev.AttachPicture(this, 201, IDB_SCROLL_LEFT, u"IDB_SCROLL_LEFT");
  m_next.AttachPicture(this, 202, IDB_SCROLL_RIGHT, u"IDB_SCROLL_RIGHT");
  // Crop Setup needs the commodity of the harvest's crop.
  GetDlgItem(105)->EnableWindow(CommodityOf(m_harvest) != nullptr);
  CreateGridInPlaceOf(this, 4000, m_grid, 4001);
  m_grid.ShowVertScrollBar(false);
  m_grid.ShowHorzScrollBar(false);
  m_count = m_harvest.GetScaleTicketCount();
  // m_index counts from 1, as the user sees it, while GetScaleTicket counts from 0. Without
  // tickets m_current stays null and ShowTicket shows the empty state.
  if (m_count > 0) {
    m_index = 1;
    m_current = m_harvest.GetScaleTicket(0);
  }
  ShowTicket();
  return TRUE;
}

// Sets up the seven rows once and leaves the numbers to ShowValues. It does nothing without a
// commodity, so the dialog can then edit the load ID but no weights.
void CScaleTicketsDlg::BuildGrid() {
  CCommodityRecord* commodity = CommodityOf(m_harvest);
  if (m_gridBuilt || commodity == nullptr) return;
  m_gridBuilt = true;
  m_grid.SetSize(7, 3);
  const char16_t* labels[7] = {u"#10048822:Gross", u"#10048823:Tare", u"#10048824:Net",    u"#10048825:Moist",
                               u"#10048826:FM",    u"#10048827:Wet Qty", u"#10048828:Dry Qty"};
  // Net, wet quantity and dry quantity are calculated, so their cells are read-only. The row order
  // is repeated in ShowValues, SaveTicket and DefWindowProc and must change in all of them
  // together.
  const bool readOnly[7] = {false, false, true, false, false, true, true};
  const CString weight = WeightUnit();
  CUnitRecord* unit = commodity->GetUnit();
  const CString yield = unit ? unit->GetDesc() : Tr(u"#10048916:units");
  // Gross, tare and net are in the weight unit; the wet and dry quantities are in the commodity's
  // own unit.
  const CString units[7] = {weight, weight, weight, u"%", u"%", yield, yield};
  const HFONT font = static_cast<HFONT>(m_gridFont.GetSafeHandle());
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 3; ++c) {
      m_grid.SetCellType(r, c, c == 1 ? kCellNumber : kCellText, 64);
      m_grid.SetCellFont(r, c, font);
      m_grid.SetCellVertAlignment(r, c, DT_VCENTER);
    }
    m_grid.SetCellString(r, 0, Tr(labels[r]), false);
    m_grid.SetCellString(r, 2, units[r], false);
    for (int c : {0, 2}) {
      m_grid.SetCellReadOnly(r, c, true);
      m_grid.SetCellBackColour(r, c, GetBackgroundColour());
      m_grid.SetCellIndent(r, c, 4, false);
    }
    m_grid.SetCellAlignment(r, 0, DT_RIGHT);
    m_grid.SetCellAlignment(r, 2, DT_LEFT);
    m_grid.SetCellAlignment(r, 1, DT_RIGHT);
    // Moisture and foreign material, rows 3 and 4, show three decimals and the others two.
    m_grid.SetCellDecimals(r, 1, r == 3 || r == 4 ? 3 : 2);
    m_grid.SetCellReadOnly(r, 1, readOnly[r]);
    m_grid.SetCellBackColour(r, 1, readOnly[r] ? GetBackgroundColour() : RGB(255, 255, 255));
  }
  CRect client;
  m_grid.GetClientRect(&client);
  // At least 1, because the next line divides by it.
  const int height = std::max(1, m_grid.GetRowHeight(0));
  const int fit = client.Height() / height;
  // If all rows fit, they are stretched over the height: 210 pixels give 30 each. Otherwise a
  // scroll bar appears: at 100 pixels with rows of 20, five fit and the range is 0 to 2.
  if (fit >= 7) {
    for (int r = 0; r < 7; ++r) m_grid.SetRowHeight(r, client.Height() / 7, false);
  } else {
    m_grid.ShowVertScrollBar(true);
    m_grid.SetVertScrollRange(0, std::max(0, 7 - fit));
    m_grid.SetVertPageSize(std::max(1, fit));
  }
  // The first two columns take two fifths each and the last one the rest, so rounding leaves no
  // gap: 148 pixels become 59, 59 and 30.
  const int two = 2 * client.Width() / 5;
  m_grid.SetColumnWidth(0, two, false);
  m_grid.SetColumnWidth(1, two, false);
  m_grid.SetColumnWidth(2, client.Width() - 2 * two, false);
}

// Fills the number column from the current ticket, not from the cells, so typed values must have
// been stored in the ticket before this runs.
void CScaleTicketsDlg::ShowValues() {
  if (!m_gridBuilt || m_current == nullptr) return;
  const double values[7] = {m_current->m_gross,           m_current->m_tare,           m_current->m_gross - m_current->m_tare,
                            m_current->m_moisture,        m_current->m_foreignMaterial, m_current->GetWetQuantity(),
                            m_current->GetNetQuantity()};
  for (int r = 0; r < 7; ++r) m_grid.SetCellNumber(r, 1, values[r], true);
}

// Brings all controls in line with m_current, m_index and m_count, which callers must have set
// first. It does not save, so edits to the previous ticket need SaveTicket beforehand.
void CScaleTicketsDlg::ShowTicket() {
  const bool has = m_current != nullptr;
  GetDlgItem(104)->EnableWindow(has);
  GetDlgItem(102)->EnableWindow(has);
  GetDlgItem(201)->EnableWindow(has && m_index > 1);
  GetDlgItem(202)->EnableWindow(has && m_index < m_count);
  if (!has) {
    SetDlgItemText(103, CString());
    SetDlgItemText(104, CString());
    // Deleting the cells also removes their formatting. Clearing the flag lets BuildGrid set the
    // grid up afresh when a ticket is added.
    m_grid.DeleteAllCells();
    m_gridBuilt = false;
    m_grid.InvalidateCells();
    return;
  }
  SetDlgItemText(103, FormatString(Tr(u"#10048821:%d of %d").GetString(), m_index, m_count));
  SetDlgItemText(104, m_current->m_desc);
  BuildGrid();
  ShowValues();
  if (m_gridBuilt) m_grid.EnsureCellVisible(0, 0);
  m_grid.InvalidateCells();
}

// Moves the typed values into the current ticket, and so must run before m_current is pointed at
// another one. The open cell edit is committed first, or the number being typed would be missed.
void CScaleTicketsDlg::SaveTicket() {
  if (m_current == nullptr) return;
  m_grid.CommitCurrentEdit(true);
  m_current->m_desc = ui_controls::GetText(this, 104);
  if (!m_gridBuilt) return;
  // Rows 2, 5 and 6 are not read back because they are calculated from these four.
  m_grid.GetCellNumber(0, 1, m_current->m_gross, true);
  m_grid.GetCellNumber(1, 1, m_current->m_tare, true);
  m_grid.GetCellNumber(3, 1, m_current->m_moisture, true);
  m_grid.GetCellNumber(4, 1, m_current->m_foreignMaterial, true);
}

// When the grid reports a stored value, the four inputs go into the ticket and all rows are shown
// again, so net, wet and dry follow at once. The message is passed on to the base class in either
// case.
LRESULT CScaleTicketsDlg::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kSheetValueStored && !s_ticketGuard && m_current && m_gridBuilt) {
    s_ticketGuard = true;
    m_grid.GetCellNumber(0, 1, m_current->m_gross, false);
    m_grid.GetCellNumber(1, 1, m_current->m_tare, false);
    m_grid.GetCellNumber(3, 1, m_current->m_moisture, false);
    m_grid.GetCellNumber(4, 1, m_current->m_foreignMaterial, false);
    ShowValues();
    s_ticketGuard = false;
  }
  return CCeDialog::DefWindowProc(msg, wParam, lParam);
}

void CScaleTicketsDlg::OnNew() {
  // Saved first because the current ticket may be the last one, whose ID is the basis for the new
  // one below.
  SaveTicket();
  CString id;
  const int count = m_harvest.GetScaleTicketCount();
  // The new ID continues from the last ticket in the list, not from the one on display. If there
  // is none, or its ID is blank, the new ticket starts with a blank ID.
  if (count > 0 && !m_harvest.GetScaleTicket(count - 1)->m_desc.IsEmpty()) {
    id = m_harvest.GetScaleTicket(count - 1)->m_desc;
    IncrementAlphanumeric(id);
  }
  CScaleTicket* ticket = m_harvest.AddScaleTicket();
  ticket->m_desc = id;
  m_count = m_index = m_harvest.GetScaleTicketCount();
  m_current = ticket;
  ShowTicket();
}

// The ticket is saved before the index moves, even when there is no earlier one. From ticket 3 the
// index becomes 2, which is position 1 in the harvest.
void CScaleTicketsDlg::OnPrev() {
  SaveTicket();
  if (m_index <= 1) return;
  --m_index;
  m_current = m_harvest.GetScaleTicket(m_index - 1);
  ShowTicket();
}

void CScaleTicketsDlg::OnNext() {
  SaveTicket();
  // Also covers the empty list, where index and count are both 0.
  if (m_index >= m_count) return;
  ++m_index;
  m_current = m_harvest.GetScaleTicket(m_index - 1);
  ShowTicket();
}

void CScaleTicketsDlg::OnDelete() {
  if (m_current == nullptr) return;
  if (MessageBox(Tr(u"#10048917:Are you sure you want to delete the selected scale ticket?").GetString(),
                 Tr(u"#10048918:Scale Tickets").GetString(), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  m_harvest.RemoveScaleTicket(m_current);
  m_count = m_harvest.GetScaleTicketCount();
  // The index stays where it is, so the following ticket moves up: deleting 3 of 5 shows 3 of 4.
  // Deleting 5 of 5 shows 4 of 4, and deleting the last remaining ticket gives 0 and no current
  // ticket.
  m_index = std::min(m_index, m_count);
  m_current = m_index >= 1 ? m_harvest.GetScaleTicket(m_index - 1) : nullptr;
  ShowTicket();
}

void CScaleTicketsDlg::OnCropSetup() {
  // Stores the typed values before the setup dialog opens, because ShowTicket refills the cells
  // from the ticket afterwards and would otherwise overwrite them.
  SaveTicket();
  if (CommodityOf(m_harvest) == nullptr) return;
  CCropSetupDlg dlg(this, m_harvest, m_job);
  dlg.DoModal();
  ShowTicket();
}

void CScaleTicketsDlg::OnOK() {
  // Tickets left through New, the arrows or Crop Setup were saved at that moment, so only the one
  // on display is still open here.
  SaveTicket();
  EndDialog(IDOK);
}

// ---- Crop Setup --------------------------------------------------------------------------

CCropSetupDlg::CCropSetupDlg(CWnd* parent, CHarvestInfo& harvest, CJob* job)
    : CCeDialog(IDD_CROP_SETUP, parent), m_harvest(harvest), m_commodity(CommodityOf(harvest)) {
  SetTemplate(&kCropSetupTemplate);
  (void)job;
}

BOOL CCropSetupDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kCropSetupTemplate, 0, false);
  for (int i = 0; i < 4; ++i) {
    m_edits[i].SubclassDlgItem(102 + i, this);
    m_edits[i].SetNumbersFirst(true);
  }
  if (m_commodity == nullptr) {
    // Nothing to set up without a commodity: OK changes nothing.
    return TRUE;
  }
  SetDlgItemText(101, m_commodity->GetDesc());
  // The unit conversion comes from the commodity, but moisture and shrink values come from this
  // harvest, which may hold values of its own.
  ShowDialogNumber(this, 102, m_commodity->GetUnitConv());
  ShowDialogNumber(this, 103, m_harvest.m_dryMoisture);
  SetDlgItemText(104, FormatString(u"%.3lf", m_harvest.m_shrinkAmount));
  SetDlgItemText(105, FormatString(u"%.3lf", m_harvest.m_shrinkStep));
  CUnitRecord* unit = m_commodity->GetUnit();
  // Replaces the template's fixed text with the weight unit in use and the commodity's unit, or a
  // general word when it has none.
  SetDlgItemText(202, WeightUnit() + u" " + Tr(u"#10048914:per") + u" " +
                          (unit ? unit->GetDesc() : Tr(u"#10048915:unit")));
  return TRUE;
}

// Writes moisture and shrink values to both the commodity record and this harvest, so the two
// agree afterwards. The unit conversion is kept in the commodity alone.
void CCropSetupDlg::OnOK() {
  if (m_commodity == nullptr) {
    EndDialog(IDCANCEL);
    return;
  }
  double v[4];
  // The indexes follow the control ids: v[0] is the conversion from 102, v[1] the dry moisture,
  // v[2] the shrink amount and v[3] the shrink step from 105.
  for (int i = 0; i < 4; ++i) v[i] = ReadDialogNumber(this, 102 + i);
  m_commodity->SetUnitConv(v[0]);
  m_commodity->SetDryMoisture(v[1]);
  m_commodity->SetShrinkAmount(v[2]);
  m_commodity->SetShrinkStep(v[3]);
  // Marks the commodity record as changed, since its values were replaced through the setters
  // above.
  m_commodity->SetChanged(true);
  m_harvest.m_dryMoisture = v[1];
  m_harvest.m_shrinkAmount = v[2];
  m_harvest.m_shrinkStep = v[3];
  EndDialog(IDOK);
}
