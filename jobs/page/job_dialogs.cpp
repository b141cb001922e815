/*
 * Runs the small dialogs of the job pages: choosing a project, adding up the supplies of work
 * orders, and editing areas, people, containers, times and weather. Constructors attach a template
 * and keep the caller's values, DoDataExchange ties controls to members, and OnInitDialog fills
 * the controls. In the editing dialogs OnOK reads the controls back, and where it checks them a
 * refused entry leaves the dialog open with the caller's data unchanged. Control ids link the
 * templates at the top to the handlers below, so the two must change together.
 */
#include "jobs/page/job_dialogs.h"

#include <algorithm>
#include <cmath>

#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/text/decimal.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/select_folder_dialog.h"
#include "foundation/formats/xml_document.h"
#include "jobs/current/project.h"
#include "jobs/opfile/job_base.h"
#include "jobs/opfile/job_conditions.h"
#include "jobs/opfile/job_region.h"
#include "jobs/opfile/job_xml.h"
#include "jobs/page/load_dialogs.h"
#include "jobs/page/page_helpers.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/ui/dialog.h"
#include "records/resource_lists.h"
#include "foundation/text/tr.h"
#include "foundation/ui/dialog_styles.h"

namespace {

constexpr DWORD kDropList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// The list is sorted, so a row's position says nothing about the order of adding; the code finds a
// project through the row's item data. Button 202 starts disabled until FillProjects has looked
// for the default project.
const DialogTemplate kProjectTemplate{
    IDD_PROJECT, u"#18024:Project", WS_POPUP, 156, 150, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18025:Data Folder", 4, 4, 148, 10},
        {101, kComboBox, kDropList | CBS_SORT, u"", 4, 16, 124, 80},
        {201, kButton, kButtonStyle, u"#18028:...", 132, 15, 20, 14},
        {-1, kStatic, SS_LEFT, u"#18026:Project", 4, 34, 148, 10},
        {102, kListBox, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, u"", 4, 46, 148, 70},
        {202, kButton, kButtonStyle | WS_DISABLED, u"#10054593:Create Project", 4, 120, 70, 14},
        {203, kButton, kButtonStyle, u"#18066:Delete Project", 82, 120, 70, 14},
    }};
// The static 4000 only marks the place and size of the grid that OnInitDialog puts there.
const DialogTemplate kSummaryTemplate{IDD_SUPPLY_SUMMARY, u"#10054597:Supply Summary", WS_POPUP, 156, 150,
                                      u"MS Sans Serif", 8, {{4000, kStatic, SS_LEFT, u"", 4, 4, 148, 130}}};
// Each edit 10x has its unit label at 20x. The "ac" texts are placeholders that OnInitDialog
// replaces when it finds the default area unit.
const DialogTemplate kChangeOperationTemplate{
    IDD_CHANGE_OPERATION, u"#17999:Change Operation", WS_POPUP, 156, 100, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18000:Area Since Last Change", 4, 4, 148, 10},
        {101, kEdit, kEditStyle, u"", 4, 16, 70, 13},
        {201, kStatic, SS_LEFT, u"#0:ac", 78, 18, 40, 10},
        {-1, kStatic, SS_LEFT, u"#18001:Total Area", 4, 34, 148, 10},
        {102, kEdit, kEditStyle, u"", 4, 46, 70, 13},
        {202, kStatic, SS_LEFT, u"#0:ac", 78, 48, 40, 10},
        {-1, kStatic, SS_LEFT, u"#18098:Field Size", 4, 64, 148, 10},
        {103, kEdit, kEditStyle | ES_READONLY, u"", 4, 76, 70, 13},
        {203, kStatic, SS_LEFT, u"#0:ac", 78, 78, 40, 10},
    }};
const DialogTemplate kPeopleTemplate{
    IDD_PEOPLE, u"#17838:People", WS_POPUP, 156, 100, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#17839:Name", 4, 4, 148, 10},
        {101, kEdit, kEditStyle, u"", 4, 16, 148, 13},
        {-1, kStatic, SS_LEFT, u"#17840:EPA License #", 4, 34, 148, 10},
        {102, kEdit, kEditStyle, u"", 4, 46, 148, 13},
        {104, kStatic, SS_LEFT, u"#17841:Icon Group", 4, 64, 148, 10, 0, true},
        {103, kComboBox, kDropList, u"", 4, 76, 148, 60, 0, true},
    }};
const DialogTemplate kChooseContainerTemplate{
    IDD_CHOOSE_CONTAINER, u"#18037:Choose Container", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18038:Choose Container", 4, 4, 148, 10},
        {101, kListBox, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, u"", 4, 16, 148, 96},
    }};
// Start controls are 101 to 104 and stop controls 201 to 204 in the same order: date, hour,
// minute, AM/PM. ShowTime and BuildTime serve both rows by taking these ids.
const DialogTemplate kTimeTemplate{
    IDD_TIME, u"#18019:Time", WS_POPUP, 156, 100, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18020:Start Time:", 4, 4, 148, 10},
        {101, kDateTime, WS_TABSTOP, u"", 4, 16, 60, 13},
        {102, kEdit, kEditStyle | ES_NUMBER, u"", 68, 16, 22, 13},
        {103, kEdit, kEditStyle | ES_NUMBER, u"", 94, 16, 22, 13},
        {104, kComboBox, kDropList, u"", 120, 16, 32, 60},
        {-1, kStatic, SS_LEFT, u"#18021:Stop Time:", 4, 38, 148, 10},
        {201, kDateTime, WS_TABSTOP, u"", 4, 50, 60, 13},
        {202, kEdit, kEditStyle | ES_NUMBER, u"", 68, 50, 22, 13},
        {203, kEdit, kEditStyle | ES_NUMBER, u"", 94, 50, 22, 13},
        {204, kComboBox, kDropList, u"", 120, 50, 32, 60},
    }};
// Edits 101 to 104 must stay consecutive and in the order temperature, humidity, wind speed,
// gusts, because the dialog's loops address them as 101 + i.
const DialogTemplate kWeatherTemplate{
    IDD_WEATHER, u"#17894:Weather", WS_POPUP, 156, 140, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#17895:Temperature", 4, 4, 74, 10},
        {101, kEdit, kEditStyle, u"", 80, 2, 40, 13},
        {201, kStatic, SS_LEFT, u"#17896:\u00B0", 124, 4, 28, 10},
        {-1, kStatic, SS_LEFT, u"#17897:Relative Humidity", 4, 20, 74, 10},
        {102, kEdit, kEditStyle, u"", 80, 18, 40, 13},
        {202, kStatic, SS_LEFT, u"#17898:%", 124, 20, 28, 10},
        {-1, kStatic, SS_LEFT, u"#17899:Wind Speed", 4, 36, 74, 10},
        {103, kEdit, kEditStyle, u"", 80, 34, 40, 13},
        {203, kStatic, SS_LEFT, u"", 124, 36, 28, 10},
        {-1, kStatic, SS_LEFT, u"#17901:Wind Gusts", 4, 52, 74, 10},
        {104, kEdit, kEditStyle, u"", 80, 50, 40, 13},
        {204, kStatic, SS_LEFT, u"", 124, 52, 28, 10},
        {-1, kStatic, SS_LEFT, u"#17903:Wind from", 4, 70, 148, 10},
        {105, kComboBox, kDropList | CBS_SORT, u"", 4, 82, 148, 60},
        {-1, kStatic, SS_LEFT, u"#17904:Sky", 4, 100, 148, 10},
        {106, kComboBox, kDropList | CBS_SORT, u"", 4, 112, 148, 60},
    }};
// Stays below the templates: objects at namespace scope in one source file are initialised from
// top to bottom, and the registrars take the templates.
DialogTemplateRegistrar g_jobDialogTemplates[] = {
    DialogTemplateRegistrar(kProjectTemplate),        DialogTemplateRegistrar(kSummaryTemplate),
    DialogTemplateRegistrar(kChangeOperationTemplate), DialogTemplateRegistrar(kPeopleTemplate),
    DialogTemplateRegistrar(kChooseContainerTemplate), DialogTemplateRegistrar(kTimeTemplate),
    DialogTemplateRegistrar(kWeatherTemplate),
};

// Translates both texts and returns the button pressed, as MessageBox does.
int Box(CWnd* owner, const char16_t* text, const char16_t* caption, UINT type) {
  return owner->MessageBox(TranslateText(text), TranslateText(caption), type);
}

// A device path in one form for comparing: "\" separators, no doubled or
// trailing separator, letters in one case (the device's file system ignores
// case).
CString NormalisePath(const CString& path) {
  // Example: "/Projects//North.PRJ\" becomes "\projects\north.prj".
  std::u16string out;
  for (char16_t c : std::u16string(path.GetString())) {
    // Turned before the test for doubled separators, so that a mixed pair such as "/\" also
    // shrinks to one.
    if (c == u'/') c = u'\\';
    if (c == u'\\' && !out.empty() && out.back() == u'\\') continue;
    // Folds only the letters A to Z; other letters must match exactly.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == u'\\') out.pop_back();
  return CString(out.c_str());
}

using jobxml::AreaValue;
using jobxml::ZeroAcres;

}  // namespace

// ---- project -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CProjectDlg, CCeDialog)
  ON_CBN_SELCHANGE(101, OnFolderChanged)
  ON_BN_CLICKED(201, OnBrowse)
  ON_BN_CLICKED(202, OnCreateProject)
  ON_BN_CLICKED(203, OnDeleteProject)
  ON_LBN_DBLCLK(102, OnProjectDoubleTap)
END_MESSAGE_MAP()

CProjectDlg::CProjectDlg(CWnd* parent, CString& rootFolder, CString& projectName)
    : CCeDialog(IDD_PROJECT, parent), m_rootFolder(rootFolder), m_projectName(projectName) {
  SetTemplate(&kProjectTemplate);
}

void CProjectDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_folders);
  DDX_Control(dx, 102, m_projects);
}

BOOL CProjectDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kProjectTemplate, 0, false);
  // The button type is a number within the style bits, not a flag, so the whole type field is
  // cleared before owner drawing is set.
  if (m_createButton.SubclassDlgItem(202, this)) m_createButton.ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
  // Folders come first: with no root folder given, FillFolders picks one, and FillProjects
  // searches in it.
  FillFolders();
  FillProjects();
  return TRUE;
}

void CProjectDlg::SelectFolder(const CString& path) {
  int index = m_folders.FindString(-1, path.GetString());
  // AddString returns the place after sorting, so the selection lands on the new entry.
  if (index < 0) index = m_folders.AddString(path.GetString());
  m_folders.SetCurSel(index);
}

// Offers the default root and the KSPMData folder of up to three storage folders, each only when
// it exists.
void CProjectDlg::FillFolders() {
  m_folders.ResetContent();
  if (FileExists(kDefaultRootFolder)) m_folders.AddString(kDefaultRootFolder);
  for (int n = 1; n <= 3; ++n) {
    const CString storage = GetStorageFolder(n);
    if (storage.IsEmpty()) continue;
    const CString path = JoinPath(storage, u"KSPMData");
    if (FileExists(path.GetString())) m_folders.AddString(path.GetString());
  }
  if (!m_rootFolder.IsEmpty()) {
    // A root folder given by the caller is listed and selected even when it is not one of the
    // folders found above.
    SelectFolder(m_rootFolder);
  } else if (m_folders.GetCount() > 0) {
    m_folders.SetCurSel(0);
    // Takes the first entry in sorted order as the root folder, so that projects can be listed at
    // once.
    m_folders.GetLBText(0, m_rootFolder);
  }
}

// The list shows display names, while m_folderNames holds the folder names without ".prj". Each
// row's item data is an index into that vector, so the two are always cleared and filled together.
void CProjectDlg::FillProjects() {
  m_projects.ResetContent();
  m_folderNames.clear();
  bool defaultExists = false;
  WIN32_FIND_DATAW data{};
  const CString pattern = m_rootFolder + u"\\*.prj";
  // With no root folder the pattern would search the top of the file system, so the search is
  // skipped.
  HANDLE find = m_rootFolder.IsEmpty() ? INVALID_HANDLE_VALUE : FindFirstFileW(pattern.GetString(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const CString folder(data.cFileName);
      // Passes over plain files, names with nothing before ".prj" and names starting with a dot.
      // In a do-while loop, continue goes to the condition, so the search still moves on.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || folder.GetLength() <= 4 || folder[0] == u'.')
        continue;
      // Noted before the display name is read, so a default project without a readable name still
      // keeps the Create button disabled.
      if (folder == CString(kDefaultProjectName) + u".prj") defaultExists = true;
      const CString display = CProject::ReadDisplayName(m_rootFolder + u"\\" + folder);
      if (display.IsEmpty()) continue;
      // Drops the four characters of ".prj": "North.prj" gives "North".
      const CString name = folder.Left(folder.GetLength() - 4);
      const int index = m_projects.AddString(display.GetString());
      // Stored before push_back, so the size is the index the name is about to get.
      m_projects.SetItemData(index, m_folderNames.size());
      m_folderNames.push_back(name);
      if (name == m_projectName) m_projects.SetCurSel(index);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // The sorted list moved earlier entries: select the current project again.
  for (int i = 0; i < m_projects.GetCount(); ++i)
    if (m_folderNames[m_projects.GetItemData(i)] == m_projectName) m_projects.SetCurSel(i);
  // The button makes only the default project, so it is enabled just while the root folder has
  // none.
  GetDlgItem(202)->EnableWindow(defaultExists ? FALSE : TRUE);
}

// Returns the folder name, not the text shown, and an empty string when nothing is selected. The
// bounds check also refuses the error value that GetItemData can return.
CString CProjectDlg::SelectedProjectName() const {
  const int index = m_projects.GetCurSel();
  if (index < 0) return CString();
  const DWORD_PTR data = m_projects.GetItemData(index);
  return data < m_folderNames.size() ? m_folderNames[data] : CString();
}

void CProjectDlg::OnFolderChanged() {
  const int index = m_folders.GetCurSel();
  if (index >= 0) m_folders.GetLBText(index, m_rootFolder);
  FillProjects();
}

void CProjectDlg::OnBrowse() {
  // The chooser works on a copy, so cancelling leaves the root folder as it was.
  CString chosen = m_rootFolder;
  CSelectFolderDlg chooser(this, &chosen);
  if (chooser.DoModal() != IDOK) return;
  while (chosen.GetLength() > 1 && chosen[chosen.GetLength() - 1] == u'\\') chosen = chosen.Left(chosen.GetLength() - 1);
  // Trailing separators are gone by now because paths are built by adding "\" and a name; a lone
  // "\" is kept.
  m_rootFolder = chosen;
  SelectFolder(m_rootFolder);
  FillProjects();
}

void CProjectDlg::OnCreateProject() {
  CString failure;
  // A failure without a text is passed over silently; the lists are refilled in either case.
  if (!CProject::CreateDefaultProject(m_rootFolder, &failure) && !failure.IsEmpty())
    MessageBox(TranslateText(u"The project could not be created.") + CString(u"\n") + failure,
               TranslateText(u"#10048752:Select Project"), MB_OK | MB_ICONSTOP);
  // FillFolders shows only folders that exist, so it runs again in case creating the project made
  // one.
  FillFolders();
  FillProjects();
}

// The order matters: the user confirms, the project is closed if it is the open one, and only then
// is its folder deleted. Closing later could leave an open project working on files that are gone.
void CProjectDlg::OnDeleteProject() {
  const CString name = SelectedProjectName();
  if (name.IsEmpty()) {
    Box(this, u"#10048775:Please select a project to delete.", u"#10048773:Delete Project", MB_OK | MB_ICONSTOP);
    return;
  }
  const CString path = m_rootFolder + u"\\" + name + u".prj";
  if (platform::ui::AskBeforeDestroying(GetSafeHwnd(),
                                        TranslateText(u"#10048772:Are you sure you wish to delete the selected project?"),
                                        TranslateText(u"#10048773:Delete Project"), MB_YESNO | MB_ICONQUESTION,
                                        path.GetString()) != IDYES)
    return;
  CProject* current = GetCurrentProject();
  // The two paths come from different sources and may differ in case or separators, so both are
  // normalised before they are compared.
  if (current && current->IsLoaded() && NormalisePath(current->GetProjectFolder()) == NormalisePath(path)) {
    current->Close();
    // Its field boundaries leave the map with it: left open, the layer
    // would be saved into the deleted folder when the next project opens.
    current->CloseBoundaryLayerOf(path);
  }
  if (!DeleteFolderTree(path.GetString()))
    Box(this, u"#10048774:Could not delete the project.", u"#10048773:Delete Project", MB_OK | MB_ICONSTOP);
  // Runs after a failure too, so the list shows what is really on disk.
  FillProjects();
}

// Takes the same path as OK, including the check that a project is selected.
void CProjectDlg::OnProjectDoubleTap() { OnOK(); }

void CProjectDlg::OnOK() {
  const CString name = SelectedProjectName();
  if (name.IsEmpty()) {
    Box(this, u"#10048751:Please choose a project", u"#10048752:Select Project", MB_OK | MB_ICONSTOP);
    return;
  }
  m_projectName = name;
  // A negative state means the key is down: holding Shift while accepting shows the full project
  // path first.
  if (GetKeyState(VK_SHIFT) < 0)
    MessageBox(m_rootFolder + u"\\" + m_projectName, TranslateText(u"#10048752:Select Project"),
               MB_OK | MB_ICONINFORMATION);
  EndDialog(IDOK);
}

// ---- supply summary ------------------------------------------------------------------

CSupplySummaryDlg::CSupplySummaryDlg(CWnd* parent, const std::vector<CString>& workOrders)
    : CCeDialog(IDD_SUPPLY_SUMMARY, parent), m_workOrders(workOrders) {
  SetTemplate(&kSummaryTemplate);
}

CSupplySummaryDlg::~CSupplySummaryDlg() {
  // The copy of the lists is never written back.
  if (m_lists) m_lists->SetListsChanged(false);
}

// Adds the expected quantities of the job's current region to totals by supply id. Supplies used
// directly and as mix ingredients meet under one id, and a new id starts at 0 because map's
// operator[] creates it so.
void CSupplySummaryDlg::AddUp(CJobBase& job, std::map<DWORD, double>& totals) {
  CJobRegion* region = job.GetCurrentRegion();
  CResourceLists* lists = job.GetResourceLists();
  if (region == nullptr) return;
  for (const auto& equipment : region->GetEquipment()) {
    for (const auto& supply : equipment->GetSupplies()) totals[supply->GetRecordId()] += supply->m_expectedQty;
    for (const auto& entry : equipment->GetTankMixes()) {
      CTankMixRecord* mix = entry->GetTankMix();
      // A mix with no total cannot share itself out among its ingredients.
      if (mix == nullptr || mix->GetTotalQty() == 0.0) continue;
      for (const CTankMixIngredient& ingredient : mix->GetIngredients()) {
        double amount = 0.0;
        if (mix->GetFormat() == 0) {
          // The ingredient's share of the mix times the expected quantity: 20 of a total of 100,
          // with 500 expected, gives 100.
          amount = ingredient.amount / mix->GetTotalQty() * entry->m_expectedQty;
        } else {
          // Here the quantity comes from rate times area: a share of 20/100 at a rate of 10 over
          // 40 gives 80. A conversion factor of 4 then makes it 20 purchase units. A supply that
          // is not in the lists keeps the undivided amount.
          amount = ingredient.amount / mix->GetTotalQty() * entry->m_expectedRate * entry->m_expectedArea;
          CSupplyRecord* supply = lists ? lists->GetSupplyList()->FindById(ingredient.supplyId) : nullptr;
          // A factor of 0 cannot turn distribution units into purchase units:
          // the ingredient adds nothing.
          if (supply) amount = supply->GetUnitConversion() != 0.0 ? amount / supply->GetUnitConversion() : 0.0;
        }
        totals[ingredient.supplyId] += amount;
      }
    }
  }
}

BOOL CSupplySummaryDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kSummaryTemplate, 0, false);
  // Without a loaded project the totals stay empty and the grid shows only its header row.
  m_totals.clear();
  CProject* project = GetCurrentProject();
  if (project && project->IsLoaded()) {
    // Each work order is read into a job of its own over a copy of the lists,
    // never into the current job: adding up must not close, replace or drop
    // the job (and its unsaved state) that the user may have open.
    m_lists = std::make_unique<CResourceLists>(project->GetResourceListFile());
    for (const CString& name : m_workOrders) {
      // Built anew for each work order, so nothing of one order is counted again with the next.
      CJobBase job(m_lists.get());
      const CString path = project->GetWorkordersFolder() + u"\\" + name + u".vlo";
      // A work order whose file is missing or does not load adds nothing, and the others are still
      // counted.
      if (!FileExists(path.GetString()) || !job.LoadOperationFile(path)) continue;
      AddUp(job, m_totals);
      // Runs while job still exists: it is destroyed at the end of this pass, and the next pass
      // builds another over the same lists.
      m_lists->Attach(nullptr);
    }
  }
  CreateGridInPlaceOf(this, 4000, m_grid, 4001);
  CreateArialFont(m_font, -12, FW_NORMAL);
  CreateArialFont(m_boldFont, -12, FW_BOLD);
  // One row more than there are supplies, for the headings.
  const int rows = static_cast<int>(m_totals.size()) + 1;
  m_grid.SetSize(rows, 3);
  CRect client;
  m_grid.GetClientRect(&client);
  const int visible = client.Height() / 18;
  m_grid.ShowVertScrollBar(visible < rows);
  // Scrolling ends with the last row at the bottom: with 25 rows of which 10 fit, the range is 0
  // to 15.
  if (visible < rows) m_grid.SetVertScrollRange(0, rows - visible);
  m_grid.ShowHorzScrollBar(false);
  // The first column takes what the other two (60 and 40) leave, but at least 20 on a very narrow
  // screen.
  m_grid.SetColumnWidth(0, std::max(20, static_cast<int>(client.Width()) - 100), false);
  m_grid.SetColumnWidth(1, 60, false);
  m_grid.SetColumnWidth(2, 40, false);
  const char16_t* headers[] = {u"Supply", u"Quantity", u"Units"};
  for (int row = 0; row < rows; ++row) {
    m_grid.SetRowHeight(row, 18, false);
    for (int c = 0; c < 3; ++c) {
      // Only quantities are number cells; the heading above them must stay text.
      m_grid.SetCellType(row, c, c == 1 && row > 0 ? kCellNumber : kCellText, 64);
      m_grid.SetCellReadOnly(row, c, true);
      m_grid.SetCellFont(row, c, static_cast<HFONT>((row == 0 ? m_boldFont : m_font).GetSafeHandle()));
    }
  }
  for (int c = 0; c < 3; ++c) {
    m_grid.SetCellString(0, c, headers[c], false);
    m_grid.SetCellBackColour(0, c, RGB(0xC0, 0xC0, 0xC0));
  }
  int row = 1;
  // Rows follow the map's order, which is by supply id and not by name.
  for (const auto& [id, total] : m_totals) {
    // An id without a supply record still gets its row and total, with name and unit left blank.
    CSupplyRecord* supply = m_lists ? m_lists->GetSupplyList()->FindById(id) : nullptr;
    m_grid.SetCellString(row, 0, supply ? supply->GetDesc() : CString(), false);
    m_grid.SetCellDecimals(row, 1, 1);
    m_grid.SetCellNumber(row, 1, total, false);
    CUnitRecord* unit = supply ? supply->GetPurchUnit() : nullptr;
    m_grid.SetCellString(row, 2, unit ? GetUnitLabel(unit) : CString(), false);
    ++row;
  }
  m_grid.Layout();
  return TRUE;
}

// ---- change operation ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CChangeOperationDlg, CCeDialog)
  ON_EN_CHANGE(101, OnSinceChanged)
  ON_EN_CHANGE(102, OnTotalChanged)
END_MESSAGE_MAP()

CChangeOperationDlg::CChangeOperationDlg(CWnd* parent, const CQuantity& startArea, CQuantity* totalArea,
                                         const CQuantity& fieldSize)
    : CCeDialog(IDD_CHANGE_OPERATION, parent), m_start(startArea), m_total(totalArea), m_fieldSize(fieldSize) {
  // m_start is the total at which the last change was made and does not change here. m_total
  // points to the caller's quantity, which is written only in OnOK.
  SetTemplate(&kChangeOperationTemplate);
}

void CChangeOperationDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_sinceEdit);
  DDX_Control(dx, 102, m_totalEdit);
}

BOOL CChangeOperationDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kChangeOperationTemplate, 0, false);
  m_sinceEdit.SetNumbersFirst(true);
  m_totalEdit.SetNumbersFirst(true);
  m_sinceEdit.SetCaption(TranslateText(u"#18000:Area Since Last Change"));
  m_totalEdit.SetCaption(TranslateText(u"#18001:Total Area"));
  // Setting an edit's text sends EN_CHANGE just as typing does. Without this flag the two change
  // handlers would set each other off and overwrite the field being typed in.
  m_filling = true;
  // The area since the change is the total less the start: a total of 15 with a start at 12 shows
  // 3.
  ShowDialogNumber(this, 101, AreaValue(Subtract(*m_total, m_start)));
  ShowDialogNumber(this, 102, AreaValue(*m_total));
  ShowDialogNumber(this, 103, AreaValue(m_fieldSize));
  m_filling = false;
  CUnitTable* units = GetUnitTable();
  if (CUnitRecord* unit = units ? units->FindById(GetDefaultAreaUnit()) : nullptr)
    for (int id : {201, 202, 203}) SetDlgItemText(id, GetUnitLabel(unit));
  return TRUE;
}

// Keeps the total in step while the user types: 3 since a change at 12 makes 15.
void CChangeOperationDlg::OnSinceChanged() {
  if (m_filling) return;
  const CQuantity total = Add(DefaultArea(ReadDialogNumber(this, 101)), m_start);
  m_filling = true;
  ShowDialogNumber(this, 102, AreaValue(total));
  m_filling = false;
}

void CChangeOperationDlg::OnTotalChanged() {
  if (m_filling) return;
  const CQuantity since = Subtract(DefaultArea(ReadDialogNumber(this, 102)), m_start);
  m_filling = true;
  // A total at or below the start leaves no area since the change, so the field is blanked: 10
  // with a start at 12 would give -2.
  if (since.IsGreater(ZeroAcres()))
    ShowDialogNumber(this, 101, AreaValue(since));
  else
    SetDlgItemText(101, CString());
  m_filling = false;
}

// Reads the total alone. The change handlers keep it in step with the other edit, so that one need
// not be read.
void CChangeOperationDlg::OnOK() {
  *m_total = DefaultArea(ReadDialogNumber(this, 102));
  EndDialog(IDOK);
}

// ---- people --------------------------------------------------------------------------

CPeopleDlg::CPeopleDlg(CWnd* parent, CPersonRecord& person) : CRecordDialog(IDD_PEOPLE, parent), m_person(person) {
  SetTemplate(&kPeopleTemplate);
}

void CPeopleDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_nameEdit);
  DDX_Control(dx, 102, m_licenceEdit);
}

BOOL CPeopleDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kPeopleTemplate, 0, false);
  m_licenceEdit.SetNumbersFirst(true);
  SetDlgItemText(101, m_person.GetDesc());
  SetDlgItemText(102, m_person.GetLicenceNumber());
  return TRUE;
}

// Both fields are read and checked before the person is touched, so a refused name leaves the
// record as it was and the dialog open.
void CPeopleDlg::OnOK() {
  const CString caption(u"People Setup");
  CString name;
  CString licence;
  GetDlgItemText(101, name);
  GetDlgItemText(102, licence);
  if (name.IsEmpty()) return ShowSetupMessage(u"#10054746:Invalid description", caption);
  // Without lists there is nothing to compare with, and the uniqueness check is skipped.
  CResourceLists* lists = ResourceListsOf(m_person);
  if (lists) {
    CRecord* found = lists->GetPeopleList()->FindByDesc(name, false);
    // A match with the person itself is no duplicate, nor is one with the same id, as when
    // m_person is a copy of the listed record. HasId is asked first so that two records without
    // ids do not pass as the same one.
    if (found && found != &m_person && !(m_person.HasId() && found->GetId() == m_person.GetId()))
      return ShowSetupMessage(u"#10054748:Description is not unique", caption);
  }
  m_person.SetDesc(name);
  m_person.SetLicenceNumber(licence);
  EndDialog(IDOK);
}

// ---- choose container ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CChooseContainerDlg, CCeDialog)
  ON_LBN_DBLCLK(101, OnDoubleTap)
END_MESSAGE_MAP()

CChooseContainerDlg::CChooseContainerDlg(CWnd* parent, CContainerList& containers, CEquipmentContainer** chosen)
    : CCeDialog(IDD_CHOOSE_CONTAINER, parent), m_containers(containers), m_chosen(chosen) {
  // The chosen container is returned through m_chosen, which may be null.
  SetTemplate(&kChooseContainerTemplate);
}

void CChooseContainerDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, 101, m_list);
}

BOOL CChooseContainerDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kChooseContainerTemplate, 0, false);
  // Must loop by reference: the address kept as item data has to be that of the caller's
  // container, not of a loop copy. The container list must not change while the dialog is open.
  for (CEquipmentContainer& container : m_containers) {
    const int index = m_list.AddString(container.desc.GetString());
    m_list.SetItemDataPtr(index, &container);
  }
  return TRUE;
}

// With nothing selected, *m_chosen keeps what the caller put there and the dialog still ends with
// IDOK.
void CChooseContainerDlg::OnOK() {
  const int index = m_list.GetCurSel();
  if (index >= 0 && m_chosen) *m_chosen = static_cast<CEquipmentContainer*>(m_list.GetItemDataPtr(index));
  EndDialog(IDOK);
}

// ---- time ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTimeDlg, CCeDialog)
END_MESSAGE_MAP()

CTimeDlg::CTimeDlg(CWnd* parent, TimeValue* start, TimeValue* stop)
    : CCeDialog(IDD_TIME, parent), m_startOut(start), m_stopOut(stop), m_start(*start), m_stop(*stop) {
  SetTemplate(&kTimeTemplate);
  // An unset stop time is offered as the current time; an unset start is left as it is.
  if (m_stop == 0) m_stop = platform::UtcNow();
}

void CTimeDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  const int ids[] = {102, 103, 202, 203};
  for (int i = 0; i < 4; ++i) DDX_Control(dx, ids[i], m_edits[i]);
  DDX_Control(dx, 104, m_startAmPm);
  DDX_Control(dx, 204, m_stopAmPm);
}

// Fills one row of controls with the local date and time. On a 12-hour clock hour 0 shows as 12
// AM, 12 as 12 PM and 15 as 3 PM.
void CTimeDlg::ShowTime(TimeValue time, int dateId, int hourId, int minuteId, int ampmId) {
  SYSTEMTIME st{};
  platform::UtcToLocalFields(time, st);
  static_cast<CDateTimeCtrl*>(GetDlgItem(dateId))->SetTime(&st);
  long hour = st.wHour;
  bool pm = false;
  if (!m_24Hour) {
    pm = hour >= 12;
    if (hour == 0) hour = 12;
    else if (hour > 12) hour -= 12;
  }
  // The hour gets a leading zero only when the locale's pattern starts with "HH": 9 shows as "09",
  // otherwise as "9".
  const bool twoDigits = m_pattern.GetLength() >= 2 && m_pattern.Left(2) == u"HH";
  SetDlgItemText(hourId, FormatString(twoDigits ? u"%02ld" : u"%ld", hour));
  SetDlgItemText(minuteId, FormatString(u"%02ld", static_cast<long>(st.wMinute)));
  auto* combo = static_cast<CComboBox*>(GetDlgItem(ampmId));
  if (m_24Hour) {
    combo->ShowWindow(SW_HIDE);
    return;
  }
  combo->ResetContent();
  const int am = combo->AddString(Tr(u"#10054780:AM").GetString());
  // The item data 1 and 2 stand for AM and PM, so BuildTime need not compare translated text.
  combo->SetItemData(am, 1);
  const int pmIndex = combo->AddString(Tr(u"#10054781:PM").GetString());
  combo->SetItemData(pmIndex, 2);
  combo->SetCurSel(pm ? pmIndex : am);
}

BOOL CTimeDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kTimeTemplate, 0, false);
  char16_t picture[100] = {};
  // When the locale's time format cannot be read the pattern is empty, which leads to the 12-hour
  // form.
  m_pattern = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, picture, 100) > 0 ? picture : u"";
  // A leading capital H means a 24-hour clock. This must be settled before ShowTime, which reads
  // both members.
  m_24Hour = !m_pattern.IsEmpty() && m_pattern[0] == u'H';
  const char16_t* captions[] = {u"#10054776:Start Hour", u"#10054777:Start Minute", u"#10054778:Stop Hour",
                                u"#10054779:Stop Minute"};
  for (int i = 0; i < 4; ++i) {
    m_edits[i].SetNumbersFirst(true);
    m_edits[i].SetCaption(TranslateText(captions[i]));
  }
  ShowTime(m_start, 101, 102, 103, 104);
  ShowTime(m_stop, 201, 202, 203, 204);
  return TRUE;
}

// Reverses ShowTime: 3 PM becomes 15, 12 AM becomes 0 and 12 PM stays 12.
bool CTimeDlg::BuildTime(int dateId, int hour, int minute, int ampmId, TimeValue& out) {
  if (!m_24Hour) {
    auto* combo = static_cast<CComboBox*>(GetDlgItem(ampmId));
    const int index = combo->GetCurSel();
    const bool pm = index >= 0 && combo->GetItemData(index) == 2;
    if (pm && hour != 12) hour += 12;
    if (!pm && hour == 12) hour = 0;
  }
  SYSTEMTIME st{};
  // Only the date is taken from this control; hour and minute come from the edits, and seconds are
  // set to 0, so 10:15:42 is stored as 10:15:00.
  static_cast<CDateTimeCtrl*>(GetDlgItem(dateId))->GetTime(&st);
  return MakeTime(out, st.wYear, st.wMonth, st.wDay, hour, minute, 0, false);
}

void CTimeDlg::OnOK() {
  int values[4];
  const int ids[] = {102, 103, 202, 203};
  for (int i = 0; i < 4; ++i) {
    CString text;
    GetDlgItemText(ids[i], text);
    values[i] = ParseIntegerPart(text.GetString());
  }
  // On a 12-hour clock 0 passes as well: BuildTime reads 0 AM as hour 0 and 0 PM as 12.
  const int maxHour = m_24Hour ? 23 : 12;
  // Negative fields are refused like fields that are too large.
  struct Check {
    bool bad;
    const char16_t* text;
    const char16_t* caption;
    int id;
  } checks[] = {
      {values[0] < 0 || values[0] > maxHour, u"#10054782:Invalid starting hour", u"#10054783:Start Time", 102},
      {values[1] < 0 || values[1] > 59, u"#10054784:Invalid starting minute", u"#10054783:Start Time", 103},
      {values[2] < 0 || values[2] > maxHour, u"#10054785:Invalid stopping hour", u"#10054786:Stop Time", 202},
      {values[3] < 0 || values[3] > 59, u"#10054787:Invalid stopping minute", u"#10054786:Stop Time", 203},
  };
  // Reports the first bad field only and puts the focus there; nothing has been stored yet.
  for (const Check& check : checks) {
    if (!check.bad) continue;
    Box(this, check.text, check.caption, MB_OK | MB_ICONEXCLAMATION);
    GetDlgItem(check.id)->SetFocus();
    return;
  }
  TimeValue start = 0;
  TimeValue stop = 0;
  BuildTime(101, values[0], values[1], 104, start);
  BuildTime(201, values[2], values[3], 204, stop);
  // The dates count too: 23:00 to 01:00 passes only with a later stop date. Equal times are
  // accepted.
  if (stop < start) {
    Box(this, u"#10054788:Start time cannot be later than the stop time", u"#10054783:Start Time",
        MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  *m_startOut = start;
  *m_stopOut = stop;
  EndDialog(IDOK);
}

// ---- weather --------------------------------------------------------------------------

CWeatherDlg::CWeatherDlg(CWnd* parent, CWeatherConditions& weather, CJobBase* job)
    : CRecordDialog(IDD_WEATHER, parent), m_weather(weather), m_lists(job ? job->GetResourceLists() : nullptr) {
  // The job is needed only for its wind and sky lists; without one, m_lists is null and the lists
  // are not read.
  SetTemplate(&kWeatherTemplate);
}

void CWeatherDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  for (int i = 0; i < 4; ++i) DDX_Control(dx, 101 + i, m_edits[i]);
  DDX_Control(dx, 105, m_windCombo);
  DDX_Control(dx, 106, m_skyCombo);
}

BOOL CWeatherDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kWeatherTemplate, 0, false);
  // Same order as the edits 101 to 104 and as the pointers in OnOK; a change to one order must be
  // made in all three.
  const LONG values[] = {m_weather.m_temperature, m_weather.m_humidity, m_weather.m_windSpeed, m_weather.m_windGust};
  for (int i = 0; i < 4; ++i) {
    m_edits[i].SetNumbersFirst(true);
    SetDlgItemText(101 + i, FormatString(u"%ld", static_cast<long>(values[i])));
  }
  m_windCombo.Fill(m_lists ? m_lists->GetWindDirList() : nullptr, false, true, CString(), 0);
  m_windCombo.SelectById(m_weather.m_windDirection);
  m_skyCombo.Fill(m_lists ? m_lists->GetSkyConditionList() : nullptr, true, true, CString(), 0);
  m_skyCombo.SelectById(m_weather.m_skyCondition);
  // Only the label follows the unit setting; the wind numbers are shown and stored without
  // conversion.
  const CString unit = IsMetric() ? u"kph" : u"mph";
  SetDlgItemText(203, unit);
  SetDlgItemText(204, unit);
  return TRUE;
}

void CWeatherDlg::OnOK() {
  // Pointers into the weather record, so the loop can store each edit in its own field: "71.9"
  // stores 71 and "-3.7" stores -3.
  LONG* fields[] = {&m_weather.m_temperature, &m_weather.m_humidity, &m_weather.m_windSpeed, &m_weather.m_windGust};
  for (int i = 0; i < 4; ++i) {
    CString text;
    GetDlgItemText(101 + i, text);
    // Truncated toward zero; a number beyond the field's range stores its limit.
    const double value = std::clamp(std::trunc(ParseDecimal(text.GetString())), -2147483648.0, 2147483647.0);
    *fields[i] = static_cast<LONG>(value);
  }
  // No selection (or the empty entry) stores the none id.
  CRecord* wind = m_windCombo.GetSelectedRecord();
  CRecord* sky = m_skyCombo.GetSelectedRecord();
  m_weather.m_windDirection = wind ? wind->GetId() : kRecordIdNone;
  m_weather.m_skyCondition = sky ? sky->GetId() : kRecordIdNone;
  EndDialog(IDOK);
}
